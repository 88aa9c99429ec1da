// Per-pixel collision tests of a sprite placed by an instance.
//
// The collision code compares bounding boxes first, then asks the sprite whether a pixel of its
// frame's mask, placed with the instance's position, scales and angle (degrees), touches the other
// shape. A missing mask is solid. Each test answers true at the first pixel found in both shapes.
//
// A world point (px, py) maps to the sprite's local pixel with theta = -angle x pi / 180 and
// d = (px - x, py - y): local x = (dy sin theta + dx cos theta) / xscale + xorigin, local y =
// (dy cos theta - dx sin theta) / yscale + yorigin; it is inside when 0 <= local < size. The
// sprite tests compare angles and scales with the math epsilon; the point, rectangle and ellipse
// tests treat |angle| < 0.0001 as unrotated. Main thread, during the collision phase.
#pragma once

#include <cstdint>

#include "runner/sprites/Sprite_Main.h"

// Where an instance puts its sprite: the frame, its bounding box in room pixels (inclusive), its
// position, scales and angle in degrees.
struct SpritePlacement {
    int32_t frame = 0;
    float left = 0, top = 0, right = 0, bottom = 0;
    float x = 0, y = 0;
    float xscale = 1, yscale = 1;
    float angle = 0;
};

// Instance against instance in the old collision mode: pixels of the boxes' overlap, truncated.
bool Sprite_CollideSpriteOld(const CSprite& sprite, const SpritePlacement& place, const CSprite* other,
                             const SpritePlacement& otherPlace);
// Instance against instance: samples at pixel centres of the boxes' overlap.
bool Sprite_CollideSprite(const CSprite& sprite, const SpritePlacement& place, const CSprite* other,
                          const SpritePlacement& otherPlace);
// The shape tests take integer positions (the caller rounds). Lines have x1 <= x2.
bool Sprite_CollidePoint(const CSprite& sprite, const SpritePlacement& place, int32_t px, int32_t py);
bool Sprite_CollideRectangle(const CSprite& sprite, const SpritePlacement& place, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2);
bool Sprite_CollideEllipse(const CSprite& sprite, const SpritePlacement& place, int32_t x1, int32_t y1, int32_t x2,
                           int32_t y2);
bool Sprite_CollideLine(const CSprite& sprite, const SpritePlacement& place, int32_t x1, int32_t y1, int32_t x2,
                        int32_t y2);
