// The ini_ built-ins over the one current ini.
#include <cstdio>
#include <memory>
#include <string>

#include "runner/library/Function_File.h"
#include "runner/library/Ini_File.h"
#include "runner/library/Library_Internal.h"
#include "runner/library/LoadSave_File.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RValue_Text.h"
#include "runner/runtime/values/RefString.h"

using library::SetReal;
using library::WithArgs;

// Declared by hand here; File_CloseAll calls it to close the file handles before dropping the ini.
void File_CloseAllHandles();

namespace {

// At most one ini is open at a time, and this pointer owns it. Null means none, which each
// built-in has to test for before using it.
std::unique_ptr<IniFile> g_current;

#define QN_INI_HANDLER(name) \
    void name(RValue* result, ZKObjectBase* self, ZKObjectBase* other, int32_t argc, RValue* args)
#define QN_UNUSED_CALL (void)self, (void)other, (void)argc

// Releases the old value before building the string, since the initialising call is meant for a
// value that holds nothing.
void SetText(RValue* result, const std::string& text) {
    library::ReleaseResult(result);
    RValue_InitString(result, text.c_str());
}

// Closes the current ini as ini_close does and answers its text form.
std::string CloseCurrent() {
    // Having no open ini is normal, not an error: the open functions call this every time, and
    // ini_close then answers an empty text.
    if (!g_current) return "";
    // The text is copied out while the ini still exists; after the reset there would be nothing to
    // take it from.
    const std::string text = g_current->TextForm();
    g_current->WriteBack();
    g_current.reset();
    return text;
}

// Shared by the reading built-ins. A null return has already been reported, so callers only choose
// what to leave in result.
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
    // The text is opened as if it were a file so that the file reader's own number rules apply.
    // The value begins at 0, which is the answer if the reader stores nothing.
    LoadSaveFile* file = LoadSave_FOpenText(text);
    double value = 0;
    LoadSave_FReadReal(file, &value);
    LoadSave_FClose(file);
    return value;
}

QN_INI_HANDLER(F_IniOpen) {
    QN_UNUSED_CALL;
    (void)result;
    const char* name = ZKGetString(args, 0);
    // An empty or missing name returns before the close, so the ini that is open stays open.
    if (name == nullptr || *name == '\0') return;
    // The current ini must be closed first: simply replacing the pointer would drop its changes
    // without writing them back.
    CloseCurrent();
    g_current = std::make_unique<IniFile>(name);
}

QN_INI_HANDLER(F_IniOpenFromString) {
    QN_UNUSED_CALL;
    (void)result;
    const char* text = ZKGetString(args, 0);
    CloseCurrent();
    // The pointer takes ownership of what FromText returns. The close above comes first for the
    // same reason as in ini_open, though here even an empty text closes the current ini.
    g_current.reset(IniFile::FromText(text));
}

QN_INI_HANDLER(F_IniClose) {
    QN_UNUSED_CALL;
    (void)args;
    // The script receives the text the ini had just before it was written back and dropped.
    SetText(result, CloseCurrent());
}

QN_INI_HANDLER(F_IniReadString) {
    QN_UNUSED_CALL;
    IniFile* ini = ForReading();
    // With no ini open the default isn't used and result is left alone; ini_read_real does answer
    // its default in that case.
    if (ini == nullptr) return;
    const char* value = ini->Find(ZKGetString(args, 0), ZKGetString(args, 1));
    // The default is turned into text, so the answer is a string even if the script passed a
    // number as default.
    SetText(result, value != nullptr ? std::string(value) : TextOfValue(&args[2]));
}

QN_INI_HANDLER(F_IniReadReal) {
    QN_UNUSED_CALL;
    IniFile* ini = ForReading();
    if (ini == nullptr) {
        SetReal(result, ZKGetReal(args, 2));
        return;
    }
    const char* value = ini->Find(ZKGetString(args, 0), ZKGetString(args, 1));
    // The default applies only when the key is missing. A key that exists but holds no number goes
    // through LeadingNumber instead.
    SetReal(result, value != nullptr ? LeadingNumber(value) : ZKGetReal(args, 2));
}

QN_INI_HANDLER(F_IniWriteString) {
    QN_UNUSED_CALL;
    (void)result;
    if (!g_current) {
        Error_Report("Trying to write to undefined INI file");
        return;
    }
    const char* section = ZKGetString(args, 0);
    const char* key = ZKGetString(args, 1);
    // Converted before Set, so a script may pass a value of another kind, such as a number, and
    // have its text form stored.
    const std::string value = TextOfValue(&args[2]);
    // Changes only the ini in memory; the file is written when the ini is closed.
    g_current->Set(section, key, value.c_str());
}

QN_INI_HANDLER(F_IniWriteReal) {
    QN_UNUSED_CALL;
    (void)result;
    if (!g_current) {
        Error_Report("Trying to write to undefined INI file");
        return;
    }
    const char* section = ZKGetString(args, 0);
    const char* key = ZKGetString(args, 1);
    char text[256];
    // Stored with six decimals, so 1.5 is written as "1.500000" and digits past the sixth are
    // rounded away.
    std::snprintf(text, sizeof text, "%f", ZKGetReal(args, 2));
    g_current->Set(section, key, text);
}

QN_INI_HANDLER(F_IniKeyExists) {
    QN_UNUSED_CALL;
    IniFile* ini = ForReading();
    if (ini == nullptr) return;
    // Existence is Find giving any text at all, so a key with an empty value still counts.
    SetReal(result, ini->Find(ZKGetString(args, 0), ZKGetString(args, 1)) != nullptr ? 1 : 0);
}

QN_INI_HANDLER(F_IniSectionExists) {
    QN_UNUSED_CALL;
    IniFile* ini = ForReading();
    if (ini == nullptr) return;
    SetReal(result, ini->SectionExists(ZKGetString(args, 0)) ? 1 : 0);
}

QN_INI_HANDLER(F_IniKeyDelete) {
    QN_UNUSED_CALL;
    (void)result;
    if (!g_current) {
        Error_Report("Trying to change undefined INI file");
        return;
    }
    // Like a write, the deletion reaches the file only when the ini is closed.
    g_current->DeleteKey(ZKGetString(args, 0), ZKGetString(args, 1));
}

QN_INI_HANDLER(F_IniSectionDelete) {
    QN_UNUSED_CALL;
    (void)result;
    if (!g_current) {
        Error_Report("Trying to change undefined INI file");
        return;
    }
    g_current->DeleteSection(ZKGetString(args, 0));
}

}  // namespace

// The same steps as ini_open, for callers in native code that have a plain name instead of script
// arguments.
void Ini_Open(const char* name) {
    if (name == nullptr || *name == '\0') return;
    CloseCurrent();
    g_current = std::make_unique<IniFile>(name);
}

void Function_Ini_Init() {
    // An ini left from an earlier run is dropped without being written back, so scripts start with
    // none open.
    g_current.reset();
    Function_Add("ini_open", WithArgs<1, F_IniOpen>, 1);
    Function_Add("ini_open_from_string", WithArgs<1, F_IniOpenFromString>, 1);
    Function_Add("ini_close", F_IniClose, 0);
    Function_Add("ini_read_string", WithArgs<3, F_IniReadString>, 3);
    Function_Add("ini_read_real", WithArgs<3, F_IniReadReal>, 3);
    Function_Add("ini_write_string", WithArgs<3, F_IniWriteString>, 3);
    Function_Add("ini_write_real", WithArgs<3, F_IniWriteReal>, 3);
    Function_Add("ini_key_exists", WithArgs<2, F_IniKeyExists>, 2);
    Function_Add("ini_section_exists", WithArgs<1, F_IniSectionExists>, 1);
    Function_Add("ini_key_delete", WithArgs<2, F_IniKeyDelete>, 2);
    Function_Add("ini_section_delete", WithArgs<1, F_IniSectionDelete>, 1);
}

// Closes everything without saving: changes made since the ini was opened are lost unless
// ini_close ran before this.
void File_CloseAll() {
    File_CloseAllHandles();
    g_current.reset();  // dropped unwritten
}
