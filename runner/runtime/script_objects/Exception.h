// Script exceptions: the pending exception of interpreted code, the exception search, the Error
// objects the script-object layer raises, the exception struct the reporter throws to compiled try
// blocks, and the instance test behind instanceof.
//
// Compiled code catches ScriptException (Error.h); its Value() is what the catch clause sees: the
// exception struct for a reported error, the thrown value otherwise. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/runtime/errors/Error.h"
#include "runner/runtime/values/RValue.h"

class ZKObjectBase;

// Class name of the struct a reported error becomes, and the name of its prototype.
inline constexpr const char* ZKQNLEXCEPTION_CLASS = "ZKQNLException";
inline constexpr const char* ZKQNLEXCEPTION_PROTOTYPE_CLASS = "[[ZKQNLException]]";

// ---- the exception struct ----

// result (not released first) becomes an object value holding a new exception struct: class name
// "ZKQNLException", a new "[[ZKQNLException]]" prototype with the default struct toString, and the
// members message, longMessage, script, line (a real) and stacktrace (an array of strings, element
// 0 the innermost frame).
void ZKQNLException_Create(RValue* result, const char* message, const char* longMessage, const char* script,
                           int32_t line, const std::vector<std::string>& stackLines);
// True for an object value holding an exception struct.
bool ZKQNLException_Is(const RValue* v);
// The native exception that carries a value to compiled try blocks. An exception struct also
// fills the message, long message, script, line and stack lines from its members; any other
// value carries its text form as the message.
ScriptException ZKQNLException_FromValue(const RValue& value);

// Catch paths take the thrown value through this; it answers its argument.
RValue* RValue_PassThrough(RValue* value);
// The text of a string value; the empty text for a string without a record and for other kinds.
const char* RValue_GetStringText(const RValue* v);

// ---- the pending exception ----

// True from a throw until the catch clause finishes with it.
bool Exception_IsPending();
// The pending value (the real 0 before anything was thrown). It is no collector root: it is only
// read while pending, and an exception is pending only while script code runs.
const RValue* Exception_PendingValue();
// The value becomes the pending exception (a copy) and the search runs.
void Exception_ThrowValue(const RValue* value);
// The value becomes the pending exception (a copy) without a search: the interpreter does this when
// a native script exception reaches one of its try blocks.
void Exception_SetPending(const RValue* value);
// The exception search. An interpreter handler, when one is found, takes the exception over.
// Otherwise an exception struct is raised as a native exception (ScriptException) and any other
// value is reported with "Unable to find a handler for exception %s\n"; either way it is no longer
// pending afterwards.
void Exception_Dispatch();
// The catch clause is done: the exception is no longer pending.
void Exception_FinishCatch();
// The end of a finally block: a still-pending exception is searched for again, and result
// (released first) becomes a copy of it. Without one, result is left as it is.
void Exception_FinishFinally(RValue* result);

// The interpreter's part of the search: unwinds its frames to the nearest try record and answers
// true when it found one. Without an interpreter there is nothing to search.
using ExceptionHandlerSearch = bool (*)();
void Exception_SetHandlerSearch(ExceptionHandlerSearch search);

// Puts the pending exception and the search back to their start (tests share one process).
void Exception_ResetForTest();

// ---- Error objects ----

// result (not released first) becomes a new Error object: class name "Error", prototype
// errorPrototype, members "message" (argument 0 as text, or empty), "name" and "callstack"
// (empty), all with flags 0, and the hidden prototype member (id 0) holding a struct whose
// "constructor" is the error object.
void Error_Create(const char* name, ZKObjectBase* errorPrototype, RValue* result, int32_t argc, const RValue* args);
// The prototype ReferenceError objects get; never filled in this runner, so null.
ZKObjectBase* ReferenceError_Prototype();
// Raises a ReferenceError object with that message as a thrown exception.
void JS_ThrowReferenceError(const char* message);
// Passes the message to Error_Report and answers 0.
int32_t JS_ReportError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- instance tests ----

// The has-instance hook of function objects (stored in CScriptRef::m_hasInstanceHook).
using FunctionHasInstanceHook = int32_t (*)(ZKObjectBase* function, const RValue* value);
// 0 when value is not an object value; 2 when the function's hidden prototype member (id 0) holds
// no object value; otherwise 1 when that object is on the value's prototype chain (starting at
// the value's prototype), else 0.
int32_t Function_HasInstance(ZKObjectBase* function, const RValue* value);
