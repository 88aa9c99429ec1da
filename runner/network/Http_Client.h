// The HTTP client behind http_get, http_post_string, http_request and every other request of the
// game, over libcurl.
//
// Each request is an asynchronous request record (Async_Request.h) with a 128 KiB data block. At
// most HTTP_MAX_RUNNING requests run at once; later ones wait (states 8 POST, 9 GET, 10 general)
// and start oldest first as running ones are reaped. A running request goes 1 (connecting), 5 or 6
// (GET / POST opened), 3 (headers read, body arriving: the poll raises progress events) and 7
// (finished: the poll delivers it). Redirects are followed (http and https only, at most 10); the
// final response's status, headers and body are what the record carries. A request that gets no
// response at all finishes with HTTP status 0 and nothing received.
//
// Threads: one transfer thread drives a curl multi handle over every running request and touches
// only the transfers' own state under the client's lock. The main thread copies progress into the
// records and reaps finished transfers in HTTP_ProcessThreads, which the records' poll routine
// runs each step (holding "HttpMutex", then the client's lock: that order only). Starting,
// reaping, waiting and cancelling happen on the main thread.
#pragma once

#include <cstdint>

#include "runner/library/async/Async_Request.h"

constexpr int32_t HTTP_MAX_RUNNING = 8;
constexpr int32_t HTTP_DATA_SIZE = 131072;
// The body limit: a response body past it is cut off there and the request fails (the HTTP event's
// "status" is -1) with a line on the debug console. 64 MiB unless the -httpmaxbody option (in MiB)
// or HttpClient_SetBodyLimit sets it; never more than HTTP_MAX_BODY, since the data block's size is
// a 32-bit count.
constexpr int64_t HTTP_DEFAULT_BODY_LIMIT = int64_t(64) << 20;
constexpr int32_t HTTP_MAX_BODY = 0x7FFFFF00;
// An announced Content-Length up to this grows the data block to the length + 1 at once; a larger
// announcement is not trusted with memory before the bytes come: the block then grows by half
// again as they arrive, never past the announced length + 1 while the body keeps to it.
constexpr int32_t HTTP_MAX_RESERVE = 8 << 20;

enum HttpRequestState : int32_t {
    HTTP_STATE_GET_OPEN = 5,
    HTTP_STATE_POST_OPEN = 6,
};

// Each starts a request and answers the id of its record, or -1 when none was made. The
// completion runs in the poll once the request finished (state 7) and builds the event's map; the
// record's data block then holds the m_received bytes of the body and m_httpStatus the status.
int32_t HTTP_Get(const char* url, ASYNC_REQ_CONTEXT::Completion completion, ASYNC_REQ_CONTEXT::Cleanup cleanup,
                 void* userData);
// A POST of the text as a web form (Content-Type: application/x-www-form-urlencoded).
int32_t HTTP_Post(const char* url, const char* body, ASYNC_REQ_CONTEXT::Completion completion,
                  ASYNC_REQ_CONTEXT::Cleanup cleanup, void* userData);
// Any method; headers are "Key: value" lines separated by CR LF; a negative bodySize takes the
// body as a zero-terminated text. A GET (of HTTP_Get, or of this with method "GET") sends no
// Accept header unless the script's headers hold one; every other request sends "Accept: */*". noCookies is kept for the cookie engine (libcurl keeps no cookies
// here, so a Cookie header the script gives is sent as it is either way).
int32_t HTTP_Request(const char* url, const char* method, const char* headers, const void* body, int32_t bodySize,
                     ASYNC_REQ_CONTEXT::Completion completion, ASYNC_REQ_CONTEXT::Cleanup cleanup, void* userData,
                     bool noCookies);

// The step's reaping and restarting (main thread, holding "HttpMutex"): copies progress into the
// running records, finishes (state 7) those whose transfer ended, logging "HttpError:%s\n" for a
// failed one while error logging is on, and starts waiting requests while there is room.
void HTTP_ProcessThreads();

// Set by the first http_ built-in call; until then failed transfers are not logged.
void HttpClient_SetErrorLogging(bool on);

// Connect timeout and idle timeout (no byte received for that long), in milliseconds; a request
// past either finishes as failed; a request keeps the values it started with. Defaults: 30000 and
// 60000.
void HttpClient_SetTimeouts(int32_t connectMs, int32_t idleMs);
// The overall deadline of a request, in milliseconds from its start, however steadily its bytes
// come: past it the request fails as the idle timeout's does. Default: HTTP_DEFAULT_DEADLINE_MS.
constexpr int32_t HTTP_DEFAULT_DEADLINE_MS = 600000;
void HttpClient_SetDeadline(int32_t ms);
// The body limit in bytes, clamped to 1 .. HTTP_MAX_BODY; a request keeps the limit it started with.
void HttpClient_SetBodyLimit(int64_t bytes);
int64_t HttpClient_BodyLimit();

// Whether the client itself ended the request (its body passed the limit, or it passed the idle
// timeout or the deadline): the event then reports a failure whatever arrived before.
bool HTTP_EndedByLimit(const ASYNC_REQ_CONTEXT* record);

// The clock the idle timeout reads, in milliseconds; null goes back to the steady clock. Tests
// drive it so that a timeout passes when they say, not when the machine gets round to it.
void HttpClient_SetClock(int64_t (*nowMs)());

// Blocks until a transfer ends or timeoutMs passes; true when one ended since the last call.
// For tests and tools that wait on requests without a frame loop.
bool HttpClient_WaitForActivity(int32_t timeoutMs);

// Tests whose replies must land at fixed frames, whatever the network's timing: while replies are
// held, a finished request is delivered (and a running one raises progress events) only once
// HttpClient_ReleaseReplies has seen its transfer ended; a release between two steps thus makes
// every reply to the requests of one step land in the next. Release waits (main thread) until
// every running request's transfer has ended, at most timeoutMs, lets the ended ones be
// delivered, and answers whether all had ended. The hold outlives a game (the client does): the
// test that holds lets go (HoldReplies(false)) when it ends; HttpClient_Shutdown lets go too.
void HttpClient_HoldReplies(bool hold);
bool HttpClient_ReleaseReplies(int32_t timeoutMs);

// Requests running and waiting (main thread).
int32_t HttpClient_RunningCount();
int32_t HttpClient_WaitingCount();

// Ends the transfer thread and drops every transfer (game end; records still pending keep what
// they had and never finish). The next request starts the client again.
void HttpClient_Shutdown();
