// A writer-made game for the query and move tests: four sprites (a plain box, a precise one with
// holes, a rotated-box bar and one without masks), five objects (a solid block, a crate that descends
// from it, a ghost, a solid bar and a maskless "marker"), and one room holding sixteen instances on
// a grid. The room starts as the game starts, through the real reader and room start.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/instances/collision/Function_Collision.h"
#include "runner/instances/motion/Function_Move.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Instance_State.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/objects/Object_Lists.h"
#include "runner/instances/objects/Object_Load.h"
#include "runner/instances/step/Step_Requests.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/instances/timelines/TimeLine_Main.h"
#include "runner/library/ds/Ds_Core.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/sprites/Sprite_Main.h"
#include "runner/startup/GameData.h"
#include "tests/instances/Game_Reset_TestSupport.h"
#include "tests/instances/Instance_TestSupport.h"
#include "tests/runtime/Builtin_Call_TestSupport.h"
#include "tests/startup/Error_TestSupport.h"
#include "tests/support/Game_Image.h"
#include "tools/datafile/DataFile_Writer.h"

namespace query_test {

constexpr int32_t BLOCK = 0, CRATE = 1, GHOST = 2, BAR = 3, MARKER = 4;
constexpr int32_t SPR_BOX = 0, SPR_HOLED = 1, SPR_BAR = 2, SPR_NONE = 3;
constexpr int32_t FIRST_ID = 100001, INSTANCE_COUNT = 16;

// A mask of width x height, every pixel set except where hole(x, y) says.
template <typename Hole>
std::vector<uint8_t> Mask(int32_t width, int32_t height, Hole&& hole) {
    const int32_t rowBytes = (width + 7) / 8;
    std::vector<uint8_t> bits(size_t(rowBytes * height), 0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (!hole(x, y)) bits[size_t(y * rowBytes + x / 8)] |= uint8_t(0x80 >> (x % 8));
    return bits;
}

inline DataFileSprite Sprite(const char* name, int32_t width, int32_t height, int32_t kind, int32_t originX,
                             int32_t originY) {
    DataFileSprite s;
    s.name = name;
    s.width = width, s.height = height;
    s.bboxRight = width - 1, s.bboxBottom = height - 1;
    s.collisionKind = kind;
    s.originX = originX, s.originY = originY;
    s.frames = {-1};
    return s;
}

inline DataFileDesc QueryGame() {
    DataFileDesc d;
    d.gameName = "query_game";
    DataFileSprite box = Sprite("spr_box", 32, 32, 0, 0, 0);
    box.masks = {Mask(32, 32, [](int32_t, int32_t) { return false; })};
    // Precise, origin in the middle, with a window of holes: the pixels where both coordinates fall
    // in 8..15.
    DataFileSprite holed = Sprite("spr_holed", 24, 24, 1, 12, 12);
    holed.masks = {Mask(24, 24, [](int32_t x, int32_t y) { return x >= 8 && x < 16 && y >= 8 && y < 16; })};
    DataFileSprite bar = Sprite("spr_bar", 40, 12, 2, 20, 6);
    bar.masks = {Mask(40, 12, [](int32_t, int32_t) { return false; })};
    DataFileSprite none = Sprite("spr_none", 16, 16, 0, 0, 0);
    d.sprites = {box, holed, bar, none};

    DataFileObject block;
    block.name = "obj_block";
    block.sprite = SPR_BOX;
    block.solid = true;
    DataFileObject crate;
    crate.name = "obj_crate";
    crate.parent = "obj_block";
    crate.sprite = SPR_HOLED;
    DataFileObject ghost;
    ghost.name = "obj_ghost";
    ghost.sprite = SPR_HOLED;
    DataFileObject barObject;
    barObject.name = "obj_bar";
    barObject.sprite = SPR_BAR;
    barObject.solid = true;
    DataFileObject marker;
    marker.name = "obj_marker";
    marker.sprite = SPR_NONE;
    d.objects = {block, crate, ghost, barObject, marker};

    DataFileRoom room;
    room.name = "rm_query";
    room.width = 640, room.height = 480;
    DataFileLayer layer;
    layer.name = "Instances";
    layer.depth = 0;
    room.layers = {layer};
    const char* objects[] = {"obj_block", "obj_crate", "obj_ghost", "obj_bar"};
    for (int32_t i = 0; i < INSTANCE_COUNT; ++i) {
        DataFileInstance placed;
        placed.object = objects[i % 4];
        placed.id = FIRST_ID + i;
        placed.x = 64 + (i % 4) * 128;
        placed.y = 64 + (i / 4) * 96;
        placed.layer = "Instances";
        room.instances.push_back(placed);
    }
    d.rooms = {room};
    return d;
}

}  // namespace query_test

class QueryRoomFixture : public InstanceObjectFixture {
protected:
    void SetUp() override {
        InstanceObjectFixture::SetUp();
        Clean();
        ASSERT_NO_FATAL_FAILURE(LoadGameImage(query_test::QueryGame(), &m_image));
        Collision_RegisterBuiltins();
        Move_RegisterBuiltins();
        Run_GameStart();
        ASSERT_NE(Room_Current(), nullptr);
        ASSERT_EQ(Room_CurrentInstanceList()->count, query_test::INSTANCE_COUNT);
    }
    void TearDown() override {
        if (Room_Current() != nullptr) Run_GameEnd();
        Clean();
        InstanceObjectFixture::TearDown();
    }
    static void Clean() {
        ResetRunningGame();
        Ds_ResetForTest();
        Sprite_FreeAll();
        CollisionMode_SetIntegerBox(false);
        CollisionTree_SetKeepsAllInstances(false);
    }

    // Whole-pixel boxes from here on; the boxes are recomputed, as the game's options come before any.
    static void SetIntegerBoxMode() {
        CollisionMode_SetIntegerBox(true);
        for (CInstance* i : RoomInstances()) i->ComputeBoundingBox(false);
    }

    static CInstance* At(int32_t n) { return Instance_FindById(query_test::FIRST_ID + n); }
    // Every instance of the room, in the room's list order.
    static std::vector<CInstance*> RoomInstances() {
        std::vector<CInstance*> all;
        for (CInstance* i = Room_CurrentInstanceList()->head; i != nullptr; i = i->m_pRoomNext) all.push_back(i);
        return all;
    }

    // Calls a registered built-in by name with real arguments.
    static RValue Call(const char* name, std::initializer_list<double> arguments, ZKObjectBase* self = nullptr,
                       ZKObjectBase* other = nullptr) {
        std::vector<RValue> args;
        for (double a : arguments) args.push_back(RValue_MakeReal(a));
        return CallBuiltinHandler(name, std::move(args), self, other);
    }
    // The id a built-in answered: an instance reference's id, or the real as an integer (-4: none).
    static int32_t IdOf(const RValue& v) {
        if (RValue_Kind(&v) == VALUE_REF) return v.v32;
        return RValue_Kind(&v) == VALUE_REAL ? int32_t(v.val) : -99;
    }

    std::vector<uint8_t> m_image;
};
