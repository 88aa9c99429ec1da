// The whole start-up on writer-made data files: the global script runs before the first room,
// the room's instance gets its Pre-Create and Create events in order, shut-down runs in its order,
// and the failure paths print their texts and end with their exit codes.
#include <algorithm>

#include "runner/audio/Audio_Floor.h"
#include "runner/audio/Audio_Main.h"
#include "runner/extensions/DebugLink.h"
#include "runner/extensions/Extension_Main.h"
#include "runner/extensions/Extensions_Floor.h"
#include "runner/extensions/Function_Gif.h"
#include "runner/extensions/Video_Player.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/Graphics_Floor.h"
#include "runner/graphics/shaders/Shader_Table.h"
#include "runner/graphics/textures/Texture_LoadManager.h"
#include "runner/input/Input_Floor.h"
#include "runner/input/Window_Main.h"
#include "runner/instances/Instances_Floor.h"
#include "runner/instances/objects/Object_Lists.h"
#include "runner/library/Library_Floor.h"
#include "runner/library/async/Async_Request.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/library/ds/Ds_Core.h"
#include "runner/library/files/File_Area.h"
#include "runner/library/game_state/Highscore_Table.h"
#include "runner/network/Network_Floor.h"
#include "runner/rollback/Rollback_Floor.h"
#include "runner/rollback/session/Rollback_Frame.h"
#include "runner/rollback/session/Rollback_Guard.h"
#include "runner/rooms/Room_Table.h"
#include "runner/rooms/Rooms_Floor.h"
#include "runner/runtime/Runtime_Floor.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/support/JobManager.h"
#include "runner/runtime/support/Profiler.h"
#include "runner/runtime/support/Shutdown_Steps.h"
#include "runner/sprites/Sprite_Main.h"
#include "runner/sprites/Sprites_Floor.h"
#include "runner/startup/Game_Save.h"
#include "runner/startup/GameData.h"
#include "runner/startup/Script_Load.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/support/Timing.h"
#include "runner/runtime/values/Array.h"
#include "runner/sequences/Sequences_Floor.h"
#include "runner/startup/Run_Timer.h"
#include "tests/startup/Startup_TestSupport.h"
#include "tests/support/Game_Desc.h"

namespace {
// The functions below write here as the game runs them, and the tests read the order from it. It
// lives as long as the process, so several runs in one test add to the same log.
std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

// global script "demo":   log("global")
RValue* qnl_GlobalScript_startup_demo(ZKObjectBase* self, ZKObjectBase*, RValue* result, int32_t, RValue**) {
    qn::Frame frame("qnl_GlobalScript_startup_demo", self);
    Log().push_back("global");
    return result;
}
// The data file refers to this function only by its name as text, so it has to be registered under
// that name. An entry with no function behind it gets a "Link:" line and runs nothing.
QN_REGISTER(qnl_GlobalScript_startup_demo);

RValue* qnl_Script_startup_hello(ZKObjectBase* self, ZKObjectBase*, RValue* result, int32_t, RValue**) {
    qn::Frame frame("qnl_Script_startup_hello", self);
    // Nothing in the demo game calls this script. It gives the script and function lists an entry
    // that resolves, and "hello" in the log would break the exact comparison in the first test.
    Log().push_back("hello");
    return result;
}
QN_REGISTER(qnl_Script_startup_hello);

void qnl_Object_obj_car_PreCreate_0(ZKObjectBase* self, ZKObjectBase*) {
    qn::Frame frame("qnl_Object_obj_car_PreCreate_0", self);
    Log().push_back("pre-create event");
}
QN_REGISTER(qnl_Object_obj_car_PreCreate_0);

void qnl_Object_obj_car_Create_0(ZKObjectBase* self, ZKObjectBase*) {
    qn::Frame frame("qnl_Object_obj_car_Create_0", self);
    Log().push_back("create event");
}
QN_REGISTER(qnl_Object_obj_car_Create_0);

void qnl_Object_obj_car_Step_0(ZKObjectBase* self, ZKObjectBase*) {
    qn::Frame frame("qnl_Object_obj_car_Step_0", self);
    // The expected log of a whole headless run has no step event, so a run that went on to a step
    // would show up in that comparison.
    Log().push_back("step event");
}
QN_REGISTER(qnl_Object_obj_car_Step_0);

// The clean-up event calls a built-in: at game end it runs while the built-ins are still there.
QN_BUILTIN(abs);
void qnl_Object_obj_car_CleanUp_0(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Frame frame("qnl_Object_obj_car_CleanUp_0", self);
    qn::Value magnitude;
    qn::Call(builtin_abs, self, other, magnitude, -3.0);
    // The text depends on the answer: abs(-3) has to come back as 3. The tests can then tell from
    // one string both that the event ran and that the built-in still worked.
    Log().push_back(qn::Equal(magnitude, 3.0) ? "clean-up event 3" : "clean-up event without abs");
}
QN_REGISTER(qnl_Object_obj_car_CleanUp_0);

// A clean-up event that adds a highscore: shut-down runs it before the table is written back.
QN_BUILTIN(highscore_add);
void qnl_Object_obj_finish_CleanUp_0(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Frame frame("qnl_Object_obj_finish_CleanUp_0", self);
    qn::Value ignored;
    qn::Call(builtin_highscore_add, self, other, ignored, qn::Value::String("Ada"), 900.0);
}
QN_REGISTER(qnl_Object_obj_finish_CleanUp_0);

void qnl_Room_rm_town_PreCreate(ZKObjectBase* self, ZKObjectBase*) {
    qn::Frame frame("qnl_Room_rm_town_PreCreate", self);
    // In spite of the function's name, this is attached to the instance in the room, not to the
    // room itself. The log tells it apart from the object's own Pre-Create event, which runs just
    // before it.
    Log().push_back("instance pre-create code");
}
QN_REGISTER(qnl_Room_rm_town_PreCreate);

void qnl_Room_rm_town_Creation(ZKObjectBase* self, ZKObjectBase*) {
    qn::Frame frame("qnl_Room_rm_town_Creation", self);
    Log().push_back("instance creation code");
}
QN_REGISTER(qnl_Room_rm_town_Creation);

// The game most tests here start from: one global script, one script and one room holding one car.
// A test changes the returned description before writing it, so each starts from its own copy.
DataFileDesc DemoGame(const std::string& name = "startup_demo") {
    DataFileDesc d;
    d.gameName = name;
    d.scripts.push_back({"qnl_Script_startup_hello", "qnl_Script_startup_hello"});
    d.globalScripts.push_back("qnl_GlobalScript_startup_demo");
    DataFileObject car;
    car.name = "obj_car";
    // The first number of each entry picks the event: 14 is Pre-Create, 0 Create, 3 Step and 12
    // the clean-up. The order of this list is not the order in which they run.
    car.events = {{14, 0, "qnl_Object_obj_car_PreCreate_0"}, {0, 0, "qnl_Object_obj_car_Create_0"},
                  {3, 0, "qnl_Object_obj_car_Step_0"}, {12, 0, "qnl_Object_obj_car_CleanUp_0"}};
    d.objects.push_back(car);
    DataFileRoom room = RoomWithOne("rm_town", "obj_car", 320, 240);
    room.instances[0].creationCode = "qnl_Room_rm_town_Creation";
    room.instances[0].preCreateCode = "qnl_Room_rm_town_PreCreate";
    d.rooms.push_back(room);
    // Names in this list have to resolve, or the load ends with code 1. This one does because the
    // script above is registered under the same name.
    d.functions.push_back("qnl_Script_startup_hello");
    return d;
}

class StartupGame : public StartupFixture {
protected:
    void SetUp() override {
        StartupFixture::SetUp();
        // The log outlives a test, so without this the entries of an earlier one in the same
        // process would be compared as well.
        Log().clear();
        // No sound card is ours to open in a test. Loading the system's ALSA library beside SDL's
        // udev one also leaves the sanitizer build's leak check at exit to crash reading their
        // thread-local blocks (a fault of the checker, not of the runner).
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    void TearDown() override {
        // The environment belongs to the whole process, so the driver choice is taken back for
        // tests that do not use this fixture.
        unsetenv("SDL_AUDIODRIVER");
        StartupFixture::TearDown();
    }
};

TEST_F(StartupGame, TheGlobalScriptRunsBeforeTheFirstRoomWhoseInstanceGetsPreCreateThenCreate) {
    const std::string game = Write(DemoGame());
    Services_Record(true);
    ASSERT_EQ(Run("-game \"" + game + "\" -headless -verbose"), 0) << output;
    // The whole log is compared, so an extra or repeated call fails as well as a wrong order. For
    // Pre-Create and for Create alike, the object's event comes first and the instance's own code
    // after it.
    EXPECT_EQ(Log(), (std::vector<std::string>{"global", "pre-create event", "instance pre-create code",
                                               "create event", "instance creation code", "clean-up event 3"}));
    EXPECT_TRUE(Printed("Entering main loop.\n")) << output;
    EXPECT_FALSE(Printed("Link:")) << "every code entry has its function:\n" << output;
}

// Shut-down is read from the calls that ran, in the order they ran: each floor's in turn, top-down
// after the game's end, and within them the rules that keep one step before another.
TEST_F(StartupGame, ShutDownRunsInItsOrder) {
    const std::string game = Write(DemoGame());
    // Recording is on only around the run, so the list read below holds the steps of this one
    // shut-down.
    Shutdown_Record(true);
    ASSERT_EQ(Run("-game " + game + " -headless"), 0) << output;
    Shutdown_Record(false);
    std::vector<void (*)()> ran;
    for (const ShutdownStep& step : Shutdown_Recorded()) ran.push_back(step.run);
    // Gives the first place a call ran at, or the end of the list if it never ran.
    const auto at = [&](void (*call)()) { return std::find(ran.begin(), ran.end(), call); };

    const std::vector<void (*)()> floors = {Rollback_Shutdown, Rooms_Shutdown,    Extensions_Shutdown,
                                            Sequences_Shutdown, Instances_Shutdown, Sprites_Shutdown,
                                            Graphics_Shutdown,  Audio_Shutdown,     Input_Shutdown,
                                            Network_Shutdown,   Library_Shutdown,   Runtime_Shutdown};
    auto floor = ran.begin();
    for (void (*shutdown)() : floors) {
        // The search goes on from the floor found before, not from the start. If Rooms_Shutdown
        // had run before Rollback_Shutdown, it would not be found from there on and the assertion
        // below would stop the test.
        floor = std::find(floor, ran.end(), shutdown);
        ASSERT_NE(floor, ran.end()) << "a floor's shut-down is missing or out of order";
    }

    struct Rule {
        void (*first)();
        void (*then)();
        const char* why;
    };
    // Each rule ties two steps only, so other steps may move or be added between them without a
    // change here. The text is the reason for the order and is printed when the rule fails.
    const Rule rules[] = {
        {Rollback_GameEnd, Room_FreeAll, "the session ends before the instances it holds are freed"},
        {Room_FreeAll, Highscore_Save, "a highscore the clean-up events add is written back"},
        {Room_FreeAll, Extension_FreeAll, "the clean-up events may call extension functions"},
        {Room_FreeAll, Function_FreeTable, "the clean-up events call built-ins"},
        {Room_FreeAll, Script_Free, "the clean-up events call scripts"},
        {Room_FreeAll, ObjectLists_Free, "instances leave their objects' lists as they go"},
        {Video_Shutdown, Audio_Shutdown, "the video's sound source lives in the audio context"},
        {Shader_FreeAll, Display_ShutdownByOwner, "the shaders live on the device"},
        {Sprite_FreeAll, Display_ShutdownByOwner, "the sprites' textures live on the device"},
        {Display_ShutdownByOwner, Window_Destroy, "the device draws into the window"},
        {TextureLoadManager::Shutdown, JobManager_Destroy, "the loader waits for its workers' answers"},
        {GameSave_ClearQueue, Buffer_FreeAll, "a queued load owns a buffer"},
        {Gif_CloseAll, Buffer_FreeAll, "an encoder owns a buffer"},
        {Network_Shutdown, Buffer_FreeAll, "the sockets hold buffers"},
        {AsyncRequests_Clear, Buffer_FreeAll, "a dropped request releases its buffers"},
        {Profiler_DumpAtEnd, Function_FreeTable, "the dump names the built-ins"},
        {Method_ResetExceptionHandler, GC_Reset, "the collection frees the game's handler"},
        {Ds_DestroyAll, GC_Reset, "the data structures' proxies go before the last collection frees them"},
        {GC_Reset, GameData_Reset, "the data file's records outlive the last collection"},
    };
    for (const Rule& rule : rules) {
        // Both steps have to be in the list before their places mean anything: a second step that
        // never ran would stand at the end and so pass the comparison below.
        ASSERT_NE(at(rule.first), ran.end()) << rule.why;
        ASSERT_NE(at(rule.then), ran.end()) << rule.why;
        EXPECT_LT(at(rule.first), at(rule.then)) << rule.why;
    }
    // Each step names what it lets go of.
    for (const ShutdownStep& step : Shutdown_Recorded()) EXPECT_NE(std::string(step.what), "");
    EXPECT_NE(std::find(Log().begin(), Log().end(), "clean-up event 3"), Log().end()) << output;
    EXPECT_FALSE(Printed("no built-in function")) << output;
}

// The options' switches reach the floors that hold them, each game setting them from its own file.
TEST_F(StartupGame, TheOptionsSwitchCopyOnWriteAndFatalErrorsForEachGame) {
    struct Case {
        bool copyOnWrite, errorsEndGame;
    };
    // The two cases differ in both switches and run in one process, so the second passes only if
    // its game replaces what the first one set.
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        DataFileDesc d = DemoGame();
        d.arrayCopyOnWrite = c.copyOnWrite;
        d.errorsEndGame = c.errorsEndGame;
        ASSERT_EQ(Run("-game " + Write(d) + " -headless"), 0) << output;
        EXPECT_EQ(Array_CopyOnWrite(), c.copyOnWrite);
        EXPECT_EQ(Runtime_Settings().allErrorsFatal, c.errorsEndGame);
    }
}

TEST_F(StartupGame, DashExitRestartsWithTheNextGame) {
    const std::string first = Write(DemoGame("first"), "first.win");
    const std::string second = Write(DemoGame("second"), "second.win");
    // One call covers both games: the second starts when the first has ended, within the same run.
    ASSERT_EQ(Run("-game " + first + " -exit " + second + " -headless -verbose"), 0) << output;
    // Both games hold the same registered global script and the log is not cleared between them,
    // so two entries mean that each game started.
    EXPECT_EQ(std::count(Log().begin(), Log().end(), "global"), 2);
    EXPECT_TRUE(Printed("Game file: " + first)) << output;
    EXPECT_TRUE(Printed("Game file: " + second)) << output;
}

TEST_F(StartupGame, AGameRequestRestartsWithTheRequestedGameAndItsExitGame) {
    const std::string first = Write(DemoGame("first"), "first.win");
    // The start-up state is shared by the process, so a request left by an earlier run is dropped
    // first.
    Startup_State().nextGameRequested = false;
    // An empty exit game means none: the command line built from this has no -exit part.
    Runner_RequestNextGame(first, "");
    Runner_PrepareRestart();
    EXPECT_TRUE(Startup_State().restart);
    EXPECT_EQ(Startup_State().commandLine, "-game \"" + first + "\"");
    // A new request replaces the one before it. Both names come back in quotes, which keeps a path
    // with spaces in one piece. The test makes neither file, as only the text of the command line
    // is looked at.
    Runner_RequestNextGame("a.win", "b.win");
    Runner_PrepareRestart();
    EXPECT_EQ(Startup_State().commandLine, "-game \"a.win\" -exit \"b.win\"");
}

TEST_F(StartupGame, NoGameFileEndsWithCodeOne) {
    EXPECT_EQ(Run("-headless"), 1);
    EXPECT_TRUE(Printed("Unable to find game!!")) << output;
    // Here a path is given but nothing is there. The message then goes on after a colon, where the
    // run without -game above needs only the bare text.
    EXPECT_EQ(Run("-game " + folder.Path() + "/missing.win -headless"), 1);
    EXPECT_TRUE(Printed("Unable to find game!!: ")) << output;
}

TEST_F(StartupGame, AFormLengthThatDoesNotMatchTheSizeFailsTheLoad) {
    DataFileDesc d = DemoGame();
    std::vector<uint8_t> bytes = DataFile_Write(d, nullptr);
    // Byte 4 is the lowest byte of the FORM length. Should it be 0, the subtraction wraps to 255,
    // which is a mismatch just the same.
    bytes[4] -= 1;  // one less than the file size minus 8
    const std::string path = folder.Path() + "/short.win";
    WriteBytes(path, bytes);
    EXPECT_EQ(Run("-game " + path + " -headless"), 1);
    EXPECT_TRUE(Printed("Error attempting to load wad file with unexpected size")) << output;
    EXPECT_TRUE(Printed("Failed to load the game\n")) << output;
    // The load has to fail before any game code runs, the global script included.
    EXPECT_TRUE(Log().empty());
}

TEST_F(StartupGame, AnUnknownChunkIsNamedAndFailsTheLoad) {
    DataFileDesc d = DemoGame();
    d.extraChunks.push_back({"ZZZZ", {1, 2, 3, 4}});
    d.extraChunks.push_back({"YYYY", {}});  // empty: skipped silently
    EXPECT_EQ(Run("-game " + Write(d) + " -headless"), 1);
    // The number is the tag read as a 32-bit word: four times 'Z', 0x5A, is 0x5A5A5A5A, or
    // 1515870810. All four letters are the same, so byte order plays no part.
    EXPECT_TRUE(Printed("unknown Chunk ZZZZ:1515870810\n")) << output;
    EXPECT_FALSE(Printed("unknown Chunk YYYY")) << output;
    EXPECT_TRUE(Printed("Failed to load the game\n")) << output;
    EXPECT_TRUE(Log().empty());
}

TEST_F(StartupGame, AFunctionNameThatResolvesToNothingEndsWithCodeOne) {
    DataFileDesc d = DemoGame();
    // A name in the function list that resolves to nothing stops the game, unlike a code entry
    // without a function, which is only reported.
    d.functions.push_back("no_such_function");
    EXPECT_EQ(Run("-game " + Write(d) + " -headless"), 1);
    EXPECT_TRUE(Printed("Error on load\nUnable to find function no_such_function\n")) << output;
    EXPECT_TRUE(Log().empty());
}

// Each skeleton sprite that does not load is said as it loads; once the game has started the
// player is told how many failed, with the last one's line, as an error.
TEST_F(StartupGame, SkeletonSpritesThatDoNotLoadAreReportedOnceTheGameHasStarted) {
    DataFileDesc d = DemoGame();
    // Two sprites fail, so that the count and the choice of the last one can be checked: the
    // report has to say 2 and name sprBrokenToo, not sprBroken.
    for (const char* name : {"sprBroken", "sprBrokenToo"}) {
        DataFileSprite broken;
        broken.name = name;
        broken.kind = SPRITE_KIND_SKELETAL;
        broken.headerVersion = 3;
        broken.skeleton.version = 4;  // a body this runner does not read
        d.sprites.push_back(broken);
    }
    ExpectError("Spine Errors Detected: 2 errors found - last error:\nSpine Error Detected: sprBrokenToo - ");
    // The code is 1 although the game did start: the report counts as an error.
    EXPECT_EQ(Run("-game " + Write(d) + " -headless -verbose"), 1) << output;
    EXPECT_TRUE(Printed("Spine Error Detected: sprBroken - ")) << output;
    EXPECT_TRUE(Printed("Spine Errors Detected: 2 errors found - last error:\nSpine Error Detected: sprBrokenToo - "))
        << output;
    EXPECT_TRUE(Printed(" see console output for further errors")) << output;
    // If the main loop line were absent, find would give npos, the largest value, and this would
    // fail. The other text is known to be there from the check above.
    EXPECT_LT(output.find("Entering main loop."), output.find("Spine Errors Detected")) << "after the start";
}

TEST_F(StartupGame, ACodeEntryWithoutAFunctionIsReportedAndRunsNothing) {
    DataFileDesc d = DemoGame();
    d.globalScripts.push_back("qnl_GlobalScript_nowhere");
    // The run still ends with 0, and the demo's own global script, listed before the missing one,
    // runs once as usual.
    EXPECT_EQ(Run("-game " + Write(d) + " -headless"), 0);
    EXPECT_TRUE(Printed("Link: no compiled function for code entry \"qnl_GlobalScript_nowhere\"")) << output;
    EXPECT_EQ(std::count(Log().begin(), Log().end(), "global"), 1);
}

// A number that points past the image's end is no offset of the file: the line names the field
// it was read from, an offset the file has.
TEST_F(StartupGame, BadOffsetsEndLoadingWithTheChunkAndTheFieldsOffset) {
    const struct {
        const char* chunk;
        // For the object chunk the 12 bytes are the tag, the length and the object count, four
        // bytes each, which leaves the first record offset.
        size_t field;  // past the chunk's tag
        uint32_t value;
    } cases[] = {
        {"OBJT", 12, 0x7fffffffu},  // the first object's record offset
        {"GEN8", 48, 0xffff0000u},  // the game name's text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunk);
        std::vector<uint8_t> bytes = DataFile_Write(DemoGame(), nullptr);
        // Takes the first place where the four tag bytes stand in the file, and the field is
        // counted from there. With a tag at byte 100, the OBJT field is at 112 and the message has
        // to say "at offset 112".
        const auto tag = std::search(bytes.begin(), bytes.end(), c.chunk, c.chunk + 4);
        ASSERT_NE(tag, bytes.end());
        const size_t field = size_t(tag - bytes.begin()) + c.field;
        // Written lowest byte first, as the file stores its numbers: 0x7fffffff becomes ff ff ff
        // 7f.
        for (int k = 0; k < 4; ++k) bytes[field + size_t(k)] = uint8_t(c.value >> (8 * k));
        const std::string path = folder.Path() + "/bad.win";
        WriteBytes(path, bytes);
        EXPECT_EQ(Run("-game " + path + " -headless"), 1);
        EXPECT_TRUE(Printed("Failed to load the game\n")) << output;
        EXPECT_TRUE(Printed("Bad data in chunk " + std::string(c.chunk) + " at offset " + std::to_string(field) + "\n"))
            << output;
    }
}

}  // namespace

namespace {

TEST_F(StartupGame, AHighscoreAddedByAnInstanceCleaningUpAtShutDownIsWrittenBack) {
    DataFileDesc d = DemoGame("highscore_game");
    DataFileObject finish;
    finish.name = "obj_finish";
    finish.events = {{12, 0, "qnl_Object_obj_finish_CleanUp_0"}};
    d.objects.push_back(finish);
    // The demo's room is replaced, not joined by another, so the object that adds the score is the
    // one the first room holds.
    d.rooms[0] = RoomWithOne("rm_town", "obj_finish");
    const std::string game = Write(d);
    ASSERT_EQ(Run("-game " + game + " -headless"), 0) << output;
    std::FILE* file = std::fopen((FileArea_SavePrefix() + "hiscore.dat").c_str(), "rb");
    ASSERT_NE(file, nullptr) << "no highscore file in " << FileArea_SavePrefix();
    std::string bytes(4096, '\0');
    // The buffer is cut to what was read, so the search below covers only bytes of the file. The
    // name is looked for as plain text, which leaves the rest of the file's layout open.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    EXPECT_NE(bytes.find("Ada"), std::string::npos);
    // The file area still holds this game's folders after the run, which is how the test could ask
    // for the save prefix. They are dropped here so that later tests do not see them.
    FileArea_Reset();
}

TEST_F(StartupGame, TheDataFilesFolderIsTheBundleAreaAndItsNameTheSaveFolder) {
    const std::string game = Write(DemoGame("bundle_game"));
    ASSERT_EQ(Run("-game " + game + " -headless"), 0) << output;
    EXPECT_EQ(FileArea_BundlePrefix(), folder.Path() + "/");
    const std::string& save = FileArea_SavePrefix();
    // Compares only the last 13 characters, as what comes before them depends on the machine. The
    // prefix has to be at least that long, or substr throws.
    EXPECT_EQ(save.substr(save.size() - std::string("/bundle_game/").size()), "/bundle_game/");
    FileArea_Reset();
}

}  // namespace

namespace {

TEST_F(StartupGame, OptionsIniGivesWayToTheCommandLineAndTheDataFileWinsOverBoth) {
    std::FILE* ini = std::fopen((folder.Path() + "/options.ini").c_str(), "w");
    // The 20 differs from the 4 of the command line and the 9 of the data file, so the value seen
    // after each run tells which source won.
    std::fputs("[Windows]\nSleepMargin=20\nVertexBufferMethod=2\n", ini);
    std::fclose(ini);
    const std::string game = Write(DemoGame());
    ASSERT_EQ(Run("-game " + game + " -headless -sleepmargin 4"), 0) << output;
    EXPECT_EQ(Runner_Options().sleepMargin, 4);
    EXPECT_EQ(Runner_Options().vertexBufferMethod, VertexBufferMethod::None);
    Runner_Options() = RunnerOptions();  // a new process: what a parse keeps between passes is gone
    // The same game without the switch: the 20 from options.ini now comes through, which shows
    // that the file was read and had only been overruled.
    ASSERT_EQ(Run("-game " + game + " -headless"), 0) << output;
    EXPECT_EQ(Runner_Options().sleepMargin, 20);
    DataFileDesc d = DemoGame();
    d.constants.emplace_back("@@SleepMargin", "9");
    Runner_Options() = RunnerOptions();
    ASSERT_EQ(Run("-game " + Write(d, "margin.win") + " -headless -sleepmargin 4"), 0) << output;
    EXPECT_EQ(Runner_Options().sleepMargin, 9);
}

}  // namespace

namespace {

int32_t& MarginSeenByTheGame() {
    // Starts at -1, which is none of the expected margins, so a probe event that never ran cannot
    // pass for a result.
    static int32_t margin = -1;
    return margin;
}

// The game's first event sees the margin the frame wait will sleep by.
void qnl_Object_obj_margin_probe_Create_0(ZKObjectBase* self, ZKObjectBase*) {
    qn::Frame frame("qnl_Object_obj_margin_probe_Create_0", self);
    // The margin has to be read while the game runs, as it is back at 10 once the run has ended.
    MarginSeenByTheGame() = Timing_GetSleepMargin();
}
QN_REGISTER(qnl_Object_obj_margin_probe_Create_0);

DataFileDesc MarginProbeGame(const char* optnMargin) {
    DataFileDesc d;
    d.gameName = "margin_probe";
    d.objects.push_back(ObjectWithEvents("obj_margin_probe", {{0, 0, "qnl_Object_obj_margin_probe_Create_0"}}));
    d.rooms.push_back(RoomWithOne("rm_probe", "obj_margin_probe"));
    // A null pointer leaves the constant out altogether, while "0" writes one. The last case of
    // the test below depends on the difference.
    if (optnMargin != nullptr) d.constants.emplace_back("@@SleepMargin", optnMargin);
    return d;
}

TEST_F(StartupGame, TheSleepMarginOfEverySourceReachesTheFrameWait) {
    const struct {
        const char* label;
        const char* iniMargin;   // options.ini SleepMargin, or none
        const char* arguments;   // beside -game and -headless
        const char* optnMargin;  // the data file's "@@SleepMargin", or none
        int32_t margin;
    } cases[] = {
        {"none: the timer resolution's lowered margin stays", nullptr, "", nullptr, 1},
        {"options.ini", "20", "", nullptr, 20},
        {"-sleepmargin", nullptr, " -sleepmargin 4", nullptr, 4},
        {"-sleepmargin over options.ini", "20", " -sleepmargin 4", nullptr, 4},
        {"the data file over both", "20", " -sleepmargin 4", "9", 9},
        {"the data file alone, 0 kept", nullptr, "", "0", 0},
    };
    // The first case expects 1 only because the timer's period is 1, so on a timer with another
    // period the test stops here instead of failing on the margin.
    ASSERT_EQ(Timer_GetDevice().minPeriod, 1) << "the Linux timer: a period of 1 ms lowers the margin to 1";
    for (const auto& c : cases) {
        // The folder is kept for all cases, so an options.ini from the case before would still be
        // read. When there is none, remove fails without harm.
        std::remove((folder.Path() + "/options.ini").c_str());
        if (c.iniMargin != nullptr) {
            std::FILE* ini = std::fopen((folder.Path() + "/options.ini").c_str(), "w");
            std::fprintf(ini, "[Windows]\nSleepMargin=%s\n", c.iniMargin);
            std::fclose(ini);
        }
        Runner_Options() = RunnerOptions();  // a new process each time
        // Set back so that a case whose event does not run fails, instead of being compared with
        // the margin of the case before.
        MarginSeenByTheGame() = -1;
        const std::string game = Write(MarginProbeGame(c.optnMargin));
        // The case's arguments are joined on as they are, so those that are not empty start with a
        // space.
        ASSERT_EQ(Run("-game " + game + " -headless" + c.arguments), 0) << c.label << "\n" << output;
        EXPECT_EQ(MarginSeenByTheGame(), c.margin) << c.label;
        EXPECT_EQ(Timing_GetSleepMargin(), 10) << c.label << ": ending the timer period restores the margin";
        CleanTables();
    }
    // The options outlive the test, and the margin set by the last case must not reach the next
    // one.
    Runner_Options() = RunnerOptions();
}

}  // namespace
