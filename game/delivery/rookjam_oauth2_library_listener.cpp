// rookjam_oauth2_library, its redirect listener: a raw TCP server on the redirect port that waits
// for the browser's return from the site. The redirect carries the authorisation code and the state
// value the authorisation sent; when the state matches, the code is exchanged, the browser is sent
// on to the site's "authorized" page and the listener closes.
//
// What reaches the port is hostile input. The server listens on every interface (the only form
// the game's built-ins make) and closes other machines' connections as they come. Each accepted
// connection keeps the bytes it sent apart from the others' until its request's head is whole, so
// a redirect may come in several reads; a request past MAX_REQUEST_BYTES, or whose request line
// holds more than MAX_QUERY_PIECES parameters, is refused before anything splits it. Data events of
// sockets the listener did not accept are not its own and are left alone. A connection that sends
// no request within IDLE_LIMIT_MS is closed when the next one comes, and the oldest one is closed
// when the next would take the last free slot, so idle connections never lock the browser out.
// A request that is not the redirect, a redirect without a code or with a state that does not
// match, is refused with a line (and the HTTP 400) and the listener keeps waiting. The answer goes
// to the connection the request came on, which is the browser's even when it opened a spare
// connection first.
#include <algorithm>
#include <string>

#include "game/delivery/Rookjam_Support.h"

namespace rookjam_oauth2_listener {

using namespace rookjam_support;

QN_BUILTIN(network_create_server_raw);
QN_BUILTIN(network_send_raw);
QN_BUILTIN(network_destroy);
QN_BUILTIN(buffer_create);
QN_BUILTIN(buffer_write);
QN_BUILTIN(buffer_read);
QN_BUILTIN(buffer_get_size);
QN_BUILTIN(buffer_delete);
QN_BUILTIN(ds_list_find_value);
QN_BUILTIN(ds_list_size);
QN_BUILTIN(ds_list_destroy);
QN_BUILTIN(string);
QN_BUILTIN(string_byte_length);
QN_BUILTIN(string_copy);
QN_BUILTIN(string_delete);
QN_BUILTIN(string_pos);
QN_GLOBAL(rookjam_oauth2_localhost_server);
QN_GLOBAL(rookjam_oauth2_out_socket);
QN_GLOBAL(rookjam_oauth2_nonce);
QN_GLOBAL(rookjam_oauth2_auth_code);
QN_GLOBAL(rookjam_oauth2_state);
QN_GLOBAL(rookjam_oauth2_port);
QN_GLOBAL(rookjam_oauth2_site);
QN_GLOBAL(rookjam_oauth2_exchange_auth_code);
QN_GLOBAL(rookjam_oauth2_localhost_destroy);
QN_GLOBAL(string_parse);
QN_GLOBAL(string_trim);
QN_GLOBAL(rookjam_oauth2_connections);
QN_BUILTIN(ds_map_create);
QN_BUILTIN(ds_map_destroy);
QN_BUILTIN(ds_map_set);
QN_BUILTIN(ds_map_delete);
QN_BUILTIN(ds_map_find_value);
QN_BUILTIN(ds_map_keys_to_array);
QN_BUILTIN_VARIABLE(current_time);
QN_VARIABLE(request);
QN_VARIABLE(opened);

constexpr double NETWORK_SOCKET_TCP = 0;
constexpr double MAX_CLIENTS = 10;
constexpr double NONE = -1;
constexpr double EVENT_CONNECT = 1, EVENT_DISCONNECT = 2, EVENT_DATA = 3;
constexpr double BUFFER_FIXED = 0, BUFFER_STRING = 11, BUFFER_TEXT = 13;
// A browser's redirect is a few hundred bytes of head; the code and the state are two parameters.
constexpr size_t MAX_REQUEST_BYTES = 8192;
constexpr size_t MAX_QUERY_PIECES = 16;
constexpr double IDLE_LIMIT_MS = 10000;
// One of the server's slots stays free for the next connection (the runner refuses one past them).
constexpr double KEPT_CONNECTIONS = MAX_CLIENTS - 1;
constexpr double REQUEST_START_LENGTH = 11;  // "GET /?code="
constexpr double STATE_KEY_LENGTH = 6;       // "state="
constexpr double HTTP_VERSION_LENGTH = 9;    // " HTTP/1.1"
constexpr double STATE_VALUE_LENGTH = 64;
constexpr const char* REQUEST_START = "GET /?code=";
constexpr const char* REFUSAL = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n";

qn::Value Text(ZKObjectBase* self, ZKObjectBase* other, const qn::In& v) {
    qn::Value text;
    qn::Call(builtin_string, self, other, text, v);
    return text;
}

// The text's bytes into a fixed buffer of their size, the whole buffer sent: an HTTP answer ends
// with its head's empty line, with no terminator after it.
void SendText(ZKObjectBase* self, ZKObjectBase* other, const RValue& socket, const qn::Value& text) {
    qn::Value length, buffer, size, ignored;
    qn::Call(builtin_string_byte_length, self, other, length, text);
    qn::Call(builtin_buffer_create, self, other, buffer, length, BUFFER_FIXED, 1.0);
    qn::Call(builtin_buffer_write, self, other, ignored, buffer, BUFFER_TEXT, text);
    qn::Call(builtin_buffer_get_size, self, other, size, buffer);
    qn::Call(builtin_network_send_raw, self, other, ignored, socket, buffer, size);
    qn::Call(builtin_buffer_delete, self, other, ignored, buffer);
}

// ---- the accepted connections: socket -> {request: the bytes so far, opened: current_time} ----

// The map of the open listener; undefined before the first listener and -1 after one closed.
qn::Value Connections() { return GlobalOrUndefined(global_rookjam_oauth2_connections); }
bool ConnectionsKept() {
    const qn::Value map = Connections();
    return IsNumber(map) && RValue_ToReal(&map.Get()) >= 0;
}

qn::Value ConnectionOf(ZKObjectBase* self, ZKObjectBase* other, const RValue& socket) {
    qn::Value record;
    if (!ConnectionsKept()) return record;
    qn::Call(builtin_ds_map_find_value, self, other, record, Connections(), socket);
    return record;
}

void Forget(ZKObjectBase* self, ZKObjectBase* other, const RValue& socket) {
    qn::Value ignored;
    if (ConnectionsKept()) qn::Call(builtin_ds_map_delete, self, other, ignored, Connections(), socket);
}

void Close(ZKObjectBase* self, ZKObjectBase* other, const RValue& socket) {
    Forget(self, other, socket);
    qn::Value ignored;
    qn::Call(builtin_network_destroy, self, other, ignored, socket);
}

// Before a new connection is kept: the ones idle past the limit are closed, then the oldest when the
// new one would take the last free slot (so at most KEPT_CONNECTIONS are ever kept).
void MakeRoom(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value sockets;
    qn::Call(builtin_ds_map_keys_to_array, self, other, sockets, Connections());
    const double now = RValue_ToReal(&qn::BuiltIn(self, bvar_current_time).Get());
    int32_t kept = qn::ArrayLength(sockets);
    qn::Value oldest;
    double oldestOpened = 0;
    for (int32_t i = 0; i < qn::ArrayLength(sockets); ++i) {
        const qn::Value socket = qn::Element(sockets, i);
        const double opened = RValue_ToReal(&qn::Member(ConnectionOf(self, other, socket), var_opened).Get());
        if (now - opened > IDLE_LIMIT_MS) {
            Debug(self, other, qn::Value::String("Closed idle connection on socket "), socket);
            Close(self, other, socket);
            --kept;
        } else if (IsUndefined(oldest) || opened < oldestOpened) {
            oldest.Set(socket);
            oldestOpened = opened;
        }
    }
    if (kept >= KEPT_CONNECTIONS && !IsUndefined(oldest)) {
        Debug(self, other, qn::Value::String("Closed the oldest connection, on socket "), oldest);
        Close(self, other, oldest);
    }
}

void RefuseRequest(ZKObjectBase* self, ZKObjectBase* other, const RValue& socket, const std::string& why) {
    Refuse(self, other, "the redirect listener refused a request: " + why);
    SendText(self, other, socket, qn::Value::String(REFUSAL));
    Close(self, other, socket);
}

bool IsLoopback(const std::string& ip) { return ip.rfind("127.", 0) == 0; }

// An authorisation code as it may stand in a URL: printable, no space.
bool IsCode(const std::string& code) {
    if (code.empty()) return false;
    for (unsigned char c : code)
        if (c <= ' ' || c > '~') return false;
    return true;
}

QN_VALUE_SCRIPT_FUNCTION(rookjam_oauth2_localhost_create) {
    qn::Frame frame(__func__, self);
    frame.Line(2);
    const qn::Value port = qn::Global(global_rookjam_oauth2_port);
    if (qn::Less(qn::Global(global_rookjam_oauth2_localhost_server), 0.0)) {
        qn::Value server;
        qn::Call(builtin_network_create_server_raw, self, other, server, NETWORK_SOCKET_TCP, port, MAX_CLIENTS);
        qn::SetGlobal(global_rookjam_oauth2_localhost_server, server);
    }
    frame.Line(5);
    const qn::Value server = qn::Global(global_rookjam_oauth2_localhost_server);
    if (qn::Less(server, 0.0)) {
        Debug(self, other, qn::Add(qn::Value::String("Failed to create raw TCP server on port "), Text(self, other, port)));
        return qn::Value::Bool(false);
    }
    if (!ConnectionsKept()) {
        qn::Value connections;
        qn::Call(builtin_ds_map_create, self, other, connections);
        qn::SetGlobal(global_rookjam_oauth2_connections, connections);
    }
    frame.Line(9);
    Debug(self, other,
          qn::Add(qn::Add(qn::Add(qn::Value::String("Created server "), Text(self, other, server)),
                          qn::Value::String(" on port ")),
                  Text(self, other, port)));
    return qn::Value::Bool(true);
}

QN_SCRIPT_FUNCTION(rookjam_oauth2_localhost_destroy) {
    qn::Frame frame(__func__, self);
    frame.Line(2);
    const qn::Value server = qn::Global(global_rookjam_oauth2_localhost_server);
    if (!qn::GreaterEqual(server, 0.0)) return result;
    frame.Line(3);
    Debug(self, other, qn::Value::String("Destroying server"));
    qn::Value ignored;
    qn::Call(builtin_network_destroy, self, other, ignored, server);
    qn::SetGlobal(global_rookjam_oauth2_localhost_server, NONE);
    // Closing the server closed its connections.
    if (ConnectionsKept()) qn::Call(builtin_ds_map_destroy, self, other, ignored, Connections());
    qn::SetGlobal(global_rookjam_oauth2_connections, NONE);
    return result;
}

qn::Value Piece(ZKObjectBase* self, ZKObjectBase* other, const RValue& list, double index) {
    qn::Value piece;
    qn::Call(builtin_ds_list_find_value, self, other, piece, list, index);
    return piece;
}

// The state value of the redirect's second piece: "state=" cut off, " HTTP/1.1" and what follows
// the value's 64 characters dropped, white space trimmed.
qn::Value StateValue(ZKObjectBase* self, ZKObjectBase* other, const qn::Value& piece) {
    qn::Value text, at, cut;
    qn::Call(builtin_string_delete, self, other, text, piece, 1.0, STATE_KEY_LENGTH);
    qn::Call(builtin_string_pos, self, other, at, qn::Value::String(" HTTP/1.1"), text);
    if (qn::Greater(at, 0.0)) {
        qn::Call(builtin_string_delete, self, other, cut, text, at, HTTP_VERSION_LENGTH);
        text = std::move(cut);
    }
    qn::Call(builtin_string_copy, self, other, cut, text, 1.0, STATE_VALUE_LENGTH);
    qn::Value trimmed;
    qn::CallMethod(qn::Global(global_string_trim), self, other, trimmed, cut);
    return trimmed;
}

// The redirect's request line taken apart at every "&": the code from the first piece, the state
// from the second. An empty reason means it is the awaited redirect.
std::string CheckRedirect(ZKObjectBase* self, ZKObjectBase* other, const qn::Value& request, const RValue& parts,
                          qn::Value* code) {
    if (TextOf(request).rfind(REQUEST_START, 0) != 0) return "it is not the sign-in redirect";
    qn::Value count;
    qn::Call(builtin_ds_list_size, self, other, count, parts);
    const qn::Value second = qn::Less(count, 2.0) ? qn::Value::String("") : Piece(self, other, parts, 1.0);
    if (TextOf(second).rfind("state=", 0) != 0) return "it carries no state";
    if (!qn::Equal(StateValue(self, other, second), qn::Global(global_rookjam_oauth2_nonce)))
        return "Security failsafe triggered: its state does not match the sign-in's";
    qn::Call(builtin_string_delete, self, other, *code, Piece(self, other, parts, 0.0), 1.0, REQUEST_START_LENGTH);
    if (!IsCode(TextOf(*code))) return "it carries no usable code";
    if (!qn::Equal(qn::Global(global_rookjam_oauth2_state), double(STATE_AUTHORIZING)))
        return "no sign-in is waiting for it";
    return "";
}

// The redirect reached the listener with the right state: the code goes to the token endpoint and
// the browser on to the site's "authorized" page.
void AcceptRedirect(ZKObjectBase* self, ZKObjectBase* other, const RValue& socket, const qn::Value& code) {
    qn::SetGlobal(global_rookjam_oauth2_auth_code, code);
    Debug(self, other, qn::Value::String("Received authorization code"));
    qn::Value ignored;
    qn::CallMethod(qn::Global(global_rookjam_oauth2_exchange_auth_code), self, other, ignored);
    if (!qn::GreaterEqual(qn::Global(global_rookjam_oauth2_localhost_server), 0.0)) return;
    Debug(self, other, qn::Value::String("Sending raw HTTP response"));
    const qn::Value location = qn::Add(qn::Global(global_rookjam_oauth2_site), qn::Value::String("/oauth/authorized"));
    SendText(self, other, socket,
             qn::Add(qn::Add(qn::Value::String("HTTP/1.1 301 Moved Permanently\r\nLocation: "), location),
                     qn::Value::String("\r\n\r\n")));
}

// The request line of a whole head; false while the head is still coming.
bool RequestLine(const std::string& request, std::string* line) {
    const size_t end = request.find("\r\n\r\n") != std::string::npos ? request.find("\r\n\r\n") : request.find("\n\n");
    if (end == std::string::npos) return false;
    *line = request.substr(0, request.find('\n'));
    return true;
}

// The redirect's request line, checked and answered.
void OnRequest(ZKObjectBase* self, ZKObjectBase* other, const RValue& socket, const std::string& line) {
    if (size_t(std::count(line.begin(), line.end(), '&')) >= MAX_QUERY_PIECES) {
        RefuseRequest(self, other, socket, "its query has more than " + std::to_string(MAX_QUERY_PIECES) + " parameters");
        return;
    }
    const qn::Value request = qn::Value::String(line.c_str());
    qn::Value parts, ignored;
    qn::CallMethod(qn::Global(global_string_parse), self, other, parts, request, qn::Value::String("&"),
                   qn::Value::Bool(false));
    qn::Value code;
    const std::string refusal = CheckRedirect(self, other, request, parts, &code);
    if (refusal.empty()) AcceptRedirect(self, other, socket, code);
    else RefuseRequest(self, other, socket, refusal);
    qn::Call(builtin_ds_list_destroy, self, other, ignored, parts);
    if (refusal.empty()) qn::CallMethod(qn::Global(global_rookjam_oauth2_localhost_destroy), self, other, ignored);
}

// Bytes from an accepted connection, kept with what it sent before until the head is whole.
void OnData(ZKObjectBase* self, ZKObjectBase* other) {
    const qn::Value buffer = EventValue(self, other, "buffer");
    if (IsUndefined(buffer)) return;
    const qn::Value socket = EventValue(self, other, "id");
    const qn::Value record = ConnectionOf(self, other, socket);
    if (IsUndefined(record)) return;
    qn::SetGlobal(global_rookjam_oauth2_out_socket, socket);
    qn::Value received;
    qn::Call(builtin_buffer_read, self, other, received, buffer, BUFFER_STRING);
    const qn::Value request = qn::Add(qn::Member(record, var_request), received);
    if (TextOf(request).size() > MAX_REQUEST_BYTES) {
        RefuseRequest(self, other, socket, "it is larger than " + std::to_string(MAX_REQUEST_BYTES) + " bytes");
        return;
    }
    std::string line;
    if (!RequestLine(TextOf(request), &line)) {
        qn::SetMember(record, var_request, request);
        return;
    }
    Forget(self, other, socket);
    OnRequest(self, other, socket, line);
}

void OnConnect(ZKObjectBase* self, ZKObjectBase* other) {
    const qn::Value socket = EventValue(self, other, "socket");
    const std::string ip = TextOf(EventValue(self, other, "ip"));
    if (!IsLoopback(ip)) {
        Refuse(self, other, "the redirect listener closed a connection from " + ip + ": only this machine may sign in");
        qn::Value ignored;
        qn::Call(builtin_network_destroy, self, other, ignored, socket);
        return;
    }
    MakeRoom(self, other);
    qn::Value ignored;
    qn::Call(builtin_ds_map_set, self, other, ignored, Connections(), socket,
             qn::NewStruct({{var_request, qn::Value::String("")}, {var_opened, qn::BuiltIn(self, bvar_current_time)}}));
    qn::SetGlobal(global_rookjam_oauth2_out_socket, socket);
    Debug(self, other, qn::Value::String("New connection on socket "), socket);
}

// The asynchronous networking event's handler; it does nothing while no listener is open. A
// connection is the listener's when the event names its server.
QN_SCRIPT_FUNCTION(rookjam_oauth2_networking) {
    qn::Frame frame(__func__, self);
    frame.Line(2);
    const qn::Value server = qn::Global(global_rookjam_oauth2_localhost_server);
    if (!qn::GreaterEqual(server, 0.0)) return result;
    const qn::Value type = EventValue(self, other, "type");
    if (qn::Equal(type, EVENT_CONNECT) && qn::Equal(EventValue(self, other, "id"), server)) {
        frame.Line(3);
        OnConnect(self, other);
    } else if (qn::Equal(type, EVENT_DATA)) {
        frame.Line(8);
        OnData(self, other);
    } else if (qn::Equal(type, EVENT_DISCONNECT)) {
        Forget(self, other, EventValue(self, other, "socket"));
    }
    return result;
}

}  // namespace rookjam_oauth2_listener
