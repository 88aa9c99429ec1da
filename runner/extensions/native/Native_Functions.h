// Native library functions bound by name: one runner-wide table of records, known by index. The
// extension packages bind their library functions here at prepare time, external_define and
// external_call do it at run time, and options.ini names a library to call before the window.
// Records are never removed, so an index stays valid for the life of the runner; main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "runner/extensions/native/Native_Call.h"
#include "runner/runtime/values/RValue.h"

class ZKObjectBase;

// How a function was found in its library.
enum NativeNameForm : int32_t {
    NATIVE_NAME_PLAIN = 0,
    NATIVE_NAME_DECORATED = 1,        // "_name@bytes"
    NATIVE_NAME_VALUE_SIGNATURE = 2,  // takes (result, self, other, argument count, arguments)
};

struct NativeFunction {
    std::string libraryPath;  // the resolved path: re-definitions and frees match it
    void* module = nullptr;   // null once freed
    std::string name;
    void* address = nullptr;
    int32_t nameForm = NATIVE_NAME_PLAIN;
    int32_t argumentCount = 0;
    int32_t argumentKinds[NATIVE_MAX_ARGUMENTS] = {};  // 0 a number (double), else a text
    int32_t resultKind = 0;                            // 1 a text, 0 a double
};

// The symbol a value-signature function is exported under: the C++ name of
// void name(RValue&, CInstance*, CInstance*, int, RValue*).
std::string DLL_ValueSignatureName(const char* name);

// Index of the defined function, or -1 (the reason is on a console). kinds may be null: no
// argument kinds are known, and a missing symbol is not reported. callingConvention is accepted
// for the data files that carry it and not used.
int32_t DLL_Define(const char* libraryName, const char* functionName, int32_t callingConvention, int32_t argumentCount,
                   const int32_t* kinds, bool textResult);
// Always writes the result: real 0 unless the call produces something else.
void DLL_Call(ZKObjectBase* self, ZKObjectBase* other, int32_t index, int32_t argc, RValue* args, RValue* result);
// Unloads the library loaded from exactly that resolved path; its records stay and do nothing.
void DLL_Free(const char* libraryPath);
// The record, or null past the end of the table.
const NativeFunction* DLL_GetFunction(int32_t index);
int32_t DLL_FunctionCount();

// -ext: calls through the plain and decorated names do nothing.
void DLL_SetExternalCallsOff(bool off);

// options.ini's pre-graphics library: the first file of the "|"-separated list found in the bundle
// area (a library never loads from the save area) gets its function called with the argument text;
// 0 when called, -1 otherwise.
int32_t DLL_PreGraphicsInit(const char* fileList, const char* functionName, const char* argument);

// Forgets every record and unloads the libraries (tests; the runner keeps them to the end).
void DLL_FreeAll();
