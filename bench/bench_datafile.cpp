// Loading a large writer-made data file to the first room, beside reading the same file into
// memory. The image is read once and parsed in place, so the walk should cost a fraction of the
// read: the goal is loading within 1.5x of the read.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "runner/instances/objects/Object_Load.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/kit/Script_Kit_Link.h"
#include "runner/startup/GameData.h"
#include "tools/datafile/DataFile_Writer.h"

namespace {
// About 100 MB: 1000 rooms of 50 instances, 2000 objects, 400 texture pages of 256 KiB.
const std::string& BigFile() {
    static const std::string path = [] {
        DataFileDesc d;
        for (int i = 0; i < 2000; ++i) {
            DataFileObject o;
            o.name = "obj_" + std::to_string(i);
            o.events = {{0, 0, "qnl_Object_create"}, {3, 0, "qnl_Object_step"}};
            d.objects.push_back(o);
        }
        for (int r = 0; r < 1000; ++r) {
            DataFileRoom room;
            room.name = "rm_" + std::to_string(r);
            for (int k = 0; k < 50; ++k) room.instances.push_back({"obj_" + std::to_string((r + k) % 2000), k, r, 0, "", "", ""});
            d.rooms.push_back(room);
        }
        for (int p = 0; p < 400; ++p) {
            d.pages.push_back({512, 512, std::vector<uint8_t>(256 * 1024, uint8_t(p))});
            d.pageItems.push_back(p);
        }
        const std::string file = (std::filesystem::temp_directory_path() / "qn-bench-datafile.win").string();
        DataFile_WriteFile(d, file, nullptr);
        return file;
    }();
    return path;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    std::vector<uint8_t> bytes(size_t(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    bytes.resize(got);
    return bytes;
}

void BM_ReadFileIntoMemory(benchmark::State& state) {
    const std::string& path = BigFile();
    for (auto _ : state) {
        std::vector<uint8_t> image = ReadFile(path);
        benchmark::DoNotOptimize(image.data());
        state.SetBytesProcessed(int64_t(image.size()));
    }
}
BENCHMARK(BM_ReadFileIntoMemory)->Unit(benchmark::kMillisecond);

// The console lines of the walk are what a real load prints too; they go to a discarding console
// here so the terminal does not set the pace.
void BM_LoadToFirstRoom(benchmark::State& state) {
    const std::string& path = BigFile();
    DummyConsole quiet;
    tagIConsole* saved = MainConsole;
    for (auto _ : state) {
        MainConsole = &quiet;
        std::vector<uint8_t> image = ReadFile(path);
        const LoadStatus status = GameData_ProcessChunks(image.data(), image.size());
        if (status != LoadStatus::Ok) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(Room_Get(RoomOrder_First()));
        MainConsole = saved;
        state.SetBytesProcessed(int64_t(image.size()));
        state.PauseTiming();
        Kit_UnlinkAll();
        Code_FreeEntries();
        Room_FreeAll();
        Object_InitTable();
        GameData_Reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadToFirstRoom)->Unit(benchmark::kMillisecond);
}  // namespace
