// The surface, texture and screen-save built-ins. A missing surface is a script error; a texture
// handle that names no page answers neutrally (width 1, the default coordinates, no effect).
#include "runner/rooms/drawing/Function_Surface.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "runner/graphics/state/Device_StateManager.h"
#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/Display_View.h"
#include "runner/graphics/state/Draw_State.h"
#include "runner/graphics/textures/Draw_TextureSeam.h"
#include "runner/graphics/images/Image_Png.h"
#include "runner/graphics/state/RenderState_Manager.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/input/Window_Main.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/rooms/drawing/Draw_Room.h"
#include "runner/rooms/Room_Class.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/support/Debug_Messages.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Convert.h"

namespace {
using namespace qn::builtin;

// Surfaces draw untinted; the alpha comes from the draw state.
constexpr uint32_t PLAIN_COLOUR = 0xFFFFFF;
// The largest side surface_resize accepts; 8192 itself still passes, since the test there is
// "greater than".
constexpr int32_t SURFACE_SIZE_LIMIT = 8192;

// The surface id argument; false, with the script error, when it names no surface.
bool SurfaceArg(const RValue* args, int i, int32_t* id) {
    *id = ReadInt32(args, i);
    // The id has been written by now whether or not it names a surface, so callers must go by the
    // returned value and not by the id.
    if (Surface_Exists(*id)) return true;
    Error_Report("Trying to use non-existing surface.");
    return false;
}

// ---- drawing ----

QN_BUILTIN_HANDLER(F_DrawSurface) {
    // Left unset on purpose: SurfaceArg writes it before anything reads it. When that returns
    // false the error has been reported and the handler ends without drawing, a pattern the
    // handlers below share.
    int32_t id;
    if (SurfaceArg(args, 0, &id)) Surface_DrawSimple(id, ReadFloat(args, 1), ReadFloat(args, 2));
}

// The colour is read as a signed number and viewed as unsigned, which keeps its bits. The alpha
// comes from the script alone; the draw state's alpha is not mixed in here.
QN_BUILTIN_HANDLER(F_DrawSurfaceExt) {
    int32_t id;
    if (SurfaceArg(args, 0, &id))
        Surface_DrawExt(id, ReadFloat(args, 1), ReadFloat(args, 2), ReadFloat(args, 3), ReadFloat(args, 4),
                        ReadFloat(args, 5), uint32_t(ReadInt32(args, 6)), ReadFloat(args, 7));
}

// Arguments 1 to 9 are the part, the place, the scales and the angle, 10 to 13 the four corner
// colours and 14 the alpha. They are passed in the script's own order, so a change to the
// signature must be made in both places.
QN_BUILTIN_HANDLER(F_DrawSurfaceGeneral) {
    int32_t id;
    if (SurfaceArg(args, 0, &id))
        Surface_DrawGeneral(id, ReadFloat(args, 1), ReadFloat(args, 2), ReadFloat(args, 3), ReadFloat(args, 4),
                            ReadFloat(args, 5), ReadFloat(args, 6), ReadFloat(args, 7), ReadFloat(args, 8),
                            ReadFloat(args, 9), uint32_t(ReadInt32(args, 10)), uint32_t(ReadInt32(args, 11)),
                            uint32_t(ReadInt32(args, 12)), uint32_t(ReadInt32(args, 13)), ReadFloat(args, 14));
}

// The id goes on without SurfaceArg, here and in the _ext form, so what happens for a missing
// surface is settled in Surface_DrawPart. The scale is fixed at 1 and the alpha is the draw
// state's.
QN_BUILTIN_HANDLER(F_DrawSurfacePart) {
    Surface_DrawPart(ReadInt32(args, 0), ReadFloat(args, 1), ReadFloat(args, 2), ReadFloat(args, 3), ReadFloat(args, 4),
                     ReadFloat(args, 5), ReadFloat(args, 6), 1, 1, PLAIN_COLOUR, Draw_GetAlpha());
}

QN_BUILTIN_HANDLER(F_DrawSurfacePartExt) {
    Surface_DrawPart(ReadInt32(args, 0), ReadFloat(args, 1), ReadFloat(args, 2), ReadFloat(args, 3), ReadFloat(args, 4),
                     ReadFloat(args, 5), ReadFloat(args, 6), ReadFloat(args, 7), ReadFloat(args, 8),
                     uint32_t(ReadInt32(args, 9)), ReadFloat(args, 10));
}

// Width and height are sizes to reach, not factors: a surface 64 wide drawn with width 128 appears
// at twice its width.
QN_BUILTIN_HANDLER(F_DrawSurfaceStretched) {
    int32_t id;
    if (SurfaceArg(args, 0, &id))
        Surface_DrawStretched(id, ReadFloat(args, 1), ReadFloat(args, 2), ReadFloat(args, 3), ReadFloat(args, 4), PLAIN_COLOUR,
                              Draw_GetAlpha());
}

QN_BUILTIN_HANDLER(F_DrawSurfaceStretchedExt) {
    int32_t id;
    if (SurfaceArg(args, 0, &id))
        Surface_DrawStretched(id, ReadFloat(args, 1), ReadFloat(args, 2), ReadFloat(args, 3), ReadFloat(args, 4),
                              uint32_t(ReadInt32(args, 5)), ReadFloat(args, 6));
}

// Outside a room there is nothing to tile over: nothing is drawn and nothing reported.
void DrawTiled(const RValue* args, float xScale, float yScale, uint32_t colour, float alpha) {
    // The room is tested before the surface id. The other way round, a bad id would raise an error
    // even where there is no room to draw in.
    const CRoom* room = Room_Current();
    if (room == nullptr) return;
    int32_t id;
    if (!SurfaceArg(args, 0, &id)) return;
    // The tiling is bounded by the room's rectangle from (0, 0) to its width and height, not by
    // the view, so the cost grows with the size of the room.
    Surface_DrawTiled(id, ReadFloat(args, 1), ReadFloat(args, 2), xScale, yScale, true, true, 0, 0, float(room->width),
                      float(room->height), colour, alpha);
}

QN_BUILTIN_HANDLER(F_DrawSurfaceTiled) { DrawTiled(args, 1, 1, PLAIN_COLOUR, Draw_GetAlpha()); }
// Only arguments 3 to 6 are read here. DrawTiled takes the surface and the position from args 0 to
// 2 itself, which both forms have in common.
QN_BUILTIN_HANDLER(F_DrawSurfaceTiledExt) {
    DrawTiled(args, ReadFloat(args, 3), ReadFloat(args, 4), uint32_t(ReadInt32(args, 5)), ReadFloat(args, 6));
}

// ---- surfaces ----

// A side read as a real: NaN and values outside int32 are refused like non-positive ones.
bool ReadSide(const RValue* args, int i, int32_t* out) {
    const double d = ReadReal(args, i);
    // Written as !(d >= 1) because NaN fails every comparison and would slip past d < 1. The upper
    // bound must come before the cast, since converting a double outside int32's range is
    // undefined. So 0.5 is refused, while 2.9 passes and becomes 2.
    if (!(d >= 1) || d >= 2147483648.0) return false;
    *out = int32_t(d);
    return *out >= 1;
}

QN_BUILTIN_HANDLER(F_SurfaceCreate) {
    // The failure answer is set first, so the early return below leaves -1 in the result; a
    // created surface's id replaces it at the end.
    SetReal(result, -1);
    int32_t w, h;
    if (!ReadSide(args, 0, &w) || !ReadSide(args, 1, &h))
        return Error_Report("Can't create a surface with either a width or height with a value less than or equal to zero");
    const int32_t id = Surface_Create(w, h, -1);
    SetReal(result, id);
    Debug_QueueMessage(DEBUG_MESSAGE_SURFACE, "Create %ix%i surface (id %i)", w, h, id);
}

// None of the three arguments is read. The -1 is in place before the report, so it is the answer
// whatever the error leads to.
QN_BUILTIN_HANDLER(F_SurfaceCreateExt) {
    SetReal(result, -1);
    Error_Report("surface_create_ext() not supported");
}

QN_BUILTIN_HANDLER(F_SurfaceResize) {
    const int32_t id = ReadInt32(args, 0);
    int32_t w, h;
    if (!ReadSide(args, 1, &w) || !ReadSide(args, 2, &h) || w > SURFACE_SIZE_LIMIT || h > SURFACE_SIZE_LIMIT)
        return Error_Report("Invalid surface dimensions");
    // The application surface takes a new size by request instead of through Surface_Resize. The 1
    // means that the request was made; its outcome is not looked at here. The second test keeps
    // the "none" marker from matching when there is no application surface.
    if (id == AppSurface_GetId() && id != APP_SURFACE_NONE) {
        AppSurface_RequestResize(w, h);
        return SetReal(result, 1);
    }
    // Comes after the application surface's case, so a request for that one is accepted without
    // asking whether it exists at this moment.
    if (!Surface_Exists(id)) return Error_Report("Surface does not exist");
    // A failed resize ends here with no result set, no error reported and no log line.
    if (!Surface_Resize(id, w, h)) return;
    SetReal(result, 1);
    Debug_QueueMessage(DEBUG_MESSAGE_SURFACE, "Resize surface to %ix%i (id %i)", w, h, id);
}

QN_BUILTIN_HANDLER(F_SurfaceFree) {
    const int32_t id = ReadInt32(args, 0);
    // Negative ids are ignored quietly, so freeing a variable that still holds the -1 of a failed
    // surface_create is not an error.
    if (id < 0) return;
    // A surface on the target stack must outlive its place there, since surface_reset_target goes
    // back to the target below and would find it gone.
    if (Surface_IsInUse(id))
        return Error_Report("Surface in use via surface_set_target(). It can not be freed until it has been removed from the surface stack.");
    Surface_Free(id, false);
    Debug_QueueMessage(DEBUG_MESSAGE_SURFACE, "Free surface (id %i)", id);
}

// Asks without SurfaceArg, because a missing surface is a normal answer here and not an error. The
// width and height getters below likewise report nothing themselves.
QN_BUILTIN_HANDLER(F_SurfaceExists) { SetTruth(result, Surface_Exists(ReadInt32(args, 0))); }
QN_BUILTIN_HANDLER(F_SurfaceGetWidth) { SetReal(result, Surface_GetWidth(ReadInt32(args, 0))); }
QN_BUILTIN_HANDLER(F_SurfaceGetHeight) { SetReal(result, Surface_GetHeight(ReadInt32(args, 0))); }
QN_BUILTIN_HANDLER(F_SurfaceGetTexture) {
    // The pointer given to the script carries a page index and not an address: page 5 becomes the
    // pointer value 5. HandlePage undoes this further down, so such a value must not be
    // dereferenced.
    SetPtr(result, reinterpret_cast<void*>(intptr_t(Surface_GetPage(ReadInt32(args, 0)))));
}
// The same call as the _ext form with slot 0. The target stays set until surface_reset_target, so
// scripts must pair the two.
QN_BUILTIN_HANDLER(F_SurfaceSetTarget) { SetTruth(result, Surface_SetTarget(0, ReadInt32(args, 0))); }
QN_BUILTIN_HANDLER(F_SurfaceSetTargetExt) { SetTruth(result, Surface_SetTarget(ReadInt32(args, 0), ReadInt32(args, 1))); }
QN_BUILTIN_HANDLER(F_SurfaceResetTarget) { SetTruth(result, Surface_ResetTarget()); }
// The application surface's id handed to game code (the target while the room is drawn).
double AnswerSurfaceTarget(int32_t id) {
    // Records that game code has been handed the application surface's id. The "none" marker is
    // left out, so a target that merely equals it does not count. Both target getters go through
    // this function to keep the record complete.
    if (id == Surface_GetApplicationSurface() && id != APP_SURFACE_NONE) Surface_NoteApplicationNamed();
    return id;
}
QN_BUILTIN_HANDLER(F_SurfaceGetTarget) { SetReal(result, AnswerSurfaceTarget(Surface_GetTarget())); }
QN_BUILTIN_HANDLER(F_SurfaceGetTargetExt) { SetReal(result, AnswerSurfaceTarget(Surface_GetTargetExt(ReadInt32(args, 0)))); }
QN_BUILTIN_HANDLER(F_SurfaceDepthDisable) { Surface_SetDepthDisabled(ReadBool(args, 0)); }
QN_BUILTIN_HANDLER(F_SurfaceGetDepthDisable) { SetTruth(result, Surface_DepthDisabled()); }

// The pixel word: R in the low byte, alpha in the high one.
bool ReadSurfacePixel(const RValue* args, uint32_t* word) {
    int32_t id;
    // On false the word is left unwritten, and the two handlers below then set no result.
    if (!SurfaceArg(args, 0, &id)) return false;
    *word = 0;
    DeviceTexture* texture = Surface_GetTexture(id);
    // A surface that exists but has no texture counts as read: the word stays 0, and so does the
    // script's answer.
    if (texture == nullptr) return true;
    // Drawing still gathered in the vertex builder has not reached the texture yet. Without the
    // flush the pixel would show the surface as it was before those draws.
    VertexBuilder_Flush();
    const std::vector<uint32_t> pixel = DeviceTexture_ReadPixels(texture, ReadInt32(args, 1), ReadInt32(args, 2), 1, 1);
    // Anything but exactly one pixel keeps the 0 set above, so a read that brings nothing back is
    // answered and not reported.
    if (pixel.size() == 1) *word = pixel[0];
    return true;
}

QN_BUILTIN_HANDLER(F_SurfaceGetPixelExt) {
    uint32_t word;
    // Passed on as a double from an unsigned word, so a high alpha does not turn the answer
    // negative: 0xFFFFFFFF gives 4294967295.
    if (ReadSurfacePixel(args, &word)) SetReal(result, double(word));
}
QN_BUILTIN_HANDLER(F_SurfaceGetPixel) {
    uint32_t word;
    // The mask drops the alpha byte: 0x80FF4020 is answered as 0xFF4020.
    if (ReadSurfacePixel(args, &word)) SetReal(result, double(word & 0xFFFFFFu));
}

void CopyRegion(int32_t dest, int32_t x, int32_t y, int32_t source, int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
    DeviceTexture* to = Surface_GetTexture(dest);
    DeviceTexture* from = Surface_GetTexture(source);
    // Setting the target is the last of the three tests. An early return therefore leaves nothing
    // on the surface stack, and once past this line the reset at the end is reached.
    if (to == nullptr || from == nullptr || !Surface_SetTarget(0, dest)) return;
    RenderState().PushState();
    RenderState().SetRenderState(1, 0);  // depth testing off for the copy
    DeviceTexture_CopyRegion(to, x, y, from, sx, sy, sw, sh);
    // Anything the copy has queued must be drawn now, while depth testing is off and the
    // destination is the target. After the two lines below, it would go to the previous target
    // under the restored state.
    VertexBuilder_Flush();
    RenderState().PopState();
    Surface_ResetTarget();
}

QN_BUILTIN_HANDLER(F_SurfaceCopy) {
    int32_t dest, source;
    // Both ids are checked before any drawing. The test stops at the first bad one, so a single
    // call reports at most one missing surface.
    if (!SurfaceArg(args, 0, &dest) || !SurfaceArg(args, 3, &source)) return;
    CopyRegion(dest, ReadInt32(args, 1), ReadInt32(args, 2), source, 0, 0, Surface_GetWidth(source),
               Surface_GetHeight(source));
}

QN_BUILTIN_HANDLER(F_SurfaceCopyPart) {
    int32_t dest, source;
    // The part's position and size go to CopyRegion as the script gave them; no clipping to either
    // surface is done at this level.
    if (!SurfaceArg(args, 0, &dest) || !SurfaceArg(args, 3, &source)) return;
    CopyRegion(dest, ReadInt32(args, 1), ReadInt32(args, 2), source, ReadInt32(args, 4), ReadInt32(args, 5),
               ReadInt32(args, 6), ReadInt32(args, 7));
}

void SaveRect(int32_t id, const char* file, int32_t x, int32_t y, int32_t w, int32_t h) {
    // The grabbed pixels belong to this pointer and are freed when the function ends, after the
    // file has been written. If nothing could be grabbed, no file is written and no error is
    // reported.
    const std::unique_ptr<SurfacePixels> grab = Surface_GrabBitmap(id, x, y, w, h);
    if (grab != nullptr) write_png_file(file, grab->pixels.get(), grab->width, grab->height);
}

QN_BUILTIN_HANDLER(F_SurfaceSave) {
    int32_t id;
    // Saves from (0, 0) over the surface's own size, so the whole of it is written. The _part form
    // below differs only in taking the rectangle from the script.
    if (SurfaceArg(args, 0, &id)) SaveRect(id, ReadString(args, 1), 0, 0, Surface_GetWidth(id), Surface_GetHeight(id));
}

QN_BUILTIN_HANDLER(F_SurfaceSavePart) {
    int32_t id;
    if (SurfaceArg(args, 0, &id))
        SaveRect(id, ReadString(args, 1), ReadInt32(args, 2), ReadInt32(args, 3), ReadInt32(args, 4), ReadInt32(args, 5));
}

// ---- screenshots ----

// The back buffer's rectangle with every alpha byte made opaque.
void SaveScreen(const char* file, int32_t x, int32_t y, int32_t w, int32_t h) {
    // Both screen savers rely on this test, since clipping may leave them an empty or negative
    // size. It also keeps a negative side from becoming a huge number in the size_t product below.
    if (w <= 0 || h <= 0) return;
    VertexBuilder_Flush();
    std::vector<uint32_t> pixels = Display_ReadPixels(x, y, w, h);
    // The PNG writer is told w and h but not the length of the buffer, so a short read must stop
    // here, or it would run past the end.
    if (pixels.size() != size_t(w) * size_t(h)) return;
    // Whatever alpha drawing has left in the back buffer would make the picture partly
    // see-through: 0x40102030 becomes 0xFF102030, with the colour unchanged.
    for (uint32_t& p : pixels) p |= 0xFF000000u;
    write_png_file(file, pixels.data(), w, h);
}

void ClientSize(int32_t* w, int32_t* h) {
    *w = *h = 0;
    // Without a window the size stays 0 by 0. The clipping in screen_save_part then leaves
    // nothing, and no file is written.
    if (const window::Window* win = Window_Get()) win->ClientSize(w, h);
}

QN_BUILTIN_HANDLER(F_ScreenSave) {
    float rect[4];
    AppSurface_GetDrawRect(rect);
    // The rectangle holds corners, not sizes. Each corner is cut to a whole pixel before
    // subtracting: from 100 to 740 gives a width of 640. Window borders outside the draw rectangle
    // are not saved.
    const int32_t left = int32_t(rect[0]), top = int32_t(rect[1]);
    SaveScreen(ReadString(args, 0), left, top, int32_t(rect[2]) - left, int32_t(rect[3]) - top);
}

QN_BUILTIN_HANDLER(F_ScreenSavePart) {
    int32_t x = ReadInt32(args, 1), y = ReadInt32(args, 2), w = ReadInt32(args, 3), h = ReadInt32(args, 4);
    int32_t cw, ch;
    ClientSize(&cw, &ch);
    // Cuts off what hangs over the left edge: x -10 with w 100 becomes x 0 with w 90. The width
    // must change first, while x still holds the overhang.
    if (x < 0) w += x, x = 0;
    if (y < 0) h += y, y = 0;
    // Then cuts the far side: with a client width of 640, x 600 and w 100 leave 40. A start beyond
    // the edge gives a negative size, which SaveScreen turns away.
    w = std::min(w, cw - x), h = std::min(h, ch - y);
    SaveScreen(ReadString(args, 0), x, y, w, h);
}

// ---- textures ----

// A handle as a page index: -1 when it is not one (an entry's address, a value out of range).
int32_t HandlePage(intptr_t handle) { return handle >= 0 && handle < Texture_Count() ? int32_t(handle) : -1; }

QN_BUILTIN_HANDLER(F_TextureGetWidth) {
    const int32_t page = HandlePage(ZKGetPtrOrInt(args, 0));
    // A page index is answered from its page. A handle that is an entry's address gets 1 here; its
    // place on the page comes from texture_get_uvs instead.
    SetReal(result, page >= 0 ? Texture_GetUVWidth(page) : 1.0f);
}
QN_BUILTIN_HANDLER(F_TextureGetHeight) {
    const int32_t page = HandlePage(ZKGetPtrOrInt(args, 0));
    SetReal(result, page >= 0 ? Texture_GetUVHeight(page) : 1.0f);
}
QN_BUILTIN_HANDLER(F_TexturePreload) {
    const int32_t page = HandlePage(ZKGetPtrOrInt(args, 0));
    // Indexes outside the texture list are dropped here without an error, so a stale or foreign
    // handle has no effect.
    if (page >= 0) Texture_Preload(page);
}
QN_BUILTIN_HANDLER(F_TextureSetPriority) {
    const int32_t page = HandlePage(ZKGetPtrOrInt(args, 0));
    if (page >= 0) Texture_SetPriority(page, ReadInt32(args, 1));
}

QN_BUILTIN_HANDLER(F_TextureGlobalScale) {
    const double d = ReadReal(args, 0);
    // The range is tested before the cast, and 0 stands for whatever fell outside it, NaN
    // included. The upper bound is 2 to the power 30, the largest power of two an int32 can hold.
    const int32_t scale = d >= 1 && d <= 1073741824.0 ? int32_t(d) : 0;
    // Comparing with d refuses fractions, as 2.5 is cut to 2. A power of two has a single bit set,
    // so 8 & 7 is 0 and passes, while 6 & 5 is 4 and is refused.
    if (scale < 1 || double(scale) != d || (scale & (scale - 1)) != 0)
        return Error_Report("texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
    Texture_SetGlobalScale(scale);
}

QN_BUILTIN_HANDLER(F_TextureGetUVs) {
    // Needs no starting values: the call below fills all eight numbers before it looks at the
    // handle, so an unknown handle still gives a full array.
    double uvs[8];
    TextureHandle_GetUVs(ZKGetPtrOrInt(args, 0), uvs);
    ReleaseResult(result);
    RValue_CreateRealArray(result, 8, uvs);
}

constexpr BuiltinRow SURFACE_SCREEN_ROWS[] = {
    Guarded<1, F_ScreenSave>("screen_save", "filename -> none", "writes what the window shows to a PNG file"),
    Guarded<5, F_ScreenSavePart>("screen_save_part", "filename, x, y, width, height -> none",
        "writes part of what the window shows to a PNG file"),
};

constexpr BuiltinRow SURFACE_TEXTURE_ROWS[] = {
    Guarded<1, F_TextureGetWidth>("texture_get_width", "texture -> real",
        "how much of its page's width a texture covers, 0 to 1"),
    Guarded<1, F_TextureGetHeight>("texture_get_height", "texture -> real",
        "how much of its page's height a texture covers, 0 to 1"),
    Guarded<1, F_TexturePreload>("texture_preload", "texture -> none", "puts a texture's page into video memory"),
    Guarded<2, F_TextureSetPriority>("texture_set_priority", "texture, priority -> none",
        "sets how much a texture's page is kept in video memory"),
    Guarded<1, F_TextureGlobalScale>("texture_global_scale", "scale -> none",
        "sets the power of two images loaded later are shrunk by"),
    Guarded<1, F_TextureGetUVs>("texture_get_uvs", "texture -> array",
        "where a texture sits on its page: its corners in texture coordinates, trims and scale"),
};

// The count given to Guarded covers arguments the handler ignores as well: surface_create_ext
// takes 3 and reads none. The order of the signature text is the order of the args indexes in the
// handlers.
constexpr BuiltinRow SURFACE_ROWS[] = {
    Guarded<2, F_SurfaceCreate>("surface_create", "width, height -> real", "a new surface to draw on, cleared; its id"),
    Guarded<3, F_SurfaceCreateExt>("surface_create_ext", "name, width, height -> real",
        "reports that it is not supported (answers -1)"),
    Guarded<3, F_SurfaceResize>("surface_resize", "surface, width, height -> none",
        "gives a surface a new size, losing what is drawn on it"),
    Guarded<1, F_SurfaceFree>("surface_free", "surface -> none", "frees a surface"),
    Guarded<1, F_SurfaceExists>("surface_exists", "surface -> real", "1 when a surface has that id, else 0"),
    Guarded<1, F_SurfaceGetWidth>("surface_get_width", "surface -> real",
        "a surface's width (-1 when no such surface)"),
    Guarded<1, F_SurfaceGetHeight>("surface_get_height", "surface -> real",
        "a surface's height (-1 when no such surface)"),
    Guarded<1, F_SurfaceGetTexture>("surface_get_texture", "surface -> pointer", "a surface's texture, to draw with"),
    Guarded<0, F_SurfaceGetTarget>("surface_get_target", "-> real", "the surface drawn to (-1: the screen)"),
    Guarded<1, F_SurfaceSetTarget>("surface_set_target", "surface -> real",
        "draws what follows onto a surface, keeping the target before it; 1 when it did"),
    Guarded<1, F_SurfaceGetTargetExt>("surface_get_target_ext", "slot -> real",
        "the surface drawn to in one of the four output slots (-1: none)"),
    Guarded<2, F_SurfaceSetTargetExt>("surface_set_target_ext", "slot, surface -> real",
        "draws onto a surface in one of the four output slots; 1 when it did"),
    Guarded<0, F_SurfaceResetTarget>("surface_reset_target", "-> real",
        "draws onto the target before surface_set_target again; 1 when it did"),
    Guarded<1, F_SurfaceDepthDisable>("surface_depth_disable", "disable -> none",
        "makes surfaces created later have no depth buffer, or one"),
    Guarded<0, F_SurfaceGetDepthDisable>("surface_get_depth_disable", "-> real",
        "1 when surfaces created now have no depth buffer, else 0"),
    Guarded<3, F_DrawSurface>("draw_surface", "surface, x, y -> none", "draws a surface"),
    Guarded<8, F_DrawSurfaceExt>("draw_surface_ext", "surface, x, y, xscale, yscale, angle, colour, alpha -> none",
        "draws a surface scaled, turned and blended"),
    Guarded<5, F_DrawSurfaceStretched>("draw_surface_stretched", "surface, x, y, width, height -> none",
        "draws a surface stretched to a size"),
    Guarded<7, F_DrawSurfaceStretchedExt>("draw_surface_stretched_ext", "surface, x, y, width, height, colour, alpha -> none",
        "draws a surface stretched to a size and blended"),
    Guarded<7, F_DrawSurfacePart>("draw_surface_part", "surface, left, top, width, height, x, y -> none",
        "draws part of a surface"),
    Guarded<11, F_DrawSurfacePartExt>("draw_surface_part_ext", "surface, left, top, width, height, x, y, xscale, yscale, colour, alpha -> none",
        "draws part of a surface scaled and blended"),
    Guarded<15, F_DrawSurfaceGeneral>("draw_surface_general", "surface, left, top, width, height, x, y, xscale, yscale, angle, colour1, colour2, colour3, colour4, alpha -> none",
        "draws part of a surface scaled, turned and shaded by its corners"),
    Guarded<3, F_DrawSurfaceTiled>("draw_surface_tiled", "surface, x, y -> none",
        "fills the room with copies of a surface, one at (x, y)"),
    Guarded<7, F_DrawSurfaceTiledExt>("draw_surface_tiled_ext", "surface, x, y, xscale, yscale, colour, alpha -> none",
        "fills the room with scaled, blended copies of a surface"),
    Guarded<2, F_SurfaceSave>("surface_save", "surface, filename -> none", "writes a surface to a PNG file"),
    Guarded<6, F_SurfaceSavePart>("surface_save_part", "surface, filename, x, y, width, height -> none",
        "writes part of a surface to a PNG file"),
    Guarded<3, F_SurfaceGetPixel>("surface_getpixel", "surface, x, y -> real", "the colour of a pixel of a surface"),
    Guarded<3, F_SurfaceGetPixelExt>("surface_getpixel_ext", "surface, x, y -> real",
        "the colour and alpha of a pixel of a surface, as one ABGR word"),
    Guarded<4, F_SurfaceCopy>("surface_copy", "destination, x, y, source -> none",
        "copies a surface onto another at (x, y)"),
    Guarded<8, F_SurfaceCopyPart>("surface_copy_part", "destination, x, y, source, left, top, width, height -> none",
        "copies part of a surface onto another at (x, y)"),
};

}  // namespace

// Writes the answer for a whole page first, then replaces it only once the handle has led to an
// entry and its page to a usable texture. Each early return thus leaves complete values. The
// caller must supply room for eight doubles.
void TextureHandle_GetUVs(intptr_t handle, double uvs[8]) {
    const double whole[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    std::copy(whole, whole + 8, uvs);
    const auto& hooks = Draw_TextureHooks();
    // Rules out 0, -1 and page indexes, so that only a value that may be an entry's address
    // reaches the hook. If no hook is installed, the defaults stand.
    const bool maybeEntry = handle != -1 && handle != 0 && HandlePage(handle) < 0;
    const TexturePageEntry* e = maybeEntry && hooks.entryFromHandle ? hooks.entryFromHandle(handle) : nullptr;
    if (e == nullptr) return;
    const TextureRecord* page = Texture_Acquire(TexturePageEntry_Word(e, TPE_PAGE), false, false, false, true);
    // The sizes are divisors below, so a page without a loaded texture or with an empty one keeps
    // the defaults.
    if (page == nullptr || page->texture == nullptr || page->texture->width <= 0 || page->texture->height <= 0) return;
    const float W = float(page->texture->width), H = float(page->texture->height);
    const float sx = TexturePageEntry_Word(e, TPE_SOURCE_X), sy = TexturePageEntry_Word(e, TPE_SOURCE_Y);
    // Pixels on the page become fractions of it: on a page 1024 wide, an entry at x 256 with
    // target width 128 runs from 0.25 to 384 / 1024 = 0.375.
    uvs[0] = sx / W, uvs[1] = sy / H;
    uvs[2] = (sx + float(TexturePageEntry_Word(e, TPE_TARGET_WIDTH))) / W;
    uvs[3] = (sy + float(TexturePageEntry_Word(e, TPE_TARGET_HEIGHT))) / H;
    // These two stay in pixels, unlike the four fractions before them.
    uvs[4] = TexturePageEntry_Word(e, TPE_TARGET_X), uvs[5] = TexturePageEntry_Word(e, TPE_TARGET_Y);
    const double bw = TexturePageEntry_Word(e, TPE_BOUNDING_WIDTH), bh = TexturePageEntry_Word(e, TPE_BOUNDING_HEIGHT);
    // The share of the bounding size that the source covers: 48 of 64 gives 0.75. A bounding size
    // of 0 answers 1 instead of dividing by it.
    uvs[6] = bw != 0 ? double(TexturePageEntry_Word(e, TPE_SOURCE_WIDTH)) / bw : 1;
    uvs[7] = bh != 0 ? double(TexturePageEntry_Word(e, TPE_SOURCE_HEIGHT)) / bh : 1;
}

void Surface_RegisterBuiltins() {
    // Done before the rows are registered, so the camera hooks are in place by the time a script
    // can reach surface_set_target through these tables.
    DrawRoom_InstallSurfaceHooks();
    RegisterBuiltins(SURFACE_SCREEN_ROWS);
    RegisterBuiltins(SURFACE_TEXTURE_ROWS);
    RegisterBuiltins(SURFACE_ROWS);
}
