// Properties of script objects: the plain-object hooks (own read, define, delete), the walks
// through the hook and prototype chains, and the element reads and writes of "Array" objects.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/script_objects/JS_Internal.h"
#include "runner/runtime/script_objects/JS_Number.h"
#include "runner/runtime/script_objects/JS_Object.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/variables/Variable_Names.h"

using namespace js_detail;

namespace {

// Finds, reads, defines, writes and deletes the properties of script objects. Reads climb from
// JS_Get through JS_GetProperty to the read hook that FindHook picks for each object; writes start
// in JS_Put, which asks JS_CanPut and then goes to a setter, an element write or the define hook.
// Named members sit in slots found by variable id, while elements sit in the dense slots of a
// separate store object. Attributes travel in the flags word of the value itself, so each write
// has to decide which flags the stored copy ends up with.
constexpr uint32_t ATTRIBUTE_BITS = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;
// Elements leave out FLAG_ENUMERABLE, unlike the new members JS_Put makes, which get all three
// attributes.
constexpr uint32_t ELEMENT_FLAGS = FLAG_CONFIGURABLE | FLAG_WRITABLE;
// The member slot that holds the element store of "Array" and "Arguments" objects.
constexpr int32_t ELEMENT_STORE_SLOT = 1;
// Element indexes from here on are kept as named members: a store this long would be over 256 MB.
constexpr int64_t ELEMENT_STORE_MAX_LENGTH = int64_t(1) << 24;

// The hook of the object itself, else of the first object up the prototype chain that has one.
template <typename Hook>
Hook FindHook(ZKObjectBase* object, Hook ZKObjectBase::*field) {
    // The depth limit ends the walk even when the prototype links form a loop.
    for (int32_t depth = 0; object != nullptr && depth < MAX_PROTOTYPE_CHAIN; ++depth, object = object->m_prototype) {
        if (object->*field != nullptr) return object->*field;
    }
    return nullptr;
}

int32_t DefineThroughChain(ZKObjectBase* object, const char* name, RValue* property, bool throwOnRefusal) {
    ObjectDefineHook hook = FindHook(object, &ZKObjectBase::m_defineProperty);
    // A define always has a routine to run; a read without a hook answers unset instead.
    if (hook == nullptr) hook = Object_DefineOwnProperty;
    return hook(object, name, property, throwOnRefusal);
}

// A name made of decimal digits only (the empty name included) read as a base-10 index; false for
// any other name. An index beyond the int64 range reads as the largest int64.
bool ReadDigitsIndex(const char* name, int64_t* index) {
    int64_t value = 0;
    for (const char* p = name; *p != '\0'; ++p) {
        // A sign, a point or a space makes the name an ordinary one, but leading zeros pass: "007"
        // reads as 7.
        if (*p < '0' || *p > '9') return false;
        const int digit = *p - '0';
        // Tests before multiplying, so the sum cannot overflow. At 922337203685477580 a further
        // digit 7 still fits and gives exactly the largest int64, while a digit 8 is held at that
        // limit; once there, further digits change nothing.
        value = value > (std::numeric_limits<int64_t>::max() - digit) / 10 ? std::numeric_limits<int64_t>::max()
                                                                           : value * 10 + digit;
    }
    *index = value;
    return true;
}

bool IsElementClass(const ZKObjectBase* object) {
    return Object_HasClassName(object, "Array") || Object_HasClassName(object, "Arguments");
}

// Stores a copy of value into slot (which holds unset or a value to release) with the flags.
void StoreCopy(ZKObjectBase* container, RValue* slot, const RValue* value, uint32_t flags) {
    GCTempRootScope root(container);
    RValue_Assign(slot, value);
    // Set after the assign, so the slot ends with the caller's flags whatever the source value
    // carried.
    slot->flags = flags;
}

// Makes room for element index in the store: capacity grows by half (at least to index + 1) with
// new slots unset; the length reaches index + 1, slots passed over that are unset turning undefined.
void GrowElementStore(ZKObjectBase* store, int32_t index) {
    if (index >= store->m_denseCapacity) {
        // Worked out in 64 bits because one and a half times a large int32 capacity would
        // overflow. With capacity 8, index 8 gives 12 slots and index 20 gives 21; with capacity
        // 0, index 0 gives 1.
        const int64_t byHalf = int64_t(store->m_denseCapacity) + store->m_denseCapacity / 2;
        const int64_t capacity = byHalf > int64_t(index) + 1 ? byHalf : int64_t(index) + 1;
        auto* grown = static_cast<RValue*>(QN_REALLOC(store->m_denseMembers, uint64_t(capacity) * sizeof(RValue)));
        // The added memory is uninitialised, and the loop below and the later release of a slot
        // both read its kind, so each new slot needs a valid one first.
        for (int64_t i = store->m_denseCapacity; i < capacity; ++i) grown[i] = RValue_MakeUnset();
        store->m_denseMembers = grown;
        store->m_denseCapacity = static_cast<int32_t>(capacity);
    }
    if (index >= store->m_denseCount) {
        // With a count of 2 and index 5, slots 2 to 5 are visited and the count becomes 6. Slots
        // past the count stay unset as spare room.
        for (int32_t i = store->m_denseCount; i <= index; ++i) {
            if (RValue_Kind(&store->m_denseMembers[i]) == VALUE_UNSET) store->m_denseMembers[i] = RValue_MakeUndefined();
        }
        store->m_denseCount = index + 1;
    }
}

// The element store of an "Array" object, made when it has none yet.
ZKObjectBase* ElementStoreForWrite(ZKObjectBase* object) {
    ZKObjectBase* store = Object_ElementStore(object);
    if (store != nullptr) return store;
    store = ZKObjectBase_New(0, VALUE_UNDEFINED, OBJECT_KIND_STRUCT, true);
    // Attached at once so that the next Object_ElementStore call finds this store and no second
    // one is made.
    object->SetObjectMember(ELEMENT_STORE_SLOT, store, 0);
    return store;
}

}  // namespace

void Array_SetElementGrow(ZKObjectBase* object, int32_t index, const RValue* value) {
    // A null object or a negative index is ignored without a message.
    if (object == nullptr || index < 0) return;
    ZKObjectBase* store = ElementStoreForWrite(object);
    // The value may live in the store itself, which growing moves: copy it first.
    HeldValue copy;
    {
        GCTempRootScope root(store);
        RValue_InitCopy(&copy.value, value);
    }
    GrowElementStore(store, index);
    // The slot address is taken only after growing, since the reallocation may have moved all
    // slots.
    RValue* slot = &store->m_denseMembers[index];
    // The old element is released before the copy takes its place; a slot just passed over holds
    // undefined by now.
    RValue_Free(slot);
    *slot = copy.Take();
    // Replaces whatever flags came along with the copied value.
    slot->flags = ELEMENT_FLAGS;
}

// The store never grows: a digits-only name past it is an ordinary member like other names.
void Arguments_Put(ZKObjectBase* object, RValue* property, const char* name) {
    if (name == nullptr) return;
    int64_t index = 0;
    ZKObjectBase* store = Object_ElementStore(object);
    // The empty name would read as index 0, so it is ruled out first. The index is compared as an
    // int64, so a huge digits-only name fails the length test instead of wrapping.
    if (name[0] != '\0' && ReadDigitsIndex(name, &index) && store != nullptr && store->m_denseMembers != nullptr &&
        index < store->m_denseCount) {
        StoreCopy(store, &store->m_denseMembers[index], property, property->flags);
        return;
    }
    DefineThroughChain(object, name, property, false);
}

namespace {

// Other bits in the flags word do not make two properties differ.
bool SameAttributes(uint32_t a, uint32_t b) { return (a & ATTRIBUTE_BITS) == (b & ATTRIBUTE_BITS); }

// The constructor runs during static initialisation and so installs the hooks without an explicit
// call. The order against static objects of other source files is not fixed, so those should not
// count on the hooks being in place.
const struct PlainHooksRegistrar {
    PlainHooksRegistrar() { JS_RegisterPlainHooks(); }
} g_registrar;

}  // namespace

// Accepts a null object, so callers may test the class before they check the pointer. The
// comparison is case-sensitive.
bool Object_HasClassName(const ZKObjectBase* object, const char* className) {
    return object != nullptr && object->m_className != nullptr && std::strcmp(object->m_className, className) == 0;
}

ZKObjectBase* Object_ElementStore(ZKObjectBase* object) {
    const RValue* slot = MemberSlot(object, ELEMENT_STORE_SLOT);
    if (slot == nullptr || RValue_Kind(slot) != VALUE_OBJECT) return nullptr;
    return slot->pObj;
}

void JS_RegisterPlainHooks() {
    ObjectPropertyHooks hooks;
    hooks.getOwnProperty = Object_GetOwnProperty;
    hooks.deleteProperty = Object_Delete;
    hooks.defineProperty = Object_DefineOwnProperty;
    ObjectHooks_SetPlain(hooks);
}

// ---- the plain hooks ----

void Object_GetOwnProperty(ZKObjectBase* object, RValue* out, const char* name) {
    const RValue* slot = MemberSlot(object, Variable_GetOrAddId(object, name));
    if (slot == nullptr) {
        *out = RValue_MakeUnset();
        return;
    }
    // The flags must come along: JS_CanPut and Object_DefineOwnProperty read the attributes from
    // this copy.
    RValue_InitCopy(out, slot);
}

// Checks go from cheap acceptance to refusal, and the store is the last step, so a refused
// definition leaves the member as it was. First come absent members, then requests that change
// nothing, then the limits of a non-configurable member, then a change between data and accessor.
int32_t Object_DefineOwnProperty(ZKObjectBase* object, const char* name, RValue* property, bool throwOnRefusal) {
    const int32_t refused = throwOnRefusal ? 2 : 0;
    if (name == nullptr) return refused;
    GCTempRootScope root(object);
    HeldValue current;
    // Asks through the hook chain and not the slots, so an object with its own read hook is judged
    // by what that hook reports.
    Object_AskOwnProperty(object, &current.value, name);

    // A member holding undefined passes here too, so it is replaced without any check of its old
    // attributes.
    if (IsAbsent(&current.value)) {
        if (!object->CanAddMembers()) return refused;
        StoreCopy(object, object->GetVarSlot(Variable_GetOrAddId(object, name)), property, property->flags);
        return 1;
    }
    if (RValue_Kind(property) == VALUE_UNSET) return 1;
    // A request that changes nothing succeeds even on a read-only, non-configurable member.
    if (JS_SameValue(&current.value, property) && SameAttributes(current.value.flags, property->flags)) return 1;

    const uint32_t currentFlags = current.value.flags;
    const bool currentConfigurable = (currentFlags & FLAG_CONFIGURABLE) != 0;
    if (!currentConfigurable) {
        // A member that is not configurable can gain neither that attribute nor the enumerable
        // one.
        if ((property->flags & FLAG_CONFIGURABLE) != 0) return refused;
        if ((property->flags & FLAG_ENUMERABLE) != 0 && (currentFlags & FLAG_ENUMERABLE) == 0) return refused;
    }
    uint32_t flags = property->flags;
    const bool currentIsAccessor = IsAccessorProperty(&current.value);
    const bool propertyIsAccessor = IsAccessorProperty(property);
    if (currentIsAccessor != propertyIsAccessor) {
        if (!currentConfigurable) return refused;
        const uint32_t kept = FLAG_ENUMERABLE | FLAG_CONFIGURABLE;
        // The enumerable and configurable bits survive only where both the old member and the
        // request have them; the rest comes from the request. A request with flags 7 over a member
        // with flags 6 ends with 6.
        flags = (flags & ~kept) | (flags & currentFlags & kept);
    } else if (currentIsAccessor) {
        Error_Report("these are both accessors i guess??");
    } else if (!currentConfigurable && (currentFlags & FLAG_WRITABLE) == 0) {
        // A fixed read-only member keeps its value and cannot become writable; a request for the
        // same value without the writable bit goes on to the store.
        if ((property->flags & FLAG_WRITABLE) != 0 || !JS_SameValue(&current.value, property)) return refused;
    }

    // The hook may have reported a property whose name has no variable id yet, so there may be no
    // slot to overwrite.
    if (Variable_FindId(object, name) == -1) {
        object->AddValue(name, property, flags);
    } else {
        StoreCopy(object, object->GetVarSlot(Variable_FindId(object, name)), property, flags);
    }
    return 1;
}

void Object_Delete(ZKObjectBase* object, RValue* out, const char* name, bool strict) {
    if (name == nullptr) {
        *out = RValue_MakeBool(true);
        return;
    }
    int64_t index = 0;
    // Element names are handled before member names, and the empty name is kept out because it
    // would read as index 0.
    if (name[0] != '\0' && IsElementClass(object) && ReadDigitsIndex(name, &index)) {
        ZKObjectBase* store = Object_ElementStore(object);
        if (store == nullptr || store->m_denseMembers == nullptr || index >= store->m_denseCount) {
            *out = RValue_MakeBool(false);
            return;
        }
        RValue* element = &store->m_denseMembers[index];
        // The slot stays and turns undefined, so the count and the later elements do not move:
        // deleting "1" from three elements leaves three.
        RValue_Free(element);
        *element = RValue_MakeUndefined();
        *out = RValue_MakeBool(true);
        return;
    }
    // Looks the name up without registering it, so deleting an unknown name adds no id.
    const int32_t id = Variable_FindId(object, name);
    RValue* slot = id < 0 ? nullptr : MemberSlot(object, id);
    if (slot == nullptr || RValue_Kind(slot) == VALUE_UNSET) {
        *out = RValue_MakeBool(true);
        return;
    }
    if ((slot->flags & FLAG_CONFIGURABLE) == 0) {
        *out = RValue_MakeBool(false);
        // Strict mode adds only the message; the answer is false either way.
        if (strict) Error_Report("Trying to delete a non-configurable variable in a strict mode script.");
        return;
    }
    // The slot itself remains, and unset is what marks the member as gone for later reads and
    // defines.
    RValue_Free(slot);
    *slot = RValue_MakeUnset();
    *out = RValue_MakeBool(true);
}

// ---- chains ----

void Object_AskOwnProperty(ZKObjectBase* object, RValue* out, const char* name) {
    ObjectGetOwnPropertyHook hook = FindHook(object, &ZKObjectBase::m_getOwnProperty);
    if (hook == nullptr) {
        *out = RValue_MakeUnset();
        return;
    }
    hook(object, out, name);
}

void JS_GetProperty(ZKObjectBase* object, RValue* out, const char* name) {
    for (int32_t depth = 0; object != nullptr && depth < MAX_PROTOTYPE_CHAIN; ++depth, object = object->m_prototype) {
        Object_AskOwnProperty(object, out, name);
        // Only unset lets the walk go on. An own member holding undefined ends it and hides a
        // prototype's member of that name. Since unset owns nothing, out can be reused in the next
        // round without a release.
        if (RValue_Kind(out) != VALUE_UNSET) return;
    }
    *out = RValue_MakeUnset();
}

void JS_Get(ZKObjectBase* object, RValue* out, const char* name) {
    HeldValue property;
    JS_GetProperty(object, &property.value, name);
    if (!IsAccessorProperty(&property.value)) {
        *out = property.Take();
        return;
    }
    *out = RValue_MakeUndefined();
    const RValue* getter = MemberSlot(property.value.pObj, 0);
    // Passes the object the read began on, even when the accessor was found on a prototype.
    if (getter != nullptr && !IsAbsent(getter)) Accessor_CallGetter(object, out, &property.value);
}

bool JS_CanPut(ZKObjectBase* object, const char* name) {
    HeldValue own;
    Object_AskOwnProperty(object, &own.value, name);
    if (IsAbsent(&own.value)) {
        if (object->m_prototype != nullptr) {
            HeldValue inherited;
            JS_GetProperty(object->m_prototype, &inherited.value, name);
            // A read-only data property on a prototype blocks the write although the object has no
            // such member itself.
            if (!IsAbsent(&inherited.value) && !IsAccessorProperty(&inherited.value))
                return (inherited.value.flags & FLAG_WRITABLE) != 0;
        }
        return object->CanAddMembers();
    }
    if (IsAccessorProperty(&own.value)) {
        // For an accessor the presence of a setter decides, not the writable bit.
        const RValue* setter = MemberSlot(own.value.pObj, 1);
        return setter != nullptr && !IsAbsent(setter);
    }
    return (own.value.flags & FLAG_WRITABLE) != 0;
}

void JS_Put(ZKObjectBase* object, const RValue* value, const char* name, bool throwOnRefusal) {
    if (name == nullptr) return;
    // Asked before anything is touched, so a refused write leaves the object as it was.
    if (!JS_CanPut(object, name)) {
        if (throwOnRefusal) Error_Report("NoMessage");
        return;
    }
    HeldValue own;
    Object_AskOwnProperty(object, &own.value, name);
    // An own member holding undefined does not enter here; it is rewritten further down with the
    // flags it already has.
    if (RValue_Kind(&own.value) == VALUE_UNSET || IsAccessorProperty(&own.value)) {
        HeldValue found;
        Object_AskOwnProperty(object, &found.value, name);
        // Looks up the chain so that an inherited setter receives the write instead of being
        // hidden by a new own member.
        if (RValue_Kind(&found.value) == VALUE_UNSET && object->m_prototype != nullptr) {
            // JS_GetProperty overwrites its out value without releasing it, so the value is
            // cleared first.
            RValue_Free(&found.value);
            JS_GetProperty(object->m_prototype, &found.value, name);
        }
        if (IsAccessorProperty(&found.value)) {
            Accessor_CallSetter(object, value, &found.value);
            return;
        }
        HeldValue property;
        {
            GCTempRootScope root(object);
            RValue_InitCopy(&property.value, value);
        }
        // A new member starts with all three attributes, whatever flags the incoming value had
        // from its source.
        property.value.flags = ATTRIBUTE_BITS;
        DefineThroughChain(object, name, &property.value, throwOnRefusal);
        return;
    }
    HeldValue property;
    {
        GCTempRootScope root(object);
        RValue_InitCopy(&property.value, value);
    }
    // An ordinary write changes the value only. Without this line the flags on the incoming value
    // would be taken as a request for new attributes.
    property.value.flags = own.value.flags;
    // Reached only when the object already reports the property; a name it lacks went to the
    // define hook above, on an "Array" as well.
    if (Object_HasClassName(object, "Array")) {
        Array_Put(object, &property.value, name);
    } else if (Object_HasClassName(object, "Arguments")) {
        Arguments_Put(object, &property.value, name);
    } else {
        DefineThroughChain(object, name, &property.value, throwOnRefusal);
    }
}

void Array_Put(ZKObjectBase* object, const RValue* value, const char* name) {
    if (name == nullptr) return;
    int64_t index = 0;
    // "16777215" is the last name kept as an element, and "16777216" becomes a named member. The
    // limit also keeps the cast to int32 in range.
    if (Object_HasClassName(object, "Array") && ReadDigitsIndex(name, &index) && index < ELEMENT_STORE_MAX_LENGTH) {
        Array_SetElementGrow(object, static_cast<int32_t>(index), value);
        return;
    }
    // The define hook takes a property it may change, so it gets a copy and the caller's value
    // stays untouched.
    HeldValue property;
    {
        GCTempRootScope root(object);
        RValue_InitCopy(&property.value, value);
    }
    DefineThroughChain(object, name, &property.value, false);
}

bool JS_GetIndexed(const RValue* value, const RValue* key, RValue* out) {
    if (RValue_Kind(value) != VALUE_OBJECT || value->pObj == nullptr) return false;
    ZKObjectBase* object = value->pObj;
    // An "Array" answers true for each key: a miss shows only as undefined in out, and the key is
    // turned into an index, not looked up as a member name.
    if (Object_HasClassName(object, "Array")) {
        *out = RValue_MakeUndefined();
        if (RValue_Kind(key) == VALUE_UNDEFINED) return true;
        const int32_t index = RValue_ToInt32(key);
        ZKObjectBase* store = Object_ElementStore(object);
        // A negative index is no element either.
        if (store != nullptr && store->m_denseMembers != nullptr && index >= 0 && index < store->m_denseCount) {
            RValue_InitCopy(out, &store->m_denseMembers[index]);
        }
        return true;
    }
    HeldValue keyText;
    // Converting an object key may run its toString; when that fails, the read answers false like
    // a missing member.
    if (JS_ToString(&keyText.value, key) != JS_OK || StringText(&keyText.value) == nullptr) return false;
    // Reads the object's own slot directly, without hooks, prototypes or getters, so an accessor
    // comes back as the pair itself.
    const int32_t id = Variable_FindId(object, StringText(&keyText.value));
    const RValue* slot = id < 0 ? nullptr : MemberSlot(object, id);
    if (slot == nullptr || RValue_Kind(slot) == VALUE_UNSET) return false;
    RValue_InitCopy(out, slot);
    return true;
}
