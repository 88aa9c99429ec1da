// Time sources: timers in three trees. Root 0 (time_source_global) and root 2 (call_later's, which
// scripts cannot name) count real time between frames; root 1 (time_source_game) counts the frames'
// delta_time and has a state of its own. Scripts hang configurable sources under roots 0 and 1;
// each counts seconds (microseconds) or frames towards its period and calls its callback when the
// period has run out, at most once per tick.
//
// Counters are 64-bit integers (microseconds or frames), so no fractional error builds up. A source
// is deleted by its parent; while a tick runs, deleted sources wait until the tick ends, so a
// callback may create, destroy, start or stop any source without leaving the pass a dangling
// pointer. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/runtime/values/RValue.h"

struct RefDynamicArrayOfRValue;

enum TimeSourceKind : int32_t {
    TIME_SOURCE_ROOT = 0,
    TIME_SOURCE_STATEFUL_ROOT = 1,
    TIME_SOURCE_CONFIGURABLE = 2,
    TIME_SOURCE_SELF_DESTRUCTING = 3,
};
enum TimeSourceState : int32_t {
    TIME_SOURCE_STATE_INITIAL = 0,
    TIME_SOURCE_STATE_ACTIVE = 1,
    TIME_SOURCE_STATE_PAUSED = 2,
    TIME_SOURCE_STATE_STOPPED = 3,
};
enum TimeSourceUnits : int32_t { TIME_SOURCE_UNITS_SECONDS = 0, TIME_SOURCE_UNITS_FRAMES = 1 };
enum TimeSourceExpiry : int32_t { TIME_SOURCE_EXPIRE_NEAREST = 0, TIME_SOURCE_EXPIRE_AFTER = 1 };

constexpr int32_t TIME_SOURCE_GLOBAL_ID = 0;
constexpr int32_t TIME_SOURCE_GAME_ID = 1;
constexpr int32_t TIME_SOURCE_CALL_LATER_ID = 2;

class CConfigurableTimeSource;

// What a configuration asks for, as the built-ins read it.
struct TimeSourceConfig {
    double period = 0;
    int32_t units = TIME_SOURCE_UNITS_SECONDS;
    RValue callback = RValue_MakeUndefined();  // borrowed
    const RValue* args = nullptr;              // an array value, or null for none
    int64_t reps = 1;
    int32_t expiry = TIME_SOURCE_EXPIRE_AFTER;
};

class CTimeSource {
public:
    CTimeSource(int32_t kind, int32_t id);
    virtual ~CTimeSource();
    CTimeSource(const CTimeSource&) = delete;
    CTimeSource& operator=(const CTimeSource&) = delete;

    // A root given itself loses every child; otherwise the child is removed.
    virtual void DestroyChild(CTimeSource* child);
    virtual CTimeSource* GetParent() { return this; }
    virtual void AddElapsed(int64_t amount);
    virtual CTimeSource* FindRunningCallback();
    virtual void MarkForDestruction(bool recursive);

    // Deletes the child with its subtree (later while a tick runs) and closes the gap in the list.
    void RemoveChild(CTimeSource* child);
    // Fires the children whose period ran out, then their children, in creation order.
    void UpdateChildren();
    // This source or one below it with that id (depth first); null when none.
    CTimeSource* FindById(int32_t id);
    // A new source at the end of the children, in the initial state; null (after the runtime
    // error) when the configuration is refused.
    CConfigurableTimeSource* CreateChild(const TimeSourceConfig& config);
    // call_later's source: repeats for ever when looping, else once; active at once.
    CConfigurableTimeSource* CreateSelfDestructingChild(double period, int32_t units, const RValue* callback, bool loop);

    int32_t Kind() const { return m_kind; }
    int32_t Id() const { return m_id; }
    int64_t TickAmount() const { return m_tickAmount; }
    void SetTickAmount(int64_t amount) { m_tickAmount = amount; }
    const std::vector<CConfigurableTimeSource*>& Children() const { return m_children; }
    // Sources below this one, at any depth.
    int64_t CountDescendants() const;
    // Set once removed from its parent: the source waits for the tick to end and is gone for lookups.
    bool Detached() const { return m_detached; }

protected:
    void AppendChild(CConfigurableTimeSource* child);

    int64_t m_tickAmount = 0;
    std::vector<CConfigurableTimeSource*> m_children;
    int32_t m_kind;
    int32_t m_id;
    bool m_detached = false;
};

class CStatefulTimeSource : public CTimeSource {
public:
    CStatefulTimeSource(int32_t kind, int32_t id, int32_t state) : CTimeSource(kind, id), m_state(state) {}
    virtual void Start();
    int32_t State() const { return m_state; }
    // The source and every descendant take the state.
    void SetStateRecursive(int32_t state);
    // Every descendant with the state from takes the state to (the source too).
    void ChangeStateRecursive(int32_t from, int32_t to);

protected:
    int32_t m_state;
};

class CConfigurableTimeSource : public CStatefulTimeSource {
public:
    CConfigurableTimeSource(int32_t kind, int32_t id, CTimeSource* parent);
    ~CConfigurableTimeSource() override;

    void DestroyChild(CTimeSource* child) override { RemoveChild(child); }
    CTimeSource* GetParent() override { return m_parent; }
    void AddElapsed(int64_t amount) override;
    CTimeSource* FindRunningCallback() override;
    void MarkForDestruction(bool recursive) override;
    void Start() override;
    virtual void Fire();

    // Checks the configuration (reporting a refusal as a runtime error, when false is answered and
    // nothing changed), then applies it and puts the subtree in the initial state.
    bool Configure(const TimeSourceConfig& config);
    void Pause() { ChangeStateRecursive(TIME_SOURCE_STATE_ACTIVE, TIME_SOURCE_STATE_PAUSED); }
    void Resume() { ChangeStateRecursive(TIME_SOURCE_STATE_PAUSED, TIME_SOURCE_STATE_ACTIVE); }
    void Stop();
    void Reset();
    // Whether an update should fire it now (active, and its period ran out or is nearest now).
    bool Due() const;

    CTimeSource* Parent() const { return m_parent; }
    int64_t Elapsed() const { return m_elapsed; }
    int64_t Period() const { return m_period; }
    int32_t Units() const { return m_units; }
    int64_t Reps() const { return m_reps; }
    int64_t RepsRemaining() const { return m_repsRemaining; }
    int64_t RepsCompleted() const { return m_repsCompleted; }
    int32_t Expiry() const { return m_expiry; }
    bool DestroyPending() const { return m_destroyPending; }
    bool InCallback() const { return m_inCallback; }

protected:
    void Call();
    // Elapsed after a firing that leaves repetitions: an early firing leaves a debt, a late one
    // keeps only the excess over whole periods.
    void CarryOver();

    int64_t m_elapsed = 0;
    int64_t m_period = 1;
    bool m_destroyPending = false;
    CTimeSource* m_parent;
    // The callback (element 0) and the private copy of its arguments, kept alive by the collector's
    // root container while the source holds them.
    RefDynamicArrayOfRValue* m_keeper = nullptr;
    int32_t m_argumentCount = 0;
    int32_t m_units = TIME_SOURCE_UNITS_SECONDS;
    int64_t m_reps = 1;
    int64_t m_repsRemaining = 1;
    int64_t m_repsCompleted = 0;
    int32_t m_expiry = TIME_SOURCE_EXPIRE_AFTER;
    bool m_inCallback = false;
};

class CSelfDestructingTimeSource final : public CConfigurableTimeSource {
public:
    CSelfDestructingTimeSource(int32_t id, CTimeSource* parent)
        : CConfigurableTimeSource(TIME_SOURCE_SELF_DESTRUCTING, id, parent) {}
    void Fire() override;
};

inline bool TimeSource_IsConfigurable(const CTimeSource* s) {
    return s->Kind() == TIME_SOURCE_CONFIGURABLE || s->Kind() == TIME_SOURCE_SELF_DESTRUCTING;
}

// The three roots (made on first use, ids 0, 1, 2; the next id is then 3).
CTimeSource* TimeSource_Root(int32_t id);
// A source under root 0 or root 1 (roots included) that is not waiting for deletion; null else.
CTimeSource* TimeSource_FindById(int32_t id);

// Real time between frames, measured where the frame loop paces: roots 0 and 2.
void TimeSources_AddRealTime(int64_t microseconds);
// The frame's delta_time, which the next tick gives root 1.
void TimeSources_SetFrameDelta(int64_t microseconds);
// Once per frame, in the step (after Begin Step and the networking check): passes the time on and
// fires what is due, root 0, root 2, then root 1.
void TimeSources_Tick();
// Sources below the roots.
int64_t TimeSources_Count();
// Deletes every source and makes the roots anew (game end, tests); the next id is 3 again.
void TimeSources_Reset();
