// Immediate-mode 2D primitives and the user primitive buffer.
//
// Every primitive goes straight into the vertex batch (Vertex_Builder.h) at the current drawing
// depth, with the 1 x 1 white texture. Positions are pixels from the top-left. Points, lines,
// ellipses and triangles add the pixel offset 1.0 to both coordinates; rectangles add it to the
// second corner only and push a whole-number right or bottom edge on by 0.01, so that
// draw_rectangle(10, 10, 20, 20) fills pixels 10..20 both ways and the rasteriser's top-left rule
// never drops the last column. Colour arguments are taken under the draw alpha (Draw_State.h);
// calls without one use the whole colour word.
//
// The user primitive buffer records up to 1001 vertices between Draw_PrimitiveBegin and
// Draw_PrimitiveEnd; later ones are dropped. End submits every recorded vertex when they make at
// least one whole primitive, and does not empty the buffer: only the next begin does.
// Main thread only.
#pragma once

#include <cstdint>

// Clears the current target after drawing what is batched: colour word, depth 1, stencil 0.
void Draw_Clear(uint32_t colourWord);
void Draw_ClearAlpha(uint32_t colour, float alpha);

void Draw_Point(float x, float y);
void Draw_PointColour(float x, float y, uint32_t c);
void Draw_Line(float x1, float y1, float x2, float y2);
void Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2);
// A line w pixels thick, as a quad; nothing for a zero length.
void Draw_LineWidth(float x1, float y1, float x2, float y2, float w);
void Draw_LineWidthColour(float x1, float y1, float x2, float y2, float w, uint32_t c1, uint32_t c2);
void Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline);
// Corner colours clockwise from the top-left.
void Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                          uint32_t c4, bool outline);
// The radii act as corner diameters, limited to the box's size.
void Draw_RoundRect(float x1, float y1, float x2, float y2, float rx, float ry, bool outline);
void Draw_RoundRectColour(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t centre,
                          uint32_t edge, bool outline);
void Draw_RoundRectExt(float left, float top, float right, float bottom, float rx, float ry, uint32_t centreWord,
                       uint32_t edgeWord, bool outline);
void Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline);
void Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline);
void Draw_Circle(float x, float y, float r, bool outline);
void Draw_CircleColour(float x, float y, float r, uint32_t centre, uint32_t edge, bool outline);
// The ellipse inscribed in the box: precision sides, clockwise on screen from the right-most point.
void Draw_EllipseExt(float x1, float y1, float x2, float y2, uint32_t centreWord, uint32_t edgeWord, bool outline);
void Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                         uint32_t c3, bool outline);
// A line with a head `size` long (at most the line's length) and a third as wide each side.
void Draw_Arrow(float x1, float y1, float x2, float y2, float size);
void Draw_Button(float x1, float y1, float x2, float y2, bool up);
// amount 0..100; direction 0 from the left, 1 right, 2 top, 3 bottom.
void Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t minColour,
                    uint32_t midColour, uint32_t maxColour, int32_t direction, bool showBack, bool showBorder);

// A line strip through count points (x, y pairs) in the draw colour at the current draw depth, at
// exactly the points given; nothing for fewer than two.
void Draw_LineStrip(const float* xy, int32_t count);

constexpr int32_t DRAW_PRIMITIVE_MAX_VERTICES = 1001;

// texture: -1 for none, a texture page index, or a page-entry handle (Draw_TextureSeam.h). A
// value that is neither reports "Illegal texture supplied." and leaves the buffer without texture.
void Draw_PrimitiveBegin(int32_t kind, intptr_t texture);
void Draw_Vertex(float x, float y);
void Draw_VertexColour(float x, float y, uint32_t c, float alpha);
void Draw_VertexTexture(float x, float y, float u, float v);
void Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t c, float alpha);
void Draw_PrimitiveEnd();
int32_t Draw_PrimitiveVertexCount();
