// zip_unzip and load_csv: each reads its arguments, finds its file in the save or bundle area and
// makes one call into the zip extraction or the csv reader.
#include <cstdint>
#include <string>

#include "runner/library/ds/Csv_Grid.h"
#include "runner/library/files/File_Area.h"
#include "runner/library/files/Zip_Extract.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"

namespace {

using namespace qn::builtin;

// Where a file the game reads is: the save area when it is there, else the bundle area when it is
// there, else the save area.
std::string ArchivePathForRead(const char* name) {
    if (LoadSave_SaveFileExists(name)) return LoadSave_MapSavePath(name);
    if (LoadSave_BundleFileExists(name)) return LoadSave_MapBundlePath(name);
    return LoadSave_MapSavePath(name);
}

// load_csv's files: the save area first, then the bundle area.
char* ReadForCsv(const char* name, int64_t* size) {
    int32_t length = 0;
    uint8_t* data = LoadSave_ReadSaveFile(name, &length);
    if (data == nullptr) data = LoadSave_ReadBundleFile(name, &length);
    if (data == nullptr) return nullptr;
    *size = length;
    return reinterpret_cast<char*>(data);
}

QN_BUILTIN_HANDLER(F_ZipUnzip) {
    const char* archive = ZKGetString(args, 0);
    const char* destination = ZKGetString(args, 1);
    SetReal(result, 0);
    // A destination the allowed-path rules refuse maps to nothing: no folder to write into.
    const std::string destinationPath = LoadSave_MapSavePath(destination);
    if (destinationPath.empty()) return;
    SetReal(result, Zip_Extract(ArchivePathForRead(archive).c_str(), destinationPath.c_str()));
}

QN_BUILTIN_HANDLER(F_LoadCsv) {
    SetReal(result, -1);
    if (RValue_Kind(&args[0]) != VALUE_STRING) {
        Error_Report("load_csv - parameter should be a filename");
        return;
    }
    SetReal(result, Csv_LoadToGrid(ZKGetString(args, 0)));
}

constexpr BuiltinRow ZIP_ROWS[] = {
    Guarded<2, F_ZipUnzip>("zip_unzip", "archive, folder -> real",
        "unpacks a zip archive into a folder of the save area; the number of files (0 on failure)"),
    Guarded<1, F_LoadCsv>("load_csv", "filename -> real",
        "a new grid holding a file's comma-separated values (-1 when it cannot be read)"),
};

}  // namespace

void Csv_UseFileAreas() { Csv_SetFileReader(ReadForCsv); }

void Zip_RegisterBuiltins() {
    RegisterBuiltins(ZIP_ROWS);
    Csv_UseFileAreas();
}
