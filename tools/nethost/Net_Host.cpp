// qn_nethost: the network built-ins hosted as a game would use them, for the conformance suite on
// 127.0.0.1. At start it makes a raw server, a framed server (one client), a raw WebSocket server,
// a UDP socket and a UDP socket with reliable UDP on, and prints their ports as one JSON line. It
// then steps every millisecond: each networking event is printed as a JSON line (keys sorted, the
// payload in hex) and the data that servers' clients send is echoed back the way it came. Lines
// on standard input are commands: "connect PORT", "connect_async PORT", "send ID TEXT". It ends
// at the end of its input or after two minutes, with exit code 1 when a call reported an error.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "runner/library/async/Async_Request.h"
#include "runner/library/buffers/Buffer.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/network/Network_Floor.h"
#include "runner/network/Network_Sockets.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RValue_Text.h"
#include "runner/runtime/values/RefString.h"
#include "tools/common/Tool_CommandLine.h"

namespace {

// Drives the runtime's network built-ins by name through HostCall and reports what they do as
// lines of JSON. main registers the built-ins and installs HostEvent before it makes any server,
// then alternates between updating the network and reading standard input, whose lines go to
// Command. g_made keeps the ids made at the start and g_framedServers the connections of the
// framed server; HostEvent uses both to choose how, or whether, to echo. Output is flushed after
// each step, so a reader on a pipe need not wait for a full buffer.
int HostFreePort(bool udp) {
    const int fd = socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 here, which asks the system to pick a free one; getsockname then reads
    // back its choice.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    close(fd);
    return ntohs(a.sin_port);
}

// Finds the handler in the function table and calls it directly, passing null for the two
// parameters between the result and the argument count. A name that is not registered gives
// undefined instead of a failure.
RValue HostCall(const char* name, std::initializer_list<RValue> arguments) {
    int32_t id = -1;
    RValue result = RValue_MakeUndefined();
    if (!Function_FindId(name, &id)) return result;
    BuiltinHandler handler = nullptr;
    Function_GetRow(id, nullptr, &handler, nullptr);
    std::vector<RValue> args(arguments);
    handler(&result, nullptr, nullptr, int32_t(args.size()), args.data());
    return result;
}
RValue Real(double d) { return RValue_MakeReal(d); }

std::string HostText(const RValue& v) {
    // A string value with no text behind it takes the number path too, so the null pointer is not
    // read.
    if (RValue_Kind(&v) != VALUE_STRING || v.pRefString == nullptr || v.pRefString->text == nullptr) {
        std::ostringstream number;
        number << RValue_ToReal(&v);
        return number.str();
    }
    return v.pRefString->text;
}

std::map<std::string, int32_t> g_made;  // what the host made, by role
// Socket ids taken from the framed server's type 1 events, kept as doubles because that is how
// event fields arrive.
std::set<double> g_framedServers;

std::string JsonText(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 32 || c > 126) {
            char cell[8];
            std::snprintf(cell, sizeof cell, "\\u%04x", c);
            out += cell;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

void HostEvent(int32_t eventNumber, int32_t map) {
    if (eventNumber != ASYNC_EVENT_NETWORKING) return;
    // Each field is kept as finished JSON text for printing; numbers are also kept in reals for
    // the decisions below. The ordered map is what sorts the keys.
    std::map<std::string, std::string> fields;
    std::map<std::string, double> reals;
    {
        // The lock covers only the walk over the map. Everything needed is copied out, so printing
        // and the echo calls run after it is released.
        DsMutexGuard lock;
        CDS_Map* m = DsMap_Get(map);
        for (CDS_Map::Node* n = m != nullptr ? m->First() : nullptr; n != nullptr; n = m->Next(n)) {
            const std::string key = HostText(n->key);
            if (RValue_Kind(&n->value) == VALUE_STRING) {
                fields[key] = JsonText(HostText(n->value));
            } else {
                reals[key] = RValue_ToReal(&n->value);
                std::ostringstream number;
                number << reals[key];
                fields[key] = number.str();
            }
        }
    }
    std::string payload;
    if (reals.count("buffer") != 0) {
        IBuffer* b = Buffer_Get(int32_t(reals["buffer"]));
        if (b != nullptr) {
            char cell[4];
            for (int32_t i = 0; i < b->m_usedSize; ++i) {
                std::snprintf(cell, sizeof cell, "%02x", b->m_data[i]);
                payload += cell;
            }
            // Added as an ordinary field, so it takes its sorted place in the line. An event
            // without a buffer has no payload key.
            fields["payload"] = "\"" + payload + "\"";
        }
    }
    std::string line = "{";
    // The line starts as a single brace, so a size above 1 means a field is already there and a
    // comma is due. Values are JSON already; only the keys still need quoting.
    for (const auto& [key, value] : fields) line += (line.size() > 1 ? ", " : "") + JsonText(key) + ": " + value;
    std::printf("%s}\n", line.c_str());
    std::fflush(stdout);
    // Indexing reals adds a 0 for a missing key, which matches neither type tested here and cannot
    // alter the line already printed.
    if (reals["type"] == 1 && reals["id"] == g_made["framed"]) g_framedServers.insert(reals["socket"]);
    // Echo what a server's client sent, the way it came.
    if (reals["type"] != 3 || reals.count("buffer") == 0) return;
    const double id = reals["id"];
    // Data that arrives on the host's own two UDP sockets is printed but not echoed.
    const bool udp = id == g_made["udp"] || id == g_made["rudp"];
    if (udp) return;
    const double options = reals.count("message_type") != 0 ? reals["message_type"] : 0;
    // A framed connection gets its reply through the packet call. Others get a raw reply that
    // repeats the event's message_type, or 0 when it had none.
    if (g_framedServers.count(id) != 0)
        HostCall("network_send_packet", {Real(id), Real(reals["buffer"]), Real(reals["size"])});
    else
        HostCall("network_send_raw", {Real(id), Real(reals["buffer"]), Real(reals["size"]), Real(options)});
}

// Splits the line on white space and prints one result line for a known verb; an unknown verb
// prints nothing.
void Command(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "connect" || verb == "connect_async") {
        int port = 0;
        in >> port;
        const double socket = HostCall("network_create_socket", {Real(0)}).val;
        RValue host = RValue_MakeUndefined();
        RValue_InitString(&host, "127.0.0.1");
        const double r =
            HostCall(verb == "connect" ? "network_connect" : "network_connect_async", {Real(socket), host, Real(port)})
                .val;
        // Released only after the call that takes it as an argument has returned.
        RValue_Free(&host);
        std::printf("{\"command\": \"%s\", \"result\": %g, \"socket\": %g}\n", verb.c_str(), r, socket);
    } else if (verb == "send") {
        double id = 0;
        // Read with >>, so the text ends at the first white space: "send 3 ab cd" sends "ab".
        std::string text;
        in >> id >> text;
        const int32_t b = Buffer_Create(int32_t(text.size()), BUFFER_FIXED, 1);
        std::memcpy(Buffer_Get(b)->m_data, text.data(), text.size());
        const double r = HostCall("network_send_packet", {Real(id), Real(b), Real(double(text.size()))}).val;
        Buffer_Free(b);
        std::printf("{\"command\": \"send\", \"result\": %g}\n", r);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const tool::Usage usage{"",
                            "Hosts the network built-ins for the conformance suite on 127.0.0.1: prints its servers'\n"
                            "ports as one JSON line, then each networking event as a JSON line, echoing what clients\n"
                            "send. Lines on standard input are commands: \"connect PORT\", \"connect_async PORT\",\n"
                            "\"send ID TEXT\". Ends at the end of its input or after two minutes.\n"};
    if (const int answered = tool::AnswerConventions(argc, argv, usage); answered >= 0) return answered;
    if (!tool::Arguments(argc, argv).empty()) return tool::Refuse(argv[0], usage, "it takes no arguments");
    // Registration comes first because HostCall finds the built-ins by name.
    Buffer_RegisterBuiltins();
    Network_RegisterBuiltins();
    AsyncEvent_SetPerformer(HostEvent);
    const int raw = HostFreePort(false), framed = HostFreePort(false), ws = HostFreePort(false);
    const int udp = HostFreePort(true), rudp = HostFreePort(true);
    g_made["raw"] = int32_t(HostCall("network_create_server_raw", {Real(0), Real(raw), Real(4)}).val);
    g_made["framed"] = int32_t(HostCall("network_create_server", {Real(0), Real(framed), Real(1)}).val);
    g_made["ws"] = int32_t(HostCall("network_create_server_raw", {Real(6), Real(ws), Real(4)}).val);
    g_made["udp"] = int32_t(HostCall("network_create_socket_ext", {Real(1), Real(udp)}).val);
    g_made["rudp"] = int32_t(HostCall("network_create_socket_ext", {Real(1), Real(rudp)}).val);
    // Needs the id of the socket made just above, so it cannot move before that call.
    HostCall("network_set_config", {Real(2), Real(g_made["rudp"])});
    // The numbers are ports to connect to, except framed_id, which is the server's id as it
    // appears in events.
    std::printf("{\"raw\": %d, \"framed\": %d, \"ws\": %d, \"udp\": %d, \"rudp\": %d, \"framed_id\": %d}\n", raw,
                framed, ws, udp, rudp, g_made["framed"]);
    std::fflush(stdout);
    // A steady clock keeps the limit at two minutes even if the system time is changed.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    std::string pending;
    while (std::chrono::steady_clock::now() < end) {
        Network_Update();
        AsyncRequests_Poll();
        pollfd input{0, POLLIN, 0};
        // The 1 ms timeout also paces the loop; waiting input returns at once.
        if (poll(&input, 1, 1) == 1) {
            char chunk[512];
            const ssize_t n = read(0, chunk, sizeof chunk);
            if (n <= 0) break;
            pending.append(chunk, size_t(n));
            // A read may end in the middle of a command, so the rest stays in pending: "conn" and
            // then "ect 5000\n" still run as one line. The erase happens after Command has had its
            // copy.
            for (size_t at; (at = pending.find('\n')) != std::string::npos; pending.erase(0, at + 1))
                Command(pending.substr(0, at));
        }
    }
    // Both calls come before the error check, so an error reported while shutting down still
    // reaches the exit code.
    Network_Shutdown();
    AsyncRequests_Poll();
    // A script error the host's calls reported fails the suite through the exit code.
    if (Error_Occurred()) {
        std::fprintf(stderr, "qn_nethost: an error was reported: %s\n", Error_LastText());
        return 1;
    }
    return 0;
}
