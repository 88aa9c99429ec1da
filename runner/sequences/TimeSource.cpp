/*
 * Runs trees of timers under three fixed roots and calls a script callback when one expires. Time
 * gathers on the roots between ticks; TimeSources_Tick first hands it down to every source and
 * then walks the trees, firing what is due. Parents own their children through plain pointers, and
 * each source enters itself in an id table when built and leaves it when destroyed. Callbacks may
 * add, reconfigure or remove sources in the middle of a walk, so a removal during a tick only
 * parks the source until the tick ends. Real time has to be added before the tick that should
 * count it.
 */
#include "runner/sequences/TimeSource.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/variables/Variable_Global.h"

namespace {

// The largest double below 2 to the power 63: a longer period is stored as this.
constexpr double PERIOD_LIMIT = 9.223372036854775e18;
// This is 2 to the power 63 minus 1024, doubles just below that power being 1024 apart. Larger
// values must not reach the cast to int64_t, whose result would be undefined.
constexpr int64_t PERIOD_LIMIT_STORED = 9223372036854774784;
// One microsecond, which is stored as 1. A stored period is therefore never 0, and CarryOver can
// divide by it.
constexpr double MIN_SECONDS = 1e-6;

// The roots own the trees, byId only points into them, and the graveyard owns what was cut out
// during a tick.
struct TimeSourceWorld {
    std::unique_ptr<CTimeSource> roots[3];
    int32_t nextId = 0;
    std::unordered_map<int32_t, CTimeSource*> byId;
    // Sources removed while a tick runs; deleted when it ends, so a pass never meets freed memory.
    std::vector<CTimeSource*> graveyard;
    bool ticking = false;
    int64_t frameDelta = 0;
};
TimeSourceWorld& World() {
    static TimeSourceWorld& world = *new TimeSourceWorld;  // outlives static destruction at exit
    return world;
}

// The order of creation matters: with nextId at 0 the roots get the ids 0, 1 and 2, the same as
// their places in the array, which TimeSource_Root relies on.
void EnsureRoots() {
    TimeSourceWorld& w = World();
    if (w.roots[0] != nullptr) return;
    w.roots[0] = std::make_unique<CTimeSource>(TIME_SOURCE_ROOT, w.nextId++);
    w.roots[1] = std::make_unique<CStatefulTimeSource>(TIME_SOURCE_STATEFUL_ROOT, w.nextId++, TIME_SOURCE_STATE_ACTIVE);
    w.roots[2] = std::make_unique<CTimeSource>(TIME_SOURCE_ROOT, w.nextId++);
}

// Deleting a source deletes its children with it. A child removed earlier in the same tick has
// already left its parent's list, so nothing is deleted twice.
void FlushGraveyard() {
    std::vector<CTimeSource*> dead;
    dead.swap(World().graveyard);
    for (CTimeSource* s : dead) delete s;
}

// Stored period: microseconds or frames, whole, clipped below and above.
int64_t StoredPeriod(double period, int32_t units) {
    const double minimum = units == TIME_SOURCE_UNITS_SECONDS ? MIN_SECONDS : 1.0;
    const double clipped = period >= minimum ? period : minimum;  // a NaN period takes the minimum
    // 0.5 seconds becomes 500000 and 2.7 frames become 2.
    const double scaled = units == TIME_SOURCE_UNITS_SECONDS ? clipped * 1000000.0 : std::trunc(clipped);
    if (scaled > PERIOD_LIMIT) return PERIOD_LIMIT_STORED;
    return int64_t(scaled);
}

// An empty array may have no element storage; one with a length must have it.
bool ArgumentsUsable(const RValue* args) {
    if (RValue_Kind(args) != VALUE_ARRAY || args->pArray == nullptr) return false;
    return args->pArray->Length() == 0 || args->pArray->elements != nullptr;
}

}  // namespace

// ---- CTimeSource ----

CTimeSource::CTimeSource(int32_t kind, int32_t id) : m_kind(kind), m_id(id) { World().byId[id] = this; }

// The children go first, last to first. Their destructors do not touch this list, so walking it by
// index is sound.
CTimeSource::~CTimeSource() {
    for (size_t i = m_children.size(); i-- > 0;) delete m_children[i];
    m_children.clear();
    World().byId.erase(m_id);
}

// A source passed to itself means all of its children; anything else must be a direct child, or
// RemoveChild ignores it.
void CTimeSource::DestroyChild(CTimeSource* child) {
    if (child != this) {
        RemoveChild(child);
        return;
    }
    while (!m_children.empty()) RemoveChild(m_children.back());
}

// Roots add up, so several calls between two ticks count together. The configurable sources
// override this and keep only the latest amount.
void CTimeSource::AddElapsed(int64_t amount) { m_tickAmount += amount; }

CTimeSource* CTimeSource::FindRunningCallback() {
    for (CConfigurableTimeSource* c : m_children)
        if (CTimeSource* running = c->FindRunningCallback()) return running;
    return nullptr;
}

// Only the configurable sources have a mark to set; a root just passes the request down. Marked
// sources are removed by the next UpdateChildren that meets them.
void CTimeSource::MarkForDestruction(bool recursive) {
    if (!recursive) return;
    for (CConfigurableTimeSource* c : m_children) c->MarkForDestruction(true);
}

void CTimeSource::RemoveChild(CTimeSource* child) {
    const auto at = std::find(m_children.begin(), m_children.end(), child);
    if (at == m_children.end()) return;
    m_children.erase(at);
    // UpdateChildren reads this flag on its snapshot, which still names the child after it left
    // the list. The child's own descendants are not flagged.
    child->m_detached = true;
    if (World().ticking)
        World().graveyard.push_back(child);
    else
        delete child;
}

void CTimeSource::UpdateChildren() {
    if (m_children.empty()) return;
    // Callbacks may add and remove children: the pass walks the list as it was, skipping any that
    // left it, and leaves the new ones for the next tick.
    const std::vector<CConfigurableTimeSource*> snapshot(m_children);
    for (CConfigurableTimeSource* c : snapshot) {
        if (c->Detached()) continue;
        if (c->DestroyPending()) {
            RemoveChild(c);
            continue;
        }
        // Tested once per pass, so a source fires at most once in a tick, however many periods
        // have gone by.
        if (c->Due()) c->Fire();
        // The callback may have removed its own source; the memory is still there because the
        // graveyard is emptied only after the tick.
        if (c->Detached()) continue;
        c->UpdateChildren();
        // Catches sources marked by their own last firing or by a callback, after their children
        // have had their turn.
        if (c->DestroyPending()) RemoveChild(c);
    }
}

CTimeSource* CTimeSource::FindById(int32_t id) {
    if (m_id == id) return this;
    for (CConfigurableTimeSource* c : m_children)
        if (CTimeSource* found = c->FindById(id)) return found;
    return nullptr;
}

void CTimeSource::AppendChild(CConfigurableTimeSource* child) { m_children.push_back(child); }

// The child joins the list only once its configuration is accepted. A refused one is deleted here,
// but its id is used up.
CConfigurableTimeSource* CTimeSource::CreateChild(const TimeSourceConfig& config) {
    auto child = std::make_unique<CConfigurableTimeSource>(TIME_SOURCE_CONFIGURABLE, World().nextId++, this);
    if (!child->Configure(config)) return nullptr;
    AppendChild(child.get());
    return child.release();
}

CConfigurableTimeSource* CTimeSource::CreateSelfDestructingChild(double period, int32_t units, const RValue* callback,
                                                                 bool loop) {
    auto child = std::make_unique<CSelfDestructingTimeSource>(World().nextId++, this);
    TimeSourceConfig config;
    config.period = period;
    config.units = units;
    config.callback = *callback;
    config.reps = loop ? -1 : 1;
    config.expiry = TIME_SOURCE_EXPIRE_AFTER;
    if (!child->Configure(config)) return nullptr;
    // Starts at once, unlike a source from CreateChild, which stays in the initial state until
    // started.
    child->SetStateRecursive(TIME_SOURCE_STATE_ACTIVE);
    AppendChild(child.get());
    return child.release();
}

int64_t CTimeSource::CountDescendants() const {
    int64_t count = int64_t(m_children.size());
    for (const CConfigurableTimeSource* c : m_children) count += c->CountDescendants();
    return count;
}

// ---- CStatefulTimeSource ----

void CStatefulTimeSource::Start() { SetStateRecursive(TIME_SOURCE_STATE_ACTIVE); }

void CStatefulTimeSource::SetStateRecursive(int32_t state) {
    m_state = state;
    for (CConfigurableTimeSource* c : m_children) c->SetStateRecursive(state);
}

// A source in another state keeps it, but its children are still visited and may change.
void CStatefulTimeSource::ChangeStateRecursive(int32_t from, int32_t to) {
    if (m_state == from) m_state = to;
    for (CConfigurableTimeSource* c : m_children) c->ChangeStateRecursive(from, to);
}

// ---- CConfigurableTimeSource ----

CConfigurableTimeSource::CConfigurableTimeSource(int32_t kind, int32_t id, CTimeSource* parent)
    : CStatefulTimeSource(kind, id, TIME_SOURCE_STATE_INITIAL), m_parent(parent) {}

CConfigurableTimeSource::~CConfigurableTimeSource() {
    m_parent = nullptr;
    if (m_keeper != nullptr) GCRoots_Remove(m_keeper);
    m_keeper = nullptr;
}

// A source in seconds gains the microseconds; one in frames gains 1 whatever the amount. The
// amount is noted even while inactive, and Due uses it as the guess for the next tick.
void CConfigurableTimeSource::AddElapsed(int64_t amount) {
    m_tickAmount = amount;
    if (m_state == TIME_SOURCE_STATE_ACTIVE) m_elapsed += m_units == TIME_SOURCE_UNITS_SECONDS ? amount : 1;
    for (CConfigurableTimeSource* c : m_children) c->AddElapsed(amount);
}

CTimeSource* CConfigurableTimeSource::FindRunningCallback() {
    if (m_inCallback) return this;
    return CTimeSource::FindRunningCallback();
}

// Removal deletes the children in any case; a recursive mark also hides them from
// TimeSource_FindById straight away.
void CConfigurableTimeSource::MarkForDestruction(bool recursive) {
    m_destroyPending = true;
    CTimeSource::MarkForDestruction(recursive);
}

void CConfigurableTimeSource::Start() {
    // A source that has used up its repetitions begins afresh. One with repetitions left goes on
    // from the time it had gathered.
    if (m_repsRemaining == 0) {
        m_repsRemaining = m_reps;
        m_elapsed = 0;
    }
    SetStateRecursive(TIME_SOURCE_STATE_ACTIVE);
}

bool CConfigurableTimeSource::Due() const {
    if (m_state != TIME_SOURCE_STATE_ACTIVE) return false;
    if (m_elapsed >= m_period) return true;
    if (m_expiry != TIME_SOURCE_EXPIRE_NEAREST || m_units != TIME_SOURCE_UNITS_SECONDS) return false;
    // Early when this tick lands nearer the expiry than the next tick of the same length would;
    // a tie waits.
    const int64_t missing = m_period - m_elapsed;
    const int64_t tick = m_tickAmount;
    // With a period of 100000, a tick of 16000 and 95000 elapsed, 5000 are missing and the next
    // tick would overshoot by 11000, so it fires now. At 92000 both distances are 8000 and it
    // waits.
    return missing <= tick && missing < m_elapsed + tick - m_period;
}

// After an early firing at 95000 of 100000, elapsed becomes -5000, so the next period is longer by
// that much and the rhythm holds. After a late one at 250000 it becomes 50000, and the extra whole
// period is dropped.
void CConfigurableTimeSource::CarryOver() {
    if (m_elapsed < m_period)
        m_elapsed -= m_period;
    else
        m_elapsed %= m_period;
}

// Counters and state are settled before the call, so a callback that restarts, resets or
// reconfigures its own source is not overwritten afterwards. A repetition count of -1 is never
// decremented and goes on for ever.
void CConfigurableTimeSource::Fire() {
    ++m_repsCompleted;
    if (m_repsRemaining > 0) --m_repsRemaining;
    if (m_repsRemaining == 0) {
        m_state = TIME_SOURCE_STATE_STOPPED;
        m_elapsed = m_period;
    } else {
        CarryOver();
    }
    Call();
}

void CSelfDestructingTimeSource::Fire() {
    ++m_repsCompleted;
    if (m_repsRemaining > 0) --m_repsRemaining;
    if (m_repsRemaining == 0) {
        // Instead of stopping, the last firing marks the source, and UpdateChildren removes it
        // once the callback has returned.
        m_destroyPending = true;
        m_elapsed = m_period;
    } else {
        CarryOver();
    }
    Call();
}

void CConfigurableTimeSource::Call() {
    if (m_keeper == nullptr || m_keeper->Length() < 1) return;
    // The keeper stays alive for the call even when the callback reconfigures this source: the
    // collector never runs inside script code, and letting go of it only takes it off the roots.
    RefDynamicArrayOfRValue* keeper = m_keeper;
    const int32_t argc = m_argumentCount;
    // Has at least one entry, so data() points at storage even without arguments.
    std::vector<RValue*> list(size_t(argc > 0 ? argc : 1));
    for (int32_t i = 0; i < argc; ++i) list[size_t(i)] = keeper->ElementAt(1 + i);
    // Clears the flag also when a script exception leaves the call; otherwise FindRunningCallback
    // would go on reporting this source.
    struct InCallback {
        bool& flag;
        explicit InCallback(bool& f) : flag(f) { flag = true; }
        ~InCallback() { flag = false; }
    } running(m_inCallback);
    ZKObjectBase* global = Variable_GlobalObject();
    RValue result = RValue_MakeUndefined();
    Method_Call(global, global, &result, argc, list.data(), keeper->ElementAt(0));
    RValue_Free(&result);
}

// Every refusal comes before the first field is changed, so a failed call leaves an existing
// configuration as it was. A period that is too low or not whole only warns and is adjusted by
// StoredPeriod.
bool CConfigurableTimeSource::Configure(const TimeSourceConfig& c) {
    if (c.units != TIME_SOURCE_UNITS_SECONDS && c.units != TIME_SOURCE_UNITS_FRAMES) {
        Error_Report("Illegal time source unit type: %d", c.units);
        return false;
    }
    if (c.units == TIME_SOURCE_UNITS_SECONDS) {
        if (c.period < MIN_SECONDS)
            DebugConsole->Printf("%s", "Warning: Second-based time source period was too low and will be clipped (min: 1e-6).\n");
    } else if (c.period < 1) {
        DebugConsole->Printf("%s", "Warning: Frame-based time source period was too low and will be clipped (min: 1).\n");
    } else if (c.period != std::trunc(c.period)) {
        DebugConsole->Printf("%s", "Warning: Non-integral period for a frame-based time source will be converted to an integer.\n");
    }
    if (!Value_IsCallable(&c.callback)) {
        Error_Report("Time source callback must be a method or function");
        return false;
    }
    if (c.args != nullptr && !ArgumentsUsable(c.args)) {
        Error_Report("Time source callback arguments must be an array");
        return false;
    }
    // Allowed are -1 for endless repetition and any count from 1 up.
    if (c.reps == 0 || c.reps < -1) {
        Error_Report("Illegal time source repetition value: %lld", static_cast<long long>(c.reps));
        return false;
    }
    if (c.expiry != TIME_SOURCE_EXPIRE_NEAREST && c.expiry != TIME_SOURCE_EXPIRE_AFTER) {
        Error_Report("Illegal time source expiry type: %d", c.expiry);
        return false;
    }
    m_period = StoredPeriod(c.period, c.units);
    m_units = c.units;
    m_reps = c.reps;
    m_expiry = c.expiry;

    // The callback and a private copy of the arguments, in one array on the collector's roots.
    if (m_keeper != nullptr) GCRoots_Remove(m_keeper);
    const int32_t argc = c.args != nullptr ? c.args->pArray->Length() : 0;
    RefDynamicArrayOfRValue* keeper = Array_Create();
    // Element 0 is the callback and the arguments follow, so two arguments make an array of three.
    Array_Grow(keeper, 1 + argc);
    RValue_Assign(keeper->ElementAt(0), &c.callback);
    for (int32_t i = 0; i < argc; ++i) RValue_Assign(keeper->ElementAt(1 + i), c.args->pArray->ElementAt(i));
    ObjectContainer_Add(keeper);
    m_keeper = keeper;
    m_argumentCount = argc;

    // The children return to the initial state as well, but keep their own elapsed time and
    // counts.
    SetStateRecursive(TIME_SOURCE_STATE_INITIAL);
    m_elapsed = 0;
    m_repsRemaining = m_reps;
    m_repsCompleted = 0;
    return true;
}

void CConfigurableTimeSource::Stop() {
    // A source that was never started or has finished is left alone. One stopped midway loses its
    // elapsed time but keeps its remaining repetitions, which Start then resumes.
    if (m_state != TIME_SOURCE_STATE_INITIAL && m_repsRemaining != 0) {
        m_state = TIME_SOURCE_STATE_STOPPED;
        m_elapsed = 0;
    }
    for (CConfigurableTimeSource* c : m_children) c->Stop();
}

void CConfigurableTimeSource::Reset() {
    SetStateRecursive(TIME_SOURCE_STATE_INITIAL);
    m_repsRemaining = m_reps;
    m_elapsed = 0;
    m_repsCompleted = 0;
}

// ---- the roots and the tick ----

CTimeSource* TimeSource_Root(int32_t id) {
    EnsureRoots();
    if (id < 0 || id > 2) return nullptr;
    return World().roots[id].get();
}

CTimeSource* TimeSource_FindById(int32_t id) {
    EnsureRoots();
    const auto at = World().byId.find(id);
    if (at == World().byId.end()) return nullptr;
    CTimeSource* found = at->second;
    if (TimeSource_IsConfigurable(found) && static_cast<CConfigurableTimeSource*>(found)->DestroyPending()) return nullptr;
    // Up to its root: a source waiting in the graveyard, or one of call_later's, is not found.
    CTimeSource* s = found;
    // The climb is needed because only the removed source itself is flagged as detached, not the
    // ones below it.
    while (TimeSource_IsConfigurable(s)) {
        if (s->Detached()) return nullptr;
        s = static_cast<CConfigurableTimeSource*>(s)->Parent();
        if (s == nullptr) return nullptr;
    }
    return s->Id() == TIME_SOURCE_CALL_LATER_ID ? nullptr : found;
}

void TimeSources_AddRealTime(int64_t microseconds) {
    EnsureRoots();
    World().roots[0]->AddElapsed(microseconds);
    World().roots[2]->AddElapsed(microseconds);
}

// The value stays until it is set again, and each tick adds it once to root 1.
void TimeSources_SetFrameDelta(int64_t microseconds) { World().frameDelta = microseconds; }

namespace {
// Zeroing the amount keeps it from counting again next tick. The children are called even for an
// amount of 0, which is what moves frame-based sources on by one each tick.
void PassOn(CTimeSource* root) {
    for (CConfigurableTimeSource* c : root->Children()) c->AddElapsed(root->TickAmount());
    root->SetTickAmount(0);
}
}  // namespace

// All time is handed down before any callback runs, so a source created by a callback has gained
// nothing in this tick.
void TimeSources_Tick() {
    EnsureRoots();
    TimeSourceWorld& w = World();
    PassOn(w.roots[0].get());
    PassOn(w.roots[2].get());
    w.roots[1]->AddElapsed(w.frameDelta);
    PassOn(w.roots[1].get());
    // A script exception out of a callback leaves the tick; the removed sources go all the same.
    struct Ticking {
        TimeSourceWorld& w;
        explicit Ticking(TimeSourceWorld& world) : w(world) { w.ticking = true; }
        ~Ticking() {
            w.ticking = false;
            FlushGraveyard();
        }
    } ticking(w);
    // The callbacks under root 2 run before those under root 1.
    w.roots[0]->UpdateChildren();
    w.roots[2]->UpdateChildren();
    w.roots[1]->UpdateChildren();
}

// The roots themselves are not counted, but everything below all three is.
int64_t TimeSources_Count() {
    EnsureRoots();
    int64_t count = 0;
    for (const auto& root : World().roots) count += root->CountDescendants();
    return count;
}

// The trees are deleted while the id table still exists, since each destructor erases its entry
// there. The id counter returns to 0 before EnsureRoots, so the new roots get the ids 0 to 2
// again.
void TimeSources_Reset() {
    TimeSourceWorld& w = World();
    FlushGraveyard();
    for (auto& root : w.roots) root.reset();
    w.byId.clear();
    w.nextId = 0;
    w.frameDelta = 0;
    EnsureRoots();
}
