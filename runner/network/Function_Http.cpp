// The http_ built-ins: each checks its URL, hands the request to the HTTP client and answers the
// request's id; the completions below turn a finished request into the async_load map of the HTTP
// event.
#include "runner/network/Function_Http.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <strings.h>

#include "runner/library/async/Async_Request.h"
#include "runner/library/buffers/Buffer.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/library/files/File_Area.h"
#include "runner/network/Http_Client.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/values/RValue_Text.h"
#include "runner/runtime/values/RefString.h"

namespace {
using namespace qn::builtin;

// The map every completion starts from.
int32_t ResultMap(ASYNC_REQ_CONTEXT* record) {
    // The completion that calls this adds its own keys and passes the map on through its out
    // parameter.
    const int32_t map = DsMap_CreateWith(0, nullptr);
    DsMap_AddReal(map, "id", record->m_id);
    DsMap_AddString(map, "url", record->m_url != nullptr ? record->m_url : "");
    return map;
}

// 0 when a body arrived, -1 when none did or the client cut the request short.
double BodyStatus(const ASYNC_REQ_CONTEXT* record) {
    return record->m_received > 0 && !HTTP_EndedByLimit(record) ? 0 : -1;
}

// The body as the map's "result" text, ending at its first zero byte. The data block itself
// becomes the string's text, cut to size when most of it is spare, so a large body is never copied.
void AddBodyText(int32_t map, ASYNC_REQ_CONTEXT* record) {
    HeldValue key, text;
    RValue_InitString(&key.value, "result");
    char* data = reinterpret_cast<char*>(record->m_data);
    // The received bytes need not end in a zero byte, so the scan is bounded by m_received. A body
    // that starts with a zero byte counts as empty, and its block then stays with the record.
    const size_t length = data != nullptr ? strnlen(data, size_t(record->m_received)) : 0;
    const size_t capacity = size_t(std::max(record->m_dataSize, 0));
    if (length == 0) {
        RValue_InitString(&text.value, "");
    } else {
        // Reallocates when there is no room for the terminator or when the spare space exceeds
        // both a quarter of the text and 65536 bytes. A text of 100000 bytes in a 200000-byte
        // block is cut to 100001; one of 1000 bytes in a 4096-byte block stays as it is.
        if (capacity <= length || capacity - length > std::max<size_t>(length / 4, 65536))
            data = static_cast<char*>(QN_REALLOC(data, length + 1));
        data[length] = '\0';
        RValue_InitOwnedString(&text.value, data, uint32_t(length));
        // The string owns the block now. Without clearing the pointer, the record would still
        // refer to memory that the string releases.
        record->m_data = nullptr;
        record->m_dataSize = 0;
    }
    DsMap_AddValue(map, &key.value, &text.value);
}

int32_t TextCompletion(ASYNC_REQ_CONTEXT* record, void*, int32_t* out) {
    const int32_t map = ResultMap(record);
    AddBodyText(map, record);
    DsMap_AddReal(map, "http_status", record->m_httpStatus);
    DsMap_AddReal(map, "response_headers", record->m_responseHeaders);
    DsMap_AddReal(map, "status", BodyStatus(record));
    *out = map;
    return ASYNC_EVENT_HTTP;
}

int32_t FileCompletion(ASYNC_REQ_CONTEXT* record, void* userData, int32_t* out) {
    // This is the copy of the mapped save path made by F_HttpGetFile; FreePath releases it, not
    // this function.
    const char* path = static_cast<const char*>(userData);
    // A body the client cut short is not written: a file already there stays as it was.
    const bool written = !HTTP_EndedByLimit(record) && File_WriteWholeFile(path, record->m_data, record->m_received);
    const int32_t map = ResultMap(record);
    DsMap_AddString(map, "result", path);
    DsMap_AddReal(map, "http_status", record->m_httpStatus);
    DsMap_AddReal(map, "response_headers", record->m_responseHeaders);
    // Here the status follows the file write rather than the byte count that BodyStatus looks at.
    DsMap_AddReal(map, "status", written ? 0 : -1);
    *out = map;
    return ASYNC_EVENT_HTTP;
}

// The response goes into the buffer at its position (a grow buffer grows to fit, others take what
// fits) and the position moves past it.
int32_t BufferCompletion(ASYNC_REQ_CONTEXT* record, void* userData, int32_t* out) {
    // The user data is the buffer's index cast to a pointer, not an address. The buffer is looked
    // up again here, and if it is gone the map's result is -1.
    const int32_t index = int32_t(reinterpret_cast<intptr_t>(userData));
    IBuffer* buffer = Buffer_Get(index);
    int64_t position = -1;
    if (buffer != nullptr) {
        position = IBuffer_CopyFromMemory(buffer, record->m_data, record->m_received, 0, record->m_received,
                                          buffer->m_position, true, buffer->m_type == BUFFER_WRAP, false);
        // A negative answer from the copy leaves the buffer's position where it was. The map's
        // result is the buffer's position after the attempt in either case.
        if (position >= 0) buffer->m_position = int32_t(position);
        position = buffer->m_position;
        // Gives back the use that F_HttpRequest counted when it started the request.
        if (--buffer->m_userCount < 0) DebugConsole->Printf("Decrementing buffer ref count to less than zero\n");
    }
    const int32_t map = ResultMap(record);
    DsMap_AddReal(map, "result", double(position));
    DsMap_AddReal(map, "http_status", record->m_httpStatus);
    DsMap_AddReal(map, "response_headers", record->m_responseHeaders);
    DsMap_AddReal(map, "contentLength", record->m_received);
    DsMap_AddReal(map, "sizeDownloaded", record->m_received);
    DsMap_AddReal(map, "status", BodyStatus(record));
    *out = map;
    return ASYNC_EVENT_HTTP;
}

void FreePath(ASYNC_REQ_CONTEXT* record) {
    // Cleanup callback for requests whose user data is a duplicated path. Clearing the pointer
    // keeps the record from holding a freed address.
    QN_FREE(record->m_userData);
    record->m_userData = nullptr;
}

// Every request-making built-in: error logging on, result -1 until a request is made.
void BeginRequest(RValue* result) {
    // Handlers call this before their early returns, so a script that gets no request sees -1
    // instead of an id.
    HttpClient_SetErrorLogging(true);
    SetReal(result, -1);
}

// The text form of a key or value (strings as they are).
std::string TextOf(const RValue* value) {
    // Returns a copy, so the text does not depend on the value afterwards. A string value without
    // a record or without text gives an empty string.
    if (RValue_Kind(value) == VALUE_STRING)
        return value->pRefString != nullptr && value->pRefString->text != nullptr ? value->pRefString->text : "";
    ScopedTextBuffer text;
    TextBuffer_AppendValue(text.Get(), value);
    return text.Text();
}

QN_BUILTIN_HANDLER(F_HttpGet) {
    const char* url = ReadString(args, 0);
    BeginRequest(result);
    SetReal(result, HTTP_Get(url, TextCompletion, nullptr, nullptr));
}

QN_BUILTIN_HANDLER(F_HttpGetFile) {
    const char* url = ReadString(args, 0);
    const char* name = ReadString(args, 1);
    BeginRequest(result);
    // The prefix test is case-sensitive and comes before any path work, so a rejected URL creates
    // no directory.
    if (url == nullptr || (std::strncmp(url, "http://", 7) != 0 && std::strncmp(url, "https://", 8) != 0)) return;
    const std::string path = LoadSave_MapSavePath(name);
    if (path.empty()) return;
    Directory_CreateForFile(path);
    // The path has to outlive this call, because FileCompletion reads it when the request
    // finishes; the local std::string is gone by then.
    char* userPath = String_Duplicate(path.c_str());
    const int32_t id = HTTP_Get(url, FileCompletion, FreePath, userPath);
    // No request was made, so the handler still owns the copy and frees it itself.
    if (id < 0) QN_FREE(userPath);
    SetReal(result, id);
}

QN_BUILTIN_HANDLER(F_HttpPostString) {
    const char* url = ReadString(args, 0);
    const char* body = ReadString(args, 1);
    BeginRequest(result);
    SetReal(result, HTTP_Post(url, body, TextCompletion, nullptr, nullptr));
}

QN_BUILTIN_HANDLER(F_HttpRequest) {
    const char* url = ReadString(args, 0);
    const char* method = ReadString(args, 1);
    const double mapIndex = RValue_ToReal(&args[2]);
    BeginRequest(result);
    if (url == nullptr || (std::strncmp(url, "http://", 7) != 0 && std::strncmp(url, "https://", 8) != 0)) return;
    // The range test comes before the cast because converting a NaN or an out-of-range double to
    // int32_t is undefined. Such values become -1, while 3.7 becomes 3.
    const int32_t map = mapIndex >= 0 && mapIndex < 2147483648.0 ? int32_t(mapIndex) : -1;
    const RValue& body = args[3];
    if (RValue_Kind(&body) == VALUE_STRING) {
        // A text body passes -1 as its size, meaning no limit from the body itself. An empty text
        // is handed to the client as null.
        const HttpHeaderText headers = HttpRequest_BuildHeaders(map, -1);
        const char* text = body.pRefString != nullptr ? body.pRefString->text : nullptr;
        const bool hasText = text != nullptr && text[0] != '\0';
        SetReal(result, HTTP_Request(url, method, headers.text.c_str(), hasText ? text : nullptr, -1, TextCompletion,
                                              nullptr, nullptr, headers.cookie));
        return;
    }
    const double bufferIndex = RValue_ToReal(&body);
    const int32_t index = bufferIndex >= 0 && bufferIndex < 2147483648.0 ? int32_t(bufferIndex) : -1;
    // Any body that is not a string is taken as a buffer index, with three outcomes: a buffer with
    // bytes is sent, an empty one collects the response, and without a buffer the request has no
    // body and the response arrives as text.
    IBuffer* buffer = Buffer_Get(index);
    if (buffer != nullptr && buffer->m_usedSize != 0) {
        // The buffer's bytes are the body, cut to the smallest Content-Length given.
        const HttpHeaderText headers = HttpRequest_BuildHeaders(map, buffer->m_usedSize);
        // With 100 bytes in the buffer, a Content-Length of 40 sends 40 bytes and one of 250 still
        // sends 100. A negative limit gives a count of 0.
        const int32_t count = int32_t(std::min<int64_t>(buffer->m_usedSize, std::max<int64_t>(headers.bodyLimit, 0)));
        SetReal(result, HTTP_Request(url, method, headers.text.c_str(), buffer->m_data, count, TextCompletion,
                                              nullptr, nullptr, headers.cookie));
        return;
    }
    const HttpHeaderText headers = HttpRequest_BuildHeaders(map, -1);
    if (buffer != nullptr) {
        // An empty buffer receives the response.
        ++buffer->m_userCount;
        // The use counted just above covers the time until BufferCompletion runs. The index
        // travels inside the pointer itself, so there is nothing to free and no cleanup callback
        // is passed.
        const int32_t id = HTTP_Request(url, method, headers.text.c_str(), nullptr, 0, BufferCompletion, nullptr,
                                        reinterpret_cast<void*>(intptr_t(index)), headers.cookie);
        // BufferCompletion will not run for a request that was never made, so the use is taken
        // back here.
        if (id < 0) --buffer->m_userCount;
        SetReal(result, id);
        return;
    }
    SetReal(result, HTTP_Request(url, method, headers.text.c_str(), nullptr, 0, TextCompletion, nullptr, nullptr,
                                          headers.cookie));
}

QN_BUILTIN_HANDLER(F_HttpGetRequestCrossorigin) { SetString(result, ""); }

QN_BUILTIN_HANDLER(F_HttpSetRequestCrossorigin) {}

}  // namespace

// Builds one "key: value" line for each map entry it keeps, and reports the body limit and whether
// a Cookie header was among them. If the index names no map, the text is empty and the limit is
// bodySize unchanged.
HttpHeaderText HttpRequest_BuildHeaders(int32_t map, int64_t bodySize) {
    HttpHeaderText out;
    out.bodyLimit = bodySize;
    // Held until the function returns, because the loop follows node pointers inside the map.
    DsMutexGuard lock;
    CDS_Map* headers = DsMap_Table().Get(map);
    if (headers == nullptr) return out;
    for (CDS_Map::Node* node = headers->First(); node != nullptr; node = headers->Next(node)) {
        const std::string key = TextOf(&node->key);
        std::string value = TextOf(&node->value);
        // A line break inside a key or value would add header lines of its own.
        if (key.find_first_of("\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos) {
            DebugConsole->Printf("http_request: header %s left out: it holds a line break\n", key.c_str());
            // Skipping here, ahead of the checks below, means a dropped header changes neither the
            // body limit nor the cookie flag.
            continue;
        }
        if (RValue_Kind(&node->key) == VALUE_STRING) {
            if (strcasecmp(key.c_str(), "Content-Length") == 0) {
                const int64_t limit = RValue_ToInt64(&node->value);
                // A negative limit means none is known yet, so the first value is taken as it is;
                // after that the smaller one wins. Starting from -1, 40 gives 40; starting from
                // 100, 250 leaves 100.
                out.bodyLimit = out.bodyLimit < 0 ? limit : std::min(out.bodyLimit, limit);
                // The line then carries the limit reached so far instead of the script's number:
                // 250 over a 100-byte buffer is sent as 100.
                if (key == "Content-Length") value = std::to_string(out.bodyLimit);
            }
            // The flag is passed to HTTP_Request beside the text; the Cookie line itself is still
            // added below.
            if (strcasecmp(key.c_str(), "Cookie") == 0) out.cookie = true;
        }
        out.text += key + ": " + value + "\r\n";
    }
    return out;
}

namespace {
// The number given to Guarded matches the arguments each handler reads. The two crossorigin
// handlers read none and are listed as plain rows.
constexpr BuiltinRow HTTP_ROWS[] = {
    Guarded<1, F_HttpGet>("http_get", "url -> real",
        "starts a GET request; an async HTTP event brings the answer; its request id"),
    Guarded<2, F_HttpGetFile>("http_get_file", "url, filename -> real",
        "starts downloading a URL into a file of the save area; an async HTTP event follows"),
    Guarded<2, F_HttpPostString>("http_post_string", "url, body -> real",
        "starts a POST request with a text body; an async HTTP event brings the answer"),
    Guarded<4, F_HttpRequest>("http_request", "url, method, headers, body -> real",
        "starts a request of any method with a map of headers and a text or buffer body"),
    {"http_get_request_crossorigin", F_HttpGetRequestCrossorigin, 0, "-> string",
     "\"\": a browser's cross-origin setting is no part of this runner"},
    {"http_set_request_crossorigin", F_HttpSetRequestCrossorigin, 1, "origin -> none",
     "does nothing: the game runs outside a browser"},
};
}  // namespace

void Http_RegisterBuiltins() { RegisterBuiltins(HTTP_ROWS); }
