// The vertex buffer built-ins. Each reads its arguments and makes one call into Vertex_Buffer.
//
// The writers, vertex_submit and vertex_freeze come in two forms. The checked ones are registered
// and check the argument count themselves (their messages name it). The unchecked ones replace
// them in release mode (VertexBuffer_SelectWriters) and report nothing; they sit behind the count
// guard only, so a short call reads undefined instead of past the caller's values.
#include <algorithm>
#include <cstring>

#include "runner/graphics/vertices/Vertex_Buffer.h"
#include "runner/graphics/vertices/Vertex_Format.h"
#include "runner/library/buffers/Buffer.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/library/buffers/Buffer_Vertex.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"

namespace {

using namespace qn::builtin;

// A 32-bit word given as a number: its low 32 bits, unsigned.
uint32_t ReadVertexWord(const RValue* args, int i) { return static_cast<uint32_t>(ReadInt32(args, i)); }

// The alpha byte of vertex_colour: alpha x 255 truncated, 255 at 256 or more, 0 below 0 (and for
// a value that is no number).
uint32_t VertexAlphaByte(double alpha) {
    // Scaled before the range checks, so 0.5 gives 127.5 and answers 127, and 1.0 gives exactly
    // 255.
    const double a = alpha * 255.0;
    // Written as a negated compare because a NaN fails every comparison; it lands here instead of
    // reaching the cast below, which has no defined result for it.
    if (!(a >= 0)) return 0;
    if (a >= 256.0) return 255;
    return static_cast<uint32_t>(a);
}

// ---- buffers ----

QN_BUILTIN_HANDLER(F_VertexCreateBuffer) {
    // The row registers this handler without Guarded, so the count is checked here and the message
    // can name the function.
    if (argc != 0) {
        Error_Report("vertex_create_buffer: Illegal argument count");
        return;
    }
    // 32768 bytes is just the starting capacity; VertexBuffer_Reserve grows it as vertices are
    // written. When the memory cannot be had, Create reports under the name passed here and its -1
    // becomes the answer.
    SetReal(result, VertexBuffer_Create(32768, "vertex_create_buffer"));
}
QN_BUILTIN_HANDLER(F_VertexCreateBufferExt) {
    const uint32_t capacity = ReadVertexWord(args, 0);
    // Starting sizes up to 256 are raised to 256: asking for 100 gives 256 bytes, asking for 1000
    // gives 1000.
    SetReal(result, VertexBuffer_Create(capacity > 256 ? capacity : 256, "vertex_create_buffer_ext"));
}
QN_BUILTIN_HANDLER(F_VertexDeleteBuffer) {
    // Set before the checks and not changed afterwards, so a successful delete answers -1 too.
    SetReal(result, -1);
    if (argc != 1) {
        Error_Report("vertex_delete_buffer: Illegal argument count");
        return;
    }
    // Delete answers false when the id has no buffer, which is the one failure reported here.
    if (!VertexBuffer_Delete(ReadInt32(args, 0))) Error_Report("vertex_delete_buffer: Invalid vertex buffer specified");
}
// The bool that Begin answers is dropped, since it has already reported a bad buffer or format
// itself.
QN_BUILTIN_HANDLER(F_VertexBegin) { VertexBuffer_Begin(ReadInt32(args, 0), ReadInt32(args, 1)); }
QN_BUILTIN_HANDLER(F_VertexEnd) { VertexBuffer_End(ReadInt32(args, 0)); }
// The result is written only on success; both error paths leave it as the caller passed it in.
QN_BUILTIN_HANDLER(F_VertexGetNumber) {
    if (argc != 1) {
        Error_Report("vertex_get_number: Illegal argument count");
        return;
    }
    const VertexBuffer* vb = VertexBuffer_Find(ReadInt32(args, 0));
    if (vb == nullptr) {
        Error_Report("vertex_get_number: specified vertex buffer doesn't exists");
        return;
    }
    // With the checked writers this counts finished vertices only: one that still lacks an element
    // is not in it until its last element is written.
    SetReal(result, vb->vertexCount);
}
QN_BUILTIN_HANDLER(F_VertexGetBufferSize) {
    const VertexBuffer* vb = VertexBuffer_Find(ReadInt32(args, 0));
    if (vb == nullptr) {
        SetReal(result, -1);
        Error_Report("Vertex Buffer index is out of range");
        return;
    }
    // This is the room allocated, not the bytes written: a buffer fresh from vertex_create_buffer
    // answers 32768 before its first vertex. Freezing does not change it.
    SetReal(result, vb->capacity);
}

// A new zero-filled buffer of the capacity, counted as holding `length` bytes and `vertexCount`
// finished vertices of the format; the caller copies the bytes in. -1 when it cannot be made.
int32_t CreateFilledVertexBuffer(const char* name, const VertexFormat& format, uint32_t capacity, uint32_t length,
                     uint32_t vertexCount) {
    // The id is looked up again to reach the object, and a failed create is caught by that lookup
    // finding nothing.
    const int32_t id = VertexBuffer_Create(capacity, name);  // reports when it cannot
    VertexBuffer* vb = VertexBuffer_Find(id);
    if (vb == nullptr) return -1;
    // Length and count are set before the caller has copied anything. That holds because Create
    // zero-fills the block, so whatever the caller leaves uncopied reads as zeros.
    vb->length = length;
    vb->vertexCount = vertexCount;
    // Sets the finished format as vertex_end would, so the buffer can be submitted without a
    // vertex_begin and vertex_end around it.
    vb->formatId = static_cast<int32_t>(format.id);
    vb->elementCount = static_cast<uint32_t>(format.elements.size());
    return id;
}

QN_BUILTIN_HANDLER(F_VertexCreateBufferFromBuffer) {
    // Stands as the answer for each early return below; the new id replaces it at the end.
    SetReal(result, -1);
    if (argc != 2) {
        Error_Report("vertex_create_buffer_from_buffer: Illegal argument count");
        return;
    }
    IBuffer* source = Buffer_Get(ReadInt32(args, 0));
    if (source == nullptr) {
        Error_Report("vertex_create_buffer_from_buffer: specified buffer doesn't exists");
        return;
    }
    const VertexFormat* format = VertexFormat_Find(static_cast<uint32_t>(ReadInt32(args, 1)));
    if (format == nullptr) {
        Error_Report("vertex_create_buffer_from_buffer: specified vertex format doesn't exist");
        return;
    }
    // A negative used size counts as 0. The division below rounds down: 1000 used bytes at a
    // stride of 24 make 41 vertices, and the 16 bytes left over are still copied but belong to no
    // vertex.
    const uint32_t used = static_cast<uint32_t>(std::max(source->m_usedSize, 0));
    // A format of no elements holds no vertices (rather than dividing by its stride of 0).
    const uint32_t count = format->stride > 0 ? used / static_cast<uint32_t>(format->stride) : 0;
    // The capacity is at least 256 bytes even for a short or empty source, while length stays at
    // the bytes really used.
    const int32_t id = CreateFilledVertexBuffer("vertex_create_buffer_from_buffer", *format, std::max(used, 256u), used, count);
    // An empty source still yields a valid buffer with no vertices. After a failed create the
    // lookup gives null, the copy is skipped and id, then -1, becomes the answer.
    if (VertexBuffer* vb = VertexBuffer_Find(id); vb != nullptr && used > 0 && source->m_data != nullptr) {
        std::memcpy(vb->data, source->m_data, used);
    }
    SetReal(result, id);
}

QN_BUILTIN_HANDLER(F_VertexCreateBufferFromBufferExt) {
    SetReal(result, -1);
    if (argc != 4) {
        Error_Report("vertex_create_buffer_from_buffer_ext: Illegal argument count");
        return;
    }
    IBuffer* source = Buffer_Get(ReadInt32(args, 0));
    if (source == nullptr) {
        Error_Report("vertex_create_buffer_from_buffer_ext: specified buffer doesn't exists");
        return;
    }
    const VertexFormat* format = VertexFormat_Find(static_cast<uint32_t>(ReadInt32(args, 1)));
    if (format == nullptr) {
        Error_Report("vertex_create_buffer_from_buffer_ext: specified vertex format doesn't exist");
        return;
    }
    // The offset is in bytes, while the next argument counts vertices. It is read as 64 bits and
    // may be negative; it is brought into the source further down.
    const int64_t offset = ReadInt64(args, 2);
    const uint32_t n = ReadVertexWord(args, 3);
    // Multiplied in 64 bits so that an oversized request is seen: 200,000,000 vertices of 24 bytes
    // are 4,800,000,000, which would wrap to 505,032,704 in 32 bits and pass for a smaller buffer.
    const uint64_t size = uint64_t{n} * static_cast<uint32_t>(format->stride);
    if (size > UINT32_MAX) {
        Error_Report("vertex_create_buffer_from_buffer_ext: could not create vertex buffer");
        return;
    }
    const auto bytes = static_cast<uint32_t>(size);
    // The buffer is sized to exactly the vertices asked for and counts them all as present, even
    // where the source turns out to hold fewer bytes.
    const int32_t id = CreateFilledVertexBuffer("vertex_create_buffer_from_buffer_ext", *format, bytes, bytes, n);
    VertexBuffer* vb = VertexBuffer_Find(id);
    // Measured by the whole size of the source, unlike vertex_create_buffer_from_buffer, which
    // goes by the used size.
    const int64_t extent = source->m_size;
    // An extent above 0 is needed by the arithmetic below: it is the divisor of the remainder, and
    // the upper bound of the clamp is extent - 1.
    if (vb != nullptr && extent > 0 && source->m_data != nullptr && bytes > 0) {
        // In a wrap buffer the offset wraps in and the copy wraps round its end; otherwise the
        // offset is clamped into the buffer and the copy stops at its end. The rest stays zero.
        const bool wrap = source->m_type == BUFFER_WRAP;
        // The remainder in C++ keeps the sign of the offset, hence the added extent and second
        // remainder: with an extent of 100, an offset of -10 gives -10, then 90. Without wrapping,
        // -10 becomes 0 and 150 becomes 99.
        int64_t from = wrap ? ((offset % extent) + extent) % extent : std::clamp<int64_t>(offset, 0, extent - 1);
        uint64_t done = 0;
        // For a wrap buffer of 100 bytes read from 90, a request of 250 bytes is copied in rounds
        // of 10, 100, 100 and 40.
        while (done < bytes) {
            // This n is the byte count of one round and hides the vertex count of the same name
            // outside the loop. It stops at whichever comes first, the end of the request or the
            // end of the source.
            const uint64_t n = std::min<uint64_t>(bytes - done, uint64_t(extent - from));
            std::memcpy(vb->data + done, source->m_data + from, n);
            done += n;
            if (!wrap) break;
            // Only the first round starts at the offset; later ones start at the beginning of the
            // source.
            from = 0;
        }
    }
    SetReal(result, id);
}

// ---- checked writers ----

// The checks every checked writer makes first; null (reported) when it must not write.
template <int32_t N>
VertexBuffer* CheckedVertexTarget(RValue* result, int32_t argc, const RValue* args) {
    // Set before any check, so a checked writer answers 0 whether or not it wrote; failure shows
    // only through the reported error.
    SetReal(result, 0);
    // N counts the buffer id as well as the values, so a writer of two floats asks for 3.
    if (argc != N || args == nullptr) {
        Error_Report("VERTEX BUILDER: Illegal argument count");
        return nullptr;
    }
    // Besides checking the buffer, this makes room when a new vertex starts, so it has to run
    // before WriteElement. The growth may move the buffer's data, but the VertexBuffer itself
    // stays where it is.
    return VertexBuffer_CheckWrite(ReadInt32(args, 0));
}

// Copies arguments 1 to N into out[0] to out[N - 1], skipping the buffer id in argument 0. The
// caller must have checked the count and must give room for N floats.
template <int32_t N>
void ReadVertexFloats(const RValue* args, float* out) {
    for (int32_t i = 0; i < N; ++i) out[i] = ReadFloat(args, i + 1);
}

QN_BUILTIN_HANDLER(F_VertexPosition) {
    if (VertexBuffer* vb = CheckedVertexTarget<3>(result, argc, args)) {
        float v[2];
        ReadVertexFloats<2>(args, v);
        // Type and usage must both match an element, so a format whose position was added as three
        // floats refuses this call, and vertex_position_3d refuses a two-float one.
        VertexBuffer_WriteElement(vb, VERTEX_USAGE_POSITION, VERTEX_TYPE_FLOAT2, "vertex_position", v);
    }
}
QN_BUILTIN_HANDLER(F_VertexPosition3D) {
    if (VertexBuffer* vb = CheckedVertexTarget<4>(result, argc, args)) {
        float v[3];
        ReadVertexFloats<3>(args, v);
        VertexBuffer_WriteElement(vb, VERTEX_USAGE_POSITION, VERTEX_TYPE_FLOAT3, "vertex_position_3d", v);
    }
}
QN_BUILTIN_HANDLER(F_VertexColour) {
    if (VertexBuffer* vb = CheckedVertexTarget<3>(result, argc, args)) {
        // The low 24 bits come from the colour and the top byte from alpha: colour 0x123456 with
        // alpha 0.5 gives 0x7F123456. Masking first keeps stray high bits of the colour out of the
        // alpha byte.
        const uint32_t word = (ReadVertexWord(args, 1) & 0xFFFFFFu) | VertexAlphaByte(ReadReal(args, 2)) << 24;
        VertexBuffer_WriteElement(vb, VERTEX_USAGE_COLOUR, VERTEX_TYPE_COLOUR, "vertex_colour", &word);
    }
}
QN_BUILTIN_HANDLER(F_VertexArgb) {
    if (VertexBuffer* vb = CheckedVertexTarget<2>(result, argc, args)) {
        // The word is stored as given, so its top byte is the alpha; it fills the same kind of
        // element as vertex_colour.
        const uint32_t word = ReadVertexWord(args, 1);
        VertexBuffer_WriteElement(vb, VERTEX_USAGE_COLOUR, VERTEX_TYPE_COLOUR, "vertex_argb", &word);
    }
}
QN_BUILTIN_HANDLER(F_VertexTexcoord) {
    if (VertexBuffer* vb = CheckedVertexTarget<3>(result, argc, args)) {
        float v[2];
        ReadVertexFloats<2>(args, v);
        // In a format with several texture coordinates, successive calls within one vertex fill
        // them in order, since WriteElement takes the first matching element not yet written.
        VertexBuffer_WriteElement(vb, VERTEX_USAGE_TEXCOORD, VERTEX_TYPE_FLOAT2, "vertex_texcoord", v);
    }
}
QN_BUILTIN_HANDLER(F_VertexNormal) {
    if (VertexBuffer* vb = CheckedVertexTarget<4>(result, argc, args)) {
        float v[3];
        ReadVertexFloats<3>(args, v);
        VertexBuffer_WriteElement(vb, VERTEX_USAGE_NORMAL, VERTEX_TYPE_FLOAT3, "vertex_normal", v);
    }
}
// vertex_float1 .. vertex_float4: N floats into the first free element of that type, any usage.
template <int32_t N>
QN_BUILTIN_HANDLER(F_VertexFloat) {
    if (VertexBuffer* vb = CheckedVertexTarget<N + 1>(result, argc, args)) {
        float v[N];
        ReadVertexFloats<N>(args, v);
        // A usage of 0 matches any usage. N doubles as the element type, so this depends on the
        // float types being numbered by how many floats they hold.
        VertexBuffer_WriteElement(vb, 0, N, "vertex_float", v);
    }
}
QN_BUILTIN_HANDLER(F_VertexUbyte4) {
    if (VertexBuffer* vb = CheckedVertexTarget<5>(result, argc, args)) {
        uint8_t v[4];
        // Each value keeps its low 8 bits rather than being clamped: 300 is stored as 44 and -1 as
        // 255.
        for (int i = 0; i < 4; ++i) v[i] = static_cast<uint8_t>(ReadVertexWord(args, i + 1));
        VertexBuffer_WriteElement(vb, 0, VERTEX_TYPE_UBYTE4, "vertex_ubyte4", v);
    }
}

// ---- unchecked writers ----

VertexBuffer* UncheckedVertexTarget(const RValue* args) { return VertexBuffer_Find(ReadInt32(args, 0)); }

// Neither usage nor type is handed on, so the data is not matched to an element of the format.
// Position, texcoord and float2 share the two-float form, which means the calls have to come in
// the format's own order.
template <int32_t N>
QN_BUILTIN_HANDLER(F_VertexFloatsUnchecked) {
    float v[N];
    ReadVertexFloats<N>(args, v);
    VertexBuffer_AppendUnchecked(UncheckedVertexTarget(args), v, sizeof v);
}
QN_BUILTIN_HANDLER(F_VertexColourUnchecked) {
    // Packs the word exactly as F_VertexColour does; the two must stay alike or colours would
    // change when the writers are switched.
    const uint32_t word = (ReadVertexWord(args, 1) & 0xFFFFFFu) | VertexAlphaByte(ReadReal(args, 2)) << 24;
    VertexBuffer_AppendUnchecked(UncheckedVertexTarget(args), &word, 4);
}
QN_BUILTIN_HANDLER(F_VertexArgbUnchecked) {
    const uint32_t word = ReadVertexWord(args, 1);
    VertexBuffer_AppendUnchecked(UncheckedVertexTarget(args), &word, 4);
}
QN_BUILTIN_HANDLER(F_VertexUbyte4Unchecked) {
    uint8_t v[4];
    // Keeps the low byte of each value, the same as the checked form.
    for (int i = 0; i < 4; ++i) v[i] = static_cast<uint8_t>(ReadVertexWord(args, i + 1));
    VertexBuffer_AppendUnchecked(UncheckedVertexTarget(args), v, 4);
}

// ---- submit and freeze ----

void SubmitVertexBuffer(const RValue* args, VertexBuffer* vb, int32_t kind) {
    // The third argument is read as a pointer or a number, because ResolveTexture accepts both
    // page ids and texture handles. What it cannot resolve is submitted as a null texture.
    VertexBuffer_Submit(vb, kind, VertexBuffer_ResolveTexture(ZKGetPtrOrInt(args, 2)));
}

QN_BUILTIN_HANDLER(F_VertexSubmit) {
    // Nothing later changes this, so vertex_submit answers -1 after drawing as well as after an
    // error.
    SetReal(result, -1);
    if (argc != 3 || args == nullptr) {
        Error_Report("vertex_submit: Illegal argument count");
        return;
    }
    VertexBuffer* vb = VertexBuffer_Find(ReadInt32(args, 0));
    if (vb == nullptr) {
        Error_Report("vertex_submit: Illegal vertex buffer specified.");
        return;
    }
    // formatId is the format of finished contents, set by vertex_end or by the functions that copy
    // from a buffer; -1 means there is nothing finished to draw.
    if (vb->formatId == -1) {
        Error_Report("vertex_submit: Must finish with vertex_end() before submitting.");
        return;
    }
    const int32_t kind = ReadInt32(args, 1);
    // A frozen buffer stops one kind earlier, at the strip, which shuts out fans. This relies on
    // the fan being numbered above the strip.
    if (kind < PRIM_POINTLIST || kind > (vb->frozen ? PRIM_TRIANGLESTRIP : PRIM_TRIANGLEFAN)) {
        Error_Report("vertex_submit: Primitive type error.");
        return;
    }
    SubmitVertexBuffer(args, vb, kind);
}
// Release mode: no messages; a buffer that cannot be drawn as asked draws nothing.
QN_BUILTIN_HANDLER(F_VertexSubmitUnchecked) {
    SetReal(result, -1);
    VertexBuffer* vb = VertexBuffer_Find(ReadInt32(args, 0));
    const int32_t kind = ReadInt32(args, 1);
    // A fan is let through even for a frozen buffer; VertexBuffer_Submit then asks
    // VertexBuilder_CanDrawDirect before drawing it.
    if (vb == nullptr || vb->formatId == -1 || kind < PRIM_POINTLIST || kind > PRIM_TRIANGLEFAN) return;
    SubmitVertexBuffer(args, vb, kind);
}

QN_BUILTIN_HANDLER(F_VertexFreeze) {
    SetReal(result, -1);
    if (argc != 1 || args == nullptr) {
        Error_Report("vertex_freeze: Illegal argument count");
        return;
    }
    VertexBuffer* vb = VertexBuffer_Find(ReadInt32(args, 0));
    // A missing buffer and one already frozen give the same message, so a second freeze is an
    // error and not a repeat of the first answer.
    if (vb == nullptr || vb->frozen) {
        Error_Report("vertex_freeze: Illegal vertex buffer specified.");
        return;
    }
    // A format still being written means vertex_end has not run. Freezing frees the memory the
    // writers fill, so it has to wait until the builder is closed.
    if (vb->writingFormatId != -1) {
        Error_Report("vertex_freeze: must end the vertex builder first");
        return;
    }
    // Answers 0 when frozen; a -1 here, as when no device copy can be made, comes without a
    // message from this handler.
    SetReal(result, VertexBuffer_Freeze(vb));
}
// An id with no buffer is passed on as null, which VertexBuffer_Freeze turns into -1.
QN_BUILTIN_HANDLER(F_VertexFreezeUnchecked) { SetReal(result, VertexBuffer_Freeze(UncheckedVertexTarget(args))); }

// ---- rows ----

constexpr BuiltinRow VERTEX_BUFFER_ROWS[] = {
    {"vertex_create_buffer", F_VertexCreateBuffer, 0, "-> real", "a new empty vertex buffer's id"},
    Guarded<1, F_VertexCreateBufferExt>("vertex_create_buffer_ext", "size -> real",
        "a new empty vertex buffer of that starting size in bytes; its id"),
    {"vertex_delete_buffer", F_VertexDeleteBuffer, 1, "buffer -> real", "frees a vertex buffer (answers -1)"},
    Guarded<2, F_VertexBegin>("vertex_begin", "buffer, format -> none",
        "empties a vertex buffer to be filled with vertices of a format"),
    Guarded<1, F_VertexEnd>("vertex_end", "buffer -> none", "ends filling a vertex buffer"),
    {"vertex_position", F_VertexPosition, 3, "buffer, x, y -> none", "writes a vertex's 2D position"},
    {"vertex_position_3d", F_VertexPosition3D, 4, "buffer, x, y, z -> none", "writes a vertex's 3D position"},
    {"vertex_colour", F_VertexColour, 3, "buffer, colour, alpha -> none", "writes a vertex's colour and alpha"},
    {"vertex_color", F_VertexColour, 3},
    {"vertex_argb", F_VertexArgb, 2, "buffer, argb -> none", "writes a vertex's colour and alpha as one ARGB word"},
    {"vertex_texcoord", F_VertexTexcoord, 3, "buffer, u, v -> none", "writes a vertex's texture coordinates"},
    {"vertex_normal", F_VertexNormal, 4, "buffer, x, y, z -> none", "writes a vertex's normal"},
    {"vertex_float1", F_VertexFloat<1>, 2, "buffer, a -> none", "writes one float of a vertex"},
    {"vertex_float2", F_VertexFloat<2>, 3, "buffer, a, b -> none", "writes two floats of a vertex"},
    {"vertex_float3", F_VertexFloat<3>, 4, "buffer, a, b, c -> none", "writes three floats of a vertex"},
    {"vertex_float4", F_VertexFloat<4>, 5, "buffer, a, b, c, d -> none", "writes four floats of a vertex"},
    {"vertex_ubyte4", F_VertexUbyte4, 5, "buffer, a, b, c, d -> none", "writes four bytes of a vertex"},
    {"vertex_submit", F_VertexSubmit, 3, "buffer, kind, texture -> real",
     "draws a vertex buffer's vertices as that kind of primitive with a texture (-1: none)"},
    {"vertex_freeze", F_VertexFreeze, 1, "buffer -> real",
     "makes a vertex buffer fixed, so it draws faster; 0 when it did"},
    {"vertex_get_number", F_VertexGetNumber, 1, "buffer -> real", "the number of vertices in a vertex buffer"},
    Guarded<1, F_VertexGetBufferSize>("vertex_get_buffer_size", "buffer -> real",
        "the size of a vertex buffer in bytes"),
    {"vertex_create_buffer_from_buffer", F_VertexCreateBufferFromBuffer, 2, "buffer, format -> real",
     "a new vertex buffer holding a buffer's bytes as vertices of a format"},
    {"vertex_create_buffer_from_buffer_ext", F_VertexCreateBufferFromBufferExt, 4, "buffer, format, offset, count -> real",
     "a new vertex buffer holding count vertices of a buffer from an offset"},
};

// The handlers VertexBuffer_SelectWriters swaps: name, checked, unchecked.
struct VertexWriterPair {
    // The name under which the handler is registered; the swap finds it by this, so it must match
    // its row in VERTEX_BUFFER_ROWS.
    const char* name;
    // Must be the handler the row registers, or switching back to checked would not restore the
    // starting state.
    BuiltinHandler checked;
    // Wrapped in WithArgs with the same count the checked form demands, buffer id included: the
    // two-float form reads arguments 0 to 2 and so needs 3.
    BuiltinHandler unchecked;
};
// An alias needs its own entry, which is why vertex_colour and vertex_color both appear. A name
// not listed here, such as vertex_begin, keeps its one handler in both modes.
constexpr VertexWriterPair VERTEX_WRITER_PAIRS[] = {
    {"vertex_position", F_VertexPosition, WithArgs<3, F_VertexFloatsUnchecked<2>>},
    {"vertex_position_3d", F_VertexPosition3D, WithArgs<4, F_VertexFloatsUnchecked<3>>},
    {"vertex_colour", F_VertexColour, WithArgs<3, F_VertexColourUnchecked>},
    {"vertex_color", F_VertexColour, WithArgs<3, F_VertexColourUnchecked>},
    {"vertex_argb", F_VertexArgb, WithArgs<2, F_VertexArgbUnchecked>},
    {"vertex_texcoord", F_VertexTexcoord, WithArgs<3, F_VertexFloatsUnchecked<2>>},
    {"vertex_normal", F_VertexNormal, WithArgs<4, F_VertexFloatsUnchecked<3>>},
    {"vertex_float1", F_VertexFloat<1>, WithArgs<2, F_VertexFloatsUnchecked<1>>},
    {"vertex_float2", F_VertexFloat<2>, WithArgs<3, F_VertexFloatsUnchecked<2>>},
    {"vertex_float3", F_VertexFloat<3>, WithArgs<4, F_VertexFloatsUnchecked<3>>},
    {"vertex_float4", F_VertexFloat<4>, WithArgs<5, F_VertexFloatsUnchecked<4>>},
    {"vertex_ubyte4", F_VertexUbyte4, WithArgs<5, F_VertexUbyte4Unchecked>},
    {"vertex_submit", F_VertexSubmit, WithArgs<3, F_VertexSubmitUnchecked>},
    {"vertex_freeze", F_VertexFreeze, WithArgs<1, F_VertexFreezeUnchecked>},
};

// What the binary buffer built-ins see of a vertex buffer.
bool VertexViewForBuffers(int32_t id, VertexBufferView* out) {
    // On false, out is left untouched, so the caller must test the answer before reading it.
    const VertexBuffer* vb = VertexBuffer_Find(id);
    if (vb == nullptr) return false;
    const VertexFormat* format = VertexFormat_Find(static_cast<uint32_t>(vb->formatId));
    // A borrowed pointer: growing, freezing or deleting the vertex buffer makes it stale, so it
    // should be fetched anew rather than kept.
    out->data = vb->data;
    // The view covers the whole capacity, including zeroed bytes past the last vertex. After a
    // freeze the data is null and the length 0, though capacity itself still holds its old value.
    out->dataLength = vb->data != nullptr ? vb->capacity : 0;
    // Capped so that the unsigned count cannot turn negative in the signed field.
    out->vertexCount = static_cast<int32_t>(std::min<uint32_t>(vb->vertexCount, INT32_MAX));
    // The format may have been deleted since, or not be set yet; the stride is then 0, and a
    // reader must not divide by it.
    out->stride = format != nullptr ? format->stride : 0;
    out->hasFormat = vb->formatId != -1;
    out->frozen = vb->frozen;
    return true;
}

}  // namespace

void VertexBuffer_RegisterBuiltins() {
    RegisterBuiltins(VERTEX_BUFFER_ROWS);
    // Static because its address is handed over and has to stay valid after this function returns.
    static const BufferVertexServices services{&VertexViewForBuffers};
    Buffer_SetVertexServices(&services);
}

void VertexBuffer_SelectWriters(bool checked) {
    for (const VertexWriterPair& pair : VERTEX_WRITER_PAIRS) {
        // Each pair holds both handlers, so this can be called again to switch in either
        // direction.
        Function_ReplaceHandler(pair.name, checked ? pair.checked : pair.unchecked);
    }
}
