// Nine-slice settings of a sprite: four guides cut each frame into a 3 x 3 grid whose corners keep
// their pixel size while the edges and the centre stretch or tile when the sprite is drawn at
// another size. Scripts see the settings as a struct of class "NineSlice" with the properties
// left, top, right, bottom, enabled and tilemode; one object may serve several sprites.
//
// Along each axis (x shown; y alike with top and bottom) a target size |W| and a frame size SW
// give the column widths: left L and right R, unless L alone passes |W| (left |W|, right 0) or L
// and R together do (left L, right |W| - L); the centre stretches by (|W| - L - R) / (SW - L - R).
// Borders are never scaled, only cut when the target is too small. A negative target size mirrors
// the grid about the drawing position.
//
// With every mode stretch the 54 vertices of the nine cells go straight into the batch; otherwise
// the cells' tiles are built once per size, frame and sprite into a cache and replayed from it.
// Sizes in pixels, angles in degrees. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/runtime/objects/Object_Base.h"

struct CSprite;

constexpr int32_t OBJECT_KIND_NINESLICE = 20;

enum NineSliceMode : int32_t {
    NINESLICE_STRETCH = 0,
    NINESLICE_REPEAT = 1,
    NINESLICE_MIRROR = 2,
    NINESLICE_BLANK = 3,
    NINESLICE_HIDE = 4,
};
// The tile-mode slots: left edge, top edge, right edge, bottom edge, centre.
enum NineSliceSlot : int32_t {
    NINESLICE_LEFT = 0,
    NINESLICE_TOP = 1,
    NINESLICE_RIGHT = 2,
    NINESLICE_BOTTOM = 3,
    NINESLICE_CENTRE = 4,
    NINESLICE_SLOTS = 5,
};

class CNineSliceData : public ZKObjectBase {
public:
    CNineSliceData();
    ~CNineSliceData() override;
    void Free(bool keepSmallTable) override;
    bool ThreadFree(GCDeferredContext* context) override;

    // Draws one frame of a bitmap sprite at (x, y) with a signed target size; colour 0xBBGGRR,
    // alpha 0..1. The origin is scaled to the target size unless ignored.
    enum class Origin { Kept, Ignored };
    void Draw(float x, float y, float width, float height, float angle, uint32_t colour, float alpha, int32_t frame,
              const CSprite& sprite, Origin origin);

    // Every setter but enabled's marks the cached tiles stale.
    void MarkStale() { m_stale = true; }
    bool CacheStale() const { return m_stale; }
    int32_t CachedVertexCount() const { return int32_t(m_cache.size()); }

    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool enabled = false;
    int32_t tileModes[NINESLICE_SLOTS] = {};

    struct CachedVertex {
        float x, y, u, v;
    };

private:
    bool AllStretch() const;
    void Rebuild(float width, float height, int32_t frame, const CSprite& sprite);

    bool m_stale = true;
    float m_cachedWidth = 0, m_cachedHeight = 0;
    int32_t m_cachedSprite = 0, m_cachedFrame = 0;
    float m_originX = 0, m_originY = 0;  // the origin scaled to the cached size (signed)
    std::vector<CachedVertex> m_cache;   // grows by doubling, never shrinks
};

// A new object with the same guides, enabled flag and modes (its cache stale).
CNineSliceData* NineSlice_Copy(const CNineSliceData& source);

// The sprite's nine-slice object, or null.
CNineSliceData* Sprite_GetNineSlice(const CSprite& sprite);
// Attaches (or with null detaches) the object; it stays reachable for the collector while any
// sprite holds it. With the collector off a replaced object that no sprite holds any more is
// deleted.
void Sprite_SetNineSlice(CSprite* sprite, CNineSliceData* nineSlice);
// The sprite's bounding box at a scale, relative to the drawing position: {left, top, right,
// bottom}. An enabled nine-slice object maps the box through the slices.
void Sprite_ComputeBoundingBox(const CSprite& sprite, float xScale, float yScale, bool oldCollisions, float out[4]);

// Forgets the script class's prototype (tests and game end, once the collector let go of it).
void NineSlice_ForgetScriptClass();
