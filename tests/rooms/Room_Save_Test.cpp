// A room's layers in a game save: written and read back whole, refused when cut short; and the
// physics report of a room save.
#include "runner/rooms/Room_Save.h"
#include "runner/runtime/values/Save_Writer.h"
#include "tests/rooms/Rooms_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"

namespace {

class RoomSave : public RoomFixture {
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
    layer->id = 900;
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
    EXPECT_EQ(Layer_LastIssuedID(), lastIssued);
    EXPECT_EQ(back->elementCount, 4) << "the instance element is not saved";
    int32_t seen = 0;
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
    for (uint32_t length = 0; length < bytes.size(); ++length) {
        RoomSaveReader reader(bytes.data(), length);
        EXPECT_EQ(Layer_Deserialise(&into, &reader), nullptr) << length;
    }
    EXPECT_EQ(into.layerCount, 0);
    EXPECT_EQ(into.elementMap.Count(), 0);

    // The tilemap's width, far too large for the bytes that follow.
    const size_t name = 4 + std::strlen("Props") + 1;
    const size_t tilemapWidth = name + 4 * 11 + 4 + 13 * 4 + 4 + 4 + 1 + 8;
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

}  // namespace
