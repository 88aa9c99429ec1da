// Layers, elements and instances on layers in a room made in the test; and the room's instance
// lists with dead removal and activation changes.
#include <climits>
#include <cmath>

#include "tests/rooms/Rooms_TestSupport.h"

namespace {

// Each test gets a fresh room on the heap, made current for the calls that do not name one.
// Nothing is loaded from a data file, so a test starts without layers.
class Layers : public RoomFixture {
protected:
    void SetUp() override {
        RoomFixture::SetUp();
        m_room = new CRoom();
        Common_SetCurrentRoom(m_room);
    }
    void TearDown() override {
        // The room stops being current before it is deleted, otherwise the global would point at
        // freed memory while the base fixture tears down.
        Common_SetCurrentRoom(nullptr);
        delete m_room;
        RoomFixture::TearDown();
    }
    // Creation first places the instance at depth 0, so it is taken off that layer and placed
    // again to try the exact fractional depth.
    CInstance* At(float depth) {
        CInstance* i = Room_CreateInstance(m_room, 0, 0, 0, -1);
        Room_RemoveAndPlace(i, depth);
        return i;
    }
    // The old layer id is cleared so that placing starts from an instance on no layer. The depth
    // is set before placing, which chooses the layer by it, and again afterwards so that the
    // fraction is kept whatever placing wrote.
    void Room_RemoveAndPlace(CInstance* i, float depth) {
        m_room->RemoveInstanceFromLayer(i);
        i->layer = -1;
        i->depth = depth;
        Layer_PlaceInstance(m_room, i);
        i->depth = depth;
    }
    CRoom* m_room = nullptr;
};

TEST_F(Layers, NewLayersTakeIdsAboveStoredOnesAndListAfterEqualDepths) {
    // Ids already used by stored rooms must not be given out again: with 120 as the highest, the
    // next two layers get 121 and 122.
    Layer_SetHighestStoredID(120);
    RoomLayer* a = Layer_CreateInRoom(m_room, 10, "a");
    RoomLayer* b = Layer_CreateInRoom(m_room, 10, "b");
    RoomLayer* c = Layer_CreateInRoom(m_room, 20, "c");
    RoomLayer* d = Layer_CreateInRoom(m_room, 0, "d");
    EXPECT_EQ(a->id, 121);
    EXPECT_EQ(b->id, 122);
    // The list runs from the lowest depth to the highest, and a new layer goes behind those of
    // equal depth, so b follows a.
    EXPECT_EQ(LayerNames(m_room), (std::vector<std::string>{"d", "a", "b", "c"}));

    // A moved layer stops at the first position that fits, coming from its old side. From 20 down
    // to 10 it lands ahead of the equal ones, unlike a new layer.
    Layer_SetDepth(m_room, c, 10, LayerMerge::No);
    EXPECT_EQ(LayerNames(m_room), (std::vector<std::string>{"d", "c", "a", "b"})) << "moved down: before equals";
    Layer_SetDepth(m_room, d, 10, LayerMerge::No);
    EXPECT_EQ(LayerNames(m_room), (std::vector<std::string>{"c", "a", "b", "d"})) << "moved up: after equals";
    Layer_SetDepth(m_room, c, 50, LayerMerge::No);
    EXPECT_EQ(LayerNames(m_room), (std::vector<std::string>{"a", "b", "d", "c"}));
    Layer_SetDepth(m_room, c, -5, LayerMerge::No);
    EXPECT_EQ(LayerNames(m_room), (std::vector<std::string>{"c", "a", "b", "d"}));
    EXPECT_EQ(m_room->layerCount, 4);
}

// The runs are active instances, then the other elements, then deactivated instances. A newcomer
// goes to the front of its own run, so the later sprite ends up third and not first. The
// deactivated run is checked in the layer-destroying test.
TEST_F(Layers, ElementsStandInThreeRunsNewestFirst) {
    RoomLayer* layer = Layer_CreateInRoom(m_room, 0, "l");
    RoomLayerElement* oldSprite = LayerElement_New(LAYER_ELEMENT_SPRITE);
    Layer_AddElement(m_room, layer, oldSprite, LayerPrepare::No);
    CInstance* one = Room_CreateInstanceOnLayer(m_room, 0, 0, layer, -1);
    CInstance* two = Room_CreateInstanceOnLayer(m_room, 0, 0, layer, -1);
    RoomLayerElement* sprite = LayerElement_New(LAYER_ELEMENT_SPRITE);
    const int32_t spriteId = Layer_AddElement(m_room, layer, sprite, LayerPrepare::No);
    std::vector<RoomLayerElement*> order;
    for (RoomLayerElement* e = layer->first; e != nullptr; e = e->next) order.push_back(e);
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0]->instance, two);
    EXPECT_EQ(order[1]->instance, one);
    EXPECT_EQ(order[2], sprite) << "third, before the older sprite";
    EXPECT_EQ(order[3], oldSprite);

    // This lookup makes the sprite the most recent find. If that result is remembered, destroying
    // the element has to forget it, or the next lookup would return a dead pointer.
    EXPECT_EQ(Layer_FindElementByID(m_room, spriteId), sprite);
    Layer_DestroyElement(m_room, spriteId, EmptyManagedLayer::Drop, InstanceFate::Keep);
    EXPECT_EQ(Layer_FindElementByID(m_room, spriteId), nullptr) << "gone although it was the last found";
    EXPECT_EQ(layer->elementCount, 3);
}

TEST_F(Layers, InstancesGoToManagedLayersByTruncatedDepth) {
    // This layer has the right depth but was made by name and is not managed, so placing by depth
    // must leave it alone and make its own.
    RoomLayer* plain = Layer_CreateInRoom(m_room, 100, "plain");
    CInstance* a = At(100.7f);
    RoomLayer* managed = Layer_FindByID(m_room, a->layer);
    ASSERT_NE(managed, nullptr);
    EXPECT_NE(managed, plain);
    EXPECT_TRUE(managed->managed);
    EXPECT_EQ(managed->depth, 100);
    CInstance* b = At(100.2f);
    EXPECT_EQ(b->layer, managed->id) << "joins the managed layer";
    // Truncating -0.5 gives 0, where rounding down would give -1.
    CInstance* c = At(-0.5f);
    EXPECT_EQ(Layer_FindByID(m_room, c->layer)->depth, 0) << "truncation goes toward zero";
    CInstance* d = At(99.5f);
    const int32_t layerOfD = d->layer;
    // Both 99.5 and 99.9 truncate to 99, so the change of depth must not move the instance.
    d->depth = 99.9f;
    Layer_InstanceDepthChanged(m_room, d);
    EXPECT_EQ(d->layer, layerOfD) << "still 99";
    // None of these fits in an int32_t, and converting such a float directly is undefined in C++.
    // All three have to give INT32_MIN, even the large positive one.
    for (const float outside : {std::nanf(""), 3e9f, -3e9f}) {
        SCOPED_TRACE(outside);
        EXPECT_EQ(Layer_FindByID(m_room, At(outside)->layer)->depth, INT32_MIN) << "the lowest depth";
    }
}

TEST_F(Layers, DepthChangesMoveALoneLayerMergeOrReplace) {
    CInstance* a = At(100);
    const int32_t id = a->layer;
    // The instance is alone on its managed layer, and nothing managed stands at 110, so a step of
    // 10 can shift the layer itself and keep its id.
    a->depth = 110;
    Layer_InstanceDepthChanged(m_room, a);
    ASSERT_EQ(a->layer, id) << "small step: the layer goes along";
    EXPECT_EQ(Layer_FindByID(m_room, id)->depth, 110);

    CInstance* b = At(120);
    const int32_t target = b->layer;
    // This is again a step of 10 for a lone instance, but a managed layer already stands at 120.
    // The two become one, and the layer that moved is the one that disappears.
    a->depth = 120;
    Layer_InstanceDepthChanged(m_room, a);
    EXPECT_EQ(a->layer, target) << "merged into the managed layer of that depth";
    EXPECT_EQ(Layer_FindByID(m_room, id), nullptr);
    EXPECT_EQ(Layer_FindByID(m_room, target)->elementCount, 2);

    // The layer at 120 now holds two instances. Moving it would drag b along, so a gets a layer of
    // its own at 125.
    a->depth = 125;
    Layer_InstanceDepthChanged(m_room, a);
    EXPECT_NE(a->layer, target) << "a shared layer: only the instance moves";
    EXPECT_EQ(Layer_FindByID(m_room, a->layer)->depth, 125);
    EXPECT_EQ(Layer_FindByID(m_room, target)->elementCount, 1);

    const int32_t lone = a->layer;
    // A step of 30 is too far for the layer to follow, although a is alone on it. Compare the step
    // of 10 above, which kept the layer.
    a->depth = 155;
    Layer_InstanceDepthChanged(m_room, a);
    EXPECT_EQ(Layer_FindByID(m_room, lone), nullptr) << "a large step leaves; the empty layer goes";
    EXPECT_EQ(Layer_FindByID(m_room, a->layer)->depth, 155);
}

TEST_F(Layers, DestroyingALayerDestroysActiveInstancesAndKeepsDeactivatedOnes) {
    RoomLayer* layer = Layer_CreateInRoom(m_room, 0, "l");
    CInstance* awake = Room_CreateInstanceOnLayer(m_room, 0, 0, layer, -1);
    CInstance* asleep = Room_CreateInstanceOnLayer(m_room, 0, 0, layer, -1);
    asleep->m_instanceFlags |= INSTANCE_DEACTIVATED;
    // Setting the flag changes no list by itself. This call moves the instance to the deactivated
    // list and its element to the end of the layer.
    m_room->ApplyActivationChanges();
    EXPECT_EQ(layer->last->instance, asleep) << "deactivated elements stand at the end";
    EXPECT_EQ(m_room->deactivated.head, asleep);

    m_room->DestroyLayer(layer->id);
    m_room->DestroyLayer(layer->id);  // a second request finds nothing
    EXPECT_EQ(Layer_FindByName(m_room, "l"), nullptr);
    // The active instance is only marked here, and can still be read because removal is a separate
    // step. The deactivated one survives, but must lose its layer id and flag so that it does not
    // refer to a layer that is gone.
    EXPECT_NE(awake->m_instanceFlags & INSTANCE_MARKED_DELETED, 0u);
    EXPECT_EQ(asleep->m_instanceFlags & INSTANCE_MARKED_DELETED, 0u);
    EXPECT_EQ(asleep->m_instanceFlags & INSTANCE_ON_LAYER, 0u);
    EXPECT_EQ(asleep->layer, -1);
}

TEST_F(Layers, TilemapResizeKeepsTheOverlapAndClampsToOne) {
    RoomLayerElement* map = LayerElement_New(LAYER_ELEMENT_TILEMAP);
    Tilemap_Resize(map, 3, 2);
    map->cells[0] = 7;
    map->cells[4] = 9;  // row 1, column 1
    // A width of 0 is raised to 1, so the map goes from 3 by 2 to 1 by 5.
    Tilemap_Resize(map, 0, 5);
    EXPECT_EQ(map->cellsWide, 1);
    EXPECT_EQ(map->cellsHigh, 5);
    EXPECT_EQ(map->cells[0], 7u);
    // Cells are stored row by row, so the index depends on the width. Index 1 is now row 1, column
    // 0, which was empty, and the 9 from column 1 was cut off. Copying the cells as one flat block
    // would not keep rows and columns in place.
    EXPECT_EQ(map->cells[1], 0u);
    delete[] map->cells;
    map->cells = nullptr;
}

TEST_F(Layers, ActiveListRunsByDepthAndDeadRemovalRebuildsPast250) {
    Game_Header().version2 = false;  // the legacy path: no layers at all
    CInstance* a = Room_CreateInstance(m_room, 0, 0, 10, -1);
    CInstance* b = Room_CreateInstance(m_room, 0, 0, 5, -1);
    CInstance* c = Room_CreateInstance(m_room, 0, 0, 10, -1);
    EXPECT_EQ(ActiveOrder(m_room), (std::vector<CInstance*>{b, a, c})) << "after equal depths";
    EXPECT_EQ(m_room->firstLayer, nullptr);
    // Writing the depth directly does not reorder the list. The order is changed by a separate
    // sort.
    a->depth = -20;
    EXPECT_EQ(ActiveOrder(m_room), (std::vector<CInstance*>{b, a, c})) << "kept until re-sorted";

    // The two counts stand on either side of the limit: 250 dead instances are removed without a
    // rebuild, 251 cause exactly one. The rebuild counter keeps running, so the difference is
    // compared.
    for (int32_t n : {250, 251}) {
        const int32_t rebuilds = Room_CollisionTreeRebuildCount();
        std::vector<CInstance*> made;
        for (int32_t i = 0; i < n; ++i) made.push_back(Room_CreateInstance(m_room, 0, 0, 0, -1));
        for (CInstance* i : made) Room_DestroyInstance(i);
        EXPECT_EQ(Room_DeadInstanceCount(), n);
        m_room->RemoveDeadInstances(CRoom::RemovalKind::Normal);
        EXPECT_EQ(Room_DeadInstanceCount(), 0);
        // The survivors are a, b and c, made before the loop. The lookup of b after it checks that
        // a bulk removal leaves their ids findable.
        EXPECT_EQ(m_room->active.count, 3);
        EXPECT_EQ(Room_CollisionTreeRebuildCount() - rebuilds, n > 250 ? 1 : 0) << n;
    }
    EXPECT_EQ(Instance_FindById(b->id), b);
}

TEST_F(Layers, ReactivatedBeforeTheChangesApplyNeverLeavesTheActiveList) {
    CInstance* a = Room_CreateInstance(m_room, 0, 0, 0, -1);
    a->m_instanceFlags |= INSTANCE_DEACTIVATED;
    // The flag is set and cleared before the changes are applied. Applying looks at the state it
    // finds then, so the instance stays where it was.
    a->m_instanceFlags &= ~INSTANCE_DEACTIVATED;
    m_room->ApplyActivationChanges();
    EXPECT_EQ(m_room->active.head, a);
    EXPECT_EQ(m_room->deactivated.count, 0);

    a->m_instanceFlags |= INSTANCE_DEACTIVATED;
    m_room->ApplyActivationChanges();
    EXPECT_EQ(m_room->deactivated.head, a);
    // A second flag records which list the instance is in, apart from the one that says where it
    // should be. Comparing the two tells the next call that the instance has to move back.
    EXPECT_NE(a->m_instanceFlags & INSTANCE_IN_DEACTIVATED_LIST, 0u);
    a->m_instanceFlags &= ~INSTANCE_DEACTIVATED;
    m_room->ApplyActivationChanges();
    EXPECT_EQ(m_room->active.head, a);
    EXPECT_EQ(a->m_instanceFlags & INSTANCE_IN_DEACTIVATED_LIST, 0u);
    EXPECT_EQ(Layer_FindByID(m_room, a->layer)->first->instance, a) << "back at the front of its layer";
}

}  // namespace
