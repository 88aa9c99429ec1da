// Asynchronous requests: work that finishes after the script call that started it (HTTP requests,
// asynchronous buffer saves and loads, dialogs, events other subsystems raise from their threads)
// is one kind of record, ASYNC_REQ_CONTEXT, kept in one pending list.
//
// Once per step the main thread calls AsyncRequests_Poll. For each active record it runs the
// record's poll routine (when it has one), raises a progress event for a record in progress, and
// for a finished record asks the completion routine for an async_load ds_map and an event number,
// runs that asynchronous event with the map as async_load, destroys the map, runs the cleanup and
// deletes the record. Posted events keep the order they were posted in.
//
// A record of your own: derive from ASYNC_REQ_CONTEXT, construct it (it links itself into the list
// and takes the next id), set m_state to ASYNC_STATE_FINISHED when its work is done (under
// AsyncRequests_Lock when another thread does the work), and let the poll deliver and delete it:
//
//     int32_t MyCompletion(ASYNC_REQ_CONTEXT* r, void*, int32_t* map) {
//         DsMapNamedValue v[] = {{"id", double(r->m_id), nullptr}, {"status", 1, nullptr}};
//         *map = DsMap_CreateWith(2, v);
//         return ASYNC_EVENT_SAVE_LOAD;
//     }
//     auto* r = new ASYNC_REQ_CONTEXT(nullptr, 0, MyCompletion, nullptr, nullptr, true);
//
// Threads and locks: "HttpMutex" guards the list and every record's fields; it is always taken
// before DsMutex. Construction and destruction may happen on any thread; the poll, completions,
// cleanups and the event itself run on the main thread with both locks held.
//
// The event itself goes to the performer set with AsyncEvent_SetPerformer: the instances floor sets
// one at start that runs the event in every instance. Without it (this floor on its own, in its
// tests) the default writes "<async event 7,N> not dispatched: no object events yet" on the debug
// console and runs nothing.
#pragma once

#include <cstdint>

#include "runner/library/async/Async_Events.h"


enum AsyncRequestState : int32_t {
    ASYNC_STATE_NEW = 1,
    ASYNC_STATE_IN_PROGRESS = 3,  // the poll raises a progress event each step
    ASYNC_STATE_FINISHED = 7,     // delivered at the next poll
    ASYNC_STATE_WAIT_POST = 8,    // HTTP requests waiting for a free worker
    ASYNC_STATE_WAIT_GET = 9,
    ASYNC_STATE_WAIT_REQUEST = 10,
};

class ASYNC_REQ_CONTEXT {
public:
    // Builds the async_load map (into *map, -1 for none) and answers the event number.
    using Completion = int32_t (*)(ASYNC_REQ_CONTEXT* record, void* userData, int32_t* map);
    using Cleanup = void (*)(ASYNC_REQ_CONTEXT* record);
    using PollRoutine = void (*)(ASYNC_REQ_CONTEXT* record);

    // Holding HttpMutex then DsMutex: a data block of dataSize bytes (each 0xFF) when dataSize > 0,
    // a copy of url (may be null), the next id, an empty response-headers map; linked at the tail
    // of the list when append is set and the list is not empty, else at the head.
    ASYNC_REQ_CONTEXT(const char* url, int32_t dataSize, Completion completion, Cleanup cleanup, void* userData,
                     bool append);
    // A record that only carries an event posted by other code: appended at the tail in constant
    // time, no data, URL or response-headers map (m_responseHeaders is -1).
    struct PostedTag {};
    ASYNC_REQ_CONTEXT(PostedTag, Completion completion, Cleanup cleanup);
    // Holding HttpMutex: frees the data and the URL and destroys the response-headers map. Does
    // not unlink: the poll unlinks before it deletes, and a creator giving up unlinks first with
    // AsyncRequests_Unlink.
    virtual ~ASYNC_REQ_CONTEXT();
    ASYNC_REQ_CONTEXT(const ASYNC_REQ_CONTEXT&) = delete;
    ASYNC_REQ_CONTEXT& operator=(const ASYNC_REQ_CONTEXT&) = delete;

    // Holding DsMutex: cuts the raw header text into lines at CR and LF (in place; empty lines
    // vanish) and adds each "key: value" line to the response-headers map as two strings; a header
    // that comes again keeps its first value; lines without ": " (the status line) are skipped.
    static void ParseResponseHeaders(ASYNC_REQ_CONTEXT* record, char* headers);

    ASYNC_REQ_CONTEXT* m_next = nullptr;
    uint8_t* m_data = nullptr;  // response body or body to send (QN_ALLOC)
    void* m_userData = nullptr;
    char* m_url = nullptr;
    Completion m_completion = nullptr;
    Cleanup m_cleanup = nullptr;
    PollRoutine m_poll = nullptr;
    uint8_t m_active = 1;  // the poll passes over records whose byte is 0
    int32_t m_state = ASYNC_STATE_NEW;
    int32_t m_id = 0;
    int32_t m_httpStatus = 200;
    int32_t m_responseHeaders = -1;  // ds_map index
    int32_t m_reserved = 0;
    int32_t m_dataSize = 0;
    int32_t m_received = 0;
    int32_t m_contentLength = -1;  // -1 unknown

private:
    friend void AsyncRequests_Poll();
    uint64_t m_pollPass = 0;  // the poll pass that last visited the record
};

// The lock guarding the list and the records ("HttpMutex"), made on first use; recursive.
void AsyncRequests_Lock();
void AsyncRequests_Unlock();

// Queues an event with that event number whose async_load is the map; the map is destroyed after
// the event. Safe from any thread.
void AsyncEvent_PostMap(int32_t map, int32_t eventNumber);
// The same, and the buffer is freed after the event (a negative index frees nothing).
void AsyncEvent_PostMapBuffer(int32_t map, int32_t buffer, int32_t eventNumber);

// The step's asynchronous phase; main thread only.
void AsyncRequests_Poll();

// The id the next record will take (the http_ built-ins answer it before they make the record).
int32_t AsyncRequests_NextId();
// The counter itself, for native extensions that number requests of their own (read and written
// under HttpMutex).
int32_t* AsyncRequests_IdCounter();
// Takes a record out of the list (a creator giving up before it finished); the caller deletes it.
void AsyncRequests_Unlink(ASYNC_REQ_CONTEXT* record);
// Game end: deletes every pending record without running completions or events; each record's
// cleanup still runs, so what its creator handed it is released.
void AsyncRequests_Clear();
// Number of pending records (tests, reports).
int32_t AsyncRequests_Count();

// Runs asynchronous event eventNumber (kind 7) with async_load holding map. The poll sets
// async_load around the call.
using AsyncEventPerformer = void (*)(int32_t eventNumber, int32_t map);
// Null puts the default back.
void AsyncEvent_SetPerformer(AsyncEventPerformer performer);
