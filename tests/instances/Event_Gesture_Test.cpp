// Gesture events reaching instances in a writer-made game: a tap goes to the instance under the
// finger whose object has the tap event (not to one elsewhere, nor to one whose object lacks it),
// the global tap to every instance of an object that has it, with event_data naming the map while
// the event runs; and a game without gesture events keeps no tracks at all.
#include <string>
#include <vector>

#include "runner/gamedata/GameData_Header.h"
#include "runner/input/IO_Main.h"
#include "runner/input/gestures/Gesture_Main.h"
#include "runner/instances/events/Event_Gesture.h"
#include "runner/instances/events/Event_Input.h"
#include "runner/library/ds/Ds_Core.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/runtime/support/Timing.h"
#include "tests/instances/Instance_Query_TestSupport.h"
#include "tests/instances/Object_Game_TestSupport.h"
#include "tests/support/Game_Desc.h"

namespace {

std::vector<std::string>& Heard() {
    static std::vector<std::string> heard;
    return heard;
}

// Notes the instance, the event and the map's raw x position.
void NoteGesture(ZKObjectBase* self) {
    const CDS_Map* map = DsMap_Get(DsMap_GetEventData());
    std::string x = "no map";
    if (map != nullptr) {
        RValue key = RValue_MakeUndefined();
        RValue_InitString(&key, "rawposX");
        const CDS_Map::Node* node = map->Find(&key);
        RValue_Free(&key);
        if (node != nullptr) x = std::to_string(int(node->value.val));
    }
    Heard().push_back(std::to_string(Instance_GetId(self)) + " " + std::to_string(CurrentEventContext.eventNumber) +
                      " x=" + x);
}

void qnl_Gesture_Tap(ZKObjectBase* self, ZKObjectBase*) {
    qn::Frame frame("qnl_Gesture_Tap", self);
    NoteGesture(self);
}
QN_REGISTER(qnl_Gesture_Tap);

constexpr int32_t TAPPER = 0, GLOBAL = 1, PLAIN = 2;
constexpr int32_t EVENT_GESTURE = 13;

DataFileDesc GestureGame(bool withGestures) {
    DataFileDesc d;
    d.gameName = "gesture_game";
    DataFileSprite box = query_test::Sprite("spr_box", 32, 32, 0, 0, 0);
    box.masks = {query_test::Mask(32, 32, [](int32_t, int32_t) { return false; })};
    d.sprites = {box};
    DataFileObject tapper{"obj_tapper"};
    tapper.sprite = 0;
    DataFileObject global{"obj_global"};
    DataFileObject plain{"obj_plain"};  // under the finger, but without the event
    plain.sprite = 0;
    if (withGestures) {
        tapper.events = {{EVENT_GESTURE, GESTURE_TAP, "qnl_Gesture_Tap"}};
        global.events = {{EVENT_GESTURE, GESTURE_TAP + GESTURE_GLOBAL_OFFSET, "qnl_Gesture_Tap"}};
    }
    d.objects = {tapper, global, plain};
    d.rooms = {EmptyRoom("rm_gestures")};
    return d;
}

int64_t g_clock = 0;
int64_t FakeNow() { return g_clock; }
void FakeWait(int64_t us) { g_clock += us; }

class GestureEvents : public ObjectGameFixture {
protected:
    void SetUp() override {
        ObjectGameFixture::SetUp();
        Heard().clear();
        IO_ResetAll();
        Gesture_Reset();
        Event_ResetGestureCount();
        g_clock = 0;
        Timing_SetBackend(TimingBackend{FakeNow, FakeWait});
        Timing_Init();
        m_version2 = Game_Header().version2;
    }
    void TearDown() override {
        Gesture_Reset();
        Event_ResetGestureCount();
        IO_ResetAll();
        Game_Header().version2 = m_version2;
        Timing_SetBackend(Timing_SystemBackend());
        Timing_Init();
        ObjectGameFixture::TearDown();
    }
    void Load(bool withGestures) {
        ASSERT_TRUE(ObjectGameFixture::Load(GestureGame(withGestures))) << output;
        Game_Header().version2 = true;
        ObjectLists_Build();
    }
    // One mouse phase 20 ms after the last, with the first button of device 0 as given.
    void MousePhase(bool down, int32_t x, int32_t y) {
        IO_Frame().buttonDown[0][0] = down ? 1 : 0;
        IO_Frame().mouseX[0] = x;
        IO_Frame().mouseY[0] = y;
        g_clock += 20000;
        HandleMouse();
    }
    CInstance* Place(int32_t object, float x, float y) {
        CInstance* instance = Make(object);
        instance->SetPosition(x, y);
        return instance;
    }

    bool m_version2 = false;
};

TEST_F(GestureEvents, ATapReachesTheInstanceUnderItAndTheGlobalOnesEverywhere) {
    Load(true);
    CInstance* under = Place(TAPPER, 0, 0);
    Place(TAPPER, 200, 200);           // elsewhere
    Place(PLAIN, 0, 0);                // under, without the event
    CInstance* global = Place(GLOBAL, 500, 500);
    MousePhase(true, 10, 12);
    EXPECT_TRUE(Heard().empty());
    MousePhase(false, 10, 12);
    const std::string x = " x=10";
    EXPECT_EQ(Heard(), (std::vector<std::string>{std::to_string(under->id) + " 0" + x,
                                                 std::to_string(global->id) + " 64" + x}));
    EXPECT_EQ(DsMap_GetEventData(), -1);  // only while the event runs
    // The map is freed at the start of the next step.
    Heard().clear();
    MousePhase(false, 10, 12);
    EXPECT_TRUE(Heard().empty());
}

TEST_F(GestureEvents, AGameWithoutGestureEventsKeepsNoTracks) {
    Load(false);
    Place(TAPPER, 0, 0);
    MousePhase(true, 10, 12);
    MousePhase(true, 10, 12);
    EXPECT_EQ(Gesture_TrackCount(), 0);
    EXPECT_EQ(Gesture_RecogniserCount(), 0);
}

}  // namespace
