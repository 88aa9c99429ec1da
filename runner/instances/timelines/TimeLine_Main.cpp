// The timeline table, moment editing and the timeline phase.
//
// The phase moves an instance's position p by its speed s once a step and runs the moments passed:
// s > 0 the moments with p <= time < p + s in ascending order, s < 0 those with p + s < time <= p
// in descending order, s = 0 those between the previous position and p (a position a script set
// since the last step). A moment that sets the position keeps it: the speed is added only when the
// position is still p. A looping timeline goes back to 0 past its last moment (to the last moment
// below 0 when playing backwards).
#include "runner/instances/timelines/TimeLine_Main.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runner/gamedata/GameData_Image.h"
#include "runner/instances/events/Event_Context.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/instances/Room_Target.h"
#include "runner/instances/step/Script_Perform.h"
#include "runner/instances/timelines/TimeLine_Names.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/kit/Script_Kit_Value.h"

namespace {

// The two vectors run in parallel: slot i of names belongs to slot i of records, and a null record
// marks an empty slot. The table owns its records through plain pointers, so they go away only
// through TimeLine_Free or TimeLine_Delete.
struct TimeLineTable {
    std::vector<CTimeLine*> records;
    std::vector<std::string> names;
};

TimeLineTable& Table() {
    static TimeLineTable table;
    return table;
}

constexpr uint64_t ACTION_CODE_OFFSET = 32;
// An instance with any of these flags is passed over by the timeline phase.
constexpr uint32_t NOT_LIVE = INSTANCE_MARKED_DELETED | INSTANCE_DEACTIVATED | INSTANCE_DESTROY_DEFERRED;

// Gives up the moment's hold on its event and leaves it running nothing: TimeLine_PerformMoment
// returns early for a null event with a negative script. TimeLineMoment has no destructor to do
// this, so it must come before a moment is erased or given a new script.
void DropEntry(TimeLineMoment& moment) {
    CEvent::Release(moment.event);
    moment.event = nullptr;
    moment.script = -1;
}

bool ReadTimeLine(ImageReader& r, uint32_t entry, CTimeLine* timeline) {
    const uint32_t count = r.U32(entry + 4);
    if (!r.Fits(uint64_t(entry) + 8, count, 8)) return false;
    for (uint32_t m = 0; m < count; ++m) {
        // Pairs follow the 8-byte entry header. For an entry at 100, moment 2 has its time at 100
        // + 8 + 16 = 124 and its action list offset at 128.
        const uint64_t pair = uint64_t(entry) + 8 + 8ull * m;
        const int32_t time = r.I32(pair);
        const uint32_t actions = r.U32(pair + 4);
        const uint32_t actionCount = r.U32(actions);
        // Only the first action of the list supplies code. An empty list gives -1, and the moment
        // is still added, so it counts in the size and in the last step.
        const int32_t code = actionCount == 0 ? -1 : r.I32(uint64_t(r.U32(uint64_t(actions) + 4)) + ACTION_CODE_OFFSET);
        // Tested before the moment is added, so values from a failed read never become a moment.
        if (r.Failed()) return false;
        timeline->AddMomentCode(time, code);
    }
    return true;
}

// Runs the moments the instance passes in this step, then moves its position. Both ends of the
// range are worked out before any moment runs, and each moment is then looked up again by index,
// so code that edits or deletes the timeline leaves no stale record in use.
void PlayInstance(CInstance* instance) {
    InstancePathTimeline* state = instance->m_pPathTimeline;
    const int32_t index = state->timeline_index;
    const CTimeLine* timeline = TimeLine_GetData(index);
    if (timeline == nullptr || timeline->GetMomentCount() == 0) return;
    const float p = state->timeline_position;
    // Position and speed are copied before any moment runs, so a speed set by a moment first
    // counts in the next step.
    const float s = state->timeline_speed;
    const float q = state->timeline_prevposition;
    if (s > 0) {
        // With p = 4 and s = 2 the moments at 4 and 5 run. The one at 6 waits for the next step,
        // which starts there, so no moment runs twice.
        const int32_t end = timeline->FirstMomentFrom(double(p + s));
        for (int32_t k = timeline->FirstMomentFrom(p); k < end; ++k) TimeLine_PerformMoment(instance, instance, index, k);
    } else if (s < 0) {
        // With p = 5 and s = -2 the moments at 5 and then 4 run; the one at 3 is the start of the
        // next step.
        const int32_t end = timeline->LastMomentUpTo(double(p + s));
        for (int32_t k = timeline->LastMomentUpTo(p); k > end; --k) TimeLine_PerformMoment(instance, instance, index, k);
    } else {
        // A paused position that a script moved from 3 to 7 runs the moments at 3 to 6. Unmoved,
        // or moved back, the range is empty and nothing runs.
        const int32_t end = timeline->FirstMomentFrom(p);
        for (int32_t k = timeline->FirstMomentFrom(q); k < end; ++k) TimeLine_PerformMoment(instance, instance, index, k);
    }
    // A moment may have freed the timeline record or the timeline itself.
    state = instance->m_pPathTimeline;
    if (state == nullptr) return;
    if (state->timeline_position == p) state->timeline_position = p + s;
    // This stores the position the step started from, not the new one, which is what the
    // zero-speed case compares with in the next step.
    state->timeline_prevposition = p;
    if ((instance->m_instanceFlags & INSTANCE_TIMELINE_LOOPS) == 0) return;
    // Looked up afresh, because a moment may have switched the instance to another timeline or
    // emptied this one; the wrap uses the timeline now playing.
    const CTimeLine* now = TimeLine_GetData(state->timeline_index);
    if (now == nullptr || now->GetMomentCount() == 0) return;
    const float last = float(now->GetMomentTime(now->GetMomentCount() - 1));
    // The test is strict so that the last moment gets its turn. With the last at 10 and speed 1,
    // position 10 is kept, its moment runs in the next step, and 11 then wraps to 0.
    if (s >= 0 && state->timeline_position > last) state->timeline_position = 0;
    if (s < 0 && state->timeline_position < 0) state->timeline_position = last;
}

}  // namespace

// ---- the record ----

CTimeLine::~CTimeLine() { Clear(); }

void CTimeLine::Clear() {
    for (TimeLineMoment& moment : m_moments) DropEntry(moment);
    m_moments.clear();
}

// An index outside the moments gives 0, which is also a valid time, so callers that need to tell
// them apart check the count first.
int32_t CTimeLine::GetMomentTime(int32_t i) const {
    return i >= 0 && i < GetMomentCount() ? m_moments[size_t(i)].time : 0;
}

const TimeLineMoment* CTimeLine::GetMomentEntry(int32_t i) const {
    return i >= 0 && i < GetMomentCount() ? &m_moments[size_t(i)] : nullptr;
}

// Binary search over the ascending times. When several moments loaded from the file share a time,
// the first of them is found.
int32_t CTimeLine::FindMoment(int32_t time) const {
    const auto at = std::lower_bound(m_moments.begin(), m_moments.end(), time,
                                     [](const TimeLineMoment& m, int32_t t) { return m.time < t; });
    return at != m_moments.end() && at->time == time ? int32_t(at - m_moments.begin()) : -1;
}

// For times 0, 10, 20 it gives 1 for x = 10, 2 for 10.5 and 3 for 25. The comparison is in double,
// which holds every int32 time and single-precision position exactly.
int32_t CTimeLine::FirstMomentFrom(double x) const {
    const auto at = std::lower_bound(m_moments.begin(), m_moments.end(), x,
                                     [](const TimeLineMoment& m, double v) { return double(m.time) < v; });
    return int32_t(at - m_moments.begin());
}

// One before the first later moment. For times 0, 10, 20 it gives 1 for x = 10, 0 for 9.5 and -1
// for -1.
int32_t CTimeLine::LastMomentUpTo(double x) const {
    const auto at = std::upper_bound(m_moments.begin(), m_moments.end(), x,
                                     [](double v, const TimeLineMoment& m) { return v < double(m.time); });
    return int32_t(at - m_moments.begin()) - 1;
}

void CTimeLine::AddMomentScript(int32_t time, int32_t script) {
    if (FindMoment(time) >= 0) return;
    const int32_t at = FirstMomentFrom(time);
    m_moments.insert(m_moments.begin() + at, TimeLineMoment{time, nullptr, script});
}

void CTimeLine::SetMomentScript(int32_t time, int32_t script) {
    const int32_t i = FindMoment(time);
    if (i < 0) return;
    // The old event is released before the script takes its place, since TimeLine_PerformMoment
    // prefers an event to a script. An event running at this moment survives through the hold
    // taken there.
    DropEntry(m_moments[size_t(i)]);
    m_moments[size_t(i)].script = script;
}

void CTimeLine::ClearMoment(int32_t time) {
    const int32_t i = FindMoment(time);
    if (i < 0) return;
    DropEntry(m_moments[size_t(i)]);
    m_moments.erase(m_moments.begin() + i);
}

void CTimeLine::AddMomentCode(int32_t time, int32_t codeIndex) {
    // Moments are kept in time order whatever order the file lists them in: the phase finds them
    // by binary search.
    const auto at = std::upper_bound(m_moments.begin(), m_moments.end(), time,
                                     [](int32_t t, const TimeLineMoment& m) { return t < m.time; });
    // Moments with equal times keep the file's order, because the insertion point lies after them;
    // all of them run when that time is passed.
    m_moments.insert(at, TimeLineMoment{time, new CEvent(-1, codeIndex), -1});
}

bool CTimeLine::BindCode(int32_t codeEntryCount, int32_t* badCode) {
    for (TimeLineMoment& moment : m_moments) {
        if (moment.event == nullptr) continue;
        // -1 is accepted: it is what ReadTimeLine stores for a moment without actions.
        if (moment.event->codeIndex < -1 || moment.event->codeIndex >= codeEntryCount) {
            *badCode = moment.event->codeIndex;
            return false;
        }
        moment.event->BindCode();
    }
    return true;
}

// ---- the table ----

void TimeLine_Init() { TimeLine_Free(); }

// Replaces the whole table. A failure after the old one is freed leaves a partly filled table,
// which TimeLine_Free can still destroy.
bool TimeLine_Load(const DataImage& image, uint64_t d, uint32_t length) {
    ImageReader r(image, "TMLN", d, length);
    if (!r.Fits(d, length, 1)) return false;
    const uint32_t count = r.U32(d);
    // Checked before the tables are sized, so that a corrupt count cannot ask for a huge
    // allocation.
    if (!r.Fits(d + 4, count, 4)) return false;
    TimeLineTable& t = Table();
    TimeLine_Free();
    t.records.assign(count, nullptr);
    t.names.assign(count, std::string());
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = r.U32(d + 4 + 4ull * i);
        // The slot stays null rather than being dropped, so later timelines keep the indices the
        // file gives them.
        if (entry == 0) continue;
        const char* name = r.Text(r.U32(entry));
        auto* timeline = new CTimeLine;
        // Stored before its moments are read, so the table already owns the record if reading
        // fails.
        t.records[i] = timeline;
        t.names[i] = name != nullptr ? name : "";
        if (r.Failed() || !ReadTimeLine(r, entry, timeline)) return false;
    }
    return true;
}

// Stops at the first bad moment; the moments before it are already bound by then.
bool TimeLine_BindCode(int32_t codeEntryCount) {
    const TimeLineTable& t = Table();
    for (size_t i = 0; i < t.records.size(); ++i) {
        int32_t bad = 0;
        if (t.records[i] != nullptr && !t.records[i]->BindCode(codeEntryCount, &bad)) {
            DebugConsole->Printf("Timeline %s (%d): a moment names code entry %d, but the data file has %d\n",
                                t.names[i].c_str(), int32_t(i), bad, codeEntryCount);
            return false;
        }
    }
    return true;
}

bool TimeLine_Prepare() { return true; }

void TimeLine_Free() {
    TimeLineTable& t = Table();
    for (CTimeLine* timeline : t.records) delete timeline;
    t.records.clear();
    t.names.clear();
}

void TimeLine_FreeAll() { TimeLine_Free(); }

int32_t TimeLine_Count() { return int32_t(Table().records.size()); }

// The pointer holds until the timeline is deleted or the table freed. Code that runs moments in
// between must look it up again.
CTimeLine* TimeLine_GetData(int32_t index) {
    const TimeLineTable& t = Table();
    return index >= 0 && size_t(index) < t.records.size() ? t.records[size_t(index)] : nullptr;
}

bool TimeLine_Exists(int32_t index) { return TimeLine_GetData(index) != nullptr; }

// The text belongs to the table: adding, deleting or reloading timelines can invalidate it, so use
// it at once.
const char* TimeLine_GetName(int32_t index) {
    return TimeLine_Exists(index) ? Table().names[size_t(index)].c_str() : "<undefined>";
}

int32_t TimeLine_FindByName(const char* name) {
    if (name == nullptr) return -1;
    const TimeLineTable& t = Table();
    // The record test keeps an empty slot, whose name is also empty, from matching a search for an
    // empty name.
    for (size_t i = 0; i < t.records.size(); ++i)
        if (t.records[i] != nullptr && t.names[i] == name) return int32_t(i);
    return -1;
}

// The new index is the slot count, so slots left empty by TimeLine_Delete are not reused.
int32_t TimeLine_Add() {
    TimeLineTable& t = Table();
    const int32_t index = int32_t(t.records.size());
    char name[48];
    std::snprintf(name, sizeof name, "__newtimeline%d", index);
    t.records.push_back(new CTimeLine);
    t.names.emplace_back(name);
    return index;
}

bool TimeLine_Delete(int32_t index) {
    TimeLineTable& t = Table();
    if (!TimeLine_Exists(index)) return false;
    delete t.records[size_t(index)];
    // Deleting index 0 of three moves 1 to 0 and 2 to 1; slot 2 becomes empty and the count stays
    // 3.
    for (size_t i = size_t(index); i + 1 < t.records.size(); ++i) {
        t.records[i] = t.records[i + 1];
        t.names[i] = std::move(t.names[i + 1]);
    }
    // After the shift the last two slots hold the same pointer; clearing the last one prevents a
    // second delete in TimeLine_Free.
    t.records.back() = nullptr;
    t.names.back().clear();
    return true;
}

// ---- running ----

void TimeLine_PerformMoment(ZKObjectBase* self, ZKObjectBase* other, int32_t timeline, int32_t moment) {
    // Once a moment has asked for a room change, the remaining ones of this step are skipped,
    // though PlayInstance still moves the positions.
    if (RoomTarget != ROOM_TARGET_NONE) return;
    const CTimeLine* record = TimeLine_GetData(timeline);
    const TimeLineMoment* entry = record != nullptr ? record->GetMomentEntry(moment) : nullptr;
    if (entry == nullptr || (entry->event == nullptr && entry->script < 0)) return;
    // The moment's code may edit or delete this timeline: keep what runs alive until it returns.
    CEvent* event = entry->event;
    // Copied out because entry points into the moment list, which the code about to run may
    // change.
    const int32_t script = entry->script;
    const EventContext saved = CurrentEventContext;
    CurrentEventContext = EventContext{EVENT_TYPE_TIMELINE_MOMENT, entry->time, timeline};
    // Restores the outer event's context on every way out, so nested events see their own record
    // again.
    struct Restore {
        EventContext saved;
        ~Restore() { CurrentEventContext = saved; }
    } restore{saved};
    if (event != nullptr) {
        // This extra reference keeps the event alive if its own code clears the moment; Hold gives
        // it back after Run.
        event->Retain();
        struct Hold {
            CEvent* event;
            ~Hold() { CEvent::Release(event); }
        } hold{event};
        event->Run(self, other);
    } else {
        // The script's return value is received here and discarded.
        qn::Value result;
        Script_Perform(script, self, other, 0, result.Ptr(), nullptr);
    }
}

void TimeLine_Phase() {
    // The pass number is taken once before the walk, and an instance with a larger stamp sits this
    // phase out. Flags are read when the cursor reaches each instance, so changes made by earlier
    // moments count.
    const int64_t pass = EventPass_Take();
    RoomListCursor cursor(Room_CurrentInstanceList());
    while (CInstance* instance = cursor.Next()) {
        if ((instance->m_instanceFlags & NOT_LIVE) != 0 || instance->m_eventStamp > pass) continue;
        if ((instance->m_instanceFlags & INSTANCE_TIMELINE_RUNNING) == 0) continue;
        if (instance->m_pPathTimeline == nullptr || instance->m_pPathTimeline->timeline_index < 0) continue;
        PlayInstance(instance);
    }
}
