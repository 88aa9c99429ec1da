// Set-up shared by the room tests: a version-2 game, fresh id counters, and rooms loaded from a
// writer-made data file through the real ROOM reader.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "runner/gamedata/GameData_Image.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/rooms/Room_Table.h"
#include "runner/startup/GameData.h"
#include "tests/instances/Instance_TestSupport.h"
#include "tools/datafile/DataFile_Chunks.h"
#include "tools/datafile/DataFile_Writer.h"

// Clean runs both before and after each test because the rooms, lists, counters and image pointer
// are global and would otherwise carry over.
class RoomFixture : public InstanceObjectFixture {
protected:
    void SetUp() override {
        InstanceObjectFixture::SetUp();
        Clean();
        // Must follow Clean, which sets the flag to false.
        Game_Header().version2 = true;
    }
    void TearDown() override {
        Clean();
        InstanceObjectFixture::TearDown();
    }

    // Also runs before anything is loaded, so each step has to cope with empty state.
    void Clean() {
        Room_FreeAll();
        Layer_ResetForTest();
        InstanceLists_ResetForTest();
        Room_ResetInstanceCountersForTest();
        GameData_SetImage(nullptr, 0);
        GameData_ClearFault();
        Game_Header().version2 = false;
    }

    // Writes the description and reads its ROOM chunk; false when the reader refused it.
    bool Load(const DataFileDesc& desc) {
        std::string error;
        m_image = DataFile_Write(desc, &error);
        // A writer error fails the test here, while the returned bool speaks for the reader alone.
        EXPECT_EQ(error, "");
        return LoadImage();
    }

    // Separate from Load so that a test can alter m_image with SetWord and have the changed bytes
    // read. It does not call Clean, so rooms from an earlier load are not freed first.
    bool LoadImage() {
        GameData_SetImage(m_image.data(), m_image.size());
        const size_t room = RoomChunk();
        uint32_t length;
        // The chunk's length is the four-byte word just before its data. It is copied out because
        // the offset need not be aligned.
        std::memcpy(&length, &m_image[room - 4], 4);
        return Room_Load(GameData_Image(), room, length, 17);
    }

    // Offset of the ROOM chunk's data in the image.
    size_t RoomChunk() const {
        const std::optional<DataFileChunkAt> room = DataFile_FindChunk(m_image, "ROOM");
        return room ? size_t(room->data) : 0;
    }

    // Takes a byte offset into the image, not a word index, and reads in the host's byte order.
    uint32_t Word(size_t at) const {
        uint32_t v;
        std::memcpy(&v, &m_image[at], 4);
        return v;
    }
    void SetWord(size_t at, uint32_t v) { std::memcpy(&m_image[at], &v, 4); }

    static std::vector<std::string> LayerNames(CRoom* room) {
        std::vector<std::string> names;
        // An unnamed layer shows as "-", which keeps it apart from one with an empty name.
        for (RoomLayer* l = room->firstLayer; l != nullptr; l = l->next) names.push_back(l->name ? l->name : "-");
        return names;
    }
    // Walks the same list as LayerNames, so equal positions in both results mean the same layer.
    static std::vector<int32_t> LayerIds(CRoom* room) {
        std::vector<int32_t> ids;
        for (RoomLayer* l = room->firstLayer; l != nullptr; l = l->next) ids.push_back(l->id);
        return ids;
    }
    static std::vector<int32_t> ElementInstanceIds(RoomLayer* layer) {
        std::vector<int32_t> ids;
        for (RoomLayerElement* e = layer->first; e != nullptr; e = e->next) ids.push_back(e->instanceId);
        return ids;
    }
    // The pointers are borrowed from the room's active list and follow its forward links only.
    static std::vector<CInstance*> ActiveOrder(CRoom* room) {
        std::vector<CInstance*> order;
        for (CInstance* i = room->active.head; i != nullptr; i = i->m_pRoomNext) order.push_back(i);
        return order;
    }

    // Holds the bytes the global image pointer refers to, so it must stay in place until Clean
    // drops that pointer.
    std::vector<uint8_t> m_image;
};
