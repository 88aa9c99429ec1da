/*
 * Script access to sequences: their settings, tracks and keyframes, making and destroying them,
 * and swapping the objects a playing one uses. Every handler first writes a failure value into
 * result, then checks its arguments, and overwrites that value only if it has something to answer.
 * SequenceArg and TrackArg turn a struct, name or number into a pointer, with null for anything
 * that does not fit. Lists go back as arrays of numbers, and the track ids among them can be
 * passed to the track functions again. Registration weaves these rows together with those of the
 * animation curves.
 */
#include "runner/sequences/Function_Sequence.h"

#include <string>
#include <vector>

#include "runner/library/ds/Ds_Map.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/values/Array.h"
#include "runner/sequences/Function_AnimCurve.h"
#include "runner/sequences/Sequence_Eval.h"
#include "runner/sequences/Sequence_Instance.h"
#include "runner/sequences/Sequence_Manager.h"

namespace {

using namespace qn::builtin;

// Whatever result held is released first, since the assignment overwrites it without letting go of
// a reference.
void SetSeqObject(RValue* result, ZKObjectBase* object) {
    ReleaseResult(result);
    *result = RValue_MakeObject(object);
}

// An empty list still makes an array, with length 0 and no data pointer, so a script can tell a
// sequence without tracks from the plain number that stands for a bad argument.
void SetRealList(RValue* result, const std::vector<double>& values) {
    ReleaseResult(result);
    RValue_CreateRealArray(result, int32_t(values.size()), values.empty() ? nullptr : values.data());
}

// A sequence argument: a sequence struct, a sequence name, or an index of the sequence table.
CSequence* SequenceArg(const RValue* args, int i) {
    // The kind of a struct is tested before the cast, because static_cast checks nothing: a track
    // struct passed as a sequence gives null here and is not read as an index instead. Whether a
    // sequence struct is still in the table is not tested, so callers that depend on it ask
    // SequenceManager_Contains.
    const RValue* v = &args[i];
    if (RValue_Kind(v) == VALUE_OBJECT)
        return v->pObj != nullptr && v->pObj->ObjectKind() == OBJECT_KIND_SEQUENCE ? static_cast<CSequence*>(v->pObj) : nullptr;
    if (RValue_Kind(v) == VALUE_STRING) return SequenceManager_FindSequenceByName(ReadString(args, i));
    return SequenceManager_GetSequence(ReadInt32(args, i));
}

// A track argument: a track struct or a track id.
CSequenceBaseTrack* TrackArg(const RValue* args, int i) {
    // Works like SequenceArg but knows no names. The numbers it takes are the ids that
    // sequence_get_tracks and sequence_track_get_tracks hand out, not positions within a sequence.
    const RValue* v = &args[i];
    if (RValue_Kind(v) == VALUE_OBJECT)
        return v->pObj != nullptr && v->pObj->ObjectKind() == OBJECT_KIND_SEQUENCE_TRACK ? static_cast<CSequenceBaseTrack*>(v->pObj)
                                                                                          : nullptr;
    return TrackIdMap_Find(ReadInt32(args, i));
}

// On a mismatch this reports the error under the given name and answers false; the handler then
// returns at once, before it touches args, and the failure value it has already written stands.
bool CountIs(int32_t argc, int32_t wanted, const char* name) {
    if (argc == wanted) return true;
    Error_Report("%s() - wrong number of arguments", name);
    return false;
}

// The setters leave -1 in result after a successful change too, so the answer does not show
// whether the sequence was found.
QN_BUILTIN_HANDLER(F_SequenceLength) {
    SetReal(result, -1);
    if (!CountIs(argc, 2, "sequence_length")) return;
    if (CSequence* s = SequenceArg(args, 0)) {
        const int32_t length = ReadInt32(args, 1);
        // Negative lengths are stored as 0: -5 becomes 0 and 90 becomes 90.0.
        s->length = length > 0 ? float(length) : 0.0f;
    }
}

QN_BUILTIN_HANDLER(F_SequenceFps) {
    SetReal(result, -1);
    if (!CountIs(argc, 2, "sequence_fps")) return;
    if (CSequence* s = SequenceArg(args, 0)) {
        const float fps = ReadFloat(args, 1);
        // Zero and negative speeds end up as 0, and so does a NaN, for which the comparison is
        // false.
        s->playbackSpeed = fps > 0 ? fps : 0.0f;
    }
}

QN_BUILTIN_HANDLER(F_SequenceLoopmode) {
    SetReal(result, -1);
    if (!CountIs(argc, 2, "sequence_loopmode")) return;
    if (CSequence* s = SequenceArg(args, 0)) s->loopMode = ReadInt32(args, 1);
}

QN_BUILTIN_HANDLER(F_SequenceName) {
    SetReal(result, -1);
    if (!CountIs(argc, 2, "sequence_name")) return;
    if (CSequence* s = SequenceArg(args, 0)) s->SetName(ReadString(args, 1));
}

QN_BUILTIN_HANDLER(F_SequenceGetLength) {
    SetReal(result, -1);
    if (!CountIs(argc, 1, "sequence_get_length")) return;
    // sequence_length stores nothing below 0, which keeps a length set through it apart from the
    // -1 for a sequence that was not found.
    if (const CSequence* s = SequenceArg(args, 0)) SetReal(result, s->length);
}

QN_BUILTIN_HANDLER(F_SequenceGetFps) {
    SetReal(result, -1);
    if (!CountIs(argc, 1, "sequence_get_fps")) return;
    if (const CSequence* s = SequenceArg(args, 0)) SetReal(result, s->playbackSpeed);
}

QN_BUILTIN_HANDLER(F_SequenceGetLoopmode) {
    SetReal(result, -1);
    if (!CountIs(argc, 1, "sequence_get_loopmode")) return;
    if (const CSequence* s = SequenceArg(args, 0)) SetReal(result, s->loopMode);
}

QN_BUILTIN_HANDLER(F_SequenceGetName) {
    SetReal(result, -1);
    if (!CountIs(argc, 1, "sequence_get_name")) return;
    // A sequence without a name gives an empty string, while one that was not found leaves the
    // number -1, so scripts can tell the two by type.
    if (const CSequence* s = SequenceArg(args, 0)) SetString(result, s->Name() != nullptr ? s->Name() : "");
}

QN_BUILTIN_HANDLER(F_SequenceGetTracks) {
    SetReal(result, -1);
    if (!CountIs(argc, 1, "sequence_get_tracks")) return;
    const CSequence* s = SequenceArg(args, 0);
    if (s == nullptr) return;
    std::vector<double> ids;
    // Walks the top level only. Tracks nested inside a track hang from its firstChild and are
    // listed by sequence_track_get_tracks.
    for (const CSequenceBaseTrack* t = s->firstTrack; t != nullptr; t = t->next) ids.push_back(t->id);
    SetRealList(result, ids);
}

QN_BUILTIN_HANDLER(F_SequenceTrackGetName) {
    SetReal(result, -1);
    if (!CountIs(argc, 1, "sequence_track_get_name")) return;
    if (const CSequenceBaseTrack* t = TrackArg(args, 0)) SetString(result, t->Name() != nullptr ? t->Name() : "");
}

QN_BUILTIN_HANDLER(F_SequenceTrackGetType) {
    SetReal(result, -1);
    if (!CountIs(argc, 1, "sequence_track_get_type")) return;
    if (const CSequenceBaseTrack* t = TrackArg(args, 0)) SetReal(result, t->type);
}

QN_BUILTIN_HANDLER(F_SequenceTrackGetAnimcurves) {
    SetReal(result, -1);
    if (!CountIs(argc, 1, "sequence_track_get_animcurves")) return;
    const CSequenceBaseTrack* t = TrackArg(args, 0);
    if (t == nullptr) return;
    std::vector<double> ids;
    // Lists the curves the track owns itself; a curve that a key takes from the shared table does
    // not appear. Empty slots are skipped, so a position in the answer need not match the position
    // in ownedCurves.
    for (const CAnimCurve* curve : t->ownedCurves)
        if (curve != nullptr) ids.push_back(curve->id);
    SetRealList(result, ids);
}

QN_BUILTIN_HANDLER(F_SequenceTrackGetNumkeyframes) {
    SetReal(result, 0);
    if (!CountIs(argc, 1, "sequence_track_get_numkeyframes")) return;
    if (CSequenceBaseTrack* t = TrackArg(args, 0)) SetReal(result, t->GetKeyframeCount());
}

// The keyframe as a ds_map: its place, then the first channel's fields by track kind.
int32_t KeyframeMap(CSequenceBaseTrack* track, const CKeyframe* keyframe) {
    // Each entry is a key with a number and a text pointer; the pointer is null for a number, and
    // for a text the number is a mere 0. The text pointers lead into the key's own strings, so the
    // key has to stay alive until the map has been made.
    std::vector<DsMapNamedValue> entries = {
        {"key", keyframe->frame, nullptr},
        {"length", keyframe->length, nullptr},
        {"stretch", keyframe->stretch ? 1.0 : 0.0, nullptr},
        {"disabled", keyframe->disabled ? 1.0 : 0.0, nullptr},
    };
    // A keyframe without a channel key still gives a map, holding just the four entries above.
    const CTrackKeyBase* key = keyframe->FirstChannelKey();
    if (key != nullptr) {
        // The track's type decides which class the key is cast to, and nothing checks the match: a
        // key must be of the kind its track holds.
        switch (track->type) {
            case SEQ_TRACK_GRAPHIC:
                entries.push_back({"sprite_index", double(static_cast<const CGraphicTrackKey*>(key)->spriteIndex), nullptr});
                break;
            case SEQ_TRACK_AUDIO: {
                auto* audio = static_cast<const CAudioTrackKey*>(key);
                entries.push_back({"sound_index", double(audio->soundIndex), nullptr});
                entries.push_back({"emitter_index", double(audio->emitterIndex), nullptr});
                entries.push_back({"mode", double(audio->playbackMode), nullptr});
                break;
            }
            case SEQ_TRACK_REAL: {
                auto* real = static_cast<const CRealTrackKey*>(key);
                double curveIndex = -1;
                // A curve index of -1 means the key has no curve. Otherwise ownCurveFlag tells
                // where the index belongs, to the track's own curves or to the shared table. What
                // goes into the map is the id of the curve found, or -1 if there is none, so the
                // entry is present either way.
                if (real->curveIndex != -1) {
                    const CAnimCurve* curve = real->ownCurveFlag != 0 ? track->FindOwnedCurve(real->curveIndex)
                                                                      : AnimCurveManager_Get(real->curveIndex);
                    curveIndex = curve != nullptr ? curve->id : -1;
                }
                entries.push_back({"value", double(real->value), nullptr});
                entries.push_back({"curve_index", curveIndex, nullptr});
                break;
            }
            case SEQ_TRACK_COLOUR:
                entries.push_back({"value", double(static_cast<const CColorTrackKey*>(key)->colour), nullptr});
                break;
            case SEQ_TRACK_BOOL:
                entries.push_back({"value", static_cast<const CBoolTrackKey*>(key)->value ? 1.0 : 0.0, nullptr});
                break;
            case SEQ_TRACK_STRING:
                entries.push_back({"value", 0, static_cast<const CStringTrackKey*>(key)->value.c_str()});
                break;
            case SEQ_TRACK_SEQUENCE:
                entries.push_back({"sequence_index", double(static_cast<const CSequenceTrackKey*>(key)->sequenceId), nullptr});
                break;
            case SEQ_TRACK_INSTANCE:
                entries.push_back({"object_index", double(static_cast<const CInstanceTrackKey*>(key)->objectIndex), nullptr});
                break;
            case SEQ_TRACK_TEXT: {
                auto* text = static_cast<const CTextTrackKey*>(key);
                entries.push_back({"text", 0, text->text.c_str()});
                entries.push_back({"wrap", text->wrap ? 1.0 : 0.0, nullptr});
                // Both alignments are packed into one number, vertical in the second byte and
                // horizontal in the lowest. The shift binds tighter than the mask, so 0x0102 gives
                // alignmentV 1 and alignmentH 2.
                entries.push_back({"alignmentV", double(text->alignment >> 8 & 0xFF), nullptr});
                entries.push_back({"alignmentH", double(text->alignment & 0xFF), nullptr});
                entries.push_back({"font_index", double(text->fontIndex), nullptr});
                break;
            }
            default:
                break;
        }
    }
    // Every call makes a new map and answers its number, so a script that reads many keyframes has
    // to destroy the maps it gets.
    return DsMap_CreateWith(int32_t(entries.size()), entries.data());
}

QN_BUILTIN_HANDLER(F_SequenceTrackGetKeyframe) {
    SetReal(result, -1);
    if (!CountIs(argc, 2, "sequence_track_get_keyframe")) return;
    const int32_t index = ReadInt32(args, 1);
    CSequenceBaseTrack* t = TrackArg(args, 0);
    if (index < 0 || t == nullptr) return;
    // Lets through the same nine kinds that KeyframeMap has a case for; other tracks answer -1. A
    // new kind has to be added in both places, or its keyframes stay out of reach here or come
    // back without their values.
    switch (t->type) {
        case SEQ_TRACK_GRAPHIC: case SEQ_TRACK_AUDIO: case SEQ_TRACK_REAL: case SEQ_TRACK_COLOUR: case SEQ_TRACK_BOOL:
        case SEQ_TRACK_STRING: case SEQ_TRACK_SEQUENCE: case SEQ_TRACK_INSTANCE: case SEQ_TRACK_TEXT:
            break;
        default:
            return;
    }
    // Indexes start at 0, so 3 keyframes allow 0 to 2. The second test is made against the store
    // that is actually read, since the vector access below does no bounds check of its own.
    if (index >= t->GetKeyframeCount()) return;
    const CKeyFrameStore* store = t->GetEffectiveKeyframeStore();
    if (store == nullptr || index >= store->GetKeyframeCount()) return;
    SetReal(result, KeyframeMap(t, store->keyframes[size_t(index)]));
}

QN_BUILTIN_HANDLER(F_SequenceTrackGetTracks) {
    SetReal(result, 0);
    if (!CountIs(argc, 1, "sequence_track_get_tracks")) return;
    const CSequenceBaseTrack* t = TrackArg(args, 0);
    if (t == nullptr) return;
    std::vector<double> ids;
    // Goes one level down, to the direct children. To visit a whole tree, a script calls this
    // again with each id it gets; a track without children gives an empty array, and a track that
    // was not found gives 0.
    for (const CSequenceBaseTrack* sub = t->firstChild; sub != nullptr; sub = sub->next) ids.push_back(sub->id);
    SetRealList(result, ids);
}

QN_BUILTIN_HANDLER(F_SequenceCreate) {
    SetReal(result, -1);
    CSequence* s = SequenceManager_CreateSequence();
    if (s == nullptr) return Error_Report("sequence_create() - could not create new sequence");
    SetSeqObject(result, s);
}

QN_BUILTIN_HANDLER(F_SequenceDestroy) {
    SetReal(result, -1);
    if (argc != 1) return Error_Report("sequence_destroy() - requires a sequence ID or object");
    CSequence* s = SequenceArg(args, 0);
    // The table is asked as well because a script may still hold the struct of a sequence that has
    // already been removed; SequenceArg accepts such a struct by its kind alone.
    if (s == nullptr || !SequenceManager_Contains(s)) return Error_Report("sequence_destroy() - specified sequence not valid");
    // Sequences loaded with the game stay for its whole run; only those made while it runs can be
    // removed.
    if (s->fromDataFile) return Error_Report("sequence_destroy() - can't delete a sequence created in the IDE");
    SequenceManager_RemoveSequence(s);
}

// Gives the struct for an index or a name, and a sequence struct passed in comes back as the same
// object. Unlike the sequence_get_ functions above, it reports an error when nothing is found.
QN_BUILTIN_HANDLER(F_SequenceGet) {
    SetReal(result, -1);
    if (argc != 1) return Error_Report("sequence_get() - requires a sequence ID");
    CSequence* s = SequenceArg(args, 0);
    if (s == nullptr) return Error_Report("sequence_get() - specified sequence not valid");
    SetSeqObject(result, s);
}

QN_BUILTIN_HANDLER(F_SequenceExists) {
    SetReal(result, -1);
    if (argc != 1) return Error_Report("sequence_exists() - requires a sequence ID or struct");
    // Does not use SequenceArg, which would accept a struct that has left the table. Here such a
    // struct answers 0, as does a struct of another kind, and -1 is left for a wrong number of
    // arguments.
    if (RValue_Kind(&args[0]) == VALUE_OBJECT) {
        const ZKObjectBase* object = args[0].pObj;
        return SetTruth(result, object != nullptr && object->ObjectKind() == OBJECT_KIND_SEQUENCE &&
                                    SequenceManager_Contains(object));
    }
    SetTruth(result, SequenceManager_Exists(ReadInt32(args, 0)));
}

QN_BUILTIN_HANDLER(F_SequenceKeyframeNew) {
    SetReal(result, -1);
    if (argc != 1) return Error_Report("sequencekeyframe_new() - requires a type parameter");
    const int32_t type = ReadInt32(args, 0);
    // The type has to be tested here because the keyframe is constructed directly. The two
    // handlers below leave that test to TrackKey_New and SequenceTrack_New, which answer null for
    // a kind they do not support.
    if (!SequenceTrackType_HasKeys(type)) return Error_Report("Unsupported keyframe type");
    SetSeqObject(result, new CKeyframe(type));
}

QN_BUILTIN_HANDLER(F_SequenceKeyframedataNew) {
    SetReal(result, -1);
    if (argc != 1) return Error_Report("sequencekeyframedata_new() - requires a type parameter");
    CTrackKeyBase* key = TrackKey_New(ReadInt32(args, 0));
    if (key == nullptr) return Error_Report("Unsupported keyframe type");
    SetSeqObject(result, key);
}

QN_BUILTIN_HANDLER(F_SequenceTrackNew) {
    SetReal(result, -1);
    if (argc != 1) return Error_Report("sequencetrack_new() - requires a type parameter");
    CSequenceBaseTrack* track = SequenceTrack_New(ReadInt32(args, 0));
    if (track == nullptr) return Error_Report("Unsupported track type");
    // The new track goes to the script alone; nothing here attaches it to a sequence, and the same
    // holds for new keyframes and key data.
    SetSeqObject(result, track);
}

QN_BUILTIN_HANDLER(F_SequenceGetObjects) {
    SetReal(result, -1);
    if (!CountIs(argc, 1, "sequence_get_objects")) return;
    CSequence* s = SequenceArg(args, 0);
    if (s == nullptr) return;
    const std::vector<int32_t> objects = Sequence_GetObjects(s);
    // The indexes are widened to double for the array, which holds every int32_t exactly.
    SetRealList(result, std::vector<double>(objects.begin(), objects.end()));
}

// The instance keys of the object (-3: of every object) drive the given instance (an id above
// 9999) or make instances of the given object, in place of what the sequence instance made.
QN_BUILTIN_HANDLER(F_SequenceInstanceOverrideObject) {
    SetReal(result, -1);
    if (!CountIs(argc, 3, "sequence_instance_override_object")) return;
    const RValue* v = &args[0];
    if (RValue_Kind(v) != VALUE_OBJECT || v->pObj == nullptr || v->pObj->ObjectKind() != OBJECT_KIND_SEQUENCE_INSTANCE)
        return Error_Report("sequence_instance_override_object() - specified sequence instance is not valid");
    auto* instance = static_cast<CSequenceInstance*>(v->pObj);
    // The instance knows its sequence by id only, so the sequence may be gone by now; in that case
    // nothing is changed and -1 stays as the answer.
    CSequence* sequence = SequenceManager_GetSequence(instance->sequenceId);
    if (sequence == nullptr) return;
    const int32_t object = ReadInt32(args, 1), binding = ReadInt32(args, 2);
    // Has to be a named local: it covers the whole setup call and ends when the handler returns,
    // whereas an unnamed temporary would end before the setup began.
    SequenceEvalPathScope onSequence(sequence);
    SequenceInstance_SetupInstances(instance, sequence->firstTrack, object, binding, -1);
}

// The argument counts here repeat what the handlers check with CountIs or against argc, so a
// change to one has to be made to the other. The rows are split into three tables because curve
// rows are registered between them.
constexpr BuiltinRow SEQUENCE_ROWS_SETTINGS[] = {
    {"sequence_length", F_SequenceLength, 2, "sequence, length -> real", "sets a sequence's length in frames"},
    {"sequence_fps", F_SequenceFps, 2, "sequence, fps -> real", "sets a sequence's speed in frames a second"},
    {"sequence_loopmode", F_SequenceLoopmode, 2, "sequence, mode -> real",
     "sets whether a sequence stops, loops or plays back and forth"},
    {"sequence_name", F_SequenceName, 2, "sequence, name -> real", "sets a sequence's name"},
    {"sequence_get_length", F_SequenceGetLength, 1, "sequence -> real", "a sequence's length in frames"},
    {"sequence_get_fps", F_SequenceGetFps, 1, "sequence -> real", "a sequence's speed in frames a second"},
    {"sequence_get_loopmode", F_SequenceGetLoopmode, 1, "sequence -> real",
     "whether a sequence stops, loops or plays back and forth"},
    {"sequence_get_name", F_SequenceGetName, 1, "sequence -> string|real", "a sequence's name"},
    {"sequence_get_tracks", F_SequenceGetTracks, 1, "sequence -> array|real", "a sequence's tracks"},
    {"sequence_track_get_name", F_SequenceTrackGetName, 1, "track -> string|real", "a track's name"},
    {"sequence_track_get_type", F_SequenceTrackGetType, 1, "track -> real", "a track's kind (seqtracktype_*)"},
    {"sequence_track_get_animcurves", F_SequenceTrackGetAnimcurves, 1, "track -> array|real",
     "the animation curves of a track"},
    {"sequence_track_get_numkeyframes", F_SequenceTrackGetNumkeyframes, 1, "track -> real",
     "the number of keyframes of a track"},
    {"sequence_track_get_keyframe", F_SequenceTrackGetKeyframe, 2, "track, index -> struct|real",
     "one of a track's keyframes"},
    {"sequence_track_get_tracks", F_SequenceTrackGetTracks, 1, "track -> array|real", "the tracks inside a track"},
};

constexpr BuiltinRow SEQUENCE_ROWS_TABLE[] = {
    {"sequence_create", F_SequenceCreate, 0, "-> struct|real", "a new empty sequence"},
    {"sequence_destroy", F_SequenceDestroy, 1, "sequence -> real", "frees a sequence made by sequence_create"},
    {"sequence_get", F_SequenceGet, 1, "sequence -> struct|real",
     "a sequence as a struct, whose fields can be read and set"},
    {"sequence_exists", F_SequenceExists, 1, "sequence -> real", "1 when the sequence exists, else 0"},
};

constexpr BuiltinRow SEQUENCE_ROWS_MAKE[] = {
    {"sequence_keyframe_new", F_SequenceKeyframeNew, 1, "kind -> struct|real",
     "a new keyframe for a track of that kind"},
    {"sequence_keyframedata_new", F_SequenceKeyframedataNew, 1, "kind -> struct|real",
     "new keyframe data for a track of that kind"},
    {"sequence_track_new", F_SequenceTrackNew, 1, "kind -> struct|real", "a new track of that kind"},
    {"sequence_get_objects", F_SequenceGetObjects, 1, "sequence -> array|real",
     "the objects a sequence's instance tracks make"},
    {"sequence_instance_override_object", F_SequenceInstanceOverrideObject, 3, "instance, object, replacement -> real",
     "makes a playing sequence use another object or instance in place of one"},
};

}  // namespace

void Sequence_RegisterBuiltins() {
    // The sequence rows and the curve rows interleave in the table's fixed order.
    RegisterBuiltins(SEQUENCE_ROWS_SETTINGS);
    // The two curve groups are registered one by one here, in place of AnimCurve_RegisterBuiltins;
    // calling that as well would register the same rows twice.
    AnimCurve_RegisterLookupBuiltins();
    RegisterBuiltins(SEQUENCE_ROWS_TABLE);
    AnimCurve_RegisterMakeBuiltins();
    RegisterBuiltins(SEQUENCE_ROWS_MAKE);
}
