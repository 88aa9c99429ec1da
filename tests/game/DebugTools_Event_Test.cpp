// The debug tools' event (__gdt_Event) in the rig: its listener table run as one sequence of
// registrations, removals and raises, the sixteen arguments a listener gets, listeners added while
// a raise runs, and a listener that fails.
#include <string>
#include <vector>

#include "tests/game/DebugTools_Fixture.h"

// Listeners that write down what they heard; the raise's event is the global `ev`.
namespace debug_tools_event_listeners {

struct Heard {
    std::string who;
    int32_t count = 0;
    std::vector<uint32_t> kinds;
    std::vector<double> numbers;
    ZKObjectBase* self = nullptr;
};
std::vector<Heard> g_heard;

QN_GLOBAL(ev);
QN_GLOBAL(listenerB);
QN_VARIABLE(listen);
QN_VARIABLE(once);

void Hear(const char* who, ZKObjectBase* self, int32_t argc, RValue** args) {
    Heard h{who, argc, {}, {}, self};
    for (int32_t i = 0; i < argc; ++i) {
        h.kinds.push_back(RValue_Kind(args[i]));
        h.numbers.push_back(RValue_Kind(args[i]) == VALUE_REAL ? args[i]->val : 0);
    }
    g_heard.push_back(std::move(h));
}

// ev.method(listenerB), with the event as self.
void OnEvent(ZKObjectBase* other, const qn::VariableLink& method) {
    const qn::Value event = qn::Global(global_ev);
    qn::Value ignored;
    qn::CallMethod(qn::Member(event, method), qn::ObjectOf(event), other, ignored, qn::Global(global_listenerB));
}

QN_SCRIPT_FUNCTION(rigHearA) {
    qn::Frame frame(__func__, self);
    Hear("A", self, argc, args);
    return result;
}
QN_SCRIPT_FUNCTION(rigHearB) {
    qn::Frame frame(__func__, self);
    Hear("B", self, argc, args);
    return result;
}
QN_SCRIPT_FUNCTION(rigListensForB) {
    qn::Frame frame(__func__, self);
    Hear("listens", self, argc, args);
    OnEvent(other, var_listen);
    return result;
}
QN_SCRIPT_FUNCTION(rigOnceForB) {
    qn::Frame frame(__func__, self);
    Hear("once", self, argc, args);
    OnEvent(other, var_once);
    return result;
}
QN_SCRIPT_FUNCTION(rigFails) {
    qn::Frame frame(__func__, self);
    Hear("fails", self, argc, args);
    Error_Report("the listener failed");
    return result;
}

}  // namespace debug_tools_event_listeners

// Named: the game's own sources share this target's unity batches.
namespace debug_tools_event_test {

using namespace debug_tools_fixture;
using namespace debug_tools_event_listeners;

class Events : public DebugToolsRig {
protected:
    void SetUp() override {
        DebugToolsRig::SetUp();
        StartGame();
        g_heard.clear();
        rig::ScriptCall made = Guarded([&](qn::Value& result) {
            qn::Frame frame("rig", nullptr);
            qn::New(Global("__gdt_Event"), nullptr, nullptr, result);
        });
        ASSERT_EQ(made.error, "");
        SetGlobal("ev", made.value);
        event = std::move(made.value);
        a = qn::MethodValue(qnl_Script_rigHearA, nullptr);
        b = qn::MethodValue(qnl_Script_rigHearB, nullptr);
        SetGlobal("listenerB", b);
    }
    void TearDown() override {
        event.Clear();
        a.Clear();
        b.Clear();
        DebugToolsRig::TearDown();
    }
    static std::vector<std::string> Who() {
        std::vector<std::string> out;
        for (const Heard& h : g_heard) out.push_back(h.who);
        g_heard.clear();
        return out;
    }
    const qn::Value& Listener(const char* name) const { return std::string(name) == "A" ? a : b; }

    qn::Value event, a, b;
};

TEST_F(Events, TheListenerTableStepByStep) {
    struct Step {
        const char* op;        // listen, once, remove, clear, has or invoke
        const char* listener;  // A or B, for listen, once and remove
        double answer;         // remove: 1 true, 0 false; has: 1 or 0
        std::vector<std::string> heard;
    } steps[] = {
        {"has", "", 0, {}},
        {"invoke", "", 0, {}},               // no listeners: nothing happens
        {"listen", "A", 0, {}},
        {"listen", "A", 0, {}},              // twice: it runs twice
        {"once", "B", 0, {}},
        {"has", "", 1, {}},
        {"invoke", "", 0, {"A", "A", "B"}},  // handlers first, then the once-pass
        {"invoke", "", 0, {"A", "A"}},       // the once-listener is gone
        {"remove", "B", 0, {}},              // not registered
        {"remove", "A", 1, {}},              // the earlier registration
        {"invoke", "", 0, {"A"}},
        {"remove", "A", 1, {}},              // then the other
        {"remove", "A", 0, {}},
        {"has", "", 0, {}},
        {"once", "B", 0, {}},
        {"has", "", 1, {}},                  // once_handlers counts when handlers is empty
        {"remove", "B", 0, {}},              // a once-listener cannot be removed
        {"invoke", "", 0, {"B"}},            // and still runs
        {"listen", "A", 0, {}},
        {"once", "B", 0, {}},
        {"clear", "", 0, {}},
        {"has", "", 0, {}},
        {"invoke", "", 0, {}},
    };
    int32_t n = 0;
    for (const Step& s : steps) {
        const std::string op = s.op;
        const char* method = op == "remove" ? "remove_listener" : op == "has" ? "has_listeners" : s.op;
        const rig::ScriptCall call =
            s.listener[0] != '\0' ? Method(event, method, Listener(s.listener)) : Method(event, method);
        ASSERT_EQ(call.error, "") << "step " << n << " " << op;
        if (op == "listen" || op == "once") {
            EXPECT_TRUE(qn::Equal(call.value, Listener(s.listener))) << "step " << n << ": gives the listener back";
        } else if (op == "remove") {
            EXPECT_EQ(call.value.Kind(), uint32_t(VALUE_BOOL)) << "step " << n;
            EXPECT_EQ(rig::Real(call.value), s.answer) << "step " << n;
        } else if (op == "has") {
            EXPECT_EQ(rig::Real(call.value), s.answer) << "step " << n;
        } else {
            EXPECT_EQ(call.value.Kind(), uint32_t(VALUE_UNDEFINED)) << "step " << n << ": invoke and clear give nothing";
        }
        EXPECT_EQ(Who(), s.heard) << "step " << n << " " << op;
        ++n;
    }
}

TEST_F(Events, AListenerGetsSixteenArgumentsAndAnUnboundOneTheEventAsSelf) {
    ASSERT_EQ(Method(event, "listen", a).error, "");
    ASSERT_EQ(Method(event, "invoke", 1.0, 2.0).error, "");
    ASSERT_EQ(g_heard.size(), 1u);
    EXPECT_EQ(g_heard[0].count, 16);
    EXPECT_EQ(g_heard[0].numbers[0], 1);
    EXPECT_EQ(g_heard[0].numbers[1], 2);
    for (int32_t i = 2; i < 16; ++i) EXPECT_EQ(g_heard[0].kinds[size_t(i)], uint32_t(VALUE_UNDEFINED)) << i;
    EXPECT_EQ(g_heard[0].self, qn::ObjectOf(event));
    g_heard.clear();

    ASSERT_EQ(Method(event, "invoke", 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 11.0, 12.0, 13.0, 14.0, 15.0,
                     16.0, 17.0)
                  .error,
              "");
    ASSERT_EQ(g_heard.size(), 1u);
    EXPECT_EQ(g_heard[0].count, 16) << "the seventeenth is dropped";
    EXPECT_EQ(g_heard[0].numbers[15], 16);
    g_heard.clear();

    // A method bound to a struct runs with that struct as self.
    const qn::Value owner = qn::NewStruct();
    const qn::Value bound = qn::MethodValue(qnl_Script_rigHearB, qn::ObjectOf(owner));
    ASSERT_EQ(Method(event, "once", bound).error, "");
    ASSERT_EQ(Method(event, "invoke").error, "");
    ASSERT_EQ(g_heard.size(), 2u);
    EXPECT_EQ(g_heard[1].self, qn::ObjectOf(owner));
}

TEST_F(Events, ListenersAddedDuringARaise) {
    // listen during a raise: not called by it, called by the next.
    ASSERT_EQ(Method(event, "listen", qn::MethodValue(qnl_Script_rigListensForB, nullptr)).error, "");
    ASSERT_EQ(Method(event, "invoke").error, "");
    EXPECT_EQ(Who(), (std::vector<std::string>{"listens"}));
    ASSERT_EQ(Method(event, "invoke").error, "");
    EXPECT_EQ(Who(), (std::vector<std::string>{"listens", "B"}));
    ASSERT_EQ(Method(event, "invoke").error, "");
    EXPECT_EQ(Who(), (std::vector<std::string>{"listens", "B", "B"}));
    ASSERT_EQ(Method(event, "clear").error, "");

    // once from a handlers listener: called in the same raise's once-pass.
    ASSERT_EQ(Method(event, "listen", qn::MethodValue(qnl_Script_rigOnceForB, nullptr)).error, "");
    ASSERT_EQ(Method(event, "invoke").error, "");
    EXPECT_EQ(Who(), (std::vector<std::string>{"once", "B"}));
    ASSERT_EQ(Method(event, "clear").error, "");

    // once from a once-listener during the once-pass: not called, dropped with the list.
    ASSERT_EQ(Method(event, "once", qn::MethodValue(qnl_Script_rigOnceForB, nullptr)).error, "");
    ASSERT_EQ(Method(event, "invoke").error, "");
    EXPECT_EQ(Who(), (std::vector<std::string>{"once"}));
    EXPECT_EQ(rig::Real(Method(event, "has_listeners").value), 0);
}

TEST_F(Events, AFailingListenerEndsTheRaiseAndLeavesTheOnceListeners) {
    ASSERT_EQ(Method(event, "listen", qn::MethodValue(qnl_Script_rigFails, nullptr)).error, "");
    ASSERT_EQ(Method(event, "listen", a).error, "");
    ASSERT_EQ(Method(event, "once", b).error, "");
    const rig::ScriptCall raised = Method(event, "invoke");
    EXPECT_NE(raised.error.find("the listener failed"), std::string::npos) << raised.error;
    EXPECT_EQ(Who(), (std::vector<std::string>{"fails"}));
    EXPECT_EQ(rig::Real(Builtin("array_length", Get(event, "once_handlers"))), 1) << "not emptied";
}

TEST_F(Events, AListenerThatClearsTheEventEndsThePassWithoutError) {
    // Clearing while the handlers pass runs shortens the list under it: the pass stops at its end.
    ASSERT_EQ(Method(event, "listen", Get(event, "clear")).error, "");
    ASSERT_EQ(Method(event, "listen", a).error, "");
    ASSERT_EQ(Method(event, "once", b).error, "");
    ASSERT_EQ(Method(event, "invoke").error, "");
    EXPECT_EQ(Who(), (std::vector<std::string>{}));
    EXPECT_EQ(rig::Real(Method(event, "has_listeners").value), 0);
}

}  // namespace debug_tools_event_test
