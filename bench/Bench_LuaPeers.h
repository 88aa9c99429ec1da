// Lua 5.4 and the LuaJIT interpreter, the scripting peers game loops are measured beside. Both
// libraries are opened at run time, each with its own symbols (their C interfaces share names),
// so one benchmark program runs both side by side. A chunk is compiled once and run per
// iteration with the loop count as its argument; it returns the number the loop made, which the
// benchmark checks.
#pragma once

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cmath>
#include <cstddef>
#include <string>

namespace lua_peer {

enum class Engine { Lua54, LuaJitInterpreter };

// The few entry points of the Lua C interface the runs need; lua_State stays opaque.
class Peer {
public:
    explicit Peer(Engine engine) : m_engine(engine) {
        const char* library = engine == Engine::Lua54 ? "liblua5.4.so.0" : "libluajit-5.1.so.2";
        m_library = dlopen(library, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        if (m_library == nullptr) {
            m_error = std::string("cannot open ") + library;
            return;
        }
        if (!Find(m_newState, "luaL_newstate") || !Find(m_openLibs, "luaL_openlibs") ||
            !Find(m_loadString, "luaL_loadstring") || !Find(m_setTop, "lua_settop") ||
            !Find(m_pushValue, "lua_pushvalue") || !Find(m_pushNumber, "lua_pushnumber") ||
            !Find(m_toString, "lua_tolstring") || !Find(m_close, "lua_close"))
            return;
        // 5.4 has the continuation forms; their plain names are macros over them.
        if (engine == Engine::Lua54) {
            if (!Find(m_pcallK, "lua_pcallk") || !Find(m_toNumberX, "lua_tonumberx")) return;
        } else if (!Find(m_pcall, "lua_pcall") || !Find(m_toNumber, "lua_tonumber")) {
            return;
        }
        m_state = m_newState();
        m_openLibs(m_state);
        // The interpreter alone: LuaJIT's compiler is off for every chunk.
        if (engine == Engine::LuaJitInterpreter && Load("jit.off()") && Call(0)) m_setTop(m_state, 0);
    }
    ~Peer() {
        if (m_state != nullptr) m_close(m_state);
        if (m_library != nullptr) dlclose(m_library);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    const std::string& Error() const { return m_error; }

    // Compiles the chunk; it stays at the bottom of the stack.
    bool Compile(const char* source) {
        if (m_state == nullptr) return false;
        if (!Load(source)) return false;
        m_compiled = true;
        return true;
    }
    // Runs the compiled chunk with the argument; its number result, or NaN on an error.
    double Run(double argument) {
        m_pushValue(m_state, 1);
        m_pushNumber(m_state, argument);
        if (!Call(1)) return std::nan("");
        const double result = m_engine == Engine::Lua54 ? m_toNumberX(m_state, -1, nullptr) : m_toNumber(m_state, -1);
        m_setTop(m_state, 1);
        return result;
    }

private:
    using State = void;
    template <typename F>
    bool Find(F& entry, const char* name) {
        entry = reinterpret_cast<F>(dlsym(m_library, name));
        if (entry == nullptr) m_error = std::string("no ") + name;
        return entry != nullptr;
    }
    bool Load(const char* source) {
        if (m_loadString(m_state, source) == 0) return true;
        m_error = m_toString(m_state, -1, nullptr);
        m_setTop(m_state, m_compiled ? 1 : 0);
        return false;
    }
    bool Call(int arguments) {
        const int status = m_engine == Engine::Lua54 ? m_pcallK(m_state, arguments, 1, 0, 0, nullptr)
                                                     : m_pcall(m_state, arguments, 1, 0);
        if (status == 0) return true;
        m_error = m_toString(m_state, -1, nullptr);
        m_setTop(m_state, m_compiled ? 1 : 0);
        return false;
    }

    Engine m_engine;
    void* m_library = nullptr;
    State* m_state = nullptr;
    bool m_compiled = false;
    std::string m_error;
    State* (*m_newState)() = nullptr;
    void (*m_openLibs)(State*) = nullptr;
    int (*m_loadString)(State*, const char*) = nullptr;
    void (*m_setTop)(State*, int) = nullptr;
    void (*m_pushValue)(State*, int) = nullptr;
    void (*m_pushNumber)(State*, double) = nullptr;
    const char* (*m_toString)(State*, int, size_t*) = nullptr;
    void (*m_close)(State*) = nullptr;
    int (*m_pcall)(State*, int, int, int) = nullptr;
    int (*m_pcallK)(State*, int, int, int, std::ptrdiff_t, void*) = nullptr;
    double (*m_toNumber)(State*, int) = nullptr;
    double (*m_toNumberX)(State*, int, int*) = nullptr;
};

// Runs the chunk once per iteration with count as its argument; every run's result must equal
// expected (the loop ran whole), and items are the loop's iterations.
inline void RunLoop(benchmark::State& state, Engine engine, const char* source, double count, double expected) {
    Peer peer(engine);
    if (!peer.Compile(source)) {
        state.SkipWithError(peer.Error().c_str());
        return;
    }
    for (auto _ : state) {
        const double result = peer.Run(count);
        if (result != expected) {
            state.SkipWithError(peer.Error().empty() ? "the loop made another result" : peer.Error().c_str());
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(count));
}

}  // namespace lua_peer
