// Asset tags from game code: assets named by name or by index and kind, tags given as one text or
// an array, exact comparison, clearing that keeps the list, searches by tag, and the refusals of
// a number without its kind, wrong counts and tag arguments of the wrong kind.
#include <string>
#include <vector>

#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RefString.h"
#include "runner/sprites/Sprite_Main.h"
#include "runner/startup/Function_AssetTags.h"
#include "runner/startup/Tags.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/Script_Object_TestSupport.h"

namespace {

// Fixture that calls the tag built-ins by name, the way game code does, against two sprites. Text
// and Texts build the arguments, while Real and List make the call and turn its result into
// something EXPECT_EQ can compare. Each test starts with untagged sprites, because TearDown drops
// both the tags and the sprites.
class AssetTagRows : public ScriptObjectTest {
protected:
    void SetUp() override {
        ScriptObjectTest::SetUp();
        AssetTags_RegisterBuiltins();
        // The order fixes the indices the tests rely on: sprCar is 0 and sprVan is 1.
        for (const char* name : {"sprCar", "sprVan"}) {
            CSprite s;
            s.name = name;
            Sprite_Add(s);
        }
    }
    void TearDown() override {
        for (RValue& v : m_held) RValue_Free(&v);
        Tags_Free();
        Sprite_FreeAll();
        ScriptObjectTest::TearDown();
    }
    // The vector keeps an entry for TearDown to free. The result is returned by value because a
    // later emplace_back may move the entries, which would leave a reference dangling.
    RValue Text(const char* text) {
        m_held.emplace_back(RValue_MakeUndefined());
        RValue_InitString(&m_held.back(), text);
        return m_held.back();
    }
    // Builds an array value element by element, in the order given. An empty list would skip the
    // loop and return undefined, not an empty array.
    RValue Texts(std::vector<RValue> values) {
        m_held.emplace_back(RValue_MakeUndefined());
        for (size_t i = 0; i < values.size(); ++i) RValue_Assign(RValue_ArrayElementForWrite(&m_held.back(), int32_t(i)), &values[i]);
        return m_held.back();
    }
    // Any result that is not a real becomes -99, which can't be mistaken for the 0 or 1 the tests
    // expect.
    double Real(const char* name, std::vector<RValue> values) {
        HeldValue r;
        Call(name, &r.value, std::move(values));
        return RValue_Kind(&r.value) == VALUE_REAL ? r.value.val : -99;
    }
    // An array result as text: reals as numbers, strings as they are.
    std::vector<std::string> List(const char* name, std::vector<RValue> values) {
        HeldValue r;
        Call(name, &r.value, std::move(values));
        // Keeps a refused call, which gives no array, distinct from a search that found nothing,
        // which gives an empty one.
        if (RValue_Kind(&r.value) != VALUE_ARRAY) return {"not an array"};
        std::vector<std::string> out;
        for (int32_t i = 0; i < r.value.pArray->length; ++i) {
            const RValue* e = r.value.pArray->ElementAt(i);
            out.push_back(RValue_Kind(e) == VALUE_STRING ? std::string(ZKGetString(e, 0)) : std::to_string(int(e->val)));
        }
        return out;
    }
    std::vector<RValue> m_held;
};

RValue TagN(double v) { return RValue_MakeReal(v); }
using Names = std::vector<std::string>;

TEST_F(AssetTagRows, AddTestClearAndSearch) {
    EXPECT_EQ(Real("asset_add_tags", {Text("sprCar"), Text("vehicle")}), 1);
    EXPECT_EQ(Real("asset_add_tags", {Text("sprCar"), Text("vehicle")}), 0) << "already there";
    // Index 1 with kind 1 is sprVan. Two tags go on but the answer is 1, so the result says
    // whether something changed, not how many tags were added.
    EXPECT_EQ(Real("asset_add_tags", {TagN(1), Texts({Text("Vehicle"), TagN(5), Text("fast")}), TagN(1)}), 1);
    EXPECT_EQ(List("asset_get_tags", {Text("sprVan")}), (Names{"Vehicle", "fast"})) << "case kept, non-texts skipped";
    EXPECT_EQ(List("asset_get_tags", {TagN(0), TagN(1)}), Names{"vehicle"});

    // sprVan carries "fast" but not "never": asset_has_tags wants all the tags and gives 0,
    // asset_has_any_tag is content with one and gives 1.
    EXPECT_EQ(Real("asset_has_tags", {Text("sprVan"), Texts({Text("fast"), Text("never")})}), 0);
    EXPECT_EQ(Real("asset_has_any_tag", {Text("sprVan"), Texts({Text("fast"), Text("never")})}), 1);
    EXPECT_EQ(Real("asset_has_tags", {Text("sprVan"), Text("vehicle")}), 0) << "comparison is exact";

    // One matching tag is enough here: sprCar has only "vehicle" and sprVan only "fast".
    EXPECT_EQ(List("tag_get_assets", {Texts({Text("vehicle"), Text("fast")})}), (Names{"sprCar", "sprVan"}));
    // Kind -1 doesn't narrow the search to one kind, so sprVan's index 1 is found; kind 0 on the
    // next line leaves sprites out.
    EXPECT_EQ(List("tag_get_asset_ids", {Text("fast"), TagN(-1)}), Names{"1"});
    EXPECT_EQ(List("tag_get_asset_ids", {Text("fast"), TagN(0)}), Names{}) << "no object carries it";

    // One of the two tags being present is enough for 1; the repeat below finds nothing left to
    // remove and gives 0.
    EXPECT_EQ(Real("asset_remove_tags", {Text("sprVan"), Texts({Text("never"), Text("fast")})}), 1);
    EXPECT_EQ(Real("asset_remove_tags", {Text("sprVan"), Text("fast")}), 0);
    EXPECT_EQ(Real("asset_clear_tags", {Text("sprCar")}), 1);
    EXPECT_EQ(Real("asset_clear_tags", {Text("sprCar")}), 1) << "the list stays, empty";
    EXPECT_EQ(List("asset_get_tags", {Text("sprCar")}), Names{});
    EXPECT_EQ(Real("asset_clear_tags", {TagN(7), TagN(1)}), 0) << "never tagged";
    EXPECT_EQ(Real("asset_add_tags", {Text("noSuchAsset"), Text("x")}), 0);
    // An unknown asset name or an untagged index is answered with 0 and raises no error report.
    EXPECT_TRUE(CollectedReports().empty());
}

TEST_F(AssetTagRows, RefusalsLeaveTheDefaultResult) {
    struct Case {
        const char* row;
        std::vector<RValue> args;
        const char* report;
    };
    // The expected text is written out in full because it can't be built from the row name:
    // asset_has_tags reports itself as asset_has_tag(). The first five rows give a number without
    // its kind, the last four a wrong count.
    const std::vector<Case> cases = {
        {"asset_add_tags", {TagN(0), Text("a")}, "asset_add_tags() - asset type argument is required"},
        {"asset_remove_tags", {TagN(0), Text("a")}, "asset_remove_tags() - asset type argument is required"},
        {"asset_has_tags", {TagN(0), Text("a")}, "asset_has_tag() - asset type argument is required"},
        {"asset_has_any_tag", {TagN(0), Text("a")}, "asset_has_any_tag() - asset type argument is required"},
        {"asset_clear_tags", {TagN(0)}, "asset_clear_tags() - asset type argument is required"},
        {"asset_add_tags", {Text("sprCar")}, "asset_add_tags() - wrong number of arguments"},
        {"asset_has_tags", {Text("sprCar"), Text("a"), TagN(1), TagN(1)}, "asset_has_tag() - wrong number of arguments"},
        {"tag_get_asset_ids", {Text("a")}, "tag_get_asset_ids() - wrong number of arguments"},
        {"tag_get_assets", {Text("a"), TagN(1)}, "tag_get_assets() - wrong number of arguments"},
    };
    for (const Case& c : cases) EXPECT_EQ(ReportedBy([&] { Real(c.row, c.args); }), c.report) << c.row;
    EXPECT_EQ(ReportedBy([&] { List("asset_get_tags", {TagN(0)}); }), "asset_get_tags() - asset type argument is required");

    // A tag argument of the wrong kind is announced on standard output, so this case captures that
    // instead of using ReportedBy.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Real("asset_add_tags", {Text("sprCar"), TagN(3)}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "asset_add_tags: parameter 2 should be string or array of strings\n");
    EXPECT_EQ(List("asset_get_tags", {Text("sprCar")}), Names{});
    EXPECT_EQ(Real("asset_add_tags", {TagN(0), Text("a"), TagN(1)}), 1) << "with its kind a number is an index";
}

}  // namespace
