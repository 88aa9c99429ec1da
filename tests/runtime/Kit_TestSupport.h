// A fixture for tests of the compiled-script kit: the struct and method fixture (global struct,
// internal built-ins, collected reports), linked at the start and unlinked after every case.
#pragma once

#include <string>

#include "runner/runtime/code/Code_Link.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "tests/runtime/Script_Object_TestSupport.h"

class KitTest : public ScriptObjectTest {
protected:
    // Linked as at load; fixtures that add scripts or built-ins link again.
    void SetUp() override {
        ScriptObjectTest::SetUp();
        Kit_LinkAll(nullptr, 0);
    }
    void TearDown() override {
        Kit_UnlinkAll();
        Code_FreeLinkTables();
        ScriptObjectTest::TearDown();
    }

    // True when the last Kit_LinkAll listed a problem containing the text.
    static bool LinkProblem(const std::string& text) {
        for (int32_t i = 0; i < Kit_LinkProblemCount(); ++i)
            if (std::string(Kit_LinkProblem(i)).find(text) != std::string::npos) return true;
        return false;
    }

    static double RealOf(const RValue& v) { return RValue_Kind(&v) == VALUE_REAL ? v.val : -12345; }
};
