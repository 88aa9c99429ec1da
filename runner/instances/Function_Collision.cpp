// The collision, place and position built-ins. Each reads its arguments, asks one query of
// Instance_Query.h and shapes the answer; the list forms collect every match, then append them to
// the script's ds_list (nearest the row's reference point first when ordered) and answer how many.
#include "runner/instances/Function_Collision.h"

#include <algorithm>
#include <vector>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Instance_Query.h"
#include "runner/library/ds/Ds_List.h"
#include "runner/runtime/kit/Builtin_Kit.h"

namespace {
using namespace qn::builtin;

// An instance reference: the id in the low word under the reference tag.
RValue InstanceRefValue(int32_t id) {
    RValue v = RValue_MakeUndefined();
    // The id goes through uint32_t first, so a negative id cannot spread its sign into the tag
    // bits. Id 100001 gives 0x7ff80000000186a1.
    v.v64 = int64_t(0x7ff8000000000000ull | uint64_t(uint32_t(id)));
    v.kind = VALUE_REF;
    return v;
}

// No match is answered as the plain number TARGET_NOONE and a match as a reference, so the kind of
// the result differs between the two.
void SetInstance(RValue* result, const CInstance* instance) {
    if (instance == nullptr) {
        SetReal(result, TARGET_NOONE);
        return;
    }
    // The slot's old value is released first, because the plain assignment below simply overwrites
    // it.
    ReleaseResult(result);
    *result = InstanceRefValue(instance->id);
}

// Appends the matches to the ds_list as references, ordered by squared distance (single precision)
// from each position to (rx, ry) when asked; instances at equal distance keep the order met.
void AppendToList(CDS_List* list, std::vector<CInstance*>& found, float rx, float ry, bool ordered) {
    if (ordered) {
        auto distance = [rx, ry](const CInstance* i) {
            // Measured to the instance's own x and y, not to its box or shape. The square root is
            // left out since it would not change the order.
            const float dx = i->x - rx, dy = i->y - ry;
            return dx * dx + dy * dy;
        };
        std::stable_sort(found.begin(), found.end(),
                         [&](const CInstance* a, const CInstance* b) { return distance(a) < distance(b); });
    }
    // Adds behind whatever the list already holds. Only the new matches were sorted, so earlier
    // entries keep their places.
    for (const CInstance* instance : found) {
        const RValue ref = InstanceRefValue(instance->id);
        list->Add(&ref);
    }
}

// Runs a list query: the list is checked before the query (a bad index reports and leaves the result
// as it was), then the count of matches is the result.
template <typename Query>
void ListQuery(RValue* result, int32_t listIndex, float rx, float ry, bool ordered, Query&& query) {
    CDS_List* list = DsList_Get(listIndex);
    if (list == nullptr) return;
    // Matches are gathered here and not in the script's list, so they can be sorted on their own
    // and counted.
    std::vector<CInstance*> found;
    query(&found);
    AppendToList(list, found, rx, ry, ordered);
    // Counts this call's matches, not the length of the list.
    SetReal(result, double(found.size()));
}

// Self and other named by their ids, for the built-ins that take them; other targets as given.
int32_t SelfOrOtherAsId(int32_t target, ZKObjectBase* self, ZKObjectBase* other) {
    // An object that is not an instance has no id to use, so the constant then goes on to the
    // query unchanged.
    if (target == TARGET_SELF && Instance_FromObject(self) != nullptr) return Instance_GetId(self);
    if (target == TARGET_OTHER && Instance_FromObject(other) != nullptr) return Instance_GetId(other);
    return target;
}

// ---- instance_* and position_* ----

QN_BUILTIN_HANDLER(F_InstanceNumber) {
    const int32_t target = ReadInt32(args, 0);
    // Self and other name at most one instance, so the answer is 1 or 0 by whether it is active,
    // without counting by object.
    if (target == TARGET_SELF || target == TARGET_OTHER) {
        const CInstance* instance = Instance_FromObject(target == TARGET_SELF ? self : other);
        SetReal(result, Instance_IsActive(instance) ? 1 : 0);
        return;
    }
    SetReal(result, Instance_Number(target));
}

QN_BUILTIN_HANDLER(F_InstancePosition) {
    // The null last argument asks for a single instance as the return value. The list form passes
    // a vector instead, ignores the return value and uses what was collected.
    SetInstance(result, Instance_Position(ReadFloat(args, 0), ReadFloat(args, 1), ReadInt32(args, 2), nullptr));
}

QN_BUILTIN_HANDLER(F_InstancePositionList) {
    const float x = ReadFloat(args, 0), y = ReadFloat(args, 1);
    const int32_t target = ReadInt32(args, 2);
    // The tested point is also the reference point for the ordering.
    ListQuery(result, ReadInt32(args, 3), x, y, ReadBool(args, 4),
              [&](std::vector<CInstance*>* found) { Instance_Position(x, y, target, found); });
}

QN_BUILTIN_HANDLER(F_InstanceNearest) {
    SetInstance(result, Instance_Nearest(ReadFloat(args, 0), ReadFloat(args, 1), ReadInt32(args, 2)));
}

QN_BUILTIN_HANDLER(F_InstanceFurthest) {
    SetInstance(result, Instance_Furthest(ReadFloat(args, 0), ReadFloat(args, 1), ReadInt32(args, 2)));
}

QN_BUILTIN_HANDLER(F_InstancePlace) {
    SetInstance(result, Instance_Place(self, ReadFloat(args, 0), ReadFloat(args, 1), ReadInt32(args, 2), nullptr));
}

QN_BUILTIN_HANDLER(F_InstancePlaceList) {
    const float x = ReadFloat(args, 0), y = ReadFloat(args, 1);
    const int32_t target = ReadInt32(args, 2);
    // Ordering is by distance from the position tried, not from where self stands now.
    ListQuery(result, ReadInt32(args, 3), x, y, ReadBool(args, 4),
              [&](std::vector<CInstance*>* found) { Instance_Place(self, x, y, target, found); });
}

QN_BUILTIN_HANDLER(F_PositionEmpty) {
    // Looks for a single instance of any object at the point; finding none is the true answer.
    SetTruth(result, Instance_Position(ReadFloat(args, 0), ReadFloat(args, 1), TARGET_ALL, nullptr) == nullptr);
}

QN_BUILTIN_HANDLER(F_PositionMeeting) {
    const float x = ReadFloat(args, 0), y = ReadFloat(args, 1);
    const int32_t target = SelfOrOtherAsId(ReadInt32(args, 2), self, other);
    SetBool(result, Instance_PositionMeeting(x, y, target));
}

// ---- collision_* ----

struct ShapeArgs {
    // Two corners, or the two ends for a line. Circles use the same fields for the square around
    // them.
    float x1, y1, x2, y2;
    int32_t target;
    bool precise, notme;
};
// Four coordinates, then obj, prec and notme.
ShapeArgs ReadShape(const RValue* args) {
    // Inside braces the reads run from left to right, so the arguments are read in script order.
    return {ReadFloat(args, 0), ReadFloat(args, 1), ReadFloat(args, 2), ReadFloat(args, 3),
            ReadInt32(args, 4), ReadBool(args, 5),  ReadBool(args, 6)};
}
// x, y, r as the square the circle is inscribed in, then obj, prec and notme.
ShapeArgs ReadCircle(const RValue* args) {
    // A circle at (100, 50) with radius 10 becomes the square (90, 40) to (110, 60). A negative
    // radius gives the corners in reverse order. The radius takes the place of two coordinates, so
    // the remaining arguments sit one place earlier than in ReadShape.
    const float x = ReadFloat(args, 0), y = ReadFloat(args, 1), r = ReadFloat(args, 2);
    return {x - r, y - r, x + r, y + r, ReadInt32(args, 3), ReadBool(args, 4), ReadBool(args, 5)};
}

QN_BUILTIN_HANDLER(F_CollisionPoint) {
    SetInstance(result, Instance_CollisionPoint(self, ReadFloat(args, 0), ReadFloat(args, 1), ReadInt32(args, 2),
                                                ReadBool(args, 3), ReadBool(args, 4), nullptr));
}

QN_BUILTIN_HANDLER(F_CollisionPointList) {
    const float x = ReadFloat(args, 0), y = ReadFloat(args, 1);
    const int32_t target = ReadInt32(args, 2);
    const bool precise = ReadBool(args, 3), notme = ReadBool(args, 4);
    // As in the other collision list forms, the list index and the ordered flag follow the
    // arguments of the plain form.
    ListQuery(result, ReadInt32(args, 5), x, y, ReadBool(args, 6), [&](std::vector<CInstance*>* found) {
        Instance_CollisionPoint(self, x, y, target, precise, notme, found);
    });
}

QN_BUILTIN_HANDLER(F_CollisionRectangle) {
    const ShapeArgs s = ReadShape(args);
    SetInstance(result,
                Instance_CollisionRectangle(self, s.x1, s.y1, s.x2, s.y2, s.target, s.precise, s.notme, nullptr));
}

QN_BUILTIN_HANDLER(F_CollisionRectangleList) {
    const ShapeArgs s = ReadShape(args);
    // Ordered from the centre of the rectangle: corners (0, 0) and (100, 40) give the reference
    // point (50, 20).
    ListQuery(result, ReadInt32(args, 7), (s.x1 + s.x2) / 2, (s.y1 + s.y2) / 2, ReadBool(args, 8),
              [&](std::vector<CInstance*>* found) {
                  Instance_CollisionRectangle(self, s.x1, s.y1, s.x2, s.y2, s.target, s.precise, s.notme, found);
              });
}

QN_BUILTIN_HANDLER(F_CollisionCircle) {
    const ShapeArgs s = ReadCircle(args);
    // There is no separate circle query: a circle is an ellipse whose box is square.
    SetInstance(result, Instance_CollisionEllipse(self, s.x1, s.y1, s.x2, s.y2, s.target, s.precise, s.notme, nullptr));
}

QN_BUILTIN_HANDLER(F_CollisionCircleList) {
    const ShapeArgs s = ReadCircle(args);
    // The centre is read again as the reference point, because ReadCircle keeps only the corners.
    const float x = ReadFloat(args, 0), y = ReadFloat(args, 1);
    ListQuery(result, ReadInt32(args, 6), x, y, ReadBool(args, 7), [&](std::vector<CInstance*>* found) {
        Instance_CollisionEllipse(self, s.x1, s.y1, s.x2, s.y2, s.target, s.precise, s.notme, found);
    });
}

QN_BUILTIN_HANDLER(F_CollisionEllipse) {
    const ShapeArgs s = ReadShape(args);
    SetInstance(result, Instance_CollisionEllipse(self, s.x1, s.y1, s.x2, s.y2, s.target, s.precise, s.notme, nullptr));
}

QN_BUILTIN_HANDLER(F_CollisionEllipseList) {
    const ShapeArgs s = ReadShape(args);
    // The reference point is the centre of the box, which is also the centre of the ellipse.
    ListQuery(result, ReadInt32(args, 7), (s.x1 + s.x2) / 2, (s.y1 + s.y2) / 2, ReadBool(args, 8),
              [&](std::vector<CInstance*>* found) {
                  Instance_CollisionEllipse(self, s.x1, s.y1, s.x2, s.y2, s.target, s.precise, s.notme, found);
              });
}

QN_BUILTIN_HANDLER(F_CollisionLine) {
    const ShapeArgs s = ReadShape(args);
    SetInstance(result, Instance_CollisionLine(self, s.x1, s.y1, s.x2, s.y2, s.target, s.precise, s.notme, nullptr));
}

QN_BUILTIN_HANDLER(F_CollisionLineList) {
    const ShapeArgs s = ReadShape(args);
    // Ordered from the first end of the line, not its middle, so swapping the ends can change the
    // order of the results.
    ListQuery(result, ReadInt32(args, 7), s.x1, s.y1, ReadBool(args, 8), [&](std::vector<CInstance*>* found) {
        Instance_CollisionLine(self, s.x1, s.y1, s.x2, s.y2, s.target, s.precise, s.notme, found);
    });
}

// ---- place_* ----

QN_BUILTIN_HANDLER(F_PlaceFree) { SetTruth(result, Instance_PlaceFree(self, ReadFloat(args, 0), ReadFloat(args, 1))); }

// The object is read only when a third argument is given; otherwise every instance counts.
QN_BUILTIN_HANDLER(F_PlaceEmpty) {
    const float x = ReadFloat(args, 0), y = ReadFloat(args, 1);
    // Exactly three arguments select the given object; with another count the third is not looked
    // at.
    const int32_t target = argc == 3 ? ReadInt32(args, 2) : TARGET_ALL;
    SetTruth(result, Instance_PlaceEmpty(self, x, y, target));
}

QN_BUILTIN_HANDLER(F_PlaceMeeting) {
    // Set first so that the early return below answers 0.
    SetReal(result, 0);
    const float x = ReadFloat(args, 0), y = ReadFloat(args, 1);
    // Resolved before the check for noone, so the check sees the target that will really be used.
    const int32_t target = SelfOrOtherAsId(ReadInt32(args, 2), self, other);
    if (target == TARGET_NOONE) return;
    // This query takes the target before the position, the other way round from
    // Instance_PositionMeeting.
    SetTruth(result, Instance_PlaceMeeting(self, target, x, y));
}

// The number in each row is one more than the highest argument index its handler always reads, and
// has to change with the handler. For place_empty it is 2, because the third argument is optional.
constexpr BuiltinRow COLLISION_ROWS[] = {
    Guarded<1, F_InstanceNumber>("instance_number"),
    Guarded<3, F_InstancePosition>("instance_position"),
    Guarded<5, F_InstancePositionList>("instance_position_list"),
    Guarded<3, F_InstanceNearest>("instance_nearest"),
    Guarded<3, F_InstanceFurthest>("instance_furthest"),
    Guarded<3, F_InstancePlace>("instance_place"),
    Guarded<5, F_InstancePlaceList>("instance_place_list"),
    Guarded<2, F_PositionEmpty>("position_empty"),
    Guarded<3, F_PositionMeeting>("position_meeting"),
    Guarded<5, F_CollisionPoint>("collision_point"),
    Guarded<7, F_CollisionPointList>("collision_point_list"),
    Guarded<7, F_CollisionRectangle>("collision_rectangle"),
    Guarded<9, F_CollisionRectangleList>("collision_rectangle_list"),
    Guarded<6, F_CollisionCircle>("collision_circle"),
    Guarded<8, F_CollisionCircleList>("collision_circle_list"),
    Guarded<7, F_CollisionEllipse>("collision_ellipse"),
    Guarded<9, F_CollisionEllipseList>("collision_ellipse_list"),
    Guarded<7, F_CollisionLine>("collision_line"),
    Guarded<9, F_CollisionLineList>("collision_line_list"),
    Guarded<2, F_PlaceFree>("place_free"),
    Guarded<2, F_PlaceEmpty>("place_empty"),
    Guarded<3, F_PlaceMeeting>("place_meeting"),
};

}  // namespace

// The table and its handlers are local to this file, so the built-ins exist for scripts only after
// this call.
void Collision_RegisterBuiltins() { RegisterBuiltins(COLLISION_ROWS); }
