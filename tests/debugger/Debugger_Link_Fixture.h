// The debugger suite's fixture: a writer-made game whose object runs bytecode, started with the
// link open on a port the system picks and the project's client attached to it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/extensions/DebugLink.h"
#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/vm/VM_Buffer.h"
#include "tests/debugger/Debug_Client.h"
#include "tests/rig/Game_Rig.h"
#include "tools/datafile/DataFile_Assembler.h"

namespace debugger_link_test {

// The step event, one chunk per source line.
inline const char* STEP_LINES[] = {
    "push.v self.count\npush.i 1\nadd.i.v\npop.v.v self.count\n",
    "push.v self.total\npush.v self.count\nadd.v.v\npop.v.v self.total\n",
    "push.i 7\npop.v.i self.marker\n",
};
inline const char* STEP_SOURCE = "count = count + 1;\ntotal = total + count;\nmarker = 7;\n";
inline const char* CREATE = "push.i 0\npop.v.i self.count\npush.i 0\npop.v.i self.total\n";
inline const char* PROBE = "push.i 1\nret.i\n";
constexpr const char* STEP_CODE = "qnl_Object_objCounter_Step_0";

inline std::string StepListing() { return std::string(STEP_LINES[0]) + STEP_LINES[1] + STEP_LINES[2]; }

// The byte offset where each line's instructions start.
inline std::vector<int32_t> LineOffsets() {
    std::vector<int32_t> offsets;
    int32_t at = 0;
    for (const char* chunk : STEP_LINES) {
        offsets.push_back(at);
        AssembledCode code;
        std::string why;
        EXPECT_TRUE(DataFile_Assemble(chunk, &code, &why)) << why;
        at += int32_t(code.bytes.size());
    }
    return offsets;
}

inline DataFileDesc DebuggedGame() {
    DataFileDesc d;
    d.gameName = "debugged_counter";
    DataFileObject counter;
    counter.name = "objCounter";
    counter.events = {{0, 0, "qnl_Object_objCounter_Create_0"}, {3, 0, STEP_CODE}};
    d.objects = {counter};
    d.scripts = {{"scr_probe", "qnl_Script_scr_probe"}};
    DataFileRoom main;
    main.name = "rmMain";
    DataFileInstance instance;
    instance.object = "objCounter";
    instance.x = 40;
    instance.y = 50;
    main.instances = {instance};
    DataFileRoom second;
    second.name = "rmSecond";
    d.rooms = {main, second};
    d.bytecode = {{"qnl_Object_objCounter_Create_0", CREATE},
                  {STEP_CODE, StepListing()},
                  {"qnl_Script_scr_probe", PROBE}};
    return d;
}

inline CCode* CodeNamed(const char* name) {
    for (CCode* c = Code_FirstEntry(); c != nullptr; c = c->m_next)
        if (c->m_name != nullptr && std::strcmp(c->m_name, name) == 0) return c;
    return nullptr;
}

// The value of the named variable in a variables section at path.
inline double VariableNamed(json_object* reply, const std::string& path, const std::string& name) {
    for (size_t i = 0; i < JsonLength(reply, path); ++i)
        if (JsonText(reply, path + "." + std::to_string(i) + ".name") == name)
            return JsonNumber(reply, path + "." + std::to_string(i) + ".value.value");
    return -12345;
}

inline std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) out += {digits[b >> 4], digits[b & 15]};
    return out;
}

class DebuggerLink : public rig::GameRig {
protected:
    void SetUp() override {
        GameRig::SetUp();
        rig::RigOptions options;
        options.arguments = "-debugport 0";
        const DataFileDesc game = Game();
        WriteBeside(game);
        ASSERT_TRUE(Start(game, options)) << output;
        ASSERT_GT(Debug_ServerPort(), 0);
        ASSERT_TRUE(m_client.Start(Debug_ServerPort()));
        ASSERT_TRUE(Await(1)) << m_client.Raw();
        ASSERT_TRUE(json_object_get_boolean(JsonAt(m_client.Reply(0), "connected")));
        m_counter = FirstOf(0);
    }
    void TearDown() override {
        m_client.Stop();
        GameRig::TearDown();
    }

    virtual DataFileDesc Game() { return DebuggedGame(); }
    // Files the game finds beside its data file at start-up.
    virtual void WriteBeside(const DataFileDesc&) {}

    // Runs frames until the client printed n more replies; each must not be an error.
    bool Await(size_t n) {
        const size_t before = m_client.Count();
        const bool came = m_client.WaitLines(n, [this] { Step(); });
        for (size_t i = before; i < m_client.Count(); ++i)
            if (JsonAt(m_client.Reply(i), "error") != nullptr) return false;
        return came;
    }
    json_object* Ask(const std::string& command) {
        m_client.Send(command);
        return Await(1) ? m_client.Last() : nullptr;
    }
    double Count() { return rig::Real(Get(m_counter, "count")); }

    // The step event carries its source and line pairs, as a debug-information file gives them.
    void GiveStepLines() {
        CCode* step = CodeNamed(STEP_CODE);
        ASSERT_NE(step, nullptr);
        const std::vector<int32_t> offsets = LineOffsets();
        const std::string source = STEP_SOURCE;
        m_lines = {uint32_t(2 * offsets.size())};
        size_t position = 0;
        for (int32_t offset : offsets) {
            m_lines.push_back(uint32_t(step->m_offset + offset));
            m_lines.push_back(uint32_t(position));
            position = source.find('\n', position) + 1;
        }
        step->m_debugInfo = m_lines.data();
        step->m_codeText = STEP_SOURCE;
    }
    uint64_t StepAddress(int32_t line) {
        CCode* step = CodeNamed(STEP_CODE);
        return uint64_t(reinterpret_cast<uintptr_t>(step->m_byteCode->m_code)) + uint64_t(step->m_offset) +
               uint64_t(LineOffsets()[size_t(line - 1)]);
    }

    DebugClient m_client;
    double m_counter = 0;
    std::vector<uint32_t> m_lines;
};

// Bytes whose every position differs, RGBA per pixel, as hex the client prints them in.
inline std::vector<uint8_t> KnownPixels(int32_t w, int32_t h, uint8_t seed) {
    std::vector<uint8_t> bytes(size_t(w * h * 4));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(seed + 7 * i);
    return bytes;
}

}  // namespace debugger_link_test
