/*
 * Runs one peer link: the handshake's requests, the outgoing inputs, the timers and the simulated
 * bad network. Outgoing messages pass through SendMsg into m_sendQueue, which PumpSendQueue
 * empties at once unless a test delay holds it. Inputs wait in m_pendingOutput and are resent from
 * the oldest until an acknowledgement lets DiscardAckedOutput drop them. OnLoopPoll does the timed
 * work according to m_state, so the owner must keep polling; Init has to come before Synchronize,
 * which does nothing on an unbound endpoint.
 */
#include "runner/rollback/net/Rollback_PeerProtocol.h"

#include <algorithm>
#include <arpa/inet.h>

#include "runner/rollback/engine/Rollback_Log.h"
#include "runner/rollback/net/Rollback_Net_Internal.h"

namespace {
// These intervals and the shutdown delay are in milliseconds of the rollback clock.
constexpr uint32_t SYNC_RETRY_INTERVAL = 2000;
constexpr uint32_t RUNNING_RETRY_INTERVAL = 200;
constexpr uint32_t KEEP_ALIVE_INTERVAL = 200;
constexpr uint32_t QUALITY_REPORT_INTERVAL = 1000;
constexpr uint32_t NETWORK_STATS_INTERVAL = 1000;
constexpr uint32_t SHUTDOWN_DELAY = 5000;
constexpr int32_t UDP_HEADER_OVERHEAD = 28;  // IP and UDP header bytes of every datagram

// Whether `interval` milliseconds have passed since `since`, across the clock's wrap.
bool Elapsed(uint32_t since, uint32_t interval, uint32_t now) { return now - since > interval; }
}  // namespace

// The subtraction wraps in 16 bits: after 65535, number 2 is 3 ahead and passes, while after 10,
// number 9 is 65535 ahead and is refused. A repeat of the last number has distance 0 and passes.
bool UdpProtocol_SequenceAccepted(uint16_t last, uint16_t received) { return uint16_t(received - last) <= 32768; }

UdpProtocol::UdpProtocol() : m_random(std::random_device{}()) {
    m_sendLatency = EnvInt("rollback_network_delay");
    m_oopPercent = EnvInt("rollback_oop_percent");
    m_lastReceivedInput.init(nullptr, 1);
    m_lastSentInput.init(nullptr, 1);
    m_lastAckedInput.init(nullptr, 1);
    // A peer's table starts at generation 0, where the backend's own starts at -1.
    std::fill_n(m_peerConnectStatus, UDP_MSG_MAX_PLAYERS, ConnectStatus{0, 0, -1});
}

// The poll holds a raw pointer to this endpoint from Init on, so it must be taken out before the
// object goes.
UdpProtocol::~UdpProtocol() {
    if (m_poll != nullptr) m_poll->Unregister(this);
}

uint32_t UdpProtocol::Now() const { return RollbackClock_Now(); }

bool UdpProtocol::Init(Udp* udp, Poll* poll, int32_t queue, const char* address, int port,
                       const ConnectStatus* localStatus, uint32_t connectionValue) {
    sockaddr_in peer{};
    if (address == nullptr || !Udp_Address(address, port, &peer) || peer.sin_addr.s_addr == 0) {
        RollbackLog("endpoint %d: \"%s\" port %d is no address to send to.\n", queue, address != nullptr ? address : "",
                    port);
        return false;
    }
    Init(udp, poll, queue, peer, localStatus, connectionValue);
    return true;
}

void UdpProtocol::Init(Udp* udp, Poll* poll, int32_t queue, const sockaddr_in& peer,
                       const ConnectStatus* localStatus, uint32_t connectionValue) {
    m_udp = udp;
    m_poll = poll;
    m_queue = queue;
    m_peerAddr = peer;
    m_localConnectStatus = localStatus;
    m_connectionValue = connectionValue;
    // Zero is drawn again because a remote magic of 0 means that no peer is known yet.
    do m_magicNumber = uint16_t(Random());
    while (m_magicNumber == 0);
    poll->RegisterLoop(this);
}

// Starts the handshake from its first round trip. The later requests come from OnSyncReply as
// answers arrive, or from OnLoopPoll when none does.
void UdpProtocol::Synchronize() {
    if (m_udp == nullptr) return;
    m_state = Syncing;
    m_sync.roundtrips_remaining = NUM_SYNC_ROUND_TRIPS;
    m_sync.peer_requested = false;
    SendSyncRequest();
}

bool UdpProtocol::HandlesMsg(const sockaddr_in& from, const uint8_t* message, int32_t length) const {
    if (m_udp == nullptr) return false;
    // Through a relay every endpoint's peer is the relay, which marks the sender in the first byte;
    // the address is checked either way, so no one else can speak for the peer.
    if (!Udp_SameAddress(from, m_peerAddr)) return false;
    if (m_connectionValue != 0) return length >= 1 && message[0] == uint8_t(m_queue);
    return true;
}

void UdpProtocol::SendInput(const GameInput& input) {
    if (m_udp == nullptr) return;
    // Before the handshake ends and after a disconnect the input is not queued, but a message
    // still goes out with the acknowledgement, the connect status and the disconnect flag.
    if (m_state == Running) {
        m_timesync.AdvanceFrame(input, m_localFrameAdvantage);
        m_pendingOutput.push_back(input);
    }
    SendPendingOutput();
}

// Sends the unacknowledged inputs again from the oldest on, as many as fit. With nothing pending
// it still sends a message of 0 bits, which serves as acknowledgement and status.
void UdpProtocol::SendPendingOutput() {
    UdpMsg message(UDP_MSG_INPUT);
    int32_t offset = 0;
    if (!m_pendingOutput.empty()) {
        const GameInput& first = m_pendingOutput.front();
        // The first record is built against the last input the peer acknowledged, not the last one
        // sent, so a lost message does no harm: the next one starts from a base the peer has.
        GameInput reference = m_lastAckedInput;
        ROLLBACK_ASSERT(reference.frame == -1 || reference.generation != first.generation ||
                        reference.frame + 1 == first.frame);
        // A new generation starts from a freshly initialised input. DecodeInputs does the same on
        // the other side, and the two must agree or the changes would apply to the wrong base.
        if (reference.generation != first.generation) reference.init(nullptr, first.size);
        message.start_generation = first.generation;
        message.start_frame = first.frame;
        message.input_size = uint8_t(first.size);
        // What does not fit in one message goes in a later one, once the peer acknowledges the rest.
        for (const GameInput& input : m_pendingOutput) {
            // The message has a single start_generation, so inputs of the next generation wait
            // until these are acknowledged or thrown away.
            if (input.generation != first.generation) break;
            if (!InputStream_WriteRecord(reference, input, message.bits, MAX_COMPRESSED_BITS - 1, &offset)) break;
            m_lastSentInput = input;
            reference = input;
        }
    }
    message.ack_generation = m_lastReceivedInput.generation;
    message.ack_frame = m_lastReceivedInput.frame;
    message.disconnect_requested = m_state == Disconnected;
    message.num_bits = uint16_t(offset);
    if (m_localConnectStatus != nullptr) std::copy_n(m_localConnectStatus, UDP_MSG_MAX_PLAYERS, message.peer_connect_status);
    else std::fill_n(message.peer_connect_status, UDP_MSG_MAX_PLAYERS, ConnectStatus{0, 0, 0});
    SendMsg(message);
}

// An acknowledgement covers everything up to its frame: (2, 10) drops (1, 50) and (2, 10) and
// stops at (2, 11). The last input dropped becomes the base for the next message's first record.
void UdpProtocol::DiscardAckedOutput(int32_t ackGeneration, int32_t ackFrame) {
    while (!m_pendingOutput.empty()) {
        const GameInput& oldest = m_pendingOutput.front();
        if (oldest.generation > ackGeneration || (oldest.generation == ackGeneration && oldest.frame > ackFrame)) break;
        RollbackLog("Throwing away acked pending output frame (%d, %d)\n", oldest.generation, oldest.frame);
        m_lastAckedInput = oldest;
        m_pendingOutput.pop_front();
    }
}

bool UdpProtocol::GetEvent(UdpProtocolEvent* out) {
    if (m_eventQueue.empty()) return false;
    *out = m_eventQueue.front();
    m_eventQueue.pop_front();
    return true;
}

void UdpProtocol::QueueEvent(const UdpProtocolEvent& event) {
    if (event.type == UdpProtocolEvent::Synchronized) RollbackLog("%s (event: Synchronized).\n", "Queuing event");
    m_eventQueue.push_back(event);
}

// The endpoint stays bound for five more seconds, during which input messages carry
// disconnect_requested to the peer. OnLoopPoll then lets go of the socket.
void UdpProtocol::Disconnect() {
    m_connected = false;
    m_state = Disconnected;
    m_shutdownTimeout = Now() + SHUTDOWN_DELAY;
}

// For a valid player the last frame is filled in even when the answer is false because the player
// has left. Outside the table *lastFrame is not touched.
bool UdpProtocol::GetPeerConnectStatus(int32_t player, int32_t* lastFrame) const {
    if (player < 0 || player >= UDP_MSG_MAX_PLAYERS) return false;
    *lastFrame = m_peerConnectStatus[player].last_frame;
    return !m_peerConnectStatus[player].disconnected;
}

void UdpProtocol::GetNetworkStats(UdpProtocolStats* out) const {
    out->send_queue_len = int32_t(m_pendingOutput.size());
    out->round_trip_time = m_roundTripTime;
    out->kbps_sent = m_kbpsSent;
    out->local_frame_advantage = m_localFrameAdvantage;
}

void UdpProtocol::SetLocalFrameNumber(int32_t localFrame, int32_t localFrameDelay) {
    m_localFrameDelay = localFrameDelay;
    // Until the peer's first input has arrived there is nothing to measure from, and the advantage
    // keeps its value.
    if (m_lastInputTime == 0) return;
    // In 64 bits: the round trip and the frame rate are the peer's word and may be anything.
    const int64_t half = m_roundTripTime / 2;
    // Estimates the frames the peer has run since its last input. With local frame 100, a round
    // trip of 100 ms, peer input 95 received 17 ms ago and 60 frames a second: 50 + 17 = 67 ms
    // gives 4 remote frames, half the trip gives 3, and the advantage is 100 + 3 - 4 - 95 = 4.
    const uint32_t sinceInput = uint32_t(half) + (Now() - m_lastInputTime);
    const uint32_t remoteFrames = uint32_t(uint64_t(sinceInput) * uint32_t(m_remoteFrameRate)) / 1000u;
    const int64_t advantage = int64_t(localFrame) + half * 60 / 1000 - int64_t(remoteFrames) - m_lastReceivedInput.frame;
    m_localFrameAdvantage = int32_t(std::clamp<int64_t>(advantage, INT32_MIN, INT32_MAX));
}

// Clears out old inputs that the new generation replaces. The generation number is compared with
// frame numbers: for generation 120, frame 119 of the old generation stays to be sent, while frame
// 120 and later ones are dropped. The walk ends at the first input already in the new generation.
void UdpProtocol::OnNewGeneration(int32_t generation) {
    RollbackLog("OnNewGeneration generation: %d.\n", generation);
    for (auto at = m_pendingOutput.begin(); at != m_pendingOutput.end();) {
        if (at->generation == generation) break;
        if (at->frame < generation) {
            ++at;
            continue;
        }
        RollbackLog("Throwing away old generation pending output frame (%d, %d)\n", at->generation, at->frame);
        at = m_pendingOutput.erase(at);
    }
}

// Spreads the simulated delay around the set latency: 30 ms gives 30 to 59 before scaling, 20 to
// 39 after. The latency is the divisor, so callers must check that it is above zero.
uint32_t UdpProtocol::LatencyDelay() {
    const uint32_t latency = uint32_t(m_sendLatency);
    return (latency + Random() % latency) * 2 / 3;
}

void UdpProtocol::SendSyncRequest() {
    // Each request draws a new number, so OnSyncReply accepts only the answer to the latest one.
    m_sync.random = Random() & 0xFFFF;
    m_syncRequestTime = Now();
    UdpMsg message(UDP_MSG_SYNC_REQUEST);
    message.random = m_sync.random;
    SendMsg(message);
}

// Takes the message by value because it stamps its own magic and sequence number on it. Queueing
// goes through PumpSendQueue even without a delay, which keeps datagrams in order.
void UdpProtocol::SendMsg(UdpMsg message) {
    LogMsg("send", message);
    m_packetsSent += 1;
    // The keep-alive in PollRunning counts from here, so any message sent puts it off.
    m_lastSendTime = Now();
    m_bytesSent += UdpMsg_Size(message);
    message.magic = m_magicNumber;
    // Wraps from 65535 to 0, which UdpProtocol_SequenceAccepted allows for.
    message.sequence = m_nextSendSeq++;
    m_sendQueue.push_back(QueueEntry{Now(), m_peerAddr, message});
    PumpSendQueue();
}

// Uses m_udp unchecked; PumpSendQueue tests it before both calls.
void UdpProtocol::SendDatagram(UdpMsg& message, const sockaddr_in& destination) {
    message.connection_value = m_connectionValue;
    message.queue = uint8_t(m_queue);
    const std::vector<uint8_t> bytes = UdpMsg_Write(message);
    m_udp->SendTo(bytes.data(), int32_t(bytes.size()), 0, destination);
}

void UdpProtocol::PumpSendQueue() {
    while (!m_sendQueue.empty() && m_udp != nullptr) {
        QueueEntry& entry = m_sendQueue.front();
        // A new delay is drawn at each look, and an entry not yet due holds back those behind it,
        // so latency alone does not reorder datagrams.
        if (m_sendLatency > 0 && Now() - entry.queue_time < LatencyDelay()) break;
        // Holds back one datagram at a time so that later ones overtake it. With no latency set
        // the hold is 0 to 999 ms; with 50 ms it is up to 1499.
        if (m_oopPercent > 0 && !m_oopPacket.held && int32_t(Random() % 100) < m_oopPercent) {
            const uint32_t delay = Random() % (uint32_t(std::max(m_sendLatency, 0)) * 10 + 1000);
            RollbackLog("creating rogue oop (seq: %d  delay: %d)\n", entry.msg.sequence, int(delay));
            m_oopPacket = {true, Now() + delay, entry.dest_addr, entry.msg};
        } else {
            ROLLBACK_ASSERT(entry.dest_addr.sin_addr.s_addr);
            SendDatagram(entry.msg, entry.dest_addr);
        }
        m_sendQueue.pop_front();
    }
    // The signed difference keeps the comparison right when the clock wraps between holding and
    // sending.
    if (m_oopPacket.held && m_udp != nullptr && int32_t(Now() - m_oopPacket.send_time) >= 0) {
        RollbackLog("sending rogue oop!");
        SendDatagram(m_oopPacket.msg, m_oopPacket.dest_addr);
        m_oopPacket.held = false;
    }
}

// Averages over the whole time since the first call, headers included. The first call only starts
// the clock. For example, 300 packets of 100 bytes in 10 seconds make 38400 bytes with headers,
// 3840 a second, stored as 3.
void UdpProtocol::UpdateNetworkStats() {
    const uint32_t now = Now();
    if (m_statsStartTime == 0) m_statsStartTime = now;
    const int64_t total = int64_t(m_bytesSent) + int64_t(m_packetsSent) * UDP_HEADER_OVERHEAD;
    const uint32_t elapsed = now - m_statsStartTime;
    const uint32_t seconds = elapsed / 1000;
    if (seconds == 0) return;
    m_kbpsSent = int32_t(total / seconds / 1024);
    RollbackLog("Network Stats -- Bandwidth: %.2f KBps   Packets Sent: %5d (%.2f pps)   KB Sent: %.2f    UDP Overhead: %.2f %%.\n",
                double(m_kbpsSent), m_packetsSent, double(m_packetsSent) * 1000.0 / double(elapsed),
                double(total) / 1024.0,
                m_bytesSent > 0 ? 100.0 * double(m_packetsSent * UDP_HEADER_OVERHEAD) / double(m_bytesSent) : 0.0);
}

bool UdpProtocol::OnLoopPoll() {
    if (m_udp == nullptr) return true;
    const uint32_t now = Now();
    // Delayed arrivals are handled in the order they came; the first one not yet due stops the
    // loop.
    while (!m_receiveDelay.empty() && int32_t(now - m_receiveDelay.front().due) >= 0) {
        const DelayedMsg due = std::move(m_receiveDelay.front());
        m_receiveDelay.pop_front();
        DispatchMsg(due.bytes.data(), int32_t(due.bytes.size()));
        if (m_udp == nullptr) return true;
    }
    PumpSendQueue();
    switch (m_state) {
    case Syncing:
        // OnSyncRequest sets the request time to 0 to bring this retry forward when the peer first
        // shows up.
        if (Elapsed(m_syncRequestTime, SYNC_RETRY_INTERVAL, now)) {
            RollbackLog("No luck syncing after %d ms... Re-queueing sync packet.\n", int(SYNC_RETRY_INTERVAL));
            SendSyncRequest();
        }
        break;
    case Synchronized: RollbackLog("Synchronized.\n"); break;
    case Running: PollRunning(now); break;
    case Disconnected:
        if (int32_t(now - m_shutdownTimeout) > 0) {
            RollbackLog("Shutting down udp connection.\n");
            // From here the endpoint is unbound: HandlesMsg refuses datagrams, and SendInput,
            // Synchronize and this poll do nothing.
            m_udp = nullptr;
            m_shutdownTimeout = 0;
        }
        break;
    }
    return true;
}

void UdpProtocol::PollRunning(uint32_t now) {
    // DecodeInputs moves this time on with each new input, so the resend starts when the peer's
    // inputs dry up, a sign that its side may be waiting for ours.
    if (m_lastInputPacketTime == 0 || Elapsed(m_lastInputPacketTime, RUNNING_RETRY_INTERVAL, now)) {
        RollbackLog("Haven't exchanged packets in a while (last received:%d  last sent:%d).  Resending.\n",
                    m_lastReceivedInput.frame, m_lastSentInput.frame);
        SendPendingOutput();
        m_lastInputPacketTime = now;
    }
    if (m_lastQualityReportTime == 0 || Elapsed(m_lastQualityReportTime, QUALITY_REPORT_INTERVAL, now)) {
        UdpMsg report(UDP_MSG_QUALITY_REPORT);
        report.frame_rate = int8_t(m_localFrameRate);
        report.frame_delay = int8_t(m_localFrameDelay);
        // The peer echoes this value unchanged, so the round trip is measured on our clock alone.
        report.ping = now;
        SendMsg(report);
        m_lastQualityReportTime = now;
    }
    if (m_lastNetworkStatsTime == 0 || Elapsed(m_lastNetworkStatsTime, NETWORK_STATS_INTERVAL, now)) {
        UpdateNetworkStats();
        m_lastNetworkStatsTime = now;
    }
    if (m_lastSendTime != 0 && Elapsed(m_lastSendTime, KEEP_ALIVE_INTERVAL, now)) {
        RollbackLog("Sending keep alive packet\n");
        SendMsg(UdpMsg(UDP_MSG_KEEP_ALIVE));
    }
    // Sent once per silence; DispatchMsg clears the flag when a message is accepted again. With a
    // timeout of 5000 and a notice after 750 the event reports 4250 ms left.
    if (m_disconnectTimeout != 0 && m_disconnectNotifyStart != 0 && !m_disconnectNotifySent &&
        Elapsed(m_lastRecvTime, m_disconnectNotifyStart, now)) {
        RollbackLog("Endpoint has stopped receiving packets for %d ms.  Sending notification.\n", int(m_disconnectNotifyStart));
        UdpProtocolEvent event;
        event.type = UdpProtocolEvent::NetworkInterrupted;
        event.disconnect_timeout = int32_t(m_disconnectTimeout - m_disconnectNotifyStart);
        QueueEvent(event);
        m_disconnectNotifySent = true;
    }
    // Only queues the event: the state stays Running until the owner calls Disconnect. OnInput
    // shares the flag, so silence and a remote request together give one event.
    if (m_disconnectTimeout != 0 && Elapsed(m_lastRecvTime, m_disconnectTimeout, now) && !m_disconnectEventSent) {
        RollbackLog("Endpoint has stopped receiving packets for %d ms.  Disconnecting.\n", int(m_disconnectTimeout));
        QueueEvent(UdpProtocolEvent{UdpProtocolEvent::Disconnected});
        m_disconnectEventSent = true;
    }
}

void UdpProtocol::LogMsg(const char* prefix, const UdpMsg& message) const {
    switch (message.type) {
    case UDP_MSG_SYNC_REQUEST: RollbackLog("%s sync-request (%d).\n", prefix, int(message.random)); break;
    case UDP_MSG_SYNC_REPLY: RollbackLog("%s sync-reply (%d).\n", prefix, int(message.random)); break;
    case UDP_MSG_INPUT:
        RollbackLog("%s game-compressed-input (%d, %d) (+ %d bits).\n", prefix, message.start_generation,
                    message.start_frame, int(message.num_bits));
        break;
    case UDP_MSG_QUALITY_REPORT: RollbackLog("%s quality report.\n", prefix); break;
    case UDP_MSG_QUALITY_REPLY: RollbackLog("%s quality reply.\n", prefix); break;
    case UDP_MSG_KEEP_ALIVE: RollbackLog("%s keep alive.\n", prefix); break;
    case UDP_MSG_INPUT_ACK: RollbackLog("%s input ack.\n", prefix); break;
    default: break;
    }
}
