/*
 * Lets scripts read and write a playing sequence through named properties.
 * SequenceInstance_InitScriptView attaches the accessor table to an instance; from then on an
 * accessor looks at the optional index argument, then works on the instance's fields, the sequence
 * manager, the global ds map ids or the installed element finder. Only activeTracks accepts an
 * index; the other accessors report an error and change nothing when given one. The shared state
 * is the prototype pointer, which must be forgotten when the collector drops its objects, and the
 * element finder, which can be replaced at run time.
 */
#include "runner/sequences/Sequence_InstanceView.h"

#include <cmath>
#include <vector>

#include "runner/library/ds/Ds_Core.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/objects/Property_Object.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/sequences/Sequence_Instance.h"
#include "runner/sequences/Sequence_Manager.h"

namespace {

using namespace qn::builtin;

// A getter's argument 0 is the index; a setter's argument 0 the value and argument 1 the index.
#define QN_SEQINST_PROPERTY(name)                                                               \
    void name##_Body(CSequenceInstance* self, RValue* result, RValue** args);                     \
    RValue* name(ZKObjectBase* self, ZKObjectBase*, RValue* result, int32_t, RValue** args) {     \
        name##_Body(static_cast<CSequenceInstance*>(self), result, args);                         \
        return result;                                                                            \
    }                                                                                             \
    void name##_Body([[maybe_unused]] CSequenceInstance* self, [[maybe_unused]] RValue* result,   \
                     [[maybe_unused]] RValue** args)

// A null argument list or a null slot means that no index was given, and yields
// PROPERTY_INDEX_WHOLE.
int64_t SeqInstIndex(RValue** args, int32_t at) {
    return args != nullptr && args[at] != nullptr ? RValue_ToInt64(args[at]) : PROPERTY_INDEX_WHOLE;
}

// Returns true once the error has been reported; the accessor must then return before it writes
// anything.
bool SeqInstRefuse(RValue** args, int32_t indexAt) {
    if (SeqInstIndex(args, indexAt) == PROPERTY_INDEX_WHOLE) return false;
    Error_Report("trying to index a property which is not an array");
    return true;
}
bool SeqInstRefuseGet(RValue** args) { return SeqInstRefuse(args, 0); }
// The index sits in slot 1 here because slot 0 carries the value being assigned.
bool SeqInstRefuseSet(RValue** args) { return SeqInstRefuse(args, 1); }

ZKObjectBase* g_instancePrototype = nullptr;
// Default finder, so that g_elementFinder is never null and can be called without a test.
int32_t NoElementFinder(CSequenceInstance*) { return -1; }
SequenceElementFinder g_elementFinder = NoElementFinder;

QN_SEQINST_PROPERTY(P_SeqInstGetSequence) {
    if (SeqInstRefuseGet(args)) return;
    CSequence* sequence = SequenceManager_GetSequence(self->sequenceId);
    // An id that no longer resolves is still readable, as a plain number instead of an object.
    if (sequence == nullptr) return SetReal(result, self->sequenceId);
    ReleaseResult(result);
    *result = RValue_MakeObject(sequence);
}

// The new id is built in a local and stored only after the tests pass, so a refused value leaves
// the old sequence in place. The head is not moved or clamped to the new sequence's length here.
QN_SEQINST_PROPERTY(P_SeqInstSetSequence) {
    if (SeqInstRefuseSet(args)) return;
    const RValue* v = args[0];
    int32_t id;
    if (RValue_Kind(v) == VALUE_OBJECT) {
        if (v->pObj == nullptr) return DebugConsole_Printf("%s", "sequence property - invalid sequence specified\n");
        // The kind must be known before the static_cast below, which does no checking of its own.
        if (v->pObj->ObjectKind() != OBJECT_KIND_SEQUENCE)
            return DebugConsole_Printf("%s", "sequence property - specified object is not a sequence\n");
        id = static_cast<CSequence*>(v->pObj)->id;
    } else {
        id = RValue_ToInt32(v);
        // A number can name anything, so it is looked up in the manager before it is accepted.
        if (!SequenceManager_Exists(id))
            return DebugConsole_Printf("%s", "sequence property - specified sequence does not exist\n");
    }
    self->sequenceId = id;
    DebugConsole_Printf("setting sequence ID %d!!!\n", id);
}

QN_SEQINST_PROPERTY(P_SeqInstGetHead) {
    if (!SeqInstRefuseGet(args)) SetReal(result, self->headPosition);
}
// Head and previous head move together, so the jump crosses no keyframe.
QN_SEQINST_PROPERTY(P_SeqInstSetHead) {
    if (SeqInstRefuseSet(args)) return;
    float p = float(RValue_ToReal(args[0]));
    // The negated test also catches NaN, which would pass through "p < 0". For a sequence of
    // length 30, -2 becomes 0 and 45 becomes 30; without a resolvable sequence there is no upper
    // bound.
    if (!(p > 0)) p = 0;
    if (const CSequence* sequence = SequenceManager_GetSequence(self->sequenceId))
        if (p > sequence->length) p = sequence->length;
    self->headPosition = self->previousHeadPosition = p;
}

QN_SEQINST_PROPERTY(P_SeqInstGetDirection) {
    if (!SeqInstRefuseGet(args)) SetReal(result, self->headDirection);
}
// Reduces the value to its sign, so 3 stores 1 and -0.5 stores -1. Zero and NaN match neither
// branch and keep the current direction.
QN_SEQINST_PROPERTY(P_SeqInstSetDirection) {
    if (SeqInstRefuseSet(args)) return;
    const double d = RValue_ToReal(args[0]);
    if (d > 0) self->headDirection = 1;
    else if (d < 0) self->headDirection = -1;
}

QN_SEQINST_PROPERTY(P_SeqInstGetSpeed) {
    if (!SeqInstRefuseGet(args)) SetReal(result, self->speedScale);
}
QN_SEQINST_PROPERTY(P_SeqInstSetSpeed) {
    // No clamp applies: zero and negative scales are stored as given, narrowed to float.
    if (!SeqInstRefuseSet(args)) self->speedScale = float(RValue_ToReal(args[0]));
}

QN_SEQINST_PROPERTY(P_SeqInstGetVolume) {
    if (!SeqInstRefuseGet(args)) SetReal(result, self->volume);
}
QN_SEQINST_PROPERTY(P_SeqInstSetVolume) {
    // fmax returns the other operand when one is NaN, so NaN becomes 0 just as negative values do.
    if (!SeqInstRefuseSet(args)) self->volume = std::fmax(float(RValue_ToReal(args[0])), 0.0f);
}

QN_SEQINST_PROPERTY(P_SeqInstGetPaused) {
    if (!SeqInstRefuseGet(args)) SetReal(result, self->paused ? 1 : 0);
}
QN_SEQINST_PROPERTY(P_SeqInstGetFinished) {
    if (!SeqInstRefuseGet(args)) SetReal(result, self->finished ? 1 : 0);
}

// Copies the linked list into a vector first, which gives the node count for the bounds check and
// the array size. The array a script receives is a snapshot of the root nodes at the time of the
// read.
QN_SEQINST_PROPERTY(P_SeqInstGetActiveTracks) {
    std::vector<TrackEvalNode*> nodes;
    for (TrackEvalNode* n = self->activeTracks; n != nullptr; n = n->next) nodes.push_back(n);
    const int64_t index = SeqInstIndex(args, 0);
    if (index == PROPERTY_INDEX_WHOLE) {
        ReleaseResult(result);
        // Starts from an empty array, which is also the answer when there are no nodes.
        RValue_CreateRealArray(result, 0, nullptr);
        if (nodes.empty() || !Array_Grow(result->pArray, int32_t(nodes.size()))) return;
        for (size_t i = 0; i < nodes.size(); ++i) result->pArray->elements[i] = RValue_MakeObject(nodes[i]);
        return;
    }
    // The whole-array marker was handled above, so a negative index here is an error. With 3
    // nodes, 0 to 2 are valid and 3 is reported; result is left untouched.
    if (index < 0 || index >= int64_t(nodes.size()))
        return Error_Report("trying to access index %d from an array with %d elements", int32_t(index),
                            int32_t(nodes.size()));
    ReleaseResult(result);
    *result = RValue_MakeObject(nodes[size_t(index)]);
}

QN_SEQINST_PROPERTY(P_SeqInstGetElement) {
    if (!SeqInstRefuseGet(args)) SetReal(result, SequenceInstance_ElementId(self));
}
// Independent of the instance: the id is the same whichever instance is asked.
QN_SEQINST_PROPERTY(P_SeqInstGetAsyncLoad) {
    if (!SeqInstRefuseGet(args)) SetReal(result, DsMap_GetAsyncLoad());
}
QN_SEQINST_PROPERTY(P_SeqInstGetEventData) {
    if (!SeqInstRefuseGet(args)) SetReal(result, DsMap_GetEventData());
}

#undef QN_SEQINST_PROPERTY

// Rows with nullptr have no setter; the row count is taken from the table, so a new row needs no
// other change.
constexpr NativeAccessorRow SEQ_INSTANCE_PROPERTIES[] = {
    {"sequence", P_SeqInstGetSequence, P_SeqInstSetSequence},
    {"headPosition", P_SeqInstGetHead, P_SeqInstSetHead},
    {"headDirection", P_SeqInstGetDirection, P_SeqInstSetDirection},
    {"speedScale", P_SeqInstGetSpeed, P_SeqInstSetSpeed},
    {"volume", P_SeqInstGetVolume, P_SeqInstSetVolume},
    {"paused", P_SeqInstGetPaused, nullptr},
    {"finished", P_SeqInstGetFinished, nullptr},
    {"activeTracks", P_SeqInstGetActiveTracks, nullptr},
    {"elementID", P_SeqInstGetElement, nullptr},
    {"async_load", P_SeqInstGetAsyncLoad, nullptr},
    {"event_data", P_SeqInstGetEventData, nullptr},
};

}  // namespace

void SequenceInstance_InitScriptView(CSequenceInstance* instance) {
    instance->InitNativeClass(&g_instancePrototype, "SequenceInstance", "SequenceInstancePrototype",
                              SEQ_INSTANCE_PROPERTIES, int32_t(std::size(SEQ_INSTANCE_PROPERTIES)));
}

// Frees nothing; it only keeps a later instance from using a prototype that the collector has
// taken.
void SequenceInstance_ForgetScriptClass() { g_instancePrototype = nullptr; }

void SequenceInstance_SetElementFinder(SequenceElementFinder finder) {
    // Null restores the default finder, which keeps the pointer callable.
    g_elementFinder = finder != nullptr ? finder : NoElementFinder;
}

// Accepts a null instance and answers -1, so finders are never called with null.
int32_t SequenceInstance_ElementId(CSequenceInstance* instance) {
    return instance != nullptr ? g_elementFinder(instance) : -1;
}
