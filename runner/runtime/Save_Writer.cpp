/*
 * Writes game values as a flat run of bytes through a SaveWriter, whose WriteBytes decides where
 * they go; the memory writer keeps them in a buffer that grows on demand. SaveWriter_WriteValue
 * starts with an empty stack of open arrays, and WriteValue puts out the kind of a value, then
 * what that kind calls for, calling itself for array elements.
 */
#include "runner/runtime/Save_Writer.h"

#include <cstring>
#include <vector>

#include "runner/runtime/Array.h"
#include "runner/runtime/MemoryManager.h"
#include "runner/runtime/RefString.h"

bool SaveWriter::WriteText(const char* text) {
    if (text == nullptr) text = "";
    // The closing zero is written too: "ab" takes 3 bytes, and null text takes 1.
    return WriteBytes(text, uint32_t(std::strlen(text) + 1));
}

SaveWriter_Memory::~SaveWriter_Memory() { QN_FREE(m_data); }

bool SaveWriter_Memory::WriteBytes(const void* bytes, uint32_t count) {
    if (count == 0) return true;
    // Sizes are 32-bit; this test also keeps the sum on the next line from wrapping.
    if (uint64_t(m_size) + count > UINT32_MAX) return false;
    if (m_size + count > m_capacity) {
        // Doubles until the bytes fit: an empty buffer asked for 100 goes from 64 to 128.
        uint64_t capacity = m_capacity == 0 ? 64 : uint64_t(m_capacity) * 2;
        while (capacity < uint64_t(m_size) + count) capacity *= 2;
        if (capacity > UINT32_MAX) capacity = UINT32_MAX;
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

void WriteValue(SaveWriter* writer, const RValue* value, std::vector<const void*>& open) {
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
            // Only arrays still being written count, so a cycle ends as length 0 while an array
            // met twice side by side is written in full twice.
            for (const void* a : open) recursive = recursive || a == array;
            if (recursive) {
                writer->WriteS32(0);
                break;
            }
            open.push_back(array);
            writer->WriteS32(array->length);
            for (int32_t i = 0; i < array->length; ++i) WriteValue(writer, &array->elements[i], open);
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
    std::vector<const void*> open;
    WriteValue(writer, value, open);
}
