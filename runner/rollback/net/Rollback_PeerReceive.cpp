// The receiving half of a peer endpoint: the delay a test may put on arrivals, the checks every
// datagram passes before anything in it is used, and the handler of each message type.
#include <algorithm>

#include "runner/rollback/net/Rollback_PeerProtocol.h"
#include "runner/rollback/engine/Rollback_Log.h"
#include "runner/rollback/net/Rollback_Net_Internal.h"

namespace {
// Far enough below the largest frame that a whole message's inputs cannot overflow it.
constexpr int32_t MAX_START_FRAME = INT32_MAX - MAX_COMPRESSED_BITS;
}  // namespace

// The send latency also delays arrivals, so a test slows both directions. The bytes are copied
// because they are read on a later poll, after this call has returned.
void UdpProtocol::OnMsg(const uint8_t* message, int32_t length) {
    if (m_sendLatency < 1) {
        DispatchMsg(message, length);
        return;
    }
    m_receiveDelay.push_back(DelayedMsg{Now() + LatencyDelay(), std::vector<uint8_t>(message, message + std::max(length, 0))});
}

// Checks run from the datagram's form to its sender to its order, and only then does a handler see
// it. The handler's answer decides whether the message counts as a sign of life.
void UdpProtocol::DispatchMsg(const uint8_t* bytes, int32_t length) {
    UdpMsg message;
    const char* why = "";
    if (!UdpMsg_Parse(bytes, length, &message, &why)) {
        RollbackLog("dropping a datagram of %d bytes from queue %d: %s.\n", length, m_queue, why);
        return;
    }
    // Only this endpoint writes its own magic: a datagram carrying it is one of ours sent back (a
    // peer that echoes), and taken as the peer's it would let the endpoint shake hands with itself
    // and play its own inputs as the peer's.
    if (message.magic == m_magicNumber) {
        RollbackLog("Ignoring a message from unknown endpoint (%d is this endpoint's own magic).\n", message.magic);
        return;
    }
    // Sync messages skip the next two checks because the peer's magic is learned only when the
    // handshake ends. Until then other types are refused, as the remote magic is still 0.
    const bool syncMessage = message.type == UDP_MSG_SYNC_REQUEST || message.type == UDP_MSG_SYNC_REPLY;
    if (!syncMessage) {
        if (message.magic != m_remoteMagicNumber) {
            LogMsg("recv rejecting", message);
            return;
        }
        // Despite its name, m_nextRecvSeq holds the last number taken. After 100, number 99 is
        // refused and 101 passes.
        if (!UdpProtocol_SequenceAccepted(m_nextRecvSeq, message.sequence)) {
            RollbackLog("dropping out of order packet (seq: %d, last seq:%d)\n", message.sequence, m_nextRecvSeq);
            return;
        }
    }
    m_nextRecvSeq = message.sequence;
    LogMsg("recv", message);
    bool accepted = false;
    switch (message.type) {
    case UDP_MSG_SYNC_REQUEST: accepted = OnSyncRequest(message); break;
    case UDP_MSG_SYNC_REPLY: accepted = OnSyncReply(message); break;
    case UDP_MSG_INPUT: accepted = OnInput(message); break;
    case UDP_MSG_QUALITY_REPORT: accepted = OnQualityReport(message); break;
    case UDP_MSG_QUALITY_REPLY: accepted = OnQualityReply(message); break;
    case UDP_MSG_KEEP_ALIVE: accepted = true; break;
    case UDP_MSG_INPUT_ACK:
        DiscardAckedOutput(message.ack_generation, message.ack_frame);
        accepted = true;
        break;
    default: break;
    }
    // A refused message does not refresh the receive time, so it cannot put off the silence notice
    // or the disconnect in PollRunning.
    if (!accepted) return;
    m_lastRecvTime = Now();
    if (m_disconnectNotifySent && m_state == Running) {
        QueueEvent(UdpProtocolEvent{UdpProtocolEvent::NetworkResumed});
        m_disconnectNotifySent = false;
    }
}

// Answers while Running too: the peer may still lack round trips after this side has finished, and
// would be stuck without replies.
bool UdpProtocol::OnSyncRequest(const UdpMsg& message) {
    if (m_state == Disconnected) {
        RollbackLog("Ignoring sync request as current_state is Disconnected.\n");
        return false;
    }
    if (m_remoteMagicNumber != 0 && message.magic != m_remoteMagicNumber) {
        RollbackLog("Ignoring sync request from unknown endpoint (%d != %d).\n", message.magic, m_remoteMagicNumber);
        return false;
    }
    UdpMsg reply(UDP_MSG_SYNC_REPLY);
    // The echoed number is what lets the peer match this reply to its latest request.
    reply.random = message.random;
    SendMsg(reply);
    // An own request sent before the peer was up may be lost. On the peer's first request the
    // timer is set back to 0, so the next poll can send again without waiting out the retry
    // interval.
    if (m_state == Syncing && !m_sync.peer_requested) {
        m_sync.peer_requested = true;
        m_syncRequestTime = 0;
    }
    return true;
}

bool UdpProtocol::OnSyncReply(const UdpMsg& message) {
    if (m_state != Syncing) {
        RollbackLog("Ignoring SyncReply while not synching.\n");
        // A late reply from the known peer changes nothing in the handshake but still counts as a
        // sign of life.
        return message.magic == m_remoteMagicNumber;
    }
    // A retry draws a new number, so a slow answer to an earlier request ends here and does not
    // use up a round trip.
    if (message.random != m_sync.random) {
        RollbackLog("sync reply %d != %d.  Keep looking...\n", int(message.random), int(m_sync.random));
        return false;
    }
    if (!m_connected) {
        QueueEvent(UdpProtocolEvent{UdpProtocolEvent::Connected});
        m_connected = true;
    }
    RollbackLog("Checking sync state (%d round trips remaining).\n", int(m_sync.roundtrips_remaining));
    // Five matching replies give Connected, then Synchronizing with counts 1 to 4, then
    // Synchronized. Each reply but the last sends the next request.
    if (--m_sync.roundtrips_remaining == 0) {
        RollbackLog("Synchronized!\n");
        QueueEvent(UdpProtocolEvent{UdpProtocolEvent::Synchronized});
        m_state = Running;
        // Makes frame 0 the next one expected.
        m_lastReceivedInput.frame = -1;
        // From here on only this magic gets past DispatchMsg for the other message types, and sync
        // requests from a different one are ignored.
        m_remoteMagicNumber = message.magic;
    } else {
        UdpProtocolEvent event{UdpProtocolEvent::Synchronizing};
        event.total = int32_t(NUM_SYNC_ROUND_TRIPS);
        event.count = int32_t(NUM_SYNC_ROUND_TRIPS - m_sync.roundtrips_remaining);
        QueueEvent(event);
        SendSyncRequest();
    }
    return true;
}

// Keeps the furthest news of each player. A higher generation replaces the frame even with a lower
// one; otherwise the frame only moves up, so a stored 50 stays 50 when 48 is told. Once a player
// is marked disconnected, the mark stays.
void UdpProtocol::MergePeerConnectStatus(const UdpMsg& message) {
    for (int32_t i = 0; i < UDP_MSG_MAX_PLAYERS; ++i) {
        ConnectStatus& stored = m_peerConnectStatus[i];
        const ConnectStatus& told = message.peer_connect_status[i];
        if (told.generation > stored.generation) {
            stored.generation = told.generation;
            stored.last_frame = told.last_frame;
        } else {
            stored.last_frame = std::max(stored.last_frame, told.last_frame);
        }
        stored.disconnected = stored.disconnected || told.disconnected;
    }
}

bool UdpProtocol::OnInput(const UdpMsg& message) {
    if (message.num_bits > 0) {
        // Refused before anything of it is used, so a bad message changes nothing.
        if (m_inputSize > 0 && message.input_size != m_inputSize) {
            RollbackLog("dropping input of %d bytes from queue %d: the session's inputs are %d bytes.\n",
                        int(message.input_size), m_queue, m_inputSize);
            return false;
        }
        // DecodeInputs sets the last frame to start_frame - 1 and counts up from there; the bounds
        // keep that at -1 or more and the count within range.
        if (message.start_frame < 0 || message.start_frame > MAX_START_FRAME) {
            RollbackLog("dropping input from queue %d starting at frame %d.\n", m_queue, message.start_frame);
            return false;
        }
        const bool sameGeneration = message.start_generation == m_lastReceivedInput.generation;
        // The reference input keeps its bytes: a size that changed within a generation would leave
        // bytes past the new size in every input decoded from it.
        if (sameGeneration && message.input_size != m_lastReceivedInput.size) {
            RollbackLog("dropping input of %d bytes from queue %d: its generation's inputs are %d bytes.\n",
                        int(message.input_size), m_queue, m_lastReceivedInput.size);
            return false;
        }
        // With frame 20 as the last received, a start at 21 or earlier is fine, but a start at 22
        // leaves out frame 21, whose changes the next record builds on.
        if (sameGeneration && message.start_frame > m_lastReceivedInput.frame + 1) {
            RollbackLog("dropping input from queue %d starting at frame %d, past the next expected %d.\n", m_queue,
                        message.start_frame, m_lastReceivedInput.frame + 1);
            return false;
        }
    }
    // The event only tells the owner; this endpoint's state does not change here. The connect
    // status in such a message is not merged.
    if (message.disconnect_requested) {
        if (m_state != Disconnected && !m_disconnectEventSent) {
            RollbackLog("Disconnecting endpoint on remote request.\n");
            QueueEvent(UdpProtocolEvent{UdpProtocolEvent::Disconnected});
            m_disconnectEventSent = true;
        }
    } else {
        MergePeerConnectStatus(message);
    }
    // A broken stream that gave no new input returns before its acknowledgement is used. A message
    // without bits goes straight on to the acknowledgement.
    if (message.num_bits > 0 && !DecodeInputs(message)) return false;
    DiscardAckedOutput(message.ack_generation, message.ack_frame);
    return true;
}

// Turns the records into one Input event per new frame. It relies on OnInput having checked size,
// start frame and gap first.
bool UdpProtocol::DecodeInputs(const UdpMsg& message) {
    m_lastReceivedInput.size = message.input_size;
    // Mirrors the sender, which also starts a generation from a freshly initialised input. Setting
    // the frame to one before the start makes the first record the next expected.
    if (message.start_generation != m_lastReceivedInput.generation) {
        m_lastReceivedInput.init(nullptr, message.input_size);
        m_lastReceivedInput.generation = message.start_generation;
        m_lastReceivedInput.frame = message.start_frame - 1;
    }
    InputStreamReader reader(message.bits, message.num_bits, message.input_size);
    bool anyNew = false;
    bool whole = true;
    for (int32_t current = message.start_frame; !reader.AtEnd(); ++current) {
        // Each record reads into a copy: one cut short or naming a bit past the input leaves the
        // last input as it was.
        GameInput decoded = m_lastReceivedInput;
        if (!reader.ReadRecord(&decoded)) {
            RollbackLog("dropping the rest of an input stream from queue %d: the record of frame %d is cut short or names a bit past the input.\n",
                        m_queue, current);
            whole = false;
            break;
        }
        // Resent frames must still be read to move the reader on, but are not queued twice. With
        // last frame 20 and a start at 18, records 18 to 20 are skipped and 21 is decoded against
        // 20, the base the sender used.
        if (current != m_lastReceivedInput.frame + 1) {
            RollbackLog("Skipping past frame:(%d, %d) current is (%d, %d).\n", message.start_generation, current,
                        m_lastReceivedInput.generation, m_lastReceivedInput.frame);
            continue;
        }
        decoded.frame = current;
        // Becomes the base for the next record, and its frame goes out as the acknowledgement in
        // the next input message.
        m_lastReceivedInput = decoded;
        UdpProtocolEvent event{UdpProtocolEvent::Input};
        event.input = decoded;
        QueueEvent(event);
        m_lastInputPacketTime = Now();
        anyNew = true;
        char described[320];
        decoded.desc(described, sizeof described, true);
        RollbackLog("Sending frame (%d, %d) to queue %d (%s).\n", decoded.generation, decoded.frame, m_queue, described);
    }
    // SetLocalFrameNumber measures the peer's progress from this time, so a message with only old
    // frames must not move it.
    if (anyNew) m_lastInputTime = Now();
    // A stream cut short after at least one new frame still counts as accepted; the sender resends
    // the rest because it is not acknowledged.
    return whole || anyNew;
}

bool UdpProtocol::OnQualityReport(const UdpMsg& message) {
    UdpMsg reply(UDP_MSG_QUALITY_REPLY);
    reply.ping = message.ping;
    SendMsg(reply);
    m_remoteFrameRate = message.frame_rate;
    m_remoteFrameDelay = message.frame_delay;
    return true;
}

bool UdpProtocol::OnQualityReply(const UdpMsg& message) {
    // The ping is our own clock value from the report, echoed back; the unsigned subtraction holds
    // across the clock's wrap.
    m_roundTripTime = int32_t(Now() - message.ping);
    return true;
}
