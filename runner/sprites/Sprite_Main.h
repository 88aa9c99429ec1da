// Sprite records as the value model sees them: frame count, kind, mask rectangle and origin, and
// the sequence behind a sequence-based sprite. The sprite subsystem owns the records; until it
// loads them from the data file, the table holds what the loader (or a test) adds.
#pragma once

#include <cstdint>

struct CSequence;

constexpr int32_t SPRITE_KIND_SKELETAL = 2;

struct CSprite {
    int32_t frameCount = 0;
    int32_t kind = 0;  // SPRITE_KIND_SKELETAL: frames come from a skeleton
    // Mask rectangle in the sprite's pixels, inclusive, and the origin.
    int32_t bboxLeft = 0;
    int32_t bboxTop = 0;
    int32_t bboxRight = 0;
    int32_t bboxBottom = 0;
    int32_t originX = 0;
    int32_t originY = 0;
    CSequence* sequence = nullptr;  // drives a sequence-based sprite; not owned
    // Some mask data gives the rotated box's extents (pixels around the origin) itself.
    bool hasScaledBounds = false;
    float scaledLeft = 0;
    float scaledTop = 0;
    float scaledRight = 0;
    float scaledBottom = 0;
};

// The sprite record of an index, or null.
CSprite* Sprite_Get(int32_t spriteIndex);
// Appends a copy of the record and answers its index.
int32_t Sprite_Add(const CSprite& sprite);
// Frees every record (game end; tests between cases).
void Sprite_FreeAll();
