// HTTP replies from outside (http_get, http_get_file, http_request into a buffer): the input is the
// whole reply, status line, headers and body, sent by a server on 127.0.0.1 to a request the
// built-in made; the request is polled as the step polls it until its event, whose map and
// response headers are read. The first byte picks the built-in (mod 3); the rest is the reply.
// Every proxy variable points at the same server, so a redirect to any host comes back here.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/support/Fuzz_Loopback.h"
#include "fuzz/support/Fuzz_Support.h"
#include "runner/library/async/Async_Request.h"
#include "runner/library/buffers/Buffer.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/library/ds/Ds_Core.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/network/Function_Http.h"
#include "runner/network/Http_Client.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/values/RValue.h"
#include "runner/runtime/values/RefString.h"

namespace {

enum Way : uint8_t { TEXT, FILE_, BUFFER, WAYS };

std::string g_reply;
FuzzLoopback* g_server = nullptr;
bool g_delivered = false;

// The event's map and its response headers, read through as a game reads them; true for the final
// event (its status is not 1, which progress events carry).
bool Walk(int32_t map) {
    DsMutexGuard lock;
    CDS_Map* m = DsMap_Get(map);
    bool final = true;
    for (CDS_Map::Node* n = m != nullptr ? m->First() : nullptr; n != nullptr; n = m->Next(n)) {
        const char* key = RValue_Kind(&n->key) == VALUE_STRING ? n->key.pRefString->text : "";
        if (std::strcmp(key, "status") == 0) final = RValue_Kind(&n->value) != VALUE_REAL || n->value.val != 1;
        if (std::strcmp(key, "response_headers") != 0) continue;
        CDS_Map* headers = DsMap_Get(int32_t(n->value.val));
        for (CDS_Map::Node* h = headers != nullptr ? headers->First() : nullptr; h != nullptr; h = headers->Next(h)) {
            if (RValue_Kind(&h->value) != VALUE_STRING) __builtin_trap();
        }
    }
    return final;
}

void Performed(int32_t, int32_t map) {
    if (Walk(map)) g_delivered = true;
}

RValue Text(const std::string& text) {
    RValue v = RValue_MakeUndefined();
    RValue_InitString(&v, text.c_str());
    return v;
}

void Call(const char* name, std::vector<RValue> args) {
    RValue result = Fuzz_CallBuiltin(name, std::move(args));
    RValue_Free(&result);
}

void Request(uint8_t way, int32_t buffer) {
    const std::string url = g_server->Url("/reply");
    switch (way) {
        case TEXT: Call("http_get", {Text(url)}); break;
        case FILE_: Call("http_get_file", {Text(url), Text("reply.bin")}); break;
        default: Call("http_request", {Text(url), Text("GET"), RValue_MakeReal(-1), RValue_MakeReal(buffer)}); break;
    }
}

// Polls as the step does until the event came; bounded, in case the client hangs (a finding).
void WaitForEvent() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!g_delivered) {
        if (std::chrono::steady_clock::now() > deadline) __builtin_trap();
        AsyncRequests_Poll();
        if (!g_delivered) HttpClient_WaitForActivity(50);
    }
}

std::string Reply(const std::string& headers, const std::string& body) {
    return "HTTP/1.1 200 OK\r\n" + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

void FuzzTarget_SetUp() {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
    unsetenv("no_proxy"), unsetenv("NO_PROXY");
    static FuzzLoopback server([](const std::string&) { return g_reply; });
    g_server = &server;
    const std::string proxy = "http://127.0.0.1:" + std::to_string(server.Port());
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        setenv(name, proxy.c_str(), 1);
    Http_RegisterBuiltins();
    AsyncEvent_SetPerformer(Performed);
    HttpClient_SetTimeouts(5000, 5000);
}

void FuzzTarget_Seeds(FuzzSeeds& seeds) {
    const std::string json = "{ \"route\": \"north\", \"tips\": 12.5 }";
    seeds.Add("text", std::string(1, char(TEXT)) + Reply("Content-Type: application/json\r\nX-Parcel: 1\r\n", json));
    seeds.Add("file", std::string(1, char(FILE_)) + Reply("Set-Cookie: a=1\r\nSet-Cookie: b=2\r\n", std::string(300, 'f')));
    seeds.Add("buffer", std::string(1, char(BUFFER)) + Reply("", std::string("ab\0cd", 5)));
    seeds.Add("chunked", std::string(1, char(TEXT)) +
                             "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n1\r\n!\r\n0\r\n\r\n");
    seeds.Add("redirect", std::string(1, char(TEXT)) + "HTTP/1.1 302 Found\r\nLocation: /again\r\nContent-Length: 0\r\n\r\n");
    seeds.Add("missing", std::string(1, char(BUFFER)) + "HTTP/1.1 404 Not Found\r\nContent-Length: 8\r\n\r\nnot here");
    seeds.Add("until-close", std::string(1, char(FILE_)) + "HTTP/1.0 200 OK\r\nServer: qn\r\n\r\nall of it until the end");
}

void FuzzTarget_Run(const uint8_t* data, size_t size) {
    if (size == 0) return;
    g_reply.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    g_delivered = false;
    const int32_t buffer = Buffer_Create(16, BUFFER_GROW, 1);
    Request(data[0] % WAYS, buffer);
    WaitForEvent();
    Buffer_Free(buffer);
    Error_ResetForTest();
    Ds_ResetForTest();
    Fuzz_FreeObjects();
}
