/*
 * Binds library functions by name into one table and calls them by index with script values.
 * DLL_Define resolves the path, reuses or loads the module, finds the symbol in one of three name
 * forms and stores a record; DLL_Call reads that record to choose how to pass the arguments.
 * Records for one path share a module handle, and a null module marks a record as freed.
 * DLL_PreGraphicsInit makes a single call through the same loading and lookup steps but leaves the
 * table untouched.
 */
#include "runner/extensions/native/Native_Functions.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "runner/extensions/native/Extension_Interface.h"
#include "runner/extensions/native/Native_Library.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"

namespace {

struct NativeTable {
    std::vector<std::unique_ptr<NativeFunction>> records;
    bool callsOff = false;
};

NativeTable& Table() {
    static NativeTable table;
    return table;
}

using ValueSignatureFunction = void (*)(RValue& result, ZKObjectBase* self, ZKObjectBase* other, int32_t argc,
                                        RValue* args);
using RegisterCallbacksFunction = void (*)(void*, void*, void*, void*);

// The module of the last record loaded from that path, or null.
void* LoadedModule(const std::string& path) {
    // The last match wins: DLL_Free clears the module in each record of the path, so after a
    // reload the newer records are the ones with a live handle. A null result makes LoadLibrary
    // load the file again.
    void* module = nullptr;
    for (const auto& record : Table().records)
        if (record->libraryPath == path) module = record->module;
    return module;
}

void* LoadLibrary(const char* libraryName, const char* forFunction, bool reuse, std::string* resolved) {
    *resolved = NativeLibrary_Resolve(libraryName);
    if (resolved->empty()) {
        MainConsole->Printf("Refused to load library \"%s\" for function \"%s\": a library must lie inside the game's folders\n",
                            libraryName != nullptr ? libraryName : "", forFunction != nullptr ? forFunction : "");
        return nullptr;
    }
    // Reusing the handle avoids a second dlopen, which would raise the library's reference count
    // beyond the single close that DLL_Free makes.
    if (reuse)
        if (void* module = LoadedModule(*resolved)) return module;
    return NativeLibrary_Load(*resolved, forFunction);
}

std::string KindList(int32_t count, const int32_t* kinds) {
    std::string list;
    for (int32_t i = 0; i < count && i < NATIVE_MAX_ARGUMENTS; ++i) {
        if (i > 0) list += ", ";
        list += std::to_string(kinds[i]);
    }
    return list;
}

void* FindSymbol(void* module, const std::string& path, const char* name, int32_t* form, int32_t count,
                 const int32_t* kinds) {
    if (void* address = NativeLibrary_Symbol(module, name)) {
        *form = NATIVE_NAME_PLAIN;
        return address;
    }
    int32_t bytes = 0;
    // A text counts 4 bytes and a number 8, and unknown kinds count as numbers. A function f with
    // one text and two numbers gives 4 + 8 + 8 = 20, so the name tried is "_f@20".
    for (int32_t i = 0; i < count && i < NATIVE_MAX_ARGUMENTS; ++i) bytes += kinds != nullptr && kinds[i] != 0 ? 4 : 8;
    char decorated[512];
    std::snprintf(decorated, sizeof decorated, "_%s@%d", name, int(bytes));
    if (void* address = NativeLibrary_Symbol(module, decorated)) {
        *form = NATIVE_NAME_DECORATED;
        return address;
    }
    if (void* address = NativeLibrary_Symbol(module, DLL_ValueSignatureName(name).c_str())) {
        *form = NATIVE_NAME_VALUE_SIGNATURE;
        return address;
    }
    if (kinds != nullptr)
        MainConsole->Printf("Could not find function \"%s\" in \"%s\" with argument types [%s].\n", name, path.c_str(),
                            KindList(count, kinds).c_str());
    return nullptr;
}

int32_t FindRecord(const std::string& path, const char* name) {
    int32_t found = -1;
    for (size_t i = 0; i < Table().records.size(); ++i)
        if (Table().records[i]->libraryPath == path && Table().records[i]->name == name) found = int32_t(i);
    return found;
}

void SetArguments(NativeFunction& record, int32_t count, const int32_t* kinds, bool textResult) {
    record.argumentCount = count;
    // Writes all 16 slots, so a re-definition with fewer arguments leaves no kinds behind from the
    // earlier one.
    for (int32_t i = 0; i < NATIVE_MAX_ARGUMENTS; ++i)
        record.argumentKinds[i] = kinds != nullptr && i < count ? kinds[i] : 0;
    record.resultKind = textResult ? 1 : 0;
}

void CallRegisterCallbacks(const NativeFunction& record) {
    void* entries[4];
    ExtensionInterface_CallbackEntries(entries);
    reinterpret_cast<RegisterCallbacksFunction>(record.address)(entries[0], entries[1], entries[2], entries[3]);
}

bool IsNumberKind(uint32_t kind) {
    return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL || kind == VALUE_REF;
}

const char* TextOf(const RValue* value) {
    switch (RValue_Kind(value)) {
        case VALUE_PTR: return static_cast<const char*>(value->ptr);
        case VALUE_STRING: return value->pRefString != nullptr ? value->pRefString->text : nullptr;
        default: return nullptr;
    }
}

}  // namespace

std::string DLL_ValueSignatureName(const char* name) {
    const size_t length = name != nullptr ? std::strlen(name) : 0;
    // For "abc" this gives "_Z3abcR6RValueP9CInstanceS2_iPS_": the length, the name, then the
    // encoded parameter list. It must equal the exported symbol character for character to be
    // found.
    return "_Z" + std::to_string(length) + (name != nullptr ? name : "") + "R6RValueP9CInstanceS2_iPS_";
}

int32_t DLL_Define(const char* libraryName, const char* functionName, int32_t, int32_t argumentCount,
                   const int32_t* kinds, bool textResult) {
    const char* name = functionName != nullptr ? functionName : "";
    if (argumentCount > NATIVE_MAX_ARGUMENTS) {
        DebugConsole->Printf("ERROR :: DLL_Define :: function %s has too many parameters (limit 16) - has %d\n", name,
                             int(argumentCount));
        return -1;
    }
    // Above 4 arguments DLL_Call goes through NativeCall_Reals, which passes doubles alone, so a
    // single text rules the definition out. With null kinds there is nothing to check, and the
    // arguments are taken as numbers.
    if (argumentCount > NATIVE_MAX_MIXED_ARGUMENTS && kinds != nullptr)
        for (int32_t i = 0; i < argumentCount; ++i)
            if (kinds[i] != 0) {
                DebugConsole->Printf("ERROR :: DLL_Define :: function %s has more than 4 parameters and they are not all numbers\n",
                                     name);
                return -1;
            }
    std::string path;
    void* module = LoadLibrary(libraryName, name, true, &path);
    if (module == nullptr) return -1;
    int32_t index = FindRecord(path, name);
    if (index < 0) {
        auto record = std::make_unique<NativeFunction>();
        record->module = module;
        record->libraryPath = path;
        record->name = name;
        record->address = FindSymbol(module, path, name, &record->nameForm, argumentCount, kinds);
        if (record->address == nullptr) return -1;
        index = int32_t(Table().records.size());
        Table().records.push_back(std::move(record));
    }
    NativeFunction& record = *Table().records[size_t(index)];
    // Also runs for a record found again: the newest definition sets count, kinds and result,
    // while address and name form stay as first found.
    SetArguments(record, argumentCount, kinds, textResult);
    // strstr matches the text anywhere in the name, and the call is made on each successful
    // definition, a repeated one included.
    if (std::strstr(name, "RegisterCallbacks") != nullptr && record.module != nullptr) CallRegisterCallbacks(record);
    return index;
}

void DLL_Call(ZKObjectBase* self, ZKObjectBase* other, int32_t index, int32_t argc, RValue* args, RValue* result) {
    // The result is settled before the checks, so the early returns for a bad index, a freed
    // module or a wrong count leave real 0.
    RValue_Free(result);
    *result = RValue_MakeReal(0);
    const NativeFunction* record = DLL_GetFunction(index);
    if (record == nullptr || record->module == nullptr) return;
    // This form takes the script values themselves, so it branches off before the argument count
    // and callsOff are looked at; neither applies to it.
    if (record->nameForm == NATIVE_NAME_VALUE_SIGNATURE) {
        reinterpret_cast<ValueSignatureFunction>(record->address)(*result, self, other, argc, args);
        return;
    }
    // DLL_Define caps argumentCount at 16, so an equal argc also keeps the loop below inside the
    // two arrays.
    if (argc != record->argumentCount || Table().callsOff) return;
    double reals[NATIVE_MAX_ARGUMENTS] = {};
    const char* texts[NATIVE_MAX_ARGUMENTS] = {};
    for (int32_t i = 0; i < argc; ++i) {
        // Both arrays are filled by what the value is, and the declared kind picks between them
        // later. A number handed to a text argument thus arrives as a null pointer, and a text
        // handed to a number argument as 0.
        if (IsNumberKind(RValue_Kind(&args[i]))) reals[i] = ZKGetReal(args, i);
        texts[i] = TextOf(&args[i]);
    }
    const bool textResult = record->resultKind == 1;
    const NativeResult answer =
        argc <= NATIVE_MAX_MIXED_ARGUMENTS
            ? NativeCall_Mixed(record->address, argc, record->argumentKinds, reals, texts, textResult)
            : NativeCall_Reals(record->address, argc, reals, textResult);
    if (textResult) RValue_SetString(result, answer.text);
    else *result = RValue_MakeReal(answer.real);
}

void DLL_Free(const char* libraryPath) {
    if (libraryPath == nullptr) return;
    bool freed = false;
    for (const auto& record : Table().records) {
        if (record->libraryPath != libraryPath || record->module == nullptr) continue;
        // Records of one path hold the same handle, so it is closed for the first match and merely
        // cleared in the rest.
        if (!freed) NativeLibrary_Free(record->module);
        freed = true;
        record->module = nullptr;
    }
}

const NativeFunction* DLL_GetFunction(int32_t index) {
    if (index < 0 || size_t(index) >= Table().records.size()) return nullptr;
    return Table().records[size_t(index)].get();
}

int32_t DLL_FunctionCount() { return int32_t(Table().records.size()); }

void DLL_SetExternalCallsOff(bool off) { Table().callsOff = off; }

int32_t DLL_PreGraphicsInit(const char* fileList, const char* functionName, const char* argument) {
    const std::string list = fileList != nullptr ? fileList : "";
    size_t start = 0;
    // With "a.so|b.so" (9 characters) the pieces start at 0 and 5; start then becomes 10 and ends
    // the loop. The <= can let an empty last piece through, which the check below skips.
    while (start <= list.size()) {
        size_t end = list.find('|', start);
        if (end == std::string::npos) end = list.size();
        const std::string piece = list.substr(start, end - start);
        start = end + 1;
        if (piece.empty() || !NativeLibrary_Exists(piece.c_str())) continue;
        // The library stays loaded for the run; no record is made.
        std::string path;
        void* module = LoadLibrary(piece.c_str(), functionName, false, &path);
        // The first file that exists settles the outcome: if it fails to load or lacks the
        // function, later names are not tried.
        if (module == nullptr) return -1;
        const int32_t textKind = 1;
        int32_t form = NATIVE_NAME_PLAIN;
        void* address = FindSymbol(module, path, functionName, &form, 1, &textKind);
        if (address == nullptr || form == NATIVE_NAME_VALUE_SIGNATURE) return -1;
        const char* texts[1] = {argument != nullptr ? argument : ""};
        const double reals[1] = {0};
        NativeCall_Mixed(address, 1, &textKind, reals, texts, false);
        return 0;
    }
    DebugConsole->Printf("Failed to initialized extension, tried files: %s.\n", list.c_str());
    return -1;
}

void DLL_FreeAll() {
    for (const auto& record : Table().records) {
        if (record->module == nullptr) continue;
        // Copied first because the inner loop also reaches this record and clears its module;
        // comparing with record->module would miss the records after it.
        const void* module = record->module;
        NativeLibrary_Free(record->module);
        for (const auto& other : Table().records)
            if (other->module == module) other->module = nullptr;
    }
    Table().records.clear();
    Table().callsOff = false;
    NativeLibrary_ForgetFailures();
}
