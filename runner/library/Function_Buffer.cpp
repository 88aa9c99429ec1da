// The 41 buffer_ built-ins: each reads its arguments, looks the buffer up once ("Illegal Buffer
// Index %d" when it names none) and makes one call into the buffer or the table.
#include <cstdlib>
#include <cstring>

#include "runner/library/Buffer.h"
#include "runner/library/Buffer_Async.h"
#include "runner/library/Buffer_Table.h"
#include "runner/library/Buffer_Vertex.h"
#include "runner/library/Library_Internal.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/values/RValue_Convert.h"

using library::SetBool;
using library::SetReal;
using library::WithArgs;

namespace {

// One spelling of the handler signature, so a change to it is made in one place. Handlers return
// nothing; their answer is whatever they leave in result.
#define QN_BUFFER_HANDLER(name) \
    void name(RValue* result, ZKObjectBase* self, ZKObjectBase* other, int32_t argc, RValue* args)
// Quiets unused-parameter warnings. The handlers read fixed argument positions without looking at
// argc, so each relies on the count it is registered with.
#define QN_UNUSED_CALL (void)self, (void)other, (void)argc

// Lookup for handlers that need a buffer. Null means the report has already been made, so the
// caller just returns and leaves result as it set it beforehand.
IBuffer* BufferOrReport(const RValue* args, int i) {
    const int32_t index = ZKGetInt32(args, i);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) Error_Report("Illegal Buffer Index %d", index);
    return buffer;
}

// The buffer a value names without any report: numbers and number texts only.
IBuffer* BufferNamedBy(const RValue* v) {
    switch (RValue_Kind(v)) {
        case VALUE_REAL:
        // 2147483648.0 is the first value past the int32 range, so whatever passes the test
        // converts without overflow: 3.9 names buffer 3. NaN fails the comparisons and names none.
        case VALUE_BOOL: return v->val >= 0 && v->val < 2147483648.0 ? Buffer_Get(int32_t(v->val)) : nullptr;
        case VALUE_INT32:
        // Both kinds already hold 32 bits, so no range test is needed before the lookup; negative
        // values go to Buffer_Get as they are.
        case VALUE_REF: return Buffer_Get(v->v32);
        case VALUE_INT64: return v->v64 >= 0 && v->v64 <= INT32_MAX ? Buffer_Get(int32_t(v->v64)) : nullptr;
        case VALUE_STRING: {
            const char* text = ZKGetString(v, 0);
            if (text == nullptr || *text == '\0') return nullptr;
            char* end = nullptr;
            const double d = std::strtod(text, &end);
            // The whole text must have been used up by the number: "12" names buffer 12, while
            // "12abc" stops at the "a" and names none. A text of only spaces fails too, as strtod
            // then leaves end at its start.
            return *end == '\0' && d >= 0 && d < 2147483648.0 ? Buffer_Get(int32_t(d)) : nullptr;
        }
        default: return nullptr;
    }
}


QN_BUFFER_HANDLER(F_BufferCreate) {
    QN_UNUSED_CALL;
    // The failure answer is set before anything can return early, a pattern many handlers here
    // follow; each refusal below then only has to report.
    SetReal(result, -1);
    const int64_t size = library::ReadSize(args, 0);
    const int32_t type = ZKGetInt32(args, 1);
    const int32_t alignment = ZKGetInt32(args, 2);
    // The size is tested while still 64 bits wide. 4294967297 is refused here, whereas after the
    // cast below it would have become 1.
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

// Unlike most handlers, this one passes over an index that names no buffer without a report, so
// deleting a buffer twice is quiet as long as its index hasn't been given out again.
QN_BUFFER_HANDLER(F_BufferDelete) {
    QN_UNUSED_CALL;
    (void)result;
    const int32_t index = ZKGetInt32(args, 0);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) return;
    // A buffer with users must not be freed under them, so the request is refused and the buffer
    // stays in the table.
    if (buffer->m_userCount > 0) {
        Error_Report("Cannot delete buffer, it's in use by %d others", buffer->m_userCount);
        return;
    }
    Buffer_Free(index);
}

QN_BUFFER_HANDLER(F_BufferWrite) {
    QN_UNUSED_CALL;
    SetReal(result, -1);
    IBuffer* buffer = BufferOrReport(args, 0);
    if (buffer == nullptr) return;
    const int32_t dataType = ZKGetInt32(args, 1);
    // The in-place path is tried first and counts as BUFFER_OK when it takes the value. When it
    // declines, the general Write handles the same value and its status becomes the answer.
    SetReal(result, buffer->WriteNumberInPlace(dataType, &args[2]) ? BUFFER_OK : buffer->Write(dataType, &args[2]));
}

QN_BUFFER_HANDLER(F_BufferRead) {
    QN_UNUSED_CALL;
    SetReal(result, 0);
    // Buffer_Read is given the index rather than a buffer, so this handler does no lookup or
    // report of its own. The 0 set above is what remains if the call stores nothing.
    Buffer_Read(ZKGetInt32(args, 0), ZKGetInt32(args, 1), result);
}

QN_BUFFER_HANDLER(F_BufferPoke) {
    QN_UNUSED_CALL;
    (void)result;
    // Poke takes the value by address, so it sees the argument in its original kind instead of a
    // number converted here.
    if (IBuffer* b = BufferOrReport(args, 0)) b->Poke(ZKGetInt32(args, 1), ZKGetInt32(args, 2), &args[3]);
}

QN_BUFFER_HANDLER(F_BufferPeek) {
    QN_UNUSED_CALL;
    // Undefined, rather than a number such as -1, marks an illegal index, because a peeked value
    // may be any number.
    library::SetUndefined(result);
    if (IBuffer* b = BufferOrReport(args, 0)) b->Peek(ZKGetInt32(args, 1), ZKGetInt32(args, 2), result);
}

QN_BUFFER_HANDLER(F_BufferSeek) {
    QN_UNUSED_CALL;
    SetReal(result, -1);
    // The answer is what Seek returns, not the requested offset; the -1 set above is for an index
    // that names no buffer.
    if (IBuffer* b = BufferOrReport(args, 0)) SetReal(result, b->Seek(ZKGetInt32(args, 1), ZKGetInt32(args, 2)));
}

QN_BUFFER_HANDLER(F_BufferTell) {
    QN_UNUSED_CALL;
    SetReal(result, -1);
    // Reads the position without moving it, so it can be called between reads and writes freely.
    if (IBuffer* b = BufferOrReport(args, 0)) SetReal(result, b->m_position);
}

QN_BUFFER_HANDLER(F_BufferGetSize) {
    QN_UNUSED_CALL;
    SetReal(result, -1);
    if (IBuffer* b = BufferOrReport(args, 0)) SetReal(result, b->m_size);
}

QN_BUFFER_HANDLER(F_BufferGetType) {
    QN_UNUSED_CALL;
    SetReal(result, -1);
    // Looks up through BufferNamedBy, so an argument that names no buffer gives -1 without a
    // report, where buffer_get_size would report it.
    if (IBuffer* b = BufferNamedBy(&args[0])) SetReal(result, b->m_type);
}

QN_BUFFER_HANDLER(F_BufferGetAlignment) {
    QN_UNUSED_CALL;
    SetReal(result, -1);
    if (IBuffer* b = BufferNamedBy(&args[0])) SetReal(result, b->m_alignment);
}

QN_BUFFER_HANDLER(F_BufferExists) {
    QN_UNUSED_CALL;
    // Any kind of value may be asked about: one that can't name a buffer, such as undefined,
    // answers false and raises no report.
    SetBool(result, BufferNamedBy(&args[0]) != nullptr);
}

QN_BUFFER_HANDLER(F_BufferSizeof) {
    QN_UNUSED_CALL;
    // The argument is a data type, not a buffer index, so no lookup is done.
    SetReal(result, Buffer_SizeOfType(ZKGetInt32(args, 0)));
}

QN_BUFFER_HANDLER(F_BufferGetAddress) {
    QN_UNUSED_CALL;
    // Whatever result held is released before the plain assignment below overwrites it; the
    // assignment alone would lose a string or other counted value.
    library::ReleaseResult(result);
    *result = RValue_MakePtr(nullptr);
    // The script receives the buffer's own storage, not a copy, so the address is good only while
    // the buffer exists and keeps that storage. An illegal index leaves the null pointer.
    if (IBuffer* b = BufferOrReport(args, 0)) result->ptr = b->m_data;
}

QN_BUFFER_HANDLER(F_BufferResize) {
    QN_UNUSED_CALL;
    (void)result;
    IBuffer* b = BufferOrReport(args, 0);
    if (b == nullptr) return;
    // A size past the 32-bit range does nothing, as a negative one does, rather than wrapping
    // into a small size that would cut the buffer's data.
    const int64_t size = library::ReadSize(args, 1);
    if (size >= 0 && size <= INT32_MAX) b->Resize(int32_t(size));
}

QN_BUFFER_HANDLER(F_BufferSetUsedSize) {
    QN_UNUSED_CALL;
    (void)result;
    IBuffer* b = BufferOrReport(args, 0);
    if (b == nullptr) return;
    const int32_t size = ZKGetInt32(args, 1);
    if (size < 0) {
        Error_Report("Illegal size passed to buffer_set_used_size %d", size);
        return;
    }
    // The used size can grow here but not shrink, and it stops at the buffer's size. With 10 bytes
    // used of 64, a request for 40 gives 40, one for 100 gives 64 and one for 5 leaves 10.
    b->m_usedSize = std::min(std::max(b->m_usedSize, size), b->m_size);
}

QN_BUFFER_HANDLER(F_BufferFill) {
    QN_UNUSED_CALL;
    (void)result;
    // Script order and method order differ: the script passes offset, type, value, size, while
    // Fill takes the offset, then the fifth script argument, then the type and the value.
    if (IBuffer* b = BufferOrReport(args, 0)) b->Fill(ZKGetInt32(args, 1), ZKGetInt32(args, 4), ZKGetInt32(args, 2), &args[3]);
}

QN_BUFFER_HANDLER(F_BufferCopy) {
    QN_UNUSED_CALL;
    SetReal(result, 0);
    const int32_t source = ZKGetInt32(args, 0);
    const int32_t destination = ZKGetInt32(args, 3);
    // The source is looked up and reported before the destination, so when both indexes are
    // illegal only the source is named.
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
    // Comparing the pointers catches the same buffer passed twice, so Copy is not asked to work on
    // overlapping ranges of one block.
    if (from == to) {
        Error_Report("Source and Destination buffers can't be the same");
        return;
    }
    // The result stays 0 whether the copy went ahead or was refused; a script can't tell the two
    // apart from it.
    from->Copy(ZKGetInt32(args, 1), ZKGetInt32(args, 2), to, ZKGetInt32(args, 4));
}

// The hash is written into result by the buffer itself. With an illegal index nothing is written,
// so result keeps what the caller of the built-in put there; the next three handlers work the same
// way.
QN_BUFFER_HANDLER(F_BufferMd5) {
    QN_UNUSED_CALL;
    if (IBuffer* b = BufferOrReport(args, 0)) b->MD5(result, ZKGetInt32(args, 1), ZKGetInt32(args, 2));
}

QN_BUFFER_HANDLER(F_BufferSha1) {
    QN_UNUSED_CALL;
    if (IBuffer* b = BufferOrReport(args, 0)) b->SHA1(result, ZKGetInt32(args, 1), ZKGetInt32(args, 2));
}

QN_BUFFER_HANDLER(F_BufferCrc32) {
    QN_UNUSED_CALL;
    if (IBuffer* b = BufferOrReport(args, 0)) b->CRC32(result, ZKGetInt32(args, 1), ZKGetInt32(args, 2));
}

QN_BUFFER_HANDLER(F_BufferBase64Encode) {
    QN_UNUSED_CALL;
    if (IBuffer* b = BufferOrReport(args, 0)) b->Base64Encode(result, ZKGetInt32(args, 1), ZKGetInt32(args, 2));
}

QN_BUFFER_HANDLER(F_BufferBase64Decode) {
    QN_UNUSED_CALL;
    SetReal(result, -1);
    const char* text = ZKGetString(args, 0);
    // Until Buffer_Claim puts it in the table, the new buffer belongs to this handler alone, so
    // the failure path has to delete it. On success the script gets the table index and the table
    // keeps the buffer.
    auto* buffer = new Buffer_Standard();
    if (!buffer->Base64Decode(text, 0, -1)) {
        delete buffer;
        return;
    }
    SetReal(result, Buffer_Claim(buffer));
}

QN_BUFFER_HANDLER(F_BufferBase64DecodeExt) {
    QN_UNUSED_CALL;
    (void)result;
    IBuffer* b = BufferOrReport(args, 0);
    if (b == nullptr) return;
    const char* text = ZKGetString(args, 1);
    // Decodes into a buffer the script already has, at the offset it gives. Nothing is created, so
    // there is nothing to undo if decoding fails, and the outcome isn't passed on.
    b->Base64Decode(text, ZKGetInt32(args, 2), -1);
}

QN_BUFFER_HANDLER(F_BufferSave) {
    QN_UNUSED_CALL;
    SetReal(result, 0);
    IBuffer* b = BufferOrReport(args, 0);
    if (b == nullptr) return;
    // The outcome of Save isn't passed on: the script sees 0 either way.
    b->Save(ZKGetString(args, 1), 0, -1);
}

QN_BUFFER_HANDLER(F_BufferSaveExt) {
    QN_UNUSED_CALL;
    (void)result;
    IBuffer* b = BufferOrReport(args, 0);
    if (b == nullptr) return;
    const char* name = ZKGetString(args, 1);
    // The same Save as buffer_save, with the third and fourth arguments choosing the range.
    b->Save(name, ZKGetInt32(args, 2), ZKGetInt32(args, 3));
}

QN_BUFFER_HANDLER(F_BufferLoad) {
    QN_UNUSED_CALL;
    SetReal(result, -1);
    const char* name = ZKGetString(args, 0);
    auto* buffer = new Buffer_Standard();
    // Loading happens before claiming, so a file that can't be read takes up no table index; the
    // script sees -1 and the console names the file.
    if (!buffer->Load(name, 0, -1, 0)) {
        delete buffer;
        DebugConsole->Printf("ERROR!!! :: Failed to open file: %s for buffer_load()\n", name != nullptr ? name : "");
        return;
    }
    SetReal(result, Buffer_Claim(buffer));
}

QN_BUFFER_HANDLER(F_BufferLoadExt) {
    QN_UNUSED_CALL;
    (void)result;
    IBuffer* b = BufferOrReport(args, 0);
    if (b == nullptr) return;
    const char* name = ZKGetString(args, 1);
    // Loads into an existing buffer; the third script argument goes in last, as the place in the
    // buffer to load to. A failed load isn't reported here, unlike in buffer_load.
    b->Load(name, 0, -1, ZKGetInt32(args, 2));
}

QN_BUFFER_HANDLER(F_BufferLoadPartial) {
    QN_UNUSED_CALL;
    (void)result;
    IBuffer* b = BufferOrReport(args, 0);
    if (b == nullptr) return;
    const char* name = ZKGetString(args, 1);
    b->Load(name, ZKGetInt32(args, 2), ZKGetInt32(args, 3), ZKGetInt32(args, 4));
}

QN_BUFFER_HANDLER(F_BufferSaveAsync) {
    QN_UNUSED_CALL;
    SetReal(result, -1);
    // Index and name are read into locals one after the other because C++ leaves open the order in
    // which arguments inside a single call are evaluated. The index isn't looked up here;
    // BufferAsync_Save receives it as a number.
    const int32_t index = ZKGetInt32(args, 0);
    const char* name = ZKGetString(args, 1);
    SetReal(result, BufferAsync_Save(index, name, ZKGetInt32(args, 2), ZKGetInt32(args, 3)));
}

QN_BUFFER_HANDLER(F_BufferLoadAsync) {
    QN_UNUSED_CALL;
    SetReal(result, -1);
    // Reads its arguments in the same fixed order as the save handler, and its answer is likewise
    // the value the async layer returns.
    const int32_t index = ZKGetInt32(args, 0);
    const char* name = ZKGetString(args, 1);
    SetReal(result, BufferAsync_Load(index, name, ZKGetInt32(args, 2), ZKGetInt32(args, 3)));
}

QN_BUFFER_HANDLER(F_BufferGroupBegin) {
    QN_UNUSED_CALL;
    (void)result;
    // Opens the group that later async saves and loads join; buffer_async_group_end closes it and
    // gives the script its answer.
    BufferAsync_GroupBegin(ZKGetString(args, 0));
}

QN_BUFFER_HANDLER(F_BufferGroupEnd) {
    QN_UNUSED_CALL;
    (void)args;
    SetReal(result, -1);
    SetReal(result, BufferAsync_GroupEnd());
}

QN_BUFFER_HANDLER(F_BufferGroupOption) {
    QN_UNUSED_CALL;
    SetReal(result, 0);
    // A first argument that isn't a string is passed on as null instead of being read as text,
    // leaving BufferAsync_GroupOption to judge it.
    const char* option = RValue_Kind(&args[0]) == VALUE_STRING ? ZKGetString(args, 0) : nullptr;
    SetReal(result, BufferAsync_GroupOption(option, &args[1]));
}

QN_BUFFER_HANDLER(F_BufferGetSurface) {
    QN_UNUSED_CALL;
    (void)result;
    IBuffer* b = BufferOrReport(args, 0);
    if (b == nullptr) return;
    const int32_t surface = ZKGetInt32(args, 1);
    // Tested before the seek, so a missing surface leaves the buffer's position untouched.
    if (!Buffer_SurfaceServices().exists(surface)) {
        Error_Report("surface does not exist %d", surface);
        return;
    }
    // GetSurface takes no offset and works from the current position, so the script's offset has
    // to be applied by seeking first. The script's own position in this buffer is therefore moved.
    b->Seek(BUFFER_SEEK_START, ZKGetInt32(args, 2));
    b->GetSurface(surface);
}

QN_BUFFER_HANDLER(F_BufferSetSurface) {
    QN_UNUSED_CALL;
    (void)result;
    IBuffer* b = BufferOrReport(args, 0);
    if (b == nullptr) return;
    const int32_t surface = ZKGetInt32(args, 1);
    if (!Buffer_SurfaceServices().exists(surface)) {
        Error_Report("surface does not exist %d", surface);
        return;
    }
    // Here the offset is passed directly, so no seek comes first, unlike in buffer_get_surface.
    b->SetSurface(surface, ZKGetInt32(args, 2));
}

// A compressed or inflated block becomes a new buffer of the source's type and alignment.
void ClaimBlock(RValue* result, IBuffer* source, uint8_t* block, uint32_t length) {
    // Nothing to claim: result keeps the -1 its callers set. The block is still this function's to
    // free on each early return.
    if (block == nullptr || length == 0) {
        QN_FREE(block);
        return;
    }
    // Lengths arrive as unsigned 32-bit, but buffers count in int32; 3000000000 would turn
    // negative in the cast below.
    if (length > uint32_t(INT32_MAX)) {
        QN_FREE(block);
        return;
    }
    const int32_t index = Buffer_CreateFromMemory(block, int32_t(length), true, source->m_type, source->m_alignment);
    // Other buffer types keep the block as their storage, so freeing it for them would leave the
    // new buffer pointing at released memory.
    if (source->m_type == BUFFER_FAST) QN_FREE(block);  // a fast buffer copied it in
    SetReal(result, index);
}

QN_BUFFER_HANDLER(F_BufferCompress) {
    QN_UNUSED_CALL;
    SetReal(result, -1);
    // Looks up directly instead of through BufferOrReport because the report here names the
    // built-in rather than the index.
    IBuffer* b = Buffer_Get(ZKGetInt32(args, 0));
    if (b == nullptr) {
        Error_Report("Error in buffer_compress(): Illegal Buffer Index");
        return;
    }
    uint32_t length = 0;
    uint8_t* block = b->Compress(ZKGetInt32(args, 1), ZKGetInt32(args, 2), &length);
    // The source is still needed at this point: its type and alignment are handed on to the new
    // buffer.
    ClaimBlock(result, b, block, length);
}

QN_BUFFER_HANDLER(F_BufferDecompress) {
    QN_UNUSED_CALL;
    SetReal(result, -1);
    IBuffer* b = Buffer_Get(ZKGetInt32(args, 0));
    if (b == nullptr) {
        Error_Report("Error in buffer_decompress(): Illegal Buffer Index");
        return;
    }
    uint32_t length = 0;
    uint8_t* block = b->Decompress(&length);
    ClaimBlock(result, b, block, length);
}

QN_BUFFER_HANDLER(F_BufferCreateFromVertexBuffer) {
    QN_UNUSED_CALL;
    SetReal(result, -1);
    // All the checking of the vertex buffer and its range is left to BufferVertex_Create, whose
    // return value replaces the -1.
    SetReal(result, BufferVertex_Create(ZKGetInt32(args, 0), ZKGetInt32(args, 1), ZKGetInt32(args, 2)));
}

QN_BUFFER_HANDLER(F_BufferCreateFromVertexBufferExt) {
    QN_UNUSED_CALL;
    SetReal(result, -1);
    SetReal(result, BufferVertex_CreateExt(ZKGetInt32(args, 0), ZKGetInt32(args, 1), ZKGetInt32(args, 2),
                                           ZKGetInt32(args, 3), ZKGetInt32(args, 4)));
}

QN_BUFFER_HANDLER(F_BufferCopyFromVertexBuffer) {
    QN_UNUSED_CALL;
    (void)result;
    // Fills an existing buffer and so sets no result, where the two handlers above answer with an
    // index.
    BufferVertex_CopyInto(ZKGetInt32(args, 0), ZKGetInt32(args, 1), ZKGetInt32(args, 2), ZKGetInt32(args, 3),
                          ZKGetInt32(args, 4));
}

}  // namespace

// Registers each handler under its script name. The WithArgs count and the last argument must
// agree, and must cover the highest args position the handler reads: buffer_fill reads args[4], so
// it is registered with 5.
void Buffer_Manager_Init() {
    Buffer_FrameLock();  // makes both locks
    Buffer_FrameUnlock();
    Function_Add("buffer_create", WithArgs<3, F_BufferCreate>, 3);
    Function_Add("buffer_delete", WithArgs<1, F_BufferDelete>, 1);
    Function_Add("buffer_write", WithArgs<3, F_BufferWrite>, 3);
    Function_Add("buffer_read", WithArgs<2, F_BufferRead>, 2);
    Function_Add("buffer_poke", WithArgs<4, F_BufferPoke>, 4);
    Function_Add("buffer_peek", WithArgs<3, F_BufferPeek>, 3);
    Function_Add("buffer_seek", WithArgs<3, F_BufferSeek>, 3);
    Function_Add("buffer_tell", WithArgs<1, F_BufferTell>, 1);
    Function_Add("buffer_get_size", WithArgs<1, F_BufferGetSize>, 1);
    Function_Add("buffer_get_type", WithArgs<1, F_BufferGetType>, 1);
    Function_Add("buffer_get_alignment", WithArgs<1, F_BufferGetAlignment>, 1);
    Function_Add("buffer_exists", WithArgs<1, F_BufferExists>, 1);
    Function_Add("buffer_sizeof", WithArgs<1, F_BufferSizeof>, 1);
    Function_Add("buffer_get_address", WithArgs<1, F_BufferGetAddress>, 1);
    Function_Add("buffer_resize", WithArgs<2, F_BufferResize>, 2);
    Function_Add("buffer_set_used_size", WithArgs<2, F_BufferSetUsedSize>, 2);
    Function_Add("buffer_fill", WithArgs<5, F_BufferFill>, 5);
    Function_Add("buffer_copy", WithArgs<5, F_BufferCopy>, 5);
    Function_Add("buffer_md5", WithArgs<3, F_BufferMd5>, 3);
    Function_Add("buffer_sha1", WithArgs<3, F_BufferSha1>, 3);
    Function_Add("buffer_crc32", WithArgs<3, F_BufferCrc32>, 3);
    Function_Add("buffer_base64_encode", WithArgs<3, F_BufferBase64Encode>, 3);
    Function_Add("buffer_base64_decode", WithArgs<1, F_BufferBase64Decode>, 1);
    Function_Add("buffer_base64_decode_ext", WithArgs<3, F_BufferBase64DecodeExt>, 3);
    Function_Add("buffer_save", WithArgs<2, F_BufferSave>, 2);
    Function_Add("buffer_save_ext", WithArgs<4, F_BufferSaveExt>, 4);
    Function_Add("buffer_load", WithArgs<1, F_BufferLoad>, 1);
    Function_Add("buffer_load_ext", WithArgs<3, F_BufferLoadExt>, 3);
    Function_Add("buffer_load_partial", WithArgs<5, F_BufferLoadPartial>, 5);
    Function_Add("buffer_save_async", WithArgs<4, F_BufferSaveAsync>, 4);
    Function_Add("buffer_load_async", WithArgs<4, F_BufferLoadAsync>, 4);
    Function_Add("buffer_async_group_begin", WithArgs<1, F_BufferGroupBegin>, 1);
    // Takes no arguments, so it is registered bare, without the WithArgs wrapper.
    Function_Add("buffer_async_group_end", F_BufferGroupEnd, 0);
    Function_Add("buffer_async_group_option", WithArgs<2, F_BufferGroupOption>, 2);
    Function_Add("buffer_get_surface", WithArgs<3, F_BufferGetSurface>, 3);
    Function_Add("buffer_set_surface", WithArgs<3, F_BufferSetSurface>, 3);
    Function_Add("buffer_compress", WithArgs<3, F_BufferCompress>, 3);
    Function_Add("buffer_decompress", WithArgs<1, F_BufferDecompress>, 1);
    Function_Add("buffer_create_from_vertex_buffer", WithArgs<3, F_BufferCreateFromVertexBuffer>, 3);
    Function_Add("buffer_create_from_vertex_buffer_ext", WithArgs<5, F_BufferCreateFromVertexBufferExt>, 5);
    Function_Add("buffer_copy_from_vertex_buffer", WithArgs<5, F_BufferCopyFromVertexBuffer>, 5);
}
