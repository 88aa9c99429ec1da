// Sprite edits that reach beyond the sprite record: the instances that use a sprite, the sequence
// that times it, and the texture pages its frames live on.
//
// The instances and sequences stand above the sprites: they fill SpriteUpHooks at start. Until they
// do, no instance is refreshed and a sprite's own speed stands for its sequence's. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runner/sprites/Sprite_Main.h"

// What sprite_get_info reports of a sprite's sequence: the texts of its message keys, each with
// its key's frame (key order, then each key's texts in order), and the keys of its sprite-frames
// track.
struct SpriteSequenceMessage {
    float frame;
    std::string text;
};
struct SpriteSequenceFrame {
    float frame, duration;
    int32_t imageIndex;
};
struct SpriteSequenceKeys {
    bool hasMessageTrack = false, hasFramesTrack = false;
    std::vector<SpriteSequenceMessage> messages;
    std::vector<SpriteSequenceFrame> frames;
};

struct SpriteUpHooks {
    // Marks the box of every instance (active, then deactivated) of the current room whose
    // sprite_index is the sprite as stale and queues it for the collision tree.
    void (*invalidateInstances)(int32_t sprite) = nullptr;
    // The sequence's playback speed and speed type; false when it keeps none.
    bool (*sequenceSpeed)(const CSequence* sequence, float* speed, int32_t* type) = nullptr;
    void (*setSequenceSpeed)(CSequence* sequence, float speed, int32_t type) = nullptr;
    // A sprite's own sequence: the record at `at` in the data file (base, size bytes), read like
    // one record of the sequence table and kept alive by the object container; null, with why
    // set, when the record is malformed or runs outside the file. Unset: the sprite plays no
    // sequence.
    CSequence* (*loadSequence)(const uint8_t* base, size_t size, uint64_t at, std::string* why) = nullptr;
    // The sequence's origin in pixels.
    void (*sequenceOrigin)(const CSequence* sequence, float* x, float* y) = nullptr;
    // The sprite lets go of its sequence; the collector frees it.
    void (*releaseSequence)(CSequence* sequence) = nullptr;
    // The sequence's message and sprite-frames keys. Unset: the sprite reports neither.
    void (*sequenceKeys)(const CSequence* sequence, SpriteSequenceKeys* out) = nullptr;
};
SpriteUpHooks& Sprite_UpHooks();

void Sprite_InvalidateInstances(int32_t spriteIndex);

// sprite_set_offset: the origin, then the culling radius and box.
void Sprite_SetOffset(CSprite& sprite, int32_t x, int32_t y);
// sprite_set_speed / sprite_get_speed / sprite_get_speed_type: the sequence's timing stands for the
// sprite's when it has one; setting writes both.
void Sprite_SetSpeed(CSprite& sprite, float speed, int32_t type);
float Sprite_GetSpeed(const CSprite& sprite);
int32_t Sprite_GetSpeedType(const CSprite& sprite);

// The texture page frame i draws from: its entry's page, else its own page; -1 for none.
int32_t Sprite_FramePage(const CSprite& sprite, int32_t frame);

// sprite_prefetch and sprite_flush for one sprite: `what` names the built-in in the console lines.
// A bitmap sprite's frame pages, a skeleton sprite's atlas pages, are made resident or released
// (their device textures made now, or let go until the next draw). Answers the built-in's result:
// 0 for a bitmap sprite, -1 for the other kinds (a vector sprite is refused with a line).
double Sprite_Prefetch(const CSprite& sprite, int32_t spriteIndex, const char* what);
double Sprite_Flush(const CSprite& sprite, int32_t spriteIndex, const char* what);
