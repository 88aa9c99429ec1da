// The kit's part for variables, structs, methods and with-blocks: how compiled code reads and
// writes members, globals and built-in variables, calls method values, makes structs with `new`,
// writes constructors and statics, and runs with-blocks. Every access goes through the runtime's
// accessors (Variable_Access.h), so writes apply the write barrier. Main thread only.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "runner/runtime/kit/Script_Kit_Link.h"
#include "runner/runtime/kit/Script_Kit_Value.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/values/Array_Access.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/variables/Variable_With.h"

class ZKObjectBase;

namespace qn {

// An object value over object (no count: objects belong to the collector).
Value ObjectValue(ZKObjectBase* object);
// The object an object value holds; null for any other value.
inline ZKObjectBase* ObjectOf(const RValue& v) { return RValue_Kind(&v) == VALUE_OBJECT ? v.pObj : nullptr; }

// ---- indexes ----
// An index written in script code is a value: qn::Index converts it by the runtime's index rule
// (RValue_ToArrayIndex), so NaN or a real beyond the 32-bit range is an index out of range and
// never the whole variable. The accessors below take such a value wherever they take an index.
inline int32_t Index(const RValue& index) {
    // A real already in index range truncates as the conversion would, without the call.
    if (RValue_Kind(&index) == VALUE_REAL && index.val > -1.0 && index.val < 2147483648.0) [[likely]]
        return static_cast<int32_t>(index.val);
    return RValue_ToArrayIndex(&index);
}

// Wherever a value is written, a plain number may stand in for it (qn::In).

// ---- members: target.name and target.name[index] ----
// A target is a struct or instance value, an instance id, an object index or a special id
// (Variable_GetOnTargetChecked, Variable_SetOnTarget); self's own variables take self.

// A copy of the variable (through the prototype chain); a variable the target does not have, or a
// target that names nothing, is reported and reads as unset.
Value Member(const RValue& target, const VariableLink& variable, int32_t index = ARRAY_INDEX_WHOLE);
Value Member(ZKObjectBase* self, const VariableLink& variable, int32_t index = ARRAY_INDEX_WHOLE);
// True when the variable exists on the target (own or inherited); reads nothing, reports nothing.
bool HasMember(ZKObjectBase* object, const VariableLink& variable);
// Writes the variable (whole, or one element of the array it holds, growing it). An instance id
// that names no instance changes nothing.
void SetMember(const RValue& target, const VariableLink& variable, const In& value,
               int32_t index = ARRAY_INDEX_WHOLE);
void SetMember(ZKObjectBase* self, const VariableLink& variable, const In& value,
               int32_t index = ARRAY_INDEX_WHOLE);
// The same with the index as a value.
inline Value Member(const RValue& target, const VariableLink& variable, const RValue& index) {
    return Member(target, variable, Index(index));
}
inline Value Member(ZKObjectBase* self, const VariableLink& variable, const RValue& index) {
    return Member(self, variable, Index(index));
}
inline void SetMember(const RValue& target, const VariableLink& variable, const In& value, const RValue& index) {
    SetMember(target, variable, value, Index(index));
}
inline void SetMember(ZKObjectBase* self, const VariableLink& variable, const In& value, const RValue& index) {
    SetMember(self, variable, value, Index(index));
}

// ---- globals: global.name ----

namespace detail {
Value GlobalSlow(const GlobalLink& global, int32_t index);
// True when a whole read of the slot is a plain copy: set, and neither an array (a read may make
// it the array's owner) nor a property object (read through its getter).
inline bool ReadsAsCopy(const RValue& slot) {
    const uint32_t kind = RValue_Kind(&slot);
    if (kind == VALUE_UNSET || kind == VALUE_ARRAY) return false;
    return kind != VALUE_OBJECT || slot.pObj == nullptr || slot.pObj->ObjectKind() != OBJECT_KIND_PROPERTY;
}
}  // namespace detail

// A copy of the global; unset when there is none (a built-in function's name gives a method value).
// A whole global that reads as a plain copy (a method value to call, a number) is copied straight
// from its slot, so `global.f(a)` costs about what a call through a local does.
inline Value Global(const GlobalLink& global, int32_t index = ARRAY_INDEX_WHOLE) {
    if (index == ARRAY_INDEX_WHOLE) [[likely]] {
        const RValue* slot = global.Slot();
        if (slot != nullptr && detail::ReadsAsCopy(*slot)) [[likely]]
            return Value::CopyOf(*slot);
    }
    return detail::GlobalSlow(global, index);
}
void SetGlobal(const GlobalLink& global, const In& value, int32_t index = ARRAY_INDEX_WHOLE);
inline Value Global(const GlobalLink& global, const RValue& index) { return Global(global, Index(index)); }
inline void SetGlobal(const GlobalLink& global, const In& value, const RValue& index) {
    SetGlobal(global, value, Index(index));
}

// ---- built-in variables: x, room, score ... ----

// Reads the built-in for self (instance built-ins need an instance; global ones ignore it).
Value BuiltIn(ZKObjectBase* self, const BuiltInVariableLink& variable, int32_t index = ARRAY_INDEX_WHOLE);
// Writes it; a read-only built-in reports "unable to set built in variable %s\n".
void SetBuiltIn(ZKObjectBase* self, const BuiltInVariableLink& variable, const In& value,
                int32_t index = ARRAY_INDEX_WHOLE);

// ---- arrays ----

// [a, b, ...]: a new array of the values in order ("@@NewQNLArray@@").
template <typename... A>
Value NewArray(ZKObjectBase* self, ZKObjectBase* other, const A&... a);
// A copy of array[index]; an index outside the array or a value that is no array is reported.
Value Element(const RValue& array, int32_t index);
// array[index] = value on a local (copy-on-write, growing). A negative index reports "index out of
// bounds request %d maximum size is %d" and leaves the local as it was.
void SetElement(Value& array, int32_t index, const In& value, ZKObjectBase* self);
inline Value Element(const RValue& array, const RValue& index) { return Element(array, Index(index)); }
inline void SetElement(Value& array, const RValue& index, const In& value, ZKObjectBase* self) {
    SetElement(array, Index(index), value, self);
}

// array_resize(array, length), in place as the built-in does (every holder sees it): a longer
// length adds real 0s, a shorter one releases the elements past it. A value that is no array
// reports "array_resize :: argument 0 is not an array", a negative length "array_resize :: size
// cannot be negative", an immutable array "Unable to resize an immutable array".
void ResizeArray(const RValue& array, int32_t length);
// array_length(array): the number of elements; 0 for a value that is no array.
int32_t ArrayLength(const RValue& array);

// ---- methods ----

// A method value over a compiled function, bound to self (null: unbound).
Value MethodValue(CompiledScriptFunction function, ZKObjectBase* self);
// A script file's top-level code binds each function of the file to a global variable of the
// same name: a method value bound to the global scope, a constructor unbound.
void DefineGlobalFunction(const GlobalLink& global, CompiledScriptFunction function);

// callee(args...): a method value or a function id; others report "argument is not a method,
// unable to call" and leave the result as it was (Method_Call).
template <typename... A>
RValue& CallMethod(const RValue& callee, ZKObjectBase* self, ZKObjectBase* other, RValue& result, const A&... a);

// new Constructor(args...): the new struct in result (released first), whatever the constructor
// returned ("@@NewQNLObject@@" with the script's function id, or with a method value).
template <typename... A>
RValue& New(const ScriptLink& constructor, ZKObjectBase* self, ZKObjectBase* other, RValue& result, const A&... a);
template <typename... A>
RValue& New(const RValue& constructor, ZKObjectBase* self, ZKObjectBase* other, RValue& result, const A&... a);

// A struct literal's start: a new empty plain struct (its members are then set with SetMember);
// instanceof names it "struct".
Value NewStruct();

// One member of a struct literal: its name and its value.
struct Field {
    const VariableLink& variable;
    In value;
};
// {name: value, ...} made in one go, as compiled code emits a literal:
//   qn::Value p = qn::NewStruct({{var_x, i}, {var_y, qn::Sub(0.0, i)}});
// The same struct as NewStruct() followed by one SetMember per field in order (a name given twice
// keeps its last value), with the member table sized once for every field.
Value NewStruct(std::initializer_list<Field> fields);

// ---- constructors and statics ----

// A function's statics (static variables live there, once for the whole game). The first run of
// the function makes them:
//   qn::Statics statics(script_Foo);
//   if (statics.FirstRun()) statics.Set(var_count, qn::Value(0.0));
class Statics {
public:
    explicit Statics(ScriptLink& script);
    ZKObjectBase* Object() const { return m_statics; }
    // True the first time only; the flag is set at once, so a static whose initial value calls the
    // function again does not make the statics a second time.
    bool FirstRun();
    void Set(const VariableLink& variable, const In& value);
    Value Get(const VariableLink& variable);

private:
    ScriptLink& m_script;
    ZKObjectBase* m_statics;
};

// Opened in a constructor after its Frame: names the struct after the constructor (the first name
// wins, so a derived constructor keeps its own), makes the statics its prototype while the
// constructor runs and puts the prototype back when it ends, exceptions included.
//   qn::Constructor ctor(self, script_Vec);
//   qn::CallScript(script_Base, self, other, ignored, ...);      // a parent constructor, if any
//   if (ctor.FirstRun(qn::StaticsOf(script_Base))) { ctor.SetStatic(...); }
//   ...instance members with qn::SetMember(self, ...)...
class Constructor {
public:
    Constructor(ZKObjectBase* self, ScriptLink& script);
    ~Constructor();
    Constructor(const Constructor&) = delete;
    Constructor& operator=(const Constructor&) = delete;

    ZKObjectBase* Statics() const { return m_statics; }
    // On the first construction only: copies the parent's statics (null: none) into this
    // constructor's and answers true, so the caller stores its static members.
    bool FirstRun(ZKObjectBase* parentStatics = nullptr);
    void SetStatic(const VariableLink& variable, const In& value);
    // A copy of a static (own or inherited from the parent's); reported and unset when there is none.
    Value GetStatic(const VariableLink& variable) const;

private:
    ZKObjectBase* m_self;
    ScriptLink& m_script;
    ZKObjectBase* m_statics;
    ZKObjectBase* m_saved;
};

// The statics of a script (made on first use); null for an unlinked one.
ZKObjectBase* StaticsOf(const ScriptLink& script);

// ---- with-blocks ----

// with (target) { body }: the body runs once per object the target names, with that object as
// self and the caller's self as other; self and other come back on every exit.
//   for (qn::With with(self, other, target); with.Next();) { ...body... }
class With {
public:
    With(ZKObjectBase*& self, ZKObjectBase*& other, const RValue& target)
        : m_self(self), m_other(other), m_runs(With_Begin(&m_record, &self, &other, &target)) {}
    ~With() { With_End(&m_record, &m_self, &m_other); }
    With(const With&) = delete;
    With& operator=(const With&) = delete;

    // True while there is an object to run the body for; self is that object.
    bool Next() {
        if (!m_started) {
            m_started = true;
            return m_runs > 0;
        }
        return With_Next(&m_record, &m_self);
    }

private:
    ZKObjectBase*& m_self;
    ZKObjectBase*& m_other;
    WithRecord m_record;
    int32_t m_runs;
    bool m_started = false;
};

// ---- template bodies ----

namespace detail {
RValue& CallNew(ZKObjectBase* self, ZKObjectBase* other, RValue& result, int32_t argc, RValue** args);
RValue& CallNewArray(ZKObjectBase* self, ZKObjectBase* other, RValue& result, int32_t argc, RValue** args);
}  // namespace detail

template <typename... A>
RValue& CallMethod(const RValue& callee, ZKObjectBase* self, ZKObjectBase* other, RValue& result, const A&... a) {
    detail::ArgList<sizeof...(A)> list(a...);
    return *Method_Call(self, other, &result, sizeof...(A), list.slots, &callee);
}

template <typename... A>
RValue& New(const ScriptLink& constructor, ZKObjectBase* self, ZKObjectBase* other, RValue& result, const A&... a) {
    detail::ArgList<sizeof...(A) + 1> list(static_cast<double>(constructor.id), a...);
    return detail::CallNew(self, other, result, sizeof...(A) + 1, list.slots);
}

template <typename... A>
RValue& New(const RValue& constructor, ZKObjectBase* self, ZKObjectBase* other, RValue& result, const A&... a) {
    detail::ArgList<sizeof...(A) + 1> list(constructor, a...);
    return detail::CallNew(self, other, result, sizeof...(A) + 1, list.slots);
}

template <typename... A>
Value NewArray(ZKObjectBase* self, ZKObjectBase* other, const A&... a) {
    detail::ArgList<sizeof...(A)> list(a...);
    Value array;
    detail::CallNewArray(self, other, array, sizeof...(A), list.slots);
    return array;
}

}  // namespace qn
