// What the site client's script files share beyond the globals they bind: the game's settings of
// the site (rookjam.ini), the refusal lines for hostile input, the one text cleaner every line of
// the client goes through, and the checked readers of replies from the network.
//
// The settings file "rookjam.ini" is read from the save area, else from beside the data file; all
// keys sit in its [site] section:
//   address        the site's base address, no trailing slash (its OAuth2 pages live below it)
//   leaderboards   the leaderboard API's base address, ending with a slash
//   redirect_port  the local redirect listener's port
//   client_id, client_secret, game_token   the game's credentials (empty unless given)
#pragma once

#include <cstdint>
#include <string>

#include "runner/runtime/kit/Script_Kit.h"

namespace rookjam_support {

// The site's public base address; its OAuth2 pages and the leaderboard API hang off it.
inline constexpr const char* DEFAULT_SITE = "https://rookjam.com";
inline constexpr const char* LEADERBOARDS_PATH = "/api/v4/leaderboards/";
inline constexpr double DEFAULT_REDIRECT_PORT = 8888;
inline constexpr const char* SETTINGS_FILE = "rookjam.ini";
inline constexpr const char* TOKEN_STORE_FILE = "rookjam_tokens.dat";

// Replies bigger than these are refused unread: a token reply is a few hundred bytes, a
// leaderboard page a few kilobytes.
inline constexpr int64_t MAX_TOKEN_REPLY = 16 * 1024;
inline constexpr int64_t MAX_LEADERBOARD_REPLY = 1024 * 1024;
// The most of one value a debug line shows: a reply's body (which the site may make endless) is cut
// there, never turned into text whole.
inline constexpr size_t DEBUG_VALUE_BYTES = 512;
// The most characters of a player's name the highscore screen shows on its line.
inline constexpr double SHOWN_NAME_CHARACTERS = 32;

// RookjamOAuth2State: the flow state held in rookjam_oauth2_state.
enum OAuth2State : int64_t {
    STATE_IDLE = 0,
    STATE_AUTHORIZING = 1,
    STATE_EXCHANGING = 2,
    STATE_AUTHORIZED = 3,
    STATE_REFRESHING = 4,
};

inline constexpr const char* OAUTH2_ERROR = "rookjam-oauth2-qns2: ";
inline constexpr const char* LEADERBOARDS_ERROR = "rookjam-leaderboards-qns2: ";

struct SiteSettings {
    std::string site;          // no trailing slash
    std::string leaderboards;  // ends with '/'
    double redirectPort = DEFAULT_REDIRECT_PORT;
    std::string clientId, clientSecret, gameToken;
    // Sign-in needs a client id; without one the game plays offline.
    bool Configured() const { return !clientId.empty(); }
};

// Reads the settings file (a missing file gives the defaults); a value that cannot be used is
// replaced by its default with a line saying so.
SiteSettings ReadSettings(ZKObjectBase* self, ZKObjectBase* other);

// "quennet:" + game_display_name + ":1.0.0.0", the User-Agent of every request to the site.
qn::Value UserAgent(ZKObjectBase* self, ZKObjectBase* other);
// The listener's address, as the authorisation and the code exchange name it:
// "http://localhost:" + the redirect port + "/".
qn::Value RedirectAddress(ZKObjectBase* self, ZKObjectBase* other);
// show_error(prefix + text, true): fatal outside a try block.
void Fatal(ZKObjectBase* self, ZKObjectBase* other, const char* prefix, const char* text);

// The text with every secret the client holds (client secret, tokens, authorisation code) cut out.
std::string Scrubbed(std::string text);
// Prints "rookjam: " and the scrubbed text, whatever the debug mode: refused input always says so.
void Refuse(ZKObjectBase* self, ZKObjectBase* other, const std::string& text);

// Undefined, or a global never given a value: what the libraries' "is undefined" tests take.
inline bool IsUndefined(const RValue& v) {
    const uint32_t kind = RValue_Kind(&v);
    return kind == VALUE_UNDEFINED || kind == VALUE_UNSET;
}

// function(): a global function called by name, as script code calls it.
qn::Value CallGlobal(const qn::GlobalLink& function, ZKObjectBase* self, ZKObjectBase* other);
// The debug logger, rookjam_debug (printed only in debug mode).
qn::Value DebugLogger();
template <typename... A>
void Debug(ZKObjectBase* self, ZKObjectBase* other, const A&... a) {
    qn::Value ignored;
    qn::CallMethod(DebugLogger(), self, other, ignored, a...);
}
// async_load[? key] of the event being handled.
qn::Value EventValue(ZKObjectBase* self, ZKObjectBase* other, const char* key);

// A library file's top-level code: each of its functions global under its own name. They may live
// in several sources, so each is found by its compiled name (qnl_Script_<name>).
void BindGlobalFunctions(std::initializer_list<const char*> names);

// An HTTP reply that one of the libraries sent the request for: the event's id, the request's
// record in the library's registry, and the reply's status and body.
struct LibraryReply {
    qn::Value id, record, httpStatus, status, body;
};
// Looks the event's id up in the library's registry (a ds_map global) through its lookup
// function. A missing registry is the library's fatal error (prefix + "Requests ds_map doesn't
// exist."); a reply that is not the library's is the debug line notOurs with the id. True when the
// reply is the library's.
bool FindLibraryReply(ZKObjectBase* self, ZKObjectBase* other, const qn::GlobalLink& registry,
                      const qn::GlobalLink& lookup, const char* prefix, const char* notOurs, LibraryReply* out);

// The global's value, or undefined while it does not exist (reading it would be an error): the
// tokens and the code come into being only when first received.
qn::Value GlobalOrUndefined(const qn::GlobalLink& global);

// The text of a string value; "" for any other kind.
std::string TextOf(const RValue& v);
// The text scrubbed (as Scrubbed), then cut to at most `bytes` bytes at a character's start with
// " ... (N bytes)" after it; the text scrubbed when it is no longer. A secret that straddles the cut
// is hidden before the cut, never shown in part.
std::string ScrubbedExcerpt(const std::string& text, size_t bytes);
// A string, or a real, 32- or 64-bit integer or bool.
bool IsText(const RValue& v);
bool IsNumber(const RValue& v);
// The struct (or instance) a value holds, null for anything else.
ZKObjectBase* StructOf(const RValue& v);

// json_parse of a reply's body, refusing instead of raising: false with the reason when the body
// is not text, longer than limit bytes, or not JSON.
bool ParseReply(ZKObjectBase* self, ZKObjectBase* other, const RValue& body, int64_t limit, qn::Value& out,
                std::string* why);

// The token store kept between runs (rookjam_tokens.dat in the save area, owner-only): Save writes
// the held tokens when there is a refresh token to resume with (and forgets the store otherwise),
// Restore reads them back into the client as a held token due for refresh, Forget deletes it. A
// store that cannot be read, or holds the wrong things, is left alone with a line.
void SaveTokenStore(ZKObjectBase* self, ZKObjectBase* other);
bool RestoreTokenStore(ZKObjectBase* self, ZKObjectBase* other);
void ForgetTokenStore(ZKObjectBase* self, ZKObjectBase* other);

}  // namespace rookjam_support
