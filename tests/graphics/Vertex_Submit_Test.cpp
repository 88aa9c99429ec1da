// Drawing vertex buffers: whole or in pieces through the batch, frozen into a device copy, the
// pixels of a custom format on GL off-screen, and hostile arguments to every vertex built-in.
#include <limits>

#include "runner/library/buffers/Buffer.h"
#include "tests/graphics/Vertex_TestSupport.h"

namespace {

using vertex_test::Num;
using vertex_test::VertexFixture;

// Checks how finished vertex buffers reach the device. An unfrozen buffer is copied into the
// shared batch, whole or in pieces, and is drawn at the latest when the batch is flushed; a frozen
// one is drawn straight from its device copy. The tests watch this through the running totals of
// g_vertexBatch, the recorded draw calls, the captured console text and, for the pixel tests, the
// rendered frame. Totals, draws and console text pile up over a test, so a test takes a snapshot
// or clears the list before the call it measures.
constexpr uint32_t SUBMIT_RED = 0xFF0000FFu;
constexpr uint32_t SUBMIT_GREEN = 0xFF00FF00u;
constexpr uint32_t SUBMIT_BLUE = 0xFFFF0000u;
constexpr uint32_t SUBMIT_BLACK = 0xFF000000u;

class VertexSubmit : public VertexFixture {
protected:
    // A finished buffer of `count` zeroed vertices of the format.
    static int32_t Zeroed(int32_t format, double count) {
        // The source holds a single byte, far less than the vertices need; the count given to the
        // next call decides the size. 300 vertices of 12 bytes still make a buffer of 3600 bytes.
        const int32_t binary = Buffer_Create(1, BUFFER_FIXED, 1);
        return int32_t(Call("vertex_create_buffer_from_buffer_ext", {double(binary), double(format), 0, count}));
    }
    // Position and colour: 12 bytes, the 16 of the built-in format minus its z.
    static int32_t PositionColour() { return Format({201, 502}); }
    // Both counters only make sense as differences: read them before the call under test and again
    // after it.
    uint64_t Allocations() const { return g_vertexBatch.allocations; }
    uint64_t Drawn() const { return g_vertexBatch.verticesDrawn; }
};

TEST_F(VertexSubmit, PiecesHoldWholePrimitivesWithinOneReservation) {
    // piece is the number of vertices per copy: equal to count when the buffer fits whole, and 0
    // when it is too large and its kind cannot be cut.
    struct Case {
        int32_t kind;
        uint32_t count, stride, piece;
    };
    // Two limits apply, 16384 vertices and 589824 bytes, and the smaller result is rounded down to
    // whole primitives. 20000 x 24 is 480000 bytes, so the vertex limit decides and triangles get
    // 16383 = 3 x 5461. At 40 bytes a vertex the byte limit decides instead.
    const Case cases[] = {
        {PRIM_POINTLIST, 20000, 24, 16384},     // pieces of 16384 and 3616
        {PRIM_TRIANGLELIST, 20000, 24, 16383},  // 16383 and 3617
        {PRIM_TRIANGLELIST, 16384, 24, 16383},  // one vertex too many for one copy: 16383 + 1
        {PRIM_TRIANGLELIST, 16383, 24, 16383},  // fits whole
        {PRIM_LINELIST, 20000, 36, 16384},      // 589824 / 36 = 16384
        {PRIM_LINELIST, 20000, 40, 14744},      // 589824 / 40 = 14745, down to whole lines
        {PRIM_TRIANGLELIST, 24576, 24, 16383},  // exactly the byte limit: pieces too
        {PRIM_TRIANGLESTRIP, 20000, 24, 0},     // strips and fans cannot be cut
        {PRIM_LINESTRIP, 20000, 24, 0},
        {PRIM_TRIANGLEFAN, 16384, 12, 0},
        {PRIM_TRIANGLEFAN, 100, 12, 100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VertexBuffer_PieceSize(c.kind, c.count, c.stride), c.piece)
            << "kind " << c.kind << ", " << c.count << " x " << c.stride;
    }
}

TEST_F(VertexSubmit, ALargeListIsCopiedInPiecesAndALargeStripNotAtAll) {
    StartRecording();
    const int32_t format = Format({301, 502, 201});  // 24 bytes
    const int32_t vb = Zeroed(format, 20000);
    struct Case {
        int32_t kind;
        uint64_t reservations, drawn;
    };
    // Two reservations each: 20000 splits into 16384 + 3616 for points and lines, and into 16383 +
    // 3617 for triangles.
    const Case cases[] = {{PRIM_POINTLIST, 2, 20000}, {PRIM_TRIANGLELIST, 2, 20000}, {PRIM_LINELIST, 2, 20000}};
    for (const Case& c : cases) {
        const uint64_t allocations = Allocations(), drawn = Drawn();
        Call("vertex_submit", {double(vb), double(c.kind), -1});
        // Submitting only fills the batch; without the flush the last vertices might not be in the
        // drawn total yet.
        VertexBuilder_Flush();
        EXPECT_EQ(Allocations() - allocations, c.reservations) << c.kind;
        // The batch draws list pieces that follow each other as one draw; what counts is that
        // every vertex is drawn (a triangle list of 20000 draws 6666 whole triangles of them).
        EXPECT_EQ(Drawn() - drawn, c.drawn) << c.kind;
    }
    // Fresh snapshots, since the lists above moved both counters. The strip has a piece size of 0,
    // so it must be turned away before it reserves or draws anything.
    const uint64_t allocations = Allocations(), drawn = Drawn();
    // Remembering the length of the log lets the check below look at only the text this submit
    // adds.
    const size_t logged = DebugText().size();
    Call("vertex_submit", {double(vb), double(PRIM_TRIANGLESTRIP), -1});
    VertexBuilder_Flush();
    EXPECT_EQ(Allocations(), allocations);
    EXPECT_EQ(Drawn(), drawn);
    EXPECT_EQ(DebugText().substr(logged), "vertex_submit()::size exceeds maximum allowable size\n");
}

TEST_F(VertexSubmit, SubmitRefusalsNameTheirCause) {
    StartRecording();
    const int32_t vb = Zeroed(PositionColour(), 3);
    // Created but never begun or ended, so it has no finished vertices to draw.
    const int32_t unended = int32_t(Call("vertex_create_buffer"));
    const int32_t noColour = Zeroed(Format({201, 204}), 3);
    // This format is separate from the one vb uses, because it is deleted once the buffer exists.
    // Format ids are not reused, so the orphan's id can never come to mean another format.
    const int32_t orphanFormat = Format({201, 502});
    const int32_t orphan = Zeroed(orphanFormat, 3);
    Call("vertex_format_delete", {double(orphanFormat)});
    struct Case {
        std::vector<double> args;
        const char* message;
    };
    // Primitive kinds 0 and 7 lie just outside the accepted range; the last row shows that 6 still
    // passes.
    const Case cases[] = {
        {{double(vb), 4}, "vertex_submit: Illegal argument count"},
        {{double(vb), 4, -1, 0}, "vertex_submit: Illegal argument count"},
        {{77, 4, -1}, "vertex_submit: Illegal vertex buffer specified."},
        {{double(unended), 4, -1}, "vertex_submit: Must finish with vertex_end() before submitting."},
        {{double(vb), 0, -1}, "vertex_submit: Primitive type error."},
        {{double(vb), 7, -1}, "vertex_submit: Primitive type error."},
        {{double(orphan), 4, -1}, "vertex_submit: vertex format invalid"},
        {{double(noColour), 4, -1},
         "vertex_submit: vertex format not supported by fixed function emulation (at a minimum you need position and "
         "colour)"},
        {{double(vb), 6, -1}, ""},
    };
    for (const Case& c : cases) {
        std::vector<RValue> values;
        for (double d : c.args) values.push_back(Num(d));
        const uint64_t drawn = Drawn();
        EXPECT_EQ(ReportedBy([&] { Call("vertex_submit", values); }), c.message) << c.message;
        VertexBuilder_Flush();
        // A refusal must also draw nothing. The one accepted row has an empty message and is left
        // out of this check.
        if (*c.message != '\0') {
            EXPECT_EQ(Drawn(), drawn) << c.message;
        }
    }
    // With a user shader current, a format without colour is the shader's business.
    VertexBuffer_SetHooks({[] { return true; }});
    // The same buffer was refused in the table above; the hook returning true is the only
    // difference. TearDown resets the hooks, so the setting does not reach later tests.
    EXPECT_EQ(Error("vertex_submit", {double(noColour), 4, -1}), "");
}

TEST_F(VertexSubmit, ABufferBegunAgainDrawsWhatWasWrittenSinceWithItsLastFormat) {
    StartRecording();
    const int32_t format = PositionColour();
    const int32_t vb = int32_t(Call("vertex_create_buffer"));
    Call("vertex_begin", {double(vb), double(format)});
    // Six vertices of 12 bytes, which the second begin discards: the submit below must draw one
    // vertex, not seven.
    for (int i = 0; i < 6; ++i) Call("vertex_position", {double(vb), 1, 1}), Call("vertex_argb", {double(vb), 0});
    Call("vertex_end", {double(vb)});
    // The new format has a three-part position and so 16 bytes a vertex. The buffer is
    // deliberately not ended again before it is submitted.
    Call("vertex_begin", {double(vb), double(Format({301, 502}))});
    Call("vertex_position_3d", {double(vb), 1, 1, 1});
    Call("vertex_argb", {double(vb), 0});
    const uint64_t drawn = Drawn();
    Recorder()->draws.clear();
    Call("vertex_submit", {double(vb), double(PRIM_POINTLIST), -1});
    VertexBuilder_Flush();
    EXPECT_EQ(Drawn() - drawn, 1u);
    ASSERT_EQ(Recorder()->draws.size(), 1u);
    // The stride is the 12 bytes of the format in force at the last vertex_end, not the 16 of the
    // format just begun.
    EXPECT_EQ(Recorder()->draws[0].stride, 12);
}

TEST_F(VertexSubmit, AFrozenBufferIsDrawnFromItsDeviceCopyWithOneCall) {
    StartRecording();
    const int32_t vb = Zeroed(PositionColour(), 300);
    EXPECT_EQ(Call("vertex_freeze", {double(vb)}), 0);
    const VertexBuffer* b = VertexBuffer_Find(vb);
    EXPECT_TRUE(b->frozen);
    // Freezing gives up the memory copy, so code that reads data must check frozen or null first.
    // Size and vertex count are kept apart from it and still answer: 300 x 12 = 3600.
    EXPECT_EQ(b->data, nullptr);
    EXPECT_EQ(Call("vertex_get_buffer_size", {double(vb)}), 3600);
    EXPECT_EQ(Call("vertex_get_number", {double(vb)}), 300);
    Recorder()->draws.clear();
    Call("vertex_submit", {double(vb), double(PRIM_TRIANGLELIST), -1});
    // No flush comes first: a frozen buffer bypasses the batch and its draw call is issued within
    // the submit.
    ASSERT_EQ(Recorder()->draws.size(), 1u);
    EXPECT_EQ(Recorder()->draws[0].buffer, b->deviceCopy.buffer);
    EXPECT_EQ(Recorder()->draws[0].count, 300u);

    // Finished once and then begun again, so it counts as being written and cannot be frozen.
    const int32_t writing = Zeroed(PositionColour(), 3);
    Call("vertex_begin", {double(writing), double(PositionColour())});
    struct Case {
        const char* name;
        std::vector<double> args;
        const char* message;
    };
    // A frozen buffer refuses fans, and to begin, end, the writers and a second freeze it looks
    // like an illegal buffer. Freezing id 77, which does not exist, gives the same message as
    // freezing twice.
    const Case cases[] = {
        {"vertex_submit", {double(vb), double(PRIM_TRIANGLEFAN), -1}, "vertex_submit: Primitive type error."},
        {"vertex_begin", {double(vb), double(PositionColour())}, "Illegal vertex buffer specified"},
        {"vertex_end", {double(vb)}, "Illegal vertex buffer specified."},
        {"vertex_position", {double(vb), 0, 0}, "VERTEX BUILDER: Illegal vertex buffer specified."},
        {"vertex_freeze", {double(vb)}, "vertex_freeze: Illegal vertex buffer specified."},
        {"vertex_freeze", {77}, "vertex_freeze: Illegal vertex buffer specified."},
        {"vertex_freeze", {}, "vertex_freeze: Illegal argument count"},
        {"vertex_freeze", {double(writing)}, "vertex_freeze: must end the vertex builder first"},
    };
    for (const Case& c : cases) {
        std::vector<RValue> values;
        for (double d : c.args) values.push_back(Num(d));
        EXPECT_EQ(ReportedBy([&] { Call(c.name, values); }), c.message) << c.name;
    }
    // A buffer of no vertices has nothing to copy: it stays as it was.
    const int32_t empty = int32_t(Call("vertex_create_buffer"));
    // Freeze returns 0 on success and -1 when it does nothing, and here it reports no reason.
    EXPECT_EQ(Call("vertex_freeze", {double(empty)}), -1);
    EXPECT_FALSE(VertexBuffer_Find(empty)->frozen);
    EXPECT_NE(VertexBuffer_Find(empty)->data, nullptr);
    // The device copy goes with the device; the buffer then draws nothing and reads nothing freed.
    Display_Shutdown();
    // The handle is zeroed while the buffer itself stays frozen, so a later submit can tell that
    // there is nothing to draw.
    EXPECT_EQ(VertexBuffer_Find(vb)->deviceCopy.buffer, 0u);
    // The display was shut down, so recording has to be set up again before another submit can be
    // observed.
    StartRecording();
    Recorder()->draws.clear();
    EXPECT_EQ(Error("vertex_submit", {double(vb), double(PRIM_TRIANGLELIST), -1}), "");
    VertexBuilder_Flush();
    EXPECT_TRUE(Recorder()->draws.empty());
}

TEST_F(VertexSubmit, ReleaseModeSubmitAndFreezeReportNothing) {
    StartRecording();
    // False selects the variants that do not report. The choice outlives the call and TearDown has
    // no call of its own to undo it, so the test switches back at its end.
    VertexBuffer_SelectWriters(false);
    const int32_t vb = Zeroed(PositionColour(), 3);
    EXPECT_EQ(Error("vertex_submit", {77, 4, -1}), "");
    EXPECT_EQ(Error("vertex_freeze", {77}), "");
    EXPECT_EQ(Call("vertex_freeze", {double(vb)}), 0);
    // With reporting off, the return value is the only sign that the second freeze was refused.
    EXPECT_EQ(Call("vertex_freeze", {double(vb)}), -1);
    const uint64_t drawn = Drawn();
    EXPECT_EQ(Error("vertex_submit", {double(vb), double(PRIM_TRIANGLEFAN), -1}), "");
    EXPECT_EQ(Drawn(), drawn);
    Call("vertex_submit", {double(vb), double(PRIM_TRIANGLELIST), -1});
    // Frozen draws count in the same total as batched ones, and do so at once, which is why no
    // flush is needed here.
    EXPECT_EQ(Drawn() - drawn, 3u);
    VertexBuffer_SelectWriters(true);
}

// ---- pixels ----

class VertexSubmitPixels : public VertexSubmit {
protected:
    // A custom format whose position does not start the vertex: a float1 of usage FOG first.
    static int32_t Custom() { return Format({112, 201, 502}); }
    // The writers must be called in the order of the elements in Custom(): float1, position,
    // colour, or 4 + 8 + 4 = 16 bytes a vertex.
    static void Vertex(int32_t vb, double x, double y, uint32_t colour) {
        Call("vertex_float1", {double(vb), 0});
        Call("vertex_position", {double(vb), x, y});
        Call("vertex_argb", {double(vb), double(colour)});
    }
    // Frames are 64 pixels wide and stored row by row, so index 130 is x = 130 % 64 = 2, y = 130 /
    // 64 = 2. Only exact colours match; a blended edge pixel would be missed and fail the
    // comparison.
    static std::vector<std::pair<int, int>> Where(const std::vector<uint32_t>& pixels, uint32_t colour) {
        std::vector<std::pair<int, int>> found;
        for (size_t i = 0; i < pixels.size(); ++i)
            if (pixels[i] == colour) found.emplace_back(int(i % 64), int(i / 64));
        return found;
    }
    // Both corners are included. Cells are listed row by row, the same order as Where, because the
    // two vectors are compared element by element.
    static std::vector<std::pair<int, int>> Block(int x0, int y0, int x1, int y1) {
        std::vector<std::pair<int, int>> cells;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) cells.emplace_back(x, y);
        return cells;
    }
};

TEST_F(VertexSubmitPixels, ACustomFormatDrawsAsListStripAndFanAndAgainWhenFrozen) {
    QN_REQUIRE_GL();
    const int32_t format = Custom();
    auto begin = [&] {
        const int32_t vb = int32_t(Call("vertex_create_buffer"));
        Call("vertex_begin", {double(vb), double(format)});
        return vb;
    };
    const int32_t list = begin();
    // Two triangles that share the diagonal from (2, 2) to (10, 10). The right and bottom edges
    // are not filled, so the square covers pixels 2 to 9 each way, 64 in all.
    for (auto [x, y] : {std::pair{2, 2}, {10, 2}, {10, 10}, {10, 10}, {2, 10}, {2, 2}}) Vertex(list, x, y, SUBMIT_RED);
    Call("vertex_end", {double(list)});
    const int32_t strip = begin();
    // A strip needs its corners in zigzag order, top pair and then bottom pair, whereas the fan
    // below walks around the outline.
    for (auto [x, y] : {std::pair{20, 2}, {28, 2}, {20, 10}, {28, 10}}) Vertex(strip, x, y, SUBMIT_GREEN);
    Call("vertex_end", {double(strip)});
    const int32_t fan = begin();
    for (auto [x, y] : {std::pair{40, 2}, {48, 2}, {48, 10}, {40, 10}}) Vertex(fan, x, y, SUBMIT_BLUE);
    Call("vertex_end", {double(fan)});

    auto drawAndCheck = [&](bool withFan) {
        // Clearing first keeps pixels of an earlier round from satisfying the checks of this one.
        Display_Clear(SUBMIT_BLACK, 1, 1);
        Call("vertex_submit", {double(list), double(PRIM_TRIANGLELIST), -1});
        Call("vertex_submit", {double(strip), double(PRIM_TRIANGLESTRIP), -1});
        if (withFan) Call("vertex_submit", {double(fan), double(PRIM_TRIANGLEFAN), -1});
        const auto frame = Frame();
        EXPECT_EQ(Where(frame, SUBMIT_RED), Block(2, 2, 9, 9));
        EXPECT_EQ(Where(frame, SUBMIT_GREEN), Block(20, 2, 27, 9));
        if (withFan) {
            EXPECT_EQ(Where(frame, SUBMIT_BLUE), Block(40, 2, 47, 9));
        }
    };
    drawAndCheck(true);
    EXPECT_EQ(Call("vertex_freeze", {double(list)}), 0);
    EXPECT_EQ(Call("vertex_freeze", {double(strip)}), 0);
    // The fan is left out of the frozen rounds because frozen buffers do not accept that kind.
    // Drawing twice shows that the device copy survives being drawn.
    drawAndCheck(false);
    drawAndCheck(false);
    EXPECT_EQ(MainText(), "");
}

TEST_F(VertexSubmitPixels, TwentyThousandListVerticesAreDrawnWholeAcrossThePieces) {
    QN_REQUIRE_GL();
    // 20000 vertices of 24 bytes (position 3D, colour, texture coordinate): 6666 triangles, all
    // collapsed to a point except four, each a square's half: the first, the last of the first
    // piece (vertices 16380-16382), the first of the second (16383-16385) and the last whole one.
    const int32_t format = Format({301, 502, 204});
    const int32_t binary = Buffer_Create(20000 * 24, BUFFER_FIXED, 1);
    uint8_t* bytes = Buffer_Get(binary)->m_data;
    // Writes the position at byte 0 and the colour at byte 12 of the 24-byte vertex; the texture
    // coordinate at byte 16 is left as it was created.
    auto put = [&](int vertex, float x, float y, uint32_t colour) {
        const float xyz[3] = {x, y, 0};
        std::memcpy(bytes + vertex * 24, xyz, 12);
        std::memcpy(bytes + vertex * 24 + 12, &colour, 4);
    };
    const struct {
        int first;
        float x;
        uint32_t colour;
    } shown[] = {{0, 2, SUBMIT_RED}, {16380, 14, SUBMIT_GREEN}, {16383, 26, SUBMIT_BLUE}, {19995, 38, 0xFFFFFFFFu}};
    // Each triangle has its right angle at the upper right: (x, 2), (x + 8, 2), (x + 8, 10). The x
    // values are 12 apart, which leaves 4 black pixels between neighbours. The last one starts at
    // 19995 = 3 x 6665; vertices 19998 and 19999 form no triangle.
    for (const auto& s : shown) {
        put(s.first, s.x, 2, s.colour);
        put(s.first + 1, s.x + 8, 2, s.colour);
        put(s.first + 2, s.x + 8, 10, s.colour);
    }
    const int32_t vb = int32_t(Call("vertex_create_buffer_from_buffer_ext", {double(binary), double(format), 0, 20000}));
    Display_Clear(SUBMIT_BLACK, 1, 1);
    Call("vertex_submit", {double(vb), double(PRIM_TRIANGLELIST), -1});
    const auto frame = Frame();
    for (const auto& s : shown) {
        const int x = int(s.x);
        // The slanted edge runs from (x, 2) to (x + 8, 10). The centre of this pixel is 6.5 right
        // and 1.5 down from its start, so above the edge; the pixel tested next is 1.5 right and
        // 6.5 down, so below it.
        EXPECT_EQ(At(frame, x + 6, 3), s.colour) << s.first;  // inside the upper-right half
        EXPECT_EQ(At(frame, x + 1, 8), SUBMIT_BLACK) << s.first;  // outside it
    }
}

// ---- hostile arguments ----

TEST_F(VertexSubmit, HostileArgumentsToEveryVertexBuiltinAreRefusedWithoutHarm) {
    StartRecording();
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const int32_t format = PositionColourTexcoord();
    // Left open on purpose: the writers only get past their buffer check when they are given a
    // buffer that is being written.
    const int32_t begun = int32_t(Call("vertex_create_buffer_ext", {300}));
    Call("vertex_begin", {double(begun), double(format)});
    const int32_t finished = Zeroed(format, 5);
    const int32_t frozen = Zeroed(format, 5);
    Call("vertex_freeze", {double(frozen)});
    const int32_t binary = Buffer_Create(64, BUFFER_WRAP, 1);
    // Every set goes to each built-in whatever its argument count. The rows that start with a real
    // buffer id exist to get past the first lookup, so that the later arguments are reached too;
    // the fourth row starts one step beyond each end of the 32-bit signed range.
    const std::vector<std::vector<double>> numberSets = {
        {nan, nan, nan, nan, nan},
        {inf, -inf, inf, -inf, inf},
        {1e300, -1e300, 1e300, -1e300, 1e300},
        {-2147483649.0, 2147483648.0, 3e9, -3e9, 3e9},
        {-1, -1, -1, -1, -1},
        {double(begun), nan, inf, -inf, 1e300},
        {double(begun), 1e9, -1e9, 4294967295.0, 255},
        {double(finished), 6, 1e18, 0, 0},
        {double(finished), 4, double(0x40000000), 0, 0},
        {double(frozen), 5, -1, 0, 0},
        {double(frozen), 6, -1, 0, 0},
        {double(binary), double(format), -1e12, 1000, 0},
        {double(binary), double(format), 1e12, 3, 0},
        {double(begun)},
        {},
    };
    const char* names[] = {
        "vertex_format_begin", "vertex_format_delete", "vertex_format_end", "vertex_format_add_position",
        "vertex_format_add_position_3d", "vertex_format_add_colour", "vertex_format_add_color",
        "vertex_format_add_normal", "vertex_format_add_textcoord", "vertex_format_add_texcoord",
        "vertex_format_add_custom", "vertex_create_buffer", "vertex_create_buffer_ext", "vertex_delete_buffer",
        "vertex_begin", "vertex_end", "vertex_position", "vertex_position_3d", "vertex_colour", "vertex_color",
        "vertex_argb", "vertex_texcoord", "vertex_normal", "vertex_float1", "vertex_float2", "vertex_float3",
        "vertex_float4", "vertex_ubyte4", "vertex_submit", "vertex_freeze", "vertex_get_number",
        "vertex_get_buffer_size", "vertex_create_buffer_from_buffer", "vertex_create_buffer_from_buffer_ext",
    };
    // Both the reporting and the silent variants get the full set, since they check their
    // arguments in different ways.
    for (bool checked : {true, false}) {
        VertexBuffer_SelectWriters(checked);
        for (const char* name : names) {
            // Deleting the buffers the sets name would only make the rest find nothing.
            if (std::string(name) == "vertex_delete_buffer" || std::string(name) == "vertex_format_delete") continue;
            for (const std::vector<double>& numbers : numberSets) {
                SCOPED_TRACE(std::string(name) + " with " + std::to_string(numbers.size()) + " numbers");
                // A set that asks for the whole 32-bit range of memory is only given to the
                // built-ins that do not take a capacity or a count from it.
                if (std::string(name).find("create_buffer") != std::string::npos && !numbers.empty() &&
                    (numbers[0] == -1 || numbers[0] >= 2147483648.0 || numbers[0] <= -2147483649.0 ||
                     std::isnan(numbers[0]) || std::isinf(numbers[0])))
                    continue;
                // The values are built anew for each call because Call frees what it is given.
                std::vector<RValue> values;
                for (double d : numbers) values.push_back(Num(d));
                // The message is dropped on purpose: what counts here is that the call returns,
                // not what it reports.
                ReportedBy([&] { Call(name, values); });
            }
            std::vector<RValue> texts;
            for (const char* t : {"0", "", "x", "y", "z"}) {
                texts.push_back(RValue_MakeUndefined());
                RValue_SetString(&texts.back(), t);
            }
            ReportedBy([&] { Call(name, texts); });
            ReportedBy([&] { Call(name, std::vector<RValue>(5, RValue_MakeUndefined())); });
        }
        // Draws whatever the accepted submits left in the batch while this variant is still
        // selected.
        VertexBuilder_Flush();
    }
    VertexBuffer_SelectWriters(true);
    // Deletion comes last, once nothing else needs the ids. The frozen buffer is not in the list,
    // as the final check still submits it.
    for (const char* name : {"vertex_delete_buffer", "vertex_format_delete"}) {
        for (double d : {nan, inf, -1.0, 1e12, double(finished), double(format)}) ReportedBy([&] { Call(name, {d}); });
    }
    // What is left still works.
    EXPECT_EQ(Error("vertex_submit", {double(frozen), double(PRIM_TRIANGLELIST), -1}), "");
}

}  // namespace
