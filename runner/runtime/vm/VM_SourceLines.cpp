// Source lines of bytecode: which line of its source text an instruction came from.
//
// Positions count decoded UTF-8 characters. A text's table holds one entry per newline (the
// newline's character index and the number of the line after it), built on the text's first
// lookup and kept. A line that starts with one character and then "#line <file> <n>" renumbers:
// it becomes line n of that file, and the lines after it count on from there.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runner/runtime/support/CHashMap.h"
#include "runner/runtime/vm/VM_Internal.h"
#include "runner/runtime/vm/VM_Listing.h"

namespace {

constexpr size_t LINE_TEXT_BYTES = 256;
constexpr int32_t CACHE_SLOTS = 128;
constexpr long long LINE_NUMBER_LIMIT = 1 << 30;
constexpr const char* LINE_DIRECTIVE = "#line ";

struct LineEntry {
    int64_t index;  // the newline's character index
    int32_t line;   // the number of the line after it
    std::string file;
};

struct SourceLineTable {
    std::vector<LineEntry> entries;
};

// Keyed by the text's address: a text is built into a table once, however often it is asked for.
struct LineCache {
    CHashMap<const void*, SourceLineTable*> tables{CACHE_SLOTS};
    ~LineCache() { Clear(); }
    void Clear() {
        for (auto& entry : tables) delete entry.v;
        tables.Clear();
    }
};

LineCache& Cache() {
    static LineCache cache;
    return cache;
}

// The byte length of the UTF-8 sequence a first byte starts (a stray byte counts as one).
size_t SequenceLength(unsigned char first) {
    if (first < 0xC0) return 1;
    if (first < 0xE0) return 2;
    if (first < 0xF0) return 3;
    return 4;
}

const char* NextCharacter(const char* p, const char* end) {
    return p + std::min<size_t>(SequenceLength(static_cast<unsigned char>(*p)), size_t(end - p));
}

// Reads a directive at p ("#line <file> <n>"): the file and the number, or false.
bool ReadDirective(const char* p, const char* end, std::string* file, int32_t* number) {
    const size_t length = std::strlen(LINE_DIRECTIVE);
    if (size_t(end - p) < length || std::memcmp(p, LINE_DIRECTIVE, length) != 0) return false;
    p += length;
    const char* token = p;
    while (p < end && !std::isspace(static_cast<unsigned char>(*p))) ++p;
    *file = std::string(token, p);
    while (p < end && std::isspace(static_cast<unsigned char>(*p)) && *p != '\n') ++p;
    const long long read = std::strtoll(std::string(p, std::min<const char*>(end, p + 12)).c_str(), nullptr, 10);
    // The text is outside input: a number near the int32 ends must not overflow the count after it.
    *number = int32_t(std::clamp<long long>(read, -LINE_NUMBER_LIMIT, LINE_NUMBER_LIMIT));
    return true;
}

SourceLineTable Build(const char* text) {
    SourceLineTable table;
    const char* end = text + std::strlen(text);
    table.entries.push_back(LineEntry{0, 1, {}});
    int64_t index = 0;
    int32_t line = 1;
    // A directive's file stays the file of every line after it, up to the next directive.
    std::string file;
    for (const char* p = text; p < end; ++index) {
        const char* next = NextCharacter(p, end);
        if (*p == '\n') {
            int32_t number = 0;
            // The directive is recognised one character into its line.
            if (next < end && ReadDirective(NextCharacter(next, end), end, &file, &number)) line = number - 1;
            table.entries.push_back(LineEntry{index, line + 1, file});
            ++line;
        }
        p = next;
    }
    table.entries.push_back(LineEntry{index, line, {}});
    return table;
}

const SourceLineTable& TableOf(const char* source) {
    auto& tables = Cache().tables;
    SourceLineTable* table = tables.FindValue(source, nullptr);
    if (table == nullptr) {
        table = new SourceLineTable(Build(source));
        tables.Insert(source, table);
    }
    return *table;
}

}  // namespace

const SourceLinePair* SourceLines_FindEntry(const uint32_t* debugInfo, int32_t offset) {
    if (debugInfo == nullptr) return nullptr;
    const uint32_t pairs = debugInfo[0] / 2;
    const auto* first = reinterpret_cast<const SourceLinePair*>(debugInfo + 1);
    if (pairs == 0 || first[0].offset > offset) return nullptr;
    // The last pair whose offset is not above the given one.
    const SourceLinePair* after =
        std::upper_bound(first, first + pairs, offset, [](int32_t o, const SourceLinePair& p) { return o < p.offset; });
    return after - 1;
}

int32_t SourceLines_LineOf(const SourceLinePair* pair, const char* source, std::string* fileName) {
    if (pair == nullptr || source == nullptr) return -1;
    const std::vector<LineEntry>& entries = TableOf(source).entries;
    const auto after = std::upper_bound(entries.begin(), entries.end(), int64_t(pair->position),
                                        [](int64_t position, const LineEntry& e) { return position < e.index; });
    const LineEntry& entry = after == entries.begin() ? entries.front() : *(after - 1);
    if (fileName != nullptr && !entry.file.empty()) *fileName = entry.file;
    return entry.line;
}

const char* SourceLines_LineText(const SourceLinePair* pair, const char* source) {
    static char text[LINE_TEXT_BYTES];
    if (pair == nullptr || source == nullptr) return "<unknown source line>";
    const char* end = source + std::strlen(source);
    const char* lineStart = source;
    const char* p = source;
    for (int64_t index = 0; index < pair->position && p < end; ++index) {
        const char* next = NextCharacter(p, end);
        if (next >= end) break;  // the last character stays in its line
        if (*p == '\n') lineStart = next;
        p = next;
    }
    // A newline belongs to the line after it, as in the line table.
    if (p < end && *p == '\n') lineStart = p + 1;
    size_t length = 0;
    while (lineStart + length < end && lineStart[length] != '\n' && length < LINE_TEXT_BYTES - 1) ++length;
    std::memcpy(text, lineStart, length);
    text[length] = '\0';
    return text;
}

void SourceLines_Reset() { Cache().Clear(); }

int32_t VM_LineOf(const uint32_t* debugInfo, const char* source, int32_t offset) {
    return SourceLines_LineOf(SourceLines_FindEntry(debugInfo, offset), source);
}
