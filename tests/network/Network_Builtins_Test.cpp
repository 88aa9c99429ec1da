// The network built-ins called the way compiled code calls them: through the table, with the
// argument count the script's call has (optional arguments left out), not the row's guard.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runner/runtime/code/Function_Table.h"
#include "tests/network/Net_TestSupport.h"

namespace {

// One call as a script writes it; the values stay the fixture's.
struct ScriptCall {
    const char* name;
    std::vector<RValue> args;
    double expected = NAN;  // NaN: any result
};

class NetworkBuiltins : public NetworkLoopback {
protected:
    // The error the call reported (inside a try block, as a script's catch would see it), or "".
    static std::string Run(const ScriptCall& call, double* answer) {
        int32_t row = -1;
        if (!Function_FindId(call.name, &row)) return std::string("not registered: ") + call.name;
        std::vector<RValue> values = call.args;
        std::vector<RValue*> pointers;
        for (RValue& v : values) pointers.push_back(&v);
        RValue result = RValue_MakeUndefined();
        const std::string error = ReportedBy([&] {
            Builtin_CallByIndex(nullptr, nullptr, &result, int32_t(values.size()), row, pointers.data());
        });
        *answer = RValue_Kind(&result) == VALUE_UNDEFINED ? NAN : RValue_ToReal(&result);
        RValue_Free(&result);
        return error;
    }
    double Script(const ScriptCall& call) {
        double answer = NAN;
        EXPECT_EQ(Run(call, &answer), "") << call.name << " with " << call.args.size() << " arguments";
        if (!std::isnan(call.expected)) {
            EXPECT_EQ(answer, call.expected) << call.name;
        }
        return answer;
    }
};

}  // namespace

// Every built-in in its ordinary form: a row whose handler reads an argument the ordinary call
// does not give (a guard wider than the call) reports a wrong type here.
TEST_F(NetworkBuiltins, EveryBuiltInTakesItsOrdinaryCall) {
    const int framedPort = FreePort(false), rawPort = FreePort(false), udpPort = FreePort(true);
    const double buffer = MakeBuffer("ping");
    const RValue local = S("127.0.0.1");
    const double framed = Script({"network_create_server", {R(0), R(framedPort), R(4)}});
    ASSERT_GE(framed, 0);
    ASSERT_GE(Script({"network_create_server_raw", {R(0), R(rawPort), R(4)}}), 0);
    const double tcp = Script({"network_create_socket", {R(0)}});
    const double udp = Script({"network_create_socket_ext", {R(1), R(udpPort)}});
    const double ws = Script({"network_create_socket", {R(6)}});
    const std::vector<ScriptCall> calls = {
        {"network_set_config", {R(0), R(20000)}, 0},
        {"network_set_config", {R(1), R(0)}, 0},
        {"network_set_config", {R(2), R(udp)}, 0},
        {"network_set_config", {R(3), R(udp)}, 0},
        {"network_set_config", {R(5), R(ws), S("chat")}, 0},
        {"network_set_timeout", {R(tcp), R(500), R(500)}, 0},
        {"network_connect_raw", {R(tcp), local, R(rawPort)}, 0},
        {"network_set_config", {R(4), R(tcp)}, 0},
        {"network_send_raw", {R(tcp), R(buffer), R(4)}, 4},
        {"network_send_raw", {R(tcp), R(buffer), R(4), R(0)}, 4},
        {"network_send_packet", {R(tcp), R(buffer), R(4)}, 16},
        {"network_send_udp", {R(udp), local, R(udpPort), R(buffer), R(4)}, 16},
        {"network_send_udp_raw", {R(udp), local, R(udpPort), R(buffer), R(4)}, 4},
        // An unusable id: nothing leaves the machine.
        {"network_send_broadcast", {R(900), R(udpPort), R(buffer), R(4)}, -1},
        {"network_connect", {R(Script({"network_create_socket", {R(0)}})), local, R(framedPort)}, 0},
        {"network_connect_async", {R(Script({"network_create_socket", {R(0)}})), local, R(framedPort)}},
        {"network_connect_raw_async", {R(Script({"network_create_socket", {R(0)}})), local, R(rawPort)}},
        {"network_destroy", {R(tcp)}},
    };
    for (const ScriptCall& call : calls) Script(call);
    EXPECT_EQ(TextOf(Call("network_resolve", {S("localhost")})), "127.0.0.1");
}
