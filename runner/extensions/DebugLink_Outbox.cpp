// The replies a debugger has not taken yet. A reply is pieces in order: runs of its built bytes
// and, at the places its read-backs left, their pixels. Main thread only, as the rest of the link.
//
// What Send keeps, and why the link's service can rely on it:
//   - it never waits: every send is MSG_DONTWAIT, and a socket that takes nothing ends the send,
//     to be taken up at the next service;
//   - a band of pixels is read back only once the band before has gone whole, and only while the
//     service has bytes and time left, so at most one band is held and a debugger that does not
//     read costs no read-back at all;
//   - m_since is when the socket last took a byte, or when a reply came to an empty outbox: the
//     link drops a debugger whose full outbox has been idle for its send wait.
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "runner/extensions/DebugLink_Internal.h"
#include "runner/runtime/support/Timing.h"

uint64_t DebugReply::Length() const {
    uint64_t length = bytes.size();
    for (const DebugPixelSpan& span : later) length += span.Bytes();
    return length;
}

void DebugOutbox::Add(DebugReply reply) {
    if (m_replies.empty()) m_since = Timing_GetMicroseconds();
    Waiting w;
    size_t from = 0;
    for (size_t i = 0; i < reply.later.size(); ++i) {
        const size_t at = reply.later[i].at;
        if (at > from) w.pieces.push_back({from, at, -1});
        w.pieces.push_back({at, at, int32_t(i)});
        from = at;
    }
    if (reply.bytes.size() > from) w.pieces.push_back({from, reply.bytes.size(), -1});
    w.kept = sizeof(Waiting) + reply.bytes.capacity() + reply.later.capacity() * sizeof(DebugPixelSpan) +
             w.pieces.capacity() * sizeof(Piece);
    w.reply = std::move(reply);
    m_held += w.kept;
    m_replies.push_back(std::move(w));
}

bool DebugOutbox::SendBytes(int fd, const uint8_t* bytes, size_t count, size_t* sent) {
    *sent = 0;
    while (*sent < count) {
        const ssize_t n = send(fd, bytes + *sent, count - *sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            *sent += size_t(n);
            m_since = Timing_GetMicroseconds();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

bool DebugOutbox::Send(int fd, DebugLinkStep& step) {
    while (!m_replies.empty()) {
        Waiting& w = m_replies.front();
        if (w.piece == w.pieces.size()) {
            m_held -= w.kept;
            m_replies.pop_front();
            continue;
        }
        const Piece& piece = w.pieces[w.piece];
        size_t sent = 0;
        if (piece.span < 0) {
            const size_t left = piece.to - piece.from - size_t(w.at);
            if (!SendBytes(fd, w.reply.bytes.data() + piece.from + w.at, left, &sent)) return false;
            w.at += sent;
            if (sent < left) return true;  // the socket is full
            ++w.piece, w.at = 0;
            continue;
        }
        const size_t bandBytes = m_band.size() * 4;
        if (m_bandSent < bandBytes) {
            const size_t left = bandBytes - m_bandSent;
            if (!SendBytes(fd, reinterpret_cast<const uint8_t*>(m_band.data()) + m_bandSent, left, &sent)) return false;
            m_bandSent += sent;
            if (sent < left) return true;
            continue;
        }
        const DebugPixelSource& source = w.reply.later[size_t(piece.span)].source;
        if (w.at >= uint64_t(source.height)) {
            ++w.piece, w.at = 0;
            continue;
        }
        if (step.Spent(Timing_GetMicroseconds())) return true;  // the next service reads on
        const uint64_t rowBytes = uint64_t(source.width) * 4;
        const int32_t rows = int32_t(std::min<uint64_t>(std::max<uint64_t>(DEBUG_PIXEL_BAND / rowBytes, 1),
                                                        uint64_t(source.height) - w.at));
        m_band.resize(size_t(source.width) * size_t(rows));
        Debug_ReadPixelRows(source, int32_t(w.at), rows, m_band.data());
        m_bandSent = 0;
        w.at += uint64_t(rows);
        step.bytes += uint64_t(rows) * rowBytes;
    }
    // Nothing waits: the band's memory goes until the next read-back.
    std::vector<uint32_t>().swap(m_band);
    m_bandSent = 0;
    return true;
}
