// The text form of values: what string(), concatenation with non-strings, error messages and the
// debug output show, and the growable text buffers the runtime builds texts in.
#pragma once

#include <cstdint>

#include "runner/runtime/values/RValue.h"

// The deepest nesting of arrays and structs that the walks over a value follow (its text form, the
// save stream, JSON): a value with this many containers around its innermost part is ordinary
// data, one more is refused with a report. Each level costs a walk a few native frames; this many
// stay well inside the main thread's stack, also in the sanitizer build.
constexpr int32_t VALUE_MAX_DEPTH = 1000;

// A text built piece by piece in a memory-manager block.
struct TextBuffer {
    char* text = nullptr;  // NUL-terminated once anything was appended
    int32_t capacity = 0;  // bytes in the block
    int32_t length = 0;    // bytes used, not counting the NUL
};

// Frees the block and clears the buffer.
void StringBuffer_Free(TextBuffer* buffer);

// Frees its buffer on every exit, also when a script exception unwinds through the owner.
class ScopedTextBuffer {
public:
    ScopedTextBuffer() = default;
    ~ScopedTextBuffer() { StringBuffer_Free(&m_buffer); }
    ScopedTextBuffer(const ScopedTextBuffer&) = delete;
    ScopedTextBuffer& operator=(const ScopedTextBuffer&) = delete;

    TextBuffer* Get() { return &m_buffer; }
    // The text so far; "" when nothing was appended.
    const char* Text() const { return m_buffer.text != nullptr ? m_buffer.text : ""; }

private:
    TextBuffer m_buffer;
};

// Appends the text form of the value; the buffer grows by half again as needed.
void TextBuffer_AppendValue(TextBuffer* buffer, const RValue* v);

// Appends the text form of the value at *cursor inside the block *base of *capacity bytes, growing
// the block (which moves base and cursor) as needed, and keeps the text NUL-terminated. *base may
// start null with a capacity of 0. An unset value reports "STRING argument is unset" and appends
// nothing. Arrays and structs that contain themselves show a quoted recursion warning.
void RValue_AppendText(char** cursor, char** base, int32_t* capacity, const RValue* v);

// The set of arrays and structs whose text is being made, sorted by address; it cuts recursion.
// Entries are removed in the reverse order of insertion, so positions stay valid.
int32_t VisitedSet_Insert(const void* object);
bool VisitedSet_Contains(const void* object);
// Removes the entry at position; a position that does not hold object is logged and ignored.
void VisitedSet_Remove(int32_t position, const void* object);
int32_t VisitedSet_Count();

// Text conversions nest (a struct's toString converts its members); the outermost one empties the
// visited set. Code that makes several conversions that belong together (the keys of one map)
// holds this scope so that they share one visited set.
class TextCallDepthScope {
public:
    TextCallDepthScope();
    ~TextCallDepthScope();
    TextCallDepthScope(const TextCallDepthScope&) = delete;
    TextCallDepthScope& operator=(const TextCallDepthScope&) = delete;
};
int32_t TextForm_CallDepth();
// True once the current text form was cut short (nested too deeply, or grown too long; reported):
// walks of members stop there.
bool TextForm_IsCut();
// Above 0 while the elements of an array or a struct are converted: strings are then quoted.
int32_t TextForm_QuoteDepth();
