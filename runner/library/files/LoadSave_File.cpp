/*
 * Turns a path or a text into a handle whose bytes all sit in one grow buffer, then runs reads,
 * writes, seeks and end tests on that buffer's position. LoadSave_FOpen copies the content in,
 * picks the starting position and, for writing modes, stores the name and flag that
 * LoadSave_FClose checks before saving. A handle must end in LoadSave_FClose, which frees name,
 * buffer and handle together. Apart from LoadSave_FClose, the functions that take a handle use it
 * without a null test.
 */
#include "runner/library/files/LoadSave_File.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runner/library/buffers/Buffer.h"
#include "runner/library/files/File_Area.h"
#include "runner/runtime/memory/MemoryManager.h"

namespace {

// The copy comes from QN_ALLOC because LoadSave_FClose releases the name with QN_FREE; n + 1 takes
// the terminator along.
char* CopyText(const char* text) {
    const size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(QN_ALLOC(n + 1));
    std::memcpy(copy, text, n + 1);
    return copy;
}

LoadSaveFile* NewHandle(int32_t size) {
    auto* file = new LoadSaveFile{new Buffer_Standard(size, BUFFER_GROW, 1), 0, nullptr, 0};
    return file;
}

bool IsBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Characters that can belong to a number's text: digits, signs, points, exponents, hexadecimal
// digits and the letters of inf, infinity and nan.
bool MayBeNumber(uint8_t c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

LoadSaveFile* LoadSave_FOpen(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) return nullptr;
    const bool append = std::strchr(mode, 'a') != nullptr;
    const bool reads = append || std::strchr(mode, 'r') != nullptr;
    // A plain "w" leaves reads false, so old content is not loaded and the close replaces it; "r+"
    // both loads and writes back.
    const bool writes = append || std::strchr(mode, 'w') != nullptr || std::strchr(mode, '+') != nullptr;
    const bool text = std::strchr(mode, 't') != nullptr;
    LoadSaveFile* file = nullptr;
    int32_t loaded = 0;
    if (reads) {
        int32_t length = 0;
        uint8_t* content = LoadSave_ReadBundleFile(path, &length);
        if (content == nullptr) content = LoadSave_ReadSaveFile(path, &length);
        if (content != nullptr) {
            file = NewHandle(length);
            if (length > 0) std::memcpy(file->buffer->m_data, content, size_t(length));
            loaded = length;
            // Only the position moves: the three mark bytes stay in the buffer and are still there
            // for a write-back.
            if (text && length >= 3 && std::memcmp(content, "\xEF\xBB\xBF", 3) == 0) file->buffer->m_position = 3;
            QN_FREE(content);
        }
    }
    if (writes) {
        // The file is written at close; one that could never be written there is no file now.
        if (!File_CanWriteAt(path)) {
            // The handle has no name and no write-back flag yet, so this close frees it without
            // saving; it is null when nothing was loaded.
            LoadSave_FClose(file);
            return nullptr;
        }
        if (file == nullptr) file = NewHandle(0);
        else if (append) file->buffer->Seek(BUFFER_SEEK_END, 0);
        IBuffer* b = file->buffer;
        // The memcpy above bypasses the buffer's own write calls, so the used size is raised by
        // hand: a 10-byte file opened with "rw" stands at position 0 but gets at least 10. The
        // outer min keeps it within the buffer's size.
        b->m_usedSize = std::min(std::max({b->m_usedSize, b->m_position, loaded}), b->m_size);
        file->fileName = CopyText(path);
        file->writeBack = 1;
    }
    if (file != nullptr) file->textMode = text ? 1 : 0;
    return file;
}

LoadSaveFile* LoadSave_FOpenText(const char* text) {
    const size_t n = text != nullptr ? std::strlen(text) : 0;
    LoadSaveFile* file = NewHandle(int32_t(std::min<size_t>(n, INT32_MAX)));
    if (n > 0) std::memcpy(file->buffer->m_data, text, size_t(file->buffer->m_size));
    file->textMode = 1;
    return file;
}

void LoadSave_FClose(LoadSaveFile* file) {
    if (file == nullptr) return;
    // The save needs both name and buffer, so it comes before they are freed.
    if (file->writeBack != 0 && file->fileName != nullptr) file->buffer->Save(file->fileName, 0, -1);
    QN_FREE(file->fileName);
    delete file->buffer;
    delete file;
}

int32_t LoadSave_FRead(LoadSaveFile* file, void* destination, int32_t elementSize, int32_t count) {
    return file->buffer->ReadBlock(destination, elementSize, count);
}

int32_t LoadSave_FWrite(LoadSaveFile* file, const void* source, int32_t elementSize, int32_t count) {
    return file->buffer->WriteBlock(source, elementSize, count);
}

int32_t LoadSave_FGetC(LoadSaveFile* file) {
    IBuffer* b = file->buffer;
    if (b->m_position < 0 || b->m_position >= b->m_size) {
        // The position may pass the size, but stops at INT32_MAX instead of overflowing. A stored
        // byte 255 gives the same answer as the end, so only LoadSave_FEof tells them apart.
        if (b->m_position < INT32_MAX) ++b->m_position;
        return 255;
    }
    return b->m_data[b->m_position++];
}

int32_t LoadSave_FPuts(LoadSaveFile* file, const char* text) {
    if (text == nullptr || *text == '\0') return 0;
    std::string widened;
    for (const char* p = text; *p != '\0'; ++p) {
        // The p == text test comes first so that p[-1] is not read before the text. "a\nb" becomes
        // four bytes, while "a\r\nb" stays as it is.
        if (*p == '\n' && (p == text || p[-1] != '\r')) widened += '\r';
        widened += *p;
    }
    return LoadSave_FWrite(file, widened.data(), 1, int32_t(std::min<size_t>(widened.size(), INT32_MAX)));
}

int32_t LoadSave_FReadReal(LoadSaveFile* file, double* out) {
    IBuffer* b = file->buffer;
    *out = 0;
    if (b->m_position < 0) return 0;
    int32_t at = b->m_position;
    while (at < b->m_size && IsBlank(b->m_data[at])) ++at;
    // The blanks stay consumed even when no number follows.
    b->m_position = at;
    if (at >= b->m_size) return 0;
    int32_t end = at;
    while (end < b->m_size && MayBeNumber(b->m_data[end])) ++end;
    // strtod needs a terminated string, which the buffer does not promise, so the run of possible
    // characters is copied. For " 12.5abc" the copy is "12.5abc", strtod stops after 4 characters,
    // the position becomes 5 and the answer is 4, without the blank.
    const std::string candidate(reinterpret_cast<const char*>(b->m_data) + at, size_t(end - at));
    char* stop = nullptr;
    const double value = std::strtod(candidate.c_str(), &stop);
    const int32_t used = int32_t(stop - candidate.c_str());
    if (used == 0) return 0;
    *out = value;
    b->m_position = at + used;
    return used;
}

int32_t LoadSave_FSeek(LoadSaveFile* file, int32_t offset, int32_t whence) {
    if (whence < 0 || whence > 2) return file->buffer->m_position;
    return file->buffer->Seek(whence, offset);
}

int32_t LoadSave_FTell(const LoadSaveFile* file) { return file->buffer->m_position; }
int32_t LoadSave_FSize(const LoadSaveFile* file) { return file->buffer->m_size; }
bool LoadSave_FEof(const LoadSaveFile* file) { return file->buffer->m_position >= file->buffer->m_size; }

bool LoadSave_FEoln(const LoadSaveFile* file) {
    const IBuffer* b = file->buffer;
    if (b->m_position < 0 || b->m_position >= b->m_size) return true;
    const uint8_t c = b->m_data[b->m_position];
    return c == '\r' || c == '\n';
}
