/*
 * Reports where two saved state blocks disagree, first as raw bytes and then field by field. Run
 * decodes both blocks into detached instances, pairs them by position and hands each pair to
 * CompareInstances, which goes through the built-in fields in record order and then the variables.
 * Values recurse from CompareValues to CompareContents and on into arrays, objects and their
 * variable maps, with the path string growing at each step. m_seen, shared by the whole walk,
 * holds the addresses of value slots already visited; it ends cycles and exposes differences in
 * sharing. Run clears it once the instances are freed.
 */
#include "runner/rollback/state/Rollback_StateDiff.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/objects/Object_Names.h"
#include "runner/rollback/state/Rollback_StateBytes.h"
#include "runner/rollback/state/Rollback_StateFormat.h"
#include "runner/rollback/state/Rollback_StateRestore.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "runner/sequences/AnimCurve.h"

namespace {

// A bool from a peer's block may hold any real: the int it truncates to, saturated (NaN is 0).
int32_t BoolAsInt(double value) {
    // The range is checked before the cast because converting a NaN or an out-of-range double to
    // int32_t is undefined in C++. In range the fraction is dropped: 2.9 gives 2, and 0.5 gives 0,
    // so a bool holding 0.5 compares equal to one holding 0.
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return int32_t(value);
}

// A missing string and a string without text both count as empty, so strcmp and %s get a real
// pointer. The text still belongs to the value, which must outlive the use of the result.
const char* TextOf(const RValue& v) {
    return v.pRefString != nullptr && v.pRefString->text != nullptr ? v.pRefString->text : "";
}
const char* NameOr(const char* name) { return name != nullptr ? name : ""; }

// What method_get_self answers: the instance's id for an instance, the struct, or undefined.
RValue BoundSelf(const CScriptRef* method) {
    // An unbound method and one whose bound object is null give the same answer, so the report
    // does not tell them apart.
    if (!method->IsBound() || method->m_boundSelf.pObj == nullptr) return RValue_MakeUndefined();
    const ZKObjectBase* self = method->m_boundSelf.pObj;
    // The two sides were read into separate instances, so their pointers differ even when the
    // states agree. The id is what can be compared, and as a real it also keeps the walk from
    // entering the instance's variables through the method.
    if (self->ObjectKind() == OBJECT_KIND_INSTANCE) return RValue_MakeReal(static_cast<const CInstance*>(self)->id);
    return method->m_boundSelf;
}

}  // namespace

// The text is formatted here first and then printed as an argument of "%s", so a percent sign
// inside a game string is not read as a format a second time.
void StateDiff::Line(const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    // vsnprintf writes at most 2047 characters and the terminator; the rest of a longer line, such
    // as one quoting two long strings, is dropped.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Through Printf: the runner's consoles show only what is printed, Output writes nothing.
    m_console->Printf("%s", text);
}

// Only the frame number and the instance section are decoded. The inputs and the random
// generator's state behind them show up in the byte position and the length alone, so a byte
// difference with no later line can come from there, or from values the walk treats as equal.
void StateDiff::Run(const uint8_t* base, size_t baseSize, const uint8_t* rollback, size_t rollbackSize) {
    Line("============= Diff =============\n");
    const size_t shorter = baseSize < rollbackSize ? baseSize : rollbackSize;
    // Stops at the first unequal byte or at the end of the shorter block. Two identical blocks of
    // 500 bytes therefore print position 500, so this line alone does not mean a difference.
    size_t at = 0;
    while (at < shorter && base[at] == rollback[at]) ++at;
    Line("Diff at byte position %d\n", int32_t(at));

    // Each cursor moves forward through its block. The frame number must be taken off first, since
    // the instance reader below expects to start at the instance count.
    StateCursor baseIn(base, baseSize), rollbackIn(rollback, rollbackSize);
    uint64_t baseFrame = 0, rollbackFrame = 0;
    baseIn.U64(&baseFrame);
    rollbackIn.U64(&rollbackFrame);
    if (baseFrame != rollbackFrame)
        Line("Diff in current frame: base: %llu rollback: %llu\n", static_cast<unsigned long long>(baseFrame),
             static_cast<unsigned long long>(rollbackFrame));
    if (baseSize != rollbackSize) Line("Diff in state len: base: %d rollback: %d\n", int32_t(baseSize), int32_t(rollbackSize));

    // Both lists start empty and are handed to RollbackState_FreeDetached on every branch below,
    // including the one where the rollback block is not read at all.
    std::vector<CInstance*> baseInstances, rollbackInstances;
    std::string error;
    if (!RollbackState_ReadInstancesDetached(baseIn, &baseInstances, &error)) {
        Line("Base state unreadable: %s\n", error.c_str());
    } else if (!RollbackState_ReadInstancesDetached(rollbackIn, &rollbackInstances, &error)) {
        Line("Rollback state unreadable: %s\n", error.c_str());
    } else if (baseInstances.size() != rollbackInstances.size()) {
        // With unequal counts nothing is compared. Records are paired by position, so one extra
        // instance near the front would shift each later pair and report unrelated instances as
        // different.
        Line("Diff in number of instances: %d != %d\n", int32_t(baseInstances.size()), int32_t(rollbackInstances.size()));
    } else {
        for (size_t i = 0; i < baseInstances.size(); ++i)
            CompareInstances(int32_t(i), baseInstances[i], rollbackInstances[i]);
    }
    RollbackState_FreeDetached(&baseInstances);
    RollbackState_FreeDetached(&rollbackInstances);
    // The set holds bare addresses of slots inside the instances just freed. Left in place, they
    // could match new slots that get the same memory in a later run, and those would be skipped as
    // already seen.
    m_seen.Clear();
    Line("=========== End Diff ===========\n");
}

// ---- instances ----

void StateDiff::CompareItem(int32_t position, const char* name, const char* label, SavedItem item, const uint8_t* a,
                            const uint8_t* b) {
    // The pointers are plain byte addresses inside the captured structs, so each item is copied
    // into a variable of its own type before comparing. The item type fixes both the width copied
    // and the format used.
    switch (item) {
        case SavedItem::U32: {
            uint32_t x, y;
            std::memcpy(&x, a, 4), std::memcpy(&y, b, 4);
            if (x != y) Line("Instance %d (%s) diff in %s: %u %u\n", position, name, label, x, y);
            break;
        }
        case SavedItem::S32: {
            int32_t x, y;
            std::memcpy(&x, a, 4), std::memcpy(&y, b, 4);
            if (x != y) Line("Instance %d (%s) diff in %s: %d %d\n", position, name, label, x, y);
            break;
        }
        case SavedItem::S16: {
            // The 16-bit values are promoted to int when passed to Line, which is why %d fits
            // them.
            int16_t x, y;
            std::memcpy(&x, a, 2), std::memcpy(&y, b, 2);
            if (x != y) Line("Instance %d (%s) diff in %s: %d %d\n", position, name, label, x, y);
            break;
        }
        case SavedItem::F32: {
            // Floats are compared by value and not by bits: 0.0 and -0.0 count as equal although
            // their bytes differ in the block.
            float x, y;
            std::memcpy(&x, a, 4), std::memcpy(&y, b, 4);
            // A NaN on either side always differs.
            if (!(x == y))
                Line("Instance %d (%s) diff in %s: %f %f\n", position, name, label, double(x), double(y));
            break;
        }
    }
}

// The row offsets are positions inside InstanceFields, so both sides must be captured structs of
// that type, not the packed bytes of a record.
void StateDiff::CompareFields(int32_t position, const char* name, std::span<const SavedFieldEntry> run,
                              const InstanceFields& base, const InstanceFields& rollback) {
    const auto* a = reinterpret_cast<const uint8_t*>(&base);
    const auto* b = reinterpret_cast<const uint8_t*>(&rollback);
    for (const SavedFieldEntry& entry : run) {
        const SavedFieldRow& row = SavedField_Row(entry.field);
        CompareItem(position, name, entry.label, row.item, a + row.offset, b + row.offset);
    }
}

// The object name comes from the base instance. When the two sides have different object indices,
// the lines still carry the base's name.
void StateDiff::CompareInstances(int32_t position, const CInstance* base, const CInstance* rollback) {
    const char* name = Object_GetName(base->object_index);
    // Comparing the captured form leaves out STATE_UNSAVED_FLAGS, so being on a layer or in the
    // collision tree does not show up as a difference.
    const InstanceFields a = StateFields_Capture(*base), b = StateFields_Capture(*rollback);
    // Head, alarms, path and tail are compared in the order the record stores them, so the first
    // line for an instance tends to lie near the first differing byte.
    const InstanceFieldsLayout& layout = StateRecord_Layout();
    CompareFields(position, name, layout.head, a, b);
    for (int32_t alarm = 0; alarm < INSTANCE_ALARM_COUNT; ++alarm)
        if (a.alarms[alarm] != b.alarms[alarm])
            Line("Instance %d (%s) diff in %s: %d %d\n", position, name, STATE_ALARMS_LABEL, a.alarms[alarm],
                 b.alarms[alarm]);
    // The path fields mean something only when both sides have a path record. With a path on one
    // side only, a single line says so, and with none there is nothing to compare.
    if (a.hasPath != 0 && b.hasPath != 0) {
        const auto* pathA = reinterpret_cast<const uint8_t*>(&a.path);
        const auto* pathB = reinterpret_cast<const uint8_t*>(&b.path);
        for (size_t f = 0; f < std::size(INSTANCE_SAVED_PATH); ++f) {
            // The same index picks the row and its label, which relies on the label table having
            // the order of INSTANCE_SAVED_PATH.
            const SavedPathRow& row = INSTANCE_SAVED_PATH[f];
            CompareItem(position, name, StateRecord_PathLabels()[f], row.item, pathA + row.offset, pathB + row.offset);
        }
    } else if (a.hasPath != b.hasPath) {
        Line("Diff in paths %d: orig path exists: %d rollback path exists: %d\n", position, a.hasPath, b.hasPath);
    }
    CompareFields(position, name, layout.tail, a, b);

    // The maps are walked only when both exist; a map present on one side gets one line with 1 for
    // the side that has it.
    const bool baseHas = base->m_members != nullptr, rollbackHas = rollback->m_members != nullptr;
    if (baseHas && rollbackHas)
        CompareVariableMaps(position, name, "varMap", base, rollback);
    else if (baseHas != rollbackHas)
        Line("Diff in varMaps [%d]: orig varMap exists: %u rollback varMap exists: %u\n", position, baseHas ? 1u : 0u,
             rollbackHas ? 1u : 0u);
}

// ---- variables and values ----

void StateDiff::CompareVariableMaps(int32_t position, const char* objectName, const std::string& path,
                                    const ZKObjectBase* base, const ZKObjectBase* rollback) {
    // CompareInstances and CompareObjects have already reported a map missing on one side.
    if (base->m_members == nullptr || rollback->m_members == nullptr) return;
    // The n-th used slot of one table against the n-th of the other.
    auto a = base->m_members->begin(), b = rollback->m_members->begin();
    const auto aEnd = base->m_members->end(), bEnd = rollback->m_members->end();
    // Both iterators advance together, even after an id mismatch. If the slots hold ids 5, 7, 9
    // against 5, 9, then 5 is compared, 7 against 9 gives a variable id line, and 9 against the
    // end gives the element count line and stops.
    for (bool compared = false;; compared = true, ++a, ++b) {
        if (a == aEnd) {
            if (compared && b != bEnd)
                Line("Diff in number of hashmap elements [%d]: orig iter state: %u rollback iter state: %u\n", position,
                     0u, 1u);
            return;
        }
        if (b == bEnd) {
            Line("Diff in number of hashmap elements [%d]: orig iter state: %u rollback iter state: %u\n", position, 1u,
                 0u);
            return;
        }
        // Values under different ids are unrelated, so only the ids are printed and the walk goes
        // on with the next pair of slots.
        if (a->k != b->k) {
            Line("Instance %d (%s) diff in variable ids %s: %d %d\n", position,
                 objectName, path.c_str(), a->k, b->k);
            continue;
        }
        CompareValues(position, objectName, path + "." + Variable_GetName(a->k), *a->v, *b->v);
    }
}

// The references must be to slots that live as long as the walk, because their addresses are the
// keys of m_seen. Arrays and variable maps pass their own storage.
void StateDiff::CompareValues(int32_t position, const char* objectName, const std::string& path, const RValue& base,
                              const RValue& rollback) {
    // The whole kind word is compared first, but the type lies in its low 24 bits. If only the
    // upper bits differ, the line is printed and the contents are still compared; if the type
    // differs, there is nothing comparable left.
    if (base.kind != rollback.kind) {
        Line("Instance %d (%s) diff in kind of rvalues of %s: %d %d\n", position, objectName, path.c_str(),
             int32_t(base.kind), int32_t(rollback.kind));
        if (RValue_Kind(&base) != RValue_Kind(&rollback)) return;
    }
    // Both slots are marked before going deeper, which is what ends a cycle. For a struct in
    // variable s whose member me holds the struct itself, the walk marks s, then me, enters the
    // struct again, finds me marked on both sides and returns.
    const bool baseSeen = m_seen.Contains(&base), rollbackSeen = m_seen.Contains(&rollback);
    if (!baseSeen) m_seen.Insert(&base, 0);
    if (!rollbackSeen) m_seen.Insert(&rollback, 0);
    if (baseSeen && rollbackSeen) return;
    // One side has met this slot before and the other has not. If base variables a and b share one
    // struct with member x, while the rollback holds two equal structs, x is new on both sides
    // under a; under b it is seen in the base only, and the line prints 1 and 0.
    if (baseSeen != rollbackSeen) {
        Line("Instance %d (%s) diff in graph structure: orig instance seen: %u rollback instance seens: %u\n", position,
             objectName, baseSeen ? 1u : 0u, rollbackSeen ? 1u : 0u);
        return;
    }
    CompareContents(position, objectName, path, base, rollback);
}

// Both values must already have the same type, since the switch looks at the base alone and reads
// the same union member from each. CompareValues and the method case in CompareBodies check this
// before calling.
void StateDiff::CompareContents(int32_t position, const char* objectName, const std::string& path, const RValue& base,
                                const RValue& rollback) {
    const char* at = path.c_str();
    switch (RValue_Kind(&base)) {
        case VALUE_REAL: {
            // Compared as the 32-bit floats the instances' own fields are.
            const float x = float(base.val), y = float(rollback.val);
            if (!(x == y)) Line("Instance %d (%s) diff in %s: %f %f\n", position, objectName, at, double(x), double(y));
            return;
        }
        case VALUE_STRING:
            if (std::strcmp(TextOf(base), TextOf(rollback)) != 0)
                Line("Instance %d (%s) diff in %s: %s %s\n", position, objectName, at, TextOf(base), TextOf(rollback));
            return;
        case VALUE_ARRAY: return CompareArrays(position, objectName, path, base, rollback);
        case VALUE_PTR:
        case VALUE_INT64:
        case VALUE_REF:
            // These kinds are compared as the raw 64-bit payload; nothing they may point to is
            // followed.
            if (base.v64 != rollback.v64)
                Line("Instance %d (%s) diff in %s: %lu %lu\n", position, objectName, at, static_cast<unsigned long>(base.v64),
                     static_cast<unsigned long>(rollback.v64));
            return;
        // The type is all these values hold, and it has already been found equal.
        case VALUE_UNDEFINED:
        case VALUE_NULL: return;
        case VALUE_OBJECT: return CompareObjects(position, objectName, path, base.pObj, rollback.pObj);
        case VALUE_INT32:
            if (base.v32 != rollback.v32) Line("Instance %d (%s) diff in %s: %d %d\n", position, objectName, at, base.v32, rollback.v32);
            return;
        case VALUE_BOOL:
            // Compared after truncation, so the line never shows two equal numbers.
            if (BoolAsInt(base.val) != BoolAsInt(rollback.val))
                Line("Instance %d (%s) diff in %s: %d %d\n", position, objectName, at, BoolAsInt(base.val),
                     BoolAsInt(rollback.val));
            return;
        default: Error_Report("Type unknown\n"); return;
    }
}

void StateDiff::CompareArrays(int32_t position, const char* objectName, const std::string& path, const RValue& base,
                              const RValue& rollback) {
    const RefDynamicArrayOfRValue* a = base.pArray;
    const RefDynamicArrayOfRValue* b = rollback.pArray;
    // Two missing arrays agree. With one missing, the line prints 1 for the side that has an array
    // and 0 for the other.
    if (a == nullptr && b == nullptr) return;
    if (a == nullptr || b == nullptr) {
        Line("Instance %d (%s) diff in %s arrays: %d %d\n", position, objectName, path.c_str(), a != nullptr ? 1 : 0,
             b != nullptr ? 1 : 0);
        return;
    }
    // Elements are paired by index, so arrays of different length get one line and their elements
    // are not compared.
    if (a->Length() != b->Length()) {
        Line("Instance %d (%s) diff in %s array lengths: %d %d\n", position, objectName, path.c_str(), a->Length(),
             b->Length());
        return;
    }
    // The index is added to the path, so the third element of variable list is reported as
    // varMap.list[2]. An array shared by two variables is entered twice, but its element slots are
    // already marked the second time and return at once.
    for (int32_t i = 0; i < a->Length(); ++i)
        CompareValues(position, objectName, path + "[" + std::to_string(i) + "]", a->elements[i], b->elements[i]);
}

void StateDiff::CompareObjects(int32_t position, const char* objectName, const std::string& path, ZKObjectBase* base,
                               ZKObjectBase* rollback) {
    if (base == nullptr && rollback == nullptr) return;
    if (base == nullptr || rollback == nullptr) {
        Line("Instance %d (%s) diff in %s ojbs: %d %d\n", position, objectName, path.c_str(), base != nullptr ? 1 : 0,
             rollback != nullptr ? 1 : 0);
        return;
    }
    // The kinds must match before the call below, because CompareBodies picks its casts from the
    // base's kind and applies them to both objects.
    if (base->ObjectKind() != rollback->ObjectKind()) {
        Line("Instance %d (%s) diff in %s kind: %u %u\n", position, objectName, path.c_str(), uint32_t(base->ObjectKind()),
             uint32_t(rollback->ObjectKind()));
        return;
    }
    CompareBodies(position, objectName, path, base, rollback);
    // Variables are compared in addition to the body, so a method or curve that carries members of
    // its own has both parts reported.
    const bool baseHas = base->m_members != nullptr, rollbackHas = rollback->m_members != nullptr;
    if (baseHas && rollbackHas)
        CompareVariableMaps(position, objectName, path + ".varMap", base, rollback);
    else if (baseHas != rollbackHas)
        Line("Instance %d (%s) diff in %s obj varmaps: 0x%x 0x%x\n", position, objectName, path.c_str(), baseHas ? 1u : 0u,
             rollbackHas ? 1u : 0u);
}

// Compares what an object holds besides its variables. Curves call this directly for their
// channels, and channels for their points, so those parts go through neither m_seen nor
// CompareVariableMaps on that route.
void StateDiff::CompareBodies(int32_t position, const char* objectName, const std::string& path, ZKObjectBase* base,
                              ZKObjectBase* rollback) {
    const char* at = path.c_str();
    switch (base->ObjectKind()) {
        case OBJECT_KIND_METHOD: {
            // The bound selves as method_get_self gives them: a temporary, so not a slot to remember.
            const RValue a = BoundSelf(static_cast<const CScriptRef*>(base));
            // Remembering the address of a local would make a later local at the same stack
            // address look seen. Cycles still end: for a struct whose member m is a method bound
            // to that struct, the walk comes back to the slot m, which is marked.
            const RValue b = BoundSelf(static_cast<const CScriptRef*>(rollback));
            if (a.kind != b.kind)
                Line("Instance %d (%s) diff in kind of rvalues of %s: %d %d\n", position, objectName, at, int32_t(a.kind),
                     int32_t(b.kind));
            else
                CompareContents(position, objectName, path, a, b);
            return;
        }
        case OBJECT_KIND_ANIMCURVE: {
            const auto* a = static_cast<const CAnimCurve*>(base);
            const auto* b = static_cast<const CAnimCurve*>(rollback);
            if (std::strcmp(NameOr(a->Name()), NameOr(b->Name())) != 0)
                Line("Instance %d (%s) diff in %s: %s %s\n", position, objectName, at, NameOr(a->Name()), NameOr(b->Name()));
            const int32_t countA = int32_t(a->channels.size()), countB = int32_t(b->channels.size());
            if (countA != countB) Line("Instance %d (%s) diff in %s: %d %d\n", position, objectName, at, countA, countB);
            // Checked before the return on unequal counts, so that a differing channel count does
            // not hide a difference in origin.
            if (a->fromDataFile != b->fromDataFile)
                Line("Instance %d (%s) diff in %s: %d %d\n", position, objectName, at, int32_t(a->fromDataFile),
                     int32_t(b->fromDataFile));
            // Past this point both lists have the same length, so one index is valid for both.
            if (countA != countB) return;
            for (int32_t c = 0; c < countA; ++c)
                if (a->channels[size_t(c)] != nullptr && b->channels[size_t(c)] != nullptr)
                    CompareBodies(position, objectName, path + ".channels[" + std::to_string(c) + "]",
                                  a->channels[size_t(c)], b->channels[size_t(c)]);
            return;
        }
        case OBJECT_KIND_ANIMCURVE_CHANNEL: {
            const auto* a = static_cast<const CAnimCurveChannel*>(base);
            const auto* b = static_cast<const CAnimCurveChannel*>(rollback);
            if (std::strcmp(NameOr(a->Name()), NameOr(b->Name())) != 0)
                Line("Instance %d (%s) diff in %s: %s %s\n", position, objectName, at, NameOr(a->Name()), NameOr(b->Name()));
            const int32_t countA = int32_t(a->points.size()), countB = int32_t(b->points.size());
            // The braced list needs all its pairs to be of one type, so a field added here must be
            // an int32_t like the counts. The three share one message; the printing order is type,
            // iterations, point count.
            for (const auto& [x, y] : {std::pair{a->type, b->type}, std::pair{a->iterations, b->iterations},
                                      std::pair{countA, countB}})
                if (x != y) Line("Instance %d (%s) diff in %s: %d %d\n", position, objectName, at, x, y);
            if (countA != countB) return;
            for (int32_t p = 0; p < countA; ++p)
                if (a->points[size_t(p)] != nullptr && b->points[size_t(p)] != nullptr)
                    CompareBodies(position, objectName, path + ".points[" + std::to_string(p) + "]", a->points[size_t(p)],
                                  b->points[size_t(p)]);
            return;
        }
        case OBJECT_KIND_CURVE_POINT: {
            const auto* a = static_cast<const CCurvePoint*>(base);
            const auto* b = static_cast<const CCurvePoint*>(rollback);
            // Both arrays must list the members in the same order, and the loop bound below must
            // match their length. The line does not name the member, only the point's path and the
            // two values.
            const float x[] = {a->posx, a->value, a->inDx, a->inDy, a->outDx, a->outDy};
            const float y[] = {b->posx, b->value, b->inDx, b->inDy, b->outDx, b->outDy};
            for (int32_t i = 0; i < 6; ++i)
                if (!(x[i] == y[i]))
                    Line("Instance %d (%s) diff in %s: %f %f\n", position, objectName, at, double(x[i]), double(y[i]));
            return;
        }
        default: return;  // no body to compare
    }
}
