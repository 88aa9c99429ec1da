// Handlers read their arguments by position (floats in single precision, colours and kinds as
// int32, flags by the truth test unless a row says "> 0"), make one call and set the result.
#include "runner/graphics/Function_Draw.h"

#include "runner/graphics/Colour.h"
#include "runner/graphics/Device_StateManager.h"
#include "runner/graphics/Draw_Primitives.h"
#include "runner/graphics/Draw_State.h"
#include "runner/graphics/Graphics_Builtins_Internal.h"

using graphics_builtins::SetReal;
using graphics_builtins::WithArgs;

namespace {

float F(RValue* args, int i) { return ZKGetFloat(args, i); }
uint32_t C(RValue* args, int i) { return uint32_t(ZKGetInt32(args, i)); }
bool B(RValue* args, int i) { return ZKGetBool(args, i); }

// ---- draw state ----

QN_GRAPHICS_HANDLER(F_DrawSetColour) { Draw_SetColour(C(args, 0)); }
QN_GRAPHICS_HANDLER(F_DrawGetColour) { SetReal(result, double(Draw_GetColour() & 0xFFFFFFu)); }
QN_GRAPHICS_HANDLER(F_DrawSetAlpha) { Draw_SetAlpha(F(args, 0)); }
QN_GRAPHICS_HANDLER(F_DrawGetAlpha) { SetReal(result, double(Draw_GetAlpha())); }
QN_GRAPHICS_HANDLER(F_DrawSetCirclePrecision) { Draw_SetCirclePrecision(ZKGetInt32(args, 0)); }
QN_GRAPHICS_HANDLER(F_DrawGetCirclePrecision) { SetReal(result, Draw_GetCirclePrecision()); }
QN_GRAPHICS_HANDLER(F_DrawClear) { Draw_Clear(C(args, 0) | 0xFF000000u); }
QN_GRAPHICS_HANDLER(F_DrawClearAlpha) { Draw_ClearAlpha(C(args, 0), F(args, 1)); }
QN_GRAPHICS_HANDLER(F_ShaderEnableCornerId) { Draw_SetCornerIds(B(args, 0)); }

// ---- primitives ----

QN_GRAPHICS_HANDLER(F_DrawPoint) { Draw_Point(F(args, 0), F(args, 1)); }
QN_GRAPHICS_HANDLER(F_DrawPointColour) { Draw_PointColour(F(args, 0), F(args, 1), C(args, 2)); }
QN_GRAPHICS_HANDLER(F_DrawLine) { Draw_Line(F(args, 0), F(args, 1), F(args, 2), F(args, 3)); }
QN_GRAPHICS_HANDLER(F_DrawLineColour) {
    Draw_LineColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), C(args, 4), C(args, 5));
}
QN_GRAPHICS_HANDLER(F_DrawLineWidth) { Draw_LineWidth(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4)); }
QN_GRAPHICS_HANDLER(F_DrawLineWidthColour) {
    Draw_LineWidthColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), C(args, 5), C(args, 6));
}
QN_GRAPHICS_HANDLER(F_DrawRectangle) { Draw_Rectangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), B(args, 4)); }
QN_GRAPHICS_HANDLER(F_DrawRectangleColour) {
    Draw_RectangleColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), C(args, 4), C(args, 5), C(args, 6),
                         C(args, 7), B(args, 8));
}
QN_GRAPHICS_HANDLER(F_DrawRoundRect) {
    Draw_RoundRect(F(args, 0), F(args, 1), F(args, 2), F(args, 3), 10, 10, B(args, 4));
}
QN_GRAPHICS_HANDLER(F_DrawRoundRectColour) {
    Draw_RoundRectColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), 10, 10, C(args, 4), C(args, 5), B(args, 6));
}
QN_GRAPHICS_HANDLER(F_DrawRoundRectExt) {
    Draw_RoundRect(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6) > 0);
}
QN_GRAPHICS_HANDLER(F_DrawRoundRectColourExt) {
    Draw_RoundRectColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), C(args, 6),
                         C(args, 7), B(args, 8));
}
QN_GRAPHICS_HANDLER(F_DrawTriangle) {
    Draw_Triangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6) > 0);
}
QN_GRAPHICS_HANDLER(F_DrawTriangleColour) {
    Draw_TriangleColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), C(args, 6),
                        C(args, 7), C(args, 8), B(args, 9));
}
QN_GRAPHICS_HANDLER(F_DrawCircle) { Draw_Circle(F(args, 0), F(args, 1), F(args, 2), B(args, 3)); }
QN_GRAPHICS_HANDLER(F_DrawCircleColour) {
    Draw_CircleColour(F(args, 0), F(args, 1), F(args, 2), C(args, 3), C(args, 4), B(args, 5));
}
QN_GRAPHICS_HANDLER(F_DrawEllipse) { Draw_Ellipse(F(args, 0), F(args, 1), F(args, 2), F(args, 3), B(args, 4)); }
QN_GRAPHICS_HANDLER(F_DrawEllipseColour) {
    Draw_EllipseColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), C(args, 4), C(args, 5), B(args, 6));
}
QN_GRAPHICS_HANDLER(F_DrawArrow) { Draw_Arrow(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4)); }
QN_GRAPHICS_HANDLER(F_DrawButton) { Draw_Button(F(args, 0), F(args, 1), F(args, 2), F(args, 3), B(args, 4)); }
QN_GRAPHICS_HANDLER(F_DrawHealthbar) {
    const uint32_t minColour = C(args, 6), maxColour = C(args, 7);
    Draw_Healthbar(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), C(args, 5), minColour,
                   Colour_Merge(minColour, maxColour, 0.5f), maxColour, ZKGetInt32(args, 8), B(args, 9), B(args, 10));
}

// ---- user primitives ----

QN_GRAPHICS_HANDLER(F_DrawPrimitiveBegin) { Draw_PrimitiveBegin(ZKGetInt32(args, 0), -1); }
QN_GRAPHICS_HANDLER(F_DrawPrimitiveBeginTexture) { Draw_PrimitiveBegin(ZKGetInt32(args, 0), ZKGetPtrOrInt(args, 1)); }
QN_GRAPHICS_HANDLER(F_DrawPrimitiveEnd) { Draw_PrimitiveEnd(); }
QN_GRAPHICS_HANDLER(F_DrawVertex) { Draw_Vertex(F(args, 0), F(args, 1)); }
QN_GRAPHICS_HANDLER(F_DrawVertexColour) { Draw_VertexColour(F(args, 0), F(args, 1), C(args, 2), F(args, 3)); }
QN_GRAPHICS_HANDLER(F_DrawVertexTexture) { Draw_VertexTexture(F(args, 0), F(args, 1), F(args, 2), F(args, 3)); }
QN_GRAPHICS_HANDLER(F_DrawVertexTextureColour) {
    Draw_VertexTextureColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), C(args, 4), F(args, 5));
}

// ---- colours ----

QN_GRAPHICS_HANDLER(F_ColourGetRed) { SetReal(result, C(args, 0) & 0xFF); }
QN_GRAPHICS_HANDLER(F_ColourGetGreen) { SetReal(result, (C(args, 0) >> 8) & 0xFF); }
QN_GRAPHICS_HANDLER(F_ColourGetBlue) { SetReal(result, (C(args, 0) >> 16) & 0xFF); }
QN_GRAPHICS_HANDLER(F_ColourGetHue) {
    ColourHSV hsv;
    SetReal(result, double(Colour_RGBToHSV(hsv, C(args, 0)).hue));
}
QN_GRAPHICS_HANDLER(F_ColourGetSaturation) {
    ColourHSV hsv;
    SetReal(result, double(Colour_RGBToHSV(hsv, C(args, 0)).saturation));
}
QN_GRAPHICS_HANDLER(F_ColourGetValue) {
    ColourHSV hsv;
    SetReal(result, double(Colour_RGBToHSV(hsv, C(args, 0)).value));
}
QN_GRAPHICS_HANDLER(F_MakeColourRGB) {
    // No clamping or masking: a channel out of range spills into its neighbours, wrapping in 32 bits.
    const uint32_t word = C(args, 0) + C(args, 2) * 65536u + C(args, 1) * 256u;
    SetReal(result, double(int32_t(word)));
}
QN_GRAPHICS_HANDLER(F_MakeColourHSV) {
    ColourHSV hsv;
    ColourHSV_Set(hsv, F(args, 0), F(args, 1), F(args, 2));
    SetReal(result, double(ColourHSV_ToRGB(hsv)));
}
QN_GRAPHICS_HANDLER(F_MergeColour) { SetReal(result, double(Colour_Merge(C(args, 0), C(args, 1), F(args, 2)))); }

struct Row {
    const char* name;
    BuiltinHandler handler;
    int32_t count;
};

#define QN_ROW(name, handler, n) Row{name, WithArgs<n, handler>, n}

}  // namespace

void Draw_RegisterBuiltins() {
    Draw_Init();
    // Games with layers start drawing in white; the @@DrawColour option, read later, overrides it.
    if (Game_UsesLayers()) Draw_SetColourWord(0xFFFFFFFFu);
    static const Row rows[] = {
        QN_ROW("draw_set_color", F_DrawSetColour, 1), QN_ROW("draw_set_colour", F_DrawSetColour, 1),
        QN_ROW("draw_set_alpha", F_DrawSetAlpha, 1), QN_ROW("draw_get_color", F_DrawGetColour, 0),
        QN_ROW("draw_get_colour", F_DrawGetColour, 0), QN_ROW("draw_get_alpha", F_DrawGetAlpha, 0),
        QN_ROW("draw_clear", F_DrawClear, 1), QN_ROW("draw_clear_alpha", F_DrawClearAlpha, 2),
        QN_ROW("draw_point", F_DrawPoint, 2), QN_ROW("draw_line", F_DrawLine, 4),
        QN_ROW("draw_line_width", F_DrawLineWidth, 5), QN_ROW("draw_rectangle", F_DrawRectangle, 5),
        QN_ROW("draw_roundrect", F_DrawRoundRect, 5), QN_ROW("draw_roundrect_ext", F_DrawRoundRectExt, 7),
        QN_ROW("draw_triangle", F_DrawTriangle, 7), QN_ROW("draw_circle", F_DrawCircle, 4),
        QN_ROW("draw_ellipse", F_DrawEllipse, 5), QN_ROW("draw_arrow", F_DrawArrow, 5),
        QN_ROW("draw_button", F_DrawButton, 5), QN_ROW("draw_healthbar", F_DrawHealthbar, 11),
        QN_ROW("draw_point_color", F_DrawPointColour, 3), QN_ROW("draw_point_colour", F_DrawPointColour, 3),
        QN_ROW("draw_line_color", F_DrawLineColour, 6), QN_ROW("draw_line_colour", F_DrawLineColour, 6),
        QN_ROW("draw_line_width_color", F_DrawLineWidthColour, 7),
        QN_ROW("draw_line_width_colour", F_DrawLineWidthColour, 7),
        QN_ROW("draw_rectangle_color", F_DrawRectangleColour, 9),
        QN_ROW("draw_rectangle_colour", F_DrawRectangleColour, 9),
        QN_ROW("draw_roundrect_color", F_DrawRoundRectColour, 7),
        QN_ROW("draw_roundrect_colour", F_DrawRoundRectColour, 7),
        QN_ROW("draw_roundrect_color_ext", F_DrawRoundRectColourExt, 9),
        QN_ROW("draw_roundrect_colour_ext", F_DrawRoundRectColourExt, 9),
        QN_ROW("draw_triangle_color", F_DrawTriangleColour, 10),
        QN_ROW("draw_triangle_colour", F_DrawTriangleColour, 10),
        QN_ROW("draw_circle_color", F_DrawCircleColour, 6), QN_ROW("draw_circle_colour", F_DrawCircleColour, 6),
        QN_ROW("draw_ellipse_color", F_DrawEllipseColour, 7), QN_ROW("draw_ellipse_colour", F_DrawEllipseColour, 7),
        QN_ROW("draw_get_circle_precision", F_DrawGetCirclePrecision, 0),
        QN_ROW("draw_set_circle_precision", F_DrawSetCirclePrecision, 1),
        QN_ROW("draw_primitive_begin", F_DrawPrimitiveBegin, 1),
        QN_ROW("draw_primitive_begin_texture", F_DrawPrimitiveBeginTexture, 2),
        QN_ROW("draw_primitive_end", F_DrawPrimitiveEnd, 0), QN_ROW("draw_vertex", F_DrawVertex, 2),
        QN_ROW("draw_vertex_color", F_DrawVertexColour, 4), QN_ROW("draw_vertex_colour", F_DrawVertexColour, 4),
        QN_ROW("draw_vertex_texture", F_DrawVertexTexture, 4),
        QN_ROW("draw_vertex_texture_color", F_DrawVertexTextureColour, 6),
        QN_ROW("draw_vertex_texture_colour", F_DrawVertexTextureColour, 6),
        QN_ROW("make_color_rgb", F_MakeColourRGB, 3), QN_ROW("make_colour_rgb", F_MakeColourRGB, 3),
        QN_ROW("make_color_hsv", F_MakeColourHSV, 3), QN_ROW("make_colour_hsv", F_MakeColourHSV, 3),
        QN_ROW("color_get_red", F_ColourGetRed, 1), QN_ROW("colour_get_red", F_ColourGetRed, 1),
        QN_ROW("color_get_green", F_ColourGetGreen, 1), QN_ROW("colour_get_green", F_ColourGetGreen, 1),
        QN_ROW("color_get_blue", F_ColourGetBlue, 1), QN_ROW("colour_get_blue", F_ColourGetBlue, 1),
        QN_ROW("color_get_hue", F_ColourGetHue, 1), QN_ROW("colour_get_hue", F_ColourGetHue, 1),
        QN_ROW("color_get_saturation", F_ColourGetSaturation, 1),
        QN_ROW("colour_get_saturation", F_ColourGetSaturation, 1),
        QN_ROW("color_get_value", F_ColourGetValue, 1), QN_ROW("colour_get_value", F_ColourGetValue, 1),
        QN_ROW("merge_color", F_MergeColour, 3), QN_ROW("merge_colour", F_MergeColour, 3),
        QN_ROW("shader_enable_corner_id", F_ShaderEnableCornerId, 1),
    };
    for (const Row& row : rows) Function_Add(row.name, row.handler, row.count);
}
