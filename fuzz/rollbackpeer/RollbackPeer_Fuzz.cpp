// Datagrams from a rollback peer and from the relay, as a running session receives them. Each input
// is a script of steps for a session whose two endpoints have just shaken hands (with fixed random
// numbers, so the peer's magic number is the same every run): a datagram from the peer as it is, one
// with the peer's magic and the next sequence number written over its header (so mutations reach
// past the magic check), a relay datagram from the relay server, a datagram from a stranger, the
// clock moved on, a local input sent. The endpoint must refuse what is malformed without reading
// outside it, and what it hands on must stay within an input's bounds.
#include <cstring>

#include "fuzz/support/Fuzz_Support.h"
#include "tests/network/RollbackNet_TestSupport.h"

namespace {

constexpr int SERVER_PORT = 5000;
constexpr uint32_t SEED_A = 11, SEED_B = 22;

enum Step : uint8_t { PEER_RAW, PEER_PATCHED, RELAY, STRANGER, CLOCK, LOCAL_INPUT, STEP_KINDS };

uint32_t g_now = 1000;

struct Session {
    MemoryNetwork net;
    Poll pollA, pollB;
    Router routerA, routerB;
    Udp udpA, udpB;
    UdpConnectStatus statusA[UDP_MSG_MAX_PLAYERS], statusB[UDP_MSG_MAX_PLAYERS];
    UdpProtocol a, b;
    UdpRelayProtocol relay;
    uint16_t sequence = 0;
    int32_t localFrame = 0;

    Session() {
        g_now = 1000;
        udpA.Init(std::make_unique<MemorySocket>(&net, PeerPair::PORT_A), &pollA, &routerA);
        udpB.Init(std::make_unique<MemorySocket>(&net, PeerPair::PORT_B), &pollB, &routerB);
        a.SeedRandom(SEED_A);
        b.SeedRandom(SEED_B);
        a.Init(&udpA, &pollA, 1, LoopbackAddress(PeerPair::PORT_B), statusA, 0);
        b.Init(&udpB, &pollB, 0, LoopbackAddress(PeerPair::PORT_A), statusB, 0);
        a.SetDisconnectTimeout(5000);
        a.SetDisconnectNotifyStart(750);
        routerA.endpoints.push_back(&a);
        routerB.endpoints.push_back(&b);
        relay.Init(&udpA, &pollA, LoopbackAddress(SERVER_PORT));
        routerA.relay = &relay;
        relay.RequestRoom(1, 2, PeerPair::PORT_A);
        a.Synchronize();
        b.Synchronize();
        for (int round = 0; round < 100 && !(a.IsRunning() && b.IsRunning()); ++round) PollBoth();
        net.inboxes[PeerPair::PORT_A].clear();
        for (const MemoryDatagram& d : net.sent)
            if (ntohs(d.to.sin_port) == PeerPair::PORT_A && d.bytes.size() >= 9) sequence = uint16_t(d.bytes[7] | d.bytes[8] << 8);
        net.sent.clear();
    }
    void PollBoth() {
        pollA.Pump();
        pollB.Pump();
    }
    void Arrive(int fromPort, std::vector<uint8_t> bytes) {
        net.Deliver(MemoryDatagram{LoopbackAddress(fromPort), LoopbackAddress(PeerPair::PORT_A), std::move(bytes)});
        pollA.Pump();
    }
    void CheckWhatLeaves() {
        UdpProtocolEvent event;
        while (a.GetEvent(&event)) {
            if (event.type != UdpProtocolEvent::Input) continue;
            const NetInput& in = event.input;
            if (in.size < 0 || in.size > UDP_INPUT_MAX_BYTES || in.frame < 0) __builtin_trap();
            for (int32_t i = in.size; i < UDP_INPUT_MAX_BYTES; ++i)
                if (in.bits[i] != 0) __builtin_trap();
        }
        UdpRelayEvent relayEvent;
        while (relay.GetEvent(&relayEvent))
            if (relayEvent.data.size() > RELAY_PREFS_BYTES || relayEvent.text.size() > RELAY_TEXT_BYTES) __builtin_trap();
    }
};

// One step's bytes: a kind, then for datagrams a 16-bit length and the datagram.
struct Script {
    std::vector<uint8_t> bytes;
    Script& Datagram(Step kind, const std::vector<uint8_t>& d) {
        bytes.push_back(kind);
        bytes.push_back(uint8_t(d.size())), bytes.push_back(uint8_t(d.size() >> 8));
        bytes.insert(bytes.end(), d.begin(), d.end());
        return *this;
    }
    Script& Byte(Step kind, uint8_t value) {
        bytes.push_back(kind), bytes.push_back(value);
        return *this;
    }
};

NetInput Input(int32_t generation, int32_t frame, uint8_t bits) {
    NetInput input;
    input.Init(&bits, 1);
    input.generation = generation;
    input.frame = frame;
    return input;
}

UdpRelayMsg Relay(uint8_t type, uint32_t id) {
    UdpRelayMsg m;
    m.type = type;
    m.message_id = id;
    return m;
}

}  // namespace

void FuzzTarget_SetUp() { RollbackClock_Set([] { return g_now; }); }

void FuzzTarget_Seeds(FuzzSeeds& seeds) {
    {
        // What the peer sends as it streams inputs, acknowledges and reports, as it leaves it.
        Session session;
        for (int32_t frame = 0; frame < 6; ++frame) session.b.SendInput(Input(0, frame, uint8_t(frame * 3)));
        g_now += 1100;
        session.pollB.Pump();
        Script script;
        for (const MemoryDatagram& d : session.net.sent)
            if (ntohs(d.to.sin_port) == PeerPair::PORT_A) script.Datagram(PEER_RAW, d.bytes);
        script.Byte(LOCAL_INPUT, 5).Byte(CLOCK, 40).Byte(LOCAL_INPUT, 6);
        seeds.Add("peer-inputs", script.bytes);
    }
    {
        Script script;
        UdpRelayMsg answer = Relay(RELAY_RESPONSE_INFO, 0);
        answer.roomSize = 2, answer.you = 0;
        UdpRelayMsg start = Relay(RELAY_START_GAME, 1);
        start.sequence = 1, start.peers = 3;
        UdpRelayMsg prefs = Relay(RELAY_PLAYER_PREFS, 2);
        prefs.length = 12, prefs.player = 1;
        std::memcpy(prefs.data, "preferences!", 12);
        UdpRelayMsg chat = Relay(RELAY_CHAT_MSG, 3);
        std::memcpy(chat.chat, "hello", 5);
        UdpRelayMsg end = Relay(RELAY_END_GAME, 4);
        std::memcpy(end.text, "over", 4);
        UdpRelayMsg ack = Relay(RELAY_MSG_ACK, 5);
        UdpRelayMsg pong = Relay(RELAY_PONG, 6);
        for (const UdpRelayMsg* m : {&answer, &start, &prefs, &chat, &end, &ack, &pong})
            script.Datagram(RELAY, UdpRelayMsg_Write(*m));
        seeds.Add("relay", script.bytes);
        UdpRelayMsg rejected = Relay(RELAY_CONNECTION_REJECTED, 0);
        rejected.reason = 4;
        seeds.Add("relay-rejected", Script().Datagram(RELAY, UdpRelayMsg_Write(rejected)).bytes);
    }
    {
        // Messages of every type with the header the patched step writes over.
        Script script;
        for (uint8_t type = UDP_MSG_SYNC_REQUEST; type <= UDP_MSG_INPUT_ACK; ++type) {
            UdpMsg m(type);
            m.ping = 900;
            if (type == UDP_MSG_INPUT) {
                m.start_frame = 0, m.input_size = 1, m.num_bits = 1;
                m.ack_generation = m.ack_frame = -1;
            }
            script.Datagram(PEER_PATCHED, UdpMsg_Write(m));
        }
        script.Byte(CLOCK, 255).Byte(CLOCK, 255).Datagram(STRANGER, UdpMsg_Write(UdpMsg(UDP_MSG_KEEP_ALIVE)));
        seeds.Add("every-type", script.bytes);
    }
}

void FuzzTarget_Run(const uint8_t* data, size_t size) {
    Session session;
    size_t at = 0;
    while (at < size) {
        const Step kind = Step(data[at++] % STEP_KINDS);
        if (kind == CLOCK || kind == LOCAL_INPUT) {
            const uint8_t value = at < size ? data[at++] : 0;
            if (kind == CLOCK) {
                g_now += uint32_t(value) * 20;
                session.PollBoth();
            } else {
                session.a.SendInput(Input(0, session.localFrame++, value));
            }
            session.CheckWhatLeaves();
            continue;
        }
        size_t length = 0;
        if (at + 2 <= size) length = size_t(data[at] | data[at + 1] << 8);
        at = std::min(at + 2, size);
        length = std::min(length, size - at);
        std::vector<uint8_t> datagram(data + at, data + at + length);
        at += length;
        if (kind == PEER_PATCHED && datagram.size() >= 9) {
            const uint16_t magic = session.b.MagicNumber();
            const uint16_t sequence = ++session.sequence;
            datagram[5] = uint8_t(magic), datagram[6] = uint8_t(magic >> 8);
            datagram[7] = uint8_t(sequence), datagram[8] = uint8_t(sequence >> 8);
        }
        const int from = kind == RELAY ? SERVER_PORT : kind == STRANGER ? PeerPair::PORT_B + 7 : PeerPair::PORT_B;
        session.Arrive(from, std::move(datagram));
        session.CheckWhatLeaves();
    }
}
