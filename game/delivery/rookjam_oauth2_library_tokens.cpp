// rookjam_oauth2_library, its token requests: the code exchange and the refresh post a form to the
// site's token endpoint; the keep-alive ends a browser flow that took too long, refreshes a token
// that is due or drops one that cannot be refreshed; the reset brings the client back to idle.
#include "game/delivery/Rookjam_Support.h"

namespace rookjam_oauth2_tokens {

using namespace rookjam_support;

QN_BUILTIN(ds_map_create);
QN_BUILTIN(ds_map_set);
QN_BUILTIN(ds_map_destroy);
QN_BUILTIN(http_request);
QN_BUILTIN_VARIABLE(current_time);
QN_GLOBAL(rookjam_oauth2_state);
QN_GLOBAL(rookjam_oauth2_client_id);
QN_GLOBAL(rookjam_oauth2_client_secret);
QN_GLOBAL(rookjam_oauth2_auth_code);
QN_GLOBAL(rookjam_oauth2_refresh_token);
QN_GLOBAL(rookjam_oauth2_scope);
QN_GLOBAL(rookjam_oauth2_expires);
QN_GLOBAL(rookjam_oauth2_nonce);
QN_GLOBAL(rookjam_oauth2_callback);
QN_GLOBAL(rookjam_oauth2_site);
QN_GLOBAL(rookjam_add_oauth2_request);
QN_GLOBAL(rookjam_oauth2_localhost_destroy);
QN_GLOBAL(rookjam_oauth2_refresh_access_token);
QN_GLOBAL(rookjam_oauth2_reset);

const qn::ConstString POST("POST");

void MapSet(ZKObjectBase* self, ZKObjectBase* other, const RValue& map, const char* key, const qn::In& value) {
    qn::Value ignored;
    qn::Call(builtin_ds_map_set, self, other, ignored, map, qn::Value::String(key), value);
}

// key=value pairs joined by "&", the values as they stand.
qn::Value Form(std::initializer_list<std::pair<const char*, const RValue*>> pairs) {
    qn::Value body = qn::Value::String("");
    bool first = true;
    for (const auto& [key, value] : pairs) {
        body = qn::Add(body, qn::Value::String((std::string(first ? "" : "&") + key + "=").c_str()));
        body = qn::Add(body, *value);
        first = false;
    }
    return body;
}

// Posts the form to the token endpoint, files the request under its id and frees the header map,
// which http_request has read by then.
qn::Value PostToTokenEndpoint(ZKObjectBase* self, ZKObjectBase* other, const qn::Value& body) {
    qn::Value headers, ignored;
    qn::Call(builtin_ds_map_create, self, other, headers);
    MapSet(self, other, headers, "User-Agent", UserAgent(self, other));
    MapSet(self, other, headers, "Content-Type", qn::Value::String("application/x-www-form-urlencoded"));
    MapSet(self, other, headers, "Accept", qn::Value::String("application/json"));
    const qn::Value address = qn::Add(qn::Global(global_rookjam_oauth2_site), qn::Value::String("/oauth/token"));
    qn::Value id;
    qn::Call(builtin_http_request, self, other, id, address, POST, headers, body);
    qn::Value record;
    qn::Call(builtin_ds_map_create, self, other, record);
    MapSet(self, other, record, "url", address);
    MapSet(self, other, record, "headers", headers);
    MapSet(self, other, record, "body", body);
    MapSet(self, other, record, "method", POST);
    qn::CallMethod(qn::Global(global_rookjam_add_oauth2_request), self, other, ignored, id, record);
    qn::Call(builtin_ds_map_destroy, self, other, ignored, headers);
    return id;
}

QN_VALUE_SCRIPT_FUNCTION(rookjam_oauth2_exchange_auth_code) {
    qn::Frame frame(__func__, self);
    frame.Line(2);
    if (!qn::Equal(qn::Global(global_rookjam_oauth2_state), double(STATE_AUTHORIZING))) {
        Fatal(self, other, OAUTH2_ERROR, "Cannot exchange authorization code at this time");
        return qn::Value();
    }
    frame.Line(5);
    Debug(self, other, qn::Value::String("Exchanging authorization code for access token"));
    frame.Line(6);
    const qn::Value grant = qn::Value::String("authorization_code");
    const qn::Value clientId = qn::Global(global_rookjam_oauth2_client_id);
    const qn::Value secret = qn::Global(global_rookjam_oauth2_client_secret);
    const qn::Value redirect = RedirectAddress(self, other);
    const qn::Value code = qn::Global(global_rookjam_oauth2_auth_code);
    const qn::Value body = Form({{"grant_type", &grant.Get()},
                                 {"client_id", &clientId.Get()},
                                 {"client_secret", &secret.Get()},
                                 {"redirect_uri", &redirect.Get()},
                                 {"code", &code.Get()}});
    frame.Line(12);
    qn::Value id = PostToTokenEndpoint(self, other, body);
    qn::SetGlobal(global_rookjam_oauth2_state, qn::Value::Int64(STATE_EXCHANGING));
    return id;
}

QN_VALUE_SCRIPT_FUNCTION(rookjam_oauth2_refresh_access_token) {
    qn::Frame frame(__func__, self);
    frame.Line(2);
    if (!qn::Equal(qn::Global(global_rookjam_oauth2_state), double(STATE_AUTHORIZED))) {
        Fatal(self, other, OAUTH2_ERROR, "Cannot refresh access token right now");
        return qn::Value();
    }
    frame.Line(5);
    Debug(self, other, qn::Value::String("Refreshing access token"));
    frame.Line(6);
    const qn::Value grant = qn::Value::String("refresh_token");
    const qn::Value refresh = qn::Global(global_rookjam_oauth2_refresh_token);
    const qn::Value clientId = qn::Global(global_rookjam_oauth2_client_id);
    const qn::Value secret = qn::Global(global_rookjam_oauth2_client_secret);
    const qn::Value scope = qn::Global(global_rookjam_oauth2_scope);
    const qn::Value body = Form({{"grant_type", &grant.Get()},
                                 {"refresh_token", &refresh.Get()},
                                 {"client_id", &clientId.Get()},
                                 {"client_secret", &secret.Get()},
                                 {"scope", &scope.Get()}});
    frame.Line(12);
    qn::Value id = PostToTokenEndpoint(self, other, body);
    qn::SetGlobal(global_rookjam_oauth2_state, qn::Value::Int64(STATE_REFRESHING));
    qn::SetGlobal(global_rookjam_oauth2_callback, qn::Undefined());
    return id;
}

// Every step: a deadline passed ("due" is strictly later than rookjam_oauth2_expires) ends the
// browser flow, refreshes the token or drops it. Idle and refreshing have no deadline.
QN_SCRIPT_FUNCTION(rookjam_oauth2_keepalive) {
    qn::Frame frame(__func__, self);
    frame.Line(2);
    const qn::Value state = qn::Global(global_rookjam_oauth2_state);
    const bool flow = qn::Equal(state, double(STATE_AUTHORIZING)) || qn::Equal(state, double(STATE_EXCHANGING));
    const bool authorized = qn::Equal(state, double(STATE_AUTHORIZED));
    if (!flow && !authorized) return result;
    frame.Line(4);
    if (!qn::Greater(qn::BuiltIn(self, bvar_current_time), qn::Global(global_rookjam_oauth2_expires))) return result;
    qn::Value ignored;
    if (flow) {
        frame.Line(6);
        Debug(self, other, qn::Value::String("Authorization flow expired"));
        qn::CallMethod(qn::Global(global_rookjam_oauth2_reset), self, other, ignored);
    } else if (IsUndefined(GlobalOrUndefined(global_rookjam_oauth2_refresh_token))) {
        frame.Line(11);
        Debug(self, other, qn::Value::String("Access token has expired."));
        qn::CallMethod(qn::Global(global_rookjam_oauth2_reset), self, other, ignored);
    } else {
        frame.Line(14);
        qn::CallMethod(qn::Global(global_rookjam_oauth2_refresh_access_token), self, other, ignored);
    }
    return result;
}

// Back to idle: the listener closes, the deadline and the state value go, and a registered callback
// hears of it once, with an empty ds_map that is gone as soon as it returns. The tokens stay.
QN_SCRIPT_FUNCTION(rookjam_oauth2_reset) {
    qn::Frame frame(__func__, self);
    frame.Line(2);  // rookjam_oauth2_localhost_destroy();
    qn::Value ignored;
    qn::CallMethod(qn::Global(global_rookjam_oauth2_localhost_destroy), self, other, ignored);
    frame.Line(3);
    qn::SetGlobal(global_rookjam_oauth2_state, qn::Value::Int64(STATE_IDLE));
    qn::SetGlobal(global_rookjam_oauth2_expires, qn::Undefined());
    qn::SetGlobal(global_rookjam_oauth2_nonce, qn::Undefined());
    frame.Line(6);
    qn::Value empty;
    qn::Call(builtin_ds_map_create, self, other, empty);
    const qn::Value callback = qn::Global(global_rookjam_oauth2_callback);
    if (!IsUndefined(callback)) qn::CallMethod(callback, self, other, ignored, empty);
    qn::Call(builtin_ds_map_destroy, self, other, ignored, empty);
    frame.Line(10);  // global.rookjam_oauth2_callback = undefined;
    qn::SetGlobal(global_rookjam_oauth2_callback, qn::Undefined());
    return result;
}

}  // namespace rookjam_oauth2_tokens
