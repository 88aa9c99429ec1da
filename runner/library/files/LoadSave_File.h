// The buffered file layer every script file goes through: a file is read whole into a grow buffer
// when it is opened, reads, writes and seeks work on that buffer, and a file opened for writing
// is written back whole (through the save area, temporary name and rename) when it is closed.
// No operating-system file stays open between calls; nothing reaches the disk before the close.
//
// Modes are sets of letters looked up anywhere in the text: r read, w write, a append (read, write
// and start at the end), + write, t text (a UTF-8 byte-order mark is stepped over). A handle
// opened both for reading and writing ("rw", "a+") writes back the loaded bytes together with
// everything written. Main thread only.
#pragma once

#include <cstdint>

class IBuffer;

struct LoadSaveFile {
    IBuffer* buffer;        // grow, alignment 1; its position is the file position
    uint8_t textMode;
    char* fileName;         // full path written back on close; null for read-only handles
    uint8_t writeBack;
};

// The path may be a full path or a script's name. Reading tries the bundle mapping, then the save
// mapping. Null only when the mode does not write and no content was found.
LoadSaveFile* LoadSave_FOpen(const char* path, const char* mode);
// Writes back when the handle writes (a failed write is not reported), then frees everything.
void LoadSave_FClose(LoadSaveFile* file);
// A handle over the bytes of a text, never written anywhere (file_text_open_from_string).
LoadSaveFile* LoadSave_FOpenText(const char* text);

int32_t LoadSave_FRead(LoadSaveFile* file, void* destination, int32_t elementSize, int32_t count);
int32_t LoadSave_FWrite(LoadSaveFile* file, const void* source, int32_t elementSize, int32_t count);
// The byte at the position (0..255), or 255 at the end, where the position still moves on by one.
int32_t LoadSave_FGetC(LoadSaveFile* file);
// Writes the text with every LF not preceded by CR widened to CR LF; answers the bytes written.
int32_t LoadSave_FPuts(LoadSaveFile* file, const char* text);
// Skips white space, reads the longest number prefix (0 when none); answers the characters used.
int32_t LoadSave_FReadReal(LoadSaveFile* file, double* out);
// whence 0 start, 1 relative, 2 end; answers the new position.
int32_t LoadSave_FSeek(LoadSaveFile* file, int32_t offset, int32_t whence);
int32_t LoadSave_FTell(const LoadSaveFile* file);
int32_t LoadSave_FSize(const LoadSaveFile* file);
bool LoadSave_FEof(const LoadSaveFile* file);
// At the end, or before a CR or LF; does not move.
bool LoadSave_FEoln(const LoadSaveFile* file);
