#include "runner/rollback/Rollback_Variables.h"

#include "runner/runtime/values/RefString.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"

namespace {

std::string g_apiHost;

bool GetCurrentFrame(ZKObjectBase*, int32_t, RValue* r) {
    *r = RValue_MakeInt64(0);
    return true;
}
bool GetConfirmedFrame(ZKObjectBase*, int32_t, RValue* r) {
    *r = RValue_MakeInt64(-1);
    return true;
}
bool GetEventId(ZKObjectBase*, int32_t, RValue* r) {
    *r = RValue_MakeInt64(0);
    return true;
}
bool GetEventParam(ZKObjectBase*, int32_t, RValue* r) {
    *r = RValue_MakeUndefined();
    return true;
}
bool GetGameRunning(ZKObjectBase*, int32_t, RValue* r) {
    *r = RValue_MakeBool(false);
    return true;
}
bool GetApiServer(ZKObjectBase*, int32_t, RValue* r) {
    RValue_InitString(r, ("https://" + g_apiHost).c_str());
    return true;
}

}  // namespace

void Rollback_SetApiHost(const std::string& host) { g_apiHost = host; }

void Rollback_RegisterBuiltInVariables() {
    Variable_RegisterBuiltIn("rollback_current_frame", GetCurrentFrame, nullptr);
    Variable_RegisterBuiltIn("rollback_confirmed_frame", GetConfirmedFrame, nullptr);
    Variable_RegisterBuiltIn("rollback_event_id", GetEventId, nullptr);
    Variable_RegisterBuiltIn("rollback_event_param", GetEventParam, nullptr);
    Variable_RegisterBuiltIn("rollback_game_running", GetGameRunning, nullptr);
    Variable_RegisterBuiltIn("rollback_api_server", GetApiServer, nullptr);
}
