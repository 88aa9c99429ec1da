// The thread that serves the debugger while a modal dialog holds the main thread, and the hand-over
// of work that must run on the main thread.
#include <poll.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "runner/extensions/DebugLink.h"
#include "runner/extensions/DebugLink_Internal.h"
#include "runner/runtime/support/Profiler.h"

namespace {

constexpr int THREAD_POLL_MS = 16;

struct MainThreadJob {
    void (*run)(void* context) = nullptr;
    void* context = nullptr;
    bool done = false;
};

struct DialogThread {
    std::mutex termMutex;  // guards everything below but the thread object
    std::condition_variable changed;
    bool stop = false;
    bool ended = false;
    MainThreadJob* job = nullptr;  // handed to the main thread, which sets done
    std::thread thread;
};

std::unique_ptr<DialogThread> g_thread;
thread_local bool t_onDialogThread = false;

void ThreadBody(DialogThread* t) {
    t_onDialogThread = true;
    for (;;) {
        DebugLink_Poll();
        {
            std::lock_guard<std::mutex> hold(t->termMutex);
            if (t->stop) break;
        }
        // Waits on the debugger's socket: a request is answered as it comes.
        pollfd p{DebugLink_WaitSocket(), POLLIN, 0};
        poll(&p, 1, THREAD_POLL_MS);
    }
    std::lock_guard<std::mutex> hold(t->termMutex);
    t->ended = true;
    t->changed.notify_all();
}

// The main thread, back from the dialog: runs what the thread handed over until the thread ends.
void ServeUntilEnded(DialogThread* t) {
    std::unique_lock<std::mutex> hold(t->termMutex);
    t->stop = true;
    for (;;) {
        t->changed.wait(hold, [t] { return t->job != nullptr || t->ended; });
        if (t->job == nullptr) return;
        MainThreadJob* job = t->job;
        t->job = nullptr;
        hold.unlock();
        job->run(job->context);
        hold.lock();
        job->done = true;
        t->changed.notify_all();
    }
}

}  // namespace

void Debug_StartThread() {
    Profiler_SetPaused(true);
    if (g_thread != nullptr || !Debug_IsConnected()) return;
    g_thread = std::make_unique<DialogThread>();
    g_thread->thread = std::thread(ThreadBody, g_thread.get());
}

void Debug_StopThread() {
    if (g_thread == nullptr) return;
    // Back as the link holds it: a pause that came during the dialog keeps the profiler paused.
    Profiler_SetPaused(DebugLink().paused);
    ServeUntilEnded(g_thread.get());
    g_thread->thread.join();
    g_thread.reset();
}

bool Debug_ThreadRunning() { return g_thread != nullptr; }

void DebugLink_OnMainThread(void (*job)(void* context), void* context) {
    DialogThread* t = g_thread.get();
    if (!t_onDialogThread || t == nullptr) return job(context);
    MainThreadJob handed{job, context, false};
    std::unique_lock<std::mutex> hold(t->termMutex);
    t->job = &handed;
    t->changed.notify_all();
    t->changed.wait(hold, [&handed] { return handed.done; });
}
