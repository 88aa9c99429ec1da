// The state the room drawing shares between its files: the frame's drawing (Draw_Room.cpp), the GUI
// pass's transform (Draw_Room_GUI.cpp) and cameras pointed at rectangles (Draw_Room_Cameras.cpp).
// Only those files include it.
#pragma once

#include <cstdint>

#include "runner/graphics/Matrix_Math.h"
#include "runner/rooms/views/Camera_Manager.h"
#include "runner/rooms/drawing/Draw_Room.h"

class CInstance;

constexpr float GUI_UNSET_OFFSET = 2147483648.0f;
constexpr int32_t VIEW_CACHE_SLOTS = 16;
constexpr float CACHE_TOLERANCE = 1e-05f;

struct ViewCacheSlot {
    CCamera camera;
    int64_t stamp = -1;
};

struct DrawState {
    bool appEnabled = true;
    bool appDrawn = true;
    bool enabledLastFrame = true;
    int32_t appWidth = -1, appHeight = -1;
    int32_t restoreWidth = -1, restoreHeight = -1;
    bool pendingResize = false;
    int32_t pendingWidth = 0, pendingHeight = 0;
    float viewScaleX = 1, viewScaleY = 1;
    int32_t guiWidth = -1, guiHeight = -1;
    bool guiMaximise = false;
    float guiScaleX = 1, guiScaleY = 1, guiOffsetX = GUI_UNSET_OFFSET, guiOffsetY = GUI_UNSET_OFFSET;
    Matrix inverseGui = Matrix_Identity();
    bool guiPass = false;
    CInstance* drawing = nullptr;
    bool drawEventEnabled = true;
    uint32_t windowColour = 0;
    int64_t frame = 0;
    int64_t cacheHits = 0;
    int32_t cursorFrame = 0;
};

// Inline, so that the frame's drawing reads its state as directly as when one file held it all.
inline DrawState& DrawRoom_State() {
    static DrawState s;
    return s;
}

inline ViewCacheSlot* DrawRoom_ViewCache() {
    static ViewCacheSlot slots[VIEW_CACHE_SLOTS];
    return slots;
}

// The GUI events' view and bounds in window space (Draw_Room_GUI.cpp).
void DrawRoom_ApplyGUIView(const GuiTransform& gui);
// Keeps the GUI matrix's inverse and gives it to the input layer (Draw_Room_GUI.cpp).
void DrawRoom_StoreInverseGui(const Matrix& inverse);

