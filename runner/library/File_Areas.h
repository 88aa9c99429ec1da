// How the library's built-ins turn script file names into real paths, and how they write a whole
// file safely.
//
// The file layer owns the save and bundle areas and the allowed-path rules; it sets the mapper at
// start. Until it does, FileAreas_Available() is false and the built-ins that need a path say so
// on the debug console ("<built-in>: file areas not available yet") and answer as failed.
#pragma once

#include <cstddef>
#include <string>

struct FileAreaMapper {
    // The save-area path when the file exists there, else the bundle-area path when it exists
    // there, else the save-area path. False for a name the allowed-path rules refuse.
    bool (*forRead)(const char* name, std::string* path);
    // The save-area path; false for a refused name.
    bool (*intoSave)(const char* name, std::string* path);
};
// Null takes the mapper away again (tests).
void FileAreas_SetMapper(const FileAreaMapper* mapper);
bool FileAreas_Available();
// False when no mapper is set (after printing "<caller>: file areas not available yet") or the
// name is refused.
bool FileAreas_ForRead(const char* caller, const char* name, std::string* path);
bool FileAreas_IntoSave(const char* caller, const char* name, std::string* path);

// Writes the bytes to the real path, creating its folders, through a temporary file that is
// renamed into place, so the file is either whole or absent; false (nothing left behind) on failure.
bool File_WriteWhole(const std::string& path, const void* data, size_t size);
