// The menu fixture's stand-ins (Delivery_Menu_Fixture.h): a run start and a sign-in that count
// their calls (the sign-in makes a site client that has not signed in yet), and a leaderboard fetch that keeps the screen's callback for the test to answer.
#include "content/Game_Assets.h"
#include "runner/runtime/kit/Script_Kit.h"

namespace delivery_menu_standins {
QN_BUILTIN(instance_exists);
QN_BUILTIN(instance_create_depth);
QN_VARIABLE(initialized);
QN_GLOBAL(StartNewRun);
QN_GLOBAL(InitRookjam);
QN_GLOBAL(RookjamGetScores);
QN_GLOBAL(rigRunStarts);
QN_GLOBAL(rigSignIns);
QN_GLOBAL(rigScoreFetches);
QN_GLOBAL(rigScoresCallback);

void Count(const qn::GlobalLink& counter) { qn::SetGlobal(counter, qn::Add(qn::Global(counter), 1.0)); }

QN_SCRIPT_FUNCTION(rigMenuStartNewRun) {
    qn::Frame frame(__func__, self);
    Count(global_rigRunStarts);
    return result;
}

QN_SCRIPT_FUNCTION(rigMenuInitRookjam) {
    qn::Frame frame(__func__, self);
    Count(global_rigSignIns);
    qn::Value exists, client;
    if (qn::Truth(qn::Call(builtin_instance_exists, self, other, exists, asset::objRookjam))) return result;
    // The client's sign-in has not ended yet, as its own Create leaves it.
    qn::Call(builtin_instance_create_depth, self, other, client, 0.0, 0.0, 0.0, asset::objRookjam);
    qn::SetMember(client, var_initialized, qn::Value::Bool(false));
    return result;
}

QN_SCRIPT_FUNCTION(rigMenuRookjamGetScores) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    Count(global_rigScoreFetches);
    qn::SetGlobal(global_rigScoresCallback, arg[0]);
    return result;
}

QN_GLOBAL_SCRIPT_FUNCTION(rigMenuStandIns) {
    qn::Frame frame(__func__, self);
    for (const qn::GlobalLink* counter : {&global_rigRunStarts, &global_rigSignIns, &global_rigScoreFetches})
        qn::SetGlobal(*counter, 0.0);
    qn::SetGlobal(global_rigScoresCallback, qn::Undefined());
    qn::DefineGlobalFunction(global_StartNewRun, qnl_Script_rigMenuStartNewRun);
    qn::DefineGlobalFunction(global_InitRookjam, qnl_Script_rigMenuInitRookjam);
    qn::DefineGlobalFunction(global_RookjamGetScores, qnl_Script_rigMenuRookjamGetScores);
    return result;
}
}  // namespace delivery_menu_standins
