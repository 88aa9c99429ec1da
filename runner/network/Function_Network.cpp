// The socket built-ins: sockets, servers and connects made, packets sent, timeouts and settings.
#include "runner/network/Network_Sockets.h"
#include "runner/network/Network_Sockets_Internal.h"
#include "runner/runtime/kit/Script_Kit_Constants.h"

namespace netsock {
namespace {

using namespace qn::builtin;

// Gives a new socket the index of its table slot as its id, and answers -1 for Bluetooth, a full
// table or a failed bind. The lock is held from the slot search to the table write, so no other
// holder of the lock sees a half-made entry.
int32_t CreateSocket(int32_t kind, bool bind, int32_t port) {
    SocketLock lock;
    if (kind == NET_KIND_BLUETOOTH) {
        Error_Report("Error: Bluetooth not yet implemented");
        return -1;
    }
    const int32_t index = AllocSlot();
    if (index < 0) {
        Error_Report("Cannot allocate any more sockets");
        return -1;
    }
    auto* s = new zkSocket(kind);
    s->id = index;
    s->receive.resize(65536);
    s->hasReceiveBuffer = true;
    // The table gets the socket before the bind is tried, so the failure path below can undo
    // everything from the index alone.
    g_table[index].socket = s;
    // Kinds 1, 4 and 5 use a datagram descriptor, which is opened here even without a bind.
    // Another kind, such as 0, gets a descriptor here only when a port is to be bound.
    const bool datagram = kind == 1 || kind == 4 || kind == 5;
    if (datagram || bind) s->fd = Net_NewSocket(datagram);
    // Kind 3 gets its descriptor but skips the bind, so its port argument has no effect here.
    if (bind && kind != 3 && Net_Bind(s->fd, port) != 0) {
        Release(index);
        return -1;
    }
    return index;
}

QN_BUILTIN_HANDLER(F_NetworkCreateSocket) { SetReal(result, CreateSocket(ReadInt32(args, 0), false, 0)); }

QN_BUILTIN_HANDLER(F_NetworkCreateSocketExt) {
    SetReal(result, CreateSocket(ReadInt32(args, 0), true, ReadInt32(args, 1)));
}

// Checks its arguments before it takes a slot, so a refused call leaves the table as it was. The
// client count may run from 1 up to and including NET_MAX_CLIENTS. The raw flag is what separates
// the two server built-ins.
int32_t CreateServer(int32_t kind, int32_t port, int32_t maxClients, bool raw) {
    SocketLock lock;
    if (maxClients > NET_MAX_CLIENTS) {
        Error_Report("Maximum number of clients for server must be less than %d on this platform", NET_MAX_CLIENTS);
        return -1;
    }
    if (maxClients < 1) {
        Error_Report("Maximum number of clients for server cannot be less than 1");
        return -1;
    }
    if (kind == NET_KIND_BLUETOOTH) {
        Error_Report("Error: Bluetooth not yet implemented");
        return -1;
    }
    if (kind == NET_KIND_WSS) {
        Error_Report("Error: WSS not yet implemented");
        return -1;
    }
    const int32_t index = AllocSlot();
    if (index < 0) {
        Error_Report("Cannot allocate anymore sockets");
        return -1;
    }
    auto* server = new zkServer;
    server->raw = raw;
    if (OpenServer(server, kind, port, maxClients) != 0) {
        // The server is not in the table yet, so it is deleted directly, and the slot from
        // AllocSlot is reset to a default Entry by hand.
        delete server;
        g_table[index] = Entry{};
        return -1;
    }
    server->id = index;
    // The listening socket carries the same id as its server, so one index stands for both.
    // OpenServer has to succeed first, since the listener is used here without a check.
    server->listener->id = index;
    g_table[index].server = server;
    return index;
}

QN_BUILTIN_HANDLER(F_NetworkCreateServer) {
    SetReal(result, CreateServer(ReadInt32(args, 0), ReadInt32(args, 1), ReadInt32(args, 2), false));
}
QN_BUILTIN_HANDLER(F_NetworkCreateServerRaw) {
    SetReal(result, CreateServer(ReadInt32(args, 0), ReadInt32(args, 1), ReadInt32(args, 2), true));
}

// The connect built-ins' shared body; async answers the id instead of 0.
void Connect(RValue* result, int32_t argc, RValue* args, bool handshake, bool async, bool checkCount) {
    // The failure answer is set first, so each early return below gives -1 without setting it
    // again.
    SetReal(result, -1);
    // Only network_connect asks for this check. Its row in NETWORK_ROWS has no Guarded wrapper,
    // unlike those of the other three connect built-ins, so it has to count its own arguments
    // before reading them.
    if (checkCount && argc != 3) {
        Error_Report("Illegal argument count");
        return;
    }
    const int32_t id = ReadInt32(args, 0);
    if (id < 0) {
        Error_Report("Illegal socket index");
        return;
    }
    SocketLock lock;
    zkSocket* s = SocketOf(id);
    if (s == nullptr) return;
    // The async mode is one setting for all connects, also changed by network_set_config. It is
    // switched on for this one call and then put back, so there must be no return between here and
    // the restore. The waiting built-ins don't switch it off: they connect in whatever mode is
    // set.
    const bool saved = Net_AsyncConnect();
    if (async) Net_SetAsyncConnect(true);
    const int32_t r = ConnectWrap(s, ReadString(args, 1), ReadInt32(args, 2), handshake);
    Net_SetAsyncConnect(saved);
    // With socket 7, an async connect answers 7 when ConnectWrap gives 0 or more and -1 otherwise.
    // The other form passes ConnectWrap's own number through.
    SetReal(result, async ? (r >= 0 ? id : -1) : r);
}

QN_BUILTIN_HANDLER(F_NetworkConnect) { Connect(result, argc, args, true, false, true); }
QN_BUILTIN_HANDLER(F_NetworkConnectAsync) { Connect(result, argc, args, true, true, false); }
QN_BUILTIN_HANDLER(F_NetworkConnectRaw) { Connect(result, argc, args, false, false, false); }
QN_BUILTIN_HANDLER(F_NetworkConnectRawAsync) { Connect(result, argc, args, false, true, false); }

QN_BUILTIN_HANDLER(F_NetworkSendPacket) {
    SetReal(result, -1);
    SocketLock lock;
    zkSocket* s = SocketOf(ReadInt32(args, 0));
    IBuffer* b = Buffer_Get(ReadInt32(args, 1));
    if (s == nullptr || b == nullptr) return;
    // The size is held between 0 and the buffer's m_size while still signed, and only then cast.
    // For an m_size of 100, a request for 250 sends 100 bytes and one for -5 sends 0; casting
    // first would turn -5 into a huge length. The other send built-ins bound their size in the
    // same way.
    const size_t size = size_t(std::clamp<int64_t>(ReadInt64(args, 2), 0, b->m_size));
    if (IsWsKind(s->kind)) {
        SetReal(result, double(SendWebSocket(s, b->m_data, size, true, false)));
        return;
    }
    SetReal(result, double(SendPacket(s, b->m_data, size)));
}

// Registered for three arguments, with the options as an optional fourth: the handler guards its
// own arguments, since a guard of four would read a missing fourth as undefined, a wrong type.
QN_BUILTIN_HANDLER(F_NetworkSendRaw) {
    SetReal(result, -1);
    // An undefined fourth argument gives no options, as a missing one does.
    const bool hasOptions = argc > 3 && RValue_Kind(&args[3]) != VALUE_UNDEFINED;
    const int32_t options = hasOptions ? ReadInt32(args, 3) : 0;
    // This has to come before the range check, which lets 3 through. After both checks the options
    // are 0, 1 or 2.
    if (options == 3) {
        Error_Report("network_send_raw() - Invalid combined use of network_send_binary and network_send_text");
        return;
    }
    if (options < 0 || options > 3) {
        Error_Report("network_send_raw() - Invalid 'options' parameter");
        return;
    }
    // Only the three required arguments are read through the padded copy. The options are read
    // from args itself, after argc has shown that a fourth argument exists.
    const PaddedArgs<3> given(argc, args);
    SocketLock lock;
    zkSocket* s = SocketOf(ReadInt32(given.Values(), 0));
    IBuffer* b = Buffer_Get(ReadInt32(given.Values(), 1));
    if (s == nullptr || b == nullptr) return;
    const size_t size = size_t(std::clamp<int64_t>(ReadInt64(given.Values(), 2), 0, b->m_size));
    if (IsWsKind(s->kind)) {
        // Only option 2 changes this call, so on a WebSocket options 0 and 1 send alike.
        SetReal(result, double(SendWebSocket(s, b->m_data, size, false, options == 2)));
        return;
    }
    // WebSocket kinds have returned by now. Any other socket accepts only option 0, so both 1 and
    // 2 are refused before the plain send.
    if (options == 1) {
        Error_Report("network_send_raw() - Invalid use of network_send_binary option with non-WebSocket socket");
        return;
    }
    if (options == 2) {
        Error_Report("network_send_raw() - Invalid use of network_send_text option with non-WebSocket socket");
        return;
    }
    SetReal(result, double(Net_Send(s->fd, b->m_data, size)));
}

QN_BUILTIN_HANDLER(F_NetworkSendBroadcast) {
    SetReal(result, -1);
    IBuffer* b = Buffer_Get(ReadInt32(args, 2));
    // A bad buffer is reported as an error, while an unknown socket further down just answers -1.
    if (b == nullptr) {
        Error_Report("Illegal Buffer ID");
        return;
    }
    SocketLock lock;
    zkSocket* s = SocketOf(ReadInt32(args, 0));
    if (s == nullptr) return;
    if (s->broadcastFd < 0) {
        s->broadcastFd = Net_NewSocket(true);
        const int one = 1;
        if (s->broadcastFd < 0 || setsockopt(s->broadcastFd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) return;
    }
    const size_t size = size_t(std::clamp<int64_t>(ReadInt64(args, 3), 0, b->m_size));
    const int r = Net_SendTo(s->broadcastFd, "255.255.255.255", ReadInt32(args, 1), b->m_data, size);
    // Net_SendTo answers 0 for success, which becomes the number of bytes sent; any other answer
    // is passed on as it is.
    SetReal(result, r == 0 ? double(size) : r);
}

// Shared body of the two UDP sends. A framed send goes through SendReliable or out as one framed
// datagram; a raw send copies the bytes unchanged into one datagram.
void SendUdp(RValue* result, RValue* args, bool framed) {
    SetReal(result, -1);
    SocketLock lock;
    const int32_t id = ReadInt32(args, 0);
    zkSocket* s = SocketOf(id);
    IBuffer* b = Buffer_Get(ReadInt32(args, 3));
    const char* host = ReadString(args, 1);
    if (s == nullptr || b == nullptr || host == nullptr) return;
    const size_t size = size_t(std::clamp<int64_t>(ReadInt64(args, 4), 0, b->m_size));
    const int32_t port = ReadInt32(args, 2);
    // Reliable delivery needs all three: a framed send, the flag set by network_set_config, and an
    // entry that is not a server. A raw send ignores the flag.
    if (framed && s->reliable && g_table[id].server == nullptr) {
        SetReal(result, double(SendReliable(s, id, host, port, b->m_data, size)));
        return;
    }
    const std::vector<uint8_t> datagram = framed ? Net_Frame(b->m_data, size) : std::vector<uint8_t>(b->m_data, b->m_data + size);
    const int r = SendDatagram(s, host, port, datagram.data(), datagram.size());
    // Counts the datagram as it was sent, so for a framed message this is the length after
    // Net_Frame and not the size the script asked for.
    SetReal(result, r < 0 ? r : double(datagram.size()));
}

QN_BUILTIN_HANDLER(F_NetworkSendUdp) { SendUdp(result, args, true); }
QN_BUILTIN_HANDLER(F_NetworkSendUdpRaw) { SendUdp(result, args, false); }

QN_BUILTIN_HANDLER(F_NetworkResolve) {
    SocketLock lock;
    SetString(result, Net_ResolveToText(ReadString(args, 0)).c_str());
}

QN_BUILTIN_HANDLER(F_NetworkDestroy) {
    FreeSocket(ReadInt32(args, 0));
    SetUndefined(result);
}

QN_BUILTIN_HANDLER(F_NetworkSetTimeout) {
    SetReal(result, 0);
    SocketLock lock;
    zkSocket* s = SocketOf(ReadInt32(args, 0));
    if (s == nullptr) return;
    // The timeouts are kept on the socket even when it has no descriptor yet; in that case nothing
    // is applied here and the answer stays 0.
    s->readTimeout = uint32_t(ReadInt32(args, 1));
    s->writeTimeout = uint32_t(ReadInt32(args, 2));
    if (s->fd < 0) return;
    // Splits milliseconds into whole seconds and microseconds: 2500 gives 2 s and 500 * 1000 =
    // 500000 us. A timeout of 0 makes both parts 0, which the socket options take as waiting
    // without limit.
    timeval read{time_t(s->readTimeout / 1000), suseconds_t((s->readTimeout % 1000) * 1000)};
    timeval write{time_t(s->writeTimeout / 1000), suseconds_t((s->writeTimeout % 1000) * 1000)};
    int r = setsockopt(s->fd, SOL_SOCKET, SO_RCVTIMEO, &read, sizeof read);
    // The write timeout is tried only if the read timeout was accepted, so the result is 0 only
    // when both were set.
    if (r == 0) r = setsockopt(s->fd, SOL_SOCKET, SO_SNDTIMEO, &write, sizeof write);
    SetReal(result, r);
}

// The options of network_set_config: the script constants, from the kit. From the third on, the
// second argument is a socket.
enum NetworkConfigOption : int32_t {
    NET_CONFIG_CONNECT_TIMEOUT = int32_t(qn::network_config_connect_timeout),
    NET_CONFIG_NON_BLOCKING = int32_t(qn::network_config_use_non_blocking_socket),
    NET_CONFIG_ENABLE_RELIABLE_UDP = int32_t(qn::network_config_enable_reliable_udp),
    NET_CONFIG_DISABLE_RELIABLE_UDP = int32_t(qn::network_config_disable_reliable_udp),
    NET_CONFIG_AVOID_TIME_WAIT = int32_t(qn::network_config_avoid_time_wait),
    NET_CONFIG_WEBSOCKET_PROTOCOL = int32_t(qn::network_config_websocket_protocol),
};

QN_BUILTIN_HANDLER(F_NetworkSetConfig) {
    SetReal(result, 0);
    SocketLock lock;
    const int32_t option = ReadInt32(args, 0);
    // Relies on the numeric order of the options: below this one the second argument is a time or
    // a flag, and id stays -1 so that it is not taken for a socket.
    const int32_t id = option >= NET_CONFIG_ENABLE_RELIABLE_UDP ? ReadInt32(args, 1) : -1;
    // The range is tested before the table is indexed, and the cases below touch an entry only
    // when this holds. For an unusable id they do nothing and answer 0.
    const bool usable = id >= 0 && id < NET_TABLE_SIZE && g_table[id].inUse;
    const bool server = usable && g_table[id].server != nullptr;
    switch (option) {
        case NET_CONFIG_CONNECT_TIMEOUT: Net_SetConnectTimeoutMs(ReadInt32(args, 1)); return;
        // Sets the same mode that Connect saves and restores, so it lasts for later connects of
        // every socket.
        case NET_CONFIG_NON_BLOCKING: Net_SetAsyncConnect(ReadBool(args, 1)); return;
        case NET_CONFIG_ENABLE_RELIABLE_UDP:
        case NET_CONFIG_DISABLE_RELIABLE_UDP:
            if (server) {
                Error_Report(option == NET_CONFIG_ENABLE_RELIABLE_UDP ? "unable to enable reliable UDP on a server it must be a socket"
                                         : "unable to disable reliable UDP on a server it must be a socket");
                return;
            }
            if (usable) g_table[id].socket->reliable = option == NET_CONFIG_ENABLE_RELIABLE_UDP;
            return;
        case NET_CONFIG_AVOID_TIME_WAIT:
            if (usable) {
                zkSocket* s = SocketOf(id);
                // Lingering on with a time of 0 makes close reset the connection at once, dropping
                // unsent data, and so the port skips the TIME_WAIT state.
                linger l{1, 0};
                const int r = s->fd >= 0 ? setsockopt(s->fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) : -1;
                if (r != 0) DebugConsole->Printf("Error (0x%08x): Could not set socket option\n", errno);
                SetReal(result, r);
            }
            return;
        case NET_CONFIG_WEBSOCKET_PROTOCOL:
            if (server) {
                Error_Report("unable to set WS Protocol on a server it must be a socket");
                return;
            }
            // A missing text clears the protocol to an empty string, since a std::string can't be
            // assigned from a null pointer.
            if (usable) g_table[id].socket->wsProtocol = ReadString(args, 2) != nullptr ? ReadString(args, 2) : "";
            return;
        default:
            Error_Report("network_set_config : unknown parameter");
            SetReal(result, -1);
    }
}

// The number given to Guarded or WithArgs matches how many arguments the handler reads, so change
// the two together. The handlers entered without either one check their arguments themselves.
constexpr BuiltinRow NETWORK_ROWS[] = {
    Guarded<1, F_NetworkCreateSocket>("network_create_socket", "kind -> real",
        "a new socket of a kind (network_socket_tcp and kin); its id (-1 when none)"),
    Guarded<2, F_NetworkCreateSocketExt>("network_create_socket_ext", "kind, port -> real",
        "a new socket of a kind bound to a port; its id (-1 when none)"),
    Guarded<3, F_NetworkCreateServer>("network_create_server", "kind, port, max_clients -> real",
        "a new server on a port whose messages are framed; its id (-1 when none)"),
    Guarded<3, F_NetworkCreateServerRaw>("network_create_server_raw", "kind, port, max_clients -> real",
        "a new server on a port passing bytes as they come; its id (-1 when none)"),
    {"network_connect", F_NetworkConnect, 3, "socket, host, port -> real",
     "connects a socket to a framed server and waits; 0 or more when it connected"},
    Guarded<3, F_NetworkConnectAsync>("network_connect_async", "socket, host, port -> real",
        "starts connecting a socket to a framed server; an async networking event follows"),
    Guarded<3, F_NetworkConnectRaw>("network_connect_raw", "socket, host, port -> real",
        "connects a socket to a host for raw bytes and waits; 0 or more when it connected"),
    Guarded<3, F_NetworkConnectRawAsync>("network_connect_raw_async", "socket, host, port -> real",
        "starts connecting a socket to a host for raw bytes; an async networking event follows"),
    Guarded<3, F_NetworkSendPacket>("network_send_packet", "socket, buffer, size -> real",
        "sends bytes of a buffer as one framed message; the bytes sent (below 0 on failure)"),
    {"network_send_raw", F_NetworkSendRaw, 3, "socket, buffer, size, [options] -> real",
     "sends bytes of a buffer as they are; the bytes sent (below 0 on failure)"},
    // Entered with a count of 3 although every call gives all four; compiled code relies on the row.
    {"network_send_broadcast", WithArgs<4, F_NetworkSendBroadcast>, 3, "socket, port, buffer, size -> real",
     "broadcasts bytes of a buffer to a port of the local network"},
    Guarded<5, F_NetworkSendUdp>("network_send_udp", "socket, host, port, buffer, size -> real",
        "sends bytes of a buffer to a host by UDP, framed"),
    Guarded<5, F_NetworkSendUdpRaw>("network_send_udp_raw", "socket, host, port, buffer, size -> real",
        "sends bytes of a buffer to a host by UDP, as they are"),
    Guarded<1, F_NetworkResolve>("network_resolve", "host -> string",
        "the IPv4 address of a host name (\"\" when it has none)"),
    Guarded<1, F_NetworkDestroy>("network_destroy", "socket -> none", "closes and frees a socket or server"),
    Guarded<3, F_NetworkSetTimeout>("network_set_timeout", "socket, read_ms, write_ms -> real",
        "sets how long a socket waits to read and write"),
    {"network_set_config", WithArgs<3, F_NetworkSetConfig>, -1, "option, value, [text] -> real",
     "sets a networking option (network_config_*)"},
};

}  // namespace
}  // namespace netsock

void Network_RegisterBuiltins() {
    // Every slot is emptied before scripts can call the built-ins. The entries are overwritten
    // without closing what they hold, so this belongs at startup, before any socket exists.
    for (netsock::Entry& e : netsock::g_table) e = netsock::Entry{};
    RegisterBuiltins(netsock::NETWORK_ROWS);
}
