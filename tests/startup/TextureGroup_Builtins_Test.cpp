// The texture page and group built-ins over a writer-made data file: what a group lists, loading
// queued in the background and its status, groups that cannot be unloaded, residency of a group
// and of a page, the loader's mode and the texture log level.
#include "tests/graphics/Texture_TestSupport.h"

#include "runner/graphics/Debug_Timing.h"
#include "runner/graphics/textures/Device_Texture.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/errors/ErrorDialog.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RefString.h"
#include "runner/startup/Function_TextureGroup.h"
#include "runner/startup/Options.h"

using graphics_test::Pattern;
using graphics_test::TextureFixture;

namespace {

// Indexes into the page list SetUp builds, in the same order: 0, 1 and 2. The tests hand them to
// the built-ins as page numbers, so the two must change together.
enum TgPage { TG_FALLBACK, TG_TOWN_A, TG_TOWN_B };

// Texts of the errors shown, in order, as caught by the handler SetUp installs.
std::vector<std::string> g_textureReports;

class TextureGroupRows : public TextureFixture {
protected:
    void SetUp() override {
        TextureFixture::SetUp();
        StartRecording();
        // The table is emptied first, so Call finds just the functions registered on the next
        // line.
        Function_FreeTable();
        TextureGroup_RegisterBuiltins();
        g_textureReports.clear();
        // Answering "ignore" lets the built-in go on after an error, so a test can check both its
        // result and the report.
        ErrorDialog_SetHandler([](const ErrorDialogRecord* record) {
            g_textureReports.push_back(record->text != nullptr ? record->text : "");
            return int(ERROR_DIALOG_IGNORE);
        });
        DataFileDesc d;
        DataFileTextures& t = d.textures;
        DataFileTexturePage fallback;
        fallback.width = fallback.height = 4;
        // The fallback page carries its image inside the data file. The two town pages carry none,
        // only a size and a file number, and their images come from separate files.
        fallback.data = DataFile_EncodeQoi(m_fallback.data(), 4, 4, false);
        DataFileTexturePage a, b;
        a.width = 6, a.height = 5, a.fileNumber = 0;
        b.width = 3, b.height = 3, b.fileNumber = 1;
        t.pages = {fallback, a, b};
        DataFileTextureGroup inFile, town;
        // Load type 0 marks the group whose page is in the data file, which cannot be unloaded;
        // town below has type 1 and comes from its folder.
        inFile.name = "__ZK__fallback", inFile.directory = "", inFile.extension = ".zktex", inFile.loadType = 0;
        inFile.pages = {TG_FALLBACK};
        // A page's file is found from directory, group name, file number and extension: town with
        // file number 0 gives pages/town_0.zktex, the name written below.
        town.name = "town", town.directory = "pages", town.extension = ".zktex", town.loadType = 1;
        town.pages = {TG_TOWN_A, TG_TOWN_B};
        t.groups = {inFile, town};
        // The item covers the whole 4 by 4 fallback page.
        DataFilePageItem item;
        item.sourceWidth = item.targetWidth = item.boundingWidth = 4;
        item.sourceHeight = item.targetHeight = item.boundingHeight = 4;
        item.page = TG_FALLBACK;
        t.items = {item};
        t.embedded = {{"fallbacktexture", 0}};
        Load(d);
        // Town's files can be written after Load because its pages are read only once a test loads
        // the group. The images must have the sizes declared above, 6 by 5 and 3 by 3.
        WriteBundleFile("pages/town_0.zktex", DataFile_EncodePng(m_townA.data(), 6, 5));
        WriteBundleFile("pages/town_1.zktex", DataFile_EncodePng(m_townB.data(), 3, 3));
    }
    void TearDown() override {
        // The handler, function table, loading mode, log level and overlay flags are process-wide
        // and changed by SetUp or by a test, so they are put back before the base fixture is torn
        // down.
        ErrorDialog_SetHandler(nullptr);
        Function_FreeTable();
        TextureLoadManager::SetAsynchronous(true);
        TextureDebug_SetLevel(0);
        DebugOverlay_SetFlags(0);
        TextureFixture::TearDown();
    }
    // Calls a row; the result stays held until the next call.
    RValue& Call(const char* name, std::vector<RValue> values) {
        // The last result is released and replaced by undefined, so a function that writes no
        // result cannot seem to repeat the previous one.
        RValue_Free(&m_result);
        m_result = RValue_MakeUndefined();
        std::vector<RValue*> pointers;
        // By reference, because the pointers must lead into the values vector, which lives until
        // the call is over; a copy in the loop would leave them dangling.
        for (RValue& v : values) pointers.push_back(&v);
        int32_t id = -1;
        EXPECT_TRUE(Function_FindId(name, &id)) << name;
        Builtin_CallByIndex(nullptr, nullptr, &m_result, int32_t(values.size()), id, pointers.data());
        return m_result;
    }
    double Real(const char* name, std::vector<RValue> values) {
        const RValue& r = Call(name, std::move(values));
        // No test expects -99, so a result that is not a number fails its comparison instead of
        // passing as 0.
        return RValue_Kind(&r) == VALUE_REAL ? r.val : -99;
    }
    std::vector<double> List(const char* name, std::vector<RValue> values) {
        RValue& r = Call(name, std::move(values));
        std::vector<double> out;
        // A result that is not an array gives a list with one -99 in it, which differs from the
        // empty list expected of an empty group.
        if (RValue_Kind(&r) != VALUE_ARRAY) return {-99};
        for (int32_t i = 0; i < r.pArray->length; ++i) out.push_back(r.pArray->ElementAt(i)->val);
        return out;
    }
    // The fixture keeps the string in m_names and frees it in the destructor; callers get the
    // value back and must not free it.
    RValue Name(const char* text) {
        m_names.emplace_back(RValue_MakeUndefined());
        RValue_InitString(&m_names.back(), text);
        return m_names.back();
    }
    // The test framework destroys the fixture after TearDown, so the held result and names stay
    // valid through the whole test.
    ~TextureGroupRows() override {
        RValue_Free(&m_result);
        for (RValue& v : m_names) RValue_Free(&v);
    }

    RValue m_result = RValue_MakeUndefined();
    std::vector<RValue> m_names;
    const std::vector<uint32_t> m_fallback = Pattern(4, 4, 7), m_townA = Pattern(6, 5, 1), m_townB = Pattern(3, 3, 2);
};

RValue TgN(double v) { return RValue_MakeReal(v); }

TEST_F(TextureGroupRows, ListsOfAGroupAndOfANameThatNamesNone) {
    EXPECT_EQ(List("texturegroup_get_textures", {Name("town")}), (std::vector<double>{TG_TOWN_A, TG_TOWN_B}));
    // A name without a group and a group without fonts both give an empty list; only the console
    // could tell them apart, and it stays silent.
    EXPECT_EQ(List("texturegroup_get_sprites", {Name("nope")}), std::vector<double>{});
    EXPECT_EQ(List("texturegroup_get_fonts", {Name("town")}), std::vector<double>{});
    EXPECT_EQ(Console(), "") << "a missing group only gives an empty list";
    // One argument too many is an error rather than an empty list: the answer is -1 and exactly
    // one report is shown.
    EXPECT_EQ(Real("texturegroup_get_tilesets", {Name("town"), TgN(1)}), -1);
    ASSERT_EQ(g_textureReports.size(), 1u);
    EXPECT_NE(g_textureReports[0].find("texturegroup_get_tilesets() - needs the name of the texture group"), std::string::npos);
}

TEST_F(TextureGroupRows, LoadingInTheBackgroundIsStatusOneUntilDone) {
    EXPECT_EQ(Real("texturegroup_get_status", {Name("town")}), 0);
    EXPECT_EQ(Real("texturegroup_load", {Name("town")}), -1) << "queued, not loaded by this call";
    // Asked before any update has run, so the request is still pending. The status goes from 0
    // through 1 to 3 once the queue is empty.
    EXPECT_EQ(Real("texturegroup_get_status", {Name("town")}), 1);
    ASSERT_TRUE(UpdateUntil([] { return TextureLoadManager::GroupRequestCount() == 0; }));
    EXPECT_EQ(Real("texturegroup_get_status", {Name("town")}), 3);
    // The same -1 as for a queued load, so the status, not this answer, says whether the group is
    // there.
    EXPECT_EQ(Real("texturegroup_load", {Name("town")}), -1) << "already there";

    EXPECT_EQ(Real("texturegroup_unload", {Name("__ZK__fallback")}), -1);
    EXPECT_NE(Console().find("Texture group __ZK__fallback is in WAD and can't be unloaded\n"), std::string::npos);
    EXPECT_EQ(Real("texturegroup_unload", {Name("town")}), 0);
    // The status is compared only after the page requests have drained, so that nothing pending
    // can blur it.
    ASSERT_TRUE(UpdateUntil([] { return TextureLoadManager::PageRequestCount() == 0; }));
    EXPECT_EQ(Real("texturegroup_get_status", {Name("town")}), 0);

    // Loading now happens inside the call, which shows in its answer: 0 instead of the -1 of a
    // queued load.
    TextureLoadManager::SetAsynchronous(false);
    EXPECT_EQ(Real("texturegroup_load", {Name("town"), TgN(0)}), 0) << "loaded at once";

    for (const char* row : {"texturegroup_load", "texturegroup_unload", "texturegroup_get_status"}) {
        EXPECT_EQ(Real(row, {Name("nope")}), -1) << row;
        EXPECT_EQ(Real(row, {TgN(1)}), -1) << row << ": a number names no group";
    }
    EXPECT_NE(Console().find("texturegroup_load(): Texture group nope not found\n"), std::string::npos);
}

TEST_F(TextureGroupRows, ResidencyOfAGroupAndOfAPage) {
    // With loading done inside each call, every line below can rely on the effect of the one
    // before it.
    TextureLoadManager::SetAsynchronous(false);
    ASSERT_EQ(Real("texturegroup_load", {Name("town")}), 0);
    EXPECT_EQ(Real("texture_prefetch", {Name("__ZK__fallback")}), -1);
    EXPECT_EQ(Real("texture_prefetch", {Name("town")}), -1);
    EXPECT_EQ(Real("texture_is_ready", {Name("town")}), 1);
    // texture_flush and texture_prefetch answer -1 here whether or not they had anything to do, so
    // each effect is checked through texture_is_ready.
    EXPECT_EQ(Real("texture_flush", {TgN(TG_TOWN_A)}), -1);
    EXPECT_EQ(Real("texture_is_ready", {TgN(TG_TOWN_A)}), 0);
    EXPECT_EQ(Real("texture_is_ready", {TgN(TG_TOWN_B)}), 1);
    EXPECT_EQ(Real("texture_is_ready", {Name("town")}), 0) << "one page released is enough";
    EXPECT_EQ(Real("texture_prefetch", {TgN(TG_TOWN_A)}), -1);
    // A group is ready only when all its pages are: page B never left, so bringing back page A is
    // enough.
    EXPECT_EQ(Real("texture_is_ready", {Name("town")}), 1);
    EXPECT_EQ(Real("texture_flush", {Name("town")}), -1);
    EXPECT_EQ(Real("texture_is_ready", {TgN(TG_TOWN_B)}), 0);
    EXPECT_EQ(Real("texture_is_ready", {TgN(TG_FALLBACK)}), 1) << "other groups keep their pages";

    // Below the first page, past the last of three, and the largest 32-bit integer, where an index
    // calculation could overflow.
    for (double bad : {-1.0, 99.0, 2147483647.0}) {
        EXPECT_EQ(Real("texture_is_ready", {TgN(bad)}), 0) << bad;
        EXPECT_EQ(Real("texture_flush", {TgN(bad)}), -1) << bad;
        EXPECT_EQ(Real("texture_prefetch", {TgN(bad)}), -1) << bad;
    }
    EXPECT_EQ(Real("texture_is_ready", {Name("nope")}), 0);
    EXPECT_NE(Console().find("texture_is_ready(): Texture group nope not found\n"), std::string::npos);
}

TEST_F(TextureGroupRows, ModeAndLogLevel) {
    // The first argument 0 turns automatic loading on, the second turns debugging on, and sprite
    // 9999 does not exist, so the default falls back to -1.
    EXPECT_EQ(Real("texturegroup_set_mode", {TgN(0), TgN(1), TgN(9999)}), -1);
    EXPECT_TRUE(TextureLoadManager::AutomaticLoading());
    EXPECT_TRUE(TextureLoadManager::Debug());
    EXPECT_EQ(TextureLoadManager::DefaultSprite(), -1);
    // Debugging also sets an overlay flag, 128, which is gone again once the second argument is 0
    // further down.
    EXPECT_EQ(DebugOverlay_Flags(), 128u);
    EXPECT_NE(Console().find("texturegroup_mode: Specified sprite 9999 does not exist, switching back to default\n"),
              std::string::npos);
    Real("texturegroup_set_mode", {TgN(1)});
    EXPECT_FALSE(TextureLoadManager::AutomaticLoading());
    EXPECT_TRUE(TextureLoadManager::Debug()) << "only the arguments given change";
    Real("texturegroup_set_mode", {TgN(1), TgN(0)});
    EXPECT_EQ(DebugOverlay_Flags(), 0u);
    EXPECT_EQ(Real("texture_debug_messages", {TgN(2)}), -1);
    EXPECT_EQ(TextureDebug_GetLevel(), 2);
}

}  // namespace
