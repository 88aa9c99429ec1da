// The data file's game name becomes the save area's folder name, so a name that is not exactly one
// folder is refused at load (and by the writer). Each hostile form runs a game whose global script
// wipes its save area and writes a file into it; with XDG_DATA_HOME inside a scratch folder the
// test checks that nothing in the scratch folder changed.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "runner/library/files/File_Area.h"
#include "runner/library/files/SaveArea.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "tests/startup/Startup_TestSupport.h"
#include "tests/support/Game_Desc.h"

namespace {

// Each game test plays a whole game inside this process through the fixture's Run and compares the
// scratch folder before and after. The game's script adds to the counter below, so a test can tell
// a game refused at load (0 runs) from one that played (1). SetUp points the save area into the
// scratch folder and zeroes the counter, and Snapshot turns the tree into a map that compares in
// one step. The last two tests play no game and ask the writer and the save area directly.
int& ScriptRuns() {
    static int runs = 0;
    return runs;
}

// global script "savearea_wipe":
//   directory_destroy(".");
//   var f = file_text_open_write("made.txt"); file_text_write_string(f, "x"); file_text_close(f);
RValue* qnl_GlobalScript_savearea_wipe(ZKObjectBase* self, ZKObjectBase*, RValue* result, int32_t, RValue**) {
    qn::Frame frame("qnl_GlobalScript_savearea_wipe", self);
    ++ScriptRuns();
    const std::string area = LoadSave_MapSavePath(".");
    // An empty path skips the delete, so the tree delete is not called without a folder to work
    // on.
    if (!area.empty()) Directory_DeleteTree(area);
    LoadSave_WriteSaveFile("made.txt", "x", 1);
    return result;
}
QN_REGISTER(qnl_GlobalScript_savearea_wipe);

DataFileDesc WipeGame() {
    DataFileDesc d;
    d.globalScripts.push_back("qnl_GlobalScript_savearea_wipe");
    d.rooms.push_back(EmptyRoom("rm_only"));
    return d;
}

// Every file and folder under root with its size (folders -1).
std::map<std::string, int64_t> Snapshot(const std::string& root) {
    // The error code keeps opening and stepping from throwing: either failure yields the end
    // iterator, which ends the walk with what was seen so far.
    std::map<std::string, int64_t> seen;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string path = it->path().string().substr(root.size());
        // A folder's -1 keeps it apart from an empty file's 0. File contents are not compared,
        // only sizes.
        seen[path] = it->is_directory() ? -1 : int64_t(it->file_size());
    }
    return seen;
}

// Makes the parent folders first, since fopen creates none. The file is 4 bytes long.
void WriteKeptFile(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("keep", f);
    std::fclose(f);
}

class SaveAreaGameName : public StartupFixture {
protected:
    void SetUp() override {
        StartupFixture::SetUp();
        // The value is copied at once because a later setenv may invalidate the pointer getenv
        // gave.
        if (const char* old = std::getenv("XDG_DATA_HOME")) saved = old, hadSaved = true;
        // Three levels deep, so that a climbing name would still land inside the scratch folder:
        // "../../x" from here is home/x, and ".." is home/data, where a kept file would show a
        // wipe.
        xdg = folder.Path() + "/home/data/xdg";
        WriteKeptFile(folder.Path() + "/home/keep.txt");
        WriteKeptFile(folder.Path() + "/home/data/keep.txt");
        WriteKeptFile(xdg + "/other_game/save.txt");
        setenv("XDG_DATA_HOME", xdg.c_str(), 1);
        FileArea_Reset();
        ScriptRuns() = 0;
    }
    void TearDown() override {
        // An unset variable is unset again rather than left as an empty string.
        if (hadSaved)
            setenv("XDG_DATA_HOME", saved.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        FileArea_Reset();
        StartupFixture::TearDown();
    }
    std::string xdg, saved;
    bool hadSaved = false;
};

TEST_F(SaveAreaGameName, ANameThatIsNotOneFolderIsRefusedAtLoadAndNothingOutsideChanges) {
    const struct {
        const char* label;
        std::string name;
    } kForms[] = {
        {"empty", ""},
        {"dot", "."},
        {"dot dot", ".."},
        {"climbing", "../../x"},
        {"slash", "a/b"},
        {"backslash", "..\\..\\x"},
        {"tab", "x\ty"},
        {"line break", "x\ny"},
        {"delete", "x\x7fy"},
        {"too long", std::string(256, 'n')},
    };
    for (const auto& form : kForms) {
        SCOPED_TRACE(form.label);
        DataFileDesc d = WipeGame();
        // The raw name gets past the writer, which refuses these names in gameName, so that the
        // load is what gets tested.
        d.rawGameName = form.name;
        std::filesystem::create_directories(folder.Path() + "/game");
        const std::string game = Write(d, "game/game.win");
        // Taken after the game file is written, so only changes made by the run can show.
        const auto before = Snapshot(folder.Path());
        EXPECT_EQ(Run("-game " + game + " -headless"), 1) << output;
        EXPECT_TRUE(Printed("cannot name the save folder")) << output;
        EXPECT_TRUE(Printed("Failed to load the game\n")) << output;
        EXPECT_EQ(ScriptRuns(), 0);
        EXPECT_EQ(Snapshot(folder.Path()), before);
    }
}

TEST_F(SaveAreaGameName, AGoodNameKeepsTheSaveAreaOneFolderInsideTheDataHome) {
    DataFileDesc d = WipeGame();
    d.gameName = "savearea game";
    const std::string game = Write(d);
    auto expected = Snapshot(folder.Path());
    ASSERT_EQ(Run("-game " + game + " -headless"), 0) << output;
    EXPECT_EQ(ScriptRuns(), 1);
    expected["/home/data/xdg/savearea game"] = -1;
    expected["/home/data/xdg/savearea game/made.txt"] = 1;
    EXPECT_EQ(Snapshot(folder.Path()), expected);
}

TEST_F(SaveAreaGameName, TheWriterRefusesWhatTheReaderRefuses) {
    // The explicit length 3 keeps the zero byte inside the name; without it the string would end
    // after "a".
    for (const std::string& name : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                                   std::string("a\\b"), std::string("a\0b", 3), std::string("a\tb")}) {
        DataFileDesc d = WipeGame();
        d.gameName = name;
        std::string error;
        EXPECT_TRUE(DataFile_Write(d, &error).empty()) << name;
        EXPECT_NE(error.find("cannot name the save folder"), std::string::npos) << error;
    }
    EXPECT_EQ(SaveArea_GameNameFault("quennet_game"), nullptr);
    // Bytes above 0x7f and trailing dots are accepted; dots are refused when they are the whole
    // name, as "." and ".." are.
    EXPECT_EQ(SaveArea_GameNameFault("caf\xc3\xa9 ..."), nullptr);
}

TEST_F(SaveAreaGameName, TheSaveAreaKeepsItsNameWhenGivenOneItRefuses) {
    // A good name goes in first, so the refusals have something to leave in place.
    ASSERT_TRUE(SaveArea_SetGameName("kept_name"));
    EXPECT_FALSE(SaveArea_SetGameName(".."));
    EXPECT_FALSE(SaveArea_SetGameName(""));
    EXPECT_EQ(FileArea_SavePrefix(), xdg + "/kept_name/");
}

}  // namespace
