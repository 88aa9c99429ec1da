// The saved game state of one simulated frame: its byte layout, in one place.
//
// A block holds, in order: the frame number (u64), the instance count N (s32), N instance
// records, the inputs of the frame just simulated (raw bytes) and the script random generator's
// state (72 bytes). This floor writes and reads the instance section; the session writes the
// rest around it. Beside the block the writer makes the instance-id list: an s32 count and that
// many s32 instance ids, the i-th id belonging to the i-th record, since records carry no id.
//
// Instance record: the instance's built-in fields in the layout below (item types and the fields
// themselves from the instances' table, Instance_SavedState.h), then the variable list. A record is
// 202 bytes up to and including the variable count, 254 with a path record.
//
// Variable list: an s32 count, then per set variable an s32 variable id and a value, in ascending
// id order; unset variables are neither written nor counted.
//
// Value: the whole u32 kind word, then by its low 24 bits: real and bool an f64; string a text;
// array a reference header and, when new, an s32 length and the elements; pointer and int64 a
// u64; undefined and null nothing; int32 an s32; reference an s32 (the referenced instance's
// position in the instance-id list, or its id when the writer had no list); object as below.
// vec3, vec4, vec44, accessor, iterator and unset cannot be saved: the kind word stands alone.
//
// Object: an s32 that is 1 for a value holding no object (nothing follows), else 0; the s32
// object kind; for an instance its s32 id (-1 for the instance being written) and s32 object
// index; for anything else a reference header and, when new, the body (method: s32 function
// index, s32 has-bound-self, the bound self as a value; curve: name, s32 channel count, s32
// from-the-data-file, the channel bodies; channel: name, s32 type, s32 iterations, s32 point
// count, the point bodies; point: six f32) followed by the object's variable list.
//
// Reference header: a u8 ReferenceKind, and for NEW and EARLIER an s32 number. Numbers count up
// from 0 in the order the writer first meets each array or object, across the whole block, so an
// object shared by two instances is written inside the first and referred to from the second,
// and a restored state has the same sharing and the same cycles as the saved one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Create.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Instance_SavedState.h"
#include "runner/instances/step/Run_Queues.h"

enum class ReferenceKind : uint8_t {
    NEW = 0,      // the object is written here and numbered
    EARLIER = 1,  // the object of this number, written before in the same block
    SELF = 2,     // the instance being written or read
    UNNUMBERED = 3,  // a new object without a number (the writer's empty array)
};

// Deepest nesting of arrays and objects a block may hold. The writer saves a value nested deeper
// as undefined (reported), and the reader refuses a block that nests deeper, so neither recursion
// can run the stack out.
constexpr int32_t STATE_MAX_DEPTH = 1000;

// What a record never carries: where the instance stands now (on a layer, in the collision tree).
constexpr uint32_t STATE_UNSAVED_FLAGS = INSTANCE_ON_LAYER | INSTANCE_IN_COLLISION_TREE;
// What a restore keeps of the instance's own flag word: besides the two above, the marks that
// mirror a list or queue the instance is on, so that restored flags never disagree with them; the
// managed mark, which is its object's; and where its destruction stands (dead, destroy begun),
// which the room's dead count mirrors. A block that cleared the managed mark or set the dead one
// would take a live instance out of every later save and restore, and the next restore would make
// a second instance under its id.
constexpr uint32_t STATE_KEPT_FLAGS = STATE_UNSAVED_FLAGS | INSTANCE_IN_DEACTIVATED_LIST | INSTANCE_OBJECT_CHANGED |
                                      INSTANCE_MANAGED | INSTANCE_MARKED_DELETED | INSTANCE_DESTROY_BEGUN;

// The record's fixed part: the fields before the alarms (m_Instflags .. persistent) and after the
// path record (m_nLayerID .. i_lastImageNumber), each labelled with the instance member's name as
// the difference report prints it, and the path record's labels in the table's order.
const InstanceFieldsLayout& StateRecord_Layout();
std::span<const char* const> StateRecord_PathLabels();
// The label of every alarm line.
constexpr const char* STATE_ALARMS_LABEL = "timer[]";

// How a record goes back onto an instance. A saved instance is an active one (the writer passes
// deactivated ones over), so a block's deactivated mark is cleared: it would leave the instance in
// the active list marked as not, where no destroy finds it. Restored in place (InstanceBinding::None)
// it keeps its object; made again or read detached (FlagsThenObject) it is bound to its saved
// object, which gives it that object's solid, visible and managed flags.
InstanceApplyRules StateRecord_Rules(InstanceBinding binding);

// The saved form of an instance's fields now (the flag word without STATE_UNSAVED_FLAGS).
InstanceFields StateFields_Capture(const CInstance& instance);

class StateBuffer;
class StateCursor;
// Writes the fixed part of a record (everything up to the variable count).
void StateFields_Write(StateBuffer& out, const InstanceFields& fields);
// Reads it; false when the block ends inside it.
bool StateFields_Read(StateCursor& in, InstanceFields* fields);
