/*
 * Implements the script functions that create, find, destroy and evaluate animation curves, and
 * registers them in two groups. Handlers first store a failure value in result, then check the
 * argument count and resolve the arguments, and replace that value on success. Curves arrive as a
 * struct or as an id that is looked up in the curve table, whereas evaluation takes a channel
 * struct directly. A script typically gets a curve, picks a channel by name or index, and then
 * evaluates that channel repeatedly.
 */
#include "runner/sequences/Function_AnimCurve.h"

#include <cstring>

#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/sequences/AnimCurve.h"

namespace {

using namespace qn::builtin;

// Null covers both a value that is not an object and an object value holding null, so callers need
// a single test.
ZKObjectBase* ObjectOf(const RValue* v) {
    return RValue_Kind(v) == VALUE_OBJECT ? v->pObj : nullptr;
}

void SetObject(RValue* result, ZKObjectBase* object) {
    ReleaseResult(result);
    *result = RValue_MakeObject(object);
}

// A curve argument: a struct must be a curve; any other value is an id in the curve table.
CAnimCurve* CurveArg(const RValue* args, int i, bool* isStruct = nullptr) {
    // A struct never falls back to the id lookup: passing a channel struct gives null, not some
    // curve whose id it might convert to. A curve struct is accepted without asking whether the
    // table still lists it, so callers that need that must check it themselves.
    const bool structValue = RValue_Kind(&args[i]) == VALUE_OBJECT;
    // Lets the caller tell a wrong struct from an unknown id, since both come back as null.
    if (isStruct != nullptr) *isStruct = structValue;
    if (structValue) {
        ZKObjectBase* object = args[i].pObj;
        return object != nullptr && object->ObjectKind() == OBJECT_KIND_ANIMCURVE ? static_cast<CAnimCurve*>(object)
                                                                                 : nullptr;
    }
    return AnimCurveManager_Get(ReadInt32(args, i));
}

// Case-sensitive, and the first match wins: with channels "x", "y", "y", looking for "y" gives 1.
// Null channels and channels without a name are skipped but still count towards the index.
int32_t ChannelIndexByName(const CAnimCurve* curve, const char* name) {
    for (size_t i = 0; i < curve->channels.size(); ++i) {
        const char* own = curve->channels[i] != nullptr ? curve->channels[i]->Name() : nullptr;
        if (own != nullptr && name != nullptr && std::strcmp(own, name) == 0) return int32_t(i);
    }
    return -1;
}

// The table keeps the new curve alive, so it outlasts the script's own references until it is
// destroyed or the table is cleared.
QN_BUILTIN_HANDLER(F_AnimcurveCreate) {
    SetReal(result, -1);
    CAnimCurve* curve = AnimCurveManager_Create();
    if (curve == nullptr) {
        Error_Report("animcurve_create() - could not create new curve");
        return;
    }
    SetObject(result, curve);
}

QN_BUILTIN_HANDLER(F_AnimcurveDestroy) {
    SetReal(result, -1);
    if (argc != 1) {
        Error_Report("animcurve_destroy() - requires a curve ID or object");
        // Extra arguments are reported, yet the first is still used; with none, args[0] must not
        // be read.
        if (argc < 1) return;  // nothing to go on with
    }
    CAnimCurve* curve = CurveArg(args, 0);
    // CurveArg also accepts a curve struct that has left the table, so destroying the same struct
    // twice ends here with a message. Result stays -1 even when the removal succeeds.
    if (curve == nullptr || !AnimCurveManager_Contains(curve)) {
        Error_Report("animcurve_destroy() - specified curve not valid");
        return;
    }
    // Curves loaded from the data file stay for the whole game; the flag separates them from those
    // scripts made.
    if (curve->fromDataFile) {
        Error_Report("animcurve_destroy() - can't delete a curve created in the IDE");
        return;
    }
    AnimCurveManager_Remove(curve);
}

QN_BUILTIN_HANDLER(F_AnimcurveExists) {
    SetReal(result, -1);
    if (argc != 1) {
        Error_Report("animcurve_exists() - requires an animcurve ID or struct");
        return;
    }
    // Structs are tested here instead of through CurveArg because existing means being listed: a
    // destroyed curve that a variable still holds gives false. The null and kind tests come first
    // and short-circuit.
    if (RValue_Kind(&args[0]) == VALUE_OBJECT) {
        ZKObjectBase* object = args[0].pObj;
        SetTruth(result, object != nullptr && object->ObjectKind() == OBJECT_KIND_ANIMCURVE &&
                             AnimCurveManager_Contains(object));
        return;
    }
    SetTruth(result, AnimCurveManager_Get(ReadInt32(args, 0)) != nullptr);
}

QN_BUILTIN_HANDLER(F_AnimcurveGet) {
    SetReal(result, -1);
    if (argc != 1) {
        Error_Report("animcurve_get() - requires a curve ID");
        return;
    }
    // A curve struct comes back as the same object, not a copy, so edits through the result affect
    // the curve itself.
    CAnimCurve* curve = CurveArg(args, 0);
    if (curve == nullptr) {
        Error_Report("animcurve_get() - specified curve not valid");
        return;
    }
    SetObject(result, curve);
}

QN_BUILTIN_HANDLER(F_AnimcurveGetChannel) {
    SetReal(result, -1);
    if (argc != 2) {
        Error_Report("animcurve_get_channel() - wrong number of arguments");
        return;
    }
    bool isStruct = false;
    CAnimCurve* curve = CurveArg(args, 0, &isStruct);
    if (curve == nullptr) {
        // An id that finds no curve returns -1 without a message from here; a wrong struct is
        // reported.
        if (isStruct) Error_Report("animcurve_get_channel() - invalid object specified as curve object (either null or wrong type)");
        return;
    }
    int32_t index;
    if (RValue_Kind(&args[1]) == VALUE_STRING) {
        index = ChannelIndexByName(curve, ReadString(args, 1));
        // An unknown name is a quiet -1, so scripts can probe for a channel, whereas a bad numeric
        // index is reported. With 2 channels, 0 and 1 pass and 2 is out of range.
        if (index < 0) return;
    } else {
        index = ReadInt32(args, 1);
        if (index < 0 || size_t(index) >= curve->channels.size()) {
            Error_Report("animcurve_get_channel() - specified channel index out of range");
            return;
        }
    }
    CAnimCurveChannel* channel = curve->channels[size_t(index)];
    // A slot in the list may be null, so being in range is not enough to hand the channel out.
    if (channel == nullptr) {
        Error_Report("animcurve_get_channel() - specified channel is invalid");
        return;
    }
    SetObject(result, channel);
}

QN_BUILTIN_HANDLER(F_AnimcurveGetChannelIndex) {
    SetReal(result, -1);
    if (argc != 2) {
        Error_Report("animcurve_get_channel_index() - wrong number of arguments");
        return;
    }
    bool isStruct = false;
    CAnimCurve* curve = CurveArg(args, 0, &isStruct);
    if (curve == nullptr) {
        if (isStruct) Error_Report("animcurve_get_channel_index() - invalid object specified as curve object (either null or wrong type)");
        return;
    }
    // Numbers are refused, not converted to text, so an index passed by mistake doesn't become a
    // name search.
    if (RValue_Kind(&args[1]) != VALUE_STRING) {
        Error_Report("animcurve_get_channel_index() - channel name must be a string");
        return;
    }
    SetReal(result, ChannelIndexByName(curve, ReadString(args, 1)));
}

QN_BUILTIN_HANDLER(F_AnimcurveChannelEvaluate) {
    // Failure gives 0 here, not -1. This also makes result a real, which is why the last line can
    // store into val alone.
    SetReal(result, 0);
    if (argc != 2) [[unlikely]] {
        Error_Report("animcurvechannel_evaluate() - wrong number of arguments");
        return;
    }
    ZKObjectBase* object = ObjectOf(&args[0]);
    if (object == nullptr || object->ObjectKind() != OBJECT_KIND_ANIMCURVE_CHANNEL) [[unlikely]] {
        Error_Report("animcurvechannel_evaluate() - first parameter is not valid animation curve channel");
        return;
    }
    // The position is narrowed to float and passed on without clamping here. Evaluate rebuilds the
    // samples first if the channel or a point has changed, so the first call after an edit costs
    // more than later ones.
    result->val = static_cast<CAnimCurveChannel*>(object)->Evaluate(ReadFloat(args, 1));
}

// The channel starts linear with 16 iterations and no points, and belongs to no curve. A script
// attaches it by assigning the curve's channels property; until then its own reference keeps it
// alive.
QN_BUILTIN_HANDLER(F_AnimcurveChannelNew) { SetObject(result, new CAnimCurveChannel()); }

// Position, value and both handles start at 0; the point affects a channel once it is in an array
// assigned to its points.
QN_BUILTIN_HANDLER(F_AnimcurvePointNew) { SetObject(result, new CCurvePoint()); }

// The number in each row agrees with the argc its handler tests, so change both together.
constexpr BuiltinRow ANIMCURVE_ROWS_LOOKUP[] = {
    {"animcurve_get", F_AnimcurveGet, 1, "curve -> struct|real",
     "an animation curve as a struct, whose channels can be read"},
    {"animcurve_get_channel", F_AnimcurveGetChannel, 2, "curve, channel -> struct|real",
     "a curve's channel, by name or index (-1 when none)"},
    {"animcurve_get_channel_index", F_AnimcurveGetChannelIndex, 2, "curve, name -> real",
     "the index of a curve's channel of that name (-1 when none)"},
    {"animcurve_channel_evaluate", F_AnimcurveChannelEvaluate, 2, "channel, position -> real",
     "a channel's value at a position from 0 to 1"},
};

constexpr BuiltinRow ANIMCURVE_ROWS_MAKE[] = {
    {"animcurve_create", F_AnimcurveCreate, 0, "-> struct|real", "a new empty animation curve"},
    {"animcurve_destroy", F_AnimcurveDestroy, 1, "curve -> real", "frees an animation curve made by animcurve_create"},
    {"animcurve_exists", F_AnimcurveExists, 1, "curve -> real", "1 when the animation curve exists, else 0"},
    {"animcurve_channel_new", F_AnimcurveChannelNew, 0, "-> struct", "a new empty curve channel"},
    {"animcurve_point_new", F_AnimcurvePointNew, 0, "-> struct", "a new curve point"},
};

}  // namespace

void AnimCurve_RegisterLookupBuiltins() { RegisterBuiltins(ANIMCURVE_ROWS_LOOKUP); }
void AnimCurve_RegisterMakeBuiltins() { RegisterBuiltins(ANIMCURVE_ROWS_MAKE); }
// Registers both groups, so a caller uses either this or the two separate functions, not both.
void AnimCurve_RegisterBuiltins() {
    AnimCurve_RegisterLookupBuiltins();
    AnimCurve_RegisterMakeBuiltins();
}
