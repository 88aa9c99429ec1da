// The pending request list: posted events in order with their own maps, ids, progress events,
// response headers and game-end clearing.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runner/library/async/Async_Request.h"
#include "runner/library/ds/Ds_Map.h"
#include "tests/library/Ds_TestSupport.h"

namespace {

// A copy of what the performer saw. It has to be taken during the event, because the map is
// destroyed straight afterwards.
struct Delivered {
    int32_t eventNumber;
    int32_t map;
    int32_t asyncLoad;
    std::string text;  // the map's "tag" or "url" value, read during the event
    double id;
};
// The list lives as long as the test program, so SetUp empties it before each test.
std::vector<Delivered>& Events() {
    static std::vector<Delivered> events;
    return events;
}

// Missing maps and missing keys give two different marker texts, so a failed comparison shows
// which it was. Values that are not strings go through std::to_string, which writes 1 as
// "1.000000".
std::string StringAt(int32_t map, const char* key) {
    CDS_Map* m = DsMap_Get(map);
    if (m == nullptr) return "<no map>";
    HeldValue k;
    RValue_InitString(&k.value, key);
    const CDS_Map::Node* node = m->Find(&k.value);
    if (node == nullptr) return "<none>";
    return RValue_Kind(&node->value) == VALUE_STRING ? TextOf(node->value) : std::to_string(node->value.val);
}
// -999 stands for a missing map, a missing key or a value that is not a real, so no test should
// expect it as a genuine value.
double RealAt(int32_t map, const char* key) {
    CDS_Map* m = DsMap_Get(map);
    if (m == nullptr) return -999;
    HeldValue k;
    RValue_InitString(&k.value, key);
    const CDS_Map::Node* node = m->Find(&k.value);
    return node != nullptr && RValue_Kind(&node->value) == VALUE_REAL ? node->value.val : -999;
}

void Record(int32_t eventNumber, int32_t map) {
    Events().push_back({eventNumber, map, DsMap_GetAsyncLoad(), StringAt(map, "tag"), RealAt(map, "id")});
}

class AsyncRequestTest : public DsFixture {
protected:
    // The request list and the event log both outlive a test, so each is emptied here before
    // Record is put in place.
    void SetUp() override {
        DsFixture::SetUp();
        AsyncRequests_Clear();
        Events().clear();
        AsyncEvent_SetPerformer(&Record);
    }
    // Passing null brings back the default performer, so Record is not called for events raised
    // outside this fixture.
    void TearDown() override {
        AsyncRequests_Clear();
        AsyncEvent_SetPerformer(nullptr);
        DsFixture::TearDown();
    }
    static int32_t TaggedMap(const char* tag) {
        // The third member, when set, makes the value a string; with nullptr there, as in the
        // completions below, the number in the second member is stored.
        DsMapNamedValue v[] = {{"tag", 0, tag}};
        return DsMap_CreateWith(1, v);
    }
};

TEST_F(AsyncRequestTest, PostedEventsArriveInPostingOrderEachWithItsOwnMapThenTheMapIsGone) {
    const int32_t a = TaggedMap("first"), b = TaggedMap("second"), c = TaggedMap("third");
    AsyncEvent_PostMap(a, ASYNC_EVENT_SOCIAL);
    AsyncEvent_PostMap(b, ASYNC_EVENT_DIALOG);
    AsyncEvent_PostMap(c, ASYNC_EVENT_SAVE_LOAD);
    EXPECT_EQ(AsyncRequests_Count(), 3);
    AsyncRequests_Poll();
    ASSERT_EQ(Events().size(), 3u);
    const char* tags[] = {"first", "second", "third"};
    // The numbers of the social, dialog and save/load events, in the order they were posted.
    const int32_t numbers[] = {70, 63, 72};
    const int32_t maps[] = {a, b, c};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Events()[i].text, tags[i]);
        EXPECT_EQ(Events()[i].eventNumber, numbers[i]);
        EXPECT_EQ(Events()[i].asyncLoad, maps[i]) << "async_load names the event's map during the event";
        EXPECT_EQ(DsMap_Get(maps[i]), nullptr) << "each map is destroyed after its event";
    }
    EXPECT_EQ(DsMap_GetAsyncLoad(), -1);
    EXPECT_EQ(AsyncRequests_Count(), 0);
    AsyncRequests_Poll();
    EXPECT_EQ(Events().size(), 3u) << "nothing is delivered twice";
}

TEST_F(AsyncRequestTest, RecordsTakeConsecutiveIdsAndKeepTheirStateUntilFinished) {
    const int32_t first = AsyncRequests_NextId();
    // A completion hands back two things: the map through its last parameter and the event number
    // as its result. It captures nothing, so it can be passed as a plain function pointer.
    auto completion = [](ASYNC_REQ_CONTEXT* r, void*, int32_t* map) {
        DsMapNamedValue v[] = {{"id", double(r->m_id), nullptr}};
        *map = DsMap_CreateWith(1, v);
        return ASYNC_EVENT_SAVE_LOAD;
    };
    // Constructing a record also links it into the list, and the final true puts it at the end.
    // The test deletes neither record, since the poll releases them once they are finished.
    auto* one = new ASYNC_REQ_CONTEXT("http://a", 4, completion, nullptr, nullptr, true);
    auto* two = new ASYNC_REQ_CONTEXT(nullptr, 0, completion, nullptr, nullptr, true);
    EXPECT_EQ(one->m_id, first);
    EXPECT_EQ(two->m_id, first + 1);
    EXPECT_EQ(one->m_data[3], 0xFF);
    EXPECT_EQ(one->m_httpStatus, 200);
    EXPECT_EQ(one->m_contentLength, -1);
    EXPECT_NE(DsMap_Get(one->m_responseHeaders), nullptr);
    AsyncRequests_Poll();
    EXPECT_TRUE(Events().empty()) << "records in their first state deliver nothing";
    {
        // States change under the list's lock. The second record is finished before the first, so
        // the checks below show that delivery follows list order and not finishing order.
        AsyncRequests_Lock();
        two->m_state = ASYNC_STATE_FINISHED;
        one->m_state = ASYNC_STATE_FINISHED;
        AsyncRequests_Unlock();
    }
    // The handle is copied out now because the record itself is gone after the poll.
    const int32_t headers = one->m_responseHeaders;
    AsyncRequests_Poll();
    ASSERT_EQ(Events().size(), 2u);
    EXPECT_EQ(Events()[0].id, first) << "list order: the first record was linked first";
    EXPECT_EQ(Events()[1].id, first + 1);
    EXPECT_EQ(DsMap_Get(headers), nullptr) << "the response-headers map goes with its record";
}

TEST_F(AsyncRequestTest, ARecordInProgressRaisesOneProgressEventPerPoll) {
    auto completion = [](ASYNC_REQ_CONTEXT*, void*, int32_t* map) {
        *map = -1;
        return ASYNC_EVENT_HTTP;
    };
    auto* r = new ASYNC_REQ_CONTEXT("http://x/y", 0, completion, nullptr, nullptr, true);
    r->m_state = ASYNC_STATE_IN_PROGRESS;
    r->m_received = 10;
    r->m_contentLength = 30;
    AsyncEvent_PostMap(TaggedMap("posted"), ASYNC_EVENT_SOCIAL);  // a delivery restarts the walk
    // A local struct can hold a static function, which serves as a performer here. It reuses
    // Delivered's fields: text takes the url and id takes the number of bytes downloaded so far.
    struct Seen {
        static void Record(int32_t n, int32_t map) {
            Events().push_back({n, map, 0, StringAt(map, "url"), RealAt(map, "sizeDownloaded")});
        }
    };
    AsyncEvent_SetPerformer(&Seen::Record);
    AsyncRequests_Poll();
    // Delivering the posted event restarts the walk, which passes the unfinished record a second
    // time. There must still be just one progress event, so the total is 1 + 1 = 2.
    ASSERT_EQ(Events().size(), 2u);
    EXPECT_EQ(Events()[0].eventNumber, ASYNC_EVENT_HTTP);
    EXPECT_EQ(Events()[0].text, "http://x/y");
    EXPECT_EQ(Events()[0].id, 10);
    EXPECT_EQ(Events()[1].eventNumber, 70);
    AsyncRequests_Poll();
    // This poll adds one more progress event, 2 + 1 = 3, and the record stays listed because it
    // has not finished.
    EXPECT_EQ(Events().size(), 3u);
    EXPECT_EQ(AsyncRequests_Count(), 1);
}

TEST_F(AsyncRequestTest, ResponseHeadersKeepTheFirstValueAndSkipTheStatusLine) {
    auto* r = new ASYNC_REQ_CONTEXT("http://h", 0, nullptr, nullptr, nullptr, true);
    // Two headers survive out of these lines. The status line and the blank line are skipped, the
    // second Set-Cookie loses to the first, and X-Odd is not taken because no space follows its
    // colon. A bare newline ends a line just as a carriage return and newline do.
    char text[] = "HTTP/1.1 200 OK\r\nSet-Cookie: a\r\nSet-Cookie: b\r\n\r\nContent-Type: text/plain\nX-Odd:novalue\r\n";
    ASYNC_REQ_CONTEXT::ParseResponseHeaders(r, text);
    CDS_Map* map = DsMap_Get(r->m_responseHeaders);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->Size(), 2);
    EXPECT_EQ(StringAt(r->m_responseHeaders, "Set-Cookie"), "a");
    EXPECT_EQ(StringAt(r->m_responseHeaders, "Content-Type"), "text/plain");
}

TEST_F(AsyncRequestTest, GameEndDropsRecordsWithoutEventsAndLetsTheirMapsGo) {
    const int32_t map = TaggedMap("never");
    AsyncEvent_PostMap(map, ASYNC_EVENT_SOCIAL);
    AsyncRequests_Clear();
    EXPECT_EQ(AsyncRequests_Count(), 0);
    // Clearing the list destroys the map too, although its event was never raised.
    EXPECT_EQ(DsMap_Get(map), nullptr);
    AsyncRequests_Poll();
    EXPECT_TRUE(Events().empty());
}

// Posting appends at a remembered tail: the tail must follow every way the list changes, or a
// posted event lands on a record that is gone or never arrives.
TEST_F(AsyncRequestTest, PostingAfterTheLastRecordLeftOrAHeadInsertStillKeepsPostingOrder) {
    // Used for records that only take up a place in the list; they are never finished, so they add
    // no event of their own.
    auto never = [](ASYNC_REQ_CONTEXT*, void*, int32_t* map) {
        *map = -1;
        return -1;
    };
    // The last record is taken out by its creator, then an event is posted.
    AsyncEvent_PostMap(TaggedMap("a"), ASYNC_EVENT_SOCIAL);
    auto* last = new ASYNC_REQ_CONTEXT(nullptr, 0, never, nullptr, nullptr, true);
    // Unlinking takes the record out of the list, and the creator then deletes it. The remembered
    // tail has to go back to the record of "a", or "b" would be attached to freed memory.
    AsyncRequests_Unlink(last);
    delete last;
    AsyncEvent_PostMap(TaggedMap("b"), ASYNC_EVENT_SOCIAL);
    // A record put at the head leaves the tail where it was.
    new ASYNC_REQ_CONTEXT(nullptr, 0, never, nullptr, nullptr, false);
    AsyncEvent_PostMap(TaggedMap("c"), ASYNC_EVENT_SOCIAL);
    // The list is now the head record, a, b, c. The three posted events are delivered and the head
    // record remains.
    AsyncRequests_Poll();
    // Delivery empties the list down to the head record; posting starts a new tail after it.
    AsyncEvent_PostMap(TaggedMap("d"), ASYNC_EVENT_SOCIAL);
    AsyncRequests_Poll();
    // Game end empties it entirely; the next post is the whole list.
    AsyncRequests_Clear();
    AsyncEvent_PostMap(TaggedMap("e"), ASYNC_EVENT_SOCIAL);
    // A count of 1 shows that the clear also removed the head record, which the earlier polls had
    // left in place.
    EXPECT_EQ(AsyncRequests_Count(), 1);
    AsyncRequests_Poll();
    std::vector<std::string> order;
    for (const Delivered& d : Events()) order.push_back(d.text);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(AsyncRequests_Count(), 0);
}

// Global because the cleanup below is a lambda without captures and can reach its counter only
// this way.
int g_droppedCleanups = 0;

TEST_F(AsyncRequestTest, GameEndStillReleasesWhatEachRecordWasGiven) {
    g_droppedCleanups = 0;
    // The cleanup adds 1 only if the user data is still set when it runs, so the expected 1 proves
    // both that it ran once and that it ran before the pointer was lost. The second record has no
    // cleanup, which clearing must accept.
    new ASYNC_REQ_CONTEXT("http://x/", 0, nullptr, [](ASYNC_REQ_CONTEXT* r) { g_droppedCleanups += r->m_userData != nullptr; },
                         &g_droppedCleanups, true);
    new ASYNC_REQ_CONTEXT("http://y/", 0, nullptr, nullptr, nullptr, true);
    AsyncRequests_Clear();
    EXPECT_EQ(AsyncRequests_Count(), 0);
    EXPECT_EQ(g_droppedCleanups, 1);
    EXPECT_TRUE(Events().empty());
}

TEST_F(AsyncRequestTest, WithoutObjectEventsTheDefaultPerformerSaysSoOnTheDebugConsole) {
    AsyncEvent_SetPerformer(nullptr);
    TErrStreamConsole console;
    tagIConsole* saved = DebugConsole;
    // The console is a local object, so the global pointer is put back before the check and before
    // the object goes out of scope.
    DebugConsole = &console;
    AsyncEvent_PostMap(TaggedMap("x"), ASYNC_EVENT_SAVE_LOAD);
    AsyncRequests_Poll();
    DebugConsole = saved;
    EXPECT_STREQ(console.Text(), "<async event 7,72> not dispatched: no object events yet\n");
}

}  // namespace
