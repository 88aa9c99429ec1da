// The script view of a sequence instance (class "SequenceInstance"): the sequence it plays, its
// head, direction, speed scale and volume, whether it is paused or finished, its root evaluation
// nodes, the layer element playing it and the two event maps.
#include <cstdint>

#include "runner/library/ds/Ds_Core.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/objects/Property_Object.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/sequences/Sequence_Instance.h"
#include "runner/sequences/Sequence_Manager.h"

namespace {

using namespace qn::builtin;

// Slot of the optional index: getters pass 0, setters pass 1, because a setter's slot 0 holds the
// new value. A null argument list or a null slot counts as PROPERTY_INDEX_WHOLE, which is the
// plain use of the property without an index.
int64_t PlayIndex(RValue** args, int32_t at) {
    return args != nullptr && args[at] != nullptr ? RValue_ToInt64(args[at]) : PROPERTY_INDEX_WHOLE;
}
// Guard for the properties that hold a single value. True means the error has been reported
// already, so the caller must leave without touching result or the instance.
bool PlayRefuse(RValue** args, int32_t at) {
    if (PlayIndex(args, at) == PROPERTY_INDEX_WHOLE) return false;
    Error_Report("trying to index a property which is not an array");
    return true;
}
// Reals are read straight from the value; other kinds go through the general conversion.
double PlayReal(const RValue* v) { return RValue_Kind(v) == VALUE_REAL ? v->val : RValue_ToReal(v); }

// A script gets the sequence object when the id resolves, and the bare id number when the manager
// knows no such sequence.
QN_PROPERTY_ROUTINE(P_PlayGetSequence, CSequenceInstance, instance) {
    if (PlayRefuse(args, 0)) return;
    if (CSequence* sequence = SequenceManager_GetSequence(instance->sequenceId); sequence != nullptr) {
        // What result held before is given up first, because the next line overwrites it.
        ReleaseResult(result);
        *result = RValue_MakeObject(sequence);
    } else {
        SetReal(result, instance->sequenceId);
    }
}
// Takes either a sequence object or a number. The id is worked out in a local, so each refusal
// prints its message and leaves sequenceId as it was. Only the id changes here: head, direction
// and evaluation nodes keep their values.
QN_PROPERTY_ROUTINE(P_PlaySetSequence, CSequenceInstance, instance) {
    if (PlayRefuse(args, 1)) return;
    const RValue* value = args[0];
    int32_t id = -1;
    if (RValue_Kind(value) == VALUE_OBJECT) {
        if (value->pObj == nullptr) return DebugConsole->Printf("sequence property - invalid sequence specified\n");
        // This test has to come before the cast below, which checks nothing itself.
        if (value->pObj->ObjectKind() != OBJECT_KIND_SEQUENCE)
            return DebugConsole->Printf("sequence property - specified object is not a sequence\n");
        id = static_cast<CSequence*>(value->pObj)->id;
    } else {
        id = RValue_ToInt32(value);
        if (!SequenceManager_Exists(id)) return DebugConsole->Printf("sequence property - specified sequence does not exist\n");
    }
    instance->sequenceId = id;
    DebugConsole->Printf("setting sequence ID %d!!!\n", id);
}
QN_PROPERTY_ROUTINE(P_PlayGetHead, CSequenceInstance, instance) {
    if (!PlayRefuse(args, 0)) SetReal(result, instance->headPosition);
}
QN_PROPERTY_ROUTINE(P_PlaySetHead, CSequenceInstance, instance) {
    if (PlayRefuse(args, 1)) return;
    float head = float(PlayReal(args[0]));
    // Written as a negated comparison so that NaN also becomes 0. With a length of 60, -5 gives 0
    // and 75 gives 60; if the sequence does not resolve, only the lower bound applies.
    if (!(head > 0)) head = 0;
    if (const CSequence* sequence = SequenceManager_GetSequence(instance->sequenceId); sequence != nullptr && head > sequence->length)
        head = sequence->length;
    // Both, so the jump crosses no messages or moments.
    instance->headPosition = instance->previousHeadPosition = head;
}
QN_PROPERTY_ROUTINE(P_PlayGetDirection, CSequenceInstance, instance) {
    if (!PlayRefuse(args, 0)) SetReal(result, instance->headDirection);
}
// Keeps only the sign: 2.5 stores 1 and -0.1 stores -1. Zero and NaN fail both tests and leave the
// direction unchanged.
QN_PROPERTY_ROUTINE(P_PlaySetDirection, CSequenceInstance, instance) {
    if (PlayRefuse(args, 1)) return;
    const double d = PlayReal(args[0]);
    if (d > 0) instance->headDirection = 1;
    if (d < 0) instance->headDirection = -1;
}
QN_PROPERTY_ROUTINE(P_PlayGetSpeedScale, CSequenceInstance, instance) {
    if (!PlayRefuse(args, 0)) SetReal(result, instance->speedScale);
}
// Stored without a clamp, so zero and negative scales are kept as given.
QN_PROPERTY_ROUTINE(P_PlaySetSpeedScale, CSequenceInstance, instance) {
    if (!PlayRefuse(args, 1)) instance->speedScale = float(PlayReal(args[0]));
}
QN_PROPERTY_ROUTINE(P_PlayGetVolume, CSequenceInstance, instance) {
    if (!PlayRefuse(args, 0)) SetReal(result, instance->volume);
}
QN_PROPERTY_ROUTINE(P_PlaySetVolume, CSequenceInstance, instance) {
    if (PlayRefuse(args, 1)) return;
    const float volume = float(PlayReal(args[0]));
    // Negative values and NaN become 0; there is no upper limit, so 1.5 stays 1.5.
    instance->volume = volume > 0 ? volume : 0;
}
QN_PROPERTY_ROUTINE(P_PlayGetPaused, CSequenceInstance, instance) {
    if (!PlayRefuse(args, 0)) SetReal(result, instance->paused ? 1 : 0);
}
QN_PROPERTY_ROUTINE(P_PlayGetFinished, CSequenceInstance, instance) {
    if (!PlayRefuse(args, 0)) SetReal(result, instance->finished ? 1 : 0);
}
// The one property here that accepts an index, so it skips PlayRefuse and passes the index on,
// PROPERTY_INDEX_WHOLE included.
QN_PROPERTY_ROUTINE(P_PlayGetNodes, CSequenceInstance, instance) { SequenceEvalNode_ReadList(instance->activeTracks, PlayIndex(args, 0), result); }
QN_PROPERTY_ROUTINE(P_PlayGetElement, CSequenceInstance, instance) {
    if (PlayRefuse(args, 0)) return;
    // The hook is fetched on each read, so one installed later takes effect at once; while it is
    // null the answer is -1.
    int32_t (*find)(CSequenceInstance*) = SequenceInstance_Hooks().findElement;
    SetReal(result, find != nullptr ? find(instance) : -1);
}
// The instance is not consulted: the map id is global, and the same holds for event_data below.
QN_PROPERTY_ROUTINE(P_PlayGetAsyncLoad, CSequenceInstance, instance) {
    if (!PlayRefuse(args, 0)) SetReal(result, DsMap_GetAsyncLoad());
}
QN_PROPERTY_ROUTINE(P_PlayGetEventData, CSequenceInstance, instance) {
    if (!PlayRefuse(args, 0)) SetReal(result, DsMap_GetEventData());
}


// A null third entry marks a property without a setter.
const NativeAccessorRow SEQ_INSTANCE_PROPERTIES[] = {
    {"sequence", P_PlayGetSequence, P_PlaySetSequence},
    {"headPosition", P_PlayGetHead, P_PlaySetHead},
    {"headDirection", P_PlayGetDirection, P_PlaySetDirection},
    {"speedScale", P_PlayGetSpeedScale, P_PlaySetSpeedScale},
    {"volume", P_PlayGetVolume, P_PlaySetVolume},
    {"paused", P_PlayGetPaused, nullptr},
    {"finished", P_PlayGetFinished, nullptr},
    {"activeTracks", P_PlayGetNodes, nullptr},
    {"elementID", P_PlayGetElement, nullptr},
    {"async_load", P_PlayGetAsyncLoad, nullptr},
    {"event_data", P_PlayGetEventData, nullptr},
};

// One pointer for all instances; InitNativeClass receives its address, not its value.
ZKObjectBase* g_sequenceInstancePrototype = nullptr;

}  // namespace

// A function-local static is built on the first call, so hooks can be installed during static
// initialisation of another file. The reference lets callers assign the fields directly.
SequenceInstanceHooks& SequenceInstance_Hooks() {
    static SequenceInstanceHooks hooks;
    return hooks;
}

void SequenceInstance_InitScriptClass(CSequenceInstance* instance) {
    instance->InitNativeClass(&g_sequenceInstancePrototype, "SequenceInstance", "SequenceInstancePrototype",
                              SEQ_INSTANCE_PROPERTIES,
                              int32_t(sizeof(SEQ_INSTANCE_PROPERTIES) / sizeof(SEQ_INSTANCE_PROPERTIES[0])));
}

// Only drops the pointer and frees nothing; the next instance then starts from null, as the first
// one did.
void SequenceInstance_ForgetScriptClass() { g_sequenceInstancePrototype = nullptr; }
