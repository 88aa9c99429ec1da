// The skeleton runtime and the skeleton records of instances, over a small skeleton made here: a
// three-bone chain, a region, a mesh and a bounding box, a second skin, three animations and an
// event key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "runner/library/ds/Ds_Core.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/gamedata/GameData_Header.h"
#include "runner/graphics/textures/Draw_TextureSeam.h"
#include "runner/runtime/values/RefString.h"
#include "runner/sprites/Skeleton_Instance.h"
#include "runner/sprites/Skeleton_Skin.h"
#include "runner/sprites/Skeleton_Sprite.h"
#include "runner/sprites/Sprite_Draw.h"
#include "runner/sprites/Sprite_Main.h"
#include "runner/sprites/skeleton/Skel_Atlas.h"
#include "runner/sprites/skeleton/Skel_Json.h"
#include "tests/sprites/Skeleton_TestData.h"

// Named: a unity batch shares its anonymous namespace with the other files of the batch.
namespace skeleton_runtime_test {

using skeleton_test::ATLAS;
using skeleton_test::SKELETON;

// What one read leaves behind. On failure data is null and error holds the reason; atlas is null
// too when the atlas text itself was refused.
struct Loaded {
    std::shared_ptr<skel::Atlas> atlas;
    std::shared_ptr<skel::SkeletonData> data;
    std::string error;
};

// Reads the atlas first, because the JSON reader is built on it to look up regions by name. A
// refused atlas returns early with the atlas reader's message, so the JSON is not touched;
// otherwise error is whatever the JSON reader left.
Loaded Load(const std::string& json, const char* atlasText = ATLAS) {
    Loaded l;
    l.atlas = skel::Atlas_Read(atlasText, "", nullptr, &l.error);
    if (l.atlas == nullptr) return l;
    skel::SkeletonJson reader(l.atlas);
    l.data = reader.Read(json);
    l.error = reader.error;
    return l;
}

// A bone's expected world transform. The pair (a, c) is where the bone's x axis points and (b, d)
// its y axis, so a turn of 90 degrees reads 0, -1, 1, 0; x and y are the bone's origin.
struct Matrix {
    float a, b, c, d, x, y;
};

// Compares the six numbers one by one, so a failure tells which of them is off. The tolerance of
// 1e-4 absorbs float rounding in the sines and in products along the chain.
void ExpectBone(const skel::Bone& bone, const Matrix& m, const char* what) {
    constexpr float E = 1e-4f;
    EXPECT_NEAR(bone.a, m.a, E) << what;
    EXPECT_NEAR(bone.b, m.b, E) << what;
    EXPECT_NEAR(bone.c, m.c, E) << what;
    EXPECT_NEAR(bone.d, m.d, E) << what;
    EXPECT_NEAR(bone.worldX, m.x, E) << what;
    EXPECT_NEAR(bone.worldY, m.y, E) << what;
}

// Gives each test a freshly read skeleton with y pointing up. The direction is a global setting,
// not part of the skeleton, so it is set before the read and set back afterwards, lest a test that
// turns it over changes the numbers of the next one.
class SkeletonRuntime : public ::testing::Test {
protected:
    void SetUp() override {
        skel::SetYDown(false);
        loaded = Load(SKELETON);
        // A fatal failure here keeps the test body from running, so the bodies may use loaded.data
        // without a check.
        ASSERT_NE(loaded.data, nullptr) << loaded.error;
    }
    void TearDown() override { skel::SetYDown(false); }
    Loaded loaded;
};

TEST_F(SkeletonRuntime, ChainWorldTransformsAtRestAndAtAnAnimationTime) {
    skel::Skeleton skeleton(loaded.data);
    skeleton.UpdateWorldTransform();
    const auto& bones = skeleton.Bones();
    // By hand: arm = root x rot(90) at root(5, 0); hand = arm x scale(2, 1) at arm(4, 0).
    ExpectBone(bones[0], {1, 0, 0, 1, 10, 20}, "root at rest");
    // The arm's origin is the root's (10, 20) plus (5, 0), giving (15, 20). The hand lies 4 along
    // the arm's x axis, which now points up, giving (15, 24), and its scale of 2 doubles only a
    // and c.
    ExpectBone(bones[1], {0, -1, 1, 0, 15, 20}, "arm at rest");
    ExpectBone(bones[2], {0, -1, 2, 0, 15, 24}, "hand at rest");

    skel::AnimationStateData stateData(loaded.data);
    skel::AnimationState state(stateData);
    // Update only moves the track's time, Apply writes the animated values into the bones' local
    // pose, and UpdateWorldTransform turns those into the matrices compared below. Leaving out the
    // last step would compare the rest pose again.
    state.SetAnimation(0, loaded.data->FindAnimation("bend"), false);
    state.Update(0.5f);
    state.Apply(skeleton);
    skeleton.UpdateWorldTransform();
    // Half way the arm has turned 45 more: 135 degrees.
    const float h = std::sqrt(0.5f);
    // The cosine of 135 degrees is -h and the sine is h. The hand's origin moves 4 along that
    // direction from (15, 20), hence 15 - 4h and 20 + 4h.
    ExpectBone(bones[1], {-h, -h, h, -h, 15, 20}, "arm at 0.5 s");
    ExpectBone(bones[2], {-2 * h, -h, 2 * h, -h, 15 - 4 * h, 20 + 4 * h}, "hand at 0.5 s");
}

TEST_F(SkeletonRuntime, AMixHalfWayBlendsBothAnimationsAndTheSetupPose) {
    skel::Skeleton skeleton(loaded.data);
    skel::AnimationStateData stateData(loaded.data);
    // The mix time belongs to the pair and its direction, from pose_a to pose_b, and must be set
    // before the switch, since the new entry takes its mixDuration from it.
    ASSERT_TRUE(stateData.SetMix("pose_a", "pose_b", 0.2f));
    skel::AnimationState state(stateData);
    state.SetAnimation(0, loaded.data->FindAnimation("pose_a"), true);
    state.Update(0.1f);
    state.Apply(skeleton);
    // The new entry starts at time 0 while pose_a goes on as the one being mixed out. After 0.1 s
    // of the 0.2 s mix, the share of pose_b is 0.1 / 0.2, one half.
    const skel::TrackEntry* entry = state.SetAnimation(0, loaded.data->FindAnimation("pose_b"), true);
    ASSERT_EQ(entry->mixDuration, 0.2f);
    state.Update(0.1f);
    state.Apply(skeleton);
    skeleton.UpdateWorldTransform();
    // Arm: 90 + (0 and 60 half and half); root: setup 10 and 10 + 10 half and half.
    EXPECT_NEAR(skeleton.Bones()[1].rotation, 120, 1e-3);
    EXPECT_NEAR(skeleton.Bones()[0].worldX, 15, 1e-4);
    // Another 0.1 s brings the mix to its full 0.2 s, so pose_b alone counts: 90 + 60 = 150
    // degrees, and the entry drops its link to pose_a.
    state.Update(0.1f);
    state.Apply(skeleton);
    EXPECT_NEAR(skeleton.Bones()[1].rotation, 150, 1e-3) << "the mix is over";
    EXPECT_EQ(state.GetCurrent(0)->mixingFrom, nullptr);
}

TEST_F(SkeletonRuntime, AnEventKeyIsRaisedOnceWhenItsTimeIsPassed) {
    struct Seen {
        std::vector<std::pair<int32_t, float>> events;  // int value, time
    };
    // Static, because the listener captures nothing and so can only reach a variable of static
    // storage. It outlives the test, which is why the list is cleared before use when tests are
    // repeated in one process.
    static Seen seen;
    seen.events.clear();
    skel::Skeleton skeleton(loaded.data);
    skel::AnimationStateData stateData(loaded.data);
    skel::AnimationState state(stateData);
    // The kind is checked before e is read, so that other notices of the state, which share this
    // listener, are not counted as event keys.
    state.listener = [](skel::AnimationState&, skel::StateEventKind kind, int32_t, const skel::StateEvent* e) {
        if (kind == skel::StateEventKind::Event) seen.events.push_back({e->key->intValue, e->key->time});
    };
    state.SetAnimation(0, loaded.data->FindAnimation("bend"), false);
    // The steps add up to 0.45 s, just short of the key at 0.5 s. The step of zero applies the
    // same time again, which must not raise anything either.
    for (float step : {0.25f, 0.2f, 0.0f}) {
        state.Update(step);
        state.Apply(skeleton);
    }
    EXPECT_TRUE(seen.events.empty()) << "not before 0.5 s";
    // Time goes from 0.45 to 0.55 s, so this Apply passes the key. The second Apply has no time
    // between it and the first, and the later one covers 0.55 to 0.85 s, so neither may raise the
    // key again.
    state.Update(0.1f);
    state.Apply(skeleton);
    state.Apply(skeleton);
    state.Update(0.3f);
    state.Apply(skeleton);
    ASSERT_EQ(seen.events.size(), 1u);
    EXPECT_EQ(seen.events[0], (std::pair<int32_t, float>{3, 0.5f}));
}

TEST_F(SkeletonRuntime, RefusesMalformedSkeletonsWithAClearLine) {
    // A valid pair of bones shared by the later cases, so that the fault under test is the first
    // thing the reader can object to.
    const std::string bones = R"("bones": [{"name": "root"}, {"name": "a", "parent": "root"}])";
    // Each case pairs a broken skeleton with the text its error must contain. The three parent
    // faults are told apart: in the cycle case "a" also names a parent that comes after it, yet
    // the cycle is what must be reported. The mesh has six vertex numbers, so three vertices, and
    // its valid indices end at 2.
    const struct {
        const char* what;
        std::string json;
        const char* line;
    } cases[] = {
        {"malformed JSON", R"({"bones": [)", "malformed JSON"},
        {"a parent that comes later", R"({"bones": [{"name": "root"}, {"name": "a", "parent": "b"}, {"name": "b", "parent": "root"}]})",
         "bone \"a\": parent \"b\" comes after it"},
        {"a missing parent", R"({"bones": [{"name": "root"}, {"name": "a", "parent": "nobody"}]})",
         "bone \"a\": parent \"nobody\" is missing"},
        {"a cycle of parents", R"({"bones": [{"name": "root"}, {"name": "a", "parent": "b"}, {"name": "b", "parent": "a"}]})",
         "bone \"a\": its parents form a cycle"},
        {"a missing region", "{" + bones + R"(, "slots": [{"name": "s", "bone": "a"}],
          "skins": {"default": {"s": {"r": {"path": "nowhere"}}}}})",
         "attachment \"r\": region \"nowhere\" is not in the atlas"},
        {"mesh indices past its vertices", "{" + bones + R"(, "slots": [{"name": "s", "bone": "a"}],
          "skins": {"default": {"s": {"m": {"type": "mesh", "path": "body", "uvs": [0, 0, 1, 0, 1, 1],
          "triangles": [0, 1, 3], "vertices": [0, 0, 1, 0, 1, 1]}}}}})",
         "mesh \"m\": triangle index 3 points past its 3 vertices"},
        {"a slot on a missing bone", "{" + bones + R"(, "slots": [{"name": "s", "bone": "nobody"}]})",
         "slot \"s\": bone \"nobody\" is missing"},
        {"an event key of no event", "{" + bones + R"(, "animations": {"x": {"events": [{"time": 0, "name": "e"}]}}})",
         "animation \"x\": event \"e\" is missing"},
    };
    // The atlas is the good one in each case, so a null skeleton comes from the JSON reader. The
    // line is searched for rather than compared whole, which leaves room for text around it.
    for (const auto& c : cases) {
        const Loaded l = Load(c.json);
        EXPECT_EQ(l.data, nullptr) << c.what;
        EXPECT_NE(l.error.find(c.line), std::string::npos) << c.what << ": " << l.error;
    }
    std::string why;
    EXPECT_EQ(skel::Atlas_Read("page.png\nsize: 64,x\n", "", nullptr, &why), nullptr);
    EXPECT_EQ(why, "atlas line 2: bad page size");
}

// Every row of the reader's tables: each transform mode and blend by its name, each record's
// numbers with their values when left out, each attachment type, and each timeline kind with its
// keys' defaults.
TEST_F(SkeletonRuntime, EachNameAndNumberTheReaderKnowsLandsInItsField) {
    // Most records give just a few of their numbers, with values unlike the defaults, so a number
    // landing in the wrong field or a wrong default shows up in the comparisons below.
    const Loaded l = Load(R"({
      "bones": [{"name": "root"},
                {"name": "a", "parent": "root", "length": 5, "x": 1, "y": 2, "rotation": 3, "scaleX": 4,
                 "scaleY": 6, "shearX": 7, "shearY": 8, "transform": "onlyTranslation"},
                {"name": "b", "parent": "root", "transform": "noRotationOrReflection"},
                {"name": "c", "parent": "root", "transform": "noScale"},
                {"name": "d", "parent": "root", "transform": "noScaleOrReflection"}],
      "slots": [{"name": "s0", "bone": "a"}, {"name": "s1", "bone": "a", "blend": "additive"},
                {"name": "s2", "bone": "a", "blend": "multiply"}, {"name": "s3", "bone": "a", "blend": "screen"}],
      "skins": {"default": {"s0": {
          "r": {"path": "body", "x": 1, "scaleY": 2},
          "p": {"type": "point", "x": 3, "y": 4, "rotation": 5},
          "bb": {"type": "boundingbox", "vertexCount": 1, "vertices": [1, 2]},
          "cl": {"type": "clipping", "end": "s3", "vertexCount": 1, "vertices": [3, 4]},
          "m": {"type": "mesh", "path": "body", "uvs": [0, 0, 1, 0, 1, 1], "triangles": [0, 1, 2],
                "vertices": [0, 0, 1, 0, 1, 1], "width": 9},
          "linked": {"type": "linkedmesh"}}}},
      "animations": {"all": {
          "bones": {"a": {"rotate": [{"time": 0, "angle": 10}], "translate": [{"time": 0, "x": 2}],
                          "scale": [{"time": 0, "x": 3}], "shear": [{"time": 0, "y": 4}]}},
          "slots": {"s0": {"attachment": [{"time": 0, "name": "p"}], "color": [{"time": 0, "color": "ff000080"}],
                           "rgba": [{"time": 1, "rgba": "00ff00ff"}], "twoColor": [{"time": 0}]}}}}
    })");
    ASSERT_NE(l.data, nullptr) << l.error;
    const skel::SkeletonData& d = *l.data;
    const skel::BoneData& a = d.bones[1];
    // Comparing as one vector checks the fields in order and prints them all together on a
    // failure. The eight values differ from each other, so two swapped fields cannot pass.
    EXPECT_EQ((std::vector<float>{a.length, a.x, a.y, a.rotation, a.scaleX, a.scaleY, a.shearX, a.shearY}),
              (std::vector<float>{5, 1, 2, 3, 4, 6, 7, 8}));
    // The root gives nothing but its name. Its scales must become 1, not 0, or the bone and all
    // its children would shrink to a point.
    const skel::BoneData& root = d.bones[0];
    EXPECT_EQ((std::vector<float>{root.length, root.x, root.rotation, root.scaleX, root.scaleY, root.shearY}),
              (std::vector<float>{0, 0, 0, 1, 1, 0}));
    EXPECT_EQ(root.transformMode, skel::TransformMode::Normal);
    EXPECT_EQ(a.transformMode, skel::TransformMode::OnlyTranslation);
    EXPECT_EQ(d.bones[2].transformMode, skel::TransformMode::NoRotationOrReflection);
    EXPECT_EQ(d.bones[3].transformMode, skel::TransformMode::NoScale);
    EXPECT_EQ(d.bones[4].transformMode, skel::TransformMode::NoScaleOrReflection);
    EXPECT_EQ(d.slots[0].blend, skel::BlendMode::Normal);
    EXPECT_EQ(d.slots[1].blend, skel::BlendMode::Additive);
    EXPECT_EQ(d.slots[2].blend, skel::BlendMode::Multiply);
    EXPECT_EQ(d.slots[3].blend, skel::BlendMode::Screen);

    const skel::Skin& skin = *d.defaultSkin;
    // The cast yields null for another attachment type, so it checks the type as well as the
    // presence. "r" names no type and must come out as a region.
    const auto* region = dynamic_cast<const skel::RegionAttachment*>(skin.Get(0, "r"));
    ASSERT_NE(region, nullptr);
    EXPECT_EQ((std::vector<float>{region->x, region->y, region->scaleX, region->scaleY, region->width, region->height}),
              (std::vector<float>{1, 0, 1, 2, 32, 32}));
    const auto* point = dynamic_cast<const skel::PointAttachment*>(skin.Get(0, "p"));
    ASSERT_NE(point, nullptr);
    EXPECT_EQ((std::vector<float>{point->x, point->y, point->rotation}), (std::vector<float>{3, 4, 5}));
    EXPECT_NE(dynamic_cast<const skel::BoundingBoxAttachment*>(skin.Get(0, "bb")), nullptr);
    // The JSON names the end slot, while the record keeps its index: "s3" is the fourth slot, so
    // 3.
    const auto* clipping = dynamic_cast<const skel::ClippingAttachment*>(skin.Get(0, "cl"));
    ASSERT_NE(clipping, nullptr);
    EXPECT_EQ(clipping->endSlot, 3);
    const auto* mesh = dynamic_cast<const skel::MeshAttachment*>(skin.Get(0, "m"));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ((std::vector<float>{mesh->width, mesh->height}), (std::vector<float>{9, 0}));
    EXPECT_EQ(skin.Get(0, "linked"), nullptr) << "a type this runtime has not shows nothing";

    const skel::Animation* all = d.FindAnimation("all");
    ASSERT_NE(all, nullptr);
    // Gives the key values of the first timeline of a kind. When there is none it gives a list
    // holding -1, which matches no expectation below, so a missing timeline fails instead of
    // passing as empty.
    const auto values = [&](skel::TimelineKind kind) {
        for (const skel::Timeline& t : all->timelines)
            if (t.kind == kind) return t.values;
        return std::vector<float>{-1};
    };
    EXPECT_EQ(values(skel::TimelineKind::Rotate), (std::vector<float>{10}));
    EXPECT_EQ(values(skel::TimelineKind::Translate), (std::vector<float>{2, 0}));
    EXPECT_EQ(values(skel::TimelineKind::Scale), (std::vector<float>{3, 1})) << "a scale key's missing y stays 1";
    EXPECT_EQ(values(skel::TimelineKind::Shear), (std::vector<float>{0, 4}));
    // Counted, not looked up, because two colour timelines of the same kind are expected and the
    // lambda above would stop at the first.
    int32_t colours = 0, attachments = 0;
    for (const skel::Timeline& t : all->timelines) {
        colours += t.kind == skel::TimelineKind::Colour;
        attachments += t.kind == skel::TimelineKind::Attachment;
    }
    EXPECT_EQ(colours, 2) << "color and rgba; a two-colour tint is passed over";
    EXPECT_EQ(attachments, 1);
}

// ---- the records instances keep ----

// The current skeleton instance must be an instance; the test stands one in.
struct StandIn : ZKObjectBase {
    StandIn() : ZKObjectBase(OBJECT_KIND_INSTANCE) {}
};

// Adds a sprite built by hand from the loaded skeleton and one instance record made from it. The
// hooks and the header flag are global, so their old values are kept in the fixture and put back
// after each test.
class SkeletonRecord : public SkeletonRuntime {
protected:
    void SetUp() override {
        // The base goes first, since the sprite below shares the atlas and skeleton it loads.
        SkeletonRuntime::SetUp();
        // Frames at 30 a second whatever an earlier test installed: no room, no layers.
        m_hooks = Skeleton_Hooks();
        Skeleton_Hooks() = SkeletonHooks{};
        m_layers = Game_Header().version2;
        Game_Header().version2 = false;
        sprite.atlas = loaded.atlas;
        sprite.json = std::make_unique<skel::SkeletonJson>(loaded.atlas);
        sprite.data = loaded.data;
        record = SkeletonInstance_ConstructFrom(&sprite);
    }
    void TearDown() override {
        // The record goes while the sprite it was made from still exists; the sprite is a member
        // and lasts until the fixture itself is destroyed.
        SkeletonInstance_Destroy(record);
        Skeleton_Hooks() = m_hooks;
        Game_Header().version2 = m_layers;
        // Tests may have set this to a local object of their body, which is gone by now, so the
        // pointer must not survive into the next test.
        Sprite_SetCurrentSkeletonInstance(nullptr);
        SkeletonRuntime::TearDown();
    }
    SkeletonSprite sprite;
    SkeletonInstance* record = nullptr;
    SkeletonHooks m_hooks;
    bool m_layers = false;
};

TEST_F(SkeletonRecord, AnEventKeyRaisesTheAnimationEventWithItsMapOnce) {
    static std::vector<std::vector<double>> maps;  // the real values of each event's map
    maps.clear();
    // The map is read inside the hook because it exists only while the event runs. The hook
    // captures nothing, hence the static list.
    Skeleton_Hooks().animationEvent = [](ZKObjectBase*) {
        CDS_Map* map = DsMap_Get(DsMap_GetEventData());
        ASSERT_NE(map, nullptr);
        std::vector<double> reals;
        // Walks the map key by key and notes the values alone. Texts become -100, a number no real
        // value here takes, so after sorting they stand in front and can be counted.
        for (const RValue* key = map->FindFirst(); key != nullptr; key = map->FindNext(key)) {
            const CDS_Map::Node* node = map->Find(key);
            if (RValue_Kind(&node->value) == VALUE_REAL) reals.push_back(node->value.val);
            else reals.push_back(-100);  // a string
        }
        maps.push_back(reals);
    };
    StandIn self;
    Sprite_SetCurrentSkeletonInstance(&self);
    // The first animation, "bend", loops on track 0: 30 frames of one second at 30 per second.
    EXPECT_EQ(SkeletonInstance_GetAnimationName(record, 0), "bend");
    // At 30 frames a second the key at 0.5 s is frame 15. Frames 12 and 14 are 0.4 and about 0.47
    // s, so nothing is due yet.
    for (float frame : {0.0f, 12.0f, 14.0f}) SkeletonInstance_Pose(record, {frame, 100, 100, 1, 1, 0}, nullptr, nullptr);
    EXPECT_TRUE(maps.empty());
    // Frame 18 is 0.6 s and passes the key. The same frame again, or the same frame at another
    // position, moves no time on and must raise nothing more.
    SkeletonInstance_Pose(record, {18, 100, 100, 1, 1, 0}, nullptr, nullptr);
    SkeletonInstance_Pose(record, {18, 100, 100, 1, 1, 0}, nullptr, nullptr);
    SkeletonInstance_Pose(record, {18, 120, 100, 1, 1, 0}, nullptr, nullptr);
    ASSERT_EQ(maps.size(), 1u);
    // name and string (texts), track 0, integer 3, float 0, in the map's own order.
    std::sort(maps[0].begin(), maps[0].end());
    EXPECT_EQ(maps[0], (std::vector<double>{-100, -100, 0, 0, 3}));
    EXPECT_EQ(DsMap_GetEventData(), -1) << "the map is gone after the event";
}

TEST_F(SkeletonRecord, ASkinSwitchChangesTheAttachment) {
    // Names the atlas region the slot shows now. The cast is unchecked and the attachment is
    // followed directly, so it may be called only while the slot holds a region, not after the
    // attachment is cleared below.
    auto region = [&] {
        const skel::Slot* slot = record->skeleton->FindSlot("body");
        return static_cast<const skel::RegionAttachment*>(slot->attachment)->region->name;
    };
    EXPECT_EQ(SkeletonInstance_GetSkinName(record), "default");
    EXPECT_EQ(region(), "body");
    SkeletonInstance_SetSkin(record, "red");
    EXPECT_EQ(SkeletonInstance_GetSkinName(record), "red");
    EXPECT_EQ(region(), "body_red");
    // An unknown name must leave the skin in use as it was, not fall back to the default or to
    // none.
    SkeletonInstance_SetSkin(record, "no such skin");
    EXPECT_EQ(SkeletonInstance_GetSkinName(record), "red");
    // A null name empties the slot, and an empty slot reads back as an empty name.
    SkeletonInstance_SetAttachment(record, "body", nullptr);
    EXPECT_EQ(SkeletonInstance_GetAttachment(record, "body"), "");
}

TEST_F(SkeletonRecord, APointInsideTheBoundingBoxCollidesAndOneOutsideDoesNot) {
    // Placed at (100, 100) on a y-down screen, the root stands at (110, 80); the box is 8 around it.
    const SkeletonPose pose{0, 100, 100, 1, 1, 0};
    int32_t box[4] = {};
    ASSERT_TRUE(SkeletonInstance_GetBoundingBox(record, box, pose));
    // The order is left, top, right, bottom: 110 - 8, 80 - 8, 110 + 8, 80 + 8. The root's height
    // of 20 is taken from 100 because y points down.
    EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{102, 72, 118, 88}));
    EXPECT_TRUE(SkeletonInstance_CollidePoint(record, pose, 110, 80));
    EXPECT_TRUE(SkeletonInstance_CollidePoint(record, pose, 103, 87));
    EXPECT_FALSE(SkeletonInstance_CollidePoint(record, pose, 130, 80));
    EXPECT_FALSE(SkeletonInstance_CollidePoint(record, pose, 110, 95));
    EXPECT_TRUE(SkeletonInstance_CollideLine(record, pose, 90, 80, 130, 80));
    EXPECT_FALSE(SkeletonInstance_CollideRectangle(record, pose, 105, 75, 115, 85)) << "wholly inside, no edge crossed";
}

}  // namespace skeleton_runtime_test

namespace skeleton_runtime_test {

TEST_F(SkeletonRecord, ASkinObjectIsHeldOnceAndLetGoWhenASkinIsSetByName) {
    testing::internal::CaptureStdout();
    // A name that is not found is reported and passed over; the skin is still made from the ones
    // that were found.
    CSkeletonSkin* skin = SkeletonInstance_CreateSkin(record, "mixed", {"red", "nothing"});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Skin nothing not found in skeleton\n");
    ASSERT_NE(skin, nullptr);
    // Setting the skin the record already holds must not count it twice, or a single release would
    // leave the count at 1 for good.
    SkeletonInstance_SetCustomSkin(record, skin);
    SkeletonInstance_SetCustomSkin(record, skin);
    EXPECT_EQ(skin->useCount, 1);
    EXPECT_EQ(SkeletonInstance_GetSkinName(record), "mixed");
    EXPECT_EQ(SkeletonInstance_GetAttachment(record, "body"), "body") << "the red skin's body";
    SkeletonInstance* copy = SkeletonInstance_Copy(*record);
    EXPECT_EQ(skin->useCount, 2) << "a copy uses the same skin object";
    SkeletonInstance_Destroy(copy);
    // Destroying the copy gave back its share, so the record's is the last one, and choosing a
    // skin by name lets go of that too.
    SkeletonInstance_SetSkin(record, "default");
    EXPECT_EQ(skin->useCount, 0);
    EXPECT_EQ(SkeletonInstance_GetSkinName(record), "default");
    // Freed by the test, and only now that the count is 0: a record still using it would be left
    // with a dead skin.
    skin->FreeNow(false);
}

TEST_F(SkeletonRecord, AnAttachmentFromASpriteFrameWrapsTheFrameAndWarnsOfCropping) {
    // Three frames of 4 x 4 at x 0, 4 and 8 of one page; the last is cropped from 6 x 6.
    std::vector<std::vector<uint8_t>> entries;
    for (int16_t f = 0; f < 3; ++f) {
        const int16_t bound = f == 2 ? 6 : 4;
        const int16_t words[TPE_WORD_COUNT] = {int16_t(4 * f), 0, 4, 4, 1, 1, 4, 4, bound, bound, 0};
        entries.emplace_back(reinterpret_cast<const uint8_t*>(words), reinterpret_cast<const uint8_t*>(words) + PAGE_ENTRY_BYTES);
    }
    // Hides the fixture's member of the same name; the record goes on using the fixture's.
    CSprite sprite;
    sprite.name = "sprBadge";
    // The sprite gets pointers into the bytes held by entries, so entries must stay alive and
    // unchanged for as long as the sprite is used.
    for (const auto& e : entries) sprite.frameItems.push_back(reinterpret_cast<const TexturePageEntry*>(e.data()));
    sprite.frameCount = 3;
    testing::internal::CaptureStdout();
    // The warning does not stop the work: 5 wraps to frame 2, whose bounds of 6 exceed its 4
    // stored pixels, and the attachment is still made. Its x is the offset 3 less the target x of
    // 1.
    EXPECT_TRUE(SkeletonInstance_CreateAttachmentFromSprite(record, "badge", sprite, 5, SkeletonAttachmentPlacement{3, 2}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: Sprite 'sprBadge' is cropped, sprites used by Spine must be uncropped\n")
        << "frame 5 of 3 is frame 2";
    ASSERT_EQ(record->createdAttachments.size(), 1u);
    EXPECT_EQ(record->createdAttachments[0]->x, 2) << "the offset less the frame's target x";
    EXPECT_TRUE(SkeletonInstance_FindAttachment(record, "body", "badge"));
    SkeletonInstance_SetAttachment(record, "body", "badge");
    EXPECT_EQ(SkeletonInstance_GetAttachment(record, "body"), "badge");
    testing::internal::CaptureStdout();
    // A sprite with no frames has nothing to wrap, so the call fails with a message that carries
    // its empty name.
    EXPECT_FALSE(SkeletonInstance_CreateAttachmentFromSprite(record, "none", CSprite{}, 0, {}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: Sprite '' is not valid for use as an attachment\n");
}

TEST_F(SkeletonRecord, SlotColoursAndBonesReadAndWriteThroughTheirForms) {
    EXPECT_EQ(SkeletonInstance_GetSlotColour(record, "body"), 0xFFFFFFFFu) << "white";
    EXPECT_EQ(SkeletonInstance_GetSlotColour(record, "absent"), 0xFFFFFFFFu);
    // Colour and alpha are set apart. The colour read back has FF in its top byte even with alpha
    // at 0.5, so the alpha must be asked for by its own call.
    SkeletonInstance_SetSlotColour(record, "body", 0x0000FF);
    SkeletonInstance_SetSlotAlpha(record, "body", 0.5f);
    EXPECT_EQ(SkeletonInstance_GetSlotColour(record, "body"), 0xFF0000FFu);
    EXPECT_EQ(SkeletonInstance_GetSlotAlpha(record, "body"), 0.5f);
    EXPECT_EQ(SkeletonInstance_GetSlotAlpha(record, "absent"), 1.0f);

    const int32_t map = DsMap_CreateWith(0, nullptr);
    // Looks up a number by its text key. The key value is made for the lookup and freed here,
    // since the map does not need it afterwards; -999 stands for a missing key.
    auto real = [&](const char* key) {
        RValue k = RValue_MakeUndefined();
        RValue_InitString(&k, key);
        const CDS_Map::Node* node = DsMap_Get(map)->Find(&k);
        RValue_Free(&k);
        return node != nullptr ? node->value.val : -999.0;
    };
    ASSERT_TRUE(SkeletonInstance_GetBoneData(record, "arm", map));
    EXPECT_EQ(real("x"), 5);
    EXPECT_EQ(real("angle"), 90);
    // Emptied so that the write gets just the two world keys and not the arm's numbers from the
    // read before.
    DsMap_ClearByIndex(map);
    DsMap_AddReal(map, "worldX", 0);
    DsMap_AddReal(map, "worldY", 0);
    SkeletonInstance_Pose(record, {0, 0, 0, 1, 1, 0}, nullptr, nullptr);
    ASSERT_TRUE(SkeletonInstance_SetBoneState(record, "hand", map));
    // The world position is worked out from the bone's local values, so it must be worked out
    // again before the result of the write can be read.
    record->skeleton->UpdateWorldTransform();
    EXPECT_NEAR(record->skeleton->FindBone("hand")->worldX, 0, 1e-4) << "moved to the world position asked";
    EXPECT_NEAR(record->skeleton->FindBone("hand")->worldY, 0, 1e-4);
    EXPECT_FALSE(SkeletonInstance_GetBoneData(record, "absent", map));
    DsMap_DestroyByIndex(map);
}

TEST_F(SkeletonRecord, FramesWrapForwardsAndEventFramesAreFound) {
    SkeletonInstance_Pose(record, {29.5f, 0, 0, 1, 1, 0}, nullptr, nullptr);
    const float before = record->state->GetCurrent(0)->trackTime;
    SkeletonInstance_Pose(record, {30.5f, 0, 0, 1, 1, 0}, nullptr, nullptr);
    // Frame 60.5 of a 30 frame loop is the same place as 30.5, that is 0.5, so this pose adds no
    // time. Only the step from 29.5 counts, and it goes forwards by 1/30 s instead of jumping back
    // 29 frames.
    SkeletonInstance_Pose(record, {0.5f + 30 * 2, 0, 0, 1, 1, 0}, nullptr, nullptr);
    EXPECT_NEAR(record->state->GetCurrent(0)->trackTime - before, 1.0f / 30, 1e-5) << "29.5 to 0.5 is one frame on";
    EXPECT_EQ(SkeletonInstance_GetFrames(record, "bend"), 30);
    std::vector<float> frames;
    ASSERT_TRUE(SkeletonInstance_GetEventFrames(record, "bend", "step", &frames));
    // The key at 0.5 s times 30 frames a second is frame 15.
    EXPECT_EQ(frames, std::vector<float>{15});
    testing::internal::CaptureStdout();
    // The two failures have their own warnings: "bend" has events but none of that name, while
    // "pose_a" has no events at all.
    EXPECT_FALSE(SkeletonInstance_GetEventFrames(record, "bend", "jump", &frames));
    EXPECT_FALSE(SkeletonInstance_GetEventFrames(record, "pose_a", "step", &frames));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: Could not find event with name \"jump\" in animation \"bend\"\n"
              "WARNING: Could not find any events in animation \"pose_a\"\n");
}

TEST_F(SkeletonRecord, TheSlotSearchListsTheTopmostSlotFirst) {
    std::vector<std::string> slots;
    // The point (104, 76) lies in the box from (102, 72) to (118, 88) and on the body's image as
    // well, so both slots are found, the front one first.
    SkeletonSprite_FindSlotsAt(&sprite, record, nullptr, nullptr, nullptr, {0, 100, 100, 1, 1, 0}, 104, 76, &slots);
    EXPECT_EQ(slots, (std::vector<std::string>{"hit", "body"}));
    // The list still holds the two names from the first search, so an empty result shows that the
    // search clears it. It also runs with no record, and 150 lies well right of the box.
    SkeletonSprite_FindSlotsAt(&sprite, nullptr, nullptr, nullptr, nullptr, {0, 100, 100, 1, 1, 0}, 150, 76, &slots);
    EXPECT_TRUE(slots.empty());
}

}  // namespace skeleton_runtime_test
