/*
 * Checks how names in the compiled tables are turned into ids at load time. A test fills the
 * tables with names and placeholder ids, registers them and loads them; loading writes the ids
 * into the caller's own entries and publishes one link record that stays available until it is
 * freed. The function and script tables are shared by the whole process, so the fixture cleans up
 * after itself.
 */
#include <gtest/gtest.h>

#include "runner/runtime/code/Code_Link.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/errors/StackTrace.h"

namespace code_link_test {

namespace {
void Noop(RValue*, ZKObjectBase*, ZKObjectBase*, int32_t, RValue*) {}
void Event(ZKObjectBase*, ZKObjectBase*) {}

class CodeLink : public ::testing::Test {
protected:
    // Remembers whether this test started with an empty function table. Only then does the
    // tear-down free it; rows added earlier by others stay.
    void SetUp() override { m_tableWasEmpty = Function_Count() == 0; }
    void TearDown() override {
        Code_FreeLinkTables();
        Code_SetCompiledTables(nullptr);
        Script_FreeAll();
        if (m_tableWasEmpty) Function_FreeTable();
    }

private:
    bool m_tableWasEmpty = false;
};
}  // namespace

TEST_F(CodeLink, LoadingResolvesFunctionLinksAndScriptRecordsByName) {
    Function_Add("h6_link_builtin", Noop, 0);
    int32_t builtinRow = -1;
    ASSERT_TRUE(Function_FindId("h6_link_builtin", &builtinRow));
    const int32_t script = Script_Add("qnl_Script_h6_link");

    CodeLinkEntry builtin{"h6_link_builtin", -1};
    CodeLinkEntry unknown{"h6_link_unknown", -1};
    CodeLinkEntry scriptLink{"qnl_Script_h6_link", -1};
    // The list has no count and ends at the null pointer.
    CodeLinkEntry* functionLinks[] = {&builtin, &unknown, &scriptLink, nullptr};
    CodeScriptRecord found{"qnl_Script_h6_link", 0, 3};
    CodeScriptRecord missing{"qnl_Script_h6_gone", 0, 4};
    CompiledCodeRow rows[3] = {};
    rows[0].name = "qnl_Script_h6_link";
    rows[0].script = &found;
    rows[1].name = "qnl_Object_h6_Step_0";
    rows[1].function.event = Event;
    rows[2].name = "qnl_Script_h6_gone";
    rows[2].script = &missing;
    CompiledCodeTables tables{nullptr, 0, functionLinks, rows, 3};
    Code_SetCompiledTables(&tables);

    ASSERT_EQ(Code_GetLinkRecord(), nullptr);
    const CompiledLinkRecord* record = Code_LoadLinkTables();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record, Code_GetLinkRecord());
    EXPECT_EQ(record->embeddedData, nullptr);
    EXPECT_EQ(record->codeEntryCount, 3);
    EXPECT_EQ(record->codeTable, rows);
    EXPECT_EQ(record->stackTraceHead, &StackTraceHead);

    // A built-in gets its row number, while a script gets its index plus FUNCTION_ID_SCRIPT_BASE,
    // which keeps the two apart in one id. Names found nowhere keep the value they came with, here
    // -1 and 4.
    EXPECT_EQ(builtin.id, builtinRow);
    EXPECT_EQ(unknown.id, -1);
    EXPECT_EQ(scriptLink.id, FUNCTION_ID_SCRIPT_BASE + script);
    EXPECT_EQ(found.id, FUNCTION_ID_SCRIPT_BASE + script);
    EXPECT_EQ(missing.id, 4);

    Code_FreeLinkTables();
    EXPECT_EQ(Code_GetLinkRecord(), nullptr);
}

TEST_F(CodeLink, WithoutCompiledCodeTheRecordIsEmpty) {
    CompiledLinkRecord record;
    // A nonzero start value shows that initialising clears the record.
    record.variableCount = 7;
    EXPECT_EQ(Code_InitCompiledLinkTable(&record), 0);
    EXPECT_EQ(record.variableCount, 0);
    EXPECT_EQ(record.variableCountCopy, 0);
    EXPECT_EQ(record.functionLinks, nullptr);
    EXPECT_EQ(record.codeTable, nullptr);
    // Linking must also accept a record without tables.
    Code_LinkCompiledCode(&record);
}

}  // namespace code_link_test
