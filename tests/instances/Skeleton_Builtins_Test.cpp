// The skeleton built-ins called by name as game code calls them, on an instance drawing the test
// skeleton of the sprite tests (animations "bend", "pose_a", "pose_b" of one second, "bend" with
// the event "step" at half a second; skins "default" and "red"; a bounding box in slot "hit").
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/instances/Function_Skeleton.h"
#include "runner/instances/Instance_Class.h"
#include "runner/library/ds/Ds_Core.h"
#include "runner/library/ds/Ds_List.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/library/ds/Function_Ds.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"
#include "runner/sprites/Skeleton_Instance.h"
#include "tests/instances/Instance_Query_TestSupport.h"
#include "tests/instances/Object_Game_TestSupport.h"
#include "tests/sprites/Skeleton_TestData.h"

namespace skeleton_builtins_test {

// These are positions in the lists Game() fills, so they have to change together with the order of
// d.objects and d.sprites. The hero's sprite is 0.
constexpr int32_t OBJ_HERO = 0, OBJ_BOX = 1, SPR_BOX = 1;

// Two objects, one drawing a skeleton and one drawing an ordinary sprite, so that the tests can
// call the same built-in on an instance with a skeleton record and on one without.
DataFileDesc Game() {
    DataFileDesc d;
    d.gameName = "skeleton_builtins";
    DataFileSprite hero = query_test::Sprite("spr_hero", 1, 1, 1, 0, 0);
    hero.kind = 2;
    hero.headerVersion = 3;
    // The hero's picture comes from the skeleton's json, atlas and page image, so the ordinary
    // frame made by the helper is taken out.
    hero.frames.clear();
    hero.skeleton.json = skeleton_test::SKELETON;
    hero.skeleton.atlas = skeleton_test::ATLAS;
    // The page has to be a real PNG of the size stated beside it, 64 by 64; its content, a single
    // value throughout, plays no part in the tests.
    const std::vector<uint32_t> pixels(64 * 64, 0xFFFFFFFFu);
    hero.skeleton.pages = {{64, 64, DataFile_EncodePng(pixels.data(), 64, 64)}};
    DataFileSprite box = query_test::Sprite("spr_box", 8, 8, 1, 0, 0);
    d.pages.push_back(DataFilePage{8, 8, {}});
    d.pageItems = {0};
    box.frames = {0};  // on a page, so that it can become an attachment
    d.sprites = {hero, box};
    DataFileObject heroObject, boxObject;
    heroObject.name = "obj_hero", heroObject.sprite = 0;
    boxObject.name = "obj_box", boxObject.sprite = SPR_BOX;
    d.objects = {heroObject, boxObject};
    DataFileRoom room;
    room.name = "rm_only";
    d.rooms = {room};
    return d;
}

RValue R(double d) { return RValue_MakeReal(d); }
// InitString needs a valid value to write into, hence the undefined start. Invoke frees its
// arguments after the call.
RValue S(const char* text) {
    RValue v = RValue_MakeUndefined();
    RValue_InitString(&v, text);
    return v;
}

// What a call must answer: a real, a string, a bool, or an array of reals and strings (its
// elements written as text, reals in %g).
struct Answer {
    // The kind decides which field is compared. Truth shares the field real with Real, as 1 or 0,
    // but stays a kind of its own so that a bool true is not accepted where the real 1 is
    // expected.
    enum Kind { Real, Text, Truth, Elements } kind;
    double real = 0;
    std::string text;
    std::vector<std::string> elements;
};
Answer Is(double d) { return {Answer::Real, d, "", {}}; }
Answer Says(const char* text) { return {Answer::Text, 0, text, {}}; }
Answer Truth(bool b) { return {Answer::Truth, b ? 1.0 : 0.0, "", {}}; }
Answer Array(std::vector<std::string> elements) { return {Answer::Elements, 0, "", std::move(elements)}; }

// With %g a whole number has no decimal point, so the real 15 is written "15" and the expected
// elements can be plain text.
std::string Text(const RValue* v) {
    if (RValue_Kind(v) == VALUE_STRING) return ZKGetString(v, 0);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v->val);
    return buffer;
}

struct Call {
    const char* name;
    std::vector<RValue> args;
    Answer answer;
};

class SkeletonBuiltins : public ObjectGameFixture {
protected:
    // The data structure built-ins are registered too, because the bone and list tests create
    // their maps and lists by name, as game code would.
    void SetUp() override {
        ObjectGameFixture::SetUp();
        ASSERT_TRUE(Load(Game())) << output;
        Skeleton_RegisterBuiltins();
        Ds_RegisterBuiltins();
        m_hero = Make(OBJ_HERO);
        m_hero->SetPosition(100, 100);
    }
    // Results are kept until here because strings and arrays are read after the call that made
    // them. They are freed before the base fixture takes its state down.
    void TearDown() override {
        for (RValue& v : m_held) RValue_Free(&v);
        ObjectGameFixture::TearDown();
    }
    // Goes from name to id to handler, as a lookup by name does, and starts with an undefined
    // result. An unknown name fails the test but does not crash it: the handler stays null and the
    // result undefined. The arguments are freed here, the result in TearDown.
    RValue Invoke(const char* name, std::vector<RValue> args, CInstance* self) {
        int32_t id = -1;
        EXPECT_TRUE(Function_FindId(name, &id)) << name;
        BuiltinHandler handler = nullptr;
        Function_GetRow(id, nullptr, &handler, nullptr);
        RValue result = RValue_MakeUndefined();
        if (handler != nullptr) handler(&result, self, nullptr, int32_t(args.size()), args.empty() ? nullptr : args.data());
        for (RValue& v : args) RValue_Free(&v);
        m_held.push_back(result);
        return result;
    }
    // The calls run in order on the same instance, so a row can check what the row before it
    // changed. The name is printed on failure to tell the rows apart.
    void Run(const std::vector<Call>& calls, CInstance* self) {
        for (const Call& c : calls) {
            const RValue got = Invoke(c.name, c.args, self);
            const Answer& a = c.answer;
            switch (a.kind) {
                case Answer::Real:
                    EXPECT_EQ(RValue_Kind(&got), VALUE_REAL) << c.name;
                    EXPECT_DOUBLE_EQ(got.val, a.real) << c.name;
                    break;
                case Answer::Text:
                    EXPECT_EQ(Text(&got), a.text) << c.name;
                    break;
                case Answer::Truth:
                    EXPECT_EQ(RValue_Kind(&got), VALUE_BOOL) << c.name;
                    EXPECT_EQ(got.val, a.real) << c.name;
                    break;
                case Answer::Elements: {
                    // An assertion, not an expectation: the lines below read pArray, which holds
                    // an array just when the kind says so.
                    ASSERT_EQ(RValue_Kind(&got), VALUE_ARRAY) << c.name;
                    std::vector<std::string> elements;
                    for (int32_t i = 0; i < got.pArray->Length(); ++i) elements.push_back(Text(got.pArray->ElementAt(i)));
                    EXPECT_EQ(elements, a.elements) << c.name;
                    break;
                }
            }
        }
    }
    CInstance* m_hero = nullptr;
    std::vector<RValue> m_held;
};

// One second is 30 frames, so frame 15 is position 0.5. Positions wrap around: 1.25 becomes 0.25,
// which is 7.5 and reads as frame 7, and -0.25 becomes 0.75, which is 22.5 and reads as 22. The
// event at half a second gives frame 15, and an unknown event gives the single element -1.
TEST_F(SkeletonBuiltins, AnimationsMixesTimesAndEventsByName) {
    Run({
            {"skeleton_animation_get", {}, Says("bend")},
            {"skeleton_animation_get_duration", {S("bend")}, Is(1)},
            {"skeleton_animation_get_frames", {S("bend")}, Is(30)},
            {"skeleton_animation_set_frame", {R(0), R(15)}, Is(0)},
            {"skeleton_animation_get_frame", {R(0)}, Is(15)},
            {"skeleton_animation_get_position", {R(0)}, Is(0.5)},
            {"skeleton_animation_set_position", {R(0), R(1.25)}, Is(0)},
            {"skeleton_animation_get_frame", {R(0)}, Is(7)},
            {"skeleton_animation_set_position", {R(0), R(-0.25)}, Is(0)},
            {"skeleton_animation_get_frame", {R(0)}, Is(22)},
            {"skeleton_animation_is_looping", {R(0)}, Truth(true)},
            {"skeleton_animation_is_finished", {R(0)}, Truth(false)},
            {"skeleton_animation_mix", {S("bend"), S("pose_a"), R(0.5)}, Is(1)},
            {"skeleton_animation_set", {S("pose_a"), R(0)}, Is(1)},
            {"skeleton_animation_get_ext", {R(0)}, Says("pose_a")},
            {"skeleton_animation_is_looping", {R(0)}, Truth(false)},
            {"skeleton_animation_set_ext", {S("pose_b"), R(1)}, Is(1)},
            {"skeleton_animation_get_ext", {R(1)}, Says("pose_b")},
            {"skeleton_animation_clear", {R(1)}, Is(0)},
            {"skeleton_animation_get_ext", {R(1)}, Says("")},
            {"skeleton_animation_get_event_frames", {S("bend"), S("step")}, Array({"15"})},
            {"skeleton_animation_get_event_frames", {S("bend"), S("jump")}, Array({"-1"})},
        },
        m_hero);
    // A value other than 0, so that the reset to the first frame can be seen.
    m_hero->image_index = 9;
    // A name the skeleton lacks still answers 1 and starts the frames again.
    Run({{"skeleton_animation_set", {S("missing")}, Is(1)}}, m_hero);
    EXPECT_EQ(m_hero->image_index, 0);
}

// Colour and alpha are set in one call but read apart: the colour comes back with its top byte at
// 0xFF although the alpha is 0.5. The skeleton has one bounding box, so index 1 is past the end
// and gives a count of 0 with an empty name.
TEST_F(SkeletonBuiltins, SkinsAttachmentsSlotsAndBoundsByName) {
    Run({
            {"skeleton_skin_get", {}, Says("default")},
            {"skeleton_skin_set", {S("red")}, Is(1)},
            {"skeleton_skin_get", {}, Says("red")},
            {"skeleton_attachment_get", {S("cloth")}, Says("cloth")},
            {"skeleton_attachment_set", {S("cloth"), R(-1)}, Is(1)},  // no such sprite: the slot is cleared
            {"skeleton_attachment_get", {S("cloth")}, Says("")},
            {"skeleton_attachment_set", {S("cloth"), S("cloth")}, Is(1)},
            {"skeleton_attachment_get", {S("cloth")}, Says("cloth")},
            {"skeleton_slot_colour_set", {S("body"), R(0x0000FF), R(0.5)}, Is(1)},
            {"skeleton_slot_color_get", {S("body")}, Is(0xFF0000FF)},  // red, the alpha byte opaque
            {"skeleton_slot_alpha_get", {S("body")}, Is(0.5)},
            {"skeleton_get_num_bounds", {}, Is(1)},
            {"skeleton_get_bounds", {R(1)}, Array({"0", ""})},
            {"skeleton_collision_draw_set", {R(1)}, Is(1)},
        },
        m_hero);
    EXPECT_TRUE(m_hero->GetSkeletonInstance()->drawCollision);
    // A skin object is set as itself and answers -1.
    RValue names = RValue_MakeUndefined();
    // The array is made with one real as a placeholder, which is then replaced by the skin name,
    // so the built-in receives a list of one string.
    RValue_CreateRealArray(&names, 1, std::vector<double>{0}.data());
    RValue_InitString(names.pArray->ElementAt(0), "red");
    const RValue skin = Invoke("skeleton_skin_create", {S("mixed"), names}, m_hero);
    ASSERT_EQ(RValue_Kind(&skin), VALUE_OBJECT);
    Run({{"skeleton_skin_set", {skin}, Is(-1)}, {"skeleton_skin_get", {}, Says("mixed")}}, m_hero);
    const RValue bounds = Invoke("skeleton_get_bounds", {R(0)}, m_hero);
    ASSERT_EQ(RValue_Kind(&bounds), VALUE_ARRAY);
    // The count, the name and four corners of two coordinates make 2 + 4 * 2 = 10 elements.
    ASSERT_EQ(bounds.pArray->Length(), 10) << "four corners after the count and the name";
    EXPECT_EQ(Text(bounds.pArray->ElementAt(1)), "hitbox");
}

// A sprite frame becomes an attachment once; the second call finds it by the sprite's name.
TEST_F(SkeletonBuiltins, ASpriteAttachmentIsMadeOnceAndFoundByItsName) {
    Run({{"skeleton_attachment_set", {S("body"), R(SPR_BOX)}, Is(1)},
         {"skeleton_attachment_get", {S("body")}, Says("spr_box")},
         {"skeleton_attachment_set", {S("body"), R(SPR_BOX)}, Is(1)}},
        m_hero);
    // Two calls set the same sprite, yet one attachment exists, so repeating the call on each step
    // of a game does not pile them up.
    EXPECT_EQ(m_hero->GetSkeletonInstance()->createdAttachments.size(), 1u);
    Run({{"skeleton_attachment_create", {S("boxed"), R(SPR_BOX), R(0), R(1), R(2), R(1), R(1), R(0)}, Is(1)},
         {"skeleton_attachment_create", {S("none"), R(0), R(0), R(1), R(2), R(1), R(1), R(0)}, Is(-1)}},
        m_hero);
    // The new name "boxed" adds a second attachment although the sprite is the same. The call for
    // sprite 0, the skeleton itself, is refused with -1 and adds nothing.
    EXPECT_EQ(m_hero->GetSkeletonInstance()->createdAttachments.size(), 2u);
}

// Two maps are used so that the angle read back must come from the skeleton and not from the map
// that set it. The input map holds the angle alone, so the other keys may be left out. A bone that
// does not exist answers 0 instead of 1.
TEST_F(SkeletonBuiltins, BoneStateIsReadAndWrittenThroughMaps) {
    const RValue map = Invoke("ds_map_create", {}, m_hero);
    const RValue read = Invoke("ds_map_create", {}, m_hero);
    Invoke("ds_map_add", {R(map.val), S("angle"), R(45)}, m_hero);
    Run({{"skeleton_bone_state_set", {S("arm"), R(map.val)}, Is(1)},
         {"skeleton_bone_state_get", {S("arm"), R(read.val)}, Is(1)},
         {"ds_map_find_value", {R(read.val), S("angle")}, Is(45)},
         {"skeleton_bone_data_get", {S("hand"), R(read.val)}, Is(1)},
         {"ds_map_find_value", {R(read.val), S("parent")}, Says("arm")},
         {"ds_map_find_value", {R(read.val), S("xscale")}, Is(2)},
         {"skeleton_bone_state_get", {S("tail"), R(read.val)}, Is(0)}},
        m_hero);
}

// These built-ins answer -1 even on success, so the test looks at the list to see whether the call
// worked.
TEST_F(SkeletonBuiltins, SpriteListsNameTheSkeletonsPartsAndRefuseOtherSprites) {
    const RValue list = Invoke("ds_list_create", {}, m_hero);
    Run({{"skeleton_animation_list", {R(0), R(list.val)}, Is(-1)},
         {"ds_list_size", {R(list.val)}, Is(3)},
         {"ds_list_find_value", {R(list.val), R(2)}, Says("pose_b")},
         {"skeleton_slot_list", {R(0), R(list.val)}, Is(-1)},
         {"ds_list_size", {R(list.val)}, Is(6)}},
        m_hero);
    ExpectError("skeleton_bone_list: Sprite is not a Skeleton");
    ExpectError("Data structure with index does not exist.");
    // The answer is the same -1 as on success; the refusal shows in the error and in the list,
    // which still has its 6 entries.
    Run({{"skeleton_bone_list", {R(SPR_BOX), R(list.val)}, Is(-1)}, {"ds_list_size", {R(list.val)}, Is(6)}}, m_hero);
    // The reporter keeps its first error until reset, so without this the second expected error,
    // for the missing list 999, would not be reported.
    ResetErrorReporting();
    Run({{"skeleton_skin_list", {R(0), R(999)}, Is(-1)}}, m_hero);
}

// draw_skeleton lends the caller's record only when the caller's sprite is the one drawn.
TEST_F(SkeletonBuiltins, DrawSkeletonChangesOnlyTheRecordOfAnInstanceDrawingItsOwnSprite) {
    auto draw = [](const char* animation, const char* skin) {
        return Call{"draw_skeleton", {R(0), S(animation), S(skin), R(0), R(10), R(10), R(1), R(1), R(0), R(0xFFFFFF), R(1)},
                    Is(-1)};
    };
    Run({draw("pose_b", "red"), {"skeleton_animation_get", {}, Says("pose_b")}, {"skeleton_skin_get", {}, Says("red")}},
        m_hero);
    CInstance* box = Make(OBJ_BOX);
    // The box draws sprite 0 while its own sprite is 1, so this drawing must leave no trace: the
    // hero keeps the animation and skin of its own call, and the box gains no record.
    Run({draw("bend", "default")}, box);
    Run({{"skeleton_animation_get", {}, Says("pose_b")}, {"skeleton_skin_get", {}, Says("red")}}, m_hero);
    EXPECT_EQ(box->GetSkeletonInstance(), nullptr);
}

// An instance whose sprite is not a skeleton has no record: each built-in gives its own answer.
TEST_F(SkeletonBuiltins, WithoutARecordEachBuiltinAnswersItsNeutralValue) {
    CInstance* box = Make(OBJ_BOX);
    // The neutral values differ from one built-in to the next and have to be kept one by one:
    // skeleton_animation_set answers 0 where its _ext form answers -1, a name is empty, and the
    // array answers keep their usual shape.
    Run({{"skeleton_animation_set", {S("bend")}, Is(0)},
         {"skeleton_animation_set_ext", {S("bend"), R(0)}, Is(-1)},
         {"skeleton_animation_get", {}, Says("")},
         {"skeleton_animation_get_frame", {R(0)}, Is(-1)},
         {"skeleton_animation_get_position", {R(0)}, Is(-1)},
         {"skeleton_skin_set", {S("red")}, Is(-1)},
         {"skeleton_get_minmax", {}, Array({"0", "0", "0", "0"})},
         {"skeleton_get_bounds", {R(0)}, Array({"0", ""})},
         {"skeleton_animation_get_event_frames", {S("bend"), S("step")}, Array({"-1"})}},
        box);
    // Asking must not create a record as a side effect, or the instance would be taken for a
    // skeleton afterwards.
    EXPECT_EQ(box->GetSkeletonInstance(), nullptr);
}

}  // namespace skeleton_builtins_test
