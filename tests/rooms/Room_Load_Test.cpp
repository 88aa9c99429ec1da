// The ROOM reader over writer-made files: records, layers with their elements, the played copy,
// bad lists refused; and the room table's script operations.
#include "runner/rooms/effects/LayerEffect.h"
#include "tests/rooms/Rooms_TestSupport.h"

namespace {

// Builds the description most tests here start from: a full rm_Town and an rm_menu with nothing
// but a name. The tests rely on its exact ids, depths and layer positions, so a change here means
// new expected numbers further down.
DataFileDesc TwoRooms() {
    DataFileDesc d;
    d.objects = {DataFileObject{"obj_car"}};
    DataFileRoom town;
    town.name = "rm_Town";
    town.width = 800;
    town.persistent = true;
    DataFileLayer cars;
    cars.name = "Cars";
    // Cars is the one layer with an id of its own. The others get theirs when the file is written:
    // Ground 121, Sky 122, Glow 123.
    cars.id = 120;
    cars.depth = 100;
    DataFileLayer ground;
    ground.name = "Ground";
    ground.kind = 4;
    ground.depth = 200;
    ground.tileset = 3;
    ground.cellsWide = 2;
    ground.cellsHigh = 2;
    ground.cells = {1, 2, 3, 4};
    DataFileLayer sky;
    sky.name = "Sky";
    sky.kind = 1;
    // Same depth as Cars on purpose: the load test needs a tie to show that equal depths keep
    // their stored order.
    sky.depth = 100;
    sky.sprite = 7;
    DataFileLayer glow;
    glow.name = "Glow";
    glow.kind = 6;
    glow.depth = -50;
    glow.effectType = "_filter_tint";
    // One property of each accepted kind: 1 is a colour, 2 a texture, 0 a number.
    glow.effectProperties = {{1, "g_Tint", "#FF000080"}, {2, "g_Map", "map.png"}, {0, "g_Level", "0.5"}};
    // Write order, not depth order. Other tests reach Cars as the first layer in the file and Glow
    // as layers[3], so new layers belong at the end.
    town.layers = {cars, ground, sky, glow};
    for (int32_t k = 0; k < 3; ++k) {
        DataFileInstance car1;
        car1.object = "obj_car";
        car1.x = 10 * k;
        car1.id = 100001 + k;
        car1.layer = "Cars";
        town.instances.push_back(car1);
    }
    // Names no layer, so no stored layer lists it and the played copy has to find it a place. Its
    // id is the highest in the room, which the id check after AddStoredInstance relies on.
    DataFileInstance loose;
    loose.object = "obj_car";
    loose.id = 100010;
    town.instances.push_back(loose);
    DataFileRoom menu;
    menu.name = "rm_menu";
    d.rooms = {town, menu};
    return d;
}

TEST_F(RoomFixture, RecordsAndLayersAreReadAndTheStoredElementsStandReversed) {
    ASSERT_TRUE(Load(TwoRooms()));
    ASSERT_EQ(Room_GetCount(), 2);
    CRoom* town = Room_Get(0);
    ASSERT_NE(town, nullptr);
    EXPECT_STREQ(Room_GetName(0), "rm_Town");
    EXPECT_EQ(town->width, 800);
    EXPECT_TRUE(town->persistent);
    EXPECT_TRUE(town->clearDisplayBuffer) << "flag bit 2 clear";
    EXPECT_FALSE(CRoom().clearDisplayBuffer) << "the defaults have it off";
    EXPECT_EQ(town->StoredInstanceCount(), 4);
    EXPECT_EQ(town->StoredTileCount(), 0);

    // Depth order, equal depths in stored order.
    EXPECT_EQ(LayerNames(town), (std::vector<std::string>{"Glow", "Cars", "Sky", "Ground"}));
    // Layer names match whatever their case, unlike room names in Room_Find.
    RoomLayer* cars = Layer_FindByName(town, "cARS");
    ASSERT_NE(cars, nullptr);
    EXPECT_EQ(cars->id, 120);
    // The file lists 100001 to 100003, while the stored chain runs from the last to the first. The
    // loose instance 100010 is absent because it belongs to no layer.
    EXPECT_EQ(ElementInstanceIds(cars), (std::vector<int32_t>{100003, 100002, 100001}));
    EXPECT_EQ(Layer_HighestStoredID(), 123) << "ids given in write order above 120";

    RoomLayer* ground = Layer_FindByName(town, "Ground");
    ASSERT_EQ(ground->elementCount, 1);
    EXPECT_EQ(ground->first->kind, uint32_t(LAYER_ELEMENT_TILEMAP));
    EXPECT_EQ(ground->first->cells[3], 4u);
    EXPECT_EQ(Layer_FindByName(town, "Sky")->first->background->spriteIndex, 7);

    // The effect keeps the colour and the number, not the image file.
    const LayerEffectInfo* effect = Layer_FindByName(town, "Glow")->storedEffect;
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->paramCount, 2);
    EXPECT_STREQ(effect->pParams[0].pName, "g_Tint");
    // The floats run backwards through the text's byte pairs: in "#FF000080" the last pair, 80 hex
    // or 128, becomes tint[0], and the leading FF becomes tint[3] as 1.
    const float* tint = static_cast<const float*>(effect->pParams[0].pValues);
    EXPECT_FLOAT_EQ(tint[0], 128 / 255.0f);
    EXPECT_FLOAT_EQ(tint[1], 0);
    EXPECT_FLOAT_EQ(tint[2], 0);
    EXPECT_FLOAT_EQ(tint[3], 1);
    EXPECT_FLOAT_EQ(static_cast<const float*>(effect->pParams[1].pValues)[0], 0.5f);
    EXPECT_FALSE(Layer_FindByName(town, "Glow")->storedEffectLayerBound);
}

// Follows one room from its stored form to the played one: copy it, make the copy current, then
// let PrepareLayers create the instances and bind them to the layer elements.
TEST_F(RoomFixture, ThePlayedCopyKeepsIdsHoldsStoredOrderAndPlacesEveryInstance) {
    ASSERT_TRUE(Load(TwoRooms()));
    CRoom* stored = Room_Get(0);
    const std::vector<int32_t> storedIds = LayerIds(stored);
    CRoom* room = Room_MakeWorkingCopy(0);
    Common_SetCurrentRoom(room);
    EXPECT_EQ(LayerIds(room), storedIds);
    room->PrepareLayers();

    RoomLayer* cars = Layer_FindByName(room, "Cars");
    // The opposite direction to the stored chain, so creation follows the order of the file.
    EXPECT_EQ(ElementInstanceIds(cars), (std::vector<int32_t>{100001, 100002, 100003}));
    EXPECT_EQ(room->createdIds, (std::vector<int32_t>{100001, 100002, 100003, 100010}));
    for (RoomLayerElement* e = cars->first; e != nullptr; e = e->next) {
        ASSERT_NE(e->instance, nullptr);
        EXPECT_EQ(e->instance->layer, 120);
        EXPECT_FLOAT_EQ(e->instance->depth, 100);
        EXPECT_NE(e->instance->m_instanceFlags & INSTANCE_ON_LAYER, 0u);
    }
    // The loose instance (object depth 0) gets a managed layer above every stored id.
    CInstance* loose = Instance_FindById(100010);
    ASSERT_NE(loose, nullptr);
    RoomLayer* managed = Layer_FindByID(room, loose->layer);
    ASSERT_NE(managed, nullptr);
    EXPECT_TRUE(managed->managed);
    // The highest id handed out so far is 123, so the managed layer takes the next one.
    EXPECT_EQ(managed->id, 124);
    EXPECT_EQ(Layer_CreateInRoom(stored, 5, "late")->id, 125) << "ids count on in any room";

    // The stored room's elements stay unbound.
    for (RoomLayerElement* e = Layer_FindByName(stored, "Cars")->first; e != nullptr; e = e->next)
        EXPECT_EQ(e->instance, nullptr);
}

TEST_F(RoomFixture, BadListsAndCountsAreRefusedWithTheChunkNamed) {
    struct Case {
        const char* what;
        // The word at this offset is itself the position of a list, and the list begins with its
        // count.
        size_t field;  // offset inside the first room record
        uint32_t value;
        bool countOfList;  // write the value into the list's count instead of the field
    };
    const Case cases[] = {
        {"no background list", 40, 0, false},
        {"nine backgrounds", 40, 9, true},
        {"no view list", 44, 0, false},
        {"an instance list past the end", 48, 0x7FFFFFF0, false},
        {"a huge instance count", 48, 0x10000000, true},
        {"a layer list past the end", 88, 0x7FFFFFF0, false},
        {"a huge layer count", 88, 0x10000000, true},
    };
    for (const Case& c : cases) {
        Clean();
        std::string error;
        m_image = DataFile_Write(TwoRooms(), &error);
        // The chunk's second word is the position of the first room's record, here rm_Town.
        const size_t record = Word(RoomChunk() + 4);
        // "nine backgrounds" follows the word at record + 40 to the list and overwrites its count,
        // while "no background list" zeroes the word at record + 40 itself.
        if (c.countOfList)
            SetWord(Word(record + c.field), c.value);
        else
            SetWord(record + c.field, c.value);
        EXPECT_FALSE(LoadImage()) << c.what;
        EXPECT_TRUE(GameData_Fault().set) << c.what;
        EXPECT_STREQ(GameData_Fault().chunk, "ROOM") << c.what;
    }
}

TEST_F(RoomFixture, AnInstancesLayerWithAHugeCountIsRefused) {
    std::string error;
    m_image = DataFile_Write(TwoRooms(), &error);
    const size_t record = Word(RoomChunk() + 4);
    const size_t layer = Word(Word(record + 88) + 4);  // "Cars", an instances layer without effect
    // At four bytes an entry this count makes 0x100000000 bytes, which wraps to 0 in 32 bits. A
    // size check done in 32-bit arithmetic would let it through.
    SetWord(layer + 48, 0x40000000);
    EXPECT_FALSE(LoadImage());
    EXPECT_TRUE(GameData_Fault().set);
}

// An effect parameter's storage is sized and filled by one rule: a colour adds four floats only
// when it starts with "#", a kind outside number, colour and texture is bad data, and so is a
// parameter whose properties mix texts with numbers (it would store floats among text pointers).
TEST_F(RoomFixture, EffectPropertiesOfUnknownOrMixedKindsAreRefused) {
    const struct {
        const char* what;
        std::vector<DataFileEffectProperty> properties;
    } refused[] = {
        {"kind 3 with a colour text", {{3, "g_Tint", "#FFFFFFFF"}}},
        {"kind 7 after a number", {{0, "g_Level", "1"}, {7, "g_Level", "#00000000"}}},
        {"a negative kind", {{-1, "g_Level", "1"}}},
        {"a texture, then numbers", {{2, "g_Map", "noise"}, {0, "g_Map", "1"}, {1, "g_Map", "#01020304"}}},
        {"a number, then a texture", {{0, "g_Map", "1"}, {2, "g_Map", "noise"}}},
    };
    for (const auto& c : refused) {
        Clean();
        DataFileDesc d = TwoRooms();
        // Only Glow's properties change between cases, so a refusal comes from them and not from
        // the rest of the room.
        d.rooms[0].layers[3].effectProperties = c.properties;
        EXPECT_FALSE(Load(d)) << c.what;
        EXPECT_STREQ(GameData_Fault().chunk, "ROOM") << c.what;
    }
    Clean();
    DataFileDesc d = TwoRooms();
    // Properties sharing a name become one parameter: three g_Tint entries and two g_Map entries
    // give two parameters.
    d.rooms[0].layers[3].effectProperties = {
        {1, "g_Tint", "#01020304"}, {1, "g_Tint", "red"}, {0, "g_Tint", "2"}, {2, "g_Map", "a"}, {2, "g_Map", "b"}};
    ASSERT_TRUE(Load(d));
    const LayerEffectInfo* effect = Layer_FindByName(Room_Get(0), "Glow")->storedEffect;
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->paramCount, 2);
    ASSERT_EQ(effect->pParams[0].valueCount, 5) << "four for the colour, none for \"red\", one for the number";
    EXPECT_FLOAT_EQ(static_cast<const float*>(effect->pParams[0].pValues)[4], 2.0f);
    // Both texture names are kept here, whereas "map.png" in TwoRooms leaves no parameter at all.
    ASSERT_EQ(effect->pParams[1].valueCount, 2);
    // For a texture parameter pValues holds text pointers instead of floats, hence the different
    // cast.
    EXPECT_STREQ(static_cast<char* const*>(effect->pParams[1].pValues)[1], "b");
}

// The steps build on each other: rooms 0 and 1 are loaded, 2 and 3 added, 4 duplicated. Adding a
// room earlier shifts the later indices and the names made from them.
TEST_F(RoomFixture, AddDuplicateAssignAndFind) {
    ASSERT_TRUE(Load(TwoRooms()));
    DataFileDesc three = TwoRooms();
    EXPECT_EQ(Room_Add(), 2);
    EXPECT_EQ(Room_Add(), 3);
    EXPECT_STREQ(Room_GetName(3), "__newroom3");
    EXPECT_EQ(Room_Get(3)->speed, 30);
    EXPECT_EQ(Room_Get(3)->StoredInstanceCount(), 0);

    EXPECT_EQ(Room_Duplicate(9), -1);
    EXPECT_EQ(Room_GetCount(), 4) << "a failed duplicate adds nothing";
    const int32_t copy = Room_Duplicate(0);
    ASSERT_EQ(copy, 4);
    EXPECT_STREQ(Room_GetName(copy), "__newroom4");
    EXPECT_TRUE(Room_Get(copy)->duplicate);
    EXPECT_EQ(Room_Get(copy)->StoredInstanceCount(), 4);
    EXPECT_NE(Room_Get(copy)->StoredInstance(0), Room_Get(0)->StoredInstance(0)) << "its own entries";
    EXPECT_EQ(LayerIds(Room_Get(copy)), LayerIds(Room_Get(0)));

    // The new id must lie above every id loaded from the file, the highest being 100010.
    EXPECT_GT(Room_Get(2)->AddStoredInstance(5.7f, 3, 0), 100010);
    EXPECT_EQ(Room_Get(2)->StoredInstanceCount(), 1);
    // The entry's first word is x as a whole number, so 5.7 is cut to 5 and not rounded to 6.
    EXPECT_EQ(StoredEntry_I32(Room_Get(2)->StoredInstance(0), 0), 5);

    CRoom* before = Room_Get(1);
    EXPECT_TRUE(Room_Assign(1, 0));
    // Assigning puts a new room object in the slot, so a pointer fetched earlier no longer names
    // room 1. The slot keeps its name and takes over the rest, such as the width of 800.
    EXPECT_NE(Room_Get(1), before);
    EXPECT_STREQ(Room_GetName(1), "rm_menu");
    EXPECT_EQ(Room_Get(1)->width, 800);
    EXPECT_FALSE(Room_Assign(1, 42));

    EXPECT_EQ(Room_Find("rm_Town"), 0);
    EXPECT_EQ(Room_Find("rm_town"), -1) << "case-sensitive";
    // Two loaded, two added and one duplicated; the failed duplicate and the failed assign count
    // for nothing.
    EXPECT_EQ(Room_CountFilled(), 5);
    EXPECT_STREQ(Room_GetName(-1), "<undefined>");
}

}  // namespace

namespace {
// Takes the text form through the same write and load path: the instance line names its layer by
// name, and the loaded layer must list that instance.
TEST_F(RoomFixture, ManifestLayersListTheirInstances) {
    DataFileDesc d;
    std::string error;
    ASSERT_TRUE(DataFile_ParseManifest("object obj_car\n"
                                       "room rm_a 320 240 60\n"
                                       "layer rm_a Cars 50 id=7\n"
                                       "layer rm_a Sky 900 background sprite=2\n"
                                       "instance rm_a obj_car 1 2 id=100005 layer=Cars\n",
                                       &d, &error))
        << error;
    DataFileDesc bad;
    // "sideways" is no known layer word, so the whole manifest fails. It parses into its own
    // description, leaving d as the good manifest filled it.
    EXPECT_FALSE(DataFile_ParseManifest("object obj_car\nroom rm_a 1 1 1\nlayer rm_a Cars 5 sideways\n", &bad, &error));
    ASSERT_TRUE(Load(d));
    CRoom* room = Room_Get(0);
    ASSERT_NE(Layer_FindByID(room, 7), nullptr);
    EXPECT_EQ(ElementInstanceIds(Layer_FindByID(room, 7)), (std::vector<int32_t>{100005}));
    // Sky's line gives no id, so it gets the next one above the 7 given to Cars.
    EXPECT_EQ(Layer_FindByName(room, "Sky")->id, 8);
    EXPECT_EQ(Layer_FindByName(room, "Sky")->first->background->spriteIndex, 2);
}
}  // namespace
