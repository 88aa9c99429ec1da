// The debugger link over loopback, driven by the project's client (tools/debug_client) against a
// writer-made game whose object runs bytecode: the handshake, pausing and resuming, a breakpoint
// and a step (by address, and by a line of the debug-information file), a watch, the state read
// back, the message queue's limits and the game-data dump.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "runner/extensions/DebugLink.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/support/Debug_Messages.h"
#include "runner/runtime/values/Array.h"
#include "runner/startup/Run_Loop.h"
#include "tests/debugger/Debugger_Link_Fixture.h"

namespace debugger_link_test {

// Sends text commands through the client, lets Await step the game until the printed replies
// arrive, and checks their JSON against what the fixture's game must hold by then. Reply 0 is the
// connection notice taken in SetUp, so a test's own commands are answered from Reply(1) on, in the
// order sent. Ask serves a single exchange; the tests that stop inside bytecode send their whole
// run of commands first and then read the replies by position. Line offsets for those stops come
// from assembling the step event's source lines one by one.
TEST_F(DebuggerLink, PauseStopsTheFrameCounterAndResumeContinuesIt) {
    json_object* running = Ask("status");
    ASSERT_NE(running, nullptr) << m_client.Raw();
    EXPECT_EQ(JsonNumber(running, "paused"), 0);
    EXPECT_EQ(JsonNumber(running, "echo"), 77);
    EXPECT_TRUE(Debug_IsConnected());

    m_client.Send("pause");
    // The comma operator waits for the answer to pause first and asks afterwards, so the reply
    // that Ask hands back belongs to status.
    json_object* held = (Await(1), Ask("status"));
    ASSERT_NE(held, nullptr) << m_client.Raw();
    EXPECT_EQ(JsonNumber(held, "paused"), 1);
    const double count = Count();
    const int32_t drawn = Run_LoopTiming().drawnFrames;
    // In a running game these five steps would raise count by 5, since the step event adds 1 a
    // frame. While held they must change neither count nor the drawn frames.
    Step(5);
    EXPECT_EQ(Count(), count);
    EXPECT_EQ(Run_LoopTiming().drawnFrames, drawn);

    m_client.Send("resume");
    json_object* released = (Await(1), Ask("status"));
    ASSERT_NE(released, nullptr) << m_client.Raw();
    EXPECT_EQ(JsonNumber(released, "paused"), 0);
    Step(5);
    // At least 5 rather than exactly 5: Await may already have stepped running frames while the
    // replies to resume and status were on their way.
    EXPECT_GE(Count(), count + 5);
    EXPECT_GE(Run_LoopTiming().drawnFrames, drawn + 5);
}

TEST_F(DebuggerLink, ABreakpointStopsOnItsLineAndAStepMovesOneLine) {
    GiveStepLines();
    const std::vector<int32_t> offsets = LineOffsets();
    // The watch: count + 100, with self's count linked by name as the debugger sends it.
    AssembledCode watch;
    std::string why;
    ASSERT_TRUE(DataFile_Assemble("push.v self.count\npush.i 100\nadd.i.v\n", &watch, &why)) << why;
    const std::string watchSpec = R"({"id": 9, "source": "count + 100", "code": ")" + Hex(watch.bytes) +
                                  R"(", "variables": [["count", 1, [0]]]})";
    // The step event's start within the bytecode block at m_code. The link counts frame.pc from
    // the start of that block, so a line's offset has to be added to this base.
    const int32_t base = CodeNamed(STEP_CODE)->m_offset;

    // The commands all go out before Await runs a frame, because the stop happens inside a Step
    // that Await makes: the test gets no turn of its own between the stop and the resume.
    m_client.Send("bp " + std::to_string(StepAddress(2)));
    m_client.Send("waitpaused 32");
    m_client.Send("watch " + watchSpec);
    m_client.Send("step 0");
    m_client.Send("waitpaused 32");
    // Cleared before the resume; left in place, it would stop the step event again on the next
    // frame, and the three frames stepped at the end would not run through.
    m_client.Send("bpclear " + std::to_string(StepAddress(2)));
    m_client.Send("resume");
    m_client.Finish();
    ASSERT_TRUE(Await(7)) << m_client.Count() << " replies\n" << m_client.Raw();

    json_object* atBreakpoint = m_client.Reply(2);
    EXPECT_EQ(JsonNumber(atBreakpoint, "frame.pc"), base + offsets[1]);
    EXPECT_EQ(JsonNumber(atBreakpoint, "frame.self.instance"), m_counter);
    EXPECT_EQ(JsonNumber(atBreakpoint, "frame.code"),
              double(reinterpret_cast<uintptr_t>(CodeNamed(STEP_CODE)->m_byteCode->m_code)));
    // Line 1 ran before the stop; the watch sees its count.
    const double count = VariableNamed(atBreakpoint, "frame.instance.variables", "count");
    EXPECT_GE(count, 1);
    json_object* watched = m_client.Reply(3);
    EXPECT_EQ(JsonNumber(watched, "watch"), 9);
    // With count at 1 the watch must give 101. It is evaluated during the same stop, so both
    // replies see the same count.
    EXPECT_EQ(JsonNumber(watched, "value.value"), count + 100) << m_client.Raw();

    json_object* afterStep = m_client.Reply(5);
    EXPECT_EQ(JsonNumber(afterStep, "frame.pc"), base + offsets[2]) << m_client.Raw();
    // Read after the resume, wherever the game has got to by then. Exactly 3 more after three
    // frames shows that nothing still holds it.
    const double before = Count();
    Step(3);
    EXPECT_EQ(Count(), before + 3);
    EXPECT_EQ(rig::Real(Get(m_counter, "marker")), 7);
}

// The failure has to arrive as the watch's value. Ask returns null for a reply with an error
// field, so the null check would catch it coming back that way.
TEST_F(DebuggerLink, AFailingWatchSaysSo) {
    // A read of a variable the instance does not have is an error the watch catches.
    AssembledCode watch;
    std::string why;
    ASSERT_TRUE(DataFile_Assemble("push.v self.nothing_here\n", &watch, &why)) << why;
    json_object* reply = Ask(R"(watch {"id": 2, "source": "nothing_here", "code": ")" + Hex(watch.bytes) +
                             R"(", "variables": [["nothing_here", 1, [0]]]})");
    ASSERT_NE(reply, nullptr) << m_client.Raw();
    EXPECT_EQ(JsonText(reply, "value.value"), "Unable to evaluate");
}

// Puts known values into the game through its built-in functions and reads them back through the
// link, so the link's view is compared with the game's own.
TEST_F(DebuggerLink, InstancesGlobalsMapsAndBuffersReadBack) {
    SetGlobal("score", 1234.0);
    const double map = rig::Real(*CallBuiltin("ds_map_create", -4).value.Ptr());
    CallBuiltin("ds_map_add", -4, map, qn::Value::String("key"), 5.0);
    const double buffer = rig::Real(*CallBuiltin("buffer_create", -4, 3000.0, 0.0, 1.0).value.Ptr());
    // The two marks sit on the first and the last byte of the buffer's final page, so a page that
    // starts or ends one byte off is noticed.
    CallBuiltin("buffer_poke", -4, buffer, 2048.0, 1.0, 0xAB);
    CallBuiltin("buffer_poke", -4, buffer, 2999.0, 1.0, 0xCD);

    // Held, so that the count read here is the one the reply carries.
    m_client.Send("pause");
    ASSERT_TRUE(Await(1));
    // One id that exists and one, 99, that does not. The reply keeps a place for both in the order
    // asked, and found tells them apart.
    json_object* instances = Ask("instances " + std::to_string(int(m_counter)) + " 99");
    ASSERT_NE(instances, nullptr) << m_client.Raw();
    EXPECT_EQ(JsonNumber(instances, "instances.0.found"), 1);
    EXPECT_EQ(JsonNumber(instances, "instances.0.instance.x"), 40);
    EXPECT_EQ(JsonNumber(instances, "instances.0.instance.y"), 50);
    EXPECT_EQ(JsonNumber(instances, "instances.0.instance.object_index"), 0);
    EXPECT_EQ(VariableNamed(instances, "instances.0.instance.variables", "count"), Count());
    EXPECT_EQ(JsonNumber(instances, "instances.1.found"), 0);

    json_object* state = Ask("frame 9");
    ASSERT_NE(state, nullptr) << m_client.Raw();
    // The place of score among the globals is not assumed, so the whole list is searched for its
    // value.
    bool found = false;
    for (size_t i = 0; i < JsonLength(state, "globals"); ++i)
        found |= JsonNumber(state, "globals." + std::to_string(i) + ".value.value") == 1234;
    EXPECT_TRUE(found) << m_client.Raw();
    EXPECT_EQ(JsonNumber(state, "instances.0.id"), m_counter);

    // Start -1 on this one-entry map brings the entry as well as the total.
    json_object* page = Ask("ds 1 " + std::to_string(int(map)) + " -1");
    ASSERT_NE(page, nullptr) << m_client.Raw();
    EXPECT_EQ(JsonNumber(page, "page.total"), 1);
    EXPECT_EQ(JsonText(page, "page.items.0.key.value"), "key");
    EXPECT_EQ(JsonNumber(page, "page.items.0.value.value"), 5);
    json_object* set = Ask("setds 1 " + std::to_string(int(map)) + " 0 0 9");
    EXPECT_EQ(JsonNumber(set, "set"), 1);
    // Read with a new request, so the 9 comes from the map itself and not from the reply to the
    // edit.
    EXPECT_EQ(JsonNumber(Ask("ds 1 " + std::to_string(int(map)) + " 0"), "page.items.0.value.value"), 9);
    // The map has one entry, at position 0, so an edit at position 1 is refused with a 0.
    EXPECT_EQ(JsonNumber(Ask("setds 1 " + std::to_string(int(map)) + " 1 0 9"), "set"), 0);

    // Page 5 of 3,000 bytes is past the end: the last page, from 2,048.
    json_object* bytes = Ask("buffer " + std::to_string(int(buffer)) + " 5");
    ASSERT_NE(bytes, nullptr) << m_client.Raw();
    EXPECT_EQ(JsonNumber(bytes, "size"), 3000);
    EXPECT_EQ(JsonNumber(bytes, "start"), 2048);
    const std::string hex = JsonText(bytes, "bytes");
    // From 2,048 to the end of 3,000 bytes there are 952, at two hex digits each 1,904 characters:
    // the last page is cut at the buffer's end, not padded.
    EXPECT_EQ(hex.size(), 952u * 2);
    EXPECT_EQ(hex.substr(0, 2), "ab");
    EXPECT_EQ(hex.substr(hex.size() - 2), "cd");
    EXPECT_EQ(JsonAt(Ask("buffer 77 0"), "missing") != nullptr, true);
}

TEST_F(DebuggerLink, ArraysReadBackOnlyAtTheAddressesOfLiveArrays) {
    rig::ScriptCall made = CallBuiltin("array_create", -4, 3.0, 5.0);
    const RValue* array = made.value.Ptr();
    ASSERT_EQ(RValue_Kind(array), VALUE_ARRAY);
    // Replaces only the middle element, so the array reads 5, middle, 5 and a reply with shifted
    // elements could not match.
    CallBuiltin("array_set", -4, *array, 1.0, qn::Value::String("middle"));
    // A global holds it: the collector frees what the game cannot reach.
    SetGlobal("probe", made.value);
    const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(array->pArray));
    // The array's own address, one inside it, and an instance's (live, but no array).
    CInstance* counter = Instance_FindById(int32_t(m_counter));
    json_object* reply = Ask("arrays " + std::to_string(address) + " " + std::to_string(address + 8) + " " +
                             std::to_string(uint64_t(reinterpret_cast<uintptr_t>(counter))));
    ASSERT_NE(reply, nullptr) << m_client.Raw();
    EXPECT_EQ(JsonNumber(reply, "arrays.0.length"), 3) << m_client.Raw();
    EXPECT_EQ(JsonNumber(reply, "arrays.0.values.0.value"), 5);
    EXPECT_EQ(JsonText(reply, "arrays.0.values.1.value"), "middle");
    EXPECT_EQ(JsonNumber(reply, "arrays.0.values.2.value"), 5);
    EXPECT_EQ(JsonNumber(reply, "arrays.1.length"), 0);
    EXPECT_EQ(JsonNumber(reply, "arrays.2.length"), 0);
}

TEST_F(DebuggerLink, TheQueueKeeps4096MessagesAndCutsLongOnes) {
    Debug_SetMessagesEnabled(true);
    // Throws away what start-up may have queued, so the counts below are of this test's messages
    // alone.
    Debug_TakeMessages();
    // One more than fits: messages 0 to 4096 are 4,097, and the last of them finds the queue full.
    for (int i = 0; i < DEBUG_MESSAGE_MAX_QUEUED + 1; ++i) Debug_QueueMessage(DEBUG_MESSAGE_SCRIPT, "message %d", i);
    EXPECT_TRUE(Debug_MessagesOverflowed());
    json_object* full = Ask("status");
    // The failure text is cut to 400 characters because this reply carries thousands of messages.
    ASSERT_NE(full, nullptr) << m_client.Raw().substr(0, 400);
    EXPECT_EQ(JsonNumber(full, "messageCount"), 4096);
    // Place 4095 still holds message 4095, so the newest message was dropped. Had the oldest made
    // room instead, this would read message 4096.
    EXPECT_EQ(JsonText(full, "messages.4095.1"), "message 4095");
    // Answering the status request also resets the overflow mark.
    EXPECT_FALSE(Debug_MessagesOverflowed());

    const std::string longText(600, 'm');
    Debug_QueueMessage(DEBUG_MESSAGE_SCRIPT, "%s", longText.c_str());
    json_object* cut = Ask("status");
    ASSERT_NE(cut, nullptr);
    // Only the new message is there: the earlier 4,096 left the queue with the previous reply.
    EXPECT_EQ(JsonNumber(cut, "messageCount"), 1);
    EXPECT_EQ(JsonText(cut, "messages.0.1"), std::string(511, 'm'));
}

// Console lines come from other threads too (a job worker's, a download's): each reaches the
// status replies whole, while the main thread takes the collected text for them.
TEST_F(DebuggerLink, LinesFromOtherThreadsReachTheOutputWhole) {
    // Four workers with 150 lines each make 600 different lines, so a lost or broken one can be
    // named.
    constexpr int THREADS = 4, LINES = 150;
    std::vector<std::thread> workers;
    // Each worker gets its own copy of t, since the loop goes on changing the variable while the
    // threads run.
    for (int t = 0; t < THREADS; ++t)
        workers.emplace_back([t] {
            for (int i = 0; i < LINES; ++i) DebugConsole->Printf("worker %d line %d\n", t, i);
        });
    std::string collected;
    // These asks can fall while the workers are still printing. The pieces are joined in order, so
    // a line split between two replies is still found.
    for (int asks = 0; asks < 3; ++asks) {
        json_object* status = Ask("status");
        ASSERT_NE(status, nullptr) << m_client.Raw();
        collected += JsonText(status, "output");
    }
    // Joined before the last ask: no worker can print after this, so that reply brings whatever
    // text is left.
    for (std::thread& w : workers) w.join();
    json_object* last = Ask("status");
    ASSERT_NE(last, nullptr);
    collected += JsonText(last, "output");
    for (int t = 0; t < THREADS; ++t)
        for (int i = 0; i < LINES; ++i) {
            const std::string line = "worker " + std::to_string(t) + " line " + std::to_string(i) + "\n";
            EXPECT_NE(collected.find(line), std::string::npos) << line;
        }
}

TEST_F(DebuggerLink, TheGameDataListsObjectsScriptsAndRooms) {
    json_object* dump = Ask("dump");
    ASSERT_NE(dump, nullptr) << m_client.Raw();
    EXPECT_EQ(JsonNumber(dump, "version"), 17);
    EXPECT_EQ(JsonText(dump, "objects.0.name"), "objCounter");
    EXPECT_EQ(JsonText(dump, "objects.0.events.0.name"), "qnl_Object_objCounter_Create_0");
    EXPECT_EQ(JsonNumber(dump, "objects.0.events.1.kind"), 3);
    EXPECT_EQ(JsonText(dump, "scripts.0.name"), "scr_probe");
    // The dump refers to a script's code by entry index, so the expected number is looked up among
    // the loaded entries.
    EXPECT_EQ(JsonNumber(dump, "scripts.0.code"), CodeNamed("qnl_Script_scr_probe")->m_index);
    EXPECT_EQ(JsonText(dump, "rooms.0.name"), "rmMain");
    EXPECT_EQ(JsonText(dump, "rooms.1.name"), "rmSecond");
    EXPECT_EQ(JsonNumber(dump, "timelineTag"), 0x544D4C4E);
    // The game describes no timelines; the section is still present, with its tag and no items.
    EXPECT_EQ(JsonLength(dump, "timelines"), 0u);
    bool stepListed = false;
    for (size_t i = 0; i < JsonLength(dump, "code"); ++i)
        stepListed |= JsonText(dump, "code." + std::to_string(i) + ".name") == STEP_CODE;
    EXPECT_TRUE(stepListed);
    // Without a debug-information file the reply is its 8-byte header and a 0.
    EXPECT_EQ(JsonNumber(Ask("debugfile"), "bytes"), 4);
    // A batch without sub-commands is answered with 12 bytes of header and a 4-byte count.
    EXPECT_EQ(JsonNumber(Ask("batch0"), "length"), 16);
}

// The step event's source and line pairs come from the debug-information file beside the data
// file, as a compiler's output gives them: a breakpoint placed by line through that file stops on
// the line, and a step goes on to the next.
class DebuggerLinkWithLineFile : public DebuggerLink {
protected:
    // SetUp calls this before Start, so the line pairs are built from the description alone. Their
    // second halves are character positions in STEP_SOURCE: the newlines at 18 and 41 put the
    // lines at 0, 19 and 42.
    DataFileDesc Game() override {
        DataFileDesc d = DebuggedGame();
        const std::vector<int32_t> offsets = LineOffsets();
        const std::string source = STEP_SOURCE;
        size_t position = 0;
        for (DataFileBytecode& b : d.bytecode) {
            if (b.code != STEP_CODE) continue;
            b.source = source;
            for (int32_t offset : offsets) {
                // The offset counts from the start of the step event's own code. GiveStepLines
                // adds m_offset instead, because it fills in an entry that is already loaded.
                b.lines.emplace_back(offset, int32_t(position));
                position = source.find('\n', position) + 1;
            }
        }
        return d;
    }
    // SetUp runs this between Game and Start, so the file is in place when the game starts.
    void WriteBeside(const DataFileDesc& game) override {
        WriteBytes(folder.Path() + "/game.zkdebug", DataFile_WriteDebugInfo(game));
    }
};

// GiveStepLines is not called here, so the source and line pairs come from the file. Replies run
// bpline 1, waitpaused 2, step 3, waitpaused 4, bplineclear 5, resume 6.
TEST_F(DebuggerLinkWithLineFile, ABreakpointOnALineOfTheFileStopsThereAndAStepGoesToTheNext) {
    CCode* step = CodeNamed(STEP_CODE);
    ASSERT_NE(step, nullptr);
    EXPECT_STREQ(step->m_codeText, STEP_SOURCE);
    const std::vector<int32_t> offsets = LineOffsets();

    m_client.Send(std::string("bpline ") + STEP_CODE + " 2");
    m_client.Send("waitpaused 32");
    m_client.Send("step 0");
    m_client.Send("waitpaused 32");
    m_client.Send(std::string("bplineclear ") + STEP_CODE + " 2");
    m_client.Send("resume");
    m_client.Finish();
    ASSERT_TRUE(Await(6)) << m_client.Count() << " replies\n" << m_client.Raw();

    EXPECT_EQ(JsonNumber(m_client.Reply(1), "address"), double(StepAddress(2)));
    EXPECT_EQ(JsonNumber(m_client.Reply(2), "frame.pc"), step->m_offset + offsets[1]) << m_client.Raw();
    EXPECT_EQ(JsonNumber(m_client.Reply(4), "frame.pc"), step->m_offset + offsets[2]) << m_client.Raw();
    const double before = Count();
    Step(3);
    EXPECT_EQ(Count(), before + 3);
}

// The plain rig, started without the -debugport argument that DebuggerLink passes.
class NoDebugger : public rig::GameRig {};

TEST_F(NoDebugger, TheGameOpensNoPortWithoutTheSwitch) {
    ASSERT_TRUE(Start(DebuggedGame())) << output;
    EXPECT_EQ(Debug_ServerPort(), 0);
    Step(2);
    EXPECT_FALSE(Debug_IsPaused());
    // Create sets count to 0 and each of the two frames adds 1, so the step event runs normally
    // without a debugger.
    EXPECT_EQ(rig::Real(Get(FirstOf(0), "count")), 2);
}

}  // namespace debugger_link_test
