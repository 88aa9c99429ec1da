// A fixture for the gesture recognisers: the input fixture with an off-screen window, so presses
// go in as the window layer delivers them (the mouse for device 0, touch pointers for the others),
// a fake clock that moves 20 ms per step, and hooks that record every gesture event with a copy of
// its event_data map. Instances are stand-in rectangles, each with the gesture sub-kinds it has;
// room positions are the window positions shifted by (1000, 2000), so the maps show which is which.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/window/Window.h"
#include "runner/input/Window_Main.h"
#include "runner/input/Window_Messages.h"
#include "runner/input/gestures/Gesture_Main.h"
#include "runner/library/ds/Ds_Map.h"
#include "tests/input/Input_TestSupport.h"

struct RecordedGesture {
    int32_t subKind = -1;
    std::vector<int32_t> targets;
    std::map<std::string, double> map;
    int32_t mapSize = 0;
    double operator[](const char* key) const {
        auto it = map.find(key);
        return it == map.end() ? -99999 : it->second;
    }
};

struct StandInInstance {
    int32_t id;
    float left, top, right, bottom;  // room units
    std::set<int32_t> subKinds;
};

class GestureFixture : public InputFixture {
protected:
    static constexpr int64_t STEP_US = 20000;
    static constexpr int32_t ROOM_DX = 1000, ROOM_DY = 2000;

    void SetUp() override {
        InputFixture::SetUp();
        Window_CreateWith(window::CreateOffscreenWindow(window::WindowDesc{}), 0, "Test");
        Window_Pump();
        Gesture_Reset();
        m_savedHooks = Gesture_Hooks();
        Instances().clear();
        Recorded().clear();
        GestureHooks& h = Gesture_Hooks();
        h.windowToRoom = [](int32_t, float x, float y, int32_t* rx, int32_t* ry) {
            *rx = int32_t(x) + ROOM_DX;
            *ry = int32_t(y) + ROOM_DY;
        };
        h.findViewAt = [](float, float) { return -1; };
        h.instancesAt = [](int32_t subKind, float x, float y, std::vector<int32_t>* ids) {
            for (const StandInInstance& i : Instances())
                if (i.subKinds.count(subKind) && x >= i.left && x <= i.right && y >= i.top && y <= i.bottom)
                    ids->push_back(i.id);
        };
        h.perform = [](int32_t subKind, int32_t globalSubKind, const int32_t* targets, int32_t count) {
            EXPECT_EQ(globalSubKind, subKind + 64);
            Recorded().push_back(Copy(subKind, targets, count));
        };
    }
    void TearDown() override {
        Gesture_Reset();
        Gesture_Hooks() = m_savedHooks;
        Window_Destroy();
        Run_ClearQuit();
        InputFixture::TearDown();
    }

    static std::vector<StandInInstance>& Instances() {
        static std::vector<StandInInstance> instances;
        return instances;
    }
    static std::vector<RecordedGesture>& Recorded() {
        static std::vector<RecordedGesture> recorded;
        return recorded;
    }

    // Device 0: the mouse's first button. Devices 1-9: touch pointers, which take the next free
    // device while the mouse holds device 0.
    static void MouseDown(int32_t x, int32_t y) {
        MouseMove(x, y);
        Send({window::EventKind::ButtonDown, window::mb_left, x, y});
    }
    static void MouseMove(int32_t x, int32_t y) { Send({window::EventKind::MouseMove, 0, x, y}); }
    static void MouseUp(int32_t x, int32_t y) {
        MouseMove(x, y);
        Send({window::EventKind::ButtonUp, window::mb_left, x, y});
    }
    static void TouchDown(int32_t id, int32_t x, int32_t y) { Send({window::EventKind::PointerDown, id, x, y}); }
    static void TouchMove(int32_t id, int32_t x, int32_t y) { Send({window::EventKind::PointerMove, id, x, y}); }
    static void TouchUp(int32_t id, int32_t x, int32_t y) { Send({window::EventKind::PointerUp, id, x, y}); }

    // One frame: the input update latches what was sent, then a gesture step 20 ms after the last.
    // Answers the events the step raised.
    std::vector<RecordedGesture> Step() {
        Recorded().clear();
        NextFrame();
        m_now += STEP_US;
        Gesture_Step(m_now);
        return Recorded();
    }
    // Steps until the time given has passed; answers every event raised on the way.
    std::vector<RecordedGesture> StepFor(int64_t microseconds) {
        std::vector<RecordedGesture> all;
        for (int64_t end = m_now + microseconds; m_now < end;) {
            for (RecordedGesture& g : Step()) all.push_back(std::move(g));
        }
        return all;
    }
    static std::vector<int32_t> Kinds(const std::vector<RecordedGesture>& events) {
        std::vector<int32_t> kinds;
        for (const RecordedGesture& g : events) kinds.push_back(g.subKind);
        return kinds;
    }
    // Only the events of the kinds given.
    static std::vector<RecordedGesture> Only(const std::vector<RecordedGesture>& events, std::set<int32_t> kinds) {
        std::vector<RecordedGesture> out;
        for (const RecordedGesture& g : events)
            if (kinds.count(g.subKind)) out.push_back(g);
        return out;
    }

    int64_t m_now = 0;

private:
    static void Send(window::Event e) {
        Window_Inject(e);
        Run_PumpMessages();
    }
    static RecordedGesture Copy(int32_t subKind, const int32_t* targets, int32_t count) {
        RecordedGesture g;
        g.subKind = subKind;
        g.targets.assign(targets, targets + count);
        const CDS_Map* map = DsMap_Get(DsMap_GetEventData());
        EXPECT_NE(map, nullptr) << "no event_data map for gesture " << subKind;
        if (map == nullptr) return g;
        g.mapSize = map->Size();
        for (const RValue* key = map->FindFirst(); key != nullptr; key = map->FindNext(key)) {
            const CDS_Map::Node* node = map->Find(key);
            if (RValue_Kind(key) == VALUE_STRING && node != nullptr && RValue_Kind(&node->value) == VALUE_REAL)
                g.map[key->pRefString->text] = node->value.val;
        }
        return g;
    }

    GestureHooks m_savedHooks{};
};
