// A negative subimage means the calling instance's image index, rounded down (read through the
// sprite built-ins' caller hooks, Function_SpriteDraw.h). Texture pages are
// reached through the drawing's texture hooks (Draw_TextureSeam.h): until the texture code fills
// them no page is resident, and sprite_get_uvs answers the whole-texture array it gives for a page
// still loading. Sequences are not read from the data file in this build, so "frame_speed" and
// "frame_type" are -1; "nineslice" is the sprite's nine-slice struct, undefined without one.
#include "runner/sprites/Function_Sprite.h"

#include <cmath>

#include "runner/graphics/textures/Draw_TextureSeam.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/code/Script_Names.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/script_objects/Struct.h"
#include "runner/runtime/values/Array.h"
#include "runner/sprites/Function_SpriteDraw.h"
#include "runner/sprites/NineSlice.h"
#include "runner/sprites/Sprite_Draw.h"
#include "runner/sprites/Sprite_Main.h"

namespace {
using namespace qn::builtin;

constexpr uint32_t MEMBER_FLAGS = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;

int32_t Subimage(ZKObjectBase* self, int32_t subimage) {
    if (subimage >= 0) return subimage;
    int32_t sprite;
    SpriteDrawPlacement placement;
    return Sprite_CallerHooks().selfPlacement(self, &sprite, &placement) ? int32_t(std::floor(placement.frame)) : 0;
}

// The frame's page entry: frame mod count made non-negative; null without entries.
const TexturePageEntry* FrameEntry(const CSprite& s, int32_t frame) {
    const int32_t count = int32_t(s.frameItems.size());
    if (count == 0) return nullptr;
    const int32_t f = ((frame % count) + count) % count;
    return s.frameItems[size_t(f)];
}

QN_BUILTIN_HANDLER(F_SpriteGetUvs) {
    const CSprite* s = Sprite_Get(ReadInt32(args, 0));
    if (s == nullptr) return Error_Report("Trying to get texture from non-existing sprite.");
    if (s->kind != SPRITE_KIND_BITMAP) return Error_Report("sprite_get_uvs: not supported for vector sprites");
    double uvs[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    const TexturePageEntry* e = FrameEntry(*s, Subimage(self, ReadInt32(args, 1)));
    const DrawTextureHooks& hooks = Draw_TextureHooks();
    float w = 0, h = 0;
    if (e != nullptr && hooks.pageSize != nullptr && hooks.pageSize(TexturePageEntry_Word(e, TPE_PAGE), &w, &h) &&
        w > 0 && h > 0) {
        const float iw = 1.0f / w, ih = 1.0f / h;
        auto word = [e](int i) { return float(TexturePageEntry_Word(e, i)); };
        uvs[0] = word(TPE_SOURCE_X) * iw;
        uvs[1] = word(TPE_SOURCE_Y) * ih;
        uvs[2] = (word(TPE_SOURCE_X) + word(TPE_TARGET_WIDTH)) * iw;
        uvs[3] = (word(TPE_SOURCE_Y) + word(TPE_TARGET_HEIGHT)) * ih;
        uvs[4] = word(TPE_TARGET_X);
        uvs[5] = word(TPE_TARGET_Y);
        uvs[6] = word(TPE_SOURCE_WIDTH) / word(TPE_BOUNDING_WIDTH);
        uvs[7] = word(TPE_SOURCE_HEIGHT) / word(TPE_BOUNDING_HEIGHT);
    }
    ReleaseResult(result);
    RValue_CreateRealArray(result, 8, uvs);
}

QN_BUILTIN_HANDLER(F_SpriteGetTexture) {
    const CSprite* s = Sprite_Get(ReadInt32(args, 0));
    if (s == nullptr) return Error_Report("Trying to get texture from non-existing sprite.");
    if (s->kind == SPRITE_KIND_VECTOR) {
        SetReal(result, -1);
        return Error_Report("sprite_get_texture: not supported for vector sprites");
    }
    if (s->kind == SPRITE_KIND_SKELETAL) {
        SetReal(result, -1);
        return Error_Report("sprite_get_texture: not supported for skeleton based sprites");
    }
    const TexturePageEntry* e = FrameEntry(*s, Subimage(self, ReadInt32(args, 1)));
    // A sprite without page entries has no texture to hand out in this build: -1, not a guess.
    if (e == nullptr) return SetReal(result, -1);
    SetPtr(result, const_cast<TexturePageEntry*>(e));
}

// A new plain struct in `out`.
ZKObjectBase* NewStruct(RValue* out) {
    RValue_CreateStruct(out);
    Struct_InitPlainObject(out);
    ZKObjectBase::SetClassName(out->pObj, LITERAL_STRUCT_CLASS_NAME.data());
    return out->pObj;
}

// "frames": one struct per page entry with its eleven words; the number 0 when there are none.
void AddFrames(ZKObjectBase* info, const CSprite& s) {
    static const char* const KEYS[TPE_WORD_COUNT] = {"x", "y", "w", "h", "x_offset", "y_offset", "crop_width",
                                                     "crop_height", "original_width", "original_height", "texture"};
    const int32_t count = int32_t(s.frameItems.size());
    if (count == 0) return info->AddReal("frames", 0, MEMBER_FLAGS);
    HeldValue frames;
    RefDynamicArrayOfRValue* array = Array_Create();
    frames.value.v64 = 0;
    frames.value.pArray = array;
    frames.value.flags = 0;
    frames.value.kind = VALUE_ARRAY;
    if (!Array_Grow(array, count)) return info->AddReal("frames", 0, MEMBER_FLAGS);
    for (int32_t f = count; f-- > 0;) {
        RValue frame = RValue_MakeUndefined();
        ZKObjectBase* fields = NewStruct(&frame);
        const TexturePageEntry* e = s.frameItems[size_t(f)];
        for (int w = 0; w < TPE_WORD_COUNT; ++w)
            fields->AddInt(KEYS[w], e != nullptr ? TexturePageEntry_Word(e, w) : 0, MEMBER_FLAGS);
        *array->ElementAt(f) = frame;  // the element takes the struct's count
        GC_WriteBarrier(array, frame.pObj);
    }
    info->AddValue("frames", &frames.value, MEMBER_FLAGS);
}

QN_BUILTIN_HANDLER(F_SpriteGetInfo) {
    const CSprite* s = Sprite_Get(ReadInt32(args, 0));
    if (s == nullptr) return;
    ReleaseResult(result);
    ZKObjectBase* info = NewStruct(result);
    info->AddInt("width", s->width, MEMBER_FLAGS);
    info->AddInt("height", s->height, MEMBER_FLAGS);
    info->AddInt("xoffset", s->originX, MEMBER_FLAGS);
    info->AddInt("yoffset", s->originY, MEMBER_FLAGS);
    info->AddBool("transparent", s->transparent, MEMBER_FLAGS);
    info->AddBool("smooth", s->smooth, MEMBER_FLAGS);
    info->AddBool("preload", s->preload, MEMBER_FLAGS);
    info->AddInt("type", s->kind, MEMBER_FLAGS);
    info->AddReal("bbox_left", s->bboxLeft, MEMBER_FLAGS);
    info->AddReal("bbox_top", s->bboxTop, MEMBER_FLAGS);
    info->AddReal("bbox_right", s->bboxRight, MEMBER_FLAGS);
    info->AddReal("bbox_bottom", s->bboxBottom, MEMBER_FLAGS);
    info->AddString("name", s->name != nullptr ? s->name : "", MEMBER_FLAGS);
    info->AddInt("num_subimages", s->frameCount, MEMBER_FLAGS);
    info->AddReal("frame_speed", -1, MEMBER_FLAGS);
    info->AddInt("frame_type", -1, MEMBER_FLAGS);
    info->AddBool("use_mask", s->precise, MEMBER_FLAGS);
    info->AddInt("num_masks", s->masksBuilt ? int32_t(s->masks.size()) : s->storedMaskCount, MEMBER_FLAGS);
    if (s->kind == SPRITE_KIND_BITMAP) AddFrames(info, *s);
    if (s->nineSlice != nullptr) {
        info->AddObject("nineslice", s->nineSlice, MEMBER_FLAGS);
    } else {
        const RValue none = RValue_MakeUndefined();
        info->AddValue("nineslice", &none, MEMBER_FLAGS);
    }
}

constexpr BuiltinRow SPRITE_ROWS[] = {
    Guarded<2, F_SpriteGetUvs>("sprite_get_uvs"),
    Guarded<2, F_SpriteGetTexture>("sprite_get_texture"),
    Guarded<1, F_SpriteGetInfo>("sprite_get_info"),
};

}  // namespace

void Sprite_RegisterBuiltins() { RegisterBuiltins(SPRITE_ROWS); }
