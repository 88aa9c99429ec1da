// rookjam_oauth2_library, its request registry and reply handler. Every HTTP reply of the game
// passes through rookjam_oauth2_http; the replies to the library's own token requests, known by
// their ids in the registry, store the tokens, move the flow on and tell the game's callback.
//
// A reply from the network is hostile input: a body that is not JSON, too large, or not a token
// reply of the right shape is refused with a line, and the client stays as it was (the flow's
// deadline still ends a sign-in that gets no usable reply).
#include <cmath>

#include "game/delivery/Rookjam_Support.h"

namespace rookjam_oauth2_http {

using namespace rookjam_support;

QN_BUILTIN(ds_map_find_value);
QN_BUILTIN(ds_map_add);
QN_BUILTIN_VARIABLE(current_time);
QN_VARIABLE(access_token);
QN_VARIABLE(token_type);
QN_VARIABLE(expires_in);
QN_VARIABLE(refresh_token);
QN_GLOBAL(rookjam_oauth2_requests);
QN_GLOBAL(rookjam_oauth2_state);
QN_GLOBAL(rookjam_oauth2_callback);
QN_GLOBAL(rookjam_oauth2_auth_code);
QN_GLOBAL(rookjam_oauth2_access_token);
QN_GLOBAL(rookjam_oauth2_token_type);
QN_GLOBAL(rookjam_oauth2_refresh_token);
QN_GLOBAL(rookjam_oauth2_expires);
QN_GLOBAL(rookjam_get_oauth2_request);
QN_GLOBAL(rookjam_oauth2_localhost_destroy);

constexpr double STATUS_DOWNLOADING = 1;
constexpr double LIFETIME_SHARE_MS = 900;  // 90 per cent of a second's lifetime, in milliseconds

void CallBack(ZKObjectBase* self, ZKObjectBase* other, const RValue& data, const RValue& id) {
    const qn::Value callback = qn::Global(global_rookjam_oauth2_callback);
    if (IsUndefined(callback)) return;
    qn::Value ignored;
    qn::CallMethod(callback, self, other, ignored, data, id);
}

QN_VALUE_SCRIPT_FUNCTION(rookjam_add_oauth2_request) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    qn::Value added;
    qn::Call(builtin_ds_map_add, self, other, added, qn::Global(global_rookjam_oauth2_requests), arg[0], arg[1]);
    return added;
}

QN_VALUE_SCRIPT_FUNCTION(rookjam_get_oauth2_request) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    qn::Value request;
    qn::Call(builtin_ds_map_find_value, self, other, request, qn::Global(global_rookjam_oauth2_requests), arg[0]);
    return request;
}

// The members of a token reply, read only once all of them are of the right kind.
struct TokenReply {
    qn::Value accessToken, tokenType, expiresIn, refreshToken;
};

// access_token and token_type are text, expires_in a number of seconds from 1 up; refresh_token,
// when there, is text. An empty reason means the reply is usable.
std::string ReadTokenReply(const RValue& data, TokenReply* out) {
    ZKObjectBase* reply = StructOf(data);
    if (reply == nullptr) return "it is not a JSON object";
    for (const qn::VariableLink* required : {&var_access_token, &var_token_type, &var_expires_in})
        if (!qn::HasMember(reply, *required)) return std::string("it has no ") + required->Name();
    out->accessToken = qn::Member(data, var_access_token);
    out->tokenType = qn::Member(data, var_token_type);
    out->expiresIn = qn::Member(data, var_expires_in);
    if (!IsText(out->accessToken) || TextOf(out->accessToken).empty()) return "its access_token is not a text";
    if (!IsText(out->tokenType)) return "its token_type is not a text";
    const double lifetime = IsNumber(out->expiresIn) ? RValue_ToReal(out->expiresIn.Ptr()) : NAN;
    if (!std::isfinite(lifetime) || lifetime < 1) return "its expires_in is not a number of seconds";
    if (qn::HasMember(reply, var_refresh_token)) {
        out->refreshToken = qn::Member(data, var_refresh_token);
        if (!IsText(out->refreshToken) || TextOf(out->refreshToken).empty()) return "its refresh_token is not a text";
    }
    return "";
}

void StoreToken(ZKObjectBase* self, const TokenReply& reply) {
    qn::SetGlobal(global_rookjam_oauth2_access_token, reply.accessToken);
    qn::SetGlobal(global_rookjam_oauth2_token_type, reply.tokenType);
    qn::SetGlobal(global_rookjam_oauth2_expires,
                  qn::Add(qn::BuiltIn(self, bvar_current_time), qn::Mul(reply.expiresIn, LIFETIME_SHARE_MS)));
}

void LogToken(ZKObjectBase* self, ZKObjectBase* other, const char* opening) {
    Debug(self, other, qn::Value::String(opening), qn::Global(global_rookjam_oauth2_token_type),
          qn::Value::String("\", expires "), qn::Global(global_rookjam_oauth2_expires));
}

// A complete 2xx reply; false when it was refused and nothing changed.
bool TakeReply(ZKObjectBase* self, ZKObjectBase* other, const qn::Value& body, qn::Value& data) {
    std::string why;
    if (!ParseReply(self, other, body, MAX_TOKEN_REPLY, data, &why)) {
        Refuse(self, other, "a reply from the token endpoint was refused: " + why);
        return false;
    }
    const qn::Value state = qn::Global(global_rookjam_oauth2_state);
    const bool exchanging = qn::Equal(state, double(STATE_EXCHANGING));
    if (!exchanging && !qn::Equal(state, double(STATE_REFRESHING))) {
        Debug(self, other, qn::Value::String("Warning: Unexpected Async HTTP event received"));
        return true;
    }
    TokenReply reply;
    why = ReadTokenReply(data, &reply);
    if (!why.empty()) {
        Refuse(self, other, "a token reply was refused: " + why);
        return false;
    }
    if (exchanging) {
        qn::SetGlobal(global_rookjam_oauth2_auth_code, qn::Value::String(""));
        StoreToken(self, reply);
        qn::SetGlobal(global_rookjam_oauth2_refresh_token, reply.refreshToken);
        LogToken(self, other, "Received access token \"");
    } else {
        StoreToken(self, reply);
        LogToken(self, other, "Received refreshed access token \"");
    }
    Debug(self, other, qn::Value::String("Ready to make requests!"));
    qn::SetGlobal(global_rookjam_oauth2_state, qn::Value::Int64(STATE_AUTHORIZED));
    SaveTokenStore(self, other);
    return true;
}

// The site turned a token request down: back to idle, the callback told with an empty struct, the
// listener closed. The tokens held so far stay for this run, but the store is forgotten, so the next
// run signs in afresh.
void TurnedDown(ZKObjectBase* self, ZKObjectBase* other, const qn::Value& id) {
    qn::SetGlobal(global_rookjam_oauth2_state, qn::Value::Int64(STATE_IDLE));
    CallBack(self, other, qn::NewStruct(), id);
    qn::Value ignored;
    qn::CallMethod(qn::Global(global_rookjam_oauth2_localhost_destroy), self, other, ignored);
    ForgetTokenStore(self, other);
}

QN_SCRIPT_FUNCTION(rookjam_oauth2_http) {
    qn::Frame frame(__func__, self);
    frame.Line(2);
    LibraryReply reply;
    if (!FindLibraryReply(self, other, global_rookjam_oauth2_requests, global_rookjam_get_oauth2_request, OAUTH2_ERROR,
                          "HTTP request is not of OAuth2 variant.", &reply))
        return result;
    frame.Line(12);
    if (qn::Less(reply.status, 0.0)) {
        Debug(self, other, qn::Value::String("Something went wrong with request."), reply.httpStatus, reply.status,
              reply.body);
        return result;
    }
    if (qn::Equal(reply.status, STATUS_DOWNLOADING)) {
        Debug(self, other, qn::Value::String("Content is being downloaded."), reply.httpStatus, reply.status);
        return result;
    }
    frame.Line(20);
    Debug(self, other, qn::Value::String("Successful response received."), reply.httpStatus);
    if (qn::Less(reply.httpStatus, 200.0) || qn::GreaterEqual(reply.httpStatus, 300.0)) {
        Debug(self, other, qn::Value::String("Non-successful response."), reply.httpStatus, reply.status, reply.body);
        TurnedDown(self, other, reply.id);
        return result;
    }
    frame.Line(28);
    qn::Value data;
    if (TakeReply(self, other, reply.body, data)) CallBack(self, other, data, reply.id);
    return result;
}

}  // namespace rookjam_oauth2_http
