/*
 * Answers script reads of the rollback state through getters that ignore the object and index they
 * are given. Values are fetched from the shared context, the session or the API host at each read,
 * so nothing is cached here. Registration ties each name to its getter and passes null in the last
 * place, since none can be written.
 */
#include "runner/rollback/Rollback_Variables.h"

#include "runner/rollback/session/Rollback_Session.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"

namespace {

bool GetCurrentFrame(ZKObjectBase*, int32_t, RValue* r) {
    *r = RValue_MakeInt64(Rollback_Context().currentFrame);
    return true;
}
bool GetConfirmedFrame(ZKObjectBase*, int32_t, RValue* r) {
    // Borrowed for this read only; the context owns the session, which can be gone by the next
    // one.
    RollbackSession* session = Rollback_Context().session.get();
    *r = RValue_MakeInt64(session != nullptr ? session->GetConfirmedFrame() : -1);
    return true;
}
bool GetEventId(ZKObjectBase*, int32_t, RValue* r) {
    *r = RValue_MakeInt64(Rollback_Context().eventId);
    return true;
}
bool GetEventParam(ZKObjectBase*, int32_t, RValue* r) {
    // The parameter is passed on only when it holds a struct, so scripts see either that or
    // undefined.
    const RValue& param = Rollback_Context().eventParam;
    *r = RValue_Kind(&param) == VALUE_OBJECT ? RValue_MakeObject(param.pObj) : RValue_MakeUndefined();
    return true;
}
bool GetGameRunning(ZKObjectBase*, int32_t, RValue* r) {
    *r = RValue_MakeBool(Rollback_Context().running);
    return true;
}
bool GetApiServer(ZKObjectBase*, int32_t, RValue* r) {
    RValue_InitString(r, ("https://" + Rollback_ApiHost()).c_str());
    return true;
}

}  // namespace

// The names are what scripts use, so changing one breaks the games that read it.
void Rollback_RegisterBuiltInVariables() {
    Variable_RegisterBuiltIn("rollback_current_frame", "the frame the rollback game is at", GetCurrentFrame, nullptr);
    Variable_RegisterBuiltIn("rollback_confirmed_frame", "the last frame every player's input is known for",
                             GetConfirmedFrame, nullptr);
    Variable_RegisterBuiltIn("rollback_event_id", "in a rollback event, which event it is", GetEventId, nullptr);
    Variable_RegisterBuiltIn("rollback_event_param", "in a rollback event, the struct of what it brings",
                             GetEventParam, nullptr);
    Variable_RegisterBuiltIn("rollback_game_running", "whether a rollback game is running", GetGameRunning, nullptr);
    Variable_RegisterBuiltIn("rollback_api_server", "the address of the rollback service's server",
                             GetApiServer, nullptr);
}
