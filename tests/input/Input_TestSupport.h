// The input fixture: the buffer fixture (fresh save and bundle areas, the debug console captured)
// with the interaction built-ins registered, the input state cleared, no system behind it and the
// recorder idle. NextFrame runs the frame's input update.
#pragma once

#include "runner/input/Function_Interaction.h"
#include "runner/input/IO_Main.h"
#include "runner/input/IO_Recorder.h"
#include "runner/input/IO_System.h"
#include "runner/input/IO_Update.h"
#include "tests/library/Buffer_TestSupport.h"
#include "tests/runtime/Builtin_Call_TestSupport.h"

class InputFixture : public BufferFixture {
protected:
    void SetUp() override {
        BufferFixture::SetUp();
        if (!BuiltinRegistered("keyboard_check")) Interaction_RegisterBuiltins(true);
        IOSystem_Reset();
        InputRecorder_Reset();
        IO_Init(false, false, nullptr);
        // The first latch takes the frame state over into the live one; cases start after it.
        NextFrame();
    }
    void TearDown() override {
        IO_Shutdown();
        InputRecorder_Reset();
        IOSystem_Reset();
        IO_ResetAll();
        BufferFixture::TearDown();
    }
    static void NextFrame() { IO_Update(); }
    double Num(const char* name, std::initializer_list<RValue> args = {}) {
        const RValue v = Call(name, args);
        return RValue_Kind(&v) == VALUE_REAL ? v.val : -999;
    }
};
