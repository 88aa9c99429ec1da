// The relay: its message layout, the client's acknowledgements, ordering and resending against a
// server played by the case, and the project's stand-in relay carrying two peers' handshake.
#include <gtest/gtest.h>

#include <cstring>
#include <poll.h>

#include "runner/network/Net_Socket.h"
#include "tests/network/RollbackNet_TestSupport.h"
#include "tests/support/Standin_Child.h"

namespace {

// Plays the server's part by hand against the relay client on an in-memory network, then runs two
// clients against a real child process over real sockets. In the fixture cases a server message
// goes straight into relay.OnRecv already parsed, and the client's side is read back by parsing
// the network's record of sent datagrams. Time there is the fixture's `now`, so resending and chat
// pacing move on only when a case adds to it and then sends or pumps. The last case goes back to
// the real clock and steps both players in turn until their peer endpoints have synchronized.
constexpr int CLIENT_PORT = 4000;
constexpr int SERVER_PORT = 5000;

UdpRelayMsg Message(uint8_t type, uint32_t id = 0) {
    UdpRelayMsg m;
    m.type = type;
    m.message_id = id;
    return m;
}

TEST(RelayMessages, ReadBackWholeAndRefuseWrongLengthsAndUnknownTypes) {
    UdpRelayMsg prefs = Message(RELAY_PLAYER_PREFS, 9);
    // The length claims more than the data field holds. The number must come back as 1000 even
    // though only RELAY_PREFS_BYTES bytes travel.
    prefs.player = 2, prefs.sequence = 4, prefs.length = 1000;
    for (uint32_t i = 0; i < RELAY_PREFS_BYTES; ++i) prefs.data[i] = uint8_t(i);
    const std::vector<uint8_t> bytes = UdpRelayMsg_Write(prefs);
    EXPECT_EQ(bytes.size(), RELAY_HEADER_BYTES + 12 + RELAY_PREFS_BYTES);  // 800 of the 1000 on the wire
    UdpRelayMsg back;
    ASSERT_TRUE(UdpRelayMsg_ReadDatagram(bytes.data(), int32_t(bytes.size()), &back));
    EXPECT_EQ(back.message_id, 9u);
    EXPECT_EQ(back.length, 1000u);
    // The last byte on the wire. The fill wraps at 256, so index 799 holds 799 - 3 * 256 = 31.
    EXPECT_EQ(back.data[799], uint8_t(799));

    struct Case {
        const char* what;
        uint8_t type;
        // Bytes added to or taken from the end of a datagram that was written at its proper
        // length.
        int32_t lengthChange;
        bool read;
    } cases[] = {
        {"response-info", RELAY_RESPONSE_INFO, 0, true},
        {"chat", RELAY_CHAT_MSG, 0, true},
        {"request-info", RELAY_REQUEST_INFO, 0, true},
        {"end-game one byte short", RELAY_END_GAME, -1, false},
        {"ack one byte long", RELAY_MSG_ACK, 1, false},
        {"type 0", 0, 0, false},
        {"type 13", 13, 0, false},
        {"a header only", RELAY_START_GAME, -8, false},
    };
    for (const Case& c : cases) {
        // A type above RELAY_PLAYER_PREFS is written as a ping and gets its number at byte 11
        // afterwards, so the layout is that of a real message and only the type is wrong.
        std::vector<uint8_t> d = UdpRelayMsg_Write(Message(c.type <= RELAY_PLAYER_PREFS ? c.type : uint8_t(RELAY_PING)));
        d[11] = c.type;
        // Resizing works at the tail: -1 drops the last byte and 1 appends a zero, while the
        // header and the type stay as written.
        d.resize(size_t(int32_t(d.size()) + c.lengthChange));
        EXPECT_EQ(UdpRelayMsg_ReadDatagram(d.data(), int32_t(d.size()), &back), c.read) << c.what;
    }
}

TEST(RelaySettings, TheAddressIsHostAndPortOrTheDefault) {
    RelaySettings settings;
    EXPECT_EQ(settings.host, "127.0.0.1");
    EXPECT_TRUE(RelaySettings_Parse("10.0.0.2:9000", &settings));
    EXPECT_EQ(settings.host, "10.0.0.2");
    EXPECT_EQ(settings.port, 9000);
    // In turn: nothing at all, no port, no host, an empty port, a port above 65535, a name instead
    // of a dotted address, and a stray character after the port.
    for (const char* wrong : {"", "10.0.0.2", ":9000", "10.0.0.2:", "10.0.0.2:70000", "host:80", "1.2.3.4:8x"})
        EXPECT_FALSE(RelaySettings_Parse(wrong, &settings)) << wrong;
    // The port from the last good address is still there, so a refused text does not overwrite it.
    EXPECT_EQ(settings.port, 9000);
}

class RelayClient : public RollbackNetCase {
protected:
    // The base goes first so that the hand-moved clock and the log capture are in place before the
    // client is set up.
    void SetUp() override {
        RollbackNetCase::SetUp();
        udp.Init(std::make_unique<MemorySocket>(&net, CLIENT_PORT), &poll, &router);
        relay.Init(&udp, &poll, LoopbackAddress(SERVER_PORT));
        router.SetRelay(&relay);
    }
    // Skips the socket and the router: the client sees the message as if it had just been parsed
    // from the server's address.
    void FromServer(const UdpRelayMsg& m) { relay.OnRecv(LoopbackAddress(SERVER_PORT), m); }
    // Reads the whole record since the case began, so counts add up over several calls and include
    // acknowledgements. Datagrams that do not parse as relay messages are left out.
    std::vector<UdpRelayMsg> Sent() const {
        std::vector<UdpRelayMsg> sent;
        for (const MemoryDatagram& d : net.sent) {
            UdpRelayMsg m;
            if (UdpRelayMsg_ReadDatagram(d.bytes.data(), int32_t(d.bytes.size()), &m)) sent.push_back(m);
        }
        return sent;
    }
    // Empties the client's event queue, so a second call returns only what was released since the
    // first.
    std::vector<UdpRelayEvent> Events() {
        std::vector<UdpRelayEvent> events;
        UdpRelayEvent e;
        while (relay.GetEvent(&e)) events.push_back(e);
        return events;
    }
    UdpRelayMsg Prefs(uint32_t id, uint32_t sequence) {
        UdpRelayMsg m = Message(RELAY_PLAYER_PREFS, id);
        m.sequence = sequence, m.length = 1, m.data[0] = uint8_t(sequence);
        return m;
    }

    // Declared before udp, whose memory socket points at it; members are destroyed in reverse
    // order, so the network outlives the socket.
    MemoryNetwork net;
    Poll poll;
    PeerRouter router;
    Udp udp;
    UdpRelayProtocol relay;
};

TEST_F(RelayClient, AServerMessageIsAcknowledgedAtOnceWhateverItsSequence) {
    UdpRelayMsg start = Message(RELAY_START_GAME, 41);
    start.sequence = 17;
    FromServer(start);
    // The acknowledgement does not wait for the event's turn: it is sent on receipt, with the
    // message id 41 and not the sequence.
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0].type, RELAY_MSG_ACK);
    EXPECT_EQ(Sent()[0].ackedId, 41u);
    EXPECT_TRUE(Events().empty());  // sequence 17 waits for 0 to 16
}

// Sequences arrive as 2, 1, 0, 0. The first two are held back, the first 0 releases all three in
// order, and the last 0 adds nothing. That copy has an id of its own, 4, so it is the repeated
// sequence that gives it away.
TEST_F(RelayClient, OrderedEventsAreReleasedBySequenceAndDuplicatesDropped) {
    UdpRelayMsg start = Message(RELAY_START_GAME, 1);
    start.sequence = 2, start.peers = 3;
    FromServer(start);
    FromServer(Prefs(2, 1));
    EXPECT_TRUE(Events().empty());
    FromServer(Prefs(3, 0));
    FromServer(Prefs(4, 0));  // a second copy
    const std::vector<UdpRelayEvent> events = Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, UdpRelayEvent::kPlayerPrefs);
    EXPECT_EQ(events[0].sequence, 0);
    EXPECT_EQ(events[1].sequence, 1);
    EXPECT_EQ(events[2].kind, UdpRelayEvent::kStartGame);  // one sequence for both kinds
    EXPECT_EQ(events[2].peers, 3);
    EXPECT_EQ(Sent().size(), 4u);  // every copy acknowledged
}

TEST_F(RelayClient, TheRoomsAnswerIsTakenOnceAndARejectionNamesItsReason) {
    struct Case {
        uint8_t reason;
        UdpRelayEvent::Kind kind;
    } cases[] = {
        {4, UdpRelayEvent::kNotSupportedProtocolVersion}, {0, UdpRelayEvent::kGameFull},
        {7, UdpRelayEvent::kGameFull},          {6, UdpRelayEvent::kHighLatency},
        {2, UdpRelayEvent::kConnectionRejected}, {5, UdpRelayEvent::kConnectionRejected},
    };
    for (const Case& c : cases) {
        // Asking again takes the client from Answered back to AwaitingRoom, which lets one fixture
        // run through all the reasons.
        relay.RequestRoom(1, 2, CLIENT_PORT);
        ASSERT_EQ(relay.CurrentState(), UdpRelayProtocol::AwaitingRoom);
        UdpRelayMsg rejected = Message(RELAY_CONNECTION_REJECTED, 10);
        rejected.reason = c.reason;
        // Reading such a text up to a terminator would run past the field, so its length has to be
        // bounded by RELAY_TEXT_BYTES.
        std::memset(rejected.text, 'x', RELAY_TEXT_BYTES);  // a text filling its field has no zero
        FromServer(rejected);
        FromServer(rejected);  // a later answer is only acknowledged
        // Draining here also leaves the queue empty for the next reason.
        const std::vector<UdpRelayEvent> events = Events();
        ASSERT_EQ(events.size(), 1u) << int(c.reason);
        EXPECT_EQ(events[0].kind, c.kind) << int(c.reason);
        if (c.kind == UdpRelayEvent::kNotSupportedProtocolVersion) {
            EXPECT_EQ(events[0].text.size(), RELAY_TEXT_BYTES);
        }
        EXPECT_EQ(relay.CurrentState(), UdpRelayProtocol::Answered);
    }
}

TEST_F(RelayClient, OnlyTheServerIsListenedTo) {
    relay.RequestRoom(1, 2, CLIENT_PORT);
    UdpRelayMsg answer = Message(RELAY_RESPONSE_INFO, 3);
    answer.roomSize = 2, answer.you = 1;
    // Same host, next port: the sender's port counts as part of the server's address.
    relay.OnRecv(LoopbackAddress(SERVER_PORT + 1), answer);
    EXPECT_TRUE(Events().empty());
    EXPECT_TRUE(Logged("which is not the relay server"));
    // The same answer now succeeds, which shows that the stray one did not use up the room
    // request.
    FromServer(answer);
    const std::vector<UdpRelayEvent> events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, UdpRelayEvent::kConnected);
    EXPECT_EQ(events[0].you, 1);
}

TEST_F(RelayClient, AUserTokenMustBeAUuid) {
    struct Case {
        const char* text;
        int32_t code;
    } cases[] = {
        {"0123abcd-EF45-6789-aBcD-0123456789ef", 0},
        {"0123abcd-EF45-6789-aBcD-0123456789e", 13},   // 35 characters
        {"0123abcd-EF45-6789-aBcD-0123456789eg", 13},  // not a digit
        {"0123abcdEF456789aBcD0123456789ef0123", 13},  // 36 digits: 18 bytes
    };
    // Hex digits are taken in pairs, in either case, with the hyphens skipped: "EF45" gives 0xef,
    // 0x45.
    const uint8_t expected[16] = {0x01, 0x23, 0xab, 0xcd, 0xef, 0x45, 0x67, 0x89,
                                  0xab, 0xcd, 0x01, 0x23, 0x45, 0x67, 0x89, 0xef};
    testing::internal::CaptureStdout();
    for (const Case& c : cases) {
        EXPECT_EQ(relay.SetUserToken(c.text), c.code) << c.text;
        // The valid text comes first in the list, so the three refused ones must leave its bytes
        // in place.
        EXPECT_EQ(std::memcmp(relay.UserToken(), expected, 16), 0) << "the token stays as it was";
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Uuid contains wrong symbols or has invalid length: 0123abcd-EF45-6789-aBcD-0123456789e\n"),
              std::string::npos);
    // This text has the right length and nothing but hex digits, so it gets a different message
    // from the one that is too short.
    EXPECT_NE(printed.find("Wrong format: 0123abcdEF456789aBcD0123456789ef0123\n"), std::string::npos);
}

TEST_F(RelayClient, UnacknowledgedMessagesGoAgainAndChatKeepsItsPace) {
    // Counts transmissions, not messages: a chat that is sent again counts twice.
    auto chatsSent = [&] {
        int32_t count = 0;
        for (const UdpRelayMsg& m : Sent()) count += m.type == RELAY_CHAT_MSG ? 1 : 0;
        return count;
    };
    relay.SendChat("first", 1);
    EXPECT_EQ(chatsSent(), 1);
    now += 50;
    relay.SendChat("second", 1);
    EXPECT_EQ(chatsSent(), 1);  // within 100 ms of the first: waits
    now += 60;
    // Sending any message also looks at those still waiting, so the second chat goes out here
    // without a poll.
    relay.SendChecksum(5, 6);  // a later pass, 110 ms after the first chat
    EXPECT_EQ(chatsSent(), 2);
    // The acknowledged chat stops; what is still unacknowledged goes again on the poll.
    FromServer([] { UdpRelayMsg ack = Message(RELAY_MSG_ACK); ack.ackedId = 0; return ack; }());
    // Two chats and a checksum were queued with ids counted from 0. Acknowledging id 0 removes the
    // first chat: 3 - 1 = 2.
    EXPECT_EQ(relay.Unacknowledged(), 2u);
    const size_t before = net.sent.size();
    // The last sends happened at the current `now`, so a full interval later whatever is
    // unacknowledged is due.
    now += UdpRelayProtocol::RESEND_INTERVAL;
    poll.Pump();
    EXPECT_GT(net.sent.size(), before);
}

// The stand-in relay server.
struct StandInRelay : StandinChild {
    bool Start() { return StandinChild::Start({"python3", std::string(QN_TEST_SOURCE_DIR) + "/tools/relay/relay_standin.py"}); }
};

// One player of a relayed game: a socket, the relay client, and once the room answers, the
// endpoint of the other player, reached through the relay.
struct RelayedPlayer : Udp::Callbacks {
    static constexpr uint32_t CONNECTION_VALUE = 0x51E7A000;
    Poll poll;
    Udp udp;
    UdpRelayProtocol relay;
    ConnectStatus status[UDP_MSG_MAX_PLAYERS];
    UdpProtocol peer;
    // Stays -1 until the room answers with this player's number.
    int32_t you = -1;
    bool synchronized = false;

    // Port 0 lets the system choose a free port, so both players can live in one process. The
    // player itself receives the callbacks, in place of a router.
    void Start(int serverPort) {
        udp.Init(0, &poll, this);
        relay.Init(&udp, &poll, LoopbackAddress(serverPort));
        relay.RequestRoom(7, 2, 0);
    }
    // The cast relies on Init having made a UdpSocket for a port number; it would be wrong for a
    // memory socket.
    int Descriptor() { return static_cast<UdpSocket*>(udp.Backend())->Descriptor(); }
    // The peer decides whether a datagram is its own. One that it does not claim is dropped here.
    void OnMsg(const sockaddr_in& from, const uint8_t* message, int32_t length) override {
        if (peer.HandlesMsg(from, message, length)) peer.OnMsg(message, length);
    }
    void OnRelayMsg(const sockaddr_in& from, const UdpRelayMsg& message, int32_t) override { relay.OnRecv(from, message); }
    // The order matters: the pump turns datagrams into events, the room's answer then sets up the
    // peer, and only after that are the peer's own events read.
    void Step() {
        poll.Pump();
        UdpRelayEvent event;
        while (relay.GetEvent(&event)) {
            if (event.kind != UdpRelayEvent::kConnected) continue;
            you = event.you;
            // The two players are numbered 0 and 1, so the other one is 1 - you. Its address is
            // the relay's, because everything for it travels through the server.
            peer.Init(&udp, &poll, 1 - you, relay.Server(), status, CONNECTION_VALUE);
            peer.Synchronize();
        }
        UdpProtocolEvent e;
        while (peer.GetEvent(&e)) synchronized = synchronized || e.type == UdpProtocolEvent::Synchronized;
    }
};

TEST_F(RollbackNetCase, TheStandInRelayCarriesAHandshakeBetweenTwoPeers) {
    RollbackClock_Set(nullptr);  // a real server keeps real time
    StandInRelay server;
    ASSERT_TRUE(server.Start());
    RelayedPlayer first, second;
    first.Start(server.port);
    second.Start(server.port);
    // Bounds the wait: 2000 rounds of at most 50 ms each give up after about 100 seconds.
    for (int round = 0; round < 2000 && !(first.synchronized && second.synchronized); ++round) {
        // Sleeps until either socket has something to read. Both players step even when the wait
        // times out, since resending depends on being polled.
        pollfd fds[] = {{first.Descriptor(), POLLIN, 0}, {second.Descriptor(), POLLIN, 0}};
        ::poll(fds, 2, 50);
        first.Step();
        second.Step();
    }
    EXPECT_TRUE(first.synchronized);
    EXPECT_TRUE(second.synchronized);
    EXPECT_EQ(first.you + second.you, 1);  // players 0 and 1, one each
    EXPECT_TRUE(first.peer.IsRunning() && second.peer.IsRunning());
}

}  // namespace
