/*
 * Checks that a map saved by the secure builtins, to a file or into a buffer, can be loaded on the
 * same machine, and that other input loads as -1. Saved data is an 80-digit machine tag followed
 * by the map's JSON text in base64, and loading compares the tag with that of the current machine.
 * The tests play a second machine by swapping the identifier between save and load. Contents are
 * compared as JSON text, and counts of live maps show that a failed load leaves no map behind.
 */
#include <cstring>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "runner/library/ds/Ds_Map.h"
#include "runner/library/ds/Ds_Secure.h"
#include "runner/library/files/File_Area.h"
#include "runner/library/json/Json_Convert.h"
#include "tests/library/Buffer_TestSupport.h"

namespace ds_secure_test {

namespace {

class DsSecure : public BufferFixture {
protected:
    // The identifier is process-wide state. Fixing it here gives the same tag wherever the tests
    // run, and each test that swaps it relies on this starting value.
    void SetUp() override {
        BufferFixture::SetUp();
        DsSecure_SetMachineIdForTest("0123456789abcdef0123456789abcdef");
        DsSecure_Install();
    }
    void TearDown() override {
        // The services and the identifier are reset before the base fixture is taken down, so that
        // nothing set here reaches the next test; nullptr brings back the system's own identifier.
        Ds_SetSecureServices(nullptr);
        DsSecure_SetMachineIdForTest(nullptr);
        BufferFixture::TearDown();
    }

    int32_t MapWithScore() {
        const int32_t m = Handle(Call("ds_map_create"));
        Call("ds_map_add", {R(m), S("name"), S("Ada")});
        Call("ds_map_add", {R(m), S("score"), R(42)});
        return m;
    }
    std::string Json(int32_t map) {
        char* text = DsMap_ToJsonText(map);
        std::string out = text != nullptr ? text : "";
        // The text belongs to the caller and is freed here, after it was copied into out.
        QN_FREE(text);
        return out;
    }
    static std::string ReadFile(const std::string& path) {
        // Binary mode keeps the bytes as they are, since the tests count them. A file that cannot
        // be opened gives an empty string.
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    int32_t LiveMaps() {
        int32_t highest = 0, used = 0;
        return DsMap_CountLive(&highest, &used);
    }
};

bool IsLowerHex(const std::string& text) {
    // Empty text passes as well, so this check needs the one on the length beside it.
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

TEST_F(DsSecure, TheMachineTagIsEightyHexDigitsStablePerMachineAndDifferentAcrossMachines) {
    // Held as a copy, so that changing the identifier further down cannot change the text the
    // later tags are compared with.
    const std::string first = DsSecure_MachineTag();
    EXPECT_EQ(first.size(), 80u);
    EXPECT_TRUE(IsLowerHex(first)) << first;
    EXPECT_NE(first.substr(0, 40), first.substr(40)) << "the two halves come from different salts";
    EXPECT_EQ(first.find("0123456789abcdef0123456789abcdef"), std::string::npos) << "the id is not written out";
    EXPECT_EQ(DsSecure_MachineTag(), first);
    DsSecure_SetMachineIdForTest("another machine");
    EXPECT_NE(DsSecure_MachineTag(), first);
    DsSecure_SetMachineIdForTest("0123456789abcdef0123456789abcdef");
    EXPECT_EQ(DsSecure_MachineTag(), first);

    // The real identifier: whatever the system has, or the neutral text, never empty.
    DsSecure_SetMachineIdForTest(nullptr);
    EXPECT_FALSE(OS_GetMachineId().empty());
    EXPECT_EQ(std::strlen(DsSecure_MachineTag()), 80u);
}

TEST_F(DsSecure, SaveThenLoadGivesANewMapWithTheSameContents) {
    const int32_t m = MapWithScore();
    EXPECT_EQ(Call("ds_map_secure_save", {R(m), S("progress.dat")}).val, 0);
    const std::string file = ReadFile(SaveArea() + "progress.dat");
    ASSERT_GT(file.size(), 80u);
    EXPECT_EQ(file.substr(0, 80), DsSecure_MachineTag());
    EXPECT_EQ(file.find("Ada"), std::string::npos) << "the map is not stored as plain text";
    // Base64 writes 4 characters for every 3 bytes begun, and the + 2 rounds up. A JSON text of 30
    // bytes would be 31 with its zero byte, so (30 + 1 + 2) / 3 = 11 groups, 44 characters and a
    // file of 124 bytes.
    EXPECT_EQ(file.size(), 80 + 4 * ((Json(m).size() + 1 + 2) / 3))
        << "base64 of the text and its zero byte, no terminator after it";

    const int32_t loaded = Handle(Call("ds_map_secure_load", {S("progress.dat")}));
    ASSERT_GE(loaded, 0);
    // Loading makes a map of its own and leaves the saved one alone, so the caller has two handles
    // afterwards.
    EXPECT_NE(loaded, m);
    EXPECT_EQ(Json(loaded), Json(m));
    EXPECT_EQ(Console(), "");
}

TEST_F(DsSecure, TheFileIsReadableByItsOwnerAloneAlsoWhenItReplacesASharedOne) {
    const auto mode = [&](const char* name) {
        // Only the permission bits are kept; -1 stands for a file that is not there and matches no
        // mode.
        struct stat st {};
        return ::stat((SaveArea() + name).c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    const int32_t m = MapWithScore();
    Call("ds_map_secure_save", {R(m), S("tokens.dat")});
    EXPECT_EQ(mode("tokens.dat"), 0600);
    WriteFile(SaveArea() + "shared.dat", "was readable by all");
    // The mode is set explicitly because the process's umask could have created the file with
    // another one. Saving over it must then narrow 0644 to 0600, not keep what it finds.
    ASSERT_EQ(::chmod((SaveArea() + "shared.dat").c_str(), 0644), 0);
    Call("ds_map_secure_save", {R(m), S("shared.dat")});
    EXPECT_EQ(mode("shared.dat"), 0600);
    ASSERT_TRUE(LoadSave_WriteSaveFile("plain.txt", "x", 1));
    EXPECT_EQ(mode("plain.txt"), 0644) << "other whole-file saves stay readable by all";
}

TEST_F(DsSecure, AFileFromAnotherMachineOrMissingLoadsAsMinusOne) {
    const int32_t m = MapWithScore();
    // The identifier is swapped before the save and restored before the load, so the file carries
    // a well-formed tag that belongs to another machine.
    DsSecure_SetMachineIdForTest("another machine");
    Call("ds_map_secure_save", {R(m), S("theirs.dat")});
    DsSecure_SetMachineIdForTest("0123456789abcdef0123456789abcdef");
    const int32_t before = LiveMaps();
    EXPECT_EQ(Call("ds_map_secure_load", {S("theirs.dat")}).val, -1);
    EXPECT_EQ(Call("ds_map_secure_load", {S("never-written.dat")}).val, -1);
    EXPECT_EQ(LiveMaps(), before);
}

TEST_F(DsSecure, TruncatedOrCorruptFilesLoadAsMinusOneAndChangeNothing) {
    const int32_t m = MapWithScore();
    Call("ds_map_secure_save", {R(m), S("good.dat")});
    const std::string good = ReadFile(SaveArea() + "good.dat");
    const std::string tag = DsSecure_MachineTag();
    const std::string original = Json(m);
    // The first two cases cannot match the tag. The others begin with the right one and so have to
    // be refused for the text behind it, which is missing, cut, not base64, or base64 of something
    // other than a JSON object.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"shorter than the tag", tag.substr(0, 40)},
        {"the tag alone", tag},
        {"cut in the middle of the text", good.substr(0, 80 + (good.size() - 80) / 2)},
        {"a character outside the alphabet", good.substr(0, 90) + "!" + good.substr(91)},
        {"base64 of something that is not JSON", tag + "bm90IGpzb24A"},
        {"base64 of a JSON array", tag + "WzEsMl0A"},
    };
    for (const auto& c : cases) {
        WriteFile(SaveArea() + "bad.dat", c.bytes);
        const int32_t before = LiveMaps();
        EXPECT_EQ(Call("ds_map_secure_load", {S("bad.dat")}).val, -1) << c.what;
        // A load that fails after it has begun a map must also free that map.
        EXPECT_EQ(LiveMaps(), before) << c.what;
        EXPECT_EQ(ReadFile(SaveArea() + "bad.dat"), c.bytes) << c.what << ": the file is left as it was";
    }
    EXPECT_EQ(Json(m), original);
}

TEST_F(DsSecure, AMapThatIsNotThereSavesAsAnEmptyMap) {
    // The save answers 0 for a handle that names no map, so 0 does not show that the map existed.
    // The file it writes is valid and loads with no entries.
    EXPECT_EQ(Call("ds_map_secure_save", {R(77), S("none.dat")}).val, 0);
    const int32_t loaded = Handle(Call("ds_map_secure_load", {S("none.dat")}));
    ASSERT_GE(loaded, 0);
    EXPECT_EQ(Call("ds_map_size", {R(loaded)}).val, 0);
}

TEST_F(DsSecure, BufferRoundTripReadsFromTheBuffersPosition) {
    const int32_t m = MapWithScore();
    const int32_t b = Handle(Call("buffer_create", {R(16), R(BUFFER_GROW), R(1)}));
    // This byte moves the position to 1, so the tag starts there and not at 0. The load needs the
    // seek back to 1, because it reads from wherever the buffer stands.
    Call("buffer_write", {R(b), R(eBuffer_U8), R(7)});
    EXPECT_EQ(Call("ds_map_secure_save_buffer", {R(m), R(b)}).val, 0);
    Call("buffer_seek", {R(b), R(BUFFER_SEEK_START), R(1)});
    const int32_t loaded = Handle(Call("ds_map_secure_load_buffer", {R(b)}));
    ASSERT_GE(loaded, 0);
    EXPECT_EQ(Json(loaded), Json(m));

    // Read from the start, the extra byte comes before the tag: no match.
    Call("buffer_seek", {R(b), R(BUFFER_SEEK_START), R(0)});
    EXPECT_EQ(Call("ds_map_secure_load_buffer", {R(b)}).val, -1);
    EXPECT_EQ(Call("ds_map_secure_load_buffer", {R(b + 20)}).val, -1) << "no such buffer";
    EXPECT_EQ(Console(), "");
}

TEST_F(DsSecure, ABufferWrittenOnAnotherMachineLoadsAsMinusOne) {
    const int32_t m = MapWithScore();
    const int32_t b = Handle(Call("buffer_create", {R(16), R(BUFFER_GROW), R(1)}));
    DsSecure_SetMachineIdForTest("another machine");
    Call("ds_map_secure_save_buffer", {R(m), R(b)});
    DsSecure_SetMachineIdForTest("0123456789abcdef0123456789abcdef");
    // Back to where the save began, so that only the foreign tag can be the reason for the -1.
    Call("buffer_seek", {R(b), R(BUFFER_SEEK_START), R(0)});
    EXPECT_EQ(Call("ds_map_secure_load_buffer", {R(b)}).val, -1);
}

}  // namespace ds_secure_test
