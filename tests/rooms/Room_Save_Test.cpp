// A room in a game save: its layers and the whole room with its instances, written and read back
// whole, refused when cut short or corrupt without a change to the room; and the physics report.
#include "runner/instances/Instance_Iterator.h"
#include "runner/rooms/effects/Effect_Instance.h"
#include "runner/rooms/Room_Save.h"
#include "runner/runtime/values/Save_Writer.h"
#include "tests/rooms/Rooms_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"

namespace {

class RoomSave : public RoomFixture {
public:
    RoomLayer* CallFullLayer(CRoom* room) { return FullLayer(room); }

protected:
    // A layer holding one element of each saved kind, and an instance element that is not saved.
    RoomLayer* FullLayer(CRoom* room) {
        RoomLayer* layer = Layer_CreateInRoom(room, 40, "Props");
        RoomLayerElement* background = LayerElement_New(LAYER_ELEMENT_BACKGROUND);
        background->background->spriteIndex = 4;
        background->background->alpha = 0.5f;
        Layer_AddElement(room, layer, background, LayerPrepare::No);
        RoomLayerElement* map = LayerElement_New(LAYER_ELEMENT_TILEMAP);
        Tilemap_Resize(map, 2, 3);
        // Two by three gives six cells, so index 5 is the last one; a tilemap read back short by
        // even one cell would lose this value.
        map->cells[5] = 0x1234;
        map->tilesetIndex = 2;
        Layer_AddElement(room, layer, map, LayerPrepare::No);
        RoomLayerElement* sprite = LayerElement_New(LAYER_ELEMENT_SPRITE);
        sprite->spriteIndex = 9;
        sprite->x = 12.5f;
        Layer_AddElement(room, layer, sprite, LayerPrepare::No);
        RoomLayerElement* tile = LayerElement_New(LAYER_ELEMENT_TILE);
        tile->sourceLeft = 16;
        Layer_AddElement(room, layer, tile, LayerPrepare::No);
        Room_CreateInstanceOnLayer(room, 0, 0, layer, -1);
        return layer;
    }
};

TEST_F(RoomSave, ALayerComesBackWithItsIdAndElementsAndLeavesTheCountersAlone) {
    CRoom from;
    Common_SetCurrentRoom(&from);
    RoomLayer* layer = FullLayer(&from);
    // An id set by hand, so that finding 900 after the load proves it was read from the save and
    // not newly issued; the issued-id counter is compared for the same reason.
    layer->id = 900;
    const RValue effect = RValue_MakeReal(7);
    Layer_SetEffect(layer, &effect);
    SaveWriter_Memory writer;
    Layer_Serialise(&writer, layer);
    Common_SetCurrentRoom(nullptr);

    CRoom into;
    const int32_t lastIssued = Layer_LastIssuedID();
    RoomSaveReader reader(writer.Data(), writer.Size());
    RoomLayer* back = Layer_Deserialise(&into, &reader);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(reader.Position(), writer.Size());
    EXPECT_EQ(back->id, 900);
    EXPECT_EQ(Layer_FindByID(&into, 900), back);
    EXPECT_STREQ(back->name, "Props");
    EXPECT_EQ(back->depth, 40);
    ASSERT_EQ(RValue_Kind(&back->effect), VALUE_REAL);
    EXPECT_EQ(back->effect.val, 7);
    EXPECT_EQ(Layer_LastIssuedID(), lastIssued);
    EXPECT_EQ(back->elementCount, 4) << "the instance element is not saved";
    int32_t seen = 0;
    // The elements are told apart by kind, so the check does not depend on their order. The count
    // of four rules out a kind that is missing, and the default branch fails on an instance
    // element.
    for (RoomLayerElement* e = back->first; e != nullptr; e = e->next) {
        switch (e->kind) {
            case LAYER_ELEMENT_BACKGROUND:
                EXPECT_EQ(e->background->spriteIndex, 4);
                EXPECT_FLOAT_EQ(e->background->alpha, 0.5f);
                break;
            case LAYER_ELEMENT_TILEMAP:
                ASSERT_EQ(e->cellsWide * e->cellsHigh, 6);
                EXPECT_EQ(e->cells[5], 0x1234u);
                EXPECT_EQ(e->tilesetIndex, 2);
                break;
            case LAYER_ELEMENT_SPRITE:
                EXPECT_FLOAT_EQ(e->x, 12.5f);
                break;
            case LAYER_ELEMENT_TILE:
                EXPECT_EQ(e->sourceLeft, 16);
                break;
            default:
                ADD_FAILURE() << e->kind;
        }
        ++seen;
    }
    EXPECT_EQ(seen, 4);
}

TEST_F(RoomSave, ASaveCutShortOrWithAHugeSizeAddsNothing) {
    CRoom from;
    Common_SetCurrentRoom(&from);
    SaveWriter_Memory writer;
    Layer_Serialise(&writer, FullLayer(&from));
    Common_SetCurrentRoom(nullptr);
    std::vector<uint8_t> bytes(writer.Data(), writer.Data() + writer.Size());
    CRoom into;
    // Each shorter length is tried, from no bytes to one short of the whole. The same room takes
    // them all, so a layer or map entry left behind by any attempt adds up and shows in the counts
    // after the loop.
    for (uint32_t length = 0; length < bytes.size(); ++length) {
        RoomSaveReader reader(bytes.data(), length);
        EXPECT_EQ(Layer_Deserialise(&into, &reader), nullptr) << length;
    }
    EXPECT_EQ(into.layerCount, 0);
    EXPECT_EQ(into.elementMap.Count(), 0);

    // The tilemap's width, far too large for the bytes that follow.
    const size_t name = 4 + std::strlen("Props") + 1;
    // With "Props" the name ends at 4 + 5 + 1 = 10, and the width lies at byte 127. The sum
    // follows the order in which the layer and its first elements are written: a field added, or
    // the elements built in another order, moves the width, and the bytes would then spoil
    // something else.
    const size_t tilemapWidth = name + 4 * 11 + 4 + 13 * 4 + 4 + 4 + 1 + 8;
    // The bytes are little-endian 0x7FFFFFFF, the largest int32_t. With more than one row the cell
    // count passes that range, so a plain 32-bit product of the sides would overflow.
    std::memcpy(&bytes[tilemapWidth], "\xff\xff\xff\x7f", 4);
    RoomSaveReader reader(bytes.data(), uint32_t(bytes.size()));
    EXPECT_EQ(Layer_Deserialise(&into, &reader), nullptr);
    EXPECT_EQ(into.layerCount, 0);
}

TEST_F(RoomSave, ARoomWithPhysicsIsReportedAndStillWritten) {
    CRoom room;
    room.physics = true;
    SaveWriter_Memory writer;
    EXPECT_EQ(ReportedBy([&] { room.Serialise(&writer); }), "ERROR: game_save unavailable for rooms using physics");
    room.physics = false;
    EXPECT_EQ(ReportedBy([&] { room.Serialise(&writer); }), "");
    EXPECT_GT(writer.Size(), 0u);
}

// A room with settings, a tile, two layers, two active instances and a deactivated one, saved.
std::vector<uint8_t> SavedRoom(RoomSave* fixture, int32_t* ids) {
    // The caller's ids must have room for five: near, far and parked, then the ids of the Cars and
    // Props layers. They are handed out because the room, with its instances and layers, is
    // destroyed on return.
    CRoom from;
    Common_SetCurrentRoom(&from);
    delete[] from.caption;
    // The caption is a new[] array that the room owns, so the old one is released first; six bytes
    // hold the five letters and the terminator.
    from.caption = new char[6];
    std::memcpy(from.caption, "Docks", 6);
    from.width = 1024, from.speed = 45, from.persistent = true;
    from.backgrounds[2].index = 3;
    from.views[1].portX = 64;
    from.views[1].cameraId = 5;
    RoomTile tile;
    tile.id = 10000123;
    tile.x = 8;
    from.tiles.push_back(tile);
    RoomLayer* props = fixture->CallFullLayer(&from);
    RoomLayer* cars = Layer_CreateInRoom(&from, -10, "Cars");
    CInstance* near = Room_CreateInstanceOnLayer(&from, 1, 2, cars, -1);
    CInstance* far = Room_CreateInstanceOnLayer(&from, 3, 4, props, -1);
    CInstance* parked = Room_CreateInstanceOnLayer(&from, 5, 6, cars, -1);
    RValue_SetString(near->GetMapVarSlot(3), "near");
    parked->SetDeactivated(true);
    // The change of state has to be applied before the save, so that parked is written from the
    // deactivated list and not among the active ones.
    from.ApplyActivationChanges();
    ids[0] = near->id, ids[1] = far->id, ids[2] = parked->id;
    ids[3] = cars->id, ids[4] = props->id;
    SaveWriter_Memory writer;
    from.Serialise(&writer);
    Common_SetCurrentRoom(nullptr);
    return std::vector<uint8_t>(writer.Data(), writer.Data() + writer.Size());
}

TEST_F(RoomSave, ARoomComesBackWithItsSettingsLayersAndInstances) {
    int32_t ids[5];
    const std::vector<uint8_t> bytes = SavedRoom(this, ids);
    EXPECT_EQ(Instance_FindById(ids[0]), nullptr) << "the saved room is gone";

    CRoom into;
    Common_SetCurrentRoom(&into);
    RoomSaveReader reader(bytes.data(), uint32_t(bytes.size()));
    ASSERT_TRUE(into.Deserialise(&reader, true));
    EXPECT_EQ(reader.Position(), bytes.size());
    EXPECT_STREQ(into.caption, "Docks");
    EXPECT_EQ(into.width, 1024);
    EXPECT_EQ(into.speed, 45);
    EXPECT_TRUE(into.persistent);
    EXPECT_EQ(into.backgrounds[2].index, 3);
    EXPECT_EQ(into.views[1].portX, 64);
    EXPECT_EQ(into.views[1].cameraId, 5);
    ASSERT_EQ(into.tiles.size(), 1u);
    EXPECT_EQ(into.tiles[0].id, 10000123);
    EXPECT_EQ(LayerIds(&into), (std::vector<int32_t>{ids[3], ids[4]})) << "in depth order";

    // Two of them are near and far; the third is the instance FullLayer puts on Props. The parked
    // one is counted apart, in the deactivated list.
    ASSERT_EQ(into.active.count, 3) << "with the one on the props layer";
    CInstance* near = Instance_FindById(ids[0]);
    CInstance* far = Instance_FindById(ids[1]);
    ASSERT_NE(near, nullptr);
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(ActiveOrder(&into).front(), near) << "by depth";
    EXPECT_EQ(ActiveOrder(&into).back(), far) << "after the one of equal depth saved before it";
    EXPECT_EQ(near->x, 1);
    EXPECT_STREQ(near->FindOwnSlot(3)->pRefString->text, "near");
    // The layer's record leaves instance elements out, so the link between layer and instance has
    // to be made anew when the instances are read.
    EXPECT_EQ(near->layer, ids[3]) << "placed again on the layer it was saved on";
    EXPECT_NE(near->m_instanceFlags & INSTANCE_ON_LAYER, 0u);
    EXPECT_EQ(far->layer, ids[4]);
    ASSERT_EQ(into.deactivated.count, 1);
    EXPECT_EQ(into.deactivated.head->id, ids[2]);
    EXPECT_NE(into.deactivated.head->m_instanceFlags & INSTANCE_IN_DEACTIVATED_LIST, 0u);
    Common_SetCurrentRoom(nullptr);
}

TEST_F(RoomSave, ARoomRecordCutShortOrCorruptLeavesTheRoomAsItWas) {
    int32_t ids[5];
    std::vector<uint8_t> bytes = SavedRoom(this, ids);
    CRoom into;
    // Checks the fresh room's values: the save holds width 1024 and a caption, so 640 and null
    // show that no field was taken over before the whole record had been read.
    const auto unchanged = [&](size_t length) {
        EXPECT_EQ(into.caption, nullptr) << length;
        EXPECT_EQ(into.width, 640) << length;
        EXPECT_EQ(into.layerCount, 0) << length;
        EXPECT_EQ(into.elementMap.Count(), 0) << length;
        EXPECT_EQ(into.active.count + into.deactivated.count, 0) << length;
        EXPECT_TRUE(into.tiles.empty()) << length;
    };
    for (size_t length = 0; length < bytes.size(); ++length) {
        RoomSaveReader reader(bytes.data(), uint32_t(length));
        bool ok = false;
        const std::string report = ReportedBy([&] { ok = into.Deserialise(&reader, true); });
        ASSERT_FALSE(ok) << length;
        EXPECT_EQ(report.rfind("Save game data is corrupt: ", 0), 0u) << length << ": " << report;
        unchanged(length);
    }
    EXPECT_EQ(Instance_FindById(ids[0]), nullptr);

    // The two layers given one id: the second would be unreachable by its id.
    std::vector<uint8_t> twins = bytes;
    int32_t first = ids[3];
    // The fields are not aligned, so each byte offset is tried. The id is replaced only where the
    // name Props and its terminator follow, which is the layer's own record; the same id
    // elsewhere, such as in an instance on that layer, stays.
    for (size_t at = 0; at + 4 <= twins.size(); ++at) {
        int32_t word;
        std::memcpy(&word, &twins[at], 4);
        if (word == ids[4] && std::memcmp(&twins[at + 4], "Props", 6) == 0) std::memcpy(&twins[at], &first, 4);
    }
    RoomSaveReader reader(twins.data(), uint32_t(twins.size()));
    bool ok = false;
    // The record is whole here, so the refusal comes from the id check and not from missing bytes,
    // and it too must leave the room untouched.
    EXPECT_EQ(ReportedBy([&] { ok = into.Deserialise(&reader, false); }),
              "Save game data is corrupt: a saved layer id is used twice");
    EXPECT_FALSE(ok);
    unchanged(twins.size());
}

}  // namespace
