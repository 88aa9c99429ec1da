// Reliable UDP: numbered datagrams resent until acknowledged, receipts kept per peer so that a
// datagram is delivered once.
#include "runner/network/Network_Sockets_Internal.h"

namespace netsock {

// Sends numbered datagrams and keeps each in g_resends until an acknowledgement names its number.
// On arrival RelyUnpack checks a datagram and RecordReceipt notes its number in the sender's ring,
// which also weeds out repeats. SendAck bundles the noted numbers, either when a ring fills or
// when RelyTick finds the peer due. RelyTick must be called regularly, since it also does the
// resending.
void QueueResend(uint32_t sequence, std::vector<uint8_t> datagram, const std::string& host, int32_t port,
                 int32_t socketId) {
    g_resends.push_back(RelyResend{sequence, std::move(datagram), host, port, socketId, NowMicros()});
}

// Fails with -1 when the socket id no longer names a socket, which makes RelyTick forget the
// datagram.
int RelySend(int32_t socketId, const std::string& host, int32_t port, const std::vector<uint8_t>& datagram) {
    zkSocket* s = SocketOf(socketId);
    if (s == nullptr) return -1;
    const int result = SendDatagram(s, host.c_str(), port, datagram.data(), datagram.size());
    return result < 0 ? result : int(datagram.size());
}

void SendAck(RelyPeer& peer) {
    if (peer.ring.Pending() == 0) return;
    const std::vector<uint32_t> numbers = peer.ring.TakePending();
    // Four bytes per number, so three receipts make a 12-byte body.
    std::vector<uint8_t> body(numbers.size() * 4);
    for (size_t i = 0; i < numbers.size(); ++i) Net_WriteU32(body.data() + 4 * i, numbers[i]);
    const uint32_t sequence = g_sequence++;
    std::vector<uint8_t> datagram = Rely_Build(RELY_ACK, sequence, body.data(), body.size());
    RelySend(peer.socketId, peer.address, peer.port, datagram);
    // An acknowledgement has its own number and is itself resent until acknowledged. The send
    // comes first because the move empties the datagram.
    QueueResend(sequence, std::move(datagram), peer.address, peer.port, peer.socketId);
    peer.lastAck = NowMicros();
}

bool RecordReceipt(int32_t socketId, const std::string& address, int32_t port, uint32_t sequence) {
    RelyPeer* peer = nullptr;
    for (RelyPeer& p : g_peers)
        if (p.address == address && p.port == port && p.socketId == socketId) peer = &p;
    if (peer == nullptr) {
        g_peers.push_back(RelyPeer{address, port, socketId, RelyRing{}, NowMicros()});
        peer = &g_peers.back();
    }
    bool full = false;
    if (!peer->ring.Record(sequence, &full)) {
        DebugConsole->Printf("Already received packet %d from %s:%d\n", int(sequence), address.c_str(), port);
        return false;
    }
    // A full ring is acknowledged at once instead of waiting for the tick.
    if (full) SendAck(*peer);
    return true;
}

// The payload offset of a reliable datagram, or -1 when nothing is delivered.
int64_t RelyUnpack(zkSocket* s, const uint8_t* d, size_t length) {
    if (!Rely_CheckWord(d, length)) {
        DebugConsole->Printf("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", s->peer.c_str(),
                             s->port);
        return -1;
    }
    const uint8_t type = d[4];
    // An unsequenced datagram has no number, so its payload starts at 8 and no receipt is kept.
    if (type == RELY_UNSEQUENCED) return 8;
    if ((type != RELY_DATA && type != RELY_ACK) || length < 12) {
        DebugConsole->Printf("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", s->peer.c_str(),
                             s->port);
        return -1;
    }
    if (!RecordReceipt(s->id, s->peer, s->port, Net_ReadU32(d + 8))) return -1;
    if (type == RELY_DATA) return 12;
    // The numbers start at 12: a length of 20 holds two, at 12 and 16. A tail under four bytes is
    // ignored.
    for (size_t at = 12; at + 4 <= length; at += 4) {
        const uint32_t acked = Net_ReadU32(d + at);
        auto it = std::find_if(g_resends.begin(), g_resends.end(), [&](const RelyResend& r) {
            return r.sequence == acked;
        });
        if (it != g_resends.end()) g_resends.erase(it);
    }
    return -1;
}

int64_t SendReliable(zkSocket* s, int32_t socketId, const char* host, int32_t port, const uint8_t* bytes,
                     size_t length) {
    const uint32_t sequence = g_sequence++;
    std::vector<uint8_t> datagram = Rely_Build(RELY_DATA, sequence, bytes, length);
    const int result = SendDatagram(s, host, port, datagram.data(), datagram.size());
    const int64_t sent = result < 0 ? result : int64_t(datagram.size());
    // Queued even when the first send failed, so the tick tries again.
    QueueResend(sequence, std::move(datagram), host, port, socketId);
    if (sent < 0) return sent;
    // The count excludes the 12-byte header: 112 sent returns 100, and an empty payload returns
    // -4.
    return sent > 12 ? sent - 12 : -4;
}

void RelyTick() {
    const int64_t now = NowMicros();
    for (RelyPeer& peer : g_peers)
        if (double(now - peer.lastAck) / 1000000.0 > RELY_ACK_SECONDS) SendAck(peer);
    // Fixed beforehand, so entries put back at the end are not visited twice.
    size_t due = g_resends.size();
    while (due-- > 0 && !g_resends.empty()) {
        RelyResend& oldest = g_resends.front();
        if (double(now - oldest.sent) / 1000000.0 <= RELY_RESEND_SECONDS) break;
        RelyResend node = std::move(oldest);
        g_resends.pop_front();
        // A failed resend drops the entry for good.
        if (RelySend(node.socketId, node.address, node.port, node.datagram) < 0) continue;
        node.sent = now;
        g_resends.push_back(std::move(node));
    }
}

}  // namespace netsock
