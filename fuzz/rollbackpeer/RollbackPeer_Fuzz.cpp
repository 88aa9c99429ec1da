// Datagrams from a rollback peer and from the relay, as a running session receives them. Each input
// is a script of steps for an endpoint that has just shaken hands with a peer the target plays
// (whose magic number is therefore fixed): a datagram from the peer as it is, one with the peer's
// magic and the next sequence number written over its header (so mutations reach past the magic
// check), a relay datagram from the relay server, a datagram from a stranger, the
// clock moved on, a local input sent. The endpoint must refuse what is malformed without reading
// outside it, and what it hands on must stay within an input's bounds.
#include <cstring>

#include "fuzz/support/Fuzz_Support.h"
#include "tests/network/RollbackNet_TestSupport.h"

namespace {

constexpr int SERVER_PORT = 5000;
constexpr uint32_t SEED_A = 11;
// The peer's magic number: the case plays the peer, answering the handshake itself.
constexpr uint16_t PEER_MAGIC = 0x5EED;

enum Step : uint8_t { PEER_RAW, PEER_PATCHED, RELAY, STRANGER, CLOCK, LOCAL_INPUT, STEP_KINDS };

uint32_t g_now = 1000;

struct Session {
    MemoryNetwork net;
    Poll poll;
    PeerRouter router;
    Udp udp;
    ConnectStatus status[UDP_MSG_MAX_PLAYERS];
    UdpProtocol a;
    UdpRelayProtocol relay;
    uint16_t sequence = 0;
    int32_t localFrame = 0;

    Session() {
        g_now = 1000;
        net.keepSent = false;
        udp.Init(std::make_unique<MemorySocket>(&net, PeerPair::PORT_A), &poll, &router);
        a.SeedRandom(SEED_A);
        a.Init(&udp, &poll, 1, LoopbackAddress(PeerPair::PORT_B), status, 0);
        a.SetDisconnectTimeout(5000);
        a.SetDisconnectNotifyStart(750);
        router.AddEndpoint(&a);
        relay.Init(&udp, &poll, LoopbackAddress(SERVER_PORT));
        router.SetRelay(&relay);
        relay.RequestRoom(1, 2, PeerPair::PORT_A);
        a.Synchronize();
        // Each sync request a sends is answered until the handshake is done.
        for (int round = 0; round < 20 && !a.IsRunning(); ++round) {
            auto& outbox = net.inboxes[PeerPair::PORT_B];
            while (!outbox.empty()) {
                UdpMsg request;
                const char* why = "";
                const MemoryDatagram d = outbox.front();
                outbox.pop_front();
                if (!UdpMsg_Parse(d.bytes.data(), int32_t(d.bytes.size()), &request, &why) ||
                    request.type != UDP_MSG_SYNC_REQUEST)
                    continue;
                UdpMsg reply(UDP_MSG_SYNC_REPLY);
                reply.magic = PEER_MAGIC;
                reply.sequence = ++sequence;
                reply.random = request.random;
                Arrive(PeerPair::PORT_B, UdpMsg_Write(reply));
            }
        }
        net.inboxes.clear();
    }
    void Arrive(int fromPort, std::vector<uint8_t> bytes) {
        net.Deliver(MemoryDatagram{LoopbackAddress(fromPort), LoopbackAddress(PeerPair::PORT_A), std::move(bytes)});
        poll.Pump();
        // What a sends goes nowhere: the case speaks for the peer.
        net.inboxes[PeerPair::PORT_B].clear();
        net.inboxes[SERVER_PORT].clear();
    }
    void CheckWhatLeaves() {
        UdpProtocolEvent event;
        while (a.GetEvent(&event)) {
            if (event.type != UdpProtocolEvent::Input) continue;
            const GameInput& in = event.input;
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

GameInput Input(int32_t generation, int32_t frame, uint8_t bits) {
    GameInput input;
    input.init(&bits, 1);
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
        // The peer streaming six inputs, each message carrying what is not yet acknowledged, then
        // a quality report, its reply and a keep-alive.
        Script script;
        GameInput previous;
        previous.init(nullptr, 1);
        for (int32_t frame = 0; frame < 6; ++frame) {
            UdpMsg m(UDP_MSG_INPUT);
            m.start_frame = 0, m.input_size = 1, m.ack_generation = 0, m.ack_frame = frame - 1;
            GameInput reference;
            reference.init(nullptr, 1);
            int32_t bits = 0;
            for (int32_t f = 0; f <= frame; ++f) {
                const GameInput input = Input(0, f, uint8_t(f * 3));
                InputStream_WriteRecord(reference, input, m.bits, MAX_COMPRESSED_BITS - 1, &bits);
                reference = input;
            }
            m.num_bits = uint16_t(bits);
            script.Datagram(PEER_PATCHED, UdpMsg_Write(m)).Byte(LOCAL_INPUT, uint8_t(frame));
        }
        UdpMsg report(UDP_MSG_QUALITY_REPORT);
        report.frame_rate = 60, report.frame_delay = 2, report.ping = 900;
        UdpMsg reply(UDP_MSG_QUALITY_REPLY);
        reply.ping = 1000;
        script.Datagram(PEER_PATCHED, UdpMsg_Write(report)).Datagram(PEER_PATCHED, UdpMsg_Write(reply));
        script.Byte(CLOCK, 40).Datagram(PEER_PATCHED, UdpMsg_Write(UdpMsg(UDP_MSG_KEEP_ALIVE))).Byte(CLOCK, 60);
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
                session.poll.Pump();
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
            const uint16_t magic = PEER_MAGIC;
            const uint16_t sequence = ++session.sequence;
            datagram[5] = uint8_t(magic), datagram[6] = uint8_t(magic >> 8);
            datagram[7] = uint8_t(sequence), datagram[8] = uint8_t(sequence >> 8);
        }
        const int from = kind == RELAY ? SERVER_PORT : kind == STRANGER ? PeerPair::PORT_B + 7 : PeerPair::PORT_B;
        session.Arrive(from, std::move(datagram));
        session.CheckWhatLeaves();
    }
}
