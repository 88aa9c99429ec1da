#include "runner/rollback/state/Rollback_StateRestore.h"

#include <algorithm>
#include <cstring>

#include "runner/instances/Function_Instance.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Instance_Restore.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/objects/Object_Load.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/rollback/state/Rollback_StateFormat.h"
#include "runner/rollback/state/Rollback_State_Internal.h"
#include "runner/rollback/state/Rollback_StateWriter.h"
#include "runner/rooms/Room_Class.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RefString.h"

namespace {

// The fixed part of a record, the smallest a record can be.
constexpr size_t SMALLEST_RECORD = 202;

bool Refused(const std::string& reason) {
    Error_Report("%s", reason.c_str());
    return false;
}

// A hint the compiler must keep: it drops plain prefetch built-ins whose result nothing uses.
inline void Prefetch(const void* address) { asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(address))); }

void PrefetchLines(const void* start, size_t bytes) {
    if (start == nullptr) return;
    const char* at = static_cast<const char*>(start);
    for (size_t offset = 0; offset < bytes; offset += 64) Prefetch(at + offset);
}

// Both passes read a block record by record, too large for the nearer caches, among other
// memory: the lines some records ahead are asked for before each record. Over a record's size
// at a time, so that no line is left out.
void PrefetchBlockAhead(const StateCursor& in) {
    constexpr size_t AHEAD = 2048, LINES = 768;
    if (in.Remaining() > AHEAD + LINES) PrefetchLines(in.Here() + AHEAD, LINES);
}

// The id list: an s32 count and exactly that many ids, none twice, each an id the runner has
// handed out (a state saved here holds no other; a larger one would be made again and push the id
// counter past what later instances can be numbered with).
// The count the list claims, or -1 when its size does not agree.
int32_t IdListCount(const uint8_t* list, size_t size) {
    int32_t count = -1;
    if (list != nullptr && size >= 4) std::memcpy(&count, list, 4);
    return count >= 0 && size == 4 + 4 * size_t(count) ? count : -1;
}

// positions: empty; it receives each id's position in the list.
bool ParseIdList(const uint8_t* list, size_t size, std::vector<int32_t>* ids, CHashMap<int32_t, int32_t>& positions,
                 std::string* error) {
    const int32_t count = IdListCount(list, size);
    if (count < 0) {
        *error = "Rollback instance-id list does not hold the count it claims (malformed input?).";
        return false;
    }
    ids->resize(size_t(count));
    if (count > 0) std::memcpy(ids->data(), list + 4, 4 * size_t(count));
    const int32_t last = Room_LastInstanceId();
    for (size_t position = 0; position < ids->size(); ++position) {
        const int32_t id = (*ids)[position];
        const char* fault = id < TARGET_FIRST_INSTANCE_ID ? ", which is no instance id"
                            : id > last                   ? ", which was never made"
                            : positions.Contains(id)      ? " twice"
                                                          : nullptr;
        if (fault != nullptr) {
            *error = "Rollback instance-id list names instance " + std::to_string(id) + fault + " (malformed input?).";
            return false;
        }
        positions.Insert(id, int32_t(position));
    }
    return true;
}

// The instance section as the check pass sees it: the count must agree with the id list's.
bool CheckSection(StateCursor in, int32_t expected, std::vector<int32_t> mapping, std::vector<int32_t>* objects,
                  std::string* error) {
    StateReader checker(StateReader::Pass::Check, std::move(mapping));
    int32_t count;
    if (!in.S32(&count)) {
        *error = "Rollback state ends before its instance count (malformed input?).";
        return false;
    }
    if (count != expected) {
        *error = "Rollback state holds " + std::to_string(count) + " instances but its instance-id list names " +
                 std::to_string(expected) + " (malformed input?).";
        return false;
    }
    objects->resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        PrefetchBlockAhead(in);
        StateCursor head = in;
        InstanceFields fields;
        if (StateFields_Read(head, &fields)) (*objects)[size_t(i)] = fields.objectIndex;
        if (!checker.ReadInstance(in, nullptr, InstanceBinding::None)) {
            *error = checker.Error();
            return false;
        }
    }
    return true;
}

bool IsManaged(const CInstance* instance) { return (instance->m_instanceFlags & INSTANCE_MANAGED) != 0; }

// What the restore will do, worked out before anything changes.
struct RestorePlan {
    // Sized for the list, so that filling it never grows it.
    explicit RestorePlan(int32_t count)
        : positions(int32_t(std::min<int64_t>(std::max(count, 0) * int64_t(2) + 2, int64_t(1) << 30))) {}
    CHashMap<int32_t, int32_t> positions;      // saved id -> position in the list
    std::vector<CInstance*> reactivate;        // saved instances deactivated since
    std::vector<int32_t> destroy;              // managed instances the state does not hold
    std::vector<uint8_t> present;              // per position: a live managed instance holds the id
    int32_t missing = 0;                       // saved instances that must be made again
};

// plan.positions is filled already.
void Plan(const std::vector<int32_t>& ids, int64_t restoredFrame, RestorePlan& plan) {
    int32_t found = 0;
    plan.present.assign(ids.size(), 0);
    if (const RoomInstanceList* list = Room_CurrentInstanceList()) {
        for (CInstance* i = list->head; i != nullptr; i = i->m_pRoomNext) {
            if (!IsManaged(i) || (i->m_instanceFlags & INSTANCE_MARKED_DELETED) != 0) continue;
            if (const auto* position = plan.positions.Find(i->id)) {
                plan.present[size_t(position->v)] = 1;
                ++found;
                continue;
            }
            const bool deferred = (i->m_instanceFlags & INSTANCE_DESTROY_DEFERRED) != 0;
            // A destroy deferred at or before the restored frame happened in the saved past: it waits.
            if (!deferred || i->m_destroyStamp > restoredFrame) plan.destroy.push_back(i->id);
        }
    }
    if (const RoomInstanceList* list = Room_CurrentDeactivatedList()) {
        for (CInstance* i = list->head; i != nullptr; i = i->m_pRoomNext) {
            if (!IsManaged(i) || (i->m_instanceFlags & INSTANCE_MARKED_DELETED) != 0) continue;
            const auto* position = plan.positions.Find(i->id);
            if (position == nullptr) continue;
            plan.present[size_t(position->v)] = 1;
            plan.reactivate.push_back(i);
            ++found;
        }
    }
    plan.missing = int32_t(ids.size()) - found;
}

// An instance made again must be one a later save and restore will see: of a managed object, and
// under an id no other live instance holds (an unmanaged one, which the restore never touches).
bool CheckRemade(const std::vector<int32_t>& ids, const std::vector<int32_t>& objects, const RestorePlan& plan,
                 std::string* error) {
    for (size_t position = 0; position < ids.size(); ++position) {
        if (plan.present[position] != 0) continue;
        const int32_t id = ids[position];
        const CObject* object = Object_FindByIndex(objects[position]);
        if (object == nullptr || (object->flags & OBJECT_MANAGED) == 0) {
            *error = "Rollback state would make instance " + std::to_string(id) + " again as object " +
                     std::to_string(objects[position]) + ", which is no managed object (malformed input?).";
            return false;
        }
        const CInstance* holder = Instance_FindById(id);
        if (holder != nullptr && (holder->m_instanceFlags & INSTANCE_MARKED_DELETED) == 0) {
            *error = "Rollback state names instance " + std::to_string(id) + ", which is not managed (malformed input?).";
            return false;
        }
    }
    return true;
}

// Destroys at once with only the CleanUp event, whatever deferral would do.
void DestroyNow(int32_t id) {
    CInstance* instance = Instance_FindById(id);
    if (instance == nullptr || (instance->m_instanceFlags & INSTANCE_MARKED_DELETED) != 0) return;
    // No longer waiting: the room must neither count it nor carry the destroy out again.
    const uint32_t before = instance->m_instanceFlags;
    instance->m_instanceFlags &= ~INSTANCE_DESTROY_DEFERRED;
    Instance_CountDeferredChange(before, instance->m_instanceFlags);
    Instance_DestroyMatching(instance, instance, TARGET_SELF, false, true);
}

// Restoring an instance touches its record, its member table, the table's value slots and what
// those hold, each found through the one before; in a large room every link misses the caches, one
// after another. Each stage asks for one link of an instance a few positions ahead, the next link
// of the next instance after it, so when an instance's turn comes its memory is near and the misses
// have overlapped. Prefetches change nothing; every instance ahead is live and no script runs.
class RestorePrefetch {
public:
    explicit RestorePrefetch(const std::vector<CInstance*>& order) : m_order(order) {}

    // Before restoring the instance at this position; in stands at its record.
    void Ahead(size_t position, const StateCursor& in) const {
        PrefetchBlockAhead(in);
        PrefetchLines(At(position + 5), sizeof(CInstance));
        if (const CInstance* i = At(position + 4)) PrefetchLines(i->Block(), sizeof(MemberBlock));
        if (const MemberTable* table = Table(At(position + 3)))
            PrefetchLines(table->Slots(), size_t(table->Capacity()) * sizeof(MemberTable::Element));
        ForEachValue(At(position + 2), [](const RValue* v) { Prefetch(v); });
        // What the values hold: a string's record (its text is compared) or an array's (it may be
        // reused), then the array's elements.
        ForEachValue(At(position + 1), [](const RValue* v) {
            const uint32_t kind = RValue_Kind(v);
            if ((kind == VALUE_STRING || kind == VALUE_ARRAY) && v->pObj != nullptr) Prefetch(v->pObj);
        });
        ForEachValue(At(position), [](const RValue* v) {
            if (RValue_Kind(v) == VALUE_ARRAY && v->pArray != nullptr && v->pArray->elements != nullptr)
                Prefetch(v->pArray->elements);
            else if (RValue_Kind(v) == VALUE_STRING && v->pRefString != nullptr && v->pRefString->text != nullptr)
                Prefetch(v->pRefString->text);
        });
    }

private:
    const CInstance* At(size_t position) const { return position < m_order.size() ? m_order[position] : nullptr; }
    static const MemberTable* Table(const CInstance* instance) {
        return instance != nullptr && instance->Block() != nullptr ? &instance->Block()->table : nullptr;
    }
    template <typename Visit>
    static void ForEachValue(const CInstance* instance, Visit visit) {
        const MemberTable* table = Table(instance);
        if (table == nullptr) return;
        const MemberTable::Element* slots = table->Slots();
        for (int32_t e = 0; e < table->Capacity(); ++e)
            if (slots[e].hash > 0) visit(slots[e].v);
    }

    const std::vector<CInstance*>& m_order;
};

// Reads each saved instance's record as the instances' restore asks for it, the memory of the
// instances ahead asked for first.
class BlockSource final : public InstanceRestoreSource {
public:
    BlockSource(StateReader& reader, StateCursor& in, const std::vector<CInstance*>& order)
        : m_reader(reader), m_in(in), m_prefetch(order) {}

    void Read(size_t position, CInstance* instance, InstanceBinding binding) override {
        m_prefetch.Ahead(position, m_in);
        m_reader.ReadInstance(m_in, instance, binding);
    }

private:
    StateReader& m_reader;
    StateCursor& m_in;
    const RestorePrefetch m_prefetch;
};

}  // namespace

bool RollbackState_Restore(StateCursor& in, const uint8_t* idList, size_t idListSize, int64_t restoredFrame) {
    std::vector<int32_t> ids;
    std::string error;
    RestorePlan plan(IdListCount(idList, idListSize));
    if (!ParseIdList(idList, idListSize, &ids, plan.positions, &error)) return Refused(error);
    std::vector<int32_t> objects;
    if (!CheckSection(in, int32_t(ids.size()), ids, &objects, &error)) return Refused(error);
    Plan(ids, restoredFrame, plan);
    if (!CheckRemade(ids, objects, plan, &error)) return Refused(error);
    CRoom* room = Room_Current();
    if (plan.missing > 0 && room == nullptr)
        return Refused("Rollback state names instances that can only be made again in a room.");

    // From here on the block is sound and the game changes.
    if (!plan.reactivate.empty()) {
        for (CInstance* instance : plan.reactivate) instance->SetDeactivated(false);
        room->ApplyActivationChanges();
    }
    for (const int32_t id : plan.destroy) DestroyNow(id);

    std::vector<CInstance*> remembered(ids.size(), nullptr);
    if (const RoomInstanceList* list = Room_CurrentInstanceList()) {
        for (CInstance* i = list->head; i != nullptr; i = i->m_pRoomNext) {
            if (!IsManaged(i) || (i->m_instanceFlags & INSTANCE_MARKED_DELETED) != 0) continue;
            if (const auto* position = plan.positions.Find(i->id)) remembered[size_t(position->v)] = i;
        }
    }

    StateReader reader(StateReader::Pass::Apply, ids);
    int32_t count = 0;
    in.S32(&count);  // the id list gives the count; the check pass saw that they agree
    BlockSource source(reader, in, remembered);
    // Made again only for a saved instance a CleanUp event destroyed meanwhile, or with no room to
    // make it in: the check above keeps the second out.
    const int32_t made = Instance_RestoreSaved(room, ids, remembered, source);
    if (made < 0) return Refused("Rollback state names instances that can only be made again in a room.");
    reader.ResolvePendingInstances();

    for (int32_t i = 0; i < made; ++i) Error_Report("%s", "Trying to resurrect an instance which has been deleted!");
    for (const std::string& text : reader.Reports()) Error_Report("%s", text.c_str());
    return true;
}

bool RollbackState_ReadInstancesDetached(StateCursor& in, std::vector<CInstance*>* out, std::string* error) {
    {
        StateCursor check = in;
        StateReader checker(StateReader::Pass::Check, {});
        int32_t count;
        if (!check.S32(&count) || count < 0 || size_t(count) > check.Remaining() / SMALLEST_RECORD) {
            *error = "Rollback state does not hold the instance count it claims (malformed input?).";
            return false;
        }
        for (int32_t i = 0; i < count; ++i) {
            if (!checker.ReadInstance(check, nullptr, InstanceBinding::FlagsThenObject)) {
                *error = checker.Error();
                return false;
            }
        }
    }
    StateReader reader(StateReader::Pass::Apply, {});
    int32_t count = 0;
    in.S32(&count);
    for (int32_t i = 0; i < count; ++i) {
        auto* instance = new CInstance(0, 0, 0, Object_InternalIndex(), false);
        reader.ReadInstance(in, instance, InstanceBinding::FlagsThenObject);
        out->push_back(instance);
    }
    for (const std::string& text : reader.Reports()) DebugConsole->Printf("%s\n", text.c_str());
    return true;
}

void RollbackState_FreeDetached(std::vector<CInstance*>* instances) {
    for (CInstance* instance : *instances) instance->FreeNow(false);
    instances->clear();
}

std::vector<uint8_t> RollbackState_WriteSingleValue(const RValue& value) {
    StateBuffer out;
    StateWriter writer({});
    writer.WriteValue(out, nullptr, value);
    return out.Take();
}

bool RollbackState_ReadSingleValue(const uint8_t* data, size_t size, RValue* result, std::string* error) {
    *result = RValue_MakeUndefined();
    {
        StateCursor check(data, size);
        StateReader checker(StateReader::Pass::Check, {});
        RValue scratch = RValue_MakeUndefined();
        if (!checker.ReadValue(check, nullptr, nullptr, &scratch)) {
            *error = checker.Error();
            return false;
        }
        if (check.Remaining() != 0) {
            *error = "Rollback value is followed by " + std::to_string(check.Remaining()) + " bytes it does not use (malformed input?).";
            return false;
        }
    }
    StateCursor in(data, size);
    StateReader reader(StateReader::Pass::Apply, {});
    reader.ReadValue(in, nullptr, nullptr, result);
    // A peer's value: what it held that cannot be made again is said on the console, not raised.
    for (const std::string& text : reader.Reports()) DebugConsole->Printf("%s\n", text.c_str());
    return true;
}
