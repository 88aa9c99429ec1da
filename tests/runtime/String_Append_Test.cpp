// += on strings: a text held by one value grows in place, with room to spare, so a text built by
// repeated appends takes linear time; a shared text is never changed under its other holders.
#include <gtest/gtest.h>

#include <string>

#include "runner/runtime/memory/MemoryManager.h"
#include "tests/runtime/RValue_TestSupport.h"

namespace {

TEST(String_Append, InPlaceOnlyForASoleHolder) {
    HeldValue a(MakeString("ab"));
    HeldValue shared;
    RValue_InitCopy(&shared.value, &a.value);
    RValue c = MakeString("cd");
    RValue_AddAssign(&a.value, &c);
    EXPECT_EQ(StringText(a.value), "abcd");
    EXPECT_EQ(StringText(shared.value), "ab");
    RValue_AddAssign(&a.value, &a.value);
    EXPECT_EQ(StringText(a.value), "abcdabcd");
    EXPECT_EQ(a.value.pRefString->Length(), 8u);
    RValue_Free(&c);
    std::string expected = "abcdabcd";
    for (int k = 0; k < 1000; ++k) {
        RValue piece = MakeString("xyz");
        RValue_AddAssign(&a.value, &piece);
        RValue_Free(&piece);
        expected += "xyz";
    }
    EXPECT_EQ(StringText(a.value), expected);
    EXPECT_EQ(a.value.pRefString->Length(), expected.size());
    // Right after a text moved to a bigger block, the next small append stays in that block.
    RValue piece = MakeString("!");
    const char* block = a.value.pRefString->text;
    while (a.value.pRefString->text == block) RValue_AddAssign(&a.value, &piece);
    block = a.value.pRefString->text;
    RValue_AddAssign(&a.value, &piece);
    RValue_Free(&piece);
    EXPECT_EQ(a.value.pRefString->text, block);
}

TEST(String_Append, ConstantTextsAreCopiedFirst) {
    HeldValue a;
    RValue_InitConstString(&a.value, "const");
    RValue tail = MakeString("!");
    RValue_AddAssign(&a.value, &tail);
    RValue_Free(&tail);
    EXPECT_EQ(StringText(a.value), "const!");
    EXPECT_FALSE(a.value.pRefString->IsConstant());
    EXPECT_GE(MemoryManager_BlockCapacity(a.value.pRefString->text), 7u);
    EXPECT_EQ(MemoryManager_BlockCapacity(nullptr), 0u);
}

}  // namespace
