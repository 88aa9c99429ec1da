// Built-ins without a sprite argument act on the calling instance's own skeleton record, made on
// first use while its sprite is a skeleton sprite; a caller without one gets each built-in's
// "no record" answer and nothing changes.
#include "runner/instances/Function_Skeleton.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/library/ds/Ds_Core.h"
#include "runner/library/ds/Ds_List.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/values/Array.h"
#include "runner/sprites/Skeleton_Draw.h"
#include "runner/sprites/Skeleton_Instance.h"
#include "runner/sprites/Skeleton_Skin.h"
#include "runner/sprites/Skeleton_Sprite.h"
#include "runner/sprites/Sprite_Main.h"

namespace {
using namespace qn::builtin;

// Null stands for two cases: self is no instance, or it is one for which GetSkeletonInstance has
// no record. Some handlers test for null and set their own answer; others, such as
// F_SkeletonAnimationGet, hand the pointer straight on, so the SkeletonInstance_ functions they
// call have to take null.
SkeletonInstance* Record(ZKObjectBase* self) {
    CInstance* instance = Instance_FromObject(self);
    return instance != nullptr ? instance->GetSkeletonInstance() : nullptr;
}

// The list check of the name-list built-ins: reports a handle that names no live list.
bool ListExists(int32_t list) {
    // The lock covers this lookup alone and is dropped on return, so a true answer only says the
    // list existed at that moment. Code that goes on to use the list itself looks it up again
    // under its own lock, as F_SkeletonFindSlot does.
    DsMutexGuard lock;
    return DsList_Get(list) != nullptr;
}

// One null answer covers both an index without a sprite and a sprite of another kind, so callers
// need a single test before they use the sprite's skeleton member.
const CSprite* SkeletonSpriteOf(int32_t index) {
    const CSprite* s = Sprite_Get(index);
    return s != nullptr && s->kind == SPRITE_KIND_SKELETAL ? s : nullptr;
}

// A new array in the result, its elements real 0; null when it cannot grow.
RefDynamicArrayOfRValue* NewArray(RValue* result, int32_t length) {
    // The old value has to be released before the fields below are overwritten, or its reference
    // would be lost.
    ReleaseResult(result);
    RefDynamicArrayOfRValue* array = Array_Create();
    // Clears the whole 64-bit value first, so that no bits of the old one remain beside the
    // pointer where pointers are narrower.
    result->v64 = 0;
    result->pArray = array;
    result->flags = 0;
    result->kind = VALUE_ARRAY;
    // The result already holds the array here, so it remains a valid array value even when growing
    // fails. The null only tells the caller that there are no elements to write.
    return Array_Grow(array, length) ? array : nullptr;
}

// Reads six arguments in a row: frame, x, y, x scale, y scale and angle. With first = 3 these are
// arguments 3 to 8, which leaves 9 and 10 for the colour and alpha of the draw built-ins. The
// braces also fix the order of the reads, left to right.
SkeletonPose PoseArgs(const RValue* args, int first) {
    return SkeletonPose{ReadFloat(args, first), ReadFloat(args, first + 1), ReadFloat(args, first + 2),
                        ReadFloat(args, first + 3), ReadFloat(args, first + 4), ReadFloat(args, first + 5)};
}

// ---- animations ----

// The new animation did not mix in: the instance's frame count starts again.
void RestartFrames(ZKObjectBase* self, SkeletonInstance* r) {
    // Both counters go back together: F_SkeletonFindSlot poses the skeleton by image_index, while
    // skeleton_animation_get_frame asks the record, so resetting one alone could leave them
    // disagreeing. Only track 0 is touched.
    if (CInstance* instance = Instance_FromObject(self)) instance->image_index = 0;
    SkeletonInstance_SetFrame(r, 0, 0);
}

QN_BUILTIN_HANDLER(F_SkeletonAnimationSet) {
    SkeletonInstance* r = Record(self);
    if (r == nullptr) return SetReal(result, 0);
    // The row asks for one argument only, so the second may be read only after argc shows that it
    // is there. Without it the animation loops.
    const bool loop = argc > 1 ? ReadBool(args, 1) : true;
    // A false answer means the new animation started without mixing, so the old frame count has no
    // meaning for it. When it does mix in, image_index is left as it is.
    if (!SkeletonInstance_SetAnimation(r, ReadString(args, 0), loop, self)) RestartFrames(self, r);
    SetReal(result, 1);
}

QN_BUILTIN_HANDLER(F_SkeletonAnimationSetExt) {
    SkeletonInstance* r = Record(self);
    if (r == nullptr) return SetReal(result, -1);
    const int32_t track = ReadInt32(args, 1);
    const bool loop = argc > 2 ? ReadBool(args, 2) : true;
    // The call has to stand left of the &&. With the track test first, an animation for track 1
    // would never be set, because the short circuit would skip the call. The restart is kept to
    // track 0, since RestartFrames resets image_index and track 0 and would disturb the main
    // animation when another track changes.
    if (!SkeletonInstance_SetAnimationExt(r, ReadString(args, 0), track, loop, self) && track == 0) RestartFrames(self, r);
    SetReal(result, 1);
}

// Shared by skeleton_animation_get and skeleton_animation_get_ext: one argument is the track.
QN_BUILTIN_HANDLER(F_SkeletonAnimationGet) {
    // The argument count selects the form: skeleton_animation_get(), with none, asks for track 0,
    // and skeleton_animation_get_ext(2) asks for track 2. Any count other than one also falls back
    // to track 0.
    const int32_t track = argc == 1 ? ReadInt32(args, 0) : 0;
    SetString(result, SkeletonInstance_GetAnimationName(Record(self), track));
}

QN_BUILTIN_HANDLER(F_SkeletonAnimationMix) {
    SkeletonInstance* r = Record(self);
    if (r == nullptr) return SetReal(result, -1);
    SkeletonInstance_SetMix(r, ReadString(args, 0), ReadString(args, 1), ReadFloat(args, 2));
    SetReal(result, 1);
}

QN_BUILTIN_HANDLER(F_SkeletonAnimationClear) {
    SkeletonInstance_ClearTrack(Record(self), ReadInt32(args, 0));
    // The answer is 0 with or without a record, so a script learns nothing from it about whether a
    // track was cleared.
    SetReal(result, 0);
}

QN_BUILTIN_HANDLER(F_SkeletonAnimationGetDuration) {
    SetReal(result, SkeletonInstance_GetDuration(Record(self), ReadString(args, 0)));
}

QN_BUILTIN_HANDLER(F_SkeletonAnimationGetFrames) {
    SetReal(result, SkeletonInstance_GetFrames(Record(self), ReadString(args, 0)));
}

QN_BUILTIN_HANDLER(F_SkeletonAnimationGetFrame) {
    const SkeletonInstance* r = Record(self);
    // The record is tested here to give a caller without one -1, which cannot be taken for frame 0
    // of a running track.
    SetReal(result, r != nullptr ? SkeletonInstance_GetFrame(r, ReadInt32(args, 0)) : -1);
}

QN_BUILTIN_HANDLER(F_SkeletonAnimationSetFrame) {
    SkeletonInstance_SetFrame(Record(self), ReadInt32(args, 0), ReadFloat(args, 1));
    SetReal(result, 0);
}

// Whole frames of the track's animation; 0 without one.
int32_t WholeFrames(const SkeletonInstance* r, int32_t track) {
    // The fraction is cut off, not rounded, so a count of 29.97 gives 29. Reading and setting the
    // position both go through this number and so measure against the same whole-frame scale.
    return int32_t(std::trunc(SkeletonInstance_GetFrameCount(r, nullptr, track)));
}

QN_BUILTIN_HANDLER(F_SkeletonAnimationGetPosition) {
    const SkeletonInstance* r = Record(self);
    const int32_t track = ReadInt32(args, 0);
    const int32_t n = r != nullptr ? WholeFrames(r, track) : 0;
    // A count of 0 stands for a missing record as well as for a track without an animation. Both
    // answer -1, and the division below is never reached with 0.
    if (n == 0) return SetReal(result, -1);
    // The frame is cut to a whole one first, so the position moves in steps of 1 / n: frame 15.7
    // of 60 gives 15 / 60 = 0.25. The clamp below keeps a frame outside the animation within 0 to
    // 1.
    const double position = std::trunc(SkeletonInstance_GetFrame(r, track)) / n;
    SetReal(result, std::clamp(position, 0.0, 1.0));
}

QN_BUILTIN_HANDLER(F_SkeletonAnimationSetPosition) {
    SkeletonInstance* r = Record(self);
    const int32_t track = ReadInt32(args, 0);
    double p = ReadReal(args, 1);
    // Only the fraction counts, wrapped into one turn of the animation: 1.25 becomes 0.25, and
    // -0.25 becomes 0.75 through the line below. A position of exactly 1 becomes 0 and so selects
    // the first frame.
    p -= std::trunc(p);
    if (p < 0) p += 1;
    const int32_t n = r != nullptr ? WholeFrames(r, track) : 0;
    // Both tests protect the next line. With n at 0 the clamp's upper bound would lie below its
    // lower one, and an infinite position has become NaN in the subtraction above, which has no
    // defined conversion to int32_t. In either case the track stays where it is.
    if (n != 0 && std::isfinite(p)) {
        // With 30 frames, 0.25 gives trunc(7.5) = 7. The upper bound is needed because a tiny
        // negative position such as -1e-20 rounds to exactly 1 when 1 is added, which would select
        // frame 30, one past the last.
        const int32_t frame = std::clamp(int32_t(std::trunc(n * p)), 0, n - 1);
        SkeletonInstance_SetFrame(r, track, float(frame));
    }
    SetReal(result, 0);
}

QN_BUILTIN_HANDLER(F_SkeletonAnimationIsFinished) {
    SetBool(result, SkeletonInstance_IsFinished(Record(self), ReadInt32(args, 0)));
}

QN_BUILTIN_HANDLER(F_SkeletonAnimationIsLooping) {
    SetBool(result, SkeletonInstance_IsLooping(Record(self), ReadInt32(args, 0)));
}

QN_BUILTIN_HANDLER(F_SkeletonAnimationGetEventFrames) {
    const SkeletonInstance* r = Record(self);
    std::vector<float> frames;
    // Without a record, or when the lookup fails, the script gets an array holding the single
    // value -1, not an empty one. The assignment also drops anything a failed lookup had already
    // put in the vector.
    if (r == nullptr || !SkeletonInstance_GetEventFrames(r, ReadString(args, 0), ReadString(args, 1), &frames))
        frames = {-1};
    // The frames come as floats, so they are widened into doubles before they are handed on as an
    // array of reals.
    std::vector<double> values(frames.begin(), frames.end());
    SetRealArray(result, values);
}

// ---- skins and attachments ----

QN_BUILTIN_HANDLER(F_SkeletonSkinSet) {
    SkeletonInstance* r = Record(self);
    if (r == nullptr) return SetReal(result, -1);
    const RValue& skin = args[0];
    // The object kind has to be checked before the static_cast below, which does no check of its
    // own. An object of another kind falls through to the by-name path and is read as a string
    // there.
    if (RValue_Kind(&skin) == VALUE_OBJECT && skin.pObj != nullptr &&
        skin.pObj->ObjectKind() == OBJECT_KIND_SKELETON_SKIN) {
        SkeletonInstance_SetCustomSkin(r, static_cast<CSkeletonSkin*>(skin.pObj));
        return SetReal(result, -1);
    }
    SkeletonInstance_SetSkin(r, ReadString(args, 0));
    SetReal(result, 1);
}

QN_BUILTIN_HANDLER(F_SkeletonSkinGet) { SetString(result, SkeletonInstance_GetSkinName(Record(self))); }

QN_BUILTIN_HANDLER(F_SkeletonSkinCreate) {
    SkeletonInstance* r = Record(self);
    if (r == nullptr) return SetUndefined(result);
    // The name is copied into a string of its own, so it does not depend on the argument's storage
    // while the array is walked and errors are reported.
    const std::string name = ReadString(args, 0);
    // A value marked as an array but holding a null pointer is turned down together with the other
    // kinds, so the loop below can use the pointer without a further test.
    if (RValue_Kind(&args[1]) != VALUE_ARRAY || args[1].pArray == nullptr)
        return Error_Report("skeleton_skin_create argument 2 incorrect type (%s) expecting an Array",
                            RValue_KindName(&args[1]));
    std::vector<std::string> skins;
    RefDynamicArrayOfRValue* array = args[1].pArray;
    for (int32_t i = 0; i < array->Length(); ++i) {
        const RValue* element = array->ElementAt(i);
        // A wrong element is reported and left out, and the walk goes on: an array of "hat", 5 and
        // "coat" reports element 1 and still joins "hat" and "coat".
        if (RValue_Kind(element) != VALUE_STRING) {
            Error_Report("skeleton_skin_create argument 2 [array element %d] incorrect type (%s) expecting a String", i,
                         RValue_KindName(element));
            continue;
        }
        skins.emplace_back(ZKGetString(element, 0));
    }
    CSkeletonSkin* skin = SkeletonInstance_CreateSkin(r, name.c_str(), skins);
    // Undefined is the answer both here, when no skin could be made, and above, when the caller
    // has no record, so a script can use one test for the two.
    if (skin == nullptr) return SetUndefined(result);
    SetObject(result, skin);
}

QN_BUILTIN_HANDLER(F_SkeletonAttachmentSet) {
    SkeletonInstance* r = Record(self);
    if (r == nullptr) return SetReal(result, -1);
    const std::string slot = ReadString(args, 0);
    std::string attachment;
    // Kept apart from the attachment name because an empty name and no name differ: a sprite
    // without a name gives an empty string, while only shows = false sends the null that clears
    // the slot.
    bool shows = true;
    if (RValue_Kind(&args[1]) == VALUE_STRING) {
        attachment = ReadString(args, 1);
    } else if (const CSprite* sprite = Sprite_Get(ReadInt32(args, 1))) {
        attachment = sprite->name != nullptr ? sprite->name : "";
        // The sprite's name doubles as the attachment's name. Looking for it first means that a
        // later call with the same sprite reuses the attachment found under that name, and a new
        // one is built only when there is none.
        if (!SkeletonInstance_FindAttachment(r, slot.c_str(), attachment.c_str())) {
            // The attachment is made from frame 0, placed by the sprite's origin, at scale 1 and
            // angle 0, with a white blend and full alpha, so the image keeps its own size and
            // colours.
            const SkeletonAttachmentPlacement at{float(sprite->originX), float(sprite->originY), 1, 1, 0, 0xFFFFFF, 1};
            SkeletonInstance_CreateAttachmentFromSprite(r, attachment.c_str(), *sprite, 0, at);
        }
    } else {
        shows = false;  // a sprite that does not exist clears the slot
    }
    SkeletonInstance_SetAttachment(r, slot.c_str(), shows ? attachment.c_str() : nullptr);
    SetReal(result, 1);
}

QN_BUILTIN_HANDLER(F_SkeletonAttachmentGet) {
    SetString(result, SkeletonInstance_GetAttachment(Record(self), ReadString(args, 0)));
}

// skeleton_attachment_create and its coloured forms: name, sprite, frame, x, y, scales, rotation.
void CreateAttachment(ZKObjectBase* self, RValue* result, const RValue* args, uint32_t colour, float alpha) {
    // The failure answer is set before anything is tested, so each early return below leaves -1 in
    // place and only a finished attachment replaces it with 1.
    SetReal(result, -1);
    SkeletonInstance* r = Record(self);
    if (r == nullptr) return;
    const std::string name = ReadString(args, 0);
    const CSprite* sprite = Sprite_Get(ReadInt32(args, 1));
    const int32_t frame = ReadInt32(args, 2);
    // Only a negative frame is turned down here. A frame number past the end goes on to
    // SkeletonInstance_CreateAttachmentFromSprite, whose answer then decides between 1 and -1.
    if (sprite == nullptr || frame < 0) return;
    if (sprite->kind != SPRITE_KIND_BITMAP) {
        MainConsole->Printf("ERROR: Sprite '%s' is not valid for use as an attachment (must be a bitmap)\n",
                            sprite->name != nullptr ? sprite->name : "");
        return;
    }
    const SkeletonAttachmentPlacement at{ReadFloat(args, 3), ReadFloat(args, 4), ReadFloat(args, 5),
                                         ReadFloat(args, 6), ReadFloat(args, 7), colour, alpha};
    if (SkeletonInstance_CreateAttachmentFromSprite(r, name.c_str(), *sprite, frame, at)) SetReal(result, 1);
}

// The plain form is the coloured one with white and an alpha of 1, values that leave the sprite's
// own colours unchanged when multiplied in.
QN_BUILTIN_HANDLER(F_SkeletonAttachmentCreate) { CreateAttachment(self, result, args, 0xFFFFFF, 1); }
QN_BUILTIN_HANDLER(F_SkeletonAttachmentCreateColour) {
    CreateAttachment(self, result, args, uint32_t(ReadInt32(args, 8)), ReadFloat(args, 9));
}

// ---- slots and bones ----

QN_BUILTIN_HANDLER(F_SkeletonSlotColourSet) {
    SkeletonInstance* r = Record(self);
    if (r == nullptr) return SetReal(result, -1);
    const std::string slot = ReadString(args, 0);
    // Colour and alpha are stored by two separate calls for the same slot. The 1 set afterwards
    // says that the caller has a record; it does not depend on what either call found.
    SkeletonInstance_SetSlotColour(r, slot.c_str(), uint32_t(ReadInt32(args, 1)));
    SkeletonInstance_SetSlotAlpha(r, slot.c_str(), ReadFloat(args, 2));
    SetReal(result, 1);
}

QN_BUILTIN_HANDLER(F_SkeletonSlotColourGet) {
    const SkeletonInstance* r = Record(self);
    // The cast makes both branches of the conditional floating point. If the colour is unsigned,
    // as it is in the setter, a conditional without the cast would turn the -1 into 4294967295.
    SetReal(result, r != nullptr ? double(SkeletonInstance_GetSlotColour(r, ReadString(args, 0))) : -1);
}

QN_BUILTIN_HANDLER(F_SkeletonSlotAlphaGet) {
    const SkeletonInstance* r = Record(self);
    SetReal(result, r != nullptr ? SkeletonInstance_GetSlotAlpha(r, ReadString(args, 0)) : -1);
}

QN_BUILTIN_HANDLER(F_SkeletonSlotDataInstance) {
    SetReal(result, -1);
    const int32_t list = ReadInt32(args, 0);
    // The list is checked before the record is fetched, so a bad handle ends the call before
    // GetSkeletonInstance can make a record for the caller.
    if (!ListExists(list)) return;
    const SkeletonInstance* r = Record(self);
    if (r != nullptr && SkeletonInstance_ListSlotData(r, list)) SetReal(result, 1);
}

using BoneOperation = bool (*)(SkeletonInstance*, const char*, int32_t);
// The shared body of the four bone built-ins, with the operation fixed at compile time. It has
// three answers: -1 when the caller has no record, 0 when the operation fails and 1 when it
// succeeds.
template <BoneOperation Operation>
void BoneThroughMap(ZKObjectBase* self, RValue* result, const RValue* args) {
    SkeletonInstance* r = Record(self);
    if (r == nullptr) return SetReal(result, -1);
    const std::string bone = ReadString(args, 0);
    SetReal(result, Operation(r, bone.c_str(), ReadInt32(args, 1)) ? 1 : 0);
}
// A function given as a template argument has to match BoneOperation's parameter types, with no
// conversion between pointer types. The two getters are therefore wrapped in functions of exactly
// that signature, while the two setters are passed directly.
bool GetBoneData(SkeletonInstance* r, const char* bone, int32_t map) { return SkeletonInstance_GetBoneData(r, bone, map); }
bool GetBoneState(SkeletonInstance* r, const char* bone, int32_t map) { return SkeletonInstance_GetBoneState(r, bone, map); }

QN_BUILTIN_HANDLER(F_SkeletonBoneDataGet) { BoneThroughMap<GetBoneData>(self, result, args); }
QN_BUILTIN_HANDLER(F_SkeletonBoneStateGet) { BoneThroughMap<GetBoneState>(self, result, args); }
QN_BUILTIN_HANDLER(F_SkeletonBoneDataSet) { BoneThroughMap<SkeletonInstance_SetBoneData>(self, result, args); }
QN_BUILTIN_HANDLER(F_SkeletonBoneStateSet) { BoneThroughMap<SkeletonInstance_SetBoneState>(self, result, args); }

QN_BUILTIN_HANDLER(F_SkeletonCollisionDrawSet) {
    SkeletonInstance* r = Record(self);
    if (r == nullptr) return SetReal(result, -1);
    // The flag is kept in the caller's own record, so other instances showing the same sprite are
    // not affected by it.
    r->drawCollision = ReadBool(args, 0);
    SetReal(result, 1);
}

// ---- bounds ----

QN_BUILTIN_HANDLER(F_SkeletonGetMinMax) {
    float box[4] = {0, 0, 0, 0};
    SkeletonInstance* r = Record(self);
    // The box is filled with zeros again because a failing SkeletonInstance_GetMinMax may already
    // have written part of it. The script gets four zeros then, not a mixture.
    if (r == nullptr || !SkeletonInstance_GetMinMax(r, box)) std::fill(box, box + 4, 0.0f);
    const double values[4] = {box[0], box[1], box[2], box[3]};
    SetRealArray(result, values);
}

QN_BUILTIN_HANDLER(F_SkeletonGetNumBounds) {
    SkeletonInstance* r = Record(self);
    SetReal(result, r != nullptr ? SkeletonInstance_GetNumBounds(r) : 0);
}

QN_BUILTIN_HANDLER(F_SkeletonGetBounds) {
    SkeletonInstance* r = Record(self);
    std::string name;
    std::vector<float> values;
    // A failed lookup may leave partial output behind, so both are emptied. The script then gets
    // the two-element array of count 0 and an empty name, and can read the first two entries
    // without checking the length.
    if (r == nullptr || !SkeletonInstance_GetBounds(r, ReadInt32(args, 0), &name, &values)) name.clear(), values.clear();
    const int32_t count = int32_t(values.size() / 2);
    // The layout is the point count, the attachment name, then x and y for each point. A triangle
    // arrives as 6 floats, so count is 3, the array has 8 elements and the coordinates fill
    // elements 2 to 7.
    RefDynamicArrayOfRValue* array = NewArray(result, 2 + 2 * count);
    if (array == nullptr) return;
    *array->ElementAt(0) = RValue_MakeReal(count);
    // The string can be written straight over the element, because NewArray leaves real zeros
    // there, which own nothing that would have to be released first.
    RValue_InitString(array->ElementAt(1), name.c_str());
    for (int32_t i = 0; i < 2 * count; ++i) *array->ElementAt(2 + i) = RValue_MakeReal(values[size_t(i)]);
}

// The slot names go to the list, topmost first; the result is the number found.
QN_BUILTIN_HANDLER(F_SkeletonFindSlot) {
    SetReal(result, 0);
    const float px = ReadFloat(args, 0), py = ReadFloat(args, 1);
    const int32_t listIndex = ReadInt32(args, 2);
    if (!ListExists(listIndex)) return;
    CInstance* instance = Instance_FromObject(self);
    const CSprite* sprite = instance != nullptr ? SkeletonSpriteOf(instance->sprite_index) : nullptr;
    SkeletonInstance* own = instance != nullptr ? instance->GetSkeletonInstance() : nullptr;
    if (sprite == nullptr || own == nullptr) return;
    // The count is taken for the caller's own sprite on track 0, since image_index, which is
    // wrapped by it below, belongs to that sprite.
    const float count = SkeletonInstance_GetFrameCount(own, sprite, 0);
    float frame = instance->image_index;
    // fmod keeps the sign of its first operand, hence the second round: with 30 frames, -5 stays
    // -5, becomes 25 after the addition and remains 25, while 65 gives 5. The test on count keeps
    // out a division by zero, which would make the frame NaN.
    if (count > 0) frame = std::fmod(std::fmod(frame, count) + count, count);
    const SkeletonPose pose{frame, instance->x, instance->y, instance->image_xscale, instance->image_yscale,
                            instance->image_angle};
    std::vector<std::string> slots;
    SkeletonSprite_FindSlotsAt(sprite->skeleton.get(), own, self, nullptr, nullptr, pose, px, py, &slots);
    // The slots are collected before the lock is taken, so the shape tests do not hold up other
    // users of the data structures. The list has to be looked up again because the lock was
    // released after ListExists, and the list may have been destroyed since.
    DsMutexGuard lock;
    CDS_List* list = DsList_Get(listIndex);
    if (list == nullptr) return;
    // The list is not emptied first, so the names follow whatever it already holds. The result
    // counts only the names added by this call.
    for (const std::string& slot : slots) {
        RValue v = RValue_MakeUndefined();
        RValue_InitString(&v, slot.c_str());
        list->Add(&v);
        RValue_Free(&v);
    }
    SetReal(result, double(slots.size()));
}

// ---- sprite data ----

using SpriteList = bool (*)(const SkeletonSprite*, int32_t);
// The shared body of the list built-ins that take a sprite; done is the answer on success. The
// four name lists pass -1, so their result is the same whether or not the list was filled, and a
// script has to look at the list itself. F_SkeletonSlotData passes 1, so there success can be told
// from failure.
void ListOfSprite(RValue* result, const RValue* args, const char* notSkeleton, SpriteList list, double done) {
    SetReal(result, -1);
    const CSprite* sprite = SkeletonSpriteOf(ReadInt32(args, 0));
    if (sprite == nullptr) return Error_Report("%s", notSkeleton);
    const int32_t listIndex = ReadInt32(args, 1);
    if (!ListExists(listIndex)) return;
    if (list(sprite->skeleton.get(), listIndex)) SetReal(result, done);
}

QN_BUILTIN_HANDLER(F_SkeletonAnimationList) {
    ListOfSprite(result, args, "skeleton_animation_list: Sprite is not a Skeleton", SkeletonSprite_ListAnimations, -1);
}
QN_BUILTIN_HANDLER(F_SkeletonSkinList) {
    ListOfSprite(result, args, "skeleton_skin_list: Sprite is not a Skeleton", SkeletonSprite_ListSkins, -1);
}
QN_BUILTIN_HANDLER(F_SkeletonBoneList) {
    ListOfSprite(result, args, "skeleton_bone_list: Sprite is not a Skeleton", SkeletonSprite_ListBones, -1);
}
QN_BUILTIN_HANDLER(F_SkeletonSlotList) {
    ListOfSprite(result, args, "skeleton_slot_list: Sprite is not a Skeleton", SkeletonSprite_ListSlots, -1);
}
QN_BUILTIN_HANDLER(F_SkeletonSlotData) {
    ListOfSprite(result, args, "skeleton_slot_map: Sprite is not a Skeleton", SkeletonSprite_ListSlotData, 1);
}

// ---- drawing ----

QN_BUILTIN_HANDLER(F_DrawSkeleton) {
    // The answer is -1 on each path, drawn or not, since nothing below sets the result again.
    SetReal(result, -1);
    const int32_t index = ReadInt32(args, 0);
    const CSprite* sprite = SkeletonSpriteOf(index);
    if (sprite == nullptr) return;
    const std::string animation = ReadString(args, 1), skin = ReadString(args, 2);
    // Only an instance drawing its own sprite lends its record.
    CInstance* instance = Instance_FromObject(self);
    // With another sprite's index the record stays null, because the caller's record belongs to
    // the skeleton of its own sprite and its bones and slots need not fit the one being drawn.
    SkeletonInstance* own = instance != nullptr && instance->sprite_index == index ? instance->GetSkeletonInstance() : nullptr;
    SkeletonSprite_Draw(*sprite, animation.c_str(), skin.c_str(), PoseArgs(args, 3), uint32_t(ReadInt32(args, 9)),
                        ReadFloat(args, 10), own);
}

QN_BUILTIN_HANDLER(F_DrawSkeletonTime) {
    SetReal(result, -1);
    const CSprite* sprite = SkeletonSpriteOf(ReadInt32(args, 0));
    if (sprite == nullptr) return;
    const std::string animation = ReadString(args, 1), skin = ReadString(args, 2);
    SkeletonPose pose = PoseArgs(args, 3);
    // In this form argument 3 is a time, so PoseArgs has put seconds into the pose's frame member.
    // They are taken out here and passed as a value of their own.
    const float seconds = pose.frame;
    SkeletonSprite_DrawTime(*sprite, animation.c_str(), skin.c_str(), seconds, pose, uint32_t(ReadInt32(args, 9)),
                            ReadFloat(args, 10));
}

QN_BUILTIN_HANDLER(F_DrawSkeletonCollision) {
    SetReal(result, -1);
    const CSprite* sprite = SkeletonSpriteOf(ReadInt32(args, 0));
    if (sprite == nullptr) return;
    const std::string animation = ReadString(args, 1);
    // This form has no skin argument, so the pose starts one place earlier than in the other draw
    // built-ins and takes arguments 2 to 7.
    const SkeletonPose pose{ReadFloat(args, 2), ReadFloat(args, 3), ReadFloat(args, 4),
                            ReadFloat(args, 5), ReadFloat(args, 6), ReadFloat(args, 7)};
    (void)ReadInt32(args, 8);  // the colour: the outline takes the drawing colour
    SkeletonSprite_DrawCollision(*sprite, animation.c_str(), pose);
}

QN_BUILTIN_HANDLER(F_DrawSkeletonInstance) {
    SetReal(result, -1);
    const int32_t id = ReadInt32(args, 0);
    // The value is taken as an instance id alone. Negative targets such as noone (-4) are turned
    // down before the lookup, and an object index is not resolved to its instances.
    CInstance* instance = id >= 0 ? Instance_FindById(id) : nullptr;
    if (instance == nullptr) return DebugConsole->Printf("skeleton_draw_instance: could not find specified instance %d\n", id);
    const SkeletonInstance* record = instance->GetSkeletonInstance();
    if (record == nullptr)
        return DebugConsole->Printf("skeleton_draw_instance: specified instance %d does not have skeleton data\n", id);
    // The sprite comes from the instance that was named, not from the caller. It is checked as
    // well as the record because the draw call below needs both.
    const CSprite* sprite = SkeletonSpriteOf(instance->sprite_index);
    if (sprite == nullptr) return;
    const std::string animation = ReadString(args, 1), skin = ReadString(args, 2);
    // The named instance's own record is used whoever calls, unlike in F_DrawSkeleton, which lends
    // only the caller's record and only for the caller's own sprite.
    SkeletonSprite_DrawInstance(*sprite, *record, animation.c_str(), skin.c_str(), PoseArgs(args, 3),
                                uint32_t(ReadInt32(args, 9)), ReadFloat(args, 10));
}

// The number in Guarded covers the arguments a handler reads without looking at argc. Optional
// ones are left out: skeleton_animation_set_ext has 2 and reads its third only behind argc > 2.
// Keep the number in step with the handler. The colour and color spellings share one handler, so a
// change there reaches both names.
constexpr BuiltinRow SKELETON_ROWS[] = {
    Guarded<1, F_SkeletonAnimationSet>("skeleton_animation_set", "name, [loop] -> real",
        "plays a skeleton animation on self's first track (1 when self has a skeleton)"),
    Guarded<0, F_SkeletonAnimationGet>("skeleton_animation_get", "-> string",
        "the name of the animation on self's first track"),
    Guarded<3, F_SkeletonAnimationMix>("skeleton_animation_mix", "from, to, duration -> real",
        "sets how long self's skeleton blends from one animation into another"),
    Guarded<2, F_SkeletonAnimationSetExt>("skeleton_animation_set_ext", "name, track, [loop] -> real",
        "plays a skeleton animation on one of self's tracks"),
    Guarded<1, F_SkeletonAnimationGet>("skeleton_animation_get_ext", "track -> string",
        "the name of the animation on one of self's tracks"),
    Guarded<1, F_SkeletonAnimationGetDuration>("skeleton_animation_get_duration", "name -> real",
        "an animation's length in seconds"),
    Guarded<1, F_SkeletonAnimationGetFrames>("skeleton_animation_get_frames", "name -> real",
        "an animation's length in frames"),
    Guarded<1, F_SkeletonAnimationClear>("skeleton_animation_clear", "track -> real",
        "stops the animation on one of self's tracks"),
    Guarded<1, F_SkeletonSkinSet>("skeleton_skin_set", "skin -> real",
        "dresses self's skeleton in a skin, by name or one skeleton_skin_create made"),
    {"skeleton_skin_get", F_SkeletonSkinGet, 2, "-> string",
     "the name of self's skeleton's skin"},  // reads none of them
    Guarded<2, F_SkeletonSkinCreate>("skeleton_skin_create", "name, skins -> struct|undefined",
        "a new skin joining the named skins of self's skeleton"),
    Guarded<2, F_SkeletonAttachmentSet>("skeleton_attachment_set", "slot, attachment -> real",
        "puts an attachment, by name or sprite, in one of self's skeleton's slots"),
    Guarded<1, F_SkeletonAttachmentGet>("skeleton_attachment_get", "slot -> string",
        "the name of the attachment in one of self's skeleton's slots"),
    Guarded<8, F_SkeletonAttachmentCreate>("skeleton_attachment_create", "name, sprite, subimg, xoffset, yoffset, xscale, yscale, angle -> real",
        "makes a sprite frame an attachment of self's skeleton"),
    Guarded<10, F_SkeletonAttachmentCreateColour>("skeleton_attachment_create_colour", "name, sprite, subimg, xoffset, yoffset, xscale, yscale, angle, colour, alpha -> real",
        "as skeleton_attachment_create, blended with a colour and alpha"),
    Guarded<10, F_SkeletonAttachmentCreateColour>("skeleton_attachment_create_color"),
    Guarded<1, F_SkeletonCollisionDrawSet>("skeleton_collision_draw_set", "draw -> real",
        "shows or hides self's skeleton's collision shapes when it is drawn"),
    Guarded<2, F_SkeletonBoneDataGet>("skeleton_bone_data_get", "bone, map -> real",
        "fills a map with a bone's set-up data (length, parent, position and the rest)"),
    Guarded<2, F_SkeletonBoneDataSet>("skeleton_bone_data_set", "bone, map -> real",
        "sets a bone's set-up data from a map"),
    Guarded<2, F_SkeletonBoneStateGet>("skeleton_bone_state_get", "bone, map -> real",
        "fills a map with a bone's state in the pose now shown"),
    Guarded<2, F_SkeletonBoneStateSet>("skeleton_bone_state_set", "bone, map -> real",
        "sets a bone's state in the pose now shown from a map"),
    Guarded<11, F_DrawSkeleton>("draw_skeleton", "sprite, animation, skin, frame, x, y, xscale, yscale, angle, colour, alpha -> real",
        "draws a frame of a skeleton sprite's animation"),
    Guarded<11, F_DrawSkeletonTime>("draw_skeleton_time", "sprite, animation, skin, time, x, y, xscale, yscale, angle, colour, alpha -> real",
        "draws a skeleton sprite's animation at a time in seconds"),
    Guarded<11, F_DrawSkeletonInstance>("draw_skeleton_instance", "instance, animation, skin, frame, x, y, xscale, yscale, angle, colour, alpha -> real",
        "draws an instance's skeleton in another animation or skin"),
    Guarded<9, F_DrawSkeletonCollision>("draw_skeleton_collision", "sprite, animation, frame, x, y, xscale, yscale, angle, colour -> real",
        "draws a skeleton sprite's collision shapes"),
    Guarded<2, F_SkeletonAnimationList>("skeleton_animation_list", "sprite, list -> real",
        "fills a list with a skeleton sprite's animation names"),
    Guarded<2, F_SkeletonSkinList>("skeleton_skin_list", "sprite, list -> real",
        "fills a list with a skeleton sprite's skin names"),
    Guarded<2, F_SkeletonBoneList>("skeleton_bone_list", "sprite, list -> real",
        "fills a list with a skeleton sprite's bone names"),
    Guarded<2, F_SkeletonSlotList>("skeleton_slot_list", "sprite, list -> real",
        "fills a list with a skeleton sprite's slot names"),
    Guarded<2, F_SkeletonSlotData>("skeleton_slot_data", "sprite, list -> real",
        "fills a list with a map of each slot of a skeleton sprite"),
    Guarded<1, F_SkeletonSlotDataInstance>("skeleton_slot_data_instance", "list -> real",
        "fills a list with a map of each slot of self's skeleton as it is now"),
    Guarded<3, F_SkeletonSlotColourSet>("skeleton_slot_colour_set", "slot, colour, alpha -> real",
        "blends one of self's skeleton's slots with a colour and alpha"),
    Guarded<3, F_SkeletonSlotColourSet>("skeleton_slot_color_set"),
    Guarded<1, F_SkeletonSlotColourGet>("skeleton_slot_colour_get", "slot -> real",
        "the colour one of self's skeleton's slots is blended with"),
    Guarded<1, F_SkeletonSlotColourGet>("skeleton_slot_color_get"),
    Guarded<1, F_SkeletonSlotAlphaGet>("skeleton_slot_alpha_get", "slot -> real",
        "the alpha of one of self's skeleton's slots"),
    Guarded<1, F_SkeletonAnimationGetFrame>("skeleton_animation_get_frame", "track -> real",
        "the frame one of self's tracks is at"),
    Guarded<2, F_SkeletonAnimationSetFrame>("skeleton_animation_set_frame", "track, frame -> real",
        "moves one of self's tracks to a frame"),
    Guarded<1, F_SkeletonAnimationIsLooping>("skeleton_animation_is_looping", "track -> bool",
        "true when one of self's tracks loops"),
    Guarded<1, F_SkeletonAnimationIsFinished>("skeleton_animation_is_finished", "track -> bool",
        "true when the animation on one of self's tracks has ended"),
    Guarded<1, F_SkeletonAnimationGetPosition>("skeleton_animation_get_position", "track -> real",
        "how far one of self's tracks is through its animation, 0 to 1"),
    Guarded<2, F_SkeletonAnimationSetPosition>("skeleton_animation_set_position", "track, position -> real",
        "moves one of self's tracks to a place in its animation, 0 to 1"),
    Guarded<2, F_SkeletonAnimationGetEventFrames>("skeleton_animation_get_event_frames", "animation, event -> array",
        "the frames an animation raises an event at"),
    Guarded<0, F_SkeletonGetMinMax>("skeleton_get_minmax", "-> array",
        "the box [left, top, right, bottom] around self's skeleton as posed"),
    Guarded<0, F_SkeletonGetNumBounds>("skeleton_get_num_bounds", "-> real",
        "the number of bounding shapes in self's skeleton"),
    Guarded<1, F_SkeletonGetBounds>("skeleton_get_bounds", "index -> array",
        "one of self's skeleton's bounding shapes: its point count, attachment name and points"),
    Guarded<3, F_SkeletonFindSlot>("skeleton_find_slot", "x, y, list -> real",
        "fills a list with the slots of self's skeleton whose shapes cover the point"),
};

}  // namespace

// The handlers have internal linkage, so a new one can be called from scripts only once it has a
// row in SKELETON_ROWS, which this call registers.
void Skeleton_RegisterBuiltins() { RegisterBuiltins(SKELETON_ROWS); }
