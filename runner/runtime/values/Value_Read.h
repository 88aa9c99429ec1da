// Reading typed saves back: the source side of Save_Writer.h, and the reader of the value stream
// that SaveWriter_WriteValue writes (game saves).
//
// Every read checks its bounds: a read that would run past the end reads nothing, answers false
// and leaves the reader failed, with the reason in Error().
#pragma once

#include <cstdint>

#include "runner/runtime/values/RValue.h"
#include "runner/runtime/values/RValue_Text.h"

class SaveReader {
public:
    virtual ~SaveReader() = default;
    // Copies the next count bytes out; false (nothing copied) when fewer are left.
    virtual bool ReadBytes(void* bytes, uint32_t count) = 0;
    // Bytes left to read.
    virtual uint64_t Remaining() const = 0;
    // Reads a text ended by a zero byte; the answer points at the reader's own bytes and stays
    // valid while the reader does. Null (and failed) when no zero comes before the end.
    virtual const char* ReadText() = 0;

    bool ReadS32(int32_t* v) { return ReadBytes(v, sizeof *v); }
    bool ReadU32(uint32_t* v) { return ReadBytes(v, sizeof *v); }
    bool ReadF64(double* v) { return ReadBytes(v, sizeof *v); }
    bool ReadU64(uint64_t* v) { return ReadBytes(v, sizeof *v); }

    // The first reason a read failed; null while every read succeeded.
    const char* Error() const { return m_error; }
    void Fail(const char* reason) {
        if (m_error == nullptr) m_error = reason;
    }

private:
    const char* m_error = nullptr;
};

// Reads a block of memory it does not own.
class SaveReader_Memory final : public SaveReader {
public:
    SaveReader_Memory(const void* data, uint64_t size) : m_data(static_cast<const uint8_t*>(data)), m_size(size) {}

    bool ReadBytes(void* bytes, uint32_t count) override;
    uint64_t Remaining() const override { return m_size - m_position; }
    const char* ReadText() override;
    uint64_t Position() const { return m_position; }

private:
    const uint8_t* m_data;
    uint64_t m_size;
    uint64_t m_position = 0;
};

// The deepest nesting of arrays the stream holds: an array with this many arrays around it is
// refused by the reader, so the writer never writes one.
constexpr int32_t SAVE_MAX_ARRAY_DEPTH = VALUE_MAX_DEPTH;

// Reads one value of the save value stream into result (not released first): the kind word, then the
// payload by kind; arrays come back as new arrays of their elements. False, with result undefined
// and the reader failed, for a stream that ends early, names an unknown kind, claims more array
// elements than bytes are left, or nests arrays deeper than SAVE_MAX_ARRAY_DEPTH. Nothing read is
// trusted as an address: an object value (saved without its object) reads as undefined, and a
// pointer value as an int64 of the same bits.
bool RValue_ReadFromBuffer(RValue* result, SaveReader* reader);
