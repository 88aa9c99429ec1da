// Every built-in acts on the target room and finds its element by id; an element of another kind
// counts as not found. Built-ins that reach the playing instance do nothing without one (an
// element of a room that is not current has none).
#include "runner/rooms/layers/Function_LayerSequence.h"

#include "runner/instances/Room_InstanceList.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/Room_Class.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/instances/events/Event_Kinds.h"
#include "runner/sequences/Sequence_Events.h"
#include "runner/sequences/Sequence_Instance.h"
#include "runner/sequences/Sequence_Manager.h"

namespace {
using namespace qn::builtin;

// Change bits that the transform setters OR into an element's sequenceChangeMask. x and y share
// this bit, the two scales share the next one and the angle has its own, so the mask tells which
// group changed but not which axis.
constexpr uint32_t SEQUENCE_CHANGED_POSITION = 0x4000;
constexpr uint32_t SEQUENCE_CHANGED_SCALE = 0x8000;
constexpr uint32_t SEQUENCE_CHANGED_ANGLE = 0x100;

// Writes the default result before checking the count, so a handler can simply return on failure
// and the script still gets a defined value, -1 unless the caller passes another. The handler must
// stop when this returns false, since the arguments it would read may not be there.
bool SeqBegin(RValue* result, int32_t argc, int32_t expected, const char* name, double initial = -1) {
    SetReal(result, initial);
    if (argc == expected) return true;
    Error_Report("%s() - wrong number of arguments", name);
    return false;
}

// A string is looked up as a layer name and any other kind is read as a layer id. Without a room
// the answer is null, so callers need only test the layer.
RoomLayer* SeqLayerArg(CRoom* room, const RValue* args, int i) {
    if (room == nullptr) return nullptr;
    if (RValue_Kind(&args[i]) == VALUE_STRING) return Layer_FindByName(room, ReadString(args, i));
    return Layer_FindByID(room, ReadInt32(args, i));
}

// The kind test matters because ids are looked up across all element kinds: the id of a sprite
// element, say, gives null here, and callers can use the sequence fields without a further check.
RoomLayerElement* SequenceElement(const RValue* args) {
    CRoom* room = Layer_GetTargetRoom();
    if (room == nullptr) return nullptr;
    RoomLayerElement* e = Layer_FindElementByID(room, ReadInt32(args, 0));
    return e != nullptr && e->kind == LAYER_ELEMENT_SEQUENCE ? e : nullptr;
}

// The element holds only the id of its instance, so the instance is asked of the manager on each
// call. Null means either that there is no such sequence element or that the manager has no
// instance for it; callers can't tell the two apart.
CSequenceInstance* PlayingInstance(const RValue* args) {
    const RoomLayerElement* e = SequenceElement(args);
    return e != nullptr ? SequenceManager_GetInstance(e->sequenceInstanceId) : nullptr;
}

// A sequence struct, a sequence name, or an index of the sequence table.
CSequence* SequenceOfValue(const RValue* args, int i) {
    const RValue* v = &args[i];
    // An object value is settled here: the object kind is checked before the static_cast, and an
    // object of another kind gives null instead of falling through to be read as a number.
    if (RValue_Kind(v) == VALUE_OBJECT)
        return v->pObj != nullptr && v->pObj->ObjectKind() == OBJECT_KIND_SEQUENCE ? static_cast<CSequence*>(v->pObj) : nullptr;
    if (RValue_Kind(v) == VALUE_STRING) return SequenceManager_FindSequenceByName(ReadString(args, i));
    return SequenceManager_GetSequence(ReadInt32(args, i));
}

// The layer and the sequence are both resolved before the element is made, so the error returns
// leave no half-built element behind.
QN_BUILTIN_HANDLER(F_LayerSequenceCreate) {
    if (!SeqBegin(result, argc, 4, "layer_sequence_create")) return;
    CRoom* room = Layer_GetTargetRoom();
    RoomLayer* layer = SeqLayerArg(room, args, 0);
    if (layer == nullptr) return Error_Report("layer_sequence_create() - could not find specified layer in current room");
    const CSequence* sequence = SequenceOfValue(args, 3);
    if (sequence == nullptr) return Error_Report("layer_sequence_create() - couldn't find specified sequence\n");
    RoomLayerElement* e = LayerElement_New(LAYER_ELEMENT_SEQUENCE);
    // The element keeps the sequence's id, not the pointer, so a struct, a name and an index all
    // end up stored the same way.
    e->sequenceIndex = sequence->id;
    e->x = float(ReadReal(args, 1));
    e->y = float(ReadReal(args, 2));
    e->xscale = e->yscale = 1, e->angle = 0;
    e->blend = 0xFFFFFFFF, e->alpha = 1;
    e->speedScale = 1, e->headPosition = 0;
    // Only an element added to the current room is prepared at once; one added to another target
    // room is just stored there.
    const LayerPrepare prepare = room == Room_Current() ? LayerPrepare::Yes : LayerPrepare::No;
    SetReal(result, Layer_AddElement(room, layer, e, prepare));
}

// The event comes before the removal because the playing instance is reached through the element;
// once the element is gone, there is no way from its id to the instance.
QN_BUILTIN_HANDLER(F_LayerSequenceDestroy) {
    if (!SeqBegin(result, argc, 1, "layer_sequence_destroy")) return;
    // The destroy event may itself destroy the element: the element is found again by id after it.
    Sequence_PerformInstanceEvent(PlayingInstance(args), EVENT_TYPE_DESTROY, 0);
    Layer_DestroyElement(Layer_GetTargetRoom(), ReadInt32(args, 0), EmptyManagedLayer::Keep, InstanceFate::Keep);
}

QN_BUILTIN_HANDLER(F_LayerSequenceExists) {
    if (!SeqBegin(result, argc, 2, "layer_sequence_exists")) return;
    CRoom* room = Layer_GetTargetRoom();
    RoomLayer* layer = SeqLayerArg(room, args, 0);
    // The element search covers the whole room, so the layer it was found on is taken back as well
    // and compared. An element on layer A gives 0 when asked about layer B. A missing layer also
    // gives 0, while a wrong argument count leaves -1.
    RoomLayer* holder = nullptr;
    const RoomLayerElement* e = layer != nullptr ? Layer_FindElementByID(room, ReadInt32(args, 1), &holder) : nullptr;
    SetReal(result, e != nullptr && holder == layer && e->kind == LAYER_ELEMENT_SEQUENCE ? 1 : 0);
}

// Shared body of the five transform setters: Field is the element member to write and Change the
// bit to raise. It works on the element and not on the playing instance, so it also works where no
// instance exists.
template <auto Field, uint32_t Change>
void TransformSet(RValue* result, int32_t argc, RValue* args, const char* name) {
    if (!SeqBegin(result, argc, 2, name)) return;
    RoomLayerElement* e = SequenceElement(args);
    // A bad element is only noted on the console, unlike a wrong argument count, which goes
    // through Error_Report.
    if (e == nullptr) return DebugConsole->Printf("%s() - invalid sequence element specified\n", name);
    e->*Field = ReadFloat(args, 1);
    // The bit is ORed in so that earlier changes stay recorded: setting x and then xscale on a
    // clear mask gives 0x4000 | 0x8000 = 0xC000.
    e->sequenceChangeMask |= Change;
}

QN_BUILTIN_HANDLER(F_LayerSequenceX) {
    TransformSet<&RoomLayerElement::x, SEQUENCE_CHANGED_POSITION>(result, argc, args, "layer_sequence_x");
}
QN_BUILTIN_HANDLER(F_LayerSequenceY) {
    TransformSet<&RoomLayerElement::y, SEQUENCE_CHANGED_POSITION>(result, argc, args, "layer_sequence_y");
}
QN_BUILTIN_HANDLER(F_LayerSequenceXScale) {
    TransformSet<&RoomLayerElement::xscale, SEQUENCE_CHANGED_SCALE>(result, argc, args, "layer_sequence_xscale");
}
QN_BUILTIN_HANDLER(F_LayerSequenceYScale) {
    TransformSet<&RoomLayerElement::yscale, SEQUENCE_CHANGED_SCALE>(result, argc, args, "layer_sequence_yscale");
}
QN_BUILTIN_HANDLER(F_LayerSequenceAngle) {
    TransformSet<&RoomLayerElement::angle, SEQUENCE_CHANGED_ANGLE>(result, argc, args, "layer_sequence_angle");
}

QN_BUILTIN_HANDLER(F_LayerSequenceHeadPos) {
    if (!SeqBegin(result, argc, 2, "layer_sequence_headpos")) return;
    CSequenceInstance* instance = PlayingInstance(args);
    if (instance == nullptr) return;
    float p = ReadFloat(args, 1);
    // Written as a negated test so that NaN, which fails every comparison, becomes 0 along with
    // the negative values.
    if (!(p > 0)) p = 0;
    // The upper limit is the length itself. With a length of 60, a position of 75 becomes 60 and
    // 59.5 stays. If the sequence can't be found, only the lower limit applies.
    if (const CSequence* s = SequenceManager_GetSequence(instance->sequenceId); s != nullptr && !(p < s->length)) p = s->length;
    // Both positions are set together so that the jump leaves no distance between the previous and
    // the current head. The finished flag is left as it was.
    instance->headPosition = instance->previousHeadPosition = p;
}

QN_BUILTIN_HANDLER(F_LayerSequenceHeadDir) {
    if (!SeqBegin(result, argc, 2, "layer_sequence_headdir")) return;
    CSequenceInstance* instance = PlayingInstance(args);
    if (instance == nullptr) return;
    const float d = ReadFloat(args, 1);
    // Only the sign counts: 2.5 gives 1 and -0.2 gives -1. Zero and NaN match neither branch and
    // keep the current direction.
    if (d > 0) instance->headDirection = 1;
    else if (d < 0) instance->headDirection = -1;
}

QN_BUILTIN_HANDLER(F_LayerSequencePause) {
    if (SeqBegin(result, argc, 1, "layer_sequence_pause")) SequenceInstance_Pause(PlayingInstance(args));
}

QN_BUILTIN_HANDLER(F_LayerSequencePlay) {
    if (!SeqBegin(result, argc, 1, "layer_sequence_play")) return;
    CSequenceInstance* instance = PlayingInstance(args);
    if (instance == nullptr) return;
    // Resuming comes first and applies in both cases. An instance that was merely paused then
    // returns below with its head where it stopped; only a finished one is rewound.
    SequenceInstance_Resume(instance);
    if (!instance->finished) return;
    const CSequence* s = SequenceManager_GetSequence(instance->sequenceId);
    if (instance->headDirection < 0) {
        // Backwards play restarts from the last frame, so a length of 60 puts the head at 59;
        // forwards play restarts at 0. If the sequence can't be found the head stays put, but the
        // finished flag is still cleared.
        if (s != nullptr) instance->headPosition = instance->previousHeadPosition = s->length - 1;
    } else {
        instance->headPosition = instance->previousHeadPosition = 0;
    }
    instance->finished = false;
}

QN_BUILTIN_HANDLER(F_LayerSequenceSpeedScale) {
    if (!SeqBegin(result, argc, 2, "layer_sequence_speedscale")) return;
    // This changes the playing instance only; the speedScale that layer_sequence_create stored in
    // the element is not touched.
    if (CSequenceInstance* instance = PlayingInstance(args)) instance->speedScale = ReadFloat(args, 1);
}

// Reads straight from the element, so it needs no playing instance. A missing element leaves -1,
// which a script can't tell from a real coordinate or scale of -1.
template <auto Field>
void ElementRead(RValue* result, int32_t argc, RValue* args, const char* name) {
    if (!SeqBegin(result, argc, 1, name)) return;
    if (const RoomLayerElement* e = SequenceElement(args)) SetReal(result, double(e->*Field));
}

QN_BUILTIN_HANDLER(F_LayerSequenceGetX) { ElementRead<&RoomLayerElement::x>(result, argc, args, "layer_sequence_get_x"); }
QN_BUILTIN_HANDLER(F_LayerSequenceGetY) { ElementRead<&RoomLayerElement::y>(result, argc, args, "layer_sequence_get_y"); }
QN_BUILTIN_HANDLER(F_LayerSequenceGetXScale) {
    ElementRead<&RoomLayerElement::xscale>(result, argc, args, "layer_sequence_get_xscale");
}
QN_BUILTIN_HANDLER(F_LayerSequenceGetYScale) {
    ElementRead<&RoomLayerElement::yscale>(result, argc, args, "layer_sequence_get_yscale");
}
QN_BUILTIN_HANDLER(F_LayerSequenceGetAngle) {
    ElementRead<&RoomLayerElement::angle>(result, argc, args, "layer_sequence_get_angle");
}

// Counterpart of ElementRead for values held by the playing instance. The missing value is handed
// to SeqBegin as the default, so it is the answer for a wrong argument count as well as for a
// missing instance.
template <auto Field>
void InstanceRead(RValue* result, int32_t argc, RValue* args, const char* name, double missing = -1) {
    if (!SeqBegin(result, argc, 1, name, missing)) return;
    if (const CSequenceInstance* i = PlayingInstance(args)) SetReal(result, double(i->*Field));
}

QN_BUILTIN_HANDLER(F_LayerSequenceGetHeadPos) {
    InstanceRead<&CSequenceInstance::headPosition>(result, argc, args, "layer_sequence_get_headpos");
}
QN_BUILTIN_HANDLER(F_LayerSequenceGetHeadDir) {
    // The default is 1 here because -1 is a real direction, backwards; a missing instance
    // therefore reads as playing forwards.
    InstanceRead<&CSequenceInstance::headDirection>(result, argc, args, "layer_sequence_get_headdir", 1);
}
QN_BUILTIN_HANDLER(F_LayerSequenceGetSpeedScale) {
    InstanceRead<&CSequenceInstance::speedScale>(result, argc, args, "layer_sequence_get_speedscale");
}
QN_BUILTIN_HANDLER(F_LayerSequenceIsPaused) {
    // Without a playing instance the answer is -1, neither 1 nor 0; the same goes for
    // layer_sequence_is_finished.
    InstanceRead<&CSequenceInstance::paused>(result, argc, args, "layer_sequence_is_paused");
}
QN_BUILTIN_HANDLER(F_LayerSequenceIsFinished) {
    InstanceRead<&CSequenceInstance::finished>(result, argc, args, "layer_sequence_is_finished");
}

QN_BUILTIN_HANDLER(F_LayerSequenceGetLength) {
    if (!SeqBegin(result, argc, 1, "layer_sequence_get_length")) return;
    const CSequenceInstance* i = PlayingInstance(args);
    // The length is found through the instance's sequence id, not the element's sequenceIndex, so
    // an element without an instance gives -1 even though it names a sequence.
    if (const CSequence* s = i != nullptr ? SequenceManager_GetSequence(i->sequenceId) : nullptr) SetReal(result, s->length);
}

QN_BUILTIN_HANDLER(F_LayerSequenceGetSequence) {
    if (!SeqBegin(result, argc, 1, "layer_sequence_get_sequence")) return;
    const CSequenceInstance* i = PlayingInstance(args);
    if (CSequence* s = i != nullptr ? SequenceManager_GetSequence(i->sequenceId) : nullptr) {
        // The result already holds the -1 from SeqBegin, so it is released before the whole value
        // is overwritten. If no sequence is found, that -1 is what the script gets.
        ReleaseResult(result);
        *result = RValue_MakeObject(s);
    }
}

QN_BUILTIN_HANDLER(F_LayerSequenceGetInstance) {
    if (!SeqBegin(result, argc, 1, "layer_sequence_get_instance")) return;
    if (CSequenceInstance* i = PlayingInstance(args)) {
        ReleaseResult(result);
        *result = RValue_MakeObject(i);
    }
}

// The number in each row is the argument count and must agree with the count its handler passes to
// SeqBegin, which checks it again at the call.
constexpr BuiltinRow LAYER_SEQUENCE_ROWS[] = {
    {"layer_sequence_create", F_LayerSequenceCreate, 4, "layer, x, y, sequence -> real",
     "puts a playing sequence on a layer at (x, y); the element's id"},
    {"layer_sequence_destroy", F_LayerSequenceDestroy, 1, "element -> none", "removes a sequence element"},
    {"layer_sequence_exists", F_LayerSequenceExists, 2, "layer, element -> real",
     "1 when the layer has that sequence element, else 0"},
    {"layer_sequence_x", F_LayerSequenceX, 2, "element, x -> none", "moves a sequence element across"},
    {"layer_sequence_y", F_LayerSequenceY, 2, "element, y -> none", "moves a sequence element down"},
    {"layer_sequence_angle", F_LayerSequenceAngle, 2, "element, angle -> none", "turns a sequence element"},
    {"layer_sequence_xscale", F_LayerSequenceXScale, 2, "element, xscale -> none",
     "stretches a sequence element across"},
    {"layer_sequence_yscale", F_LayerSequenceYScale, 2, "element, yscale -> none", "stretches a sequence element down"},
    {"layer_sequence_headpos", F_LayerSequenceHeadPos, 2, "element, position -> none",
     "moves a sequence element's play head, in frames"},
    {"layer_sequence_headdir", F_LayerSequenceHeadDir, 2, "element, direction -> none",
     "plays a sequence element forwards (1) or backwards (-1)"},
    {"layer_sequence_pause", F_LayerSequencePause, 1, "element -> none", "pauses a sequence element"},
    {"layer_sequence_play", F_LayerSequencePlay, 1, "element -> none", "plays a paused or finished sequence element"},
    {"layer_sequence_speedscale", F_LayerSequenceSpeedScale, 2, "element, scale -> none",
     "sets how much faster a sequence element plays"},
    {"layer_sequence_get_x", F_LayerSequenceGetX, 1, "element -> real", "a sequence element's x"},
    {"layer_sequence_get_y", F_LayerSequenceGetY, 1, "element -> real", "a sequence element's y"},
    {"layer_sequence_get_angle", F_LayerSequenceGetAngle, 1, "element -> real", "a sequence element's angle"},
    {"layer_sequence_get_xscale", F_LayerSequenceGetXScale, 1, "element -> real", "a sequence element's scale across"},
    {"layer_sequence_get_yscale", F_LayerSequenceGetYScale, 1, "element -> real", "a sequence element's scale down"},
    {"layer_sequence_get_headpos", F_LayerSequenceGetHeadPos, 1, "element -> real",
     "where a sequence element's play head is, in frames"},
    {"layer_sequence_get_headdir", F_LayerSequenceGetHeadDir, 1, "element -> real",
     "which way a sequence element plays: 1 or -1"},
    {"layer_sequence_get_sequence", F_LayerSequenceGetSequence, 1, "element -> struct",
     "the sequence a sequence element plays"},
    {"layer_sequence_is_paused", F_LayerSequenceIsPaused, 1, "element -> real",
     "1 when a sequence element is paused, else 0"},
    {"layer_sequence_is_finished", F_LayerSequenceIsFinished, 1, "element -> real",
     "1 when a sequence element has played to its end, else 0"},
    {"layer_sequence_get_speedscale", F_LayerSequenceGetSpeedScale, 1, "element -> real",
     "how much faster a sequence element plays"},
    {"layer_sequence_get_length", F_LayerSequenceGetLength, 1, "element -> real",
     "the length of the sequence an element plays, in frames"},
    {"layer_sequence_get_instance", F_LayerSequenceGetInstance, 1, "element -> struct",
     "the sequence instance of an element, whose fields can be read and set"},
};

}  // namespace

// The handlers and the table have internal linkage, so this function is the way in from outside:
// the built-ins become known to the runner through this call.
void LayerSequence_RegisterBuiltins() { RegisterBuiltins(LAYER_SEQUENCE_ROWS); }
