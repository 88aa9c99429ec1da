// Instance queries over the room's instances.
//
// Two ways to find candidates. A walk visits the instances a target names in list order (the room's
// active list, an object's all list, one instance). The broad phase (Instance_CollisionCandidates)
// visits every instance whose box overlaps a rectangle; it stands for the collision tree, so a query
// that may use the tree tests every candidate against the target itself. Both ways then apply the
// same exact shape test, so they agree on what matches; only the order of several matches may
// differ, and a first-match query returns the first in that order.
//
// Place queries move self to the trial position (SetPosition, so its box goes stale and is
// recomputed there) and put back the position and the box they kept, whatever the answer.
#include "runner/instances/Instance_Query.h"

#include <cmath>
#include <limits>
#include <type_traits>

#include "runner/instances/collision/Collision_Room.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Instance_State.h"
#include "runner/instances/Instance_UpHooks.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/instances/step/Run_Queues.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"

namespace {

bool RoomIsRunning() { return Room_CurrentInstanceList() != nullptr; }

bool IsInstanceId(int32_t target) { return target >= TARGET_FIRST_INSTANCE_ID; }

CObject* ObjectOfTarget(int32_t target) {
    return target >= 0 && !IsInstanceId(target) ? Object_FindByIndex(target) : nullptr;
}

// The query rule answers nothing for a negative target other than all, so none should reach a
// search of the tree; one that did is said (in the words of the query that met it) and matched
// as an object index, which names no instance.
bool MatchesTargetOrSays(const CInstance* instance, int32_t target, const char* negativeLine) {
    if (target == TARGET_ALL) return true;
    if (IsInstanceId(target)) return instance->id == target;
    if (target < 0) {
        DebugConsole->Printf("%s\n", negativeLine);
        return false;
    }
    return Instance_IsOfObject(instance, target);
}

// While a rollback session runs, its managed objects stay out of the tree and are walked.
bool RollbackRunning() {
    const ManagedObjectGuard* guard = Instance_UpHooks().managedObjectGuard;
    return guard != nullptr && guard->guarding;
}

// The level of the collision tree's root; 0 when the room keeps no tree, so every object with
// instances counts as long enough for the tree path.
int32_t TreeRootLevel() {
    const CollisionInstanceTree* tree = CollisionTree_Current();
    return tree != nullptr ? tree->Root()->level : 0;
}

// A query's marking has just let the instances of object (or, for null, every instance) into the
// tree: those already in the room get their entries now.
void AdmitInstances(const CObject* object) {
    RoomInstanceList* list = Room_CurrentInstanceList();
    if (list == nullptr || CollisionTree_Current() == nullptr) return;
    for (CInstance* instance = list->head; instance != nullptr; instance = instance->m_pRoomNext) {
        if (object != nullptr && !Instance_IsOfObject(instance, object->index)) continue;
        if (CollisionTree_Admits(instance)) instance->ComputeBoundingBox(true);
    }
}

void RefreshStaleBox(CInstance* instance) {
    if ((instance->m_instanceFlags & INSTANCE_BBOX_STALE) != 0) instance->ComputeBoundingBox(true);
}

CollisionRect BoxOf(const CInstance* instance) {
    return CollisionRect_FromBox(instance->bbox_left, instance->bbox_top, instance->bbox_right, instance->bbox_bottom);
}

// Calls visit(instance) on each instance target names, in list order, until it answers false.
// Answers false when the target names nothing (no room, or an object index with no object).
template <typename Visit>
bool WalkTarget(int32_t target, Visit&& visit) {
    RoomInstanceList* room = Room_CurrentInstanceList();
    if (room == nullptr) return false;
    if (target == TARGET_ALL) {
        for (CInstance* i = room->head; i != nullptr; i = i->m_pRoomNext)
            if (!visit(i)) break;
        return true;
    }
    if (IsInstanceId(target)) {
        if (CInstance* i = Instance_FindById(target)) visit(i);
        return true;
    }
    CObject* object = ObjectOfTarget(target);
    if (object == nullptr) return false;
    for (int32_t slot = 0; slot < object->instanceSlots; ++slot) {
        CInstance* i = object->instances[slot];
        if (i != nullptr && !visit(i)) break;
    }
    return true;
}

// Adapts a callable to the broad phase's visit.
template <typename Visit>
void ForEachCandidate(const CollisionRect& rect, Visit&& visit) {
    using Callable = std::remove_reference_t<Visit>;
    Instance_CollisionCandidates(
        rect, [](CInstance* instance, void* context) { return (*static_cast<Callable*>(context))(instance); },
        &visit);
}

// Collects matches: the first, or every one into the list.
struct Matches {
    std::vector<CInstance*>* list;
    CInstance* first = nullptr;
    // Takes a match; answers whether the search goes on.
    bool Take(CInstance* instance) {
        if (list == nullptr) {
            first = instance;
            return false;
        }
        list->push_back(instance);
        return true;
    }
    CInstance* Answer() const { return list == nullptr ? first : nullptr; }
};

// A shape query: the candidates that are active, not self when notme is set, and pass the test.
template <typename Test>
CInstance* ShapeQuery(ZKObjectBase* self, int32_t target, bool notme, bool mayUseTree, const CollisionRect& rect,
                      std::vector<CInstance*>* list, Test&& test) {
    if (!RoomIsRunning()) return nullptr;
    const int32_t selfId = Instance_GetId(self);
    if (notme && IsInstanceId(target) && target == selfId) return nullptr;
    Matches matches{list};
    auto consider = [&](CInstance* instance) {
        if (!Instance_IsActive(instance) || (notme && instance->id == selfId) || !test(instance)) return true;
        return matches.Take(instance);
    };
    const QueryRule rule = mayUseTree ? CollisionTree_PrepareQuery(target, nullptr) : QUERY_WALK;
    if (rule == QUERY_NOTHING) return nullptr;
    if (rule == QUERY_WALK) {
        WalkTarget(target, consider);
        return matches.Answer();
    }
    ForEachCandidate(rect, [&](CInstance* instance) {
        return !Instance_MatchesTarget(instance, target) || consider(instance);
    });
    return matches.Answer();
}

// Moves self to a trial position for the life of the guard, then puts back its position and the box
// it had (refreshed first when stale, so what is kept is true).
class TrialPosition {
public:
    TrialPosition(CInstance* self, float x, float y) : m_self(self) {
        RefreshStaleBox(self);
        m_x = self->x, m_y = self->y;
        m_left = self->bbox_left, m_top = self->bbox_top, m_right = self->bbox_right, m_bottom = self->bbox_bottom;
        m_flags = self->m_instanceFlags & (INSTANCE_BBOX_STALE | INSTANCE_PRECISE_SHAPE);
        self->SetPosition(x, y);
        RefreshStaleBox(self);
    }
    ~TrialPosition() {
        m_self->SetPosition(m_x, m_y);
        m_self->bbox_left = m_left, m_self->bbox_top = m_top, m_self->bbox_right = m_right;
        m_self->bbox_bottom = m_bottom;
        m_self->m_instanceFlags = (m_self->m_instanceFlags & ~(INSTANCE_BBOX_STALE | INSTANCE_PRECISE_SHAPE)) | m_flags;
    }
    TrialPosition(const TrialPosition&) = delete;
    TrialPosition& operator=(const TrialPosition&) = delete;

private:
    CInstance* m_self;
    float m_x, m_y, m_left, m_top, m_right, m_bottom;
    uint32_t m_flags;
};

CInstance* SelfInstance(ZKObjectBase* self) {
    CInstance* instance = Instance_FromObject(self);
    if (instance == nullptr) Error_Report("current self is not an instance");
    return instance;
}

// Whether other is a candidate that self, standing where it stands, meets.
bool Meets(CInstance* self, CInstance* other) {
    return other != self && Instance_IsActive(other) && self->Collision_Instance(other, true);
}

// The first instance that self, already at its trial position, meets among those target names and
// that pass accept; with a list every one. The tree or the lists as the query rule says.
template <typename Accept>
CInstance* MeetingQuery(CInstance* self, int32_t target, std::vector<CInstance*>* list, Accept&& accept) {
    Matches matches{list};
    auto consider = [&](CInstance* other) {
        if (!accept(other) || !Meets(self, other)) return true;
        return matches.Take(other);
    };
    const QueryRule rule = CollisionTree_PrepareQuery(target, nullptr);
    if (rule == QUERY_NOTHING) return nullptr;
    if (rule == QUERY_WALK) {
        WalkTarget(target, consider);
        return matches.Answer();
    }
    ForEachCandidate(BoxOf(self), [&](CInstance* other) {
        return !MatchesTargetOrSays(other, target, "Not sure if this should happen") || consider(other);
    });
    return matches.Answer();
}

bool AnyAccepted(CInstance*) { return true; }
bool IsSolid(CInstance* other) { return (other->m_instanceFlags & INSTANCE_SOLID) != 0; }

// The squared distance from the point to the instance's position, in single precision.
float SquaredDistance(const CInstance* instance, float x, float y) {
    const float dx = instance->x - x, dy = instance->y - y;
    return dy * dy + dx * dx;
}

}  // namespace

QueryRule CollisionTree_PrepareQuery(int32_t target, CObject** out) {
    CObject* object = ObjectOfTarget(target);
    if (out != nullptr) *out = object;
    if (IsInstanceId(target)) return QUERY_WALK;
    if (object != nullptr && RollbackRunning() && (object->flags & OBJECT_MANAGED) != 0) return QUERY_WALK;
    if (target == TARGET_ALL) {
        // The tree keeps every instance from now on (the room's tree reset clears the flag); objects
        // that took no part in collisions are marked as requested.
        if (!CollisionTree_KeepsAllInstances()) {
            CollisionTree_SetKeepsAllInstances(true);
            for (int32_t index = 0; index < Object_Count(); ++index) {
                CObject* o = Object_FindByIndex(index);
                if (o != nullptr && (o->flags & (OBJECT_COLLISIONS | OBJECT_TREE_REQUESTED)) == 0)
                    o->flags |= OBJECT_TREE_REQUESTED;
            }
            AdmitInstances(nullptr);
        }
        return QUERY_TREE;
    }
    if (object == nullptr || object->instanceCount == 0) return QUERY_NOTHING;
    if (object->instanceCount < TreeRootLevel()) return QUERY_WALK;
    if (!CollisionTree_KeepsAllInstances() && (object->flags & (OBJECT_COLLISIONS | OBJECT_TREE_REQUESTED)) == 0) {
        object->MarkForCollisionTree();
        AdmitInstances(object);
    }
    return QUERY_TREE;
}

// The broad phase searches the running room's collision tree, once its pending updates are in: it
// holds the instances of the marked objects, the solid ones and, after a query over all, every one.
// Without a tree (instances run without a room's collisions) it walks the room's active list and
// takes the instances whose boxes overlap.
void Instance_CollisionCandidates(const CollisionRect& rect, CollisionCandidateVisit visit, void* context) {
    RoomInstanceList* room = Room_CurrentInstanceList();
    if (room == nullptr || CollisionRect_HasNaN(rect)) return;
    if (CollisionInstanceTree* tree = CollisionTree_Current()) {
        CollisionTree_ProcessUpdates();
        tree->Search(rect, [&](CInstance* instance) { return !Instance_IsActive(instance) || visit(instance, context); });
        return;
    }
    for (CInstance* instance = room->head; instance != nullptr; instance = instance->m_pRoomNext) {
        if (!Instance_IsActive(instance)) continue;
        RefreshStaleBox(instance);
        if (CollisionRect_Overlaps(BoxOf(instance), rect) && !visit(instance, context)) return;
    }
}

bool Instance_MatchesTarget(const CInstance* instance, int32_t target) {
    return MatchesTargetOrSays(instance, target, "not sure if this should happen");
}

CInstance* Instance_CollisionPoint(ZKObjectBase* self, float x, float y, int32_t target, bool precise, bool notme,
                                   std::vector<CInstance*>* matches) {
    return ShapeQuery(self, target, notme, false, {}, matches,
                      [&](CInstance* i) { return i->CollisionPoint(x, y, precise); });
}

CInstance* Instance_CollisionRectangle(ZKObjectBase* self, float x1, float y1, float x2, float y2, int32_t target,
                                       bool precise, bool notme, std::vector<CInstance*>* matches) {
    return ShapeQuery(self, target, notme, true, CollisionRect_FromBox(x1, y1, x2, y2), matches,
                      [&](CInstance* i) { return i->CollisionRectangle(x1, y1, x2, y2, precise); });
}

CInstance* Instance_CollisionLine(ZKObjectBase* self, float x1, float y1, float x2, float y2, int32_t target,
                                  bool precise, bool notme, std::vector<CInstance*>* matches) {
    // The tree takes a segment against boxes widened by one pixel on their right and bottom; widening
    // the segment's rectangle to the left and top finds the same boxes and more, which the test sorts.
    CollisionRect rect = CollisionRect_FromBox(x1, y1, x2, y2);
    rect.minX -= 1, rect.minY -= 1;
    return ShapeQuery(self, target, notme, true, rect, matches,
                      [&](CInstance* i) { return i->CollisionLine(x1, y1, x2, y2, precise); });
}

CInstance* Instance_CollisionEllipse(ZKObjectBase* self, float x1, float y1, float x2, float y2, int32_t target,
                                     bool precise, bool notme, std::vector<CInstance*>* matches) {
    return ShapeQuery(self, target, notme, false, {}, matches,
                      [&](CInstance* i) { return i->CollisionEllipse(x1, y1, x2, y2, precise); });
}

CInstance* Instance_Place(ZKObjectBase* object, float x, float y, int32_t target, std::vector<CInstance*>* list) {
    CInstance* self = SelfInstance(object);
    if (self == nullptr || !RoomIsRunning()) return nullptr;
    TrialPosition trial(self, x, y);
    return MeetingQuery(self, target, list, AnyAccepted);
}

CInstance* Instance_Position(float x, float y, int32_t target, std::vector<CInstance*>* list) {
    if (!RoomIsRunning()) return nullptr;
    Matches matches{list};
    WalkTarget(target, [&](CInstance* instance) {
        if (!Instance_IsActive(instance) || !instance->CollisionPoint(x, y, true)) return true;
        return matches.Take(instance);
    });
    return matches.Answer();
}

bool Instance_PlaceMeeting(ZKObjectBase* self, int32_t target, float x, float y) {
    return Instance_Place(self, x, y, target, nullptr) != nullptr;
}

bool Instance_PositionMeeting(float x, float y, int32_t target) {
    if (!RoomIsRunning()) return false;
    const QueryRule rule = CollisionTree_PrepareQuery(target, nullptr);
    if (rule == QUERY_NOTHING) return false;
    if (rule == QUERY_WALK) return Instance_Position(x, y, target, nullptr) != nullptr;
    // The tree is searched with the point; in integer-box mode with the point cut to whole pixels,
    // as the boxes are. The test itself takes the point as given.
    const bool integerBox = CollisionMode_IntegerBox();
    const float px = integerBox ? std::trunc(x) : x, py = integerBox ? std::trunc(y) : y;
    bool found = false;
    ForEachCandidate(CollisionRect{px, py, px, py}, [&](CInstance* instance) {
        found = Instance_IsActive(instance) && Instance_MatchesTarget(instance, target) &&
                instance->CollisionPoint(x, y, true);
        return !found;
    });
    return found;
}

bool Instance_PlaceEmpty(ZKObjectBase* object, float x, float y, int32_t target) {
    if (!RoomIsRunning()) return true;
    CInstance* self = SelfInstance(object);
    if (self == nullptr) return true;
    TrialPosition trial(self, x, y);
    return MeetingQuery(self, target, nullptr, AnyAccepted) == nullptr;
}

bool Instance_PlaceFree(ZKObjectBase* object, float x, float y) {
    if (!RoomIsRunning()) return true;
    CInstance* self = SelfInstance(object);
    if (self == nullptr) return true;
    TrialPosition trial(self, x, y);
    Matches matches{nullptr};
    auto consider = [&](CInstance* other) { return !IsSolid(other) || !Meets(self, other) || matches.Take(other); };
    // A rollback session keeps its managed instances out of the tree: walk every instance then.
    if (RollbackRunning())
        WalkTarget(TARGET_ALL, consider);
    else
        ForEachCandidate(BoxOf(self), consider);
    return matches.Answer() == nullptr;
}

int32_t Instance_Number(int32_t target) {
    if (!RoomIsRunning()) return 0;
    if (target == TARGET_ALL || IsInstanceId(target)) {
        int32_t count = 0;
        WalkTarget(target, [&](CInstance* instance) {
            count += Instance_IsActive(instance) ? 1 : 0;
            return true;
        });
        return count;
    }
    CObject* object = ObjectOfTarget(target);
    if (object == nullptr) return 0;
    int32_t count = 0;
    // An instance changed into another object this step still sits on its old object's lists: it
    // counts for its new object, from the pending list, and nowhere else.
    for (int32_t slot = 0; slot < object->instanceSlots; ++slot) {
        const CInstance* i = object->instances[slot];
        if (i != nullptr && Instance_IsActive(i) && (i->m_instanceFlags & INSTANCE_OBJECT_CHANGED) == 0) ++count;
    }
    const InstanceList* changed = InstanceLists_Created();
    for (int32_t n = 0; n < changed->count; ++n) {
        const CInstance* i = changed->items[n];
        if (Instance_IsActive(i) && Instance_IsOfObject(i, target)) ++count;
    }
    // Activated this step and still on the room's deactivated list, so not yet on the object's lists.
    const InstanceList* activated = InstanceLists_ActivationChanged();
    for (int32_t n = 0; n < activated->count; ++n) {
        const CInstance* i = activated->items[n];
        if ((i->m_instanceFlags & INSTANCE_IN_DEACTIVATED_LIST) != 0 && Instance_IsActive(i) &&
            Instance_IsOfObject(i, target))
            ++count;
    }
    return count;
}

namespace {

// The instance whose distance wins: nearest keeps one only when strictly nearer, furthest only when
// strictly further, so the first met wins a tie.
template <typename Better>
CInstance* Extreme(float x, float y, int32_t target, float start, Better&& better) {
    if (IsInstanceId(target) || (target != TARGET_ALL && target < 0)) return nullptr;
    CInstance* best = nullptr;
    float bestDistance = start;
    WalkTarget(target, [&](CInstance* instance) {
        if (!Instance_IsActive(instance)) return true;
        const float d = SquaredDistance(instance, x, y);
        if (better(d, bestDistance)) {
            best = instance;
            bestDistance = d;
        }
        return true;
    });
    return best;
}

}  // namespace

CInstance* Instance_Nearest(float x, float y, int32_t target) {
    return Extreme(x, y, target, std::numeric_limits<float>::max(), [](float d, float best) { return d < best; });
}

CInstance* Instance_Furthest(float x, float y, int32_t target) {
    return Extreme(x, y, target, -1.0f, [](float d, float best) { return d > best; });
}
