/*
 * Rebuilds a value tree from a save stream by recursive descent. ReadValue reads a kind word and
 * its payload, and hands arrays to ReadArray, which calls ReadValue again for each element one
 * level deeper. A failure travels up as false while the reason stays in the reader, and the partly
 * built tree stays attached to result, so RValue_ReadFromBuffer can free it in one place.
 */
#include "runner/runtime/values/Value_Read.h"

#include <cstring>

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RefString.h"

namespace {

// Deeper nesting than this is not something the writer makes; refusing it keeps a hostile stream
// from exhausting the stack.
constexpr int32_t MAX_ARRAY_DEPTH = SAVE_MAX_ARRAY_DEPTH;
// The smallest saved value: a kind word alone.
constexpr uint64_t MIN_VALUE_BYTES = 4;

bool IsKnownKind(uint32_t kind) { return kind <= VALUE_REF || kind == VALUE_UNSET; }

bool ReadValue(RValue* result, SaveReader* reader, int32_t depth);

bool ReadArray(RValue* result, SaveReader* reader, int32_t depth) {
    int32_t count = 0;
    if (!reader->ReadS32(&count)) return false;
    // Checked before anything is allocated: with 8 bytes left at most 2 elements can follow, so a
    // count of 3 is refused. The negative test comes first because the cast would turn -1 into a
    // huge number.
    if (count < 0 || uint64_t(count) > reader->Remaining() / MIN_VALUE_BYTES) {
        reader->Fail("array length does not fit the saved data");
        return false;
    }
    if (depth >= MAX_ARRAY_DEPTH) {
        reader->Fail("arrays nested too deeply");
        return false;
    }
    RefDynamicArrayOfRValue* array = Array_Create();
    // Attached before any element is read, so that a later failure leaves the array where the
    // caller's RValue_Free finds it.
    result->pArray = array;
    if (count == 0) return true;
    if (!Array_Grow(array, count)) {
        reader->Fail("out of memory");
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        RValue* element = array->ElementAt(i);
        if (!ReadValue(element, reader, depth + 1)) {
            // The failed element is released here and replaced by a plain number, so freeing the
            // whole array later does not meet a half-read value.
            RValue_Free(element);
            *element = RValue_MakeReal(0);
            return false;
        }
        // The element was filled in place, so the collector has to be told here that array now
        // refers to another array.
        if (RValue_Kind(element) == VALUE_ARRAY) GC_WriteBarrier(array, element->pArray);
    }
    return true;
}

bool ReadValue(RValue* result, SaveReader* reader, int32_t depth) {
    *result = RValue_MakeUndefined();
    uint32_t kindWord = 0;
    if (!reader->ReadU32(&kindWord)) return false;
    const uint32_t kind = kindWord & KIND_MASK;
    if (!IsKnownKind(kind)) {
        reader->Fail("unknown value kind");
        return false;
    }
    result->kind = kind;
    switch (kind) {
        case VALUE_REAL:
        case VALUE_BOOL:
            return reader->ReadF64(&result->val);
        case VALUE_STRING: {
            // Until the text is found the value must not claim to be a string: a failed read would
            // otherwise hand RValue_Free a string kind without a string.
            result->kind = VALUE_UNDEFINED;
            const char* text = reader->ReadText();
            if (text == nullptr) return false;
            RValue_InitString(result, text);
            return true;
        }
        case VALUE_ARRAY:
            return ReadArray(result, reader, depth);
        case VALUE_PTR:
        case VALUE_INT64:
        case VALUE_REF: {
            uint64_t payload = 0;
            if (!reader->ReadU64(&payload)) return false;
            result->v64 = int64_t(payload);
            // An address from outside data points at nothing of this process: only its number is kept.
            if (kind == VALUE_PTR) result->kind = VALUE_INT64;
            return true;
        }
        case VALUE_OBJECT:
            // The stream carries no object, only its kind: a null object value would pass for one.
            result->kind = VALUE_UNDEFINED;
            return true;
        case VALUE_INT32:
            return reader->ReadS32(&result->v32);
        default:
            return true;
    }
}

}  // namespace

bool SaveReader_Memory::ReadBytes(void* bytes, uint32_t count) {
    if (count > Remaining()) {
        Fail("saved data ends early");
        return false;
    }
    // memcpy may not be given a null pointer even for zero bytes, so an empty read skips it.
    if (count > 0) std::memcpy(bytes, m_data + m_position, count);
    m_position += count;
    return true;
}

const char* SaveReader_Memory::ReadText() {
    const uint8_t* start = m_data + m_position;
    const void* end = Remaining() > 0 ? std::memchr(start, 0, Remaining()) : nullptr;
    if (end == nullptr) {
        Fail("saved text has no end");
        return nullptr;
    }
    // The extra 1 steps over the zero byte: the text "ab" read at position 10 leaves the position
    // at 13.
    m_position += uint64_t(static_cast<const uint8_t*>(end) - start) + 1;
    return reinterpret_cast<const char*>(start);
}

bool RValue_ReadFromBuffer(RValue* result, SaveReader* reader) {
    if (reader->Error() != nullptr) {
        *result = RValue_MakeUndefined();
        return false;
    }
    if (ReadValue(result, reader, 0)) return true;
    RValue_Free(result);
    *result = RValue_MakeUndefined();
    return false;
}
