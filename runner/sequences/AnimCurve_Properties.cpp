// The script view of curves, channels and points: accessor properties whose reads and writes go
// through the routines below. Lists are read as new arrays of the objects and replaced whole.
#include <vector>

#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/objects/Property_Object.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/sequences/AnimCurve.h"

namespace {

using namespace qn::builtin;

// InitNativeClass gets the address of one of these slots, so the objects of one kind share one
// prototype. They are plain pointers that own nothing here.
ZKObjectBase* g_curvePrototype = nullptr;
ZKObjectBase* g_channelPrototype = nullptr;
ZKObjectBase* g_pointPrototype = nullptr;

// Getters pass at = 0, while setters pass at = 1 because args[0] then holds the value being
// written. A null argument array or a null entry means the access had no index and concerns the
// whole property.
int64_t IndexOf(RValue** args, int32_t at) { return args != nullptr && args[at] != nullptr ? RValue_ToInt64(args[at]) : PROPERTY_INDEX_WHOLE; }

// True tells the caller to stop: the error is already reported, and result or the field stays as
// it was. Used by the properties that hold a single value.
bool RefuseIndex(int64_t index) {
    if (index == PROPERTY_INDEX_WHOLE) return false;
    Error_Report("trying to index a property which is not an array");
    return true;
}

// The array is new, so a script that replaces its elements leaves the channel or curve alone, but
// the elements are the live objects: writing posx through one changes the real point.
template <typename T>
void ListToArray(RValue* result, const std::vector<T*>& list) {
    ReleaseResult(result);
    RValue_CreateRealArray(result, 0, nullptr);
    // An empty list, or a failed growth, returns here before an element is written. Growing first
    // matters because the loop stores straight into elements without a bounds check.
    if (list.empty() || !Array_Grow(result->pArray, int32_t(list.size()))) return;
    for (size_t i = 0; i < list.size(); ++i) result->pArray->elements[i] = RValue_MakeObject(list[i]);
}

// Valid indexes run from 0 to size - 1: with 3 entries, 2 is read and 3 is reported. Callers must
// handle PROPERTY_INDEX_WHOLE first, since here it would be treated as an ordinary index.
template <typename T>
void ListEntry(RValue* result, const std::vector<T*>& list, int64_t index) {
    // The comparison is made in 64 bits, so a huge index can't wrap into range; the narrowing to
    // int32_t affects the message alone. Result is released after this test, so a bad index leaves
    // it untouched.
    if (index < 0 || index >= int64_t(list.size())) {
        Error_Report("Trying to access entry %d in an array with %d elements", int32_t(index), int32_t(list.size()));
        return;
    }
    ReleaseResult(result);
    *result = RValue_MakeObject(list[size_t(index)]);
}

// A whole array whose every element is an object of the kind; false (with the report made, or
// silently for a value that is not an array) and nothing changed otherwise.
template <typename T>
bool ListFromArray(const RValue* value, int32_t kind, const char* property, const char* invalidArray,
                   const char* entryText, std::vector<T*>* out) {
    if (RValue_Kind(value) != VALUE_ARRAY || value->pArray == nullptr) return false;
    const RefDynamicArrayOfRValue* array = value->pArray;
    // A length without storage would make the loop below read through null.
    if (array->length > 0 && array->elements == nullptr) {
        Error_Report("%s", invalidArray);
        return false;
    }
    // Entries collect in a local list and move to out at the end, so a wrong entry halfway leaves
    // out as it was. Duplicates are accepted, and an empty array gives an empty list with true.
    std::vector<T*> list;
    for (int32_t i = 0; i < array->length; ++i) {
        const RValue* e = &array->elements[i];
        // The order counts: pObj is read after the value is known to be an object, and ObjectKind
        // is called after the null test. The exact kind match is what makes the static_cast below
        // valid.
        if (RValue_Kind(e) != VALUE_OBJECT || e->pObj == nullptr || e->pObj->ObjectKind() != kind) {
            Error_Report("Entry %d in array passed to %s property is not %s", i, property, entryText);
            return false;
        }
        list.push_back(static_cast<T*>(e->pObj));
    }
    *out = std::move(list);
    return true;
}

// Converts a local copy, so the argument's own slot is not handed to the conversion. Callers pass
// the returned text straight on to SetName and don't keep the pointer.
const char* TextOf(const RValue* v) {
    RValue copy = *v;
    return ZKGetString(&copy, 0);
}

// ---- points ----

void PointGet(ZKObjectBase* self, RValue* result, RValue** args, float CCurvePoint::*field) {
    if (RefuseIndex(IndexOf(args, 0))) return;
    SetReal(result, static_cast<CCurvePoint*>(self)->*field);
}

// args[0] is the new value and args[1] the optional index. A real is read directly and other kinds
// go through the conversion. The field is a float, so a script that writes 0.1 reads back about
// 0.100000001.
void PointSet(ZKObjectBase* self, RValue** args, float CCurvePoint::*field) {
    if (RefuseIndex(IndexOf(args, 1))) return;
    auto* point = static_cast<CCurvePoint*>(self);
    point->*field = float(RValue_Kind(args[0]) == VALUE_REAL ? args[0]->val : RValue_ToReal(args[0]));
    // Must follow the write. The point has no link to the channels that hold it; they notice the
    // edit by this new stamp, and without it they would go on evaluating from old samples.
    point->MarkChanged();
}

// The member pointer picks the field, so both coordinates share one getter and one setter.
QN_PROPERTY_ROUTINE(P_PointGetX, ZKObjectBase, self) { PointGet(self, result, args, &CCurvePoint::posx); }
QN_PROPERTY_ROUTINE(P_PointSetX, ZKObjectBase, self) { PointSet(self, args, &CCurvePoint::posx); }
QN_PROPERTY_ROUTINE(P_PointGetValue, ZKObjectBase, self) { PointGet(self, result, args, &CCurvePoint::value); }
QN_PROPERTY_ROUTINE(P_PointSetValue, ZKObjectBase, self) { PointSet(self, args, &CCurvePoint::value); }

// ---- channels ----

QN_PROPERTY_ROUTINE(P_ChannelGetName, ZKObjectBase, self) {
    if (RefuseIndex(IndexOf(args, 0))) return;
    // Name() is null for a channel without a name, so a literal stands in and scripts always read
    // a string.
    const char* name = static_cast<CAnimCurveChannel*>(self)->Name();
    SetString(result, name != nullptr ? name : "");
}
QN_PROPERTY_ROUTINE(P_ChannelSetName, ZKObjectBase, self) {
    if (RefuseIndex(IndexOf(args, 1))) return;
    // No MarkChanged here, unlike for points: the channel's own setters empty the sample table,
    // which forces the rebuild.
    static_cast<CAnimCurveChannel*>(self)->SetName(TextOf(args[0]));
}
QN_PROPERTY_ROUTINE(P_ChannelGetType, ZKObjectBase, self) {
    if (RefuseIndex(IndexOf(args, 0))) return;
    SetReal(result, static_cast<CAnimCurveChannel*>(self)->type);
}
QN_PROPERTY_ROUTINE(P_ChannelSetType, ZKObjectBase, self) {
    if (RefuseIndex(IndexOf(args, 1))) return;
    static_cast<CAnimCurveChannel*>(self)->SetType(RValue_ToInt32(args[0]));
}
QN_PROPERTY_ROUTINE(P_ChannelGetIterations, ZKObjectBase, self) {
    if (RefuseIndex(IndexOf(args, 0))) return;
    SetReal(result, static_cast<CAnimCurveChannel*>(self)->iterations);
}
QN_PROPERTY_ROUTINE(P_ChannelSetIterations, ZKObjectBase, self) {
    if (RefuseIndex(IndexOf(args, 1))) return;
    static_cast<CAnimCurveChannel*>(self)->SetIterations(RValue_ToInt32(args[0]));
}
QN_PROPERTY_ROUTINE(P_ChannelGetPoints, ZKObjectBase, self) {
    auto* channel = static_cast<CAnimCurveChannel*>(self);
    const int64_t index = IndexOf(args, 0);
    // Unlike the single-value properties, a list accepts an index on reading: without one the
    // script gets a whole new array, with one just that point.
    if (index == PROPERTY_INDEX_WHOLE) return ListToArray(result, channel->points);
    ListEntry(result, channel->points, index);
}
QN_PROPERTY_ROUTINE(P_ChannelSetPoints, ZKObjectBase, self) {
    // Single elements can be read but not assigned. To swap one point, a script reads the array,
    // changes it and assigns it back whole.
    if (IndexOf(args, 1) != PROPERTY_INDEX_WHOLE)
        return Error_Report("Can't currently set an individual element of the points property");
    std::vector<CCurvePoint*> points;
    // SetPoints runs after the whole array has passed, so a bad entry keeps the old points. Going
    // through it, not the vector, applies the write barrier the collector relies on.
    if (ListFromArray(args[0], OBJECT_KIND_CURVE_POINT, "points", "Invalid array passed to events property", "a point",
                      &points))
        static_cast<CAnimCurveChannel*>(self)->SetPoints(points);
}

// ---- curves ----

QN_PROPERTY_ROUTINE(P_CurveGetName, ZKObjectBase, self) {
    if (RefuseIndex(IndexOf(args, 0))) return;
    const char* name = static_cast<CAnimCurve*>(self)->Name();
    SetString(result, name != nullptr ? name : "");
}
QN_PROPERTY_ROUTINE(P_CurveSetName, ZKObjectBase, self) {
    if (RefuseIndex(IndexOf(args, 1))) return;
    auto* curve = static_cast<CAnimCurve*>(self);
    curve->SetName(TextOf(args[0]));
    // The returned bool is dropped; the call is made for its side effect, as the check can refresh
    // the curve from its channels before the curve takes its new stamp.
    curve->HasChangedSince(curve->m_changeStamp);
    curve->MarkChanged();
}
QN_PROPERTY_ROUTINE(P_CurveGetChannels, ZKObjectBase, self) {
    auto* curve = static_cast<CAnimCurve*>(self);
    const int64_t index = IndexOf(args, 0);
    if (index == PROPERTY_INDEX_WHOLE) return ListToArray(result, curve->channels);
    ListEntry(result, curve->channels, index);
}
QN_PROPERTY_ROUTINE(P_CurveSetChannels, ZKObjectBase, self) {
    if (IndexOf(args, 1) != PROPERTY_INDEX_WHOLE)
        return Error_Report("Can't currently set an individual element of the channels property");
    std::vector<CAnimCurveChannel*> channels;
    // SetChannels marks the curve changed itself, so no stamp is taken here, in contrast to the
    // name setter.
    if (ListFromArray(args[0], OBJECT_KIND_ANIMCURVE_CHANNEL, "channels", "Invalid array passed to channels property",
                      "an animation curve channel", &channels))
        static_cast<CAnimCurve*>(self)->SetChannels(channels);
}


// Each row gives the script name, the getter and the setter. The row counts are passed as literals
// in AnimCurve_InitScriptClass, so a row added to one of these tables needs its count raised there
// too.
constexpr NativeAccessorRow CURVE_PROPERTIES[] = {
    {"name", P_CurveGetName, P_CurveSetName},
    {"channels", P_CurveGetChannels, P_CurveSetChannels},
};
constexpr NativeAccessorRow CHANNEL_PROPERTIES[] = {
    {"name", P_ChannelGetName, P_ChannelSetName},
    {"type", P_ChannelGetType, P_ChannelSetType},
    {"iterations", P_ChannelGetIterations, P_ChannelSetIterations},
    {"points", P_ChannelGetPoints, P_ChannelSetPoints},
};
// The Bezier handle offsets have no row, so scripts can't reach them through these properties.
constexpr NativeAccessorRow POINT_PROPERTIES[] = {
    {"posx", P_PointGetX, P_PointSetX},
    {"value", P_PointGetValue, P_PointSetValue},
};

}  // namespace

// Kinds other than curve and channel fall into default and get the point accessors, which cast
// self to CCurvePoint. A new class derived from CSequenceBaseClass therefore needs its own case.
void AnimCurve_InitScriptClass(CSequenceBaseClass* object) {
    switch (object->ObjectKind()) {
        case OBJECT_KIND_ANIMCURVE:
            object->InitNativeClass(&g_curvePrototype, "AnimationCurve", "AnimationCurvePrototype", CURVE_PROPERTIES, 2);
            break;
        case OBJECT_KIND_ANIMCURVE_CHANNEL:
            object->InitNativeClass(&g_channelPrototype, "AnimationCurveChannel", "AnimationCurveChannelPrototype",
                                    CHANNEL_PROPERTIES, 4);
            break;
        default:
            object->InitNativeClass(&g_pointPrototype, "CurvePoint", "CurvePointPrototype", POINT_PROPERTIES, 2);
            break;
    }
}

// Clears the pointers without freeing anything. Left set, they would still point at prototypes the
// collector has freed when the next curve object is initialised.
void AnimCurve_ForgetScriptClasses() { g_curvePrototype = g_channelPrototype = g_pointPrototype = nullptr; }
