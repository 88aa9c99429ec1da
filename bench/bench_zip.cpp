// zip_unzip's extraction of an archive of many small entries (a game's level pack), beside the plain
// loop a C++ program would write over libzip: read each entry, make its folder, write it with a
// stream. The folders are on the disk the benchmark runs from ($TMPDIR or /tmp), not in memory,
// so what each entry costs the file system shows.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <zip.h>

#include "runner/library/files/Zip_Extract.h"

namespace fs = std::filesystem;

namespace {

constexpr int ENTRIES = 2000;
constexpr int FOLDERS = 20;

// A fresh folder for the run, removed at the end.
class BenchFolder {
public:
    BenchFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/qn_bench_zip_XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    }
    ~BenchFolder() {
        std::error_code ec;
        if (!m_path.empty()) fs::remove_all(m_path, ec);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

std::string EntryName(int i) { return "level" + std::to_string(i % FOLDERS) + "/room" + std::to_string(i) + ".txt"; }

// The archive: ENTRIES files of a hundred bytes each, spread over FOLDERS folders.
std::string MakeArchive(const std::string& folder) {
    const std::string path = folder + "/levels.zip";
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    static std::vector<std::string> bodies;
    bodies.assign(ENTRIES, std::string());
    for (int i = 0; i < ENTRIES; ++i) {
        bodies[size_t(i)] = std::string(100, char('a' + i % 26));
        zip_source_t* source = zip_source_buffer(archive, bodies[size_t(i)].data(), bodies[size_t(i)].size(), 0);
        zip_file_add(archive, EntryName(i).c_str(), source, ZIP_FL_ENC_UTF_8);
    }
    zip_close(archive);
    return path;
}

// The plain loop: every entry read whole and written with a stream, folders made as needed.
int64_t PlainExtract(const std::string& archivePath, const std::string& destination) {
    int error = 0;
    zip_t* archive = zip_open(archivePath.c_str(), ZIP_RDONLY, &error);
    if (archive == nullptr) return 0;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    std::vector<char> data;
    int64_t bytes = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0 || stat.size == 0) continue;
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (file == nullptr) continue;
        data.resize(stat.size);
        const zip_int64_t got = zip_fread(file, data.data(), stat.size);
        zip_fclose(file);
        const fs::path path = fs::path(destination) / stat.name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(data.data(), got > 0 ? got : 0);
        bytes += got;
    }
    zip_discard(archive);
    return bytes;
}

template <typename Extract>
void RunExtraction(benchmark::State& state, Extract extract) {
    BenchFolder folder;
    const std::string archive = MakeArchive(folder.Path());
    int64_t total = 0;
    int run = 0;
    for (auto _ : state) {
        const std::string destination = folder.Path() + "/out" + std::to_string(run++);
        total += extract(archive, destination);
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(destination, ec);
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(state.iterations() * ENTRIES);
}

void BM_ZipUnzipLevelPack(benchmark::State& state) {
    RunExtraction(state, [](const std::string& archive, const std::string& destination) {
        return int64_t(Zip_Extract(archive.c_str(), destination.c_str()));
    });
}
BENCHMARK(BM_ZipUnzipLevelPack)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainLibzipLoop(benchmark::State& state) { RunExtraction(state, PlainExtract); }
BENCHMARK(BM_PlainLibzipLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
