// A negative subimage means the calling instance's image index, rounded down (read through the
// sprite built-ins' caller hooks, Function_SpriteDraw.h). Texture pages are
// reached through the drawing's texture hooks (Draw_TextureSeam.h): until the texture code fills
// them no page is resident, and sprite_get_uvs answers the whole-texture array it gives for a page
// still loading. A sprite's sequence (reached through the sprites' up hooks, Sprite_Edit.h) gives
// "frame_speed", "frame_type", "messages" and "frame_info"; without one the first two are -1 and
// the others absent. "nineslice" is the sprite's nine-slice struct, undefined without one.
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
#include "runner/runtime/values/RefString.h"
#include "runner/sprites/Function_SpriteDraw.h"
#include "runner/sprites/NineSlice.h"
#include "runner/sprites/Skeleton_Sprite.h"
#include "runner/sprites/Sprite_Edit.h"
#include "runner/sprites/Sprite_Draw.h"
#include "runner/sprites/Sprite_Main.h"

namespace {
using namespace qn::builtin;

// Answers three script queries about a sprite: where a frame lies on its texture page, a handle to
// that frame's texture, and a struct describing the sprite as a whole. The two frame queries look
// the sprite up, settle the frame with Subimage and find its page entry by wrapped index. The
// struct query fills one plain struct through the Add helpers, each of which writes its own group
// of members into it. Nested lists go through AddList, whose callback builds one element at a
// time. The code keeps no state of its own; self matters just for a negative subimage.
constexpr uint32_t MEMBER_FLAGS = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;

int32_t Subimage(ZKObjectBase* self, int32_t subimage) {
    if (subimage >= 0) return subimage;
    int32_t sprite;
    SpriteDrawPlacement placement;
    return Sprite_CallerHooks().selfPlacement(self, &sprite, &placement) ? int32_t(std::floor(placement.frame)) : 0;
}

// The frame's page entry: frame mod count made non-negative; null without entries.
const TexturePageEntry* FrameEntry(const CSprite& s, int32_t frame) {
    // The count is made signed before the modulo; with an unsigned count a negative frame would be
    // converted first and wrap to the wrong entry. With 4 entries, frame 5 gives 1, and frame -1
    // gives -1, then 3 after adding the count, and 3 again after the second modulo.
    const int32_t count = int32_t(s.frameItems.size());
    if (count == 0) return nullptr;
    const int32_t f = ((frame % count) + count) % count;
    return s.frameItems[size_t(f)];
}

// A refused sprite leaves through the report before result is touched. Otherwise the answer has
// eight numbers, whether or not the page size could be had.
QN_BUILTIN_HANDLER(F_SpriteGetUvs) {
    const CSprite* s = Sprite_Get(ReadInt32(args, 0));
    if (s == nullptr) return Error_Report("Trying to get texture from non-existing sprite.");
    if (s->kind != SPRITE_KIND_BITMAP) return Error_Report("sprite_get_uvs: not supported for vector sprites");
    // The defaults span a whole page: left, top, right and bottom corners, then no trim offset,
    // then a scale of 1 by 1. The block below replaces all eight together or none, so a caller
    // does not get a mix of the two.
    double uvs[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    const TexturePageEntry* e = FrameEntry(*s, Subimage(self, ReadInt32(args, 1)));
    const DrawTextureHooks& hooks = Draw_TextureHooks();
    float w = 0, h = 0;
    // The order of the tests matters: the entry must exist before its page word is read, the hook
    // before it is called, and the size must be positive before it is divided by.
    if (e != nullptr && hooks.pageSize != nullptr && hooks.pageSize(TexturePageEntry_Word(e, TPE_PAGE), &w, &h) &&
        w > 0 && h > 0) {
        const float iw = 1.0f / w, ih = 1.0f / h;
        auto word = [e](int i) { return float(TexturePageEntry_Word(e, i)); };
        // Page pixels become fractions of the page. On a page 1024 wide, a frame at source x 256
        // with target width 64 runs from 0.25 to 320 / 1024 = 0.3125.
        uvs[0] = word(TPE_SOURCE_X) * iw;
        uvs[1] = word(TPE_SOURCE_Y) * ih;
        uvs[2] = (word(TPE_SOURCE_X) + word(TPE_TARGET_WIDTH)) * iw;
        uvs[3] = (word(TPE_SOURCE_Y) + word(TPE_TARGET_HEIGHT)) * ih;
        // The trim offsets stay in pixels, unlike the corners before them.
        uvs[4] = word(TPE_TARGET_X);
        uvs[5] = word(TPE_TARGET_Y);
        // The share of the bounding size that the source rectangle covers: 60 of 64 pixels gives
        // 0.9375.
        uvs[6] = word(TPE_SOURCE_WIDTH) / word(TPE_BOUNDING_WIDTH);
        uvs[7] = word(TPE_SOURCE_HEIGHT) / word(TPE_BOUNDING_HEIGHT);
    }
    // The old result is let go only now, after the last use of the arguments and just before the
    // array takes its place.
    ReleaseResult(result);
    RValue_CreateRealArray(result, 8, uvs);
}

QN_BUILTIN_HANDLER(F_SpriteGetTexture) {
    const CSprite* s = Sprite_Get(ReadInt32(args, 0));
    if (s == nullptr) return Error_Report("Trying to get texture from non-existing sprite.");
    if (s->kind == SPRITE_KIND_VECTOR) {
        // The -1 is written ahead of the report, so the result is already set however the report
        // ends.
        SetReal(result, -1);
        return Error_Report("sprite_get_texture: not supported for vector sprites");
    }
    if (s->kind == SPRITE_KIND_SKELETAL) {
        SetReal(result, -1);
        return Error_Report("sprite_get_texture: not supported for skeleton based sprites");
    }
    const int32_t frame = Subimage(self, ReadInt32(args, 1));
    // The handle is the address of the sprite's own page entry, not of a copy, so it means
    // something only while that entry exists. The cast is there because SetPtr takes a pointer to
    // non-const.
    if (const TexturePageEntry* e = FrameEntry(*s, frame)) return SetPtr(result, const_cast<TexturePageEntry*>(e));
    // A sprite whose frames are plain texture pages (made at run time) hands out the frame's page
    // index, which the texture built-ins take as a page; -1 without one.
    intptr_t page = -1;
    const int32_t count = int32_t(s->textures.size());
    // Page indices are used only when the sprite has no page entries at all. If it has entries but
    // the wanted one is null, page stays -1. The wrap is the same as in FrameEntry.
    if (s->frameItems.empty() && count > 0) page = s->textures[size_t(((frame % count) + count) % count)];
    // The number itself travels in the pointer value; it is not an address and must not be
    // followed.
    SetPtr(result, reinterpret_cast<void*>(page));
}

// A new plain struct in `out`.
ZKObjectBase* NewStruct(RValue* out) {
    // The callers pass a value with nothing left to release: a fresh undefined one, or the result
    // after ReleaseResult. The returned pointer is the object that out holds.
    RValue_CreateStruct(out);
    Struct_InitPlainObject(out);
    ZKObjectBase::SetClassName(out->pObj, LITERAL_STRUCT_CLASS_NAME.data());
    return out->pObj;
}

// A list member: the number 0 while it has no element, else an array whose element i make(i)
// fills (a value holding its own reference, which the element takes over), from the last to the
// first.
template <typename Make>
void AddList(ZKObjectBase* info, const char* key, size_t count, Make make) {
    HeldValue list;
    // Array sizes and indices are int32, so a larger count makes no array and falls back to the
    // number 0, as an empty list does.
    RefDynamicArrayOfRValue* array = count > 0 && count <= size_t(INT32_MAX) ? Array_Create() : nullptr;
    if (array == nullptr) return info->AddReal(key, 0, MEMBER_FLAGS);
    list.value.v64 = 0;
    list.value.pArray = array;
    list.value.flags = 0;
    list.value.kind = VALUE_ARRAY;
    // The array gets its full size first, because the loop starts at the last index and ElementAt
    // must find a slot there. If growing fails, the member becomes 0.
    if (!Array_Grow(array, int32_t(count))) return info->AddReal(key, 0, MEMBER_FLAGS);
    // The test comes before the decrement, so the unsigned index ends cleanly: a count of 3 visits
    // 2, 1 and 0.
    for (size_t i = count; i-- > 0;) {
        RValue element = make(i);
        *array->ElementAt(int32_t(i)) = element;
        // The collector is told of the link from the array to a struct stored in it. Strings and
        // numbers are not objects of this kind and skip the barrier.
        if (RValue_Kind(&element) == VALUE_OBJECT) GC_WriteBarrier(array, element.pObj);
    }
    info->AddValue(key, &list.value, MEMBER_FLAGS);
}

// The text goes over as a C string, so it ends at the first zero byte. The reference in the
// returned value passes to the array element in AddList.
RValue Text(const std::string& text) {
    RValue v = RValue_MakeUndefined();
    RValue_InitString(&v, text.c_str());
    return v;
}

// "frames": one struct per page entry with its eleven words.
void AddFrames(ZKObjectBase* info, const CSprite& s) {
    // The loop uses one index for both key and word, so this order must match the order of the
    // TPE_ words: KEYS[0] names word 0, KEYS[10] word 10. A new word without a key here would
    // leave a null key pointer.
    static const char* const KEYS[TPE_WORD_COUNT] = {"x", "y", "w", "h", "x_offset", "y_offset", "crop_width",
                                                     "crop_height", "original_width", "original_height", "texture"};
    AddList(info, "frames", s.frameItems.size(), [&](size_t f) {
        RValue frame = RValue_MakeUndefined();
        ZKObjectBase* fields = NewStruct(&frame);
        // A null entry still gets a struct, with zeros, so that element f keeps standing for frame
        // f.
        const TexturePageEntry* e = s.frameItems[f];
        for (int w = 0; w < TPE_WORD_COUNT; ++w)
            fields->AddInt(KEYS[w], e != nullptr ? TexturePageEntry_Word(e, w) : 0, MEMBER_FLAGS);
        return frame;
    });
}

// A skeleton sprite's atlas and, once its data is loaded, its animations, skins, bones and slots.
void AddSkeleton(ZKObjectBase* info, const SkeletonSprite& skeleton) {
    // A negative count would turn into a huge size_t below, which AddList answers with the number
    // 0.
    const int32_t pages = SkeletonSprite_GetAtlasCount(&skeleton);
    info->AddInt("num_atlas", pages, MEMBER_FLAGS);
    AddList(info, "atlas_textures", size_t(pages),
            [&](size_t n) { return RValue_MakeReal(skeleton.atlas->pages[n].texture); });
    info->AddBool("premultiplied", SkeletonSprite_IsPremultiplied(&skeleton), MEMBER_FLAGS);
    // The atlas members above need no skeleton data. The ones below read through data, so they
    // must stay behind this test.
    if (!SkeletonSprite_IsLoaded(&skeleton)) return;
    const skel::SkeletonData& data = *skeleton.data;
    AddList(info, "animation_names", data.animations.size(), [&](size_t i) { return Text(data.animations[i].name); });
    AddList(info, "skin_names", data.skins.size(), [&](size_t i) { return Text(data.skins[i]->name); });
    AddList(info, "bones", data.bones.size(), [&](size_t i) {
        const skel::BoneData& b = data.bones[i];
        RValue bone = RValue_MakeUndefined();
        ZKObjectBase* fields = NewStruct(&bone);
        // The parent is stored as an index and handed out as a name. A bone with parent -1, or one
        // out of range, gets undefined; the sign is tested first because the cast would make -1
        // huge.
        if (b.parent >= 0 && size_t(b.parent) < data.bones.size()) {
            fields->AddString("parent", data.bones[size_t(b.parent)].name.c_str(), MEMBER_FLAGS);
        } else {
            const RValue none = RValue_MakeUndefined();
            fields->AddValue("parent", &none, MEMBER_FLAGS);
        }
        fields->AddString("name", b.name.c_str(), MEMBER_FLAGS);
        fields->AddInt("index", b.index, MEMBER_FLAGS);
        const std::pair<const char*, float> reals[] = {{"length", b.length},   {"x", b.x},
                                                       {"y", b.y},             {"rotation", b.rotation},
                                                       {"scale_x", b.scaleX},  {"scale_y", b.scaleY},
                                                       {"shear_x", b.shearX},  {"shear_y", b.shearY}};
        for (const auto& [key, value] : reals) fields->AddReal(key, value, MEMBER_FLAGS);
        fields->AddInt("transform_mode", int32_t(b.transformMode), MEMBER_FLAGS);
        return bone;
    });
    AddList(info, "slots", data.slots.size(), [&](size_t i) {
        const skel::SlotData& s = data.slots[i];
        RValue slot = RValue_MakeUndefined();
        ZKObjectBase* fields = NewStruct(&slot);
        fields->AddString("name", s.name.c_str(), MEMBER_FLAGS);
        fields->AddInt("index", s.index, MEMBER_FLAGS);
        // Same range test as for a bone's parent, but a slot without a valid bone gets the text
        // "(none)", not undefined.
        const bool hasBone = s.bone >= 0 && size_t(s.bone) < data.bones.size();
        fields->AddString("bone", hasBone ? data.bones[size_t(s.bone)].name.c_str() : "(none)", MEMBER_FLAGS);
        fields->AddString("attachment", s.attachment.c_str(), MEMBER_FLAGS);
        const std::pair<const char*, float> colour[] = {
            {"red", s.colour.r}, {"green", s.colour.g}, {"blue", s.colour.b}, {"alpha", s.colour.a}};
        for (const auto& [key, value] : colour) fields->AddReal(key, value, MEMBER_FLAGS);
        fields->AddInt("blend_mode", int32_t(s.blend), MEMBER_FLAGS);
        // Without a dark colour the four dark_ members are absent, not zero, so scripts have to
        // test for them.
        if (s.hasDark) {
            const std::pair<const char*, float> dark[] = {
                {"dark_red", s.dark.r}, {"dark_green", s.dark.g}, {"dark_blue", s.dark.b}, {"dark_alpha", s.dark.a}};
            for (const auto& [key, value] : dark) fields->AddReal(key, value, MEMBER_FLAGS);
        }
        return slot;
    });
}

// The sequence's message keys as {frame, message} and its sprite-frames keys as {frame, duration,
// image_index}, each list only when the sequence has that track.
void AddSequenceKeys(ZKObjectBase* info, const CSequence* sequence) {
    SpriteSequenceKeys keys;
    if (sequence == nullptr || Sprite_UpHooks().sequenceKeys == nullptr) return;
    Sprite_UpHooks().sequenceKeys(sequence, &keys);
    // Three outcomes are possible: no track leaves the member out, a track without keys gives the
    // number 0 through AddList, and a track with keys gives an array.
    if (keys.hasMessageTrack) {
        AddList(info, "messages", keys.messages.size(), [&](size_t i) {
            RValue message = RValue_MakeUndefined();
            ZKObjectBase* fields = NewStruct(&message);
            fields->AddReal("frame", keys.messages[i].frame, MEMBER_FLAGS);
            fields->AddString("message", keys.messages[i].text.c_str(), MEMBER_FLAGS);
            return message;
        });
    }
    if (keys.hasFramesTrack) {
        AddList(info, "frame_info", keys.frames.size(), [&](size_t i) {
            RValue frame = RValue_MakeUndefined();
            ZKObjectBase* fields = NewStruct(&frame);
            fields->AddReal("frame", keys.frames[i].frame, MEMBER_FLAGS);
            fields->AddReal("duration", keys.frames[i].duration, MEMBER_FLAGS);
            fields->AddInt("image_index", keys.frames[i].imageIndex, MEMBER_FLAGS);
            return frame;
        });
    }
}

// The sequence's timing stands for the sprite's; -1 without a sequence.
void AddTiming(ZKObjectBase* info, const CSprite& s) {
    float speed = -1;
    int32_t type = -1;
    const SpriteUpHooks& hooks = Sprite_UpHooks();
    // The hook is called last, once the sequence and the hook are known to exist. Both values are
    // set back to -1 on failure, since a hook that returns false may already have written one of
    // them.
    if (s.sequence == nullptr || hooks.sequenceSpeed == nullptr || !hooks.sequenceSpeed(s.sequence, &speed, &type))
        speed = -1, type = -1;
    info->AddReal("frame_speed", speed, MEMBER_FLAGS);
    info->AddInt("frame_type", type, MEMBER_FLAGS);
}

QN_BUILTIN_HANDLER(F_SpriteGetInfo) {
    const CSprite* s = Sprite_Get(ReadInt32(args, 0));
    // Unlike the other two queries, a missing sprite is not reported here; the result stays as it
    // came in.
    if (s == nullptr) return;
    ReleaseResult(result);
    // The struct sits in result from the start, and info is just a way to reach it while the
    // members are added.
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
    // A sprite without a name gives an empty string, so no null pointer reaches AddString.
    info->AddString("name", s->name != nullptr ? s->name : "", MEMBER_FLAGS);
    info->AddInt("num_subimages", s->frameCount, MEMBER_FLAGS);
    AddTiming(info, *s);
    info->AddBool("use_mask", s->precise, MEMBER_FLAGS);
    // Once the masks are built their real number counts; before that, the number stored with the
    // sprite stands in.
    info->AddInt("num_masks", s->masksBuilt ? int32_t(s->masks.size()) : s->storedMaskCount, MEMBER_FLAGS);
    // Only bitmap sprites get "frames", and only skeleton sprites whose skeleton exists get the
    // atlas and bone members. A script should look at "type" before reading either group.
    if (s->kind == SPRITE_KIND_BITMAP) AddFrames(info, *s);
    if (s->kind == SPRITE_KIND_SKELETAL && s->skeleton != nullptr) AddSkeleton(info, *s->skeleton);
    if (s->nineSlice != nullptr) {
        info->AddObject("nineslice", s->nineSlice, MEMBER_FLAGS);
    } else {
        const RValue none = RValue_MakeUndefined();
        // The member is added even when undefined, so the key is present on each struct.
        info->AddValue("nineslice", &none, MEMBER_FLAGS);
    }
    AddSequenceKeys(info, s->sequence);
}

// The number in each row equals the count of arguments its handler reads by position:
// sprite_get_uvs has 2 and reads args 0 and 1. The handlers do not check the count themselves, so
// a handler that reads one more needs a higher number here.
constexpr BuiltinRow SPRITE_ROWS[] = {
    Guarded<2, F_SpriteGetUvs>("sprite_get_uvs", "sprite, subimg -> array",
        "where a frame sits on its texture page: its corners in texture coordinates, trims and scale"),
    Guarded<2, F_SpriteGetTexture>("sprite_get_texture", "sprite, subimg -> pointer",
        "the texture of a sprite's frame, for drawing with it"),
    Guarded<1, F_SpriteGetInfo>("sprite_get_info", "sprite -> struct",
        "a struct describing a sprite: its size, origin, frames, speed, box and the rest"),
};

}  // namespace

void Sprite_RegisterBuiltins() { RegisterBuiltins(SPRITE_ROWS); }
