// Shared set-up for tests of the script-object layer and of exceptions: every case starts with
// empty object, name, script and built-in tables, no pending exception, a fresh global struct and
// object container, and no shared prototypes.
#pragma once

#include <string>

#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/runtime/script_objects/Exception.h"
#include "runner/runtime/script_objects/JS_Number.h"
#include "runner/runtime/script_objects/JS_Object.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/script_objects/Struct.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "tests/runtime/Object_TestSupport.h"
#include "tests/runtime/RValue_TestSupport.h"

class ScriptLayerFixture : public ObjectFixture {
protected:
    void SetUp() override {
        ObjectFixture::SetUp();
        ResetShared();
        ObjectContainer_Set(new GCObjectContainer(0));
        Variable_CreateGlobalObject();
    }
    void TearDown() override {
        ObjectFixture::TearDown();
        ResetShared();
    }
    static void ResetShared() {
        Struct_ResetSharedPrototypes();
        Variable_SetGlobalObject(nullptr);
        Exception_ResetForTest();
        Script_FreeAll();
        Function_FreeTable();
    }

    // A plain struct as script code makes it: extensible, the plain hooks, class name "Object".
    static ZKObjectBase* NewPlainObject() {
        RValue v;
        Struct_CreateScriptObject(&v);
        return v.pObj;
    }

    static RValue NativeFunction(BuiltinHandler routine) { return ObjectValue(Function_CreateNative(routine, 0, false)); }

    // An accessor pair as "@@NewProperty@@" makes it; either side may be null.
    static RValue AccessorPair(BuiltinHandler getter, BuiltinHandler setter) {
        ZKObjectBase* pair = ZKObjectBase_New(2, MEMBER_KIND_UNSET, OBJECT_KIND_ACCESSOR, true);
        BuiltinHandler sides[2] = {getter, setter};
        for (int i = 0; i < 2; ++i) {
            if (sides[i] == nullptr) continue;
            pair->m_denseMembers[i].v64 = 0;
            pair->m_denseMembers[i].pObj = Function_CreateNative(sides[i], i, false);
            pair->m_denseMembers[i].flags = 0;
            pair->m_denseMembers[i].kind = VALUE_ACCESSOR;
        }
        return ObjectValue(pair);
    }

    // Sets a member by name with the given attribute flags.
    static void SetMember(ZKObjectBase* object, const char* name, const RValue& value, uint32_t flags) {
        RValue* slot = object->GetVarSlot(Id(name));
        RValue_Assign(slot, &value);
        slot->flags = flags;
    }

    static const RValue* Member(ZKObjectBase* object, const char* name) {
        const int32_t id = Variable_FindId(object, name);
        return id < 0 ? nullptr : object->FindOwnSlot(id);
    }
};
