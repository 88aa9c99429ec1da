// file_text_* and file_bin_*: two tables of 31 usable handles over the buffered file layer.
#include "runner/library/files/Function_File.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "runner/library/buffers/Buffer.h"
#include "runner/library/files/File_Area.h"
#include "runner/library/files/LoadSave_File.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"

namespace {

using namespace qn::builtin;

// Script built-ins that read and write text and binary files through small integer handles. An
// open call finds a free slot in the text or the binary table, opens a file from the save or
// bundle area (or a string treated as a file) and answers the slot's index. Later calls pass that
// index back as their first argument, and a shared check turns it into the slot or reports an
// error. Handlers that answer a value store their failure answer in result first, so an early
// return still leaves one. Index 0 is skipped in both tables, so 0 is never a valid handle.
constexpr int32_t FILE_SLOTS = 32;
// file_text_read_string leaves this value out of its text and reads on; the end-of-file test or a
// line break is what ends its loop.
constexpr int32_t END_MARKER = 255;

enum TextState : int32_t { TEXT_FREE = 0, TEXT_READING = 1, TEXT_WRITING = 2 };
// These are the mode numbers a script passes to file_bin_open, so renumbering them changes what
// scripts get.
enum BinaryMode : int32_t { BIN_READ = 0, BIN_WRITE = 1, BIN_READ_WRITE = 2 };

// The state alone decides whether the slot can be handed out again; it also keeps read calls off a
// writing handle and the other way round.
struct TextSlot {
    std::string name;
    LoadSaveFile* file = nullptr;
    TextState state = TEXT_FREE;
};
// The name holds the full mapped path, not the script's name, because file_bin_rewrite opens the
// file again from it. The mode decides whether single bytes may be read or written.
struct BinarySlot {
    std::string name;
    int32_t mode = BIN_READ;
    LoadSaveFile* file = nullptr;
    bool open = false;
};

TextSlot g_text[FILE_SLOTS];
BinarySlot g_binary[FILE_SLOTS];

// Answers the lowest free index without reserving it: the state stays TEXT_FREE until the caller
// fills the slot, so an open that fails afterwards uses up no handle.
int32_t FreeTextSlot() {
    for (int32_t i = 1; i < FILE_SLOTS; ++i) {
        if (g_text[i].state == TEXT_FREE) {
            g_text[i].name.clear();
            return i;
        }
    }
    Error_Report("Cannot open another file (maximum exceeded).");
    return -1;
}

// Like FreeTextSlot, this does not reserve the slot; it is taken once the caller stores an entry
// with open set.
int32_t FreeBinarySlot() {
    for (int32_t i = 1; i < FILE_SLOTS; ++i) {
        if (!g_binary[i].open) {
            LoadSave_FClose(g_binary[i].file);
            g_binary[i].file = nullptr;
            g_binary[i].name.clear();
            return i;
        }
    }
    Error_Report("Cannot open another file (maximum exceeded).");
    return -1;
}

// The save-area path when the name exists there, else the bundle path when it exists there, else
// the save path (or "" when orElseSave is clear).
std::string PathForReading(const char* name, bool orElseSave) {
    if (LoadSave_SaveFileExists(name)) return LoadSave_MapSavePath(name);
    if (LoadSave_BundleFileExists(name)) return LoadSave_MapBundlePath(name);
    // The text reader asks for "" so that it can report a missing file, while file_bin_open asks
    // for the save path, which gives a new file a place to be created.
    return orElseSave ? LoadSave_MapSavePath(name) : std::string();
}

// A null name becomes "", so callers can pass it to the mappings and to a "%s" without a test of
// their own.
const char* NameArg(const RValue* args, int i) {
    const char* name = ZKGetString(args, i);
    return name != nullptr ? name : "";
}

// ---- text files ----

TextSlot* TextHandle(const RValue* args, TextState wanted, const char* message) {
    const int32_t handle = ZKGetInt32(args, 0);
    // The range test must come first, since the later tests index the table. Handles 1 to 31 pass
    // it; 0, 32 and negative numbers stop here. A handle opened for writing fails a read call
    // because its state differs from the wanted one.
    if (handle < 1 || handle >= FILE_SLOTS || g_text[handle].state != wanted || g_text[handle].file == nullptr) {
        Error_Report("%s", message);
        return nullptr;
    }
    return &g_text[handle];
}
// Null means the error has already been reported, so callers just return.
TextSlot* Reader(const RValue* args) { return TextHandle(args, TEXT_READING, "File is not opened for reading."); }
TextSlot* Writer(const RValue* args) { return TextHandle(args, TEXT_WRITING, "File not opened for writing."); }

// Expects result to hold -1 already, as both early returns leave it alone.
void OpenText(RValue* result, const std::string& path, const char* mode, TextState state) {
    const int32_t slot = FreeTextSlot();
    if (slot < 0) return;
    LoadSaveFile* file = LoadSave_FOpen(path.c_str(), mode);
    if (file == nullptr) {
        DebugConsole->Printf("ERROR!!! :: Failed to open file: %s\n", path.c_str());
        return;
    }
    // Filled only once the file is open, so a failed open leaves the slot free for the next call.
    g_text[slot] = TextSlot{path, file, state};
    SetReal(result, slot);
}

QN_BUILTIN_HANDLER(F_FileTextOpenRead) {
    SetReal(result, -1);
    const char* name = NameArg(args, 0);
    const std::string path = PathForReading(name, false);
    // Empty when the name exists in neither area, and also when the mapping refuses it.
    if (path.empty()) {
        DebugConsole->Printf("ERROR!!! :: Failed to open file: %s\n", name);
        return;
    }
    OpenText(result, path, "rt", TEXT_READING);
}

QN_BUILTIN_HANDLER(F_FileTextOpenWrite) {
    SetReal(result, -1);
    const std::string path = LoadSave_MapSavePath(NameArg(args, 0));
    // The folders come before the open, so levels/one.txt can be created while levels does not
    // exist yet.
    Directory_CreateForFile(path);
    OpenText(result, path, "w", TEXT_WRITING);
}

QN_BUILTIN_HANDLER(F_FileTextOpenAppend) {
    SetReal(result, -1);
    const char* name = NameArg(args, 0);
    const std::string path = LoadSave_MapSavePath(name);
    if (!LoadSave_SaveFileExists(name) && LoadSave_BundleFileExists(name)) {
        // The shipped file is copied to its save-area place first, so appending keeps its text.
        int32_t length = 0;
        uint8_t* content = LoadSave_ReadBundleFile(name, &length);
        if (content != nullptr) {
            // Only length bytes are written, so the zero byte that follows the content in memory
            // stays out of the copy.
            LoadSave_WriteSaveFile(name, content, length);
            QN_FREE(content);
        }
    }
    // Still needed when nothing was copied, as for a name that exists in neither area.
    Directory_CreateForFile(path);
    // The handle counts as writing despite the "+", so the read built-ins refuse it.
    OpenText(result, path, "a+", TEXT_WRITING);
}

QN_BUILTIN_HANDLER(F_FileTextOpenFromString) {
    SetReal(result, -1);
    if (RValue_Kind(&args[0]) != VALUE_STRING) {
        DebugConsole->Printf("ERROR!!! :: wrong type for filename\n");
        return;
    }
    const int32_t slot = FreeTextSlot();
    if (slot < 0) return;
    // There is no path here, so a fixed label fills the name. The handle then works with the same
    // read built-ins as a real file.
    g_text[slot] = TextSlot{"FileFromString", LoadSave_FOpenText(ZKGetString(args, 0)), TEXT_READING};
    SetReal(result, slot);
}

QN_BUILTIN_HANDLER(F_FileTextClose) {
    const int32_t handle = ZKGetInt32(args, 0);
    if (handle < 1 || handle >= FILE_SLOTS) {
        Error_Report("Trying to close text file that has not been opened.");
        return;
    }
    TextSlot& slot = g_text[handle];
    // Closes readers and writers alike. An index in range whose slot is free passes quietly, so
    // closing handle 5 twice reports nothing, while 0 or 32 is an error.
    if (slot.state != TEXT_FREE) LoadSave_FClose(slot.file);
    // Makes the slot free again; it has to follow the close, because it drops the file pointer.
    slot = TextSlot{};
}

QN_BUILTIN_HANDLER(F_FileTextReadString) {
    SetString(result, "");
    TextSlot* slot = Reader(args);
    if (slot == nullptr) return;
    std::string text;
    while (true) {
        if (LoadSave_FEof(slot->file)) break;
        const int32_t c = LoadSave_FGetC(slot->file);
        if (c == '\r' || c == '\n') {
            // Steps back over the break so that it is still there for file_text_eoln and
            // file_text_readln. With "ab\r\ncd" the first call gives "ab" and stops at position 2;
            // further calls give "" until file_text_readln takes the "\r\n" and moves to 4.
            LoadSave_FSeek(slot->file, -1, BUFFER_SEEK_RELATIVE);
            break;
        }
        if (c != END_MARKER) text += char(c);
    }
    SetString(result, text);
}

QN_BUILTIN_HANDLER(F_FileTextReadln) {
    SetString(result, "");
    TextSlot* slot = Reader(args);
    if (slot == nullptr) return;
    // Works on the buffer's bytes directly instead of reading character by character, so it must
    // move the position itself at the end.
    IBuffer* b = slot->file->buffer;
    // At the end of the data the answer stays "", and the subtraction below cannot give a zero or
    // negative length.
    if (b->m_position < 0 || b->m_position >= b->m_size) return;
    const uint8_t* start = b->m_data + b->m_position;
    const void* lf = std::memchr(start, '\n', size_t(b->m_size - b->m_position));
    // The length includes the '\n'. In "ab\r\ncd" the first call finds it at offset 3 and takes 4
    // bytes; the second finds none and takes the remaining 6 - 4 = 2. A lone '\r' does not end a
    // line here, though it stops file_text_read_string.
    const int32_t length = lf != nullptr ? int32_t(static_cast<const uint8_t*>(lf) - start) + 1 : b->m_size - b->m_position;
    SetString(result, std::string(reinterpret_cast<const char*>(start), size_t(length)));
    b->m_position += length;
}

QN_BUILTIN_HANDLER(F_FileTextReadReal) {
    SetReal(result, 0);
    TextSlot* slot = Reader(args);
    if (slot == nullptr) return;
    double value = 0;
    LoadSave_FReadReal(slot->file, &value);
    SetReal(result, value);
}

QN_BUILTIN_HANDLER(F_FileTextEof) {
    SetReal(result, 0);
    // A bad handle is reported and answers 0, the same as a file that is not at its end.
    if (TextSlot* slot = Reader(args)) SetReal(result, LoadSave_FEof(slot->file) ? 1 : 0);
}

QN_BUILTIN_HANDLER(F_FileTextEoln) {
    SetReal(result, 0);
    if (TextSlot* slot = Reader(args)) SetReal(result, LoadSave_FEoln(slot->file) ? 1 : 0);
}

QN_BUILTIN_HANDLER(F_FileTextWriteString) {
    TextSlot* slot = Writer(args);
    if (slot == nullptr) return;
    // Adds no line break; scripts end the line with file_text_writeln.
    LoadSave_FPuts(slot->file, ZKGetString(args, 1));
}

QN_BUILTIN_HANDLER(F_FileTextWriteReal) {
    TextSlot* slot = Writer(args);
    if (slot == nullptr) return;
    char text[1024];
    // "%g" keeps six significant digits, so 1234567 is written as "1.23457e+06 ". The trailing
    // space keeps numbers written one after another apart.
    std::snprintf(text, sizeof text, "%g ", ZKGetReal(args, 1));
    LoadSave_FPuts(slot->file, text);
}

QN_BUILTIN_HANDLER(F_FileTextWriteln) {
    // Both bytes are written on every platform. file_text_read_string stops before the '\r' and
    // file_text_readln goes past the '\n', so such lines read back whole.
    if (TextSlot* slot = Writer(args)) LoadSave_FPuts(slot->file, "\r\n");
}

// ---- binary files ----

BinarySlot* OpenBinary(const RValue* args, const char* message) {
    const int32_t handle = ZKGetInt32(args, 0);
    // The same range-first order as TextHandle. The mode is not looked at here; the byte calls
    // test it themselves.
    if (handle < 1 || handle >= FILE_SLOTS || !g_binary[handle].open || g_binary[handle].file == nullptr) {
        Error_Report("%s", message);
        return nullptr;
    }
    return &g_binary[handle];
}
BinarySlot* Binary(const RValue* args) { return OpenBinary(args, "File is not opened."); }

QN_BUILTIN_HANDLER(F_FileBinOpen) {
    SetReal(result, -1);
    const char* name = NameArg(args, 0);
    const int32_t mode = ZKGetInt32(args, 1);
    // Looked for before any folder is made, so a full table leaves the disk untouched.
    const int32_t slot = FreeBinarySlot();
    if (slot < 0) return;
    const std::string path = PathForReading(name, true);
    // Opening for reading creates no folders.
    if (mode != BIN_READ) Directory_CreateForFile(path);
    const char* letters = mode == BIN_READ ? "rb" : mode == BIN_WRITE ? "wb" : "rw";
    LoadSaveFile* file = LoadSave_FOpen(path.c_str(), letters);
    if (file == nullptr) {
        DebugConsole->Printf("Error opening binary file %s\n", name);
        return;
    }
    // A mode other than 0 or 1 is stored as read-write, matching the "rw" chosen above; 7 acts
    // like 2.
    g_binary[slot] = BinarySlot{path, mode == BIN_READ || mode == BIN_WRITE ? mode : BIN_READ_WRITE, file, true};
    SetReal(result, slot);
}

QN_BUILTIN_HANDLER(F_FileBinRewrite) {
    BinarySlot* slot = OpenBinary(args, "Trying to rewrite unopened file.");
    if (slot == nullptr) return;
    // The old file is closed before the same path is opened again, and the script's handle number
    // stays the same.
    LoadSave_FClose(slot->file);
    slot->file = LoadSave_FOpen(slot->name.c_str(), "wb+");
    LoadSave_FSeek(slot->file, 0, BUFFER_SEEK_START);
    // From here on file_bin_read_byte reports an error on this handle, even if it was opened for
    // both.
    slot->mode = BIN_WRITE;
}

QN_BUILTIN_HANDLER(F_FileBinClose) {
    // Unlike file_text_close, this reports an error for a handle in range that is not open, so a
    // second close is noticed.
    BinarySlot* slot = OpenBinary(args, "Trying to close unopened file.");
    if (slot == nullptr) return;
    LoadSave_FClose(slot->file);
    *slot = BinarySlot{};
}

QN_BUILTIN_HANDLER(F_FileBinPosition) {
    SetReal(result, 0);
    if (BinarySlot* slot = Binary(args)) SetReal(result, LoadSave_FTell(slot->file));
}

QN_BUILTIN_HANDLER(F_FileBinSize) {
    SetReal(result, 0);
    if (BinarySlot* slot = Binary(args)) SetReal(result, LoadSave_FSize(slot->file));
}

QN_BUILTIN_HANDLER(F_FileBinSeek) {
    // The position counts from the start of the file, not from the current place.
    if (BinarySlot* slot = Binary(args)) LoadSave_FSeek(slot->file, ZKGetInt32(args, 1), BUFFER_SEEK_START);
}

QN_BUILTIN_HANDLER(F_FileBinReadByte) {
    SetReal(result, 0);
    BinarySlot* slot = Binary(args);
    if (slot == nullptr) return;
    uint8_t byte = 0;
    // The mode is tested first, so a write-only handle is never read from. That case and a read
    // that yields no byte give the same error and answer 0.
    if (slot->mode == BIN_WRITE || LoadSave_FRead(slot->file, &byte, 1, 1) != 1) {
        Error_Report("Error reading byte.");
        return;
    }
    SetReal(result, byte);
}

QN_BUILTIN_HANDLER(F_FileBinWriteByte) {
    BinarySlot* slot = Binary(args);
    // On a handle opened for reading the write is dropped without an error.
    if (slot == nullptr || slot->mode == BIN_READ) return;
    // Only the low eight bits are kept: 256 writes 0, 300 writes 44 and -1 writes 255.
    const uint8_t byte = uint8_t(ZKGetInt32(args, 1));
    LoadSave_FWrite(slot->file, &byte, 1, 1);
}

// The number given to Guarded matches the argument count in the signature text. The handlers index
// args without checking a count, so keep the number, the signature and the handler in step.
constexpr BuiltinRow FILE_ROWS[] = {
    Guarded<1, F_FileTextOpenRead>("file_text_open_read", "filename -> real",
        "opens a text file for reading, from the save area or beside the game; its id (-1 when it cannot)"),
    Guarded<1, F_FileTextOpenWrite>("file_text_open_write", "filename -> real",
        "opens a text file in the save area for writing, emptied; its id (-1 when it cannot)"),
    Guarded<1, F_FileTextOpenAppend>("file_text_open_append", "filename -> real",
        "opens a text file in the save area for writing at its end; its id (-1 when it cannot)"),
    Guarded<1, F_FileTextOpenFromString>("file_text_open_from_string", "text -> real",
        "opens the text for reading as though it were a file; its id"),
    Guarded<1, F_FileTextClose>("file_text_close", "file -> none", "closes a text file"),
    Guarded<1, F_FileTextReadString>("file_text_read_string", "file -> string",
        "the rest of the current line, leaving the position before the line break"),
    Guarded<1, F_FileTextReadReal>("file_text_read_real", "file -> real", "the number that comes next in the file"),
    Guarded<1, F_FileTextReadln>("file_text_readln", "file -> string",
        "the rest of the current line with its line break, moving to the next line"),
    Guarded<1, F_FileTextEof>("file_text_eof", "file -> real", "1 at the end of the file, else 0"),
    Guarded<1, F_FileTextEoln>("file_text_eoln", "file -> real", "1 at the end of a line, else 0"),
    Guarded<2, F_FileTextWriteString>("file_text_write_string", "file, text -> none", "writes the text"),
    Guarded<2, F_FileTextWriteReal>("file_text_write_real", "file, value -> none", "writes the number and a space"),
    Guarded<1, F_FileTextWriteln>("file_text_writeln", "file -> none", "writes a line break"),
    Guarded<2, F_FileBinOpen>("file_bin_open", "filename, mode -> real",
        "opens a binary file to read (0), write (1) or both (2); its id (-1 when it cannot)"),
    Guarded<1, F_FileBinRewrite>("file_bin_rewrite", "file -> none", "empties a binary file and starts it again"),
    Guarded<1, F_FileBinClose>("file_bin_close", "file -> none", "closes a binary file"),
    Guarded<1, F_FileBinPosition>("file_bin_position", "file -> real", "the binary file's position in bytes"),
    Guarded<1, F_FileBinSize>("file_bin_size", "file -> real", "the binary file's size in bytes"),
    Guarded<2, F_FileBinSeek>("file_bin_seek", "file, position -> none", "moves to a byte position"),
    Guarded<1, F_FileBinReadByte>("file_bin_read_byte", "file -> real", "reads the next byte (0 at the end)"),
    Guarded<2, F_FileBinWriteByte>("file_bin_write_byte", "file, byte -> none", "writes one byte"),
};

}  // namespace

void File_CloseAllHandles();
// Frees both tables at once. Binary files are closed with their names intact, while text files
// lose theirs first, so text still pending in an open writer is dropped, unlike with
// file_text_close.
void File_CloseAllHandles() {
    for (BinarySlot& slot : g_binary) {
        if (slot.open) LoadSave_FClose(slot.file);
        else if (slot.file != nullptr) LoadSave_FClose(slot.file);
        slot = BinarySlot{};
    }
    for (TextSlot& slot : g_text) {
        if (slot.file != nullptr) {
            // Dropped unwritten: the handle forgets its name before the close.
            QN_FREE(slot.file->fileName);
            // Cleared after the free so that the close does not meet a dangling pointer.
            slot.file->fileName = nullptr;
            LoadSave_FClose(slot.file);
        }
        slot = TextSlot{};
    }
}

// Resets the slots without closing anything, so files still open must go through
// File_CloseAllHandles first or their pointers are lost.
void File_RegisterBuiltins() {
    for (TextSlot& slot : g_text) slot = TextSlot{};
    for (BinarySlot& slot : g_binary) slot = BinarySlot{};
    RegisterBuiltins(FILE_ROWS);
}
