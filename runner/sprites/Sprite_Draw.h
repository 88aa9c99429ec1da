// Drawing sprites: every sprite that reaches the screen goes through one of these operations (the
// draw built-ins, the default draw of instances, layer and background drawing, sprite fonts,
// particles). Each chooses the frame, culls against the view, and hands the frame to the
// textured-quad drawers (runner/graphics/Draw_Textured.h): from its page entry when the sprite
// has entries, else from its texture page (CSprite::textures).
//
// Frames: Sprite_DrawExt floors the frame, Sprite_Draw and the placed draws (an instance's default
// draw) truncate it toward zero; the index is then wrapped into the frame count (frame -1 of 4 is
// frame 3). A sprite with no frames draws nothing, nor does a negative frame of a sprite driven by
// a sequence (except in the placed draws). A frame that is not a finite number draws nothing.
//
// Culling: the circle of the sprite's culling radius (scaled by the larger |scale| in the
// extended and placed draws) around the drawing point is tested against the culling bounds of
// runner/graphics/Display_View.h; a circle wholly outside one side is skipped, unless the sprite
// no-cull flag is set, or the game uses layers and the active camera is turned. Stretched, part,
// tiled and four-corner draws are not culled.
//
// Kinds: skeleton sprites go unculled, their frame unrounded, to the skeleton drawing
// (Skeleton_Draw.h); the placed draws draw the current skeleton instance's own skeleton. Vector
// frames draw through Vector_DrawFrame (Vector_Sprite.h; the extended, placed, simple and
// stretched draws) and Vector_DrawTiled; the part, general and corner draws leave them out.
// A sprite with enabled nine-slice settings draws its frames through its slices (NineSlice.h) in
// the extended, placed, simple and stretched draws; the part, general, tiled and corner draws
// refuse it with a script error. A plain frame whose draw call fails writes
// "Error attempting to draw sprite (n) <name>: <what is missing>" on the debug console, once per
// sprite, and drawing goes on.
//
// Angles in degrees, colours 0xBBGGRR, alpha 0..1, positions in pixels. Main thread only.
#pragma once

#include <cstdint>

class ZKObjectBase;
struct CSprite;
struct TexturePageEntry;

// Where and how a sprite is drawn: the frame, the drawing point, the scales, the turn, the blend
// colour and the alpha. Whatever owns those (an instance, a layer element) fills one in; the sprite
// code knows nothing of its owner.
struct SpriteDrawPlacement {
    float frame = 0;
    float x = 0, y = 0;
    float xScale = 1, yScale = 1;
    float angle = 0;  // degrees
    uint32_t colour = 0xFFFFFF;
    float alpha = 1;
};

// Answers true when the sprite was drawn or culled; false after a failure line.
bool Sprite_DrawExt(const CSprite& sprite, float frame, float x, float y, float xScale, float yScale, float angle,
                    uint32_t colour, float alpha);
// Unscaled and unturned, white under the current draw alpha, the origin at (x, y).
void Sprite_Draw(const CSprite& sprite, float frame, float x, float y);
// Frame top-left at (x, y) whatever the origin, stretched to width x height.
void Sprite_DrawStretched(const CSprite& sprite, int32_t frame, float x, float y, float width, float height,
                          uint32_t colour, float alpha);
// The part (left, top, width, height) of the frame, its top-left at (x, y).
void Sprite_DrawPart(const CSprite& sprite, int32_t frame, float left, float top, float width, float height, float x,
                     float y, float xScale, float yScale, uint32_t colour, float alpha);
void Sprite_DrawGeneral(const CSprite& sprite, int32_t frame, float left, float top, float width, float height,
                        float x, float y, float xScale, float yScale, float angle, uint32_t c1, uint32_t c2,
                        uint32_t c3, uint32_t c4, float alpha);
// Tiles over the current view (frames with entries) or over the area (frames on their own pages).
void Sprite_DrawTiled(const CSprite& sprite, int32_t frame, float x, float y, float xScale, float yScale,
                      bool tileAcross, bool tileDown, float areaLeft, float areaTop, float areaWidth, float areaHeight,
                      uint32_t colour, float alpha);
// The frame's source rectangle onto four corners (top-left, top-right, bottom-right, bottom-left);
// only frames with page entries are drawn.
void Sprite_DrawPos(const CSprite& sprite, int32_t frame, float x1, float y1, float x2, float y2, float x3, float y3,
                    float x4, float y4, float alpha);
// The default draw of an instance, from the placement its owner gives: the frame truncated, a
// negative frame drawn even for a sprite driven by a sequence.
void Sprite_DrawPlaced(const CSprite& sprite, const SpriteDrawPlacement& placement);
// The same for an instance drawn unscaled, unturned, white and opaque: only the frame and the
// drawing point are read.
void Sprite_DrawPlacedSimple(const CSprite& sprite, const SpriteDrawPlacement& placement);

// The frame's page entry (wrapped), or null when the sprite has none.
const TexturePageEntry* Sprite_FrameEntry(const CSprite& sprite, int32_t frame);

// While set, no sprite is culled (set by internal 2D views and the cursor draw).
void Sprite_SetNoCull(bool noCull);
bool Sprite_NoCull();

// Lets the texture pages ask whether a sprite exists and borrow its first frame while theirs load
// (start-up).
void Sprite_InstallTexturePageResolver();

// Settings of the vector and skeleton drawing: the vector anti-alias fringe switch (off at start)
// and level (0..1, 1 at start), and the skeleton slot-blend-modes switch (off at start).
struct SpriteDrawSettings {
    bool vectorAntialias = false;
    float vectorAntialiasLevel = 1.0f;
    bool skeletonBlendModes = false;
};
SpriteDrawSettings& Sprite_DrawSettings();

// The instance whose skeleton a skeleton sprite draw is for; null outside such a draw. A self
// that is not an instance (a struct) is kept as null.
void Sprite_SetCurrentSkeletonInstance(ZKObjectBase* self);
ZKObjectBase* Sprite_CurrentSkeletonInstance();
