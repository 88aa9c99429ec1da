// rookjam_leaderboards_library: the Rookjam site's leaderboard client beside the OAuth2 client. It
// posts a score to a leaderboard and reads a leaderboard back, each request carrying the signed-in
// player's access token and the game's API token; its reply handler picks its own replies out of
// all the game's HTTP replies and hands the parsed body to the request's callback and the
// library-wide one. A reply whose body is too large or not JSON is refused with a line and calls
// nothing.
#include "game/delivery/Rookjam_Support.h"

namespace rookjam_leaderboards_library {

using namespace rookjam_support;

QN_BUILTIN(asset_get_index);
QN_BUILTIN(variable_global_exists);
QN_BUILTIN(ds_map_create);
QN_BUILTIN(ds_map_set);
QN_BUILTIN(ds_map_add);
QN_BUILTIN(ds_map_find_value);
QN_BUILTIN(ds_map_destroy);
QN_BUILTIN(ds_exists);
QN_BUILTIN(http_request);
QN_BUILTIN(json_stringify);
QN_BUILTIN(json_encode);
QN_BUILTIN(string);
QN_BUILTIN(floor);
QN_BUILTIN(is_real);
QN_BUILTIN(is_struct);
QN_BUILTIN(show_error);
QN_BUILTIN_VARIABLE(debug_mode);
QN_GLOBAL(rookjam_leaderboards_callback);
QN_GLOBAL(rookjam_leaderboards_requests);
QN_GLOBAL(rookjam_leaderboards_base);
QN_GLOBAL(rookjam_game_api_token);
QN_GLOBAL(rookjam_leaderboards_globals);
QN_GLOBAL(rookjam_leaderboards_macros);
QN_GLOBAL(rookjam_add_leaderboards_request);
QN_GLOBAL(rookjam_get_leaderboards_request);
QN_GLOBAL(rookjam_isset_oauth2_access_token);
QN_GLOBAL(rookjam_get_oauth2_access_token);
QN_GLOBAL(rookjam_isset_game_api_token);
QN_GLOBAL(rookjam_get_game_api_token);

// Marks "not set" for both the library-wide callback and the game's API token; CallBacks compares
// against it before calling, so a real callback must never equal -1.
constexpr double NONE = -1;
// The kind passed to ds_exists, which needs it because an id number alone does not tell a map from
// a list or a grid.
constexpr double DS_TYPE_MAP = 1;
// An HTTP event carries this status while the body is still arriving; a negative status is an
// error and 0 means the request has finished.
constexpr double STATUS_DOWNLOADING = 1;

// ds_map_set writes over an existing key, so setting the same key twice keeps the later value,
// unlike the ds_map_add used to file requests.
void MapSet(ZKObjectBase* self, ZKObjectBase* other, const RValue& map, const char* key, const qn::In& value) {
    qn::Value ignored;
    qn::Call(builtin_ds_map_set, self, other, ignored, map, qn::Value::String(key), value);
}

// Puts the shared state in its starting condition: no library-wide callback and an empty map from
// request id to request record. It overwrites the callback, so init has to run it before storing
// the caller's.
QN_SCRIPT_FUNCTION(rookjam_leaderboards_globals) {
    qn::Frame frame(__func__, self);
    frame.Line(2);  // global.rookjam_leaderboards_callback = -1; global.rookjam_leaderboards_requests = ds_map_create();
    qn::SetGlobal(global_rookjam_leaderboards_callback, NONE);
    qn::Value requests, exists;
    qn::Call(builtin_ds_map_create, self, other, requests);
    qn::SetGlobal(global_rookjam_leaderboards_requests, requests);
    frame.Line(4);
    // A token the game stored before init survives; the mark is written only when the global does
    // not exist yet, so that later reads find something there.
    qn::Call(builtin_variable_global_exists, self, other, exists, qn::Value::String("rookjam_game_api_token"));
    if (!qn::Truth(exists)) qn::SetGlobal(global_rookjam_game_api_token, NONE);
    return result;
}

// The library's constants: the API's base address comes from the game's settings.
QN_SCRIPT_FUNCTION(rookjam_leaderboards_macros) {
    qn::Frame frame(__func__, self);
    frame.Line(2);
    const SiteSettings settings = ReadSettings(self, other);
    qn::SetGlobal(global_rookjam_leaderboards_base, qn::Value::String(settings.leaderboards.c_str()));
    return result;
}

// Checks for the OAuth2 client, then sets up the state, the callback and the base address in that
// order. It has to run before a score is sent or read, since Send files into the map and Address
// reads the base made here.
QN_SCRIPT_FUNCTION(rookjam_leaderboards_init) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    qn::Value found;
    // asset_get_index gives -1 for an unknown name, so adding 1 turns "not found" into 0, which is
    // false, while a script at index 0 becomes 1 and counts as found. In debug mode a missing
    // library is let through.
    qn::Call(builtin_asset_get_index, self, other, found, qn::Value::String("rookjam_oauth2_init"));
    if (!qn::Truth(qn::Add(found, 1.0)) && !qn::Truth(qn::BuiltIn(self, bvar_debug_mode)))
        Fatal(self, other, LEADERBOARDS_ERROR, "OAuth2 Library is required.");
    frame.Line(5);
    CallGlobal(global_rookjam_leaderboards_globals, self, other);
    // This must follow the globals call, which has just reset the callback to -1. With no argument
    // that mark stays, and only the callbacks given with single requests are run.
    if (!arg.IsDefaulted(0)) qn::SetGlobal(global_rookjam_leaderboards_callback, arg[0]);
    CallGlobal(global_rookjam_leaderboards_macros, self, other);
    frame.Line(9);
    Debug(self, other, qn::Value::String("Leaderboards functionality initialized."));
    return result;
}

// Both tokens must be held before a request is built.
bool TokensHeld(ZKObjectBase* self, ZKObjectBase* other) {
    if (!qn::Truth(CallGlobal(global_rookjam_isset_oauth2_access_token, self, other))) {
        Fatal(self, other, LEADERBOARDS_ERROR, "OAuth2 Access token is required.");
        // Returning here keeps the caller from building a request without a token should Fatal
        // come back.
        return false;
    }
    if (!qn::Truth(CallGlobal(global_rookjam_isset_game_api_token, self, other))) {
        Fatal(self, other, LEADERBOARDS_ERROR, "Game API Token is required.");
        return false;
    }
    return true;
}

// Builds a new ds_map that the caller owns; Send destroys it, so each result must go to exactly
// one Send. Only a post names a content type, because only a post has a form body.
qn::Value Headers(ZKObjectBase* self, ZKObjectBase* other, bool post) {
    qn::Value headers;
    qn::Call(builtin_ds_map_create, self, other, headers);
    MapSet(self, other, headers, "User-Agent", UserAgent(self, other));
    MapSet(self, other, headers, "Authorization",
           qn::Add(qn::Value::String("Bearer "), CallGlobal(global_rookjam_get_oauth2_access_token, self, other)));
    if (post) MapSet(self, other, headers, "Content-Type", qn::Value::String("application/x-www-form-urlencoded"));
    MapSet(self, other, headers, "Accept", qn::Value::String("application/json"));
    MapSet(self, other, headers, "Game-Token", CallGlobal(global_rookjam_get_game_api_token, self, other));
    return headers;
}

// The id is made text first, since a number cannot be added to a string. Leaderboard 12 with the
// tail "/scores" gives the base followed by "12/scores". Nothing is put between base and id, so
// the base must already end with any separator it needs.
qn::Value Address(ZKObjectBase* self, ZKObjectBase* other, const RValue& leaderboard, const char* tail) {
    qn::Value id;
    qn::Call(builtin_string, self, other, id, leaderboard);
    return qn::Add(qn::Add(qn::Global(global_rookjam_leaderboards_base), id), qn::Value::String(tail));
}

// Sends the request, files its record under the request id and frees the header map.
qn::Value Send(ZKObjectBase* self, ZKObjectBase* other, const qn::Value& address, const char* method,
               const qn::Value& headers, const RValue& body, const RValue& callback) {
    qn::Value id, record, ignored;
    const qn::Value methodText = qn::Value::String(method);
    const bool post = TextOf(methodText) == "POST";
    // http_request returns at once with an id, and the reply comes in a later event, so there is
    // still time to file the record below. A GET sends an empty string as its body, while its
    // record holds undefined.
    qn::Call(builtin_http_request, self, other, id, address, methodText, headers,
             post ? body : qn::Value::String("").Get());
    qn::Call(builtin_ds_map_create, self, other, record);
    MapSet(self, other, record, "url", address);
    MapSet(self, other, record, "headers", headers);
    MapSet(self, other, record, "body", post ? body : qn::Undefined());
    MapSet(self, other, record, "method", methodText);
    // The key is left out when there is no callback; CallBacks then finds undefined under it and
    // skips the call.
    if (!IsUndefined(callback)) MapSet(self, other, record, "callback", callback);
    qn::CallMethod(qn::Global(global_rookjam_add_leaderboards_request), self, other, ignored, id, record);
    if (post)
        Debug(self, other, qn::Value::String("Request sent to Leaderboards API"), address, body);
    else
        Debug(self, other, qn::Value::String("Request sent to Leaderboards API"), address);
    // A ds_map is not garbage collected, so it is freed here, once http_request and the record
    // have been given it. The headers value must not be used after this call.
    qn::Call(builtin_ds_map_destroy, self, other, ignored, headers);
    return id;
}

// "value=" and the value: a fraction with its full precision, anything else as its text.
qn::Value ScoreBody(ZKObjectBase* self, ZKObjectBase* other, const RValue& value) {
    // string() rounds a real to two decimals, so 12.345 would lose its last digit; json_stringify
    // keeps it. For 12, floor gives 12 again, so it is no fraction and string() writes "12". The
    // is_real test comes first so that floor is not run on text.
    qn::Value isReal, whole, text;
    qn::Call(builtin_is_real, self, other, isReal, value);
    const bool fraction = qn::Truth(isReal) && qn::NotEqual(qn::Call(builtin_floor, self, other, whole, value), value);
    qn::Call(fraction ? builtin_json_stringify : builtin_string, self, other, text, value);
    return qn::Add(qn::Value::String("value="), text);
}

// "&meta=" and the meta data's JSON; a ds_map is the library's to destroy once encoded.
void AddMeta(ZKObjectBase* self, ZKObjectBase* other, qn::Value& body, const RValue& meta) {
    // Extends body in place, trying a struct first and then a ds_map.
    qn::Value answer, text, ignored;
    if (qn::Truth(qn::Call(builtin_is_struct, self, other, answer, meta))) {
        qn::Call(builtin_json_stringify, self, other, text, meta);
        body = qn::Add(qn::Add(body, qn::Value::String("&meta=")), text);
        return;
    }
    // A ds_map arrives as a plain number, so the value must be a real and also the id of a live
    // map. Any number that happens to match a live map is therefore taken as that map, and is
    // destroyed below.
    if (qn::Truth(qn::Call(builtin_is_real, self, other, answer, meta)) &&
        qn::Truth(qn::Call(builtin_ds_exists, self, other, answer, meta, DS_TYPE_MAP))) {
        qn::Value encoded;
        qn::Call(builtin_json_encode, self, other, encoded, meta);
        qn::Call(builtin_string, self, other, text, encoded);
        body = qn::Add(qn::Add(body, qn::Value::String("&meta=")), text);
        // The caller's map id is dead from here on; a struct passed as meta is left alone.
        qn::Call(builtin_ds_map_destroy, self, other, ignored, meta);
        return;
    }
    // The false lets the game carry on after the message. The body is unchanged, so the score is
    // still sent, without meta data.
    qn::Call(builtin_show_error, self, other, ignored,
             qn::Value::String((std::string(LEADERBOARDS_ERROR) +
                                "Meta data is wrong data type. It must be a struct or ds_map.")
                                   .c_str()),
             qn::Value::Bool(false));
}

// rookjam_leaderboards_add_score(leaderboard, value, meta, callback): the request id.
QN_VALUE_SCRIPT_FUNCTION(rookjam_leaderboards_add_score) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    // Leaving before Headers runs means no map has been created that would need freeing.
    if (!TokensHeld(self, other)) return qn::Value();
    frame.Line(5);
    const qn::Value address = Address(self, other, arg[0], "/scores");
    const qn::Value headers = Headers(self, other, true);
    qn::Value body = ScoreBody(self, other, arg[1]);
    // Without a meta argument the body stays "value=" and the score alone.
    if (!arg.IsDefaulted(2)) AddMeta(self, other, body, arg[2]);
    frame.Line(12);
    return Send(self, other, address, "POST", headers, body, arg[3]);
}

QN_VALUE_SCRIPT_FUNCTION(rookjam_leaderboards_get_my_scores) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    if (!TokensHeld(self, other)) return qn::Value();
    frame.Line(5);
    // The "/me" tail narrows the leaderboard to the signed-in player, whom the access token in the
    // headers identifies.
    const qn::Value address = Address(self, other, arg[0], "/me");
    return Send(self, other, address, "GET", Headers(self, other, false), qn::Undefined(), arg[1]);
}

QN_VALUE_SCRIPT_FUNCTION(rookjam_leaderboards_get_all_scores) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    if (!TokensHeld(self, other)) return qn::Value();
    frame.Line(5);
    // An empty tail addresses the leaderboard itself, so the reply is not limited to one player.
    const qn::Value address = Address(self, other, arg[0], "");
    return Send(self, other, address, "GET", Headers(self, other, false), qn::Undefined(), arg[1]);
}

QN_VALUE_SCRIPT_FUNCTION(rookjam_add_leaderboards_request) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    qn::Value added;
    // ds_map_add refuses a key that is already present, so a second record under the same request
    // id does not replace the first; the result tells whether it was added.
    qn::Call(builtin_ds_map_add, self, other, added, qn::Global(global_rookjam_leaderboards_requests), arg[0], arg[1]);
    return added;
}

QN_VALUE_SCRIPT_FUNCTION(rookjam_get_leaderboards_request) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    qn::Value request;
    // An id that was never filed gives undefined, which is how a reply to some other request can
    // be told apart.
    qn::Call(builtin_ds_map_find_value, self, other, request, qn::Global(global_rookjam_leaderboards_requests), arg[0]);
    return request;
}

// Runs the request's own callback first and the library-wide one second, both with the same parsed
// data and request id, so a change the first makes to the data is seen by the second.
void CallBacks(ZKObjectBase* self, ZKObjectBase* other, const RValue& record, const RValue& data, const RValue& id) {
    qn::Value callback, ignored;
    qn::Call(builtin_ds_map_find_value, self, other, callback, record, qn::Value::String("callback"));
    if (!IsUndefined(callback)) qn::CallMethod(callback, self, other, ignored, data, id);
    const qn::Value shared = qn::Global(global_rookjam_leaderboards_callback);
    // Two values mean "no callback" here: -1 from the globals function, and undefined when init
    // was handed that explicitly.
    if (!IsUndefined(shared) && !qn::Equal(shared, NONE)) qn::CallMethod(shared, self, other, ignored, data, id);
}

// Handles one HTTP event: match it to a filed request, rule out failures, parse the body, then run
// the callbacks. Each stage returns early, so callbacks run only for a parsed, successful reply.
QN_SCRIPT_FUNCTION(rookjam_leaderboards_http) {
    qn::Frame frame(__func__, self);
    frame.Line(2);
    LibraryReply reply;
    if (!FindLibraryReply(self, other, global_rookjam_leaderboards_requests, global_rookjam_get_leaderboards_request,
                          LEADERBOARDS_ERROR, "HTTP request is not of Leaderboards variant.", &reply))
        return result;
    frame.Line(12);
    const char* failure = nullptr;
    // The request's own status is tested before the HTTP code, which tells something only once the
    // request has finished. Codes 200 to 299 pass: 204 goes on, 304 is a failure.
    if (qn::Less(reply.status, 0.0)) failure = "Something went wrong with request.";
    else if (qn::Equal(reply.status, STATUS_DOWNLOADING)) failure = "Content is being downloaded.";
    else if (qn::Less(reply.httpStatus, 200.0) || qn::GreaterEqual(reply.httpStatus, 300.0))
        failure = "Non-successful response.";
    // A failure is only written to the debug output; neither callback hears of it. For a download
    // in progress this just waits for a later event.
    if (failure != nullptr) {
        Debug(self, other, qn::Value::String(failure), reply.httpStatus, reply.status, reply.body);
        return result;
    }
    frame.Line(22);
    qn::Value data;
    std::string why;
    // Parsing comes before the success line and the callbacks, so neither sees a body over the
    // size limit or one that is not JSON.
    if (!ParseReply(self, other, reply.body, MAX_LEADERBOARD_REPLY, data, &why)) {
        Refuse(self, other, "a reply from the leaderboards was refused: " + why);
        return result;
    }
    // The parsed body is shown only beside a body short enough to show whole.
    if (TextOf(reply.body).size() <= DEBUG_VALUE_BYTES)
        Debug(self, other, qn::Value::String("Successful response received."), reply.httpStatus, reply.body, data);
    else
        Debug(self, other, qn::Value::String("Successful response received."), reply.httpStatus, reply.body);
    frame.Line(25);
    CallBacks(self, other, reply.record, data, reply.id);
    return result;
}

// The file's top-level code: the library's nine functions made global under their own names.
QN_GLOBAL_SCRIPT_FUNCTION(rookjam_leaderboards_library) {
    qn::Frame frame(__func__, self);
    frame.Line(1);
    // The library calls several of its own functions through these globals, as Send does to file a
    // record, so this must run before init. A function added to the library needs its name here to
    // be reachable that way.
    BindGlobalFunctions({"rookjam_leaderboards_init", "rookjam_leaderboards_globals", "rookjam_leaderboards_macros",
                         "rookjam_leaderboards_add_score", "rookjam_leaderboards_get_my_scores",
                         "rookjam_leaderboards_get_all_scores", "rookjam_leaderboards_http",
                         "rookjam_add_leaderboards_request", "rookjam_get_leaderboards_request"});
    return result;
}

}  // namespace rookjam_leaderboards_library
