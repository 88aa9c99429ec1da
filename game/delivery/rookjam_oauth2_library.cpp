// rookjam_oauth2_library: the game's OAuth2 client for the Rookjam site, a set of global functions
// and globals named rookjam_*. It signs the player in with the authorisation-code flow through the
// system browser and a local redirect listener, keeps the access token fresh and tells its own HTTP
// replies from the game's others. objRookjam drives it.
//
// The script file is split over five sources: this one (the top-level code, set-up, the debug
// logger and the authorisation request), _tokens (the token requests, keep-alive and reset),
// _listener (the redirect listener), _http (the request registry and the reply handler) and
// _store (the token accessors, the string functions and the store kept between runs).
#include "game/delivery/Rookjam_Support.h"

namespace rookjam_oauth2_library {

using namespace rookjam_support;

QN_BUILTIN(ds_map_create);
QN_BUILTIN(show_debug_message);
QN_BUILTIN(string);
QN_BUILTIN(string_replace_all);
QN_BUILTIN(url_open);
QN_BUILTIN_VARIABLE(debug_mode);
QN_BUILTIN_VARIABLE(current_time);
QN_GLOBAL(rookjam_oauth2_state);
QN_GLOBAL(rookjam_oauth2_callback);
QN_GLOBAL(rookjam_oauth2_localhost_server);
QN_GLOBAL(rookjam_oauth2_scope);
QN_GLOBAL(rookjam_oauth2_nonce);
QN_GLOBAL(rookjam_oauth2_requests);
QN_GLOBAL(rookjam_oauth2_client_id);
QN_GLOBAL(rookjam_oauth2_client_secret);
QN_GLOBAL(rookjam_oauth2_expires);
QN_GLOBAL(rookjam_oauth2_site);
QN_GLOBAL(rookjam_oauth2_port);
QN_GLOBAL(rookjam_oauth2_enums);
QN_GLOBAL(rookjam_oauth2_macros);
QN_GLOBAL(rookjam_oauth2_globals);
QN_GLOBAL(rookjam_oauth2_localhost_create);
QN_GLOBAL(rookjam_nonce);
QN_GLOBAL(rookjam_string_random);

const qn::ConstString DEFAULT_SCOPE("me leaderboards");
const char* const SIGN_IN_BY_HAND_LINE = "rookjam-oauth2-qns2: To sign in, open this address in a browser: ";
constexpr double FLOW_TIME_LIMIT = 600000;  // ten minutes, for the browser step and the exchange
constexpr double STATE_VALUE_LENGTH = 64;
constexpr double NONE = -1;

QN_SCRIPT_FUNCTION(rookjam_oauth2_enums) {
    qn::Frame frame(__func__, self);
    return result;
}

// The library's constants: the site's address and the listener's port come from the game's
// settings.
QN_SCRIPT_FUNCTION(rookjam_oauth2_macros) {
    qn::Frame frame(__func__, self);
    frame.Line(2);
    const SiteSettings settings = ReadSettings(self, other);
    qn::SetGlobal(global_rookjam_oauth2_site, qn::Value::String(settings.site.c_str()));
    qn::SetGlobal(global_rookjam_oauth2_port, settings.redirectPort);
    return result;
}

QN_SCRIPT_FUNCTION(rookjam_oauth2_globals) {
    qn::Frame frame(__func__, self);
    frame.Line(2);
    qn::SetGlobal(global_rookjam_oauth2_state, qn::Value::Int64(STATE_IDLE));
    qn::SetGlobal(global_rookjam_oauth2_callback, NONE);
    qn::SetGlobal(global_rookjam_oauth2_localhost_server, NONE);
    qn::SetGlobal(global_rookjam_oauth2_scope, qn::Value::String(""));
    qn::SetGlobal(global_rookjam_oauth2_nonce, NONE);
    frame.Line(7);  // global.rookjam_oauth2_requests = ds_map_create();
    qn::Value requests;
    qn::Call(builtin_ds_map_create, self, other, requests);
    qn::SetGlobal(global_rookjam_oauth2_requests, requests);
    return result;
}

QN_SCRIPT_FUNCTION(rookjam_oauth2_init) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    CallGlobal(global_rookjam_oauth2_enums, self, other);
    CallGlobal(global_rookjam_oauth2_macros, self, other);
    CallGlobal(global_rookjam_oauth2_globals, self, other);
    frame.Line(5);
    if (arg.Count() == 0) {
        Fatal(self, other, OAUTH2_ERROR, "The Client ID and Client Secret arguments must be filled");
        return result;
    }
    frame.Line(8);
    qn::SetGlobal(global_rookjam_oauth2_client_id, arg[0]);
    qn::SetGlobal(global_rookjam_oauth2_client_secret, arg[1]);
    frame.Line(10);
    Debug(self, other, qn::Value::String("OAuth2 functionality initialized."));
    return result;
}

// string(value) as a debug line shows it: a text (a reply's body above all) is cut before it is
// used, anything else cut once it is text, so no value the site sends makes a line too long to print.
qn::Value DebugText(ZKObjectBase* self, ZKObjectBase* other, const RValue& value) {
    if (IsText(value)) return qn::Value::String(ScrubbedExcerpt(TextOf(value), DEBUG_VALUE_BYTES).c_str());
    qn::Value text;
    qn::Call(builtin_string, self, other, text, value);
    return qn::Value::String(ScrubbedExcerpt(TextOf(text), DEBUG_VALUE_BYTES).c_str());
}

// rookjam_debug(value, ...): one line for one value, else a numbered line per value; printed only
// in debug mode and never with a secret in it.
QN_VALUE_SCRIPT_FUNCTION(rookjam_debug) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    if (!qn::Truth(qn::BuiltIn(self, bvar_debug_mode))) return qn::Value(NONE);
    frame.Line(3);
    qn::Value text;
    if (arg.Count() == 1) {
        text = qn::Add(qn::Value::String("rookjam: "), DebugText(self, other, arg[0]));
    } else {
        text = qn::Value::String("rookjam:\n");
        for (int32_t i = 0; i < arg.Count(); ++i) {
            frame.Line(6);
            qn::Value index;
            qn::Call(builtin_string, self, other, index, double(i));
            const qn::Value value = DebugText(self, other, arg[i]);
            text = qn::Add(text, qn::Add(qn::Add(qn::Add(qn::Value::String("("), index), qn::Value::String(") ")),
                                         qn::Add(value, qn::Value::String("\n"))));
        }
    }
    frame.Line(9);
    qn::Value ignored;
    qn::Call(builtin_show_debug_message, self, other, ignored, qn::Value::String(Scrubbed(TextOf(text)).c_str()));
    return qn::Value();
}

// rookjam_nonce(): the state value of a new authorisation.
QN_VALUE_SCRIPT_FUNCTION(rookjam_nonce) {
    qn::Frame frame(__func__, self);
    frame.Line(2);
    qn::Value nonce;
    qn::CallMethod(qn::Global(global_rookjam_string_random), self, other, nonce, STATE_VALUE_LENGTH);
    return nonce;
}

// The authorisation page's address: the query's values go in as they stand, unencoded.
qn::Value AuthorizeAddress(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value clientId;
    qn::Call(builtin_string, self, other, clientId, qn::Global(global_rookjam_oauth2_client_id));
    const struct {
        const char* key;
        qn::Value value;
    } query[] = {
        {"?client_id=", std::move(clientId)},
        {"&redirect_uri=", RedirectAddress(self, other)},
        {"&response_type=", qn::Value::String("code")},
        {"&scope=", qn::Global(global_rookjam_oauth2_scope)},
        {"&state=", qn::Global(global_rookjam_oauth2_nonce)},
    };
    qn::Value address = qn::Add(qn::Global(global_rookjam_oauth2_site), qn::Value::String("/oauth/authorize"));
    for (const auto& q : query) address = qn::Add(qn::Add(address, qn::Value::String(q.key)), q.value);
    return address;
}

// rookjam_oauth2_authorize(callback, scope): opens the listener, sends the browser to the site's
// authorisation page and gives the whole browser flow ten minutes.
QN_SCRIPT_FUNCTION(rookjam_oauth2_authorize) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    if (!qn::Equal(qn::Global(global_rookjam_oauth2_state), double(STATE_IDLE))) {
        Fatal(self, other, OAUTH2_ERROR, "Cannot request access token again");
        return result;
    }
    frame.Line(5);
    if (!qn::Truth(CallGlobal(global_rookjam_oauth2_localhost_create, self, other))) {
        Fatal(self, other, OAUTH2_ERROR, "Localhost server could not be created");
        return result;
    }
    frame.Line(8);
    qn::SetGlobal(global_rookjam_oauth2_scope, arg.IsDefaulted(1) ? DEFAULT_SCOPE.Get() : arg[1]);
    frame.Line(9);
    qn::SetGlobal(global_rookjam_oauth2_nonce, CallGlobal(global_rookjam_nonce, self, other));
    frame.Line(10);
    const qn::Value address = AuthorizeAddress(self, other);
    qn::Value ignored;
    qn::Call(builtin_url_open, self, other, ignored, address);
    // The opener cannot tell whether a browser came up (one may refuse to start, or none be there),
    // so the address is also given on the console, in every build, to be opened by hand; the space
    // of the scope is escaped as a browser would escape it.
    qn::Value shown;
    qn::Call(builtin_string_replace_all, self, other, shown, address, qn::Value::String(" "), qn::Value::String("%20"));
    qn::Call(builtin_show_debug_message, self, other, ignored,
             qn::Add(qn::Value::String(SIGN_IN_BY_HAND_LINE), shown));
    frame.Line(11);
    qn::SetGlobal(global_rookjam_oauth2_callback, arg[0]);
    qn::SetGlobal(global_rookjam_oauth2_state, qn::Value::Int64(STATE_AUTHORIZING));
    qn::SetGlobal(global_rookjam_oauth2_expires, qn::Add(qn::BuiltIn(self, bvar_current_time), FLOW_TIME_LIMIT));
    return result;
}

QN_SCRIPT_FUNCTION(rookjam_oauth2_authenticated_user) {
    qn::Frame frame(__func__, self);
    return result;
}

// The file's top-level code: the library's functions made global under their own names (they live
// in this file and its four siblings).
QN_GLOBAL_SCRIPT_FUNCTION(rookjam_oauth2_library) {
    qn::Frame frame(__func__, self);
    frame.Line(1);
    BindGlobalFunctions({
        "rookjam_oauth2_init", "rookjam_oauth2_enums", "rookjam_oauth2_macros", "rookjam_oauth2_globals",
        "rookjam_oauth2_keepalive", "rookjam_oauth2_reset", "rookjam_oauth2_authorize",
        "rookjam_oauth2_exchange_auth_code", "rookjam_oauth2_refresh_access_token",
        "rookjam_oauth2_authenticated_user", "rookjam_oauth2_localhost_create", "rookjam_oauth2_localhost_destroy",
        "rookjam_oauth2_http", "rookjam_oauth2_networking", "rookjam_debug", "rookjam_get_game_api_token",
        "rookjam_set_game_api_token", "rookjam_isset_game_api_token", "rookjam_get_oauth2_access_token",
        "rookjam_set_oauth2_access_token", "rookjam_isset_oauth2_access_token", "rookjam_add_oauth2_request",
        "rookjam_get_oauth2_request", "rookjam_string_random", "rookjam_nonce", "string_parse", "string_trim",
    });
    return result;
}

}  // namespace rookjam_oauth2_library
