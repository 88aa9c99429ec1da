/*
 * Forwards pump calls to one installed handler, on the main thread only, and holds a quit flag
 * that stays set until cleared.
 */
#include "runner/input/Window_Messages.h"

#include <atomic>
#include <thread>

namespace {
Run_PumpHandler g_pumpHandler = nullptr;
std::atomic<std::thread::id> g_mainThread{};
bool g_quitPosted = false;
}  // namespace

void Run_SetMainThread() { g_mainThread = std::this_thread::get_id(); }

void Run_PumpMessages() {
    std::thread::id none{};
    // Succeeds only while no thread is recorded, so an earlier Run_SetMainThread or first pump
    // keeps its claim.
    g_mainThread.compare_exchange_strong(none, std::this_thread::get_id());
    if (g_mainThread.load() != std::this_thread::get_id()) return;
    if (g_pumpHandler) g_pumpHandler();
}

Run_PumpHandler Run_SetPumpHandler(Run_PumpHandler handler) {
    const Run_PumpHandler previous = g_pumpHandler;
    g_pumpHandler = handler;
    return previous;
}

void Run_PostQuit() { g_quitPosted = true; }
bool Run_QuitPosted() { return g_quitPosted; }
void Run_ClearQuit() { g_quitPosted = false; }
