/*
 * Turns CSV text into grids and compares them cell by cell, both from text in memory and by file
 * name through a replaceable reader. The first row that isn't blank fixes the width: later rows
 * are cut to it or leave cells that hold no string. The reader is shared state, so the test that
 * sets one clears it again.
 */
#include <cstring>

#include "runner/library/ds/Csv_Grid.h"
#include "runner/library/ds/Ds_Grid.h"
#include "tests/library/Ds_TestSupport.h"

namespace csv_grid_test {

namespace {
class CsvGrids : public DsFixture {
protected:
    // The grid's cells as "a|b|c/" rows; "-" for a cell that is not a string.
    std::string Rows(int32_t handle) {
        CDS_Grid* grid = DsGrid_Table().Get(handle);
        std::string out;
        for (int y = 0; y < grid->Height(); ++y) {
            for (int x = 0; x < grid->Width(); ++x) {
                const RValue* cell = grid->Cell(x, y);
                out += cell->kind == VALUE_STRING ? Text(*cell) : "-";
                out += x + 1 < grid->Width() ? "|" : "/";
            }
        }
        return out;
    }
    int32_t Load(const std::string& text) { return Csv_LoadFromText(text.data(), int64_t(text.size())); }
};
}  // namespace

TEST_F(CsvGrids, SplitsRowsAndFieldsAsTheFirstRowDecides) {
    struct Case {
        const char* text;
        const char* rows;
    } cases[] = {
        {"a,b\n1,2,3", "a|b/1|2/"},
        {"a\n\nb\n", "a/b/"},
        {"\r\n\r\nx,y,z\r\n1,2\r\n\r\n\"p,q\",r", "x|y|z/1|2|-/p,q|r|-/"},
        {"\"say \"\"hi\"\"\",12", "say \"hi\"|12/"},
        {"\"a\"\"\"", "a\"/"},
        {"one\nx,y,z", "one/x/"},
        {"a\"b,c", "ab|c/"},
    };
    for (const Case& c : cases) {
        const int32_t grid = Load(c.text);
        ASSERT_GE(grid, 0) << c.text;
        EXPECT_EQ(Rows(grid), c.rows) << c.text;
    }
}

TEST_F(CsvGrids, FailuresAnswerMinusOne) {
    EXPECT_EQ(Load("\n\r\n"), -1);
    EXPECT_EQ(Load(""), -1);
    EXPECT_EQ(Csv_LoadFromText(nullptr, 4), -1);
    // Relies on no file reader being set, which is what the console message reports.
    EXPECT_EQ(Csv_LoadToGrid("scores.csv"), -1);
    EXPECT_EQ(Console(), "load_csv: file areas not available yet\n");
    char* rows[] = {nullptr};
    EXPECT_FALSE(Csv_FillGrid(rows, 0, 1, 12));
}

TEST_F(CsvGrids, LoadsThroughTheFileReader) {
    Csv_SetFileReader([](const char* name, int64_t* size) -> char* {
        if (std::strcmp(name, "scores.csv") != 0) return nullptr;
        auto* text = static_cast<char*>(QN_ALLOC(6));
        std::memcpy(text, "12,ab", 5);  // no terminator of its own: the size bounds it
        // An X in the grid would show that the loader had read beyond the reported size.
        text[5] = 'X';
        *size = 5;
        return text;
    });
    const int32_t grid = Csv_LoadToGrid("scores.csv");
    EXPECT_EQ(Rows(grid), "12|ab/");
    EXPECT_EQ(Csv_LoadToGrid("missing.csv"), -1);
    Csv_SetFileReader(nullptr);
}

}  // namespace csv_grid_test
