// The network built-ins against peers written here, on 127.0.0.1 only. Every wait polls the
// network update as a step would, bounded in rounds and in time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runner/network/Net_Frames.h"
#include "runner/network/Ws_Client.h"
#include "tests/network/Net_TestSupport.h"
#include "tests/support/Standin_Child.h"

// Follows one raw TCP client from connect to data to disconnect. The event list grows by one at
// each stage, so indices 0, 1 and 2 name the stages, and the wait before each index keeps the read
// inside the list.
TEST_F(NetworkLoopback, RawServerConnectDataDisconnectMaps) {
    const int port = FreePort(false);
    const int32_t server = Handle(Call("network_create_server_raw", {R(0), R(port), R(4)}));
    ASSERT_GE(server, 0);
    Peer peer;
    ASSERT_TRUE(peer.Connect(port));
    ASSERT_TRUE(StepUntilEvents(1));
    const NetEvent connect = NetEvents()[0];
    EXPECT_EQ(connect.keys, (std::vector<std::string>{"type", "id", "socket", "port", "other_port", "ip"}));
    EXPECT_EQ(connect.reals.at("type"), NET_EVENT_CONNECT);
    EXPECT_EQ(connect.reals.at("id"), server);
    EXPECT_EQ(connect.reals.at("port"), port);
    EXPECT_EQ(connect.texts.at("ip"), "127.0.0.1");
    peer.Send("raw bytes");
    ASSERT_TRUE(StepUntilEvents(2));
    const NetEvent data = NetEvents()[1];
    EXPECT_EQ(data.keys, (std::vector<std::string>{"type", "id", "buffer", "size", "ip", "port"}));
    // The meaning of "id" changes between events: in the connect event it is the server, in the
    // data event it is the client's own socket, the value the connect event gave as "socket".
    EXPECT_EQ(data.reals.at("id"), connect.reals.at("socket"));
    EXPECT_EQ(data.payload, "raw bytes");
    EXPECT_EQ(data.reals.at("size"), 9);
    // The server answers its client by id.
    const int32_t buffer = MakeBuffer("back");
    // A raw send adds no header, so the result is the payload's 4 bytes and the peer reads exactly
    // those. A framed send counts its header as well.
    EXPECT_EQ(Call("network_send_raw", {R(connect.reals.at("socket")), R(buffer), R(4)}).val, 4);
    EXPECT_EQ(ReadFrom(peer, 4), "back");
    close(peer.fd);
    // Once closed, the descriptor number may be handed out again by the system, so the peer must
    // not keep holding it.
    peer.fd = -1;
    ASSERT_TRUE(StepUntilEvents(3));
    EXPECT_EQ(NetEvents()[2].reals.at("type"), NET_EVENT_DISCONNECT);
    EXPECT_EQ(NetEvents()[2].reals.at("socket"), connect.reals.at("socket"));
}

// As compiled code calls it, with three arguments: the count guard pads the options with
// undefined, which means none. A server that closed its connections can open its port again at
// once, though they wait out TIME_WAIT on it (a sign-in listener is opened again after a retry).
TEST_F(NetworkLoopback, ARawSendWithoutOptionsReportsNothingAndAClosedServersPortOpensAgain) {
    const int port = FreePort(false);
    const int32_t server = Handle(Call("network_create_server_raw", {R(0), R(port), R(4)}));
    ASSERT_GE(server, 0);
    Peer peer;
    ASSERT_TRUE(peer.Connect(port));
    ASSERT_TRUE(StepUntilEvents(1));
    const double socket = NetEvents()[0].reals.at("socket");
    const int32_t buffer = MakeBuffer("reply");
    int32_t row = -1;
    // Looks the built-in up by name and goes through the indexed call, because the padding of
    // absent arguments belongs to that path.
    ASSERT_TRUE(Function_FindId("network_send_raw", &row));
    RValue args[] = {R(socket), R(buffer), R(5)};
    RValue* slots[] = {&args[0], &args[1], &args[2]};
    RValue result = RValue_MakeUndefined();
    // With suppression on, a script error is recorded instead of taking its normal course, so the
    // test can ask afterwards whether one occurred. Suppression goes off again right after the
    // call.
    Error_SetSuppressed(true);
    Builtin_CallByIndex(nullptr, nullptr, &result, 3, row, slots);
    Error_SetSuppressed(false);
    EXPECT_FALSE(Error_SuppressedErrorOccurred());
    // The record outlives the suppression, so it is cleared here before later calls.
    Error_ClearSuppressedError();
    EXPECT_EQ(result.val, 5);
    EXPECT_EQ(ReadFrom(peer, 5), "reply");

    Call("network_destroy", {R(server)});  // the server closes first: its side waits out TIME_WAIT
    EXPECT_EQ(ReadFrom(peer, 1), "");
    EXPECT_GE(Handle(Call("network_create_server_raw", {R(0), R(port), R(4)})), 0);
}

// A step's readiness comes in the order data arrived; clients are still read in the order they
// were admitted, so their data events keep that order.
TEST_F(NetworkLoopback, ClientsAreReadInAdmissionOrderWhateverOrderTheirDataCameIn) {
    const int port = FreePort(false);
    ASSERT_GE(Handle(Call("network_create_server_raw", {R(0), R(port), R(8)})), 0);
    Peer peers[3];
    std::vector<double> ids;
    // Connecting one peer at a time and waiting for its event ties ids[i] to peers[i]. Had all
    // three connected at once, the order of admission would be unknown.
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(peers[i].Connect(port));
        ASSERT_TRUE(StepUntilEvents(i + 1));
        ids.push_back(NetEvents()[i].reals.at("socket"));
    }
    // Sends in reverse, "c" then "b" then "a", with no step in between, so one update can find all
    // three sockets ready. The letter depends on the peer's index and not on the sending order,
    // which lets the payload tell who sent it.
    for (int i = 2; i >= 0; --i) peers[i].Send(std::string(1, char('a' + i)));
    ASSERT_TRUE(StepUntilEvents(6));
    // Events 0 to 2 are the connects, so the data events start at 3. Event 3 must be peer 0 with
    // "a", although its data was sent last.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(NetEvents()[3 + i].reals.at("id"), ids[i]);
        EXPECT_EQ(NetEvents()[3 + i].payload, std::string(1, char('a' + i)));
    }
}

// A client that leaves frees its id and descriptor; the next client takes both again and must be
// read, not mistaken for the one that left.
TEST_F(NetworkLoopback, AClientOnTheIdAndDescriptorOfOneThatLeftIsRead) {
    const int port = FreePort(false);
    ASSERT_GE(Handle(Call("network_create_server_raw", {R(0), R(port), R(8)})), 0);
    for (int round = 0; round < 3; ++round) {
        // A round adds three events (connect, data, disconnect), so the base is 0, 3 and 6 in the
        // three rounds.
        const size_t before = NetEvents().size();
        Peer peer;
        ASSERT_TRUE(peer.Connect(port));
        ASSERT_TRUE(StepUntilEvents(before + 1));
        const double id = NetEvents()[before].reals.at("socket");
        peer.Send("hello");
        ASSERT_TRUE(StepUntilEvents(before + 2));
        EXPECT_EQ(NetEvents()[before + 1].reals.at("id"), id);
        EXPECT_EQ(NetEvents()[before + 1].payload, "hello");
        close(peer.fd);
        peer.fd = -1;
        // The disconnect must be seen before the next round connects. Until the server has noticed
        // it, the old client still holds its id and the new one would get another.
        ASSERT_TRUE(StepUntilEvents(before + 3));
        EXPECT_EQ(NetEvents()[before + 2].reals.at("type"), NET_EVENT_DISCONNECT);
        EXPECT_EQ(id, NetEvents()[0].reals.at("socket")) << "the id is taken again";
    }
}

// Takes the framed login through a failed answer, a good one and a refusal for lack of room, then
// checks that packet borders do not depend on how the bytes were split into writes.
TEST_F(NetworkLoopback, FramedServerGreetsAnswersRefusesAndSplits) {
    const int port = FreePort(false);
    // The limit is one client. The good peer below is greeted while the failed one still has its
    // end open, so a failed login must not use up the single place.
    ASSERT_GE(Handle(Call("network_create_server", {R(0), R(port), R(1)})), 0);
    // A wrong answer is a failed login: no reply, no event.
    Peer wrong;
    ASSERT_TRUE(wrong.Connect(port));
    EXPECT_EQ(ReadFrom(wrong, NET_GREETING_SIZE), std::string(NET_GREETING, NET_GREETING_SIZE));
    wrong.Send(std::string(16, 'x'));
    // Success here means that no event comes, so there is nothing to wait for and a fixed number
    // of steps is run instead.
    for (int i = 0; i < 20; ++i) Step();
    EXPECT_NE(DebugText().find("ERROR: login failed\n"), std::string::npos);
    EXPECT_TRUE(NetEvents().empty());

    Peer good;
    ASSERT_TRUE(good.Connect(port));
    EXPECT_EQ(ReadFrom(good, NET_GREETING_SIZE), std::string(NET_GREETING, NET_GREETING_SIZE));
    good.Send(Net_Answer());
    const std::vector<uint8_t> reply = Net_Reply();
    EXPECT_EQ(ReadFrom(good, NET_REPLY_SIZE), std::string(reply.begin(), reply.end()));
    // On a framed server the connect event follows the login, not the TCP connection. The wrong
    // peer was connected too and raised none, so this event is the good peer's and sits at index
    // 0.
    ASSERT_TRUE(StepUntilEvents(1));
    EXPECT_EQ(NetEvents()[0].reals.at("type"), NET_EVENT_CONNECT);

    // The server holds one client: the next one is refused.
    Peer extra;
    ASSERT_TRUE(extra.Connect(port));
    // The refusal is the first thing this peer reads; it comes in place of the greeting.
    EXPECT_EQ(ReadFrom(extra, NET_REFUSAL_SIZE), "QN:BYE");

    // Two packets in one write and one packet in two writes.
    const auto a = Net_Frame(reinterpret_cast<const uint8_t*>("first"), 5);
    const auto b = Net_Frame(reinterpret_cast<const uint8_t*>("second"), 6);
    std::vector<uint8_t> both = a;
    both.insert(both.end(), b.begin(), b.end());
    good.Send(both);
    ASSERT_TRUE(StepUntilEvents(3));
    // The frame is 17 bytes, a 12-byte header and "first". Cutting at 7 falls inside the header,
    // before the payload length at offset 8, so the server cannot yet know the packet's size and
    // must keep the 7 bytes until the other 10 arrive.
    good.Send(std::vector<uint8_t>(a.begin(), a.begin() + 7));
    for (int i = 0; i < 5; ++i) Step();
    // Still the connect and the two packets sent together: half a header raises nothing.
    EXPECT_EQ(NetEvents().size(), 3u);
    good.Send(std::vector<uint8_t>(a.begin() + 7, a.end()));
    ASSERT_TRUE(StepUntilEvents(4));
    EXPECT_EQ(NetEvents()[1].payload, "first");
    EXPECT_EQ(NetEvents()[2].payload, "second");
    EXPECT_EQ(NetEvents()[3].payload, "first");
}

// A header announcing a packet too large to hold: the server lets the client go, the peer reads the
// end of the stream, and the script hears of it as of any client that left, with no data event.
TEST_F(NetworkLoopback, AnOversizedHeaderClosesTheClientWithItsDisconnectEvent) {
    // The raw server is tried as well, because it too takes bytes that open with the frame magic
    // for a packet header and refuses this one.
    for (const char* create : {"network_create_server_raw", "network_create_server"}) {
        SCOPED_TRACE(create);
        // Both rounds share one fixture, and the indices below count from an empty list.
        NetEvents().clear();
        const int port = FreePort(false);
        const int32_t server = Handle(Call(create, {R(0), R(port), R(4)}));
        ASSERT_GE(server, 0);
        Peer peer;
        ASSERT_TRUE(peer.Connect(port));
        // The comparison goes through std::string because == on two char pointers compares
        // addresses, not text. The framed server needs the login before it raises its connect
        // event; the raw one raises it at once.
        if (std::string(create) == "network_create_server") {
            EXPECT_EQ(ReadFrom(peer, NET_GREETING_SIZE), std::string(NET_GREETING, NET_GREETING_SIZE));
            peer.Send(Net_Answer());
            EXPECT_EQ(ReadFrom(peer, NET_REPLY_SIZE).size(), NET_REPLY_SIZE);
        }
        ASSERT_TRUE(StepUntilEvents(1));
        const NetEvent connect = NetEvents()[0];
        ASSERT_EQ(connect.reals.at("type"), NET_EVENT_CONNECT);
        std::vector<uint8_t> header(12);
        Net_WriteU32(header.data(), NET_FRAME_MAGIC);
        Net_WriteU32(header.data() + 4, 12);
        // The word at offset 8 is the payload length, here 2147483647 bytes. No payload follows,
        // so the refusal has to rest on the header alone.
        Net_WriteU32(header.data() + 8, 0x7FFFFFFF);
        peer.Send(header);
        std::string rest = "unread";
        // Server and peer share this thread, so the server moves only inside Step. Each round
        // steps once and then waits at most 50 ms for the peer's side, which keeps the loop
        // bounded if the client is never let go.
        for (int round = 0; round < 200; ++round) {
            Step();
            if (!Net_WaitReadable(peer.fd, 50)) continue;
            char c;
            // Zero is an orderly end of the stream and a negative result a broken connection, such
            // as a reset. Either shows that the server let go. If neither comes, the text in rest
            // stays and the check below fails.
            if (recv(peer.fd, &c, 1, 0) <= 0) {
                rest.clear();
                break;
            }
        }
        EXPECT_TRUE(rest.empty()) << "the client was not let go";
        ASSERT_TRUE(StepUntilEvents(2));
        // Further steps give a second disconnect event, or a late data event, the chance to show
        // up before the count is taken.
        for (int i = 0; i < 5; ++i) Step();
        ASSERT_EQ(NetEvents().size(), 2u) << "no data event for the refused header, one disconnect event";
        const NetEvent gone = NetEvents()[1];
        EXPECT_EQ(gone.reals.at("type"), NET_EVENT_DISCONNECT);
        EXPECT_EQ(gone.reals.at("id"), server);
        EXPECT_EQ(gone.reals.at("socket"), connect.reals.at("socket"));
        EXPECT_EQ(gone.texts.at("ip"), "127.0.0.1");
        EXPECT_NE(DebugText().find("packet header refused, closing\n"), std::string::npos);
        Call("network_destroy", {R(server)});
    }
}

// Runs both ends in one process. The blocking connect answers 0 for success, while the async form
// answers with the socket's id and reports the outcome later in an event.
TEST_F(NetworkLoopback, ConnectAndConnectAsyncToOurOwnServer) {
    const int port = FreePort(false);
    const int32_t server = Handle(Call("network_create_server", {R(0), R(port), R(8)}));
    const int32_t client = Handle(Call("network_create_socket", {R(0)}));
    ASSERT_GE(client, 0);
    EXPECT_EQ(Call("network_connect", {R(client), S("127.0.0.1"), R(port)}).val, 0);
    ASSERT_TRUE(StepUntilEvents(1));
    EXPECT_EQ(NetEvents()[0].reals.at("type"), NET_EVENT_CONNECT);
    EXPECT_EQ(NetEvents()[0].reals.at("id"), server);
    const int32_t buffer = MakeBuffer("hi there");
    // A framed TCP send counts its header in the result: 12 + 8 = 20. The receiver strips it
    // again, so the payload below is the 8 bytes alone.
    EXPECT_EQ(Call("network_send_packet", {R(client), R(buffer), R(8)}).val, 20);
    ASSERT_TRUE(StepUntilEvents(2));
    EXPECT_EQ(NetEvents()[1].payload, "hi there");

    const int32_t later = Handle(Call("network_create_socket", {R(0)}));
    EXPECT_EQ(Call("network_connect_async", {R(later), S("localhost"), R(port)}).val, later);
    // Two more events are due, the server's connect for the second client and the client's own
    // result. Their order is not fixed, so the result is searched for by type instead of by index.
    ASSERT_TRUE(StepUntilEvents(4));
    const NetEvent* done = nullptr;
    for (const NetEvent& e : NetEvents())
        if (e.reals.at("type") == NET_EVENT_NON_BLOCKING_CONNECT) done = &e;
    // The pointer leads into the event list, so it must not be used after the list is cleared
    // further down.
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->keys, (std::vector<std::string>{"type", "socket", "id", "succeeded", "ip", "port"}));
    EXPECT_EQ(done->reals.at("succeeded"), 1);
    EXPECT_EQ(done->reals.at("socket"), later);

    // Nobody listens: the async connect ends in one failure event.
    NetEvents().clear();
    const int32_t lost = Handle(Call("network_create_socket", {R(0)}));
    // The port was just found free and no server is opened on it, so the connection is turned
    // down. The call still answers with the socket's id; failure shows only in the event's
    // "succeeded".
    EXPECT_EQ(Call("network_connect_raw_async", {R(lost), S("127.0.0.1"), R(FreePort(false))}).val, lost);
    ASSERT_TRUE(StepUntilEvents(1));
    EXPECT_EQ(NetEvents()[0].reals.at("succeeded"), 0);
}

// An empty datagram is read and ends the step's reading without an event; it must not read as
// "nothing pending" and hold back every datagram behind it, on a socket or on a datagram server.
TEST_F(NetworkLoopback, AnEmptyDatagramDoesNotHoldBackTheOnesBehindIt) {
    const int socketPort = FreePort(true);
    ASSERT_GE(Handle(Call("network_create_socket_ext", {R(1), R(socketPort)})), 0);
    const int serverPort = FreePort(true);
    ASSERT_GE(Handle(Call("network_create_server_raw", {R(1), R(serverPort), R(4)})), 0);
    const int peer = socket(AF_INET, SOCK_DGRAM, 0);
    for (const int port : {socketPort, serverPort}) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        // The empty datagram goes first, so "after" is reached only if reading goes on past it in
        // a later step. For the empty one sendto answers 0, which equals its size and is no error.
        for (const std::string& text : {std::string(), std::string("after")})
            ASSERT_EQ(sendto(peer, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a),
                      ssize_t(text.size()));
    }
    // The sender can close now: datagrams already queued at the receivers stay there.
    close(peer);
    ASSERT_TRUE(StepUntilEvents(2));
    // Two events are expected from four datagrams. The extra steps would bring out an event for an
    // empty one, and its empty payload would then break the comparison.
    for (int i = 0; i < 3; ++i) Step();
    std::vector<std::string> payloads;
    for (const NetEvent& e : NetEvents()) payloads.push_back(e.payload);
    EXPECT_EQ(payloads, (std::vector<std::string>{"after", "after"}));
}

// Sends the same buffer raw and framed to one receiver, which tells the two apart by the header
// and delivers bare payloads for both.
TEST_F(NetworkLoopback, UdpRawAndFramed) {
    const int port = FreePort(true);
    const int32_t receiver = Handle(Call("network_create_socket_ext", {R(1), R(port)}));
    const int32_t sender = Handle(Call("network_create_socket", {R(1)}));
    ASSERT_GE(receiver, 0);
    const int32_t buffer = MakeBuffer("datagram");
    EXPECT_EQ(Call("network_send_udp_raw", {R(sender), S("127.0.0.1"), R(port), R(buffer), R(8)}).val, 8);
    // Takes the first 4 bytes, "data", and puts the 12-byte header before them, hence 16. The raw
    // send above gave 8, its payload and nothing more.
    EXPECT_EQ(Call("network_send_udp", {R(sender), S("127.0.0.1"), R(port), R(buffer), R(4)}).val, 16);
    ASSERT_TRUE(StepUntilEvents(2));
    EXPECT_EQ(NetEvents()[0].payload, "datagram");
    EXPECT_EQ(NetEvents()[1].payload, "data");
    EXPECT_EQ(NetEvents()[0].texts.at("ip"), "127.0.0.1");
}

TEST_F(NetworkLoopback, ReliableUdpResendsAcksAndDropsDuplicates) {
    // The peer is a plain socket: it sees every datagram and injects loss by not answering.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address is still 0, so the system picks a free one, and getsockname then
    // reads back which. The socket has to be bound before the runner can send to it.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    const int peerPort = ntohs(a.sin_port);
    const int port = FreePort(true);
    const int32_t s = Handle(Call("network_create_socket_ext", {R(1), R(port)}));
    // The rest of the test depends on this setting: from here the socket's datagrams carry a check
    // word, a kind and a number, and wait for an acknowledgement.
    Call("network_set_config", {R(2), R(s)});
    const int32_t buffer = MakeBuffer("reliable");
    // The result is the payload's 8 bytes although 20 go out, unlike a framed datagram, whose
    // result includes the header.
    EXPECT_EQ(Call("network_send_udp", {R(s), S("127.0.0.1"), R(peerPort), R(buffer), R(8)}).val, 8);
    // Returns one datagram cut to its real length, or an empty vector after five seconds of
    // silence, so a missing datagram fails a check instead of hanging the test.
    auto receive = [&]() {
        std::vector<uint8_t> d(2048);
        if (!Net_WaitReadable(fd, 5000)) return std::vector<uint8_t>();
        d.resize(size_t(recv(fd, d.data(), d.size(), 0)));
        return d;
    };
    const std::vector<uint8_t> first = receive();
    // A 12-byte header and the 8 bytes of "reliable". Byte 4 holds the kind, and the number starts
    // at byte 8.
    ASSERT_EQ(first.size(), 20u);
    EXPECT_TRUE(Rely_CheckWord(first.data(), first.size()));
    EXPECT_EQ(first[4], RELY_DATA);
    // Lost: after three seconds it comes again.
    g_netTestNow += 3100000;
    Step();
    // The resend is the same datagram byte for byte, number included. A receiver needs the
    // unchanged number to recognise a duplicate.
    EXPECT_EQ(receive(), first);
    // Acknowledged: no more resends.
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(uint16_t(port));
    uint8_t number[4];
    // The acknowledgement's body is the number of the datagram it confirms. 900 is the
    // acknowledgement's own number and says nothing about which one was received.
    Net_WriteU32(number, Net_ReadU32(first.data() + 8));
    const auto ack = Rely_Build(RELY_ACK, 900, number, 4);
    sendto(fd, ack.data(), ack.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    // Taking in an acknowledgement raises no event, so this steps a fixed 20 times. The poll on no
    // descriptors is a 5 ms sleep that gives the datagram time to arrive.
    for (int i = 0; i < 20; ++i) {
        Step();
        poll(nullptr, 0, 5);
    }
    // A data datagram sent twice is delivered once.
    const uint8_t body[] = {'o', 'n', 'c', 'e'};
    const auto data = Rely_Build(RELY_DATA, 901, body, 4);
    sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    auto flipped = Rely_Build(RELY_DATA, 902, body, 4);
    // The body starts at byte 12, so this changes the second letter of "once" after the check word
    // was computed. The datagram must be dropped for its check, as its number 902 is new and would
    // pass the duplicate test.
    flipped[13] ^= 1;
    sendto(fd, flipped.data(), flipped.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ASSERT_TRUE(StepUntilEvents(1));
    // The first copy's event ends the wait above. These steps would bring out an event for the
    // second copy or for the damaged one.
    for (int i = 0; i < 20; ++i) Step();
    ASSERT_EQ(NetEvents().size(), 1u);
    EXPECT_EQ(NetEvents()[0].payload, "once");
    EXPECT_NE(DebugText().find("Already received packet 901 from 127.0.0.1:"), std::string::npos);
    EXPECT_NE(DebugText().find("RELY: crc on incoming packet from 127.0.0.1:"), std::string::npos);
    // Drain what the runner sent (acknowledgements), then pass the resend interval: the
    // acknowledged datagram does not come again.
    while (Net_WaitReadable(fd, 0)) receive();
    g_netTestNow += 3100000;
    Step();
    bool resentData = false;
    while (Net_WaitReadable(fd, 100)) {
        const auto d = receive();
        // Other kinds may still arrive and are no fault; a data datagram alone counts as a resend.
        // The size is tested first because byte 4 does not exist in an empty result.
        if (d.size() >= 12 && d[4] == RELY_DATA) resentData = true;
    }
    EXPECT_FALSE(resentData);
    close(fd);
}

// Plays a WebSocket client by hand, from the HTTP upgrade to the close frame, so the server's
// bytes can be compared exactly.
TEST_F(NetworkLoopback, WebSocketServerUpgradeFramesPingAndClose) {
    const int port = FreePort(false);
    ASSERT_GE(Handle(Call("network_create_server_raw", {R(6), R(port), R(4)})), 0);
    Peer peer;
    ASSERT_TRUE(peer.Connect(port));
    peer.Send("GET /chat HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    // The accept value is derived from the key in the request by a fixed rule, so the whole reply
    // is known beforehand.
    const std::string expected = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                 "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
    EXPECT_EQ(ReadFrom(peer, expected.size()), expected);
    ASSERT_TRUE(StepUntilEvents(1));
    // Builds a client's frame, masked as the protocol demands of clients, under a fixed key.
    // Clearing the top bit of the first byte marks that more fragments follow: a text frame's 0x81
    // becomes 0x01.
    auto frame = [](const std::string& s, uint8_t opcode, bool final) {
        auto f = Net_EncodeWsFrame(reinterpret_cast<const uint8_t*>(s.data()), s.size(), opcode, true, 0xA1B2C3D4);
        if (!final) f[0] &= 0x7F;
        return f;
    };
    std::vector<uint8_t> stream;
    // A ping may stand between the fragments of a message. The server has to answer it while
    // keeping "frag", then join "ment" from the continuation frame (opcode 0), all out of one
    // write.
    for (const auto& f : {frame("frag", 1, false), frame("ping", 9, true), frame("ment", 0, true)})
        stream.insert(stream.end(), f.begin(), f.end());
    peer.Send(stream);
    const auto pong = Net_EncodeWsFrame(reinterpret_cast<const uint8_t*>("ping"), 4, 10);
    EXPECT_EQ(ReadFrom(peer, pong.size()), std::string(pong.begin(), pong.end()));
    ASSERT_TRUE(StepUntilEvents(2));
    EXPECT_EQ(NetEvents()[1].payload, "fragment");
    // The message type is not the opcode: text has opcode 1 and type 2, binary has opcode 2 and
    // type 1. The send option uses the same numbers as the type.
    EXPECT_EQ(NetEvents()[1].reals.at("message_type"), 2);
    EXPECT_EQ(NetEvents()[1].keys,
              (std::vector<std::string>{"type", "id", "buffer", "size", "ip", "port", "message_type"}));
    // The server's reply is one unmasked binary frame.
    const int32_t buffer = MakeBuffer("out");
    EXPECT_EQ(Call("network_send_raw", {R(NetEvents()[0].reals.at("socket")), R(buffer), R(3), R(1)}).val, 3);
    const auto out = Net_EncodeWsFrame(reinterpret_cast<const uint8_t*>("out"), 3, 2);
    EXPECT_EQ(ReadFrom(peer, out.size()), std::string(out.begin(), out.end()));
    // The close code is two bytes, high byte first: 0x03E8 is 3 * 256 + 232 = 1000.
    peer.Send(frame(std::string("\x03\xE8", 2), 8, true));
    for (int i = 0; i < 20 && DebugText().find("error code 1000") == std::string::npos; ++i) {
        Step();
        poll(nullptr, 0, 5);
    }
    EXPECT_NE(DebugText().find("Connection closed, error code 1000.\n"), std::string::npos);
}

// The request spells the header name "upgrade", which this server does not accept for "Upgrade",
// so the handshake fails as if the header were absent. The client never counted as connected, so
// neither a connect nor a disconnect event may appear.
TEST_F(NetworkLoopback, FailedUpgradesDropTheClientWithoutEvents) {
    const int port = FreePort(false);
    ASSERT_GE(Handle(Call("network_create_server", {R(6), R(port), R(4)})), 0);
    Peer peer;
    ASSERT_TRUE(peer.Connect(port));
    peer.Send("GET / HTTP/1.1\r\nupgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: x\r\n\r\n");
    for (int i = 0; i < 40 && DebugText().find("WS handshake failed") == std::string::npos; ++i) {
        Step();
        poll(nullptr, 0, 5);
    }
    EXPECT_NE(DebugText().find("WS handshake failed ('Upgrade' was not sent).\n"), std::string::npos);
    EXPECT_TRUE(NetEvents().empty());
}

// Separates two ways to fail: wrong arguments raise a script error, while ids that name no socket
// just give a failure result.
TEST_F(NetworkLoopback, ScriptErrorsAndSoftFailures) {
    const int32_t tcp = Handle(Call("network_create_socket", {R(0)}));
    const int32_t buffer = MakeBuffer("x");
    const int port = FreePort(false);
    const int32_t server = Handle(Call("network_create_server", {R(0), R(port), R(1014)}));
    EXPECT_GE(server, 0) << "1014 clients are accepted";
    // The rows that create servers use port + 1, because port is already taken by the server above
    // and would give them a second reason to fail. Client limits of 0 and 1015 lie just outside
    // the accepted range, whose upper end of 1014 was tried above.
    const std::vector<std::pair<const char*, std::vector<RValue>>> errors = {
        {"network_create_socket", {R(2)}},
        {"network_create_server", {R(0), R(port + 1), R(1015)}},
        {"network_create_server", {R(0), R(port + 1), R(0)}},
        {"network_create_server", {R(7), R(port + 1), R(4)}},
        {"network_send_raw", {R(tcp), R(buffer), R(1), R(3)}},
        {"network_send_raw", {R(tcp), R(buffer), R(1), R(4)}},
        {"network_send_raw", {R(tcp), R(buffer), R(1), R(1)}},
        {"network_set_config", {R(2), R(server)}},
        {"network_set_config", {R(99), R(0)}},
        {"network_connect", {R(-1), S("127.0.0.1"), R(port)}},
    };
    for (const auto& [name, args] : errors) {
        Error_SetSuppressed(true);
        int32_t id = -1;
        ASSERT_TRUE(Function_FindId(name, &id));
        BuiltinHandler handler = nullptr;
        Function_GetRow(id, nullptr, &handler, nullptr);
        // The table is const, and the handler takes a pointer to arguments it could write to, so
        // it gets a copy.
        std::vector<RValue> copy = args;
        RValue result = RValue_MakeUndefined();
        handler(&result, nullptr, nullptr, int32_t(copy.size()), copy.data());
        Error_SetSuppressed(false);
        EXPECT_TRUE(Error_SuppressedErrorOccurred()) << name;
        // Without clearing, the error of one row would also satisfy the check of the next.
        Error_ClearSuppressedError();
    }
    // Unusable ids fail softly.
    EXPECT_EQ(Call("network_send_packet", {R(900), R(buffer), R(1)}).val, -1);
    EXPECT_EQ(Call("network_set_config", {R(2), R(900)}).val, 0);
    // Ids are reused lowest first.
    const int32_t second = Handle(Call("network_create_socket", {R(0)}));
    // The socket freed here was the first one made and has the lowest id, while the server and the
    // second socket keep theirs. The next socket must therefore fill the gap instead of taking a
    // new id after them.
    Call("network_destroy", {R(tcp)});
    EXPECT_EQ(Handle(Call("network_create_socket", {R(0)})), tcp);
    EXPECT_GT(second, tcp);
    EXPECT_EQ(TextOf(Call("network_resolve", {S("localhost")})), "127.0.0.1");
}

namespace {

// The Python WebSocket echo server.
struct PythonWsServer : StandinChild {
    // Puts the interpreter and the script before the caller's words. The path is built from the
    // source directory, so the working directory does not matter. The base call must be qualified:
    // this method hides it, and a plain Start would call itself.
    bool Start(const std::vector<std::string>& extra) {
        std::vector<std::string> words = {
            "python3", std::string(QN_TEST_SOURCE_DIR) + "/tests/network/conformance/ws_echo_server.py"};
        words.insert(words.end(), extra.begin(), extra.end());
        return StandinChild::Start(std::move(words));
    }
};

}  // namespace

// A scheme in the text decides about security; the default counts only when there is none. So
// "example/x" gives port 443 with a secure default and 80 without, while an explicit port replaces
// both.
TEST(NetWebSocketUrl, ParsingRules) {
    struct Case {
        const char* text;
        bool secureDefault;
        bool ok;
        bool secure;
        const char* host;
        int port;
        const char* path;
    } cases[] = {
        {"ws://example", false, true, false, "example", 80, "/"},
        {"wss://example:8443/chat?x=1", false, true, true, "example", 8443, "/chat?x=1"},
        {"example/x", true, true, true, "example", 443, "/x"},
        {"example/x", false, true, false, "example", 80, "/x"},
        {"http://example/", false, false, false, "", 0, ""},
        {"ws://example:99999/", false, false, false, "", 0, ""},
        {"ws://:80", false, false, false, "", 0, ""},
        {"ws://example:/", false, false, false, "", 0, ""},
        {"ws://example?x", false, true, false, "example?x", 80, "/"},  // the host ends only at ":" or "/"
        {"://example", false, false, false, "", 0, ""},
    };
    for (const Case& c : cases) {
        const auto url = ParseWebSocketURL(c.text, c.secureDefault);
        // A mismatch ends the test here, before an absent result could be read. For rejected texts
        // the remaining fields of the row are fillers and are skipped below.
        ASSERT_EQ(url.has_value(), c.ok) << c.text;
        if (!url) continue;
        EXPECT_EQ(url->secure, c.secure) << c.text;
        EXPECT_EQ(url->host, c.host) << c.text;
        EXPECT_EQ(url->port, c.port) << c.text;
        EXPECT_EQ(url->path, c.path) << c.text;
    }
}

TEST_F(NetworkLoopback, WebSocketClientAgainstPythonServer) {
    PythonWsServer server;
    ASSERT_TRUE(server.Start({}));
    const int32_t s = Handle(Call("network_create_socket", {R(6)}));
    const std::string url = "ws://127.0.0.1:" + std::to_string(server.port) + "/chat";
    // The port is part of the URL, so the port argument is 0. This blocking connect adds no event,
    // which is why the first echo is event 0.
    ASSERT_EQ(Call("network_connect_raw", {R(s), S(url.c_str()), R(0)}).val, 0);
    // Three text messages in one step come back in order, as text.
    for (const char* text : {"one", "two", "three"}) {
        const int32_t b = MakeBuffer(text);
        EXPECT_EQ(Call("network_send_raw", {R(s), R(b), R(double(std::strlen(text))), R(2)}).val,
                  double(std::strlen(text)));
    }
    const int32_t bin = MakeBuffer("frame-split");
    Call("network_send_raw", {R(s), R(bin), R(11), R(1)});
    ASSERT_TRUE(StepUntilEvents(4));
    EXPECT_EQ(NetEvents()[0].payload, "one");
    EXPECT_EQ(NetEvents()[1].payload, "two");
    EXPECT_EQ(NetEvents()[2].payload, "three");
    EXPECT_EQ(NetEvents()[2].reals.at("message_type"), 2);
    // Fragments with a ping between them arrive as one message.
    EXPECT_EQ(NetEvents()[3].payload, "frame-split");
    // A 10000-byte message comes back whole.
    const std::string big(10000, 'z');
    // 10000 bytes are more than a frame's short length field can state (125), so this also covers
    // the extended length.
    const int32_t large = MakeBuffer(big);
    Call("network_send_raw", {R(s), R(large), R(10000), R(1)});
    ASSERT_TRUE(StepUntilEvents(5));
    EXPECT_EQ(NetEvents()[4].payload, big);
    EXPECT_EQ(NetEvents()[4].reals.at("message_type"), 1);
    // After the server's close, sending is refused.
    const int32_t close = MakeBuffer("close");
    Call("network_send_raw", {R(s), R(close), R(5), R(2)});
    // The client learns of the close only while stepping. Sending before it has noticed could
    // still succeed, so the loop waits for the log text, for at most 200 rounds of 5 ms.
    for (int i = 0; i < 200 && DebugText().find("Lost connection") == std::string::npos; ++i) {
        Step();
        poll(nullptr, 0, 5);
    }
    EXPECT_EQ(Call("network_send_raw", {R(s), R(close), R(5), R(2)}).val, -1);
    EXPECT_NE(DebugText().find("Attempted to send packet on closed WebSocket\n"), std::string::npos);
}

TEST_F(NetworkLoopback, SecureWebSocketVerifiesTheSelfSignedCertificate) {
    if (std::system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl tool";
    const std::string cert = m_root.Path() + "/cert.pem", key = m_root.Path() + "/key.pem";
    // The key is written without a passphrase, since nobody could type one here, and the
    // certificate's alternative name is localhost alone, which the address check at the end relies
    // on.
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
                             "-addext subjectAltName=DNS:localhost -keyout " + key + " -out " + cert +
                             " >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
    // The test's certificate is the only trusted one.
    setenv("SSL_CERT_FILE", cert.c_str(), 1);
    PythonWsServer server;
    ASSERT_TRUE(server.Start({cert, key}));
    const int32_t s = Handle(Call("network_create_socket", {R(7)}));
    // The URL has no scheme, so security comes from the socket's type, 7. The second URL below
    // states wss itself.
    const std::string url = "localhost:" + std::to_string(server.port) + "/";
    EXPECT_EQ(Call("network_connect_raw_async", {R(s), S(url.c_str()), R(0)}).val, s);
    ASSERT_TRUE(StepUntilEvents(1));
    EXPECT_EQ(NetEvents()[0].reals.at("succeeded"), 1);
    const int32_t b = MakeBuffer("secret");
    EXPECT_EQ(Call("network_send_raw", {R(s), R(b), R(6), R(1)}).val, 6);
    ASSERT_TRUE(StepUntilEvents(2));
    EXPECT_EQ(NetEvents()[1].payload, "secret");
    // The certificate names localhost only: the same server by address is refused.
    const int32_t other = Handle(Call("network_create_socket", {R(7)}));
    const std::string byAddress = "wss://127.0.0.1:" + std::to_string(server.port) + "/";
    EXPECT_EQ(Call("network_connect_raw_async", {R(other), S(byAddress.c_str()), R(0)}).val, other);
    ASSERT_TRUE(StepUntilEvents(3));
    // The failure must come from the name check: server and trusted certificate are the ones that
    // worked a moment ago, and only the host in the URL differs.
    EXPECT_EQ(NetEvents()[2].reals.at("succeeded"), 0);
    // The environment belongs to the whole process, so later tests would otherwise trust this
    // certificate alone.
    unsetenv("SSL_CERT_FILE");
}

TEST_F(NetworkLoopback, FramedWebSocketConnectToOurOwnServer) {
    const int port = FreePort(false);
    const int32_t server = Handle(Call("network_create_server", {R(6), R(port), R(4)}));
    ASSERT_GE(server, 0);
    const int32_t s = Handle(Call("network_create_socket", {R(6)}));
    const std::string url = "ws://127.0.0.1:" + std::to_string(port) + "/";
    ASSERT_EQ(Call("network_connect", {R(s), S(url.c_str()), R(0)}).val, 0);
    ASSERT_TRUE(StepUntilEvents(1));
    EXPECT_EQ(NetEvents()[0].reals.at("type"), NET_EVENT_CONNECT);
    const int32_t b = MakeBuffer("framed over ws");
    // Over a WebSocket the result is the payload's 14 bytes with no 12 for a header, unlike the
    // same call on a TCP socket.
    EXPECT_EQ(Call("network_send_packet", {R(s), R(b), R(14)}).val, 14);
    ASSERT_TRUE(StepUntilEvents(2));
    EXPECT_EQ(NetEvents()[1].payload, "framed over ws");
    EXPECT_EQ(NetEvents()[1].reals.at("message_type"), 1);
}

TEST_F(NetworkLoopback, APeerThatNeverReadsCannotHoldASend) {
    const int port = FreePort(false);
    ASSERT_GE(Handle(Call("network_create_server_raw", {R(0), R(port), R(4)})), 0);
    Peer idle;
    ASSERT_TRUE(idle.Connect(port));
    ASSERT_TRUE(StepUntilEvents(1));
    // Far more than the socket buffers hold: the send ends with part of it instead of waiting on.
    const std::string flood(64 * 1024 * 1024, 'f');
    const int32_t buffer = MakeBuffer(flood);
    // The result counts the bytes that went out, so a value below the 67108864 asked for is how
    // the script learns that the send stopped early.
    const double sent = Call("network_send_raw", {R(NetEvents()[0].reals.at("socket")), R(buffer), R(double(flood.size()))}).val;
    EXPECT_LT(sent, double(flood.size()));
}

TEST_F(NetworkLoopback, NetworkDebugDumpsReceivedPackets) {
    const int port = FreePort(true);
    const int32_t receiver = Handle(Call("network_create_socket_ext", {R(1), R(port)}));
    const int32_t sender = Handle(Call("network_create_socket", {R(1)}));
    ASSERT_GE(receiver, 0);
    // The last byte is not printable, so the dump has to show it as 01 in the hex part and as a
    // dot in the text part.
    const int32_t buffer = MakeBuffer("ABC\x01");
    Net_SetDebug(true);
    Call("network_send_udp_raw", {R(sender), S("127.0.0.1"), R(port), R(buffer), R(4)});
    const bool arrived = StepUntilEvents(1);
    // Debug output is switched off before the result is asserted, because a failed ASSERT leaves
    // the test at once and would keep it on for the tests that follow.
    Net_SetDebug(false);
    ASSERT_TRUE(arrived);
    EXPECT_NE(DebugText().find("RCV : 00000000 ::  41 42 43 01\t A B C .\n"), std::string::npos);
}
