// objRun: the run controller, one persistent instance per run, kept in the global `Run`. It owns
// the player, the run's money, the day's number and the day's timer; every room start is a new
// day whose level it has generated; each step it surveys the homes' orders and moves its state
// machine on: waiting for the start press, noticing the first package on the car (the enemies
// come then), ending the day when every order is finished, and ending the run when one was late.
// A fired run posts its money to the site's leaderboard. The Draw GUI event is objRun_Gui.cpp.
//
// Everything that enters a state goes through _StartState, so at most one state is entered per
// step and each state's entry actions run exactly once.
#include "content/Game_Assets.h"
#include "game/delivery/Run_Support.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_run {

using namespace run_support;

QN_BUILTIN(event_inherited);
QN_BUILTIN(instance_create_depth);
QN_BUILTIN(instance_exists);
QN_BUILTIN(irandom);
QN_BUILTIN(power);
QN_BUILTIN(room_goto);
QN_BUILTIN(room_restart);
QN_VARIABLE(player);
QN_VARIABLE(car);
QN_VARIABLE(runScore);
QN_VARIABLE(runScoreAtStartOfCurrentLevel);
QN_VARIABLE(spawnCallbacks);
QN_VARIABLE(currentLevelNumber);
QN_VARIABLE(timer);
QN_VARIABLE(deliveryTime);
QN_VARIABLE(state);
QN_VARIABLE(_StartState);
QN_VARIABLE(StartNewLevel);
QN_VARIABLE(delivered);
QN_VARIABLE(IsTooLate);
QN_VARIABLE(connectedEntity);
QN_VARIABLE(otherConnectedEntity);
QN_BUILTIN_VARIABLE(room);
QN_GLOBAL(GenerateLevelIntoRoom);
QN_GLOBAL(RookjamSubmitScore);
QN_GLOBAL(StartNewRun);
QN_GLOBAL(destroy_instance);

constexpr double DAY_STEPS = 5400;  // 90 seconds at the game's 60 steps a second
constexpr double SEED_BITS = 32;

void Inherited(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value ignored;
    qn::Call(builtin_event_inherited, self, other, ignored);
}

bool Exists(ZKObjectBase* self, ZKObjectBase* other, const RValue& target) {
    qn::Value exists;
    return qn::Truth(qn::Call(builtin_instance_exists, self, other, exists, target));
}

void EnterState(ZKObjectBase* self, ZKObjectBase* other, RunState next) {
    qn::Value ignored;
    qn::CallMethod(qn::Member(self, var__StartState), self, other, ignored, double(next));
}

// onPosted(): the score is on the leaderboard; show it.
QN_NAMED_SCRIPT_FUNCTION(onPosted, anon_anon_qnl_Object_objRun_Create_0_412203_qnl_Object_objRun_Create_0_1630288_qnl_Object_objRun_Create_0) {
    qn::Frame frame(__func__, self);
    frame.Line(2);  // instance_create_depth(0, 0, 0, objHighscores);
    qn::Value ignored;
    qn::Call(builtin_instance_create_depth, self, other, ignored, 0.0, 0.0, 0.0, asset::objHighscores);
    return result;
}

// A new day: its money counted from here, the timer at 0, the day's number one higher, and its
// level built from a seed of the game's own stream.
void EnterWaitingToStart(ZKObjectBase* self, ZKObjectBase* other) {
    qn::SetMember(self, var_runScoreAtStartOfCurrentLevel, qn::Member(self, var_runScore));
    qn::SetMember(self, var_timer, 0.0);
    qn::SetMember(self, var_currentLevelNumber, qn::Add(qn::Member(self, var_currentLevelNumber), 1.0));
    qn::Value range, seed, ignored;
    qn::Call(builtin_power, self, other, range, 2.0, SEED_BITS);
    qn::Call(builtin_irandom, self, other, seed, range);
    qn::CallMethod(qn::Global(global_GenerateLevelIntoRoom), self, other, ignored,
                   qn::Member(self, var_currentLevelNumber), seed);
}

// The enemies of the day, each callback once, as many as were queued when deliveries began.
void EnterDelivering(ZKObjectBase* self, ZKObjectBase* other) {
    const qn::Value callbacks = qn::Member(self, var_spawnCallbacks);
    const int32_t count = qn::ArrayLength(callbacks);
    for (int32_t i = 0; i < count; ++i) {
        qn::Value ignored;
        qn::CallMethod(qn::Element(qn::Member(self, var_spawnCallbacks), i), self, other, ignored);
    }
    qn::ResizeArray(qn::Member(self, var_spawnCallbacks), 0);
}

// _StartState(next): the new state's entry actions, then the state itself.
QN_NAMED_SCRIPT_FUNCTION(StartState, anon_qnl_Object_objRun_Create_0_412203_qnl_Object_objRun_Create_0) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    const int32_t next = qn::Index(arg[0]);
    switch (next) {
        case RUN_WAITING_TO_START:
            frame.Line(6);
            EnterWaitingToStart(self, other);
            break;
        case RUN_DELIVERING:
            frame.Line(14);
            EnterDelivering(self, other);
            break;
        case RUN_FIRED: {
            frame.Line(19);
            // Posted only when the player is signed in; onPosted runs only once the post succeeded.
            qn::Value ignored;
            qn::CallMethod(qn::Global(global_RookjamSubmitScore), self, other, ignored, qn::Member(self, var_runScore),
                           qn::MethodValue(onPosted, self));
            break;
        }
        default: break;  // Idle, DayStarted and DayComplete have no entry actions
    }
    frame.Line(24);  // state = next;
    qn::SetMember(self, var_state, arg[0]);
    return result;
}

// StartNewLevel(): the day's queued enemies are dropped; the game room starts (again), and its
// Room Start builds the next day.
QN_NAMED_SCRIPT_FUNCTION(StartNewLevel, anon_qnl_Object_objRun_Create_0_1822297_qnl_Object_objRun_Create_0) {
    qn::Frame frame(__func__, self);
    frame.Line(2);
    qn::ResizeArray(qn::Member(self, var_spawnCallbacks), 0);
    frame.Line(3);  // if (room != rmGame) ...
    qn::Value ignored;
    if (!qn::Equal(qn::BuiltIn(self, bvar_room), asset::rmGame)) {
        qn::Call(builtin_room_goto, self, other, ignored, asset::rmGame);
    } else {
        frame.Line(5);
        qn::Call(builtin_room_restart, self, other, ignored);
    }
    return result;
}

QN_EVENT_FUNCTION(objRun_Create_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // player = instance_create_depth(0, 0, 0, objPlayer);
    qn::Value player;
    qn::Call(builtin_instance_create_depth, self, other, player, 0.0, 0.0, 0.0, asset::objPlayer);
    qn::SetMember(self, var_player, player);
    frame.Line(3);
    qn::SetMember(self, var_runScore, 0.0);
    qn::SetMember(self, var_runScoreAtStartOfCurrentLevel, qn::Member(self, var_runScore));
    qn::SetMember(self, var_spawnCallbacks, qn::NewArray(self, other));
    qn::SetMember(self, var_currentLevelNumber, 0.0);
    qn::SetMember(self, var_timer, 0.0);
    qn::SetMember(self, var_deliveryTime, DAY_STEPS);
    frame.Line(10);
    qn::SetMember(self, var__StartState,
                  qn::MethodValue(StartState, self));
    EnterState(self, other, RUN_IDLE);
    frame.Line(30);
    qn::SetMember(self, var_StartNewLevel,
                  qn::MethodValue(StartNewLevel, self));
}

struct Orders {
    bool allFinished = true;   // no home still waits in time
    bool allDelivered = true;  // no home is too late
};

// The homes in instance order; the first one still waiting in time ends the survey.
Orders Survey(ZKObjectBase* self, ZKObjectBase* other) {
    Orders orders;
    ZKObjectBase *home = self, *caller = other;
    const qn::Value homes(asset::objHome);
    for (qn::With with(home, caller, homes); with.Next();) {
        if (qn::Truth(qn::Member(home, var_delivered))) continue;
        qn::Value late;
        qn::CallMethod(qn::Member(home, var_IsTooLate), home, caller, late);
        if (!qn::Truth(late)) {
            orders.allFinished = false;
            break;
        }
        orders.allDelivered = false;
    }
    return orders;
}

// A package hangs on the car, at either end of it.
bool CarTows(ZKObjectBase* self, ZKObjectBase* other) {
    const qn::Value car = qn::Member(qn::Member(self, var_player), var_car);
    if (!Exists(self, other, car)) return false;
    return Exists(self, other, qn::Member(car, var_connectedEntity)) ||
           Exists(self, other, qn::Member(car, var_otherConnectedEntity));
}

void CountStep(ZKObjectBase* self) { qn::SetMember(self, var_timer, qn::Add(qn::Member(self, var_timer), 1.0)); }

void EndDayWhenFinished(ZKObjectBase* self, ZKObjectBase* other, const Orders& orders) {
    if (orders.allFinished) EnterState(self, other, orders.allDelivered ? RUN_DAY_COMPLETE : RUN_FIRED);
}

QN_EVENT_FUNCTION(objRun_Step_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    // Taken before this step's tick of the timer, whatever the state.
    const Orders orders = Survey(self, other);
    frame.Line(20);
    switch (qn::Index(qn::Member(self, var_state))) {
        case RUN_WAITING_TO_START:
            if (StartPressed(self, other)) EnterState(self, other, RUN_DAY_STARTED);
            break;
        case RUN_DAY_STARTED:
            frame.Line(25);
            CountStep(self);
            if (CarTows(self, other)) EnterState(self, other, RUN_DELIVERING);
            else EndDayWhenFinished(self, other, orders);
            break;
        case RUN_DELIVERING:
            frame.Line(31);
            CountStep(self);
            EndDayWhenFinished(self, other, orders);
            break;
        case RUN_DAY_COMPLETE:
            frame.Line(35);
            if (StartPressed(self, other)) {
                qn::Value ignored;
                qn::CallMethod(qn::Member(self, var_StartNewLevel), self, other, ignored);
            }
            break;
        case RUN_FIRED:
            frame.Line(38);
            // This controller is destroyed by the call; nothing of it is touched afterwards.
            if (StartPressed(self, other)) {
                qn::Value ignored;
                qn::CallMethod(qn::Global(global_StartNewRun), self, other, ignored);
            }
            break;
        default: break;  // Idle waits for the room to start
    }
}

// Every room start while the run lasts is a new day.
QN_EVENT_FUNCTION(objRun_Other_4) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    EnterState(self, other, RUN_WAITING_TO_START);
}

// The player goes with the run.
QN_EVENT_FUNCTION(objRun_CleanUp_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // player = destroy_instance(player);
    qn::Value gone;
    qn::CallMethod(qn::Global(global_destroy_instance), self, other, gone, qn::Member(self, var_player));
    qn::SetMember(self, var_player, gone);
}

}  // namespace obj_run
