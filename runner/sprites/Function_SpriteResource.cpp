#include "runner/sprites/Function_SpriteResource.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "runner/graphics/Image_Png.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/sprites/Sprite_Load.h"
#include "runner/sprites/Sprite_Main.h"

namespace {

using namespace qn::builtin;

QN_BUILTIN_HANDLER(F_SpriteExists) { SetTruth(result, Sprite_Exists(ReadInt32(args, 0))); }

QN_BUILTIN_HANDLER(F_SpriteGetName) {
    const int32_t index = ReadInt32(args, 0);
    SetString(result, Sprite_Exists(index) ? Sprite_GetName(index) : "<undefined>");
}

template <typename F>
void Query(RValue* result, const RValue* args, F field) {
    const CSprite* sprite = Sprite_Get(ReadInt32(args, 0));
    SetReal(result, sprite != nullptr ? double(field(*sprite)) : -1.0);
}

#define QN_SPRITE_QUERY(handler, expression) \
    QN_BUILTIN_HANDLER(handler) { Query(result, args, [](const CSprite& s) { return expression; }); }
QN_SPRITE_QUERY(F_SpriteGetNumber, s.frameCount)
QN_SPRITE_QUERY(F_SpriteGetWidth, s.width)
QN_SPRITE_QUERY(F_SpriteGetHeight, s.height)
QN_SPRITE_QUERY(F_SpriteGetXOffset, s.originX)
QN_SPRITE_QUERY(F_SpriteGetYOffset, s.originY)
QN_SPRITE_QUERY(F_SpriteGetBBoxMode, s.bboxMode)
QN_SPRITE_QUERY(F_SpriteGetBBoxLeft, s.bboxLeft)
QN_SPRITE_QUERY(F_SpriteGetBBoxRight, s.bboxRight)
QN_SPRITE_QUERY(F_SpriteGetBBoxTop, s.bboxTop)
QN_SPRITE_QUERY(F_SpriteGetBBoxBottom, s.bboxBottom)
#undef QN_SPRITE_QUERY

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
    std::vector<uint32_t> strip(size_t(w) * size_t(sprite->frameCount) * size_t(h), 0xFF000000u);
    const size_t stripWidth = size_t(w) * size_t(sprite->frameCount);
    for (int32_t i = 0; i < sprite->frameCount; ++i) {
        if (size_t(i) >= sprite->frameBitmaps.size() || sprite->frameBitmaps[size_t(i)].pixels.empty()) {
            MainConsole->Printf("%s", "sprite_save_strip() failed - Missing bitmap data\n");
            return;
        }
        // Each frame row goes in at its column; a frame bitmap narrower or shorter than the sprite
        // leaves the rest opaque black, and a wider one is cut at the frame's width.
        const SpriteBitmap& frame = sprite->frameBitmaps[size_t(i)];
        const int32_t copyWidth = std::min(frame.width, w);
        for (int32_t y = 0; y < h && y < frame.height && copyWidth > 0; ++y)
            std::memcpy(&strip[size_t(y) * stripWidth + size_t(i) * size_t(w)], &frame.pixels[size_t(y) * size_t(frame.width)],
                        size_t(copyWidth) * 4);
    }
    write_png_file(fileName, strip.data(), int32_t(stripWidth), h);
}

constexpr BuiltinRow SPRITE_RESOURCE_ROWS[] = {
    Guarded<1, F_SpriteExists>("sprite_exists"),
    Guarded<1, F_SpriteGetName>("sprite_get_name"),
    Guarded<1, F_SpriteGetNumber>("sprite_get_number"),
    Guarded<1, F_SpriteGetWidth>("sprite_get_width"),
    Guarded<1, F_SpriteGetHeight>("sprite_get_height"),
    Guarded<1, F_SpriteGetXOffset>("sprite_get_xoffset"),
    Guarded<1, F_SpriteGetYOffset>("sprite_get_yoffset"),
    Guarded<1, F_SpriteGetBBoxMode>("sprite_get_bbox_mode"),
    Guarded<1, F_SpriteGetBBoxLeft>("sprite_get_bbox_left"),
    Guarded<1, F_SpriteGetBBoxRight>("sprite_get_bbox_right"),
    Guarded<1, F_SpriteGetBBoxTop>("sprite_get_bbox_top"),
    Guarded<1, F_SpriteGetBBoxBottom>("sprite_get_bbox_bottom"),
    Guarded<6, F_SpriteAdd>("sprite_add"),
    Guarded<2, F_SpriteSaveStrip>("sprite_save_strip"),
};

}  // namespace

void SpriteResource_RegisterBuiltins() { RegisterBuiltins(SPRITE_RESOURCE_ROWS); }
