// Set-up for the object, event, script and timeline tests: a data file made with the writer is
// loaded through the real reader (header pass, chunk walk, code linking), a current room list
// takes the instances a case makes, and every table is emptied before and after each case.
//
// Compiled functions of a case record what ran in Ran(): the function's tag, the instance's id and
// the event object the current-event record named.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/instances/events/Event_Context.h"
#include "runner/instances/events/Event_Perform.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/objects/Object_Lists.h"
#include "runner/instances/objects/Object_Load.h"
#include "runner/instances/step/Step_Requests.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/instances/timelines/TimeLine_Main.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/startup/GameData.h"
#include "runner/startup/Script_Load.h"
#include "tests/instances/Instance_TestSupport.h"
#include "tests/startup/Error_TestSupport.h"
#include "tools/datafile/DataFile_Writer.h"
#include "tests/support/Code_Tables.h"

struct RanEvent {
    std::string tag;
    int32_t id;
    int32_t eventObject;
    bool operator==(const RanEvent&) const = default;
};

inline std::vector<RanEvent>& Ran() {
    static std::vector<RanEvent> ran;
    return ran;
}

inline void NoteRan(const char* tag, ZKObjectBase* self) {
    Ran().push_back({tag, Instance_GetId(self), CurrentEventContext.objectIndex});
}

inline std::ostream& operator<<(std::ostream& out, const RanEvent& r) {
    return out << "{" << r.tag << ", " << r.id << ", " << r.eventObject << "}";
}

class ObjectGameFixture : public InstanceObjectFixture {
protected:
    void SetUp() override {
        InstanceObjectFixture::SetUp();
        CleanTables();
        Ran().clear();
        Room_SetCurrentInstanceList(&m_room);
    }
    void TearDown() override {
        for (CInstance* instance : m_made) instance->FreeNow(false);
        m_made.clear();
        Room_SetCurrentInstanceList(nullptr);
        CleanTables();
        InstanceLists_ResetForTest();
        InstanceObjectFixture::TearDown();
    }
    static void CleanTables() {
        ObjectLists_Free();
        ColPairs_SetClassificationMask(~uint64_t(0));
        Object_InitTable();
        TimeLine_Free();
        Script_FreeAll();
        FreeLoadedCode();
        ResetErrorReporting();
    }

    // Writes the description and loads it as start-up does; answers whether loading succeeded and
    // keeps what the loader printed in output.
    bool Load(const DataFileDesc& desc) {
        std::string error;
        m_image = DataFile_Write(desc, &error);
        EXPECT_TRUE(error.empty()) << error;
        testing::internal::CaptureStdout();
        bool ok = GameData_ReadHeaders(m_image.data(), m_image.size());
        ok = ok && GameData_ProcessChunks(m_image.data(), m_image.size()) == LoadStatus::Ok;
        output = testing::internal::GetCapturedStdout();
        // Loading starts the room table afresh; these tests run in their own list.
        Room_SetCurrentInstanceList(&m_room);
        return ok;
    }
    // Loads the description and starts the game as the runner does, as far as its first room. A
    // case that stops on a failure calls it through ASSERT_NO_FATAL_FAILURE.
    void LoadAndStart(const DataFileDesc& desc) {
        ASSERT_TRUE(Load(desc)) << output;
        Run_GameStart();
        ASSERT_NE(Room_Current(), nullptr);
    }
    // True when the output holds the text; an error shown with that text then counts as announced.
    bool Printed(const std::string& text) const {
        if (output.find(text) == std::string::npos) return false;
        ErrorWatch::Acknowledge(text);
        return true;
    }

    // A new instance of the object in the current room.
    CInstance* Make(int32_t objectIndex) {
        auto* instance = new CInstance(0, 0, m_nextId++, objectIndex, true);
        instance->RelinkToRoom();
        m_made.push_back(instance);
        return instance;
    }
    // Frees an instance at once (as the collector's release does), whatever walk is running.
    void FreeAtOnce(CInstance* instance) {
        std::erase(m_made, instance);
        instance->FreeNow(false);
    }

    std::string output;
    RoomInstanceList m_room;
    std::vector<CInstance*> m_made;
    std::vector<uint8_t> m_image;
    int32_t m_nextId = 100001;
};
