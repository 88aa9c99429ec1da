// Textured quads: the one family of drawers that sprites, backgrounds, surfaces, fonts and
// particles end in. Each draws from a texture page (Texture_Page.h): the whole page (Texture_*),
// or a page entry, a packed image such as a sprite frame (TPageItem_*).
//
// Every drawer writes 24-byte textured vertices straight into the vertex batch (Vertex_Builder.h)
// as four-corner quads with the page's device texture, so consecutive quads on one page make one
// draw, glyphs and particles included; only the whole-page tiler writes four-vertex fans, one
// batch per tile. z is the current drawing depth (Draw_Depth.h).
//
// Units: positions in pixels from the top-left, angles in radians, colours 0xBBGGRR, alpha 0..1.
// A corner offset (X, Y) from the drawing point (x, y) lands at
//   (x + X cos a + Y sin a, y - X sin a + Y cos a),
// and no sine or cosine is taken below |a| < 0.001 (simple, extended and part drawers) or
// |a| < 0.0001 (general drawers): those angles draw unrotated.
//
// Alpha bytes differ by drawer on purpose and are kept so: the extended and part drawers of
// whole pages, and Texture_DrawGeneral, truncate alpha x 255; TPageItem_DrawGeneral and
// Texture_DrawTiled round it to nearest; the other entry drawers and the simple drawers use
// Draw_QuadCornerColours (Draw_State.h), which truncates and carries the corner ids.
//
// Readiness: the whole-page drawers request their page and draw nothing (false) until it is
// ready; the entry drawers acquire it and so draw a borrowed stand-in while the page loads.
// Each drawer answers true when something could be drawn. Main thread only.
#pragma once

#include <cstdint>

struct DeviceTexture;
struct TexturePageEntry;

// ---- whole pages (page index) ----
bool Texture_DrawSimple(int32_t page, float x, float y);
bool Texture_DrawExt(int32_t page, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                     float angle, uint32_t colour, float alpha);
bool Texture_DrawPartExt(int32_t page, float left, float top, float width, float height, float x, float y,
                         float xScale, float yScale, float angle, uint32_t colour, float alpha);
bool Texture_DrawGeneral(int32_t page, float left, float top, float width, float height, float x, float y,
                         float xScale, float yScale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                         float alpha);
// Tiles of the whole page over the area (left, top, width, height); the origin shifts the tiles
// by its scaled size.
bool Texture_DrawTiled(int32_t page, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                       bool tileAcross, bool tileDown, float areaLeft, float areaTop, float areaWidth,
                       float areaHeight, uint32_t colour, float alpha);

// ---- page entries (a TexturePageEntry in place, possibly unaligned) ----
bool TPageItem_DrawSimple(const TexturePageEntry* entry, float x, float y);
bool TPageItem_DrawExt(const TexturePageEntry* entry, float xOrigin, float yOrigin, float x, float y, float xScale,
                       float yScale, float angle, uint32_t colour, float alpha);
// The part (left, top, width, height) is in frame coordinates, clipped to the entry's cropped
// rectangle; a part wholly outside it draws nothing and answers true.
bool TPageItem_DrawPartExt(const TexturePageEntry* entry, float left, float top, float width, float height, float x,
                           float y, float xScale, float yScale, float angle, uint32_t colour, float alpha);
bool TPageItem_DrawGeneral(const TexturePageEntry* entry, float left, float top, float width, float height, float x,
                           float y, float xScale, float yScale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                           uint32_t c4, float alpha);
// The entry's source rectangle onto four corners: top-left, top-right, bottom-right, bottom-left.
bool TPageItem_DrawQuad(const TexturePageEntry* entry, float x1, float y1, float x2, float y2, float x3, float y3,
                        float x4, float y4, uint32_t colour, float alpha);
// Tiles of the entry over the current view (the culling bounds of Display_View.h); the origin and
// the four area arguments play no part. Without a tiling flag, or under a turned camera, one
// unrotated extended draw.
bool TPageItem_DrawTiled(const TexturePageEntry* entry, float xOrigin, float yOrigin, float x, float y, float xScale,
                         float yScale, bool tileAcross, bool tileDown, float areaLeft, float areaTop, float areaWidth,
                         float areaHeight, uint32_t colour, float alpha);
// One quad: corners (x, y) top-left, top-right, bottom-right, bottom-left with one colour word
// each, texture coordinates (uLeft, vTop)-(uRight, vBottom).
void TPageItem_EmitQuad(DeviceTexture* texture, const float x[4], const float y[4], float uLeft, float vTop,
                        float uRight, float vBottom, const uint32_t colours[4]);

// ---- the camera seam ----
// Whether the active camera is turned off the axes. Cameras install the query; until they do
// there is no camera and nothing is turned. Sprite culling and entry tiling read it only when the
// game uses layers.
using ActiveCameraTurnedQuery = bool (*)();
void Draw_SetActiveCameraTurnedQuery(ActiveCameraTurnedQuery query);
bool Draw_ActiveCameraTurned();

// Fills the texture hooks of Draw_TextureSeam.h from the texture page table (start-up).
void Draw_InstallTexturePageHooks();
