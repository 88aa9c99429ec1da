// The town fixture's stand-ins (Delivery_Town_Fixture.h): a trail maker that makes a bare trail,
// and a package's Create with the fields the homes and the car read and a Release that counts.
#include "content/Game_Assets.h"
#include "runner/runtime/kit/Script_Kit.h"

namespace delivery_town_standins {
QN_BUILTIN(event_inherited);
QN_BUILTIN(instance_create_depth);
QN_VARIABLE(canBeRetrieved);
QN_VARIABLE(canBeDelivered);
QN_VARIABLE(releases);
QN_VARIABLE(Release);
QN_GLOBAL(TrailCreate);

QN_SCRIPT_FUNCTION(rigTownTrailCreate) {
    qn::Frame frame(__func__, self);
    qn::Call(builtin_instance_create_depth, self, other, *result, 0.0, 0.0, 0.0, asset::objTrail);
    return result;
}

QN_GLOBAL_SCRIPT_FUNCTION(rigTownStandIns) {
    qn::Frame frame(__func__, self);
    qn::DefineGlobalFunction(global_TrailCreate, qnl_Script_rigTownTrailCreate);
    return result;
}

QN_SCRIPT_FUNCTION(rigTownPackageRelease) {
    qn::Frame frame(__func__, self);
    qn::SetMember(self, var_releases, qn::Add(qn::Member(self, var_releases), 1.0));
    return result;
}

QN_EVENT_FUNCTION(rigTownPackage_Create_0) {
    qn::Frame frame(__func__, self);
    qn::Value ignored;
    qn::Call(builtin_event_inherited, self, other, ignored);
    qn::SetMember(self, var_canBeRetrieved, qn::Value::Bool(false));
    qn::SetMember(self, var_canBeDelivered, qn::Value::Bool(false));
    qn::SetMember(self, var_releases, 0.0);
    qn::SetMember(self, var_Release, qn::MethodValue(qnl_Script_rigTownPackageRelease, self));
}
}  // namespace delivery_town_standins
