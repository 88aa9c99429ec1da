// The shared set-up of the fuzz targets and libFuzzer's two entry points (Fuzz_Support.h).
#include "fuzz/support/Fuzz_Support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/gpu/Gpu_Recording.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/Display_View.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/instances/motion/Path_Main.h"
#include "runner/library/ds/Ds_Core.h"
#include "runner/library/files/File_Area.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/runtime/objects/Object_Slots.h"
#include "runner/sequences/AnimCurve.h"
#include "runner/sequences/Sequence_Manager.h"
#include "runner/sprites/NineSlice.h"
#include "runner/sprites/Sprite_Main.h"
#include "tests/instances/Game_Reset_TestSupport.h"
#include "tests/runtime/Object_TestSupport.h"

namespace {

std::string g_folder;
DummyConsole g_quiet;

void RemoveFolder() {
    std::error_code ignored;
    if (!g_folder.empty()) std::filesystem::remove_all(g_folder, ignored);
}

// HOME, the XDG folders and both file areas inside one fresh folder, so no input can reach the
// user's files.
void MakePrivateFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qn-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    g_folder = pattern;
    std::atexit(RemoveFolder);
    const std::string bundle = g_folder + "/bundle";
    std::filesystem::create_directories(bundle);
    setenv("HOME", g_folder.c_str(), 1);
    setenv("XDG_DATA_HOME", (g_folder + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_folder + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (g_folder + "/cache").c_str(), 1);
    FileArea_Reset();
    FileArea_SetGameName("quennet-fuzz");
    FileArea_SetBundleFolder(bundle.c_str());
    FileArea_SetWorkingFolder(g_folder.c_str());
}

void Start() {
    MakePrivateFolder();
    if (std::getenv("QN_FUZZ_VERBOSE") == nullptr) MainConsole = DebugConsole = StartupConsole = &g_quiet;
    ResetErrorReporting();
    SetMainLoopRunningForTest(false);
}

}  // namespace

void FuzzSeeds::Add(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = m_folder + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fprintf(stderr, "cannot write the seed %s\n", path.c_str());
        std::exit(2);
    }
    std::fclose(f);
    ++m_count;
}

void FuzzSeeds::Add(const std::string& name, const std::string& text) {
    Add(name, std::vector<uint8_t>(text.begin(), text.end()));
}

const std::string& Fuzz_Folder() { return g_folder; }

std::string Fuzz_Text(const uint8_t* data, size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }

void Fuzz_StartRecordingDisplay() {
    if (!Display_Init([](int32_t w, int32_t h, std::string*) { return gpu::CreateRecordingDevice(w, h); }, 64, 64, 0)) {
        std::fprintf(stderr, "no recording display\n");
        std::exit(2);
    }
    // Counted, not kept: nothing reads them back, and millions of inputs' draws would fill memory.
    static_cast<gpu::RecordingDevice*>(Display_Gpu())->keepDraws = false;
    Display_BeginFrame();
    Display_SetViewport(0, 0, Display_GetWidth(), Display_GetHeight());
    Display_SetView2D(0, 0, float(Display_GetWidth()), float(Display_GetHeight()), 0);
    // Pages live in records of their own until the whole table is freed: before the leak check.
    std::atexit([] {
        Texture_FreeAll();
        Display_Shutdown();
    });
}

// A full collection rather than freeing every object: the classes' prototypes live as long as the
// process, as in a game, and are reachable from their roots.
void Fuzz_FreeObjects() {
    GC_FullCollect();
    GC_WaitForRelease();
}

void Fuzz_ResetGame() {
    ResetRunningGame();
    // Paths live until the next data file replaces them; the last input's would look leaked at exit.
    Path_FreeAll();
    // What a data file's sprites, sequences and curves hold is added to what the last one's held,
    // not put in its place: kept, every input's would stay reachable, and each collection would
    // mark them all. The curves go one by one, so that their classes' shared prototypes stay.
    for (int32_t i = 0; i < Sprite_Count(); ++i) Sprite_Delete(i);
    // The object container keeps the nine-slices of sprites a sprite chunk dropped (a second
    // chunk, one refused half-way), and each data file's sprite table starts by forgetting the
    // nine-slice class, so the next one makes its prototype again beside the last one's: with no
    // sprite left, none of them is anyone's.
    for (int32_t slot = 0; slot < ObjectSlots_Capacity(); ++slot) {
        ZKObjectBase* object = ObjectSlots_Get(slot);
        if (object == nullptr) continue;
        if (object->ObjectKind() == OBJECT_KIND_NINESLICE ||
            (object->m_className != nullptr && std::strcmp(object->m_className, "NineSlicePrototype") == 0))
            GCRoots_Remove(object);
    }
    NineSlice_ForgetScriptClass();
    SequenceManager_FreeAll();
    for (int32_t i = 0; AnimCurveManager_Count() > 0; ++i) AnimCurveManager_Remove(AnimCurveManager_Get(i));
    Ds_ResetForTest();
    Fuzz_FreeObjects();
    SetMainLoopRunningForTest(false);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Start();
    FuzzTarget_SetUp();
    if (const char* seeds = std::getenv("QN_FUZZ_WRITE_SEEDS")) {
        std::filesystem::create_directories(seeds);
        FuzzSeeds written(seeds);
        FuzzTarget_Seeds(written);
        std::printf("%d seeds written to %s\n", written.Count(), seeds);
        std::exit(written.Count() > 0 ? 0 : 1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzTarget_Run(data, size);
    return 0;
}

RValue Fuzz_CallBuiltin(const char* name, std::vector<RValue> args) {
    int32_t row = -1;
    if (!Function_FindId(name, &row)) __builtin_trap();
    std::vector<RValue*> pointers;
    for (RValue& a : args) pointers.push_back(&a);
    RValue result = RValue_MakeUndefined();
    Builtin_CallByIndex(nullptr, nullptr, &result, int32_t(args.size()), row, pointers.data());
    for (RValue& a : args) RValue_Free(&a);
    return result;
}
