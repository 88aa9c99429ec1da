// The http_ built-ins (http_get, http_get_file, http_post_string, http_request and the two
// cross-origin ones) and the header text http_request sends.
#pragma once

#include <cstdint>
#include <string>

struct HttpHeaderText {
    std::string text;        // "Key: value\r\n" per map entry, in the map's order
    int64_t bodyLimit = -1;  // the body size or the smallest Content-Length given, -1 when neither
    bool cookie = false;     // a Cookie key (any case) was given
};
// Builds the header text from a ds map (empty for a bad index). The body limit starts at bodySize
// (-1: none) and each Content-Length key (any case) lowers it to its value; a key spelt exactly
// "Content-Length" carries the limit so far. A key or value holding a line break is left out.
HttpHeaderText HttpRequest_BuildHeaders(int32_t map, int64_t bodySize);

void Http_RegisterBuiltins();
