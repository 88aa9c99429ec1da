// A sink for typed binary saves (instance records, game saves), written in order in the byte order
// of the machine (little-endian here).
//
// The buffer layer's buffers implement this interface when they carry a save; SaveWriter_Memory is
// the small growable writer the runner uses on its own.
#pragma once

#include <cstdint>

#include "runner/runtime/values/RValue.h"

class SaveWriter {
public:
    virtual ~SaveWriter() = default;
    // Appends the bytes; false when they do not fit (nothing is written then).
    virtual bool WriteBytes(const void* bytes, uint32_t count) = 0;

    bool WriteS32(int32_t v) { return WriteBytes(&v, sizeof v); }
    bool WriteU32(uint32_t v) { return WriteBytes(&v, sizeof v); }
    bool WriteF32(float v) { return WriteBytes(&v, sizeof v); }
    bool WriteF64(double v) { return WriteBytes(&v, sizeof v); }
    bool WriteU64(uint64_t v) { return WriteBytes(&v, sizeof v); }
    // The text and its terminating zero (a null text as the empty text).
    bool WriteText(const char* text);
};

// Grows as needed in a memory-manager block.
class SaveWriter_Memory final : public SaveWriter {
public:
    SaveWriter_Memory() = default;
    ~SaveWriter_Memory() override;
    SaveWriter_Memory(const SaveWriter_Memory&) = delete;
    SaveWriter_Memory& operator=(const SaveWriter_Memory&) = delete;

    bool WriteBytes(const void* bytes, uint32_t count) override;
    const uint8_t* Data() const { return m_data; }
    uint32_t Size() const { return m_size; }

private:
    uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
};

// The value stream of saves: the kind word (u32), then by kind: real and bool a f64; string the
// text with its zero (empty for a missing record); array the length (s32) and each element in
// this same form (nothing more for a missing array); ptr, int64 and ref the 64-bit payload (u64);
// int32 an s32; other kinds nothing more. An array met again inside itself is written as an
// empty array, so a self-containing array still ends.
void SaveWriter_WriteValue(SaveWriter* writer, const RValue* value);
