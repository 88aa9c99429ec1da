// The surface, texture, display and window built-ins as game code calls them: their refusals and
// messages, pixel words, and window changes carried out at the end of the reset countdown on the
// off-screen window.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "runner/graphics/images/Image_Png.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/gamedata/GameData_Header.h"
#include "runner/input/Window_Geometry.h"
#include "runner/library/files/File_Area.h"
#include "runner/input/Window_Main.h"
#include "runner/rooms/views/Camera_Manager.h"
#include "runner/rooms/drawing/Function_Display.h"
#include "runner/rooms/drawing/Function_Surface.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/support/Debug_Messages.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"
#include "runner/sprites/Sprite_Draw.h"
#include "tests/graphics/Graphics_TestSupport.h"
#include "tests/runtime/Builtin_Call_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/support/File_Area_Folders.h"

using graphics_test::DisplayFixture;

namespace {

// Wraps a number as a script argument. Tests free the string values they make themselves but pass
// these as temporaries.
RValue SurfReal(double d) { return RValue_MakeReal(d); }

// Tests reach the built-ins by name through the function table, as a game's code does. Those that
// look at messages and state begin with StartRecording; those that read pixels back ask for a GL
// device with QN_REQUIRE_GL. The surface stack, window and texture scale are global, so TearDown
// has to undo what a test leaves.
class SurfaceDisplayBuiltins : public DisplayFixture {
protected:
    // The names have to be in the function table before the first Call. The window is an
    // off-screen one, so sizes, cursors and full screen can be tested without a desktop.
    void SetUp() override {
        Display_RegisterBuiltins();
        Window_RegisterBuiltins();
        Surface_RegisterBuiltins();
        Clipboard_RegisterBuiltins();
        Window_CreateWith(window::CreateOffscreenWindow(window::WindowDesc{}), WINDOW_FLAG_RESIZABLE, "Test");
    }
    void TearDown() override {
        // Surfaces are texture pages: freeing every page frees them and their records.
        Texture_FreeAll();
        // The scale is global and the texture test ends with it at 8, which would reach the tests
        // that follow.
        Texture_SetGlobalScale(1);
        Window_Destroy();
        // Drops a countdown or pending size a test did not carry out; otherwise the next window
        // would start with a change already waiting.
        Window_DisplayReset() = DisplayReset{};
        Function_FreeTable();
        DisplayFixture::TearDown();
    }
    // The handler's result (owned by the caller).
    static RValue Call(const char* name, std::vector<RValue> values = {}) {
        return CallBuiltinHandler(name, std::move(values));
    }
    // For handlers that answer with a number. The value is converted before the result is freed,
    // so nothing is left for the caller to release.
    static double Real(const char* name, std::vector<RValue> values = {}) {
        RValue r = Call(name, std::move(values));
        const double d = RValue_ToReal(&r);
        RValue_Free(&r);
        return d;
    }
    // Copies a script array into plain doubles. A result that is no array gives an empty vector,
    // so the comparison in the test fails without a null array being read.
    static std::vector<double> Array(const char* name, std::vector<RValue> values) {
        RValue r = Call(name, std::move(values));
        std::vector<double> out;
        if (RValue_Kind(&r) == VALUE_ARRAY && r.pArray != nullptr)
            for (int32_t i = 0; i < r.pArray->length; ++i) out.push_back(RValue_ToReal(r.pArray->ElementAt(i)));
        RValue_Free(&r);
        return out;
    }
};

TEST_F(SurfaceDisplayBuiltins, SizesThatMakeNoSurfaceAreReported) {
    StartRecording();
    const std::string create = "Can't create a surface with either a width or height with a value less than or equal to zero";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Besides zero and negative sides, the list holds two that are easy to let through: 0.5 is
    // above zero but becomes 0 as a whole number, and NaN fails ordinary comparisons, so a plain
    // "w <= 0" on the double would miss it.
    for (auto [w, h] : std::vector<std::pair<double, double>>{{0, 8}, {8, -3}, {nan, 8}, {8, 0.5}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        EXPECT_EQ(ReportedBy([&] { Call("surface_create", {SurfReal(w), SurfReal(h)}); }), create);
    }
    const double s = Real("surface_create", {SurfReal(8), SurfReal(8)});
    ASSERT_GE(s, 0);
    // A resize has an upper limit as well: 8193 is refused though it is positive. The message
    // differs from the one for creation, so the two checks are tested apart.
    for (auto [w, h] : std::vector<std::pair<double, double>>{{8193, 8}, {8, 0}, {nan, 8}}) {
        EXPECT_EQ(ReportedBy([&] { Call("surface_resize", {SurfReal(s), SurfReal(w), SurfReal(h)}); }),
                  "Invalid surface dimensions");
    }
    EXPECT_EQ(Real("surface_get_width", {SurfReal(s)}), 8) << "a refused resize keeps the surface";
    // The size 4 x 4 is valid here, so the refusal can come only from the id, which no surface in
    // this test has.
    EXPECT_EQ(ReportedBy([&] { Call("surface_resize", {SurfReal(s + 50), SurfReal(4), SurfReal(4)}); }), "Surface does not exist");
    EXPECT_EQ(ReportedBy([] { Call("surface_create_ext", {SurfReal(0), SurfReal(4), SurfReal(4)}); }),
              "surface_create_ext() not supported");
}

TEST_F(SurfaceDisplayBuiltins, MissingSurfacesAndSurfacesInUseAreRefused) {
    StartRecording();
    const double s = Real("surface_create", {SurfReal(8), SurfReal(8)});
    // These three share one message for an id that names no surface. s + 7 is used because a
    // single surface was made and no other id is live.
    for (const char* name : {"draw_surface", "surface_getpixel", "surface_getpixel_ext"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReportedBy([&] { Call(name, {SurfReal(s + 7), SurfReal(0), SurfReal(0)}); }),
                  "Trying to use non-existing surface.");
    }
    EXPECT_EQ(ReportedBy([&] { Call("draw_surface_tiled", {SurfReal(s + 7), SurfReal(0), SurfReal(0)}); }), "")
        << "outside a room nothing is tiled and nothing reported";
    // While the surface is the target it sits on the surface stack, and freeing it there would
    // leave the stack pointing at nothing. The refusal must change neither its existence nor the
    // target; after the reset the same call goes through.
    ASSERT_EQ(Real("surface_set_target", {SurfReal(s)}), 1);
    EXPECT_EQ(ReportedBy([&] { Call("surface_free", {SurfReal(s)}); }),
              "Surface in use via surface_set_target(). It can not be freed until it has been removed from the surface stack.");
    EXPECT_EQ(Real("surface_exists", {SurfReal(s)}), 1);
    EXPECT_EQ(Real("surface_get_target"), s);
    EXPECT_EQ(Real("surface_reset_target"), 1);
    Call("surface_free", {SurfReal(s)});
    EXPECT_EQ(Real("surface_exists", {SurfReal(s)}), 0);
}

// A game a debugger may listen to tells it of every surface made, resized and freed.
TEST_F(SurfaceDisplayBuiltins, SurfaceChangesAreQueuedForTheDebugger) {
    StartRecording();
    Debug_SetMessagesEnabled(true);
    // Throws away whatever was queued earlier, so that the first message taken later is the one
    // for the creation.
    Debug_TakeMessages();
    const double s = Real("surface_create", {SurfReal(8), SurfReal(4)});
    Real("surface_resize", {SurfReal(s), SurfReal(16), SurfReal(2)});
    Call("surface_free", {SurfReal(s)});
    const std::vector<DebugMessage> taken = Debug_TakeMessages();
    // The switch is global and goes off before the checks, so later tests do not queue messages.
    Debug_SetMessagesEnabled(false);
    const int id = int(s);
    std::vector<std::string> texts;
    for (const DebugMessage& m : taken) {
        EXPECT_EQ(m.kind, DEBUG_MESSAGE_SURFACE);
        texts.push_back(m.text);
    }
    // Comparing the whole list checks the order and that each change gives exactly one message.
    // The id is the surface's own, and the resize names the new size, 16x2.
    EXPECT_EQ(texts, (std::vector<std::string>{"Create 8x4 surface (id " + std::to_string(id) + ")",
                                               "Resize surface to 16x2 (id " + std::to_string(id) + ")",
                                               "Free surface (id " + std::to_string(id) + ")"}));
}

// In a game with cameras the active camera is saved with the entry and gets its view and
// matrices back at the reset; the sprite no-cull flag comes back too.
TEST_F(SurfaceDisplayBuiltins, AResetGivesTheActiveCameraItsViewBack) {
    StartRecording();
    // The header is shared by all tests, so the flag is kept here and put back on the last line.
    // Cameras are saved with the target only while it is set.
    const bool version2 = Game_Header().version2;
    Game_Header().version2 = true;
    CCamera* camera = CameraManager_CreateCamera();
    camera->x = 10, camera->y = 20, camera->width = 64, camera->height = 48, camera->angle = 30;
    Camera_RebuildView(camera);
    // A copy of the matrix built from the starting fields. The reset must bring back this matrix
    // as well as the five numbers, since drawing uses the matrix.
    const Matrix view = camera->view;
    CameraManager_SetActive(camera->id);
    // Set before the target is pushed and cleared while it is active, so a true value at the end
    // can have come only from the saved entry.
    Sprite_SetNoCull(true);
    const double s = Real("surface_create", {SurfReal(8), SurfReal(8)});
    ASSERT_EQ(Real("surface_set_target", {SurfReal(s)}), 1);
    Sprite_SetNoCull(false);
    camera->x = 500, camera->angle = 0;  // moved while drawing into the surface
    ASSERT_EQ(Real("surface_reset_target"), 1);
    // Just x and the angle were moved, but all five fields are compared, so a restore that mixes
    // up the others is caught too.
    EXPECT_EQ(std::vector<float>({camera->x, camera->y, camera->width, camera->height, camera->angle}),
              std::vector<float>({10, 20, 64, 48, 30}));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(camera->view[i], view[i]) << i;
    EXPECT_TRUE(Sprite_NoCull());
    Sprite_SetNoCull(false);
    // The camera is made inactive before it is freed, so no active id is left naming a camera that
    // is gone.
    CameraManager_SetActive(-1);
    CameraManager_FreeAll();
    Game_Header().version2 = version2;
}

TEST_F(SurfaceDisplayBuiltins, PixelWordsKeepOrDropTheAlphaByte) {
    QN_REQUIRE_GL(16, 16);
    const double s = Real("surface_create", {SurfReal(4), SurfReal(4)});
    ASSERT_TRUE(Surface_SetTarget(0, int32_t(s)));
    // The whole surface is filled white and then one corner pixel is overwritten, so (2, 2) and
    // (0, 0) give two different words. The target is reset before reading.
    FillRect(0, 0, 4, 4, 0xFFFFFFFFu);
    FillRect(0, 0, 1, 1, 0xFF332211u);  // R 0x11 in the low byte
    Surface_ResetTarget();
    // 0xFFFFFFFF must arrive as 4294967295; passed through a signed 32-bit number it would come
    // out as -1. Without the alpha byte the same pixel is 0xFFFFFF, or 16777215.
    EXPECT_EQ(Real("surface_getpixel_ext", {SurfReal(s), SurfReal(2), SurfReal(2)}), 4294967295.0);
    EXPECT_EQ(Real("surface_getpixel", {SurfReal(s), SurfReal(2), SurfReal(2)}), 16777215.0);
    EXPECT_EQ(Real("surface_getpixel", {SurfReal(s), SurfReal(0), SurfReal(0)}), double(0x332211));
    EXPECT_EQ(Real("surface_getpixel_ext", {SurfReal(s), SurfReal(0), SurfReal(0)}), double(0xFF332211u));
}

TEST_F(SurfaceDisplayBuiltins, ACopyPlacesTheSourceAndLeavesTheTargetStackAsItWas) {
    QN_REQUIRE_GL(16, 16);
    const double from = Real("surface_create", {SurfReal(4), SurfReal(4)});
    const double to = Real("surface_create", {SurfReal(8), SurfReal(8)});
    ASSERT_TRUE(Surface_SetTarget(0, int32_t(from)));
    FillRect(0, 0, 4, 4, 0xFF0000FFu);
    Surface_ResetTarget();
    ASSERT_TRUE(Surface_SetTarget(0, int32_t(to)));
    FillRect(0, 0, 8, 8, 0xFF000000u);
    Surface_ResetTarget();
    // Copies the 2 x 2 part at (0, 0) of the source to (4, 4), so it covers columns and rows 4 and
    // 5. Pixel (5, 5) is its last one, while (6, 6) and (3, 3) lie just past either corner.
    Call("surface_copy_part", {SurfReal(to), SurfReal(4), SurfReal(4), SurfReal(from), SurfReal(0), SurfReal(0), SurfReal(2), SurfReal(2)});
    // A copy draws into the destination as a target of its own, so it has to take that entry off
    // again. A depth of 0 shows the stack as it was before the call.
    EXPECT_EQ(Surface_StackDepth(), 0);
    EXPECT_EQ(Real("surface_getpixel", {SurfReal(to), SurfReal(5), SurfReal(5)}), double(0x0000FF));
    EXPECT_EQ(Real("surface_getpixel", {SurfReal(to), SurfReal(6), SurfReal(6)}), 0.0) << "only 2 x 2 was copied";
    EXPECT_EQ(Real("surface_getpixel", {SurfReal(to), SurfReal(3), SurfReal(3)}), 0.0);
}

// A saved part over the surface's edge is written at the size asked for, the outside zero.
TEST_F(SurfaceDisplayBuiltins, ASavedSurfaceIsAPngOfTheRectangleAskedFor) {
    QN_REQUIRE_GL(16, 16);
    const double s = Real("surface_create", {SurfReal(4), SurfReal(2)});
    ASSERT_TRUE(Surface_SetTarget(0, int32_t(s)));
    FillRect(0, 0, 4, 2, 0xFF0000FFu);
    Surface_ResetTarget();
    // mkdtemp writes the unique name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/qn_surface_save_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // Files go to the game's save area: here the fresh folder.
    UseFileAreaFolders(folder, folder);
    const std::string area = std::string(folder) + "/quennet-test/";
    // Makes a string argument that the caller must free. The variable below is reused for three
    // names, so each is freed before the next is assigned.
    auto text = [](const std::string& t) {
        RValue v = RValue_MakeUndefined();
        RValue_SetString(&v, t.c_str());
        return v;
    };
    RValue name = text("whole.png");
    Call("surface_save", {SurfReal(s), name});
    RValue_Free(&name);
    name = text("part.png");
    // Asks for columns 2 to 5 of a surface 4 wide. Columns 2 and 3 are red and the other two lie
    // outside, so the file is 4 x 2 with a red first pixel and a zero last one.
    Call("surface_save_part", {SurfReal(s), name, SurfReal(2), SurfReal(0), SurfReal(4), SurfReal(2)});
    RValue_Free(&name);
    // Sides no texture could have are cut to the surface.
    name = text("huge.png");
    Call("surface_save_part", {SurfReal(s), name, SurfReal(0), SurfReal(0), SurfReal(1e9), SurfReal(1e9)});
    RValue_Free(&name);
    // First and last pixel are enough to tell the cases apart: the last one shows whether the
    // right-hand part came from inside the surface or beyond it.
    const struct {
        std::string file;
        int32_t width, height;
        uint32_t first, last;
    } cases[] = {{area + "whole.png", 4, 2, 0xFF0000FFu, 0xFF0000FFu},
                 {area + "part.png", 4, 2, 0xFF0000FFu, 0u},
                 {area + "huge.png", 4, 2, 0xFF0000FFu, 0xFF0000FFu}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::ifstream in(c.file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int32_t w = 0, h = 0;
        uint8_t* pixels = ReadPNG(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &w, &h, false);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(std::make_pair(w, h), std::make_pair(c.width, c.height));
        uint32_t first = 0, last = 0;
        std::memcpy(&first, pixels, 4);
        // The last pixel of a 4 x 2 picture is number 7, at byte 28. memcpy reads the word without
        // asking anything of the buffer's alignment.
        std::memcpy(&last, pixels + (size_t(w) * size_t(h) - 1) * 4, 4);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
        // Called once both words have been copied out, as the decoded pixels are not read after
        // this point.
        ReadPNG_FreeState();
        std::remove(c.file.c_str());
    }
    // The save area and the environment variable are process-wide. They are reset before the
    // folder is deleted, so later tests do not look for files in a folder that is gone.
    FileArea_Reset();
    unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(folder);
}

TEST_F(SurfaceDisplayBuiltins, TexturesAnswerNeutrallyAndTheGlobalScaleTakesPowersOfTwo) {
    StartRecording();
    const double s = Real("surface_create", {SurfReal(8), SurfReal(8)});
    RValue texture = Call("surface_get_texture", {SurfReal(s)});
    // A surface fills its texture page, so both groups of four span the full range, 0 to 1.
    EXPECT_EQ(Array("texture_get_uvs", {texture}), std::vector<double>({0, 0, 1, 1, 0, 0, 1, 1}));
    EXPECT_EQ(Real("texture_get_width", {SurfReal(1e9)}), 1) << "no page of that number";
    // One value for each way to fail: 3 is no power of two, 0 and -4 are not positive, 2.5 is no
    // integer. The scale is read after each refusal to show it stays at 1.
    for (double bad : {3.0, 0.0, -4.0, 2.5}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(ReportedBy([&] { Call("texture_global_scale", {SurfReal(bad)}); }),
                  "texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
        EXPECT_EQ(Texture_GetGlobalScale(), 1);
    }
    Call("texture_global_scale", {SurfReal(8)});
    EXPECT_EQ(Texture_GetGlobalScale(), 8);
}

TEST_F(SurfaceDisplayBuiltins, DisplaySettingsAndTheWindowsFixedAnswers) {
    StartRecording();
    // Method 0 is set first so that the refused 2 has something to leave in place: had it been
    // stored or replaced by a default of 1, the second read would not give 0.
    Call("display_set_timing_method", {SurfReal(0)});
    EXPECT_EQ(Real("display_get_timing_method"), 0);
    Call("display_set_timing_method", {SurfReal(2)});
    EXPECT_EQ(Real("display_get_timing_method"), 0) << "2 is no method";
    Call("display_set_timing_method", {SurfReal(1)});
    // Asks for a border, yet the loop below still expects 0: the answers of these functions are
    // fixed and do not follow the setter.
    Call("window_set_showborder", {SurfReal(1)});
    for (const char* name : {"window_get_showborder", "window_get_showicons", "window_get_stayontop", "window_get_sizeable",
                             "display_get_orientation"})
        EXPECT_EQ(Real(name), 0) << name;
    EXPECT_EQ(Real("window_get_visible"), 1);
    // The colour keeps its low three bytes: 0x12345678 becomes 0x345678.
    Call("window_set_colour", {SurfReal(double(0x12345678))});
    EXPECT_EQ(Real("window_get_colour"), double(0x345678));
    // A missing argument and a number in place of a text must both be survived. Afterwards the
    // caption has to read back as a string still.
    Call("window_set_caption", {}), Call("window_set_caption", {SurfReal(0)});
    RValue caption = Call("window_get_caption");
    EXPECT_EQ(RValue_Kind(&caption), uint32_t(VALUE_STRING));
    RValue_Free(&caption);
}

// The off-screen window keeps the shape it was given, as the SDL window shows it.
TEST_F(SurfaceDisplayBuiltins, CursorConstantsShowTheirCursorsAndUnknownOnesChangeNothing) {
    StartRecording();
    using window::CursorShape;
    // A slot of -1 marks a constant without a cursor; the shape then stays what it was, the cross.
    // Several constants may share a slot: -13 and -18 both give slot 11, -12 and -21 both slot 10.
    const struct {
        int32_t constant, slot;
        CursorShape shown;  // after the constant, set from the cross
    } cases[] = {{0, 0, CursorShape::Arrow},       {-1, 1, CursorShape::None},      {-2, 0, CursorShape::Arrow},
                 {-3, 2, CursorShape::Cross},      {-4, 3, CursorShape::IBeam},     {-6, 4, CursorShape::SizeNESW},
                 {-9, 7, CursorShape::SizeWE},     {-10, 8, CursorShape::UpArrow},  {-11, 9, CursorShape::Wait},
                 {-12, 10, CursorShape::Hand},     {-13, 11, CursorShape::No},      {-18, 11, CursorShape::No},
                 {-19, 12, CursorShape::ArrowWait}, {-20, -1, CursorShape::Cross},  {-21, 10, CursorShape::Hand},
                 {-22, 14, CursorShape::SizeAll},  {-23, -1, CursorShape::Cross},   {5, -1, CursorShape::Cross}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.constant);
        EXPECT_EQ(Window_CursorSlot(c.constant), c.slot);
        // Starts each case from the cross, so an unknown constant is recognised by the cross still
        // being there instead of the previous case's shape.
        Call("window_set_cursor", {SurfReal(-3)});
        Call("window_set_cursor", {SurfReal(c.constant)});
        // The constant is remembered even when it is unknown: after -20 the game reads back -20
        // while the window goes on showing the cross.
        EXPECT_EQ(Real("window_get_cursor"), c.constant);
        EXPECT_EQ(Window_Get()->Cursor(), c.shown);
    }
    // With the show-cursor option off no constant shows a pointer; on again, the last one shown.
    Call("window_set_cursor", {SurfReal(-12)});
    // With the option off, the constants set in the loop are recorded for window_get_cursor but
    // never reach the window. That is why the hand, from before the loop, returns at the end and
    // not the shape for -22.
    Window_SetShowCursor(false);
    for (int32_t constant : {0, -3, -22}) {
        Call("window_set_cursor", {SurfReal(constant)});
        EXPECT_EQ(Real("window_get_cursor"), constant);
        EXPECT_EQ(Window_Get()->Cursor(), CursorShape::None) << constant;
    }
    Window_SetShowCursor(true);
    EXPECT_EQ(Window_Get()->Cursor(), CursorShape::Hand);
}

TEST_F(SurfaceDisplayBuiltins, VisibleRectsGiveTheOverlapThenTheScreen) {
    StartRecording();
    const window::ScreenInfo screen;  // the off-screen window's screen
    const double W = screen.width, H = screen.height;
    // The rectangle is given by its corners and cut to the screen: left -100 becomes 0 and bottom
    // H + 5 becomes H, while 10 and 50 lie inside and stay. The four numbers after it are the
    // screen itself.
    EXPECT_EQ(Array("window_get_visible_rects", {SurfReal(-100), SurfReal(10), SurfReal(50), SurfReal(H + 5)}),
              std::vector<double>({0, 10, 50, H, 0, 0, W, H}));
    // Starts one pixel beyond the right edge, so there is no overlap. The first four numbers are
    // then all 0, and the screen still follows.
    EXPECT_EQ(Array("window_get_visible_rects", {SurfReal(W + 1), SurfReal(0), SurfReal(W + 9), SurfReal(9)}),
              std::vector<double>({0, 0, 0, 0, 0, 0, W, H}));
}

TEST_F(SurfaceDisplayBuiltins, ASizeRequestWaitsForTheCountdownAndAResetCountsFromOne) {
    StartRecording();
    DisplayReset& reset = Window_DisplayReset();
    Window_Pump();  // the first Resized event of showing the window
    // The starting size is read after the pump, so the comparisons below use the size the window
    // has settled on.
    const int32_t w0 = Window_GetClientWidth(), h0 = Window_GetClientHeight();
    Call("window_set_size", {SurfReal(0), SurfReal(100)});
    // -1 means no size is pending. A width of 0 is refused outright and the valid height of 100 is
    // not recorded by itself.
    EXPECT_EQ(reset.pendingWidth, -1);
    Call("window_set_size", {SurfReal(w0), SurfReal(h0)});
    EXPECT_EQ(reset.pendingWidth, w0) << "the current size is recorded";
    EXPECT_EQ(reset.countdown, 0) << "and schedules nothing";

    Call("window_set_size", {SurfReal(320), SurfReal(200)});
    EXPECT_EQ(reset.countdown, DISPLAY_RESET_FRAMES);
    EXPECT_EQ(Real("window_get_width"), w0) << "nothing changes before the countdown ends";
    int32_t w = 0, h = 0;
    // Carries out by hand what the end of the countdown does, and hands back the new client size.
    // Up to this call the game still reads the old width.
    Window_ApplyPendingChange(&w, &h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(320, 200));
    EXPECT_EQ(Real("window_get_width"), 320);

    // Puts the counter back to idle, so the 1 found after display_reset comes from that call.
    reset.countdown = 0;
    Call("display_reset", {SurfReal(4), SurfReal(0)});
    EXPECT_EQ(reset.countdown, 1);
    // A size request normally starts the countdown at DISPLAY_RESET_FRAMES. With a reset already
    // due in one frame it must not push that reset back.
    Call("window_set_size", {SurfReal(200), SurfReal(100)});
    EXPECT_EQ(reset.countdown, 1) << "a countdown of 1 stays 1";
}

TEST_F(SurfaceDisplayBuiltins, FullScreenAndBackReturnsToTheWindowedSize) {
    StartRecording();
    Window_Pump();
    int32_t w = 0, h = 0;
    // Sets a windowed size of 300 x 200 and applies it, so that the size returned to later can be
    // told from the one the window was created with.
    Call("window_set_size", {SurfReal(300), SurfReal(200)});
    Window_ApplyPendingChange(&w, &h);
    Call("window_set_fullscreen", {SurfReal(1)});
    EXPECT_EQ(Real("window_get_fullscreen"), 1);
    // The fullscreen flag already reads 1 before this call; the size follows when the pending
    // change is applied, and is then the screen's.
    Window_ApplyPendingChange(&w, &h);
    const window::ScreenInfo screen;
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(screen.width, screen.height));
    // Asked for in full screen, 500 x 400 is kept for the window and takes the place of the
    // earlier 300 x 200. It shows once full screen is left.
    Call("window_set_size", {SurfReal(500), SurfReal(400)});
    const double x = Real("window_get_x");
    Call("window_set_position", {SurfReal(9), SurfReal(9)});
    EXPECT_EQ(Real("window_get_x"), x) << "full screen does not move";
    Call("window_set_fullscreen", {SurfReal(0)});
    Window_ApplyPendingChange(&w, &h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(500, 400)) << "the size asked for in full screen waits for the window";
    // A second trip without any size request. The window must come back to 500 x 400 and not to
    // the screen's size it had in between.
    Call("window_set_fullscreen", {SurfReal(1)});
    Window_ApplyPendingChange(&w, &h);
    Call("window_set_fullscreen", {SurfReal(0)});
    Window_ApplyPendingChange(&w, &h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(500, 400)) << "back to the size held before the switch";
}

TEST_F(SurfaceDisplayBuiltins, TheClipboardGivesBackWhatWasPutThere) {
    StartRecording();
    EXPECT_EQ(Real("clipboard_has_text"), 0);
    // The number is not turned into the text "12"; the call does nothing.
    Call("clipboard_set_text", {SurfReal(12)});
    EXPECT_EQ(Real("clipboard_has_text"), 0) << "a value that is no text leaves the clipboard alone";
    RValue text = RValue_MakeUndefined();
    // The last three bytes are a single character in UTF-8, so this also checks that text outside
    // ASCII comes back byte for byte.
    RValue_SetString(&text, "parcel \xE2\x9C\x93");
    Call("clipboard_set_text", {text});
    RValue got = Call("clipboard_get_text");
    // The pointer belongs to the value, so the comparison is made before that value is freed.
    EXPECT_STREQ(ZKGetString(&got, 0), "parcel \xE2\x9C\x93");
    RValue_Free(&got);
    RValue_Free(&text);
    RValue empty = RValue_MakeUndefined();
    RValue_SetString(&empty, "");
    Call("clipboard_set_text", {empty});
    EXPECT_EQ(Real("clipboard_has_text"), 0);
    RValue_Free(&empty);
    RValue handle = Call("window_handle");
    // The result has the pointer kind even though the off-screen window has no native handle to
    // give and the pointer is null.
    EXPECT_EQ(RValue_Kind(&handle), uint32_t(VALUE_PTR));
    EXPECT_EQ(handle.ptr, nullptr);
}

}  // namespace
