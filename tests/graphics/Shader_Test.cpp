// User shaders from a writer-made data file: loading and stored compile errors, uniforms of each
// kind written at their stored layout, texture stages, the built-in light uniforms, the shader
// built-ins' refusals, and pixels drawn with them on the GL off-screen device.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "runner/graphics/Draw_Textured.h"
#include "runner/graphics/Graphics_Floor.h"
#include "runner/graphics/shaders/Function_Shader.h"
#include "runner/graphics/state/Light_State.h"
#include "runner/graphics/shaders/Shader_Table.h"
#include "runner/graphics/shaders/Shader_VertexFormats.h"
#include "runner/graphics/vertices/Vertex_Buffer.h"
#include "runner/graphics/vertices/Vertex_Format.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/runtime/values/Array.h"
#include "runner/sequences/Function_Resource.h"
#include "runner/sequences/Resource_Lookup.h"
#include "tests/graphics/Graphics_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/Script_Object_TestSupport.h"
#include "tools/datafile/DataFile_Chunks.h"
#include "tools/datafile/DataFile_Writer.h"
#include "tests/runtime/RValue_TestSupport.h"

namespace {

// Colours are packed with alpha in the top byte, then blue, green and red, so red sits in the
// lowest byte. The expected pixels read the same way: 0xFF4000FF is opaque, blue 64, green 0, red
// 255.
constexpr uint32_t SH_BLACK = 0xFF000000u, SH_WHITE = 0xFFFFFFFFu, SH_RED = 0xFF0000FFu, SH_GREEN = 0xFF00FF00u,
                   SH_BLUE = 0xFFFF0000u;

// Every shader below reads its vertices the same way.
const char* const SH_VERTEX = R"(#version 330 core
layout(std140, row_major) uniform QnMatrices { mat4 qn_Matrices[5]; };
in vec3 in_Position;
in vec4 in_Colour;
in vec2 in_TexCoord;
out vec4 v_Colour;
out vec2 v_Tex;
void main() {
    gl_Position = vec4(in_Position, 1.0) * qn_Matrices[4];
    v_Colour = in_Colour;
    v_Tex = in_TexCoord;
}
)";

// The flash: the texel's alpha under a white colour.
const char* const SH_FLASH = R"(#version 330 core
uniform sampler2D qn_BaseTexture;
in vec4 v_Colour;
in vec2 v_Tex;
out vec4 o;
void main() { o = vec4(1.0, 1.0, 1.0, texture(qn_BaseTexture, v_Tex).a * v_Colour.a); }
)";

// One uniform of each kind; the pixel shows the one `u_pick` chooses.
const char* const SH_UNIFORMS = R"(#version 330 core
layout(std140) uniform Params {
    float u_f;
    vec2 u_v2;
    vec4 u_v4;
    int u_i;
    ivec2 u_iv2;
    vec3 u_arr[4];
    float u_farr[3];
    mat4 u_m;
    float _u_prefixed;
    int u_pick;
};
in vec4 v_Colour;
in vec2 v_Tex;
out vec4 o;
void main() {
    if (u_pick == 0) o = u_v4;
    else if (u_pick == 1) o = vec4(u_arr[2], 1.0);
    else if (u_pick == 2) o = vec4(u_farr[1], u_f, float(u_i) / 255.0, 1.0);
    else o = vec4(vec4(0.0, 0.0, 0.0, 1.0) * u_m);
}
)";

// Reads a second sampler only.
const char* const SH_STAGES = R"(#version 330 core
uniform sampler2D qn_BaseTexture;
uniform sampler2D sampler__u_second;
in vec2 v_Tex;
out vec4 o;
void main() {
    o = texture(sampler__u_second, v_Tex);
    if (o.a < 0.0) o = texture(qn_BaseTexture, v_Tex);
}
)";

// Shows what the runner put into the light uniforms.
const char* const SH_LIGHTS = R"(#version 330 core
layout(std140) uniform Lighting {
    vec4 qn_AmbientColour;
    vec4 qn_Lights_Direction[8];
    vec4 qn_Lights_Colour[8];
    vec4 qn_Lights_PosRange[8];
    int qn_LightingEnabled;
};
out vec4 o;
void main() {
    if (qn_LightingEnabled == 0) { o = vec4(1.0, 0.0, 1.0, 1.0); return; }
    float facing = max(dot(vec3(0.0, 0.0, -1.0), qn_Lights_Direction[1].xyz), 0.0);
    o = vec4(min(qn_AmbientColour.rgb + facing * qn_Lights_Colour[1].rgb, vec3(1.0)), 1.0);
}
)";

// Fixture for tests that drive shaders the way a script does. A test loads shaders with Load,
// calls built-ins by name through Real or Report, and then checks the uniform bytes with Shadow or
// the drawn pixels with Frame and At. No display is started here, so tests that skip QN_SHADER_GL
// work on shader records without a device.
class Shaders : public ScriptObjectTest {
protected:
    // Shader, light and render state are global, so they are put back to their defaults before the
    // built-ins are registered. A test may therefore assume no shader current and lighting off.
    void SetUp() override {
        ScriptObjectTest::SetUp();
        Shader_ResetForTests();
        Light_ResetForTests();
        RenderState().Reset();
        Graphics_InstallHooks();
        Draw_InstallTexturePageHooks();
        Shader_RegisterBuiltins();
        Light_RegisterBuiltins();
    }
    // Undoes the setup from the inside out: shader and texture records are dropped while the
    // display still exists, then the display and its listeners go, and the base class cleans up
    // last.
    void TearDown() override {
        Shader_ResetForTests();
        Texture_FreeRecords();
        Display_Shutdown();
        Display_RemoveAllDeviceListeners();
        ScriptObjectTest::TearDown();
    }

    // The 32 by 32 size is also built into Frame and At, so all three must change together.
    // Interpolation is turned off so that texels come out unblended and pixels can be compared for
    // equality.
    bool StartGL() {
        if (!graphics_test::StartOffscreenDisplay(32, 32)) return false;
        RenderState().SetInterpolation(false);
        return true;
    }

    // Writes a data file with these shaders and reads its shader chunk, as the load does.
    void Load(std::vector<DataFileShader> shaders) {
        DataFileDesc desc;
        desc.shaders = std::move(shaders);
        LoadDesc(desc);
    }
    // An ASSERT in this helper leaves only the helper: the calling test carries on with the
    // failure recorded. The image goes into the member first because Shader_Load is given a
    // pointer into it and not a copy.
    void LoadDesc(const DataFileDesc& desc) {
        std::string error;
        m_image = DataFile_Write(desc, &error);
        ASSERT_TRUE(error.empty()) << error;
        const std::optional<DataFileChunkAt> shdr = DataFile_FindChunk(m_image, "SHDR");
        ASSERT_TRUE(shdr.has_value()) << "no shader chunk written";
        ASSERT_TRUE(Shader_Load(DataImage{m_image.data(), m_image.size()}, shdr->data, shdr->length));
    }

    // Calls a built-in and frees the arguments afterwards, so callers must pass values they don't
    // need again. A result that isn't a real comes back as NaN, which equals nothing, so an
    // EXPECT_EQ on it fails instead of passing by chance.
    static double Real(const char* name, std::vector<RValue> args = {}) {
        HeldValue result;
        Call(name, &result.value, args);
        for (RValue& a : args) RValue_Free(&a);
        return RValue_Kind(&result.value) == VALUE_REAL ? result.value.val : std::nan("");
    }
    // Returns the text reported during the call. The arguments are moved into Real, which frees
    // them, so they are freed once.
    static std::string Report(const char* name, std::vector<RValue> args) {
        return ReportedBy([&] { Real(name, std::move(args)); });
    }
    static RValue Num(double d) { return RValue_MakeReal(d); }
    static RValue Text(const char* text) { return MakeString(text); }
    // Builds a script array that Real frees along with the other arguments. An empty list makes an
    // array of length 0, which the refusal tests rely on.
    static RValue Reals(std::vector<double> values) {
        RValue v = RValue_MakeUndefined();
        RValue_CreateRealArray(&v, static_cast<int32_t>(values.size()), values.data());
        return v;
    }
    // The handle is an index into the uniform list of the shader's device program, as Shadow uses
    // it; -1 means the name was not found.
    static int32_t Uniform(int32_t shader, const char* name) {
        return static_cast<int32_t>(Real("shader_get_uniform", {Num(shader), Text(name)}));
    }
    // The bytes of a uniform in the current shader's shadow.
    static std::vector<uint8_t> Shadow(int32_t shader, int32_t handle) {
        // Without a device program or with a handle outside the list the result is empty, so the
        // size checks in the tests fail cleanly and nothing is read out of range.
        const DeviceShader* d = Shader_Device(Shader_Get(shader));
        if (d == nullptr || handle < 0 || handle >= static_cast<int32_t>(d->uniforms.size())) return {};
        const ShaderUniform& u = d->uniforms[handle];
        // A uniform's bytes start at its offset within the shadow of the slot that holds its
        // block. The length runs to the end of the last element without trailing padding: a
        // vec3[4] at a 16-byte stride gives 3 * 16 + 12 = 60.
        const uint8_t* at = d->slots[u.slot].shadow.data() + u.offset;
        return std::vector<uint8_t>(at, at + u.bytes);
    }
    // Copies the bytes so that the offset need not be aligned. An offset with fewer than four
    // bytes left gives 0, so expecting a zero here doesn't prove that the uniform was found.
    static float FloatAt(const std::vector<uint8_t>& bytes, size_t at) {
        float f = 0;
        if (at + 4 <= bytes.size()) std::memcpy(&f, &bytes[at], 4);
        return f;
    }
    // Same bounds rule as FloatAt: a read past the end gives 0.
    static int32_t IntAt(const std::vector<uint8_t>& bytes, size_t at) {
        int32_t i = 0;
        if (at + 4 <= bytes.size()) std::memcpy(&i, &bytes[at], 4);
        return i;
    }
    // A textured rectangle of the 24-byte format, the form sprites draw in.
    static void Quad(DeviceTexture* texture, float x0, float y0, float x1, float y1, uint32_t colour = SH_WHITE) {
        graphics_test::DrawTexturedRect(texture, x0, y0, x1, y1, colour);
    }
    // Reads what has already been drawn, so callers flush the vertex builder first or their queued
    // quads are not in the result.
    static std::vector<uint32_t> Frame() { return Display_ReadPixels(0, 0, 32, 32); }
    // Rows follow one another from the top, 32 pixels each, so (5, 10) is element 10 * 32 + 5 =
    // 325. There is no bounds check; x and y must stay below 32.
    static uint32_t At(const std::vector<uint32_t>& frame, int x, int y) { return frame[static_cast<size_t>(y) * 32 + x]; }

    // Holds the bytes that Shader_Load was pointed at, so they stay alive for the rest of the test
    // or until the next load replaces them.
    std::vector<uint8_t> m_image;
};

// This has to be a macro because GTEST_SKIP returns from the function it stands in; inside a
// helper it would leave only the helper and the test would run on without a device. The do/while
// makes it one statement.
#define QN_SHADER_GL()                                                           \
    do {                                                                         \
        if (!StartGL()) {                                                        \
            std::string why;                                                     \
            graphics_test::GLAvailable(&why);                                    \
            GTEST_SKIP() << "no GL off-screen context can be made: " << why;     \
        }                                                                        \
    } while (0)

// ---- loading ----

TEST_F(Shaders, StoredCompileErrorsLoadAsRecordsAndAreReportedOnEveryApply) {
    ExpectError("0:3(5): error: no such thing");
    ExpectError("0:1(1): error: syntax error");
    // The fields are name, vertex text and fragment text. When one stage is empty, the other
    // stage's text is taken as a stored compile error and not as source, and the stage that holds
    // it sets errorStage: 0 for vertex, 1 for fragment. With both empty there is no text to keep,
    // so a fixed message is used.
    Load({{"sh_vertex_broken", "0:1(1): error: syntax error", ""},
          {"sh_fragment_broken", "", "0:3(5): error: no such thing"},
          {"sh_empty", "", ""}});
    ASSERT_EQ(Shader_Count(), 3);
    const ShaderRecord* vertex = Shader_Get(0);
    EXPECT_TRUE(vertex->hasError);
    EXPECT_EQ(vertex->errorText, "0:1(1): error: syntax error");
    EXPECT_EQ(vertex->errorStage, 0);
    EXPECT_EQ(Shader_Get(1)->errorStage, 1);
    EXPECT_EQ(Shader_Get(2)->errorText, "Invalid shader");
    EXPECT_EQ(Shader_FindByName("sh_fragment_broken"), 1);
    // An index out of range gives a placeholder string here, unlike Asset_GetName, which gives
    // null.
    EXPECT_STREQ(Shader_GetName(7), "<undefined>");
    EXPECT_EQ(Real("shader_is_compiled", {Num(1)}), 0.0);
    EXPECT_EQ(Real("shaders_are_supported"), 1.0);

    // The reports are cleared at the start of a round, so the count of 1 belongs to that round
    // alone. A report made only on the first apply would fail in round 1.
    for (int round = 0; round < 2; ++round) {
        CollectedReports().clear();
        Error_ResetForTest();
        Real("shader_set", {Num(1)});
        ASSERT_EQ(CollectedReports().size(), 1u) << "round " << round;
        // The dialog frames lines with CR LF.
        EXPECT_NE(CollectedReports()[0].find("FATAL ERROR in Fragment Shader compilation\r\n\r\nShaderName: sh_fragment_broken"),
                  std::string::npos)
            << CollectedReports()[0];
        EXPECT_NE(CollectedReports()[0].find("0:3(5): error: no such thing"), std::string::npos);
        // A shader with a stored error still becomes the current one, so a script reads back the
        // index it set until it resets.
        EXPECT_EQ(Real("shader_current"), 1.0);
        Error_ResetForTest();
        Real("shader_reset");
        EXPECT_EQ(Real("shader_current"), -1.0);
    }
    CollectedReports().clear();
    Error_ResetForTest();
    Real("shader_set", {Num(0)});
    ASSERT_EQ(CollectedReports().size(), 1u);
    EXPECT_NE(CollectedReports()[0].find("FATAL ERROR in Vertex Shader compilation\r\n\r\nShaderName: sh_vertex_broken"),
              std::string::npos);
}

// The records a selection points at go with a reload, so the selection goes with them.
TEST_F(Shaders, AReloadLeavesNoShaderPendingOrCurrent) {
    Load({{"sh_old", "broken", ""}});
    Error_ResetForTest();
    ExpectError("FATAL ERROR in Vertex Shader compilation");
    Real("shader_set", {Num(0)});
    // The reload below proves something only if a record really is selected at this point.
    ASSERT_NE(Shader_Current(), nullptr);
    Error_ResetForTest();
    // The reload happens while sh_old is still selected, with no shader_reset before it. A
    // selection kept by pointer would now refer to a record that is gone, and one kept by index
    // would silently mean sh_new.
    Load({{"sh_new", "", "broken"}});
    EXPECT_EQ(Shader_Current(), nullptr);
    EXPECT_EQ(Real("shader_current"), -1.0);
    CollectedReports().clear();
    Real("shader_reset");  // nothing to apply, nothing reported
    EXPECT_TRUE(CollectedReports().empty());
}

TEST_F(Shaders, ShadersAreAssetsByName) {
    Load({{"sh_first", "broken", ""}, {"sh_second", "", "broken"}});
    // The fixture doesn't register the asset built-ins, so this test does it itself before calling
    // them.
    ResourceAssets_RegisterBuiltins();
    EXPECT_EQ(Real("asset_get_index", {Text("sh_second")}), 1.0);
    EXPECT_EQ(Real("asset_get_type", {Text("sh_second")}), static_cast<double>(ASSET_SHADER));
    EXPECT_STREQ(Asset_GetName(0, ASSET_SHADER), "sh_first");
    // Index 2 equals the number of shaders, which makes it the first one out of range.
    EXPECT_EQ(Asset_GetName(2, ASSET_SHADER), nullptr);
}

// Pins the exact refusal texts. They are not uniform: shader_get_name includes the index in its
// message, while the other index refusals say only that the handle is illegal.
TEST_F(Shaders, ShaderIndexRefusals) {
    Load({{"sh_only", "broken", ""}});
    EXPECT_EQ(Report("shader_set", {Num(1)}), "Illegal shader handle");
    EXPECT_EQ(Report("shader_set", {Num(-2)}), "Illegal shader handle");
    EXPECT_EQ(Report("shader_get_name", {Num(5)}), "Illegal shader index 5");
    EXPECT_EQ(Report("shader_get_uniform", {Num(-1), Text("u")}), "Illegal shader handle");
    EXPECT_EQ(Report("shader_is_compiled", {Num(3)}), "Illegal shader handle");
    // The second argument is a plain number where an array is needed, so the type is refused. The
    // next two pass real arrays that are too short: no elements at all, and 15 where one 4 x 4
    // matrix needs 16.
    EXPECT_EQ(Report("shader_set_uniform_f_array", {Num(0), Num(3)}), "Illegal argument type");
    EXPECT_EQ(Report("shader_set_uniform_i_array", {Num(0), Reals({})}), "Illegal array count");
    EXPECT_EQ(Report("shader_set_uniform_matrix_array", {Num(0), Reals(std::vector<double>(15, 1))}),
              "Illegal array count");
    HeldValue name;
    Call("shader_get_name", &name.value, {Num(0)});
    EXPECT_EQ(TextOf(name.value), "sh_only");
    // A texture value that names nothing gives a texel size of 1 and not an error, so a script
    // dividing by the result doesn't divide by zero.
    EXPECT_EQ(Real("texture_get_texel_width", {Num(-1)}), 1.0);
    EXPECT_EQ(Real("texture_get_texel_height", {Num(123456789)}), 1.0);
}

TEST_F(Shaders, TheManifestLineReadsBothFilesBesideTheManifest) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char folderTemplate[] = "/tmp/qn_shader_manifest_XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::string folder = folderTemplate;
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the manifest code reads it.
    std::ofstream(folder + "/flash.vert") << "stored vertex text";
    // Creates a file of length zero, used by the last refusal case below.
    std::ofstream(folder + "/empty.frag").flush();
    DataFileDesc desc;
    std::string error;
    // The same file serves as both stages, which is enough here because without a device the text
    // is stored and not compiled.
    ASSERT_TRUE(DataFile_ParseManifest("shader sh_flash flash.vert flash.vert type=1\n", &desc, &error)) << error;
    ASSERT_TRUE(DataFile_LoadShaderFiles(&desc, folder, &error)) << error;
    // Both stages given: read as sources; without a device no program is made yet.
    LoadDesc(desc);
    ASSERT_EQ(Shader_Count(), 1);
    EXPECT_STREQ(Shader_Get(0)->name, "sh_flash");
    EXPECT_EQ(Shader_Get(0)->typeCode, 1);
    EXPECT_STREQ(Shader_Get(0)->vertexText, "stored vertex text");

    // A null message means that only the failure is checked: the first line lacks the second file
    // and the second has an unknown key. The other two lines get as far as the files. An empty
    // file must be refused there, because an empty stage in the shader chunk would turn the other
    // stage's source into an error text.
    const std::pair<const char*, const char*> refused[] = {
        {"shader sh_a flash.vert\n", nullptr},
        {"shader sh_a flash.vert flash.vert colour=red\n", nullptr},
        {"shader sh_a missing.vert flash.vert\n", "cannot read shader file missing.vert"},
        {"shader sh_a flash.vert empty.frag\n", "cannot read shader file empty.frag"},
    };
    for (const auto& [line, message] : refused) {
        DataFileDesc bad;
        error.clear();
        // The files are read only if the line parsed, so error holds the message of the step that
        // failed first.
        const bool ok = DataFile_ParseManifest(line, &bad, &error) && DataFile_LoadShaderFiles(&bad, folder, &error);
        EXPECT_FALSE(ok) << line;
        if (message != nullptr) {
            EXPECT_EQ(error, message) << line;
        }
    }
    std::filesystem::remove_all(folder);
}

// ---- on the GL device ----

TEST_F(Shaders, FlashShaderDrawsTexelAlphaInWhiteUntilReset) {
    QN_SHADER_GL();
    Load({{"sh_flash", SH_VERTEX, SH_FLASH}});
    ASSERT_EQ(Real("shader_is_compiled", {Num(0)}), 1.0);
    Display_Clear(SH_BLACK, 1, 1);
    // Top row: opaque red, transparent green; bottom row: opaque blue, opaque red.
    const uint32_t pixels[4] = {SH_RED, 0x0000FF00u, SH_BLUE, SH_RED};
    // Stretched over 8 by 8 pixels, each texel covers a 4 by 4 block. In the first quad, pixel
    // (10, 5) is therefore in the second column and first row, the transparent green texel.
    DeviceTexture* texture = DeviceTexture_Create(2, 2, pixels);
    // Both quads are queued before the single flush, so each must keep the shader that was
    // selected when it was added. If the flush used the latest selection, the first quad would
    // come out in texture colours.
    Real("shader_set", {Num(0)});
    Quad(texture, 4, 4, 12, 12);
    Real("shader_reset");
    Quad(texture, 16, 4, 24, 12);
    VertexBuilder_Flush();
    const auto frame = Frame();
    EXPECT_EQ(At(frame, 5, 5), SH_WHITE);
    EXPECT_EQ(At(frame, 10, 5), SH_BLACK);  // alpha 0 lets the background through
    EXPECT_EQ(At(frame, 5, 10), SH_WHITE);
    EXPECT_EQ(At(frame, 17, 5), SH_RED);    // the built-in shaders again after the reset
    EXPECT_EQ(At(frame, 17, 10), SH_BLUE);
    EXPECT_EQ(VertexBuilder_BaseTextureStage(), 0);  // none applied: the built-in stage again
    DeviceTexture_Free(texture);
}

// After the recovery neither shader_set nor a uniform setter is called again. The blue pixel can
// therefore only come from the selection and the u_v4 value having outlived the device, since a
// u_v4 of zeros would leave the background black.
TEST_F(Shaders, UniformValuesSurviveADeviceLoss) {
    QN_SHADER_GL();
    Load({{"sh_uniforms", SH_VERTEX, SH_UNIFORMS}});
    Real("shader_set", {Num(0)});
    const int32_t v4 = Uniform(0, "u_v4"), pick = Uniform(0, "u_pick");
    Real("shader_set_uniform_f", {Num(v4), Num(0), Num(0), Num(1), Num(1)});
    Real("shader_set_uniform_i", {Num(pick), Num(0)});
    VertexBuilder_Flush();
    Display_RecoverLostDevice();
    // The frame, viewport and view are set up again by the test itself; only the shader's state is
    // expected to come back unaided.
    Display_BeginFrame();
    Display_SetViewport(0, 0, 32, 32);
    Display_SetView2D(0, 0, 32, 32, 0);
    EXPECT_EQ(Uniform(0, "u_v4"), v4);  // handles keep their meaning
    Display_Clear(SH_BLACK, 1, 1);
    Quad(nullptr, 0, 0, 8, 8);
    VertexBuilder_Flush();
    EXPECT_EQ(At(Frame(), 4, 4), SH_BLUE);
}

TEST_F(Shaders, TypeCodeOneTransposesWholeMatrices) {
    QN_SHADER_GL();
    // Both shaders share the same sources and differ only in the type code, so any difference in
    // the stored bytes comes from that code.
    DataFileShader transposing{"sh_transposing", SH_VERTEX, SH_UNIFORMS};
    transposing.typeCode = 1;
    Load({{"sh_plain", SH_VERTEX, SH_UNIFORMS}, transposing});
    std::vector<double> matrix;
    for (int k = 0; k < 16; ++k) matrix.push_back(k);
    for (int32_t shader : {0, 1}) {
        Real("shader_set", {Num(shader)});
        const int32_t m = Uniform(shader, "u_m");
        Real("shader_set_uniform_matrix_array", {Num(m), Reals(matrix)});
        const auto bytes = Shadow(shader, m);
        ASSERT_EQ(bytes.size(), 64u);
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column) {
                // The elements are 0 to 15, so each value shows where it came from. At row 1,
                // column 0 (byte 16) the plain shader holds element 4 and the transposing one
                // holds element 1.
                const float expected = shader == 1 ? static_cast<float>(4 * column + row) : static_cast<float>(4 * row + column);
                EXPECT_EQ(FloatAt(bytes, 4 * (4 * row + column)), expected) << shader << ": " << row << "/" << column;
            }
    }
}

// The built-in shaders light the 36-byte format from the fixed-function light state.
TEST_F(Shaders, BuiltinLightingLitAndUnlit) {
    QN_SHADER_GL();
    Display_Clear(SH_BLACK, 1, 1);
    // Queues an 8 pixel high square as two triangles. A vertex is position (12 bytes), normal
    // (12), colour (4) and texture coordinate (8), which makes 36. The normal (0, 0, -1) points
    // against the light direction (0, 0, 1), so the square is fully lit.
    const auto square = [](float x0, float x1) {
        auto* v = static_cast<Vertex36*>(VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, nullptr, 36, 6));
        const float corners[6][2] = {{x0, 0}, {x1, 0}, {x1, 8}, {x1, 8}, {x0, 8}, {x0, 0}};
        for (int k = 0; k < 6; ++k) v[k] = {corners[k][0], corners[k][1], 0, 0, 0, -1, SH_WHITE, 0, 0};
    };
    // Script colours also have red in the low byte, so 0x400000 is blue 64 and the 0x0000FF below
    // is full red. On a white square the two add up to 0xFF4000FF.
    Real("draw_light_define_ambient", {Num(0x400000)});
    Real("draw_light_define_direction", {Num(0), Num(0), Num(0), Num(1), Num(0x0000FF)});
    Real("draw_light_enable", {Num(0), Num(1)});
    // Lighting is switched on before this square is flushed, yet it must stay white: the switch
    // applies to what is queued after it.
    square(0, 8);  // lighting still off
    Real("draw_set_lighting", {Num(1)});
    square(8, 16);
    VertexBuilder_Flush();  // light changes take effect at the next flush, as every state does
    Real("draw_light_enable", {Num(0), Num(0)});
    square(16, 24);  // lit, but only by the ambient colour
    VertexBuilder_Flush();
    const auto frame = Frame();
    EXPECT_EQ(At(frame, 4, 4), SH_WHITE);
    EXPECT_EQ(At(frame, 12, 4), 0xFF4000FFu);
    EXPECT_EQ(At(frame, 20, 4), 0xFF400000u);
    Real("draw_set_lighting", {Num(0)});
}

TEST_F(Shaders, UniformsOfEachKindLandAtTheirStoredLayout) {
    QN_SHADER_GL();
    Load({{"sh_uniforms", SH_VERTEX, SH_UNIFORMS}});
    ASSERT_EQ(Real("shader_is_compiled", {Num(0)}), 1.0);
    Real("shader_set", {Num(0)});
    // The block declares _u_prefixed, but scripts look it up without the leading underscore.
    const int32_t f = Uniform(0, "u_f"), v4 = Uniform(0, "u_v4"), i = Uniform(0, "u_i"), iv2 = Uniform(0, "u_iv2"),
                  arr = Uniform(0, "u_arr"), farr = Uniform(0, "u_farr"), m = Uniform(0, "u_m"),
                  prefixed = Uniform(0, "u_prefixed");
    for (int32_t h : {f, v4, i, iv2, arr, farr, m, prefixed}) ASSERT_GE(h, 0);
    EXPECT_EQ(Uniform(0, "u_missing"), -1);

    Real("shader_set_uniform_f", {Num(f), Num(0.5), Num(9), Num(9), Num(9), Num(9)});  // values past one land nowhere
    EXPECT_EQ(FloatAt(Shadow(0, f), 0), 0.5f);
    Real("shader_set_uniform_f", {Num(v4), Num(1), Num(2), Num(3), Num(4)});
    Real("shader_set_uniform_f", {Num(v4), Num(7), Num(8)});  // two values leave the last two
    const auto v4Bytes = Shadow(0, v4);
    EXPECT_EQ(FloatAt(v4Bytes, 0), 7.0f);
    EXPECT_EQ(FloatAt(v4Bytes, 4), 8.0f);
    EXPECT_EQ(FloatAt(v4Bytes, 8), 3.0f);
    EXPECT_EQ(FloatAt(v4Bytes, 12), 4.0f);
    // Reals are cut towards zero, so -2.7 becomes -2 and, below, 2.7 becomes 2. A value too large
    // for 32 bits is clamped, so 1e12 becomes INT32_MAX.
    Real("shader_set_uniform_i", {Num(i), Num(-2.7)});
    EXPECT_EQ(IntAt(Shadow(0, i), 0), -2);
    Real("shader_set_uniform_i", {Num(iv2), Num(2.7), Num(1e12)});
    EXPECT_EQ(IntAt(Shadow(0, iv2), 0), 2);
    EXPECT_EQ(IntAt(Shadow(0, iv2), 4), INT32_MAX);

    // A vec3[4] takes 12 values at a 16-byte stride; 13 write the same; 2 and 16 are refused.
    std::vector<double> twelve;
    for (int k = 0; k < 12; ++k) twelve.push_back(k + 1);
    Real("shader_set_uniform_f_array", {Num(arr), Reals(twelve)});
    auto arrBytes = Shadow(0, arr);
    ASSERT_EQ(arrBytes.size(), 60u);
    // Component c of element e sits at byte 16 * e + 4 * c. For e = 2 and c = 1 that is byte 36,
    // holding 3 * 2 + 1 + 1 = 8.
    for (int e = 0; e < 4; ++e)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(FloatAt(arrBytes, 16 * e + 4 * c), 3 * e + c + 1.0f) << e << "/" << c;
    std::vector<double> thirteen = twelve;
    thirteen.push_back(99);
    Real("shader_set_uniform_f_array", {Num(arr), Reals(thirteen)});
    EXPECT_EQ(Shadow(0, arr), arrBytes);
    // Counted in whole vec3s, 13 values make four with one left over, which is dropped. Two values
    // make none and 16 make five, more than the array holds, so both calls leave the old contents
    // as they were.
    Real("shader_set_uniform_f_array", {Num(arr), Reals({50, 60})});
    Real("shader_set_uniform_f_array", {Num(arr), Reals(std::vector<double>(16, 70))});
    EXPECT_EQ(Shadow(0, arr), arrBytes);

    // A 4 x 4 matrix is stored as given (this type code does not transpose); 20 elements write one.
    std::vector<double> matrix;
    for (int k = 0; k < 20; ++k) matrix.push_back(k);
    Real("shader_set_uniform_matrix_array", {Num(m), Reals(matrix)});
    const auto mBytes = Shadow(0, m);
    ASSERT_EQ(mBytes.size(), 64u);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(FloatAt(mBytes, 4 * k), static_cast<float>(k));
    // The refused writes above are silent: a wrong count for a uniform's size changes nothing and
    // reports nothing.
    EXPECT_TRUE(CollectedReports().empty());

    // The GPU reads the array at the same stride: element 2 is green.
    Display_Clear(SH_BLACK, 1, 1);
    const int32_t pick = Uniform(0, "u_pick");
    // Only element 2, values 7 to 9, is green and the others are red, so reading a neighbouring
    // element would show up as red.
    Real("shader_set_uniform_f_array", {Num(arr), Reals({1, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0})});
    Real("shader_set_uniform_i", {Num(pick), Num(1)});
    Quad(nullptr, 0, 0, 8, 8);
    // The uniforms change between quads without a flush, so each quad must be drawn with the
    // values that held when it was queued.
    Real("shader_set_uniform_f", {Num(v4), Num(0), Num(0), Num(1), Num(1)});
    Real("shader_set_uniform_i", {Num(pick), Num(0)});
    Quad(nullptr, 8, 0, 16, 8);
    // With u_pick at 2 the pixel is (u_farr[1], u_f, u_i / 255), here (1, 0, 1). u_f has to be
    // cleared because it still holds 0.5 from above.
    Real("shader_set_uniform_f_array", {Num(farr), Reals({0, 1, 0})});
    Real("shader_set_uniform_f", {Num(f), Num(0)});
    Real("shader_set_uniform_i", {Num(i), Num(255)});
    Real("shader_set_uniform_i", {Num(pick), Num(2)});
    Quad(nullptr, 16, 0, 24, 8);
    VertexBuilder_Flush();
    const auto frame = Frame();
    EXPECT_EQ(At(frame, 4, 4), SH_GREEN);
    EXPECT_EQ(At(frame, 12, 4), SH_BLUE);
    EXPECT_EQ(At(frame, 20, 4), 0xFFFF0000u | 0x0000FFu);  // red from u_farr[1], blue from u_i
}

TEST_F(Shaders, HandlesFromAnotherShaderNeverReachOutside) {
    QN_SHADER_GL();
    Load({{"sh_uniforms", SH_VERTEX, SH_UNIFORMS}, {"sh_flash", SH_VERTEX, SH_FLASH}});
    const int32_t last = Uniform(0, "u_pick");
    // sh_flash has a single uniform, at handle 0, so any handle from 1 up lies outside its list.
    ASSERT_GE(last, 1);
    Real("shader_set", {Num(1)});  // has only qn_Matrices
    // The handles are, in turn, one valid only in the other shader, one far too large, one
    // negative and one that is no number. The long arrays would overrun the 80 floats of
    // qn_Matrices if a write went through.
    for (double handle : {static_cast<double>(last), 1e9, -5.0, std::numeric_limits<double>::quiet_NaN()}) {
        Real("shader_set_uniform_f", {Num(handle), Num(1), Num(2), Num(3), Num(4)});
        Real("shader_set_uniform_f_array", {Num(handle), Reals(std::vector<double>(400, 1))});
        Real("shader_set_uniform_matrix_array", {Num(handle), Reals(std::vector<double>(160, 1))});
    }
    // Writes to a handle the current shader does hold stay inside it, whatever their length.
    Real("shader_set_uniform_f_array", {Num(0), Reals(std::vector<double>(4000, 1))});
    Real("shader_reset");
    // With no shader current nothing is written and nothing is reported.
    Real("shader_set_uniform_f", {Num(0), Num(1)});
    EXPECT_TRUE(CollectedReports().empty());
}

TEST_F(Shaders, ABrokenSourceIsRefusedAtLoadAndReportedAtApply) {
    QN_SHADER_GL();
    // Both stages are given, so these are compiled during the load. A failure there must not fail
    // the load itself: it is kept in the record as an error for the stage that didn't compile.
    Load({{"sh_bad_fragment", SH_VERTEX, "#version 330 core\nout vec4 o; void main() { o = nonsense; }\n"},
          {"sh_bad_vertex", "#version 330 core\nvoid main() { gl_Position = nonsense; }\n", SH_FLASH}});
    EXPECT_EQ(Shader_Get(0)->errorText, "Pixel shader not compatible with this device");
    EXPECT_EQ(Shader_Get(0)->errorStage, 1);
    EXPECT_EQ(Shader_Get(1)->errorText, "Vertex shader not compatible with this device");
    // No device program exists for the failed shader, which is why shader_is_compiled gives 0 and
    // the uniform lookup below gives -1.
    EXPECT_EQ(Shader_Get(0)->deviceShader, -1);
    EXPECT_EQ(Real("shader_is_compiled", {Num(0)}), 0.0);
    EXPECT_EQ(Uniform(0, "qn_Matrices"), -1);
    // Drawing with it selected draws with the built-in shaders: nothing bad reaches the driver.
    Error_ResetForTest();
    ExpectError("Pixel shader not compatible with this device");
    Real("shader_set", {Num(0)});
    Error_ResetForTest();
    Display_Clear(SH_BLACK, 1, 1);
    Quad(nullptr, 0, 0, 8, 8, SH_RED);
    VertexBuilder_Flush();
    EXPECT_EQ(At(Frame(), 4, 4), SH_RED);
}

TEST_F(Shaders, TextureStagesBindPagesToTheSamplersShadersRead) {
    QN_SHADER_GL();
    Load({{"sh_stages", SH_VERTEX, SH_STAGES}});
    // The source calls this sampler sampler__u_second; scripts use the name after that prefix.
    const int32_t second = static_cast<int32_t>(Real("shader_get_sampler_index", {Num(0), Text("u_second")}));
    // The shader reads this sampler only in a branch for negative alpha, which these textures
    // never have. The reference keeps the sampler in the program, so it has an index to find.
    const int32_t base = static_cast<int32_t>(Real("shader_get_sampler_index", {Num(0), Text("qn_BaseTexture")}));
    ASSERT_GE(second, 0);
    ASSERT_GE(base, 0);
    EXPECT_NE(second, base);
    EXPECT_EQ(Real("shader_get_sampler_index", {Num(0), Text("u_none")}), -1.0);
    const uint32_t red[4] = {SH_RED, SH_RED, SH_RED, SH_RED}, blue[4] = {SH_BLUE, SH_BLUE, SH_BLUE, SH_BLUE};
    DeviceTexture* redTexture = DeviceTexture_Create(2, 2, red);
    DeviceTexture* blueTexture = DeviceTexture_Create(2, 2, blue);
    const int32_t bluePage = Texture_CreateFromDeviceTexture(blueTexture, 2, 2);
    ASSERT_GE(bluePage, 0);
    // One texel of a page 2 wide is 1 / 2 of its width.
    EXPECT_EQ(Real("texture_get_texel_width", {Num(bluePage)}), 0.5);
    Display_Clear(SH_BLACK, 1, 1);
    Real("shader_set", {Num(0)});
    Real("texture_set_stage", {Num(second), Num(bluePage)});
    // The base stage gets the red texture and the second stage the blue page, so a blue pixel
    // shows that the shader read the stage set by the script.
    Quad(redTexture, 0, 0, 8, 8);
    VertexBuilder_Flush();
    EXPECT_EQ(At(Frame(), 4, 4), SH_BLUE);
    // A value that names no page and no page entry binds and reads nothing.
    Real("texture_set_stage", {Num(second), Num(987654321)});
    EXPECT_EQ(Real("texture_get_texel_height", {Num(987654321)}), 1.0);
    EXPECT_TRUE(CollectedReports().empty());
    Real("shader_reset");
    Texture_Free(bluePage);
    DeviceTexture_Free(redTexture);
}

TEST_F(Shaders, LightUniformsFollowTheScriptLightState) {
    QN_SHADER_GL();
    Load({{"sh_lights", SH_VERTEX, SH_LIGHTS}});
    ASSERT_EQ(Real("shader_is_compiled", {Num(0)}), 1.0);
    Display_Clear(SH_BLACK, 1, 1);
    // Unlit: the switch is off.
    Real("shader_set", {Num(0)});
    Quad(nullptr, 0, 0, 8, 8);
    Real("shader_reset");
    // Lit: ambient 0x000040 (blue 64) plus a red light pointing into the screen, once enabled.
    Real("draw_light_define_ambient", {Num(0x400000)});
    // Light 1 is used because the shader reads index 1 of the light arrays. It multiplies (0, 0,
    // -1) with the stored direction and needs a positive result, so the uniform must hold the
    // script's (0, 0, 1) turned round.
    Real("draw_light_define_direction", {Num(1), Num(0), Num(0), Num(1), Num(0x0000FF)});
    Real("draw_set_lighting", {Num(1)});
    Real("shader_set", {Num(0)});
    Quad(nullptr, 8, 0, 16, 8);
    Real("shader_reset");
    Real("draw_light_enable", {Num(1), Num(1)});
    // The shader is selected anew after each light change, and the only flush comes after all
    // three quads. Each quad must therefore carry the light values that held when it was queued,
    // and not the final ones.
    Real("shader_set", {Num(0)});
    Quad(nullptr, 16, 0, 24, 8);
    Real("shader_reset");
    VertexBuilder_Flush();
    const auto frame = Frame();
    EXPECT_EQ(At(frame, 4, 4), 0xFFFF00FFu);   // magenta: lighting off
    EXPECT_EQ(At(frame, 12, 4), 0xFF400000u);  // ambient only: the light is not enabled
    EXPECT_EQ(At(frame, 20, 4), 0xFF4000FFu);  // ambient and the red light it faces
}

// ---- hostile arguments ----

TEST_F(Shaders, HostileArgumentsNeverHarm) {
    Load({{"sh_err", "broken", ""}});
    // Takes the run of registered built-ins between these two names. The count below fails when
    // one is added or removed there, as a reminder that this test covers the whole run.
    const std::vector<const char*> names = RowNames("shader_set", "texture_get_texel_height");
    ASSERT_EQ(names.size(), 17u);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (const char* name : names) {
        // In order: no arguments, undefined ones, reals that are not finite or don't fit an
        // integer, an array of such reals, strings where numbers may be due, an array of 33 (two
        // matrices and one over), and huge indices.
        const std::vector<std::vector<RValue>> lists = {
            {},
            {RValue_MakeUndefined(), RValue_MakeUndefined()},
            {Num(nan), Num(inf), Num(-inf), Num(1e300), Num(-1e300), Num(4294967295.0)},
            {Num(-2147483648.0), Reals({nan, inf})},
            {Num(0), Text("qn_Matrices"), Text("x")},
            {Num(0), Reals(std::vector<double>(33, -1e300))},
            {Num(1e18), Num(-1e18)},
        };
        for (const auto& list : lists) {
            // Real frees what it is given, so it gets copies and the originals stay valid for the
            // loop that frees them. The report text is ignored; what counts is that the call
            // returns.
            Report(name, CopiedValues(list));
            // Clears the error state so that one refused call doesn't affect the next.
            Error_ResetForTest();
        }
        for (const auto& list : lists)
            for (RValue v : list) RValue_Free(&v);
    }
    // One of the calls above may have left shader 0 selected. After a direct set to -1 and a
    // direct reset, nothing may be current.
    Shader_SetDirect(-1);
    Shader_ResetDirect();
    EXPECT_EQ(Shader_Current(), nullptr);
}

}  // namespace

// A format of nothing but a position has no colour for the built-in programs: only a user shader
// can draw it, reading the position from where the format keeps it.
TEST_F(Shaders, AUserFormatOfOnlyPositionsDrawsThroughAUserShader) {
    QN_SHADER_GL();
    // Only this test connects vertex formats and buffers to the shaders; the fixture doesn't, so
    // the test also undoes it at its end.
    ShaderVertexFormats_Install();
    VertexFormat_RegisterBuiltins();
    VertexBuffer_RegisterBuiltins();
    Load({{"sh_green", R"(#version 330 core
layout(std140, row_major) uniform QnMatrices { mat4 qn_Matrices[5]; };
in vec3 in_Position;
void main() { gl_Position = vec4(in_Position, 1.0) * qn_Matrices[4]; }
)",
           "#version 330 core\nout vec4 o;\nvoid main() { o = vec4(0.0, 1.0, 0.0, 1.0); }\n"}});
    Real("vertex_format_begin");
    Real("vertex_format_add_position");
    const double format = Real("vertex_format_end");
    const double vb = Real("vertex_create_buffer");
    Real("vertex_begin", {Num(vb), Num(format)});
    // Six corners make two triangles that cover the square from (4, 4) to (12, 12). That puts (8,
    // 8) inside it, while (20, 20) keeps the clear colour.
    for (auto [x, y] : {std::pair{4, 4}, {12, 4}, {12, 12}, {12, 12}, {4, 12}, {4, 4}})
        Real("vertex_position", {Num(vb), Num(x), Num(y)});
    Real("vertex_end", {Num(vb)});
    Display_Clear(SH_BLACK, 1, 1);
    Real("shader_set", {Num(0)});
    // The buffer is submitted without a texture (-1) and between shader_set and shader_reset,
    // since the shader must be current when the submit is made.
    Real("vertex_submit", {Num(vb), Num(PRIM_TRIANGLELIST), Num(-1)});
    Real("shader_reset");
    VertexBuilder_Flush();
    const auto frame = Frame();
    EXPECT_EQ(At(frame, 8, 8), SH_GREEN);
    EXPECT_EQ(At(frame, 20, 20), SH_BLACK);
    // The fixture's TearDown doesn't touch these. Buffers and formats go first, while the hooks
    // are still in place, and then the hooks and the format lookup are cleared so that they don't
    // carry over into later tests.
    VertexBuffer_DeleteAll();
    VertexFormat_DeleteAll();
    VertexBuffer_SetHooks({});
    Shader_SetFormatLookup(nullptr);
}
