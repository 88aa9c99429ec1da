// The kit's variables, structs, methods and constructors, over the runtime's accessors.
#include "runner/runtime/kit/Script_Kit_Object.h"

#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/code/Script_Names.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/script_objects/Struct.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/variables/Variable_Access.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "runner/runtime/variables/Variable_Names.h"

namespace qn {

namespace {
// The internal built-ins compiled code makes structs and arrays with.
BuiltinLink g_newObject{"@@NewQNLObject@@"};
BuiltinLink g_newArray{"@@NewQNLArray@@"};

// What a literal struct's class name starts with; instanceof and messages call such a struct
// "struct".
}  // namespace

Value ObjectValue(ZKObjectBase* object) { return Value::Adopt(RValue_MakeObject(object)); }

// ---- members ----

Value Member(const RValue& target, const VariableLink& variable, int32_t index) {
    Value v;
    Variable_GetOnTargetChecked(&target, variable.id, index, v.Ptr());
    return v;
}

Value Member(ZKObjectBase* self, const VariableLink& variable, int32_t index) {
    return Member(ObjectValue(self), variable, index);
}

bool HasMember(ZKObjectBase* object, const VariableLink& variable) {
    if (object == nullptr || variable.id < 0) return false;
    const RValue* slot = Object_FindMemberInChain(object, variable.id);
    return slot != nullptr && RValue_Kind(slot) != VALUE_UNSET;
}

void SetMember(const RValue& target, const VariableLink& variable, const In& in, int32_t index) {
    const RValue& value = in;
    // A struct or instance value, the usual target, is written as Variable_SetOnTarget writes it,
    // one call nearer.
    if (RValue_Kind(&target) == VALUE_OBJECT && target.pObj != nullptr) [[likely]] {
        target.pObj->SetVariable(variable.id, index, &value);
        return;
    }
    Variable_SetOnTarget(&target, variable.id, index, &value);
}

void SetMember(ZKObjectBase* self, const VariableLink& variable, const In& in, int32_t index) {
    const RValue& value = in;
    if (self == nullptr) [[unlikely]] {
        Error_Report("Unable to set variable %s: there is no self", variable.name);
        return;
    }
    self->SetVariable(variable.id, index, &value);
}

// ---- globals ----

Value detail::GlobalSlow(const GlobalLink& global, int32_t index) {
    Value v;
    Variable_GetOnTargetChecked(ObjectValue(Variable_GlobalObject()).Ptr(), global.id, index, v.Ptr());
    return v;
}

void SetGlobal(const GlobalLink& global, const In& in, int32_t index) {
    const RValue& value = in;
    // The link keeps the member slot of the global struct: no member-table lookup per write.
    if (const RValue* slot = global.Slot()) [[likely]] {
        Variable_SetGlobalSlot(const_cast<RValue*>(slot), index, &value);
        return;
    }
    if (!Variable_SetGlobal(global.id, index, &value) && Variable_GlobalObject() == nullptr) [[unlikely]]
        Error_Report("Unable to set global variable %s: there is no global struct", global.name);
}

// ---- built-in variables ----

Value BuiltIn(ZKObjectBase* self, const BuiltInVariableLink& variable, int32_t index) {
    Value v;
    Variable_GetBuiltIn(self, variable.id, index, v.Ptr());
    return v;
}

void SetBuiltIn(ZKObjectBase* self, const BuiltInVariableLink& variable, const In& in, int32_t index) {
    const RValue& value = in;
    const BuiltinVariableEntry* row = Variable_GetBuiltInRow(variable.id);
    if (row == nullptr || row->setter == nullptr) {
        Error_Report("unable to set built in variable %s\n", variable.name);
        return;
    }
    // The row is already in hand: its setter is called straight, with the checks the registry makes.
    if (row->canSet && variable.id <= BUILTIN_VARIABLE_ID_LIMIT) row->setter(self, index, const_cast<RValue*>(&value));
}

// ---- arrays ----

Value Element(const RValue& array, int32_t index) {
    RValue* element = RValue_IndexArray(const_cast<RValue*>(&array), index);
    if (element == nullptr || element == &array) return Value();
    return Value::CopyOf(*element);
}

void SetElement(Value& array, int32_t index, const In& in, ZKObjectBase* self) {
    // A local comes here as a copy of its value, so `a[i] = a` brings a copy of a: the local itself
    // goes on instead, so that the store keeps what a held when the write copies a or makes it an
    // array (the runtime tells that case by the value's address).
    const RValue& value = detail::SameBits(in.Get(), array.Get()) ? array.Get() : in.Get();
    // Never the whole-value marker: a local's element write replaces no local.
    if (index < 0) [[unlikely]] {
        const RValue& held = array;
        const int32_t length =
            RValue_Kind(&held) == VALUE_ARRAY && held.pArray != nullptr ? held.pArray->length : 0;
        Error_Report("index out of bounds request %d maximum size is %d", index, length);
        return;
    }
    Variable_SetSlot(array.Ptr(), &value, self, index);
}

void ResizeArray(const RValue& array, int32_t length) {
    if (RValue_Kind(&array) != VALUE_ARRAY || array.pArray == nullptr) {
        Error_Report("array_resize :: argument 0 is not an array");
        return;
    }
    RefDynamicArrayOfRValue* record = array.pArray;
    if (record->IsImmutable()) {
        Error_Report("Unable to resize an immutable array");
        return;
    }
    if (length < 0) {
        Error_Report("array_resize :: size cannot be negative");
        return;
    }
    if (length <= record->length)
        Array_Shrink(record, length);
    else
        Array_GrowOrReport(record, length);
}

int32_t ArrayLength(const RValue& array) {
    if (RValue_Kind(&array) != VALUE_ARRAY || array.pArray == nullptr) return 0;
    return array.pArray->length;
}

// ---- methods and structs ----

Value MethodValue(CompiledScriptFunction function, ZKObjectBase* self) {
    Value v;
    Method_Create(v.Ptr(), function, self);
    return v;
}

void DefineGlobalFunction(const GlobalLink& global, CompiledScriptFunction function) {
    const CScript* script = Script_FindByFunction(function);
    const bool constructor = script != nullptr && Script_IsConstructor(script);
    SetGlobal(global, MethodValue(function, constructor ? nullptr : Variable_GlobalObject()));
}

Value NewStruct() { return Value::Adopt(RValue_MakeObject(Struct_NewPlainLiteral())); }

namespace {

// Pushes the object as a temporary root the first time it is asked to, and pops it on every exit.
class LazyTempRoot {
public:
    explicit LazyTempRoot(ZKObjectBase* object) : m_object(object) {}
    ~LazyTempRoot() {
        if (m_depth >= 0) GC_PopTempRoots(GC_TempRootDepth() - m_depth);
    }
    LazyTempRoot(const LazyTempRoot&) = delete;
    LazyTempRoot& operator=(const LazyTempRoot&) = delete;
    void Push() {
        if (m_depth >= 0) return;
        m_depth = GC_TempRootDepth();
        GC_PushTempRoot(m_object);
    }

private:
    ZKObjectBase* m_object;
    int32_t m_depth = -1;
};

// True when an earlier field of the literal names the same member.
bool NamedEarlier(const Field* fields, size_t index) {
    for (size_t i = 0; i < index; ++i)
        if (fields[i].variable.id == fields[index].variable.id) return true;
    return false;
}

}  // namespace

Value NewStruct(std::initializer_list<Field> fields) {
    ZKObjectBase* object = Struct_NewPlainLiteral();
    Value literal = Value::Adopt(RValue_MakeObject(object));
    // Stored references are barriered with the literal as their container, as SetVariable does;
    // a literal of plain numbers never needs the root, so it is pushed on the first reference.
    LazyTempRoot root(object);
    const Field* field = fields.begin();
    const auto count = int32_t(fields.size());
    // The common literal: a few new names, no arrays, none of them on the prototype chain. The
    // chain is walked once for all of them, and the members are added in one go, the first of
    // them straight into the block's values.
    constexpr int32_t FEW_FIELDS = 8;
    if (count <= FEW_FIELDS) {
        int32_t ids[FEW_FIELDS];
        bool plain = true;
        for (int32_t i = 0; i < count && plain; ++i) {
            ids[i] = field[i].variable.id;
            const RValue& value = field[i].value;
            plain = ids[i] >= 0 && RValue_Kind(&value) != VALUE_ARRAY && !NamedEarlier(field, size_t(i));
        }
        if (plain && !Object_ChainHasMemberOf(object->m_prototype, ids, count)) {
            const int32_t inBlock = object->AddFirstBlockMembers(ids, count);
            RValue* values = object->BlockValues();
            for (int32_t i = 0; i < count; ++i) {
                const RValue& value = field[i].value;
                RValue* slot = i < inBlock ? &values[i] : object->AddAbsentVarSlot(ids[i]);
                // A number is copied whole; anything else as the general copy does it.
                if (RValue_Kind(&value) == VALUE_REAL) {
                    *slot = value;
                    continue;
                }
                // A string's copy takes its count and stores nothing the collector follows.
                if (RValue_IsReferenceKind(value.kind) && RValue_Kind(&value) != VALUE_STRING) root.Push();
                RValue_InitCopy(slot, &value);  // the new slot holds nothing to free
            }
            return literal;
        }
    }
    object->ReserveMembers(count);
    for (size_t i = 0; i < fields.size(); ++i) {
        const int32_t id = field[i].variable.id;
        const RValue& value = field[i].value;
        // A member that neither the literal nor its prototypes have is added straight away,
        // without the lookups a write to an existing struct needs. Whatever the chain holds (an
        // inherited accessor may take the write), arrays (which take an owner), repeated names
        // and unlinked names take the general write.
        const bool general = id < 0 || RValue_Kind(&value) == VALUE_ARRAY || NamedEarlier(field, i) ||
                             Object_FindMemberInChain(object->m_prototype, id) != nullptr;
        if (general || RValue_IsReferenceKind(value.kind)) root.Push();
        if (general)
            object->SetVariable(id, ARRAY_INDEX_WHOLE, &value);
        else
            RValue_InitCopy(object->AddAbsentVarSlot(id), &value);  // the new slot holds nothing to free
    }
    return literal;
}

namespace detail {

namespace {
RValue& CallInternal(const BuiltinLink& link, ZKObjectBase* self, ZKObjectBase* other, RValue& result, int32_t argc,
                     RValue** args) {
    if (link.id < 0) [[unlikely]]
        CallOtherThanBuiltin(link, self, other, result, argc, args);
    else
        Builtin_CallByIndex(self, other, &result, argc, link.id, args);
    return result;
}
}  // namespace

RValue& CallNew(ZKObjectBase* self, ZKObjectBase* other, RValue& result, int32_t argc, RValue** args) {
    return CallInternal(g_newObject, self, other, result, argc, args);
}

RValue& CallNewArray(ZKObjectBase* self, ZKObjectBase* other, RValue& result, int32_t argc, RValue** args) {
    return CallInternal(g_newArray, self, other, result, argc, args);
}

}  // namespace detail

// ---- statics and constructors ----

ZKObjectBase* StaticsOf(const ScriptLink& script) { return Code_GetFunctionStatics(script.id); }

Statics::Statics(ScriptLink& script) : m_script(script), m_statics(StaticsOf(script)) {}

bool Statics::FirstRun() {
    if (m_statics == nullptr || m_script.StaticsMade()) return false;
    m_script.SetStaticsMade();
    return true;
}

void Statics::Set(const VariableLink& variable, const In& in) {
    const RValue& value = in;
    if (m_statics != nullptr) m_statics->SetVariable(variable.id, ARRAY_INDEX_WHOLE, &value);
}

Value Statics::Get(const VariableLink& variable) { return Member(m_statics, variable); }

Constructor::Constructor(ZKObjectBase* self, ScriptLink& script)
    : m_self(self), m_script(script), m_statics(StaticsOf(script)), m_saved(ZKObjectBase::GetPrototype(self)) {
    ZKObjectBase::SetClassName(self, script.name);
    ZKObjectBase::SetPrototype(self, m_statics);
}

Constructor::~Constructor() { ZKObjectBase::SetPrototype(m_self, m_saved != nullptr ? m_saved : m_statics); }

bool Constructor::FirstRun(ZKObjectBase* parentStatics) {
    if (m_statics == nullptr || m_script.StaticsMade()) return false;
    m_script.SetStaticsMade();
    Statics_Inherit(m_self, m_statics, parentStatics);
    return true;
}

void Constructor::SetStatic(const VariableLink& variable, const In& in) {
    const RValue& value = in;
    if (m_statics != nullptr) m_statics->SetVariable(variable.id, ARRAY_INDEX_WHOLE, &value);
}

Value Constructor::GetStatic(const VariableLink& variable) const { return Member(m_statics, variable); }

}  // namespace qn
