// Requests handed straight to ProcessDebugPacket, as the link hands them over: hostile headers and
// counts get no reply or the header alone, and the pages of data structures and buffers have the
// sizes the link promises.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/extensions/DebugLink.h"
#include "tests/debugger/Debug_Request.h"
#include "tests/rig/Game_Rig.h"

namespace debugger_packets_test {

// Builds raw requests word by word, hands them to ProcessDebugPacket in a game started without the
// debug port argument, and reads the reply bytes at fixed offsets. Send turns a request without a
// reply into an empty vector, and otherwise checks the magic and the total size in the first two
// words. A reply's header takes 12 bytes, so the command's own data begins at offset 12. Page
// builds on Send for single data-structure pages, and the structures are made with the game's
// built-in functions.
constexpr uint32_t MAGIC = NET_DEBUG_MAGIC;
using Request = DebugRequest;

// The defaults give a well-formed header, so a case that passes its own magic or mark spoils just
// that word. Payload words are chained onto the result.
Request Header(uint32_t command, uint32_t magic = MAGIC, uint32_t mark = NET_DEBUG_HEADER) {
    return DebugHeader(command, 0, magic, mark);
}

uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t at) { return DebugWordAt(bytes, at); }

// One room and no objects or bytecode: enough to start the runner, whose built-in functions the
// tests call.
DataFileDesc EmptyGame() {
    DataFileDesc d;
    d.gameName = "debugger_packets";
    DataFileRoom room;
    room.name = "rmOnly";
    d.rooms = {room};
    return d;
}

class DebuggerPackets : public rig::GameRig {
protected:
    void SetUp() override {
        GameRig::SetUp();
        ASSERT_TRUE(Start(EmptyGame())) << output;
    }
    // The reply to a request, empty when none is sent.
    std::vector<uint8_t> Send(const Request& r) {
        // The stray byte shows that the reply is written afresh: if it were appended to, the magic
        // would not be found at offset 0.
        std::vector<uint8_t> reply = {0xEE};
        if (!ProcessDebugPacket(r.bytes.data(), r.bytes.size(), &reply)) return {};
        EXPECT_EQ(WordAt(reply, 0), MAGIC);
        EXPECT_EQ(WordAt(reply, 4), reply.size());
        return reply;
    }
    // One page request (command 13) of one structure; the reply's words after the echoed item.
    std::vector<uint8_t> Page(uint32_t kind, double index, int32_t start) {
        // A start of -1 travels as 0xFFFFFFFF. In the reply the total stands at offset 28 and, for
        // lists and stacks, the number of elements sent at 32.
        return Send(Header(13).U32(1).U32(kind).U32(uint32_t(index)).U32(uint32_t(start)));
    }
    double Made(const char* builtin) { return rig::Real(*CallBuiltin(builtin, -4).value.Ptr()); }
};

// Pause stands beside the malformed requests because it gets no reply either, although its header
// is sound.
TEST_F(DebuggerPackets, RequestsThatAreNotWholeGetNoReply) {
    struct Case {
        const char* what;
        Request request;
    };
    Request shortOne;
    // Twelve bytes that begin with the right magic, so the request ends before its header does.
    shortOne.U32(MAGIC).U32(44).U32(0);
    const Case cases[] = {
        {"wrong magic", Header(1, 0xDEADC0DE).U32(0).U32(0)},
        {"second word 43", Header(1, MAGIC, 43).U32(0).U32(0)},
        {"shorter than the header", shortOne},
        {"command 0", Header(0)},
        {"command 5", Header(5)},
        {"command 22", Header(22)},
        {"command past every id", Header(0xFFFFFFFFu)},
        {"pause", Header(3)},
    };
    for (const Case& c : cases) EXPECT_TRUE(Send(c.request).empty()) << c.what;
    Send(Header(4));
}

TEST_F(DebuggerPackets, CountsPastThePacketGetTheHeaderAlone) {
    struct Case {
        const char* what;
        Request request;
    };
    // Some counts are chosen to wrap in 32 bits: 0x40000000 items of 4 bytes come to 2^32, which
    // is 0 in 32 bits and would pass a size check done that way. Others, such as 2 pages with the
    // words for one, are merely too large.
    const Case cases[] = {
        {"instances", Header(7).U32(0x7FFFFFFF)},
        {"structs", Header(8).U32(3).U64(0)},
        {"arrays", Header(12).U32(1000)},
        {"data-structure pages", Header(13).U32(2).U32(0).U32(0).U32(0)},
        {"buffers", Header(16).U32(0x40000000)},
        {"pixels", Header(18).U32(9)},
        {"watch code past the packet", Header(10).U32(1).U32(1).U32(2).U32('a').U32(0xFFFFFFF0u)},
        {"watch text without its end", Header(10).U32(1).U32(1).U32(0x100)},
        {"a status without its flags", Header(1).U32(5)},
        {"a batch that claims more than it holds", Header(19).U32(0x10000000)},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> reply = Send(c.request);
        // Just the three header words: not even a count of answered items follows.
        EXPECT_EQ(reply.size(), 12u) << c.what;
    }
}

TEST_F(DebuggerPackets, BatchesAnswerWhatTheyCanRead) {
    const std::vector<uint8_t> empty = Send(Header(19).U32(0));
    // The 12-byte header and the count, which is 0.
    EXPECT_EQ(empty.size(), 16u);
    EXPECT_EQ(WordAt(empty, 12), 0u);
    // A status, the picked instance, then a sub-command whose payload cannot be known: two answered.
    const std::vector<uint8_t> mixed = Send(Header(19).U32(3).U32(1).U32(7).U32(0).U32(15).U32(99));
    // The count tells how many sub-commands were answered, not the 3 that were claimed. Without
    // knowing the payload length of 99, the reader could not find where a next one starts.
    EXPECT_EQ(WordAt(mixed, 12), 2u);
    EXPECT_EQ(WordAt(mixed, 16), 1u);
    EXPECT_EQ(WordAt(mixed, 24), 7u);  // the status echo
}

TEST_F(DebuggerPackets, PagesHoldAtMostFiftyElements) {
    const double list = Made("ds_list_create");
    const double stack = Made("ds_stack_create");
    for (int i = 0; i < 120; ++i) {
        CallBuiltin("ds_list_add", -4, list, double(i));
        CallBuiltin("ds_stack_push", -4, stack, double(i));
    }
    struct Case {
        uint32_t kind;
        double index;
        int32_t start;
        uint32_t total, sent;
    };
    // The total is 120 whatever the start. From 100 only 20 elements are left, from 0 the limit of
    // 50 applies, and a start of 200 or -1 brings the total without elements.
    const Case cases[] = {{0, list, -1, 120, 0}, {0, list, 100, 120, 20}, {0, list, 0, 120, 50},
                          {0, list, 200, 120, 0}, {2, stack, 100, 120, 20}, {2, stack, -1, 120, 0}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> reply = Page(c.kind, c.index, c.start);
        EXPECT_EQ(WordAt(reply, 28), c.total) << c.kind << " from " << c.start;
        EXPECT_EQ(WordAt(reply, 32), c.sent) << c.kind << " from " << c.start;
        // With 12 bytes an element, 20 elements make 36 + 240 = 276 bytes and 50 make 636.
        EXPECT_EQ(reply.size(), 36u + c.sent * 12) << c.kind << " from " << c.start;
    }
    // The list's element 100, then the stack's 100th from the top (19).
    const std::vector<uint8_t> listPage = Page(0, list, 100);
    double first = 0;
    // Elements begin at offset 36, and the 8-byte value follows a 4-byte word, hence 40.
    std::memcpy(&first, listPage.data() + 40, 8);
    EXPECT_EQ(first, 100);
    const std::vector<uint8_t> stackPage = Page(2, stack, 100);
    std::memcpy(&first, stackPage.data() + 40, 8);
    // Position 0 is the top, the 119 pushed last, so position 100 holds 119 - 100 = 19.
    EXPECT_EQ(first, 19);
    // There is no list 999; a total of 0xFFFFFFFF says so, where 0 could be taken for an empty
    // list.
    EXPECT_EQ(WordAt(Page(0, 999, 0), 28), 0xFFFFFFFFu);
}

TEST_F(DebuggerPackets, GridsSendWholeColumnsUpTo400Cells) {
    const double small = rig::Real(*CallBuiltin("ds_grid_create", -4, 20.0, 20.0).value.Ptr());
    const double large = rig::Real(*CallBuiltin("ds_grid_create", -4, 21.0, 20.0).value.Ptr());
    struct Case {
        double grid;
        int32_t start;
        uint32_t columns;
    };
    // The small grid has 20 * 20 = 400 cells and is sent whole for -1. The large one has 420, so
    // -1 brings no columns and a start of 3 brings that one column. Its columns end at 20, so 21
    // is outside.
    const Case cases[] = {{small, -1, 20}, {large, -1, 0}, {large, 3, 1}, {large, 21, 0}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> reply = Page(5, c.grid, c.start);
        EXPECT_EQ(WordAt(reply, 36), c.columns) << c.start;
        // Both grids are 20 cells high, so a column takes 20 * 12 = 240 bytes: 280 in all for one
        // column, 4,840 for twenty.
        EXPECT_EQ(reply.size(), 40u + c.columns * 20 * 12) << c.start;
    }
}

TEST_F(DebuggerPackets, AnEditOutsideItsStructureChangesNothing) {
    const double list = Made("ds_list_create");
    CallBuiltin("ds_list_add", -4, list, 1.0);
    // The words name the structure's kind, its index and the position to change; the new value
    // follows as the 8 bytes of a double.
    Request set = Header(17).U32(0).U32(uint32_t(list)).U32(0).U32(0).U32(0);
    set.U64(0x4014000000000000ull);  // 5.0
    EXPECT_EQ(WordAt(Send(set), 12), 1u);
    // Read through the game's own function rather than the link, so the edit is seen in the list
    // itself.
    EXPECT_EQ(rig::Real(*CallBuiltin("ds_list_find_value", -4, list, 0.0).value.Ptr()), 5);
    // The list has one element, so position 1 is already outside and the reply's result word must
    // be 0.
    Request outside = Header(17).U32(0).U32(uint32_t(list)).U32(1).U32(0).U32(0);
    outside.U64(0);
    EXPECT_EQ(WordAt(Send(outside), 12), 0u);
    const double queue = Made("ds_queue_create");
    CallBuiltin("ds_queue_enqueue", -4, queue, 1.0);
    // One past the tail is outside the queue too.
    Request past = Header(17).U32(3).U32(uint32_t(queue)).U32(1).U32(0).U32(0);
    past.U64(0);
    EXPECT_EQ(WordAt(Send(past), 12), 0u);
}

}  // namespace debugger_packets_test
