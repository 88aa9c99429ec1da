// A fixture that runs bytecode written in the listing form straight through the interpreter: the
// entries are assembled, their variable, function and string operands filled in as loading does,
// published as the game's bytecode, and made code entries by the kit's start. Errors shown that the
// test did not announce fail it; Run answers the message of an error thrown inside its try block.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "runner/runtime/code/Code_Bytecode.h"
#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/kit/Script_Kit_Start.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "runner/runtime/vm/VM.h"
#include "tests/runtime/Error_Watch.h"
#include "tools/datafile/DataFile_Assembler.h"

struct VMEntry {
    std::string name;
    std::string listing;
    int32_t locals = 0;
    int32_t arguments = 0;
    // Line information: word count, then (offset, position) pairs; with the text positions count in.
    std::vector<uint32_t> lines = {};
    const char* source = nullptr;
};

// What one run gave: its result, or the message of the error that stopped it.
struct VMRun {
    qn::Value value;
    std::string error;
};

class VMTest : public ::testing::Test {
protected:
    void SetUp() override {
        VM_ResetForTest();
        m_watch.Start();
    }
    void TearDown() override {
        qn::End();
        Code_SetBytecodeTable(nullptr);
        VM_ResetForTest();
        m_watch.Finish();
    }

    void ExpectError(const std::string& piece) { m_watch.Expect(piece); }
    // The data file's debug flag, which lets breakpoints have conditions.
    void SetDebugFlag(bool on) { m_table.debugFlag = on; }

    // Assembles and starts the entries; false (with the reason) when one does not assemble.
    ::testing::AssertionResult Load(const std::vector<VMEntry>& entries) {
        qn::End();
        m_codes.assign(entries.size(), AssembledCode{});
        m_lines.clear();
        m_names.clear();
        m_texts.clear();
        m_table = BytecodeTable{};
        m_table.entries.resize(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            std::string why;
            if (!DataFile_Assemble(entries[i].listing, &m_codes[i], &why))
                return ::testing::AssertionFailure() << entries[i].name << ": " << why;
            m_names.push_back(entries[i].name);
        }
        std::vector<const char*> names;
        for (const std::string& n : m_names) names.push_back(n.c_str());
        Code_SetBytecodeTable(&m_table);
        // Scripts exist before their ids are put into calls.
        qn::StartOptions options;
        options.codeEntries = names;
        options.releaseThread = false;
        options.runGlobalScripts = false;
        for (size_t i = 0; i < entries.size(); ++i) {
            BytecodeEntryRecord& r = m_table.entries[i];
            r.name = m_names[i].c_str();
            r.code = m_codes[i].bytes.data();
            r.size = int32_t(m_codes[i].bytes.size());
            r.locals = entries[i].locals;
            r.argumentWord = uint16_t(entries[i].arguments);
            m_table.maxLocals = std::max(m_table.maxLocals, r.locals);
            if (!entries[i].lines.empty()) {
                r.lines = m_lines.emplace_back(entries[i].lines).data();
                r.source = entries[i].source;
            }
        }
        qn::Start(options);
        for (size_t i = 0; i < entries.size(); ++i) Link(m_codes[i]);
        return ::testing::AssertionSuccess();
    }

    // Runs entry i with the arguments inside a try block.
    VMRun Run(size_t index) {
        std::vector<RValue> none;
        return Run(index, none);
    }
    // args are the caller's argument array: writes inside the run show there afterwards.
    VMRun Run(size_t index, std::vector<RValue>& args) {
        VMRun out;
        CCode* code = Code_GetEntry(int32_t(index));
        if (code == nullptr) {
            out.error = "no entry";
            return out;
        }
        try {
            qn::TryGuard guard;
            VM_ExecCode(code, nullptr, nullptr, out.value.Ptr(), nullptr, int32_t(args.size()), args.data());
        } catch (const ScriptException& e) {
            out.error = e.Message();
        }
        return out;
    }

    // The entry's one-line result as text ("3", "ababab"), or "error: <message>".
    std::string RunText(size_t index) {
        VMRun r = Run(index);
        if (!r.error.empty()) return "error: " + r.error;
        return Describe(*r.value.Ptr());
    }

    static std::string Describe(const RValue& v) {
        char number[64];
        switch (RValue_Kind(&v)) {
            case VALUE_REAL: std::snprintf(number, sizeof number, "%.17g", v.val); return number;
            case VALUE_INT32: std::snprintf(number, sizeof number, "i%d", v.v32); return number;
            case VALUE_INT64: std::snprintf(number, sizeof number, "l%lld", static_cast<long long>(v.v64)); return number;
            case VALUE_BOOL: return v.val != 0 ? "true" : "false";
            case VALUE_STRING: return std::string("\"") + (v.pRefString != nullptr && v.pRefString->text != nullptr ? v.pRefString->text : "") + "\"";
            case VALUE_UNDEFINED: return "undefined";
            default: return "kind " + std::to_string(RValue_Kind(&v));
        }
    }

    std::vector<AssembledCode> m_codes;

private:
    // Variable, function and string operands get their ids, as loading does through the chunks.
    void Link(AssembledCode& code) {
        for (const auto& [at, name] : code.variables) {
            uint32_t operand = 0;
            std::memcpy(&operand, &code.bytes[at + 4], 4);
            const int32_t id = Variable_GetOrAddId(nullptr, name.c_str());
            operand = (operand & 0xF8000000u) | (uint32_t(id) & 0x07FFFFFFu);
            std::memcpy(&code.bytes[at + 4], &operand, 4);
        }
        for (const auto& [at, name] : code.functions) {
            int32_t id = -1;
            Function_FindId(name.c_str(), &id);
            std::memcpy(&code.bytes[at], &id, 4);
        }
        for (const auto& [at, text] : code.strings) {
            m_texts.push_back(text);
            const uint32_t index = uint32_t(m_table.strings.size());
            m_table.strings.push_back(nullptr);
            std::memcpy(&code.bytes[at], &index, 4);
        }
        // The table's texts point into m_texts once it stops growing.
        for (size_t i = 0; i < m_texts.size(); ++i) m_table.strings[i] = m_texts[i].c_str();
    }

    ErrorWatch m_watch;
    BytecodeTable m_table;
    std::vector<std::string> m_names;
    std::deque<std::string> m_texts;
    std::deque<std::vector<uint32_t>> m_lines;
};
