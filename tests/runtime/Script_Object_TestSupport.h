// A fixture for struct and method tests: empty object and name tables, a global struct and object
// container, the internal built-ins registered, no scripts, and every error report collected
// (reports answer "continue", so the code after a report runs as it does in a game).
#pragma once

#include <string>
#include <vector>

#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/code/Function_Intrinsic.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/errors/ErrorDialog.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/runtime/script_objects/Exception.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/script_objects/Struct.h"
#include "runner/runtime/values/RValue_Text.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "tests/runtime/Object_TestSupport.h"

inline std::vector<std::string>& CollectedReports() {
    static std::vector<std::string> reports;
    return reports;
}

inline int CollectReport(const ErrorDialogRecord* record) {
    CollectedReports().push_back(record->text != nullptr ? record->text : "");
    return ERROR_DIALOG_IGNORE;
}

class ScriptObjectTest : public ObjectFixture {
protected:
    void SetUp() override {
        ObjectFixture::SetUp();
        ResetTables();
        ObjectContainer_Set(new GCObjectContainer(0));
        Variable_CreateGlobalObject();
        Intrinsic_RegisterBuiltins();
        CollectedReports().clear();
        ErrorDialog_SetHandler(CollectReport);
    }
    void TearDown() override {
        ErrorDialog_SetHandler(nullptr);
        ResetTables();
        ObjectFixture::TearDown();
    }

    static void ResetTables() {
        Method_ResetExceptionHandler();
        Exception_ResetForTest();
        Script_FreeAll();
        Code_FreeEntries();
        Function_FreeTable();
    }

    // The row of a registered built-in.
    static int32_t Row(const char* name) {
        int32_t id = -1;
        Function_FindId(name, &id);
        return id;
    }
    // The names of the rows from first to last, in table order (none when either is missing).
    static std::vector<const char*> RowNames(const char* first, const char* last) {
        std::vector<const char*> names;
        for (int32_t id = Row(first); id >= 0 && id <= Row(last); ++id) {
            const char* name = nullptr;
            BuiltinHandler handler = nullptr;
            int32_t count = 0;
            Function_GetRow(id, &name, &handler, &count);
            names.push_back(name);
        }
        return names;
    }

    // Calls a built-in by name with the values given.
    static RValue* Call(const char* name, RValue* result, std::vector<RValue> values, ZKObjectBase* self = nullptr,
                        ZKObjectBase* other = nullptr) {
        std::vector<RValue*> pointers;
        for (RValue& v : values) pointers.push_back(&v);
        return Builtin_CallByIndex(self, other, result, int32_t(values.size()), Row(name), pointers.data());
    }

    // True when a collected report contains the text; the error then counts as announced.
    static bool Reported(const std::string& text) {
        for (const std::string& report : CollectedReports()) {
            if (report.find(text) == std::string::npos) continue;
            ErrorWatch::Acknowledge(text);
            return true;
        }
        return false;
    }

    // A script bound to a compiled function; answers its function id (index + 100000).
    static int32_t AddScript(const char* name, CompiledScriptFunction function, bool constructor = false) {
        const int32_t index = Script_Add(name, constructor);
        Script_SetFunction(index, function);
        return index + FUNCTION_ID_SCRIPT_BASE;
    }

    static RValue MethodOf(CompiledScriptFunction function, ZKObjectBase* self = nullptr) {
        RValue v = RValue_MakeUndefined();
        Method_Create(&v, function, self);
        return v;
    }

    static const RValue* Member(ZKObjectBase* object, const char* name) {
        const int32_t id = Variable_FindId(object, name);
        return id < 0 ? nullptr : object->FindOwnSlot(id);
    }

    static double RealMember(ZKObjectBase* object, const char* name) {
        const RValue* v = Member(object, name);
        return v != nullptr && RValue_Kind(v) == VALUE_REAL ? v->val : -12345;
    }

    // The text form as RValue_AppendText writes it into a block that starts empty.
    static std::string TextForm(const RValue& v) {
        char* base = nullptr;
        char* cursor = nullptr;
        int32_t capacity = 0;
        RValue_AppendText(&cursor, &base, &capacity, &v);
        std::string text = base != nullptr ? std::string(base, size_t(cursor - base)) : std::string();
        QN_FREE(base);
        return text;
    }
};
