// The ini_ built-ins over the one current ini.
#include <cstdio>
#include <memory>
#include <string>

#include "runner/library/files/Function_File.h"
#include "runner/library/files/Ini_File.h"
#include "runner/library/files/LoadSave_File.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RValue_Text.h"
#include "runner/runtime/values/RefString.h"

// Declared here because Function_File.h does not offer it. It has to stay outside the unnamed
// namespace, where the same line would declare a different function private to this file.
void File_CloseAllHandles();

namespace {

using namespace qn::builtin;

// Null means no ini is open, and the handlers test for that before use. Resetting it drops unsaved
// changes, because the IniFile destructor frees memory without writing.
std::unique_ptr<IniFile> g_current;

// Closes the current ini as ini_close does and answers its text form.
std::string CloseCurrent() {
    if (!g_current) return "";
    // The text is taken while the ini still exists. WriteBack then writes only if something
    // changed and the ini has a file name, and the reset comes last.
    const std::string text = g_current->TextForm();
    g_current->WriteBack();
    g_current.reset();
    return text;
}

// Reports the misuse and still answers null, so each caller has to test the pointer.
IniFile* ForReading() {
    if (!g_current) Error_Report("Trying to read from undefined INI file");
    return g_current.get();
}

// The text a value gives as an argument of a string kind: strings themselves, other kinds through
// their text form.
std::string TextOfValue(const RValue* v) {
    ScopedTextBuffer text;
    TextBuffer_AppendValue(text.Get(), v);
    return text.Text();
}

// The leading number of a text, read as file_text_read_real reads one.
double LeadingNumber(const char* text) {
    LoadSaveFile* file = LoadSave_FOpenText(text);
    // Stays 0 unless the read stores a number.
    double value = 0;
    LoadSave_FReadReal(file, &value);
    LoadSave_FClose(file);
    return value;
}

QN_BUILTIN_HANDLER(F_IniOpen) {
    const char* name = ZKGetString(args, 0);
    // Leaves before CloseCurrent, so a null or empty name keeps the present ini open.
    if (name == nullptr || *name == '\0') return;
    // The old ini must be closed before the new one is built, because the constructor reads the
    // file at once. Reopening the same name would otherwise miss the changes still held in memory.
    CloseCurrent();
    g_current = std::make_unique<IniFile>(name);
}

QN_BUILTIN_HANDLER(F_IniOpenFromString) {
    const char* text = ZKGetString(args, 0);
    // Unlike ini_open, a null or empty text still closes the present ini and puts an empty one in
    // its place.
    CloseCurrent();
    // FromText hands over a raw pointer that g_current owns from here on.
    g_current.reset(IniFile::FromText(text));
}

QN_BUILTIN_HANDLER(F_IniClose) {
    SetString(result, CloseCurrent());
}

QN_BUILTIN_HANDLER(F_IniReadString) {
    IniFile* ini = ForReading();
    if (ini == nullptr) return;
    const char* value = ini->Find(ZKGetString(args, 0), ZKGetString(args, 1));
    // The default is turned into text too, so a number given as the default comes back as a
    // string.
    SetString(result, value != nullptr ? std::string(value) : TextOfValue(&args[2]));
}

QN_BUILTIN_HANDLER(F_IniReadReal) {
    IniFile* ini = ForReading();
    if (ini == nullptr) {
        // Reading a number without an ini still answers the default after the report, whereas
        // F_IniReadString leaves its result untouched.
        SetReal(result, ZKGetReal(args, 2));
        return;
    }
    const char* value = ini->Find(ZKGetString(args, 0), ZKGetString(args, 1));
    // The stored text is parsed anew at each read; the ini itself keeps only text.
    SetReal(result, value != nullptr ? LeadingNumber(value) : ZKGetReal(args, 2));
}

QN_BUILTIN_HANDLER(F_IniWriteString) {
    if (!g_current) {
        Error_Report("Trying to write to undefined INI file");
        return;
    }
    const char* section = ZKGetString(args, 0);
    const char* key = ZKGetString(args, 1);
    // Held in a local so that the pointer from c_str stays valid throughout Set.
    const std::string value = TextOfValue(&args[2]);
    g_current->Set(section, key, value.c_str());
}

QN_BUILTIN_HANDLER(F_IniWriteReal) {
    if (!g_current) {
        Error_Report("Trying to write to undefined INI file");
        return;
    }
    const char* section = ZKGetString(args, 0);
    const char* key = ZKGetString(args, 1);
    char text[256];
    // "%f" gives six decimals, so 2.5 is stored as "2.500000" and digits beyond the sixth are
    // rounded away.
    std::snprintf(text, sizeof text, "%f", ZKGetReal(args, 2));
    g_current->Set(section, key, text);
}

QN_BUILTIN_HANDLER(F_IniKeyExists) {
    IniFile* ini = ForReading();
    if (ini == nullptr) return;
    SetReal(result, ini->Find(ZKGetString(args, 0), ZKGetString(args, 1)) != nullptr ? 1 : 0);
}

QN_BUILTIN_HANDLER(F_IniSectionExists) {
    IniFile* ini = ForReading();
    if (ini == nullptr) return;
    SetReal(result, ini->SectionExists(ZKGetString(args, 0)) ? 1 : 0);
}

QN_BUILTIN_HANDLER(F_IniKeyDelete) {
    if (!g_current) {
        Error_Report("Trying to change undefined INI file");
        return;
    }
    // A key that does not exist leaves the ini unchanged, so this alone causes no write at
    // closing.
    g_current->DeleteKey(ZKGetString(args, 0), ZKGetString(args, 1));
}

QN_BUILTIN_HANDLER(F_IniSectionDelete) {
    if (!g_current) {
        Error_Report("Trying to change undefined INI file");
        return;
    }
    g_current->DeleteSection(ZKGetString(args, 0));
}

constexpr BuiltinRow INI_ROWS[] = {
    Guarded<1, F_IniOpen>("ini_open", "filename -> none",
        "opens an ini file, closing the one open"),
    Guarded<1, F_IniOpenFromString>("ini_open_from_string", "text -> none",
        "opens the text as an ini file, closing the one open"),
    {"ini_close", F_IniClose, 0, "-> string", "closes the ini file, writing it when it changed; answers its text"},
    Guarded<3, F_IniReadString>("ini_read_string", "section, key, default -> string",
        "a key's text, or the default when it is missing"),
    Guarded<3, F_IniReadReal>("ini_read_real", "section, key, default -> real",
        "a key's number, or the default when it is missing"),
    Guarded<3, F_IniWriteString>("ini_write_string", "section, key, value -> none", "sets a key to the text"),
    Guarded<3, F_IniWriteReal>("ini_write_real", "section, key, value -> none", "sets a key to the number"),
    Guarded<2, F_IniKeyExists>("ini_key_exists", "section, key -> real", "1 when the section has the key, else 0"),
    Guarded<1, F_IniSectionExists>("ini_section_exists", "section -> real",
        "1 when the ini file has the section, else 0"),
    Guarded<2, F_IniKeyDelete>("ini_key_delete", "section, key -> none", "removes a key"),
    Guarded<1, F_IniSectionDelete>("ini_section_delete", "section -> none", "removes a section with its keys"),
};

}  // namespace

// Takes the same steps as F_IniOpen without the argument array; a change to one belongs in the
// other as well.
void Ini_Open(const char* name) {
    if (name == nullptr || *name == '\0') return;
    CloseCurrent();
    g_current = std::make_unique<IniFile>(name);
}

void File_CloseAll() {
    File_CloseAllHandles();
    g_current.reset();  // dropped unwritten
}

void Ini_RegisterBuiltins() {
    // An ini left from before is dropped without being written, unlike the closing done by
    // ini_open.
    g_current.reset();
    RegisterBuiltins(INI_ROWS);
}
