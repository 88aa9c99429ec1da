// scrRookjam: what the menus and the run see of the Rookjam site. InitRookjam brings the site
// client into being (which starts the sign-in), RookjamSubmitScore posts a finished run's money to
// the game's leaderboard, RookjamGetScores reads that leaderboard back as Score structs. Both answer
// at once, sending nothing, unless the client reports its sign-in ended with both tokens held.
#include "content/Game_Assets.h"
#include "game/delivery/Rookjam_Support.h"

namespace scr_rookjam {

using namespace rookjam_support;

QN_BUILTIN(instance_exists);
QN_BUILTIN(instance_create_depth);
QN_BUILTIN(real);
QN_VARIABLE(initialized);
QN_VARIABLE(callback);
QN_VARIABLE(name);
QN_VARIABLE(scr);
QN_VARIABLE(data);
QN_VARIABLE(scores);
QN_VARIABLE(player);
QN_VARIABLE(value);
QN_GLOBAL(InitRookjam);
QN_GLOBAL(RookjamSubmitScore);
QN_GLOBAL(Score);
QN_GLOBAL(RookjamGetScores);
QN_GLOBAL(rookjam_leaderboards_add_score);
QN_GLOBAL(rookjam_leaderboards_get_all_scores);
QN_GLOBAL(rookjam_isset_oauth2_access_token);
QN_GLOBAL(rookjam_isset_game_api_token);

constexpr double LEADERBOARD = 36;

bool Exists(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value exists;
    return qn::Truth(qn::Call(builtin_instance_exists, self, other, exists, asset::objRookjam));
}

bool Holds(const qn::GlobalLink& isset, ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value answer;
    return qn::Truth(qn::CallMethod(qn::Global(isset), self, other, answer));
}

// The client is ready once its sign-in ended; posting also needs both tokens, which a sign-in
// that ran out of time does not leave (the leaderboard client would end the game without them).
bool Ready(ZKObjectBase* self, ZKObjectBase* other) {
    return Exists(self, other) && qn::Truth(qn::Member(qn::Value(asset::objRookjam), var_initialized)) &&
           Holds(global_rookjam_isset_oauth2_access_token, self, other) &&
           Holds(global_rookjam_isset_game_api_token, self, other);
}

void CallWith(ZKObjectBase* self, ZKObjectBase* other, const RValue& callback, const RValue& list) {
    qn::Value ignored;
    qn::CallMethod(callback, self, other, ignored, list);
}

QN_SCRIPT_FUNCTION(InitRookjam) {
    qn::Frame frame(__func__, self);
    frame.Line(2);
    if (Exists(self, other)) return result;
    qn::Value ignored;
    qn::Call(builtin_instance_create_depth, self, other, ignored, 0.0, 0.0, 0.0, asset::objRookjam);
    return result;
}

QN_VALUE_SCRIPT_FUNCTION(RookjamSubmitScore) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    if (!Ready(self, other)) return qn::Value::Bool(false);
    frame.Line(3);
    qn::Value ignored;
    qn::CallMethod(qn::Global(global_rookjam_leaderboards_add_score), self, other, ignored, LEADERBOARD, arg[0],
                   qn::Undefined(), arg[1]);
    return qn::Value::Bool(true);
}

// function Score(name, scr) constructor
QN_CONSTRUCTOR_FUNCTION(Score) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    qn::ScriptLink script(__func__);
    qn::Constructor ctor(self, script);
    frame.Line(2);  // self.name = name; self.scr = scr;
    qn::SetMember(self, var_name, arg[0]);
    qn::SetMember(self, var_scr, arg[1]);
    return result;
}

// An entry's score: a number, or a text that reads as one.
bool ScoreOf(ZKObjectBase* self, ZKObjectBase* other, const RValue& value, qn::Value& out) {
    if (IsNumber(value)) {
        qn::Call(builtin_real, self, other, out, value);
        return true;
    }
    if (!IsText(value)) return false;
    try {
        qn::TryGuard guard;
        qn::Call(builtin_real, self, other, out, value);
    } catch (const ScriptException&) {
        return false;
    }
    return true;
}

// The entries of a leaderboard reply ({data: {scores: [{player, value}, ...]}}) as Score structs in
// the site's order; an empty reason means the reply had the right shape. A reply without scores
// is an empty list.
std::string ReadScores(ZKObjectBase* self, ZKObjectBase* other, const RValue& reply, qn::Value& list) {
    if (StructOf(reply) == nullptr || !qn::HasMember(StructOf(reply), var_data)) return "it has no data";
    const qn::Value data = qn::Member(reply, var_data);
    if (StructOf(data) == nullptr) return "its data is not an object";
    if (!qn::HasMember(StructOf(data), var_scores)) return "";
    const qn::Value scores = qn::Member(data, var_scores);
    if (scores.Kind() != VALUE_ARRAY) return "its scores are not a list";
    qn::Value made = qn::NewArray(self, other);
    for (int32_t i = 0; i < qn::ArrayLength(scores); ++i) {
        const qn::Value entry = qn::Element(scores, i);
        ZKObjectBase* fields = StructOf(entry);
        if (fields == nullptr || !qn::HasMember(fields, var_player) || !qn::HasMember(fields, var_value))
            return "an entry has no player or value";
        const qn::Value player = qn::Member(entry, var_player);
        if (!IsText(player) && !IsNumber(player)) return "an entry's player is not a name";
        qn::Value points, score;
        if (!ScoreOf(self, other, qn::Member(entry, var_value), points)) return "an entry's value is not a number";
        qn::New(qn::Global(global_Score), self, other, score, player, points);
        qn::SetElement(made, qn::ArrayLength(made), score, self);
    }
    list = std::move(made);
    return "";
}

// The reply function, bound to the call's context struct {callback}: the list to the callback.
QN_NAMED_SCRIPT_FUNCTION(ScoresReplied, anon_RookjamGetScores_qnl_GlobalScript_scrRookjam_801176_RookjamGetScores_qnl_GlobalScript_scrRookjam) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    qn::Value list = qn::NewArray(self, other);
    const std::string why = ReadScores(self, other, arg[0], list);
    if (!why.empty()) {
        Refuse(self, other, "a leaderboard reply was refused: " + why);
        list = qn::NewArray(self, other);
    }
    frame.Line(9);
    CallWith(self, other, qn::Member(self, var_callback), list);
    return result;
}

QN_SCRIPT_FUNCTION(RookjamGetScores) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    if (!Ready(self, other)) {
        CallWith(self, other, arg[0], qn::NewArray(self, other));
        return result;
    }
    frame.Line(6);
    const qn::Value context = qn::NewStruct({{var_callback, arg[0]}});
    const qn::Value reply = qn::MethodValue(
        ScoresReplied,
        qn::ObjectOf(context));
    qn::Value ignored;
    qn::CallMethod(qn::Global(global_rookjam_leaderboards_get_all_scores), self, other, ignored, LEADERBOARD, reply);
    return result;
}

// The file's top-level code: its four functions global under their own names, Score a constructor.
QN_GLOBAL_SCRIPT_FUNCTION(scrRookjam) {
    qn::Frame frame(__func__, self);
    frame.Line(1);
    qn::DefineGlobalFunction(global_RookjamSubmitScore, qnl_Script_RookjamSubmitScore);
    qn::DefineGlobalFunction(global_InitRookjam, qnl_Script_InitRookjam);
    qn::DefineGlobalFunction(global_Score, qnl_Script_Score);
    qn::DefineGlobalFunction(global_RookjamGetScores, qnl_Script_RookjamGetScores);
    return result;
}

}  // namespace scr_rookjam
