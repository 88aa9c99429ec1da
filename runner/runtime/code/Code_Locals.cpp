/*
 * Parses the function chunk's local names into a heap table that replaces the current one only
 * when the whole chunk has been read. A bounds-checked walk over the chunk yields counts and
 * offsets, and each offset is followed into the data file to copy a name. A failure at any depth
 * returns false up to the loader, which frees the partly built table. Neither input buffer is
 * needed after loading, because the table owns its texts.
 */
#include "runner/runtime/code/Code_Locals.h"

#include <cstdio>
#include <cstring>

#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/values/RefString.h"

namespace {

struct LocalsTable {
    CodeLocalsRecord* records = nullptr;
    int32_t count = 0;
};

LocalsTable g_table;

// Also frees a table whose reading stopped midway: records and names not reached are still zero
// from QN_CALLOC, so their pointers are null.
void FreeRecords(CodeLocalsRecord* records, int64_t count) {
    if (records == nullptr) return;
    for (int64_t r = 0; r < count; ++r) {
        CodeLocalsRecord& record = records[r];
        QN_FREE(record.functionName);
        if (record.localNames != nullptr) {
            for (int32_t i = 0; i < record.localCount; ++i) QN_FREE(record.localNames[i]);
            QN_FREE(record.localNames);
        }
    }
    QN_FREE(records);
}

// Reads little-endian u32 values from a byte range, refusing to step past its end.
class BlockReader {
public:
    BlockReader(const uint8_t* bytes, uint64_t size) : m_bytes(bytes), m_size(size) {}
    // The position never passes the size, so the subtraction cannot wrap, while adding a huge n to
    // the position could.
    bool Has(uint64_t n) const { return m_size - m_position >= n; }
    // Checks no bounds itself: callers must first ask Has or Remaining. The memcpy allows a block
    // that is not aligned for u32.
    uint32_t U32() {
        uint32_t v;
        std::memcpy(&v, m_bytes + m_position, sizeof v);
        m_position += sizeof v;
        return v;
    }
    uint64_t Remaining() const { return m_size - m_position; }

private:
    const uint8_t* m_bytes;
    uint64_t m_size;
    uint64_t m_position = 0;
};

struct LoadContext {
    const uint8_t* file;
    uint64_t fileSize;
    std::string* error;

    // Returns false in every case, so a caller can report and leave in one statement.
    bool Fail(const char* format, uint32_t a, uint32_t b = 0) {
        if (error != nullptr) {
            char text[160];
            std::snprintf(text, sizeof text, format, a, b);
            *error = text;
        }
        return false;
    }

    // A copy of the NUL-terminated text at offset (0: none). False when it leaves the file.
    bool CopyName(uint32_t offset, uint32_t record, char** out) {
        *out = nullptr;
        if (offset == 0) return true;
        if (file == nullptr || offset >= fileSize)
            return Fail("Code locals: record %u names text at offset %u outside the data file", record, offset);
        // The search stops at the file's end, which proves there is a NUL before String_Duplicate
        // reads the text without a length.
        const void* end = std::memchr(file + offset, 0, fileSize - offset);
        if (end == nullptr)
            return Fail("Code locals: record %u names text at offset %u that runs past the data file", record,
                        offset);
        *out = String_Duplicate(reinterpret_cast<const char*>(file + offset));
        return true;
    }
};

bool ReadRecord(BlockReader& in, LoadContext& context, uint32_t index, CodeLocalsRecord* record) {
    if (!in.Has(8)) return context.Fail("Code locals: record %u runs past the end of the chunk", index);
    const uint32_t localCount = in.U32();
    const uint32_t nameOffset = in.U32();
    // Each local takes 8 bytes. With 20 bytes left, 20 / 8 gives 2, so a claim of 3 locals is
    // refused before the name array is allocated. Once this holds, the loop below can read without
    // further checks.
    if (localCount > INT32_MAX || in.Remaining() / 8 < localCount)
        return context.Fail("Code locals: record %u claims %u locals past the end of the chunk", index, localCount);
    if (!context.CopyName(nameOffset, index, &record->functionName)) return false;
    record->localCount = int32_t(localCount);
    if (localCount == 0) return true;
    record->localNames = static_cast<char**>(QN_CALLOC(uint64_t(localCount) * sizeof(char*)));
    for (uint32_t i = 0; i < localCount; ++i) {
        in.U32();  // the local's index: not needed here
        // Names copied before a failure stay in the record, and the caller's FreeRecords releases
        // them.
        if (!context.CopyName(in.U32(), index, &record->localNames[i])) return false;
    }
    return true;
}

}  // namespace

bool CodeLocals_Load(const uint8_t* block, uint64_t blockSize, const uint8_t* file, uint64_t fileSize,
                     std::string* error) {
    LoadContext context{file, fileSize, error};
    // A null block of size 0 passes here and is refused below for having no record count.
    if (block == nullptr && blockSize != 0) return context.Fail("Code locals: missing chunk of %u bytes", uint32_t(blockSize));
    BlockReader in(block, blockSize);
    if (!in.Has(4)) return context.Fail("Code locals: chunk of %u bytes has no record count", uint32_t(blockSize));
    const uint32_t count = in.U32();
    // Each record takes at least 8 bytes, so a count the chunk cannot hold is refused before
    // anything is allocated for it.
    if (count > INT32_MAX || in.Remaining() / 8 < count)
        return context.Fail("Code locals: record count %u does not fit the chunk of %u bytes", count,
                            uint32_t(blockSize));
    // A count of 0 is a valid chunk: it loads as an empty table with null records.
    CodeLocalsRecord* records =
        count == 0 ? nullptr : static_cast<CodeLocalsRecord*>(QN_CALLOC(uint64_t(count) * sizeof(CodeLocalsRecord)));
    for (uint32_t r = 0; r < count; ++r) {
        if (!ReadRecord(in, context, r, &records[r])) {
            FreeRecords(records, count);
            return false;
        }
    }
    // Reached only when every record was read, so a failed load leaves the old table untouched.
    // Record pointers from CodeLocals_Get end here.
    CodeLocals_Free();
    g_table.records = records;
    g_table.count = int32_t(count);
    return true;
}

int32_t CodeLocals_Count() { return g_table.count; }

const CodeLocalsRecord* CodeLocals_Get(int32_t index) {
    if (index < 0 || index >= g_table.count) return nullptr;
    return &g_table.records[index];
}

void CodeLocals_Free() {
    FreeRecords(g_table.records, g_table.count);
    // Resetting the table makes a second call harmless and turns later lookups into null.
    g_table = LocalsTable{};
}
