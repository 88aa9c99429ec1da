/*
 * Turns CSV text into a new grid of strings. The loader fetches the text through an installed
 * reader, and the parser cuts a private copy into rows by overwriting line breaks with
 * terminators. The first row fixes the width, then the rows are scanned again and their fields
 * stored cell by cell. Column counting and filling share the same quote tests, so they agree on
 * which commas separate fields.
 */
#include "runner/library/ds/Csv_Grid.h"

#include <string>
#include <vector>

#include "runner/library/ds/Ds_Grid.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/values/RefString.h"

namespace {
CsvFileReader g_reader = nullptr;

bool IsBreak(char c) { return c == '\r' || c == '\n'; }

// Whether the quote at i of the row opens or closes quoting (the row's own rule for both).
bool OpensQuote(const char* row, size_t i) { return i == 0 || row[i - 1] == ','; }
// Reading i + 1 stays inside the row because row[i] is a quote, so at least the terminator follows
// it.
bool ClosesQuote(const char* row, size_t i) { return row[i + 1] == ',' || row[i + 1] == '\0'; }

// Answers one more than the number of commas outside quoting: a,"b,c",d gives 3.
int32_t CountColumns(const char* row) {
    int32_t columns = 1;
    bool quoted = false;
    for (size_t i = 0; row[i] != '\0'; ++i) {
        if (row[i] == '"') {
            if (!quoted && OpensQuote(row, i))
                quoted = true;
            else if (quoted && ClosesQuote(row, i))
                quoted = false;
        } else if (row[i] == ',' && !quoted) {
            ++columns;
        }
    }
    return columns;
}
}  // namespace

void Csv_SetFileReader(CsvFileReader reader) { g_reader = reader; }

void Grid_SetCellString(CDS_Grid* grid, int32_t column, int32_t row, const char* text) {
    if (grid == nullptr || text == nullptr || !grid->InBounds(column, row)) return;
    HeldValue value;
    RValue_InitString(&value.value, text);
    grid->EnsureProxyFor(&value.value);
    Ds_StoreCopy(grid->Proxy(), grid->Cell(column, row), &value.value, DsSlot::Occupied);
}

bool Csv_FillGrid(char** rows, int32_t rowCount, int32_t columnCount, int32_t gridIndex) {
    CDS_Grid* grid = DsGrid_Table().Get(gridIndex);
    if (grid == nullptr) return false;
    std::string field;
    for (int32_t r = 0; r < rowCount; ++r) {
        const char* row = rows[r];
        int32_t column = 0;
        bool quoted = false;
        bool keepNextQuote = false;  // the other quotes alternate over the whole row: drop, keep, ...
        field.clear();
        for (size_t i = 0; row[i] != '\0'; ++i) {
            const char c = row[i];
            if (c == '"') {
                if (!quoted && OpensQuote(row, i)) {
                    quoted = true;
                } else if (quoted && ClosesQuote(row, i)) {
                    quoted = false;
                } else {
                    // Doubled quotes collapse to one: in "say ""hi""" the quote at index 5 is
                    // dropped, 6 kept, 9 dropped, 10 kept, and 11 closes, which leaves say "hi".
                    if (keepNextQuote) field += '"';
                    keepNextQuote = !keepNextQuote;
                }
            } else if (c == ',' && !quoted) {
                // Fields past the grid's width are parsed but not stored; a shorter row leaves its
                // remaining cells as they were.
                if (column < columnCount) Grid_SetCellString(grid, column, r, field.c_str());
                ++column;
                field.clear();
            } else {
                field += c;
            }
        }
        // No comma follows the last field, so it is stored here; after a trailing comma it is an
        // empty text.
        if (column < columnCount) Grid_SetCellString(grid, column, r, field.c_str());
    }
    return true;
}

int32_t Csv_LoadFromText(const char* text, int64_t size) {
    if (text == nullptr || size <= 0 || text[0] == '\0') return -1;
    // A copy with a terminator, so a last row without a final break ends inside the block.
    std::vector<char> buffer(text, text + size);
    buffer.push_back('\0');
    std::vector<char*> rows;
    bool inRow = false;
    for (size_t i = 0; buffer[i] != '\0'; ++i) {
        if (IsBreak(buffer[i])) {
            buffer[i] = '\0';
            inRow = false;
        } else if (!inRow) {
            // The row pointers stay valid because the buffer is not resized after its terminator
            // is added. A row starts only at a character that is no break, so a\r\n\r\nb gives two
            // rows.
            rows.push_back(&buffer[i]);
            inRow = true;
        }
    }
    if (rows.empty()) return -1;
    const int32_t columns = CountColumns(rows[0]);
    const int32_t grid = DsGrid_Create(columns, int32_t(rows.size()));
    if (!Csv_FillGrid(rows.data(), int32_t(rows.size()), columns, grid)) {
        delete DsGrid_Table().Take(grid);
        return -1;
    }
    return grid;
}

int32_t Csv_LoadToGrid(const char* name) {
    if (g_reader == nullptr) {
        MainConsole->Printf("load_csv: file areas not available yet\n");
        return -1;
    }
    int64_t size = 0;
    char* text = name != nullptr ? g_reader(name, &size) : nullptr;
    const int32_t grid = Csv_LoadFromText(text, size);
    QN_FREE(text);
    return grid;
}
