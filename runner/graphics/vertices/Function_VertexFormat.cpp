// The vertex format built-ins: each reads its arguments and makes one call into Vertex_Format.
#include "runner/graphics/vertices/Vertex_Format.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"

namespace {

using namespace qn::builtin;

// Answers -1 on success as well as on a wrong count; the id of the format comes from
// vertex_format_end, after the adders have run in between.
QN_BUILTIN_HANDLER(F_VertexFormatBegin) {
    SetReal(result, -1);
    if (argc != 0) {
        Error_Report("vertex_format_begin(): Illegal argument count");
        return;
    }
    VertexFormat_Begin();
}
// The id is cut to its low 32 bits, and no result is set.
QN_BUILTIN_HANDLER(F_VertexFormatDelete) { VertexFormat_Delete(static_cast<uint32_t>(ReadInt64(args, 0))); }
QN_BUILTIN_HANDLER(F_VertexFormatEnd) { SetReal(result, VertexFormat_End()); }

// The fixed adders: the name the messages give, the element's type and usage.
template <const char* NAME, int32_t TYPE, int32_t USAGE>
QN_BUILTIN_HANDLER(F_VertexFormatAdd) {
    // The format being made is held by Vertex_Format, not here, so elements join it in the order
    // the adders are called.
    VertexFormat_Add(NAME, TYPE, USAGE);
}
// Named arrays rather than literals, because a string literal cannot be a template argument.
constexpr char ADD_POSITION[] = "vertex_format_add_position";
constexpr char ADD_POSITION_3D[] = "vertex_format_add_position_3d";
constexpr char ADD_COLOUR[] = "vertex_format_add_colour";
constexpr char ADD_NORMAL[] = "vertex_format_add_normal";
// Both spellings in the table, textcoord and texcoord, share this name, so a message shows this
// one whichever was called.
constexpr char ADD_TEXCOORD[] = "vertex_format_add_textcoord";

QN_BUILTIN_HANDLER(F_VertexFormatAddCustom) {
    const int32_t type = ReadInt32(args, 0);
    const int32_t usage = ReadInt32(args, 1);
    // A plain range test, which works as long as the types are numbered without gaps from FLOAT1
    // to UBYTE4. A new type outside that span needs this line changed.
    if (type < VERTEX_TYPE_FLOAT1 || type > VERTEX_TYPE_UBYTE4) {
        Error_Report("vertex_format_add_custom(): illegal types");
        return;
    }
    // The same kind of range test for usages. Both must pass before anything is added, so a
    // rejected call leaves the format being made as it was.
    if (usage < VERTEX_USAGE_POSITION || usage > VERTEX_USAGE_SAMPLE) {
        Error_Report("vertex_format_add_custom(): illegal usage");
        return;
    }
    VertexFormat_Add("vertex_format_add_custom", type, usage);
}

// The color spellings reuse the colour handler, so their messages say colour. The fixed adders
// take no arguments; only the custom one reads type and usage, hence its Guarded count of 2.
constexpr BuiltinRow VERTEX_FORMAT_ROWS[] = {
    {"vertex_format_begin", F_VertexFormatBegin, 0, "-> real", "starts a new vertex format (answers -1)"},
    Guarded<1, F_VertexFormatDelete>("vertex_format_delete", "format -> none", "frees a vertex format"),
    {"vertex_format_end", F_VertexFormatEnd, 0, "-> real", "ends the vertex format being made; its id"},
    {"vertex_format_add_position", F_VertexFormatAdd<ADD_POSITION, VERTEX_TYPE_FLOAT2, VERTEX_USAGE_POSITION>, 0, "-> none",
     "adds a 2D position to the format being made"},
    {"vertex_format_add_position_3d", F_VertexFormatAdd<ADD_POSITION_3D, VERTEX_TYPE_FLOAT3, VERTEX_USAGE_POSITION>, 0, "-> none",
     "adds a 3D position to the format being made"},
    {"vertex_format_add_colour", F_VertexFormatAdd<ADD_COLOUR, VERTEX_TYPE_COLOUR, VERTEX_USAGE_COLOUR>, 0, "-> none",
     "adds a colour to the format being made"},
    {"vertex_format_add_color", F_VertexFormatAdd<ADD_COLOUR, VERTEX_TYPE_COLOUR, VERTEX_USAGE_COLOUR>, 0},
    {"vertex_format_add_normal", F_VertexFormatAdd<ADD_NORMAL, VERTEX_TYPE_FLOAT3, VERTEX_USAGE_NORMAL>, 0, "-> none",
     "adds a normal to the format being made"},
    {"vertex_format_add_textcoord", F_VertexFormatAdd<ADD_TEXCOORD, VERTEX_TYPE_FLOAT2, VERTEX_USAGE_TEXCOORD>, 0, "-> none",
     "adds texture coordinates to the format being made"},
    {"vertex_format_add_texcoord", F_VertexFormatAdd<ADD_TEXCOORD, VERTEX_TYPE_FLOAT2, VERTEX_USAGE_TEXCOORD>, 0},
    Guarded<2, F_VertexFormatAddCustom>("vertex_format_add_custom", "type, usage -> none",
        "adds an element of a type and use to the format being made"),
};

}  // namespace

void VertexFormat_RegisterBuiltins() { RegisterBuiltins(VERTEX_FORMAT_ROWS); }
