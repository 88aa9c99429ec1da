/*
 * Shows message, question, text, login and file dialogs by running zenity as a child process and
 * reading its answer from a pipe. The modal functions spawn it and hold the caller until it ends,
 * serving an attached debugger meanwhile. The asynchronous ones queue a request and return its id;
 * polling then starts the dialog of the front request, collects its output without blocking and
 * finishes it, after which its completion builds the event's map. Both paths share the spawn and
 * collect steps, and both fall back to a console line when no dialog can be started.
 */
#include "runner/input/Dialog_Main.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

#include "platform/desktop/Desktop_Open.h"
#include "runner/library/async/Async_Events.h"
#include "runner/library/async/Async_Request.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/support/Debug_Messages.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/support/Support_Signals.h"

// POSIX leaves this declaration to the program. The child gets our environment through it,
// including the display variables it needs to open a window.
extern char** environ;

namespace {

// How long the wait beside a dialog sleeps at most between two services of an attached debugger.
constexpr int DEBUGGER_SERVICE_MS = 16;

std::optional<std::string> g_program;  // unset: find zenity

// Gives the path to run, or an empty string when there is none. A program set by hand is returned
// as it is, without looking at the display or the file; otherwise a display must be named in the
// environment before PATH is searched.
std::string FindDialogProgram() {
    if (g_program) return *g_program;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((display == nullptr || *display == 0) && (wayland == nullptr || *wayland == 0)) return {};
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    size_t at = 0;
    // For "/usr/bin:/bin" the passes cover 0..8 and 9..13, then at becomes 14, past the size of
    // 13, and the loop ends.
    while (at <= folders.size()) {
        size_t end = folders.find(':', at);
        if (end == std::string::npos) end = folders.size();
        const std::string candidate = folders.substr(at, end - at) + "/zenity";
        // The length test skips empty PATH entries, which would otherwise look for "/zenity" in
        // the root folder.
        if (end > at && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        at = end + 1;
    }
    return {};
}

// A running dialog program: its process and the read end of its output.
struct DialogProcess {
    pid_t pid = -1;
    int output = -1;
    std::string text;
    bool Running() const { return pid > 0; }
};

bool SpawnDialog(const std::vector<std::string>& args, DialogProcess* p) {
    const std::string program = FindDialogProgram();
    if (program.empty()) return false;
    int pipeEnds[2];
    // Close-on-exec keeps both pipe ends out of the started program. The copy that dup2 makes on
    // its standard output does not carry the flag, so that one stays open.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The pointers borrow from program and args, which both outlive the spawn call.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    desktop::InitSpawnAttributes(&attributes);
    pid_t pid = -1;
    const int status = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    // The parent's write end is closed next, whether or not the spawn worked. While it stayed
    // open, read would never report the end of output, even after the dialog had gone.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (status != 0) {
        ::close(pipeEnds[0]);
        // posix_spawn returns the error number itself, so the text comes from status and not from
        // errno.
        MainConsole->Printf("cannot start the dialog program %s: %s\n", program.c_str(), std::strerror(status));
        return false;
    }
    p->pid = pid;
    p->output = pipeEnds[0];
    return true;
}

// Reads what is there; with wait, until the program ends. True once it has ended, with its exit
// code (-1 when it did not exit normally). The output is closed at its end, so a wait beside it
// does not wake for it again.
bool CollectDialog(DialogProcess* p, bool wait, int* exitCode) {
    // Without the flag, a look at a dialog that has written nothing yet would block the game.
    if (p->output >= 0 && !wait) ::fcntl(p->output, F_SETFL, ::fcntl(p->output, F_GETFL) | O_NONBLOCK);
    char chunk[1024];
    while (p->output >= 0) {
        const ssize_t got = ::read(p->output, chunk, sizeof chunk);
        if (got > 0) {
            // Text gathers over several calls, so an answer that arrives in pieces is whole by the
            // time the output ends.
            p->text.append(chunk, size_t(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        // Nothing to read for now, but the program still holds its end open. The pipe is kept for
        // the next call.
        if (got < 0 && errno == EAGAIN) return false;
        ::close(p->output);  // end of output
        p->output = -1;
    }
    int status = 0;
    // The output can end a little before the process does. Later calls then find output at -1,
    // skip the reading and only ask for the exit.
    const pid_t done = ::waitpid(p->pid, &status, wait ? 0 : WNOHANG);
    if (done == 0) return false;
    // Reached when waitpid fails too, so a child that can no longer be waited for counts as ended,
    // with -1 as its exit code.
    p->pid = -1;
    *exitCode = done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

// Ends the program and waits for it, so no zombie is left. Does nothing for a process that was
// never started or was already collected, as its pid is -1.
void StopDialog(DialogProcess* p) {
    if (!p->Running()) return;
    ::kill(p->pid, SIGTERM);
    ::waitpid(p->pid, nullptr, 0);
    if (p->output >= 0) ::close(p->output);
    p->pid = -1;
    p->output = -1;
}

// The answer line without its line end.
std::string AnswerLine(const std::string& text) {
    // Without a line end, find gives npos and substr takes the whole text. "yes\r\n" becomes
    // "yes".
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Building a std::string from a null pointer is undefined, so optional texts pass through here
// first.
std::string Text(const char* t) { return t != nullptr ? t : ""; }

void SayNoDialog(const char* what, const char* caption, const char* text) {
    MainConsole->Printf("no dialog can be shown (%s): %s: %s\n", what, Text(caption).c_str(), Text(text).c_str());
}

enum class DialogKind : int32_t { Input = 0, Question = 1, Message = 2, Login = 3 };

// The texts are title, prompt and, for Input only, the initial entry. They go to the program as
// separate arguments with no shell between, so quotes and spaces need no escaping.
std::vector<std::string> ArgsFor(DialogKind kind, const std::string& t1, const std::string& t2, const std::string& t3) {
    switch (kind) {
        case DialogKind::Input:
            return {"--entry", "--title=" + t1, "--text=" + t2, "--entry-text=" + t3};
        case DialogKind::Question:
            // Keeps characters such as < and & in a game's text from being read as Pango markup.
            return {"--question", "--no-markup", "--title=" + t1, "--text=" + t2};
        case DialogKind::Message:
            return {"--info", "--no-markup", "--title=" + t1, "--text=" + t2};
        case DialogKind::Login:
            return {"--password", "--username", "--title=Login"};
    }
    return {};
}

class DialogRequest;
// Holds plain pointers. A request takes itself out in its destructor, so no entry outlives its
// object.
std::deque<DialogRequest*> g_queue;  // oldest first; only the front has a dialog on screen

// One asynchronous dialog, from queueing to its event. Poll moves it along while it is at the
// front of the queue, Finish turns the program's exit and output into status and answer, and
// Complete hands those over as a map.
class DialogRequest : public ASYNC_REQ_CONTEXT {
public:
    DialogRequest(DialogKind kind, std::string t1, std::string t2, std::string t3)
        : ASYNC_REQ_CONTEXT(nullptr, 0, Complete, nullptr, nullptr, false),
          kind(kind), text1(std::move(t1)), text2(std::move(t2)), text3(std::move(t3)) {
        m_poll = Poll;
    }
    ~DialogRequest() override {
        // A request destroyed with its dialog still open closes that dialog. Leaving the queue is
        // what lets the next request reach the front.
        StopDialog(&process);
        for (auto it = g_queue.begin(); it != g_queue.end(); ++it)
            if (*it == this) {
                g_queue.erase(it);
                break;
            }
    }

    DialogKind kind;
    std::string text1, text2, text3;
    DialogProcess process;
    bool started = false;
    int32_t status = 0;
    std::string answer, password;

private:
    // Exit code 0 means the dialog was accepted; any other, -1 included, counts as cancelled. A
    // message has nothing to cancel, so its status is 1 either way.
    void Finish(int exitCode) {
        const bool ok = exitCode == 0;
        const std::string line = AnswerLine(process.text);
        switch (kind) {
            case DialogKind::Input: status = ok ? 1 : 0, answer = ok ? line : ""; break;
            // The answer is text so that Complete can treat it like typed input: "1" gives a value
            // of 1, and the empty string gives 0.
            case DialogKind::Question: status = ok ? 1 : 0, answer = ok ? "1" : ""; break;
            case DialogKind::Message: status = 1; break;
            case DialogKind::Login: {
                // The login line is the user name and password joined by a bar. "ann|pw" gives
                // "ann", "pw" and status 4. Only the first bar splits, so a password may contain
                // more of them; with no bar the whole line is the name.
                const size_t bar = line.find('|');
                answer = ok ? line.substr(0, bar) : "";
                password = ok && bar != std::string::npos ? line.substr(bar + 1) : "";
                // As the login answers it: the user name's byte length + 1, 0 for none.
                status = answer.empty() ? 0 : int32_t(answer.size()) + 1;
                break;
            }
        }
        m_state = ASYNC_STATE_FINISHED;
    }

    static void Poll(ASYNC_REQ_CONTEXT* record) {
        auto* r = static_cast<DialogRequest*>(record);
        // A finished request stays at the front until it is destroyed, so the next dialog does not
        // open before then.
        if (g_queue.empty() || g_queue.front() != r || r->m_state == ASYNC_STATE_FINISHED) return;
        if (!r->started) {
            // Set before the attempt, so a spawn that fails is answered once and not tried again
            // on a later poll.
            r->started = true;
            if (!SpawnDialog(ArgsFor(r->kind, r->text1, r->text2, r->text3), &r->process)) {
                SayNoDialog("asynchronous", r->text1.c_str(), r->text2.c_str());
                r->status = 0;  // answered as its Cancel
                r->m_state = ASYNC_STATE_FINISHED;
                return;
            }
        }
        int exitCode = -1;
        if (CollectDialog(&r->process, false, &exitCode)) r->Finish(exitCode);
    }

    // Builds the event's map from what Finish or a failed start left behind, writes its handle to
    // map and returns the kind of event to raise.
    static int32_t Complete(ASYNC_REQ_CONTEXT* record, void*, int32_t* map) {
        auto* r = static_cast<DialogRequest*>(record);
        const double id = double(r->m_id), status = double(r->status);
        switch (r->kind) {
            case DialogKind::Input:
            case DialogKind::Question: {
                // Takes the number at the start of the answer: "12 apples" gives 12, and text that
                // does not begin with a number gives 0.
                const double value = std::strtod(r->answer.c_str(), nullptr);
                DsMapNamedValue v[] = {{"id", id, nullptr},
                                       {"result", 0, r->answer.c_str()},
                                       {"value", value, nullptr},
                                       {"status", status, nullptr}};
                *map = DsMap_CreateWith(4, v);
                break;
            }
            case DialogKind::Message: {
                DsMapNamedValue v[] = {{"id", id, nullptr}, {"status", status, nullptr}};
                *map = DsMap_CreateWith(2, v);
                break;
            }
            case DialogKind::Login: {
                DsMapNamedValue v[] = {{"id", id, nullptr},
                                       {"username", 0, r->answer.c_str()},
                                       {"password", 0, r->password.c_str()},
                                       {"status", status, nullptr}};
                *map = DsMap_CreateWith(4, v);
                break;
            }
        }
        return ASYNC_EVENT_DIALOG;
    }
};

// Only queues: the dialog opens once Poll finds the request at the front. The request is created,
// and its id read, under the requests' lock.
int32_t Queue(DialogKind kind, const char* t1, const char* t2, const char* t3) {
    AsyncRequests_Lock();
    auto* r = new DialogRequest(kind, Text(t1), Text(t2), Text(t3));
    const int32_t id = r->m_id;
    AsyncRequests_Unlock();
    g_queue.push_back(r);
    return id;
}

// While a dialog holds the game, an attached debugger is still answered: by this thread, between
// its looks at the dialog, since what a request runs (a watch) is game code, which runs on the
// main thread only.
struct DebuggerDuringDialog {
    // The connection is looked at once and remembered, so the begin and end calls stay paired even
    // if the debugger comes or goes while the dialog is open. Copying is ruled out because a copy
    // would send the end twice.
    DebuggerDuringDialog() : serving(Runtime_Hooks().debuggerConnected()) {
        if (serving) Runtime_Hooks().debuggerDialogBegins();
    }
    ~DebuggerDuringDialog() {
        if (serving) Runtime_Hooks().debuggerDialogEnds();
    }
    DebuggerDuringDialog(const DebuggerDuringDialog&) = delete;
    DebuggerDuringDialog& operator=(const DebuggerDuringDialog&) = delete;
    const bool serving;
};

// Runs a modal dialog; false when none could be shown. Ending the process while it waits ends the
// dialog program too.
bool RunModal(const std::vector<std::string>& args, int* exitCode, std::string* output) {
    Debug_QueueMessage(DEBUG_MESSAGE_SCRIPT, "Show modal dialog");
    DebuggerDuringDialog debugger;
    Signals_ModalWait modal;
    // Told of the program before the spawn, as its pid is not known until afterwards. SetProgram
    // follows on failure as well, with -1, ahead of the early return.
    modal.ProgramStarting();
    DialogProcess p;
    const bool started = SpawnDialog(args, &p);
    modal.SetProgram(started ? p.pid : -1);
    if (!started) return false;
    if (!debugger.serving) {
        // With no debugger to serve, this simply blocks until the dialog program ends.
        CollectDialog(&p, true, exitCode);
    } else {
        while (!CollectDialog(&p, false, exitCode)) {
            const int link = Runtime_Hooks().debuggerDialogServe();
            // Output from the dialog or traffic on the link ends the sleep early. Once the output
            // has closed its descriptor is -1, which poll ignores, so the time limit then paces
            // the checks for the program's exit.
            pollfd waits[2] = {{p.output, POLLIN, 0}, {link, POLLIN, 0}};
            ::poll(waits, 2, DEBUGGER_SERVICE_MS);
        }
    }
    *output = p.text;
    return true;
}

// "description|*.txt;*.log|..." as the chooser's filters: "description | *.txt *.log".
void AddFilters(const char* filter, std::vector<std::string>* args) {
    if (filter == nullptr || *filter == 0) return;
    std::vector<std::string> parts;
    std::string f = filter;
    size_t at = 0;
    for (;;) {
        const size_t bar = f.find('|', at);
        parts.push_back(f.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
        if (bar == std::string::npos) break;
        at = bar + 1;
    }
    // A last description without patterns has no partner and is dropped.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string patterns = parts[i + 1];
        for (char& c : patterns)
            if (c == ';') c = ' ';
        args->push_back("--file-filter=" + parts[i] + " | " + patterns);
    }
}

// True only when a file was chosen. A cancelled dialog, or one that could not be shown, leaves
// path as it was.
bool FileDialog(bool save, const char* filter, const char* name, const char* folder, const char* title,
                std::string* path) {
    std::vector<std::string> args = {"--file-selection"};
    if (save) args.insert(args.end(), {"--save", "--confirm-overwrite"});
    if (title != nullptr) args.push_back(std::string("--title=") + title);
    std::string start = Text(folder);
    // The slash separates folder and name: "/data" and "a.txt" start at "/data/a.txt". With no
    // name the path ends in the slash, so the chooser opens inside the folder.
    if (!start.empty() && start.back() != '/') start += '/';
    start += Text(name);
    if (!start.empty()) args.push_back("--filename=" + start);
    AddFilters(filter, &args);
    // The chooser may change nothing of ours, but the process's folder is put back all the same.
    char here[4096];
    // If the folder cannot be read, here holds nothing usable and the return to it below is left
    // out.
    const bool kept = ::getcwd(here, sizeof here) != nullptr;
    int exitCode = -1;
    std::string output;
    const bool shown = RunModal(args, &exitCode, &output);
    if (kept && ::chdir(here) != 0) MainConsole->Printf("cannot return to the folder %s\n", here);
    if (!shown) {
        SayNoDialog(save ? "save file" : "open file", Text(title).c_str(), Text(name).c_str());
        return false;
    }
    if (exitCode != 0) return false;
    *path = AnswerLine(output);
    // Accepted but with no path in the output still counts as no choice.
    return !path->empty();
}

}  // namespace

// Null goes back to searching for zenity. Takes effect at the next dialog, since the program is
// looked up at each start.
void Dialog_SetProgram(const char* path) {
    if (path == nullptr)
        g_program.reset();
    else
        g_program = path;
}
// Repeats the search on each call, so changes to the environment or to the set program show at
// once.
bool Dialog_Available() { return !FindDialogProgram().empty(); }

void Dialog_Message(const char* caption, const char* text) {
    int exitCode = -1;
    std::string output;
    // The exit code is not looked at: however a message is closed, the caller goes on the same
    // way.
    if (!RunModal(ArgsFor(DialogKind::Message, Text(caption), Text(text), ""), &exitCode, &output))
        SayNoDialog("message", caption, text);
}

// Only an accepted dialog is a yes. Cancelling, closing the window and having no dialog to show
// are all a no.
bool Dialog_Question(const char* caption, const char* text) {
    int exitCode = -1;
    std::string output;
    if (!RunModal(ArgsFor(DialogKind::Question, Text(caption), Text(text), ""), &exitCode, &output)) {
        SayNoDialog("question, answered no", caption, text);
        return false;
    }
    DebugConsole->Printf("%s", exitCode == 0 ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
    return exitCode == 0;
}

// The answer is written only when the result is true, and an accepted empty entry is true with an
// empty answer. On false the caller's string is untouched.
bool Dialog_InputQuery(const char* caption, const char* prompt, const char* defaultText, std::string* answer) {
    int exitCode = -1;
    std::string output;
    if (!RunModal(ArgsFor(DialogKind::Input, Text(caption), Text(prompt), Text(defaultText)), &exitCode, &output)) {
        SayNoDialog("text query, cancelled", caption, prompt);
        return false;
    }
    if (exitCode != 0) return false;
    *answer = AnswerLine(output);
    return true;
}

bool Dialog_GetOpenFileName(const char* filter, const char* name, const char* folder, const char* title,
                            std::string* path) {
    return FileDialog(false, filter, name, folder, title, path);
}
bool Dialog_GetSaveFileName(const char* filter, const char* name, const char* folder, const char* title,
                            std::string* path) {
    return FileDialog(true, filter, name, folder, title, path);
}

// The returned id is the one the event's map carries under "id", by which a caller matches the
// answer to its question.
int32_t Dialog_InputQueryAsync(const char* caption, const char* prompt, const char* defaultText) {
    return Queue(DialogKind::Input, caption, prompt, defaultText);
}
int32_t Dialog_QuestionAsync(const char* caption, const char* text) {
    return Queue(DialogKind::Question, caption, text, nullptr);
}
int32_t Dialog_MessageAsync(const char* caption, const char* text) {
    return Queue(DialogKind::Message, caption, text, nullptr);
}
int32_t Dialog_LoginAsync(const char* user, const char* password) {
    return Queue(DialogKind::Login, user, password, nullptr);
}
// Counts the request on screen too, and a finished one until it is destroyed.
int32_t Dialog_QueuedCount() { return int32_t(g_queue.size()); }
