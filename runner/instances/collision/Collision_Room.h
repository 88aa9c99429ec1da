// The collision tree of the room that runs, and the two queues that keep it up to date.
//
// Each room owns a RoomCollisions (runner/rooms/Room_Class.h holds it); the rooms name the running
// room's to this floor when they make a room current (Room_SetCurrent), and every operation below
// works on that one. The tree holds the boxes of the instances that can take part in collisions:
// those whose object may enter the tree and that have collision events (or are named by one), are
// put in on request (by a query, or through an ancestor), or are solid, or every instance once a
// query asked for all of them.
//
// Two intrusive queues ride on each instance's links: the update queue (m_link1: the box must be
// recomputed and the entry moved before the next pass or query) and the check queue (m_link2: the
// instance queries the tree in the next pass). Queuing an instance already queued moves it to the
// front. Moving a queued instance to the front leaves the links where they are and only notes
// where the queue now reads from (CollisionQueue::cut): a world's step moves the same instances in
// the same order as the last, so each comes just before the one moved before it, and a whole step
// relinks nothing. Anything else that reads or changes a queue first lays it out (Settle).
//
// An instance knows the RoomCollisions whose tree holds its entry (m_pCollisionTreeOwner), so its
// release always takes the entry out of the right tree, whichever room is current then; a tree
// that is deleted (room end, reset, a rebuild) forgets its entries first. No tree ever holds a
// freed instance. Main thread only.
#pragma once

#include <memory>

#include "runner/instances/collision/Collision_Tree.h"
#include "runner/instances/Instance_Class.h"

// A queue: the head of the ring, and a run of it read out of place. With cut set, the queue
// reads from cut to end, then from the head's next up to cut, then on from after end; cut is
// never the head's next. The head comes first: a queued link's owner is the queue.
struct CollisionQueue {
    InstanceLink head;
    InstanceLink* cut = nullptr;
    InstanceLink* end = nullptr;
};
// Moves the run read out of place to the front, so that the ring reads from the head again.
void CollisionQueue_Settle(CollisionQueue* queue);
// Takes an instance's queue link out of the queue holding it, if any.
void CollisionQueue_Unlink(InstanceLink* link);

struct RoomCollisions {
    RoomCollisions();
    ~RoomCollisions();
    RoomCollisions(const RoomCollisions&) = delete;
    RoomCollisions& operator=(const RoomCollisions&) = delete;

    /// Deletes the tree (its instances lose their entries) and empties both queues.
    void Reset();
    /// Deletes the tree only; the queues stay.
    void DeleteTree();
    /// The tree, made when missing.
    CollisionInstanceTree& Tree();

    std::unique_ptr<CollisionInstanceTree> tree;  // made on first need
    CollisionQueue updateQueue;
    CollisionQueue checkQueue;
};

// The running room's collisions, null between rooms (and in tests that run instances alone).
RoomCollisions* Room_CurrentCollisions();
// Room_SetCurrent (Room_InstanceList.h) names them.
void RoomCollisions_SetCurrent(RoomCollisions* collisions);
// The running room's tree; null when there is none.
CollisionInstanceTree* CollisionTree_Current();

// Deletes the running room's tree, makes an empty one and empties both queues (room end).
void CollisionTree_Reset();
// Deletes the running room's tree and builds it anew from the room's active instances; with
// clearRequests the objects forget the requests to enter the tree (object flag 0x20) first.
void CollisionTree_Rebuild(bool clearRequests);
// Deletes the running room's tree without rebuilding it (a removal of many dead instances does
// this before it removes them, and rebuilds after).
void CollisionTree_Delete();
// A new instance, or one a room brings in: its box is recomputed into the tree (when it may enter
// it) and it is queued to query in the next pass.
void CollisionTree_AddInstance(CInstance* instance);
// Recomputes the box of every instance on the update queue (deleted, deactivated and
// destroy-pending ones are just taken off) and moves its entry; the queue ends empty. The pass
// and every tree query call it before they search.
void CollisionTree_ProcessUpdates();
// Whether the instance may have an entry in the tree now: it stands in a room's lists, its object
// may enter the tree, and it takes part in collisions (or every instance is kept).
bool CollisionTree_Admits(const CInstance* instance);
