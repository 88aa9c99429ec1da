// Calls: built-ins by row, scripts by index (bytecode ones inside this context, compiled ones
// through their function), and callable values (methods and function ids) with their self.
//
// Arguments are pushed last first, so argument 0 is the value slot at the stack pointer; every
// argument must be a whole value. A call leaves one value slot where its arguments began: the
// 16 bytes that end where the argument block ended.
#include "runner/runtime/code/Code_Bytecode.h"
#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/code/Function_Intrinsic.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/errors/StackTrace.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/script_objects/Exception.h"
#include "runner/runtime/script_objects/JS_Object.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/support/Extension_Hook.h"
#include "runner/runtime/support/Profiler.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/support/Support_SmallBuffer.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/vm/VM_Frame.h"
#include "runner/runtime/vm/VM_Internal.h"

// A struct literal's names, by the string records its pushes share (VM_PrepareConstant), and the
// ids they named while the name table was at that version.
struct VMLiteralNames {
    static constexpr int32_t MAX_PAIRS = 8;
    int32_t pairs;
    bool valid;  // the names and ids below belong together
    uint32_t version;
    RefString* names[MAX_PAIRS];
    int32_t ids[MAX_PAIRS];
};

namespace {


// The call's argument slots must all be values.
void CheckArguments(VMExecContext* c, const uint8_t* sp, int32_t argc) {
    if (argc < 0) VM_Error(c, "DoCall :: negative argument count %d", argc);
    VM_Need(c, sp, ARGUMENT_SLOT * argc);
    for (int32_t i = 0; i < argc; ++i)
        if (*VM_Tag(c, sp + ARGUMENT_SLOT * i) != TAG_VALUE) VM_SlotMismatch(c, "a value (a call's argument)");
}

// The arguments where a value pointer may point: an 8-byte boundary. Answers where they are.
RValue* AlignedArguments(VMExecContext* c, uint8_t* sp, int32_t argc) {
    if ((reinterpret_cast<uintptr_t>(sp) & 7) == 0) return reinterpret_cast<RValue*>(sp);
    uint8_t* moved = sp - 4;
    std::memmove(moved, sp, size_t(ARGUMENT_SLOT) * size_t(argc));
    std::memmove(VM_Tag(c, moved), VM_Tag(c, sp), size_t(argc) * 4);
    if (argc > 0) VM_Tag(c, sp)[argc * 4 - 1] = 0;
    return reinterpret_cast<RValue*>(moved);
}

// The arguments go and the result takes the slot that ends where they ended.
uint8_t* ReplaceArguments(VMExecContext* c, uint8_t* argsAt, int32_t argc, uint8_t* end, RValue result) {
    if (end - argsAt == int64_t(argc) * ARGUMENT_SLOT)
        VM_ReleaseValueSlots(c, argsAt, argc);
    else
        VM_ReleaseRange(c, argsAt, end);
    uint8_t* sp = end - ARGUMENT_SLOT;
    VM_Store(sp, result);
    VM_SetValueTags(c, sp);
    return sp;
}

// A handler or an inner run raised an exception that one of this context's try blocks took: the
// frames it unwound are gone, and the loop delivers it.
void LeaveIfUnwinding() {
    if (VM_Globals().unwinding) throw VMUnwind{};
}

class ArrayOwnerScope {
public:
    ArrayOwnerScope() : m_saved(CurrentArrayOwner) {}
    ~ArrayOwnerScope() { CurrentArrayOwner = m_saved; }
    ArrayOwnerScope(const ArrayOwnerScope&) = delete;
    ArrayOwnerScope& operator=(const ArrayOwnerScope&) = delete;

private:
    void* m_saved;
};

class CallArgumentsScope {
public:
    explicit CallArgumentsScope(uint8_t* at) : m_saved(VM_Globals().callArguments) { VM_Globals().callArguments = at; }
    ~CallArgumentsScope() { VM_Globals().callArguments = m_saved; }
    CallArgumentsScope(const CallArgumentsScope&) = delete;
    CallArgumentsScope& operator=(const CallArgumentsScope&) = delete;

private:
    uint8_t* m_saved;
};

// The handler and name of a built-in row: the ones the prepared entry found, while the table still
// holds that handler there; else the table's own.
BuiltinHandler BuiltinOf(const VMPrepared* entry, int32_t row, const char** name) {
    using namespace builtin_table;
    if (entry != nullptr && entry->rowTable == g_rows && entry->callee != nullptr &&
        reinterpret_cast<void*>(HandlerOf(row)) == entry->callee) [[likely]] {
        *name = entry->calleeName;
        return reinterpret_cast<BuiltinHandler>(entry->callee);
    }
    BuiltinHandler handler = nullptr;
    Function_GetRow(row, name, &handler, nullptr);
    return handler;
}

// The ids of a struct literal's names when each is the record it was last time, under the same name
// table; null when one is not (the built-in then finds them by name).
const int32_t* KnownLiteralIds(const VMLiteralNames* literal, int32_t argc, const RValue* args) {
    if (literal == nullptr || !literal->valid || argc != 2 * literal->pairs) return nullptr;
    // A name's record is never null here (NoteLiteralNames keeps only records), so matching it is
    // matching a string value that holds one.
    for (int32_t k = 0; k < literal->pairs; ++k) {
        const RValue& name = args[2 * k];
        if (name.pRefString != literal->names[k] || RValue_Kind(&name) != VALUE_STRING) return nullptr;
    }
    return literal->version == Variable_NameMapVersion() ? literal->ids : nullptr;
}

// After the built-in found the names: the records and ids for the next run (each record held by a
// count, so that no other record can take its address meanwhile).
void NoteLiteralNames(VMLiteralNames* literal, int32_t argc, const RValue* args) {
    literal->valid = false;
    if (argc != 2 * literal->pairs) return;
    for (int32_t k = 0; k < literal->pairs; ++k) {
        const RValue& name = args[2 * k];
        RefString* record = RValue_Kind(&name) == VALUE_STRING ? name.pRefString : nullptr;
        if (record == nullptr || record->text == nullptr) return;
        if (literal->names[k] != record) {
            RefString_AddCount(record);
            if (literal->names[k] != nullptr) RefString_Release(literal->names[k]);
            literal->names[k] = record;
        }
        literal->ids[k] = Variable_GetOrAddId(nullptr, record->text);
        // A name given twice keeps its last value: such a literal takes the way by name.
        for (int32_t j = 0; j < k; ++j)
            if (literal->ids[j] == literal->ids[k]) return;
    }
    literal->version = Variable_NameMapVersion();
    literal->valid = true;
}

uint8_t* CallBuiltin(VMExecContext* c, int32_t row, int32_t argc, uint8_t* sp, const VMPrepared* entry = nullptr) {
    const char* name = nullptr;
    BuiltinHandler handler = BuiltinOf(entry, row, &name);
    if (handler == nullptr) VM_Error(c, "DoCall :: no built-in function of index %d", row);
    CheckArguments(c, sp, argc);
    uint8_t* end = sp + ARGUMENT_SLOT * argc;
    RValue* args = AlignedArguments(c, sp, argc);
    // A struct literal whose names are the ones met before: made with their ids.
    VMLiteralNames* literal = entry != nullptr && Intrinsic_IsNewObject(handler) ? entry->literal : nullptr;
    const int32_t* ids = KnownLiteralIds(literal, argc, args);
    HeldValue result;
    {
        const ProfileSection section(PROFILE_KIND_BUILTIN, uint32_t(row));
        ArrayOwnerScope owner;
        StackTraceScope trace(name, -1);
        builtin_table::CurrentRowScope current(row);
        CallArgumentsScope callArguments(sp);
        GCTempRootScope root(c->self);
        if (ids != nullptr)
            Intrinsic_MakeLiteral(&result.value, argc, args, ids);
        else
            handler(&result.value, c->self, c->other, argc, args);
    }
    if (literal != nullptr && ids == nullptr && !VM_Globals().unwinding) NoteLiteralNames(literal, argc, args);
    VM_Globals().current = c;
    Code_ResetStringScratch();
    LeaveIfUnwinding();
    return ReplaceArguments(c, reinterpret_cast<uint8_t*>(args), argc, end, result.Take());
}

// An extension function by its id in the extension id space, through the extensions' hook.
uint8_t* CallExtension(VMExecContext* c, int32_t id, int32_t argc, uint8_t* sp) {
    CheckArguments(c, sp, argc);
    uint8_t* end = sp + ARGUMENT_SLOT * argc;
    RValue* args = AlignedArguments(c, sp, argc);
    HeldValue result;
    bool called = false;
    {
        CallArgumentsScope callArguments(sp);
        GCTempRootScope root(c->self);
        called = Runtime_CallExtension(c->self, c->other, id, argc, args, &result.value);
    }
    VM_Globals().current = c;
    if (!called) VM_Error(c, "DoCall :: extension function %d cannot be called: it is not bound", id);
    LeaveIfUnwinding();
    return ReplaceArguments(c, reinterpret_cast<uint8_t*>(args), argc, end, result.Take());
}

// A compiled script function called from bytecode, with pointers to the argument slots.
uint8_t* CallCompiled(VMExecContext* c, CompiledScriptFunction function, ZKObjectBase* self, int32_t argc,
                      uint8_t* sp) {
    CheckArguments(c, sp, argc);
    uint8_t* end = sp + ARGUMENT_SLOT * argc;
    RValue* args = AlignedArguments(c, sp, argc);
    ArgumentBuffer<RValue*> pointers(argc);
    for (int32_t i = 0; i < argc; ++i) pointers[i] = &args[i];
    HeldValue result;
    {
        CallArgumentsScope callArguments(sp);
        function(self, c->other, &result.value, argc, pointers.Data());
    }
    VM_Globals().current = c;
    LeaveIfUnwinding();
    return ReplaceArguments(c, reinterpret_cast<uint8_t*>(args), argc, end, result.Take());
}

// A script by its record: bytecode runs in this context, compiled code through its function; a
// script with neither gives undefined.
uint8_t* CallScriptRecord(VMExecContext* c, CScript* script, int32_t argc, uint8_t* sp) {
    if (script == nullptr) VM_Error(c, "call to non-existent script\n");
    CheckArguments(c, sp, argc);
    if (script->code != nullptr && script->code->HasBytecode()) return VM_CallScript(script, argc, sp, c, nullptr, false);
    if (script->function != nullptr) return CallCompiled(c, script->function, c->self, argc, sp);
    return ReplaceArguments(c, sp, argc, sp + ARGUMENT_SLOT * argc, RValue_MakeUndefined());
}

uint8_t* CallByIndex(VMExecContext* c, int32_t function, int32_t argc, uint8_t* sp) {
    if (function >= 0 && function < FUNCTION_ID_SCRIPT_BASE) return CallBuiltin(c, function, argc, sp);
    // Extension ids count from 0, so the base itself is the first extension function.
    if (function >= FUNCTION_ID_EXTENSION_BASE)
        return CallExtension(c, function - FUNCTION_ID_EXTENSION_BASE, argc, sp);
    if (function == vmfmt::FUNCTION_SCRIPT_BY_ARGUMENT) {
        if (argc < 1) VM_Error(c, "DoCall :: a script call by argument needs its script");
        CheckArguments(c, sp, argc);
        RValue id = VM_PopValue(c, sp);
        const int32_t scriptId = RValue_ToInt32(&id);
        RValue_Free(&id);
        // The script's arguments begin one slot up; its result still takes the slot where the
        // call's arguments ended.
        return CallByIndex(c, scriptId, argc - 1, sp);
    }
    if (function < FUNCTION_ID_SCRIPT_BASE) VM_Error(c, "DoCall :: invalid function index %d", function);
    return CallScriptRecord(c, Script_GetData(function - FUNCTION_ID_SCRIPT_BASE), argc, sp);
}

bool IsNumberKind(uint32_t kind) {
    return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL;
}

// The object a self value names for a callable call; null when none.
ZKObjectBase* SelfFromValue(VMExecContext* c, const RValue* value) {
    const uint32_t kind = RValue_Kind(value);
    if (kind == VALUE_OBJECT || kind == VALUE_PTR) return kind == VALUE_OBJECT ? value->pObj : nullptr;
    const int32_t id = RValue_ToInt32(value);
    return Runtime_Hooks().firstOfTarget(id, c->self, c->other, true);
}

// A member of a method found by its name's id, which is looked up again only when names changed (a
// name no variable has yet included: no method can have that member until one does).
class MethodMember {
public:
    explicit MethodMember(const char* name) : m_name(name) {}
    const RValue* Of(CScriptRef* method) {
        if (!m_known || m_version != Variable_NameMapVersion()) {
            m_id = Variable_FindId(nullptr, m_name);
            m_version = Variable_NameMapVersion();
            m_known = true;
        }
        return m_id >= 0 ? method->FindOwnSlot(m_id) : nullptr;
    }

private:
    const char* m_name;
    int32_t m_id = -1;
    uint32_t m_version = 0;
    bool m_known = false;
};

// The declared parameter count of a method ("length").
int32_t DeclaredLength(CScriptRef* method) {
    static MethodMember lengthMember("length");
    const RValue* length = lengthMember.Of(method);
    if (length == nullptr || !IsNumberKind(RValue_Kind(length))) return 0;
    const double n = RValue_ToReal(length);
    return n > 0 && n < 8192 ? int32_t(n) : 0;
}

// The "[[BoundArgs]]" member a bound method may hold; null when it has none.
const RValue* BoundArguments(CScriptRef* method) {
    static MethodMember boundMember("[[BoundArgs]]");
    return boundMember.Of(method);
}

// The values a bound method adds in front of the given arguments (its "[[BoundArgs]]" array),
// placed below sp in order; answers the new stack pointer and counts them into argc.
uint8_t* PlaceBoundArguments(VMExecContext* c, CScriptRef* method, int32_t& argc, uint8_t* sp) {
    const RValue* bound = BoundArguments(method);
    if (bound == nullptr || RValue_Kind(bound) != VALUE_ARRAY || bound->pArray == nullptr) return sp;
    const int32_t count = bound->pArray->length;
    if (count <= 0) return sp;
    if (int64_t(count) * ARGUMENT_SLOT > VM_STACK_MAX_BYTES) VM_StackOverflow(c);
    sp = VM_GrowStack(sp, c, ARGUMENT_SLOT * count + VM_STACK_MARGIN);
    for (int32_t i = count - 1; i >= 0; --i) VM_PushCopy(c, sp, bound->pArray->ElementAt(i));
    argc += count;
    return sp;
}

uint8_t* CallMethodScript(VMExecContext* c, CScriptRef* method, ZKObjectBase* self, int32_t argc, uint8_t* sp) {
    CScript* script = method->m_callScript;
    CCode* code = script->code;
    if (code == nullptr || !code->HasBytecode())
        return ReplaceArguments(c, sp, argc, sp + ARGUMENT_SLOT * argc, RValue_MakeUndefined());
    // Missing parameters read as undefined.
    const int32_t declared = DeclaredLength(method);
    // A method made inside a call links its locals to that call's; one that keeps its locals keeps
    // them in a struct; any other runs with its locals on the stack.
    ZKObjectBase* locals = nullptr;
    bool owns = false;
    const bool scoped = RValue_Kind(&method->m_outerScope) == VALUE_OBJECT;
    if ((code->m_flags & BYTECODE_FLAG_NO_LOCALS) == 0 && (scoped || (code->m_flags & BYTECODE_FLAG_KEEPS_LOCALS) != 0)) {
        locals = Locals_Create(code->m_locals > 0 ? code->m_locals : 1);
        if (scoped) locals->m_prototype = method->m_outerScope.pObj;
        owns = (code->m_flags & BYTECODE_FLAG_KEEPS_LOCALS) == 0;
    }
    if (declared > argc) {
        const int32_t missing = declared - argc;
        sp = VM_GrowStack(sp, c, ARGUMENT_SLOT * missing + VM_STACK_MARGIN);
        // The arguments move down and the missing ones follow them.
        std::memmove(sp - ARGUMENT_SLOT * missing, sp, size_t(ARGUMENT_SLOT) * size_t(argc));
        std::memmove(VM_Tag(c, sp - ARGUMENT_SLOT * missing), VM_Tag(c, sp), size_t(argc) * 4);
        sp -= ARGUMENT_SLOT * missing;
        for (int32_t i = argc; i < declared; ++i) {
            VM_Store(sp + ARGUMENT_SLOT * i, RValue_MakeUndefined());
            VM_SetTags(c, sp + ARGUMENT_SLOT * i, TAG_VALUE, 4);
        }
        argc = declared;
    }
    uint8_t* frame = VM_CallScript(script, argc, sp, c, locals, owns, method);
    c->self = self;
    CurrentArrayOwner = self;
    return frame;
}

// Whether a bound method's "[[BoundArgs]]" add values to its calls (an array with elements).
bool AddsBoundArguments(CScriptRef* method) {
    const RValue* bound = BoundArguments(method);
    return bound != nullptr && RValue_Kind(bound) == VALUE_ARRAY && bound->pArray != nullptr && bound->pArray->length > 0;
}

uint8_t* CallCallable(uint32_t word, uint8_t* sp, VMExecContext* c) {
    int32_t argc = vmfmt::Short(word);
    HeldValue callee(VM_PopValue(c, sp));
    HeldValue selfValue(VM_PopValue(c, sp));
    CheckArguments(c, sp, argc);
    if (IsNumberKind(RValue_Kind(&callee.value))) {
        const int32_t id = RValue_ToInt32(&callee.value);
        RValue made;
        if (!Method_IsCallableId(id) || !Method_CreateFromId(&made, id))
            VM_Error(c, "attempting to call invalid function with script index %d", id);
        RValue_Free(&callee.value);
        callee.value = made;
    }
    if (RValue_Kind(&callee.value) == VALUE_UNSET) VM_RaiseReferenceError(c, "Invalid callv target");
    CScriptRef* method = Method_FromValue(&callee.value);
    if (method == nullptr) {
        if (VM_BadRefsIgnored())
            return ReplaceArguments(c, sp, argc, sp + ARGUMENT_SLOT * argc, RValue_MakeUndefined());
        Error_Report("Invalid callv target #2");
        throw VMStopRun{c};
    }
    const bool bound = method->IsBound();
    ZKObjectBase* self = bound ? method->m_boundSelf.pObj : SelfFromValue(c, &selfValue.value);
    if (bound) sp = PlaceBoundArguments(c, method, argc, sp);
    if (method->m_callScript != nullptr) return CallMethodScript(c, method, self != nullptr ? self : c->self, argc, sp);
    if (method->m_compiledFunction != nullptr)
        return CallCompiled(c, method->m_compiledFunction, self != nullptr ? self : c->self, argc, sp);
    if (method->m_nativeRoutine == nullptr) {
        Error_Report("Invalid callv target #1");
        throw VMStopRun{c};
    }
    if (self == nullptr && !bound) {
        Error_Report("Unable to get object for index %d\n", RValue_ToInt32(&selfValue.value));
        throw VMStopRun{c};
    }
    uint8_t* end = sp + ARGUMENT_SLOT * argc;
    RValue* args = AlignedArguments(c, sp, argc);
    HeldValue result;
    {
        StackTraceScope trace(method->m_name != nullptr ? method->m_name : "<method>", -1);
        CallArgumentsScope callArguments(sp);
        GCTempRootScope root(self);
        method->m_nativeRoutine(&result.value, self, c->other, argc, args);
    }
    VM_Globals().current = c;
    LeaveIfUnwinding();
    return ReplaceArguments(c, reinterpret_cast<uint8_t*>(args), argc, end, result.Take());
}

}  // namespace

// The call CallCallable makes of such a method, when it comes to VM_CallScript's lean way: the self
// it finds (bound, or the object the self value holds), no bound arguments to place, no missing
// parameter to fill, and the locals on the stack (no scope to link them to, none kept).
bool VM_LeanMethod(CScriptRef* method, int32_t argc, const RValue* selfValue, CCode** code, ZKObjectBase** self) {
    const CScript* script = method->m_callScript;
    if (script == nullptr || method->m_nativeRoutine != nullptr) return false;
    CCode* callee = script->code;
    if (!VM_LeanCallee(callee, argc) || (callee->m_flags & BYTECODE_FLAG_KEEPS_LOCALS) != 0 ||
        RValue_Kind(&method->m_outerScope) == VALUE_OBJECT)
        return false;
    if (method->IsBound()) {
        if (AddsBoundArguments(method)) return false;
        *self = method->m_boundSelf.pObj;
    } else {
        if (RValue_Kind(selfValue) != VALUE_OBJECT || selfValue->pObj == nullptr) return false;
        *self = selfValue->pObj;
    }
    if (*self == nullptr || DeclaredLength(method) > argc) return false;
    *code = callee;
    return true;
}

uint8_t* DoCall(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* c) {
    if (!vmfmt::HasOperand(word)) return CallCallable(word, sp, c);
    if (vmfmt::FirstType(word) != vmfmt::TYPE_INT32) VM_Error(c, "DoCall :: Execution Engine type error");
    return CallByIndex(c, VM_Load<int32_t>(operand), vmfmt::Short(word), sp);
}

uint8_t* DoCallBuiltinFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* c) {
    return CallBuiltin(c, VM_Load<int32_t>(operand), vmfmt::Short(word), sp, VM_RunningEntry(c));
}

uint8_t* DoCallScriptFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* c) {
    const VMPrepared* entry = VM_RunningEntry(c);
    const int32_t function = VM_Load<int32_t>(operand);
    auto* script = entry != nullptr && int32_t(entry->constant) == function ? static_cast<CScript*>(entry->callee) : nullptr;
    if (script == nullptr) script = Script_GetData(function - FUNCTION_ID_SCRIPT_BASE);
    return CallScriptRecord(c, script, vmfmt::Short(word), sp);
}

namespace {

// A result that goes with the call when the handler throws, and to the stack when it returns.
class CallResult {
public:
    ~CallResult() {
        if (RValue_IsReferenceKind(value.kind)) RValue_Free(&value);
    }
    RValue value = RValue_MakeUndefined();
};

}  // namespace

uint8_t* VM_CallLeanBuiltin(VMExecContext* c, const VMPrepared* entry, uint8_t* sp) {
    const int32_t argc = vmfmt::Short(entry->word);
    const auto row = int32_t(entry->constant);
    auto handler = reinterpret_cast<BuiltinHandler>(entry->callee);
    auto* args = reinterpret_cast<RValue*>(sp);
    // A struct literal whose names are the ones met before: made with their ids.
    VMLiteralNames* literal = entry->literal;
    const int32_t* ids = KnownLiteralIds(literal, argc, args);
    CallResult result;
    if (ids != nullptr) {
        // A literal whose names are known runs no code, changes no array owner and reads no
        // argument by name: its section and its frame are all it needs around it.
        const ProfileSection section(PROFILE_KIND_BUILTIN, uint32_t(row));
        StackTraceScope trace(entry->calleeName, -1);
        Intrinsic_MakeLiteral(&result.value, argc, args, ids);
    } else {
        const ProfileSection section(PROFILE_KIND_BUILTIN, uint32_t(row));
        ArrayOwnerScope owner;
        StackTraceScope trace(entry->calleeName, -1);
        builtin_table::CurrentRowScope current(row);
        CallArgumentsScope callArguments(sp);
        GCTempRootScope root(c->self);
        handler(&result.value, c->self, c->other, argc, args);
    }
    VMGlobals& g = VM_Globals();
    if (literal != nullptr && ids == nullptr && !g.unwinding) NoteLiteralNames(literal, argc, args);
    g.current = c;
    Code_ResetStringScratch();
    if (g.unwinding) throw VMUnwind{};
    VM_ReleaseValueSlots(c, sp, argc);
    uint8_t* at = sp + ARGUMENT_SLOT * (argc - 1);
    VM_Store(at, result.value);
    VM_SetValueTags(c, at);
    result.value = RValue_MakeUndefined();
    return at;
}

namespace {

// A struct literal whose names are the ones its entry met before, made by their ids from its
// arguments at args, as the call finds them; the first name is among them when FIRST_PUSHED, and
// is otherwise firstName, never pushed (its slot below the stack is not read: made by ids, a
// literal reads only its values). Null, with nothing done, for any other.
template <bool FIRST_PUSHED>
[[gnu::always_inline]] inline uint8_t* MakeKnownLiteral(VMExecContext* c, const VMPrepared* entry, uint8_t* args,
                                                        const RefString* firstName) {
    // The entry's literal was made for its call's count of arguments (VM_ResolveCallee).
    const VMLiteralNames* literal = entry->literal;
    const int32_t pairs = literal->pairs;
    const int32_t argc = 2 * pairs;
    // What VM_LeanBuiltin asks of a call: the row still the literal's built-in, whole values on an
    // 8-byte boundary inside the frame; and the names and ids still those met before.
    if (!literal->valid || literal->version != Variable_NameMapVersion() || (reinterpret_cast<uintptr_t>(args) & 7) != 0 ||
        args + int64_t(ARGUMENT_SLOT) * argc > c->frame || !VM_ResolvedBuiltinHolds(c->bytes, entry))
        return nullptr;
    // Each pair: two whole values (each value's tags read as its push wrote them, one word), the
    // first the name's record met before (never null, so matching it is matching a string that
    // holds it).
    uint8_t* tags = VM_Tag(c, args);
    auto* values = reinterpret_cast<RValue*>(args);
    for (int32_t k = 0; k < pairs; ++k) {
        if (VM_Load<uint32_t>(tags + 8 * k + 4) != VM_VALUE_TAG_WORD) return nullptr;
        if (!FIRST_PUSHED && k == 0) {
            if (literal->names[0] != firstName) return nullptr;
            continue;
        }
        const RValue& name = values[2 * k];
        if (VM_Load<uint32_t>(tags + 8 * k) != VM_VALUE_TAG_WORD || name.pRefString != literal->names[k] ||
            RValue_Kind(&name) != VALUE_STRING)
            return nullptr;
    }
    CallResult result;
    {
        // It runs no code, changes no array owner, reads no argument by name and reports nothing,
        // so no stack trace can show it: its profiler section is all it needs around it.
        const ProfileSection section(PROFILE_KIND_BUILTIN, uint32_t(entry->constant));
        Intrinsic_MakeLiteralTakingStrings(&result.value, argc, values, literal->ids);
    }
    // The arguments go: each name is a string record, each value whatever the literal copied; and
    // their tags, a pair at a time in the same loop (a loop of its own GCC makes a library call of,
    // dearer than a literal's few words).
    for (int32_t k = 0; k < pairs; ++k) {
        if (FIRST_PUSHED || k > 0) {
            RefString_Release(values[2 * k].pRefString);
            VM_Store<uint64_t>(tags + 8 * k, 0);
        } else {
            VM_Store<uint32_t>(tags + 4, 0);
        }
        if (!VM_ReleasesNothing(values[2 * k + 1].kind)) RValue_Free(&values[2 * k + 1]);
    }
    uint8_t* at = args + ARGUMENT_SLOT * (argc - 1);
    VM_Store(at, result.value);
    VM_SetValueTags(c, at);
    result.value = RValue_MakeUndefined();
    return at;
}

}  // namespace

uint8_t* VM_MakeKnownLiteral(VMExecContext* c, const VMPrepared* entry, uint8_t* sp) {
    return MakeKnownLiteral<true>(c, entry, sp, nullptr);
}

uint8_t* VM_MakeKnownLiteralNamed(VMExecContext* c, const VMPrepared* entry, uint8_t* sp, const RefString* firstName) {
    return MakeKnownLiteral<false>(c, entry, sp - ARGUMENT_SLOT, firstName);
}

void VM_ResolveCallee(VMPrepared* entry, const uint8_t* code) {
    entry->callee = nullptr;
    entry->rowTable = nullptr;
    entry->calleeName = nullptr;
    entry->literal = nullptr;
    entry->realFunction = nullptr;
    if (vmfmt::Opcode(entry->word) != vmfmt::OP_CALL || vmfmt::FirstType(entry->word) != vmfmt::TYPE_INT32) return;
    const int32_t function = VM_Load<int32_t>(code + entry->offset + 4);
    if (entry->handler == DoCallBuiltinFast) {
        BuiltinHandler handler = nullptr;
        Function_GetRow(function, &entry->calleeName, &handler, nullptr);
        entry->callee = reinterpret_cast<void*>(handler);
        entry->rowTable = builtin_table::g_rows;
        entry->constant = uint64_t(uint32_t(function));
        if (vmfmt::Short(entry->word) == 1) entry->realFunction = builtin_table::EveryRealFunctionOf(handler);
        const int32_t argc = vmfmt::Short(entry->word);
        if (Intrinsic_IsNewObject(handler) && argc >= 2 && argc % 2 == 0 && argc / 2 <= VMLiteralNames::MAX_PAIRS) {
            entry->literal = static_cast<VMLiteralNames*>(QN_CALLOC(sizeof(VMLiteralNames)));
            entry->literal->pairs = argc / 2;
        }
    } else if (entry->handler == DoCallScriptFast) {
        // Scripts live until the game ends, and with them the code that calls them.
        entry->callee = Script_GetData(function - FUNCTION_ID_SCRIPT_BASE);
        entry->constant = uint64_t(uint32_t(function));
    }
}

void VM_ReleasePrepared(VMPrepared* entry) {
    if (entry->text != nullptr) RefString_Release(entry->text);
    entry->text = nullptr;
    if (VMLiteralNames* literal = entry->literal) {
        for (RefString* name : literal->names)
            if (name != nullptr) RefString_Release(name);
        QN_FREE(literal);
        entry->literal = nullptr;
    }
}
