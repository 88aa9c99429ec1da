// The GIF built-ins as game code calls them: frames taken from drawn surfaces read back with giflib,
// the buffer form, and the refusals.
#include <gif_lib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "runner/extensions/Function_Gif.h"
#include "runner/graphics/images/Image_GifJpeg.h"
#include "runner/graphics/images/Image_Png.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/library/buffers/Buffer.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/library/files/File_Area.h"
#include "runner/rooms/drawing/Function_Surface.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "tests/graphics/Graphics_TestSupport.h"
#include "tests/runtime/Builtin_Call_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/support/File_Area_Folders.h"

using graphics_test::DisplayFixture;

namespace {

// Drives the GIF built-ins by name with script values and checks their results, the errors they
// report and the files or buffers they leave. The fixture registers the surface and GIF built-ins
// before a test and empties the tables after it. The reading tests draw a two-colour surface, add
// it to a GIF as two frames, save, and decode the saved bytes from memory with giflib to compare
// pixels. An id works from gif_open until a save, which closes it whether or not the save
// succeeds. The refusal tests feed in stale ids, bad sizes and out-of-range numbers instead.
RValue GifNum(double d) { return RValue_MakeReal(d); }

// A whole GIF decoded from memory; closed with DGifCloseFile.
struct GifMemory {
    // Borrowed, not owned: the string has to stay alive and unchanged while giflib reads through
    // it.
    const std::string* bytes;
    // Offset of the next unread byte; it never passes the end, because a read is cut to what
    // remains.
    size_t at = 0;
};
// The read callback for DGifOpen, which hands the GifMemory back through UserData. Near the end it
// copies only what is left and returns that smaller count, which giflib takes as a failed read, so
// a truncated GIF fails to decode instead of reading past the string. With 10 bytes left and 16
// asked for, it copies and returns 10.
int GifTestRead(GifFileType* file, GifByteType* into, int length) {
    auto* source = static_cast<GifMemory*>(file->UserData);
    const size_t n = std::min(size_t(length), source->bytes->size() - source->at);
    std::memcpy(into, source->bytes->data() + source->at, n);
    source->at += n;
    return int(n);
}

class GifBuiltins : public DisplayFixture {
protected:
    // The tests make and free their surfaces through the same function table as the GIF calls, so
    // both sets have to be registered before the first Call.
    void SetUp() override {
        Surface_RegisterBuiltins();
        Gif_RegisterBuiltins();
    }
    // GIFs are closed before the buffers are freed because an open GIF still writes into one. The
    // base fixture goes last, after the surfaces and textures made on its display are gone.
    void TearDown() override {
        Gif_CloseAll();
        Buffer_FreeAll();
        Surface_FreeAll();
        Texture_FreeAll();
        Function_FreeTable();
        DisplayFixture::TearDown();
    }
    // The -999 is unlike any result the tests expect (-1 for a refusal, 0 for success, or an id
    // from 0 up), so it cannot pass for one of them.
    static double Call(const char* name, std::vector<RValue> values = {}) {
        return CallBuiltinHandlerReal(name, std::move(values), -999);
    }
    // Starts from undefined so that RValue_SetString is given an initialised value to write over.
    static RValue Text(const std::string& t) {
        RValue v = RValue_MakeUndefined();
        RValue_SetString(&v, t.c_str());
        return v;
    }
    // A 32 x 32 surface: green on the left half, a dark blue on the right.
    static double DrawnSurface() {
        const double s = Call("surface_create", {GifNum(32), GifNum(32)});
        // Drawing lands on the surface only between this call and Surface_ResetTarget, which must
        // follow before the surface is used as a source.
        EXPECT_TRUE(Surface_SetTarget(0, int32_t(s)));
        FillRect(0, 0, 16, 32, 0xFF00FF00u);
        // Red sits in the lowest byte, so 0xFF802010 is red 0x10, green 0x20, blue 0x80. The right
        // and bottom edges are exclusive: green covers columns 0 to 15 and blue starts at 16.
        FillRect(16, 0, 32, 32, 0xFF802010u);
        Surface_ResetTarget();
        return s;
    }
    // Opens and reads the whole GIF at once, so that SavedImages holds the frames and can be
    // indexed afterwards. On success the caller closes the file; when the read fails it is closed
    // here and nullptr comes back.
    static GifFileType* Decode(const std::string& bytes, GifMemory* source) {
        source->bytes = &bytes;
        int error = 0;
        GifFileType* file = DGifOpen(source, GifTestRead, &error);
        if (file == nullptr) return nullptr;
        if (DGifSlurp(file) != GIF_OK) {
            DGifCloseFile(file, &error);
            return nullptr;
        }
        return file;
    }
    // Copies only the used part of the buffer, since its allocation may be larger than what was
    // written. An unknown buffer gives an empty string, which the caller's size check then
    // catches.
    static std::string BufferBytes(int32_t buffer) {
        IBuffer* b = Buffer_Get(buffer);
        if (b == nullptr) return "";
        return std::string(reinterpret_cast<const char*>(b->m_data), size_t(b->m_usedSize));
    }
};

// One pixel of a decoded frame as red, green, blue.
void GifPixelColour(const GifFileType* file, int frame, int x, int y, int rgb[3]) {
    // A frame's own colour map takes precedence over the file's shared one, as GIF prescribes; a
    // frame without one falls back to the shared map. The raster holds one palette index per pixel
    // in rows of the frame's width, so (2, 2) in a 32 wide frame is entry 66. Coordinates are not
    // checked.
    const SavedImage& image = file->SavedImages[frame];
    const ColorMapObject* map = image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : file->SColorMap;
    const GifColorType c = map->Colors[image.RasterBits[y * image.ImageDesc.Width + x]];
    rgb[0] = c.Red, rgb[1] = c.Green, rgb[2] = c.Blue;
}

TEST_F(GifBuiltins, ASavedGifReadsBackWithEveryFrameAndItsColours) {
    QN_REQUIRE_GL(16, 16);
    const double s = DrawnSurface();
    // mkdtemp writes the unique name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/qn_gif_save_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    UseFileAreaFolders(folder, folder);

    const double gif = Call("gif_open", {GifNum(32), GifNum(32)});
    ASSERT_GE(gif, 0);
    // The default quality learns a palette of its own; quality 0 takes the fixed one.
    EXPECT_EQ(Call("gif_add_surface", {GifNum(gif), GifNum(s), GifNum(7)}), 0);
    // After the GIF and surface come the delay, the x and y offset into the surface, and the
    // quality: here 9, 0, 0 and 0.
    EXPECT_EQ(Call("gif_add_surface", {GifNum(gif), GifNum(s), GifNum(9), GifNum(0), GifNum(0), GifNum(0)}), 0);
    EXPECT_EQ(Call("gif_save", {GifNum(gif), Text("anim.gif")}), 0);
    EXPECT_EQ(Call("gif_save", {GifNum(gif), Text("again.gif")}), -1) << "the id is closed";

    std::ifstream in(std::string(folder) + "/quennet-test/anim.gif", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 6u);
    EXPECT_EQ(bytes.substr(0, 6), "GIF89a");

    int32_t w = 0, h = 0;
    // The runner's own reader has to accept the file as well, not only giflib. It returns pixel
    // data that the caller releases with PixelData_Free.
    uint32_t* first = ReadGIF(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &w, &h);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 32);
    PixelData_Free(first);

    GifMemory source;
    GifFileType* file = Decode(bytes, &source);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->ImageCount, 2);
    const struct {
        int frame, tolerance, delay;
    } frames[] = {{0, 8, 7}, {1, 32, 9}};  // the fixed palette's cells are 32 wide at most, 64 for blue
    for (const auto& f : frames) {
        SCOPED_TRACE(f.frame);
        EXPECT_EQ(file->SavedImages[f.frame].ImageDesc.Width, 32);
        EXPECT_EQ(file->SavedImages[f.frame].ImageDesc.Height, 32);
        // Two spots in each half, some close to the edges, so that a shifted, mirrored or flipped
        // frame would show a wrong colour.
        const struct {
            int x, y, r, g, b;
        } spots[] = {{2, 2, 0, 0xFF, 0}, {13, 30, 0, 0xFF, 0}, {20, 5, 0x10, 0x20, 0x80}, {31, 31, 0x10, 0x20, 0x80}};
        for (const auto& p : spots) {
            int rgb[3];
            GifPixelColour(file, f.frame, p.x, p.y, rgb);
            // The fixed palette has 8 levels each of red and green but only 4 of blue, so a blue
            // cell spans 256 / 4 = 64 values where the others span 32.
            const int blueTolerance = f.frame == 1 ? 64 : f.tolerance;
            EXPECT_NEAR(rgb[0], p.r, f.tolerance) << p.x << "," << p.y;
            EXPECT_NEAR(rgb[1], p.g, f.tolerance) << p.x << "," << p.y;
            EXPECT_NEAR(rgb[2], p.b, blueTolerance) << p.x << "," << p.y;
        }
        GraphicsControlBlock control{};
        // The delay is stored per frame in the graphics control extension and must come back as
        // the number passed in, 7 and then 9. No colour may be marked transparent, or the pixels
        // using it would vanish when shown.
        ASSERT_EQ(DGifSavedExtensionToGCB(file, f.frame, &control), GIF_OK);
        EXPECT_EQ(control.DelayTime, f.delay);
        EXPECT_EQ(control.TransparentColor, NO_TRANSPARENT_COLOR);
    }
    int error = 0;
    DGifCloseFile(file, &error);

    // A name that leads out of the save area writes nothing and is a failure; the id is closed all the same.
    const double escaping = Call("gif_open", {GifNum(32), GifNum(32)});
    ASSERT_GE(escaping, 0);
    EXPECT_EQ(Call("gif_add_surface", {GifNum(escaping), GifNum(s), GifNum(1)}), 0);
    EXPECT_EQ(Call("gif_save", {GifNum(escaping), Text("../escape.gif")}), -1);
    // The save area is the quennet-test folder inside this one, so "../escape.gif" would have
    // landed exactly here.
    EXPECT_FALSE(std::filesystem::exists(std::string(folder) + "/escape.gif"));
    // A refusal here shows that the failed save closed the id, not just that it returned -1.
    EXPECT_EQ(Call("gif_save_buffer", {GifNum(escaping)}), -1);

    // The file area and the environment variable are reset before the folder is removed, so that
    // later tests do not resolve paths into a deleted folder.
    FileArea_Reset();
    unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(folder);
}

// The buffer form keeps the buffer; a frame taken from left of the surface shows the background.
TEST_F(GifBuiltins, TheBufferFormHoldsOneImagePerFrameAndWhatLiesOutsideTheSurface) {
    QN_REQUIRE_GL(16, 16);
    const double s = DrawnSurface();
    // The third argument is the background colour, again with red in the lowest byte: 0x0000FF is
    // pure red.
    const double gif = Call("gif_open", {GifNum(32), GifNum(32), GifNum(0x0000FF)});
    ASSERT_GE(gif, 0);
    // An x offset of -10 makes frame column c show surface column c - 10, so columns 0 to 9 lie
    // outside the surface. This frame uses quality 0, the fixed palette; the next uses 2, a learnt
    // one.
    EXPECT_EQ(Call("gif_add_surface", {GifNum(gif), GifNum(s), GifNum(1), GifNum(-10), GifNum(0), GifNum(0)}), 0);
    // A learnt palette has no background entry: outside the surface its frame shows black.
    EXPECT_EQ(Call("gif_add_surface", {GifNum(gif), GifNum(s), GifNum(1), GifNum(-10), GifNum(0), GifNum(2)}), 0);
    const double buffer = Call("gif_save_buffer", {GifNum(gif)});
    ASSERT_GE(buffer, 0);
    EXPECT_EQ(Call("gif_save_buffer", {GifNum(gif)}), -1) << "the id is closed";
    EXPECT_EQ(Call("gif_add_surface", {GifNum(gif), GifNum(s), GifNum(1)}), -1);

    // The buffer outlives the GIF: the id is already closed here, yet the bytes can still be read.
    const std::string bytes = BufferBytes(int32_t(buffer));
    ASSERT_GT(bytes.size(), 6u);
    EXPECT_EQ(bytes.substr(0, 6), "GIF89a");
    GifMemory source;
    GifFileType* file = Decode(bytes, &source);
    ASSERT_NE(file, nullptr);
    // A fixed palette index is red level * 32 + green level * 4 + blue level. Pure red has level 7
    // of 0 to 7, which gives 224.
    EXPECT_EQ(file->SBackGroundColor, 7 * 32) << "pure red's fixed index";
    ASSERT_EQ(file->ImageCount, 2);
    const SavedImage& image = file->SavedImages[0];
    // The first and last rows are checked across the border at column 10: 224 is the red
    // background to its left, and 7 * 4 = 28 is full green from there on.
    for (int y : {0, 31})
        for (int x = 0; x < 12; ++x)
            EXPECT_EQ(image.RasterBits[y * 32 + x], x < 10 ? 224 : 7 * 4) << x << "," << y;
    // Surface column 0 (green) arrives at frame column 10; column 16 (blue) at 26.
    EXPECT_EQ(image.RasterBits[26], 0 * 32 + 1 * 4 + 2) << "0x10, 0x20, 0x80 in the fixed palette";
    // The same border in the learnt frame: column 9 is still outside and black, column 10 is
    // surface column 0, and column 26 is surface column 16, the first blue one. Colours are
    // compared instead of indices because a learnt palette has no fixed order.
    const struct {
        int x, y, r, g, b;
    } learnt[] = {{0, 0, 0, 0, 0}, {9, 31, 0, 0, 0}, {10, 0, 0, 0xFF, 0}, {26, 31, 0x10, 0x20, 0x80}};
    for (const auto& p : learnt) {
        int rgb[3];
        GifPixelColour(file, 1, p.x, p.y, rgb);
        EXPECT_NEAR(rgb[0], p.r, 8) << p.x << "," << p.y;
        EXPECT_NEAR(rgb[1], p.g, 8) << p.x << "," << p.y;
        EXPECT_NEAR(rgb[2], p.b, 8) << p.x << "," << p.y;
    }
    int error = 0;
    DGifCloseFile(file, &error);
}

TEST_F(GifBuiltins, UnknownIdsFreedSurfacesAndBadSizesAreRefused) {
    // Recording has to be on before ReportedBy can tell which error a call raised.
    StartRecording();
    EXPECT_EQ(ReportedBy([] { EXPECT_EQ(Call("gif_open", {GifNum(8)}), -1); }),
              "gif_open: must specify dimensions for gif");
    // Unlike a missing argument, a bad size is refused with no report. 70000 would not fit GIF's
    // 16-bit size fields, whose maximum is 65535; 16385 would fit and is refused all the same.
    for (auto [w, h] : std::vector<std::pair<double, double>>{{0, 8}, {8, -1}, {70000, 8}, {8, 16385}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        EXPECT_EQ(ReportedBy([&] { EXPECT_EQ(Call("gif_open", {GifNum(w), GifNum(h)}), -1); }), "");
    }
    const double s = Call("surface_create", {GifNum(20), GifNum(20)});
    const double freed = Call("surface_create", {GifNum(8), GifNum(8)});
    // Leaves an id that was valid once, to test a stale surface apart from one that never existed.
    Call("surface_free", {GifNum(freed)});
    const double gif = Call("gif_open", {GifNum(20), GifNum(20)});
    ASSERT_EQ(gif, 0) << "the first free slot";
    // Each row spoils one thing: an unopened GIF id, a negative one, a freed surface, or a learnt
    // palette for too few pixels. The bad ids fail silently; only the size problem is reported. 20
    // x 20 gives 400 pixels, which is too few, while the 24 x 24 GIF further down, with 576, is
    // accepted.
    const struct {
        double gif, surface, quality;
        const char* report;
    } adds[] = {
        {gif + 1, s, 0, ""}, {-1, s, 0, ""}, {gif, freed, 0, ""}, {gif, s, 1, "Gif too small"}, {gif, s, 2, "Gif too small"},
    };
    for (const auto& a : adds) {
        SCOPED_TRACE(std::to_string(a.gif) + " " + std::to_string(a.surface) + " q" + std::to_string(a.quality));
        EXPECT_EQ(ReportedBy([&] {
                      EXPECT_EQ(Call("gif_add_surface", {GifNum(a.gif), GifNum(a.surface), GifNum(1), GifNum(0),
                                                         GifNum(0), GifNum(a.quality)}),
                                -1);
                  }),
                  a.report);
    }
    // The refused adds left the GIF open, so it can still take a frame.
    EXPECT_EQ(Call("gif_add_surface", {GifNum(gif), GifNum(s), GifNum(1), GifNum(0), GifNum(0), GifNum(0)}), 0)
        << "the fixed palette needs no minimum size";
    // Just past the minimum the coarsest sampling takes fewer samples than the learning has cycles.
    const double barely = Call("gif_open", {GifNum(24), GifNum(24)});
    EXPECT_EQ(Call("gif_add_surface", {GifNum(barely), GifNum(s), GifNum(1), GifNum(0), GifNum(0), GifNum(1)}), 0);
    EXPECT_GE(Call("gif_save_buffer", {GifNum(barely)}), 0);
    // The save just above emptied slot 1, so gif + 1 is once more an id that is not open.
    EXPECT_EQ(Call("gif_save_buffer", {GifNum(gif + 1)}), -1);
    EXPECT_EQ(Call("gif_save", {GifNum(-3), Text("x.gif")}), -1);
    EXPECT_EQ(Call("gif_open", {GifNum(4), GifNum(4)}), 1) << "slot 0 is still open, slot 1 free again";
    // The game deleted the buffer the GIF writes into: the GIF fails and nothing else is written.
    const double orphan = Call("gif_open", {GifNum(4), GifNum(4)});
    ASSERT_EQ(orphan, 2);
    // The GIF opened last made the newest buffer, so the last live one reported here is the one to
    // take away from it.
    int32_t lastBuffer = 0;
    Buffer_CountLive(&lastBuffer, nullptr);
    Buffer_Free(lastBuffer);
    EXPECT_EQ(ReportedBy([&] { EXPECT_EQ(Call("gif_save_buffer", {GifNum(orphan)}), -1); }), "");
    EXPECT_EQ(Call("gif_save_buffer", {GifNum(orphan)}), -1) << "and its id is closed";
}

}  // namespace

namespace {

// Every GIF built-in with wrong kinds, huge, negative and non-finite numbers, and missing arguments:
// a refusal or a script error, never a crash or a stray read (under the sanitizer build).
TEST_F(GifBuiltins, HostileArgumentsAreRefusedWithoutHarm) {
    StartRecording();
    // A real surface and a real GIF, so that some of the number sets get past the id checks and
    // their bad delays, offsets and qualities reach the code behind them.
    const double s = Call("surface_create", {GifNum(24), GifNum(24)});
    const double open = Call("gif_open", {GifNum(24), GifNum(24)});
    ASSERT_EQ(open, 0);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // Covers non-finite values, numbers far beyond any integer, and -2147483649 and 2147483648,
    // each one step outside the 32-bit range. The offsets 2147483647 and -2147483648 are the ends
    // of that range, where adding a frame width or subtracting one would overflow. The last three
    // sets are too short.
    const std::vector<std::vector<double>> numberSets = {
        {nan, nan, nan, nan, nan, nan},       {inf, -inf, inf, -inf, inf, -inf}, {1e300, -1e300, 1e300, -1e300, 1e300, -1e300},
        {-2147483649.0, 2147483648.0, 3e9, -3e9, 3e9, -3e9}, {open, s, 1, 2147483647.0, 2147483647.0, 3},
        {open, s, -1, -2147483648.0, -2147483648.0, -7}, {open, s, 1e9, 0, 0, 0}, {open, s}, {open}, {},
    };
    // Adding comes first, while the id in open still names an open GIF; the two save built-ins
    // later close it.
    for (const char* name : {"gif_add_surface", "gif_open", "gif_save_buffer", "gif_save"}) {
        for (const std::vector<double>& numbers : numberSets) {
            SCOPED_TRACE(std::string(name) + " with " + std::to_string(numbers.size()) + " numbers");
            std::vector<RValue> values;
            for (double d : numbers) values.push_back(GifNum(d));
            // Results and reports are ignored on purpose: the test passes if every call returns.
            // ReportedBy takes in a script error so that the loop can go on.
            ReportedBy([&] { Call(name, values); });
        }
        // Texts where numbers belong: "0" reads as a number, the empty text and the letters do
        // not.
        ReportedBy([&] { Call(name, {Text("0"), Text(""), Text("x"), Text("y"), Text("z"), Text("q")}); });
        std::vector<RValue> undefineds(6, RValue_MakeUndefined());
        ReportedBy([&] { Call(name, undefineds); });
    }
}

}  // namespace
