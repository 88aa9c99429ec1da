// Timelines: lists of moments, each a step number with code to run (an event's code, or a script
// that a built-in put there). An instance plays one timeline: in each step's timeline phase its
// position moves on by its speed and the moments passed on the way run, in the direction of travel.
//
// The table is filled from the data file's TMLN chunk and grows and shrinks at run time; deleting
// a timeline moves every later one down an index. Positions and speeds are steps (single
// precision, as the instance keeps them). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CEvent;
struct DataImage;
class ZKObjectBase;

// What runs at one moment: an event (owned) or a script index (-1: none).
struct TimeLineMoment {
    int32_t time = 0;
    CEvent* event = nullptr;
    int32_t script = -1;
};

class CTimeLine {
public:
    CTimeLine() = default;
    virtual ~CTimeLine();
    CTimeLine(const CTimeLine&) = delete;
    CTimeLine& operator=(const CTimeLine&) = delete;

    // Drops every moment.
    void Clear();
    int32_t GetMomentCount() const { return int32_t(m_moments.size()); }
    // The time of moment i; 0 outside the moments.
    int32_t GetMomentTime(int32_t i) const;
    // Moment i; null outside the moments.
    const TimeLineMoment* GetMomentEntry(int32_t i) const;
    // The index of the moment with exactly that time; -1 when none.
    int32_t FindMoment(int32_t time) const;
    // The first index whose time >= x; the count when none.
    int32_t FirstMomentFrom(double x) const;
    // The last index whose time <= x; -1 when none.
    int32_t LastMomentUpTo(double x) const;
    // Inserts a moment running the script after the last moment of smaller time; nothing when a
    // moment has exactly that time.
    void AddMomentScript(int32_t time, int32_t script);
    // The moment with exactly that time runs the script instead (nothing when there is none).
    void SetMomentScript(int32_t time, int32_t script);
    // Removes the moment with exactly that time; later moments keep their times.
    void ClearMoment(int32_t time);
    // Appends a moment running the data file's code entry (loading; keeps the times in order).
    void AddMomentCode(int32_t time, int32_t codeIndex);
    // Makes the code entries of the moments; false (and the bad index in *badCode) when a moment
    // names a code entry outside the file's codeEntryCount.
    bool BindCode(int32_t codeEntryCount, int32_t* badCode);

private:
    std::vector<TimeLineMoment> m_moments;  // ascending time
};

// Destroys any old table and starts an empty one.
void TimeLine_Init();
// TMLN: u32 count, that many u32 entry offsets (0: none); entry: u32 name, u32 moment count m, m
// pairs (i32 time, u32 action list offset). False, with the fault, on bad data.
bool TimeLine_Load(const DataImage& image, uint64_t data, uint32_t length);
// Links the compiled code; false, with a line naming the timeline, for a moment that names a code
// entry the file does not have.
bool TimeLine_BindCode(int32_t codeEntryCount);
// True (nothing to prepare for compiled code).
bool TimeLine_Prepare();
// Destroys both tables (game end).
void TimeLine_Free();
// The same, for the runtime's game-end step.
void TimeLine_FreeAll();

int32_t TimeLine_Count();
CTimeLine* TimeLine_GetData(int32_t index);
bool TimeLine_Exists(int32_t index);
// The lowest index holding a timeline of exactly that name; -1 when none.
int32_t TimeLine_FindByName(const char* name);
// A new empty timeline at the end, named "__newtimeline" and its index; answers the index.
int32_t TimeLine_Add();
// Destroys the timeline and moves every later one (with its name) down an index; the last slot is
// left empty and the count stays. False for a bad index.
bool TimeLine_Delete(int32_t index);

// Runs moment i of timeline t for self and other, with the current-event record set to (timeline
// moment, t, the moment's time). Nothing while a room change is pending or for a bad index.
void TimeLine_PerformMoment(ZKObjectBase* self, ZKObjectBase* other, int32_t timeline, int32_t moment);
// The step's timeline phase over the room's list (TimeLine_Main.cpp says how positions move).
void TimeLine_Phase();
