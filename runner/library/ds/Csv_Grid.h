// Reading a CSV file into a new ds_grid of strings (load_csv): rows end at runs of line breaks,
// fields at commas outside double-quote quoting; the first row decides the column count.
#pragma once

#include <cstdint>

class CDS_Grid;

// Reads a whole file the game may read (the save area first, then the bundle area): a new
// QN_ALLOC block with its size, or null when the file is in neither. Set by the file layer.
using CsvFileReader = char* (*)(const char* name, int64_t* size);
void Csv_SetFileReader(CsvFileReader reader);

// The index of a new grid holding every field of the file as a string, or -1 (missing file,
// empty text, no rows). Until a file reader is set, prints "load_csv: file areas not available
// yet" and answers -1.
int32_t Csv_LoadToGrid(const char* name);
// The same over text already in memory (size bytes, or up to a zero byte before that).
int32_t Csv_LoadFromText(const char* text, int64_t size);
// Stores each row's fields into the grid; false when the grid does not exist.
bool Csv_FillGrid(char** rows, int32_t rowCount, int32_t columnCount, int32_t grid);
// A string copy of the text in the cell (nothing for a missing grid or text, or a cell outside).
void Grid_SetCellString(CDS_Grid* grid, int32_t column, int32_t row, const char* text);
