// Handlers read their arguments by position (floats in single precision, colours and kinds as
// int32, flags by the truth test unless a row says "> 0"), make one call and set the result.
#include "runner/graphics/Function_Draw.h"

#include "runner/graphics/Colour.h"
#include "runner/graphics/state/Device_StateManager.h"
#include "runner/graphics/Draw_Primitives.h"
#include "runner/graphics/state/Draw_State.h"
#include "runner/runtime/kit/Builtin_Kit.h"

namespace {

using namespace qn::builtin;

// A colour word: the argument's 32 bits, unsigned.
uint32_t C(const RValue* args, int i) { return uint32_t(ReadInt32(args, i)); }

// ---- draw state ----

QN_BUILTIN_HANDLER(F_DrawSetColour) { Draw_SetColour(C(args, 0)); }
// The mask drops the top byte, so scripts see a 24-bit colour: a stored word of 0xFFFFFFFF reads
// back as 16777215, not 4294967295.
QN_BUILTIN_HANDLER(F_DrawGetColour) { SetReal(result, double(Draw_GetColour() & 0xFFFFFFu)); }
// Narrowed to single precision and passed on with no clamping here, so 0.1 goes out as about
// 0.100000001.
QN_BUILTIN_HANDLER(F_DrawSetAlpha) { Draw_SetAlpha(ReadFloat(args, 0)); }
QN_BUILTIN_HANDLER(F_DrawGetAlpha) { SetReal(result, double(Draw_GetAlpha())); }
QN_BUILTIN_HANDLER(F_DrawSetCirclePrecision) { Draw_SetCirclePrecision(ReadInt32(args, 0)); }
QN_BUILTIN_HANDLER(F_DrawGetCirclePrecision) { SetReal(result, Draw_GetCirclePrecision()); }
// The top byte is forced to 0xFF whatever the script put there, so 0x0000FF is cleared as
// 0xFF0000FF. Without it a plain colour from a script would arrive with a top byte of 0.
QN_BUILTIN_HANDLER(F_DrawClear) { Draw_Clear(C(args, 0) | 0xFF000000u); }
// Here the word goes on unmasked and the alpha travels beside it as a float; the two are not
// packed together in this handler as they are in F_DrawClear.
QN_BUILTIN_HANDLER(F_DrawClearAlpha) { Draw_ClearAlpha(C(args, 0), ReadFloat(args, 1)); }
// Sets a lasting switch rather than drawing. The ids travel in the colour words made by
// Draw_QuadCornerColours, so drawers that pack their own colours, such as the extended whole-page
// one, do not get them from there.
QN_BUILTIN_HANDLER(F_ShaderEnableCornerId) { Draw_SetCornerIds(ReadBool(args, 0)); }

// ---- primitives ----

QN_BUILTIN_HANDLER(F_DrawPoint) { Draw_Point(ReadFloat(args, 0), ReadFloat(args, 1)); }
// The colour belongs to this call alone: it is handed straight to the drawer and Draw_SetColour is
// not touched, which is how the other colour variants below work too.
QN_BUILTIN_HANDLER(F_DrawPointColour) { Draw_PointColour(ReadFloat(args, 0), ReadFloat(args, 1), C(args, 2)); }
QN_BUILTIN_HANDLER(F_DrawLine) {
    Draw_Line(ReadFloat(args, 0), ReadFloat(args, 1), ReadFloat(args, 2), ReadFloat(args, 3));
}
// One colour for each end: argument 4 goes with the first point and argument 5 with the second.
QN_BUILTIN_HANDLER(F_DrawLineColour) {
    Draw_LineColour(ReadFloat(args, 0), ReadFloat(args, 1), ReadFloat(args, 2), ReadFloat(args, 3), C(args, 4),
                    C(args, 5));
}
QN_BUILTIN_HANDLER(F_DrawLineWidth) {
    Draw_LineWidth(ReadFloat(args, 0), ReadFloat(args, 1), ReadFloat(args, 2), ReadFloat(args, 3), ReadFloat(args, 4));
}
// The width sits at index 4, ahead of the colours, so these are at 5 and 6 and not at 4 and 5 as
// in F_DrawLineColour.
QN_BUILTIN_HANDLER(F_DrawLineWidthColour) {
    Draw_LineWidthColour(ReadFloat(args, 0), ReadFloat(args, 1), ReadFloat(args, 2), ReadFloat(args, 3),
                         ReadFloat(args, 4), C(args, 5), C(args, 6));
}
QN_BUILTIN_HANDLER(F_DrawRectangle) {
    Draw_Rectangle(ReadFloat(args, 0), ReadFloat(args, 1), ReadFloat(args, 2), ReadFloat(args, 3), ReadBool(args, 4));
}
// Four corner colours at 4 to 7 push the outline flag to index 8, where the plain rectangle has it
// at 4.
QN_BUILTIN_HANDLER(F_DrawRectangleColour) {
    Draw_RectangleColour(ReadFloat(args, 0), ReadFloat(args, 1), ReadFloat(args, 2), ReadFloat(args, 3), C(args, 4),
                         C(args, 5), C(args, 6), C(args, 7), ReadBool(args, 8));
}
// Both corner radii are fixed at 10, so the outline flag follows the rectangle directly at index
// 4. In the ext form that index is the x radius, so the two handlers cannot share one argument
// layout.
QN_BUILTIN_HANDLER(F_DrawRoundRect) {
    Draw_RoundRect(ReadFloat(args, 0), ReadFloat(args, 1), ReadFloat(args, 2), ReadFloat(args, 3), 10, 10,
                   ReadBool(args, 4));
}
// Same fixed radii of 10; the first colour is the centre's and the second the edge's, in the order
// the drawer takes them.
QN_BUILTIN_HANDLER(F_DrawRoundRectColour) {
    Draw_RoundRectColour(ReadFloat(args, 0), ReadFloat(args, 1), ReadFloat(args, 2), ReadFloat(args, 3), 10, 10,
                         C(args, 4), C(args, 5), ReadBool(args, 6));
}
// The outline flag is compared as a float with > 0 instead of going through ReadBool: 0.25 gives
// an outline, while 0 and -1 give a filled shape. Keep the comparison when editing, since the
// truth test need not agree with it for fractions and negatives.
QN_BUILTIN_HANDLER(F_DrawRoundRectExt) {
    Draw_RoundRect(ReadFloat(args, 0), ReadFloat(args, 1), ReadFloat(args, 2), ReadFloat(args, 3), ReadFloat(args, 4),
                   ReadFloat(args, 5), ReadFloat(args, 6) > 0);
}
// The outline flag at index 8 goes through ReadBool, unlike that of F_DrawRoundRectExt, so the
// same odd flag value may give different answers in the two.
QN_BUILTIN_HANDLER(F_DrawRoundRectColourExt) {
    Draw_RoundRectColour(ReadFloat(args, 0), ReadFloat(args, 1), ReadFloat(args, 2), ReadFloat(args, 3),
                         ReadFloat(args, 4), ReadFloat(args, 5), C(args, 6), C(args, 7), ReadBool(args, 8));
}
// Another flag read with > 0: a value of 0.25 at index 6 draws the outline and a negative one
// fills.
QN_BUILTIN_HANDLER(F_DrawTriangle) {
    Draw_Triangle(ReadFloat(args, 0), ReadFloat(args, 1), ReadFloat(args, 2), ReadFloat(args, 3), ReadFloat(args, 4),
                  ReadFloat(args, 5), ReadFloat(args, 6) > 0);
}
// One colour for each corner, in the order of the points: 6 for (x1, y1), 7 for (x2, y2), 8 for
// (x3, y3). The outline flag uses the truth test here, not > 0.
QN_BUILTIN_HANDLER(F_DrawTriangleColour) {
    Draw_TriangleColour(ReadFloat(args, 0), ReadFloat(args, 1), ReadFloat(args, 2), ReadFloat(args, 3),
                        ReadFloat(args, 4), ReadFloat(args, 5), C(args, 6), C(args, 7), C(args, 8), ReadBool(args, 9));
}
QN_BUILTIN_HANDLER(F_DrawCircle) {
    Draw_Circle(ReadFloat(args, 0), ReadFloat(args, 1), ReadFloat(args, 2), ReadBool(args, 3));
}
// Centre colour first, edge colour second; swapping the two would turn the shading inside out
// without any error.
QN_BUILTIN_HANDLER(F_DrawCircleColour) {
    Draw_CircleColour(ReadFloat(args, 0), ReadFloat(args, 1), ReadFloat(args, 2), C(args, 3), C(args, 4),
                      ReadBool(args, 5));
}
QN_BUILTIN_HANDLER(F_DrawEllipse) {
    Draw_Ellipse(ReadFloat(args, 0), ReadFloat(args, 1), ReadFloat(args, 2), ReadFloat(args, 3), ReadBool(args, 4));
}
// The first four arguments are the two corners of the bounding rectangle, not a centre and radii
// as for the circle, so the colours start at 4 and the flag is at 6.
QN_BUILTIN_HANDLER(F_DrawEllipseColour) {
    Draw_EllipseColour(ReadFloat(args, 0), ReadFloat(args, 1), ReadFloat(args, 2), ReadFloat(args, 3), C(args, 4),
                       C(args, 5), ReadBool(args, 6));
}
QN_BUILTIN_HANDLER(F_DrawArrow) {
    Draw_Arrow(ReadFloat(args, 0), ReadFloat(args, 1), ReadFloat(args, 2), ReadFloat(args, 3), ReadFloat(args, 4));
}
QN_BUILTIN_HANDLER(F_DrawButton) {
    Draw_Button(ReadFloat(args, 0), ReadFloat(args, 1), ReadFloat(args, 2), ReadFloat(args, 3), ReadBool(args, 4));
}
// Scripts give two bar colours but the drawer wants three, so the middle one is made here by
// merging the ends half and half: from red 0x0000FF and green 0x00FF00 it has about half of each
// channel.
QN_BUILTIN_HANDLER(F_DrawHealthbar) {
    // Read once up front because each end colour is needed twice, as itself and as an input to the
    // merge.
    const uint32_t minColour = C(args, 6), maxColour = C(args, 7);
    // The drawer's order is rectangle, amount, back colour, then minimum, middle and maximum. The
    // merged colour has no argument of its own, so from there on the parameter positions run one
    // ahead of the script's: direction is args[8] but the tenth parameter.
    Draw_Healthbar(ReadFloat(args, 0), ReadFloat(args, 1), ReadFloat(args, 2), ReadFloat(args, 3), ReadFloat(args, 4),
                   C(args, 5), minColour, Colour_Merge(minColour, maxColour, 0.5f), maxColour, ReadInt32(args, 8),
                   ReadBool(args, 9), ReadBool(args, 10));
}

// ---- user primitives ----

QN_BUILTIN_HANDLER(F_DrawPrimitiveBegin) { Draw_PrimitiveBegin(ReadInt32(args, 0), -1); }
// The texture is read with ZKGetPtrOrInt because it may be a pointer as well as a number, and
// ReadInt32 would keep only 32 bits of it. A value that reads as -1 makes the same call as
// draw_primitive_begin, which passes -1 for no texture.
QN_BUILTIN_HANDLER(F_DrawPrimitiveBeginTexture) { Draw_PrimitiveBegin(ReadInt32(args, 0), ZKGetPtrOrInt(args, 1)); }
// Begin, vertices and end arrive as separate script calls. The shape being built is kept behind
// the Draw_ functions and nothing of it here, so the handlers depend on the script calling them in
// that order.
QN_BUILTIN_HANDLER(F_DrawPrimitiveEnd) { Draw_PrimitiveEnd(); }
QN_BUILTIN_HANDLER(F_DrawVertex) { Draw_Vertex(ReadFloat(args, 0), ReadFloat(args, 1)); }
// The alpha is a float beside the colour and is not folded into the colour word here.
QN_BUILTIN_HANDLER(F_DrawVertexColour) {
    Draw_VertexColour(ReadFloat(args, 0), ReadFloat(args, 1), C(args, 2), ReadFloat(args, 3));
}
// Takes four arguments like F_DrawVertexColour, but 2 and 3 are u and v here and colour and alpha
// there. Swapping the handlers in the table would still compile and would misread both.
QN_BUILTIN_HANDLER(F_DrawVertexTexture) {
    Draw_VertexTexture(ReadFloat(args, 0), ReadFloat(args, 1), ReadFloat(args, 2), ReadFloat(args, 3));
}
// Texture coordinates come before the colour, so colour and alpha move from 2 and 3 to 4 and 5.
QN_BUILTIN_HANDLER(F_DrawVertexTextureColour) {
    Draw_VertexTextureColour(ReadFloat(args, 0), ReadFloat(args, 1), ReadFloat(args, 2), ReadFloat(args, 3), C(args, 4),
                             ReadFloat(args, 5));
}

// ---- colours ----

QN_BUILTIN_HANDLER(F_ColourGetRed) { SetReal(result, C(args, 0) & 0xFF); }
// Colours are 0xBBGGRR, so green is the middle byte: 0x336699 gives 0x66, or 102, with red 0x99,
// or 153, in the low byte.
QN_BUILTIN_HANDLER(F_ColourGetGreen) { SetReal(result, (C(args, 0) >> 8) & 0xFF); }
// The mask is needed after the shift as well, since a word may carry a top byte: 0xFF336699 shifts
// to 0xFF33, and the mask leaves 0x33, or 51.
QN_BUILTIN_HANDLER(F_ColourGetBlue) { SetReal(result, (C(args, 0) >> 16) & 0xFF); }
// The whole colour is converted and one field kept. The local only gives the conversion somewhere
// to write; the returned value is read in the same expression.
QN_BUILTIN_HANDLER(F_ColourGetHue) {
    ColourHSV hsv;
    SetReal(result, double(Colour_RGBToHSV(hsv, C(args, 0)).hue));
}
// Converts afresh instead of sharing work with the hue getter, so a script reading all three parts
// of a colour pays for three conversions.
QN_BUILTIN_HANDLER(F_ColourGetSaturation) {
    ColourHSV hsv;
    SetReal(result, double(Colour_RGBToHSV(hsv, C(args, 0)).saturation));
}
QN_BUILTIN_HANDLER(F_ColourGetValue) {
    ColourHSV hsv;
    SetReal(result, double(Colour_RGBToHSV(hsv, C(args, 0)).value));
}
// Red fills the low byte, green the next and blue the third: (255, 128, 0) gives 255 + 128 x 256 =
// 33023, or 0x0080FF. A red of 256 gives 0x000100, the same as a green of 1.
QN_BUILTIN_HANDLER(F_MakeColourRGB) {
    // No clamping or masking: a channel out of range spills into its neighbours, wrapping in 32 bits.
    const uint32_t word = C(args, 0) + C(args, 2) * 65536u + C(args, 1) * 256u;
    // Goes through int32 so that a word with its top bit set comes out negative: red -1 with green
    // and blue 0 makes 0xFFFFFFFF and answers -1, not 4294967295. Channels from 0 to 255 stay
    // below 2^24 and are unaffected.
    SetReal(result, double(int32_t(word)));
}
// The three parts are read in single precision, so fractions reach the conversion, whereas
// F_MakeColourRGB works on whole numbers.
QN_BUILTIN_HANDLER(F_MakeColourHSV) {
    ColourHSV hsv;
    ColourHSV_Set(hsv, ReadFloat(args, 0), ReadFloat(args, 1), ReadFloat(args, 2));
    SetReal(result, double(ColourHSV_ToRGB(hsv)));
}
// The amount is a fraction passed on unclamped by this handler; 0.5 asks for the same halfway
// blend that the healthbar uses for its middle colour.
QN_BUILTIN_HANDLER(F_MergeColour) { SetReal(result, double(Colour_Merge(C(args, 0), C(args, 1), ReadFloat(args, 2)))); }

// The number in each row is one more than the highest argument index its handler reads, and 0
// where it reads none: F_DrawHealthbar goes up to args[10] and has 11. The handlers never look at
// argc, so a new argument means raising the number with it. In the spelling pairs the "color" row
// comes first, without help text, and the "colour" row carries the signature and description; both
// must keep the same handler and count.
constexpr BuiltinRow DRAW_ROWS[] = {
    Guarded<1, F_DrawSetColour>("draw_set_color"),
    Guarded<1, F_DrawSetColour>("draw_set_colour", "colour -> none", "sets the colour shapes and text are drawn in"),
    Guarded<1, F_DrawSetAlpha>("draw_set_alpha", "alpha -> none", "sets how opaque shapes and text are drawn, 0 to 1"),
    Guarded<0, F_DrawGetColour>("draw_get_color"),
    Guarded<0, F_DrawGetColour>("draw_get_colour", "-> real", "the colour shapes and text are drawn in"),
    Guarded<0, F_DrawGetAlpha>("draw_get_alpha", "-> real", "how opaque shapes and text are drawn, 0 to 1"),
    Guarded<1, F_DrawClear>("draw_clear", "colour -> none", "fills the whole target with a colour"),
    Guarded<2, F_DrawClearAlpha>("draw_clear_alpha", "colour, alpha -> none",
        "fills the whole target with a colour and alpha"),
    Guarded<2, F_DrawPoint>("draw_point", "x, y -> none", "draws a pixel"),
    Guarded<4, F_DrawLine>("draw_line", "x1, y1, x2, y2 -> none", "draws a line"),
    Guarded<5, F_DrawLineWidth>("draw_line_width", "x1, y1, x2, y2, width -> none", "draws a line of that width"),
    Guarded<5, F_DrawRectangle>("draw_rectangle", "x1, y1, x2, y2, outline -> none",
        "draws a rectangle, filled or its outline"),
    Guarded<5, F_DrawRoundRect>("draw_roundrect", "x1, y1, x2, y2, outline -> none",
        "draws a rectangle with rounded corners"),
    Guarded<7, F_DrawRoundRectExt>("draw_roundrect_ext", "x1, y1, x2, y2, xradius, yradius, outline -> none",
        "draws a rectangle with corners rounded by those radii"),
    Guarded<7, F_DrawTriangle>("draw_triangle", "x1, y1, x2, y2, x3, y3, outline -> none", "draws a triangle"),
    Guarded<4, F_DrawCircle>("draw_circle", "x, y, radius, outline -> none", "draws a circle"),
    Guarded<5, F_DrawEllipse>("draw_ellipse", "x1, y1, x2, y2, outline -> none", "draws the ellipse in a rectangle"),
    Guarded<5, F_DrawArrow>("draw_arrow", "x1, y1, x2, y2, size -> none",
        "draws an arrow from the first point to the second, its head that size"),
    Guarded<5, F_DrawButton>("draw_button", "x1, y1, x2, y2, up -> none", "draws a raised or pressed button"),
    Guarded<11, F_DrawHealthbar>("draw_healthbar", "x1, y1, x2, y2, amount, back_colour, min_colour, max_colour, direction, show_back, show_border -> none",
        "draws a bar filled to an amount from 0 to 100, coloured between two colours"),
    Guarded<3, F_DrawPointColour>("draw_point_color"),
    Guarded<3, F_DrawPointColour>("draw_point_colour", "x, y, colour -> none", "draws a pixel in a colour"),
    Guarded<6, F_DrawLineColour>("draw_line_color"),
    Guarded<6, F_DrawLineColour>("draw_line_colour", "x1, y1, x2, y2, colour1, colour2 -> none",
        "draws a line shaded from one colour to another"),
    Guarded<7, F_DrawLineWidthColour>("draw_line_width_color"),
    Guarded<7, F_DrawLineWidthColour>("draw_line_width_colour", "x1, y1, x2, y2, width, colour1, colour2 -> none",
        "draws a line of a width shaded from one colour to another"),
    Guarded<9, F_DrawRectangleColour>("draw_rectangle_color"),
    Guarded<9, F_DrawRectangleColour>("draw_rectangle_colour", "x1, y1, x2, y2, colour1, colour2, colour3, colour4, outline -> none",
        "draws a rectangle shaded between its corners' colours"),
    Guarded<7, F_DrawRoundRectColour>("draw_roundrect_color"),
    Guarded<7, F_DrawRoundRectColour>("draw_roundrect_colour", "x1, y1, x2, y2, colour1, colour2, outline -> none",
        "draws a rounded rectangle shaded from the centre colour to the edge one"),
    Guarded<9, F_DrawRoundRectColourExt>("draw_roundrect_color_ext"),
    Guarded<9, F_DrawRoundRectColourExt>("draw_roundrect_colour_ext", "x1, y1, x2, y2, xradius, yradius, colour1, colour2, outline -> none",
        "as draw_roundrect_colour, its corners rounded by those radii"),
    Guarded<10, F_DrawTriangleColour>("draw_triangle_color"),
    Guarded<10, F_DrawTriangleColour>("draw_triangle_colour", "x1, y1, x2, y2, x3, y3, colour1, colour2, colour3, outline -> none",
        "draws a triangle shaded between its corners' colours"),
    Guarded<6, F_DrawCircleColour>("draw_circle_color"),
    Guarded<6, F_DrawCircleColour>("draw_circle_colour", "x, y, radius, colour1, colour2, outline -> none",
        "draws a circle shaded from the centre colour to the edge one"),
    Guarded<7, F_DrawEllipseColour>("draw_ellipse_color"),
    Guarded<7, F_DrawEllipseColour>("draw_ellipse_colour", "x1, y1, x2, y2, colour1, colour2, outline -> none",
        "draws an ellipse shaded from the centre colour to the edge one"),
    Guarded<0, F_DrawGetCirclePrecision>("draw_get_circle_precision", "-> real",
        "the number of sides circles and ellipses are drawn with"),
    Guarded<1, F_DrawSetCirclePrecision>("draw_set_circle_precision", "sides -> none",
        "sets the number of sides circles and ellipses are drawn with, 4 to 64"),
    Guarded<1, F_DrawPrimitiveBegin>("draw_primitive_begin", "kind -> none",
        "starts a shape of vertices of that kind (pr_trianglelist and kin)"),
    Guarded<2, F_DrawPrimitiveBeginTexture>("draw_primitive_begin_texture", "kind, texture -> none",
        "starts a textured shape of vertices of that kind"),
    Guarded<0, F_DrawPrimitiveEnd>("draw_primitive_end", "-> none",
        "draws the shape of the vertices given since it began"),
    Guarded<2, F_DrawVertex>("draw_vertex", "x, y -> none", "adds a vertex to the shape"),
    Guarded<4, F_DrawVertexColour>("draw_vertex_color"),
    Guarded<4, F_DrawVertexColour>("draw_vertex_colour", "x, y, colour, alpha -> none",
        "adds a vertex of a colour and alpha to the shape"),
    Guarded<4, F_DrawVertexTexture>("draw_vertex_texture", "x, y, u, v -> none",
        "adds a vertex with texture coordinates to the shape"),
    Guarded<6, F_DrawVertexTextureColour>("draw_vertex_texture_color"),
    Guarded<6, F_DrawVertexTextureColour>("draw_vertex_texture_colour", "x, y, u, v, colour, alpha -> none",
        "adds a vertex with texture coordinates, colour and alpha to the shape"),
    Guarded<3, F_MakeColourRGB>("make_color_rgb"),
    Guarded<3, F_MakeColourRGB>("make_colour_rgb", "red, green, blue -> real",
        "the colour of those amounts of red, green and blue, 0 to 255"),
    Guarded<3, F_MakeColourHSV>("make_color_hsv"),
    Guarded<3, F_MakeColourHSV>("make_colour_hsv", "hue, saturation, value -> real",
        "the colour of that hue, saturation and value, 0 to 255"),
    Guarded<1, F_ColourGetRed>("color_get_red"),
    Guarded<1, F_ColourGetRed>("colour_get_red", "colour -> real", "a colour's red, 0 to 255"),
    Guarded<1, F_ColourGetGreen>("color_get_green"),
    Guarded<1, F_ColourGetGreen>("colour_get_green", "colour -> real", "a colour's green, 0 to 255"),
    Guarded<1, F_ColourGetBlue>("color_get_blue"),
    Guarded<1, F_ColourGetBlue>("colour_get_blue", "colour -> real", "a colour's blue, 0 to 255"),
    Guarded<1, F_ColourGetHue>("color_get_hue"),
    Guarded<1, F_ColourGetHue>("colour_get_hue", "colour -> real", "a colour's hue, 0 to 255"),
    Guarded<1, F_ColourGetSaturation>("color_get_saturation"),
    Guarded<1, F_ColourGetSaturation>("colour_get_saturation", "colour -> real", "a colour's saturation, 0 to 255"),
    Guarded<1, F_ColourGetValue>("color_get_value"),
    Guarded<1, F_ColourGetValue>("colour_get_value", "colour -> real", "a colour's value (brightness), 0 to 255"),
    Guarded<3, F_MergeColour>("merge_color"),
    Guarded<3, F_MergeColour>("merge_colour", "colour1, colour2, amount -> real",
        "the colour amount of the way from the first to the second"),
    Guarded<1, F_ShaderEnableCornerId>("shader_enable_corner_id", "enable -> none",
        "makes drawn quads tell their shaders which corner each vertex is"),
};

}  // namespace

// Prepares the drawing state before any row exists. Game_UsesLayers is asked here, so that flag
// must already be known when this runs.
void Draw_RegisterBuiltins() {
    // Comes before the white below, so nothing it does to the drawing colour can undo that choice.
    Draw_Init();
    // Games with layers start drawing in white; the @@DrawColour option, read later, overrides it.
    if (Game_UsesLayers()) Draw_SetColourWord(0xFFFFFFFFu);
    // Last, so that scripts cannot reach a handler before the tables and the starting colour are
    // in place.
    RegisterBuiltins(DRAW_ROWS);
}
