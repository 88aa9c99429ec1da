/*
 * Reads and writes the input through the built-in variables, by name, as a script would. Events
 * are fed in and latched by NextFrame, then Get and Set go through the variable table to the same
 * frame state. The cases check the typed values that come back, and that a refused write leaves
 * the old value.
 */
#include "runner/input/IO_Input.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "tests/input/Input_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"

class InputVariables : public InputFixture {
protected:
    void SetUp() override {
        InputFixture::SetUp();
        // The variable table outlives a single case, so registration is skipped when one of its
        // names is already found.
        if (Variable_FindBuiltIn("keyboard_string") < 0) Input_RegisterBuiltInVariables();
    }
    static RValue Get(const char* name) {
        RValue v = RValue_MakeUndefined();
        Variable_GetBuiltIn(nullptr, Variable_FindBuiltIn(name), int32_t(0x80000000), &v);
        return v;
    }
    static void Set(const char* name, RValue value) {
        Variable_SetBuiltIn(nullptr, Variable_FindBuiltIn(name), int32_t(0x80000000), &value);
    }
    std::string Text(const char* name) {
        RValue v = Get(name);
        // The text is copied out before the value is freed, since the string belongs to the value.
        // Another kind of value gives a text that no case expects.
        std::string text = RValue_Kind(&v) == VALUE_STRING ? v.pRefString->text : "<not a string>";
        RValue_Free(&v);
        return text;
    }
};

TEST_F(InputVariables, ReadAndWriteTheFrameState) {
    IO_OnKeyDown(81, false);
    IO_OnChar('q');
    IO_OnMouseDown(qn::mb_middle, 0, 0);
    NextFrame();
    EXPECT_EQ(Get("keyboard_key").val, 81);
    EXPECT_EQ(Get("keyboard_lastkey").val, 81);
    EXPECT_EQ(Text("keyboard_lastchar"), "q");
    EXPECT_EQ(Text("keyboard_string"), "q");
    EXPECT_EQ(Get("mouse_button").val, 3);
    EXPECT_EQ(Get("mouse_lastbutton").val, 3);

    Set("keyboard_string", S("name: "));
    IO_OnChar('A');
    NextFrame();
    EXPECT_EQ(Text("keyboard_string"), "name: A") << "typing goes on from the string a script set";
    Set("keyboard_key", R(300));
    EXPECT_EQ(Get("keyboard_key").val, 81) << "out of range: kept";
    Set("mouse_button", R(2));
    EXPECT_EQ(Get("mouse_button").val, 2);
}

// Key and button numbers round to the nearest, halves to even; a value that is no number is
// refused and changes nothing.
TEST_F(InputVariables, KeyAndButtonWritesRoundAndRefuseWhatIsNoNumber) {
    struct Case {
        const char* name;
        double written;
        double read;
    };
    for (const Case c : {Case{"keyboard_key", 64.5, 64}, {"keyboard_key", 65.5, 66}, {"keyboard_lastkey", 38.6, 39},
                         {"mouse_button", 1.5, 2}, {"mouse_lastbutton", 2.5, 2}}) {
        Set(c.name, R(c.written));
        EXPECT_EQ(Get(c.name).val, c.read) << c.name << " = " << c.written;
        // A string that is no number must raise this error and leave the value just written, which
        // the next line reads again.
        EXPECT_EQ(ReportedBy([&] { Set(c.name, S("left")); }), "unable to convert string \"left\" to number") << c.name;
        EXPECT_EQ(Get(c.name).val, c.read) << c.name << " after a string";
    }
}
