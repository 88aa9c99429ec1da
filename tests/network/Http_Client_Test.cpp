/*
 * Drives the HTTP client against a TestHttpServer on the loopback, mostly through the script
 * functions and in some tests directly through HTTP_Get. AsyncRequests_Poll hands finished and
 * progressing requests to Capture, which copies each event's map into Events(), where WaitFor and
 * WaitForEvent look for it by request id. Client-level requests complete through KeepRecord, which
 * also keeps the raw record by id. The client's clock, timeouts, limits and performer are
 * process-wide, so the fixture sets up what the tests need and puts the defaults back after each
 * one. Tests that depend on time passing install FakeNowMs and advance it, but only after seeing
 * that the transfer has begun.
 */
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <strings.h>

#include "runner/library/async/Async_Request.h"
#include "runner/library/buffers/Buffer.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/network/Function_Http.h"
#include "runner/network/Http_Client.h"
#include "tests/library/Buffer_TestSupport.h"
#include "tests/network/Http_TestServer.h"
#include "tests/network/Net_TestSupport.h"

namespace http_client_test {

namespace {

// One delivered HTTP event: its map's reals and strings, and the response headers it named.
struct Event {
    int32_t number = 0;
    std::map<std::string, double> reals;
    std::map<std::string, std::string> texts;
    std::map<std::string, std::string> headers;
};

// The idle timeout's clock, moved by the tests only.
std::atomic<int64_t> g_fakeNowMs{0};
// The value is atomic so that it may be read on another thread while a test moves it. It is not
// reset between tests: they only add to it, so the time never runs backwards.
int64_t FakeNowMs() { return g_fakeNowMs.load(); }

// The list outlives a single test, which is why SetUp clears it. Pointers into it, such as those
// WaitFor returns, hold only until Capture appends again and the vector may move.
std::vector<Event>& Events() {
    static std::vector<Event> events;
    return events;
}

// Splits a map by the kind of its values: strings are returned, the rest go to reals as numbers,
// or are dropped when reals is null. A handle without a map gives an empty result. The lock is
// held for the whole walk, since the nodes belong to the shared map.
std::map<std::string, std::string> MapTexts(int32_t map, std::map<std::string, double>* reals) {
    std::map<std::string, std::string> texts;
    DsMutexGuard lock;
    CDS_Map* m = DsMap_Get(map);
    for (CDS_Map::Node* n = m != nullptr ? m->First() : nullptr; n != nullptr; n = m->Next(n)) {
        const std::string key = TextOf(n->key);
        if (RValue_Kind(&n->value) == VALUE_STRING)
            texts[key] = TextOf(n->value);
        else if (reals != nullptr)
            (*reals)[key] = RValue_ToReal(&n->value);
    }
    return texts;
}

// Copies the contents instead of keeping the handle, so a test can check an event without
// depending on how long its map lives.
void Capture(int32_t eventNumber, int32_t map) {
    Event e;
    e.number = eventNumber;
    e.texts = MapTexts(map, &e.reals);
    // The value is itself a map handle carried as a real. The count comes first because operator[]
    // would add a missing key as 0 and then read map 0.
    if (e.reals.count("response_headers") != 0) e.headers = MapTexts(int32_t(e.reals["response_headers"]), nullptr);
    Events().push_back(e);
}

class HttpRequests : public BufferFixture {
protected:
    void SetUp() override {
        BufferFixture::SetUp();
        int32_t id = -1;
        // Looking up one name first keeps the functions from being registered again for each test
        // in the same process.
        if (!Function_FindId("http_get", &id)) Http_RegisterBuiltins();
        Events().clear();
        AsyncEvent_SetPerformer(Capture);
        // Far above what a loaded machine needs on the loopback; the timeout cases drive a clock.
        HttpClient_SetTimeouts(30000, 30000);
    }
    // Requests are cleared before the client shuts down, and the performer is removed only after
    // both, so an event raised on the way still finds Capture. The settings follow, because a
    // limit or clock left behind would change the next test.
    void TearDown() override {
        ExpectNoErrorShown();
        AsyncRequests_Clear();
        HttpClient_Shutdown();
        AsyncEvent_SetPerformer(nullptr);
        HttpClient_SetClock(nullptr);
        HttpClient_SetTimeouts(30000, 60000);
        HttpClient_SetDeadline(HTTP_DEFAULT_DEADLINE_MS);
        HttpClient_SetBodyLimit(HTTP_DEFAULT_BODY_LIMIT);
        BufferFixture::TearDown();
    }

    // The final event (status other than 1) of the request, polling as the step would; bounded.
    const Event* WaitFor(int32_t id) {
        // A status of 1 marks progress; 0 and -1 both end a request. The map must hold "status",
        // since at() throws on a missing key, so KeepRecord has to add it too.
        const Event* e = WaitForEvent(id, [](const Event& e) { return e.reals.at("status") != 1; });
        if (e == nullptr) ADD_FAILURE() << "no event for request " << id;
        return e;
    }
    // The first event of the request that the test accepts, polling as the step would; bounded.
    template <typename Accept>
    const Event* WaitForEvent(int32_t id, Accept accept) {
        // Measured on the real steady clock, never the fake one, so a test that holds the client's
        // time still cannot wait forever.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            AsyncRequests_Poll();
            // Scans from the oldest event, so requests may be waited for in an order other than
            // the one they finish in: an event captured during an earlier wait is found at once.
            for (const Event& e : Events())
                if (e.reals.at("id") == id && accept(e)) return &e;
            HttpClient_WaitForActivity(100);
        }
        return nullptr;
    }
    // Request functions return the id as a number, or -1 when no request was made.
    int32_t Id(const RValue& v) { return int32_t(v.val); }

    TestHttpServer m_server;
};

// A completion for client-level requests: keeps what the record held.
struct Received {
    // Size of the allocated block, which may exceed the bytes received.
    int32_t dataSize = 0;
    int32_t received = 0;
    // The announced length, or -1 when the response named none.
    int32_t contentLength = 0;
    int32_t httpStatus = 0;
    std::string body;
};
// Kept across tests and ordered by id, so the last entry belongs to the newest request.
std::map<int32_t, Received> g_receivedById;
Received g_received;
// Builds the smallest map the waiting helpers accept: "id" to match on and "status" to end the
// wait. The status is 0 whatever became of the transfer, so a timed-out or cut-off request also
// satisfies WaitFor; its outcome has to be read from the kept record.
int32_t KeepRecord(ASYNC_REQ_CONTEXT* record, void*, int32_t* map) {
    g_received = Received();
    g_received.dataSize = record->m_dataSize;
    g_received.received = record->m_received;
    g_received.contentLength = record->m_contentLength;
    g_received.httpStatus = record->m_httpStatus;
    // Taken by count rather than as a C string, so zero bytes in the body are kept.
    g_received.body.assign(reinterpret_cast<const char*>(record->m_data), size_t(record->m_received));
    *map = DsMap_CreateWith(0, nullptr);
    DsMap_AddReal(*map, "id", record->m_id);
    DsMap_AddReal(*map, "status", 0);
    g_receivedById[record->m_id] = g_received;
    return ASYNC_EVENT_HTTP;
}

}  // namespace

TEST_F(HttpRequests, GetDeliversTheBodyStatusAndHeadersInOrderOfIds) {
    const int32_t first = Id(Call("http_get", {S(m_server.Url("/hello").c_str())}));
    const int32_t second = Id(Call("http_get", {S(m_server.Url("/redirect").c_str())}));
    EXPECT_GE(first, 0);
    EXPECT_EQ(second, first + 1);
    for (int32_t id : {first, second}) {
        const Event* e = WaitFor(id);
        ASSERT_NE(e, nullptr);
        // The event names the URL that was asked for, even though the redirected request got its
        // body from /hello.
        EXPECT_EQ(e->texts.at("url"), m_server.Url(id == first ? "/hello" : "/redirect"));
        EXPECT_EQ(e->number, ASYNC_EVENT_HTTP);
        EXPECT_EQ(e->texts.at("result"), "hello world");
        EXPECT_EQ(e->reals.at("http_status"), 200);
        EXPECT_EQ(e->reals.at("status"), 0);
        // A header that comes twice keeps its first value; the redirect's own headers are gone.
        EXPECT_EQ(e->headers.at("Set-Cookie"), "a");
        EXPECT_EQ(e->headers.at("X-Test"), "yes");
        EXPECT_EQ(e->headers.count("Location"), 0u);
    }
}

TEST_F(HttpRequests, FailuresAndEmptyBodiesComeBackWithTheirStatus) {
    // The status tells whether a body was delivered, not whether the server was pleased: a 404
    // with text is 0, while a 200 with no body is -1. /zero sends five bytes, but the result text
    // ends before the zero byte, as "ab". With nothing listening there is no response at all,
    // hence an http_status of 0.
    struct Case {
        std::string url;
        double status;
        double httpStatus;
        const char* result;
    } cases[] = {
        {m_server.Url("/missing"), 0, 404, "not here"},
        {m_server.Url("/empty"), -1, 200, ""},
        {m_server.Url("/zero"), 0, 200, "ab"},
        {"http://127.0.0.1:" + std::to_string(TestHttpServer::ClosedPort()) + "/", -1, 0, ""},
    };
    for (const Case& c : cases) {
        const int32_t id = Id(Call("http_get", {S(c.url.c_str())}));
        const Event* e = WaitFor(id);
        ASSERT_NE(e, nullptr) << c.url;
        EXPECT_EQ(e->reals.at("status"), c.status) << c.url;
        EXPECT_EQ(e->reals.at("http_status"), c.httpStatus) << c.url;
        EXPECT_EQ(e->texts.at("result"), c.result) << c.url;
    }
    EXPECT_NE(DebugText().find("HttpError:"), std::string::npos);
}

TEST_F(HttpRequests, UrlsWithoutAnHttpSchemeMakeNoRequest) {
    for (const char* url : {"ftp://127.0.0.1/", "HTTP://127.0.0.1/", "127.0.0.1", ""})
        EXPECT_EQ(Id(Call("http_get", {S(url)})), -1) << url;
    EXPECT_EQ(Id(Call("http_post_string", {S("file:///etc/passwd"), S("x")})), -1);
    // A refused URL leaves no pending request behind, so no event would ever follow the -1.
    EXPECT_EQ(AsyncRequests_Count(), 0);
}

TEST_F(HttpRequests, ASlowServerEndsPastTheIdleTimeoutWithWhatArrived) {
    HttpClient_SetClock(FakeNowMs);
    // The second value is the idle limit, the 300 ms that the message checked below repeats.
    HttpClient_SetTimeouts(5000, 300);
    const int32_t id = Id(Call("http_get", {S(m_server.Url("/slow").c_str())}));
    // However long the first bytes take to come, the timeout only passes once the clock is moved.
    const Event* progress = WaitForEvent(id, [](const Event& e) { return e.reals.at("sizeDownloaded") == 2; });
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->reals.at("status"), 1);
    // One millisecond past the limit of 300. The two bytes were seen first, so the idle time is
    // counted from their arrival with the clock standing still.
    g_fakeNowMs += 301;
    const Event* e = WaitFor(id);
    ASSERT_NE(e, nullptr);
    // The two bytes of the announced 100 are still handed over, although the request counts as
    // failed.
    EXPECT_EQ(e->texts.at("result"), "ab");
    EXPECT_EQ(e->reals.at("status"), -1) << "a request the client ended is a failure";
    EXPECT_NE(DebugText().find("HttpError:"), std::string::npos);
    EXPECT_NE(DebugText().find("timed out: nothing received for 300 ms"), std::string::npos);
}

TEST_F(HttpRequests, OnlyAGetSendsNoAcceptHeader) {
    const int32_t acceptText = Handle(Call("ds_map_create"));
    Call("ds_map_add", {R(acceptText), S("Accept"), S("text/plain")});
    // Each request has a path of its own, so the server's copy can be told apart.
    const auto url = [this](int n) { return m_server.Url("/echo?" + std::to_string(n)); };
    struct Case {
        const char* label;
        // The calls run while the array is being built, so all six requests are started before the
        // first is waited for.
        RValue id;
        const char* accept;  // the Accept lines sent, "" for none
    } cases[] = {
        {"http_get", Call("http_get", {S(url(0).c_str())}), ""},
        {"http_post_string", Call("http_post_string", {S(url(1).c_str()), S("a=1")}), "Accept: */*\r\n"},
        {"GET", Call("http_request", {S(url(2).c_str()), S("GET"), R(-1), R(-1)}), ""},
        {"PUT", Call("http_request", {S(url(3).c_str()), S("PUT"), R(-1), S("x")}), "Accept: */*\r\n"},
        {"HEAD", Call("http_request", {S(url(4).c_str()), S("HEAD"), R(-1), R(-1)}), "Accept: */*\r\n"},
        {"GET with its own", Call("http_request", {S(url(5).c_str()), S("GET"), R(acceptText), R(-1)}),
         "Accept: text/plain\r\n"},
    };
    // All are awaited before the server's copies are read, and the server stores a request before
    // answering it, so each one is in the list by then.
    for (const Case& c : cases) ASSERT_NE(WaitFor(Id(c.id)), nullptr) << c.label;
    const auto requests = m_server.Requests();
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        std::string headers;
        for (const auto& request : requests)
            if (request.path == "/echo?" + std::to_string(n)) headers = request.headers;
        std::string lines;
        // Walks from one line end to the next, which skips the request line. For "GET /
        // HTTP/1.1\r\nHost: x\r\n", at is 14 and end is 23, so the line is the 9 characters from
        // 16, its CR LF included. At the last line end nothing follows and the line is empty.
        for (size_t at = headers.find("\r\n"); at != std::string::npos; at = headers.find("\r\n", at + 2)) {
            const size_t end = headers.find("\r\n", at + 2);
            const std::string line = headers.substr(at + 2, end == std::string::npos ? std::string::npos : end + 2 - (at + 2));
            // The colon is part of the comparison, so headers such as Accept-Encoding are not
            // counted. Matching lines are all gathered, so a second Accept would show up as a
            // mismatch.
            if (strncasecmp(line.c_str(), "Accept:", 7) == 0) lines += line;
        }
        EXPECT_EQ(lines, c.accept) << c.label << "\n" << headers;
    }
}

TEST_F(HttpRequests, AnAnnouncedLengthReservesMemoryOnlyUpToTheCapBeforeTheBytesCome) {
    struct Case {
        const char* path;
        int32_t received;
        int32_t dataSize;
        int32_t contentLength;
    } cases[] = {
        {"/liar", 3, HTTP_DATA_SIZE, 2147483000},  // 3 bytes fit the first block: nothing reserved
        // Past the cap the block grows by halves as the bytes come, ending at the length + 1.
        {"/hugeknown", int32_t(HUGE_BODY_BYTES), int32_t(HUGE_BODY_BYTES) + 1, int32_t(HUGE_BODY_BYTES)},
    };
    for (const Case& c : cases) {
        // Goes past the script functions because the size of the data block is visible only in the
        // request's record.
        const int32_t id = HTTP_Get(m_server.Url(c.path).c_str(), KeepRecord, nullptr, nullptr);
        ASSERT_NE(WaitFor(id), nullptr) << c.path;
        const Received& r = g_receivedById[id];
        EXPECT_EQ(r.received, c.received) << c.path;
        EXPECT_EQ(r.dataSize, c.dataSize) << c.path;
        EXPECT_EQ(r.contentLength, c.contentLength) << c.path;
    }
    // The highest id is the /hugeknown request, the last one the loop made. Its 9 MiB must have
    // survived each move of the growing block.
    EXPECT_EQ(g_receivedById.rbegin()->second.body, std::string(HUGE_BODY_BYTES, 'h'));
}

TEST_F(HttpRequests, PostAndGeneralRequestsSendTheirBodiesAndHeaders) {
    const int32_t post = Id(Call("http_post_string", {S(m_server.Url("/echo").c_str()), S("a=1&b=2")}));
    const Event* e = WaitFor(post);
    ASSERT_NE(e, nullptr);
    // The echo reads method, space, Content-Type, bar, body, so this also shows the form type that
    // http_post_string adds by itself.
    EXPECT_EQ(e->texts.at("result"), "POST application/x-www-form-urlencoded|a=1&b=2");

    const int32_t headers = Handle(Call("ds_map_create"));
    Call("ds_map_add", {R(headers), S("X-Custom"), S("v")});
    // Sent as it stands, this value would end its own line and start a header called Injected; the
    // server's copy must show no trace of one.
    Call("ds_map_add", {R(headers), S("X-Evil"), S("a\r\nInjected: 1")});
    const int32_t put = Id(Call("http_request", {S(m_server.Url("/echo").c_str()), S("PUT"), R(headers), S("payload")}));
    e = WaitFor(put);
    ASSERT_NE(e, nullptr);
    // Nothing stands between the space and the bar: http_request adds no Content-Type of its own
    // here.
    EXPECT_EQ(e->texts.at("result"), "PUT |payload");
    const auto requests = m_server.Requests();
    ASSERT_FALSE(requests.empty());
    // The last stored request is the PUT, because its answer was awaited and nothing has been sent
    // since.
    EXPECT_NE(requests.back().headers.find("X-Custom: v\r\n"), std::string::npos);
    EXPECT_EQ(requests.back().headers.find("Injected"), std::string::npos);

    // A -1 for the header map and for the body means neither is given, and the echo comes back
    // with an empty body.
    const int32_t get = Id(Call("http_request", {S(m_server.Url("/echo").c_str()), S("GET"), R(-1), R(-1)}));
    e = WaitFor(get);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->texts.at("result"), "GET |");
}

TEST_F(HttpRequests, HeaderTextFollowsTheMapAndItsContentLengthRules) {
    const int32_t map = Handle(Call("ds_map_create"));
    Call("ds_map_add", {R(map), S("content-length"), R(4)});
    // The -1 stands for a body of unknown length. The real 4 is written without decimals, and
    // under this lower-case key it also becomes the limit on how much of a body is sent.
    HttpHeaderText text = HttpRequest_BuildHeaders(map, -1);
    EXPECT_EQ(text.text, "content-length: 4\r\n");
    EXPECT_EQ(text.bodyLimit, 4);
    EXPECT_FALSE(text.cookie);

    const int32_t exact = Handle(Call("ds_map_create"));
    Call("ds_map_add", {R(exact), S("Content-Length"), S("20")});
    Call("ds_map_add", {R(exact), S("COOKIE"), S("k=v")});
    text = HttpRequest_BuildHeaders(exact, -1);
    // Searched for rather than compared whole, so the test does not depend on the order in which
    // the map yields its two keys.
    EXPECT_NE(text.text.find("Content-Length: 20\r\n"), std::string::npos);
    EXPECT_NE(text.text.find("COOKIE: k=v\r\n"), std::string::npos);
    // The cookie flag is set for any spelling of the name, here all capitals, while the text keeps
    // the spelling of the map.
    EXPECT_TRUE(text.cookie);
    // A handle without a map gives no header text instead of an error.
    EXPECT_EQ(HttpRequest_BuildHeaders(999, -1).text, "");
}

TEST_F(HttpRequests, GetFileWritesTheBodyIntoTheSaveArea) {
    const int32_t id = Id(Call("http_get_file", {S(m_server.Url("/hello").c_str()), S("dl/page.txt")}));
    const Event* e = WaitFor(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->reals.at("status"), 0);
    // For a file request the result is the full path written, not the body. The test makes no "dl"
    // folder beforehand, so the request has to provide it.
    EXPECT_EQ(e->texts.at("result"), SaveArea() + "dl/page.txt");
    std::ifstream in(SaveArea() + "dl/page.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hello world");
    // A name outside the areas makes no request.
    EXPECT_EQ(Id(Call("http_get_file", {S(m_server.Url("/hello").c_str()), S("../../escape.txt")})), -1);
}

TEST_F(HttpRequests, BuffersAreSentCutToTheContentLengthOrReceiveTheResponse) {
    // Two spellings, two rules. The lower-case key with 4 cuts the ten bytes to "abcd" and is sent
    // as given. The exact "Content-Length" with 20 asks for more than there is, so all ten bytes
    // go out and the header is corrected to 10.
    struct Case {
        const char* key;
        const char* value;
        const char* echoed;
        const char* line;
    } cases[] = {{"content-length", "4", "POST |abcd", "content-length: 4\r\n"},
                 {"Content-Length", "20", "POST |abcdefghij", "Content-Length: 10\r\n"}};
    for (const Case& c : cases) {
        const int32_t buffer = Handle(Call("buffer_create", {R(16), R(BUFFER_GROW), R(1)}));
        // Ten bytes go into a buffer of 16; the echo shows that only the written ones are sent,
        // not the whole allocation.
        Call("buffer_write", {R(buffer), R(eBuffer_Text), S("abcdefghij")});
        const int32_t headers = Handle(Call("ds_map_create"));
        Call("ds_map_add", {R(headers), S(c.key), S(c.value)});
        const int32_t id = Id(Call("http_request", {S(m_server.Url("/echo").c_str()), S("POST"), R(headers), R(buffer)}));
        const Event* e = WaitFor(id);
        ASSERT_NE(e, nullptr) << c.key;
        EXPECT_EQ(e->texts.at("result"), c.echoed) << c.key;
        EXPECT_NE(m_server.Requests().back().headers.find(c.line), std::string::npos) << m_server.Requests().back().headers;
    }

    // Nothing has been written to this buffer, so it takes the response instead of supplying a
    // body. Its 4 bytes must grow to hold 11.
    const int32_t empty = Handle(Call("buffer_create", {R(4), R(BUFFER_GROW), R(1)}));
    const int32_t id = Id(Call("http_request", {S(m_server.Url("/hello").c_str()), S("GET"), R(-1), R(empty)}));
    // The running request counts as a user of the buffer. Nothing has been polled since the call,
    // so the count cannot have dropped yet; delivery brings it back to 0, as checked at the end.
    EXPECT_EQ(Buffer_Get(empty)->m_userCount, 1);
    const Event* e = WaitFor(id);
    ASSERT_NE(e, nullptr);
    // With a buffer as the target, "result" is a real holding the byte count, not a text.
    EXPECT_EQ(e->reals.at("result"), 11);
    EXPECT_EQ(e->reals.at("sizeDownloaded"), 11);
    EXPECT_EQ(e->reals.at("status"), 0);
    EXPECT_EQ(Bytes(Buffer_Get(empty), 0, 11), "hello world");
    EXPECT_EQ(Buffer_Get(empty)->m_position, 11);
    EXPECT_EQ(Buffer_Get(empty)->m_userCount, 0);
}

TEST_F(HttpRequests, LargeBodiesGrowTheDataBlockByHalvesOrToTheAnnouncedLength) {
    // Without an announced length the block grows by half each time: 294912 is too small for the
    // 307200 bytes, and half as much again is 442368. With a length it is reserved at once, at
    // 307200 + 1.
    struct Case {
        const char* path;
        int32_t dataSize;
        int32_t contentLength;
    } cases[] = {{"/big", 442368, -1}, {"/bigknown", 307201, 307200}};
    for (const Case& c : cases) {
        const int32_t id = HTTP_Get(m_server.Url(c.path).c_str(), KeepRecord, nullptr, nullptr);
        ASSERT_NE(WaitFor(id), nullptr) << c.path;
        // This local hides the global of the same name, so the checks read the record of this id
        // and not merely the latest one.
        const Received& g_received = g_receivedById[id];
        EXPECT_EQ(g_received.received, 307200) << c.path;
        EXPECT_EQ(g_received.dataSize, c.dataSize) << c.path;
        EXPECT_EQ(g_received.contentLength, c.contentLength) << c.path;
        // Compared inside EXPECT_TRUE, so a mismatch reports the path without printing two bodies
        // of 300 KiB.
        EXPECT_TRUE(g_received.body == TestHttpServer::BigBody()) << c.path;
    }
}

// Held replies, the seam by which a whole run's replies land at fixed frames: a finished request is
// not delivered, and a running one raises no progress, until a release has seen its transfer end;
// the release waits for every running transfer and says whether all had ended.
TEST_F(HttpRequests, HeldRepliesAreDeliveredOnlyOnceAReleaseHasSeenThemEnd) {
    HttpClient_HoldReplies(true);
    HttpClient_WaitForActivity(0);  // from here on, only this test's transfers count
    const int32_t hello = Id(Call("http_get", {S(m_server.Url("/hello").c_str())}));
    // Waits until the client reports activity, within a bounded number of tries, polling as a step
    // would. The further poll after the loop gives a finished reply its chance to slip out while
    // held.
    for (int i = 0; i < 600 && !HttpClient_WaitForActivity(100); ++i) AsyncRequests_Poll();
    AsyncRequests_Poll();
    EXPECT_TRUE(Events().empty()) << "delivered before the release";
    EXPECT_TRUE(HttpClient_ReleaseReplies(10000));
    AsyncRequests_Poll();
    // Must stop the test on failure, because the next lines index the first event.
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(Events()[0].reals.at("id"), hello);
    EXPECT_EQ(Events()[0].texts.at("result"), "hello world");

    const int32_t slow = Id(Call("http_get", {S(m_server.Url("/slow").c_str())}));
    // The release gives up after its time limit and returns false, since /slow keeps its
    // connection open until the server stops.
    EXPECT_FALSE(HttpClient_ReleaseReplies(200)) << "a body that never ends cannot have ended";
    AsyncRequests_Poll();
    EXPECT_EQ(Events().size(), 1u) << "a held request raised a progress event";
    HttpClient_HoldReplies(false);
    EXPECT_NE(WaitForEvent(slow, [](const Event& e) { return e.reals.at("status") == 1; }), nullptr)
        << "let go, its progress shows as usual";
}

TEST_F(HttpRequests, ANinthRequestWaitsUntilARunningOneIsReaped) {
    // The slow ones end once the clock passes their idle timeout; the ninth starts after that.
    HttpClient_SetClock(FakeNowMs);
    // The eight slow requests start under an idle limit of 200. It is raised again before the
    // ninth is made, so the clock jumps meant for the slow ones do not end the ninth as well.
    HttpClient_SetTimeouts(30000, 200);
    for (int i = 0; i < HTTP_MAX_RUNNING; ++i) HTTP_Get(m_server.Url("/slow").c_str(), KeepRecord, nullptr, nullptr);
    HttpClient_SetTimeouts(30000, 30000);
    const int32_t ninth = HTTP_Get(m_server.Url("/hello").c_str(), KeepRecord, nullptr, nullptr);
    EXPECT_EQ(HttpClient_RunningCount(), HTTP_MAX_RUNNING);
    EXPECT_EQ(HttpClient_WaitingCount(), 1);
    AsyncRequests_Poll();
    // The clock has not moved, so no slow request can have timed out and all the running places
    // are still taken.
    EXPECT_EQ(HttpClient_WaitingCount(), 1) << "nothing reaped before the timeout";
    // A slow request counts its idle time from the last bytes it got, which on a loaded machine can
    // come after one move of the clock: the clock moves on until a slow one has been reaped and the
    // step (this thread) has started the ninth, which then sees the clock stand still. Bounded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (HttpClient_WaitingCount() > 0 && std::chrono::steady_clock::now() < deadline) {
        g_fakeNowMs += 201;
        AsyncRequests_Poll();
        std::this_thread::yield();
    }
    ASSERT_EQ(HttpClient_WaitingCount(), 0) << "no slow request was reaped past its idle timeout";
    const Event* e = WaitFor(ninth);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(g_receivedById[ninth].body, "hello world");
    EXPECT_EQ(HttpClient_WaitingCount(), 0);
}

// A body without end stops at the body limit: each completion reports the failure, the text and
// the buffer hold what fit, the file is not written, the data block never passes the limit, and
// the cut is said on the debug console.
TEST_F(HttpRequests, AnEndlessBodyIsCutOffAtTheBodyLimitAndFails) {
    // Read before the test changes it: the default is 64 MiB, that is 67108864 bytes.
    EXPECT_EQ(HttpClient_BodyLimit(), int64_t(64) << 20);
    constexpr int64_t LIMIT = 1 << 20;
    // 1048576 bytes, the number the console message must repeat.
    HttpClient_SetBodyLimit(LIMIT);
    const std::string url = m_server.Url("/endless");
    const Event* text = WaitFor(Id(Call("http_get", {S(url.c_str())})));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->reals.at("status"), -1);
    // Exactly the limit is kept: the part of a block that reaches beyond it is dropped, not the
    // whole block.
    EXPECT_EQ(text->texts.at("result"), std::string(size_t(LIMIT), 'e'));

    const int32_t buffer = Handle(Call("buffer_create", {R(4), R(BUFFER_GROW), R(1)}));
    const Event* intoBuffer = WaitFor(Id(Call("http_request", {S(url.c_str()), S("GET"), R(-1), R(buffer)})));
    ASSERT_NE(intoBuffer, nullptr);
    EXPECT_EQ(intoBuffer->reals.at("status"), -1);
    EXPECT_EQ(intoBuffer->reals.at("sizeDownloaded"), double(LIMIT));

    const Event* file = WaitFor(Id(Call("http_get_file", {S(url.c_str()), S("endless.txt")})));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->reals.at("status"), -1);
    EXPECT_FALSE(std::filesystem::exists(SaveArea() + "endless.txt"));

    const int32_t id = HTTP_Get(url.c_str(), KeepRecord, nullptr, nullptr);
    ASSERT_NE(WaitFor(id), nullptr);
    EXPECT_EQ(g_receivedById[id].received, LIMIT);
    // The block may be one byte larger than the limit, the same extra byte that a block of
    // announced length has.
    EXPECT_LE(g_receivedById[id].dataSize, LIMIT + 1);
    EXPECT_NE(DebugText().find("HTTP: " + url + ": response body cut off at the body limit of 1048576 bytes "
                               "(-httpmaxbody sets the limit in MiB)\n"),
              std::string::npos)
        << DebugText();
}

// Bytes that keep coming never let the idle timeout pass; the deadline still ends the request.
TEST_F(HttpRequests, ARequestPastItsDeadlineFailsThoughItsBytesKeepComing) {
    HttpClient_SetClock(FakeNowMs);
    HttpClient_SetDeadline(1000);
    const int32_t id = Id(Call("http_get", {S(m_server.Url("/trickle").c_str())}));
    // Waits for a first byte, so the deadline is known to strike a transfer under way and not one
    // still connecting.
    ASSERT_NE(WaitForEvent(id, [](const Event& e) { return e.reals.at("sizeDownloaded") >= 1; }), nullptr);
    // Passes the deadline of 1000 by one, yet stays far below the idle limit of 30000 from SetUp,
    // so only the deadline can end the request.
    g_fakeNowMs += 1001;
    const Event* e = WaitFor(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->reals.at("status"), -1);
    // How many bytes arrive depends on timing, so only their content is checked: nothing but 't'.
    EXPECT_EQ(e->texts.at("result").find_first_not_of('t'), std::string::npos);
    EXPECT_NE(DebugText().find("HttpError:timed out: the request took longer than 1000 ms\n"), std::string::npos)
        << DebugText();
}

}  // namespace http_client_test
