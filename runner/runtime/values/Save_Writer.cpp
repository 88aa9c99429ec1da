/*
 * Writes a value as a typed stream into any writer, and supplies a writer that collects the bytes
 * in one growing block. A value goes out as its kind word followed by its payload, and arrays
 * recurse through their elements. One walk record travels through the recursion with the arrays
 * now open, the running count of values and whether a limit was already reported. These stop
 * self-containing, too deep or hugely repeated arrays from running on.
 */
#include "runner/runtime/values/Save_Writer.h"

#include <cstring>
#include <vector>

#include "runner/runtime/values/Array.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/values/Value_Read.h"

bool SaveWriter::WriteText(const char* text) {
    if (text == nullptr) text = "";
    return WriteBytes(text, uint32_t(std::strlen(text) + 1));
}

SaveWriter_Memory::~SaveWriter_Memory() { QN_FREE(m_data); }

bool SaveWriter_Memory::WriteBytes(const void* bytes, uint32_t count) {
    if (count == 0) return true;
    // Summed in 64 bits, since a 32-bit sum could wrap and pass as small.
    if (uint64_t(m_size) + count > UINT32_MAX) return false;
    if (m_size + count > m_capacity) {
        // Doubles until the bytes fit: with 60 of 64 bytes used and 100 more to come, 128 is too
        // small for 160, so the block becomes 256.
        uint64_t capacity = m_capacity == 0 ? 64 : uint64_t(m_capacity) * 2;
        while (capacity < uint64_t(m_size) + count) capacity *= 2;
        // Still large enough, as the needed size was checked against the same limit above.
        if (capacity > UINT32_MAX) capacity = UINT32_MAX;
        // The members change only after the block has grown, so a failure leaves the earlier bytes
        // and the size as they were.
        void* grown = QN_REALLOC(m_data, capacity);
        if (grown == nullptr) return false;
        m_data = static_cast<uint8_t*>(grown);
        m_capacity = uint32_t(capacity);
    }
    std::memcpy(m_data + m_size, bytes, count);
    m_size += count;
    return true;
}

namespace {

// Arrays that hold the same array twice, 40 times over, have 2^40 leaves: past this many values in
// one saved value, the arrays still to come are saved empty (reported once), so a save ends in
// bounded time and size.
constexpr int64_t SAVE_MAX_VALUES = int64_t{1} << 22;

struct WriteWalk {
    std::vector<const void*> open;  // the arrays being written, outermost first
    int64_t values = 0;
    // Shared by both limits: whichever is met first is reported, and the other then stays silent.
    bool reported = false;

    void Report(const char* format, long long limit) {
        if (reported) return;
        reported = true;
        Error_Report(format, limit);
    }
};

void WriteValue(SaveWriter* writer, const RValue* value, WriteWalk& walk) {
    std::vector<const void*>& open = walk.open;
    ++walk.values;
    // Tested before the kind word goes out, because the value is written under a different kind.
    if (RValue_Kind(value) == VALUE_ARRAY && value->pArray != nullptr &&
        open.size() >= size_t(SAVE_MAX_ARRAY_DEPTH)) {
        // The reader refuses an array this deep, and with it the whole save: it is saved undefined.
        walk.Report("save: arrays nested more than %lld levels deep are saved as undefined", SAVE_MAX_ARRAY_DEPTH);
        writer->WriteU32(VALUE_UNDEFINED);
        return;
    }
    writer->WriteU32(value->kind);
    switch (RValue_Kind(value)) {
        case VALUE_REAL:
        case VALUE_BOOL:
            writer->WriteF64(value->val);
            break;
        case VALUE_STRING:
            writer->WriteText(value->pRefString != nullptr ? value->pRefString->text : nullptr);
            break;
        case VALUE_ARRAY: {
            const RefDynamicArrayOfRValue* array = value->pArray;
            if (array == nullptr) break;
            bool recursive = false;
            // Only enclosing arrays count as recursion: an array held twice side by side is
            // written in full both times.
            for (const void* a : open) recursive = recursive || a == array;
            if (recursive) {
                writer->WriteS32(0);
                break;
            }
            // Arrays already open still write their remaining elements, as their lengths are in
            // the stream by now; only arrays met from here on become empty.
            if (walk.values > SAVE_MAX_VALUES) {
                walk.Report("save: a value holding more than %lld values is cut short: the rest are saved empty",
                            SAVE_MAX_VALUES);
                writer->WriteS32(0);
                break;
            }
            open.push_back(array);
            writer->WriteS32(array->length);
            for (int32_t i = 0; i < array->length; ++i) WriteValue(writer, &array->elements[i], walk);
            open.pop_back();
            break;
        }
        case VALUE_PTR:
        case VALUE_INT64:
        case VALUE_REF:
            writer->WriteU64(uint64_t(value->v64));
            break;
        case VALUE_INT32:
            writer->WriteS32(value->v32);
            break;
        default:
            break;
    }
}

}  // namespace

void SaveWriter_WriteValue(SaveWriter* writer, const RValue* value) {
    WriteWalk walk;
    WriteValue(writer, value, walk);
}
