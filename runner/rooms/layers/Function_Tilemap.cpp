// The tile_*, tilemap_*, tileset_* and layer_tilemap_* built-ins with draw_tile and draw_tilemap.
// Each tile and tilemap built-in checks its argument count before it reads an argument; a tilemap
// is found by id in the target room. A tileset is a background: its texture handle is its page
// entry, which texture_get_uvs and the drawing built-ins take. Missing tilemaps are logged on the
// main console (or ignored, as each row has it) and leave the result at -1; a tilemap without
// cells is reported as corrupted by the readers that need them.
#include "runner/rooms/layers/Function_Tilemap.h"

#include <strings.h>

#include <algorithm>

#include "runner/graphics/Display_View.h"
#include "runner/instances/Instance_Class.h"
#include "runner/rooms/layers/Background_Main.h"
#include "runner/rooms/layers/Function_Layer.h"
#include "runner/rooms/drawing/Function_Surface.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/Room_Table.h"
#include "runner/rooms/layers/Tilemap_Main.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/values/Array.h"

namespace {
using namespace qn::builtin;

// The result -1, then the count check with the text given whole.
bool TilemapCountIs(RValue* result, int32_t argc, int32_t expected, const char* text) {
    // Storing -1 ahead of the count check means that a wrong count, and each later early return
    // that sets nothing, leaves -1 as the answer.
    SetReal(result, -1);
    if (argc == expected) return true;
    // The text goes through "%s", so a percent sign in it would be printed and not taken as a
    // format.
    Error_Report("%s", text);
    return false;
}

// Layer_FindElementByID also hands back the layer that holds the element. Any ignores it; Required
// turns away an element for which no layer came back.
enum class OnLayer { Any, Required };

// The tilemap id is read from argument 0, so a handler has to check its count before calling this.
// Null covers four cases: no target room, no such element, an element of another kind, and a
// missing layer where one is required.
RoomLayerElement* FindTilemap(const RValue* args, OnLayer onLayer) {
    CRoom* room = Layer_GetTargetRoom();
    if (room == nullptr) return nullptr;
    RoomLayer* layer = nullptr;
    RoomLayerElement* e = Layer_FindElementByID(room, ReadInt32(args, 0), &layer);
    // Element ids cover other kinds of element too, so an id that is found may still belong to
    // something else. The kind test keeps the callers from using cells and tileset fields of an
    // element that is not a tile map.
    if (e == nullptr || e->kind != LAYER_ELEMENT_TILEMAP) return nullptr;
    if (onLayer == OnLayer::Required && layer == nullptr) return nullptr;
    return e;
}

// This writes to the console and leaves the result alone, so the caller's -1 stands. It returns
// void, which lets a void handler write it as its return statement.
void NotFound(const char* name) { DebugConsole->Printf("%s() - couldn't find specified tilemap\n", name); }

// The room is passed in and not looked up here, so a caller can use the same room for the layer
// and for the element it looks up or adds afterwards.
RoomLayer* TilemapLayerArg(CRoom* room, const RValue* args, int i) {
    if (room == nullptr) return nullptr;
    // A string is taken as a name even when it holds digits; other kinds of value are read as an
    // id.
    if (RValue_Kind(&args[i]) == VALUE_STRING) return Layer_FindByName(room, ReadString(args, i));
    return Layer_FindByID(room, ReadInt32(args, i));
}

// Where draw_tile and draw_tilemap draw: the forced depth, else the caller's.
float TileDrawDepth(ZKObjectBase* self) {
    // The calling instance matters just when no depth is forced; otherwise self is not used.
    const float depth = Layer_IsDrawDepthForced() ? Layer_ForcedDepth() : CInstance::GetDrawDepth(self);
    // The depth is held within -16000 to 16000, so a caller at depth 20000 draws at 16000.
    return std::clamp(depth, -16000.0f, 16000.0f);
}

// The four floats are copied into a CullRect by value, in the order Graphics_CurrentCullingBounds
// gives them.
CullRect CurrentCull() {
    const float* b = Graphics_CurrentCullingBounds();
    return CullRect{b[0], b[1], b[2], b[3]};
}

// The index test of the setters: the masked index must name a tile of an existing tileset.
bool IndexFits(const RoomLayerElement& e, uint32_t word) {
    const CBackground* t = Background_Get(e.tilesetIndex);
    // With no tileset there is no tile count to test against, so any index is accepted.
    if (t == nullptr) return true;
    // The index is cut down by the map's mask, the global mask and the index bits before the test.
    // With 10 tiles, 9 fits and 10 does not. The count is raised to at least 0 because a negative
    // one would turn into a huge unsigned number and let everything pass. The masks apply to the
    // test alone; the setters store the word whole.
    return (word & e.tileMask & Tilemap_GlobalMask() & TILE_INDEX_MASK) < uint32_t(std::max(t->tileCount, 0));
}

// ---- tile words ----

template <uint32_t Bit>
void SetFlag(RValue* result, int32_t argc, RValue* args, const char* text) {
    // The template argument is the bit to change, so the flip, mirror and rotate handlers differ
    // in that bit and in their error text.
    if (!TilemapCountIs(result, argc, 2, text)) return;
    uint32_t word = uint32_t(ReadInt32(args, 0));
    // A value above 0.5 sets the bit and any other clears it, so exactly 0.5 clears. The remaining
    // bits of the word are kept.
    word = ReadFloat(args, 1) > 0.5f ? word | Bit : word & ~Bit;
    // The word goes out as a signed number, so one with its top bit set comes back negative:
    // 0x80000000 becomes -2147483648. Read again as an int32 and cast to unsigned, it gives the
    // same bits.
    SetReal(result, int32_t(word));
}

// One template serves two kinds of question. For the index bits the answer is the number they
// hold; for a flag it is 1 or 0, whatever the position of the bit.
template <uint32_t Bits>
void GetBits(RValue* result, int32_t argc, RValue* args, const char* text) {
    if (!TilemapCountIs(result, argc, 1, text)) return;
    const uint32_t word = uint32_t(ReadInt32(args, 0));
    // The choice is made at compile time from the template argument, so each getter contains just
    // its own branch.
    if constexpr (Bits == TILE_INDEX_MASK)
        SetReal(result, word & Bits);
    else
        SetReal(result, (word & Bits) != 0 ? 1 : 0);
}

QN_BUILTIN_HANDLER(F_TileSetEmpty) {
    if (!TilemapCountIs(result, argc, 1, "tile_set_empty() - wrong number of arguments")) return;
    // Clearing the index bits leaves index 0, which tile_get_empty takes as empty. The flip,
    // mirror and rotate bits survive, so giving the word an index later brings them back into
    // effect.
    SetReal(result, int32_t(uint32_t(ReadInt32(args, 0)) & ~TILE_INDEX_MASK));
}
QN_BUILTIN_HANDLER(F_TileSetIndex) {
    if (!TilemapCountIs(result, argc, 2, "tile_set_index() - wrong number of arguments")) return;
    // The new index is not masked: one past the index bits lands on the flag bits.
    const uint32_t word = (uint32_t(ReadInt32(args, 0)) & ~TILE_INDEX_MASK) | uint32_t(ReadInt32(args, 1));
    // As in SetFlag, the word is returned as a signed number.
    SetReal(result, int32_t(word));
}
QN_BUILTIN_HANDLER(F_TileSetFlip) {
    // The text is a whole message and not just a name, since TilemapCountIs prints it as it
    // stands.
    SetFlag<TILE_FLIP>(result, argc, args, "tile_set_flip() - wrong number of arguments");
}
QN_BUILTIN_HANDLER(F_TileSetMirror) {
    SetFlag<TILE_MIRROR>(result, argc, args, "tile_set_mirror() - wrong number of arguments");
}
QN_BUILTIN_HANDLER(F_TileSetRotate) {
    SetFlag<TILE_ROTATE>(result, argc, args, "tile_set_rotate() - wrong number of arguments");
}
QN_BUILTIN_HANDLER(F_TileGetEmpty) {
    if (!TilemapCountIs(result, argc, 1, "tilemap_tile_get_empty() - wrong number of arguments")) return;
    // The index bits alone decide: a word with index 0 counts as empty even when its flag bits are
    // set.
    SetReal(result, (uint32_t(ReadInt32(args, 0)) & TILE_INDEX_MASK) == 0 ? 1 : 0);
}
QN_BUILTIN_HANDLER(F_TileGetIndex) {
    // This instance takes the numeric branch of GetBits; the three flag getters below take the 1
    // or 0 branch.
    GetBits<TILE_INDEX_MASK>(result, argc, args, "tilemap_tile_get_index() - wrong number of arguments");
}
QN_BUILTIN_HANDLER(F_TileGetFlip) {
    GetBits<TILE_FLIP>(result, argc, args, "tilemap_tile_get_flip() - wrong number of arguments");
}
QN_BUILTIN_HANDLER(F_TileGetMirror) {
    GetBits<TILE_MIRROR>(result, argc, args, "tilemap_tile_get_mirror() - wrong number of arguments");
}
QN_BUILTIN_HANDLER(F_TileGetRotate) {
    GetBits<TILE_ROTATE>(result, argc, args, "tilemap_tile_get_rotate() - wrong number of arguments");
}

// ---- layer_tilemap_* ----

QN_BUILTIN_HANDLER(F_LayerTilemapGetId) {
    // The tile map is found by name: it is the element on this layer that has the same name as the
    // layer, ignoring case. The id is not stored on the layer itself.
    if (!TilemapCountIs(result, argc, 1, "layer_tilemap_get_id() - wrong number of arguments")) return;
    RoomLayer* layer = TilemapLayerArg(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr) return DebugConsole->Printf("%s", "layer_tilemap_get_id() - specified tilemap not found\n");
    // A layer without a name has nothing to compare with, so the answer stays -1.
    if (layer->name == nullptr) return;
    for (RoomLayerElement* e = layer->first; e != nullptr; e = e->next) {
        // Unnamed elements are skipped before the comparison because strcasecmp must not be given
        // a null pointer.
        if (e->name == nullptr || strcasecmp(e->name, layer->name) != 0) continue;
        // The first element with the layer's name settles the answer. If it is not a tile map the
        // search still stops, and -1 stays, even when a tile map with that name follows it.
        if (e->kind == LAYER_ELEMENT_TILEMAP) SetReal(result, e->id);
        return;
    }
}

QN_BUILTIN_HANDLER(F_LayerTilemapExists) {
    if (!TilemapCountIs(result, argc, 2, "layer_tilemap_exists() - wrong number of arguments")) return;
    // From here on the answer for "no" is 0. A script therefore gets -1 for a wrong count and 0
    // for a missing layer or tile map.
    SetReal(result, 0);
    CRoom* room = Layer_GetTargetRoom();
    RoomLayer* layer = TilemapLayerArg(room, args, 0);
    if (layer == nullptr) return DebugConsole->Printf("%s", "layer_tilemap_exists() - specified tilemap not found\n");
    // The search covers the whole room, so the layer that holds the element has to be brought back
    // and compared.
    RoomLayer* holder = nullptr;
    RoomLayerElement* e = Layer_FindElementByID(room, ReadInt32(args, 1), &holder);
    // A tile map that exists on another layer gives 0, and so does an element of another kind on
    // this layer.
    SetReal(result, e != nullptr && holder == layer && e->kind == LAYER_ELEMENT_TILEMAP ? 1 : 0);
}

// The checks on count, layer and size all come before the element is made, so a failed call
// allocates nothing and returns -1.
QN_BUILTIN_HANDLER(F_LayerTilemapCreate) {
    if (!TilemapCountIs(result, argc, 6, "layer_tilemap_create() - wrong number of arguments")) return;
    CRoom* room = Layer_GetTargetRoom();
    RoomLayer* layer = TilemapLayerArg(room, args, 0);
    if (layer == nullptr)
        return Error_Report("%s", "layer_tilemap_create() - could not find specified layer in current room\n");
    // The tile set index is stored without being looked up. The built-ins that need the tile set
    // find it again from this index at each call.
    const int32_t tileset = ReadInt32(args, 3);
    const float x = ReadFloat(args, 1), y = ReadFloat(args, 2);
    const int32_t width = ReadInt32(args, 4), height = ReadInt32(args, 5);
    // The size is checked before it is converted to size_t, where a negative width would turn into
    // an enormous one.
    if (!Tilemap_SizeAllowed(width, height))
        return Error_Report("layer_tilemap_create() - tilemap size %d x %d is negative or larger than %lld cells", width,
                            height, static_cast<long long>(TILEMAP_MAX_CELLS));
    RoomLayerElement* e = LayerElement_New(LAYER_ELEMENT_TILEMAP);
    e->tilesetIndex = tileset;
    e->x = x, e->y = y;
    e->cellsWide = width, e->cellsHigh = height;
    // Both factors are widened first, so the product is not worked out in 32 bits. A map of 4 by 3
    // needs 12 cells.
    const size_t cells = size_t(width) * size_t(height);
    // The empty parentheses set each cell to 0, which is an empty tile without flags. A map with a
    // width or height of 0 gets no array, and the cell built-ins test for that null pointer before
    // they touch a cell.
    e->cells = cells > 0 ? new uint32_t[cells]() : nullptr;
    // The target room need not be the one being played. The element is prepared at once when it
    // is, and left unprepared for any other room.
    const LayerPrepare prepare = room == Room_Current() ? LayerPrepare::Yes : LayerPrepare::No;
    // The element is handed over to the layer here and is not used or freed afterwards in this
    // function. The value Layer_AddElement gives back becomes the script's result.
    SetReal(result, Layer_AddElement(room, layer, e, prepare));
}

QN_BUILTIN_HANDLER(F_LayerTilemapDestroy) {
    if (!TilemapCountIs(result, argc, 1, "layer_tilemap_destroy() - wrong number of arguments")) return;
    // Nothing is written to the result after the count check, so the script gets -1 here whatever
    // happens to the element.
    Layer_DestroyElement(Layer_GetTargetRoom(), ReadInt32(args, 0), EmptyManagedLayer::Keep, InstanceFate::Keep);
}

// ---- tilemap fields ----

QN_BUILTIN_HANDLER(F_TilemapTileset) {
    if (!TilemapCountIs(result, argc, 2, "tilemap_tileset() - wrong number of arguments")) return;
    // This setter and the two position setters ignore an id that names no tile map, without a
    // message. They also return -1 when they succeed, so the result says nothing about the
    // outcome.
    if (RoomLayerElement* e = FindTilemap(args, OnLayer::Any)) e->tilesetIndex = ReadInt32(args, 1);
}
QN_BUILTIN_HANDLER(F_TilemapX) {
    if (!TilemapCountIs(result, argc, 2, "tilemap_x() - wrong number of arguments")) return;
    if (RoomLayerElement* e = FindTilemap(args, OnLayer::Any)) e->x = ReadFloat(args, 1);
}
QN_BUILTIN_HANDLER(F_TilemapY) {
    if (!TilemapCountIs(result, argc, 2, "tilemap_y() - wrong number of arguments")) return;
    if (RoomLayerElement* e = FindTilemap(args, OnLayer::Any)) e->y = ReadFloat(args, 1);
}
QN_BUILTIN_HANDLER(F_TilemapGetTileset) {
    if (!TilemapCountIs(result, argc, 1, "tilemap_get_tileset() - wrong number of arguments")) return;
    // A missing tile map leaves the -1 from the count check, again without a message.
    if (RoomLayerElement* e = FindTilemap(args, OnLayer::Any)) SetReal(result, e->tilesetIndex);
}

// The template argument is a pointer to the member to read, so width and height share the lookup
// and the messages.
template <int32_t CBackground::*Size>
void TileSize(RValue* result, int32_t argc, RValue* args, const char* name) {
    // The count is checked here and not by TilemapCountIs because the caller passes a bare name,
    // which the second message below needs as well.
    SetReal(result, -1);
    if (argc != 1) return Error_Report("%s() - wrong number of arguments", name);
    RoomLayerElement* e = FindTilemap(args, OnLayer::Any);
    if (e == nullptr) return;
    // The size belongs to the tile set and not to the map, so giving the map another tile set can
    // change the answer.
    const CBackground* t = Background_Get(e->tilesetIndex);
    // A missing tile map returns quietly, but a map whose tile set cannot be found is reported as
    // an error. Both leave -1.
    if (t == nullptr) return Error_Report("%s() - could not find tileset for this map", name);
    SetReal(result, t->*Size);
}
QN_BUILTIN_HANDLER(F_TilemapGetTileWidth) {
    TileSize<&CBackground::tileWidth>(result, argc, args, "tilemap_get_tile_width");
}
QN_BUILTIN_HANDLER(F_TilemapGetTileHeight) {
    TileSize<&CBackground::tileHeight>(result, argc, args, "tilemap_get_tile_height");
}
QN_BUILTIN_HANDLER(F_TilemapGetWidth) {
    if (!TilemapCountIs(result, argc, 1, "tilemap_get_width() - wrong number of arguments")) return;
    // This is a number of cells; multiplied by the tile width it gives the width of the map in
    // pixels.
    if (RoomLayerElement* e = FindTilemap(args, OnLayer::Any)) SetReal(result, e->cellsWide);
}
QN_BUILTIN_HANDLER(F_TilemapGetHeight) {
    if (!TilemapCountIs(result, argc, 1, "tilemap_get_height() - wrong number of arguments")) return;
    if (RoomLayerElement* e = FindTilemap(args, OnLayer::Any)) SetReal(result, e->cellsHigh);
}

// Says which of the two sizes the script is changing; Resize takes the other one from the map.
enum class Axis { Width, Height };
// The width and height setters share this code and differ in the axis and the name. The result is
// -1 on all paths, including a successful resize.
void Resize(RValue* result, int32_t argc, RValue* args, Axis axis, const char* name) {
    SetReal(result, -1);
    // Registered with one argument, but both are needed.
    if (argc != 2) return Error_Report("%s() - wrong number of arguments", name);
    RoomLayerElement* e = FindTilemap(args, OnLayer::Any);
    if (e == nullptr) return;
    const int32_t size = ReadInt32(args, 1);
    // The size that is not being set is carried over. On a map of 20 by 15, setting the width to
    // 30 asks for 30 by 15.
    const int32_t width = axis == Axis::Width ? size : e->cellsWide;
    const int32_t height = axis == Axis::Height ? size : e->cellsHigh;
    // Tilemap_Resize does the work and answers false when it refuses the size, which is the one
    // case reported here.
    if (!Tilemap_Resize(e, width, height))
        Error_Report("%s() - tilemap size %d x %d is larger than %lld cells", name, width, height,
                     static_cast<long long>(TILEMAP_MAX_CELLS));
}
QN_BUILTIN_HANDLER(F_TilemapSetWidth) { Resize(result, argc, args, Axis::Width, "tilemap_set_width"); }
QN_BUILTIN_HANDLER(F_TilemapSetHeight) { Resize(result, argc, args, Axis::Height, "tilemap_set_height"); }

QN_BUILTIN_HANDLER(F_TilemapGetX) {
    if (!TilemapCountIs(result, argc, 1, "tilemap_get_x() - wrong number of arguments")) return;
    // The position is the map's own, as set by tilemap_x or at creation, and not that of the
    // layer.
    if (RoomLayerElement* e = FindTilemap(args, OnLayer::Any)) SetReal(result, e->x);
}
QN_BUILTIN_HANDLER(F_TilemapGetY) {
    if (!TilemapCountIs(result, argc, 1, "tilemap_get_y() - wrong number of arguments")) return;
    if (RoomLayerElement* e = FindTilemap(args, OnLayer::Any)) SetReal(result, e->y);
}

// ---- cells ----

QN_BUILTIN_HANDLER(F_TilemapGet) {
    if (!TilemapCountIs(result, argc, 3, "tilemap_get() - wrong number of arguments")) return;
    RoomLayerElement* e = FindTilemap(args, OnLayer::Any);
    if (e == nullptr) return NotFound("tilemap_get");
    // A map without cells cannot be indexed, so this test has to come before the cell is read.
    if (e->cells == nullptr) return Error_Report("tilemap_get() - tilemap element corrupted");
    const int32_t cx = ReadInt32(args, 1), cy = ReadInt32(args, 2);
    // A cell outside the map is no error: the script gets -1 and nothing is logged.
    if (cx < 0 || cx >= e->cellsWide || cy < 0 || cy >= e->cellsHigh) return;
    // Cells are stored row by row. On a map 20 cells wide, column 3 of row 2 is at 2 * 20 + 3 =
    // 43. The whole word is returned, flags included and with no mask applied.
    SetReal(result, e->cells[size_t(cy) * size_t(e->cellsWide) + size_t(cx)]);
}

// The result has three values: true when the cell was written, false when it lies outside the map,
// and -1 for a missing map, a map without cells or an index that does not fit.
QN_BUILTIN_HANDLER(F_TilemapSet) {
    if (!TilemapCountIs(result, argc, 4, "tilemap_set() - wrong number of arguments\n")) return;
    RoomLayerElement* e = FindTilemap(args, OnLayer::Any);
    if (e == nullptr) return NotFound("tilemap_set");
    // A map without cells gets a console line here, where tilemap_get reports an error for it.
    if (e->cells == nullptr)
        return DebugConsole->Printf("%s", "tilemap_set() - tilemap is 0 by 0, not setting anything\n");
    const uint32_t word = uint32_t(ReadInt32(args, 1));
    const int32_t cx = ReadInt32(args, 2), cy = ReadInt32(args, 3);
    // The position is tested before the index, so a bad index aimed at a cell outside the map
    // gives false and no message.
    if (cx < 0 || cx >= e->cellsWide || cy < 0 || cy >= e->cellsHigh) return SetBool(result, false);
    if (!IndexFits(*e, word)) return DebugConsole->Printf("%s", "tilemap_set() - tile index outside tile set size\n");
    // The word is stored whole, including bits that the masks hide, so those bits show again if a
    // mask is widened later.
    e->cells[size_t(cy) * size_t(e->cellsWide) + size_t(cx)] = word;
    SetBool(result, true);
}

// The checks every at-pixel built-in makes in order; null (reported) when one fails. The
// corruption and missing-tileset texts of tilemap_set_at_pixel end in a line break.
struct AtPixel {
    // Both fields are filled by FindAtPixel just before it returns true; after a false answer the
    // tilemap is still null and the cell must not be used.
    RoomLayerElement* tilemap = nullptr;
    TilemapCell cell;
};
// The point is read from pointArg and the argument after it: 1 for the getters, and 2 for
// tilemap_set_at_pixel, whose argument 1 is the tile data. A true answer means that a cell could
// be worked out, not that the point is on the map, so callers still have to look at cell.inside.
bool FindAtPixel(const RValue* args, int pointArg, const char* name, const char* end, AtPixel* out) {
    // The at-pixel built-ins insist on a layer, unlike tilemap_get and tilemap_set, which also
    // accept a tile map for which no layer came back.
    RoomLayerElement* e = FindTilemap(args, OnLayer::Required);
    if (e == nullptr) {
        NotFound(name);
        return false;
    }
    if (e->cells == nullptr) {
        Error_Report("%s() - tilemap element corrupted%s", name, end);
        return false;
    }
    // The tile set is needed to turn a point into a cell, so a map without one cannot be asked
    // about pixels.
    const CBackground* t = Background_Get(e->tilesetIndex);
    if (t == nullptr) {
        Error_Report("%s() - could not find tileset for this map%s", name, end);
        return false;
    }
    out->tilemap = e;
    out->cell = Tilemap_CellAtPixel(*e, *t, ReadFloat(args, pointArg), ReadFloat(args, pointArg + 1));
    return true;
}

// Gives a pointer into the map's own array, so the same function serves reading and writing. It
// relies on FindAtPixel having returned true.
uint32_t* CellUnder(const AtPixel& at) {
    const RoomLayerElement& e = *at.tilemap;
    // The clamp keeps the index within the array: on a map 20 cells wide, column 20 would become
    // 19. std::clamp needs its upper bound to be no lower than 0, so both sizes must be at least
    // 1. Maps made with a size of 0 have no cells and are turned away earlier.
    const int32_t cx = std::clamp(at.cell.column, 0, e.cellsWide - 1);
    const int32_t cy = std::clamp(at.cell.row, 0, e.cellsHigh - 1);
    return &e.cells[size_t(cy) * size_t(e.cellsWide) + size_t(cx)];
}

QN_BUILTIN_HANDLER(F_TilemapGetAtPixel) {
    if (!TilemapCountIs(result, argc, 3, "tilemap_get_at_pixel() - wrong number of arguments")) return;
    AtPixel at;
    // The order of the two tests matters, since the cell is filled in just when FindAtPixel
    // returns true. A point off the map leaves -1 without a message.
    if (!FindAtPixel(args, 1, "tilemap_get_at_pixel", "", &at) || !at.cell.inside) return;
    SetReal(result, *CellUnder(at));
}

QN_BUILTIN_HANDLER(F_TilemapSetAtPixel) {
    if (!TilemapCountIs(result, argc, 4, "tilemap_set_at_pixel() - wrong number of arguments")) return;
    AtPixel at;
    if (!FindAtPixel(args, 2, "tilemap_set_at_pixel", "\n", &at)) return;
    // A point off the map gives false, whereas a missing map, missing cells, a missing tile set or
    // a bad index leave -1.
    if (!at.cell.inside) return SetBool(result, false);
    const uint32_t word = uint32_t(ReadInt32(args, 1));
    // FindAtPixel has already made sure that the tile set exists, so the index is checked against
    // a real tile count here.
    if (!IndexFits(*at.tilemap, word))
        return DebugConsole->Printf("%s", "tilemap_set_at_pixel() - tile index outside tile set count\n");
    *CellUnder(at) = word;
    SetBool(result, true);
}

QN_BUILTIN_HANDLER(F_TilemapGetCellXAtPixel) {
    if (!TilemapCountIs(result, argc, 3, "tilemap_get_cell_x_at_pixel() - wrong number of arguments")) return;
    AtPixel at;
    // The column is returned as worked out, without the clamp that CellUnder applies.
    if (FindAtPixel(args, 1, "tilemap_get_cell_x_at_pixel", "", &at) && at.cell.inside)
        SetReal(result, at.cell.column);
}
QN_BUILTIN_HANDLER(F_TilemapGetCellYAtPixel) {
    if (!TilemapCountIs(result, argc, 3, "tilemap_get_cell_y_at_pixel() - wrong number of arguments")) return;
    AtPixel at;
    // Works as the column getter does, with the row as the answer.
    if (FindAtPixel(args, 1, "tilemap_get_cell_y_at_pixel", "", &at) && at.cell.inside) SetReal(result, at.cell.row);
}

QN_BUILTIN_HANDLER(F_TilemapClear) {
    if (!TilemapCountIs(result, argc, 2, "tilemap_clear() - wrong number of arguments")) return;
    RoomLayerElement* e = FindTilemap(args, OnLayer::Required);
    if (e == nullptr) return;
    if (e->cells == nullptr) return Error_Report("tilemap_clear() - tilemap element corrupted");
    // The tile data is read once and written to all the cells, from the first row to the last. The
    // result stays at -1.
    std::fill_n(e->cells, size_t(e->cellsWide) * size_t(e->cellsHigh), uint32_t(ReadInt32(args, 1)));
}

// ---- drawing ----

QN_BUILTIN_HANDLER(F_DrawTilemap) {
    if (!TilemapCountIs(result, argc, 3, "draw_tilemap() - wrong number of arguments")) return;
    RoomLayerElement* e = FindTilemap(args, OnLayer::Any);
    if (e == nullptr) return NotFound("draw_tilemap");
    if (e->cells == nullptr) return Error_Report("draw_tilemap() - tilemap element corrupted");
    // The map is drawn at the position given in arguments 1 and 2, so its own x and y need not be
    // changed to draw it elsewhere. The depth comes from the caller or from the forced depth.
    Tilemap_Draw(CurrentCull(), nullptr, *e, ReadFloat(args, 1), ReadFloat(args, 2), TileDrawDepth(self));
}

QN_BUILTIN_HANDLER(F_DrawTile) {
    if (!TilemapCountIs(result, argc, 5, "draw_tile() - wrong number of arguments")) return;
    // Argument 0 is a tile set here and not a tile map, so it is looked up as a background and no
    // room is involved.
    const CBackground* t = Background_Get(ReadInt32(args, 0));
    if (t == nullptr) return DebugConsole->Printf("%s", "draw_tile() - couldn't find specified tilemap\n");
    const uint32_t word = uint32_t(ReadInt32(args, 1));
    // No tile map takes part, so its mask and the global mask are left out of this test. With 10
    // tiles the indices 0 to 9 pass, and a count below 0 is treated as 0.
    if ((word & TILE_INDEX_MASK) >= uint32_t(std::max(t->tileCount, 0)))
        return DebugConsole->Printf("%s", "draw_tile() - tile index outside tile set count\n");
    // Argument 2 is the animation frame and arguments 3 and 4 are the position. The word is passed
    // whole so that its flip, mirror and rotate bits reach the drawing code.
    Tile_DrawSingle(CurrentCull(), *t, word, ReadInt32(args, 2), ReadFloat(args, 3), ReadFloat(args, 4),
                    TileDrawDepth(self));
}

// ---- masks and frame ----

QN_BUILTIN_HANDLER(F_TilemapSetGlobalMask) {
    if (!TilemapCountIs(result, argc, 1, "tilemap_set_global_mask() - wrong number of arguments")) return;
    // This mask is shared by all tile maps. IndexFits combines it with the map's own mask, so a
    // bit counts there just when both masks have it.
    Tilemap_SetGlobalMask(ZKGetUint32(args, 0));
}
// There is no argument to read, so the count check is left out.
QN_BUILTIN_HANDLER(F_TilemapGetGlobalMask) { SetReal(result, Tilemap_GlobalMask()); }
QN_BUILTIN_HANDLER(F_TilemapSetMask) {
    if (!TilemapCountIs(result, argc, 2, "tilemap_set_mask() - wrong number of arguments")) return;
    RoomLayerElement* e = FindTilemap(args, OnLayer::Any);
    if (e == nullptr) return NotFound("tilemap_set_mask");
    // The mask is a field of this one map. Setting it does not alter the stored cells, so a later,
    // wider mask uncovers their bits again.
    e->tileMask = ZKGetUint32(args, 1);
}
QN_BUILTIN_HANDLER(F_TilemapGetMask) {
    if (!TilemapCountIs(result, argc, 1, "tilemap_get_mask() - wrong number of arguments")) return;
    RoomLayerElement* e = FindTilemap(args, OnLayer::Any);
    if (e == nullptr) return NotFound("tilemap_get_mask");
    // Gives back the map's own mask, not its combination with the global one.
    SetReal(result, e->tileMask);
}
QN_BUILTIN_HANDLER(F_TilemapGetFrame) {
    if (!TilemapCountIs(result, argc, 1, "tilemap_get_frame() - wrong number of arguments")) return;
    RoomLayerElement* e = FindTilemap(args, OnLayer::Any);
    if (e == nullptr) return NotFound("tilemap_get_frame");
    // The frame is read from the map as it stands; this call does not move it on.
    SetReal(result, e->animationFrame);
}

// ---- tilesets ----

// A tileset is a background; false (with the report) when the index names none.
bool TilesetExists(int32_t index) {
    // The texture and UV handlers ask this first, so that the page entry is fetched just for a
    // background that exists.
    if (Background_Exists(index)) return true;
    Error_Report("Trying to get texture from non-existing background.");
    return false;
}
QN_BUILTIN_HANDLER(F_TilesetGetTexture) {
    const int32_t index = ReadInt32(args, 0);
    // Unlike the tile map built-ins, this handler does not store -1 first; when the tile set is
    // missing it leaves the result as it was on entry.
    if (!TilesetExists(index)) return;
    // The page entry is handed to the script as a pointer value, which is the form the texture
    // built-ins take as a handle.
    SetPtr(result, reinterpret_cast<void*>(Background_GetTPageItem(index)));
}
QN_BUILTIN_HANDLER(F_TilesetGetUVs) {
    const int32_t index = ReadInt32(args, 0);
    if (!TilesetExists(index)) return;
    // Eight values are asked for, and the same number has to be given to the array call below.
    double uvs[8];
    TextureHandle_GetUVs(Background_GetTPageItem(index), uvs);
    // Whatever the result held before is released before the new array is put in its place. Left
    // out, an old value that owns memory could be lost.
    ReleaseResult(result);
    RValue_CreateRealArray(result, 8, uvs);
}
QN_BUILTIN_HANDLER(F_TilesetGetName) { SetString(result, Background_GetName(ReadInt32(args, 0))); }

// The tile and tile map handlers check their own counts and give their own messages, so they are
// plain rows. The three tileset_* handlers read argument 0 without looking at argc, which is why
// their rows go through Guarded with a count of 1.
constexpr BuiltinRow TILEMAP_ROWS[] = {
    {"layer_tilemap_get_id", F_LayerTilemapGetId, 1, "layer -> real", "the id of a layer's tile map (-1 when none)"},
    {"layer_tilemap_exists", F_LayerTilemapExists, 2, "layer, tilemap -> real",
     "1 when the layer has that tile map, else 0"},
    {"layer_tilemap_create", F_LayerTilemapCreate, 6, "layer, x, y, tileset, width, height -> real",
     "a new tile map of a tile set on a layer, its size in cells; its id"},
    {"layer_tilemap_destroy", F_LayerTilemapDestroy, 1, "tilemap -> none", "removes a tile map from its layer"},
    {"tilemap_tileset", F_TilemapTileset, 2, "tilemap, tileset -> none", "gives a tile map another tile set"},
    {"tilemap_x", F_TilemapX, 2, "tilemap, x -> none", "moves a tile map across"},
    {"tilemap_y", F_TilemapY, 2, "tilemap, y -> none", "moves a tile map down"},
    {"tilemap_set", F_TilemapSet, 4, "tilemap, tiledata, column, row -> bool",
     "sets a cell; false when it is outside the map"},
    {"tilemap_set_at_pixel", F_TilemapSetAtPixel, 4, "tilemap, tiledata, x, y -> bool",
     "sets the cell under a point of the room; false when none is"},
    Guarded<1, F_TilesetGetTexture>("tileset_get_texture", "tileset -> pointer", "the texture of a tile set"),
    Guarded<1, F_TilesetGetUVs>("tileset_get_uvs", "tileset -> array",
        "where a tile set sits on its page, in texture coordinates"),
    Guarded<1, F_TilesetGetName>("tileset_get_name", "tileset -> string", "a tile set's name"),
    {"tilemap_get_tileset", F_TilemapGetTileset, 1, "tilemap -> real", "the tile set of a tile map"},
    {"tilemap_get_tile_width", F_TilemapGetTileWidth, 1, "tilemap -> real", "the width of a tile map's tiles"},
    {"tilemap_get_tile_height", F_TilemapGetTileHeight, 1, "tilemap -> real", "the height of a tile map's tiles"},
    {"tilemap_get_width", F_TilemapGetWidth, 1, "tilemap -> real", "a tile map's width in cells"},
    {"tilemap_get_height", F_TilemapGetHeight, 1, "tilemap -> real", "a tile map's height in cells"},
    {"tilemap_set_width", F_TilemapSetWidth, 1, "tilemap, width -> none", "gives a tile map a width in cells"},
    {"tilemap_set_height", F_TilemapSetHeight, 1, "tilemap, height -> none", "gives a tile map a height in cells"},
    {"tilemap_get_x", F_TilemapGetX, 1, "tilemap -> real", "a tile map's x"},
    {"tilemap_get_y", F_TilemapGetY, 1, "tilemap -> real", "a tile map's y"},
    {"tilemap_get", F_TilemapGet, 3, "tilemap, column, row -> real", "the tile data of a cell"},
    {"tilemap_get_at_pixel", F_TilemapGetAtPixel, 3, "tilemap, x, y -> real",
     "the tile data of the cell under a point of the room"},
    {"tilemap_get_cell_x_at_pixel", F_TilemapGetCellXAtPixel, 3, "tilemap, x, y -> real",
     "the column under a point of the room (-1 outside the map)"},
    {"tilemap_get_cell_y_at_pixel", F_TilemapGetCellYAtPixel, 3, "tilemap, x, y -> real",
     "the row under a point of the room (-1 outside the map)"},
    {"tilemap_clear", F_TilemapClear, 2, "tilemap, tiledata -> none", "sets every cell of a tile map"},
    {"draw_tilemap", F_DrawTilemap, 3, "tilemap, x, y -> none", "draws a tile map at a place"},
    {"draw_tile", F_DrawTile, 5, "tileset, tiledata, frame, x, y -> none", "draws one tile of a tile set at a place"},
    {"tilemap_set_global_mask", F_TilemapSetGlobalMask, 1, "mask -> none",
     "sets which bits of every tile's data count"},
    {"tilemap_get_global_mask", F_TilemapGetGlobalMask, 0, "-> real", "which bits of every tile's data count"},
    {"tilemap_set_mask", F_TilemapSetMask, 2, "tilemap, mask -> none", "sets which bits of a tile map's data count"},
    {"tilemap_get_mask", F_TilemapGetMask, 1, "tilemap -> real", "which bits of a tile map's data count"},
    {"tilemap_get_frame", F_TilemapGetFrame, 1, "tilemap -> real", "the frame a tile map's animated tiles are at"},
    {"tile_set_empty", F_TileSetEmpty, 1, "tiledata -> real", "the tile data made empty"},
    {"tile_set_index", F_TileSetIndex, 2, "tiledata, index -> real", "the tile data showing another tile of its set"},
    {"tile_set_flip", F_TileSetFlip, 2, "tiledata, flip -> real", "the tile data flipped top to bottom or not"},
    {"tile_set_mirror", F_TileSetMirror, 2, "tiledata, mirror -> real", "the tile data mirrored left to right or not"},
    {"tile_set_rotate", F_TileSetRotate, 2, "tiledata, rotate -> real", "the tile data turned a quarter or not"},
    {"tile_get_empty", F_TileGetEmpty, 1, "tiledata -> real", "1 when the tile data shows no tile, else 0"},
    {"tile_get_index", F_TileGetIndex, 1, "tiledata -> real", "the tile of its set the tile data shows"},
    {"tile_get_flip", F_TileGetFlip, 1, "tiledata -> real", "1 when the tile data is flipped, else 0"},
    {"tile_get_mirror", F_TileGetMirror, 1, "tiledata -> real", "1 when the tile data is mirrored, else 0"},
    {"tile_get_rotate", F_TileGetRotate, 1, "tiledata -> real", "1 when the tile data is turned, else 0"},
};

}  // namespace

// The whole table is registered without a condition, unlike the layer rows of the particle
// built-ins, which depend on the game header.
void Tilemap_RegisterBuiltins() { RegisterBuiltins(TILEMAP_ROWS); }
