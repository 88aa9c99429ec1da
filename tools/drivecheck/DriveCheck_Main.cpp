// qn_drivecheck OUT_DIR RUNNER_ARGUMENT...: the runner with the game linked in, driven by itself for
// scripts/drive_check.sh on a virtual X display. On a fixed timeline of frames it drives with the
// keyboard through xdotool (real key events through the X server), then with pad 0, a virtual SDL
// game controller attached before the runner starts, takes screenshots of the window with xwd (one
// of the scene as it starts, one while driving) and closes the window. Every frame's step and draw are timed (the game thread's CPU time and the
// wall clock); the figures go to stdout and OUT_DIR/drive_figures.txt.
//
// The timeline counts frames, not seconds, so a slow machine only makes the run longer.
#include <SDL2/SDL.h>

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/gamepad/Pad_SDL_Library.h"
#include "runner/input/Window_Main.h"
#include "runner/instances/step/Step_Main.h"
#include "runner/rooms/drawing/Draw_Room.h"
#include "runner/startup/Run_Loop.h"
#include "runner/startup/Runner_Startup.h"
#include "tools/common/Tool_CommandLine.h"

extern char** environ;

namespace {

constexpr int32_t WARM_UP_FRAMES = 60;  // texture uploads and first allocations, not measured
constexpr const char* WINDOW_NAME = "^We Deliver$";
constexpr int16_t STICK_LEFT = -22938;  // -0.7 of the left stick's range: past the 0.25 threshold
constexpr int16_t TRIGGER_FULL = 32767;

struct Sample {
    double cpuMs, wallMs, intervalMs;
};

std::string g_out;
const pads::PadSDLLibrary* g_sdl = nullptr;
SDL_Joystick* g_pad = nullptr;
std::vector<pid_t> g_children;
std::vector<Sample> g_samples;
int32_t g_frame = 0;
bool g_failed = false;
double g_frameCpu = 0, g_frameWall = 0, g_lastStepWall = -1;

double Now(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Starts a tool without waiting for it, so the frame it is started in is not held up.
void Spawn(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0) g_children.push_back(pid);
    else std::fprintf(stderr, "drive-check: cannot start %s\n", args[0]);
}

// The same, waiting for it to end; true when it ended well.
bool SpawnAndWait(std::vector<std::string> argv) {
    Spawn(std::move(argv));
    if (g_children.empty()) return false;
    int status = 0;
    const pid_t pid = g_children.back();
    g_children.pop_back();
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Keys(const char* action, const char* key) { Spawn({"xdotool", action, key}); }

void Pad(SDL_GameControllerAxis axis, int16_t value) {
    if (g_pad != nullptr) g_sdl->JoystickSetVirtualAxis(g_pad, axis, value);
}
void PadButton(SDL_GameControllerButton button, bool down) {
    if (g_pad != nullptr) g_sdl->JoystickSetVirtualButton(g_pad, button, down ? 1 : 0);
}

bool AttachPad();

// What happens before frame g_frame's step: the input the game reads in this frame.
void Timeline() {
    switch (g_frame) {
        case 1:
            // Plugged in once the runner has opened its window and its pads: SDL's video start
            // must come first. The keys go to the focused window, and no window manager gives it
            // focus. Without a window or a pad nothing can be checked.
            if (!AttachPad() ||
                !SpawnAndWait({"timeout", "60", "xdotool", "search", "--sync", "--name", WINDOW_NAME, "windowfocus",
                               "--sync"})) {
                std::fprintf(stderr, "drive-check: no window to drive on the display\n");
                g_failed = true;
                Window_Inject(window::Event{window::EventKind::Close});
            }
            break;
        case 20: Spawn({"xwd", "-silent", "-name", "We Deliver", "-out", g_out + "/drive_start.xwd"}); break;  // the start
        case 24: Keys("keydown", "space"); break;  // the start press: the day begins
        case 27: Keys("keyup", "space"); break;
        case 30: Keys("keydown", "w"); break;  // the keyboard: forward, then a right turn
        case 100: Keys("keydown", "d"); break;
        case 160: Keys("keyup", "d"); break;
        case 200: Keys("keyup", "w"); break;
        case 210:  // the pad: the right trigger drives, the stick turns left
            Pad(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, TRIGGER_FULL);
            Pad(SDL_CONTROLLER_AXIS_LEFTX, STICK_LEFT);
            break;
        case 240: PadButton(SDL_CONTROLLER_BUTTON_X, true); break;  // a boost
        case 244: PadButton(SDL_CONTROLLER_BUTTON_X, false); break;
        case 300: Spawn({"xwd", "-silent", "-name", "We Deliver", "-out", g_out + "/drive.xwd"}); break;
        case 330:
            Pad(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
            Pad(SDL_CONTROLLER_AXIS_LEFTX, 0);
            break;
        case 400: Window_Inject(window::Event{window::EventKind::Close}); break;
        default: break;
    }
}

void TimedStep() {
    ++g_frame;
    Timeline();
    const double wall = Now(CLOCK_MONOTONIC);
    if (g_lastStepWall >= 0 && g_frame > WARM_UP_FRAMES) g_samples.push_back({0, 0, wall - g_lastStepWall});
    g_lastStepWall = wall;
    g_frameCpu = Now(CLOCK_THREAD_CPUTIME_ID);
    g_frameWall = wall;
    Run_Step();
}

void TimedDraw() {
    Room_DrawFrame();
    if (g_frame > WARM_UP_FRAMES && !g_samples.empty()) {
        g_samples.back().cpuMs = Now(CLOCK_THREAD_CPUTIME_ID) - g_frameCpu;
        g_samples.back().wallMs = Now(CLOCK_MONOTONIC) - g_frameWall;
    }
}

bool AttachPad() {
    std::string why;
    g_sdl = pads::OpenPadSDL(&why);
    if (g_sdl == nullptr || g_sdl->InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(stderr, "drive-check: no SDL pads: %s\n", g_sdl != nullptr ? g_sdl->GetError() : why.c_str());
        return false;
    }
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.name = "Drive check pad";
    const int index = g_sdl->JoystickAttachVirtualEx(&d);
    if (index < 0) {
        std::fprintf(stderr, "drive-check: no virtual pad: %s\n", g_sdl->GetError());
        return false;
    }
    g_pad = g_sdl->JoystickOpen(index);
    // A controller's triggers rest at the bottom of their range.
    Pad(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);
    Pad(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
    return g_pad != nullptr;
}

struct Summary {
    double mean, median, p95, max;
};
Summary Summarise(std::vector<double> v) {
    if (v.empty()) return {0, 0, 0, 0};
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v) sum += x;
    return {sum / double(v.size()), v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)], v.back()};
}

void Report() {
    std::vector<double> cpu, wall, interval;
    for (const Sample& s : g_samples) {
        cpu.push_back(s.cpuMs);
        wall.push_back(s.wallMs);
        interval.push_back(s.intervalMs);
    }
    char text[1024];
    auto line = [&](const char* what, const Summary& s) {
        char one[200];
        std::snprintf(one, sizeof one, "drive-check: %s ms: mean=%.3f median=%.3f p95=%.3f max=%.3f\n", what, s.mean,
                      s.median, s.p95, s.max);
        return std::string(one);
    };
    std::snprintf(text, sizeof text, "drive-check: frames=%zu measured after %d warm-up frames\n", g_samples.size(),
                  WARM_UP_FRAMES);
    const std::string all = text + line("step+draw game-thread CPU", Summarise(cpu)) +
                            line("step+draw wall", Summarise(wall)) + line("frame interval wall", Summarise(interval));
    std::fputs(all.c_str(), stdout);
    std::fflush(stdout);
    if (FILE* f = std::fopen((g_out + "/drive_figures.txt").c_str(), "w")) {
        std::fputs(all.c_str(), f);
        std::fclose(f);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const tool::Usage usage{"OUT_DIR RUNNER_ARGUMENT...",
                            "Runs the drive room with the game linked in and drives it by itself on the X display: keys\n"
                            "through xdotool, then a virtual pad, with screenshots by xwd. Each frame's step and draw are\n"
                            "timed; the figures go to standard output and OUT_DIR/drive_figures.txt. The arguments after\n"
                            "OUT_DIR are the runner's (scripts/drive_check.sh gives them).\n"};
    // Only the arguments before the runner's are the tool's own.
    if (const int answered = tool::AnswerConventions(argc, argv, usage, {}, 1); answered >= 0) return answered;
    if (argc < 3) return tool::Refuse(argv[0], usage, "an output folder and the runner's arguments are needed");
    g_out = argv[1];
    Run_FrameHooks().step = TimedStep;
    Run_FrameHooks().draw = TimedDraw;
    // The runner's command line without the output folder.
    std::vector<char*> runnerArgs{argv[0]};
    for (int i = 2; i < argc; ++i) runnerArgs.push_back(argv[i]);
    const int code = Runner_ProcessMain(int(runnerArgs.size()), runnerArgs.data());
    for (pid_t pid : g_children) waitpid(pid, nullptr, 0);
    Report();
    // The check ends the run by closing the window, which the runner's exit code reports as 254.
    constexpr int CLOSED_WINDOW_CODE = 254;
    return g_failed ? 1 : code == CLOSED_WINDOW_CODE ? 0 : code;
}
