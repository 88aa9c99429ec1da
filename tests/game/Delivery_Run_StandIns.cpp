// The run fixture's stand-ins (Delivery_Run_Fixture.h): one recorder that takes the place of a
// global function, keeping the arguments of every call.
#include "tests/game/Delivery_Run_Fixture.h"

#include "runner/runtime/script_objects/Method.h"

namespace delivery_run_fixture {

QN_GLOBAL(RookjamSubmitScore);
QN_GLOBAL(DrawDashedSpriteLine);
QN_GLOBAL(rigRunLastCallback);

namespace {
bool g_answer = false;
}

std::vector<RecordedCall>& Recorded() {
    static std::vector<RecordedCall> calls;
    return calls;
}

QN_SCRIPT_FUNCTION(rigRunRecord) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    RecordedCall call;
    for (int32_t i = 0; i < arg.Count(); ++i) {
        const uint32_t kind = RValue_Kind(&arg[i]);
        const bool callable = Method_FromValue(&arg[i]) != nullptr;
        call.numbers.push_back(kind == VALUE_STRING || callable ? 0 : rig::Real(arg[i]));
        call.texts.push_back(kind == VALUE_STRING ? rig::Text(arg[i]) : "");
        call.callable.push_back(callable);
    }
    Recorded().push_back(call);
    // Kept where the collector sees it, as the site client's request registry keeps it.
    if (arg.Count() >= 2 && Method_FromValue(&arg[1]) != nullptr) qn::SetGlobal(global_rigRunLastCallback, arg[1]);
    if (g_answer && arg.Count() >= 2 && Method_FromValue(&arg[1]) != nullptr) {
        qn::Value ignored;
        qn::CallMethod(arg[1], self, other, ignored);
    }
    return result;
}

void RecordScoreSubmissions(bool answer) {
    g_answer = answer;
    qn::DefineGlobalFunction(global_RookjamSubmitScore, qnl_Script_rigRunRecord);
}

void RecordDashedLines() {
    g_answer = false;
    qn::DefineGlobalFunction(global_DrawDashedSpriteLine, qnl_Script_rigRunRecord);
}

}  // namespace delivery_run_fixture
