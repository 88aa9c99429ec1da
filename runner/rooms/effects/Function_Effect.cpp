// Each handler sets its default result, then checks the argument count it was given (the rows
// take any count: a call with a wrong count is reported, never read past), then that the effect
// argument is an effect object, before reading anything else. Missing layers and unknown names
// are not reported: the result tells.
#include "runner/rooms/effects/Function_Effect.h"

#include "runner/rooms/effects/Effect_Instance.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/Room_Class.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/values/Array.h"

namespace {
using namespace qn::builtin;

// Passes when the count matches exactly; otherwise it reports and the caller returns with the
// default it has already set. The handlers call this before touching args, because the element
// they would read may not exist.
bool EffectCountIs(int32_t argc, int32_t expected, const char* builtin) {
    if (argc == expected) return true;
    Error_Report("%s() - wrong number of arguments", builtin);
    return false;
}

// Answers null after reporting when the value is not an effect object, so a caller needs just one
// null test and no report of its own. The message goes through "%s", so a percent sign in it would
// be printed and not taken as a format.
EffectInstance* EffectArgument(const RValue* args, int i, const char* message) {
    EffectInstance* instance = RValue_GetEffectInstance(&args[i]);
    if (instance == nullptr) Error_Report("%s", message);
    return instance;
}

// Picks a layer of the target room, by name when the value is a string and by integer id
// otherwise. Null covers both a missing room and a missing layer; nothing is reported. A non-null
// answer therefore also proves that the target room exists, which F_LayerSetFx and F_LayerClearFx
// rely on.
RoomLayer* EffectLayerArgument(const RValue* args, int i) {
    CRoom* room = Layer_GetTargetRoom();
    if (room == nullptr) return nullptr;
    if (RValue_Kind(&args[i]) == VALUE_STRING) return Layer_FindByName(room, ReadString(args, i));
    return Layer_FindByID(room, ReadInt32(args, i));
}

// Replaces the default result with another value. The result is released and then made undefined
// before the assignment, so RValue_Assign starts from a valid destination and not from the remains
// of the released value.
void SetCopy(RValue* result, const RValue* value) {
    ReleaseResult(result);
    *result = RValue_MakeUndefined();
    RValue_Assign(result, value);
}

// Makes an instance by type name. When the manager gives none, the -1 set at the start stays as
// the answer; otherwise that value is released before the object value overwrites it.
QN_BUILTIN_HANDLER(F_FxCreate) {
    SetReal(result, -1);
    if (!EffectCountIs(argc, 1, "fx_create")) return;
    EffectInstance* instance = EffectsManager_CreateInstance(ReadString(args, 0));
    if (instance == nullptr) return;
    ReleaseResult(result);
    *result = RValue_MakeObject(instance);
}

QN_BUILTIN_HANDLER(F_FxGetName) {
    SetReal(result, -1);
    if (!EffectCountIs(argc, 1, "fx_get_name")) return;
    EffectInstance* fx = EffectArgument(args, 0, "fx_get_name() - parameter should be an FX object");
    // An effect object can lack its type information, so Info() is tested before the name is read
    // through it; -1 stays in that case.
    if (fx == nullptr || fx->Info() == nullptr) return;
    SetString(result, fx->Info()->name.c_str());
}

QN_BUILTIN_HANDLER(F_FxGetParameterNames) {
    SetReal(result, -1);
    if (!EffectCountIs(argc, 1, "fx_get_parameter_names")) return;
    EffectInstance* fx = EffectArgument(args, 0, "fx_get_parameter_names() - parameter should be an FX object");
    if (fx != nullptr) fx->GetParameterNames(result);
}

// The lookup gives a pointer to the stored value, or null for an unknown name. SetCopy assigns
// from it, so the slot itself is not handed over as the result.
QN_BUILTIN_HANDLER(F_FxGetParameter) {
    SetReal(result, -1);
    if (!EffectCountIs(argc, 2, "fx_get_parameter")) return;
    EffectInstance* fx = EffectArgument(args, 0, "fx_get_parameter() - first parameter should be an FX object");
    if (fx == nullptr) return;
    if (const RValue* slot = fx->GetParameter(ReadString(args, 1))) SetCopy(result, slot);
}

QN_BUILTIN_HANDLER(F_FxGetParameters) {
    SetReal(result, -1);
    if (!EffectCountIs(argc, 1, "fx_get_parameters")) return;
    EffectInstance* fx = EffectArgument(args, 0, "fx_get_parameters() - parameter should be an FX object");
    if (fx != nullptr) fx->GetParameters(result);
}

// The default here is 0 and not -1, so a wrong count, a value that is not an effect and an effect
// without the member all read as "not single layer".
QN_BUILTIN_HANDLER(F_FxGetSingleLayer) {
    SetReal(result, 0);
    if (!EffectCountIs(argc, 1, "fx_get_single_layer")) return;
    EffectInstance* fx = EffectArgument(args, 0, "fx_get_single_layer() - parameter should be an FX object");
    if (fx == nullptr) return;
    const RValue* flag = fx->GetMember(EFFECT_SINGLE_LAYER_MEMBER);
    if (flag != nullptr && RValue_ToBool(flag)) SetReal(result, 1);
}

// Takes three or more arguments, so it tests a minimum in place of calling EffectCountIs. With
// exactly three, the value is passed on as it is; with more, the values are packed into one array
// first. The result is -1 on success too.
QN_BUILTIN_HANDLER(F_FxSetParameter) {
    SetReal(result, -1);
    if (argc < 3 || args == nullptr) {
        Error_Report("fx_set_parameter() - wrong number of arguments");
        return;
    }
    EffectInstance* fx = EffectArgument(args, 0, "fx_set_parameter() - first parameter should be an FX object");
    if (fx == nullptr) return;
    const char* name = ReadString(args, 1);
    if (argc == 3) {
        fx->SetParameter(name, &args[2]);
        return;
    }
    // Arguments from index 2 on become the elements of a new array: with five arguments, args[2]
    // to args[4] land in elements 0 to 2, so the array needs argc - 2 = 3 places. It must be grown
    // before the loop, which writes through ElementAt.
    RefDynamicArrayOfRValue* array = Array_Create();
    HeldValue held;
    held.value.v64 = 0;
    held.value.pArray = array;
    held.value.flags = 0;
    held.value.kind = VALUE_ARRAY;
    // When the array cannot grow, the parameter keeps its old value.
    if (!Array_GrowOrReport(array, argc - 2)) return;
    for (int32_t i = 2; i < argc; ++i) RValue_Assign(array->ElementAt(i - 2), &args[i]);
    fx->SetParameter(name, &held.value);
}

QN_BUILTIN_HANDLER(F_FxSetParameters) {
    SetReal(result, -1);
    if (!EffectCountIs(argc, 2, "fx_set_parameters")) return;
    EffectInstance* fx = EffectArgument(args, 0, "fx_set_parameters() - first parameter should be an FX object");
    if (fx == nullptr) return;
    // Both tests are needed: the kind says that pObj is the member in use, and the pointer may
    // still be null.
    if (RValue_Kind(&args[1]) != VALUE_OBJECT || args[1].pObj == nullptr) {
        Error_Report("fx_set_parameters() - second parameter should be a parameter struct");
        return;
    }
    fx->SetParameters(args[1].pObj);
}

QN_BUILTIN_HANDLER(F_FxSetSingleLayer) {
    SetReal(result, -1);
    if (!EffectCountIs(argc, 2, "fx_set_single_layer")) return;
    EffectInstance* fx = EffectArgument(args, 0, "fx_set_single_layer() - first parameter should be an FX object");
    if (fx == nullptr) return;
    // The switch is stored as one byte of boolean parameter data, under the same member name that
    // F_FxGetSingleLayer reads back. Both must keep using that name.
    const uint8_t on = ReadBool(args, 1) ? 1 : 0;
    fx->SetParameterData(EFFECT_SINGLE_LAYER_MEMBER, EFFECT_PARAM_BOOL, 1, &on);
}

// The effect is checked before the layer is looked up, so a bad effect is reported even when the
// layer is missing. On success two things change together: the layer's effect value and the room's
// list of layers with effects.
QN_BUILTIN_HANDLER(F_LayerSetFx) {
    SetReal(result, -1);
    if (!EffectCountIs(argc, 2, "layer_set_fx")) return;
    if (EffectArgument(args, 1, "layer_set_fx() - second parameter should be an FX object") == nullptr) return;
    RoomLayer* layer = EffectLayerArgument(args, 0);
    if (layer == nullptr) return;
    Layer_SetEffect(layer, &args[1]);
    // The target room is not tested again, because finding the layer already needed it.
    Layer_GetTargetRoom()->AddEffectLayer(layer->id);
}

// The layer's effect value may hold something other than an effect, for example undefined after
// layer_clear_fx; the test keeps -1 as the answer then.
QN_BUILTIN_HANDLER(F_LayerGetFx) {
    SetReal(result, -1);
    if (!EffectCountIs(argc, 1, "layer_get_fx")) return;
    RoomLayer* layer = EffectLayerArgument(args, 0);
    if (layer != nullptr && RValue_IsEffectInstance(&layer->effect)) SetCopy(result, &layer->effect);
}

// The reverse of F_LayerSetFx: an undefined value takes the place of the effect, and the layer's
// id leaves the room's list. Doing just one of these would let the list and the layer disagree.
QN_BUILTIN_HANDLER(F_LayerClearFx) {
    SetReal(result, -1);
    if (!EffectCountIs(argc, 1, "layer_clear_fx")) return;
    RoomLayer* layer = EffectLayerArgument(args, 0);
    if (layer == nullptr) return;
    const RValue none = RValue_MakeUndefined();
    Layer_SetEffect(layer, &none);
    Layer_GetTargetRoom()->RemoveEffectLayer(layer->id);
}

QN_BUILTIN_HANDLER(F_LayerEnableFx) {
    SetReal(result, -1);
    if (!EffectCountIs(argc, 2, "layer_enable_fx")) return;
    RoomLayer* layer = EffectLayerArgument(args, 0);
    // Taken at the next step, so a layer never changes its effect within a frame.
    if (layer != nullptr) layer->effectOn = ReadBool(args, 1);
}

// The default is 1, so a missing layer or a wrong count answers "enabled". The value read is the
// flag that layer_enable_fx writes, which can be ahead of what is drawn in the current frame.
QN_BUILTIN_HANDLER(F_LayerFxIsEnabled) {
    SetReal(result, 1);
    if (!EffectCountIs(argc, 1, "layer_fx_is_enabled")) return;
    RoomLayer* layer = EffectLayerArgument(args, 0);
    if (layer != nullptr) SetReal(result, layer->effectOn ? 1 : 0);
}

// The number in a row matches the count its handler checks, except for fx_set_parameter, whose -1
// goes with its open-ended value list. Keep row and handler in step when a signature changes.
constexpr BuiltinRow EFFECT_ROWS[] = {
    {"fx_create", F_FxCreate, 1, "name -> struct|real",
     "a new effect of that kind (\"_filter_...\" and kin), for a layer (-1 when none)"},
    {"fx_get_name", F_FxGetName, 1, "effect -> string|real", "the kind of an effect"},
    {"fx_get_parameter_names", F_FxGetParameterNames, 1, "effect -> array|real", "the names of an effect's parameters"},
    {"fx_get_parameter", F_FxGetParameter, 2, "effect, parameter -> any",
     "the value of one of an effect's parameters (-1 when none)"},
    {"fx_get_parameters", F_FxGetParameters, 1, "effect -> struct|real",
     "a struct of an effect's parameters and their values"},
    {"fx_get_single_layer", F_FxGetSingleLayer, 1, "effect -> real",
     "1 when the effect changes only its own layer, else 0"},
    {"fx_set_parameter", F_FxSetParameter, -1, "effect, parameter, value... -> real",
     "sets one of an effect's parameters: a number, an array or several numbers (answers -1)"},
    {"fx_set_parameters", F_FxSetParameters, 2, "effect, parameters -> real",
     "sets an effect's parameters from a struct of them (answers -1)"},
    {"fx_set_single_layer", F_FxSetSingleLayer, 2, "effect, single -> real",
     "makes the effect change only its own layer, or everything below it (answers -1)"},
    {"layer_set_fx", F_LayerSetFx, 2, "layer, effect -> real", "gives a layer an effect (answers -1)"},
    {"layer_get_fx", F_LayerGetFx, 1, "layer -> struct|real", "a layer's effect (-1 when none)"},
    {"layer_clear_fx", F_LayerClearFx, 1, "layer -> real", "takes a layer's effect away (answers -1)"},
    {"layer_enable_fx", F_LayerEnableFx, 2, "layer, enable -> real",
     "switches a layer's effect on or off (answers -1)"},
    {"layer_fx_is_enabled", F_LayerFxIsEnabled, 1, "layer -> real", "1 when a layer's effect is on, else 0"},
};

}  // namespace

void Effect_RegisterBuiltins() { RegisterBuiltins(EFFECT_ROWS); }
