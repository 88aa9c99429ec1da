// The HTTP client over libcurl. Who touches what:
// - A Transfer is shared between the main thread and the transfer thread; every field below
//   "shared" is read and written under g_lock only. The curl easy handle is used by the transfer
//   thread while the transfer sits in the multi handle, and by the main thread before it is handed
//   over and after the transfer thread reported it done.
// - The transfer thread owns the multi handle and its list of active transfers. It takes nothing
//   but g_lock, so the main thread may hold "HttpMutex" while it takes g_lock.
// - Records (HttpRequestRecord), the running list and the waiting queue are main-thread state.
// - A transfer is deleted by the main thread once it is done, or by the transfer thread when the
//   main thread cancelled it while it ran.
#include "runner/network/Http_Client.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Calls go through the table of functions below, not the header's type-checking macros.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>
#include <strings.h>

#include "runner/runtime/errors/Console.h"
#include "runner/runtime/memory/MemoryManager.h"

namespace {

using Clock = std::chrono::steady_clock;

// libcurl brings a few dozen libraries with it (TLS, Kerberos, LDAP, SSH...), which every start
// would map and relocate for nothing; it is opened by the first request instead.
#define QN_CURL_FUNCTIONS(X)                                                                                  \
    X(global_init) X(multi_init) X(multi_cleanup) X(multi_add_handle) X(multi_remove_handle) X(multi_perform) \
    X(multi_poll) X(multi_wakeup) X(multi_info_read) X(easy_init) X(easy_cleanup) X(easy_setopt)              \
    X(easy_getinfo) X(easy_strerror) X(slist_append) X(slist_free_all)
struct CurlFunctions {
#define QN_CURL_SLOT(name) decltype(&::curl_##name) name = nullptr;
    QN_CURL_FUNCTIONS(QN_CURL_SLOT)
#undef QN_CURL_SLOT
};
// Filled once, on the main thread, before the transfer thread starts.
CurlFunctions g_curl;
std::string g_curlFailure;  // why libcurl could not be opened

template <typename Function>
bool FindCurlFunction(void* library, const char* name, Function* slot) {
    *slot = reinterpret_cast<Function>(dlsym(library, name));
    if (*slot == nullptr) g_curlFailure = std::string("dlsym(") + name + ") failed: libcurl too old";
    return *slot != nullptr;
}

// True once libcurl is open with every function; false, with g_curlFailure, when it cannot be.
bool OpenCurl() {
    static bool tried = false;
    static bool open = false;
    if (tried) return open;
    tried = true;
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        g_curlFailure = std::string("dlopen(libcurl.so.4) failed: ") + (why != nullptr ? why : "not found");
        return false;
    }
    open = true;
#define QN_CURL_FIND(name) open = open && FindCurlFunction(library, "curl_" #name, &g_curl.name);
    QN_CURL_FUNCTIONS(QN_CURL_FIND)
#undef QN_CURL_FIND
    return open;
}

enum class RequestKind { Get, Post, General };
// The client's own limits that can end a request.
enum class Limit { None, Body, Idle, Deadline };

struct Transfer {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string url;
    std::string body;
    std::string method;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // What the client held the request to when it started.
    int32_t idleMs = 0;
    int32_t deadlineMs = 0;
    int64_t bodyLimit = 0;
    int64_t started = 0;  // NowMs()

    // shared (g_lock)
    uint8_t* data = nullptr;  // QN_ALLOC block of capacity bytes
    int32_t capacity = 0;
    int32_t received = 0;
    int32_t contentLength = -1;
    std::string rawHeaders;  // the latest response's header block
    bool headersComplete = false;
    bool bodyStarted = false;
    bool done = false;
    bool cancelled = false;
    long status = 0;
    std::string error;
    Limit endedBy = Limit::None;
    int64_t lastActivity = 0;  // NowMs()
    bool released = false;     // while replies are held: HttpClient_ReleaseReplies saw it ended
};

std::mutex g_lock;
std::condition_variable g_wake;      // the transfer thread waits for work
std::condition_variable g_activity;  // a transfer ended
uint64_t g_endedCount = 0;
uint64_t g_endedSeen = 0;  // main thread
std::vector<Transfer*> g_toAdd;
bool g_stop = false;
bool g_cancelPending = false;
CURLM* g_multi = nullptr;
std::thread g_thread;
int32_t g_connectMs = 30000;
int32_t g_idleMs = 60000;
int32_t g_deadlineMs = HTTP_DEFAULT_DEADLINE_MS;
int64_t g_bodyLimit = HTTP_DEFAULT_BODY_LIMIT;
bool g_logErrors = false;
int64_t (*g_clock)() = nullptr;  // g_lock
bool g_holdReplies = false;      // g_lock

// The idle timeout's clock (g_lock held).
int64_t NowMs() {
    if (g_clock != nullptr) return g_clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

class HttpRequestRecord;
std::vector<HttpRequestRecord*> g_running;  // main thread
std::deque<HttpRequestRecord*> g_waiting;   // main thread, oldest first

// ---- callbacks on the transfer thread ----

void GrowTo(Transfer* t, int64_t capacity) {
    if (capacity <= t->capacity) return;
    t->data = static_cast<uint8_t*>(t->data != nullptr ? QN_REALLOC(t->data, size_t(capacity)) : QN_ALLOC(size_t(capacity)));
    t->capacity = int32_t(capacity);
}

// The capacity that makes room for needed bytes (at most the body limit): half again of the
// capacity each step, never past the limit + 1, and kept to the announced length + 1 while that
// still holds them.
int64_t GrownCapacity(const Transfer* t, int64_t needed) {
    int64_t capacity = t->capacity;
    while (capacity < needed) capacity += std::max<int64_t>(capacity / 2, 1);
    capacity = std::min<int64_t>(capacity, t->bodyLimit + 1);
    if (t->contentLength >= 0 && needed <= int64_t(t->contentLength) + 1)
        capacity = std::min<int64_t>(capacity, int64_t(t->contentLength) + 1);
    return capacity;
}

// The client ends the transfer itself (g_lock held): the callback that calls this answers curl's
// abort value.
void EndByLimit(Transfer* t, Limit limit, std::string why) {
    t->error = std::move(why);
    t->endedBy = limit;
}

void Append(Transfer* t, const char* bytes, size_t n) {
    const int64_t needed = int64_t(t->received) + int64_t(n);
    if (needed > t->capacity) GrowTo(t, GrownCapacity(t, needed));
    std::memcpy(t->data + t->received, bytes, n);
    t->received += int32_t(n);
}

size_t OnBody(char* bytes, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    std::lock_guard<std::mutex> lock(g_lock);
    t->lastActivity = NowMs();
    if (!t->bodyStarted) {
        t->bodyStarted = true;
        curl_off_t length = -1;
        if (g_curl.easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
            t->contentLength = length < HTTP_MAX_BODY ? int32_t(length) : HTTP_MAX_BODY;
            // A believable announced length grows the block once, to the length + 1.
            if (length < HTTP_MAX_RESERVE && length < t->bodyLimit && length >= t->capacity) GrowTo(t, length + 1);
        }
    }
    // What fits under the limit is kept; past it the transfer ends.
    const int64_t room = t->bodyLimit - int64_t(t->received);
    if (int64_t(n) > room) {
        Append(t, bytes, size_t(room));
        EndByLimit(t, Limit::Body, "response body cut off at the body limit of " + std::to_string(t->bodyLimit) + " bytes");
        return 0;
    }
    Append(t, bytes, n);
    return n;
}

size_t OnHeader(char* bytes, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    std::lock_guard<std::mutex> lock(g_lock);
    t->lastActivity = NowMs();
    // Each response (redirects, 100 Continue) starts with its status line: only the last one counts.
    if (n >= 5 && std::memcmp(bytes, "HTTP/", 5) == 0) {
        t->rawHeaders.clear();
        t->headersComplete = false;
    }
    if (n <= 2 && (n == 0 || bytes[0] == '\r' || bytes[0] == '\n'))
        t->headersComplete = true;
    else
        t->rawHeaders.append(bytes, n);
    return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    std::lock_guard<std::mutex> lock(g_lock);
    if (t->cancelled) return 1;
    const int64_t now = NowMs();
    if (now - t->lastActivity > t->idleMs) {
        EndByLimit(t, Limit::Idle, "timed out: nothing received for " + std::to_string(t->idleMs) + " ms");
        return 1;
    }
    if (now - t->started > t->deadlineMs) {
        EndByLimit(t, Limit::Deadline, "timed out: the request took longer than " + std::to_string(t->deadlineMs) + " ms");
        return 1;
    }
    return 0;
}

void DeleteTransfer(Transfer* t) {
    if (t->easy != nullptr) g_curl.easy_cleanup(t->easy);
    if (t->headers != nullptr) g_curl.slist_free_all(t->headers);
    QN_FREE(t->data);
    delete t;
}

// ---- the transfer thread ----

void FinishTransfer(CURL* easy, CURLcode result, std::vector<Transfer*>& active) {
    Transfer* t = nullptr;
    g_curl.easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
    g_curl.multi_remove_handle(g_multi, easy);
    active.erase(std::remove(active.begin(), active.end(), t), active.end());
    long status = 0;
    g_curl.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    std::lock_guard<std::mutex> lock(g_lock);
    if (t->cancelled) {
        DeleteTransfer(t);
        return;
    }
    t->status = status;
    if (result != CURLE_OK && t->error.empty())
        t->error = t->errorBuffer[0] != '\0' ? t->errorBuffer : g_curl.easy_strerror(result);
    t->done = true;
    ++g_endedCount;
    g_activity.notify_all();
}

void TransferThread() {
    std::vector<Transfer*> active;
    for (;;) {
        // Handles are added and removed outside the lock: curl calls the callbacks, which take it.
        std::vector<Transfer*> adding, cancelling;
        {
            std::unique_lock<std::mutex> lock(g_lock);
            if (active.empty()) g_wake.wait(lock, [] { return g_stop || !g_toAdd.empty(); });
            if (g_stop) break;
            adding.swap(g_toAdd);
            if (g_cancelPending) {
                g_cancelPending = false;
                for (Transfer* t : active)
                    if (t->cancelled) cancelling.push_back(t);
            }
        }
        for (Transfer* t : adding) {
            g_curl.multi_add_handle(g_multi, t->easy);
            active.push_back(t);
        }
        for (Transfer* t : cancelling) {
            g_curl.multi_remove_handle(g_multi, t->easy);
            active.erase(std::remove(active.begin(), active.end(), t), active.end());
            DeleteTransfer(t);  // the main thread let go of it when it cancelled
        }
        int running = 0;
        g_curl.multi_perform(g_multi, &running);
        int left = 0;
        while (CURLMsg* message = g_curl.multi_info_read(g_multi, &left))
            if (message->msg == CURLMSG_DONE) FinishTransfer(message->easy_handle, message->data.result, active);
        // Short waits: the idle timeout is checked from the progress callback, which runs per pass.
        if (!active.empty()) g_curl.multi_poll(g_multi, nullptr, 0, 50, nullptr);
    }
    // Shutdown: what still runs is dropped.
    for (Transfer* t : active) {
        g_curl.multi_remove_handle(g_multi, t->easy);
        std::lock_guard<std::mutex> lock(g_lock);
        if (t->cancelled) {
            DeleteTransfer(t);
        } else {
            t->error = "client shut down";
            t->done = true;
        }
    }
}

void EnsureStarted() {
    static std::once_flag global;
    // The transfer thread must be joined before the process ends, whoever forgot to.
    std::call_once(global, [] {
        g_curl.global_init(CURL_GLOBAL_DEFAULT);
        std::atexit(HttpClient_Shutdown);
    });
    if (g_multi != nullptr) return;
    g_multi = g_curl.multi_init();
    g_stop = false;
    g_thread = std::thread(TransferThread);
}

// ---- records ----

// Space, control bytes and bytes above 127 percent-encoded, as a browser would send them.
std::string CanonicalUrl(const char* url) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (const char* p = url; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c <= 0x20 || c >= 0x7F) {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

class HttpRequestRecord : public ASYNC_REQ_CONTEXT {
public:
    HttpRequestRecord(const char* url, RequestKind kind, Completion completion, Cleanup cleanup, void* userData)
        : ASYNC_REQ_CONTEXT(url, HTTP_DATA_SIZE, completion, cleanup, userData, false), m_kind(kind) {
        m_poll = [](ASYNC_REQ_CONTEXT*) { HTTP_ProcessThreads(); };
    }
    ~HttpRequestRecord() override {
        g_waiting.erase(std::remove(g_waiting.begin(), g_waiting.end(), this), g_waiting.end());
        g_running.erase(std::remove(g_running.begin(), g_running.end(), this), g_running.end());
        Cancel();
    }

    // Hands the request to the transfer thread with the record's data block.
    void Start();
    // Copies progress; true once the transfer ended (the record then holds the results).
    bool Sync();
    void Cancel();
    // While replies are held (g_lock held): whether the transfer has ended, and letting an ended
    // one be delivered.
    bool TransferEnded() const { return m_transfer == nullptr || m_transfer->done; }
    void ReleaseIfEnded() {
        if (m_transfer != nullptr && m_transfer->done) m_transfer->released = true;
    }

    RequestKind m_kind;
    std::string m_method;
    std::string m_headerText;
    std::string m_body;
    bool m_noCookies = false;
    std::string m_error;
    Limit m_endedBy = Limit::None;

private:
    void TakeResults(Transfer* t);
    Transfer* m_transfer = nullptr;
    bool m_headersParsed = false;
};

curl_slist* HeaderLines(curl_slist* list, const std::string& text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        if (end > start) list = g_curl.slist_append(list, text.substr(start, end - start).c_str());
        start = end + 1;
    }
    return list;
}

bool HasHeader(const std::string& text, const char* name) {
    const size_t length = std::strlen(name);
    for (size_t start = 0; start < text.size();) {
        if (strncasecmp(text.c_str() + start, name, length) == 0 && text.compare(start + length, 1, ":") == 0) return true;
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

void HttpRequestRecord::Start() {
    auto* t = new Transfer();
    t->url = CanonicalUrl(m_url != nullptr ? m_url : "");
    t->body = m_body;
    t->method = m_method;
    t->data = m_data;
    t->capacity = m_dataSize;
    m_data = nullptr;
    m_dataSize = 0;
    m_transfer = t;
    g_running.push_back(this);
    if (!OpenCurl()) {
        // Ends at once with the reason, like a request whose connection failed.
        std::lock_guard<std::mutex> lock(g_lock);
        t->error = g_curlFailure;
        t->done = true;
        ++g_endedCount;
        return;
    }
    EnsureStarted();
    int32_t connectMs;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        connectMs = g_connectMs;
        t->idleMs = g_idleMs;
        t->deadlineMs = g_deadlineMs;
        t->bodyLimit = g_bodyLimit;
        t->started = t->lastActivity = NowMs();
    }
    CURL* easy = g_curl.easy_init();
    t->easy = easy;
    g_curl.easy_setopt(easy, CURLOPT_URL, t->url.c_str());
    g_curl.easy_setopt(easy, CURLOPT_PRIVATE, t);
    g_curl.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    g_curl.easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    g_curl.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    g_curl.easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    g_curl.easy_setopt(easy, CURLOPT_USERAGENT, "Quennet HTTP");
    g_curl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    g_curl.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(connectMs));
    g_curl.easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errorBuffer);
    g_curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    g_curl.easy_setopt(easy, CURLOPT_WRITEDATA, t);
    g_curl.easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    g_curl.easy_setopt(easy, CURLOPT_HEADERDATA, t);
    g_curl.easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
    g_curl.easy_setopt(easy, CURLOPT_XFERINFODATA, t);
    g_curl.easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    // The body goes at once, without waiting for a 100 Continue.
    t->headers = g_curl.slist_append(t->headers, "Expect:");
    switch (m_kind) {
        case RequestKind::Get:
            t->headers = g_curl.slist_append(t->headers, "Accept:");  // a GET names no accept types
            g_curl.easy_setopt(easy, CURLOPT_HTTPGET, 1L);
            m_state = HTTP_STATE_GET_OPEN;
            break;
        case RequestKind::Post:
            t->headers = g_curl.slist_append(t->headers, "Content-Type: application/x-www-form-urlencoded");
            g_curl.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t->body.size()));
            g_curl.easy_setopt(easy, CURLOPT_POSTFIELDS, t->body.data());
            m_state = HTTP_STATE_GET_OPEN;
            break;
        case RequestKind::General:
            t->headers = HeaderLines(t->headers, m_headerText);
            if (t->method == "GET" && !HasHeader(m_headerText, "Accept")) t->headers = g_curl.slist_append(t->headers, "Accept:");
            // Only the script's headers: curl would otherwise call any body a web form.
            if (!HasHeader(m_headerText, "Content-Type")) t->headers = g_curl.slist_append(t->headers, "Content-Type:");
            if (!t->body.empty()) {
                g_curl.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t->body.size()));
                g_curl.easy_setopt(easy, CURLOPT_POSTFIELDS, t->body.data());
            }
            if (t->method == "HEAD")
                g_curl.easy_setopt(easy, CURLOPT_NOBODY, 1L);
            else if (t->method != "GET" || !t->body.empty())
                g_curl.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, t->method.c_str());
            if (t->method == "POST") m_state = HTTP_STATE_POST_OPEN;
            if (t->method == "GET") m_state = HTTP_STATE_GET_OPEN;
            break;
    }
    g_curl.easy_setopt(easy, CURLOPT_HTTPHEADER, t->headers);
    std::lock_guard<std::mutex> lock(g_lock);
    g_toAdd.push_back(t);
    g_wake.notify_one();
    g_curl.multi_wakeup(g_multi);
}

bool HttpRequestRecord::Sync() {
    Transfer* t = m_transfer;
    if (t == nullptr) return true;
    std::string headers;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        // A held reply waits for its release, and shows no progress before it.
        if (g_holdReplies && !t->released) return false;
        if (!t->done && !(t->headersComplete && t->bodyStarted)) return false;
        if (!m_headersParsed) headers = t->rawHeaders;
        if (!t->done) {
            m_state = ASYNC_STATE_IN_PROGRESS;
            m_received = t->received;
            m_contentLength = t->contentLength;
            m_dataSize = t->capacity;
        }
    }
    if (!m_headersParsed) {
        m_headersParsed = true;
        ParseResponseHeaders(this, headers.data());
    }
    std::lock_guard<std::mutex> lock(g_lock);
    if (!t->done) return false;
    TakeResults(t);
    return true;
}

void HttpRequestRecord::TakeResults(Transfer* t) {
    m_data = t->data;
    m_dataSize = t->capacity;
    m_received = t->received;
    m_contentLength = t->contentLength;
    m_httpStatus = int32_t(t->status);
    m_error = t->error;
    m_endedBy = t->endedBy;
    t->data = nullptr;
    m_transfer = nullptr;
    DeleteTransfer(t);  // done: the transfer thread let go of it
}

void HttpRequestRecord::Cancel() {
    Transfer* t = m_transfer;
    if (t == nullptr) return;
    m_transfer = nullptr;
    std::lock_guard<std::mutex> lock(g_lock);
    const auto queued = std::find(g_toAdd.begin(), g_toAdd.end(), t);
    if (queued != g_toAdd.end()) {
        g_toAdd.erase(queued);
        DeleteTransfer(t);
    } else if (t->done) {
        DeleteTransfer(t);
    } else {
        t->cancelled = true;
        g_cancelPending = true;
        g_wake.notify_one();
        g_curl.multi_wakeup(g_multi);
    }
}

int32_t Launch(HttpRequestRecord* record, int32_t waitingState) {
    const int32_t id = record->m_id;
    if (int32_t(g_running.size()) < HTTP_MAX_RUNNING) {
        record->Start();
    } else {
        record->m_state = waitingState;
        g_waiting.push_back(record);
    }
    return id;
}

bool IsHttpUrl(const char* url) {
    return url != nullptr && (std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0);
}

}  // namespace

int32_t HTTP_Get(const char* url, ASYNC_REQ_CONTEXT::Completion completion, ASYNC_REQ_CONTEXT::Cleanup cleanup,
                 void* userData) {
    if (!IsHttpUrl(url)) return -1;
    AsyncRequests_Lock();
    auto* record = new HttpRequestRecord(url, RequestKind::Get, completion, cleanup, userData);
    const int32_t id = Launch(record, ASYNC_STATE_WAIT_GET);
    AsyncRequests_Unlock();
    return id;
}

int32_t HTTP_Post(const char* url, const char* body, ASYNC_REQ_CONTEXT::Completion completion,
                  ASYNC_REQ_CONTEXT::Cleanup cleanup, void* userData) {
    if (!IsHttpUrl(url)) return -1;
    AsyncRequests_Lock();
    auto* record = new HttpRequestRecord(url, RequestKind::Post, completion, cleanup, userData);
    record->m_body = body != nullptr ? body : "";
    const int32_t id = Launch(record, ASYNC_STATE_WAIT_POST);
    AsyncRequests_Unlock();
    return id;
}

int32_t HTTP_Request(const char* url, const char* method, const char* headers, const void* body, int32_t bodySize,
                     ASYNC_REQ_CONTEXT::Completion completion, ASYNC_REQ_CONTEXT::Cleanup cleanup, void* userData,
                     bool noCookies) {
    if (!IsHttpUrl(url)) return -1;
    AsyncRequests_Lock();
    auto* record = new HttpRequestRecord(url, RequestKind::General, completion, cleanup, userData);
    record->m_method = method != nullptr && method[0] != '\0' ? method : "GET";
    record->m_headerText = headers != nullptr ? headers : "";
    if (body != nullptr) {
        const auto* bytes = static_cast<const char*>(body);
        record->m_body.assign(bytes, bodySize < 0 ? std::strlen(bytes) : size_t(bodySize));
    }
    record->m_noCookies = noCookies;
    const int32_t id = Launch(record, ASYNC_STATE_WAIT_REQUEST);
    AsyncRequests_Unlock();
    return id;
}

void HTTP_ProcessThreads() {
    AsyncRequests_Lock();
    for (size_t i = 0; i < g_running.size();) {
        HttpRequestRecord* record = g_running[i];
        if (!record->Sync()) {
            ++i;
            continue;
        }
        if (!record->m_error.empty() && g_logErrors) DebugConsole->Printf("HttpError:%s\n", record->m_error.c_str());
        // A cut body is said whoever made the request: the caller gets less than was sent.
        if (record->m_endedBy == Limit::Body)
            DebugConsole->Printf("HTTP: %s: %s (-httpmaxbody sets the limit in MiB)\n", record->m_url, record->m_error.c_str());
        record->m_state = ASYNC_STATE_FINISHED;
        g_running.erase(g_running.begin() + long(i));
    }
    while (int32_t(g_running.size()) < HTTP_MAX_RUNNING && !g_waiting.empty()) {
        HttpRequestRecord* record = g_waiting.front();
        g_waiting.pop_front();
        record->m_state = ASYNC_STATE_NEW;
        record->Start();
    }
    AsyncRequests_Unlock();
}

void HttpClient_SetErrorLogging(bool on) { g_logErrors = on; }

void HttpClient_SetTimeouts(int32_t connectMs, int32_t idleMs) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_connectMs = connectMs;
    g_idleMs = idleMs;
}

void HttpClient_SetDeadline(int32_t ms) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_deadlineMs = ms;
}

void HttpClient_SetBodyLimit(int64_t bytes) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_bodyLimit = std::clamp<int64_t>(bytes, 1, HTTP_MAX_BODY);
}

int64_t HttpClient_BodyLimit() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_bodyLimit;
}

bool HTTP_EndedByLimit(const ASYNC_REQ_CONTEXT* record) {
    const auto* request = dynamic_cast<const HttpRequestRecord*>(record);
    return request != nullptr && request->m_endedBy != Limit::None;
}

void HttpClient_SetClock(int64_t (*nowMs)()) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_clock = nowMs;
}

bool HttpClient_WaitForActivity(int32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(g_lock);
    g_activity.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return g_endedCount != g_endedSeen; });
    const bool ended = g_endedCount != g_endedSeen;
    g_endedSeen = g_endedCount;
    return ended;
}

void HttpClient_HoldReplies(bool hold) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_holdReplies = hold;
}

bool HttpClient_ReleaseReplies(int32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(g_lock);
    const bool allEnded = g_activity.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] {
        return std::all_of(g_running.begin(), g_running.end(), [](const HttpRequestRecord* r) { return r->TransferEnded(); });
    });
    for (HttpRequestRecord* record : g_running) record->ReleaseIfEnded();
    return allEnded;
}

int32_t HttpClient_RunningCount() { return int32_t(g_running.size()); }
int32_t HttpClient_WaitingCount() { return int32_t(g_waiting.size()); }

void HttpClient_Shutdown() {
    HttpClient_HoldReplies(false);
    if (g_multi == nullptr) return;
    AsyncRequests_Lock();
    for (HttpRequestRecord* record : g_running) record->Cancel();
    g_running.clear();
    g_waiting.clear();
    AsyncRequests_Unlock();
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_stop = true;
        g_wake.notify_one();
        g_curl.multi_wakeup(g_multi);
    }
    g_thread.join();
    g_curl.multi_cleanup(g_multi);
    g_multi = nullptr;
    g_toAdd.clear();
    g_cancelPending = false;
}
