// The exception struct of reported errors, the pending exception and its search, Error objects
// and the has-instance test.
#include "runner/runtime/script_objects/Exception.h"

#include <cstdarg>
#include <cstdio>

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/script_objects/JS_Internal.h"
#include "runner/runtime/script_objects/JS_Number.h"
#include "runner/runtime/script_objects/JS_Object.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/script_objects/Struct.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RValue_Text.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/variables/Variable_Names.h"

using namespace js_detail;

namespace {

// Members of the exception struct are ordinary data members: script code may read, change and
// delete them.
constexpr uint32_t EXCEPTION_MEMBER_FLAGS = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;
// "toString" of the exception prototype and "constructor" of an Error's hidden prototype.
constexpr uint32_t HIDDEN_MEMBER_FLAGS = FLAG_CONFIGURABLE | FLAG_WRITABLE;
// The member of a function object that holds the prototype its instances inherit from.
constexpr int32_t HIDDEN_PROTOTYPE_ID = 0;

struct PendingException {
    RValue value = RValue_MakeReal(0);
    bool pending = false;
    ExceptionHandlerSearch search = nullptr;
};

PendingException& Pending() {
    static PendingException state;
    return state;
}

ZKObjectBase* NewPlainStruct(const char* className) {
    RValue value;
    RValue_CreateStruct(&value);
    ZKObjectBase* object = value.pObj;
    object->m_flags |= OBJECT_FLAG_EXTENSIBLE;
    object->m_className = className;
    ObjectHooks_ApplyPlain(object);
    return object;
}

ZKObjectBase* NewExceptionPrototype() {
    ZKObjectBase* prototype = NewPlainStruct(ZKQNLEXCEPTION_PROTOTYPE_CLASS);
    GCTempRootScope root(prototype);
    prototype->AddObject("toString", Function_CreateNative(Struct_ToText, 0, false), HIDDEN_MEMBER_FLAGS);
    return prototype;
}

// An array value of one string per line, element 0 first.
RefDynamicArrayOfRValue* NewStringArray(const std::vector<std::string>& lines) {
    RefDynamicArrayOfRValue* array = Array_Create();
    const auto count = static_cast<int32_t>(lines.size());
    if (count > 0 && Array_Grow(array, count)) {
        for (int32_t i = 0; i < count; ++i) RValue_InitString(array->ElementAt(i), lines[i].c_str());
    }
    return array;
}

// The own member of that name, without adding one; null when the object has none.
const RValue* OwnMember(ZKObjectBase* object, const char* name) {
    const int32_t id = Variable_FindId(object, name);
    const RValue* slot = id < 0 ? nullptr : MemberSlot(object, id);
    return slot != nullptr && RValue_Kind(slot) != VALUE_UNSET ? slot : nullptr;
}

std::string MemberText(ZKObjectBase* object, const char* name) {
    const RValue* member = OwnMember(object, name);
    return member != nullptr ? RValue_GetStringText(member) : "";
}

std::string TextFormOf(const RValue& value) {
    ScopedTextBuffer text;
    TextBuffer_AppendValue(text.Get(), &value);
    return text.Text();
}

// The text of an exception nothing handles. Error objects have no toString in this runner (their
// prototype is never filled), so they are named by "name: message" as the standard one would.
bool UnhandledText(const RValue* value, std::string* text) {
    HeldValue converted;
    if (JS_ToString(&converted.value, value) == JS_OK && StringText(&converted.value) != nullptr) {
        *text = StringText(&converted.value);
        return true;
    }
    if (!Object_HasClassName(RValue_Kind(value) == VALUE_OBJECT ? value->pObj : nullptr, "Error")) return false;
    *text = MemberText(value->pObj, "name") + ": " + MemberText(value->pObj, "message");
    return true;
}

}  // namespace

// ---- the exception struct ----

void ZKQNLException_Create(RValue* result, const char* message, const char* longMessage, const char* script,
                           int32_t line, const std::vector<std::string>& stackLines) {
    ZKObjectBase* exception = NewPlainStruct(nullptr);
    ZKObjectBase::SetClassName(exception, ZKQNLEXCEPTION_CLASS);
    *result = RValue_MakeObject(exception);
    GCTempRootScope root(exception);
    exception->m_prototype = NewExceptionPrototype();
    GC_WriteBarrier(exception, exception->m_prototype);
    exception->AddString("message", message, EXCEPTION_MEMBER_FLAGS);
    exception->AddString("longMessage", longMessage, EXCEPTION_MEMBER_FLAGS);
    exception->AddString("script", script, EXCEPTION_MEMBER_FLAGS);
    exception->AddReal("line", line, EXCEPTION_MEMBER_FLAGS);
    RefDynamicArrayOfRValue* lines = NewStringArray(stackLines);
    RValue* slot = exception->GetOrAddVarByName("stacktrace");
    RValue_Free(slot);
    slot->v64 = 0;
    slot->pArray = lines;
    slot->kind = VALUE_ARRAY;
    slot->flags = EXCEPTION_MEMBER_FLAGS;
    GC_WriteBarrier(exception, lines);
}

bool ZKQNLException_Is(const RValue* v) {
    return RValue_Kind(v) == VALUE_OBJECT && Object_HasClassName(v->pObj, ZKQNLEXCEPTION_CLASS);
}

ScriptException ZKQNLException_FromValue(const RValue& value) {
    if (!ZKQNLException_Is(&value)) return ScriptException(value, TextFormOf(value));
    ZKObjectBase* exception = value.pObj;
    const RValue* line = OwnMember(exception, "line");
    std::vector<std::string> stackLines;
    const RValue* stacktrace = OwnMember(exception, "stacktrace");
    if (stacktrace != nullptr && RValue_Kind(stacktrace) == VALUE_ARRAY && stacktrace->pArray != nullptr) {
        RefDynamicArrayOfRValue* array = stacktrace->pArray;
        for (int32_t i = 0; i < array->Length(); ++i) stackLines.emplace_back(RValue_GetStringText(array->ElementAt(i)));
    }
    const bool numericLine = line != nullptr && (IsNumberKind(RValue_Kind(line)) || RValue_Kind(line) == VALUE_BOOL);
    return ScriptException(MemberText(exception, "message"), MemberText(exception, "longMessage"),
                           MemberText(exception, "script"), numericLine ? RValue_ToInt32(line) : -1,
                           std::move(stackLines), value);
}

RValue* RValue_PassThrough(RValue* value) { return value; }

const char* RValue_GetStringText(const RValue* v) {
    const char* text = StringText(v);
    return text != nullptr ? text : String_Empty();
}

// ---- the pending exception ----

bool Exception_IsPending() { return Pending().pending; }
const RValue* Exception_PendingValue() { return &Pending().value; }
void Exception_SetHandlerSearch(ExceptionHandlerSearch search) { Pending().search = search; }

void Exception_ThrowValue(const RValue* value) {
    PendingException& state = Pending();
    RValue_Assign(&state.value, value);
    state.pending = true;
    Exception_Dispatch();
}

void Exception_SetPending(const RValue* value) {
    PendingException& state = Pending();
    RValue_Assign(&state.value, value);
    state.pending = true;
}

void Exception_Dispatch() {
    PendingException& state = Pending();
    if (state.search != nullptr && state.search()) return;
    // Nothing will finish this exception: it leaves as a native exception or as a report, and a
    // flag left set would make every later call look as if it had thrown.
    state.pending = false;
    // The value leaves the pending slot, which no collection looks at: a kept array or struct
    // would be freed under it, and the next throw would release it again.
    RValue value = state.value;
    state.value = RValue_MakeReal(0);
    HeldValue held(value);
    if (ZKQNLException_Is(&value)) throw ZKQNLException_FromValue(value);
    std::string text;
    if (!UnhandledText(&value, &text)) return;
    const RValue* callstack = RValue_Kind(&value) == VALUE_OBJECT && value.pObj != nullptr
                                  ? OwnMember(value.pObj, "callstack")
                                  : nullptr;
    if (callstack != nullptr) {
        Error_Report("Unable to find a handler for exception %s\n%s\n", text.c_str(), RValue_GetStringText(callstack));
    } else {
        Error_Report("Unable to find a handler for exception %s\n", text.c_str());
    }
}

void Exception_FinishCatch() {
    PendingException& state = Pending();
    state.pending = false;
    // The catch has its own copy; the slot keeps nothing the collector could free under it.
    RValue_Free(&state.value);
    state.value = RValue_MakeReal(0);
}

void Exception_FinishFinally(RValue* result) {
    if (!Pending().pending) return;
    // Taken first: a dispatch that finds no handler empties the pending slot.
    HeldValue thrown;
    RValue_InitCopy(&thrown.value, &Pending().value);
    Exception_Dispatch();
    RValue_Assign(result, &thrown.value);
}

void Exception_ResetForTest() {
    PendingException& state = Pending();
    RValue_Free(&state.value);
    state.value = RValue_MakeReal(0);
    state.pending = false;
    state.search = nullptr;
}

// ---- Error objects ----

void Error_Create(const char* name, ZKObjectBase* errorPrototype, RValue* result, int32_t argc, const RValue* args) {
    Struct_CreateScriptObject(result);
    ZKObjectBase* error = result->pObj;
    GCTempRootScope root(error);
    error->m_prototype = errorPrototype;
    GC_WriteBarrier(error, errorPrototype);
    error->m_flags |= OBJECT_FLAG_EXTENSIBLE;
    error->m_className = "Error";
    error->AddString("message", argc > 0 ? ZKGetString(args, 0) : "", 0);
    error->AddString("name", name, 0);
    error->AddString("callstack", "", 0);

    RValue hidden;
    RValue_CreateStruct(&hidden);
    ZKObjectBase* hiddenPrototype = hidden.pObj;
    hiddenPrototype->m_prototype = Struct_GetScriptObjectPrototype();
    {
        GCTempRootScope hiddenRoot(hiddenPrototype);
        hiddenPrototype->AddObject("constructor", error, HIDDEN_MEMBER_FLAGS);
    }
    error->SetObjectMember(HIDDEN_PROTOTYPE_ID, hiddenPrototype, HIDDEN_MEMBER_FLAGS);
}

ZKObjectBase* ReferenceError_Prototype() { return nullptr; }

void JS_ThrowReferenceError(const char* message) {
    HeldValue text;
    RValue_InitString(&text.value, message);
    HeldValue error;
    Error_Create("ReferenceError", ReferenceError_Prototype(), &error.value, 1, &text.value);
    Exception_ThrowValue(&error.value);
}

int32_t JS_ReportError(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Error_Report("%s", text);
    return 0;
}

// ---- instance tests ----

int32_t Function_HasInstance(ZKObjectBase* function, const RValue* value) {
    if (RValue_Kind(value) != VALUE_OBJECT) return 0;
    const RValue* hidden = MemberSlot(function, HIDDEN_PROTOTYPE_ID);
    if (hidden == nullptr || RValue_Kind(hidden) != VALUE_OBJECT) return 2;
    ZKObjectBase* object = value->pObj;
    if (object == nullptr) return 0;
    ZKObjectBase* prototype = object->m_prototype;
    for (int32_t depth = 0; prototype != nullptr && depth < MAX_PROTOTYPE_CHAIN; ++depth, prototype = prototype->m_prototype) {
        if (prototype == hidden->pObj) return 1;
    }
    return 0;
}
