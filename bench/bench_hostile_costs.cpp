// What outside input can make the runner spend: the runner's own start-up, loop and device
// (off-screen GL without a display) in a child process, driven from the parent as a debugger or a
// game's files would drive it.
//
//   BM_LinkPixelsFlood: a debugger keeps 8 read-backs of an 8192 x 8192 surface in flight and
//     reads the replies as fast as it can. longest_frame_ms is the longest time between two
//     presents from the flood's start until every reply has come (all_ms later); peak_mb the
//     child's peak resident memory.
//   BM_LinkStalledReader: a debugger of the same game without the surface sends 2,000 game-data
//     dump requests and does not read for 8 seconds. longest_frame_ms over them, peak_mb, and
//     dropped (1 when the link had closed it meanwhile).
//   BM_LoadPng8192: sprite_add of an 8192 x 8192 PNG. peak_mb is the child's peak resident memory
//     up to its first frame, held_mb what it holds then; drawn_peak_mb and drawn_held_mb the same
//     at the third frame of a game that draws what it loaded (the device's copy made); base_peak_mb
//     and base_held_mb are those of the same game without the call; loaded is 1 when the call
//     answered a sprite.
//   BM_LoadPng8192Under768: the same under -imagemaxmib 768, which takes it: the peaks above the
//     base stay within 768 MiB.
//   BM_LoadVector16Bitmaps: sprite_add of a .zks file whose 16 bitmaps are each a GIF of a
//     4096 x 4096 screen holding one pixel (35 bytes each).
//   BM_LoadAtlas8Pages: sprite_add of a skeleton whose atlas names one 4096 x 4096 PNG page eight
//     times.
//
// A brief run (the smoke test) uses sides an eighth as long and watches a stalled reader for a
// second.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runner/network/Net_Frames.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/startup/Runner_Display.h"
#include "runner/startup/Runner_Startup.h"
#include "tests/sprites/Skeleton_TestData.h"
#include "tests/sprites/Vector_TestData.h"
#include "tests/support/Bench_Brief.h"
#include "tests/support/Test_Home.h"
#include "tools/datafile/DataFile_ImageFiles.h"
#include "tools/datafile/DataFile_Textures.h"
#include "tools/datafile/DataFile_Writer.h"

namespace {

const int32_t PAGE_SIDE = BenchBrief() ? 1024 : 8192;
const int32_t BITMAP_SIDE = BenchBrief() ? 512 : 4096;
const int STALL_MS = BenchBrief() ? 250 : 8000;
constexpr int PIXEL_REQUESTS = 8;
constexpr int DUMP_REQUESTS = 2000;

double WallMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// ---- the child: the game ----

// What the child sends at each present.
struct Report {
    double frameMs;    // since the present before
    double rssMb, hwmMb;
    int32_t loaded;    // sprite_add's answer was a sprite; the link's game: its surface
};

std::string g_mode;
int g_pipe = -1;
double g_lastPresent = 0;
int32_t g_loaded = 0;

QN_BUILTIN(sprite_add);
QN_BUILTIN(surface_create);
QN_BUILTIN(surface_set_target);
QN_BUILTIN(surface_reset_target);
QN_BUILTIN(draw_clear);
QN_BUILTIN(draw_sprite);

double StatusMb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field)) / 1024.0;
    return 0;
}

bool g_draw = false;      // the loaded sprite is drawn each frame, and measured at the third
double g_sprite = -1;
int g_presents = 0;

const char* FileOfMode() {
    if (g_mode == "png" || g_mode == "png768") return "big.png";
    if (g_mode == "vector") return "bitmaps.zks";
    if (g_mode == "atlas") return "skel.json";
    return nullptr;
}

QN_EVENT_FUNCTION(obj_hostile_Create_0) {
    qn::Frame frame(__func__, self);
    qn::Value result;
    if (g_mode == "link") {
        qn::Call(builtin_surface_create, self, other, result, double(PAGE_SIDE), double(PAGE_SIDE));
        const double surface = ZKGetReal(&static_cast<RValue&>(result), 0);
        g_loaded = int32_t(surface);
        // Drawn into once, as a game's surface is before a debugger looks at it: the device makes
        // its target then, at start-up, not at the first read-back.
        qn::Call(builtin_surface_set_target, self, other, result, surface);
        qn::Call(builtin_draw_clear, self, other, result, double(0x336699));
        qn::Call(builtin_surface_reset_target, self, other, result);
        return;
    }
    if (const char* file = FileOfMode()) {
        qn::Call(builtin_sprite_add, self, other, result, qn::Value::String(file), 1.0, 0.0, 0.0, 0.0, 0.0);
        g_sprite = ZKGetReal(&static_cast<RValue&>(result), 0);
        g_loaded = g_sprite >= 0 ? 1 : 0;
    }
}

QN_EVENT_FUNCTION(obj_hostile_Draw_0) {
    qn::Frame frame(__func__, self);
    qn::Value result;
    if (g_draw && g_sprite >= 0) qn::Call(builtin_draw_sprite, self, other, result, g_sprite, 0.0, 0.0, 0.0);
}

void OnPresent() {
    const double now = WallMs();
    const Report report{g_lastPresent > 0 ? now - g_lastPresent : 0, StatusMb("VmRSS:"), StatusMb("VmHWM:"), g_loaded};
    g_lastPresent = now;
    [[maybe_unused]] const ssize_t n = write(g_pipe, &report, sizeof report);
    // A load is measured at the first frame after it (the third, drawn).
    if (g_mode != "link" && g_mode != "dump" && ++g_presents >= (g_draw ? 3 : 1)) _exit(0);
}

// argv: flag, mode ("png", "png768" under -imagemaxmib 768, "vector", "atlas", "none"; "link" with
// the surface, "dump" without),
// game file, report pipe, port.
int RunChild(char** argv) {
    g_mode = argv[2];
    if (g_mode.ends_with("+draw")) g_draw = true, g_mode.resize(g_mode.size() - 5);
    g_pipe = std::atoi(argv[4]);
    Runner_SetPresentObserver(OnPresent);
    std::string line = std::string("quennet -game ") + argv[3] + " -noaudio";
    if (g_mode == "png768") line += " -imagemaxmib 768";
    if (g_mode == "link" || g_mode == "dump") line += std::string(" -debugport ") + argv[5];
    Runner_Main(line, "/nonexistent");
    return 1;
}

// ---- the parent ----

constexpr const char* CHILD_FLAG = "--hostile-child";

struct Folder {
    std::string path;
    Folder() {
        char name[] = "/tmp/qn-bench-hostile-XXXXXX";
        if (mkdtemp(name) != nullptr) path = name;
    }
    ~Folder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::vector<uint8_t> SolidPng(int32_t side) {
    const std::vector<uint32_t> pixels(size_t(side) * size_t(side), 0xFF336699u);
    return DataFile_EncodePng(pixels.data(), uint32_t(side), uint32_t(side));
}

// The game, and beside it the files its create event loads.
std::string WriteGame(const std::string& folder) {
    DataFileDesc d;
    d.gameName = "hostile_costs";
    DataFileObject object{"obj_hostile"};
    object.events = {{0, 0, "qnl_Object_obj_hostile_Create_0"}, {8, 0, "qnl_Object_obj_hostile_Draw_0"}};
    d.objects = {object};
    DataFileRoom room;
    room.name = "rm_hostile";
    room.width = 320, room.height = 240, room.speed = 60;
    DataFileInstance instance;
    instance.object = "obj_hostile";
    room.instances = {instance};
    d.rooms = {room};
    std::string error;
    const std::string path = folder + "/hostile.win";
    if (!DataFile_WriteFile(d, path, &error)) return "";

    WriteFile(folder + "/big.png", SolidPng(PAGE_SIDE));
    // 16 bitmap entries after the drawing's shapes, each a screen of one real pixel.
    DataFileVectorBody body = vector_test::DrawBody(7);
    const std::vector<uint8_t> gif = DataFile_MakeGIF(BITMAP_SIDE, BITMAP_SIDE, {0, 0xFFFFFF}, {{0, 0, 1, 1, {1}}});
    for (int32_t i = 0; i < 16; ++i) {
        DataFileVectorEntry bitmap;
        bitmap.kind = 2, bitmap.id = 100 + i, bitmap.imageType = 3;
        bitmap.width = BITMAP_SIDE, bitmap.height = BITMAP_SIDE;
        bitmap.image = gif;
        body.entries.push_back(bitmap);
    }
    WriteFile(folder + "/bitmaps.zks", DataFile_VectorBody(body));
    // The test skeleton over an atlas whose eight pages are one file.
    const std::string side = std::to_string(BITMAP_SIDE);
    std::string atlas;
    for (int i = 0; i < 8; ++i) {
        atlas += "\npage.png\nsize: " + side + "," + side + "\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n";
        if (i == 0) atlas += "body\n  xy: 0, 0\n  size: 16, 16\nbody_red\n  xy: 16, 0\n  size: 16, 16\n";
    }
    WriteFile(folder + "/skel.json", std::string(skeleton_test::SKELETON));
    WriteFile(folder + "/skel.atlas", atlas);
    WriteFile(folder + "/page.png", SolidPng(BITMAP_SIDE));
    return path;
}

struct Child {
    pid_t pid = -1;
    int reports = -1;  // the read end of its report pipe
    rusage usage{};

    bool Start(const char* mode, const std::string& game, int port) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        pid = fork();
        if (pid == 0) {
            const int writeEnd = dup(fds[1]);  // without close-on-exec, for the child to keep
            const std::string pipeText = std::to_string(writeEnd), portText = std::to_string(port);
            const char* args[] = {"bench_hostile_costs", CHILD_FLAG, mode, game.c_str(), pipeText.c_str(),
                                  portText.c_str(), nullptr};
            // The runner's own lines are not the benchmark's output.
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            execv("/proc/self/exe", const_cast<char* const*>(args));
            _exit(127);
        }
        close(fds[1]);
        reports = fds[0];
        return pid > 0;
    }
    // The next report, waiting at most ms; false when none came.
    bool Next(Report* report, int ms) {
        pollfd p{reports, POLLIN, 0};
        return poll(&p, 1, ms) > 0 && read(reports, report, sizeof *report) == sizeof *report;
    }
    void Stop() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        int status = 0;
        wait4(pid, &status, 0, &usage);
        pid = -1;
        close(reports);
    }
    double PeakMb() const { return double(usage.ru_maxrss) / 1024.0; }
};

// A port free now, for the child's link.
int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
    close(fd);
    return ntohs(at.sin_port);
}

bool ReadExactly(int fd, uint8_t* out, size_t count) {
    while (count > 0) {
        const ssize_t n = recv(fd, out, count, 0);
        if (n <= 0) return false;
        out += n, count -= size_t(n);
    }
    return true;
}

// A debugger attached and logged in; -1 when the link did not answer within half a minute.
int Attach(int port) {
    const double end = WallMs() + 30000;
    while (WallMs() < end) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(uint16_t(port));
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) {
            const timeval wait{30, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            uint8_t greeting[NET_GREETING_SIZE], reply[NET_REPLY_SIZE];
            const std::vector<uint8_t> answer = Net_Answer();
            if (ReadExactly(fd, greeting, sizeof greeting) && send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) > 0 &&
                ReadExactly(fd, reply, sizeof reply))
                return fd;
        }
        close(fd);
        const timespec pause{0, 50 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return -1;
}

void Put(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void Header(std::vector<uint8_t>& out, uint32_t command, uint32_t payload) {
    Put(out, NET_DEBUG_MAGIC), Put(out, NET_DEBUG_HEADER), Put(out, 16 + payload), Put(out, command);
}

// The game started, a debugger attached, and the first frames presented.
bool StartLinkedGame(benchmark::State& state, const char* mode, const std::string& game, Child* child, int* fd,
                     int32_t* surface) {
    const int port = FreePort();
    if (!child->Start(mode, game, port)) return state.SkipWithError("no child"), false;
    *fd = Attach(port);
    Report report{};
    for (int i = 0; i < 3; ++i)
        if (!child->Next(&report, 30000)) return state.SkipWithError("the game presented no frame"), false;
    if (*fd < 0) return state.SkipWithError("the link did not answer"), false;
    *surface = report.loaded;
    return true;
}

// The longest frame among the reports that have come (waiting at most ms for the first).
double LongestFrame(Child& child, int ms) {
    double longest = 0;
    Report report{};
    while (child.Next(&report, ms)) {
        longest = std::max(longest, report.frameMs);
        ms = 0;
    }
    return longest;
}

void BM_LinkPixelsFlood(benchmark::State& state) {
    const Folder folder;
    const std::string game = WriteGame(folder.path);
    if (game.empty()) return state.SkipWithError("could not write the game");
    double longest = 0, allMs = 0, peak = 0;
    int32_t replies = 0;
    for (auto _ : state) {
        Child child;
        int fd = -1;
        int32_t surface = -1;
        if (!StartLinkedGame(state, "link", game, &child, &fd, &surface)) return child.Stop();
        LongestFrame(child, 0);  // start-up's frames are not the flood's
        std::vector<uint8_t> flood;
        for (int i = 0; i < PIXEL_REQUESTS; ++i) {
            Header(flood, 18, 12);
            Put(flood, 1), Put(flood, uint32_t(surface)), Put(flood, 0);  // one item: the surface
        }
        const double start = WallMs();
        send(fd, flood.data(), flood.size(), MSG_NOSIGNAL);
        std::vector<uint8_t> body(size_t(1) << 20);
        replies = 0;
        for (; replies < PIXEL_REQUESTS; ++replies) {
            uint8_t head[8];
            if (!ReadExactly(fd, head, 8)) break;
            uint32_t length = 0;
            std::memcpy(&length, head + 4, 4);
            for (size_t left = length - 8; left > 0;) {
                const size_t n = std::min(left, body.size());
                if (!ReadExactly(fd, body.data(), n)) break;
                left -= n;
            }
            longest = std::max(longest, LongestFrame(child, 0));
        }
        allMs = WallMs() - start;
        longest = std::max(longest, LongestFrame(child, 100));
        close(fd);
        child.Stop();
        peak = child.PeakMb();
    }
    state.counters["longest_frame_ms"] = longest;
    state.counters["all_ms"] = allMs;
    state.counters["peak_mb"] = peak;
    state.counters["replies"] = replies;
}
BENCHMARK(BM_LinkPixelsFlood)->Iterations(1)->Unit(benchmark::kSecond);

// Whether the link closed the connection: what it sent before its close is read away first (the
// close comes after it), within ten seconds.
bool Dropped(int fd) {
    std::vector<uint8_t> chunk(size_t(1) << 20);
    const double end = WallMs() + 10000;
    while (WallMs() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) return false;
        const ssize_t n = recv(fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (n == 0) return true;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return true;
    }
    return false;
}

void BM_LinkStalledReader(benchmark::State& state) {
    const Folder folder;
    const std::string game = WriteGame(folder.path);
    if (game.empty()) return state.SkipWithError("could not write the game");
    double longest = 0, peak = 0;
    int32_t dropped = 0;
    for (auto _ : state) {
        Child child;
        int fd = -1;
        int32_t surface = -1;
        if (!StartLinkedGame(state, "dump", game, &child, &fd, &surface)) return child.Stop();
        LongestFrame(child, 0);
        std::vector<uint8_t> dumps;
        for (int i = 0; i < DUMP_REQUESTS; ++i) Header(dumps, 2, 0);
        send(fd, dumps.data(), dumps.size(), MSG_NOSIGNAL);
        const double end = WallMs() + STALL_MS;
        while (WallMs() < end) longest = std::max(longest, LongestFrame(child, 200));
        dropped = Dropped(fd) ? 1 : 0;
        close(fd);
        child.Stop();
        peak = child.PeakMb();
    }
    state.counters["longest_frame_ms"] = longest;
    state.counters["peak_mb"] = peak;
    state.counters["dropped"] = dropped;
}
BENCHMARK(BM_LinkStalledReader)->Iterations(1)->Unit(benchmark::kSecond);

// One load up to the first frame after it: peak and held resident memory, and whether it loaded.
bool MeasureLoad(const char* mode, const std::string& game, Report* report, double* peak) {
    Child child;
    if (!child.Start(mode, game, 0)) return false;
    const bool came = child.Next(report, 120000);
    child.Stop();
    *peak = std::max(report->hwmMb, child.PeakMb());
    return came;
}

void MeasureLoadCase(benchmark::State& state, const char* mode) {
    const Folder folder;
    const std::string game = WriteGame(folder.path);
    if (game.empty()) return state.SkipWithError("could not write the game");
    Report base{}, loaded{}, drawn{};
    double basePeak = 0, peak = 0, drawnPeak = 0;
    const std::string drawnMode = std::string(mode) + "+draw";
    for (auto _ : state) {
        if (!MeasureLoad("none", game, &base, &basePeak) || !MeasureLoad(mode, game, &loaded, &peak) ||
            !MeasureLoad(drawnMode.c_str(), game, &drawn, &drawnPeak))
            return state.SkipWithError("the game presented no frame");
    }
    state.counters["peak_mb"] = peak;
    state.counters["held_mb"] = loaded.rssMb;
    state.counters["drawn_peak_mb"] = drawnPeak;
    state.counters["drawn_held_mb"] = drawn.rssMb;
    state.counters["base_peak_mb"] = basePeak;
    state.counters["base_held_mb"] = base.rssMb;
    state.counters["loaded"] = loaded.loaded;
}

void BM_LoadPng8192(benchmark::State& state) { MeasureLoadCase(state, "png"); }
BENCHMARK(BM_LoadPng8192)->Iterations(1)->Unit(benchmark::kSecond);

void BM_LoadPng8192Under768(benchmark::State& state) { MeasureLoadCase(state, "png768"); }
BENCHMARK(BM_LoadPng8192Under768)->Iterations(1)->Unit(benchmark::kSecond);

void BM_LoadVector16Bitmaps(benchmark::State& state) { MeasureLoadCase(state, "vector"); }
BENCHMARK(BM_LoadVector16Bitmaps)->Iterations(1)->Unit(benchmark::kSecond);

void BM_LoadAtlas8Pages(benchmark::State& state) { MeasureLoadCase(state, "atlas"); }
BENCHMARK(BM_LoadAtlas8Pages)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    TestHome home;
    if (!home.Ready()) {
        std::fprintf(stderr, "%s\n", home.Error().c_str());
        return 1;
    }
    if (argc == 6 && std::string(argv[1]) == CHILD_FLAG) return RunChild(argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
