// Native library functions bound by name and called with script values, through a library the
// build makes: the argument limits and their messages, the call shapes, the names a library is
// looked for under, the folders it may come from, and what a failed load says.
#include <fstream>

#include "runner/extensions/native/Native_Library.h"
#include "tests/extensions/Native_TestSupport.h"
#include "tests/runtime/RValue_TestSupport.h"

namespace {

// Binds functions of a small test library by name and calls them with script values, checking both
// the answers and the console messages. The base fixture supplies a game folder that acts as the
// bundle, collects the two consoles and frees the native functions after a test. Setup ships the
// library as native.so, which Define uses unless told otherwise; tests about loading first ship or
// plant copies under other names. The copies come in two builds, and qn_mark answers the build's
// number, which shows which file was really loaded.
class NativeCalls : public NativeFixture {
protected:
    // The base setup comes first because it creates the game folder that Ship copies into.
    void SetUp() override {
        NativeFixture::SetUp();
        Ship("native.so");
    }
    // The caller owns the text and frees it after the call; CallNative does not do so.
    static RValue Text(const char* text) { return MakeString(text); }
};

// In the list of kinds 0 stands for a number and 1 for a text. Reals(16) yields 1 to 16, so an
// argument passed in the wrong place changes the weighted sum.
TEST_F(NativeCalls, SixteenNumbersAreCalledInOrderAndSeventeenAreRefused) {
    const int32_t sixteen = Define("qn_sum16", std::vector<int32_t>(16, 0));
    ASSERT_GE(sixteen, 0) << MainText();
    // Each argument weighted by its place: 1*1 + 2*2 + ... + 16*16.
    EXPECT_EQ(CallReal(sixteen, Reals(16)), 1496);
    const int32_t five = Define("qn_sum5", std::vector<int32_t>(5, 0));
    EXPECT_EQ(CallReal(five, Reals(5)), 55);

    // The limit is applied when defining, so the answer is -1 in place of an index and there is
    // nothing to call. The message goes to the debug console, not the main one.
    EXPECT_EQ(Define("qn_sum16", std::vector<int32_t>(17, 0)), -1);
    EXPECT_NE(DebugText().find("ERROR :: DLL_Define :: function qn_sum16 has too many parameters (limit 16) - has 17\n"),
              std::string::npos)
        << DebugText();
}

TEST_F(NativeCalls, MoreThanFourArgumentsWithATextAreRefusedAndFourMixedAreCalled) {
    // The same function is accepted with five numbers; a single text among the five is enough to
    // refuse it.
    EXPECT_EQ(Define("qn_sum5", {0, 0, 1, 0, 0}), -1);
    EXPECT_NE(DebugText().find("ERROR :: DLL_Define :: function qn_sum5 has more than 4 parameters and they are not all "
                               "numbers\n"),
              std::string::npos)
        << DebugText();
    const int32_t mixed = Define("qn_mix4", {1, 0, 1, 0});
    ASSERT_GE(mixed, 0) << MainText();
    RValue abc = Text("abc"), hello = Text("hello");
    // The digits of 3257 follow the arguments: 3 letters in "abc", 2, 5 letters in "hello", 7. Two
    // swapped arguments would change the number. The last value is an int32, which serves as a
    // number just as a real does.
    EXPECT_EQ(CallReal(mixed, {abc, RValue_MakeReal(2), hello, RValue_MakeInt32(7)}), 3257);
    RValue_Free(&abc);
    RValue_Free(&hello);
}

TEST_F(NativeCalls, ACallWithAnotherCountThanDefinedAnswersZeroWithoutCalling) {
    // The second function answers how often qn_three has run, which tells a call that was skipped
    // from one that ran and returned 0.
    const int32_t three = Define("qn_three", {0, 0, 0});
    const int32_t calls = Define("qn_three_calls", {});
    // CallReal gives -999999 for a result that is not a real, so 0 here means a real zero was
    // answered.
    EXPECT_EQ(CallReal(three, Reals(2)), 0);
    EXPECT_EQ(CallReal(calls), 0) << "the function must not have run";
    EXPECT_EQ(CallReal(three, Reals(3)), 6);
    EXPECT_EQ(CallReal(calls), 1);
    // Defining it again finds the same record and takes the new count.
    EXPECT_EQ(Define("qn_three", {0, 0, 0, 0}), three);
    // Three values were right before the redefinition and are now one short of four, so the
    // function is skipped and its counter stays at 1.
    EXPECT_EQ(CallReal(three, Reals(3)), 0);
    EXPECT_EQ(CallReal(calls), 1);
}

TEST_F(NativeCalls, TextResultsAreCopiedAndANullTextReadsEmpty) {
    // The last argument declares a text result; without it the call would be treated as returning
    // a number.
    const int32_t greet = Define("qn_greet", {1, 0}, true);
    RValue ann = Text("ann");
    RValue greeting = CallNative(greet, {ann, RValue_MakeReal(2)});
    ASSERT_EQ(RValue_Kind(&greeting), VALUE_STRING);
    EXPECT_STREQ(ZKGetString(&greeting, 0), "hello ann x2");
    // A null pointer from the library has to become an empty string value, not undefined, so that
    // scripts can use the result as text.
    RValue none = CallNative(Define("qn_no_text", {}, true));
    ASSERT_EQ(RValue_Kind(&none), VALUE_STRING);
    EXPECT_STREQ(ZKGetString(&none, 0), "");
    for (RValue* v : {&ann, &greeting, &none}) RValue_Free(v);
}

TEST_F(NativeCalls, AValueSignatureFunctionTakesTheValuesAsTheyAreAndExtIsIgnoredForIt) {
    const int32_t valued = Define("qn_value_form", {0});
    ASSERT_GE(valued, 0) << MainText();
    // The form is worked out while defining and kept in the record, where the call later finds it.
    EXPECT_EQ(DLL_GetFunction(valued)->nameForm, NATIVE_NAME_VALUE_SIGNATURE);
    // Its count is not checked against the definition.
    EXPECT_EQ(CallReal(valued, {RValue_MakeReal(5), RValue_MakeReal(0), RValue_MakeReal(0)}), 305);
    const int32_t summed = Define("qn_sum5", std::vector<int32_t>(5, 0));
    // Ordinary functions now answer 0 without running, while the value form still works. The
    // switch is global, so it has to be turned back off or later calls would answer 0 too.
    DLL_SetExternalCallsOff(true);
    EXPECT_EQ(CallReal(summed, Reals(5)), 0);
    EXPECT_EQ(CallReal(valued, {RValue_MakeReal(5)}), 105);
    DLL_SetExternalCallsOff(false);
    EXPECT_EQ(CallReal(summed, Reals(5)), 55);
}

TEST_F(NativeCalls, ARegisterCallbacksFunctionIsCalledWithFourEntriesAtEachDefinition) {
    // Nothing calls this function through DLL_Call: the two definitions alone bring its counter to
    // 2, so the second one runs it again although the name is already known.
    Define("qn_RegisterCallbacks", {});
    Define("qn_RegisterCallbacks", {});
    EXPECT_EQ(CallReal(Define("qn_register_calls", {})), 2);
}

// A data file naming "retry.dll" finds the library under each name it ships as here, in order.
TEST_F(NativeCalls, ALibraryThatDoesNotLoadByItsNameIsTriedUnderEachRetryNameInOrder) {
    const std::vector<std::string> names = {"retry.so",  "libretry.so",  "retry_x64.so",   "libretry_x64.so",
                                            "retry_arm.so", "libretry_arm.so", "retry_arm64.so", "libretry_arm64.so"};
    // Each ending gives two names, the plain one before the one with "lib"; the ending without a
    // suffix comes first, then _x64, _arm and _arm64.
    EXPECT_EQ(NativeLibrary_RetryNames("retry.dll"), names);
    for (size_t i = 0; i < names.size(); ++i) {
        // Only names[i] is there; the arm builds are this machine's library copied under their names.
        const std::string sub = "only" + std::to_string(i);
        // A folder of its own for each name keeps the copies from earlier rounds out of reach, so
        // only the name under test can succeed.
        Ship(sub + "/" + names[i]);
        // No file called retry.dll exists, so the load by the given name always fails first and
        // the retries decide.
        const int32_t mark = Define("qn_mark", {}, false, (sub + "/retry.dll").c_str());
        EXPECT_EQ(CallReal(mark), 1) << names[i] << "\n" << MainText();
    }
    // With two present, the earlier name wins.
    Ship("both/libretry_x64.so", 1);
    // This is build 2 and the "lib" copy is build 1, so the answer 2 proves that the plain name
    // was tried first.
    Ship("both/retry_x64.so", 2);
    EXPECT_EQ(CallReal(Define("qn_mark", {}, false, "both/retry.dll")), 2);
    // A name without "." gets no retries.
    Ship("bare/libretry.so");
    // libretry.so lies in that folder and would load if retry names were made for "retry", so -1
    // shows that none were.
    EXPECT_EQ(Define("qn_mark", {}, false, "bare/retry"), -1);
    EXPECT_NE(MainText().find("for function \"qn_mark\" failed"), std::string::npos) << MainText();
}

TEST_F(NativeCalls, ALibraryNameThatLeavesTheGameFoldersIsRefusedBeforeAnyLoad) {
    // The library is really there one folder up: only the refusal keeps it from loading.
    std::filesystem::copy_file(std::string(QN_NATIVE_TEST_DIR) + "/libqn_native_test_1.so", folder.Path() + "/up.so");
    const std::string absolute = folder.Path() + "/up.so";
    // The forms are an absolute path, a step up, a step up hidden behind a folder, the same with a
    // backslash, a drive letter, and an empty name. "sub/../../up.so" goes down one level and up
    // two, so it ends outside.
    for (const char* name : {absolute.c_str(), "../up.so", "sub/../../up.so", "..\\up.so", "C:\\games\\up.so", ""}) {
        EXPECT_EQ(Define("qn_mark", {}, false, name), -1) << name;
        EXPECT_FALSE(NativeLibrary_NameAllowed(name)) << name;
    }
    EXPECT_NE(MainText().find("Refused to load library \"../up.so\" for function \"qn_mark\": a library must lie "
                              "inside the game's folders\n"),
              std::string::npos)
        << MainText();
    // Refused names leave no record behind.
    EXPECT_EQ(DLL_FunctionCount(), 0);
    // Two dots inside a folder name are not a step up; only a whole ".." part counts.
    EXPECT_TRUE(NativeLibrary_NameAllowed("plugins/a..b/native.so"));
}

// The save area is written by the game's own built-ins (downloads, unpacked archives): a library
// planted there never loads, neither in place of the bundle's nor where the bundle has none, and
// the pre-graphics list does not find it.
TEST_F(NativeCalls, ALibraryPlantedInTheSaveAreaNeverLoads) {
    // Puts build 2 at the place where the save area would hold that name, making the folders on
    // the way. If it were ever loaded, qn_mark would answer 2.
    auto Plant = [](const std::string& name) {
        const std::string saved = LoadSave_MapSavePath(name.c_str());
        std::filesystem::create_directories(std::filesystem::path(saved).parent_path());
        std::filesystem::copy_file(std::string(QN_NATIVE_TEST_DIR) + "/libqn_native_test_2.so", saved,
                                   std::filesystem::copy_options::overwrite_existing);
        return saved;
    };
    Ship("chosen.so", 1);
    Plant("chosen.so");
    EXPECT_EQ(CallReal(Define("qn_mark", {}, false, "chosen.so")), 1) << "the bundle's library";
    // The first definition in this test has index 0, and its recorded path must be the one in the
    // bundle.
    EXPECT_EQ(DLL_GetFunction(0)->libraryPath, LoadSave_MapBundlePath("chosen.so"));

    Plant("planted.so");
    // "libplanted.so" is one of the retry names for "planted.dll", so the second definition below
    // would find it if retries looked in the save area.
    Plant("sub/libplanted.so");
    EXPECT_EQ(Define("qn_mark", {}, false, "planted.so"), -1);
    EXPECT_EQ(Define("qn_mark", {}, false, "sub/planted.dll"), -1) << "nor under a retry name";
    EXPECT_NE(MainText().find("dlopen(\"" + LoadSave_MapBundlePath("planted.so") + "\") for function \"qn_mark\" failed"),
              std::string::npos)
        << MainText();
    EXPECT_EQ(DLL_PreGraphicsInit("planted.so", "PreGraphicsInitialisation", ""), -1);
    EXPECT_NE(DebugText().find("Failed to initialized extension, tried files: planted.so.\n"), std::string::npos)
        << DebugText();
    // Only the function from chosen.so is recorded; the failed definitions and the failed
    // pre-graphics call added nothing.
    EXPECT_EQ(DLL_FunctionCount(), 1);
}

TEST_F(NativeCalls, AFailedLoadOrLookupSaysWhatIsWrong) {
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the load. The file starts with "hell", bytes 68 65 6c 6c, which read as a
    // little-endian number give the 0x6c6c6568 expected below.
    std::ofstream(m_game + "/notes.so") << "hello, this is a text file and not a library at all, though long enough";
    // Opening without writing leaves a file of zero bytes.
    std::ofstream(m_game + "/empty.so");
    struct Case {
        const char* library;
        const char* explanation;
    };
    const Case cases[] = {
        {"missing.so", "File doesn't exist."},
        {"notes.so", "The file is not a valid library (expected an ELF signature, got 0x6c6c6568)."},
        {"empty.so", "The file is empty."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Define("qn_mark", {}, false, c.library), -1);
        const std::string path = LoadSave_MapBundlePath(c.library);
        // The message is checked in two pieces because the system's own dlopen text stands between
        // them and differs from one system to another.
        EXPECT_NE(MainText().find("dlopen(\"" + path + "\") for function \"qn_mark\" failed (\""), std::string::npos);
        EXPECT_NE(MainText().find("\"). " + std::string(c.explanation) + "\n"), std::string::npos) << MainText();
    }
    // The library loads but lacks this name, so the message lists the argument kinds in place of a
    // load error.
    EXPECT_EQ(Define("qn_nothing", {0, 1}), -1);
    EXPECT_NE(MainText().find("Could not find function \"qn_nothing\" in \"" + LoadSave_MapBundlePath("native.so") +
                              "\" with argument types [0, 1].\n"),
              std::string::npos)
        << MainText();
}

TEST_F(NativeCalls, TheScriptBuiltinsDefineCallAndFree) {
    // The fifth value is the argument count, 4, and the four after it are the kinds: text, number,
    // text, number.
    std::vector<RValue> define = {Text("native.so"), Text("qn_mix4"), RValue_MakeReal(0), RValue_MakeReal(0),
                                  RValue_MakeReal(4), RValue_MakeReal(1), RValue_MakeReal(0), RValue_MakeReal(1),
                                  RValue_MakeReal(0)};
    RValue id = CallBuiltinHandler("external_define", define);
    ASSERT_EQ(RValue_Kind(&id), VALUE_REAL);
    ASSERT_GE(id.val, 0) << MainText();
    // The id goes first, then the function's own arguments. The answer 2112 again follows them: 2
    // letters, 1, 1 letter, 2.
    std::vector<RValue> call = {id, Text("ab"), RValue_MakeReal(1), Text("c"), RValue_MakeReal(2)};
    RValue answer = CallBuiltinHandler("external_call", call);
    EXPECT_EQ(answer.val, 2112);
    // Freeing goes by the full path in the bundle, not by the short name used in the definition.
    RValue path = Text(LoadSave_MapBundlePath("native.so").c_str());
    RValue freed = CallBuiltinHandler("external_free", {path});
    RValue after = CallBuiltinHandler("external_call", call);
    EXPECT_EQ(RValue_Kind(&after), VALUE_REAL);
    // The id is still known after the free, so the answer is 0; an id that was never given out
    // answers -1, as the next call shows.
    EXPECT_EQ(after.val, 0) << "a freed library's functions do nothing";
    RValue none = CallBuiltinHandler("external_call", {RValue_MakeReal(-1)});
    EXPECT_EQ(none.val, -1);
    for (RValue& v : define) RValue_Free(&v);
    for (RValue& v : call) RValue_Free(&v);
    for (RValue* v : {&answer, &path, &freed, &after, &none}) RValue_Free(v);
}

TEST_F(NativeCalls, ThePreGraphicsCallGoesToTheFirstListedFileThatExists) {
    Ship("pre.so");
    // The list is split at "|". The missing file and the empty entry are passed over, pre.so is
    // called, and native.so after it is not needed.
    EXPECT_EQ(DLL_PreGraphicsInit("absent.so||pre.so|native.so", "PreGraphicsInitialisation", "fast"), 0);
    // Asks pre.so itself for the text it was given, which shows that the call went to that library
    // and that the argument arrived.
    RValue argument = CallNative(Define("qn_pregraphics_argument", {}, true, "pre.so"));
    EXPECT_STREQ(ZKGetString(&argument, 0), "fast");
    RValue_Free(&argument);
    // Neither entry can be used: the first does not exist and the second steps out of the game
    // folder. The message repeats the list exactly as it was passed in.
    EXPECT_EQ(DLL_PreGraphicsInit("absent.so|../native.so", "PreGraphicsInitialisation", ""), -1);
    EXPECT_NE(DebugText().find("Failed to initialized extension, tried files: absent.so|../native.so.\n"),
              std::string::npos)
        << DebugText();
}

}  // namespace
