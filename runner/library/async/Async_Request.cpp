// The pending list of asynchronous requests and the step's poll over it.
//
// Who touches what: any thread may make a record, post an event or change a record's fields, always
// under "HttpMutex". The poll runs on the main thread and holds "HttpMutex" and then DsMutex for
// the whole pass, so completions, cleanups and the events themselves see a list no other thread
// changes. Records are deleted only by the poll (after their event), by AsyncRequests_Clear, or by
// a creator that unlinked its record first.
#include "runner/library/async/Async_Request.h"

#include <cstring>

#include "runner/library/buffers/Buffer_Table.h"
#include "runner/library/ds/Ds_Core.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/support/Support_Mutex.h"
#include "runner/runtime/values/RefString.h"

namespace {

Mutex g_httpMutex;
pthread_once_t g_httpMutexOnce = PTHREAD_ONCE_INIT;
ASYNC_REQ_CONTEXT* g_head = nullptr;  // guarded by HttpMutex
ASYNC_REQ_CONTEXT* g_tail = nullptr;  // the last record, so posting appends in constant time
int32_t g_nextId = 0;                // guarded by HttpMutex
uint64_t g_pass = 0;                 // main thread

void MakeHttpMutex() { Mutex_Create(&g_httpMutex, "HttpMutex"); }

void DefaultPerformer(int32_t eventNumber, int32_t) {
    if (DebugConsole != nullptr)
        DebugConsole->Printf("<async event 7,%d> not dispatched: no object events yet\n", eventNumber);
}
AsyncEventPerformer g_performer = DefaultPerformer;

class HttpLock {
public:
    HttpLock() { AsyncRequests_Lock(); }
    ~HttpLock() { AsyncRequests_Unlock(); }
    HttpLock(const HttpLock&) = delete;
    HttpLock& operator=(const HttpLock&) = delete;
};

char* CopyText(const char* text) {
    if (text == nullptr) return nullptr;
    const size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(QN_ALLOC(n + 1));
    std::memcpy(copy, text, n + 1);
    return copy;
}

// An event posted by other code: the map and buffer it hands over, and whether the poll has
// already destroyed the map.
class PostedEvent : public ASYNC_REQ_CONTEXT {
public:
    PostedEvent(int32_t map, int32_t buffer, int32_t eventNumber)
        : ASYNC_REQ_CONTEXT(PostedTag{}, &Complete, &Clean),
          m_map(map), m_buffer(buffer), m_eventNumber(eventNumber) {
        m_state = ASYNC_STATE_FINISHED;
    }
    // A record dropped without delivery (game end) still lets go of what it was handed.
    ~PostedEvent() override {
        if (m_map >= 0) DsMap_DestroyByIndex(m_map);
        if (m_buffer >= 0) Buffer_Free(m_buffer);
    }

private:
    static int32_t Complete(ASYNC_REQ_CONTEXT* record, void*, int32_t* map) {
        auto* self = static_cast<PostedEvent*>(record);
        *map = self->m_map;
        self->m_map = -1;  // the poll destroys it after the event
        return self->m_eventNumber;
    }
    static void Clean(ASYNC_REQ_CONTEXT* record) {
        auto* self = static_cast<PostedEvent*>(record);
        if (self->m_buffer >= 0) Buffer_Free(self->m_buffer);
        self->m_buffer = -1;
    }

    int32_t m_map;
    int32_t m_buffer;
    int32_t m_eventNumber;
};

void Unlink(ASYNC_REQ_CONTEXT* record) {
    ASYNC_REQ_CONTEXT* previous = nullptr;
    for (ASYNC_REQ_CONTEXT** link = &g_head; *link != nullptr; link = &(*link)->m_next) {
        if (*link == record) {
            *link = record->m_next;
            if (g_tail == record) g_tail = previous;
            record->m_next = nullptr;
            return;
        }
        previous = *link;
    }
}

void LinkAtTail(ASYNC_REQ_CONTEXT* record) {
    if (g_tail != nullptr)
        g_tail->m_next = record;
    else
        g_head = record;
    g_tail = record;
}

void RunEvent(int32_t eventNumber, int32_t map) {
    const int32_t saved = DsMap_GetAsyncLoad();
    DsMap_SetAsyncLoad(map);
    g_performer(eventNumber, map);
    DsMap_SetAsyncLoad(saved);
}

void RaiseProgress(ASYNC_REQ_CONTEXT* record) {
    const int32_t map = DsMap_CreateWith(0, nullptr);
    DsMap_AddReal(map, "id", record->m_id);
    DsMap_AddReal(map, "status", 1);
    DsMap_AddString(map, "url", record->m_url != nullptr ? record->m_url : "");
    DsMap_AddReal(map, "contentLength", record->m_contentLength);
    DsMap_AddReal(map, "sizeDownloaded", record->m_received);
    RunEvent(ASYNC_EVENT_HTTP, map);
    DsMap_DestroyByIndex(map);
}

void Deliver(ASYNC_REQ_CONTEXT* record) {
    Unlink(record);
    int32_t map = -1;
    const int32_t eventNumber = record->m_completion != nullptr ? record->m_completion(record, record->m_userData, &map) : -1;
    if (eventNumber >= ASYNC_EVENT_FIRST) RunEvent(eventNumber, map);
    if (map >= 0) DsMap_DestroyByIndex(map);
    if (record->m_cleanup != nullptr) record->m_cleanup(record);
    delete record;
}

}  // namespace

void AsyncRequests_Lock() {
    pthread_once(&g_httpMutexOnce, MakeHttpMutex);
    Mutex_Lock(&g_httpMutex);
}

void AsyncRequests_Unlock() { Mutex_Unlock(&g_httpMutex); }

ASYNC_REQ_CONTEXT::ASYNC_REQ_CONTEXT(const char* url, int32_t dataSize, Completion completion, Cleanup cleanup,
                                   void* userData, bool append) {
    HttpLock http;
    DsMutexGuard ds;
    if (dataSize > 0) {
        m_data = static_cast<uint8_t*>(QN_ALLOC(size_t(dataSize)));
        std::memset(m_data, 0xFF, size_t(dataSize));
        m_dataSize = dataSize;
    }
    if (append || g_head == nullptr) {
        LinkAtTail(this);
    } else {
        m_next = g_head;
        g_head = this;
    }
    m_completion = completion;
    m_cleanup = cleanup;
    m_userData = userData;
    m_url = CopyText(url);
    m_id = g_nextId++;
    m_responseHeaders = DsMap_CreateWith(0, nullptr);
}

ASYNC_REQ_CONTEXT::ASYNC_REQ_CONTEXT(PostedTag, Completion completion, Cleanup cleanup) {
    HttpLock http;
    m_completion = completion;
    m_cleanup = cleanup;
    m_responseHeaders = -1;
    m_id = g_nextId++;
    LinkAtTail(this);
}

ASYNC_REQ_CONTEXT::~ASYNC_REQ_CONTEXT() {
    HttpLock http;
    QN_FREE(m_data);
    QN_FREE(m_url);
    m_data = nullptr;
    m_url = nullptr;
    if (m_responseHeaders >= 0) DsMap_DestroyByIndex(m_responseHeaders);
    m_responseHeaders = -1;
}

void ASYNC_REQ_CONTEXT::ParseResponseHeaders(ASYNC_REQ_CONTEXT* record, char* headers) {
    if (record == nullptr || headers == nullptr) return;
    DsMutexGuard ds;
    CDS_Map* map = DsMap_Table().Get(record->m_responseHeaders);
    char* line = headers;
    while (*line != '\0') {
        char* end = line + std::strcspn(line, "\r\n");
        const bool last = *end == '\0';
        *end = '\0';
        char* colon = std::strstr(line, ": ");
        if (colon != nullptr && map != nullptr) {
            *colon = '\0';
            HeldValue key, value;
            RValue_InitString(&key.value, line);
            RValue_InitString(&value.value, colon + 2);
            map->Add(&key.value, &value.value);
        }
        if (last) break;
        line = end + 1;
    }
}

void AsyncEvent_PostMap(int32_t map, int32_t eventNumber) { new PostedEvent(map, -1, eventNumber); }

void AsyncEvent_PostMapBuffer(int32_t map, int32_t buffer, int32_t eventNumber) {
    new PostedEvent(map, buffer, eventNumber);
}

void AsyncRequests_Poll() {
    HttpLock http;
    DsMutexGuard ds;
    // After each delivery the walk starts again from the head (a completion or an event may change
    // the list); the pass stamp keeps records already seen from a second poll routine or progress
    // event in the same step.
    const uint64_t pass = ++g_pass;
    ASYNC_REQ_CONTEXT* record = g_head;
    while (record != nullptr) {
        if (record->m_pollPass == pass || record->m_active == 0) {
            record = record->m_next;
            continue;
        }
        record->m_pollPass = pass;
        if (record->m_poll != nullptr) record->m_poll(record);
        if (record->m_state == ASYNC_STATE_IN_PROGRESS && record->m_completion != nullptr) RaiseProgress(record);
        if (record->m_state == ASYNC_STATE_FINISHED) {
            Deliver(record);
            record = g_head;
            continue;
        }
        record = record->m_next;
    }
}

int32_t AsyncRequests_NextId() {
    HttpLock http;
    return g_nextId;
}

int32_t* AsyncRequests_IdCounter() { return &g_nextId; }

void AsyncRequests_Unlink(ASYNC_REQ_CONTEXT* record) {
    HttpLock http;
    Unlink(record);
}

void AsyncRequests_Clear() {
    HttpLock http;
    DsMutexGuard ds;
    while (g_head != nullptr) {
        ASYNC_REQ_CONTEXT* record = g_head;
        g_head = record->m_next;
        if (g_head == nullptr) g_tail = nullptr;
        record->m_next = nullptr;
        // A record dropped before its delivery still releases what its creator gave it.
        if (record->m_cleanup != nullptr) record->m_cleanup(record);
        delete record;
    }
}

int32_t AsyncRequests_Count() {
    HttpLock http;
    int32_t n = 0;
    for (const ASYNC_REQ_CONTEXT* r = g_head; r != nullptr; r = r->m_next) ++n;
    return n;
}

void AsyncEvent_SetPerformer(AsyncEventPerformer performer) {
    g_performer = performer != nullptr ? performer : DefaultPerformer;
}
