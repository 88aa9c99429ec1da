// Sprite messages in a writer-made room: a sprite whose own sequence holds message keyframes is
// shown by an instance, by a sprite element of an asset layer and by a sequence's graphic track.
// Each of them crosses the messages at the same pace; all go out after the Step events with
// "event_type" "sprite event" and their own element id, once, and a room change that ends the step
// first keeps them for the next step.
#include <string>
#include <vector>

#include "runner/instances/timelines/GameTimer.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Room_Target.h"
#include "runner/instances/step/Step_Main.h"
#include "runner/library/ds/Ds_Core.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Names.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/rooms/Rooms_Floor.h"
#include "runner/runtime/kit/Script_Kit_Link.h"
#include "runner/sequences/Sequence_Instance.h"
#include "runner/sequences/Sequence_Manager.h"
#include "runner/sequences/Sequence_SpriteMessages.h"
#include "runner/sequences/Sequences_Floor.h"
#include "runner/sprites/Sprite_Main.h"
#include "tests/instances/Object_Game_TestSupport.h"
#include "tests/sequences/Sequence_Room_TestSupport.h"
#include "tests/runtime/RValue_TestSupport.h"

namespace {

std::vector<std::string> g_spriteMsgHeard;
// Set: the listener's Step event asks for this room.
int32_t g_spriteMsgGotoOnStep = -1;

std::string SpriteMsgField(const CDS_Map* map, const char* name) {
    RValue key = RValue_MakeUndefined();
    RValue_InitString(&key, name);
    const CDS_Map::Node* node = map != nullptr ? map->Find(&key) : nullptr;
    RValue_Free(&key);
    if (node == nullptr) return "-";
    if (RValue_Kind(&node->value) == VALUE_STRING) return TextForm(node->value);
    return std::to_string(int(RValue_ToReal(&node->value)));
}

QN_EVENT_FUNCTION(obj_sprmsg_listener_Other_76) {
    qn::Frame frame(__func__, self);
    const CDS_Map* map = DsMap_Get(DsMap_GetEventData());
    g_spriteMsgHeard.push_back(SpriteMsgField(map, "event_type") + "|" + SpriteMsgField(map, "element_id") + "|" +
                               SpriteMsgField(map, "message"));
}

QN_EVENT_FUNCTION(obj_sprmsg_listener_Step_0) {
    qn::Frame frame(__func__, self);
    g_spriteMsgHeard.push_back("step");
    if (g_spriteMsgGotoOnStep >= 0) {
        RoomTarget = g_spriteMsgGotoOnStep;
        g_spriteMsgGotoOnStep = -1;
    }
}

QN_EVENT_FUNCTION(obj_sprmsg_animated_Other_7) {
    qn::Frame frame(__func__, self);
    g_spriteMsgHeard.push_back("animation end");
}

DataFileSeqKeyframe SpriteMsgKey(float frame, std::vector<std::string> texts) {
    return {frame, 0, false, false, {{0, -1, -1, 0, 0, 0xFFFFFFFFu, -1, {}, "", std::move(texts)}}};
}

class SequenceSpriteMessagesTest : public SequenceRoomFixture {
protected:
    void SetUp() override {
        SequenceRoomFixture::SetUp();
        DataFileDesc d;
        d.sprites.push_back({});
        d.sprites[0].name = "spr_played", d.sprites[0].width = 4, d.sprites[0].height = 4;
        d.sprites[0].frames = {-1, -1, -1, -1};
        d.sprites[0].headerVersion = 2;
        d.sprites[0].sequence = "sq_sprite_own";
        // The sprite's own sequence: one frame a step at 60 frames a second, four frames long,
        // looping, with messages at 1 and (two texts) at 2.
        DataFileSequence own;
        own.name = "sq_sprite_own", own.length = 4, own.speed = 60, own.loopMode = 1;
        DataFileSeqTrack frames{"SpriteFramesTrack"};
        for (int32_t i = 0; i < 4; ++i) frames.keyframes.push_back({float(i), 1, false, false, {{0, i}}});
        own.tracks = {frames};
        own.messages = {SpriteMsgKey(1, {"one"}), SpriteMsgKey(2, {"two-a", "two-b"})};
        // A sequence whose graphic track shows the sprite from frame 0 on, at the same pace.
        DataFileSequence host;
        host.name = "sq_sprite_host", host.length = 30, host.speed = 60;
        DataFileSeqTrack graphic{"GraphicTrack"};
        graphic.keyframes.push_back({0, 30, false, false, {{0, 0}}});
        host.tracks = {graphic};
        d.sequences = {own, host};

        DataFileObject listener{"obj_sprmsg_listener"};
        listener.events.push_back({7, 76, "qnl_Object_obj_sprmsg_listener_Other_76"});
        listener.events.push_back({3, 0, "qnl_Object_obj_sprmsg_listener_Step_0"});
        listener.persistent = true;  // hears in the next room too
        DataFileObject animated{"obj_sprmsg_animated"};
        animated.sprite = 0;
        animated.events.push_back({7, 7, "qnl_Object_obj_sprmsg_animated_Other_7"});
        d.objects = {listener, animated};

        DataFileRoom room;
        room.name = "rm_sprite_messages";
        DataFileLayer instances;
        instances.name = "Instances", instances.kind = 2, instances.depth = 0;
        DataFileLayer assets;
        assets.name = "Assets", assets.kind = 3, assets.depth = 10;
        assets.sprites = {{"shown", 0, 0, 0}};
        assets.sequences = {{"host", 1, 0, 0, 1, 0}};
        room.layers = {instances, assets};
        DataFileInstance heard;
        heard.object = "obj_sprmsg_listener", heard.layer = "Instances";
        DataFileInstance played;
        played.object = "obj_sprmsg_animated", played.layer = "Instances";
        room.instances = {heard, played};
        DataFileRoom quiet;
        quiet.name = "rm_sprite_quiet";
        d.rooms = {room, quiet};
        g_spriteMsgHeard.clear();
        g_spriteMsgGotoOnStep = -1;
        SequenceSprites_InstallHooks();
        ASSERT_TRUE(Load(d)) << output;
        // The sprite plays its own sequence, read with it from the data file.
        ASSERT_NE(Sprite_Get(0)->sequence, nullptr);
        Rooms_InstallHooks();
        Run_GameStart();
        ASSERT_NE(Room_Current(), nullptr);
        FindIds();
    }
    void TearDown() override {
        SequenceRoomFixture::TearDown();
    }
    void FindIds() {
        CRoom* room = Room_Current();
        for (RoomLayer* layer = room->firstLayer; layer != nullptr; layer = layer->next)
            for (RoomLayerElement* e = layer->first; e != nullptr; e = e->next) {
                if (e->kind == LAYER_ELEMENT_INSTANCE) {
                    const CInstance* instance = Instance_FindById(e->instanceId);
                    if (instance != nullptr && instance->sprite_index == 0) m_instanceElement = e->id, m_played = e->instanceId;
                }
                if (e->kind == LAYER_ELEMENT_SPRITE) m_spriteElement = e->id;
                if (e->kind == LAYER_ELEMENT_SEQUENCE) m_sequenceInstance = e->sequenceInstanceId;
            }
        ASSERT_GE(m_instanceElement, 0);
        ASSERT_GE(m_spriteElement, 0);
        ASSERT_GE(m_sequenceInstance, 0);
    }
    std::vector<std::string> Step() {
        g_spriteMsgHeard.clear();
        Run_Step();
        return g_spriteMsgHeard;
    }
    static std::string Heard(int32_t id, const char* text) {
        return std::string("sprite event|") + std::to_string(id) + "|" + text;
    }
    std::vector<std::string> AllThree(std::vector<const char*> texts) const {
        std::vector<std::string> out;
        for (int32_t id : {m_instanceElement, m_spriteElement, m_sequenceInstance})
            for (const char* t : texts) out.push_back(Heard(id, t));
        return out;
    }
    static std::vector<std::string> Plus(std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    int32_t m_played = -1;
    int32_t m_instanceElement = -1, m_spriteElement = -1, m_sequenceInstance = -1;
};

TEST_F(SequenceSpriteMessagesTest, EachShowerDeliversTheCrossedMessagesAfterTheStepWithItsOwnIdInOrderOnce) {
    const std::vector<std::string> nothing{"step"};
    EXPECT_EQ(Step(), nothing) << "from 0 to 1: the message at 1 is not reached yet";
    EXPECT_EQ(Step(), Plus({"step"}, AllThree({"one"})));
    EXPECT_EQ(Step(), Plus({"step"}, AllThree({"two-a", "two-b"})));
    EXPECT_EQ(Step(), nothing) << "each message once";
    EXPECT_EQ(Sequence_PendingSpriteMessageCount(), 0u);
    EXPECT_EQ(DsMap_GetEventData(), -1);
    // The instance and the element show the frame of their own sequence's frame track; the loop
    // brought both back to 0, and the next lap sends the messages again.
    EXPECT_EQ(Layer_FindElementByID(Room_Current(), m_spriteElement)->imageIndex, 0);
    EXPECT_EQ(Step(), nothing);
    EXPECT_EQ(Step(), Plus({"step"}, AllThree({"one"})));
}

TEST_F(SequenceSpriteMessagesTest, ARoomChangeBeforeTheDispatchKeepsTheMessagesForTheNextStep) {
    Step();
    g_spriteMsgGotoOnStep = 1;
    EXPECT_EQ(Step(), std::vector<std::string>{"step"}) << "the room change ends the step after the Step events";
    EXPECT_EQ(Sequence_PendingSpriteMessageCount(), 3u);
    Run_HandleRoomChange();
    ASSERT_EQ(CurrentRoomIndex, 1);
    EXPECT_EQ(Step(), Plus({"step"}, AllThree({"one"}))) << "delivered in the next room, once";
    EXPECT_EQ(Step(), std::vector<std::string>{"step"});
}

TEST_F(SequenceSpriteMessagesTest, AnInstancesOneShotSpriteSequenceEndsItsAnimationWhenItReachesTheEnd) {
    Sprite_Get(0)->sequence->loopMode = 0;
    Layer_DestroyElement(Room_Current(), Room_Current()->sequenceElements[0], EmptyManagedLayer::Keep,
                         InstanceFate::Keep);
    Layer_FindElementByID(Room_Current(), m_spriteElement)->imageSpeed = 0;
    CInstance* played = Instance_FindById(m_played);
    for (int step = 0; step < 3; ++step) Step();
    EXPECT_EQ(played->image_index, 3) << "the frame track's image at 3";
    EXPECT_EQ(Step(), (std::vector<std::string>{"animation end", "step"}));
    EXPECT_EQ(played->m_sequencePosition, 4);
}

TEST_F(SequenceSpriteMessagesTest, PlayingBackwardCrossesTheMessagesInDescendingOrder) {
    // The layer element alone, turned round and two frames a step: from 2.5 back to 0.5 it crosses
    // the keyframe at 2, then the one at 1.
    Instance_FindById(m_played)->image_speed = 0;
    Layer_DestroyElement(Room_Current(), Room_Current()->sequenceElements[0], EmptyManagedLayer::Keep,
                         InstanceFate::Keep);
    RoomLayerElement* shown = Layer_FindElementByID(Room_Current(), m_spriteElement);
    shown->headPosition = 2.5f, shown->headDirection = -1, shown->imageSpeed = 2;
    const std::vector<std::string> expected{"step", Heard(m_spriteElement, "two-a"), Heard(m_spriteElement, "two-b"),
                                            Heard(m_spriteElement, "one")};
    EXPECT_EQ(Step(), expected);
    EXPECT_FLOAT_EQ(shown->headPosition, 0.5f);
    EXPECT_FLOAT_EQ(shown->imageIndex, 0.5f) << "the frame track's image between its keys 0 and 1";
}

}  // namespace
