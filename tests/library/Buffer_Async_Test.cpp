// Asynchronous buffer saves and loads: groups, their refusals, and the event 72 the next poll raises.
#include <gtest/gtest.h>

#include "runner/library/ds/Ds_Map.h"
#include "tests/library/Buffer_TestSupport.h"

namespace buffer_async_test {

namespace {

// The event number and three values read from its map. A key that the map lacks shows up as -999.
struct SaveLoadEvent {
    int32_t number;
    double id, status, error;
};
std::vector<SaveLoadEvent>& Seen() {
    static std::vector<SaveLoadEvent> seen;
    return seen;
}
// Gives -999 for a missing map or key. The value's kind is not checked, so use it only for keys
// that hold numbers.
double RealOf(int32_t map, const char* key) {
    CDS_Map* m = DsMap_Get(map);
    HeldValue k;
    RValue_InitString(&k.value, key);
    const CDS_Map::Node* n = m != nullptr ? m->Find(&k.value) : nullptr;
    return n != nullptr ? n->value.val : -999;
}
// Reads the values during the event, since the map does not outlast it.
void Record(int32_t number, int32_t map) {
    Seen().push_back({number, RealOf(map, "id"), RealOf(map, "status"), RealOf(map, "error")});
}

class BufferAsyncTest : public BufferFixture {
protected:
    void SetUp() override {
        BufferFixture::SetUp();
        Seen().clear();
        AsyncEvent_SetPerformer(&Record);
    }
    void TearDown() override {
        AsyncEvent_SetPerformer(nullptr);
        BufferFixture::TearDown();
    }
    double Num(const char* name, std::initializer_list<RValue> args) { return Call(name, args).val; }
    // Makes the call for the message it reports and drops its result.
    std::string Report(const char* name, std::initializer_list<RValue> args) {
        return ReportedBy([&] { Call(name, args); });
    }
    // The buffer starts at size 0 and grows to fit the text. No terminator is stored: saving
    // "first" whole gives a file of exactly those five letters.
    int32_t TextBuffer(const char* text) {
        const int32_t b = Handle(Call("buffer_create", {R(0), R(BUFFER_GROW), R(1)}));
        Call("buffer_write", {R(b), R(eBuffer_Text), S(text)});
        return b;
    }
};

TEST_F(BufferAsyncTest, ASaveWithoutAGroupGoesToTheDefaultFolderAndTheNextPollRaisesEvent72) {
    const int32_t b = TextBuffer("progress");
    const double id = Call("buffer_save_async", {R(b), S("save1.dat"), R(0), R(8)}).val;
    EXPECT_GE(id, 0);
    // Overwrites byte 0 with a capital P while the save is pending. The file must still read
    // "progress", so the bytes have to be copied when the save is requested, not when it is
    // written.
    Call("buffer_poke", {R(b), R(0), R(eBuffer_U8), R('P')});  // later changes do not reach the file
    EXPECT_FALSE(File_Exists(SaveArea() + "default/save1.dat")) << "nothing is written before the poll";
    AsyncRequests_Poll();
    EXPECT_EQ(ReadWholeFile(SaveArea() + "default/save1.dat"), "progress");
    ASSERT_EQ(Seen().size(), 1u);
    EXPECT_EQ(Seen()[0].number, 72);
    EXPECT_EQ(Seen()[0].id, id);
    EXPECT_EQ(Seen()[0].status, 1);
    EXPECT_EQ(Seen()[0].error, 0);
}

TEST_F(BufferAsyncTest, InsideAGroupTheFirstRequestIsWrittenLast) {
    const int32_t a = TextBuffer("first"), b = TextBuffer("second");
    Call("buffer_async_group_begin", {S("slot1")});
    // Inside a group a request answers -1, and the one id for the whole group comes from the
    // group's end. A size of -1 saves all the buffer holds.
    EXPECT_EQ(Call("buffer_save_async", {R(a), S("same.dat"), R(0), R(-1)}).val, -1);
    EXPECT_EQ(Call("buffer_save_async", {R(b), S("same.dat"), R(0), R(-1)}).val, -1);
    const double id = Call("buffer_async_group_end", {}).val;
    EXPECT_GE(id, 0);
    AsyncRequests_Poll();
    // Both requests write the same file, so the one written last is what remains. Finding "first"
    // there shows that the requests are carried out in reverse order.
    EXPECT_EQ(ReadWholeFile(SaveArea() + "slot1/same.dat"), "first");
    ASSERT_EQ(Seen().size(), 1u);
    EXPECT_EQ(Seen()[0].id, id);
}

TEST_F(BufferAsyncTest, GroupsRefuseMixingEmptyEndsAndBadNames) {
    const int32_t b = TextBuffer("x");
    EXPECT_EQ(Report("buffer_async_group_end", {}), "no matching buffer_group_begin");
    EXPECT_EQ(Report("buffer_async_group_begin", {S("bad name")}), "Group name should not contain whitespace or slash characters.");
    // The refused begin must leave no group open, so this end fails just as the one before any
    // begin did.
    EXPECT_EQ(Report("buffer_async_group_end", {}), "no matching buffer_group_begin") << "no group was opened";
    Call("buffer_async_group_begin", {S("g")});
    EXPECT_EQ(Report("buffer_async_group_begin", {S("h")}), "only one buffer group at a time");
    EXPECT_EQ(Report("buffer_async_group_end", {}), "no content in group to save");
    // The first request settles what kind of group this is, so the load that follows is refused.
    // The save itself stays in the group, which can then be ended normally.
    Call("buffer_save_async", {R(b), S("a.dat"), R(0), R(1)});
    EXPECT_EQ(Report("buffer_load_async", {R(b), S("a.dat"), R(0), R(-1)}), "mixing async save and loads in the same group");
    EXPECT_GE(Call("buffer_async_group_end", {}).val, 0) << "the group stayed open after the empty end";
}

TEST_F(BufferAsyncTest, APendingLoadHoldsItsBufferUntilTheEventThenFillsIt) {
    // One file sits in the default group folder and the other directly in the save area, so the
    // loads below cover both places a name is looked up.
    WriteFile(SaveArea() + "default/in.dat", "loaded!");
    WriteFile(SaveArea() + "plain.dat", "plain");
    const int32_t b = Handle(Call("buffer_create", {R(2), R(BUFFER_FIXED), R(1)}));
    const double id = Call("buffer_load_async", {R(b), S("in.dat"), R(0), R(-1)}).val;
    // The pending load counts as one user of the buffer. The count drops to 0 when the load
    // completes, which is why the delete at the end of the test succeeds.
    EXPECT_EQ(Report("buffer_delete", {R(b)}), "Cannot delete buffer, it's in use by 1 others");
    AsyncRequests_Poll();
    ASSERT_EQ(Seen().size(), 1u);
    EXPECT_EQ(Seen()[0].id, id);
    EXPECT_EQ(Seen()[0].status, 1);
    EXPECT_EQ(Buffer_Get(b)->m_userCount, 0);
    // The file has seven bytes and the buffer two, so only "lo" is stored and the load still
    // counts as a success.
    EXPECT_EQ(Bytes(Buffer_Get(b), 0, 2), "lo") << "a fixed buffer takes what fits";
    Call("buffer_load_async", {R(b), S("plain.dat"), R(0), R(-1)});
    Call("buffer_load_async", {R(b), S("nowhere.dat"), R(0), R(-1)});
    AsyncRequests_Poll();
    // Loads made outside a group each raise their own event: one from the first poll and two from
    // this one. The missing file gets an event as well, with status 0.
    ASSERT_EQ(Seen().size(), 3u);
    EXPECT_EQ(Seen()[1].status, 1) << "a file not in the group folder is tried by its own name";
    EXPECT_EQ(Seen()[2].status, 0);
    Call("buffer_delete", {R(b)});
    EXPECT_EQ(Buffer_Get(b), nullptr);
}

TEST_F(BufferAsyncTest, ALoadGroupMixingBundleAndSaveFilesIsRefused) {
    WriteFile(Bundle() + "shipped.dat", "s");
    WriteFile(SaveArea() + "mine.dat", "m");
    const int32_t b = TextBuffer("x");
    Call("buffer_async_group_begin", {S("mix")});
    // Neither load is refused when it is made; the mix is noticed only when the group ends, where
    // one of the two files is counted as coming from the bundle.
    Call("buffer_load_async", {R(b), S("mine.dat"), R(0), R(-1)});
    Call("buffer_load_async", {R(b), S("shipped.dat"), R(0), R(-1)});
    EXPECT_EQ(Report("buffer_async_group_end", {}), "Do not mix buffer loads from bundle and savedata in one group.");
    EXPECT_NE(DebugText().find("LOAD: numFiles 2, numBundleFiles 1\n"), std::string::npos);
    EXPECT_EQ(Buffer_Get(b)->m_userCount, 0) << "refused loads give their buffers back";
    AsyncRequests_Poll();
    // A refused group leaves nothing behind in the request list, so no event follows.
    EXPECT_TRUE(Seen().empty());
}

TEST_F(BufferAsyncTest, ASaveToAFolderOutsideTheSandboxFailsWithStatusZero) {
    const int32_t b = TextBuffer("x");
    Call("buffer_save_async", {R(b), S("/etc/quennet-should-not-exist"), R(0), R(-1)});
    // Sets the option to the root folder ahead of the second save only, so the two saves cover the
    // refusal without it and with it.
    Call("buffer_async_group_option", {S("temprloc"), S("/")});
    Call("buffer_save_async", {R(b), S("/tmp/quennet-should-not-exist"), R(0), R(-1)});
    AsyncRequests_Poll();
    // A refused path is not a script error: each save still raises its event, and the script
    // learns of the failure from the status.
    ASSERT_EQ(Seen().size(), 2u);
    EXPECT_EQ(Seen()[0].status, 0);
    EXPECT_EQ(Seen()[1].status, 0) << "a script's temprloc does not open the sandbox";
    EXPECT_FALSE(File_Exists("/tmp/quennet-should-not-exist"));
}

TEST_F(BufferAsyncTest, GroupOptionsAnswerTheirResultsAndUnknownOnesAreLogged) {
    EXPECT_EQ(Num("buffer_async_group_option", {S("subtitle"), S("Saving")}), 1);
    EXPECT_EQ(Num("buffer_async_group_option", {S("showdialog"), R(0)}), 1);
    // 0 is the answer for this known option and for an unknown one alike, so the result alone
    // cannot tell them apart; the debug text can.
    EXPECT_EQ(Num("buffer_async_group_option", {S("savepadindex"), R(2)}), 0);
    EXPECT_EQ(Num("buffer_async_group_option", {S("nonsense"), R(2)}), 0);
    EXPECT_NE(DebugText().find("unknown option nonsense passed to F_BUFFER_Async_Group_Option\n"), std::string::npos);
    EXPECT_EQ(Num("buffer_async_group_option", {R(3), R(2)}), 0) << "no option name: nothing happens";
}

TEST_F(BufferAsyncTest, APostedEventWithABufferFreesTheBufferAfterTheEvent) {
    const int32_t b = TextBuffer("payload");
    DsMapNamedValue v[] = {{"status", 1, nullptr}};
    // Posting hands over both the map and the buffer. The buffer must stay readable until the
    // event has run, so it is checked once before the poll and once after it.
    AsyncEvent_PostMapBuffer(DsMap_CreateWith(1, v), b, ASYNC_EVENT_SOCIAL);
    EXPECT_NE(Buffer_Get(b), nullptr);
    AsyncRequests_Poll();
    ASSERT_EQ(Seen().size(), 1u);
    EXPECT_EQ(Seen()[0].status, 1);
    EXPECT_EQ(Buffer_Get(b), nullptr);
}

}  // namespace

}  // namespace buffer_async_test
