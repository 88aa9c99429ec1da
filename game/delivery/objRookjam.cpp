// objRookjam: the game's one instance that talks to the Rookjam site (persistent). Its create event
// gives the OAuth2 client the game's credentials from the settings and signs in: with the tokens
// kept from the last run when there are any, else through the browser. Each step runs the
// keep-alive; every HTTP reply goes to the OAuth2 client and, once the sign-in has ended, to the
// leaderboard client; networking events serve the redirect listener.
#include "game/delivery/Rookjam_Support.h"

namespace obj_rookjam {

using namespace rookjam_support;

QN_BUILTIN(event_inherited);
QN_VARIABLE(initialized);
QN_GLOBAL(rookjam_oauth2_init);
QN_GLOBAL(rookjam_oauth2_authorize);
QN_GLOBAL(rookjam_oauth2_keepalive);
QN_GLOBAL(rookjam_oauth2_http);
QN_GLOBAL(rookjam_oauth2_networking);
QN_GLOBAL(rookjam_oauth2_callback);
QN_GLOBAL(rookjam_set_game_api_token);
QN_GLOBAL(rookjam_leaderboards_init);
QN_GLOBAL(rookjam_leaderboards_http);

void Inherited(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value ignored;
    qn::Call(builtin_event_inherited, self, other, ignored);
}

// The leaderboards' library-wide callback: nothing to do, the callers' own callbacks act.
QN_NAMED_SCRIPT_FUNCTION(LeaderboardsReady, anon_anon_qnl_Object_objRookjam_Create_0_397196_qnl_Object_objRookjam_Create_0_475197_anon_qnl_Object_objRookjam_Create_0_397196_qnl_Object_objRookjam_Create_0) {
    qn::Frame frame(__func__, self);
    return result;
}

// The sign-in callback, whatever the library passes: the sign-in has ended, with a token or not.
QN_NAMED_SCRIPT_FUNCTION(SignInEnded, anon_qnl_Object_objRookjam_Create_0_397196_qnl_Object_objRookjam_Create_0) {
    qn::Frame frame(__func__, self);
    frame.Line(2);  // initialized = true;
    qn::SetMember(self, var_initialized, qn::Value::Bool(true));
    frame.Line(3);
    qn::Value ignored;
    qn::CallMethod(
        qn::Global(global_rookjam_leaderboards_init), self, other, ignored,
        qn::MethodValue(
            LeaderboardsReady,
            self));
    return result;
}

QN_EVENT_FUNCTION(objRookjam_Create_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // initialized = false;
    qn::SetMember(self, var_initialized, qn::Value::Bool(false));
    frame.Line(3);
    const SiteSettings settings = ReadSettings(self, other);
    qn::Value ignored;
    qn::CallMethod(qn::Global(global_rookjam_oauth2_init), self, other, ignored,
                   qn::Value::String(settings.clientId.c_str()), qn::Value::String(settings.clientSecret.c_str()));
    frame.Line(4);
    qn::CallMethod(qn::Global(global_rookjam_set_game_api_token), self, other, ignored,
                   qn::Value::String(settings.gameToken.c_str()));
    frame.Line(5);
    const qn::Value signedIn =
        qn::MethodValue(SignInEnded, self);
    if (RestoreTokenStore(self, other)) {
        // Signed in as the last run left it: the callback stays registered, as after a token reply.
        qn::SetGlobal(global_rookjam_oauth2_callback, signedIn);
        qn::CallMethod(signedIn, self, other, ignored);
        return;
    }
    qn::CallMethod(qn::Global(global_rookjam_oauth2_authorize), self, other, ignored, signedIn, qn::Undefined());
}

QN_EVENT_FUNCTION(objRookjam_Step_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    CallGlobal(global_rookjam_oauth2_keepalive, self, other);
}

QN_EVENT_FUNCTION(objRookjam_Other_62) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    CallGlobal(global_rookjam_oauth2_http, self, other);
    frame.Line(3);  // if (initialized) ...
    if (qn::Truth(qn::Member(self, var_initialized))) CallGlobal(global_rookjam_leaderboards_http, self, other);
}

QN_EVENT_FUNCTION(objRookjam_Other_68) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    CallGlobal(global_rookjam_oauth2_networking, self, other);
}

}  // namespace obj_rookjam
