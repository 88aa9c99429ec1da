// The event queue, the targets an event goes to and the single-finger event map. Queued events and
// their maps live until the next step begins: scripts must copy what they need while the event
// runs, and event_data is -1 outside the dispatch.
#include <algorithm>

#include "runner/input/IO_VirtualKeys.h"
#include "runner/input/gestures/Gesture_Internal.h"
#include "runner/library/ds/Ds_Core.h"
#include "runner/library/ds/Ds_Map.h"

namespace {
// Holds the events in the order they were queued. Each entry answers for its map until
// Gesture_ClearEvents destroys it.
std::vector<GestureEvent> g_queue;
}  // namespace

// A view of -1 lets the hook choose the topmost view that holds the point.
void Gesture_RoomPosition(int32_t view, float x, float y, int32_t* roomX, int32_t* roomY) {
    Gesture_Hooks().windowToRoom(view, x, y, roomX, roomY);
}

void Gesture_GuiPosition(float x, float y, float* guiX, float* guiY) { Input_WindowToGui(x, y, guiX, guiY); }

// The target list is copied, so the recogniser may change its own afterwards: a drag queues its
// end, then appends flick targets without altering the queued end. The map passes to the queue,
// and the caller must not destroy it.
void Gesture_Queue(const CGesture& gesture, int32_t kind, int32_t map) {
    g_queue.push_back(GestureEvent{kind, map, gesture.targets});
}

// The maps go before the entries, since the entries hold the indices needed to destroy them. A
// negative index means the event has no map.
void Gesture_ClearEvents() {
    for (const GestureEvent& event : g_queue)
        if (event.map >= 0) DsMap_DestroyByIndex(event.map);
    g_queue.clear();
}

void Gesture_DispatchEvents() {
    // By index: game code running a gesture event may not queue more, but stays safe if it did.
    for (size_t i = 0; i < g_queue.size(); ++i) {
        // A copy, because a push_back during perform could reallocate the queue and leave the
        // target pointer dangling.
        const GestureEvent event = g_queue[i];
        DsMap_SetEventData(event.map);
        // A flick, kind 5, runs as sub-kind 5 on its targets and as 69 for the global variant. The
        // hook expects event_data to be set already.
        Gesture_Hooks().perform(Gesture_EventSubKind(event.kind, false), Gesture_EventSubKind(event.kind, true),
                                event.targets.data(), int32_t(event.targets.size()));
        DsMap_SetEventData(-1);
    }
}

// With 4 and 7 held and 7 and 9 found, Append gives 4, 7, 9. The point is resolved with view -1,
// not with the view a recogniser has remembered.
void Gesture_CollectTargets(int32_t subKind, float x, float y, std::vector<int32_t>* targets, CollectMode mode) {
    if (mode == CollectMode::Anew) targets->clear();
    const size_t heldBefore = targets->size();
    int32_t roomX = 0, roomY = 0;
    Gesture_RoomPosition(-1, x, y, &roomX, &roomY);
    std::vector<int32_t> found;
    Gesture_Hooks().instancesAt(subKind, float(roomX), float(roomY), &found);
    for (int32_t id : found) {
        // Recomputed on each pass because push_back may invalidate iterators. The range ends at
        // the ids held before the call, so new finds are not compared with one another.
        const auto before = targets->begin() + std::ptrdiff_t(heldBefore);
        if (std::find(targets->begin(), before, id) != before) continue;
        targets->push_back(id);
    }
}

// ---- the single-finger map ----

void CSingleFingerGesture::TrackTouch(int64_t) {
    // Keeping the last movement matters on release: a drag works out its flick speed from current
    // minus previous after the finger is up.
    if (!Down()) return;  // current, previous and movement keep the last step the finger was down
    previousX = currentX;
    previousY = currentY;
    Gesture_FingerPosition(touch, &currentX, &currentY);
    moveX = currentX - previousX;
    moveY = currentY - previousY;
    // The first view found is kept, so a finger that slides off it still reports positions through
    // the same view. While none is found, each update with the finger down tries again.
    if (view == -1) view = Gesture_Hooks().findViewAt(float(currentX), float(currentY));
}

// Previous equals current, so the first tracked step measures movement from (x, y). The start may
// differ: a tap is placed at the release point but keeps the press as its start.
void CSingleFingerGesture::Place(int32_t device, int32_t x, int32_t y, int32_t sx, int32_t sy) {
    touch = device;
    currentX = previousX = x;
    currentY = previousY = y;
    startX = sx;
    startY = sy;
}

// Covers one step, not the distance from the start, so a slow drift can stay below a threshold
// however far it goes.
float CSingleFingerGesture::MovedInches() const { return Gesture_InchDistance(float(moveX), float(moveY)); }

// Differences are taken after conversion, in each space separately: where a view shows the room at
// double size, a move of 10 window pixels gives rawdiffX 10 and diffX 5. All three room positions
// go through one view, so they stay comparable.
int32_t CSingleFingerGesture::MakeEventMap(int32_t x, int32_t y, int32_t px, int32_t py, int64_t) const {
    int32_t roomX = 0, roomY = 0, previousRoomX = 0, previousRoomY = 0, startRoomX = 0, startRoomY = 0;
    Gesture_RoomPosition(view, float(x), float(y), &roomX, &roomY);
    Gesture_RoomPosition(view, float(px), float(py), &previousRoomX, &previousRoomY);
    Gesture_RoomPosition(view, float(startX), float(startY), &startRoomX, &startRoomY);
    float guiX = 0, guiY = 0, previousGuiX = 0, previousGuiY = 0, startGuiX = 0, startGuiY = 0;
    Gesture_GuiPosition(float(x), float(y), &guiX, &guiY);
    Gesture_GuiPosition(float(px), float(py), &previousGuiX, &previousGuiY);
    Gesture_GuiPosition(float(startX), float(startY), &startGuiX, &startGuiY);
    // Entries that only some events have, such as tapcount and isflick, are added by the callers
    // before they queue the map.
    const DsMapNamedValue entries[] = {
        {"gesture", double(id), nullptr},
        {"touch", double(touch), nullptr},
        {"posX", double(roomX), nullptr},
        {"posY", double(roomY), nullptr},
        {"rawposX", double(x), nullptr},
        {"rawposY", double(y), nullptr},
        {"guiposX", double(guiX), nullptr},
        {"guiposY", double(guiY), nullptr},
        {"diffX", double(roomX - previousRoomX), nullptr},
        {"diffY", double(roomY - previousRoomY), nullptr},
        {"rawdiffX", double(x - px), nullptr},
        {"rawdiffY", double(y - py), nullptr},
        {"guidiffX", double(guiX - previousGuiX), nullptr},
        {"guidiffY", double(guiY - previousGuiY), nullptr},
        {"rawstartposX", double(startX), nullptr},
        {"rawstartposY", double(startY), nullptr},
        {"guistartposX", double(startGuiX), nullptr},
        {"guistartposY", double(startGuiY), nullptr},
        {"viewstartposX", double(startRoomX), nullptr},
        {"viewstartposY", double(startRoomY), nullptr},
    };
    return DsMap_CreateWith(int32_t(std::size(entries)), entries);
}
