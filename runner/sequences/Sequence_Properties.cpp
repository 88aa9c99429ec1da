// The script view of sequences, tracks, keyframe stores, keyframes and keys: accessor properties on
// a shared prototype per class. Lists read as new arrays of the objects and are replaced whole;
// every element is checked before anything changes. Refused writes report through the runtime's
// error reporter and leave the object as it was.
#include <algorithm>
#include <string>
#include <vector>

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/objects/Property_Object.h"
#include "runner/runtime/script_objects/Struct.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RValue_Text.h"
#include "runner/sequences/Sequence_Eval.h"
#include "runner/sequences/Sequence_Instance.h"
#include "runner/sequences/Sequence_Manager.h"

namespace {

using namespace qn::builtin;

// Getters look for the index in slot 0 and setters in slot 1, because a setter's slot 0 holds the
// new value. A null args array or a null slot means the property was used without an index.
int64_t SeqIndex(RValue** args, int32_t at) {
    return args != nullptr && args[at] != nullptr ? RValue_ToInt64(args[at]) : PROPERTY_INDEX_WHOLE;
}
bool SeqGetIndexed(RValue** args) { return SeqIndex(args, 0) != PROPERTY_INDEX_WHOLE; }
bool SeqSetIndexed(RValue** args) { return SeqIndex(args, 1) != PROPERTY_INDEX_WHOLE; }

// Scalar properties: an element access is refused.
bool SeqRefuseGet(RValue** args) {
    // True means the error has been reported, so the caller has to return at once and leave result
    // untouched.
    if (!SeqGetIndexed(args)) return false;
    Error_Report("trying to index a property which is not an array");
    return true;
}
bool SeqRefuseSet(RValue** args) {
    // Same contract as SeqRefuseGet: on true the caller returns before it reads args[0] or changes
    // a field.
    if (!SeqSetIndexed(args)) return false;
    Error_Report("trying to index a property which is not an array");
    return true;
}

// Whatever result held is released before the slot is overwritten.
void SeqSetObject(RValue* result, ZKObjectBase* object) {
    ReleaseResult(result);
    *result = RValue_MakeObject(object);
}

// Serves both ways of reading a list property. Without an index the script gets a new array
// holding the same objects, so adding to or removing from that array leaves the stored list alone,
// while changing one of the objects changes the real one. With an index it gets that single
// object.
template <typename T>
void SeqListRead(RValue* result, const std::vector<T*>& list, int64_t index) {
    if (index == PROPERTY_INDEX_WHOLE) {
        ReleaseResult(result);
        // The array starts with no elements and is grown afterwards, so an empty list or a failed
        // growth still hands the script a valid empty array.
        RValue_CreateRealArray(result, 0, nullptr);
        if (list.empty() || !Array_Grow(result->pArray, int32_t(list.size()))) return;
        for (size_t i = 0; i < list.size(); ++i) result->pArray->elements[i] = RValue_MakeObject(list[i]);
        return;
    }
    // The index is checked in 64 bits before it is narrowed for the message. With 3 entries, 0 to
    // 2 are accepted; 3 and -1 are reported and result stays as it was.
    if (index < 0 || index >= int64_t(list.size())) {
        Error_Report("trying to access index %d from an array with %d elements", int32_t(index), int32_t(list.size()));
        return;
    }
    SeqSetObject(result, list[size_t(index)]);
}

// The kind test is what makes the callers' static_cast to a concrete class valid. Anything that is
// not an object, a null object and an object of another kind all come back as null.
ZKObjectBase* SeqObjectOf(const RValue* v, int32_t kind) {
    if (RValue_Kind(v) != VALUE_OBJECT || v->pObj == nullptr || v->pObj->ObjectKind() != kind) return nullptr;
    return v->pObj;
}

// The elements of a whole array that must all be objects of the kind. False, having reported
// (or silently for a value that is not an array), when the list is not taken.
template <typename T>
bool SeqListFromArray(const RValue* value, int32_t kind, const char* invalidArray, const char* badEntry,
                      std::vector<T*>* out) {
    // A value that is not an array is dropped without a report, so assigning a number to a list
    // property leaves the list unchanged.
    if (RValue_Kind(value) != VALUE_ARRAY || value->pArray == nullptr) return false;
    const RefDynamicArrayOfRValue* array = value->pArray;
    // A null element pointer is refused when the length claims entries. With length 0 it passes
    // and gives an empty list, which is how a script clears the property.
    if (array->length > 0 && array->elements == nullptr) {
        Error_Report("%s", invalidArray);
        return false;
    }
    // Entries are gathered in a local list, so a bad one halfway leaves *out alone. For two tracks
    // followed by the number 5, the tracks are collected, entry 2 is reported and the caller
    // stores nothing.
    std::vector<T*> list;
    for (int32_t i = 0; i < array->length; ++i) {
        ZKObjectBase* object = SeqObjectOf(&array->elements[i], kind);
        if (object == nullptr) {
            // badEntry is itself the format string and is given the entry's position. The
            // keyframes callers pass a text without a placeholder, so their message does not show
            // the position.
            Error_Report(badEntry, i);
            return false;
        }
        // Duplicates are not filtered: an object listed twice in the array is in the list twice.
        list.push_back(static_cast<T*>(object));
    }
    *out = std::move(list);
    return true;
}

// Turns any script value into text. Strings give their own characters and other kinds go through
// the runtime's value formatter, so a number assigned to a name is stored in its printed form.
std::string SeqTextOf(const RValue* v) {
    if (RValue_Kind(v) == VALUE_STRING) {
        // v is const, so ZKGetString is handed the address of a local copy.
        RValue copy = *v;
        const char* text = ZKGetString(&copy, 0);
        return text != nullptr ? text : "";
    }
    ScopedTextBuffer buffer;
    TextBuffer_AppendValue(buffer.Get(), v);
    // The returned string owns its characters and so outlives the scoped buffer.
    return buffer.Text();
}

// A value that is already a real is read directly; other kinds go through the runtime's
// conversion.
double SeqReal(const RValue* v) { return RValue_Kind(v) == VALUE_REAL ? v->val : RValue_ToReal(v); }

// ---- tracks ----

CSequenceBaseTrack* AsTrack(ZKObjectBase* self) { return static_cast<CSequenceBaseTrack*>(self); }

QN_PROPERTY_ROUTINE(P_TrackGetType, ZKObjectBase, self) {
    if (!SeqRefuseGet(args)) SetReal(result, AsTrack(self)->type);
}
QN_PROPERTY_ROUTINE(P_TrackGetName, ZKObjectBase, self) {
    if (SeqRefuseGet(args)) return;
    // A track without a name reads as an empty string, so scripts get a string in either case.
    const char* name = AsTrack(self)->Name();
    SetString(result, name != nullptr ? name : "");
}
QN_PROPERTY_ROUTINE(P_TrackSetName, ZKObjectBase, self) {
    if (SeqRefuseSet(args)) return;
    const std::string name = SeqTextOf(args[0]);
    AsTrack(self)->SetName(name.c_str());
    // The subtype follows the name, so it has to be worked out again after SetName has stored the
    // new one. Scripts have no other way to change it, as the subType row has no setter.
    AsTrack(self)->SetSubTypeFromName();
}
QN_PROPERTY_ROUTINE(P_TrackGetSubType, ZKObjectBase, self) {
    if (!SeqRefuseGet(args)) SetReal(result, AsTrack(self)->subType);
}
QN_PROPERTY_ROUTINE(P_TrackGetTraits, ZKObjectBase, self) {
    if (!SeqRefuseGet(args)) SetInt32(result, AsTrack(self)->traits);
}
QN_PROPERTY_ROUTINE(P_TrackSetTraits, ZKObjectBase, self) {
    if (!SeqRefuseSet(args)) AsTrack(self)->traits = RValue_ToInt32(args[0]);
}
QN_PROPERTY_ROUTINE(P_TrackGetTracks, ZKObjectBase, self) { SeqListRead(result, AsTrack(self)->SubTracks(), SeqIndex(args, 0)); }
QN_PROPERTY_ROUTINE(P_TrackSetTracks, ZKObjectBase, self) {
    // Elements can be read one at a time but not written one at a time. Error_Report returns
    // nothing, so returning its call reports and leaves the routine in one statement.
    if (SeqSetIndexed(args)) return Error_Report("Can't currently set an individual element of the tracks property");
    std::vector<CSequenceBaseTrack*> list;
    // A false result has already been reported or deliberately ignored, so the subtracks are
    // simply kept.
    if (SeqListFromArray(args[0], OBJECT_KIND_SEQUENCE_TRACK, "Invalid array passed to tracks property",
                         "Entry %d in array passed to tracks property is not a track", &list))
        AsTrack(self)->SetSubTracks(list);
}
// The tags record the negative state, INVISIBLE or DISABLE, while the script properties are
// positive. Setting visible or enabled to true therefore asks for the tag to be absent, and the
// script's value is passed straight in as absent.
void SeqSetTag(CSequenceBaseTrack* track, int32_t kind, bool absent) {
    // The call goes on when the tag's presence equals the wanted absence, which means the state is
    // wrong. Setting visible to true with the tag present removes it, and false without the tag
    // adds one. In the other two cases nothing is done, so setting false twice does not add a
    // second tag.
    if (track->HasTag(kind) != absent) return;
    if (absent)
        track->RemoveTag(kind);
    else
        track->AddTag(new TrackTag(kind));
}
QN_PROPERTY_ROUTINE(P_TrackGetVisible, ZKObjectBase, self) {
    if (!SeqRefuseGet(args)) SetReal(result, AsTrack(self)->IsVisible() ? 1 : 0);
}
QN_PROPERTY_ROUTINE(P_TrackSetVisible, ZKObjectBase, self) {
    if (!SeqRefuseSet(args)) SeqSetTag(AsTrack(self), TrackTag::INVISIBLE, RValue_ToBool(args[0]));
}
QN_PROPERTY_ROUTINE(P_TrackGetEnabled, ZKObjectBase, self) {
    if (!SeqRefuseGet(args)) SetReal(result, AsTrack(self)->IsEnabled() ? 1 : 0);
}
QN_PROPERTY_ROUTINE(P_TrackSetEnabled, ZKObjectBase, self) {
    if (!SeqRefuseSet(args)) SeqSetTag(AsTrack(self), TrackTag::DISABLE, RValue_ToBool(args[0]));
}
QN_PROPERTY_ROUTINE(P_TrackGetLinked, ZKObjectBase, self) {
    // A yes or no view of the link that linkedTrack returns as an object. Neither property has a
    // setter.
    if (!SeqRefuseGet(args)) SetReal(result, AsTrack(self)->GetLinkedTrack() != nullptr ? 1 : 0);
}
QN_PROPERTY_ROUTINE(P_TrackGetLinkedTrack, ZKObjectBase, self) {
    if (SeqRefuseGet(args)) return;
    CSequenceBaseTrack* linked = AsTrack(self)->GetLinkedTrack();
    // Scripts receive the track object, or the number -1 when there is no linked track. The other
    // single-reference getters below follow the same convention.
    if (linked != nullptr)
        SeqSetObject(result, linked);
    else
        SetReal(result, -1);
}
QN_PROPERTY_ROUTINE(P_TrackGetKeyframes, ZKObjectBase, self) {
    // Reading and writing both go through the effective store, so a script reads from the same
    // place it wrote to. The null test comes before the index is looked at, so a missing store
    // reads as -1 even for an element access.
    CKeyFrameStore* store = AsTrack(self)->GetEffectiveKeyframeStore();
    if (store == nullptr) return SetReal(result, -1);
    SeqListRead(result, store->keyframes, SeqIndex(args, 0));
}
// Shared by tracks, by the stores themselves and by the message and moment lists of a sequence.
// The caller must already have refused an indexed write and made sure that store is not null.
void SeqSetStoreKeyframes(CKeyFrameStore* store, const RValue* value) {
    std::vector<CKeyframe*> list;
    if (SeqListFromArray(value, OBJECT_KIND_KEYFRAME, "Invalid value found in keyframe array passed to keyframes property",
                         "Invalid value found in keyframe array passed to keyframes property", &list))
        store->SetKeyframes(list);
}
QN_PROPERTY_ROUTINE(P_TrackSetKeyframes, ZKObjectBase, self) {
    if (SeqSetIndexed(args)) return Error_Report("Can't currently set an individual element of the keyframes property");
    CKeyFrameStore* store = AsTrack(self)->GetEffectiveKeyframeStore();
    // Tested before the value is examined, so a missing store is reported even when the assigned
    // value would have been ignored for not being an array.
    if (store == nullptr) return Error_Report("Track data is corrupted");
    SeqSetStoreKeyframes(store, args[0]);
}
QN_PROPERTY_ROUTINE(P_TrackGetInterpolation, ZKObjectBase, self) {
    if (!SeqRefuseGet(args)) SetReal(result, AsTrack(self)->interpolation);
}
QN_PROPERTY_ROUTINE(P_TrackSetInterpolation, ZKObjectBase, self) {
    if (SeqRefuseSet(args)) return;
    const int32_t value = RValue_ToInt32(args[0]);
    // Modes other than 0 and 1 keep the old setting. This refusal goes to the debug console and
    // not through Error_Report, and it prints the value as the script passed it, before the
    // conversion to an integer.
    if (value == 0 || value == 1) {
        AsTrack(self)->interpolation = value;
        return;
    }
    DebugConsole->Printf("Trying to set interpolation property of track to out-of-bounds value %f\n", SeqReal(args[0]));
}
// Shared getter for the mask and subject references, with -1 standing for an unset one.
void SeqGetTrackRef(RValue* result, RValue** args, CSequenceBaseTrack* track) {
    if (SeqRefuseGet(args)) return;
    if (track != nullptr)
        SeqSetObject(result, track);
    else
        SetReal(result, -1);
}
// Shared setter for mask and subject. It takes a track object of exactly the wanted type, so a
// number or undefined cannot be used to clear the reference: both are refused and the old track
// stays.
bool SeqSetTrackRef(CSequenceBaseTrack* self, RValue** args, int32_t wantedType, CSequenceBaseTrack** field,
                    const char* refusal) {
    if (SeqRefuseSet(args)) return false;
    // A value that is not a track gives null, and the cast keeps it null, so the next test covers
    // both a wrong kind of value and a wrong type of track.
    auto* track = static_cast<CSequenceBaseTrack*>(SeqObjectOf(args[0], OBJECT_KIND_SEQUENCE_TRACK));
    if (track == nullptr || track->type != wantedType) {
        Error_Report("%s", refusal);
        return false;
    }
    *field = track;
    // Tells the collector that self now refers to track. A raw pointer stored without this could
    // go unnoticed by a collection already in progress.
    GC_WriteBarrier(self, track);
    return true;
}
QN_PROPERTY_ROUTINE(P_TrackGetMask, ZKObjectBase, self) { SeqGetTrackRef(result, args, AsTrack(self)->mask); }
QN_PROPERTY_ROUTINE(P_TrackSetMask, ZKObjectBase, self) {
    // The wanted type separates the two roles: a track made as a subject is refused as a mask, and
    // the other way round.
    SeqSetTrackRef(AsTrack(self), args, SEQ_TRACK_CLIPMASK_MASK, &AsTrack(self)->mask,
                   "Attempting to set mask track to an invalid value");
}
QN_PROPERTY_ROUTINE(P_TrackGetSubject, ZKObjectBase, self) { SeqGetTrackRef(result, args, AsTrack(self)->subject); }
QN_PROPERTY_ROUTINE(P_TrackSetSubject, ZKObjectBase, self) {
    SeqSetTrackRef(AsTrack(self), args, SEQ_TRACK_CLIPMASK_SUBJECT, &AsTrack(self)->subject,
                   "Attempting to set subject track to an invalid value");
}

// ---- keyframe stores ----

QN_PROPERTY_ROUTINE(P_StoreGetKeyframes, ZKObjectBase, self) {
    // This accessor is attached to each store by SequenceKeyframeStore_InitScriptView and does not
    // come from the class table further down.
    SeqListRead(result, static_cast<CKeyFrameStore*>(self)->keyframes, SeqIndex(args, 0));
}
QN_PROPERTY_ROUTINE(P_StoreSetKeyframes, ZKObjectBase, self) {
    if (SeqSetIndexed(args)) return Error_Report("Can't currently set an individual element of the keyframes property");
    SeqSetStoreKeyframes(static_cast<CKeyFrameStore*>(self), args[0]);
}

// ---- keyframes ----

CKeyframe* AsKeyframe(ZKObjectBase* self) { return static_cast<CKeyframe*>(self); }

QN_PROPERTY_ROUTINE(P_KeyframeGetFrame, ZKObjectBase, self) {
    if (!SeqRefuseGet(args)) SetReal(result, AsKeyframe(self)->frame);
}
QN_PROPERTY_ROUTINE(P_KeyframeSetFrame, ZKObjectBase, self) {
    // Script numbers are doubles and the field is a float, so digits can be lost: 0.1 reads back
    // as about 0.1000000015. The same holds for the other float fields set in this way.
    if (!SeqRefuseSet(args)) AsKeyframe(self)->frame = float(SeqReal(args[0]));
}
QN_PROPERTY_ROUTINE(P_KeyframeGetLength, ZKObjectBase, self) {
    if (!SeqRefuseGet(args)) SetReal(result, AsKeyframe(self)->length);
}
QN_PROPERTY_ROUTINE(P_KeyframeSetLength, ZKObjectBase, self) {
    if (!SeqRefuseSet(args)) AsKeyframe(self)->length = float(SeqReal(args[0]));
}
QN_PROPERTY_ROUTINE(P_KeyframeGetStretch, ZKObjectBase, self) {
    if (!SeqRefuseGet(args)) SetReal(result, AsKeyframe(self)->stretch ? 1 : 0);
}
QN_PROPERTY_ROUTINE(P_KeyframeSetStretch, ZKObjectBase, self) {
    if (!SeqRefuseSet(args)) AsKeyframe(self)->stretch = RValue_ToBool(args[0]);
}
QN_PROPERTY_ROUTINE(P_KeyframeGetDisabled, ZKObjectBase, self) {
    if (!SeqRefuseGet(args)) SetReal(result, AsKeyframe(self)->disabled ? 1 : 0);
}
QN_PROPERTY_ROUTINE(P_KeyframeSetDisabled, ZKObjectBase, self) {
    if (!SeqRefuseSet(args)) AsKeyframe(self)->disabled = RValue_ToBool(args[0]);
}
// An index is a position in the sorted key list and not a channel number. With two keys on
// channels 0 and 3, index 1 reaches the second key, while index 3 is out of range.
QN_PROPERTY_ROUTINE(P_KeyframeGetChannels, ZKObjectBase, self) { SeqListRead(result, AsKeyframe(self)->SortedKeys(), SeqIndex(args, 0)); }
QN_PROPERTY_ROUTINE(P_KeyframeSetChannels, ZKObjectBase, self) {
    if (SeqSetIndexed(args)) return Error_Report("Can't currently set an individual element of the channels property");
    std::vector<CTrackKeyBase*> keys;
    if (!SeqListFromArray(args[0], OBJECT_KIND_TRACK_KEY, "Invalid array passed to channels property",
                          "Entry %d in array passed to channels property is not an keyframe channel", &keys))
        return;
    // Built after every entry has passed its check, so a refused array leaves the old channels in
    // place. The finished map is handed to AdoptChannels, and nothing here keeps or deletes it.
    auto* map = new KeyframeChannelMap(1);
    // Each key is filed under its own channel number; its position in the script's array decides
    // nothing.
    for (CTrackKeyBase* key : keys) map->Insert(key->channel, key);
    AsKeyframe(self)->AdoptChannels(map);
}

// ---- keys ----

QN_PROPERTY_ROUTINE(P_KeyGetChannel, ZKObjectBase, self) {
    if (!SeqRefuseGet(args)) SetReal(result, static_cast<CTrackKeyBase*>(self)->channel);
}
QN_PROPERTY_ROUTINE(P_KeySetChannel, ZKObjectBase, self) {
    // Changes the key's own field and nothing else. A keyframe's channel map files a key under the
    // number it had when it was inserted.
    if (!SeqRefuseSet(args)) static_cast<CTrackKeyBase*>(self)->channel = RValue_ToInt32(args[0]);
}

// K is deduced from the member pointer, so one body serves every integer field. The cast relies on
// each routine being listed just in the property table of the matching key class.
template <typename K>
void SeqGetInt(ZKObjectBase* self, RValue* result, RValue** args, int32_t K::*field) {
    if (!SeqRefuseGet(args)) SetReal(result, static_cast<K*>(self)->*field);
}
// The converted integer is stored as it is, with no check that a sprite, sound, font or object of
// that index exists. The curve and sequence setters below do look their numbers up.
template <typename K>
void SeqSetInt(ZKObjectBase* self, RValue** args, int32_t K::*field) {
    if (!SeqRefuseSet(args)) static_cast<K*>(self)->*field = RValue_ToInt32(args[0]);
}
template <typename K>
void SeqGetBool(ZKObjectBase* self, RValue* result, RValue** args, bool K::*field) {
    if (!SeqRefuseGet(args)) SetReal(result, static_cast<K*>(self)->*field ? 1 : 0);
}
// The value is converted by the runtime's truth rules, and SeqGetBool gives it back as the number
// 1 or 0.
template <typename K>
void SeqSetBool(ZKObjectBase* self, RValue** args, bool K::*field) {
    if (!SeqRefuseSet(args)) static_cast<K*>(self)->*field = RValue_ToBool(args[0]);
}
template <typename K>
void SeqGetText(ZKObjectBase* self, RValue* result, RValue** args, std::string K::*field) {
    if (!SeqRefuseGet(args)) SetString(result, (static_cast<K*>(self)->*field).c_str());
}
// The key keeps its own copy of the text. Values that are not strings are accepted and stored in
// their printed form.
template <typename K>
void SeqSetText(ZKObjectBase* self, RValue** args, std::string K::*field) {
    if (!SeqRefuseSet(args)) static_cast<K*>(self)->*field = SeqTextOf(args[0]);
}

QN_PROPERTY_ROUTINE(P_GraphicGetSprite, ZKObjectBase, self) { SeqGetInt(self, result, args, &CGraphicTrackKey::spriteIndex); }
QN_PROPERTY_ROUTINE(P_GraphicSetSprite, ZKObjectBase, self) { SeqSetInt(self, args, &CGraphicTrackKey::spriteIndex); }
QN_PROPERTY_ROUTINE(P_AudioGetSound, ZKObjectBase, self) { SeqGetInt(self, result, args, &CAudioTrackKey::soundIndex); }
QN_PROPERTY_ROUTINE(P_AudioSetSound, ZKObjectBase, self) { SeqSetInt(self, args, &CAudioTrackKey::soundIndex); }
QN_PROPERTY_ROUTINE(P_AudioGetEmitter, ZKObjectBase, self) { SeqGetInt(self, result, args, &CAudioTrackKey::emitterIndex); }
QN_PROPERTY_ROUTINE(P_AudioSetEmitter, ZKObjectBase, self) { SeqSetInt(self, args, &CAudioTrackKey::emitterIndex); }
QN_PROPERTY_ROUTINE(P_AudioGetMode, ZKObjectBase, self) { SeqGetInt(self, result, args, &CAudioTrackKey::playbackMode); }
QN_PROPERTY_ROUTINE(P_AudioSetMode, ZKObjectBase, self) { SeqSetInt(self, args, &CAudioTrackKey::playbackMode); }
QN_PROPERTY_ROUTINE(P_BoolGetValue, ZKObjectBase, self) { SeqGetBool(self, result, args, &CBoolTrackKey::value); }
QN_PROPERTY_ROUTINE(P_BoolSetValue, ZKObjectBase, self) { SeqSetBool(self, args, &CBoolTrackKey::value); }
QN_PROPERTY_ROUTINE(P_StringGetValue, ZKObjectBase, self) { SeqGetText(self, result, args, &CStringTrackKey::value); }
QN_PROPERTY_ROUTINE(P_StringSetValue, ZKObjectBase, self) { SeqSetText(self, args, &CStringTrackKey::value); }
QN_PROPERTY_ROUTINE(P_FramesGetImage, ZKObjectBase, self) { SeqGetInt(self, result, args, &CSpriteFramesTrackKey::imageIndex); }
QN_PROPERTY_ROUTINE(P_FramesSetImage, ZKObjectBase, self) { SeqSetInt(self, args, &CSpriteFramesTrackKey::imageIndex); }
QN_PROPERTY_ROUTINE(P_InstanceGetObject, ZKObjectBase, self) { SeqGetInt(self, result, args, &CInstanceTrackKey::objectIndex); }
QN_PROPERTY_ROUTINE(P_InstanceSetObject, ZKObjectBase, self) { SeqSetInt(self, args, &CInstanceTrackKey::objectIndex); }
QN_PROPERTY_ROUTINE(P_TextGetText, ZKObjectBase, self) { SeqGetText(self, result, args, &CTextTrackKey::text); }
QN_PROPERTY_ROUTINE(P_TextSetText, ZKObjectBase, self) { SeqSetText(self, args, &CTextTrackKey::text); }
QN_PROPERTY_ROUTINE(P_TextGetWrap, ZKObjectBase, self) { SeqGetBool(self, result, args, &CTextTrackKey::wrap); }
QN_PROPERTY_ROUTINE(P_TextSetWrap, ZKObjectBase, self) { SeqSetBool(self, args, &CTextTrackKey::wrap); }
QN_PROPERTY_ROUTINE(P_TextGetFont, ZKObjectBase, self) { SeqGetInt(self, result, args, &CTextTrackKey::fontIndex); }
QN_PROPERTY_ROUTINE(P_TextSetFont, ZKObjectBase, self) { SeqSetInt(self, args, &CTextTrackKey::fontIndex); }
QN_PROPERTY_ROUTINE(P_TextGetAlignV, ZKObjectBase, self) {
    // Both alignments share one integer: the horizontal one is the low 8 bits and the vertical one
    // starts at bit 8. Vertical 1 with horizontal 2 is 0x0102, or 258, and 258 >> 8 gives 1.
    if (!SeqRefuseGet(args)) SetInt32(result, static_cast<CTextTrackKey*>(self)->alignment >> 8);
}
QN_PROPERTY_ROUTINE(P_TextSetAlignV, ZKObjectBase, self) {
    if (SeqRefuseSet(args)) return;
    auto* key = static_cast<CTextTrackKey*>(self);
    // The word is rebuilt from the new vertical byte and the old horizontal byte. Setting 2 on
    // 0x0102 gives 0x0202, and horizontal stays 2. The work is done unsigned so that masking and
    // shifting are well defined for negative input: -1 becomes 0xFF.
    key->alignment = int32_t((uint32_t(RValue_ToInt32(args[0])) & 0xFFu) << 8 | (uint32_t(key->alignment) & 0xFFu));
}
QN_PROPERTY_ROUTINE(P_TextGetAlignH, ZKObjectBase, self) {
    // The mask strips the vertical part: 0x0102 gives 2.
    if (!SeqRefuseGet(args)) SetInt32(result, static_cast<CTextTrackKey*>(self)->alignment & 0xFF);
}
QN_PROPERTY_ROUTINE(P_TextSetAlignH, ZKObjectBase, self) {
    if (SeqRefuseSet(args)) return;
    auto* key = static_cast<CTextTrackKey*>(self);
    // Replaces the low byte and keeps all the bits above it. Setting 1 on 0x0102 gives 0x0101, so
    // vertical stays 1.
    key->alignment = int32_t((uint32_t(key->alignment) & ~0xFFu) | (uint32_t(RValue_ToInt32(args[0])) & 0xFFu));
}

// Follows the same pattern as SeqListRead, but the list holds plain strings, so each entry has to
// be made into a new script value instead of being wrapped as an object.
QN_PROPERTY_ROUTINE(P_MessageGetEvents, ZKObjectBase, self) {
    const std::vector<std::string>& events = static_cast<CMessageEventKey*>(self)->events;
    const int64_t index = SeqIndex(args, 0);
    if (index == PROPERTY_INDEX_WHOLE) {
        ReleaseResult(result);
        RValue_CreateRealArray(result, 0, nullptr);
        // An empty list or a failed growth leaves the empty array as the result.
        if (events.empty() || !Array_Grow(result->pArray, int32_t(events.size()))) return;
        for (size_t i = 0; i < events.size(); ++i) {
            // Starts as undefined so that RValue_SetString does not work on an uninitialised
            // value. The finished value is then copied into the slot, which holds the string from
            // there on.
            RValue text = RValue_MakeUndefined();
            RValue_SetString(&text, events[i].c_str());
            result->pArray->elements[i] = text;
        }
        return;
    }
    if (index < 0 || index >= int64_t(events.size()))
        return Error_Report("Trying to access entry %d in an array with %d elements", int32_t(index), int32_t(events.size()));
    SetString(result, events[size_t(index)].c_str());
}
QN_PROPERTY_ROUTINE(P_MessageSetEvents, ZKObjectBase, self) {
    if (SeqSetIndexed(args)) return Error_Report("Can't currently set an individual element of the events property");
    const RValue* value = args[0];
    // As with the object lists, a value that is not an array is ignored without a report.
    if (RValue_Kind(value) != VALUE_ARRAY || value->pArray == nullptr) return;
    const RefDynamicArrayOfRValue* array = value->pArray;
    if (array->length > 0 && array->elements == nullptr) return Error_Report("Invalid array passed to events property");
    std::vector<std::string> events;
    for (int32_t i = 0; i < array->length; ++i) {
        // Nothing is converted here, unlike in the text properties: a single number in the array
        // refuses the whole write.
        if (RValue_Kind(&array->elements[i]) != VALUE_STRING)
            return Error_Report("Entry %d in array passed to events property is not a string", i);
        events.push_back(SeqTextOf(&array->elements[i]));
    }
    // Reached once every entry has proved to be a string, so a refused array leaves the old events
    // alone. An empty array clears them.
    static_cast<CMessageEventKey*>(self)->events = std::move(events);
}

QN_PROPERTY_ROUTINE(P_RealGetValue, ZKObjectBase, self) {
    if (!SeqRefuseGet(args)) SetReal(result, static_cast<CRealTrackKey*>(self)->value);
}
QN_PROPERTY_ROUTINE(P_RealSetValue, ZKObjectBase, self) {
    if (SeqRefuseSet(args)) return;
    auto* key = static_cast<CRealTrackKey*>(self);
    key->value = float(SeqReal(args[0]));
    // A plain value takes the place of a curve, so the key gives up the curve it had and does not
    // keep both.
    key->DropCurve();
    key->MarkChanged();  // the rows built from the old value are stale
}
// Real and colour keys both list this routine, so it casts to CCurveTrackKey, the class that
// carries the curve fields for both.
QN_PROPERTY_ROUTINE(P_CurveKeyGetCurve, ZKObjectBase, self) {
    if (SeqRefuseGet(args)) return;
    auto* key = static_cast<CCurveTrackKey*>(self);
    // The key's own curve wins when the flag is set and the pointer is not null. Otherwise the
    // curve is looked up by index on each read, and a failed lookup gives the script -1.
    ZKObjectBase* curve = key->ownCurveFlag != 0 && key->ownCurve != nullptr ? key->ownCurve : AnimCurveManager_Get(key->curveIndex);
    if (curve != nullptr)
        SeqSetObject(result, curve);
    else
        SetReal(result, -1);
}
// Accepts a curve object or a curve's number. The object form is tried first, and any value that
// is not a curve object is treated as a number.
QN_PROPERTY_ROUTINE(P_CurveKeySetCurve, ZKObjectBase, self) {
    if (SeqRefuseSet(args)) return;
    auto* key = static_cast<CCurveTrackKey*>(self);
    if (auto* curve = static_cast<CAnimCurve*>(SeqObjectOf(args[0], OBJECT_KIND_ANIMCURVE)); curve != nullptr) {
        // A curve with id -1 has no number to be found by, so the key must hold the object itself.
        // Flag and pointer are set together because the getter needs both, and curveIndex goes to
        // -1 so that it names no other curve.
        if (curve->id == -1) {
            key->ownCurveFlag = 1;
            key->curveIndex = -1;
            key->ownCurve = curve;
        } else {
            // The key's own curve has to go before the index is stored, since the getter would
            // otherwise still prefer it over the index.
            key->DropCurve();
            key->curveIndex = curve->id;
        }
        GC_WriteBarrier(key, curve);
        return;
    }
    const int32_t index = RValue_ToInt32(args[0]);
    CAnimCurve* curve = AnimCurveManager_Get(index);
    // The lookup comes before DropCurve, so a number that names no curve leaves the key with the
    // curve it had.
    if (curve == nullptr) return Error_Report("Invalid curve passed to curve property of keyframe channel");
    key->DropCurve();
    key->curveIndex = curve->id;
    GC_WriteBarrier(key, curve);
}
QN_PROPERTY_ROUTINE(P_ColourGet, ZKObjectBase, self) {
    const uint32_t colour = static_cast<CColorTrackKey*>(self)->colour;
    // Splits the packed colour into four fractions, in the order bits 24-31, 0-7, 8-15, 16-23. For
    // example 0xFF0000FF reads as [1, 1, 0, 0]. Each quotient passes through float, so a byte of
    // 128 reads as 128/255, about 0.50196, in float precision.
    const double parts[4] = {double(float(double(colour >> 24 & 0xFF) / 255.0)), double(float(double(colour & 0xFF) / 255.0)),
                             double(float(double(colour >> 8 & 0xFF) / 255.0)), double(float(double(colour >> 16 & 0xFF) / 255.0))};
    const int64_t index = SeqIndex(args, 0);
    if (index == PROPERTY_INDEX_WHOLE) {
        ReleaseResult(result);
        RValue_CreateRealArray(result, 4, parts);
        return;
    }
    // The colour has exactly four entries, so 0 to 3 are the valid indexes. An index can be read
    // but not written, as P_ColourSet refuses indexed writes.
    if (index < 0 || index > 3) return Error_Report("trying to access index %d from an array with 4 elements", int32_t(index));
    SetReal(result, parts[index]);
}
QN_PROPERTY_ROUTINE(P_ColourSet, ZKObjectBase, self) {
    if (SeqRefuseSet(args)) return;
    auto* key = static_cast<CColorTrackKey*>(self);
    const RValue* value = args[0];
    // Any value that is not an array is taken as the packed 32-bit colour and stored without
    // rearranging. An array must have exactly four entries in the order P_ColourGet returns.
    if (RValue_Kind(value) != VALUE_ARRAY) {
        key->colour = uint32_t(RValue_ToInt32(value));
    } else {
        const RefDynamicArrayOfRValue* array = value->pArray;
        if (array == nullptr || array->elements == nullptr || array->length != 4)
            return Error_Report("Invalid array passed to color property");
        // Scales a fraction to a byte by cutting off the decimals: 0.5 gives 127.5, stored as 127.
        // The low 8 bits are kept without clamping, so entries are expected to lie between 0 and
        // 1; 2.0 gives 510, which ends up as 254.
        auto byte = [&](int i) { return uint32_t(int64_t(SeqReal(&array->elements[i]) * 255.0)) & 0xFFu; };
        // Puts the entries back where P_ColourGet takes them from, with entry 0 in the top byte.
        // [1, 0.5, 0, 0] becomes 0xFF00007F.
        key->colour = byte(1) | byte(2) << 8 | byte(3) << 16 | byte(0) << 24;
    }
    // Both forms of the write end here, so a new fixed colour also gives up the key's curve. A
    // refused array returns earlier and keeps it.
    key->DropCurve();
}

QN_PROPERTY_ROUTINE(P_SequenceKeyGet, ZKObjectBase, self) {
    if (SeqRefuseGet(args)) return;
    // The key stores an id and no pointer, so the sequence is looked up on each read. An id the
    // manager no longer knows reads as -1.
    CSequence* sequence = SequenceManager_GetSequence(static_cast<CSequenceTrackKey*>(self)->sequenceId);
    if (sequence != nullptr)
        SeqSetObject(result, sequence);
    else
        SetReal(result, -1);
}
QN_PROPERTY_ROUTINE(P_SequenceKeySet, ZKObjectBase, self) {
    if (SeqRefuseSet(args)) return;
    auto* key = static_cast<CSequenceTrackKey*>(self);
    if (auto* sequence = static_cast<CSequence*>(SeqObjectOf(args[0], OBJECT_KIND_SEQUENCE)); sequence != nullptr) {
        // A sequence object is taken at its word: its id is stored without a lookup.
        key->sequenceId = sequence->id;
        return;
    }
    // A number has to name a sequence the manager knows. Otherwise it is reported and the old id
    // is kept.
    const CSequence* named = SequenceManager_GetSequence(RValue_ToInt32(args[0]));
    if (named == nullptr) return Error_Report("Invalid sequence passed to sequence property of keyframe channel");
    key->sequenceId = named->id;
}

// ---- sequences ----

CSequence* AsSequence(ZKObjectBase* self) { return static_cast<CSequence*>(self); }

QN_PROPERTY_ROUTINE(P_SeqGetName, ZKObjectBase, self) {
    if (SeqRefuseGet(args)) return;
    const char* name = AsSequence(self)->Name();
    SetString(result, name != nullptr ? name : "");
}
QN_PROPERTY_ROUTINE(P_SeqGetLoopMode, ZKObjectBase, self) {
    if (!SeqRefuseGet(args)) SetReal(result, AsSequence(self)->loopMode);
}
QN_PROPERTY_ROUTINE(P_SeqGetSpeed, ZKObjectBase, self) {
    if (!SeqRefuseGet(args)) SetReal(result, AsSequence(self)->playbackSpeed);
}
QN_PROPERTY_ROUTINE(P_SeqGetSpeedType, ZKObjectBase, self) {
    if (!SeqRefuseGet(args)) SetReal(result, AsSequence(self)->playbackSpeedType);
}
QN_PROPERTY_ROUTINE(P_SeqGetLength, ZKObjectBase, self) {
    if (!SeqRefuseGet(args)) SetReal(result, AsSequence(self)->length);
}
QN_PROPERTY_ROUTINE(P_SeqGetX, ZKObjectBase, self) {
    if (!SeqRefuseGet(args)) SetReal(result, AsSequence(self)->xorigin);
}
QN_PROPERTY_ROUTINE(P_SeqGetY, ZKObjectBase, self) {
    if (!SeqRefuseGet(args)) SetReal(result, AsSequence(self)->yorigin);
}
QN_PROPERTY_ROUTINE(P_SeqGetVolume, ZKObjectBase, self) {
    if (!SeqRefuseGet(args)) SetReal(result, AsSequence(self)->volume);
}
QN_PROPERTY_ROUTINE(P_SeqGetMessages, ZKObjectBase, self) {
    // Element access is refused before the list is read, so these two event lists are read whole,
    // unlike tracks, which accepts an index.
    if (!SeqRefuseGet(args)) SeqListRead(result, AsSequence(self)->messageStore->keyframes, PROPERTY_INDEX_WHOLE);
}
QN_PROPERTY_ROUTINE(P_SeqGetMoments, ZKObjectBase, self) {
    if (!SeqRefuseGet(args)) SeqListRead(result, AsSequence(self)->momentStore->keyframes, PROPERTY_INDEX_WHOLE);
}
QN_PROPERTY_ROUTINE(P_SeqGetTracks, ZKObjectBase, self) { SeqListRead(result, AsSequence(self)->Tracks(), SeqIndex(args, 0)); }

QN_PROPERTY_ROUTINE(P_SeqSetName, ZKObjectBase, self) {
    if (SeqRefuseSet(args)) return;
    const std::string name = SeqTextOf(args[0]);
    AsSequence(self)->SetName(name.c_str());
}
// Modes outside their range (compared unsigned, so negatives too) keep the old value.
template <int32_t CSequence::*Field, uint32_t Highest>
void SeqSetMode(ZKObjectBase* self, RValue** args, const char* line) {
    if (SeqRefuseSet(args)) return;
    const int32_t value = RValue_ToInt32(args[0]);
    // A negative number turns into a huge unsigned one, for instance -1 into 4294967295, so a
    // single comparison covers both ends of the range.
    if (uint32_t(value) > Highest) {
        // line is used as the format string, so the text passed in must contain exactly one %f.
        DebugConsole->Printf(line, SeqReal(args[0]));
        return;
    }
    AsSequence(self)->*Field = value;
}
QN_PROPERTY_ROUTINE(P_SeqSetLoopMode, ZKObjectBase, self) {
    // Loop modes 0, 1 and 2 are accepted.
    SeqSetMode<&CSequence::loopMode, 2>(self, args, "Trying to set loopmode property of sequence to out-of-bounds value %f\n");
}
QN_PROPERTY_ROUTINE(P_SeqSetSpeedType, ZKObjectBase, self) {
    SeqSetMode<&CSequence::playbackSpeedType, 1>(
        self, args, "Trying to set playbackSpeedType property of sequence to out-of-bounds value %f\n");
}
QN_PROPERTY_ROUTINE(P_SeqSetSpeed, ZKObjectBase, self) {
    if (!SeqRefuseSet(args)) AsSequence(self)->playbackSpeed = float(SeqReal(args[0]));
}
QN_PROPERTY_ROUTINE(P_SeqSetLength, ZKObjectBase, self) {
    // The order of the arguments matters. std::max returns its first argument unless it is less
    // than the second, so a negative length becomes 0, and so does NaN, which fails the
    // comparison.
    if (!SeqRefuseSet(args)) AsSequence(self)->length = std::max(0.0f, float(SeqReal(args[0])));
}
QN_PROPERTY_ROUTINE(P_SeqSetX, ZKObjectBase, self) {
    if (!SeqRefuseSet(args)) AsSequence(self)->xorigin = float(SeqReal(args[0]));
}
QN_PROPERTY_ROUTINE(P_SeqSetY, ZKObjectBase, self) {
    if (!SeqRefuseSet(args)) AsSequence(self)->yorigin = float(SeqReal(args[0]));
}
QN_PROPERTY_ROUTINE(P_SeqSetVolume, ZKObjectBase, self) {
    if (SeqRefuseSet(args)) return;
    const float volume = float(SeqReal(args[0]));
    // There is a floor but no ceiling: -0.5 becomes 0, while 2.0 is stored unchanged.
    AsSequence(self)->volume = volume > 0 ? volume : 0;  // NaN too
}
// Shared by the message and moment lists, whose setters differ just in the store they pass. After
// its own two checks it follows the same path as a track's keyframes.
void SeqSetEventStore(CKeyFrameStore* store, RValue** args) {
    if (SeqSetIndexed(args)) return Error_Report("Can't currently set an individual element of the keyframes property");
    if (store == nullptr) return Error_Report("Sequence data is corrupted");
    SeqSetStoreKeyframes(store, args[0]);
}
QN_PROPERTY_ROUTINE(P_SeqSetMessages, ZKObjectBase, self) { SeqSetEventStore(AsSequence(self)->messageStore, args); }
QN_PROPERTY_ROUTINE(P_SeqSetMoments, ZKObjectBase, self) { SeqSetEventStore(AsSequence(self)->momentStore, args); }
QN_PROPERTY_ROUTINE(P_SeqSetTracks, ZKObjectBase, self) {
    if (SeqSetIndexed(args)) return Error_Report("Can't currently set an individual element of the tracks property");
    std::vector<CSequenceBaseTrack*> list;
    if (!SeqListFromArray(args[0], OBJECT_KIND_SEQUENCE_TRACK, "Invalid array passed to tracks property",
                          "Entry %d in array passed to tracks property is not a track", &list))
        return;
    // Each goes in at the front, as the data-file reader builds the list: it reads back reversed.
    CSequence* sequence = AsSequence(self);
    // The old tracks are unhooked after the whole array has been accepted. With an empty array the
    // loop below does nothing and the sequence ends up with no tracks.
    sequence->firstTrack = sequence->lastTrack = nullptr;
    // For [A, B, C], A goes in first, B lands before it and C before that, so the property reads
    // back as [C, B, A].
    for (CSequenceBaseTrack* track : list) sequence->PushTrack(track);
}


// The rows common to all track classes. Each class is given one flat table, so the shared rows are
// repeated in each by this macro, and a row added here appears on all of them. A row is the name,
// the getter and the setter; a null setter makes the property read-only.
#define SEQ_TRACK_ROWS                                                                              \
    {"type", P_TrackGetType, nullptr}, {"name", P_TrackGetName, P_TrackSetName},                     \
        {"subType", P_TrackGetSubType, nullptr}, {"traits", P_TrackGetTraits, P_TrackSetTraits},     \
        {"tracks", P_TrackGetTracks, P_TrackSetTracks}, {"visible", P_TrackGetVisible, P_TrackSetVisible}, \
        {"enabled", P_TrackGetEnabled, P_TrackSetEnabled}, {"linked", P_TrackGetLinked, nullptr},    \
        {"linkedTrack", P_TrackGetLinkedTrack, nullptr}, {"keyframes", P_TrackGetKeyframes, P_TrackSetKeyframes}

constexpr NativeAccessorRow SEQ_TRACK_PROPERTIES[] = {SEQ_TRACK_ROWS};
// Used by both real and colour tracks, the two classes that offer interpolation to scripts.
constexpr NativeAccessorRow SEQ_PARAMETER_TRACK_PROPERTIES[] = {
    SEQ_TRACK_ROWS, {"interpolation", P_TrackGetInterpolation, P_TrackSetInterpolation}};
constexpr NativeAccessorRow SEQ_CLIPMASK_TRACK_PROPERTIES[] = {
    SEQ_TRACK_ROWS, {"mask", P_TrackGetMask, P_TrackSetMask}, {"subject", P_TrackGetSubject, P_TrackSetSubject}};
#undef SEQ_TRACK_ROWS

constexpr NativeAccessorRow SEQ_KEYFRAME_PROPERTIES[] = {
    {"frame", P_KeyframeGetFrame, P_KeyframeSetFrame},         {"length", P_KeyframeGetLength, P_KeyframeSetLength},
    {"stretch", P_KeyframeGetStretch, P_KeyframeSetStretch},   {"disabled", P_KeyframeGetDisabled, P_KeyframeSetDisabled},
    {"channels", P_KeyframeGetChannels, P_KeyframeSetChannels},
};

// Every key class starts with this row, so the channel can be read and set whatever the key's
// type.
#define SEQ_CHANNEL_ROW {"channel", P_KeyGetChannel, P_KeySetChannel}
// The table for key types that have no class of their own: the channel is all they show.
constexpr NativeAccessorRow SEQ_KEY_PROPERTIES[] = {SEQ_CHANNEL_ROW};
constexpr NativeAccessorRow SEQ_MESSAGE_KEY_PROPERTIES[] = {SEQ_CHANNEL_ROW, {"events", P_MessageGetEvents, P_MessageSetEvents}};
constexpr NativeAccessorRow SEQ_GRAPHIC_KEY_PROPERTIES[] = {SEQ_CHANNEL_ROW, {"spriteIndex", P_GraphicGetSprite, P_GraphicSetSprite}};
constexpr NativeAccessorRow SEQ_AUDIO_KEY_PROPERTIES[] = {SEQ_CHANNEL_ROW,
                                                          {"soundIndex", P_AudioGetSound, P_AudioSetSound},
                                                          {"emitterIndex", P_AudioGetEmitter, P_AudioSetEmitter},
                                                          {"playbackMode", P_AudioGetMode, P_AudioSetMode}};
constexpr NativeAccessorRow SEQ_REAL_KEY_PROPERTIES[] = {
    SEQ_CHANNEL_ROW, {"value", P_RealGetValue, P_RealSetValue}, {"curve", P_CurveKeyGetCurve, P_CurveKeySetCurve}};
// Both spellings point to the same two routines, so they are one property under two names.
constexpr NativeAccessorRow SEQ_COLOUR_KEY_PROPERTIES[] = {SEQ_CHANNEL_ROW,
                                                           {"color", P_ColourGet, P_ColourSet},
                                                           {"colour", P_ColourGet, P_ColourSet},
                                                           {"curve", P_CurveKeyGetCurve, P_CurveKeySetCurve}};
constexpr NativeAccessorRow SEQ_BOOL_KEY_PROPERTIES[] = {SEQ_CHANNEL_ROW, {"value", P_BoolGetValue, P_BoolSetValue}};
constexpr NativeAccessorRow SEQ_STRING_KEY_PROPERTIES[] = {SEQ_CHANNEL_ROW, {"value", P_StringGetValue, P_StringSetValue}};
constexpr NativeAccessorRow SEQ_SEQUENCE_KEY_PROPERTIES[] = {SEQ_CHANNEL_ROW, {"sequence", P_SequenceKeyGet, P_SequenceKeySet}};
constexpr NativeAccessorRow SEQ_FRAMES_KEY_PROPERTIES[] = {SEQ_CHANNEL_ROW, {"imageIndex", P_FramesGetImage, P_FramesSetImage}};
constexpr NativeAccessorRow SEQ_INSTANCE_KEY_PROPERTIES[] = {SEQ_CHANNEL_ROW,
                                                             {"objectIndex", P_InstanceGetObject, P_InstanceSetObject}};
// alignmentV and alignmentH are two views of one packed field; each setter preserves the other's
// byte.
constexpr NativeAccessorRow SEQ_TEXT_KEY_PROPERTIES[] = {SEQ_CHANNEL_ROW,
                                                         {"text", P_TextGetText, P_TextSetText},
                                                         {"wrap", P_TextGetWrap, P_TextSetWrap},
                                                         {"alignmentV", P_TextGetAlignV, P_TextSetAlignV},
                                                         {"alignmentH", P_TextGetAlignH, P_TextSetAlignH},
                                                         {"fontIndex", P_TextGetFont, P_TextSetFont}};
#undef SEQ_CHANNEL_ROW

constexpr NativeAccessorRow SEQ_SEQUENCE_PROPERTIES[] = {
    {"name", P_SeqGetName, P_SeqSetName},
    {"loopmode", P_SeqGetLoopMode, P_SeqSetLoopMode},
    {"playbackSpeed", P_SeqGetSpeed, P_SeqSetSpeed},
    {"playbackSpeedType", P_SeqGetSpeedType, P_SeqSetSpeedType},
    {"length", P_SeqGetLength, P_SeqSetLength},
    {"xorigin", P_SeqGetX, P_SeqSetX},
    {"yorigin", P_SeqGetY, P_SeqSetY},
    {"volume", P_SeqGetVolume, P_SeqSetVolume},
    {"messageEventKeyframes", P_SeqGetMessages, P_SeqSetMessages},
    {"momentKeyframes", P_SeqGetMoments, P_SeqSetMoments},
    {"tracks", P_SeqGetTracks, P_SeqSetTracks},
};

// One script-visible class: its names, its accessor rows and the prototype its objects share.
struct SeqScriptClass {
    const char* className;
    const char* prototypeName;
    const NativeAccessorRow* rows;
    int32_t rowCount;
    // Null to begin with. Its address is given to InitNativeClass with each new object, and
    // Sequence_ForgetScriptClasses sets it back to null.
    ZKObjectBase* prototype;
};

// The row count is deduced from the array type, so it stays right when rows are added to a table.
template <size_t N>
constexpr SeqScriptClass SeqClass(const char* className, const char* prototypeName, const NativeAccessorRow (&rows)[N]) {
    return {className, prototypeName, rows, int32_t(N), nullptr};
}

// Positions in g_seqClasses. The two orders must match entry for entry, because an object gets its
// class by this number; a mismatch would give it accessors that cast it to the wrong type.
enum SeqClassIndex {
    SEQ_CLASS_TRACK, SEQ_CLASS_REAL_TRACK, SEQ_CLASS_COLOUR_TRACK, SEQ_CLASS_CLIPMASK_TRACK, SEQ_CLASS_KEYFRAME,
    SEQ_CLASS_SEQUENCE, SEQ_CLASS_KEY_BASE,  // then one per key type, indexed by type
};

// Not constant, because the prototype pointers change at run time. Real and colour tracks share a
// row table but have separate entries, so each has its own class name and prototype.
SeqScriptClass g_seqClasses[] = {
    SeqClass("SequenceTrack", "SequenceTrackPrototype", SEQ_TRACK_PROPERTIES),
    SeqClass("SequenceRealTrack", "SequenceRealTrackPrototype", SEQ_PARAMETER_TRACK_PROPERTIES),
    SeqClass("SequenceColourTrack", "SequenceColourPrototype", SEQ_PARAMETER_TRACK_PROPERTIES),
    SeqClass("SequenceClipMaskTrack", "SequenceClipMaskTrackPrototype", SEQ_CLIPMASK_TRACK_PROPERTIES),
    SeqClass("SequenceKeyframe", "SequenceKeyframePrototype", SEQ_KEYFRAME_PROPERTIES),
    SeqClass("Sequence", "SequencePrototype", SEQ_SEQUENCE_PROPERTIES),
    SeqClass("SequenceKeyframeData", "SequenceKeyframeDataPrototype", SEQ_KEY_PROPERTIES),
    SeqClass("SequenceGraphicKeyframeData", "SequenceGraphicKeyframeDataPrototype", SEQ_GRAPHIC_KEY_PROPERTIES),
    SeqClass("SequenceAudioKeyframeData", "SequenceAudioKeyframeDataPrototype", SEQ_AUDIO_KEY_PROPERTIES),
    SeqClass("SequenceRealKeyframeData", "SequenceRealKeyframeDataPrototype", SEQ_REAL_KEY_PROPERTIES),
    SeqClass("SequenceColourKeyframeData", "SequenceColourKeyframeDataPrototype", SEQ_COLOUR_KEY_PROPERTIES),
    SeqClass("SequenceBoolKeyframeData", "SequenceBoolKeyframeDataPrototype", SEQ_BOOL_KEY_PROPERTIES),
    SeqClass("SequenceStringKeyframeData", "SequenceStringKeyframeDataPrototype", SEQ_STRING_KEY_PROPERTIES),
    SeqClass("SequenceSequenceKeyframeData", "SequenceSequenceKeyframeDataPrototype", SEQ_SEQUENCE_KEY_PROPERTIES),
    SeqClass("SequenceSpriteFramesKeyframeData", "SequenceSpriteFramesKeyframeDataPrototype", SEQ_FRAMES_KEY_PROPERTIES),
    SeqClass("SequenceInstanceKeyframeData", "SequenceInstanceKeyframeDataPrototype", SEQ_INSTANCE_KEY_PROPERTIES),
    SeqClass("SequenceTextKeyframeData", "SequenceTextKeyframeDataPrototype", SEQ_TEXT_KEY_PROPERTIES),
    SeqClass("SequenceMessageEventKeyframeData", "SequenceMessageEventKeyframeDataPrototype", SEQ_MESSAGE_KEY_PROPERTIES),
};

// Maps a key type to its place in g_seqClasses. The offsets follow the order of the table after
// the base entry: SEQ_CLASS_KEY_BASE is 6, so a text key gets 16 and a message key 17, the last
// entry. A new key class needs both a table entry and a case here.
int32_t SeqKeyClass(int32_t keyType) {
    switch (keyType) {
        case SEQ_TRACK_GRAPHIC: return SEQ_CLASS_KEY_BASE + 1;
        case SEQ_TRACK_AUDIO: return SEQ_CLASS_KEY_BASE + 2;
        case SEQ_TRACK_REAL: return SEQ_CLASS_KEY_BASE + 3;
        case SEQ_TRACK_COLOUR: return SEQ_CLASS_KEY_BASE + 4;
        case SEQ_TRACK_BOOL: return SEQ_CLASS_KEY_BASE + 5;
        case SEQ_TRACK_STRING: return SEQ_CLASS_KEY_BASE + 6;
        case SEQ_TRACK_SEQUENCE: return SEQ_CLASS_KEY_BASE + 7;
        case SEQ_TRACK_SPRITEFRAMES: return SEQ_CLASS_KEY_BASE + 8;
        case SEQ_TRACK_INSTANCE: return SEQ_CLASS_KEY_BASE + 9;
        case SEQ_TRACK_TEXT: return SEQ_CLASS_KEY_BASE + 10;
        case SEQ_TRACK_MESSAGE: return SEQ_CLASS_KEY_BASE + 11;
        default: return SEQ_CLASS_KEY_BASE;  // moments show the channel alone
    }
}

// Only types with extra properties have a case; the other track types use the plain track class.
int32_t SeqTrackClass(int32_t type) {
    switch (type) {
        case SEQ_TRACK_REAL: return SEQ_CLASS_REAL_TRACK;
        case SEQ_TRACK_COLOUR: return SEQ_CLASS_COLOUR_TRACK;
        case SEQ_TRACK_CLIPMASK: return SEQ_CLASS_CLIPMASK_TRACK;
        default: return SEQ_CLASS_TRACK;
    }
}

}  // namespace

// Gives a new object its script class. The choice depends on the track's type or the key's
// keyType, so that field must hold its final value before this is called.
void Sequence_InitScriptClass(CSequenceBaseClass* object) {
    int32_t index;
    switch (object->ObjectKind()) {
        case OBJECT_KIND_SEQUENCE_TRACK: index = SeqTrackClass(static_cast<CSequenceBaseTrack*>(object)->type); break;
        case OBJECT_KIND_KEYFRAME: index = SEQ_CLASS_KEYFRAME; break;
        case OBJECT_KIND_SEQUENCE: index = SEQ_CLASS_SEQUENCE; break;
        // Every remaining kind is treated as a key, so the caller must not pass anything else.
        // Keyframe stores have their own routine below.
        default: index = SeqKeyClass(static_cast<CTrackKeyBase*>(object)->keyType); break;
    }
    // A reference and not a copy, because the address of the entry's prototype is passed on and
    // has to be the same one for all objects of the class.
    SeqScriptClass& c = g_seqClasses[index];
    object->InitNativeClass(&c.prototype, c.className, c.prototypeName, c.rows, c.rowCount);
}

// A store has no entry in g_seqClasses. It is set up as a plain object and gets an accessor of its
// own, so a script can reach its keyframes without a shared prototype.
void SequenceKeyframeStore_InitScriptView(CKeyFrameStore* store) {
    RValue self = RValue_MakeObject(store);
    Struct_InitPlainObject(&self);
    store->m_className = "SequenceKeyframeStore";
    ZKObjectBase* accessor = Property_Create(store, P_StoreGetKeyframes, P_StoreSetKeyframes);
    store->AddObject("keyframes", accessor, 0);
    // The store now refers to a newly created accessor object, which the collector has to be told
    // about.
    GC_WriteBarrier(store, accessor);
}

// Drops the cached prototypes so that objects created later do not pick up old ones. The names and
// rows in the table stay usable. Evaluation nodes and sequence instances keep their class data
// elsewhere, so they are reset through their own functions; all three have to be cleared together.
void Sequence_ForgetScriptClasses() {
    for (SeqScriptClass& c : g_seqClasses) c.prototype = nullptr;
    SequenceEvalNode_ForgetScriptClass();
    SequenceInstance_ForgetScriptClass();
}
