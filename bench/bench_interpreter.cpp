// The interpreter's dispatch loop on `s = s + i` for 10 million iterations, beside the same loop
// compiled with the kit and the same loop in Lua 5.4's interpreter. Each iteration of a benchmark
// runs the whole loop and checks its sum; the figure to compare is the time per loop.
//
//   s = 0; i = 0; while (i < n) { s = s + i; i = i + 1; } return s;
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "runner/runtime/code/Code_Bytecode.h"
#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/kit/Script_Kit_Start.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "runner/runtime/vm/VM.h"
#include "tools/datafile/DataFile_Assembler.h"

namespace {

constexpr int64_t ITERATIONS = 10000000;
constexpr double EXPECTED_SUM = double(ITERATIONS) * double(ITERATIONS - 1) / 2;

// The loop as the interpreter's compiler lays it out: locals read with push.l, stored with the
// fast local store, the condition a typed comparison.
const char* LOOP = R"(
    push.d 0
    conv.d.v
    pop.v.v local.s
    push.d 0
    conv.d.v
    pop.v.v local.i
loop:
    push.l.v local.i
    push.d 10000000
    set.d.v lt
    bf done
    push.l.v local.s
    push.l.v local.i
    add.v.v
    pop.v.v local.s
    push.l.v local.i
    push.d 1
    add.d.v
    pop.v.v local.i
    b loop
done:
    push.l.v local.s
    ret.v
)";

// One code entry of the loop, made as loading makes it.
class LoopEntry {
public:
    LoopEntry() {
        std::string error;
        if (!DataFile_Assemble(LOOP, &m_code, &error)) std::fprintf(stderr, "bench_interpreter: %s\n", error.c_str());
        m_table.entries.resize(1);
        BytecodeEntryRecord& r = m_table.entries[0];
        r.name = "qnl_Object_benchLoop_Create_0";
        r.code = m_code.bytes.data();
        r.size = int32_t(m_code.bytes.size());
        r.locals = 2;
        m_table.maxLocals = 2;
        Code_SetBytecodeTable(&m_table);
        qn::StartOptions options;
        options.codeEntries = {r.name};
        options.releaseThread = false;
        options.runGlobalScripts = false;
        qn::Start(options);
        for (const auto& [at, name] : m_code.variables) {
            uint32_t operand = 0;
            std::memcpy(&operand, &m_code.bytes[at + 4], 4);
            const int32_t id = Variable_GetOrAddId(nullptr, name.c_str());
            operand = (operand & 0xF8000000u) | (uint32_t(id) & 0x07FFFFFFu);
            std::memcpy(&m_code.bytes[at + 4], &operand, 4);
        }
    }
    ~LoopEntry() {
        qn::End();
        Code_SetBytecodeTable(nullptr);
    }
    LoopEntry(const LoopEntry&) = delete;
    LoopEntry& operator=(const LoopEntry&) = delete;

    CCode* Code() const { return Code_GetEntry(0); }

private:
    AssembledCode m_code;
    BytecodeTable m_table;
};

void Check(benchmark::State& state, double sum) {
    if (sum != EXPECTED_SUM) state.SkipWithError(("wrong sum " + std::to_string(sum)).c_str());
}

void RunBytecodeLoop(benchmark::State& state, VMLoopChoice loop) {
    VM_SetLoopChoice(loop);
    LoopEntry entry;
    for (auto _ : state) {
        qn::Value result;
        VM_ExecCode(entry.Code(), nullptr, nullptr, result.Ptr(), nullptr, 0, nullptr);
        Check(state, result.Ptr()->val);
    }
    VM_SetLoopChoice(VMLoopChoice::Automatic);
    state.SetItemsProcessed(state.iterations() * ITERATIONS);
}

void BM_SumLoopBytecode(benchmark::State& state) { RunBytecodeLoop(state, VMLoopChoice::Threaded); }
BENCHMARK(BM_SumLoopBytecode)->Unit(benchmark::kMillisecond);

// The checking loop, which runs while a debugger is attached.
void BM_SumLoopBytecodeChecking(benchmark::State& state) { RunBytecodeLoop(state, VMLoopChoice::Checking); }
BENCHMARK(BM_SumLoopBytecodeChecking)->Unit(benchmark::kMillisecond);

// The same loop as compiled game code writes it, on kit values.
void BM_SumLoopCompiledKit(benchmark::State& state) {
    for (auto _ : state) {
        qn::Value s(0.0), i(0.0);
        while (qn::Less(i, double(ITERATIONS))) {
            s = qn::Add(s, i);
            i = qn::Add(i, 1.0);
        }
        Check(state, s.Ptr()->val);
    }
    state.SetItemsProcessed(state.iterations() * ITERATIONS);
}
BENCHMARK(BM_SumLoopCompiledKit)->Unit(benchmark::kMillisecond);

void BM_SumLoopLua54(benchmark::State& state) {
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    const char* source =
        "local n = ... local s, i = 0.0, 0.0 while i < n do s = s + i i = i + 1.0 end return s";
    if (luaL_loadstring(lua, source) != LUA_OK) state.SkipWithError(lua_tostring(lua, -1));
    const int chunk = luaL_ref(lua, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(lua, LUA_REGISTRYINDEX, chunk);
        lua_pushnumber(lua, double(ITERATIONS));
        if (lua_pcall(lua, 1, 1, 0) != LUA_OK) state.SkipWithError(lua_tostring(lua, -1));
        Check(state, lua_tonumber(lua, -1));
        lua_pop(lua, 1);
    }
    lua_close(lua);
    state.SetItemsProcessed(state.iterations() * ITERATIONS);
}
BENCHMARK(BM_SumLoopLua54)->Unit(benchmark::kMillisecond);

}  // namespace
