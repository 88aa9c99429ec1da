// What a WebSocket server sends a client of the game (network_connect_raw_async to a ws:// URL):
// a server on 127.0.0.1 answers the client's upgrade request, then sends the input's frames and
// ends the connection; the client is pumped and its messages taken as the socket layer takes them
// until it closes. The first byte's low bit sends the input itself as the whole answer instead, for
// the client's reading of the upgrade reply; the rest is the bytes sent.
#include <chrono>

#include "fuzz/support/Fuzz_Loopback.h"
#include "fuzz/support/Fuzz_Support.h"
#include "runner/network/Net_Frames.h"
#include "runner/network/Net_Socket.h"
#include "runner/network/Ws_Client.h"

namespace {

std::string g_sent;
bool g_raw = false;
FuzzLoopback* g_server = nullptr;

std::string Answer(const std::string& head) {
    if (g_raw) return g_sent;
    const WsUpgrade upgrade = Net_CheckUpgrade(reinterpret_cast<const uint8_t*>(head.data()), head.size());
    return upgrade.response + g_sent;
}

std::string Bytes(const std::vector<uint8_t>& frame) { return std::string(frame.begin(), frame.end()); }

// A server's frame: unmasked; one that is not final has a continuation after it.
std::string Frame(const std::string& payload, uint8_t opcode, bool final = true) {
    std::vector<uint8_t> frame = Net_EncodeWsFrame(reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), opcode);
    if (!final) frame[0] &= 0x7F;
    return Bytes(frame);
}

}  // namespace

void FuzzTarget_SetUp() {
    static FuzzLoopback server(Answer);
    g_server = &server;
}

void FuzzTarget_Seeds(FuzzSeeds& seeds) {
    const std::string text = "order 17 is ready";
    seeds.Add("text", std::string(1, '\0') + Frame(text, 1));
    seeds.Add("binary-126", std::string(1, '\0') + Frame(std::string(300, 'b'), 2));
    seeds.Add("fragments-ping-close",
              std::string(1, '\0') + Frame("order ", 1, false) + Frame("17", 9) + Frame("is ready", 0) + Frame("\x03\xe8", 8));
    seeds.Add("upgrade-reply", "\x01HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                               "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n" + Frame(text, 1));
    seeds.Add("refused", "\x01HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
}

void FuzzTarget_Run(const uint8_t* data, size_t size) {
    if (size == 0) return;
    g_raw = (data[0] & 1) != 0;
    g_sent.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    WebSocketURL url;
    url.host = "127.0.0.1";
    url.port = uint16_t(g_server->Port());
    url.path = "/orders";
    WebSocketClient client(1, url, "parcel");
    // The server ends every connection, so the client always ends; a client that does not is a
    // finding.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!client.IsClosed() && client.GetState() != 2) {
        if (std::chrono::steady_clock::now() > deadline) __builtin_trap();
        const uint8_t* bytes = nullptr;
        size_t length = 0;
        bool text = false;
        while (client.Receive(&bytes, &length, &text))
            if (length > NET_MAX_PACKET || (length > 0 && bytes == nullptr)) __builtin_trap();
        if (client.Fd() >= 0) Net_WaitReadable(client.Fd(), 50);
    }
}
