/*
 * Answers script calls that query, edit, load, copy, save and page sprites. A typical handler
 * reads its arguments by position, looks the sprite up by index, turns away missing sprites or
 * unsuitable kinds, and leaves the real work to the Sprite_ functions. Handlers with a failure
 * answer often write it first, so an early return needs no further step. Calls that share a shape
 * go through one helper, as the field queries, the copy refusals and the residency steps do. The
 * table at the end ties script names to handlers, and the registration function passes it on.
 */
#include "runner/sprites/Function_SpriteResource.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runner/graphics/images/Image_Png.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/sprites/Sprite_Copy.h"
#include "runner/sprites/Sprite_Edit.h"
#include "runner/sprites/Sprite_Frames.h"
#include "runner/sprites/Sprite_Load.h"
#include "runner/sprites/Sprite_Mask.h"
#include "runner/sprites/NineSlice.h"
#include "runner/sprites/Sprite_Main.h"

namespace {

using namespace qn::builtin;

QN_BUILTIN_HANDLER(F_SpriteExists) { SetTruth(result, Sprite_Exists(ReadInt32(args, 0))); }

QN_BUILTIN_HANDLER(F_SpriteGetName) {
    const int32_t index = ReadInt32(args, 0);
    // A missing sprite gives this text as an ordinary string, so a script has to compare text or
    // ask sprite_exists first.
    SetString(result, Sprite_Exists(index) ? Sprite_GetName(index) : "<undefined>");
}

// The field reader runs only once the sprite has been found, so it may use its reference freely. A
// missing sprite answers -1; an origin can be -1 as well, so for the offsets that number alone
// does not prove the sprite missing.
template <typename F>
void Query(RValue* result, const RValue* args, F field) {
    const CSprite* sprite = Sprite_Get(ReadInt32(args, 0));
    SetReal(result, sprite != nullptr ? double(field(*sprite)) : -1.0);
}

// The box edges are read back as whole pixels, truncated towards zero.
#define QN_SPRITE_QUERY(handler, expression) \
    QN_BUILTIN_HANDLER(handler) { Query(result, args, [](const CSprite& s) { return expression; }); }
// Each of these lines makes a whole handler, with the expression read from the sprite that Query
// found. The casts matter for the box edges alone: an edge of 15.75 reads back as 15 and one of
// -1.5 as -1.
QN_SPRITE_QUERY(F_SpriteGetNumber, s.frameCount)
QN_SPRITE_QUERY(F_SpriteGetWidth, s.width)
QN_SPRITE_QUERY(F_SpriteGetHeight, s.height)
QN_SPRITE_QUERY(F_SpriteGetXOffset, s.originX)
QN_SPRITE_QUERY(F_SpriteGetYOffset, s.originY)
QN_SPRITE_QUERY(F_SpriteGetBBoxMode, s.bboxMode)
QN_SPRITE_QUERY(F_SpriteGetBBoxLeft, int32_t(s.bboxLeft))
QN_SPRITE_QUERY(F_SpriteGetBBoxRight, int32_t(s.bboxRight))
QN_SPRITE_QUERY(F_SpriteGetBBoxTop, int32_t(s.bboxTop))
QN_SPRITE_QUERY(F_SpriteGetBBoxBottom, int32_t(s.bboxBottom))
#undef QN_SPRITE_QUERY

QN_BUILTIN_HANDLER(F_SpriteCollisionMask) {
    CSprite* sprite = Sprite_Get(ReadInt32(args, 0));
    // A missing sprite and one without frames both leave silently with nothing changed; only a
    // sprite that has frames but is not a bitmap gets the error.
    if (sprite == nullptr || sprite->frameCount <= 0) return;
    if (sprite->kind != SPRITE_KIND_BITMAP) return Error_Report("sprite_collision_mask: not supported for vector sprites");
    // Script switches count as on only above zero, so 0 and negative numbers are off. The other
    // switches in these handlers follow the same rule.
    const bool separate = ReadInt32(args, 1) > 0;
    const int32_t bboxMode = ReadInt32(args, 2);
    // The order is left, top, right, bottom, as the script passes them; Sprite_SetCollisionMask
    // takes the four as one array, so swapping two here would go unnoticed by the compiler.
    const float rect[4] = {ReadFloat(args, 3), ReadFloat(args, 4), ReadFloat(args, 5), ReadFloat(args, 6)};
    const int32_t kind = ReadInt32(args, 7);
    const int32_t tolerance = ReadInt32(args, 8);
    // Kind 1 is the one value that clears the flag; any other number sets it. The flag is stored
    // before the mask call, so the sprite already carries it while the mask is made.
    sprite->precise = kind != 1;
    Sprite_SetCollisionMask(*sprite, separate, bboxMode, rect, kind, tolerance);
}

// Texture residency is the texture code's; these ask nothing of it.
QN_BUILTIN_HANDLER(F_SpriteSetCacheSize) { SetReal(result, 0); }


// Only the pages the game draws from are resident; there is no sprite cache to size.
QN_BUILTIN_HANDLER(F_SpriteGetTpe) { SetReal(result, 0); }
QN_BUILTIN_HANDLER(F_SpriteFontSetCacheSize) { SetReal(result, 0); }

QN_BUILTIN_HANDLER(F_SpriteSetOffset) {
    const int32_t index = ReadInt32(args, 0);
    CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr) return;
    Sprite_SetOffset(*sprite, ReadInt32(args, 1), ReadInt32(args, 2));
    // Comes after the edit, so that instances are invalidated with the new origin already in
    // place. It works by index, which is why the index is kept beside the pointer here and in the
    // two box setters below.
    Sprite_InvalidateInstances(index);
}

QN_BUILTIN_HANDLER(F_SpriteSetBBoxMode) {
    const int32_t index = ReadInt32(args, 0);
    CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr) return;
    Sprite_SetBBoxMode(*sprite, ReadInt32(args, 1));
    Sprite_InvalidateInstances(index);
}

QN_BUILTIN_HANDLER(F_SpriteSetBBox) {
    const int32_t index = ReadInt32(args, 0);
    CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr) return;
    // The edges go in as floats while the sprite_get_bbox getters truncate, so a fractional edge
    // may not read back as it was set.
    Sprite_SetBBox(*sprite, ReadFloat(args, 1), ReadFloat(args, 2), ReadFloat(args, 3), ReadFloat(args, 4));
    Sprite_InvalidateInstances(index);
}

QN_BUILTIN_HANDLER(F_SpriteSetAlphaFromSprite) {
    CSprite* dest = Sprite_Get(ReadInt32(args, 0));
    const CSprite* source = Sprite_Get(ReadInt32(args, 1));
    // Both sprites must exist before either kind is read; if one is missing the call does nothing
    // and prints nothing.
    if (dest == nullptr || source == nullptr) return;
    // The test is for not being a bitmap, so skeletal sprites are turned away too. The destination
    // is looked at first, so when both are unsuitable the message names the destination.
    if (dest->kind != SPRITE_KIND_BITMAP)
        return Error_Report("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector sprite");
    if (source->kind != SPRITE_KIND_BITMAP)
        return Error_Report(
            "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency from is a vector sprite");
    Sprite_SetAlphaFromSprite(*dest, *source);
}

// Copies the pixels into a bitmap of its own, so the grabbed buffer can be freed when its owner
// goes out of scope. The caller must already have checked that the pixels are not null. The sizes
// are widened before they are multiplied, which keeps a large grab from overflowing 32 bits.
SpriteBitmap GrabbedFrame(SurfacePixels& grabbed) {
    SpriteBitmap frame;
    frame.width = grabbed.width, frame.height = grabbed.height;
    frame.pixels.assign(grabbed.pixels.get(), grabbed.pixels.get() + size_t(grabbed.width) * size_t(grabbed.height));
    return frame;
}

QN_BUILTIN_HANDLER(F_SpriteCreateFromSurface) {
    CSprite empty;
    // The number is the sprite count before the new one is added: with a count of 40 the name is
    // __newsprite40.
    const std::string name = "__newsprite" + std::to_string(Sprite_Count());
    empty.name = name.c_str();
    empty.frameCount = 0;
    const int32_t index = Sprite_Add(empty);
    // The index is answered before the surface is grabbed. If the grab then fails, the script
    // still gets the index of an existing sprite with no frames, not -1.
    SetReal(result, index);
    std::unique_ptr<SurfacePixels> grabbed =
        Surface_GrabBitmap(ReadInt32(args, 0), ReadInt32(args, 1), ReadInt32(args, 2), ReadInt32(args, 3), ReadInt32(args, 4));
    if (grabbed == nullptr || grabbed->pixels == nullptr) return;
    // The sprite is reached through its new index, since the local one only served as the pattern
    // for Sprite_Add. From here the empty slot receives its single frame, with the two switches
    // and then the origin as the last arguments.
    Sprite_SetSingleFrame(*Sprite_Get(index), GrabbedFrame(*grabbed), ReadInt32(args, 5) > 0, ReadInt32(args, 6) > 0,
                          ReadInt32(args, 7), ReadInt32(args, 8));
}

QN_BUILTIN_HANDLER(F_SpriteAddFromSurface) {
    const int32_t index = ReadInt32(args, 0);
    const CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr) return;
    if (sprite->kind != SPRITE_KIND_BITMAP) return Error_Report("sprite_add_from_surface: not supported with vector sprites");
    // A new frame is appended to the sprite's own frame bitmaps, and a sprite that has none offers
    // nothing to append to. The message points the script to sprite_duplicate first.
    if (sprite->frameBitmaps.empty())
        return Error_Report("sprite_add_from_surface() requires the destination sprite to have been duplicated");
    std::unique_ptr<SurfacePixels> grabbed =
        Surface_GrabBitmap(ReadInt32(args, 1), ReadInt32(args, 2), ReadInt32(args, 3), ReadInt32(args, 4), ReadInt32(args, 5));
    // A failed grab leaves the sprite as it was, without a message, because nothing has been
    // changed up to this point.
    if (grabbed == nullptr || grabbed->pixels == nullptr) return;
    // Grabbing draws nothing of the game's, but look the slot up again all the same.
    if (CSprite* target = Sprite_Get(index))
        Sprite_AddFrame(*target, GrabbedFrame(*grabbed), ReadInt32(args, 6) > 0, ReadInt32(args, 7) > 0);
}

QN_BUILTIN_HANDLER(F_SpriteReplace) {
    const int32_t index = ReadInt32(args, 0);
    // Three answers are possible: -1 when the index has no sprite, otherwise 1 or 0 for whether
    // the file replaced its frames.
    if (!Sprite_Exists(index)) return SetReal(result, -1);
    SpriteLoadOptions options;
    const char* name = ReadString(args, 1);
    options.frames = ReadInt32(args, 2);
    options.removeBackground = ReadInt32(args, 3) > 0;
    options.smooth = ReadInt32(args, 4) > 0;
    options.originX = ReadInt32(args, 5);
    options.originY = ReadInt32(args, 6);
    // Set only when replacing; sprite_add leaves this option at the default of SpriteLoadOptions.
    options.precise = true;
    SetTruth(result, Sprite_ReplaceFromFile(index, name, options));
}

// Takes the same options as sprite_replace, but every argument sits one place lower because no
// sprite index comes first. The answer is whatever Sprite_AddFromFile returns, passed on
// unchanged.
QN_BUILTIN_HANDLER(F_SpriteAdd) {
    SpriteLoadOptions options;
    const char* name = ReadString(args, 0);
    options.frames = ReadInt32(args, 1);
    options.removeBackground = ReadInt32(args, 2) > 0;
    options.smooth = ReadInt32(args, 3) > 0;
    options.originX = ReadInt32(args, 4);
    options.originY = ReadInt32(args, 5);
    SetReal(result, Sprite_AddFromFile(name, options));
}

QN_BUILTIN_HANDLER(F_SpriteSaveStrip) {
    const CSprite* sprite = Sprite_Get(ReadInt32(args, 0));
    const char* fileName = ReadString(args, 1);
    if (sprite == nullptr || fileName == nullptr) return;
    if (sprite->kind != SPRITE_KIND_BITMAP) return Error_Report("sprite_save_strip: not supported for vector sprites");
    if (sprite->frameCount < 1) return;
    const int32_t w = sprite->width, h = sprite->height;
    // One 32-bit word for each pixel, starting as opaque black with alpha in the top byte. Four
    // frames of 32 by 16 make a strip 128 wide and 16 high, which is 2048 words.
    std::vector<uint32_t> strip(size_t(w) * size_t(sprite->frameCount) * size_t(h), 0xFF000000u);
    const size_t stripWidth = size_t(w) * size_t(sprite->frameCount);
    for (int32_t i = 0; i < sprite->frameCount; ++i) {
        // The frame count can be larger than the number of bitmaps held in memory, so the list's
        // size is tested before indexing. The file is written only after the loop, so one missing
        // frame means no file at all rather than a partial strip.
        if (size_t(i) >= sprite->frameBitmaps.size() || sprite->frameBitmaps[size_t(i)].pixels.empty()) {
            MainConsole->Printf("%s", "sprite_save_strip() failed - Missing bitmap data\n");
            return;
        }
        // Each frame row goes in at its column; a frame bitmap narrower or shorter than the sprite
        // leaves the rest opaque black, and a wider one is cut at the frame's width.
        const SpriteBitmap& frame = sprite->frameBitmaps[size_t(i)];
        // For a sprite 32 wide, a frame bitmap 24 wide copies 24 pixels a row and leaves 8 black,
        // while one 40 wide copies 32 and so cannot run into the next frame's columns.
        const int32_t copyWidth = std::min(frame.width, w);
        // With 32-pixel frames in a strip 128 wide, row 5 of frame 2 starts at word 5 * 128 + 2 *
        // 32 = 704. The source row steps by the bitmap's own width, not the sprite's. The test on
        // the copy width stops a zero or negative width before it is turned into an unsigned byte
        // count.
        for (int32_t y = 0; y < h && y < frame.height && copyWidth > 0; ++y)
            std::memcpy(&strip[size_t(y) * stripWidth + size_t(i) * size_t(w)], &frame.pixels[size_t(y) * size_t(frame.width)],
                        size_t(copyWidth) * 4);
    }
    write_png_file(fileName, strip.data(), int32_t(stripWidth), h);
}

QN_BUILTIN_HANDLER(F_SpriteDelete) {
    const int32_t index = ReadInt32(args, 0);
    // Keeps a missing sprite (-1) apart from one that exists but that Sprite_Delete did not delete
    // (0).
    if (!Sprite_Exists(index)) return SetReal(result, -1);
    SetTruth(result, Sprite_Delete(index));
}

QN_BUILTIN_HANDLER(F_SpriteDuplicate) {
    const int32_t index = ReadInt32(args, 0);
    const CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr) return SetReal(result, -1);
    // Vector and skeletal sprites report an error, each with its own text, whereas a missing
    // sprite just answers -1.
    if (sprite->kind == SPRITE_KIND_VECTOR) return Error_Report("sprite_duplicate: not supported for vector sprites");
    if (sprite->kind == SPRITE_KIND_SKELETAL)
        return Error_Report("sprite_duplicate: not supported for skeleton based sprites");
    SetReal(result, Sprite_Duplicate(index));
}

// The refusals of sprite_assign and sprite_merge, in their order; true when both may go on.
bool CopyAllowed(const char* what, const char* missing, const CSprite* dest, const CSprite* source) {
    // Has to come first, since the checks below read the kind of both sprites. Each caller
    // supplies its whole sentence for this case, and it is passed as an argument so that a percent
    // sign in it would not be read as a format.
    if (dest == nullptr || source == nullptr) {
        Error_Report("%s", missing);
        return false;
    }
    const char* text = nullptr;
    // Both sprites are tested for vector before either is tested for skeletal. A skeletal
    // destination with a vector source is therefore reported as a vector source.
    if (dest->kind == SPRITE_KIND_VECTOR)
        text = "not supported for vector sprites - destination sprite is a vector sprite";
    else if (source->kind == SPRITE_KIND_VECTOR)
        text = "not supported for vector sprites - source sprite is a vector sprite";
    else if (dest->kind == SPRITE_KIND_SKELETAL)
        text = "not supported for skeleton based sprites - destination sprite is a skeleton sprite";
    else if (source->kind == SPRITE_KIND_SKELETAL)
        text = "not supported for skeleton based sprites - source sprite is a skeleton sprite";
    if (text == nullptr) return true;
    Error_Report("%s: %s", what, text);
    return false;
}

QN_BUILTIN_HANDLER(F_SpriteAssign) {
    const int32_t destIndex = ReadInt32(args, 0), sourceIndex = ReadInt32(args, 1);
    // The pointers serve this check alone; Sprite_Assign works from the indices.
    if (!CopyAllowed("sprite_assign", "Cannot assign to or from non-existing sprite", Sprite_Get(destIndex),
                     Sprite_Get(sourceIndex)))
        return;
    // Missing sprites and refused kinds have been reported by now, so this general message covers
    // failures inside Sprite_Assign itself.
    if (!Sprite_Assign(destIndex, sourceIndex)) Error_Report("Error assigning a sprite.");
}

QN_BUILTIN_HANDLER(F_SpriteMerge) {
    CSprite* dest = Sprite_Get(ReadInt32(args, 0));
    const CSprite* source = Sprite_Get(ReadInt32(args, 1));
    if (!CopyAllowed("sprite_merge", "Cannot merge to or from non-existing sprite", dest, source)) return;
    // Unlike the assignment, this works on the sprites directly: the destination is changed and
    // the source is only read.
    Sprite_Merge(*dest, *source);
}

// ---- nine-slice settings ----

void SetObjectResult(RValue* result, ZKObjectBase* object) {
    // The result may already hold a value, such as the -1 a handler wrote first. It is released
    // before the overwrite; done afterwards, the release would act on the new object instead.
    ReleaseResult(result);
    *result = RValue_MakeObject(object);
}

// Returns null after printing the index that was not found, so callers need only return. Both have
// written their -1 before they come here.
CSprite* NineSliceSprite(const RValue* args) {
    const int32_t index = ReadInt32(args, 0);
    CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr) MainConsole->Printf("Sprite id %d not found\n", index);
    return sprite;
}

QN_BUILTIN_HANDLER(F_SpriteGetNineSlice) {
    SetReal(result, -1);
    if (argc != 1) return Error_Report("Invalid number of arguments to sprite_get_nineslice() - should be 1 argument");
    CSprite* sprite = NineSliceSprite(args);
    if (sprite == nullptr) return;
    // Reading the settings of a sprite that has none gives it new ones. They are attached before
    // they are returned, because attaching puts the object in the global container, which keeps it
    // reachable while the sprite points to it. The script receives that same object, not a copy,
    // so changes to it are changes to the sprite's settings.
    if (sprite->nineSlice == nullptr) Sprite_SetNineSlice(sprite, new CNineSliceData());
    SetObjectResult(result, sprite->nineSlice);
}

QN_BUILTIN_HANDLER(F_SpriteSetNineSlice) {
    SetReal(result, -1);
    if (argc != 2)
        return Error_Report("Invalid number of arguments passed to sprite_set_nineslice() - should be 2 arguments");
    CSprite* sprite = NineSliceSprite(args);
    if (sprite == nullptr) return;
    const RValue* value = &args[1];
    // The null test guards the ObjectKind call in the next step, and that kind check in turn is
    // what makes the static cast valid.
    const bool isObject = RValue_Kind(value) == VALUE_OBJECT && value->pObj != nullptr;
    if (isObject && value->pObj->ObjectKind() == OBJECT_KIND_NINESLICE)
        return Sprite_SetNineSlice(sprite, static_cast<CNineSliceData*>(value->pObj));
    // Only a value of a numeric kind can mean "remove". The string "-1" or an object of another
    // class falls through to the printed complaint and leaves the sprite's settings alone.
    const bool number = RValue_Kind(value) == VALUE_REAL || RValue_Kind(value) == VALUE_INT32 ||
                        RValue_Kind(value) == VALUE_INT64 || RValue_Kind(value) == VALUE_BOOL;
    // Detaching does not delete the old settings. Another sprite or a script may still hold them,
    // and they leave the global container only when no sprite uses them any more.
    if (!isObject && number && RValue_ToInt32(value) == -1) return Sprite_SetNineSlice(sprite, nullptr);
    MainConsole->Printf("%s", "Invalid second argument passed to sprite_set_nineslice() - should be a nineslice object\n");
}

// Until it is given to a sprite, the new object is held by nothing but the script's result, so the
// collector may take it once the script drops it.
QN_BUILTIN_HANDLER(F_SpriteNineSliceCreate) { SetObjectResult(result, new CNineSliceData()); }

QN_BUILTIN_HANDLER(F_SpriteSave) {
    const CSprite* sprite = Sprite_Get(ReadInt32(args, 0));
    const int32_t frame = ReadInt32(args, 1);
    const char* fileName = ReadString(args, 2);
    if (sprite == nullptr) return;
    if (sprite->kind != SPRITE_KIND_BITMAP) return Error_Report("sprite_save: not supported for vector sprites");
    const std::unique_ptr<SpriteBitmap> bitmap = Sprite_GetFrameBitmap(*sprite, frame);
    // A null file name is reported with the same line as missing pixels; an empty bitmap must not
    // reach the writer.
    if (bitmap == nullptr || bitmap->pixels.empty() || fileName == nullptr) {
        MainConsole->Printf("%s", "sprite_save() failed - no bitmap data available\n");
        return;
    }
    // The sprite's size names the picture; a frame bitmap of another size is written at its own so
    // the writer never reads past its pixels.
    const bool sized = bitmap->pixels.size() >= size_t(sprite->width) * size_t(sprite->height) &&
                       bitmap->width == sprite->width;
    // Take a sprite of 32 by 32. A bitmap of 32 by 40 is written as 32 by 32, losing its last 8
    // rows. One of 32 by 20 has 640 pixels, fewer than 1024, and is written as 32 by 20. One of 64
    // by 32 has enough pixels but another row length, so it keeps its own size; reading it 32 wide
    // would break up its rows.
    write_png_file(fileName, bitmap->pixels.data(), sized ? sprite->width : bitmap->width,
                   sized ? sprite->height : bitmap->height);
}

using ResidencyStep = double (*)(const CSprite&, int32_t, const char*);

// Shared by sprite_prefetch and sprite_flush, which differ in the step they pass, the name to
// print and whether queued drawing goes out first.
void SpriteResidency(RValue* result, const RValue* args, ResidencyStep step, const char* what, bool flushBatch) {
    SetReal(result, -1);
    const int32_t index = ReadInt32(args, 0);
    const CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr) {
        MainConsole->Printf("%s: Sprite id %d not found\n", what, index);
        // A missing sprite counts as nothing to do and answers 0, in keeping with the array form,
        // which skips it. A negative answer is left to the step.
        return SetReal(result, 0);
    }
    // Queued vertices may still refer to textures that the step is about to take out of video
    // memory, so they are drawn first. Prefetching takes nothing away and passes false.
    if (flushBatch) VertexBuilder_Flush();
    SetReal(result, step(*sprite, index, what));
}

// The walk of the _multi forms: a missing sprite is skipped with a line, a sprite of a kind that
// cannot be handled ends the walk with -1.
void SpriteResidencyMulti(RValue* result, RValue* args, ResidencyStep step, const char* what, bool flushBatch) {
    // Stays as the answer for a bad argument and for a walk that ends early; only a completed walk
    // replaces it with 0.
    SetReal(result, -1);
    if (RValue_Kind(&args[0]) != VALUE_ARRAY) {
        MainConsole->Printf("%s: parameter should be array of sprite indices\n", what);
        return;
    }
    RefDynamicArrayOfRValue* array = args[0].pArray;
    // An array without storage is accepted when its length is 0: the walk then has no turns and
    // the answer is 0.
    if (array == nullptr || (array->elements == nullptr && array->length > 0)) {
        MainConsole->Printf("%s: array parameter invalid\n", what);
        return;
    }
    // Queued drawing goes out once for the whole array, before the first sprite is touched.
    if (flushBatch) VertexBuilder_Flush();
    for (int32_t i = 0; i < array->length; ++i) {
        const int32_t index = RValue_ToInt32(array->ElementAt(i));
        const CSprite* sprite = Sprite_Get(index);
        if (sprite == nullptr) {
            MainConsole->Printf("%s: Sprite id %d not found\n", what, index);
            continue;
        }
        // What was done before the stop is not undone. For the array 3, 99, 7, 5 with 99 missing
        // and 7 refused by the step, 3 is handled, 99 is skipped with a line, 7 ends the walk with
        // -1 and 5 is never reached.
        if (step(*sprite, index, what) < 0) return;
    }
    SetReal(result, 0);
}

QN_BUILTIN_HANDLER(F_SpritePrefetch) { SpriteResidency(result, args, Sprite_Prefetch, "sprite_prefetch", false); }
QN_BUILTIN_HANDLER(F_SpriteFlush) { SpriteResidency(result, args, Sprite_Flush, "sprite_flush", true); }
QN_BUILTIN_HANDLER(F_SpritePrefetchMulti) {
    SpriteResidencyMulti(result, args, Sprite_Prefetch, "sprite_prefetch_multi", false);
}
QN_BUILTIN_HANDLER(F_SpriteFlushMulti) { SpriteResidencyMulti(result, args, Sprite_Flush, "sprite_flush_multi", true); }

QN_BUILTIN_HANDLER(F_SpriteSetSpeed) {
    const int32_t index = ReadInt32(args, 0);
    CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr) {
        MainConsole->Printf("Sprite id %d not found\n", index);
        return;
    }
    // The speed means nothing without its type: in a game running at 60 frames a second, 15 with
    // type 0 (frames a second) and 0.25 with type 1 (frames a game frame) play at the same pace.
    Sprite_SetSpeed(*sprite, ReadFloat(args, 1), ReadInt32(args, 2));
}

QN_BUILTIN_HANDLER(F_SpriteGetSpeedType) {
    SetReal(result, -1);
    const int32_t index = ReadInt32(args, 0);
    const CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr) {
        MainConsole->Printf("Sprite id %d not found\n", index);
        return;
    }
    // Tells how the number from sprite_get_speed is to be read; a missing sprite leaves the -1
    // written above.
    SetReal(result, Sprite_GetSpeedType(*sprite));
}

QN_BUILTIN_HANDLER(F_SpriteGetSpeed) {
    SetReal(result, -1);
    const int32_t index = ReadInt32(args, 0);
    const CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr) {
        MainConsole->Printf("Sprite id %d not found\n", index);
        return;
    }
    SetReal(result, Sprite_GetSpeed(*sprite));
}

// The number in a Guarded row is one more than the highest argument index its handler reads, so
// the two must change together: F_SpriteCollisionMask reads up to args[8] and has 9. The plain
// rows belong to handlers that read no arguments or, for the nine-slice getter and setter, test
// argc themselves with their own messages. One handler can serve several names, as
// F_SpriteSetCacheSize does with 2 and 3 arguments.
constexpr BuiltinRow SPRITE_RESOURCE_ROWS[] = {
    Guarded<1, F_SpriteExists>("sprite_exists", "sprite -> real", "1 when a sprite has that index, else 0"),
    Guarded<1, F_SpriteGetName>("sprite_get_name", "sprite -> string", "a sprite's name"),
    Guarded<1, F_SpriteGetNumber>("sprite_get_number", "sprite -> real", "the number of frames of a sprite"),
    Guarded<1, F_SpriteGetWidth>("sprite_get_width", "sprite -> real", "a sprite's width in pixels"),
    Guarded<1, F_SpriteGetHeight>("sprite_get_height", "sprite -> real", "a sprite's height in pixels"),
    Guarded<1, F_SpriteGetXOffset>("sprite_get_xoffset", "sprite -> real", "the x of a sprite's origin"),
    Guarded<1, F_SpriteGetYOffset>("sprite_get_yoffset", "sprite -> real", "the y of a sprite's origin"),
    Guarded<1, F_SpriteGetBBoxMode>("sprite_get_bbox_mode", "sprite -> real",
        "how a sprite's box is found: automatic (0), full image (1) or set by hand (2)"),
    Guarded<1, F_SpriteGetBBoxLeft>("sprite_get_bbox_left", "sprite -> real", "the left edge of a sprite's box"),
    Guarded<1, F_SpriteGetBBoxRight>("sprite_get_bbox_right", "sprite -> real", "the right edge of a sprite's box"),
    Guarded<1, F_SpriteGetBBoxTop>("sprite_get_bbox_top", "sprite -> real", "the top edge of a sprite's box"),
    Guarded<1, F_SpriteGetBBoxBottom>("sprite_get_bbox_bottom", "sprite -> real", "the bottom edge of a sprite's box"),
    Guarded<9, F_SpriteCollisionMask>("sprite_collision_mask", "sprite, separate, mode, left, top, right, bottom, kind, tolerance -> none",
        "makes a sprite's collision mask anew: its box, its shape and which pixels count"),
    {"sprite_set_cache_size", F_SpriteSetCacheSize, 2, "sprite, size -> real",
     "does nothing: frames are not cached apart (answers 0)"},
    {"sprite_set_cache_size_ext", F_SpriteSetCacheSize, 3, "sprite, subimg, size -> real",
     "does nothing: frames are not cached apart (answers 0)"},
    {"font_set_cache_size", F_SpriteFontSetCacheSize, 2, "font, size -> real",
     "does nothing: glyphs are not cached apart (answers 0)"},
    {"sprite_get_tpe", F_SpriteGetTpe, 2, "sprite, subimg -> real", "does nothing (answers 0)"},
    Guarded<3, F_SpriteSetOffset>("sprite_set_offset", "sprite, xoffset, yoffset -> none", "moves a sprite's origin"),
    Guarded<2, F_SpriteSetBBoxMode>("sprite_set_bbox_mode", "sprite, mode -> none",
        "sets how a sprite's box is found (0 automatic, 1 full image, 2 by hand)"),
    Guarded<5, F_SpriteSetBBox>("sprite_set_bbox", "sprite, left, top, right, bottom -> none",
        "sets a sprite's box by hand"),
    Guarded<2, F_SpriteSetAlphaFromSprite>("sprite_set_alpha_from_sprite", "sprite, source -> none",
        "makes another sprite's brightness this sprite's alpha"),
    Guarded<6, F_SpriteAdd>("sprite_add", "filename, frames, remove_back, smooth, xorigin, yorigin -> real",
        "a new sprite loaded from an image file, its frames side by side (-1 when it cannot)"),
    Guarded<9, F_SpriteCreateFromSurface>("sprite_create_from_surface", "surface, x, y, width, height, remove_back, smooth, xorigin, yorigin -> real",
        "a new sprite of a part of a surface"),
    Guarded<8, F_SpriteAddFromSurface>("sprite_add_from_surface", "sprite, surface, x, y, width, height, remove_back, smooth -> none",
        "adds a part of a surface as a sprite's next frame"),
    Guarded<7, F_SpriteReplace>("sprite_replace", "sprite, filename, frames, remove_back, smooth, xorigin, yorigin -> real",
        "replaces a sprite's frames with an image file's; 1 when it did"),
    Guarded<2, F_SpriteSaveStrip>("sprite_save_strip", "sprite, filename -> none",
        "writes a sprite's frames side by side to a PNG file"),
    Guarded<1, F_SpriteDelete>("sprite_delete", "sprite -> real", "deletes a sprite that was added; 1 when it did"),
    Guarded<1, F_SpriteDuplicate>("sprite_duplicate", "sprite -> real", "a new sprite that is a copy of this one"),
    Guarded<2, F_SpriteAssign>("sprite_assign", "sprite, source -> none", "makes a sprite a copy of another"),
    Guarded<2, F_SpriteMerge>("sprite_merge", "sprite, source -> none",
        "adds another sprite's frames to this sprite's end"),
    Guarded<3, F_SpriteSave>("sprite_save", "sprite, subimg, filename -> none",
        "writes one of a sprite's frames to a PNG file"),
    Guarded<1, F_SpritePrefetch>("sprite_prefetch", "sprite -> real",
        "puts a sprite's texture pages into video memory (0 when it did, -1 when not)"),
    Guarded<1, F_SpritePrefetchMulti>("sprite_prefetch_multi", "sprites -> real",
        "puts the texture pages of an array of sprites into video memory"),
    Guarded<1, F_SpriteFlush>("sprite_flush", "sprite -> real",
        "takes a sprite's texture pages out of video memory (0 when it did, -1 when not)"),
    Guarded<1, F_SpriteFlushMulti>("sprite_flush_multi", "sprites -> real",
        "takes the texture pages of an array of sprites out of video memory"),
    Guarded<3, F_SpriteSetSpeed>("sprite_set_speed", "sprite, speed, type -> none",
        "sets a sprite's animation speed in frames a second (spritespeed_framespersecond) or a game frame"),
    Guarded<1, F_SpriteGetSpeedType>("sprite_get_speed_type", "sprite -> real",
        "whether a sprite's speed counts frames a second (0) or frames a game frame (1)"),
    Guarded<1, F_SpriteGetSpeed>("sprite_get_speed", "sprite -> real", "a sprite's animation speed"),
    {"sprite_get_nineslice", F_SpriteGetNineSlice, 1, "sprite -> struct|real",
     "a sprite's nine-slice settings, as a struct"},
    {"sprite_set_nineslice", F_SpriteSetNineSlice, 2, "sprite, nineslice -> real",
     "gives a sprite nine-slice settings"},
    {"sprite_nineslice_create", F_SpriteNineSliceCreate, 0, "-> struct",
     "new nine-slice settings, to be given to a sprite"},
};

}  // namespace

// Everything above sits in an unnamed namespace, so this is the one way to reach the handlers from
// outside. The table has static storage, so pointers into it stay valid for the whole run.
void SpriteResource_RegisterBuiltins() { RegisterBuiltins(SPRITE_RESOURCE_ROWS); }
