// Frame drawing over a writer-made room on the recording device: the order of the draw events,
// layer scripts and camera scripts across two views; the matrices each view and the default camera
// hand to the device; the GUI matrix of a 320 x 240 GUI in a 640 x 480 window; and a frame whose
// post-draw leaves a surface target set.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/gpu/Gpu_Recording.h"
#include "runner/audio/Audio_Debug.h"
#include "runner/audio/Audio_Ogg.h"
#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/shaders/Shader_Table.h"
#include "runner/graphics/state/RenderState_Manager.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/rooms/views/Camera_Manager.h"
#include "runner/rooms/drawing/Draw_Room.h"
#include "runner/rooms/views/View_Pixel.h"
#include "runner/rooms/views/View_Variables.h"
#include "runner/sprites/Text_Draw.h"
#include "tests/instances/Object_Game_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/rooms/Drawn_Room_TestSupport.h"
#include "tests/graphics/Graphics_TestSupport.h"

namespace draw_room_test {

namespace {

std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}
std::vector<Matrix>& Views() {
    static std::vector<Matrix> views;
    return views;
}
std::vector<Matrix>& Projections() {
    static std::vector<Matrix> projections;
    return projections;
}
bool g_leaveSurfaceSet = false;
int32_t g_surface = -1;
// While set, every event and layer script also notes the shader it runs under: "<entry>#<shader>".
bool g_noteShader = false;
std::string WithShader(std::string entry) {
    if (!g_noteShader) return entry;
    const ShaderRecord* pending = Shader_Pending();
    return entry + "#" + std::to_string(pending != nullptr ? pending->index : -1);
}

const char* Tag(int32_t subKind) {
    switch (subKind) {
        case DRAW_PRE: return "pre";
        case DRAW_BEGIN: return "begin";
        case DRAW_NORMAL: return "draw";
        case DRAW_END: return "end";
        case DRAW_POST: return "post";
        case DRAW_GUI_BEGIN: return "guibegin";
        case DRAW_GUI: return "gui";
        case DRAW_GUI_END: return "guiend";
        default: return "?";
    }
}

// Every draw event of objDrawn: "<event>:<instance id>@<view_current>", with the matrices of the
// Draw event kept.
void qnl_Object_drw_Any(ZKObjectBase* self, ZKObjectBase*) {
    qn::Frame frame("qnl_Object_drw_Any", self);
    const int32_t sub = CurrentEventContext.eventNumber;
    Log().push_back(WithShader(std::string(Tag(sub)) + ":" + std::to_string(Instance_GetId(self)) + "@" +
                               std::to_string(View_Current())));
    if (sub == DRAW_NORMAL || sub == DRAW_GUI) {
        Matrix m;
        Matrix_Get(MATRIX_VIEW, &m);
        Views().push_back(m);
        Matrix_Get(MATRIX_PROJECTION, &m);
        Projections().push_back(m);
    }
    if (sub == DRAW_POST && g_leaveSurfaceSet) Surface_SetTarget(g_surface);
}
QN_REGISTER(qnl_Object_drw_Any);

// Layer scripts: "L<sub-kind>+<layer id>" at the begin and "-" at the end, told apart by a global.
bool g_layerEnd = false;
RValue* qnl_Script_drw_layer(ZKObjectBase* self, ZKObjectBase*, RValue* result, int32_t, RValue**) {
    qn::Frame frame("qnl_Script_drw_layer", self);
    Log().push_back(WithShader("L" + std::string(Tag(CurrentEventContext.eventNumber)) + (g_layerEnd ? "-" : "+") +
                               std::to_string(CurrentEventContext.objectIndex)));
    g_layerEnd = !g_layerEnd;
    return result;
}
QN_REGISTER(qnl_Script_drw_layer);

// Camera begin script: "C<event_object>".
RValue* qnl_Script_drw_camera(ZKObjectBase* self, ZKObjectBase*, RValue* result, int32_t, RValue**) {
    qn::Frame frame("qnl_Script_drw_camera", self);
    Log().push_back("C" + std::to_string(CurrentEventContext.objectIndex));
    return result;
}
QN_REGISTER(qnl_Script_drw_camera);

constexpr int32_t BACK_ID = 100101, FRONT_ID = 100102, HIDDEN_ID = 100103;

const char* const LAYER_VERTEX = R"(#version 330 core
layout(std140, row_major) uniform QnMatrices { mat4 qn_Matrices[5]; };
in vec3 in_Position;
in vec4 in_Colour;
out vec4 v_Colour;
void main() {
    gl_Position = vec4(in_Position, 1.0) * qn_Matrices[4];
    v_Colour = in_Colour;
}
)";
const char* const LAYER_FRAGMENT = R"(#version 330 core
in vec4 v_Colour;
out vec4 o;
void main() { o = v_Colour.bgra; }
)";

DataFileDesc Game(bool viewsEnabled, const std::vector<int32_t>& kept) {
    DataFileDesc d;
    d.objects = {{"objDrawn"}};
    for (int32_t sub : {DRAW_PRE, DRAW_BEGIN, DRAW_NORMAL, DRAW_END, DRAW_POST, DRAW_GUI_BEGIN, DRAW_GUI, DRAW_GUI_END})
        d.objects[0].events.push_back({EVENT_TYPE_DRAW, sub, "qnl_Object_drw_Any"});
    d.scripts = {{"qnl_Script_drw_layer", "qnl_Script_drw_layer"}, {"qnl_Script_drw_camera", "qnl_Script_drw_camera"}};
    DataFileRoom room;
    room.name = "rm_draw";
    room.width = 1000, room.height = 800;
    for (auto [name, depth] : {std::pair{"Front", 0}, std::pair{"Back", 100}, std::pair{"Hidden", 50}}) {
        DataFileLayer layer;
        layer.name = name, layer.kind = 2, layer.depth = depth;
        room.layers.push_back(layer);
    }
    room.layers[2].visible = false;
    const std::vector<DataFileInstance> all = {{"objDrawn", 10, 10, BACK_ID, "", "", "Back"},
                                               {"objDrawn", 20, 20, FRONT_ID, "", "", "Front"},
                                               {"objDrawn", 30, 30, HIDDEN_ID, "", "", "Hidden"}};
    for (const DataFileInstance& instance : all)
        if (std::find(kept.begin(), kept.end(), instance.id) != kept.end()) room.instances.push_back(instance);
    room.viewsEnabled = viewsEnabled;
    DataFileView v0;
    v0.width = 320, v0.height = 240, v0.portWidth = 320, v0.portHeight = 240;
    DataFileView v1 = v0;
    v1.x = 100, v1.y = 50, v1.portX = 320;
    DataFileView hidden = v0;
    hidden.visible = false;
    room.views = {v0, v1, hidden};
    d.rooms = {room};
    d.shaders.push_back({"shLayer", LAYER_VERTEX, LAYER_FRAGMENT});
    return d;
}

class DrawRoomTest : public ObjectGameFixture {
protected:
    void TearDown() override {
        g_leaveSurfaceSet = false;
        g_noteShader = false;
        Shader_ResetForTests();
        ReleaseDrawnRoom();
        Log().clear();
        Views().clear();
        Projections().clear();
        ObjectGameFixture::TearDown();
    }

    enum class LayerScripts { On, Off };
    void Start(bool viewsEnabled, int32_t width = 640, int32_t height = 480, LayerScripts scripts = LayerScripts::On,
               const std::vector<int32_t>& kept = {BACK_ID, FRONT_ID, HIDDEN_ID}) {
        ASSERT_TRUE(Load(Game(viewsEnabled, kept))) << output;
        ObjectLists_Build();
        Run_GameStart();
        ASSERT_NE(Room_Current(), nullptr);
        ASSERT_EQ(size_t(Room_Current()->active.count), kept.size());
        ASSERT_TRUE(graphics_test::StartRecordingDisplay(width, height));
        Display_BeginFrame();
        Log().clear();
        if (scripts == LayerScripts::Off) return;
        RValue script = RValue_MakeReal(0);
        RoomLayer* back = Layer_FindByName(Room_Current(), "Back");
        back->SetBeginScript(&script);
        back->SetEndScript(&script);
        Log().clear();
    }
    int32_t LayerId(const char* name) { return Layer_FindByName(Room_Current(), name)->id; }

    // One event over both drawn layers: the back layer (with its scripts) first.
    std::vector<std::string> Phase(const char* tag, int32_t view) {
        const std::string at = "@" + std::to_string(view);
        const std::string back = std::to_string(LayerId("Back"));
        return {std::string("L") + tag + "+" + back, std::string(tag) + ":" + std::to_string(BACK_ID) + at,
                std::string("L") + tag + "-" + back, std::string(tag) + ":" + std::to_string(FRONT_ID) + at};
    }
    static void Append(std::vector<std::string>* to, const std::vector<std::string>& more) {
        to->insert(to->end(), more.begin(), more.end());
    }
};

TEST_F(DrawRoomTest, DrawOrderAcrossTwoViewsWithLayerAndCameraScripts) {
    Start(true);
    const int32_t camera0 = Room_Current()->views[0].cameraId;
    RValue script = RValue_MakeReal(1);
    Camera_SetBeginScript(CameraManager_FindCamera(camera0), &script);

    DrawRoom();

    std::vector<std::string> expected;
    Append(&expected, Phase("pre", 0));
    for (int32_t view : {0, 1}) {
        if (view == 0) expected.push_back("C" + std::to_string(camera0));
        Append(&expected, Phase("begin", view));
        Append(&expected, Phase("draw", view));
        Append(&expected, Phase("end", view));
    }
    // After the loop view_current stays at the last index until the frame ends.
    Append(&expected, Phase("post", 7));
    Append(&expected, Phase("guibegin", 7));
    Append(&expected, Phase("gui", 7));
    Append(&expected, Phase("guiend", 7));
    EXPECT_EQ(Log(), expected);
    EXPECT_EQ(View_Current(), 0);
    EXPECT_EQ(CameraManager_GetActive(), nullptr) << "no camera is active after the views";
}

// A layer's shader is set after its begin hook and before its begin script, and reset after its
// end script, in every pass over the layers: the general walk, the element drawing and the
// single-instance shortcut. Layers without one draw without a shader.
TEST_F(DrawRoomTest, ALayersShaderIsSetAroundItsScriptsAndElements) {
    Start(false);
    ASSERT_EQ(Shader_FindByName("shLayer"), 0);
    Layer_FindByName(Room_Current(), "Back")->shader = 0;
    g_noteShader = true;
    DrawRoom();
    const std::string back = std::to_string(LayerId("Back"));
    auto phase = [&](const char* tag) {
        return std::vector<std::string>{std::string("L") + tag + "+" + back + "#0",
                                        std::string(tag) + ":" + std::to_string(BACK_ID) + "@0#0",
                                        std::string("L") + tag + "-" + back + "#0",
                                        std::string(tag) + ":" + std::to_string(FRONT_ID) + "@0#-1"};
    };
    std::vector<std::string> expected;
    for (const char* tag : {"pre", "begin", "draw", "end", "post", "guibegin", "gui", "guiend"}) Append(&expected, phase(tag));
    EXPECT_EQ(Log(), expected);
    EXPECT_EQ(Shader_Pending(), nullptr) << "reset after the layer";

    // The shortcut (one instance, no layer scripts) sets it too.
    TearDown();
    SetUp();
    Start(false, 640, 480, LayerScripts::Off, {BACK_ID});
    Layer_FindByName(Room_Current(), "Back")->shader = 0;
    g_noteShader = true;
    DrawRoom();
    ASSERT_FALSE(Log().empty());
    for (const std::string& entry : Log()) EXPECT_EQ(entry.substr(entry.size() - 2), "#0") << entry;
    EXPECT_EQ(Shader_Pending(), nullptr);
}

// Without layer scripts one drawn instance takes the single-instance shortcut; an instance on an
// invisible layer still gets no event there.
TEST_F(DrawRoomTest, ASingleDrawnInstanceTakesTheShortcutAndKeepsTheLayerRules) {
    struct Case {
        int32_t kept;
        bool drawn;
    } cases[] = {{FRONT_ID, true}, {HIDDEN_ID, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept);
        Start(false, 640, 480, LayerScripts::Off, {c.kept});
        DrawRoom();
        std::vector<std::string> expected;
        if (c.drawn)
            for (const char* tag : {"pre", "begin", "draw", "end", "post", "guibegin", "gui", "guiend"})
                expected.push_back(std::string(tag) + ":" + std::to_string(c.kept) + "@0");
        EXPECT_EQ(Log(), expected);
        TearDown();
        SetUp();
    }
}

TEST_F(DrawRoomTest, EachViewAndTheDefaultCameraHandTheirMatricesToTheDevice) {
    Start(true);
    DrawRoom();
    ASSERT_GE(Views().size(), 4u);
    // Per view: a look-at from 16000 in front of the view's centre, and an orthographic projection
    // of the view's size with y turned for the upper-left origin.
    struct Case {
        float centreX, centreY;
    } cases[] = {{160, 120}, {260, 170}};
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Matrix& view = Views()[size_t(i) * 2];
        const Matrix& projection = Projections()[size_t(i) * 2];
        EXPECT_FLOAT_EQ(view[0], 1);
        EXPECT_FLOAT_EQ(view[5], 1);
        EXPECT_FLOAT_EQ(view[12], -cases[i].centreX);
        EXPECT_FLOAT_EQ(view[13], -cases[i].centreY);
        EXPECT_FLOAT_EQ(view[14], 16000);
        EXPECT_FLOAT_EQ(projection[0], 2.0f / 320);
        EXPECT_FLOAT_EQ(projection[5], -2.0f / 240);
        EXPECT_FLOAT_EQ(projection[10], 1.0f / 32000);
    }

    // Views off: the default camera shows the whole room.
    Room_Current()->viewsEnabled = false;
    Views().clear();
    Projections().clear();
    DrawRoom();
    ASSERT_GE(Views().size(), 1u);
    EXPECT_FLOAT_EQ(Views()[0][12], -500);
    EXPECT_FLOAT_EQ(Views()[0][13], -400);
    EXPECT_FLOAT_EQ(Projections()[0][0], 2.0f / 1000);
    EXPECT_FLOAT_EQ(Projections()[0][5], -2.0f / 800);
    EXPECT_EQ(CameraManager_GetActive(), CameraManager_FindCamera(Camera_GetDefaultID()));
}

TEST_F(DrawRoomTest, AGuiOfHalfTheWindowScalesByTwo) {
    Start(false, 640, 480);
    Draw_SetGUISize(320, 240);
    DrawRoom();
    ASSERT_GE(Views().size(), 2u);
    const Matrix& gui = Views().back();
    EXPECT_FLOAT_EQ(gui[0], 2);
    EXPECT_FLOAT_EQ(gui[5], 2);
    EXPECT_FLOAT_EQ(gui[12], -320);
    EXPECT_FLOAT_EQ(gui[13], -240);
    // The GUI point (0, 0) is the window's top-left corner, and (320, 240) its bottom-right.
    const Matrix& inverse = Draw_InverseGUIMatrix();
    const float corners[2][3] = {{0, 0, 0}, {640, 480, 0}};
    float out[3];
    Matrix_TransformPoint(inverse, corners[0], out);
    EXPECT_FLOAT_EQ(out[0], 0);
    EXPECT_FLOAT_EQ(out[1], 0);
    Matrix_TransformPoint(inverse, corners[1], out);
    EXPECT_FLOAT_EQ(out[0], 320);
    EXPECT_FLOAT_EQ(out[1], 240);
}

// The application surface reaches the whole window: pixel for pixel with the nearest texel,
// whatever the game's filter; scaled with the game's filter.
TEST_F(DrawRoomTest, TheApplicationSurfaceIsCopiedWithTheNearestTexelOnlyWhenUnscaled) {
    Start(false, 640, 480);
    RenderState().SetInterpolation(true);
    struct Case {
        int32_t surfaceWidth, surfaceHeight;
        bool linear;
    };
    for (const Case c : {Case{640, 480, false}, Case{320, 240, true}}) {
        SCOPED_TRACE(std::to_string(c.surfaceWidth) + " x " + std::to_string(c.surfaceHeight));
        AppSurface_RequestResize(c.surfaceWidth, c.surfaceHeight);
        auto* recorder = static_cast<gpu::RecordingDevice*>(Display_Gpu());
        recorder->draws.clear();
        DrawRoom();
        const DeviceTexture* surface = Surface_GetTexture(AppSurface_GetId());
        ASSERT_NE(surface, nullptr);
        const gpu::RecordedDraw* copy = nullptr;
        for (const gpu::RecordedDraw& d : recorder->draws)
            if (d.target == 0 && d.textures[0] == surface->texture) copy = &d;
        ASSERT_NE(copy, nullptr) << "the copy into the window";
        EXPECT_EQ(copy->viewport[2], 640);
        EXPECT_EQ(copy->sampler0.magLinear, c.linear);
        EXPECT_EQ(copy->sampler0.minLinear, c.linear);
    }
    RenderState().SetInterpolation(false);
}

// The overlay draws last, into the window, only while a display is switched on; the sync-group
// display without a chosen group is one line of text.
TEST_F(DrawRoomTest, TheAudioDebugOverlayDrawsIntoTheWindowAfterTheGuiOnlyWhileSwitchedOn) {
    Start(false);
    auto* recorder = static_cast<gpu::RecordingDevice*>(Display_Gpu());
    auto frame = [&] {
        recorder->draws.clear();
        DrawRoom();
        VertexBuilder_Flush();
        return recorder->draws;
    };
    const std::vector<gpu::RecordedDraw> plain = frame();
    Audio_SetDebugFlags(AUDIO_DEBUG_SYNC_GROUPS);
    COggAudio_DebugSyncGroup(-1);
    const std::vector<gpu::RecordedDraw> overlaid = frame();
    Audio_SetDebugFlags(0);
    ASSERT_GT(overlaid.size(), plain.size());
    const gpu::RecordedDraw& last = overlaid.back();
    EXPECT_EQ(last.target, 0u) << "into the window";
    EXPECT_EQ(last.viewport[2], 640);
    EXPECT_EQ(last.viewport[3], 480);
    EXPECT_NE(last.textures[0], 0u) << "text in the debug font";
    EXPECT_EQ(frame().size(), plain.size()) << "switched off, the frame is as before";
    EXPECT_EQ(Draw_GetFont(), -1);
}

TEST_F(DrawRoomTest, AnUnbalancedSurfaceStackSkipsTheApplicationSurfaceAndTheGuiPass) {
    Start(false);
    g_surface = Surface_Create(16, 16);
    g_leaveSurfaceSet = true;
    const std::string reported = ReportedBy([] { DrawRoom(); });
    EXPECT_EQ(reported, "Unbalanced surface stack. You MUST use surface_reset_target() for each set.");
    for (const std::string& entry : Log()) EXPECT_EQ(entry.find("gui"), std::string::npos) << entry;
    EXPECT_FALSE(Log().empty());
    EXPECT_EQ(Log().back().substr(0, 5), "post:");
    EXPECT_FALSE(Draw_InGUIPass());
}

}  // namespace

namespace {

// A game without layers draws its instances from the last of the active list to the first: the
// greatest depth first, and of equal depths the one that joined later first.
TEST_F(DrawRoomTest, WithoutLayersInstancesDrawFromTheGreatestDepth) {
    DataFileDesc d;
    DataFileObject deep{"objDeep"}, shallow{"objShallow"};
    deep.depth = 10, shallow.depth = -5;
    for (DataFileObject* o : {&deep, &shallow}) o->events = {{EVENT_TYPE_DRAW, DRAW_NORMAL, "qnl_Object_drw_Any"}};
    d.objects = {deep, shallow};
    DataFileRoom room;
    room.name = "rm_plain";
    for (auto [object, id] : {std::pair{"objDeep", 100301}, std::pair{"objShallow", 100302}, std::pair{"objDeep", 100303}}) {
        DataFileInstance instance;
        instance.object = object, instance.id = id;
        room.instances.push_back(instance);
    }
    d.rooms = {room};
    ASSERT_TRUE(Load(d)) << output;
    Game_Header().version2 = false;
    ObjectLists_Build();
    Run_GameStart();
        ASSERT_NE(Room_Current(), nullptr);
        ASSERT_EQ(size_t(Room_Current()->active.count), 3u);
    ASSERT_EQ(Room_Current()->firstLayer, nullptr);
    ASSERT_TRUE(graphics_test::StartRecordingDisplay(64, 64));
    Display_BeginFrame();
    Log().clear();
    DrawRoom();
    EXPECT_EQ(Log(), (std::vector<std::string>{"draw:100303@0", "draw:100301@0", "draw:100302@0"}));
}

}  // namespace

TEST_F(DrawRoomTest, FramesDrawNothingWhileDrawEventsAreDisabled) {
    Start(false, 640, 480, LayerScripts::Off, {FRONT_ID});
    Draw_EnableDrawEvent(false);
    Room_DrawFrame();
    EXPECT_TRUE(Log().empty());
    Draw_EnableDrawEvent(true);
    Room_DrawFrame();
    EXPECT_EQ(Log().size(), 8u) << "every draw event of the one instance";
}

TEST_F(DrawRoomTest, RoomPositionsBecomePixelsOfTheViewsPort) {
    Start(true);
    // View 1 shows (100, 50) to (420, 290) in the port at (320, 0), 320 x 240.
    struct Case { int32_t view; float x, y; int32_t px, py; };
    const Case cases[] = {
        {1, 100, 50, 320, 0}, {1, 260, 170, 480, 120}, {1, 420.4f, 290, 640, 240}, {0, 10.6f, 20, 11, 20},
        {8, 10.6f, -3.5f, 11, -4}, {-1, 7, 7, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "view " << c.view << " (" << c.x << ", " << c.y << ")");
        int32_t px = 0, py = 0;
        View_RoomToPixel(c.view, c.x, c.y, &px, &py);
        EXPECT_EQ(px, c.px);
        EXPECT_EQ(py, c.py);
    }
    // Without its camera the view maps through its rectangle, turned about its centre.
    RoomView& v = Room_Current()->views[1];
    const int32_t camera = v.cameraId;
    v.cameraId = -1;
    int32_t px = 0, py = 0;
    View_RoomToPixel(1, 260, 170, &px, &py);
    EXPECT_EQ(px, 480);
    EXPECT_EQ(py, 120);
    v.angle = 90;
    View_RoomToPixel(1, 260, 50, &px, &py);  // straight above the centre, 120 away
    EXPECT_EQ(std::abs(px - 480), 120) << "turned a quarter: above the centre lands beside it";
    EXPECT_EQ(py, 120);
    v.angle = 0, v.cameraId = camera;
}

}  // namespace draw_room_test
