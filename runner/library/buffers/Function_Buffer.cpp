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

IBuffer* BufferOrReport(const RValue* args, int i) {
    const int32_t index = ReadInt32(args, i);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) Error_Report("Illegal Buffer Index %d", index);
    return buffer;
}

// The buffer a value names without any report: numbers and number texts only.
IBuffer* BufferNamedBy(const RValue* v) {
    switch (RValue_Kind(v)) {
        case VALUE_REAL:
        case VALUE_BOOL: return v->val >= 0 && v->val < 2147483648.0 ? Buffer_Get(int32_t(v->val)) : nullptr;
        case VALUE_INT32:
        case VALUE_REF: return Buffer_Get(v->v32);
        case VALUE_INT64: return v->v64 >= 0 && v->v64 <= INT32_MAX ? Buffer_Get(int32_t(v->v64)) : nullptr;
        case VALUE_STRING: {
            const char* text = ReadString(v, 0);
            if (text == nullptr || *text == '\0') return nullptr;
            char* end = nullptr;
            const double d = std::strtod(text, &end);
            return *end == '\0' && d >= 0 && d < 2147483648.0 ? Buffer_Get(int32_t(d)) : nullptr;
        }
        default: return nullptr;
    }
}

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

QN_BUILTIN_HANDLER(F_BufferDelete) {
    const int32_t index = ReadInt32(args, 0);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) return;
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
    SetReal(result, buffer->WriteNumberInPlace(dataType, &args[2]) ? BUFFER_OK : buffer->Write(dataType, &args[2]));
}

QN_BUILTIN_HANDLER(F_BufferRead) {
    SetReal(result, 0);
    Buffer_Read(ReadInt32(args, 0), ReadInt32(args, 1), result);
}

QN_BUILTIN_HANDLER(F_BufferPoke) {
    if (IBuffer* b = BufferOrReport(args, 0)) b->Poke(ReadInt32(args, 1), ReadInt32(args, 2), &args[3]);
}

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

QN_BUILTIN_HANDLER(F_BufferSizeof) {
    SetReal(result, Buffer_SizeOfType(ReadInt32(args, 0)));
}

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
    b->m_usedSize = std::min(std::max(b->m_usedSize, size), b->m_size);
}

QN_BUILTIN_HANDLER(F_BufferFill) {
    if (IBuffer* b = BufferOrReport(args, 0))
        b->Fill(ReadInt32(args, 1), ReadInt32(args, 4), ReadInt32(args, 2), &args[3]);
}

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
    if (from == to) {
        Error_Report("Source and Destination buffers can't be the same");
        return;
    }
    from->Copy(ReadInt32(args, 1), ReadInt32(args, 2), to, ReadInt32(args, 4));
}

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

QN_BUILTIN_HANDLER(F_BufferBase64DecodeExt) {
    IBuffer* b = BufferOrReport(args, 0);
    if (b == nullptr) return;
    const char* text = ReadString(args, 1);
    b->Base64Decode(text, ReadInt32(args, 2), -1);
}

QN_BUILTIN_HANDLER(F_BufferSave) {
    SetReal(result, 0);
    IBuffer* b = BufferOrReport(args, 0);
    if (b == nullptr) return;
    b->Save(ReadString(args, 1), 0, -1);
}

QN_BUILTIN_HANDLER(F_BufferSaveExt) {
    IBuffer* b = BufferOrReport(args, 0);
    if (b == nullptr) return;
    const char* name = ReadString(args, 1);
    b->Save(name, ReadInt32(args, 2), ReadInt32(args, 3));
}

QN_BUILTIN_HANDLER(F_BufferLoad) {
    SetReal(result, -1);
    const char* name = ReadString(args, 0);
    auto* buffer = new Buffer_Standard();
    if (!buffer->Load(name, 0, -1, 0)) {
        delete buffer;
        DebugConsole->Printf("ERROR!!! :: Failed to open file: %s for buffer_load()\n", name != nullptr ? name : "");
        return;
    }
    SetReal(result, Buffer_Claim(buffer));
}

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
    b->Load(name, ReadInt32(args, 2), ReadInt32(args, 3), ReadInt32(args, 4));
}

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
    b->Seek(BUFFER_SEEK_START, ReadInt32(args, 2));
    b->GetSurface(surface);
}

QN_BUILTIN_HANDLER(F_BufferSetSurface) {
    IBuffer* b = BufferOrReport(args, 0);
    if (b == nullptr) return;
    const int32_t surface = ReadInt32(args, 1);
    if (!Buffer_SurfaceServices().exists(surface)) {
        Error_Report("surface does not exist %d", surface);
        return;
    }
    b->SetSurface(surface, ReadInt32(args, 2));
}

// A compressed or inflated block becomes a new buffer of the source's type and alignment.
void ClaimBlock(RValue* result, IBuffer* source, uint8_t* block, uint32_t length) {
    if (block == nullptr || length == 0) {
        QN_FREE(block);
        return;
    }
    if (length > uint32_t(INT32_MAX)) {
        QN_FREE(block);
        return;
    }
    const int32_t index = Buffer_CreateFromMemory(block, int32_t(length), true, source->m_type, source->m_alignment);
    if (source->m_type == BUFFER_FAST) QN_FREE(block);  // a fast buffer copied it in
    SetReal(result, index);
}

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

constexpr BuiltinRow BUFFER_ROWS[] = {
    Guarded<3, F_BufferCreate>("buffer_create"),
    Guarded<1, F_BufferDelete>("buffer_delete"),
    Guarded<3, F_BufferWrite>("buffer_write"),
    Guarded<2, F_BufferRead>("buffer_read"),
    Guarded<4, F_BufferPoke>("buffer_poke"),
    Guarded<3, F_BufferPeek>("buffer_peek"),
    Guarded<3, F_BufferSeek>("buffer_seek"),
    Guarded<1, F_BufferTell>("buffer_tell"),
    Guarded<1, F_BufferGetSize>("buffer_get_size"),
    Guarded<1, F_BufferGetType>("buffer_get_type"),
    Guarded<1, F_BufferGetAlignment>("buffer_get_alignment"),
    Guarded<1, F_BufferExists>("buffer_exists"),
    Guarded<1, F_BufferSizeof>("buffer_sizeof"),
    Guarded<1, F_BufferGetAddress>("buffer_get_address"),
    Guarded<2, F_BufferResize>("buffer_resize"),
    Guarded<2, F_BufferSetUsedSize>("buffer_set_used_size"),
    Guarded<5, F_BufferFill>("buffer_fill"),
    Guarded<5, F_BufferCopy>("buffer_copy"),
    Guarded<3, F_BufferMd5>("buffer_md5"),
    Guarded<3, F_BufferSha1>("buffer_sha1"),
    Guarded<3, F_BufferCrc32>("buffer_crc32"),
    Guarded<3, F_BufferBase64Encode>("buffer_base64_encode"),
    Guarded<1, F_BufferBase64Decode>("buffer_base64_decode"),
    Guarded<3, F_BufferBase64DecodeExt>("buffer_base64_decode_ext"),
    Guarded<2, F_BufferSave>("buffer_save"),
    Guarded<4, F_BufferSaveExt>("buffer_save_ext"),
    Guarded<1, F_BufferLoad>("buffer_load"),
    Guarded<3, F_BufferLoadExt>("buffer_load_ext"),
    Guarded<5, F_BufferLoadPartial>("buffer_load_partial"),
    Guarded<4, F_BufferSaveAsync>("buffer_save_async"),
    Guarded<4, F_BufferLoadAsync>("buffer_load_async"),
    Guarded<1, F_BufferGroupBegin>("buffer_async_group_begin"),
    {"buffer_async_group_end", F_BufferGroupEnd, 0},
    Guarded<2, F_BufferGroupOption>("buffer_async_group_option"),
    Guarded<3, F_BufferGetSurface>("buffer_get_surface"),
    Guarded<3, F_BufferSetSurface>("buffer_set_surface"),
    Guarded<3, F_BufferCompress>("buffer_compress"),
    Guarded<1, F_BufferDecompress>("buffer_decompress"),
    Guarded<3, F_BufferCreateFromVertexBuffer>("buffer_create_from_vertex_buffer"),
    Guarded<5, F_BufferCreateFromVertexBufferExt>("buffer_create_from_vertex_buffer_ext"),
    Guarded<5, F_BufferCopyFromVertexBuffer>("buffer_copy_from_vertex_buffer"),
};

}  // namespace

void Buffer_RegisterBuiltins() {
    Buffer_FrameLock();  // makes both locks
    Buffer_FrameUnlock();
    RegisterBuiltins(BUFFER_ROWS);
}
