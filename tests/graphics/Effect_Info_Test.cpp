// Effect infos read from JSON texts and from the data file's chunk, and the default infos made
// from a type's name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/graphics/shaders/Effect_Info.h"
#include "tests/runtime/ErrorCapture.h"

namespace {

// Checks with EXPECT, since ASSERT cannot be used in a function that returns a value. A failed
// parse is logged with its text and the caller still gets the info as it stands.
EffectInfo ParsedInfo(const char* json) {
    EffectInfo info;
    EXPECT_TRUE(EffectInfo_ParseJSON(&info, json)) << json;
    return info;
}

// Infos looked up by name and the global reader outlive a single test, so both are dropped
// afterwards. Otherwise an info made or a reader set by one test would answer the lookups of the
// next. The parse tests fill a local info and need no fixture.
class EffectInfoMap : public ::testing::Test {
protected:
    void TearDown() override {
        EffectInfo_ClearAll();
        EffectInfo_SetGlobalReader(nullptr);
    }
};

TEST(EffectInfoParse, KindsAndTargets) {
    struct Case {
        const char* json;
        int32_t kind;
        const char* target;
    };
    // The type is matched by exact case, so "Filter" gives no kind. The target gets "_shader"
    // unless the type is "effect", even when the kind is none.
    const Case cases[] = {
        {R"({"name":"blur","type":"filter"})", EFFECT_INFO_FILTER, "blur_shader"},
        {R"({"name":"ripple","type":"effect"})", EFFECT_INFO_EFFECT, "ripple"},
        {R"({"name":"odd","type":"Filter"})", EFFECT_INFO_NONE, "odd_shader"},
        {R"({"name":"untyped"})", EFFECT_INFO_NONE, "untyped_shader"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EffectInfo info = ParsedInfo(c.json);
        EXPECT_EQ(info.kind, c.kind);
        EXPECT_EQ(info.target, c.target);
    }
    // Valid JSON that is not an object still counts as parsed, but fills in nothing.
    EffectInfo notObject = ParsedInfo("[1, 2]");
    EXPECT_EQ(notObject.kind, EFFECT_INFO_NONE);
    EXPECT_TRUE(notObject.params.empty());
}

TEST(EffectInfoParse, DefaultsFillTheValueCountAndLeaveZerosPastTheList) {
    // The list is accepted under "default" as well as "defaults", and a lone value works for a
    // parameter of one value.
    EffectInfo info = ParsedInfo(R"({"name":"f","type":"filter","parameters":[
        {"name":"colour","type":"float","elements":4,"defaults":[0.5,0.25,1,2]},
        {"name":"strength","type":"float","elements":1,"default":0.75},
        {"name":"pairs","type":"int","elements":2,"arraysize":3,"default":[1,2,3,4]},
        {"name":"on","type":"bool","elements":1,"default":true,"min":0,"max":1},
        {"name":"scale","type":"float","elements":2,"min":[-1,-2,-3],"max":5},
        {"name":"mystery","type":"vec5","elements":1,"default":3}
    ]})");
    ASSERT_EQ(info.params.size(), 6u);
    EXPECT_EQ(info.params[0].defaults, (std::vector<double>{0.5, 0.25, 1, 2}));
    EXPECT_EQ(info.params[1].defaults, (std::vector<double>{0.75}));
    // 2 elements x an array size of 3 make 6 values. The text gives four, so the last two stay 0.
    EXPECT_EQ(info.params[2].ValueCount(), 6);
    EXPECT_EQ(info.params[2].defaults, (std::vector<double>{1, 2, 3, 4, 0, 0}));
    EXPECT_EQ(info.params[3].type, EFFECT_PARAM_BOOL);
    EXPECT_EQ(info.params[3].defaults, (std::vector<double>{1}));
    EXPECT_EQ(info.params[3].min, (std::vector<double>{0})) << "limits of a bool keep zeros";
    EXPECT_EQ(info.params[3].max, (std::vector<double>{0}));
    EXPECT_EQ(info.params[4].min, (std::vector<double>{-1, -2})) << "cut to the value count";
    EXPECT_FALSE(info.params[4].hasMax) << "a scalar limit only for one value";
    // An unknown type keeps its place in the list, which is why six parameters are counted above.
    EXPECT_EQ(info.params[5].type, EFFECT_PARAM_NONE);
}

TEST(EffectInfoParse, SamplerOptions) {
    // An unknown word such as "wobble" is passed over without losing the options beside it.
    EffectInfo info = ParsedInfo(R"({"name":"f","type":"filter","parameters":[
        {"name":"a","type":"sampler","elements":1,"default":"spr_noise","options":"repeat|filter"},
        {"name":"b","type":"sampler","elements":1,"options":"filter|wobble"},
        {"name":"c","type":"float","elements":1,"options":"repeat|filter"}
    ]})");
    ASSERT_EQ(info.params.size(), 3u);
    EXPECT_TRUE(info.params[0].repeat);
    EXPECT_TRUE(info.params[0].filter);
    EXPECT_EQ(info.params[0].samplerDefaults, (std::vector<std::string>{"spr_noise"}));
    EXPECT_FALSE(info.params[1].repeat);
    EXPECT_TRUE(info.params[1].filter);
    EXPECT_FALSE(info.params[2].repeat || info.params[2].filter) << "options are for samplers only";
}

TEST(EffectInfoParse, MalformedAndOversizedParametersAreSkipped) {
    // The bare 7 is no object, and 100000 x 100000 is 10,000,000,000 values, which 32 bits would
    // wrap to a plausible 1,410,065,408. Both are dropped and the parameters after them are still
    // read, so "b" moves up to index 1.
    EffectInfo info = ParsedInfo(R"({"name":"f","type":"filter","parameters":[
        {"name":"a","type":"float","elements":1}, 7,
        {"name":"huge","type":"float","elements":100000,"arraysize":100000,"default":[1]},
        {"name":"b","type":"int","elements":1}
    ]})");
    ASSERT_EQ(info.params.size(), 2u);
    EXPECT_EQ(info.params[0].name, "a");
    EXPECT_EQ(info.params[1].name, "b");
}

TEST(EffectInfoParse, BrokenJsonIsReportedAndLeavesTheInfo) {
    EffectInfo info;
    info.name = "kept";
    // The text stops after the colon. The name set beforehand shows that a failed parse does not
    // overwrite the caller's info.
    const std::string message = ReportedBy([&] { EffectInfo_ParseJSON(&info, R"({"name": )"); });
    EXPECT_EQ(message, "JSON parse error");
    EXPECT_EQ(info.name, "kept");
}

TEST_F(EffectInfoMap, DefaultInfosFollowTheNamePrefix) {
    struct Case {
        const char* name;
        int32_t kind;
        const char* target;
    };
    // Without an effect prefix the default is a filter, even for "plain", whereas a parsed text
    // with no type gets no kind.
    const Case cases[] = {
        {"effect_rain", EFFECT_INFO_EFFECT, "effect_rain"},
        {"_effect_rain", EFFECT_INFO_EFFECT, "_effect_rain"},
        {"filter_blur", EFFECT_INFO_FILTER, "filter_blur_shader"},
        {"plain", EFFECT_INFO_FILTER, "plain_shader"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EffectInfo* info = EffectInfo_Get(c.name);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->kind, c.kind);
        EXPECT_EQ(info->target, c.target);
        EXPECT_EQ(info->name, c.name);
        // Compares addresses, so a second info with equal contents would fail here.
        EXPECT_EQ(EffectInfo_Get(c.name), info) << "made once, then found";
    }
}

TEST_F(EffectInfoMap, AGlobalInfoTextIsUsedBeforeTheDefault) {
    // The reader is asked for the type's name with "_info" added, and returns false for a variable
    // it does not have.
    EffectInfo_SetGlobalReader([](const char* variable, std::string* text) {
        if (std::strcmp(variable, "effect_glow_info") != 0) return false;
        *text = R"({"name":"glow","type":"filter","parameters":[{"name":"k","type":"float","elements":1}]})";
        return true;
    });
    const EffectInfo* info = EffectInfo_Get("effect_glow");
    // The text wins over the prefix: the default for "effect_glow" would be an effect with the
    // target "effect_glow".
    EXPECT_EQ(info->kind, EFFECT_INFO_FILTER);
    EXPECT_EQ(info->target, "glow_shader");
    EXPECT_EQ(info->params.size(), 1u);
}

// A data file image: the chunk's entries point at texts elsewhere in the file.
struct FxImage {
    std::vector<uint8_t> bytes;
    // Returns an offset, which stays valid when the vector grows and moves its bytes. The closing
    // zero is stored too, as the end of the text.
    uint32_t Text(const char* text) {
        const uint32_t at = uint32_t(bytes.size());
        bytes.insert(bytes.end(), text, text + std::strlen(text) + 1);
        return at;
    }
    // Appends the word low byte first, with no padding, so words may land on odd offsets.
    uint32_t Word(uint32_t w) {
        const uint32_t at = uint32_t(bytes.size());
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(w >> (8 * i)));
        return at;
    }
};

TEST_F(EffectInfoMap, TheChunkAddsEveryEntryAndRefusesOffsetsOutsideTheFile) {
    FxImage image;
    // Keeps offset 0 free, so the name starts at 4.
    image.Word(0);
    const uint32_t name = image.Text("wave");
    const uint32_t text = image.Text(R"({"name":"wave","type":"filter"})");
    // An entry is two words, the offsets of the name and of the text, so the second must be
    // appended straight after the first.
    const uint32_t entry = image.Word(name);
    image.Word(text);
    // A first word of 0, a count of 1, then one file offset per entry, all low byte first.
    std::vector<uint8_t> chunk = {0, 0, 0, 0, 1, 0, 0, 0};
    for (int i = 0; i < 4; ++i) chunk.push_back(uint8_t(entry >> (8 * i)));
    EXPECT_TRUE(EffectInfo_Load(chunk.data(), uint32_t(chunk.size()), image.bytes.data(), image.bytes.size()));
    ASSERT_NE(EffectInfo_Find("wave"), nullptr);
    EXPECT_EQ(EffectInfo_Find("wave")->target, "wave_shader");

    struct Bad {
        const char* what;
        std::vector<uint8_t> chunk;
    };
    // The image is 49 bytes long. Offset 0xfff0 lies far past it, while size - 2 = 47 starts
    // inside but leaves only 2 of the entry's 8 bytes. That offset is written as a single byte, so
    // the image must stay under 256 bytes.
    const Bad bad[] = {
        {"count past the chunk", {0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0}},
        {"negative count", {0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}},
        {"entry past the file", {0, 0, 0, 0, 1, 0, 0, 0, 0xf0, 0xff, 0, 0}},
        {"entry in the last bytes", {0, 0, 0, 0, 1, 0, 0, 0, uint8_t(image.bytes.size() - 2), 0, 0, 0}},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        // Removes the "wave" loaded above, which would otherwise still be found after a refused
        // chunk.
        EffectInfo_ClearAll();
        const std::string message = ReportedBy([&] {
            EffectInfo_Load(b.chunk.data(), uint32_t(b.chunk.size()), image.bytes.data(), image.bytes.size());
        });
        EXPECT_EQ(EffectInfo_Find("wave"), nullptr);
        EXPECT_NE(message.find("Effect info chunk"), std::string::npos) << message;
    }
}

}  // namespace
