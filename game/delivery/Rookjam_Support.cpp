// The site client's shared helpers (Rookjam_Support.h): settings, scrubbed lines, checked replies.
#include "game/delivery/Rookjam_Support.h"

#include <algorithm>
#include <cmath>
#include <vector>


// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace rookjam_support {

QN_BUILTIN(ini_open);
QN_BUILTIN(ini_read_string);
QN_BUILTIN(ini_close);
QN_BUILTIN(show_debug_message);
QN_BUILTIN(json_parse);
QN_BUILTIN(show_error);
QN_BUILTIN(string);
QN_BUILTIN(ds_exists);
QN_BUILTIN(ds_map_size);
QN_BUILTIN(ds_map_find_value);
QN_BUILTIN_VARIABLE(game_display_name);
QN_BUILTIN_VARIABLE(async_load);
QN_GLOBAL(rookjam_debug);
QN_GLOBAL(rookjam_oauth2_port);
QN_GLOBAL(rookjam_oauth2_client_secret);
QN_GLOBAL(rookjam_oauth2_access_token);
QN_GLOBAL(rookjam_oauth2_refresh_token);
QN_GLOBAL(rookjam_oauth2_auth_code);
QN_GLOBAL(rookjam_game_api_token);

const qn::ConstString SECTION("site");
// The links are held, not the texts, so each scrub reads whatever the globals hold at that moment
// and a token received later is covered too. Scrubbed and ScrubbedExcerpt both walk this list: a
// new credential global is hidden only once it is added here.
const qn::GlobalLink* const SECRETS[] = {&global_rookjam_oauth2_client_secret, &global_rookjam_oauth2_access_token,
                                         &global_rookjam_oauth2_refresh_token, &global_rookjam_oauth2_auth_code,
                                         &global_rookjam_game_api_token};

namespace {

// Shorter texts are left alone: cutting out a one-letter "secret" would garble every line.
constexpr size_t MIN_SECRET_LENGTH = 4;
constexpr const char* HIDDEN = "[hidden]";
// Must stay the length of HIDDEN, since Scrubbed steps over the marker by this count.
constexpr size_t HIDDEN_LENGTH = 8;

// Reads from the ini file that is open at the time, so ReadSettings calls it only between ini_open
// and ini_close.
std::string ReadKey(ZKObjectBase* self, ZKObjectBase* other, const char* key, const char* fallback) {
    qn::Value value;
    qn::Call(builtin_ini_read_string, self, other, value, SECTION, qn::Value::String(key), qn::Value::String(fallback));
    return TextOf(value);
}

bool IsAddress(const std::string& text) { return text.rfind("https://", 0) == 0 || text.rfind("http://", 0) == 0; }

// Strips every slash at the end, not just one; a text of slashes alone becomes empty.
std::string WithoutTrailingSlashes(std::string text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

// A port as the settings give it: a whole number from 1 to 65535.
bool ReadPort(const std::string& text, double* port) {
    // Five digits are enough for 65535, and the cap keeps the sum below at 99999 or less however
    // long the setting is.
    if (text.empty() || text.size() > 5) return false;
    double value = 0;
    for (char c : text) {
        // Signs, spaces and decimal points fail here, while leading zeros pass: "00080" gives 80.
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    // "0" and "70000" get this far and are refused. The output is written only on success, so the
    // caller's default survives a bad text.
    if (value < 1 || value > 65535) return false;
    *port = value;
    return true;
}

}  // namespace

// Every key is read before the file is closed, and only then are the values checked. The site is
// settled before the leaderboards address, which may be built from it.
SiteSettings ReadSettings(ZKObjectBase* self, ZKObjectBase* other) {
    SiteSettings s;
    qn::Value ignored;
    qn::Call(builtin_ini_open, self, other, ignored, qn::Value::String(SETTINGS_FILE));
    s.site = WithoutTrailingSlashes(ReadKey(self, other, "address", DEFAULT_SITE));
    s.leaderboards = ReadKey(self, other, "leaderboards", "");
    const std::string port = ReadKey(self, other, "redirect_port", "");
    s.clientId = ReadKey(self, other, "client_id", "");
    s.clientSecret = ReadKey(self, other, "client_secret", "");
    s.gameToken = ReadKey(self, other, "game_token", "");
    qn::Call(builtin_ini_close, self, other, ignored);
    if (!IsAddress(s.site)) {
        Refuse(self, other, std::string("the site address in ") + SETTINGS_FILE + " is not an http or https address; using " +
                                DEFAULT_SITE);
        s.site = DEFAULT_SITE;
    }
    if (s.leaderboards.empty()) {
        // The path starts with a slash and the site has none at its end, so the two join with
        // exactly one.
        s.leaderboards = s.site + LEADERBOARDS_PATH;
    } else if (!IsAddress(s.leaderboards)) {
        Refuse(self, other, std::string("the leaderboards address in ") + SETTINGS_FILE +
                                " is not an http or https address; using the site's");
        s.leaderboards = s.site + LEADERBOARDS_PATH;
    } else if (s.leaderboards.back() != '/') {
        s.leaderboards += '/';
    }
    // An empty setting keeps the default port silently; a bad one keeps it with a line, because
    // ReadPort leaves the field alone when it fails.
    if (!port.empty() && !ReadPort(port, &s.redirectPort))
        Refuse(self, other, std::string("the redirect port in ") + SETTINGS_FILE + " is not a port; using 8888");
    return s;
}

qn::Value CallGlobal(const qn::GlobalLink& function, ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value result;
    qn::CallMethod(qn::Global(function), self, other, result);
    return result;
}

qn::Value DebugLogger() { return qn::Global(global_rookjam_debug); }

qn::Value EventValue(ZKObjectBase* self, ZKObjectBase* other, const char* key) {
    qn::Value value;
    qn::Call(builtin_ds_map_find_value, self, other, value, qn::BuiltIn(self, bvar_async_load), qn::Value::String(key));
    return value;
}

void BindGlobalFunctions(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        // The compiled function carries the prefix, while the global made below has the bare name
        // that scripts use. A name with no compiled script is skipped, and its global is left as
        // it was.
        const qn::CompiledFunction* compiled = qn::Kit_FindCompiled((std::string(QN_SCRIPT_PREFIX_TEXT) + name).c_str());
        if (compiled == nullptr || compiled->Script() == nullptr) continue;
        const qn::GlobalLink global(name);
        qn::DefineGlobalFunction(global, compiled->Script());
    }
}

// On false, only the id and perhaps the record have been set; the status fields and the body are
// read once the reply is known to be the library's.
bool FindLibraryReply(ZKObjectBase* self, ZKObjectBase* other, const qn::GlobalLink& registry,
                      const qn::GlobalLink& lookup, const char* prefix, const char* notOurs, LibraryReply* out) {
    constexpr double DS_TYPE_MAP = 1;
    out->id = EventValue(self, other, "id");
    const qn::Value requests = qn::Global(registry);
    qn::Value exists, size;
    if (!qn::Truth(qn::Call(builtin_ds_exists, self, other, exists, requests, DS_TYPE_MAP))) {
        // show_error can come back as an exception or return, so the function still ends here
        // rather than go on without a registry.
        Fatal(self, other, prefix, "Requests ds_map doesn't exist.");
        return false;
    }
    qn::Call(builtin_ds_map_size, self, other, size, requests);
    // With an empty registry the lookup is not called; the record keeps its initial undefined
    // value and takes the "not ours" path below.
    if (!qn::Equal(size, 0.0)) qn::CallMethod(qn::Global(lookup), self, other, out->record, out->id);
    if (IsUndefined(out->record)) {
        Debug(self, other, qn::Value::String(notOurs), out->id);
        return false;
    }
    out->httpStatus = EventValue(self, other, "http_status");
    out->status = EventValue(self, other, "status");
    out->body = EventValue(self, other, "result");
    return true;
}

qn::Value UserAgent(ZKObjectBase* self, ZKObjectBase*) {
    qn::Value agent = qn::Add(qn::Value::String("quennet:"), qn::BuiltIn(self, bvar_game_display_name));
    return qn::Add(agent, qn::Value::String(":1.0.0.0"));
}

// The port is turned into text first, because it is joined to strings on both sides.
qn::Value RedirectAddress(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value port;
    qn::Call(builtin_string, self, other, port, qn::Global(global_rookjam_oauth2_port));
    return qn::Add(qn::Add(qn::Value::String("http://localhost:"), port), qn::Value::String("/"));
}

void Fatal(ZKObjectBase* self, ZKObjectBase* other, const char* prefix, const char* text) {
    qn::Value ignored;
    qn::Call(builtin_show_error, self, other, ignored, qn::Value::String((std::string(prefix) + text).c_str()),
             qn::Value::Bool(true));
}

std::string Scrubbed(std::string text) {
    for (const qn::GlobalLink* link : SECRETS) {
        const std::string secret = TextOf(GlobalOrUndefined(*link));
        // This also skips globals that are unset or not strings, whose text is empty; an empty
        // search text would match at every position.
        if (secret.size() < MIN_SECRET_LENGTH) continue;
        // The search resumes after the marker, so a secret that occurs inside "[hidden]" cannot
        // match its own replacement for ever. With the secret "abcdef", "key=abcdef!" matches at
        // 4, becomes "key=[hidden]!" and is searched on from 12.
        for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + HIDDEN_LENGTH))
            text.replace(at, secret.size(), HIDDEN);
    }
    return text;
}

void Refuse(ZKObjectBase* self, ZKObjectBase* other, const std::string& text) {
    qn::Value ignored;
    qn::Call(builtin_show_debug_message, self, other, ignored, qn::Value::String(("rookjam: " + Scrubbed(text)).c_str()));
}

qn::Value GlobalOrUndefined(const qn::GlobalLink& global) {
    const RValue* slot = global.Slot();
    // A global can lack a slot or have one that was never given a value; both must be caught
    // before qn::Global reads it.
    if (slot == nullptr || RValue_Kind(slot) == VALUE_UNSET) return qn::Value();
    return qn::Global(global);
}

std::string TextOf(const RValue& v) { return std::string(qn::StringText(v)); }

std::string ScrubbedExcerpt(const std::string& text, size_t bytes) {
    if (text.size() <= bytes) return Scrubbed(text);
    // The head is scrubbed with room for any secret that begins before the cut.
    size_t longest = 0;
    for (const qn::GlobalLink* link : SECRETS) longest = std::max(longest, TextOf(GlobalOrUndefined(*link)).size());
    std::string head = Scrubbed(text.substr(0, bytes + longest));
    // Replacing a long secret with the shorter marker can leave the head below the limit, hence
    // the minimum. The cut then moves back while it points inside a character: if a two-byte
    // character starts at 9, a cut at 10 becomes 9.
    size_t cut = std::min(bytes, head.size());
    // Back to the start of a character: continuation bytes are 10xxxxxx.
    while (cut > 0 && cut < head.size() && (static_cast<unsigned char>(head[cut]) & 0xC0) == 0x80) --cut;
    // The count is the size of the whole original text, and this suffix comes on top of the byte
    // limit.
    return head.substr(0, cut) + " ... (" + std::to_string(text.size()) + " bytes)";
}

bool IsText(const RValue& v) { return RValue_Kind(&v) == VALUE_STRING; }

bool IsNumber(const RValue& v) {
    const uint32_t kind = RValue_Kind(&v);
    return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL;
}

// Only objects of the struct kind pass; an object of another kind gives null, just as a value
// holding no object does.
ZKObjectBase* StructOf(const RValue& v) {
    ZKObjectBase* object = qn::ObjectOf(v);
    return object != nullptr && object->ObjectKind() == OBJECT_KIND_STRUCT ? object : nullptr;
}

// The cheap checks come first, so an oversized body never reaches the parser. The reason is
// written only on failure and gives at most the body's length, not its content.
bool ParseReply(ZKObjectBase* self, ZKObjectBase* other, const RValue& body, int64_t limit, qn::Value& out,
                std::string* why) {
    if (!IsText(body)) {
        *why = "its body is not text";
        return false;
    }
    const int64_t length = int64_t(qn::StringText(body).size());
    // A body of exactly the limit is still parsed: with MAX_TOKEN_REPLY, 16384 bytes pass and
    // 16385 are refused.
    if (length > limit) {
        *why = "its body is too large (" + std::to_string(length) + " bytes)";
        return false;
    }
    try {
        // The guard lives just as long as the try block, so it is already gone when the handler
        // runs.
        qn::TryGuard guard;
        qn::Call(builtin_json_parse, self, other, out, body);
    } catch (const ScriptException&) {
        *why = "its body is not JSON";
        return false;
    }
    return true;
}

}  // namespace rookjam_support
