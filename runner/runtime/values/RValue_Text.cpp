#include "runner/runtime/values/RValue_Text.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RefString.h"

namespace {

constexpr int32_t kScratchBlockSize = 256;
constexpr char kRecursiveArray[] = "\"Warning: recursive array found\"";
constexpr char kRecursiveStruct[] = "\"Warning: recursive struct found\"";

int32_t g_callDepth = 0;
int32_t g_quoteDepth = 0;

// Bounds of one text form (from the outermost conversion in). Every level of nesting is a few
// native frames, so a chain thousands deep would overflow the stack; and arrays that hold the same
// array twice, 40 times over, have 2^40 leaves. Past either bound the text is cut short and the
// runtime's reporter says why, once, so the walk ends in bounded time and stack. The depth counts
// the arrays and structs open (a struct's toString converts its members through nested
// conversions of its own): one more than VALUE_MAX_DEPTH is refused, while a plain value inside the
// deepest one allowed (which opens nothing) is still written.
constexpr int32_t TEXT_FORM_MAX_DEPTH = VALUE_MAX_DEPTH;
int32_t g_containersOpen = 0;
constexpr int64_t TEXT_FORM_MAX_BYTES = int64_t{1} << 24;
int64_t g_textBytes = 0;
bool g_textCut = false;

void CutTextForm(const char* format, long long limit) {
    if (g_textCut) return;
    g_textCut = true;
    Error_Report(format, limit);
}

const void** g_visited = nullptr;
int32_t g_visitedCount = 0;
int32_t g_visitedCapacity = 0;

// A text that cannot be held in a 32-bit capacity is treated like a failed allocation: fatal.
[[noreturn]] void TextTooLong() {
    std::fputs("text form too long\n", stderr);
    std::abort();
}

// ---- visited set ----

// First position whose entry's address is greater than object's.
int32_t VisitedUpperBound(const void* object) {
    auto key = reinterpret_cast<uintptr_t>(object);
    int32_t low = 0, high = g_visitedCount;
    while (low < high) {
        int32_t mid = low + (high - low) / 2;
        if (reinterpret_cast<uintptr_t>(g_visited[mid]) <= key)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

void VisitedSet_Clear() { g_visitedCount = 0; }

// Holds an array or struct in the visited set while its text is made, leaving on every exit.
class VisitedEntry {
public:
    explicit VisitedEntry(const void* object) : m_object(object), m_position(VisitedSet_Insert(object)) {}
    ~VisitedEntry() { VisitedSet_Remove(m_position, m_object); }
    VisitedEntry(const VisitedEntry&) = delete;
    VisitedEntry& operator=(const VisitedEntry&) = delete;

private:
    const void* m_object;
    int32_t m_position;
};

struct QuoteDepthScope {
    QuoteDepthScope() { ++g_quoteDepth; }
    ~QuoteDepthScope() { --g_quoteDepth; }
    QuoteDepthScope(const QuoteDepthScope&) = delete;
    QuoteDepthScope& operator=(const QuoteDepthScope&) = delete;
};

struct BlockHolder {
    char* block = nullptr;
    ~BlockHolder() { QN_FREE(block); }
};

// ---- the text cursor ----

struct TextCursor {
    char** cursor;
    char** base;
    int32_t* capacity;

    // counted: how many of the piece's bytes the bound has counted already (see AppendObject).
    void Append(const char* piece, size_t length, int64_t counted = 0) {
        if (g_textCut) return;
        g_textBytes += std::max<int64_t>(static_cast<int64_t>(length) - counted, 0);
        if (g_textBytes > TEXT_FORM_MAX_BYTES) {
            return CutTextForm("text form of a value longer than %lld bytes: cut short", TEXT_FORM_MAX_BYTES);
        }
        int64_t written = *base != nullptr ? *cursor - *base : 0;
        int64_t needed = written + static_cast<int64_t>(length) + 1;
        if (needed > *capacity) {
            int64_t grown = std::max<int64_t>(2 * static_cast<int64_t>(*capacity), needed + 1);
            if (grown > INT32_MAX) TextTooLong();
            *base = static_cast<char*>(*base != nullptr ? QN_REALLOC(*base, grown) : QN_ALLOC(grown));
            *capacity = static_cast<int32_t>(grown);
            *cursor = *base + written;
        }
        std::memcpy(*cursor, piece, length);
        *cursor += length;
        **cursor = '\0';
    }
    void Append(const char* text) { Append(text, std::strlen(text)); }
    void AppendQuoted(const char* text) {
        Append("\"", 1);
        Append(text);
        Append("\"", 1);
    }
};

void AppendReal(TextCursor& out, double d) {
    if (std::isnan(d)) return out.Append("NaN");
    if (std::isinf(d)) return out.Append(d < 0 ? "-inf" : "inf");
    char text[400];  // "%.2f" of the largest double needs 313 bytes
    // Only a value inside the int64 range may be converted: anything beyond it is undefined.
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && d == std::trunc(d))
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(d));
    else
        std::snprintf(text, sizeof text, "%.2f", d);
    out.Append(text);
}

void AppendString(TextCursor& out, const RValue* v) {
    const RefString* record = v->pRefString;
    if (record == nullptr || record->text == nullptr) return;
    if (g_quoteDepth > 0)
        out.AppendQuoted(record->text);
    else
        out.Append(record->text);
}

// How an element is read for its text. Accessor-object elements will give their getter's value
// here once variable access can call them; until then every element is read as it is stored.
const RValue* ArrayElement_ForText(RefDynamicArrayOfRValue* array, int32_t i) { return array->ElementAt(i); }

// Counts an array or struct open while its text is made. Opened() is false, with the text cut
// short and reported, when it lies past the depth bound.
class ContainerScope {
public:
    ContainerScope() { ++g_containersOpen; }
    ~ContainerScope() { --g_containersOpen; }
    ContainerScope(const ContainerScope&) = delete;
    ContainerScope& operator=(const ContainerScope&) = delete;
    bool Opened() const {
        if (g_containersOpen <= TEXT_FORM_MAX_DEPTH) return true;
        CutTextForm("text form of a value nested more than %lld levels deep: cut short", TEXT_FORM_MAX_DEPTH);
        return false;
    }
};

void AppendArray(TextCursor& out, RefDynamicArrayOfRValue* array) {
    ContainerScope container;
    if (!container.Opened()) return;
    QuoteDepthScope quoted;
    if (array == nullptr || VisitedSet_Contains(array)) return out.Append(kRecursiveArray);
    VisitedEntry visiting(array);
    out.Append("[ ");
    // Length and storage are read afresh for each element: a toString run by an element may
    // resize the array.
    for (int32_t i = 0; i < array->length && !g_textCut; ++i) {
        if (i > 0) out.Append(",", 1);
        RValue_AppendText(out.cursor, out.base, out.capacity, ArrayElement_ForText(array, i));
    }
    out.Append(" ]");
}

void AppendObject(TextCursor& out, ZKObjectBase* object) {
    if (object == nullptr) return out.Append("null");
    ContainerScope container;
    if (!container.Opened()) return;
    QuoteDepthScope quoted;
    if (VisitedSet_Contains(object)) return out.Append(kRecursiveStruct);
    VisitedEntry visiting(object);
    const int64_t countedBefore = g_textBytes;
    HeldValue result;
    if (!Object_CallToString(object, &result.value)) return;
    if (RValue_Kind(&result.value) != VALUE_STRING) return;
    const RefString* record = result.value.pRefString;
    if (record == nullptr || record->text == nullptr) return;
    // The text holds what the conversions inside the toString counted already: counting it whole
    // again would count a chain of n structs n times over, and cut an ordinary linked list short.
    out.Append(record->text, std::strlen(record->text), g_textBytes - countedBefore);
}

}  // namespace

// ---- visited set ----

int32_t VisitedSet_Insert(const void* object) {
    if (g_visitedCount == g_visitedCapacity) {
        int32_t grown = g_visitedCapacity < 10 ? 10 : g_visitedCapacity + g_visitedCapacity / 2;
        g_visited = static_cast<const void**>(g_visited != nullptr ? QN_REALLOC(g_visited, grown * sizeof(void*))
                                                                   : QN_ALLOC(grown * sizeof(void*)));
        g_visitedCapacity = grown;
    }
    int32_t position = VisitedUpperBound(object);
    std::memmove(&g_visited[position + 1], &g_visited[position], (g_visitedCount - position) * sizeof(void*));
    g_visited[position] = object;
    ++g_visitedCount;
    return position;
}

bool VisitedSet_Contains(const void* object) {
    int32_t position = VisitedUpperBound(object);
    return position > 0 && g_visited[position - 1] == object;
}

void VisitedSet_Remove(int32_t position, const void* object) {
    if (position < 0 || position >= g_visitedCount || g_visited[position] != object) {
        DebugConsole->Printf("This should not happen\n");
        return;
    }
    std::memmove(&g_visited[position], &g_visited[position + 1], (g_visitedCount - position - 1) * sizeof(void*));
    --g_visitedCount;
}

int32_t VisitedSet_Count() { return g_visitedCount; }

// ---- depths ----

TextCallDepthScope::TextCallDepthScope() {
    if (g_callDepth == 0) {
        VisitedSet_Clear();
        g_textBytes = 0;
        g_textCut = false;
    }
    ++g_callDepth;
}
TextCallDepthScope::~TextCallDepthScope() { --g_callDepth; }

int32_t TextForm_CallDepth() { return g_callDepth; }
bool TextForm_IsCut() { return g_textCut; }
int32_t TextForm_QuoteDepth() { return g_quoteDepth; }

// ---- conversions ----

void RValue_AppendText(char** cursor, char** base, int32_t* capacity, const RValue* v) {
    TextCallDepthScope nested;
    if (g_textCut) return;
    TextCursor out{cursor, base, capacity};
    char text[64];
    switch (RValue_Kind(v)) {
        case VALUE_REAL: AppendReal(out, v->val); break;
        case VALUE_STRING: AppendString(out, v); break;
        case VALUE_ARRAY: AppendArray(out, v->pArray); break;
        case VALUE_PTR:
            if (v->ptr == nullptr) {
                out.Append("null");
            } else {
                // Sixteen upper-case digits, as the runner has always written pointers.
                std::snprintf(text, sizeof text, "%016" PRIXPTR, reinterpret_cast<uintptr_t>(v->ptr));
                out.Append(text);
            }
            break;
        case VALUE_UNDEFINED: out.Append("undefined"); break;
        case VALUE_OBJECT: AppendObject(out, v->pObj); break;
        case VALUE_INT32:
            std::snprintf(text, sizeof text, "%d", v->v32);
            out.Append(text);
            break;
        case VALUE_INT64:
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v->v64));
            out.Append(text);
            break;
        case VALUE_BOOL: out.Append(v->val == 0 ? "0" : "1"); break;
        case VALUE_REF:
            std::snprintf(text, sizeof text, "ref %d", v->v32);
            out.Append(text);
            break;
        case VALUE_UNSET: Error_Report("STRING argument is unset"); break;
        default: break;  // vec3, vec4, vec44, accessor, null, iterator and unknown kinds show nothing
    }
}

void StringBuffer_Free(TextBuffer* buffer) {
    QN_FREE(buffer->text);
    buffer->text = nullptr;
    buffer->capacity = 0;
    buffer->length = 0;
}

void TextBuffer_AppendValue(TextBuffer* buffer, const RValue* v) {
    BlockHolder scratch;
    scratch.block = static_cast<char*>(QN_ALLOC(kScratchBlockSize));
    scratch.block[0] = '\0';
    int32_t scratchCapacity = kScratchBlockSize;
    char* cursor = scratch.block;
    RValue_AppendText(&cursor, &scratch.block, &scratchCapacity, v);
    int64_t textLength = cursor - scratch.block;

    if (static_cast<int64_t>(buffer->capacity) - buffer->length - 1 < textLength + 1) {
        int64_t capacity = buffer->capacity == 0 ? (textLength + 1) * 3 / 2 : buffer->capacity + buffer->capacity / 2;
        int64_t needed = buffer->length + textLength + 1;
        if (capacity < needed) capacity = needed + needed / 2;
        if (capacity > INT32_MAX) TextTooLong();
        auto* grown = static_cast<char*>(QN_ALLOC(capacity));
        if (buffer->text != nullptr) std::memcpy(grown, buffer->text, buffer->length);
        QN_FREE(buffer->text);
        buffer->text = grown;
        buffer->capacity = static_cast<int32_t>(capacity);
    }
    std::memcpy(buffer->text + buffer->length, scratch.block, textLength + 1);
    buffer->length += static_cast<int32_t>(textLength);
}
