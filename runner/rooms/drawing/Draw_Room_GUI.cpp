// The GUI pass's transform: the GUI size and maximise settings, the matrix that maps GUI units into
// the window and its inverse, which the input layer's pointers map through.
#include <cmath>

#include "runner/graphics/Display_Device.h"
#include "runner/graphics/Display_View.h"
#include "runner/graphics/Matrix_Math.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/input/IO_VirtualKeys.h"
#include "runner/rooms/drawing/Draw_Room.h"
#include "runner/rooms/drawing/Draw_Room_State.h"

// Turns the stored GUI size or maximise settings into a scale and an offset about the window's
// centre, the matrix made from them and its inverse. The setters write the shared draw state and
// then rebuild, so the input layer's pointer mapping follows at once, while the view itself is
// touched only during the GUI pass. Projection and bounds use the window size read at the moment
// of the call.
void DrawRoom_ApplyGUIView(const GuiTransform& gui) {
    const float w = float(Display_GetWidth()), h = float(Display_GetHeight());
    Matrix projection;
    Matrix_BuildOrtho(&projection, w, -h, 1.0f, 32000.0f);
    Matrix_SetViewProjWorld(nullptr, &gui.matrix, &projection);
    // Solves scale * gui + offset = window edge for each side, rounding outwards so that partly
    // visible units stay in bounds. With w 1280, scale 2 and offset -640, left is 0 and right is
    // 640.
    const float left = std::floor((-w / 2 - gui.offsetX) / gui.scaleX);
    const float right = std::ceil((w / 2 - gui.offsetX) / gui.scaleX);
    const float top = std::floor((-h / 2 - gui.offsetY) / gui.scaleY);
    const float bottom = std::ceil((h / 2 - gui.offsetY) / gui.scaleY);
    Graphics_SetViewBounds(float(int32_t(left)), float(int32_t(top)), float(int32_t(right) - int32_t(left)),
                           float(int32_t(bottom) - int32_t(top)), 0);
    Graphics_MarkViewChanged();
}

void Draw_SetGUISize(int32_t width, int32_t height) {
    DrawRoom_State().guiWidth = width, DrawRoom_State().guiHeight = height;
    Draw_SetGUITransform();
}

void Draw_SetGUIMaximise(bool on, float scaleX, float scaleY, float offsetX, float offsetY) {
    DrawState& s = DrawRoom_State();
    s.guiMaximise = on, s.guiScaleX = scaleX, s.guiScaleY = scaleY, s.guiOffsetX = offsetX, s.guiOffsetY = offsetY;
    Draw_SetGUITransform();
}

const Matrix& Draw_InverseGUIMatrix() { return DrawRoom_State().inverseGui; }
void Draw_GetGUISize(int32_t* width, int32_t* height) { *width = DrawRoom_State().guiWidth, *height = DrawRoom_State().guiHeight; }
bool Draw_InGUIPass() { return DrawRoom_State().guiPass; }

GuiTransform Draw_BuildGUIMatrix() {
    const DrawState& s = DrawRoom_State();
    const bool app = AppSurface_InUse();
    const float W = float(Display_GetWidth()), H = float(Display_GetHeight());
    // A size of 0 or more wins. A negative one, as at start, falls back to the application
    // surface's size while that is in use, else to the window's.
    const float guiW = s.guiWidth >= 0 ? float(s.guiWidth) : (app ? float(s.appWidth) : W);
    const float guiH = s.guiHeight >= 0 ? float(s.guiHeight) : (app ? float(s.appHeight) : H);
    float rect[4];
    AppSurface_GetDrawRect(rect);
    GuiTransform g;
    if (s.guiMaximise) {
        // The centre is the matrix's origin, so half the window is taken off: with W 1280 and no
        // offset set, GUI x 0 lands on -640.
        g.offsetX = (s.guiOffsetX != GUI_UNSET_OFFSET ? s.guiOffsetX : 0) - std::floor(W / 2);
        g.offsetY = (s.guiOffsetY != GUI_UNSET_OFFSET ? s.guiOffsetY : 0) - std::floor(H / 2);
        g.scaleX = s.guiScaleX, g.scaleY = s.guiScaleY;
    } else {
        // Centres the draw rectangle: 1280 wide with a GUI width of 640 gives scale 2 and offset
        // -640.
        g.scaleX = (rect[2] - rect[0]) / guiW, g.scaleY = (rect[3] - rect[1]) / guiH;
        g.offsetX = -(rect[2] - rect[0]) / 2, g.offsetY = -(rect[3] - rect[1]) / 2;
    }
    g.matrix = Matrix_Identity();
    g.matrix[0] = g.scaleX, g.matrix[5] = g.scaleY;
    g.matrix[12] = g.offsetX, g.matrix[13] = g.offsetY, g.matrix[14] = 16000.0f;
    g.inverse = Matrix_Identity();
    g.inverse[0] = 1 / g.scaleX, g.inverse[5] = 1 / g.scaleY;
    // Window pixels count from the corner, hence the extra -W / 2. With W 1280, scale 2 and offset
    // -640, pixel 200 maps to GUI x 100.
    g.inverse[12] = (-W / 2 - g.offsetX) / g.scaleX, g.inverse[13] = (-H / 2 - g.offsetY) / g.scaleY;
    g.inverse[14] = -1;
    return g;
}

// The pointers of the input layer (virtual keys, device_mouse_*_to_gui) map through the same inverse.
void DrawRoom_StoreInverseGui(const Matrix& inverse) {
    DrawRoom_State().inverseGui = inverse;
    WindowToGui toGui;
    toGui.m00 = inverse[0], toGui.m01 = inverse[1], toGui.m10 = inverse[4], toGui.m11 = inverse[5];
    toGui.tx = inverse[12], toGui.ty = inverse[13];
    Input_SetWindowToGui(toGui);
}

// The mapping changes at once; the view only while the GUI events draw, since at any other time
// the matrices belong to whatever is being drawn.
void Draw_SetGUITransform() {
    const GuiTransform g = Draw_BuildGUIMatrix();
    DrawRoom_StoreInverseGui(g.inverse);
    if (DrawRoom_State().guiPass && Display_Gpu() != nullptr) DrawRoom_ApplyGUIView(g);
}

void Draw_RestoreGUIView() {
    if (!DrawRoom_State().guiPass) return;
    Display_SetViewport(0, 0, Display_GetWidth(), Display_GetHeight());
    DrawRoom_ApplyGUIView(Draw_BuildGUIMatrix());
}
