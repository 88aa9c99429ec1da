#include "runner/sprites/Skeleton_Instance.h"

#include "runner/sprites/Sprite_Main.h"

CSkeletonInstance* SkeletonInstance_Construct(const CSprite* sprite) {
    auto* skeleton = new CSkeletonInstance;
    if (sprite != nullptr) skeleton->frameCount = sprite->frameCount;
    return skeleton;
}

void SkeletonInstance_Destroy(CSkeletonInstance* skeleton) { delete skeleton; }
