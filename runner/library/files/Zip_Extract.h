// Zip extraction over libzip (zip_unzip) and the load_csv built-in.
//
// Every entry of the archive is written whole under the destination folder, folders made as the
// entry names need them; entries of size 0 (folders, empty files) write nothing. An entry whose
// name would leave the destination (an absolute name, or a ".." part; backslashes count as
// slashes) is refused and logged, so an archive can never write outside its folder. Each file is
// written to a temporary name first; once every entry is written the file system is flushed once
// and the files are renamed into place, so a file is either whole or absent, and an archive of
// thousands of entries costs one flush, not one per entry.
// Main thread only.
#pragma once

#include <cstdint>

// The largest entry extracted: an entry whose header claims more is skipped with a log line,
// rather than asking for a block of that size.
constexpr int64_t ZIP_MAX_ENTRY_BYTES = int64_t(1) << 30;

// Extracts the archive at the real path into the real destination folder; the number of entries
// in the archive, 0 when it cannot be opened (logged "Unable to open %s for decompression").
int32_t Zip_Extract(const char* archivePath, const char* destinationPath);

// Gives load_csv's reader the save area, then the bundle area.
void Csv_UseFileAreas();
// Registers zip_unzip and load_csv, and gives load_csv the areas.
void Zip_RegisterBuiltins();
