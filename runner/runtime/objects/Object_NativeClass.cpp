/*
 * Sets up objects of runner-defined classes and writes them as text. InitNativeClass gives an
 * object its hooks and a class prototype, which is built on the first call and then shared through
 * the caller's variable. That prototype carries one property object per accessor row and a
 * toString function leading back to NativeClass_ToText, which walks the object and its prototype
 * chain.
 */
#include "runner/runtime/objects/Object_NativeClass.h"

#include <string>

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/runtime/objects/Property_Object.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/values/RValue_Text.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/variables/Variable_Names.h"

namespace {

constexpr const char* RECURSIVE_STRUCT = "\"Warning: recursive struct found\"";
// A prototype chain longer than this can only be a cycle.
constexpr int32_t MAX_CHAIN = 4096;
// Member flags of "toString": configurable and writable, not enumerable.
constexpr uint32_t TO_STRING_FLAGS = FLAG_CONFIGURABLE | FLAG_WRITABLE;

QN_BUILTIN_HANDLER(ToTextRoutine) { NativeClass_ToText(result, self); }

// A function object around a native routine, as the method layer makes them.
ZKObjectBase* NativeFunction(BuiltinHandler routine) {
    auto* function = new CScriptRef(0, MEMBER_KIND_UNSET);
    function->m_nativeRoutine = routine;
    function->m_className = "Function";
    function->m_flags |= OBJECT_FLAG_EXTENSIBLE;
    ObjectHooks_ApplyPlain(function);
    return function;
}

ZKObjectBase* MakeClassPrototype(const char* prototypeName, const NativeAccessorRow* rows, int32_t rowCount) {
    ZKObjectBase* prototype = ZKObjectBase_New(0, MEMBER_KIND_UNSET, OBJECT_KIND_STRUCT, false);
    prototype->m_flags |= OBJECT_FLAG_EXTENSIBLE;
    prototype->m_prototype = nullptr;
    prototype->m_className = prototypeName;
    prototype->AddObject("toString", NativeFunction(ToTextRoutine), TO_STRING_FLAGS);
    prototype->m_getOwnProperty = ObjectHooks_Plain().getOwnProperty;
    for (int32_t i = 0; rows != nullptr && i < rowCount; ++i) {
        // Variable_GetOrAddId answers a built-in variable's row for a built-in name.
        const int32_t id = Variable_GetOrAddId(prototype, rows[i].name);
        prototype->SetObjectMember(id, Property_Create(nullptr, rows[i].getter, rows[i].setter), 0);
    }
    // Objects of the class reach the prototype through m_prototype; the container keeps it alive
    // when none of them is left.
    ObjectContainer_Add(prototype);
    return prototype;
}

std::string ValueText(const RValue* v) {
    char* base = nullptr;
    char* cursor = nullptr;
    int32_t capacity = 0;
    RValue_AppendText(&cursor, &base, &capacity, v);
    // The text is the bytes from base up to cursor: a cursor 5 past base gives 5 characters. A
    // base still null gives an empty string.
    std::string text = base != nullptr ? std::string(base, size_t(cursor - base)) : std::string();
    QN_FREE(base);
    return text;
}

void AppendMember(std::string& out, ZKObjectBase* self, const RValue* value) {
    if (RValue_Kind(value) == VALUE_UNDEFINED) {
        out += "undefined";
    } else if (value->kind == VALUE_OBJECT && value->pObj != nullptr && VisitedSet_Contains(value->pObj)) {
        // Tested before ValueText is reached, so an object already being written is not entered
        // again.
        out += RECURSIVE_STRUCT;
    } else if (Property_IsPropertyValue(value)) {
        RValue read = RValue_MakeUndefined();
        // The property sits on the shared prototype, so the getter is given self, the object being
        // described, to read from.
        Property_CallGetter(value->pObj, self, PROPERTY_INDEX_WHOLE, &read);
        out += ValueText(&read);
        RValue_Free(&read);
    } else {
        out += ValueText(value);
    }
}

}  // namespace

void ZKObjectBase::InitNativeClass(ZKObjectBase** prototypeVariable, const char* className, const char* prototypeName,
                                   const NativeAccessorRow* rows, int32_t rowCount) {
    m_flags |= OBJECT_FLAG_EXTENSIBLE;
    ObjectHooks_ApplyPlain(this);
    m_className = className;
    // Once the variable is set, later calls ignore prototypeName and the rows.
    if (*prototypeVariable == nullptr) *prototypeVariable = MakeClassPrototype(prototypeName, rows, rowCount);
    m_prototype = *prototypeVariable;
    GC_WriteBarrier(this, m_prototype);
}

void NativeClass_ToText(RValue* result, ZKObjectBase* self) {
    TextCallDepthScope depth;
    // Called directly the object is not in the visited set yet; members referring back to it
    // must still show the warning.
    const bool visiting = self != nullptr && !VisitedSet_Contains(self);
    // Only the call that inserted self removes it again; a nested call that finds it present keeps
    // -1 and leaves the entry to the outer one.
    const int32_t position = visiting ? VisitedSet_Insert(self) : -1;
    std::string out = "{ ";
    bool first = true;
    int32_t n = 0;
    // A null self skips the loop and gives just the braces. A name present on two levels of the
    // chain is listed twice, since nothing checks for shadowing.
    for (ZKObjectBase* object = self; object != nullptr && n < MAX_CHAIN; object = object->m_prototype, ++n) {
        if (object->m_members == nullptr) continue;
        for (auto& entry : *object->m_members) {
            const RValue* value = entry.v;
            // Skipped before the separator is written, so an unset a followed by an undefined b
            // gives "{ b : undefined }" with no leading comma.
            if (RValue_Kind(value) == VALUE_UNSET) continue;
            if (!first) out += ", ";
            first = false;
            out += Variable_GetName(entry.k);
            out += " : ";
            AppendMember(out, self, value);
        }
    }
    out += " }";
    if (visiting) VisitedSet_Remove(position, self);
    RValue_SetString(result, out.c_str());
}
