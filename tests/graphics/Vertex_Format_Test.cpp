// Vertex formats as scripts build them: layout, masks, ids, the input elements a shader matches,
// and the refusals.
#include "tests/graphics/Vertex_TestSupport.h"

namespace {

using vertex_test::VertexFixture;

// Drives the vertex format built-ins by name, as scripts do, and inspects the finished format
// through its id. A format is built in sequence: begin opens it, each add call appends one element
// behind the last, and end closes it and returns the id that VertexFormat_Find resolves. The
// format under construction is state shared between the calls, so every test that opens one also
// ends it. Refused calls are judged by the message ReportedBy captures and by what the format
// holds afterwards.
class VertexFormats : public VertexFixture {};

TEST_F(VertexFormats, ElementsArePackedInOrderWithMasksAndConsecutiveIds) {
    const int32_t first = PositionColourTexcoord();
    const VertexFormat* f = VertexFormat_Find(uint32_t(first));
    ASSERT_NE(f, nullptr);
    // The top byte of the id holds the user bit and nothing else, which leaves the low 24 bits for
    // the count.
    EXPECT_EQ(uint32_t(first) & 0xFF000000u, VERTEX_FORMAT_USER_BIT);
    EXPECT_EQ(f->stride, 20);
    ASSERT_EQ(f->elements.size(), 3u);
    EXPECT_EQ(f->elements[0].offset, 0);
    EXPECT_EQ(f->elements[1].offset, 8);
    // Each offset is the sum of the sizes before it: position takes 8 bytes and colour 4, so the
    // texture coordinate starts at 12 and its own 8 bytes bring the stride to 20.
    EXPECT_EQ(f->elements[2].offset, 12);
    EXPECT_EQ(f->fullMask, 7u);
    // fullMask has one bit per element (three elements give 7), while usageMask has one bit per
    // usage number: 0x16 is bits 1, 2 and 4, for position, colour and texture coordinate.
    EXPECT_EQ(f->usageMask, 0x16u);
    // Ids are never reused: the next format counts on even after the first is deleted.
    Call("vertex_format_delete", {double(first)});
    EXPECT_EQ(VertexFormat_Find(uint32_t(first)), nullptr);
    EXPECT_EQ(PositionColourTexcoord(), first + 1);
}

TEST_F(VertexFormats, InputElementsCountSemanticIndicesPerUsage) {
    // texcoord, texcoord, custom float2 of usage 5 (kept as a texture coordinate), custom float4
    // of usage 7, ubyte4 of usage 2.
    Call("vertex_format_begin");
    Call("vertex_format_add_texcoord");
    Call("vertex_format_add_textcoord");
    Call("vertex_format_add_custom", {2, 5});
    Call("vertex_format_add_custom", {4, 7});
    Call("vertex_format_add_custom", {6, 2});
    const VertexFormat* f = VertexFormat_Find(uint32_t(Call("vertex_format_end")));
    ASSERT_NE(f, nullptr);
    struct Expect {
        const char* semantic;
        int32_t index, format, offset;
    };
    // The index counts within one semantic, so PSIZE and COLOR start at 0 again after three
    // TEXCOORDs. Offsets run on across all elements: 8 + 8 + 8 = 24, then 24 + 16 = 40, and the
    // last 4 bytes end the vertex at 44.
    const Expect expected[] = {
        {"TEXCOORD", 0, INPUT_R32G32_FLOAT, 0},          {"TEXCOORD", 1, INPUT_R32G32_FLOAT, 8},
        {"TEXCOORD", 2, INPUT_R32G32_FLOAT, 16},         {"PSIZE", 0, INPUT_R32G32B32A32_FLOAT, 24},
        {"COLOR", 0, INPUT_R8G8B8A8_UINT, 40},
    };
    // This must stop the test on a mismatch, because the loop below indexes inputElements by the
    // length of the expected table.
    ASSERT_EQ(f->inputElements.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(VertexUsage_SemanticName(f->inputElements[i].semantic), expected[i].semantic);
        EXPECT_EQ(f->inputElements[i].semanticIndex, expected[i].index);
        EXPECT_EQ(f->inputElements[i].format, expected[i].format);
        EXPECT_EQ(f->inputElements[i].offset, expected[i].offset);
    }
    EXPECT_EQ(f->stride, 44);
    // The built-in programs read only the first texture coordinate; an integer colour they cannot.
    EXPECT_EQ(f->builtinLayout.count, 1);
    EXPECT_EQ(f->builtinLayout.attribs[0].offset, 0);
}

TEST_F(VertexFormats, AnEmptyFormatHasStrideZeroAndAnUnknownIdDeletesQuietly) {
    // Begin followed directly by end is legal and still yields an id that can be found.
    const int32_t id = Format({});
    ASSERT_NE(VertexFormat_Find(uint32_t(id)), nullptr);
    EXPECT_EQ(VertexFormat_Find(uint32_t(id))->stride, 0);
    EXPECT_EQ(Error("vertex_format_delete", {double(0x1FFFFFF)}), "");
    EXPECT_EQ(Error("vertex_format_delete", {-1}), "");
}

TEST_F(VertexFormats, TheThirtyThirdElementIsRefusedAndTheFormatStillEnds) {
    Call("vertex_format_begin");
    // The limit is 32 because fullMask is a 32-bit word with one bit per element; each of these
    // adds must pass without a report.
    for (int i = 0; i < 32; ++i) ASSERT_EQ(ReportedBy([] { Call("vertex_format_add_position"); }), "") << i;
    EXPECT_EQ(ReportedBy([] { Call("vertex_format_add_colour"); }), "vertex_format_add_colour(): Too many elements");
    EXPECT_EQ(Error("vertex_format_add_custom", {1, 1}), "vertex_format_add_custom(): Too many elements");
    const VertexFormat* f = VertexFormat_Find(uint32_t(Call("vertex_format_end")));
    ASSERT_NE(f, nullptr);
    // 32 positions of 8 bytes give 256: neither refused element added to the stride.
    EXPECT_EQ(f->stride, 32 * 8);
    EXPECT_EQ(f->fullMask, 0xFFFFFFFFu);
}

TEST_F(VertexFormats, MisuseIsReportedAndLeavesTheBuildingStateAsItWas) {
    struct Case {
        const char* name;
        std::vector<double> args;
        bool building;  // a format under construction when called
        const char* message;
    };
    // The two spellings of an adder report under one name: the color call names add_colour, and
    // the texcoord call names add_textcoord. The custom rows step just outside the accepted
    // ranges, types 0 and 7 and usages 0 and 15.
    const Case cases[] = {
        {"vertex_format_end", {}, false, "vertex_format_end(): Can't end format, you haven't started one yet."},
        {"vertex_format_add_position", {}, false, "vertex_format_add_position(): haven't started a new format."},
        {"vertex_format_add_position_3d", {}, false, "vertex_format_add_position_3d(): haven't started a new format."},
        {"vertex_format_add_color", {}, false, "vertex_format_add_colour(): haven't started a new format."},
        {"vertex_format_add_normal", {}, false, "vertex_format_add_normal(): haven't started a new format."},
        {"vertex_format_add_texcoord", {}, false, "vertex_format_add_textcoord(): haven't started a new format."},
        {"vertex_format_add_custom", {1, 1}, false, "vertex_format_add_custom(): haven't started a new format."},
        {"vertex_format_begin", {}, true, "vertex_format_begin(): Can't start a new format, still creating another one."},
        {"vertex_format_begin", {1}, false, "vertex_format_begin(): Illegal argument count"},
        {"vertex_format_add_custom", {0, 1}, true, "vertex_format_add_custom(): illegal types"},
        {"vertex_format_add_custom", {7, 1}, true, "vertex_format_add_custom(): illegal types"},
        {"vertex_format_add_custom", {1, 0}, true, "vertex_format_add_custom(): illegal usage"},
        {"vertex_format_add_custom", {1, 15}, true, "vertex_format_add_custom(): illegal usage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows that need an open format get one with a single position, and close it again below,
        // so the next row starts with none open.
        if (c.building) {
            Call("vertex_format_begin");
            Call("vertex_format_add_position");
        }
        std::vector<RValue> values;
        for (double d : c.args) values.push_back(vertex_test::Num(d));
        EXPECT_EQ(ReportedBy([&] { Call(c.name, values); }), c.message);
        if (c.building) {
            // The format under construction kept its one element and ends normally.
            const VertexFormat* f = VertexFormat_Find(uint32_t(Call("vertex_format_end")));
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->elements.size(), 1u);
        }
    }
}

}  // namespace
