// Extension packages as the data-file writer lays them out: the options with their kinds, the
// library functions bound at prepare time under the same limits as any definition, the start and
// end functions, the runner-interface table a library is initialised with, and a game whose code
// calls a package's functions by name.
#include <climits>
#include <cstring>
#include <optional>

#include "runner/extensions/Extension_Main.h"
#include "runner/extensions/native/Extension_Package.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/values/Array.h"
#include "tests/extensions/Native_TestSupport.h"
#include "tools/datafile/DataFile_Chunks.h"
#include "tests/runtime/RValue_TestSupport.h"
#include "tests/support/Game_Desc.h"

namespace {

DataFileExtensionFunction Function(const char* name, const char* external, int32_t id,
                                   std::vector<int32_t> argumentTypes = {}, int32_t resultType = 2) {
    DataFileExtensionFunction f;
    f.name = name;
    f.externalName = external;
    f.id = id;
    f.argumentTypes = std::move(argumentTypes);
    f.resultType = resultType;
    return f;
}

// A package of one library file with these functions.
DataFileExtension OneFilePackage(const char* name, const char* fileName, std::vector<DataFileExtensionFunction> functions,
                                 const char* initName = "") {
    DataFileExtension e;
    e.name = name;
    DataFileExtensionFile file;
    file.fileName = fileName;
    file.initName = initName;
    file.functions = std::move(functions);
    e.files = {file};
    return e;
}

// The package of the test library: sixteen numbers, seventeen, five with a text, the start and end
// counters and the functions that call back into the runner.
DataFileExtension NativePackage() {
    DataFileExtension e;
    e.name = "NativeTest";
    DataFileExtensionFile file;
    file.fileName = "native.dll";
    file.initName = "ext_start";
    file.finalName = "ext_end";
    file.functions = {
        Function("ext_sum16", "qn_sum16", 0, std::vector<int32_t>(16, 2)),
        Function("ext_sum17", "qn_sum16", 1, std::vector<int32_t>(17, 2)),
        Function("ext_sum5_text", "qn_sum5", 2, {2, 2, 1, 2, 2}),
        Function("ext_start", "qn_start", 3),
        Function("ext_end", "qn_end", 4),
        Function("ext_start_calls", "qn_start_calls", 5),
        Function("ext_end_calls", "qn_end_calls", 6),
        Function("ext_table_size", "qn_table_size", 7),
        Function("ext_make_map", "qn_make_map", 8, {1, 2}),
        Function("ext_greet", "qn_greet", 12, {1, 2}, 1),
    };
    e.files = {file};
    return e;
}

class ExtensionPackages : public NativeFixture {
protected:
    void SetUp() override {
        NativeFixture::SetUp();
        Ship("libnative.so");
    }
    void TearDown() override {
        Extension_FreeAll();
        NativeFixture::TearDown();
    }

    // Writes the game and reads its EXTN chunk as the data-file walk hands it over.
    void Load(std::vector<DataFileExtension> extensions) {
        DataFileDesc desc;
        desc.extensions = std::move(extensions);
        std::string error;
        m_image = DataFile_Write(desc, &error);
        ASSERT_FALSE(m_image.empty()) << error;
        ASSERT_TRUE(ReadChunk()) << MainText();
    }
    // The same for a chunk written as it stands.
    void LoadChunk(const std::vector<uint8_t>& data) {
        DataFileDesc desc;
        desc.extraChunks.push_back({"EXTN", data});
        m_image = DataFile_Write(desc, nullptr);
        ReadChunk();
    }
    bool ReadChunk() {
        if (const std::optional<DataFileChunkAt> extn = DataFile_FindChunk(m_image, "EXTN"))
            return Extension_Load(m_image.data(), m_image.size(), extn->data, extn->length);
        ADD_FAILURE() << "no EXTN chunk";
        return false;
    }

    // The result of a package function called by its id (real -999999 when not bound).
    static double Call(const char* name, std::vector<RValue> values = {}) {
        const int32_t id = Extension_FindFunctionId(name);
        HeldValue result(RValue_MakeReal(-999999));
        Extension_CallFunction(nullptr, nullptr, id, int32_t(values.size()), values.empty() ? nullptr : values.data(),
                               &result.value);
        return RValue_Kind(&result.value) == VALUE_REAL ? result.value.val : -999998;
    }
    static RValue Text(const char* text) { return MakeString(text); }

    std::vector<uint8_t> m_image;
};

TEST_F(ExtensionPackages, PrepareBindsLibraryFunctionsUnderTheDefinitionLimits) {
    Load({NativePackage()});
    ASSERT_TRUE(Extension_Prepare());
    EXPECT_EQ(Call("ext_sum16", Reals(16)), 1496) << MainText();
    // Refused definitions stay bound to nothing: their calls do nothing and answer 0.
    EXPECT_EQ(Call("ext_sum17", Reals(17)), 0);
    EXPECT_EQ(Call("ext_sum5_text", Reals(5)), 0);
    EXPECT_NE(DebugText().find("ERROR :: DLL_Define :: function qn_sum16 has too many parameters (limit 16) - has 17\n"),
              std::string::npos);
    EXPECT_NE(DebugText().find("ERROR :: DLL_Define :: function qn_sum5 has more than 4 parameters and they are not all "
                               "numbers\n"),
              std::string::npos)
        << DebugText();
    // Ids in the gaps below the largest are unbound; past it, unknown.
    HeldValue result;
    EXPECT_FALSE(Extension_CallFunction(nullptr, nullptr, 10, 0, nullptr, &result.value));
    EXPECT_FALSE(Extension_CallFunction(nullptr, nullptr, 13, 0, nullptr, &result.value));
    RValue ann = Text("ann");
    HeldValue greeting;
    RValue args[2] = {ann, RValue_MakeReal(3)};
    ASSERT_TRUE(Extension_CallFunction(nullptr, nullptr, 12, 2, args, &greeting.value));
    EXPECT_STREQ(ZKGetString(&greeting.value, 0), "hello ann x3");
    RValue_Free(&ann);
}

TEST_F(ExtensionPackages, TheLibraryIsInitialisedWithTheTableAndCallsBackThroughIt) {
    Load({NativePackage()});
    ASSERT_TRUE(Extension_Prepare());
    EXPECT_EQ(Call("ext_table_size"), 752);
    RValue key = Text("score");
    const double map = Call("ext_make_map", {key, RValue_MakeReal(12)});
    RValue_Free(&key);
    CDS_Map* made = DsMap_Get(int32_t(map));
    ASSERT_NE(made, nullptr) << "the native function made no ds_map";
    RValue score = Text("score"), from = Text("from");
    ASSERT_NE(made->Find(&score), nullptr);
    EXPECT_EQ(made->Find(&score)->value.val, 12);
    ASSERT_NE(made->Find(&from), nullptr);
    EXPECT_STREQ(ZKGetString(&made->Find(&from)->value, 0), "native");
    RValue_Free(&score);
    RValue_Free(&from);
    EXPECT_NE(MainText().find("native map " + std::to_string(int(map)) + " made with score\n"), std::string::npos)
        << MainText();
    EXPECT_NE(DebugText().find("native debug line 7\n"), std::string::npos) << DebugText();
}

// A package whose file names a start or end function that neither a script nor the package has.
DataFileExtension Broken(const char* init, const char* final) {
    DataFileExtension broken = NativePackage();
    broken.name = "Broken";
    broken.files[0].initName = init;
    broken.files[0].finalName = final;
    broken.files[0].functions.clear();
    return broken;
}

// A fatal report is shown once, so each missing function gets a case of its own.
TEST_F(ExtensionPackages, AMissingStartFunctionIsFatalAfterTheEarlierOnesRan) {
    Load({NativePackage(), Broken("ext_nowhere", "")});
    ASSERT_TRUE(Extension_Prepare());
    ExpectError("Could not locate initialization function ext_nowhere");
    EXPECT_FALSE(Extension_CallInitFunctions());
    EXPECT_EQ(Call("ext_start_calls"), 1);
    EXPECT_NE(MainText().find("native start 1\n"), std::string::npos) << MainText();
}

TEST_F(ExtensionPackages, EndFunctionsRunOnceAndAMissingOneIsFatal) {
    Load({NativePackage(), Broken("", "ext_neither")});
    ASSERT_TRUE(Extension_Prepare());
    EXPECT_TRUE(Extension_CallInitFunctions());
    ExpectError("Could not locate finalization function ext_neither");
    EXPECT_FALSE(Extension_CallFinalFunctions());
    EXPECT_EQ(Call("ext_end_calls"), 1);
}

TEST_F(ExtensionPackages, AStartFunctionDefinedWithArgumentsIsNotCalledAndTheStartGoesOn) {
    DataFileExtension e = NativePackage();
    e.files[0].initName = "ext_start_argument";
    e.files[0].finalName.clear();
    e.files[0].functions.push_back(Function("ext_start_argument", "qn_start_with_argument", 9, {2}));
    Load({e});
    ASSERT_TRUE(Extension_Prepare());
    EXPECT_TRUE(Extension_CallInitFunctions());
    EXPECT_EQ(Call("ext_start_calls"), 0);
}

TEST_F(ExtensionPackages, ScriptFilesAndTheMakersOwnPackagesBindNothingNative) {
    DataFileExtension scripts = NativePackage();
    scripts.name = "Scripts";
    scripts.files[0].fileName = "helpers.qnlx";
    DataFileExtension makers = NativePackage();
    makers.name = "Makers";
    makers.origin = "ZelkoGames";
    for (auto& f : makers.files[0].functions) f.id += 100;
    scripts.files[0].initName = makers.files[0].initName = "";
    Load({scripts, makers});
    ASSERT_TRUE(Extension_Prepare());
    HeldValue result;
    EXPECT_FALSE(Extension_CallFunction(nullptr, nullptr, 0, 0, nullptr, &result.value));
    EXPECT_FALSE(Extension_CallFunction(nullptr, nullptr, 107, 0, nullptr, &result.value));
    EXPECT_EQ(DLL_FunctionCount(), 0);
    EXPECT_EQ(Extension_FindByName("Makers"), 1);
}

TEST_F(ExtensionPackages, OptionsAreReadByTheirKinds) {
    DataFileExtension e;
    e.name = "Settings";
    e.options = {{"fast", "True", 0},   {"lower", "true", 0},     {"blank", "True ", 0}, {"speed", "  2.5x", 1},
                 {"word", "fast", 1},   {"title", "Quennet", 2},  {"odd", "7", 7},       {"fast", "False", 0}};
    DataFileExtension empty;
    empty.name = "Empty";
    DataFileExtension gap;
    gap.absent = true;
    Load({e, gap, empty});
    EXPECT_EQ(Extension_Count(), 3);
    struct Case {
        const char* option;
        uint32_t kind;
        double real;
        const char* text;
    };
    const Case cases[] = {
        {"fast", VALUE_BOOL, 1, nullptr},   {"lower", VALUE_BOOL, 0, nullptr},   {"blank", VALUE_BOOL, 0, nullptr},
        {"speed", VALUE_REAL, 2.5, nullptr}, {"word", VALUE_REAL, 0, nullptr},    {"title", VALUE_STRING, 0, "Quennet"},
        {"odd", VALUE_UNDEFINED, 0, nullptr}, {"missing", VALUE_UNDEFINED, 0, nullptr},
    };
    std::vector<RValue> args = {Text("Settings"), RValue_MakeUndefined()};
    for (const Case& c : cases) {
        RValue_Free(&args[1]);
        args[1] = Text(c.option);
        RValue value = CallBuiltinHandler("extension_get_option_value", args);
        EXPECT_EQ(RValue_Kind(&value), c.kind) << c.option;
        if (c.kind == VALUE_BOOL || c.kind == VALUE_REAL) {
            EXPECT_EQ(value.val, c.real) << c.option;
        }
        if (c.text != nullptr) {
            EXPECT_STREQ(ZKGetString(&value, 0), c.text);
        }
        RValue_Free(&value);
    }
    RValue count = CallBuiltinHandler("extension_get_option_count", {args[0]});
    EXPECT_EQ(RValue_Kind(&count), VALUE_INT64);
    EXPECT_EQ(count.v64, 8);
    RValue emptyName = Text("Empty"), unknownName = Text("Unknown");
    RValue none = CallBuiltinHandler("extension_get_option_count", {emptyName});
    EXPECT_EQ(RValue_Kind(&none), VALUE_INT64);
    EXPECT_EQ(none.v64, 0);
    RValue unknown = CallBuiltinHandler("extension_get_option_count", {unknownName});
    EXPECT_EQ(RValue_Kind(&unknown), VALUE_UNDEFINED);
    RValue names = CallBuiltinHandler("extension_get_option_names", {args[0]});
    ASSERT_EQ(RValue_Kind(&names), VALUE_ARRAY);
    ASSERT_EQ(names.pArray->length, 8);
    EXPECT_STREQ(ZKGetString(names.pArray->ElementAt(7), 0), "fast");
    // Both members named "fast" carry the first option's value.
    RValue all = CallBuiltinHandler("extension_get_options", {args[0]});
    ASSERT_EQ(RValue_Kind(&all), VALUE_OBJECT);
    RValue* fast = all.pObj->FindVarByName("fast");
    ASSERT_NE(fast, nullptr);
    EXPECT_EQ(RValue_Kind(fast), VALUE_BOOL);
    EXPECT_EQ(fast->val, 1);
    RValue exists = CallBuiltinHandler("extension_exists", {emptyName});
    RValue absent = CallBuiltinHandler("extension_exists", {unknownName});
    EXPECT_EQ(exists.val, 1);
    EXPECT_EQ(absent.val, 0);
    for (RValue& v : args) RValue_Free(&v);
    for (RValue* v : {&count, &emptyName, &unknownName, &none, &unknown, &names, &all, &exists, &absent}) RValue_Free(v);
}

TEST_F(ExtensionPackages, AChunkWhoseOffsetsLeaveTheFileIsReportedAndReadsNothingThere) {
    // One package at an offset past the end of the file, then a chunk too short for its count.
    LoadChunk({1, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0x7F});
    EXPECT_NE(MainText().find("lies outside the data file; the record is skipped\n"), std::string::npos) << MainText();
    EXPECT_EQ(Extension_Count(), 1);
    EXPECT_EQ(Extension_GetOptionCount(0), 0);
    EXPECT_TRUE(Extension_Prepare());
    LoadChunk({0xFF, 0xFF, 0, 0});
    EXPECT_NE(MainText().find("EXTN: 65535 package offsets do not fit in the chunk\n"), std::string::npos) << MainText();
    EXPECT_EQ(Extension_Count(), 0);
}

// ---- hostile packages ----

// One function named by the largest id costs one entry, not a table of that many: the prepare step
// binds it and a call by that id reaches it.
TEST_F(ExtensionPackages, AFunctionIdOfTheLargestIntegerCostsOneEntry) {
    Load({OneFilePackage("Wide", "native.dll", {Function("ext_mark", "qn_mark", 0), Function("ext_far", "qn_mark", INT32_MAX)})});
    const uint64_t before = MemoryManager_CurrentBytes();
    ASSERT_TRUE(Extension_Prepare());
    EXPECT_LT(MemoryManager_CurrentBytes(), before + (1u << 20)) << "the per-id table grew with the id";
    HeldValue result;
    ASSERT_TRUE(Extension_CallFunction(nullptr, nullptr, INT32_MAX, 0, nullptr, &result.value));
    EXPECT_EQ(result.value.val, 1);
    EXPECT_FALSE(Extension_CallFunction(nullptr, nullptr, INT32_MAX - 1, 0, nullptr, &result.value)) << "a gap";
}

// An id given twice belongs to the first function that gives it, in any package; the later one and
// one with a negative id are refused with a line naming the package and the id. The start
// function is the one its name says (the later function used to take the id, so the start ran
// qn_mark instead).
TEST_F(ExtensionPackages, AnIdGivenTwiceOrNegativeIsRefusedWithALine) {
    Load({OneFilePackage("Twice", "native.dll",
                         {Function("ext_start", "qn_start", 3), Function("ext_mark", "qn_mark", 3),
                          Function("ext_start_calls", "qn_start_calls", 4), Function("ext_below", "qn_mark", -2)},
                         "ext_start"),
          OneFilePackage("Again", "native.dll", {Function("ext_other", "qn_mark", 4)})});
    ASSERT_TRUE(Extension_Prepare());
    for (const char* line : {"EXTN: package Twice: function ext_mark has the id 3, already given to ext_start; it is not "
                             "bound\n",
                             "EXTN: package Twice: function ext_below has the negative id -2 and is not bound\n",
                             "EXTN: package Again: function ext_other has the id 4, already given to ext_start_calls; it "
                             "is not bound\n"})
        EXPECT_NE(MainText().find(line), std::string::npos) << line << MainText();
    EXPECT_TRUE(Extension_CallInitFunctions());
    EXPECT_NE(MainText().find("native start 1\n"), std::string::npos) << MainText();
    EXPECT_EQ(Call("ext_start_calls"), 1);
    for (const char* refused : {"ext_mark", "ext_below", "ext_other"}) {
        EXPECT_EQ(Extension_FindFunctionId(refused), -1) << refused;
        EXPECT_EQ(Call(refused), -999999) << refused << " is bound to nothing";
    }
}

// A chunk whose lists name one record many times (200 files naming one file record that lists one
// function record 200 times) reads each record once: one file with one function, and the other
// listings fresh records that name no library.
constexpr uint32_t LISTED = 200;

TEST_F(ExtensionPackages, ARecordListedManyTimesIsReadOnce) {
    // Laid out at chunk offset 0; `base` is where the chunk's data lands in the image.
    auto Chunk = [](uint32_t base) {
        std::vector<uint32_t> words = {1, 0};  // one package, its offset patched below
        const uint32_t package = uint32_t(words.size());
        words[1] = base + package * 4;
        words.insert(words.end(), {0, 0, 0, 0, 0});  // origin, name, third text, file list, option list
        const uint32_t fileList = uint32_t(words.size());
        words[package + 3] = base + fileList * 4;
        words.push_back(LISTED);
        const uint32_t fileRecord = fileList + 1 + LISTED;
        for (uint32_t i = 0; i < LISTED; ++i) words.push_back(base + fileRecord * 4);
        words.insert(words.end(), {0, 0, 0, 0, LISTED});  // file name, end, start, kind, function count
        const uint32_t function = fileRecord + 5 + LISTED;
        for (uint32_t i = 0; i < LISTED; ++i) words.push_back(base + function * 4);
        words.insert(words.end(), {0, 7, 0, 2, 0, 0});  // name, id 7, kind, result, external name, no arguments
        const uint32_t texts = uint32_t(words.size());
        std::vector<uint8_t> bytes(words.size() * 4);
        std::memcpy(bytes.data(), words.data(), bytes.size());
        const std::string library = "native.dll", name = "ext_mark", external = "qn_mark";
        for (const std::string& t : {library, name, external}) bytes.insert(bytes.end(), t.c_str(), t.c_str() + t.size() + 1);
        auto Patch = [&](uint32_t word, uint32_t value) { std::memcpy(bytes.data() + word * 4, &value, 4); };
        Patch(fileRecord, base + texts * 4);
        Patch(function, base + texts * 4 + uint32_t(library.size()) + 1);
        Patch(function + 4, base + texts * 4 + uint32_t(library.size() + name.size()) + 2);
        return bytes;
    };
    LoadChunk(Chunk(0));
    const std::optional<DataFileChunkAt> at = DataFile_FindChunk(m_image, "EXTN");
    ASSERT_TRUE(at);
    LoadChunk(Chunk(uint32_t(at->data)));
    ::ExtensionPackages read;
    ASSERT_TRUE(ExtensionPackages_Read(m_image.data(), m_image.size(), at->data, at->length, &read));
    ASSERT_EQ(read.size(), 1u);
    ASSERT_EQ(read[0]->files.size(), size_t(LISTED));
    EXPECT_EQ(read[0]->files[0].fileName, "native.dll");
    ASSERT_EQ(read[0]->files[0].functions.size(), size_t(LISTED));
    EXPECT_EQ(read[0]->files[0].functions[0].name, "ext_mark");
    for (uint32_t i = 1; i < LISTED; ++i) {
        EXPECT_EQ(read[0]->files[0].functions[i].id, -1) << i;
        EXPECT_EQ(read[0]->files[i].fileName, "") << i;
    }
    EXPECT_NE(MainText().find("is listed more than once; only its first listing is read\n"), std::string::npos)
        << MainText();
    ASSERT_TRUE(Extension_Prepare());
    EXPECT_EQ(Call("ext_mark"), 1);
    EXPECT_EQ(DLL_FunctionCount(), 2) << "the function and the library's initialise entry, however often listed";
    EXPECT_EQ(MainText().find("Refused to load library"), std::string::npos) << "a fresh file names no library";
}

// A package naming a library that does not load searches for it once, however many functions it
// has: the file put there afterwards is not looked at again in this run.
TEST_F(ExtensionPackages, AMissingLibraryIsSearchedForOnce) {
    std::vector<DataFileExtensionFunction> functions;
    for (int32_t id = 0; id < 50; ++id) functions.push_back(Function(("f" + std::to_string(id)).c_str(), "qn_mark", id));
    Load({OneFilePackage("Missing", "absent.dll", functions)});
    ASSERT_TRUE(Extension_Prepare());
    Ship("absent.so");
    EXPECT_EQ(Call("f0"), 0) << "bound to nothing";
    EXPECT_EQ(DLL_Define("absent.dll", "qn_mark", 0, 0, nullptr, false), -1) << "the failed search is not made again";
    EXPECT_NE(MainText().find("dlopen(\"" + LoadSave_MapBundlePath("absent.dll") + "\") for function \"qn_mark\" failed"),
              std::string::npos)
        << MainText();
    DLL_FreeAll();
    EXPECT_GE(DLL_Define("absent.dll", "qn_mark", 0, 0, nullptr, false), 0) << "a new run searches again";
}

// A library planted in the save area is not what a package binds, through the real loader.
TEST_F(ExtensionPackages, APackageDoesNotBindALibraryPlantedInTheSaveArea) {
    const DataFileExtension e = OneFilePackage("Planted", "planted.dll", {Function("ext_mark", "qn_mark", 0)});
    const std::string planted = LoadSave_MapSavePath("planted.dll");
    std::filesystem::create_directories(std::filesystem::path(planted).parent_path());
    std::filesystem::copy_file(std::string(QN_NATIVE_TEST_DIR) + "/libqn_native_test_2.so", planted);
    Load({e});
    ASSERT_TRUE(Extension_Prepare());
    EXPECT_EQ(Call("ext_mark"), 0) << "bound to nothing";
    EXPECT_EQ(DLL_FunctionCount(), 0);
}

TEST_F(ExtensionPackages, AManifestDeclaresPackagesWithTheirFilesFunctionsAndOptions) {
    DataFileDesc desc;
    std::string error;
    ASSERT_TRUE(DataFile_ParseManifest("extension NativeTest\n"
                                       "extfile native.dll init=ext_start\n"
                                       "extfunction ext_start 0 external=qn_start\n"
                                       "extfunction ext_greet 1 external=qn_greet args=1,2 result=text\n"
                                       "extfunction ext_start_calls 2 external=qn_start_calls\n"
                                       "extoption level number 3.5\n",
                                       &desc, &error))
        << error;
    Load(desc.extensions);
    ASSERT_TRUE(Extension_Prepare());
    EXPECT_TRUE(Extension_CallInitFunctions());
    EXPECT_EQ(Call("ext_start_calls"), 1);
    RValue value = RValue_MakeUndefined();
    Extension_GetOptionValue(Extension_FindByName("NativeTest"), "level", &value);
    EXPECT_EQ(value.val, 3.5);
    for (const char* bad : {"extfile a.so\n", "extension E\nextfunction f 1\n", "extension E\nextoption o colour x\n",
                            "extension E\nextfile a.so\nextfunction f one\n", "extension E\nextfile a.so wrong=1\n"}) {
        DataFileDesc refused;
        EXPECT_FALSE(DataFile_ParseManifest(bad, &refused, &error)) << bad;
    }
}

// The whole start: the data file read, the package prepared and started, bytecode that calls its
// functions by name, and the end function at game end.
TEST_F(ExtensionPackages, AGameCallsItsPackageFunctionsByNameFromStartToEnd) {
    DataFileDesc desc;
    desc.extensions = {NativePackage()};
    // ext_sum16 has the id 0, the first callable id of the extension id space.
    std::string sixteenOnes;
    for (int i = 0; i < 16; ++i) sixteenOnes += "push.i 1\nconv.i.v\n";
    desc.bytecode = {{"qnl_GlobalScript_native", sixteenOnes + R"(
        call.i ext_sum16 16
        call.i show_debug_message 1
        popz.v
        push.i 12
        conv.i.v
        push.s "level"
        conv.s.v
        call.i ext_make_map 2
        popz.v
        push.i 2
        conv.i.v
        push.s "ann"
        conv.s.v
        call.i ext_greet 2
        call.i show_debug_message 1
        popz.v
    )", 0, 0}};
    desc.globalScripts = {"qnl_GlobalScript_native"};
    DataFileRoom room;
    room.name = "first";
    desc.rooms = {room};
    const std::string game = Write(desc, "game/game.win");
    ASSERT_EQ(Run("-game \"" + game + "\" -headless"), 0) << output << MainText();
    const std::string text = output + MainText();
    const size_t start = text.find("native start 1\n");
    const size_t map = text.find("made with level\n");
    const size_t end = text.find("native end 1\n");
    ASSERT_NE(start, std::string::npos) << text;
    ASSERT_NE(map, std::string::npos) << text;
    ASSERT_NE(end, std::string::npos) << text;
    EXPECT_LT(map, start) << "global scripts run while the game is prepared, before the start functions";
    EXPECT_LT(start, end);
    EXPECT_NE(text.find("hello ann x2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n136\n"), std::string::npos) << text;
}

// A game that restarts once and then ends, in frames: its step restarts it in the first frame and
// ends it in the first frame after the restart; its Game End event says so on the console.
QN_BUILTIN(game_restart);
QN_BUILTIN(game_end);
QN_BUILTIN(show_debug_message);
int g_endingSteps = 0;

QN_EVENT_FUNCTION(ext_ending_Step_0) {
    qn::Frame frame(__func__, self);
    qn::Value ignored;
    if (++g_endingSteps == 1)
        qn::Call(builtin_game_restart, self, other, ignored);
    else
        qn::Call(builtin_game_end, self, other, ignored);
}

QN_EVENT_FUNCTION(ext_ending_Other_3) {
    qn::Frame frame(__func__, self);
    qn::Value ignored;
    qn::Call(builtin_show_debug_message, self, other, ignored, qn::Value::String("game end event"));
}

// Each game start starts the packages and each game end ends them, a restart's included, and the
// end functions come after the Game End event, the game's last code.
TEST_F(ExtensionPackages, EachGameStartAndEndCallsTheStartAndEndFunctionsTheEndAfterTheGameEndEvent) {
    DataFileDesc desc;
    desc.extensions = {NativePackage()};
    desc.objects = {ObjectWithEvents("ext_ending", {{3, 0, "qnl_Object_ext_ending_Step_0"},
                                                    {7, 3, "qnl_Object_ext_ending_Other_3"}})};
    desc.rooms = {RoomWithOne("first", "ext_ending")};
    const std::string game = Write(desc, "game/game.win");
    g_endingSteps = 0;
    setenv("SDL_VIDEODRIVER", "dummy", 1);  // never a real window
    const int code = Run("-game \"" + game + "\"");
    unsetenv("SDL_VIDEODRIVER");
    ASSERT_EQ(code, 0) << output << MainText();
    EXPECT_EQ(g_endingSteps, 2);
    const std::string text = MainText();
    std::vector<std::string> order;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        if (line.rfind("native ", 0) == 0 || line == "game end event") order.push_back(line);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    EXPECT_EQ(order, (std::vector<std::string>{"native start 1", "game end event", "native end 1", "native start 2",
                                               "game end event", "native end 2"}))
        << text;
}

}  // namespace
