// The ds_grid built-ins. Numeric arguments are read before the grid handle, as the handle check
// comes last; every region and disk is cut to the grid by the grid itself.
#include "runner/library/ds/Ds_Grid.h"
#include "runner/library/ds/Function_Ds.h"
#include "runner/library/ds/Function_Ds_Internal.h"

using namespace ds_builtin;

namespace {

using namespace qn::builtin;

// Adapts script calls to CDS_Grid: a handler reads its arguments, turns the id into a grid through
// the shared table, and lets the grid do the work and, where there is an answer, fill result.
// GridAt reports a dead id and gives null, so a handler must test for null before using the grid,
// and result then keeps whatever it held. Families of built-ins share one helper that fixes the
// argument layout and takes the operation or the wanted answer as a parameter. DS_GRID_ROWS ties
// script names to handlers, and DsGrid_RebindAccessors can later swap the cell getter and setter
// for their unchecked forms.
CDS_Grid* GridAt(int32_t handle) { return Checked(DsGrid_Table(), handle); }

QN_BUILTIN_HANDLER(F_DsGridCreate) {
    // The height is read before the width, but the call below still passes width first, so the two
    // reads can't be matched to Create by their order.
    const int32_t height = ReadInt32(args, 1);
    const int32_t width = ReadInt32(args, 0);
    SetReal(result, DsGrid_Create(width, height));
}
QN_BUILTIN_HANDLER(F_DsGridDestroy) {
    const int32_t handle = ReadInt32(args, 0);
    // GridAt goes first so that a dead id gives the usual report and Take runs just for an id the
    // table knows. The pointer Take gives is deleted here, so this handler ends the grid's life.
    if (GridAt(handle) != nullptr) delete DsGrid_Table().Take(handle);
}
// The destination is resolved first, and a bad one returns before the source is looked up, so two
// bad ids give one report. The same id may be passed twice, in which case Assign receives its own
// grid as the source.
QN_BUILTIN_HANDLER(F_DsGridCopy) {
    CDS_Grid* destination = GridAt(ReadInt32(args, 0));
    if (destination == nullptr) return;
    if (CDS_Grid* source = GridAt(ReadInt32(args, 1))) destination->Assign(source);
}
QN_BUILTIN_HANDLER(F_DsGridResize) {
    const int32_t width = ReadInt32(args, 1), height = ReadInt32(args, 2);
    if (CDS_Grid* g = GridAt(ReadInt32(args, 0))) g->Resize(width, height);
}
QN_BUILTIN_HANDLER(F_DsGridWidth) {
    // The answer is set before the lookup, so a bad id still yields 0 and not a leftover value.
    // ds_grid_height does the same.
    SetReal(result, 0);
    if (CDS_Grid* g = GridAt(ReadInt32(args, 0))) SetReal(result, g->Width());
}
QN_BUILTIN_HANDLER(F_DsGridHeight) {
    SetReal(result, 0);
    if (CDS_Grid* g = GridAt(ReadInt32(args, 0))) SetReal(result, g->Height());
}
QN_BUILTIN_HANDLER(F_DsGridClear) {
    // The value is handed on as the raw argument, not read as a number, so its kind reaches the
    // grid unchanged.
    if (CDS_Grid* g = GridAt(ReadInt32(args, 0))) g->Clear(&args[1]);
}

// Serves set, add and multiply, which share the layout grid, x, y, value and differ in op alone.
// There is no bounds test here: coordinates go to SetCell as read, and its success flag is dropped
// because these built-ins have no answer. The id is kept in a variable because SetCell takes it
// too.
void CellOp(RValue* args, DsGridOp op) {
    const int32_t x = ReadInt32(args, 1), y = ReadInt32(args, 2);
    const int32_t handle = ReadInt32(args, 0);
    if (CDS_Grid* g = GridAt(handle)) g->SetCell(handle, op, x, y, &args[3]);
}
QN_BUILTIN_HANDLER(F_DsGridSet) { CellOp(args, DS_GRID_SET); }
QN_BUILTIN_HANDLER(F_DsGridSetPre) {
    const int32_t x = ReadInt32(args, 1), y = ReadInt32(args, 2);
    const int32_t handle = ReadInt32(args, 0);
    CDS_Grid* g = GridAt(handle);
    // The answer is a copy of the argument, not a read back from the cell, and is given just when
    // SetCell says it succeeded. On a failed write result stays as it was.
    if (g != nullptr && g->SetCell(handle, DS_GRID_SET, x, y, &args[3])) SetCopy(result, &args[3]);
}
QN_BUILTIN_HANDLER(F_DsGridSetPost) {
    const int32_t x = ReadInt32(args, 1), y = ReadInt32(args, 2);
    const int32_t handle = ReadInt32(args, 0);
    CDS_Grid* g = GridAt(handle);
    if (g == nullptr) return;
    // The old value must be copied out before SetCell overwrites it: with 3 in the cell and 8
    // passed, result gets 3 and the cell then holds 8. The bounds test guards the Cell call.
    if (g->InBounds(x, y)) SetCopy(result, g->Cell(x, y));
    // Called even when the test above failed, so an outside cell takes the same route through
    // SetCell as in ds_grid_set.
    g->SetCell(handle, DS_GRID_SET, x, y, &args[3]);
}
QN_BUILTIN_HANDLER(F_DsGridAdd) { CellOp(args, DS_GRID_ADD); }
QN_BUILTIN_HANDLER(F_DsGridMultiply) { CellOp(args, DS_GRID_MULTIPLY); }

// Shares the layout grid, x1, y1, x2, y2, value, which puts the value at index 5. The corners are
// passed on as read, neither ordered nor clipped here.
void RegionOp(RValue* args, DsGridOp op) {
    const int32_t x1 = ReadInt32(args, 1), y1 = ReadInt32(args, 2), x2 = ReadInt32(args, 3), y2 = ReadInt32(args, 4);
    if (CDS_Grid* g = GridAt(ReadInt32(args, 0))) g->ApplyRegion(op, x1, y1, x2, y2, &args[5]);
}
QN_BUILTIN_HANDLER(F_DsGridSetRegion) { RegionOp(args, DS_GRID_SET); }
QN_BUILTIN_HANDLER(F_DsGridAddRegion) { RegionOp(args, DS_GRID_ADD); }
QN_BUILTIN_HANDLER(F_DsGridMultiplyRegion) { RegionOp(args, DS_GRID_MULTIPLY); }

// The centre and radius stay doubles, unlike cell coordinates, so a disk may be centred at 2.5 or
// have a radius of 1.5. A disk takes three numbers where a rectangle takes four, hence the value
// at index 4 and not 5.
void DiskOp(RValue* args, DsGridOp op) {
    const double xm = ZKGetReal(args, 1), ym = ZKGetReal(args, 2), r = ZKGetReal(args, 3);
    if (CDS_Grid* g = GridAt(ReadInt32(args, 0))) g->ApplyDisk(op, xm, ym, r, &args[4]);
}
QN_BUILTIN_HANDLER(F_DsGridSetDisk) { DiskOp(args, DS_GRID_SET); }
QN_BUILTIN_HANDLER(F_DsGridAddDisk) { DiskOp(args, DS_GRID_ADD); }
QN_BUILTIN_HANDLER(F_DsGridMultiplyDisk) { DiskOp(args, DS_GRID_MULTIPLY); }

// Two ids come first here, so the numbers start at index 2: 2 to 5 are the rectangle in the
// source, 6 and 7 the position in the destination. As in ds_grid_copy, a bad destination ends the
// call before the source is looked up, and one grid may be given as both.
void GridRegionOp(RValue* args, DsGridOp op) {
    const int32_t x1 = ReadInt32(args, 2), y1 = ReadInt32(args, 3), x2 = ReadInt32(args, 4), y2 = ReadInt32(args, 5);
    const int32_t xpos = ReadInt32(args, 6), ypos = ReadInt32(args, 7);
    CDS_Grid* destination = GridAt(ReadInt32(args, 0));
    if (destination == nullptr) return;
    if (CDS_Grid* source = GridAt(ReadInt32(args, 1))) destination->ApplyGridRegion(op, source, x1, y1, x2, y2, xpos, ypos);
}
QN_BUILTIN_HANDLER(F_DsGridSetGridRegion) { GridRegionOp(args, DS_GRID_SET); }
QN_BUILTIN_HANDLER(F_DsGridAddGridRegion) { GridRegionOp(args, DS_GRID_ADD); }
QN_BUILTIN_HANDLER(F_DsGridMultiplyGridRegion) { GridRegionOp(args, DS_GRID_MULTIPLY); }

QN_BUILTIN_HANDLER(F_DsGridGet) {
    const int32_t x = ReadInt32(args, 1), y = ReadInt32(args, 2);
    const int32_t handle = ReadInt32(args, 0);
    CDS_Grid* g = GridAt(handle);
    // A bad id leaves result untouched, whereas an outside cell below sets it to undefined.
    if (g == nullptr) return;
    // The test must come before Cell. A miss prints to the console and does not go through
    // Error_Report, so it is handled apart from a bad id.
    if (!g->InBounds(x, y)) {
        MainConsole->Printf("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", handle, x, y, g->Width(), g->Height());
        // Whatever result holds is released first, since the plain assignment that follows would
        // overwrite it without freeing it.
        RValue_Free(result);
        *result = RValue_MakeUndefined();
        return;
    }
    SetCopy(result, g->Cell(x, y));
}

// The unchecked forms: no report and no message. They still never touch storage outside a live grid.
QN_BUILTIN_HANDLER(F_DsGridSetUnchecked) {
    // Asks the table directly instead of through GridAt, which is what keeps a bad id silent.
    CDS_Grid* g = DsGrid_Table().Get(ReadInt32(args, 0));
    const int32_t x = ReadInt32(args, 1), y = ReadInt32(args, 2);
    // Writes straight to the cell with Apply, bypassing SetCell. The null and bounds tests have to
    // stay, as Cell is used without any further test.
    if (g != nullptr && g->InBounds(x, y)) g->Apply(DS_GRID_SET, g->Cell(x, y), &args[3]);
}
QN_BUILTIN_HANDLER(F_DsGridGetUnchecked) {
    CDS_Grid* g = DsGrid_Table().Get(ReadInt32(args, 0));
    const int32_t x = ReadInt32(args, 1), y = ReadInt32(args, 2);
    // On a bad id or an outside cell result is left alone; the checked form would set undefined
    // for the outside cell.
    if (g != nullptr && g->InBounds(x, y)) SetCopy(result, g->Cell(x, y));
}

// A rectangle's corners in argument order, just as the script gave them: x1 may be greater than
// x2.
struct Rect {
    int32_t x1, y1, x2, y2;
};
// Braces make C++ evaluate the reads left to right, so the arguments are converted in the order
// x1, y1, x2, y2. Passing them as ordinary function arguments would lose that order.
Rect RectArgs(RValue* args) { return {ReadInt32(args, 1), ReadInt32(args, 2), ReadInt32(args, 3), ReadInt32(args, 4)}; }

QN_BUILTIN_HANDLER(F_DsGridGetSum) {
    const Rect r = RectArgs(args);
    if (CDS_Grid* g = GridAt(ReadInt32(args, 0))) g->GetSum(result, r.x1, r.y1, r.x2, r.y2);
}
QN_BUILTIN_HANDLER(F_DsGridGetMax) {
    const Rect r = RectArgs(args);
    // GetBest serves both the largest and the smallest cell, chosen by the aggregate. Max and Min
    // go with GetBest, DiskMax and DiskMin with GetDiskBest.
    if (CDS_Grid* g = GridAt(ReadInt32(args, 0))) g->GetBest(result, r.x1, r.y1, r.x2, r.y2, DsGridAggregate::Max);
}
QN_BUILTIN_HANDLER(F_DsGridGetMin) {
    const Rect r = RectArgs(args);
    if (CDS_Grid* g = GridAt(ReadInt32(args, 0))) g->GetBest(result, r.x1, r.y1, r.x2, r.y2, DsGridAggregate::Min);
}
QN_BUILTIN_HANDLER(F_DsGridGetMean) {
    const Rect r = RectArgs(args);
    if (CDS_Grid* g = GridAt(ReadInt32(args, 0))) g->GetMean(result, r.x1, r.y1, r.x2, r.y2);
}

// The centre and radius of a disk query, kept as doubles so fractions survive.
struct Disk {
    double xm, ym, r;
};
// Braced for the same left-to-right reading as RectArgs. Index 4 is left to the caller, since the
// searches have a value there and the aggregates have nothing.
Disk DiskArgs(RValue* args) { return {ZKGetReal(args, 1), ZKGetReal(args, 2), ZKGetReal(args, 3)}; }

QN_BUILTIN_HANDLER(F_DsGridGetDiskSum) {
    const Disk d = DiskArgs(args);
    if (CDS_Grid* g = GridAt(ReadInt32(args, 0))) g->GetDiskSum(result, d.xm, d.ym, d.r);
}
QN_BUILTIN_HANDLER(F_DsGridGetDiskMax) {
    const Disk d = DiskArgs(args);
    if (CDS_Grid* g = GridAt(ReadInt32(args, 0))) g->GetDiskBest(result, d.xm, d.ym, d.r, DsGridAggregate::DiskMax);
}
QN_BUILTIN_HANDLER(F_DsGridGetDiskMin) {
    const Disk d = DiskArgs(args);
    if (CDS_Grid* g = GridAt(ReadInt32(args, 0))) g->GetDiskBest(result, d.xm, d.ym, d.r, DsGridAggregate::DiskMin);
}
QN_BUILTIN_HANDLER(F_DsGridGetDiskMean) {
    const Disk d = DiskArgs(args);
    if (CDS_Grid* g = GridAt(ReadInt32(args, 0))) g->GetDiskMean(result, d.xm, d.ym, d.r);
}

// Selects which part of one search result a built-in answers with.
enum class Answer { Exists, X, Y };
// A miss gives 0 for Exists and -1 for a coordinate, whatever x and y hold. For a hit at (3, 0)
// the answers are 1, 3 and 0, so a coordinate of 0 is a real hit and must not be read as a miss.
void SetFound(RValue* result, bool found, int32_t x, int32_t y, Answer answer) {
    if (answer == Answer::Exists)
        SetReal(result, found ? 1 : 0);
    else
        SetReal(result, !found ? -1 : (answer == Answer::X ? x : y));
}
// The exists, x and y built-ins each run the whole search anew and keep one part of it, so a
// script asking for x and then y searches twice and should not change the grid in between. The
// value sought is at index 5, after the four corners.
void RegionSearch(RValue* result, RValue* args, Answer answer) {
    const Rect r = RectArgs(args);
    CDS_Grid* g = GridAt(ReadInt32(args, 0));
    // A bad id returns before SetFound, so the answer is then neither 0 nor -1: result is simply
    // not set.
    if (g == nullptr) return;
    int32_t x = -1, y = -1;
    const bool found = g->RegionFind(r.x1, r.y1, r.x2, r.y2, &args[5], &x, &y);
    SetFound(result, found, x, y, answer);
}
// The disk twin of RegionSearch; the value sought is at index 4, after the centre and radius.
void DiskSearch(RValue* result, RValue* args, Answer answer) {
    const Disk d = DiskArgs(args);
    CDS_Grid* g = GridAt(ReadInt32(args, 0));
    if (g == nullptr) return;
    int32_t x = -1, y = -1;
    const bool found = g->DiskFind(d.xm, d.ym, d.r, &args[4], &x, &y);
    SetFound(result, found, x, y, answer);
}
QN_BUILTIN_HANDLER(F_DsGridValueExists) { RegionSearch(result, args, Answer::Exists); }
QN_BUILTIN_HANDLER(F_DsGridValueX) { RegionSearch(result, args, Answer::X); }
QN_BUILTIN_HANDLER(F_DsGridValueY) { RegionSearch(result, args, Answer::Y); }
QN_BUILTIN_HANDLER(F_DsGridValueDiskExists) { DiskSearch(result, args, Answer::Exists); }
QN_BUILTIN_HANDLER(F_DsGridValueDiskX) { DiskSearch(result, args, Answer::X); }
QN_BUILTIN_HANDLER(F_DsGridValueDiskY) { DiskSearch(result, args, Answer::Y); }

QN_BUILTIN_HANDLER(F_DsGridShuffle) {
    if (CDS_Grid* g = GridAt(ReadInt32(args, 0))) g->Shuffle();
}
QN_BUILTIN_HANDLER(F_DsGridWrite) {
    // SetWrittenText takes over the text from WriteString: it puts it in result and frees it, and
    // a null text becomes an empty string.
    if (CDS_Grid* g = GridAt(ReadInt32(args, 0))) SetWrittenText(result, g->WriteString());
}
QN_BUILTIN_HANDLER(F_DsGridRead) {
    CDS_Grid* g = GridAt(ReadInt32(args, 0));
    if (g == nullptr) return;
    const char* text = ZKGetString(args, 1);
    // The legacy argument is optional: with two arguments the flag is false without touching
    // args[2], with a third it is true just for values above 0, so 1 turns it on and 0 or -1 does
    // not.
    g->ReadString(text, LegacyFlag(argc, args));
}
QN_BUILTIN_HANDLER(F_DsGridSort) {
    const int32_t column = ReadInt32(args, 1);
    const bool ascending = ZKGetBool(args, 2);
    // The flag becomes a direction, 1 for ascending and -1 for descending. The column is passed on
    // without a range test here.
    if (CDS_Grid* g = GridAt(ReadInt32(args, 0))) g->SortByColumn(column, ascending ? 1 : -1);
}

// The number in Guarded is the argument count the handler relies on, so it must cover the highest
// index read without a test: the grid-region rows use 8 because args[7] is read. Optional
// arguments are left out, so ds_grid_read has 2 and checks argc itself. The unchecked get and set
// have no row here.
constexpr BuiltinRow DS_GRID_ROWS[] = {
    Guarded<2, F_DsGridCreate>("ds_grid_create", "width, height -> real", "a new grid's id, every cell 0"),
    Guarded<1, F_DsGridDestroy>("ds_grid_destroy", "grid -> none", "destroys the grid"),
    Guarded<2, F_DsGridCopy>("ds_grid_copy", "destination, source -> none",
        "makes the first grid a copy of the second"),
    Guarded<3, F_DsGridResize>("ds_grid_resize", "grid, width, height -> none",
        "gives the grid a new size, new cells 0"),
    Guarded<1, F_DsGridWidth>("ds_grid_width", "grid -> real", "the grid's width in cells"),
    Guarded<1, F_DsGridHeight>("ds_grid_height", "grid -> real", "the grid's height in cells"),
    Guarded<2, F_DsGridClear>("ds_grid_clear", "grid, value -> none", "sets every cell to the value"),
    Guarded<4, F_DsGridSet>("ds_grid_set", "grid, x, y, value -> none", "sets a cell"),
    Guarded<4, F_DsGridSetPre>("ds_grid_set_pre", "grid, x, y, value -> any",
        "sets a cell and answers the value written"),
    Guarded<4, F_DsGridSetPost>("ds_grid_set_post", "grid, x, y, value -> any",
        "sets a cell and answers the value it held"),
    Guarded<4, F_DsGridAdd>("ds_grid_add", "grid, x, y, value -> none", "adds the value to a cell"),
    Guarded<4, F_DsGridMultiply>("ds_grid_multiply", "grid, x, y, value -> none", "multiplies a cell by the value"),
    Guarded<6, F_DsGridSetRegion>("ds_grid_set_region", "grid, x1, y1, x2, y2, value -> none",
        "sets every cell of a rectangle"),
    Guarded<6, F_DsGridAddRegion>("ds_grid_add_region", "grid, x1, y1, x2, y2, value -> none",
        "adds the value to every cell of a rectangle"),
    Guarded<6, F_DsGridMultiplyRegion>("ds_grid_multiply_region", "grid, x1, y1, x2, y2, value -> none",
        "multiplies every cell of a rectangle by the value"),
    Guarded<5, F_DsGridSetDisk>("ds_grid_set_disk", "grid, x, y, radius, value -> none", "sets every cell of a disk"),
    Guarded<5, F_DsGridAddDisk>("ds_grid_add_disk", "grid, x, y, radius, value -> none",
        "adds the value to every cell of a disk"),
    Guarded<5, F_DsGridMultiplyDisk>("ds_grid_multiply_disk", "grid, x, y, radius, value -> none",
        "multiplies every cell of a disk by the value"),
    Guarded<8, F_DsGridSetGridRegion>("ds_grid_set_grid_region", "grid, source, x1, y1, x2, y2, x, y -> none",
        "copies a rectangle of another grid to (x, y)"),
    Guarded<8, F_DsGridAddGridRegion>("ds_grid_add_grid_region", "grid, source, x1, y1, x2, y2, x, y -> none",
        "adds a rectangle of another grid to the cells from (x, y)"),
    Guarded<8, F_DsGridMultiplyGridRegion>("ds_grid_multiply_grid_region", "grid, source, x1, y1, x2, y2, x, y -> none",
        "multiplies the cells from (x, y) by a rectangle of another grid"),
    Guarded<3, F_DsGridGet>("ds_grid_get", "grid, x, y -> any", "a cell's value (undefined outside the grid)"),
    Guarded<5, F_DsGridGetSum>("ds_grid_get_sum", "grid, x1, y1, x2, y2 -> real", "the sum of a rectangle's cells"),
    Guarded<5, F_DsGridGetMax>("ds_grid_get_max", "grid, x1, y1, x2, y2 -> any", "the largest cell of a rectangle"),
    Guarded<5, F_DsGridGetMin>("ds_grid_get_min", "grid, x1, y1, x2, y2 -> any", "the smallest cell of a rectangle"),
    Guarded<5, F_DsGridGetMean>("ds_grid_get_mean", "grid, x1, y1, x2, y2 -> real",
        "the average of a rectangle's cells"),
    Guarded<4, F_DsGridGetDiskSum>("ds_grid_get_disk_sum", "grid, x, y, radius -> real", "the sum of a disk's cells"),
    Guarded<4, F_DsGridGetDiskMax>("ds_grid_get_disk_max", "grid, x, y, radius -> any", "the largest cell of a disk"),
    Guarded<4, F_DsGridGetDiskMin>("ds_grid_get_disk_min", "grid, x, y, radius -> any", "the smallest cell of a disk"),
    Guarded<4, F_DsGridGetDiskMean>("ds_grid_get_disk_mean", "grid, x, y, radius -> real",
        "the average of a disk's cells"),
    Guarded<6, F_DsGridValueExists>("ds_grid_value_exists", "grid, x1, y1, x2, y2, value -> real",
        "1 when a cell of the rectangle holds the value, else 0"),
    Guarded<6, F_DsGridValueX>("ds_grid_value_x", "grid, x1, y1, x2, y2, value -> real",
        "the x of a rectangle's cell holding the value (-1 when none)"),
    Guarded<6, F_DsGridValueY>("ds_grid_value_y", "grid, x1, y1, x2, y2, value -> real",
        "the y of a rectangle's cell holding the value (-1 when none)"),
    Guarded<5, F_DsGridValueDiskExists>("ds_grid_value_disk_exists", "grid, x, y, radius, value -> real",
        "1 when a cell of the disk holds the value, else 0"),
    Guarded<5, F_DsGridValueDiskX>("ds_grid_value_disk_x", "grid, x, y, radius, value -> real",
        "the x of a disk's cell holding the value (-1 when none)"),
    Guarded<5, F_DsGridValueDiskY>("ds_grid_value_disk_y", "grid, x, y, radius, value -> real",
        "the y of a disk's cell holding the value (-1 when none)"),
    Guarded<1, F_DsGridShuffle>("ds_grid_shuffle", "grid -> none", "puts the cells' values in a random order"),
    Guarded<1, F_DsGridWrite>("ds_grid_write", "grid -> string", "the grid written as text, for ds_grid_read"),
    Guarded<2, F_DsGridRead>("ds_grid_read", "grid, text, [legacy] -> none",
        "fills and sizes the grid from text ds_grid_write made"),
    Guarded<3, F_DsGridSort>("ds_grid_sort", "grid, column, ascending -> none", "sorts the grid's rows by one column"),
};

}  // namespace

// Switches in both directions, so passing true restores the checked forms. Just ds_grid_set and
// ds_grid_get change handler; the others, such as ds_grid_add and ds_grid_set_pre, keep theirs.
// The handlers are replaced by script name, so the two strings must match the names in
// DS_GRID_ROWS.
void DsGrid_RebindAccessors(bool checked) {
    Ds_SetRuntimeChecks(checked);
    // Both forms keep the argument-count guard the rows were registered with.
    Function_ReplaceHandler("ds_grid_set", checked ? WithArgs<4, F_DsGridSet> : WithArgs<4, F_DsGridSetUnchecked>);
    // The 3 covers grid, x and y and must stay equal to the count in the ds_grid_get row, as both
    // handlers read up to args[2].
    Function_ReplaceHandler("ds_grid_get", checked ? WithArgs<3, F_DsGridGet> : WithArgs<3, F_DsGridGetUnchecked>);
}

// Starts ds_grid_get and ds_grid_set in their checked forms, as the rows name them;
// DsGrid_RebindAccessors is what changes that.
void DsGrid_RegisterBuiltins() { RegisterBuiltins(DS_GRID_ROWS); }
