// The script view of nine-slice settings: accessor properties left, top, right, bottom, enabled
// and tilemode. Only tilemode is an array; the others refuse an index. Every setter but enabled's
// marks the cached tiles stale.
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/objects/Property_Object.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/sprites/NineSlice.h"

namespace {

using namespace qn::builtin;

// Getters look for the index at position 0 and setters at position 1, because a setter's args[0]
// holds the new value. A null list or a null entry means the script named the property without an
// index.
int64_t NineSliceIndex(RValue** args, int32_t at) {
    return args != nullptr && args[at] != nullptr ? RValue_ToInt64(args[at]) : PROPERTY_INDEX_WHOLE;
}

// True means the error is already reported and the caller must stop: a getter then leaves its
// result untouched, and a setter changes nothing.
bool NineSliceRefuseIndex(int64_t index) {
    if (index == PROPERTY_INDEX_WHOLE) return false;
    Error_Report("trying to index a property which is not an array");
    return true;
}

// Indices are compared unsigned, so a negative one is out of range too.
bool ModeIndexFits(int64_t index) {
    // Both callers sort out PROPERTY_INDEX_WHOLE first, so it never arrives here as a number.
    // Indices 0 to 4 pass and may go straight into tileModes; 5 is refused.
    if (uint64_t(index) < uint64_t(NINESLICE_SLOTS)) return true;
    Error_Report("trying to access index %d from an array with %d elements", int32_t(index), int32_t(NINESLICE_SLOTS));
    return false;
}

// The guide is a template argument, so one body serves all four guides while each property still
// gets a routine of its own for the table.
template <int32_t CNineSliceData::*Guide>
void GuideGet(CNineSliceData* self, RValue* result, RValue** args) {
    if (!NineSliceRefuseIndex(NineSliceIndex(args, 0))) SetReal(result, self->*Guide);
}
template <int32_t CNineSliceData::*Guide>
void GuideSet(CNineSliceData* self, RValue** args) {
    if (NineSliceRefuseIndex(NineSliceIndex(args, 1))) return;
    self->*Guide = RValue_ToInt32(args[0]);
    // Cached tiles are matched by size, frame and sprite, not by guides, so without this the next
    // draw could replay tiles cut at the old guides.
    self->MarkStale();
}

QN_PROPERTY_ROUTINE(P_NineSliceGetLeft, CNineSliceData, self) { GuideGet<&CNineSliceData::left>(self, result, args); }
QN_PROPERTY_ROUTINE(P_NineSliceSetLeft, CNineSliceData, self) { GuideSet<&CNineSliceData::left>(self, args); }
QN_PROPERTY_ROUTINE(P_NineSliceGetTop, CNineSliceData, self) { GuideGet<&CNineSliceData::top>(self, result, args); }
QN_PROPERTY_ROUTINE(P_NineSliceSetTop, CNineSliceData, self) { GuideSet<&CNineSliceData::top>(self, args); }
QN_PROPERTY_ROUTINE(P_NineSliceGetRight, CNineSliceData, self) { GuideGet<&CNineSliceData::right>(self, result, args); }
QN_PROPERTY_ROUTINE(P_NineSliceSetRight, CNineSliceData, self) { GuideSet<&CNineSliceData::right>(self, args); }
QN_PROPERTY_ROUTINE(P_NineSliceGetBottom, CNineSliceData, self) { GuideGet<&CNineSliceData::bottom>(self, result, args); }
QN_PROPERTY_ROUTINE(P_NineSliceSetBottom, CNineSliceData, self) { GuideSet<&CNineSliceData::bottom>(self, args); }

QN_PROPERTY_ROUTINE(P_NineSliceGetEnabled, CNineSliceData, self) {
    if (!NineSliceRefuseIndex(NineSliceIndex(args, 0))) SetReal(result, self->enabled ? 1.0 : 0.0);
}
// Switching drawing on or off leaves the cached tiles as they are.
QN_PROPERTY_ROUTINE(P_NineSliceSetEnabled, CNineSliceData, self) {
    if (!NineSliceRefuseIndex(NineSliceIndex(args, 1))) self->enabled = RValue_ToBool(args[0]);
}

QN_PROPERTY_ROUTINE(P_NineSliceGetTileMode, CNineSliceData, self) {
    const int64_t index = NineSliceIndex(args, 0);
    // Without an index the script gets a new array of five reals. Changing that array does not
    // reach tileModes until it is assigned back to the property.
    if (index == PROPERTY_INDEX_WHOLE) {
        double modes[NINESLICE_SLOTS];
        for (int32_t i = 0; i < NINESLICE_SLOTS; ++i) modes[i] = self->tileModes[i];
        // The old value goes first; released after the next line, it would be the new array that
        // is lost.
        ReleaseResult(result);
        RValue_CreateRealArray(result, NINESLICE_SLOTS, modes);
        return;
    }
    if (ModeIndexFits(index)) SetReal(result, self->tileModes[index]);
}

QN_PROPERTY_ROUTINE(P_NineSliceSetTileMode, CNineSliceData, self) {
    const int64_t index = NineSliceIndex(args, 1);
    if (index != PROPERTY_INDEX_WHOLE) {
        // A refused index returns before the store, so the modes and the cached tiles stay as they
        // were.
        if (!ModeIndexFits(index)) return;
        // One slot is stored as given; drawing treats a value it does not know as stretch.
        self->tileModes[index] = RValue_ToInt32(args[0]);
        self->MarkStale();
        return;
    }
    const RValue* value = args[0];
    // Anything but an array is ignored without an error, and the modes stay unchanged.
    if (RValue_Kind(value) != VALUE_ARRAY || value->pArray == nullptr) return;
    const RefDynamicArrayOfRValue* array = value->pArray;
    if (array->length > 0 && array->elements == nullptr) return Error_Report("Invalid array passed to tilemode property");
    // Both length checks come before the loop, so a refused array never changes some of the slots.
    // An array of length 0 ends here too. Elements past the fifth are ignored.
    if (array->length < NINESLICE_SLOTS)
        return Error_Report("Array passed to tilemode property is too small - should have %d elements",
                            int32_t(NINESLICE_SLOTS));
    for (int32_t i = 0; i < NINESLICE_SLOTS; ++i) {
        int32_t mode = RValue_ToInt32(&array->elements[i]);
        // The unsigned comparison catches negative modes as well: -1 becomes 4294967295, which is
        // above 4. Unlike the indexed write, this path replaces an unknown mode with stretch
        // before storing it.
        if (uint32_t(mode) > uint32_t(NINESLICE_HIDE)) {
            MainConsole->Printf("Invalid mode (%d) passed to tilemode property in nineslice, defaulting to stretch mode\n",
                                mode);
            mode = NINESLICE_STRETCH;
        }
        self->tileModes[i] = mode;
    }
    self->MarkStale();
}


// Each row is name, getter, setter. The row count is passed separately in
// NineSlice_InitScriptClass and must change with the table.
constexpr NativeAccessorRow NINESLICE_PROPERTIES[] = {
    {"left", P_NineSliceGetLeft, P_NineSliceSetLeft},
    {"top", P_NineSliceGetTop, P_NineSliceSetTop},
    {"right", P_NineSliceGetRight, P_NineSliceSetRight},
    {"bottom", P_NineSliceGetBottom, P_NineSliceSetBottom},
    {"enabled", P_NineSliceGetEnabled, P_NineSliceSetEnabled},
    {"tilemode", P_NineSliceGetTileMode, P_NineSliceSetTileMode},
};

}  // namespace

void NineSlice_InitScriptClass(CNineSliceData* object, ZKObjectBase** prototype) {
    object->InitNativeClass(prototype, "NineSlice", "NineSlicePrototype", NINESLICE_PROPERTIES, 6);
}
