// Instance queries: which instances lie at a point, meet a shape, or would meet the calling instance
// if it stood somewhere else; counting, and the nearest or furthest instance.
//
// Targets are the script targets of Instance_Iterator.h: all (-3, the room's active list), an object
// index (the object's all list: its instances and its descendants'), or an instance id. Self (-1),
// other (-2) and the other negative targets name nothing here; the built-ins translate them where
// they accept them. Every candidate must be active (Instance_IsActive: not deleted, deactivated or
// destroy-pending).
//
// Matches go to `matches` when it is given: every match is appended, in the order met, and the
// query answers null. Without it the first match is answered and the search stops.
//
// Tree or list. A query either walks instance lists or asks the collision tree for the instances
// whose boxes overlap a rectangle; CollisionTree_PrepareQuery decides. Every tree search goes through
// Instance_CollisionCandidates, the one door the broad phase has. A place query moves self to the
// trial position for its duration and puts it back (position and box) before it answers; no event
// runs during a query. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/instances/collision/Collision_Tree.h"

class CInstance;
class CObject;
class ZKObjectBase;

// What CollisionTree_PrepareQuery answers.
enum QueryRule : int32_t {
    QUERY_NOTHING = -1,  // the target can match nothing
    QUERY_TREE = 1,      // search the collision tree
    QUERY_WALK = 2,      // walk the instance lists
};

// Decides how a query over target searches, and prepares the tree for it: the first query over all
// lets the tree keep every instance, and the first over an object marks it and its descendants for
// the tree. *object (may be null) gets the target's object record, or null.
QueryRule CollisionTree_PrepareQuery(int32_t target, CObject** object);

// The broad phase: calls visit(instance, context) for each instance whose box overlaps rect (edges
// inclusive, as the tree's rectangles are), stale boxes recomputed first; a visit answering false
// stops the search. Callers test each candidate in full (active, target, shape).
using CollisionCandidateVisit = bool (*)(CInstance* instance, void* context);
void Instance_CollisionCandidates(const CollisionRect& rect, CollisionCandidateVisit visit, void* context);

// Whether the instance is what target names: all, that instance id, or an instance of that object or
// a descendant. A negative target other than all is taken as an object index (which none matches).
bool Instance_MatchesTarget(const CInstance* instance, int32_t target);

// ---- shape queries (room pixels; precise asks for the pixel stage where masks are precise; notme
// leaves self out) ----

CInstance* Instance_CollisionPoint(ZKObjectBase* self, float x, float y, int32_t target, bool precise, bool notme,
                                   std::vector<CInstance*>* matches);
CInstance* Instance_CollisionRectangle(ZKObjectBase* self, float x1, float y1, float x2, float y2, int32_t target,
                                       bool precise, bool notme, std::vector<CInstance*>* matches);
CInstance* Instance_CollisionLine(ZKObjectBase* self, float x1, float y1, float x2, float y2, int32_t target,
                                  bool precise, bool notme, std::vector<CInstance*>* matches);
// The ellipse inscribed in the rectangle (x1, y1)-(x2, y2).
CInstance* Instance_CollisionEllipse(ZKObjectBase* self, float x1, float y1, float x2, float y2, int32_t target,
                                     bool precise, bool notme, std::vector<CInstance*>* matches);

// ---- place and position queries ----

// The first instance that self would meet standing at (x, y); self is never among them. Reports
// "current self is not an instance" and answers null for a struct or other non-instance.
CInstance* Instance_Place(ZKObjectBase* self, float x, float y, int32_t target, std::vector<CInstance*>* matches);
// The first instance whose shape holds the point (precise).
CInstance* Instance_Position(float x, float y, int32_t target, std::vector<CInstance*>* matches);
bool Instance_PlaceMeeting(ZKObjectBase* self, int32_t target, float x, float y);
bool Instance_PositionMeeting(float x, float y, int32_t target);
// True when self at (x, y) meets no instance that target names; true without a room, and (after
// the report above) for a non-instance.
bool Instance_PlaceEmpty(ZKObjectBase* self, float x, float y, int32_t target);
// True when self at (x, y) meets no solid instance; the same answers as Instance_PlaceEmpty otherwise.
bool Instance_PlaceFree(ZKObjectBase* self, float x, float y);

// ---- counting and distance ----

// all: active instances of the room's list; an instance id: 1 when it is active; an object index:
// its listed active instances without a pending object change, plus those changed into it or
// activated during this step that have not reached its lists yet. 0 without a room.
int32_t Instance_Number(int32_t target);
// Over the active instances of all or of an object, by the squared distance (single precision) from
// the point to each position; ties keep the one met first. Null for an instance id or without a room.
CInstance* Instance_Nearest(float x, float y, int32_t target);
CInstance* Instance_Furthest(float x, float y, int32_t target);
