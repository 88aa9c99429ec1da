// The headers of asset indices the writer makes from the games' manifests (content/Game_Assets.h,
// content/Demo_Assets.h), which the game's code, the debug tools and these tests name assets by:
// each row names the asset the data file holds at its index, in the file the build wrote and in
// every build of the game that reads more manifests after the game's own; and the writer refuses a
// manifest whose names no header could hold.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "content/Demo_Assets.h"
#include "content/Game_Assets.h"
#include "runner/input/Window_Main.h"
#include "runner/sequences/Resource_Lookup.h"
#include "runner/startup/Run_Loop.h"
#include "tests/game/Content_TestSupport.h"
#include "tests/startup/Startup_TestSupport.h"

// Named: the game's own sources share this target's unity batches.
namespace game_assets_test {

// The runner's kind of each of the header's kind words.
const std::map<std::string, int32_t> RUNNER_KINDS = {
    {"sprite", ASSET_SPRITE},     {"object", ASSET_OBJECT},     {"room", ASSET_ROOM},       {"sound", ASSET_SOUND},
    {"font", ASSET_FONT},         {"curve", ASSET_ANIMCURVE},   {"shader", ASSET_SHADER},   {"path", ASSET_PATH},
    {"timeline", ASSET_TIMELINE}, {"sequence", ASSET_SEQUENCE}, {"tileset", ASSET_TILESET},
};

struct Row {
    std::string kind, name;
    int32_t index;
};
template <typename Rows>
std::vector<Row> RowsOf(const Rows& rows) {
    std::vector<Row> out;
    for (const auto& r : rows) out.push_back({r.kind, r.name, r.index});
    return out;
}

// The name the description gives the asset of that kind at that index; empty when there is none.
std::string NameIn(const DataFileDesc& d, const std::string& kind, int32_t index) {
    auto at = [index](const auto& assets) -> std::string {
        return index >= 0 && size_t(index) < assets.size() ? assets[size_t(index)].name : "";
    };
    if (kind == "sprite") return at(d.sprites);
    if (kind == "object") return at(d.objects);
    if (kind == "room") return at(d.rooms);
    if (kind == "sound") return at(d.sounds);
    if (kind == "font") return at(d.fonts);
    if (kind == "curve") return at(d.curves);
    if (kind == "shader") return at(d.shaders);
    if (kind == "path") return at(d.paths);
    if (kind == "timeline") return at(d.timelines);
    if (kind == "sequence") return at(d.sequences);
    if (kind == "tileset") return at(d.backgrounds);
    return "";
}

// Each row's asset in the data file the runner has loaded, and, per kind, nothing after the last
// row: the header holds every asset of the file. What differs, one line each.
std::vector<std::string> RowsNotLoaded(const std::vector<Row>& rows) {
    std::vector<std::string> wrong;
    std::map<std::string, int32_t> last;
    for (const Row& r : rows) {
        const char* name = Asset_GetName(r.index, RUNNER_KINDS.at(r.kind));
        if (name == nullptr || r.name != name)
            wrong.push_back(r.kind + " " + std::to_string(r.index) + " is " + (name != nullptr ? name : "nothing") +
                            ", not " + r.name);
        last[r.kind] = std::max(last.count(r.kind) ? last[r.kind] : -1, r.index);
    }
    // The runner adds objects of its own after the file's ("__ZKInternalObject__<index>").
    for (const auto& [kind, index] : last)
        if (const char* more = Asset_GetName(index + 1, RUNNER_KINDS.at(kind));
            more != nullptr && std::string_view(more).rfind("__ZKInternalObject__", 0) != 0)
            wrong.push_back(kind + " " + std::to_string(index + 1) + " (" + more + ") has no row");
    return wrong;
}

std::vector<Row> g_rows;
std::vector<std::string> g_wrong;
bool g_checked = false;

// In the first frame, while the game holds its assets; the test reads what was found once the
// pass is over (its output is captured while it runs).
void CheckAndClose() {
    if (!g_checked) g_wrong = RowsNotLoaded(g_rows);
    g_checked = true;
    Window_Inject(window::Event{window::EventKind::Close});
}

class AssetHeaderFile : public PassFixture {
protected:
    void SetUp() override {
        PassFixture::SetUp();
        g_checked = false;
        g_wrong.clear();
        Run_FrameHooks().draw = CheckAndClose;
    }
};

TEST_F(AssetHeaderFile, TheGamesDataFileHoldsEachRowsAssetAtItsIndex) {
    g_rows = RowsOf(asset::table::ROWS);
    ASSERT_EQ(Run("-game " QN_GAME_DATA), CLOSED_WINDOW) << output;
    EXPECT_TRUE(g_checked);
    EXPECT_EQ(g_wrong, std::vector<std::string>{});
}

TEST_F(AssetHeaderFile, TheDemosDataFileHoldsEachRowsAssetAtItsIndex) {
    g_rows = RowsOf(demo_asset::table::ROWS);
    ASSERT_EQ(Run("-game " QN_BINARY_DIR "/demo.win"), CLOSED_WINDOW) << output;
    EXPECT_TRUE(g_checked);
    EXPECT_EQ(g_wrong, std::vector<std::string>{});
}

// The debug build and the drive room read their manifests after the game's: what they add comes
// after the game's assets, which keep the indices the header gives them.
TEST(AssetHeader, EveryBuildOfTheGameKeepsTheHeadersIndices) {
    for (const char* more : {"", "debug.manifest", "drive.manifest"}) {
        DataFileDesc d;
        std::string error;
        const std::string text = ContentText("game.manifest") + (*more != '\0' ? ContentText(more) : "");
        ASSERT_TRUE(ParseGameManifest(text, &d, &error)) << more << ": " << error;
        for (const Row& r : RowsOf(asset::table::ROWS))
            EXPECT_EQ(NameIn(d, r.kind, r.index), r.name) << more << ": " << r.kind << " " << r.index;
    }
}

template <typename T>
T Named(const std::string& name) {
    T asset;
    asset.name = name;
    return asset;
}

// What the writer makes of a small description: one constant per named asset in the kinds' order,
// an empty slot skipped but counted, and the rows.
TEST(AssetHeader, TheWriterNamesEachAssetByItsIndex) {
    DataFileDesc d;
    d.gameName = "tiny";
    d.sprites = {Named<DataFileSprite>("sprA"), Named<DataFileSprite>("sprB")};
    d.objects = {Named<DataFileObject>("objA")};
    d.fonts = {Named<DataFileFont>(""), Named<DataFileFont>("fntB")};
    d.fonts[0].empty = true;
    d.rooms = {Named<DataFileRoom>("rmA")};
    std::string header, error;
    ASSERT_TRUE(DataFile_AssetHeader(d, "tiny_asset", &header, &error)) << error;
    for (const char* line :
         {"namespace tiny_asset {", "inline constexpr int32_t sprA = 0;", "inline constexpr int32_t sprB = 1;",
          "inline constexpr int32_t objA = 0;", "inline constexpr int32_t rmA = 0;",
          "inline constexpr int32_t fntB = 1;", "{\"font\", \"fntB\", ::tiny_asset::fntB},"})
        EXPECT_NE(header.find(line), std::string::npos) << line << "\n" << header;
    EXPECT_LT(header.find("sprB"), header.find("objA")) << "sprites come first";
    EXPECT_LT(header.find("rmA"), header.find("fntB")) << "rooms before fonts";
}

// Names no header could hold are refused with the name in the reason, and nothing is written.
TEST(AssetHeader, TheWriterRefusesNamesNoConstantCanTake) {
    const struct {
        const char* label;
        std::vector<std::string> sprites, objects;
        std::string space;
        const char* reason;
    } cases[] = {
        {"one name for two kinds",
         {"thing"},
         {"thing"},
         "asset",
         "the name thing names two assets (sprite and object)"},
        {"not an identifier", {"spr-a"}, {}, "asset", "sprite spr-a has a name"},
        {"a leading digit", {}, {"2obj"}, "asset", "object 2obj has a name"},
        {"a keyword", {"delete"}, {}, "asset", "sprite delete has a name"},
        {"the rows' namespace", {}, {"table"}, "asset", "object table has a name"},
        {"a bad namespace", {"sprA"}, {}, "my-assets", "namespace my-assets"},
    };
    for (const auto& c : cases) {
        DataFileDesc d;
        for (const std::string& s : c.sprites) d.sprites.push_back(Named<DataFileSprite>(s));
        for (const std::string& o : c.objects) d.objects.push_back(Named<DataFileObject>(o));
        std::string header, error;
        EXPECT_FALSE(DataFile_AssetHeader(d, c.space, &header, &error)) << c.label;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.label << ": " << error;
        EXPECT_TRUE(header.empty()) << c.label;
    }
}

}  // namespace game_assets_test
