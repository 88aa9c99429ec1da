// Struct creation, the start state of plain and script objects, and the shared prototypes.
#include "runner/runtime/script_objects/Struct.h"

#include "runner/runtime/code/Script_Names.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/script_objects/Script_Ref.h"

namespace {

// New structs keep their members in a table, so the slot count only sizes a dense array they never
// get.
constexpr int32_t STRUCT_DEFAULT_SLOTS = 0;
// Member flags of "toString": configurable and writable, not enumerable.
constexpr uint32_t TO_STRING_FLAGS = FLAG_CONFIGURABLE | FLAG_WRITABLE;

ZKObjectBase* g_plainPrototype = nullptr;
ZKObjectBase* g_scriptObjectPrototype = nullptr;

ZKObjectBase* MakePlainPrototype() {
    ZKObjectBase* prototype = ZKObjectBase_New(STRUCT_DEFAULT_SLOTS, MEMBER_KIND_UNSET, OBJECT_KIND_STRUCT, false);
    // Published before its toString exists, so that making the function cannot come back here.
    g_plainPrototype = prototype;
    GC_RegisterRootPointer(&g_plainPrototype);
    prototype->m_className = "[[Object]]";
    prototype->m_getOwnProperty = ObjectHooks_Plain().getOwnProperty;
    ObjectContainer_Add(prototype);
    // Adding toString is the last step because Function_CreateNative may ask for the plain
    // prototype itself; by then g_plainPrototype is set and Struct_GetPlainPrototype returns it
    // instead of starting a second one.
    prototype->AddObject("toString", Function_CreateNative(Struct_ToText, 0, false), TO_STRING_FLAGS);
    return prototype;
}

}  // namespace

// ---- entry points of compiled constructors ----

void ZKObjectBase::SetClassName(ZKObjectBase* object, const char* name) {
    // A child constructor names the struct before it calls its parent's function with the same
    // self. The flag makes the parent's call return here, so the struct keeps the child's name.
    if (object == nullptr || (object->m_flags & OBJECT_FLAG_CLASS_NAMED) != 0) return;
    object->m_className = name;
    object->m_flags |= OBJECT_FLAG_CLASS_NAMED;
}

ZKObjectBase* ZKObjectBase::GetPrototype(ZKObjectBase* object) { return object != nullptr ? object->m_prototype : nullptr; }

void ZKObjectBase::SetPrototype(ZKObjectBase* object, ZKObjectBase* prototype) {
    if (object != nullptr) object->m_prototype = prototype;
}

// ---- creation ----

void RValue_CreateStruct(RValue* result) {
    *result = RValue_MakeObject(ZKObjectBase_New(STRUCT_DEFAULT_SLOTS, MEMBER_KIND_UNSET, OBJECT_KIND_STRUCT, false));
}

void Struct_InitPlainObject(RValue* value) {
    // Values that hold no object, or a null one, are left untouched.
    if (RValue_Kind(value) != VALUE_OBJECT || value->pObj == nullptr) return;
    ZKObjectBase* object = value->pObj;
    object->m_flags |= OBJECT_FLAG_EXTENSIBLE;
    // The named flag stays clear here, so a constructor's first SetClassName can still replace
    // "Object".
    object->m_className = "Object";
    ObjectHooks_ApplyPlain(object);
    object->m_prototype = Struct_GetPlainPrototype();
    GC_WriteBarrier(object, object->m_prototype);
}

ZKObjectBase* Struct_NewPlainLiteral() {
    ZKObjectBase* object = ZKObjectBase_NewStruct();
    ZKObjectBase* prototype = Struct_GetPlainPrototype();
    object->m_className = LITERAL_STRUCT_CLASS_NAME.data();
    // Setting the flag fixes the literal's name: a later SetClassName on this struct returns
    // without changing it.
    object->m_flags |= OBJECT_FLAG_CLASS_NAMED;
    ObjectHooks_ApplyPlain(object);
    object->m_prototype = prototype;
    Object_WriteBarrier(object, prototype);
    return object;
}

ZKObjectBase* Struct_NewScriptObject() {
    ZKObjectBase* object = ZKObjectBase_NewStruct();
    // Read straight from the slot, with nothing made on demand as for the plain prototype. While
    // the slot is null the struct starts without a prototype, and Struct_NewQNLObject then puts
    // the constructor's static struct there.
    object->m_prototype = g_scriptObjectPrototype;
    Object_WriteBarrier(object, g_scriptObjectPrototype);
    object->m_className = "Object";
    ObjectHooks_ApplyPlain(object);
    return object;
}

void Struct_CreateScriptObject(RValue* result) { *result = RValue_MakeObject(Struct_NewScriptObject()); }

// ---- shared prototypes ----

ZKObjectBase* Struct_GetPlainPrototype() { return g_plainPrototype != nullptr ? g_plainPrototype : MakePlainPrototype(); }

ZKObjectBase* Struct_GetScriptObjectPrototype() { return g_scriptObjectPrototype; }
void Struct_SetScriptObjectPrototype(ZKObjectBase* prototype) { g_scriptObjectPrototype = prototype; }

// Drops the pointers and frees nothing. The next Struct_GetPlainPrototype builds a new prototype,
// while structs made earlier still point to the old one.
void Struct_ResetSharedPrototypes() {
    g_plainPrototype = nullptr;
    g_scriptObjectPrototype = nullptr;
}

// ---- the plain construct hook ----

QN_BUILTIN_HANDLER(Object_ConstructPlain) {
    // Struct_CreateScriptObject overwrites the value without releasing it, so what result held has
    // to be released first.
    RValue_Free(result);
    Struct_CreateScriptObject(result);
}
