// Texture pages: decoding a 2048 x 2048 page from the QOI form beside libpng decoding the same
// page (bytes of output pixels a second), and loading 64 MB of pages from a data file into device
// textures on GL off-screen beside decoding the same pages alone.
//
// The page looks like a sprite atlas: flat backgrounds, gradients, outlined shapes and noisy
// areas, so every opcode of the QOI form and every PNG filter gets used.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/images/Image_Png.h"
#include "runner/graphics/images/Image_Qoi.h"
#include "runner/graphics/textures/Texture_Group.h"
#include "runner/graphics/textures/Texture_LoadManager.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/library/files/File_Area.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/support/JobManager.h"
#include "runner/startup/GameData.h"
#include "tests/support/Bench_Brief.h"
#include "tools/datafile/DataFile_Chunks.h"
#include "tools/datafile/DataFile_Writer.h"

namespace {

// The smoke run decodes and loads small pages through the same paths.
const uint32_t PAGE = BenchBrief() ? 512 : 2048;
constexpr int LOAD_PAGES = 4;  // 4 x 2048 x 2048 x 4 bytes = 64 MB of pixels

std::vector<uint32_t> AtlasPage(uint32_t seed) {
    std::vector<uint32_t> p(size_t(PAGE) * PAGE);
    uint32_t rng = seed;
    for (uint32_t y = 0; y < PAGE; ++y) {
        for (uint32_t x = 0; x < PAGE; ++x) {
            const uint32_t cellX = x / 128, cellY = y / 128, cell = cellX + cellY * 16 + seed;
            const float u = float(x % 128) / 64.0f - 1.0f, v = float(y % 128) / 64.0f - 1.0f;
            const float r = std::sqrt(u * u + v * v);
            uint32_t pixel = 0;  // transparent between sprites
            switch (cell % 4) {
                case 0:  // a shaded ball
                    if (r < 0.9f) pixel = uint32_t(200 * (1 - r)) | uint32_t(120 + 100 * (1 - r)) << 8 | 60u << 16 | 0xFF000000u;
                    break;
                case 1:  // a flat tile with an outline
                    pixel = (x % 128 < 2 || y % 128 < 2) ? 0xFF202020u : 0xFF3C8C50u;
                    break;
                case 2:  // a gradient
                    pixel = (x & 255) | (y & 255) << 8 | ((x + y) & 255) << 16 | 0xFF000000u;
                    break;
                default:  // noisy ground
                    rng = rng * 1664525u + 1013904223u;
                    pixel = (90 + (rng >> 28)) | (70 + ((rng >> 24) & 15)) << 8 | 40u << 16 | 0xFF000000u;
                    break;
            }
            p[size_t(y) * PAGE + x] = pixel;
        }
    }
    return p;
}

const std::vector<uint8_t>& QoiPage() {
    static const std::vector<uint8_t> page = [] {
        const std::vector<uint32_t> pixels = AtlasPage(1);
        return DataFile_EncodeQoi(pixels.data(), PAGE, PAGE, false);
    }();
    return page;
}

const std::vector<uint8_t>& PngPage() {
    static const std::vector<uint8_t> page = [] {
        const std::vector<uint32_t> pixels = AtlasPage(1);
        return DataFile_EncodePng(pixels.data(), PAGE, PAGE);
    }();
    return page;
}

void BM_QoiDecodePage(benchmark::State& state) {
    const std::vector<uint8_t>& page = QoiPage();
    for (auto _ : state) {
        int32_t w = 0, h = 0;
        uint32_t* pixels = QoiImage_Decode(page.data(), page.size(), &w, &h);
        benchmark::DoNotOptimize(pixels[size_t(w) * h - 1]);
        PixelData_Free(pixels);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * PAGE * PAGE * 4);
    state.counters["stored_MB"] = double(page.size()) / 1e6;
}
BENCHMARK(BM_QoiDecodePage)->Unit(benchmark::kMillisecond);

void BM_LibpngDecodePage(benchmark::State& state) {
    const std::vector<uint8_t>& page = PngPage();
    for (auto _ : state) {
        PngReader reader(page.data(), page.size());
        if (!reader.ReadImage()) state.SkipWithError("libpng could not read the page");
        benchmark::DoNotOptimize(reader.pixels[size_t(PAGE) * PAGE * 4 - 1]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * PAGE * PAGE * 4);
    state.counters["stored_MB"] = double(page.size()) / 1e6;
}
BENCHMARK(BM_LibpngDecodePage)->Unit(benchmark::kMillisecond);

// Pages of memory the process has touched for the first time: a load that gets fresh memory from
// the kernel for every texture pays for each page of it.
long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// A new process has no freed memory to hand out again: the C library gives back what the last
// device freed, so the next load's textures get memory new to the process, as a first load does.
void ForgetFreedMemory() { malloc_trim(0); }

// A data file of LOAD_PAGES different QOI pages inside it.
const std::vector<uint8_t>& LoadFile() {
    static const std::vector<uint8_t> file = [] {
        DataFileDesc d;
        DataFileTextureGroup group;
        group.name = "default";
        for (int i = 0; i < LOAD_PAGES; ++i) {
            const std::vector<uint32_t> pixels = AtlasPage(uint32_t(i + 1));
            DataFileTexturePage page;
            page.width = page.height = PAGE;
            page.data = DataFile_EncodeQoi(pixels.data(), PAGE, PAGE, false);
            d.textures.pages.push_back(std::move(page));
            group.pages.push_back(i);
        }
        d.textures.groups.push_back(group);
        return DataFile_Write(d, nullptr);
    }();
    return file;
}

// The raw work: decoding the file's pages.
void BM_DecodePagesOfDataFile(benchmark::State& state) {
    std::vector<std::vector<uint8_t>> pages;
    for (int i = 0; i < LOAD_PAGES; ++i) {
        const std::vector<uint32_t> pixels = AtlasPage(uint32_t(i + 1));
        pages.push_back(DataFile_EncodeQoi(pixels.data(), PAGE, PAGE, false));
    }
    for (auto _ : state) {
        for (const std::vector<uint8_t>& page : pages) {
            int32_t w = 0, h = 0;
            uint32_t* pixels = QoiImage_Decode(page.data(), page.size(), &w, &h);
            benchmark::DoNotOptimize(pixels[size_t(w) * h - 1]);
            PixelData_Free(pixels);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * LOAD_PAGES * PAGE * PAGE * 4);
}
BENCHMARK(BM_DecodePagesOfDataFile)->Unit(benchmark::kMillisecond);

bool StartGLDisplay() {
    return Display_Init([](int32_t w, int32_t h, std::string* e) { return gpu::CreateGLDevice(gpu::ContextKind::Offscreen, w, h, nullptr, e); },
                        64, 64, 0);
}

// The whole road: the TXTR reader makes the pages, then each becomes a device texture on GL
// (decoded, uploaded, and waited for). Run 0 loads again what was freed a moment before (the GPU
// layer keeps freed textures for reuse: what unloading and loading a group costs); run 1 starts
// every load on a new device, as a game's first load of its pages does; run 2 also has the C
// library give back what the last device freed, so every texture gets memory new to the process
// as in a process that just started.
void BM_LoadPagesToDeviceTextures(benchmark::State& state) {
    const bool fresh = state.range(0) >= 1, newMemory = state.range(0) == 2;
    if (!StartGLDisplay()) {
        state.SkipWithError("no GL off-screen context");
        Display_Shutdown();
        return;
    }
    const std::vector<uint8_t>& file = LoadFile();
    const DataImage image{file.data(), file.size()};
    uint64_t txtr = 0, tpag = 0;
    uint32_t txtrLength = 0;
    for (const DataFileChunkAt& chunk : DataFile_Chunks(file)) {
        if (chunk.tag == "TXTR") txtr = chunk.data, txtrLength = chunk.length;
        if (chunk.tag == "TPAG") tpag = chunk.data;
    }
    auto loadPages = [&] {
        GameData_SetImage(file.data(), file.size());
        Game_CodeLink().texturePageItems = tpag;
        return TXTR_Load(image, txtr, txtrLength);
    };
    auto prepareTextures = [] {
        bool ok = true;
        for (int i = 0; i < LOAD_PAGES; ++i) ok = DeviceTexture_Prepare(Texture_GetRecord(i)->texture) && ok;
        return ok;
    };
    if (!fresh) {
        // One load and free first, as after a group was unloaded.
        loadPages();
        prepareTextures();
        Texture_FreeAll();
    }
    double readMs = 0, prepareMs = 0, finishMs = 0;
    long faults = 0;
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    for (auto _ : state) {
        const long faultsBefore = MinorFaults();
        const auto t0 = Clock::now();
        if (!loadPages()) state.SkipWithError("TXTR refused");
        const auto t1 = Clock::now();
        if (!prepareTextures()) state.SkipWithError("no texture made");
        const auto t2 = Clock::now();
        Display_Gpu()->Finish();
        const auto t3 = Clock::now();
        readMs += ms(t0, t1), prepareMs += ms(t1, t2), finishMs += ms(t2, t3);
        faults += MinorFaults() - faultsBefore;
        state.PauseTiming();
        Texture_FreeAll();
        if (fresh) {
            Display_Shutdown();
            if (newMemory) ForgetFreedMemory();
            if (!StartGLDisplay()) state.SkipWithError("no GL off-screen context");
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * LOAD_PAGES * PAGE * PAGE * 4);
    const double n = double(state.iterations());
    state.counters["txtr_ms"] = readMs / n;
    state.counters["decode_upload_ms"] = prepareMs / n;
    state.counters["finish_ms"] = finishMs / n;
    state.counters["page_faults"] = double(faults) / n;
    GameData_Reset();
    Display_Shutdown();
}
BENCHMARK(BM_LoadPagesToDeviceTextures)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// The upload alone: ready pixels into GL textures (what the load adds to the decode).
void BM_UploadPagesOnly(benchmark::State& state) {
    if (!Display_Init([](int32_t w, int32_t h, std::string* e) { return gpu::CreateGLDevice(gpu::ContextKind::Offscreen, w, h, nullptr, e); },
                      64, 64, 0)) {
        state.SkipWithError("no GL off-screen context");
        Display_Shutdown();
        return;
    }
    const std::vector<uint32_t> pixels = AtlasPage(1);
    gpu::Device* device = Display_Gpu();
    for (auto _ : state) {
        gpu::Handle handles[LOAD_PAGES];
        for (int i = 0; i < LOAD_PAGES; ++i) handles[i] = device->CreateTexture(PAGE, PAGE, 1, gpu::TextureFormat::RGBA8, pixels.data());
        device->Finish();
        state.PauseTiming();
        for (gpu::Handle h : handles) device->DestroyTexture(h);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * LOAD_PAGES * PAGE * PAGE * 4);
    Display_Shutdown();
}
BENCHMARK(BM_UploadPagesOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// The decode the load does, alone: each page read in place from the data file into one kept
// buffer (no GPU in the process).
void BM_DecodeInPlaceFromDataFile(benchmark::State& state) {
    const std::vector<uint8_t>& file = LoadFile();
    std::vector<std::pair<const uint8_t*, size_t>> pages;
    for (size_t i = 0; i + 12 <= file.size(); i += 16) {  // stored images start on 16-byte boundaries
        if (std::memcmp(&file[i], "fioq", 4) == 0) {
            uint32_t n;
            std::memcpy(&n, &file[i + 8], 4);
            pages.emplace_back(&file[i], n + 12);
        }
    }
    uint32_t* buffer = nullptr;
    size_t capacity = 0;
    for (auto _ : state) {
        for (auto& [data, size] : pages) {
            int32_t w, h;
            QoiImage_DecodeInto(data, size, &buffer, &capacity, &w, &h);
            benchmark::DoNotOptimize(buffer[0]);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pages.size()) * PAGE * PAGE * 4);
    PixelData_Free(buffer);
}
BENCHMARK(BM_DecodeInPlaceFromDataFile)->Unit(benchmark::kMillisecond);
}  // namespace

namespace {

// The same 64 MB as external pages of a group of load type 1 beside a data file, loaded as a game
// loads such a group: texturegroup_load asynchronous with fetch, then frames until the group is
// fetched. Workers read the files and decode the pages at the same time while the main thread, a
// frame at a time, makes each device texture as its pixels arrive. Every load starts on a new
// device, as a game's first load of the group does; run 2 with the freed memory given back, as
// the load above.
struct ExternalGroup {
    std::string folder;
    std::vector<uint8_t> file;
    uint64_t tgin = 0, txtr = 0;
    uint32_t tginLength = 0, txtrLength = 0;

    // The files stay for every run of the benchmark and go when the program ends.
    ~ExternalGroup() {
        if (folder.empty()) return;
        for (int i = 0; i < LOAD_PAGES; ++i) std::remove(PagePath(i).c_str());
        rmdir(folder.c_str());
    }
    std::string PagePath(int i) const { return folder + "/town_" + std::to_string(i) + ".zktex"; }
};

const ExternalGroup& ExternalGroupFiles() {
    static const ExternalGroup group = [] {
        ExternalGroup g;
        char folder[] = "/tmp/quennet-bench-XXXXXX";
        if (mkdtemp(folder) == nullptr) return g;
        g.folder = folder;
        DataFileDesc d;
        DataFileTextureGroup town;
        town.name = "town";
        town.loadType = 1;
        for (int i = 0; i < LOAD_PAGES; ++i) {
            DataFileTexturePage page;
            page.width = page.height = PAGE;
            page.fileNumber = uint32_t(i);
            d.textures.pages.push_back(page);
            town.pages.push_back(i);
            const std::vector<uint32_t> pixels = AtlasPage(uint32_t(i + 1));
            const std::vector<uint8_t> stored = DataFile_EncodeQoi(pixels.data(), PAGE, PAGE, false);
            std::FILE* out = std::fopen(g.PagePath(i).c_str(), "wb");
            if (out == nullptr) return g;
            const bool written = std::fwrite(stored.data(), 1, stored.size(), out) == stored.size();
            if (std::fclose(out) != 0 || !written) return g;
        }
        d.textures.groups.push_back(town);
        g.file = DataFile_Write(d, nullptr);
        for (const DataFileChunkAt& chunk : DataFile_Chunks(g.file)) {
            if (chunk.tag == "TGIN") g.tgin = chunk.data, g.tginLength = chunk.length;
            if (chunk.tag == "TXTR") g.txtr = chunk.data, g.txtrLength = chunk.length;
        }
        return g;
    }();
    return group;
}

void BM_LoadGroupOnWorkersToDeviceTextures(benchmark::State& state) {
    const ExternalGroup& g = ExternalGroupFiles();
    if (g.file.empty() || g.tgin == 0 || g.txtr == 0) {
        state.SkipWithError("could not write the group's files");
        return;
    }
    DummyConsole quiet;
    tagIConsole* savedConsole = MainConsole;
    MainConsole = &quiet;  // "Loaded texture" lines
    FileArea_Reset();
    FileArea_SetGameName("quennet-bench");
    FileArea_SetBundleFolder(g.folder.c_str());
    const bool ownJobs = !JobManager_Exists();
    if (ownJobs) {
        JobManager_Create();
        JobManager_Start();
    }
    TextureLoadManager::Init();
    const DataImage image{g.file.data(), g.file.size()};
    auto loadDataFile = [&] {
        GameData_SetImage(g.file.data(), g.file.size());
        const bool ok = TextureGroup_LoadChunk(image, g.tgin, g.tginLength) && TXTR_Load(image, g.txtr, g.txtrLength);
        Textures_FinishSetup();
        return ok;
    };
    using Clock = std::chrono::steady_clock;
    int64_t frames = 0;
    long faults = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!StartGLDisplay() || !loadDataFile()) {
            state.SkipWithError("no GL off-screen context, or the data file was refused");
            break;
        }
        const TextureGroup* town = TextureGroup_Get(0);
        state.ResumeTiming();
        const long faultsBefore = MinorFaults();
        TextureLoadManager::LoadGroup(0, true, true);
        // Frames until the group is in; a frame with nothing to do gives the workers the core.
        const auto stop = Clock::now() + std::chrono::seconds(30);
        while (!(town->loaded && town->fetched) && !town->error && Clock::now() < stop) {
            TextureLoadManager::Update();
            ++frames;
            std::this_thread::yield();
        }
        Display_Gpu()->Finish();
        faults += MinorFaults() - faultsBefore;
        const bool loaded = town->loaded && town->fetched;
        state.PauseTiming();
        while (TextureLoadManager::PageRequestCount() + TextureLoadManager::GroupRequestCount() > 0 && Clock::now() < stop) {
            TextureLoadManager::Update();
        }
        Texture_FreeAll();
        GameData_Reset();
        Display_Shutdown();
        if (state.range(0) == 2) ForgetFreedMemory();
        if (!loaded) {
            state.SkipWithError("the group did not load");
            break;
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * LOAD_PAGES * PAGE * PAGE * 4);
    state.counters["frames"] = double(frames) / double(state.iterations());
    state.counters["page_faults"] = double(faults) / double(state.iterations());
    state.counters["workers"] = JobManager_WorkerCount();
    TextureLoadManager::Shutdown();
    if (ownJobs) JobManager_Destroy();
    FileArea_Reset();
    MainConsole = savedConsole;
}
BENCHMARK(BM_LoadGroupOnWorkersToDeviceTextures)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(BenchIterations(20));

}  // namespace
