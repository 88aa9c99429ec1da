// The sprite table and the sprite record.
//
// Every sprite is a slot of one table indexed by its asset number; a slot may be empty. The table
// is filled from the data file's SPRT chunk (Sprite_Load), grows when the game or a test adds
// sprites, and is emptied at game end. Callers reach sprites through Sprite_Get and Sprite_Exists
// only.
//
// A data-file sprite keeps pointers into the data file held in memory: its frames are page entries
// (TexturePageEntry, resolved to texture pages by the texture code through Draw_TextureSeam.h) and
// its stored masks are the chunk's bytes. A sprite made at run time holds frame bitmaps and builds
// its own masks (Sprite_Mask.h). Sizes and the box are sprite pixels; the box is inclusive.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CNineSliceData;
class CSequence;
struct SkeletonSprite;
struct VectorSpriteData;
struct DataImage;
struct TexturePageEntry;

constexpr int32_t SPRITE_KIND_BITMAP = 0;
constexpr int32_t SPRITE_KIND_VECTOR = 1;
constexpr int32_t SPRITE_KIND_SKELETAL = 2;
constexpr int32_t SPRITE_SKELETON_FRAME_COUNT = 2147483647;

enum SpriteBBoxMode : int32_t { BBOX_AUTOMATIC = 0, BBOX_FULL_IMAGE = 1, BBOX_MANUAL = 2 };

// A frame's pixels held by the sprite: width x height words, rows top to bottom, bytes R, G, B, A
// in memory (alpha in the high byte).
struct SpriteBitmap {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

// An owned collision mask: one bit per pixel, rows of (width + 7) / 8 bytes, leftmost pixel in the
// most significant bit, a set bit solid.
struct SpriteMaskBits {
    std::vector<uint8_t> bits;
};

struct CSprite {
    int32_t frameCount = 0;
    int32_t kind = SPRITE_KIND_BITMAP;
    // Bounding box in the sprite's pixels, inclusive, and the origin.
    float bboxLeft = 0;
    float bboxTop = 0;
    float bboxRight = 0;
    float bboxBottom = 0;
    int32_t originX = 0;
    int32_t originY = 0;
    CSequence* sequence = nullptr;  // drives a sequence-based sprite; not owned
    // A skeleton sprite's skeleton (Skeleton_Sprite.h); copies of the record share it.
    std::shared_ptr<SkeletonSprite> skeleton;
    // A vector sprite's shapes and timeline (Vector_Sprite.h); copies of the record share them.
    std::shared_ptr<VectorSpriteData> vector;
    // Nine-slice settings (NineSlice.h), attached only through Sprite_SetNineSlice; a collected
    // object, kept reachable while a sprite holds it.
    CNineSliceData* nineSlice = nullptr;
    // Some mask data gives the rotated box's extents (pixels around the origin) itself.
    bool hasScaledBounds = false;
    float scaledLeft = 0;
    float scaledTop = 0;
    float scaledRight = 0;
    float scaledBottom = 0;

    int32_t width = 1;
    int32_t height = 1;
    int32_t bboxMode = BBOX_AUTOMATIC;
    int32_t cullRadius = 0;  // largest distance from the origin to an image corner, rounded up
    int32_t index = 0;
    const char* name = nullptr;  // the table's copy
    float playbackSpeed = 30;
    int32_t speedType = 0;       // 0 frames per second, 1 frames per game frame
    bool transparent = true;
    bool smooth = false;
    bool preload = true;
    bool precise = true;         // collisions test the mask bits
    bool rotatedBox = false;     // collisions test the rotated box
    bool perFrameMasks = true;   // false: the first mask serves every frame
    bool entryDefined = false;   // a vector sprite's size, box and origin come from its entry
    // A frame of this sprite failed to draw and the console was told (Sprite_Draw.cpp): it is
    // told once. Kept beside the record's drawing, so drawing a const sprite may set it.
    mutable bool drawFailureSaid = false;

    // Frames held as page entries of the data file (borrowed), one per frame, null for none.
    std::vector<const TexturePageEntry*> frameItems;
    // Entries made for frame bitmaps (Sprite_MakeFrameItems); frameItems then points into them.
    // Shared and never changed once made, so a copy of the record keeps valid frame items.
    std::shared_ptr<const std::vector<TexturePageEntry>> ownItems;
    // Frames held as bitmaps (run-time sprites and tests).
    std::vector<SpriteBitmap> frameBitmaps;
    // One texture page per frame bitmap, -1 for none; frames without page entries draw from here.
    std::vector<int32_t> textures;
    // Masks stored in the data file: storedMaskCount masks back to back (borrowed).
    const uint8_t* storedMasks = nullptr;
    int32_t storedMaskCount = 0;
    // Masks built at run time; masksBuilt says they are valid.
    std::vector<SpriteMaskBits> masks;
    bool masksBuilt = false;

    int32_t RowBytes() const { return width > 0 ? int32_t((int64_t(width) + 7) / 8) : 0; }
    // Bytes of one mask: height x row bytes (0 for a sprite with no pixels).
    uint64_t MaskBytes() const { return height > 0 ? uint64_t(height) * uint64_t(RowBytes()) : 0; }
};

// The table's slots as Sprite_Get reads them, inline: every drawn instance asks for its sprite
// several times a frame. Written by the table alone, whenever its slots move or change in number.
struct SpriteSlots {
    const std::unique_ptr<CSprite>* slots = nullptr;
    size_t count = 0;
};
extern SpriteSlots g_spriteSlots;

// The sprite record of an index, or null (out of range or an empty slot).
inline CSprite* Sprite_Get(int32_t spriteIndex) {
    return size_t(spriteIndex) < g_spriteSlots.count ? g_spriteSlots.slots[size_t(spriteIndex)].get() : nullptr;
}
bool Sprite_Exists(int32_t spriteIndex);
// Appends a copy of the record and answers its index.
int32_t Sprite_Add(const CSprite& sprite);
// Frees the sprite's textures and record, forgets its name and empties the slot; false when the
// index names no sprite. Callers hold sprites by index, never across a call that may delete.
bool Sprite_Delete(int32_t spriteIndex);
// The index stored under a name, -1 when there is none.
int32_t Sprite_FindByName(const char* name);
// The name, or "<undefined>" for a missing sprite.
const char* Sprite_GetName(int32_t spriteIndex);
int32_t Sprite_CountUsed();
int32_t Sprite_Count();
// Empties the table and the name map (before a data file is read).
void Sprite_Init();
// Reads the SPRT chunk at `data` (image offset) of `length` bytes. False, with the fault recorded
// by the image reader (GameData_Image.h), when anything it names lies outside the image.
bool Sprite_Load(const DataImage& image, uint64_t data, uint32_t length);
// Frees every record (game end; tests between cases).
void Sprite_FreeAll();
// The largest distance from the origin to a corner of a width x height image, rounded up.
int32_t Sprite_CullRadius(int32_t originX, int32_t originY, int32_t width, int32_t height);
// The last "Spine Error Detected" line, empty until the first.
const char* Sprite_SkeletonErrorText();
// How many skeleton sprites of the data file failed to load (Sprite_Init starts the count again).
int32_t Sprite_SkeletonErrorCount();
