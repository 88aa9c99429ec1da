// Set-up of the vertex format and vertex buffer suites: the built-ins registered and called as
// game code calls them, the consoles captured, and formats made in one line.
#pragma once

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runner/graphics/vertices/Vertex_Buffer.h"
#include "runner/graphics/vertices/Vertex_Format.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"
#include "tests/graphics/Graphics_TestSupport.h"
#include "tests/runtime/Builtin_Call_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"

namespace vertex_test {

inline RValue Num(double d) { return RValue_MakeReal(d); }

class VertexFixture : public graphics_test::DisplayFixture {
protected:
    void SetUp() override {
        VertexFormat_RegisterBuiltins();
        VertexBuffer_RegisterBuiltins();
        m_savedMain = MainConsole, m_savedDebug = DebugConsole;
        MainConsole = &m_main, DebugConsole = &m_debug;
    }
    void TearDown() override {
        VertexBuffer_DeleteAll();
        VertexFormat_DeleteAll();
        VertexBuffer_SetHooks({});
        Buffer_FreeAll();
        Function_FreeTable();
        MainConsole = m_savedMain, DebugConsole = m_savedDebug;
        DisplayFixture::TearDown();
    }

    // Calls the registered built-in with the values (freed afterwards); the result as a real, or
    // -999 when it is undefined.
    static double Call(const char* name, std::vector<RValue> values = {}) {
        return CallBuiltinHandlerReal(name, std::move(values), -999);
    }
    static double Call(const char* name, std::initializer_list<double> numbers) {
        std::vector<RValue> values;
        for (double d : numbers) values.push_back(Num(d));
        return Call(name, values);
    }
    // The message the call reports ("" for none).
    static std::string Error(const char* name, std::initializer_list<double> numbers) {
        return ReportedBy([&] { Call(name, numbers); });
    }

    // A format from the adder names ("position", "colour", "texcoord", "normal", "position_3d") or
    // custom elements given as type * 100 + usage.
    static int32_t Format(std::initializer_list<int> elements) {
        Call("vertex_format_begin");
        for (int e : elements) Call("vertex_format_add_custom", {double(e / 100), double(e % 100)});
        return int32_t(Call("vertex_format_end"));
    }
    static int32_t PositionColourTexcoord() {
        Call("vertex_format_begin");
        Call("vertex_format_add_position");
        Call("vertex_format_add_colour");
        Call("vertex_format_add_texcoord");
        return int32_t(Call("vertex_format_end"));
    }
    static const uint8_t* Bytes(int32_t buffer) { return VertexBuffer_Find(buffer)->data; }
    static float FloatAt(int32_t buffer, size_t offset) {
        float f;
        std::memcpy(&f, Bytes(buffer) + offset, 4);
        return f;
    }
    static uint32_t WordAt(int32_t buffer, size_t offset) {
        uint32_t w;
        std::memcpy(&w, Bytes(buffer) + offset, 4);
        return w;
    }

    std::string MainText() const { return m_main.Text() != nullptr ? m_main.Text() : ""; }
    std::string DebugText() const { return m_debug.Text() != nullptr ? m_debug.Text() : ""; }

private:
    TErrStreamConsole m_main, m_debug;
    tagIConsole* m_savedMain = nullptr;
    tagIConsole* m_savedDebug = nullptr;
};

}  // namespace vertex_test
