// The 41 buffer_ built-ins: each reads its arguments, looks the buffer up once ("Illegal Buffer
// Index %d" when it names none) and makes one call into the buffer or the table.
#include <cstdlib>
#include <cstring>

#include "runner/library/buffers/Buffer.h"
#include "runner/library/buffers/Buffer_Async.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/library/buffers/Buffer_Vertex.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/memory/MemoryManager.h"

namespace {

using namespace qn::builtin;

// Null means the report has already been made, so a handler just returns and the script gets
// whatever the handler put in result beforehand.
IBuffer* BufferOrReport(const RValue* args, int i) {
    const int32_t index = ReadInt32(args, i);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) Error_Report("Illegal Buffer Index %d", index);
    return buffer;
}

// The buffer a value names without any report: numbers and number texts only.
IBuffer* BufferNamedBy(const RValue* v) {
    // Each numeric kind is range-checked before it is narrowed to 32 bits, so a large number
    // cannot wrap round to the index of some other buffer. Fractions are cut off: 5.7 names buffer
    // 5. Not-a-number fails both comparisons and names nothing.
    switch (RValue_Kind(v)) {
        case VALUE_REAL:
        case VALUE_BOOL: return v->val >= 0 && v->val < 2147483648.0 ? Buffer_Get(int32_t(v->val)) : nullptr;
        case VALUE_INT32:
        case VALUE_REF: return Buffer_Get(v->v32);
        case VALUE_INT64: return v->v64 >= 0 && v->v64 <= INT32_MAX ? Buffer_Get(int32_t(v->v64)) : nullptr;
        case VALUE_STRING: {
            const char* text = ReadString(v, 0);
            // Empty text must be refused here: strtod would give 0 with the end pointer on the
            // terminator, and the text would name buffer 0.
            if (text == nullptr || *text == '\0') return nullptr;
            char* end = nullptr;
            const double d = std::strtod(text, &end);
            // The whole text has to be a number: "3" names buffer 3, while "3x" names none.
            return *end == '\0' && d >= 0 && d < 2147483648.0 ? Buffer_Get(int32_t(d)) : nullptr;
        }
        default: return nullptr;
    }
}

// The result is set to -1 first, so each refusal below can simply return. The size is read in 64
// bits and checked before the cast, which keeps a huge request from turning into a small buffer.
QN_BUILTIN_HANDLER(F_BufferCreate) {
    SetReal(result, -1);
    const int64_t size = ReadSize(args, 0);
    const int32_t type = ReadInt32(args, 1);
    const int32_t alignment = ReadInt32(args, 2);
    if (size < 0 || size > INT32_MAX) {
        Error_Report("buffer_create: Illegal size %lld", static_cast<long long>(size));
        return;
    }
    if (alignment < 1 || alignment > BUFFER_MAX_ALIGNMENT) {
        Error_Report("buffer_create: Illegal alignment size %d", alignment);
        return;
    }
    SetReal(result, Buffer_Create(int32_t(size), type, alignment));
}

// An index that names no buffer is ignored without a report, so deleting twice does no harm unless
// the slot has been given to a new buffer in between.
QN_BUILTIN_HANDLER(F_BufferDelete) {
    const int32_t index = ReadInt32(args, 0);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) return;
    // Buffer_Free does not look at the user count, so this test is what keeps a buffer alive while
    // a pending load still has to copy into it.
    if (buffer->m_userCount > 0) {
        Error_Report("Cannot delete buffer, it's in use by %d others", buffer->m_userCount);
        return;
    }
    Buffer_Free(index);
}

QN_BUILTIN_HANDLER(F_BufferWrite) {
    SetReal(result, -1);
    IBuffer* buffer = BufferOrReport(args, 0);
    if (buffer == nullptr) return;
    const int32_t dataType = ReadInt32(args, 1);
    // Tries the in-place write for numbers first and falls back to the general Write when that
    // declines, the same two steps as Buffer_Write in the table header, but with the lookup
    // already done.
    SetReal(result, buffer->WriteNumberInPlace(dataType, &args[2]) ? BUFFER_OK : buffer->Write(dataType, &args[2]));
}

// The 0 set here is what a script gets for an illegal index, because Buffer_ReadSlow then reports
// and returns without touching the result.
QN_BUILTIN_HANDLER(F_BufferRead) {
    SetReal(result, 0);
    Buffer_Read(ReadInt32(args, 0), ReadInt32(args, 1), result);
}

QN_BUILTIN_HANDLER(F_BufferPoke) {
    if (IBuffer* b = BufferOrReport(args, 0)) b->Poke(ReadInt32(args, 1), ReadInt32(args, 2), &args[3]);
}

// An illegal index answers undefined here, where buffer_read answers 0.
QN_BUILTIN_HANDLER(F_BufferPeek) {
    SetUndefined(result);
    if (IBuffer* b = BufferOrReport(args, 0)) b->Peek(ReadInt32(args, 1), ReadInt32(args, 2), result);
}

QN_BUILTIN_HANDLER(F_BufferSeek) {
    SetReal(result, -1);
    if (IBuffer* b = BufferOrReport(args, 0)) SetReal(result, b->Seek(ReadInt32(args, 1), ReadInt32(args, 2)));
}

QN_BUILTIN_HANDLER(F_BufferTell) {
    SetReal(result, -1);
    if (IBuffer* b = BufferOrReport(args, 0)) SetReal(result, b->m_position);
}

QN_BUILTIN_HANDLER(F_BufferGetSize) {
    SetReal(result, -1);
    if (IBuffer* b = BufferOrReport(args, 0)) SetReal(result, b->m_size);
}

// This and the next two built-ins look the buffer up with BufferNamedBy, so a value that names no
// buffer gives -1 or false without an error report.
QN_BUILTIN_HANDLER(F_BufferGetType) {
    SetReal(result, -1);
    if (IBuffer* b = BufferNamedBy(&args[0])) SetReal(result, b->m_type);
}

QN_BUILTIN_HANDLER(F_BufferGetAlignment) {
    SetReal(result, -1);
    if (IBuffer* b = BufferNamedBy(&args[0])) SetReal(result, b->m_alignment);
}

QN_BUILTIN_HANDLER(F_BufferExists) {
    SetBool(result, BufferNamedBy(&args[0]) != nullptr);
}

// Takes a data type, not a buffer, so there is no lookup and nothing to report.
QN_BUILTIN_HANDLER(F_BufferSizeof) {
    SetReal(result, Buffer_SizeOfType(ReadInt32(args, 0)));
}

// Hands out the buffer's own memory and not a copy, so the pointer is good no longer than that
// memory is. SetPtr has already given the result its pointer kind; just the address is filled in.
QN_BUILTIN_HANDLER(F_BufferGetAddress) {
    SetPtr(result, nullptr);
    if (IBuffer* b = BufferOrReport(args, 0)) result->ptr = b->m_data;
}

QN_BUILTIN_HANDLER(F_BufferResize) {
    IBuffer* b = BufferOrReport(args, 0);
    if (b == nullptr) return;
    // A size past the 32-bit range does nothing, as a negative one does, rather than wrapping
    // into a small size that would cut the buffer's data.
    const int64_t size = ReadSize(args, 1);
    if (size >= 0 && size <= INT32_MAX) b->Resize(int32_t(size));
}

QN_BUILTIN_HANDLER(F_BufferSetUsedSize) {
    IBuffer* b = BufferOrReport(args, 0);
    if (b == nullptr) return;
    const int32_t size = ReadInt32(args, 1);
    if (size < 0) {
        Error_Report("Illegal size passed to buffer_set_used_size %d", size);
        return;
    }
    // The used size can rise here but not fall, and it stops at the buffer's size. With 10 of 64
    // bytes used, asking for 4 leaves 10, 40 gives 40 and 100 gives 64.
    b->m_usedSize = std::min(std::max(b->m_usedSize, size), b->m_size);
}

QN_BUILTIN_HANDLER(F_BufferFill) {
    // Scripts pass offset, type, value, size, while Fill takes offset, size, type, value; that is
    // why argument 4 comes second.
    if (IBuffer* b = BufferOrReport(args, 0))
        b->Fill(ReadInt32(args, 1), ReadInt32(args, 4), ReadInt32(args, 2), &args[3]);
}

// Answers 0 whether or not the copy was made. Source and destination are looked up directly, not
// with BufferOrReport, so that the message can say which of the two is wrong.
QN_BUILTIN_HANDLER(F_BufferCopy) {
    SetReal(result, 0);
    const int32_t source = ReadInt32(args, 0);
    const int32_t destination = ReadInt32(args, 3);
    IBuffer* from = Buffer_Get(source);
    if (from == nullptr) {
        Error_Report("Illegal Source Buffer Index %d", source);
        return;
    }
    IBuffer* to = Buffer_Get(destination);
    if (to == nullptr) {
        Error_Report("Illegal Destination Buffer Index %d", destination);
        return;
    }
    // Comparing the pointers is enough, since a buffer sits in one slot and equal indices give the
    // same object.
    if (from == to) {
        Error_Report("Source and Destination buffers can't be the same");
        return;
    }
    from->Copy(ReadInt32(args, 1), ReadInt32(args, 2), to, ReadInt32(args, 4));
}

// For an illegal index, or a buffer of size 0, nothing is stored in the result. The region is
// taken from the whole data size, so bytes that were never written count in the digest too.
QN_BUILTIN_HANDLER(F_BufferMd5) {
    if (IBuffer* b = BufferOrReport(args, 0)) b->MD5(result, ReadInt32(args, 1), ReadInt32(args, 2));
}

QN_BUILTIN_HANDLER(F_BufferSha1) {
    if (IBuffer* b = BufferOrReport(args, 0)) b->SHA1(result, ReadInt32(args, 1), ReadInt32(args, 2));
}

QN_BUILTIN_HANDLER(F_BufferCrc32) {
    if (IBuffer* b = BufferOrReport(args, 0)) b->CRC32(result, ReadInt32(args, 1), ReadInt32(args, 2));
}

QN_BUILTIN_HANDLER(F_BufferBase64Encode) {
    if (IBuffer* b = BufferOrReport(args, 0)) b->Base64Encode(result, ReadInt32(args, 1), ReadInt32(args, 2));
}

// The buffer takes a slot only after the text has been decoded. On failure it is deleted while
// still outside the table, so no index is used up and the answer stays -1.
QN_BUILTIN_HANDLER(F_BufferBase64Decode) {
    SetReal(result, -1);
    const char* text = ReadString(args, 0);
    auto* buffer = new Buffer_Standard();
    if (!buffer->Base64Decode(text, 0, -1)) {
        delete buffer;
        return;
    }
    SetReal(result, Buffer_Claim(buffer));
}

// The outcome is not passed on: null text, or text that decodes to no bytes, leaves the buffer
// unchanged and reports nothing.
QN_BUILTIN_HANDLER(F_BufferBase64DecodeExt) {
    IBuffer* b = BufferOrReport(args, 0);
    if (b == nullptr) return;
    const char* text = ReadString(args, 1);
    b->Base64Decode(text, ReadInt32(args, 2), -1);
}

// Offset 0 with size -1 means all used bytes, not the full size: a 1024-byte buffer with 10 bytes
// used makes a 10-byte file. The answer is 0 even when Save fails.
QN_BUILTIN_HANDLER(F_BufferSave) {
    SetReal(result, 0);
    IBuffer* b = BufferOrReport(args, 0);
    if (b == nullptr) return;
    b->Save(ReadString(args, 1), 0, -1);
}

// Offset and size are fitted to the used bytes by Save, so a range that runs over is shortened
// without a report.
QN_BUILTIN_HANDLER(F_BufferSaveExt) {
    IBuffer* b = BufferOrReport(args, 0);
    if (b == nullptr) return;
    const char* name = ReadString(args, 1);
    b->Save(name, ReadInt32(args, 2), ReadInt32(args, 3));
}

// Works like buffer_base64_decode: a slot is claimed only once the file has been read. An empty
// file still gives a buffer. A failure goes to the console as a message and not through
// Error_Report, so the script has to test for -1.
QN_BUILTIN_HANDLER(F_BufferLoad) {
    SetReal(result, -1);
    const char* name = ReadString(args, 0);
    auto* buffer = new Buffer_Standard();
    if (!buffer->Load(name, 0, -1, 0)) {
        delete buffer;
        // The name may be null here, as Load refuses that too, and printing null with %s is
        // undefined.
        DebugConsole->Printf("ERROR!!! :: Failed to open file: %s for buffer_load()\n", name != nullptr ? name : "");
        return;
    }
    SetReal(result, Buffer_Claim(buffer));
}

// Reads the whole file, and the third argument is the place in the buffer. A missing file is not
// reported and leaves the buffer as it was.
QN_BUILTIN_HANDLER(F_BufferLoadExt) {
    IBuffer* b = BufferOrReport(args, 0);
    if (b == nullptr) return;
    const char* name = ReadString(args, 1);
    b->Load(name, 0, -1, ReadInt32(args, 2));
}

QN_BUILTIN_HANDLER(F_BufferLoadPartial) {
    IBuffer* b = BufferOrReport(args, 0);
    if (b == nullptr) return;
    const char* name = ReadString(args, 1);
    // The arguments pass straight through: where to start in the file, how many bytes (negative
    // for the rest), and where to put them in the buffer.
    b->Load(name, ReadInt32(args, 2), ReadInt32(args, 3), ReadInt32(args, 4));
}

// The buffer is not looked up here; its index goes to BufferAsync_Save as it is. The script gets
// the request id to match against the "id" of the later event, or -1 when the save was refused or
// joined an open group.
QN_BUILTIN_HANDLER(F_BufferSaveAsync) {
    SetReal(result, -1);
    const int32_t index = ReadInt32(args, 0);
    const char* name = ReadString(args, 1);
    SetReal(result, BufferAsync_Save(index, name, ReadInt32(args, 2), ReadInt32(args, 3)));
}

QN_BUILTIN_HANDLER(F_BufferLoadAsync) {
    SetReal(result, -1);
    const int32_t index = ReadInt32(args, 0);
    const char* name = ReadString(args, 1);
    SetReal(result, BufferAsync_Load(index, name, ReadInt32(args, 2), ReadInt32(args, 3)));
}

QN_BUILTIN_HANDLER(F_BufferGroupBegin) {
    BufferAsync_GroupBegin(ReadString(args, 0));
}

QN_BUILTIN_HANDLER(F_BufferGroupEnd) {
    SetReal(result, -1);
    SetReal(result, BufferAsync_GroupEnd());
}

// An option name that is not a string is passed on as null instead of being converted. The value
// stays an RValue because how it is read depends on the option.
QN_BUILTIN_HANDLER(F_BufferGroupOption) {
    SetReal(result, 0);
    const char* option = RValue_Kind(&args[0]) == VALUE_STRING ? ReadString(args, 0) : nullptr;
    SetReal(result, BufferAsync_GroupOption(option, &args[1]));
}

QN_BUILTIN_HANDLER(F_BufferGetSurface) {
    IBuffer* b = BufferOrReport(args, 0);
    if (b == nullptr) return;
    const int32_t surface = ReadInt32(args, 1);
    if (!Buffer_SurfaceServices().exists(surface)) {
        Error_Report("surface does not exist %d", surface);
        return;
    }
    // GetSurface takes no offset, so the position is moved to the requested place first. The
    // buffer's position is therefore changed by this built-in, unlike with buffer_peek or
    // buffer_poke.
    b->Seek(BUFFER_SEEK_START, ReadInt32(args, 2));
    b->GetSurface(surface);
}

QN_BUILTIN_HANDLER(F_BufferSetSurface) {
    IBuffer* b = BufferOrReport(args, 0);
    if (b == nullptr) return;
    const int32_t surface = ReadInt32(args, 1);
    // The surface is checked before the buffer is asked to do anything, as in buffer_get_surface.
    // SetSurface takes the offset itself, so no Seek is needed.
    if (!Buffer_SurfaceServices().exists(surface)) {
        Error_Report("surface does not exist %d", surface);
        return;
    }
    b->SetSurface(surface, ReadInt32(args, 2));
}

// A compressed or inflated block becomes a new buffer of the source's type and alignment.
void ClaimBlock(RValue* result, IBuffer* source, uint8_t* block, uint32_t length) {
    // Both callers set the result to -1 beforehand, so returning early reports the failure. This
    // function owns the block from its first line and must free it on each path that does not hand
    // it to a buffer.
    if (block == nullptr || length == 0) {
        QN_FREE(block);
        return;
    }
    if (length > uint32_t(INT32_MAX)) {
        QN_FREE(block);
        return;
    }
    // Ownership is passed on with true, so a standard buffer keeps working on this very block and
    // it must not be freed here. A fast buffer does not take it over, which is why the next line
    // treats that type apart.
    const int32_t index = Buffer_CreateFromMemory(block, int32_t(length), true, source->m_type, source->m_alignment);
    if (source->m_type == BUFFER_FAST) QN_FREE(block);  // a fast buffer copied it in
    SetReal(result, index);
}

// The source buffer is left unchanged. An empty used region gives no block and so ends as -1, the
// same as a zlib failure.
QN_BUILTIN_HANDLER(F_BufferCompress) {
    SetReal(result, -1);
    IBuffer* b = Buffer_Get(ReadInt32(args, 0));
    if (b == nullptr) {
        Error_Report("Error in buffer_compress(): Illegal Buffer Index");
        return;
    }
    uint32_t length = 0;
    uint8_t* block = b->Compress(ReadInt32(args, 1), ReadInt32(args, 2), &length);
    ClaimBlock(result, b, block, length);
}

// There is no offset or size to choose: the zlib stream has to begin at the buffer's first byte.
// Bytes that are not a complete stream give -1.
QN_BUILTIN_HANDLER(F_BufferDecompress) {
    SetReal(result, -1);
    IBuffer* b = Buffer_Get(ReadInt32(args, 0));
    if (b == nullptr) {
        Error_Report("Error in buffer_decompress(): Illegal Buffer Index");
        return;
    }
    uint32_t length = 0;
    uint8_t* block = b->Decompress(&length);
    ClaimBlock(result, b, block, length);
}

// All checks and reports are made in BufferVertex_Create, which answers -1 for each refusal; the
// same holds for the _ext form below.
QN_BUILTIN_HANDLER(F_BufferCreateFromVertexBuffer) {
    SetReal(result, -1);
    SetReal(result, BufferVertex_Create(ReadInt32(args, 0), ReadInt32(args, 1), ReadInt32(args, 2)));
}

QN_BUILTIN_HANDLER(F_BufferCreateFromVertexBufferExt) {
    SetReal(result, -1);
    SetReal(result, BufferVertex_CreateExt(ReadInt32(args, 0), ReadInt32(args, 1), ReadInt32(args, 2),
                                           ReadInt32(args, 3), ReadInt32(args, 4)));
}

QN_BUILTIN_HANDLER(F_BufferCopyFromVertexBuffer) {
    BufferVertex_CopyInto(ReadInt32(args, 0), ReadInt32(args, 1), ReadInt32(args, 2), ReadInt32(args, 3),
                          ReadInt32(args, 4));
}

// The number in each Guarded row equals the count of arguments in its signature text and is one
// more than the highest args index its handler reads. Change all three together. The group-end row
// takes no arguments and is written out as a plain row.
constexpr BuiltinRow BUFFER_ROWS[] = {
    Guarded<3, F_BufferCreate>("buffer_create", "size, type, alignment -> real",
        "a new buffer's id (type buffer_fixed, buffer_grow, buffer_wrap or buffer_fast)"),
    Guarded<1, F_BufferDelete>("buffer_delete", "buffer -> none", "frees the buffer"),
    Guarded<3, F_BufferWrite>("buffer_write", "buffer, type, value -> real",
        "writes the value as that data type at the buffer's position and moves past it (0 on success)"),
    Guarded<2, F_BufferRead>("buffer_read", "buffer, type -> any",
        "reads a value of that data type at the buffer's position and moves past it"),
    Guarded<4, F_BufferPoke>("buffer_poke", "buffer, offset, type, value -> none",
        "writes a value of that data type at an offset, leaving the position"),
    Guarded<3, F_BufferPeek>("buffer_peek", "buffer, offset, type -> any",
        "reads a value of that data type at an offset, leaving the position"),
    Guarded<3, F_BufferSeek>("buffer_seek", "buffer, base, offset -> real",
        "moves the position from the start, the position or the end (buffer_seek_*); answers it"),
    Guarded<1, F_BufferTell>("buffer_tell", "buffer -> real", "the buffer's position in bytes"),
    Guarded<1, F_BufferGetSize>("buffer_get_size", "buffer -> real", "the buffer's size in bytes"),
    Guarded<1, F_BufferGetType>("buffer_get_type", "buffer -> real", "the buffer's type (buffer_fixed and kin)"),
    Guarded<1, F_BufferGetAlignment>("buffer_get_alignment", "buffer -> real", "the buffer's alignment in bytes"),
    Guarded<1, F_BufferExists>("buffer_exists", "buffer -> bool", "true when a buffer has that id"),
    Guarded<1, F_BufferSizeof>("buffer_sizeof", "type -> real", "the size in bytes of a data type (buffer_u8 and kin)"),
    Guarded<1, F_BufferGetAddress>("buffer_get_address", "buffer -> pointer",
        "where the buffer's bytes are in memory, for extensions"),
    Guarded<2, F_BufferResize>("buffer_resize", "buffer, size -> none",
        "gives the buffer a new size, keeping what fits"),
    Guarded<2, F_BufferSetUsedSize>("buffer_set_used_size", "buffer, size -> none",
        "sets how many bytes of the buffer are in use"),
    Guarded<5, F_BufferFill>("buffer_fill", "buffer, offset, type, value, size -> none",
        "writes the value over and over from an offset for size bytes"),
    Guarded<5, F_BufferCopy>("buffer_copy", "source, offset, size, destination, destination_offset -> real",
        "copies bytes from one buffer into another (answers 0)"),
    Guarded<3, F_BufferMd5>("buffer_md5", "buffer, offset, size -> string",
        "the MD5 digest of bytes of the buffer, in hex"),
    Guarded<3, F_BufferSha1>("buffer_sha1", "buffer, offset, size -> string",
        "the SHA-1 digest of bytes of the buffer, in hex"),
    Guarded<3, F_BufferCrc32>("buffer_crc32", "buffer, offset, size -> real", "the CRC-32 of bytes of the buffer"),
    Guarded<3, F_BufferBase64Encode>("buffer_base64_encode", "buffer, offset, size -> string",
        "bytes of the buffer as base64 text"),
    Guarded<1, F_BufferBase64Decode>("buffer_base64_decode", "text -> real",
        "a new buffer holding the bytes of base64 text (-1 when it is none)"),
    Guarded<3, F_BufferBase64DecodeExt>("buffer_base64_decode_ext", "buffer, text, offset -> none",
        "writes the bytes of base64 text into the buffer at an offset"),
    Guarded<2, F_BufferSave>("buffer_save", "buffer, filename -> none",
        "writes the whole buffer to a file in the save area"),
    Guarded<4, F_BufferSaveExt>("buffer_save_ext", "buffer, filename, offset, size -> none",
        "writes bytes of the buffer to a file in the save area"),
    Guarded<1, F_BufferLoad>("buffer_load", "filename -> real",
        "a new buffer holding a file's bytes (-1 when it cannot be read)"),
    Guarded<3, F_BufferLoadExt>("buffer_load_ext", "buffer, filename, offset -> none",
        "reads a file into the buffer at an offset"),
    Guarded<5, F_BufferLoadPartial>("buffer_load_partial", "buffer, filename, file_offset, size, offset -> none",
        "reads part of a file into the buffer at an offset"),
    Guarded<4, F_BufferSaveAsync>("buffer_save_async", "buffer, filename, offset, size -> real",
        "starts writing bytes of the buffer to a file; an async save-load event follows"),
    Guarded<4, F_BufferLoadAsync>("buffer_load_async", "buffer, filename, offset, size -> real",
        "starts reading a file into the buffer; an async save-load event follows"),
    Guarded<1, F_BufferGroupBegin>("buffer_async_group_begin", "group -> none",
        "begins a group of async saves and loads in a folder of that name"),
    {"buffer_async_group_end", F_BufferGroupEnd, 0, "-> real", "ends the group and starts it; its one event follows"},
    Guarded<2, F_BufferGroupOption>("buffer_async_group_option", "option, value -> real",
        "sets an option of the group being built"),
    Guarded<3, F_BufferGetSurface>("buffer_get_surface", "buffer, surface, offset -> none",
        "copies a surface's pixels into the buffer"),
    Guarded<3, F_BufferSetSurface>("buffer_set_surface", "buffer, surface, offset -> none",
        "copies pixels from the buffer onto a surface"),
    Guarded<3, F_BufferCompress>("buffer_compress", "buffer, offset, size -> real",
        "a new buffer holding bytes of this one compressed with zlib (-1 on failure)"),
    Guarded<1, F_BufferDecompress>("buffer_decompress", "buffer -> real",
        "a new buffer holding this zlib-compressed buffer's bytes (-1 when they are none)"),
    Guarded<3, F_BufferCreateFromVertexBuffer>("buffer_create_from_vertex_buffer", "vertex_buffer, type, alignment -> real",
        "a new buffer holding a vertex buffer's bytes"),
    Guarded<5, F_BufferCreateFromVertexBufferExt>("buffer_create_from_vertex_buffer_ext", "vertex_buffer, type, alignment, first, count -> real",
        "a new buffer holding some of a vertex buffer's vertices"),
    Guarded<5, F_BufferCopyFromVertexBuffer>("buffer_copy_from_vertex_buffer", "vertex_buffer, first, count, buffer, offset -> none",
        "copies vertices of a vertex buffer into the buffer at an offset"),
};

}  // namespace

// Taking and releasing the frame lock guards nothing here; it makes sure the locks exist before
// any script can reach the built-ins.
void Buffer_RegisterBuiltins() {
    Buffer_FrameLock();  // makes both locks
    Buffer_FrameUnlock();
    RegisterBuiltins(BUFFER_ROWS);
}
