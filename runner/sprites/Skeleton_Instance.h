// The skeleton record an instance keeps while its sprite is skeletal. Animating skeletons belongs
// to the sprite subsystem; the record here holds what the instance record reads: the current
// frame and the frame count.
#pragma once

#include <cstdint>

struct CSprite;

struct CSkeletonInstance {
    float frame = 0;
    int32_t frameCount = 0;
};

// A new record for a skeletal sprite (frame 0, the sprite's frame count).
CSkeletonInstance* SkeletonInstance_Construct(const CSprite* sprite);
// Frees the record; null does nothing.
void SkeletonInstance_Destroy(CSkeletonInstance* skeleton);
