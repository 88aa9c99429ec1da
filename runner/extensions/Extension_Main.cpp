#include "runner/extensions/Extension_Main.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "runner/extensions/native/Extension_Interface.h"
#include "runner/extensions/native/Extension_Package.h"
#include "runner/extensions/native/Native_Functions.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/objects/Object_Load.h"
#include "runner/instances/step/Script_Perform.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/script_objects/Struct.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"

namespace {

constexpr const char* MAKER_ORIGIN = "ZelkoGames";
constexpr const char* SCRIPT_FILE_EXTENSION = "qnl";
constexpr const char* COMPILED_SCRIPT_PREFIX = "qnl_Script_";
constexpr int32_t CALLING_CONVENTION_CODE_ZERO_FLAG = 12;
constexpr uint32_t OPTION_MEMBER_FLAGS = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;

// The initialise entry under the names a library of this system exports it as: the C++ name of
// ZKExtensionInitialise(const ZKRunnerInterface*, uint64_t) (and of an unsigned long long size),
// then the plain C name.
constexpr const char* INITIALISE_NAMES[] = {
    "_Z21ZKExtensionInitialisePK17ZKRunnerInterfacem",
    "_Z21ZKExtensionInitialisePK17ZKRunnerInterfacey",
    "ZKExtensionInitialise",
};
using InitialiseFunction = void (*)(const ZKRunnerInterface* table, uint64_t size);

// The bound ids: one entry per library function the packages really declare, whatever its id, so
// a data file naming the id 2^31-1 costs one entry and not a table of that many. An id belongs to
// the first function that gives it; a later one giving it too is refused, or a call by that id,
// and the start or end function named by the later one, would run the first one's native code.
struct ExtensionState {
    ExtensionPackages packages;
    int32_t maximumId = 0;
    std::unordered_map<int32_t, int32_t> libraryIndex;  // bound id -> the native function's index, -1 none
    std::unordered_map<int32_t, const ExtensionFunction*> owner;  // bound id -> the function it belongs to
};

ExtensionState& State() {
    static ExtensionState state;
    return state;
}

bool BindsNative(const ExtensionPackage* package) { return package != nullptr && package->origin != MAKER_ORIGIN; }

// Script files carry compiled script functions; everything else (a name without "." too) is a
// native library.
bool IsScriptFile(const std::string& fileName) {
    const size_t dot = fileName.find_last_of('.');
    if (dot == std::string::npos) return false;
    return fileName.compare(dot + 1, 3, SCRIPT_FILE_EXTENSION) == 0;
}

bool IdBound(int32_t id) {
    const ExtensionState& s = State();
    return id >= 0 && id <= s.maximumId && s.libraryIndex.count(id) != 0;
}

int32_t LibraryIndexOf(int32_t id) { return State().libraryIndex.at(id); }

// The function's id is bound, and to this function.
bool BoundToItsId(const ExtensionFunction& f) {
    if (!IdBound(f.id)) return false;
    const auto owner = State().owner.find(f.id);
    return owner != State().owner.end() && owner->second == &f;
}

// Another function took this one's id first.
bool LostItsId(const ExtensionFunction& f) {
    const auto owner = State().owner.find(f.id);
    return owner != State().owner.end() && owner->second != &f;
}

// A function whose id cannot be its own is refused, with a line naming the package and the id.
bool IdAvailable(const ExtensionPackage& package, const ExtensionFunction& f) {
    if (f.id < 0) {
        MainConsole->Printf("EXTN: package %s: function %s has the negative id %d and is not bound\n",
                            package.name.c_str(), f.name.c_str(), f.id);
        return false;
    }
    const auto owner = State().owner.find(f.id);
    if (owner == State().owner.end()) return true;
    MainConsole->Printf("EXTN: package %s: function %s has the id %d, already given to %s; it is not bound\n",
                        package.name.c_str(), f.name.c_str(), f.id, owner->second->name.c_str());
    return false;
}

void DefineFunction(const ExtensionFile& file, const ExtensionFunction& f) {
    int32_t kinds[NATIVE_MAX_ARGUMENTS + 1] = {};
    for (int32_t k = 0; k <= NATIVE_MAX_ARGUMENTS; ++k)
        kinds[k] = k < EXTENSION_STORED_ARGUMENT_TYPES && f.argumentTypes[k] == EXTENSION_TYPE_TEXT ? 1 : 0;
    const int32_t convention = f.kind == CALLING_CONVENTION_CODE_ZERO_FLAG ? 0 : 1;
    const int32_t index = DLL_Define(file.fileName.c_str(), f.externalName.c_str(), convention, f.argumentCount, kinds,
                                     f.resultType == EXTENSION_TYPE_TEXT);
    State().libraryIndex[f.id] = index;
    State().owner[f.id] = &f;
}

// The library's initialise entry, when it exports one, gets the runner's table; no entry, no call.
void InitialiseLibrary(const std::string& fileName) {
    for (const char* name : INITIALISE_NAMES) {
        const int32_t index = DLL_Define(fileName.c_str(), name, 0, 0, nullptr, false);
        const NativeFunction* record = DLL_GetFunction(index);
        if (record == nullptr || record->address == nullptr || record->module == nullptr) continue;
        ZKRunnerInterface table;
        ExtensionInterface_Fill(&table);
        reinterpret_cast<InitialiseFunction>(record->address)(&table, sizeof table);
        return;
    }
}

struct Phase {
    bool start;
    const char* word;  // in the message for a missing function
};

const std::string& EntryName(const ExtensionFile& file, const Phase& phase) {
    return phase.start ? file.initName : file.finalName;
}

// Runs one start or end function on a temporary instance of no room; false after a fatal report.
bool CallEntry(const ExtensionPackage& package, const std::string& name, const Phase& phase) {
    auto* temporary = new CInstance(0, 0, 0, Object_InternalIndex(), false);
    bool ok = true;
    const int32_t script = Script_FindByName((COMPILED_SCRIPT_PREFIX + name).c_str());
    if (script >= 0) {
        HeldValue result;
        if (!Script_Perform(script, temporary, temporary, 0, &result.value, nullptr)) {
            Error_Report("%s", Error_LastText() != nullptr ? Error_LastText() : "");
            ok = false;
        }
    } else if (const ExtensionFunction* f = package.FindFunction(name.c_str())) {
        if (BoundToItsId(*f)) {
            const NativeFunction* record = DLL_GetFunction(LibraryIndexOf(f->id));
            // Plain and decorated names are called only when defined without arguments; a
            // value-signature function takes any count.
            const bool callable = record != nullptr && (record->nameForm == NATIVE_NAME_VALUE_SIGNATURE ||
                                                        record->argumentCount == 0);
            if (callable) {
                HeldValue result;
                DLL_Call(temporary, temporary, LibraryIndexOf(f->id), 0, nullptr, &result.value);
            }
        }
    } else {
        Error_Report("Could not locate %s function %s", phase.word, name.c_str());
        ok = false;
    }
    temporary->FreeNow(false);
    return ok;
}

bool CallEntries(const Phase& phase) {
    for (const auto& package : State().packages) {
        if (package == nullptr) continue;
        for (const ExtensionFile& file : package->files) {
            const std::string& name = EntryName(file, phase);
            if (!name.empty() && !CallEntry(*package, name, phase)) return false;
        }
    }
    return true;
}

const ExtensionPackage* PackageAt(int32_t index) {
    if (index < 0 || size_t(index) >= State().packages.size()) return nullptr;
    return State().packages[size_t(index)].get();
}

void OptionValue(const ExtensionOption* option, RValue* result) {
    RValue_Free(result);
    *result = RValue_MakeUndefined();
    if (option == nullptr) return;
    switch (option->kind) {
        case EXTENSION_OPTION_BOOL: *result = RValue_MakeBool(option->value == "True"); break;
        case EXTENSION_OPTION_NUMBER: {
            double value = 0;
            if (!String_ParseReal(option->value.c_str(), &value)) value = 0;
            *result = RValue_MakeReal(value);
            break;
        }
        case EXTENSION_OPTION_TEXT: RValue_SetString(result, option->value.c_str()); break;
        default: break;
    }
}

}  // namespace

bool Extension_Load(const uint8_t* image, uint64_t imageSize, uint64_t chunkOffset, uint32_t length) {
    Extension_FreeAll();
    return ExtensionPackages_Read(image, imageSize, chunkOffset, length, &State().packages);
}

bool Extension_Prepare() {
    ExtensionState& s = State();
    s.maximumId = 0;
    for (const auto& package : s.packages) {
        if (!BindsNative(package.get())) continue;
        for (const ExtensionFile& file : package->files)
            for (const ExtensionFunction& f : file.functions)
                if (f.id > s.maximumId) s.maximumId = f.id;
    }
    s.libraryIndex.clear();
    s.owner.clear();
    for (const auto& package : s.packages) {
        if (!BindsNative(package.get())) continue;
        for (const ExtensionFile& file : package->files) {
            // A file record the chunk left fresh (an empty or refused listing) names no library.
            if (file.fileName.empty() || IsScriptFile(file.fileName)) continue;
            for (const ExtensionFunction& f : file.functions)
                if (IdAvailable(*package, f)) DefineFunction(file, f);
            InitialiseLibrary(file.fileName);
        }
    }
    return true;
}

bool Extension_CallInitFunctions() { return CallEntries({true, "initialization"}); }
bool Extension_CallFinalFunctions() { return CallEntries({false, "finalization"}); }

void Extension_FreeAll() {
    ExtensionState& s = State();
    s.packages.clear();
    s.maximumId = 0;
    s.libraryIndex.clear();
    s.owner.clear();
}

int32_t Extension_Count() { return int32_t(State().packages.size()); }

int32_t Extension_FindByName(const char* name) {
    if (name == nullptr) return -1;
    for (size_t i = 0; i < State().packages.size(); ++i)
        if (State().packages[i] != nullptr && State().packages[i]->name == name) return int32_t(i);
    return -1;
}

int32_t Extension_FindFunctionId(const char* name) {
    for (const auto& package : State().packages) {
        if (package == nullptr) continue;
        const ExtensionFunction* f = package->FindFunction(name);
        // A function refused its id is no more callable by it than one without an id.
        if (f != nullptr && f->id >= 0 && !LostItsId(*f)) return f->id;
    }
    return -1;
}

bool Extension_CallFunction(ZKObjectBase* self, ZKObjectBase* other, int32_t id, int32_t argc, RValue* args,
                            RValue* result) {
    if (!IdBound(id)) return false;
    DLL_Call(self, other, LibraryIndexOf(id), argc, args, result);
    return true;
}

int32_t Extension_GetOptionCount(int32_t index) {
    const ExtensionPackage* package = PackageAt(index);
    return package != nullptr ? int32_t(package->options.size()) : -1;
}

void Extension_GetOptionNames(int32_t index, RValue* result) {
    RValue_Free(result);
    *result = RValue_MakeUndefined();
    const ExtensionPackage* package = PackageAt(index);
    if (package == nullptr) return;
    RValue_CreateRealArray(result, 0, nullptr);
    const int32_t count = int32_t(package->options.size());
    if (count == 0 || !Array_Grow(result->pArray, count)) return;
    for (int32_t i = 0; i < count; ++i)
        RValue_SetString(result->pArray->ElementAt(i), package->options[size_t(i)].name.c_str());
}

void Extension_GetOptions(int32_t index, RValue* result) {
    RValue_Free(result);
    *result = RValue_MakeUndefined();
    const ExtensionPackage* package = PackageAt(index);
    if (package == nullptr) return;
    RValue_CreateStruct(result);
    Struct_InitPlainObject(result);
    for (const ExtensionOption& option : package->options) {
        // Each member takes the first option of its name, as the single-option query answers.
        HeldValue value;
        OptionValue(package->FindOption(option.name.c_str()), &value.value);
        result->pObj->AddValue(option.name.c_str(), &value.value, OPTION_MEMBER_FLAGS);
    }
}

void Extension_GetOptionValue(int32_t index, const char* name, RValue* result) {
    const ExtensionPackage* package = PackageAt(index);
    OptionValue(package != nullptr ? package->FindOption(name) : nullptr, result);
}
