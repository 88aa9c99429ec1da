// Skeleton files from outside (sprite_add of a ".json", the SPRT chunk's skeleton bodies): the
// atlas text and the skeleton JSON, split at the input's first zero byte, read into skeleton data,
// then a skeleton made from it posed through its first animation with its bounds taken.
#include <cstring>
#include <string>

#include "fuzz/support/Fuzz_Support.h"
#include "runner/sprites/skeleton/Skel_AnimationState.h"
#include "runner/sprites/skeleton/Skel_Atlas.h"
#include "runner/sprites/skeleton/Skel_Bounds.h"
#include "runner/sprites/skeleton/Skel_Json.h"
#include "runner/sprites/skeleton/Skel_Skeleton.h"
#include "tests/sprites/Skeleton_TestData.h"

void FuzzTarget_SetUp() {}

void FuzzTarget_Seeds(FuzzSeeds& seeds) {
    const std::string atlas = skeleton_test::ATLAS, json = skeleton_test::SKELETON;
    seeds.Add("skeleton.bin", atlas + std::string(1, '\0') + json);
    seeds.Add("atlas-only.bin", atlas);
}

void FuzzTarget_Run(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const void* zero = std::memchr(data, 0, size);
    const size_t atlasLength = zero != nullptr ? size_t(static_cast<const uint8_t*>(zero) - data) : size;
    std::string why;
    std::shared_ptr<skel::Atlas> atlas = skel::Atlas_Read(std::string_view(text, atlasLength), "", nullptr, &why);
    if (atlas == nullptr || zero == nullptr) return;
    skel::SkeletonJson reader(atlas);
    std::shared_ptr<skel::SkeletonData> skeletonData = reader.Read(std::string_view(text + atlasLength + 1, size - atlasLength - 1));
    if (skeletonData == nullptr) return;
    skel::Skeleton skeleton(skeletonData);
    if (skeletonData->defaultSkin != nullptr) skeleton.SetSkin(skeletonData->defaultSkin.get());
    skel::AnimationStateData stateData(skeletonData);
    skel::AnimationState state(stateData);
    if (!skeletonData->animations.empty()) state.SetAnimation(0, &skeletonData->animations[0], true);
    skel::SkeletonBounds bounds;
    for (float step : {0.0f, 0.3f, 0.7f}) {
        state.Update(step);
        state.Apply(skeleton);
        skeleton.UpdateWorldTransform();
        bounds.Update(skeleton, true);
        (void)bounds.ContainsPoint(1, 1);
    }
}
