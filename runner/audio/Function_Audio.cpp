// Each handler reads its arguments, makes one call into the audio system and sets the result. With
// -noaudio a handler returns at once and its result stays undefined.
#include "runner/audio/Function_Audio.h"

#include "runner/audio/Audio_Debug.h"
#include "runner/audio/Audio_Group.h"
#include "runner/audio/Audio_Main.h"
#include "runner/audio/Audio_Ogg.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"

namespace {

using namespace qn::builtin;

// Tests only the value's kind, not whether the argument was passed. The index must be below argc,
// so callers put the argc test first and let && skip this read when the argument is absent.
bool Undefined(const RValue* args, int i) { return RValue_Kind(&args[i]) == VALUE_UNDEFINED; }

// A macro because the return has to leave the handler itself, which a helper function couldn't do.
// It carries its own semicolon and returns no value, so it fits void functions only. It stands
// before the argument checks, so with audio off audio_play_sound with one argument reports no
// error either.
#define QN_AUDIO_OFF_RETURNS \
    if (Audio_NoAudio()) return;

// The row gives -1 as its argument count, so this handler checks argc itself. Optional arguments
// are positional: a test for argc >= n guards the read of index n - 1, and a field that isn't read
// keeps the value SoundPlayRequest starts with. With four arguments only the gain is added to the
// required three.
QN_BUILTIN_HANDLER(F_AudioPlaySound) {
    QN_AUDIO_OFF_RETURNS
    if (argc < 3) {
        // The return after the report matters: the reads below go up to index 2 without a test of
        // their own.
        Error_Report("audio_play_sound requires at least 3 arguments");
        return;
    }
    // The kind isn't set here, so it stays as SoundPlayRequest starts it. The two handlers below
    // set it to 1 and 2.
    SoundPlayRequest r;
    r.soundId = ReadInt32(args, 0);
    // The id and the looked-up sound travel together in the request. The lookup's answer isn't
    // tested here but handed on as it is to Audio_PlayRequest.
    r.sound = Audio_GetSound(r.soundId);
    r.priority = float(ReadReal(args, 1));
    r.loop = ReadBool(args, 2);
    if (argc >= 4) r.gain = float(ReadReal(args, 3));
    // Offset and pitch may be passed as undefined to skip over them. With (snd, 1, false, 0.5,
    // undefined, 2) argc is 6, the offset keeps its starting value and the pitch becomes 2.
    if (argc >= 5 && !Undefined(args, 4)) r.offset = float(ReadReal(args, 4));
    if (argc >= 6 && !Undefined(args, 5)) r.pitch = float(ReadReal(args, 5));
    // Read as 64 bits and then cut to the low 32, so a mask with the top bit set fits: 4294967295
    // arrives as all 32 bits set, while it would be too large for an int32_t. Bits above the 32nd
    // are dropped, so 4294967297 gives 1.
    if (argc >= 7) r.listenerMask = uint32_t(ReadInt64(args, 6));
    SetReal(result, Audio_PlayRequest(r));
}

// Nine arguments are required: the sound, three coordinates, three falloff values, loops and
// priority. Loops comes before priority here, the reverse of audio_play_sound, so the indexes
// can't be copied from one handler to the other. The optional ones begin at index 9, which is why
// the gain is tested with argc >= 10.
QN_BUILTIN_HANDLER(F_AudioPlaySoundAt) {
    QN_AUDIO_OFF_RETURNS
    if (argc < 9) {
        Error_Report("audio_play_sound_at requires at least 9 arguments");
        return;
    }
    SoundPlayRequest r;
    // Kind 1 goes with the position and falloff fields filled below. Those fields and the kind
    // must be set together, since the same Audio_PlayRequest takes all three sorts of request.
    r.kind = 1;
    r.soundId = ReadInt32(args, 0);
    r.sound = Audio_GetSound(r.soundId);
    r.x = ReadFloat(args, 1), r.y = ReadFloat(args, 2), r.z = ReadFloat(args, 3);
    r.falloffReference = ReadFloat(args, 4);
    r.falloffMaximum = ReadFloat(args, 5);
    r.falloffFactor = ReadFloat(args, 6);
    r.loop = ReadBool(args, 7);
    r.priority = float(ReadReal(args, 8));
    if (argc >= 10) r.gain = float(ReadReal(args, 9));
    if (argc >= 11) r.offset = float(ReadReal(args, 10));
    if (argc >= 12) r.pitch = float(ReadReal(args, 11));
    if (argc >= 13) r.listenerMask = uint32_t(ReadInt64(args, 12));
    SetReal(result, Audio_PlayRequest(r));
}

// The emitter comes first and the sound second, so the sound id is at index 1 here and at index 0
// in the other two play handlers. No position is read: the request carries the emitter instead.
QN_BUILTIN_HANDLER(F_AudioPlaySoundOn) {
    QN_AUDIO_OFF_RETURNS
    if (argc < 4) {
        Error_Report("audio_play_sound_on requires at least 4 arguments");
        return;
    }
    SoundPlayRequest r;
    // Kind 2 goes with emitterIndex and emitter, which this handler alone fills.
    r.kind = 2;
    r.emitterIndex = ReadInt32(args, 0);
    // Looked up before the mask is read, because Audio_EmitterMask takes this pointer. Index and
    // pointer both stay in the request.
    r.emitter = Audio_GetEmitter(r.emitterIndex);
    r.soundId = ReadInt32(args, 1);
    r.sound = Audio_GetSound(r.soundId);
    r.loop = ReadBool(args, 2);
    r.priority = float(ReadReal(args, 3));
    // The emitter's own mask replaces the request's starting one. This has to come before the
    // optional arguments: an eighth argument then overrides it, whereas setting it afterwards
    // would throw the caller's mask away.
    r.listenerMask = Audio_EmitterMask(r.emitter);
    if (argc >= 5) r.gain = float(ReadReal(args, 4));
    if (argc >= 6) r.offset = float(ReadReal(args, 5));
    if (argc >= 7) r.pitch = float(ReadReal(args, 6));
    if (argc >= 8) r.listenerMask = uint32_t(ReadInt64(args, 7));
    SetReal(result, Audio_PlayRequest(r));
}

// A handler that makes one call with the first argument as an id and answers nothing.
template <void (*Call)(int32_t)>
QN_BUILTIN_HANDLER(F_OnId) {
    // The function to call is a template argument, so each use becomes a handler of its own with
    // the plain signature a row needs. Whether the id names a voice or a sound is left to the
    // function called.
    QN_AUDIO_OFF_RETURNS
    Call(ReadInt32(args, 0));
}

// For calls that take nothing, used by the rows with an argument count of 0. The parameter type
// accepts only void functions without parameters, so a function with a flag needs a small wrapper
// such as StopAllSoft.
template <void (*Call)()>
QN_BUILTIN_HANDLER(F_Plain) {
    QN_AUDIO_OFF_RETURNS
    Call();
}

// For questions answered yes or no. SetTruth serves the rows documented as a real 1 or 0, while
// SetBool is kept for the one row documented as a bool.
template <bool (*Ask)(int32_t)>
QN_BUILTIN_HANDLER(F_TruthOfId) {
    QN_AUDIO_OFF_RETURNS
    SetTruth(result, Ask(ReadInt32(args, 0)));
}

// Ask must return exactly double: a function pointer given as a template argument isn't converted,
// so a function returning float or int won't compile here and needs its own handler.
template <double (*Ask)(int32_t)>
QN_BUILTIN_HANDLER(F_RealOfId) {
    QN_AUDIO_OFF_RETURNS
    SetReal(result, Ask(ReadInt32(args, 0)));
}

// Fixes the flag of Audio_StopAll at false, because F_Plain has no way to pass an argument.
void StopAllSoft() { Audio_StopAll(false); }

// Sets no result even with audio on, as do the other handlers whose rows end in "-> none". The
// time is read as a whole number of milliseconds.
QN_BUILTIN_HANDLER(F_AudioSoundGain) {
    QN_AUDIO_OFF_RETURNS
    Audio_SetGain(ReadInt32(args, 0), ReadFloat(args, 1), ReadInt32(args, 2));
}

QN_BUILTIN_HANDLER(F_AudioSoundPitch) {
    QN_AUDIO_OFF_RETURNS
    Audio_SetPitch(ReadInt32(args, 0), ReadFloat(args, 1));
}

// Puts the same question as audio_exists but without the audio-off exit, so it sets a result with
// -noaudio too, where audio_exists leaves its own undefined.
QN_BUILTIN_HANDLER(F_AudioSoundIsPlayable) { SetTruth(result, Audio_Exists(ReadInt32(args, 0))); }

QN_BUILTIN_HANDLER(F_AudioGetType) {
    QN_AUDIO_OFF_RETURNS
    SetReal(result, Audio_GetType(ReadInt32(args, 0)));
}

QN_BUILTIN_HANDLER(F_AudioGetName) {
    QN_AUDIO_OFF_RETURNS
    const char* name = Audio_GetName(ReadInt32(args, 0));
    // A null name becomes an empty string, so SetString is never handed a null pointer here.
    SetString(result, name != nullptr ? name : "");
}

// Asks the audio system at each call, so unlike audio_system_is_available below it can answer 0.
QN_BUILTIN_HANDLER(F_AudioSystem) {
    QN_AUDIO_OFF_RETURNS
    SetTruth(result, Audio_IsAvailable());
}

// A constant with no audio-off exit: it is true even with -noaudio. A script that wants to know
// whether sound can be played has to ask audio_system.
QN_BUILTIN_HANDLER(F_AudioSystemIsAvailable) { SetBool(result, true); }

// ---- emitters ----

QN_BUILTIN_HANDLER(F_AudioEmitterCreate) {
    QN_AUDIO_OFF_RETURNS
    SetReal(result, Audio_CreateEmitter());
}

// Shared by position, velocity and falloff, whose setters all take an id and three floats; the row
// alone says what the three mean. Values are narrowed from double to float, so whole numbers are
// exact only up to 16777216: 16777217 becomes 16777216.
template <void (*Set)(int32_t, float, float, float)>
QN_BUILTIN_HANDLER(F_EmitterTriple) {
    QN_AUDIO_OFF_RETURNS
    Set(ReadInt32(args, 0), float(ReadReal(args, 1)), float(ReadReal(args, 2)), float(ReadReal(args, 3)));
}

// The one-value form of the handler above, for an emitter's gain and pitch.
template <void (*Set)(int32_t, float)>
QN_BUILTIN_HANDLER(F_EmitterValue) {
    QN_AUDIO_OFF_RETURNS
    Set(ReadInt32(args, 0), float(ReadReal(args, 1)));
}

// The getter fills x, y and z together, while a script function answers one number, so Component
// picks one at compile time. It must be 0, 1 or 2: the row for audio_emitter_get_vy uses
// Audio_GetEmitterVelocity with 1 and answers v[1]. A script reading all three axes makes three
// separate lookups.
template <void (*Get)(int32_t, float*), int Component>
QN_BUILTIN_HANDLER(F_EmitterComponent) {
    QN_AUDIO_OFF_RETURNS
    float v[3];
    // The array has no starting values, so the answer rests wholly on what Get writes. A getter
    // put here has to fill all three places whatever the id.
    Get(ReadInt32(args, 0), v);
    SetReal(result, v[Component]);
}

QN_BUILTIN_HANDLER(F_AudioEmitterGetListenerMask) {
    QN_AUDIO_OFF_RETURNS
    SetReal(result, Audio_GetEmitterListenerMask(ReadInt32(args, 0)));
}

// The mask is read as a signed number and then converted, which keeps the bits: -1 becomes
// 0xFFFFFFFF, all 32 listeners' bits. The mask setters for sounds and for the default mask convert
// in the same way.
QN_BUILTIN_HANDLER(F_AudioEmitterSetListenerMask) {
    QN_AUDIO_OFF_RETURNS
    Audio_SetEmitterListenerMask(ReadInt32(args, 0), uint32_t(ReadInt32(args, 1)));
}

// ---- the listener ----

template <void (*Set)(int32_t, float, float, float), bool Indexed>
QN_BUILTIN_HANDLER(F_ListenerTriple) {
    // Serves two script forms. Without a listener argument the values start at index 0 and go to
    // listener 0; with one they start at index 1. For (2, 10, 20, 0) in the indexed form, the
    // listener is 2 and x comes from index 1.
    QN_AUDIO_OFF_RETURNS
    constexpr int first = Indexed ? 1 : 0;
    Set(Indexed ? ReadInt32(args, 0) : 0, float(ReadReal(args, first)), float(ReadReal(args, first + 1)),
        float(ReadReal(args, first + 2)));
}

// The same two forms as F_ListenerTriple, for the six numbers of an orientation: the look
// direction first, then the up direction.
template <bool Indexed>
QN_BUILTIN_HANDLER(F_ListenerOrientation) {
    QN_AUDIO_OFF_RETURNS
    constexpr int f = Indexed ? 1 : 0;
    float v[6];
    // In the indexed form f is 1, so the last turn reads index 6. That is the seventh argument,
    // and the reason its row asks for 7 while the plain form's row asks for 6.
    for (int i = 0; i < 6; ++i) v[i] = float(ReadReal(args, f + i));
    Audio_SetListenerOrientation(Indexed ? ReadInt32(args, 0) : 0, v[0], v[1], v[2], v[3], v[4], v[5]);
}

QN_BUILTIN_HANDLER(F_AudioListenerGetData) {
    QN_AUDIO_OFF_RETURNS
    SetReal(result, Audio_GetListenerData(ReadInt32(args, 0)));
}

// The form without a listener argument: the gain is at index 0 and goes to listener 0. The handler
// below takes the listener first, so its gain is at index 1.
QN_BUILTIN_HANDLER(F_AudioMasterGain) {
    QN_AUDIO_OFF_RETURNS
    Audio_SetMasterGain(0, float(ReadReal(args, 0)));
}

QN_BUILTIN_HANDLER(F_AudioSetMasterGain) {
    QN_AUDIO_OFF_RETURNS
    Audio_SetMasterGain(ReadInt32(args, 0), float(ReadReal(args, 1)));
}

// A fixed number, not asked of the audio system. It fits the handlers above that use listener 0
// when a script names none.
QN_BUILTIN_HANDLER(F_AudioGetListenerCount) {
    QN_AUDIO_OFF_RETURNS
    SetReal(result, 1);
}

// Registered with no arguments but reads the first one when given; none given names no listener.
QN_BUILTIN_HANDLER(F_AudioGetListenerInfo) {
    // The count and the pointer are both tested before anything is read, so a call without
    // arguments gives -1 and never reaches Audio_GetListenerInfo.
    QN_AUDIO_OFF_RETURNS
    SetReal(result, argc >= 1 && args != nullptr ? Audio_GetListenerInfo(ReadInt32(args, 0)) : -1);
}





QN_BUILTIN_HANDLER(F_AudioChannelNum) {
    QN_AUDIO_OFF_RETURNS
    Audio_SetChannelCount(ReadInt32(args, 0));
}

QN_BUILTIN_HANDLER(F_AudioSoundSetTrackPosition) {
    QN_AUDIO_OFF_RETURNS
    Audio_SetTrackPosition(ReadInt32(args, 0), ReadFloat(args, 1));
}

QN_BUILTIN_HANDLER(F_AudioSoundGetTrackPosition) {
    QN_AUDIO_OFF_RETURNS
    SetReal(result, Audio_GetTrackPos(ReadInt32(args, 0)));
}

QN_BUILTIN_HANDLER(F_AudioSoundGetListenerMask) {
    QN_AUDIO_OFF_RETURNS
    SetReal(result, Audio_GetSoundListenerMask(ReadInt32(args, 0)));
}

QN_BUILTIN_HANDLER(F_AudioSoundSetListenerMask) {
    QN_AUDIO_OFF_RETURNS
    Audio_SetSoundListenerMask(ReadInt32(args, 0), uint32_t(ReadInt32(args, 1)));
}

QN_BUILTIN_HANDLER(F_AudioCreateStream) {
    QN_AUDIO_OFF_RETURNS
    SetReal(result, Audio_CreateStream(ReadString(args, 0)));
}

// The number is passed on through SetReal and not SetTruth, because the row promises -1 for
// failure and a truth value couldn't carry it.
QN_BUILTIN_HANDLER(F_AudioDestroyStream) {
    QN_AUDIO_OFF_RETURNS
    SetReal(result, Audio_DestroyStream(ReadInt32(args, 0)));
}

// The arguments go on in script order and aren't checked here. Note the place of the channels:
// last, after the offset and length, while audio_create_play_queue takes them third, straight
// after the rate.
QN_BUILTIN_HANDLER(F_AudioCreateBufferSound) {
    QN_AUDIO_OFF_RETURNS
    SetReal(result, Audio_CreateBufferSound(ReadInt32(args, 0), ReadInt32(args, 1), ReadInt32(args, 2),
                                            ReadInt32(args, 3), ReadInt32(args, 4), ReadInt32(args, 5)));
}

QN_BUILTIN_HANDLER(F_AudioFreeBufferSound) {
    QN_AUDIO_OFF_RETURNS
    SetReal(result, Audio_FreeBufferSound(ReadInt32(args, 0)));
}

QN_BUILTIN_HANDLER(F_AudioCreatePlayQueue) {
    QN_AUDIO_OFF_RETURNS
    SetReal(result, Audio_CreatePlayQueue(ReadInt32(args, 0), ReadInt32(args, 1), ReadInt32(args, 2)));
}

// Registered with no arguments but reads the first one when given; none given frees nothing.
QN_BUILTIN_HANDLER(F_AudioFreePlayQueue) {
    // The same guard as in audio_get_listener_info, but the answer for a call without arguments is
    // 0 here and not -1.
    QN_AUDIO_OFF_RETURNS
    SetReal(result, argc >= 1 && args != nullptr ? Audio_FreePlayQueue(ReadInt32(args, 0)) : 0);
}

// Takes a queue and then a slice of a buffer: buffer, offset, length. Format, rate and channels
// aren't repeated, since they were given when the queue was created.
QN_BUILTIN_HANDLER(F_AudioQueueSound) {
    QN_AUDIO_OFF_RETURNS
    SetReal(result, Audio_QueueSound(ReadInt32(args, 0), ReadInt32(args, 1), ReadInt32(args, 2), ReadInt32(args, 3)));
}



QN_BUILTIN_HANDLER(F_AudioGetRecorderCount) {
    QN_AUDIO_OFF_RETURNS
    SetReal(result, Audio_GetRecorderCount());
}

QN_BUILTIN_HANDLER(F_AudioGetRecorderInfo) {
    QN_AUDIO_OFF_RETURNS
    SetReal(result, Audio_GetRecorderInfo(ReadInt32(args, 0)));
}

QN_BUILTIN_HANDLER(F_AudioStartRecording) {
    QN_AUDIO_OFF_RETURNS
    SetReal(result, Audio_StartRecording(ReadInt32(args, 0)));
}

// Stopping works with -noaudio too: nothing records then, and it says so.
QN_BUILTIN_HANDLER(F_AudioStopRecording) { SetReal(result, Audio_StopRecording(ReadInt32(args, 0))); }



// Looping belongs to the group and is fixed here for all its sounds. The argument is compared with
// 0 instead of being read as a bool, so 1 loops while 0 and -1 don't.
QN_BUILTIN_HANDLER(F_AudioCreateSyncGroup) {
    QN_AUDIO_OFF_RETURNS
    const int32_t group = COggAudio_CreateSyncGroup(ReadInt32(args, 0) > 0);
    // Stands directly after the creation so that an error found here is put to this call's name
    // and not to a later one. It doesn't change the answer: the group's number is returned either
    // way.
    Audio_CheckALError("Audio_CreateSyncGroup");
    SetReal(result, group);
}

// The call reports nothing back, so the 0 says only that audio is on, not that a group with this
// id existed. Starting, pausing, resuming and stopping a group answer in the same way.
QN_BUILTIN_HANDLER(F_AudioDestroySyncGroup) {
    QN_AUDIO_OFF_RETURNS
    COggAudio_DestroySyncGroup(ReadInt32(args, 0));
    SetReal(result, 0);
}

// Uses two of the four arguments its row asks for. Priority and loops aren't passed on; whether
// the sound repeats follows from the loops value given to audio_create_sync_group.
QN_BUILTIN_HANDLER(F_AudioPlayInSyncGroup) {
    QN_AUDIO_OFF_RETURNS
    const int32_t group = ReadInt32(args, 0);
    SetReal(result, Audio_PlayInSyncGroup(group, ReadInt32(args, 1)));
}

QN_BUILTIN_HANDLER(F_AudioStartSyncGroup) {
    QN_AUDIO_OFF_RETURNS
    COggAudio_StartSyncGroup(ReadInt32(args, 0));
    SetReal(result, 0);
}

QN_BUILTIN_HANDLER(F_AudioPauseSyncGroup) {
    QN_AUDIO_OFF_RETURNS
    COggAudio_PauseSyncGroup(ReadInt32(args, 0));
    SetReal(result, 0);
}

QN_BUILTIN_HANDLER(F_AudioResumeSyncGroup) {
    QN_AUDIO_OFF_RETURNS
    COggAudio_ResumeSyncGroup(ReadInt32(args, 0));
    SetReal(result, 0);
}

// Stops the group without calling the destroy function, which a script reaches separately through
// audio_destroy_sync_group.
QN_BUILTIN_HANDLER(F_AudioStopSyncGroup) {
    QN_AUDIO_OFF_RETURNS
    COggAudio_StopSyncGroup(ReadInt32(args, 0));
    SetReal(result, 0);
}

QN_BUILTIN_HANDLER(F_AudioSyncGroupGetTrackPos) {
    QN_AUDIO_OFF_RETURNS
    SetReal(result, COggAudio_SyncGroupTrackPosition(ReadInt32(args, 0)));
}

QN_BUILTIN_HANDLER(F_AudioSyncGroupIsPlaying) {
    QN_AUDIO_OFF_RETURNS
    const int32_t group = ReadInt32(args, 0);
    // The && is evaluated before the ?:, so the group is asked only while audio is in use, and the
    // answer is 0 otherwise. With -noaudio the handler has left before this point and the result
    // is undefined, not 0.
    SetReal(result, Audio_InUse() && COggAudio_SyncGroupIsPlaying(group) ? 1 : 0);
}

QN_BUILTIN_HANDLER(F_AudioSyncGroupDebug) {
    QN_AUDIO_OFF_RETURNS
    const int32_t group = ReadInt32(args, 0);
    // Replaces all the flags, so the display turned on by audio_debug goes off. Only -1 clears
    // them: any other number, 0 included, turns the sync group display on.
    Audio_SetDebugFlags(group == -1 ? 0 : AUDIO_DEBUG_SYNC_GROUPS);
    // Called for -1 as well, so the sync group code hears of the switch-off too and not only the
    // flag word.
    COggAudio_DebugSyncGroup(group);
    SetReal(result, 0);
}

// Sets the whole flag word: the overlay's other displays go off.
QN_BUILTIN_HANDLER(F_AudioDebug) {
    // Turns off the display of audio_sync_group_debug whatever the argument: after
    // audio_sync_group_debug(3), both audio_debug(1) and audio_debug(0) clear its flag. The group
    // chosen there isn't touched here.
    QN_AUDIO_OFF_RETURNS
    Audio_SetDebugFlags(ReadInt32(args, 0) > 0 ? AUDIO_DEBUG_SOURCES : 0);
    SetReal(result, 0);
}

// The answer tells whether loading started, not whether it is finished. A script follows it with
// audio_group_is_loaded or audio_group_load_progress before it relies on the group's sounds.
QN_BUILTIN_HANDLER(F_AudioGroupLoad) {
    QN_AUDIO_OFF_RETURNS
    SetTruth(result, AudioGroup_LoadGroup(ReadInt32(args, 0)));
}

QN_BUILTIN_HANDLER(F_AudioGroupUnload) {
    QN_AUDIO_OFF_RETURNS
    SetTruth(result, AudioGroup_Unload(ReadInt32(args, 0)));
}

QN_BUILTIN_HANDLER(F_AudioGroupIsLoaded) {
    QN_AUDIO_OFF_RETURNS
    SetTruth(result, AudioGroup_IsLoaded(ReadInt32(args, 0)));
}

QN_BUILTIN_HANDLER(F_AudioGroupLoadProgress) {
    QN_AUDIO_OFF_RETURNS
    SetReal(result, AudioGroup_Progress(ReadInt32(args, 0)));
}

QN_BUILTIN_HANDLER(F_AudioGroupName) {
    QN_AUDIO_OFF_RETURNS
    SetString(result, AudioGroup_Name(ReadInt32(args, 0)));
}

QN_BUILTIN_HANDLER(F_AudioGroupStopAll) {
    QN_AUDIO_OFF_RETURNS
    Audio_StopGroup(ReadInt32(args, 0));
}

// The group form of audio_sound_gain, with the same order of arguments: id, gain, then the fade
// time in whole milliseconds.
QN_BUILTIN_HANDLER(F_AudioGroupSetGain) {
    QN_AUDIO_OFF_RETURNS
    Audio_SetGroupGain(ReadInt32(args, 0), ReadFloat(args, 1), ReadInt32(args, 2));
}

// The music rows of old projects: they say so and do nothing.
template <const char* LINE, bool ANSWERS_ZERO>
void F_AudioDeprecated(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t, RValue*) {
    // The same exit as the macro gives, written out. With -noaudio the line isn't printed and the
    // 0 isn't set.
    if (Audio_NoAudio()) return;
    // The line goes in as data behind "%s", so a percent sign in it would be printed and not taken
    // as a format.
    DebugConsole->Printf("%s", LINE);
    // Known at compile time for each row. Only audio_music_is_playing uses true, so a script
    // testing its answer gets a 0 to compare instead of undefined.
    if (ANSWERS_ZERO) SetReal(result, 0);
}
// Named arrays because a string literal can't be a template argument, while the address of a
// constant with static storage can. Each text ends in its own newline, since the "%s" format adds
// none.
constexpr char PLAY_MUSIC_LINE[] = "audio_play_music :: deprecated function\n";
constexpr char STOP_MUSIC_LINE[] = "audio_stop_music :: deprecated function\n";
constexpr char PAUSE_MUSIC_LINE[] = "audio_pause_music :: deprecated function\n";
constexpr char RESUME_MUSIC_LINE[] = "audio_resume_music :: deprecated function\n";
constexpr char MUSIC_PLAYING_LINE[] = "audio_music_is_playing :: deprecated function\n";
constexpr char MUSIC_GAIN_LINE[] = "audio_music_gain :: deprecated function\n";

// No multimedia command interface on this system: the reply is always empty.
QN_BUILTIN_HANDLER(F_MCICommand) {
    (void)ReadString(args, 0);
    // There is no audio-off exit, so the answer is the same with -noaudio. The command is read
    // above and then dropped.
    SetString(result, "");
}

QN_BUILTIN_HANDLER(F_AudioGetListenerMask) {
    QN_AUDIO_OFF_RETURNS
    SetReal(result, Audio_GetListenerMask());
}

// This mask is the default for all sounds; a voice, a sound or an emitter has its own setter
// above.
QN_BUILTIN_HANDLER(F_AudioSetListenerMask) {
    QN_AUDIO_OFF_RETURNS
    Audio_SetListenerMask(uint32_t(ReadInt32(args, 0)));
}

// The model number is handed on as read, with no range check at this level.
QN_BUILTIN_HANDLER(F_AudioFalloffSetModel) {
    QN_AUDIO_OFF_RETURNS
    Audio_SetFalloffModel(ReadInt32(args, 0));
}

// Ties each script name to its handler, its signature text and its help text. A plain row states
// its argument count, with -1 for handlers that check argc themselves. A Guarded row states the
// count as a template argument, and its handler reads arguments without testing argc, so the count
// must cover the highest index read: index 6 needs 7. A handler that starts reading one more
// argument needs its row's count raised too.
constexpr BuiltinRow SOUND_ROWS[] = {
    {"audio_play_sound", F_AudioPlaySound, -1, "sound, priority, loops, [gain], [offset], [pitch], [listener_mask] -> real",
     "plays a sound; the id of the playing voice (-1 when none)"},
    {"audio_play_sound_at", F_AudioPlaySoundAt, -1, "sound, x, y, z, falloff_ref, falloff_max, falloff_factor, loops, priority, [gain], [offset], [pitch], [listener_mask] -> real",
     "plays a sound at a place in the room, quieter with distance; the voice's id"},
    {"audio_play_sound_on", F_AudioPlaySoundOn, -1, "emitter, sound, loops, priority, [gain], [offset], [pitch], [listener_mask] -> real",
     "plays a sound on an emitter; the voice's id"},
    Guarded<1, F_OnId<Audio_StopSound>>("audio_stop_sound", "sound -> none",
        "stops a voice, or every voice of a sound"),
    Guarded<1, F_OnId<Audio_PauseSound>>("audio_pause_sound", "sound -> none",
        "pauses a voice, or every voice of a sound"),
    Guarded<1, F_OnId<Audio_ResumeSound>>("audio_resume_sound", "sound -> none",
        "resumes a paused voice, or every paused voice of a sound"),
    {"audio_pause_all", F_Plain<Audio_PauseAll>, 0, "-> none", "pauses every voice"},
    {"audio_resume_all", F_Plain<Audio_ResumeAll>, 0, "-> none", "resumes every paused voice"},
    {"audio_stop_all", F_Plain<StopAllSoft>, 0, "-> none", "stops every voice"},
    Guarded<1, F_TruthOfId<Audio_IsPlaying>>("audio_is_playing", "sound -> real",
        "1 while a voice, or a voice of a sound, plays, else 0"),
    Guarded<1, F_TruthOfId<Audio_SoundIsPaused>>("audio_is_paused", "sound -> real",
        "1 while a voice, or a voice of a sound, is paused, else 0"),
    Guarded<3, F_AudioSoundGain>("audio_sound_gain", "sound, gain, milliseconds -> none",
        "fades a voice or a sound to a gain over a time"),
    Guarded<2, F_AudioSoundPitch>("audio_sound_pitch", "sound, pitch -> none",
        "sets a voice's or a sound's pitch (1: as recorded)"),
    Guarded<1, F_RealOfId<Audio_GetGain>>("audio_sound_get_gain", "sound -> real", "a voice's or a sound's gain now"),
    Guarded<1, F_RealOfId<Audio_GetPitch>>("audio_sound_get_pitch", "sound -> real", "a voice's or a sound's pitch"),
    Guarded<1, F_TruthOfId<Audio_Exists>>("audio_exists", "sound -> real",
        "1 when a sound or voice has that id, else 0"),
    Guarded<1, F_AudioSoundIsPlayable>("audio_sound_is_playable", "sound -> real",
        "1 when the sound can be played (its audio group is loaded), else 0"),
    Guarded<1, F_RealOfId<Audio_SoundLength>>("audio_sound_length", "sound -> real", "a sound's length in seconds"),
    Guarded<1, F_AudioGetType>("audio_get_type", "sound -> real",
        "whether a sound is played whole (0) or streamed (1); -1 when it is none"),
    Guarded<1, F_AudioGetName>("audio_get_name", "sound -> string", "a sound's name"),
    {"audio_system", F_AudioSystem, 0, "-> real", "1 when sound can be played, else 0"},
    {"audio_system_is_available", F_AudioSystemIsAvailable, 0, "-> bool",
     "true: the sound system is there to be asked"},
    {"audio_emitter_create", F_AudioEmitterCreate, 0, "-> real", "a new emitter's id, a place sounds can play from"},
    Guarded<1, F_OnId<Audio_FreeEmitter>>("audio_emitter_free", "emitter -> none",
        "frees an emitter, stopping its sounds"),
    Guarded<1, F_TruthOfId<Audio_EmitterExists>>("audio_emitter_exists", "emitter -> real",
        "1 when an emitter has that id, else 0"),
    Guarded<4, F_EmitterTriple<Audio_SetEmitterPosition>>("audio_emitter_position", "emitter, x, y, z -> none",
        "moves an emitter"),
    Guarded<4, F_EmitterTriple<Audio_SetEmitterVelocity>>("audio_emitter_velocity", "emitter, vx, vy, vz -> none",
        "sets how fast an emitter moves, for the Doppler effect"),
    Guarded<2, F_EmitterValue<Audio_SetEmitterGain>>("audio_emitter_gain", "emitter, gain -> none",
        "sets the gain of an emitter's sounds"),
    Guarded<2, F_EmitterValue<Audio_SetEmitterPitch>>("audio_emitter_pitch", "emitter, pitch -> none",
        "sets the pitch of an emitter's sounds"),
    Guarded<4, F_EmitterTriple<Audio_SetEmitterFalloff>>("audio_emitter_falloff", "emitter, falloff_ref, falloff_max, falloff_factor -> none",
        "sets how an emitter's sounds get quieter with distance"),
    Guarded<1, F_RealOfId<Audio_GetEmitterGain>>("audio_emitter_get_gain", "emitter -> real", "an emitter's gain"),
    Guarded<1, F_RealOfId<Audio_GetEmitterPitch>>("audio_emitter_get_pitch", "emitter -> real", "an emitter's pitch"),
    Guarded<1, F_EmitterComponent<Audio_GetEmitterPosition, 0>>("audio_emitter_get_x", "emitter -> real",
        "an emitter's x"),
    Guarded<1, F_EmitterComponent<Audio_GetEmitterPosition, 1>>("audio_emitter_get_y", "emitter -> real",
        "an emitter's y"),
    Guarded<1, F_EmitterComponent<Audio_GetEmitterPosition, 2>>("audio_emitter_get_z", "emitter -> real",
        "an emitter's z"),
    Guarded<1, F_EmitterComponent<Audio_GetEmitterVelocity, 0>>("audio_emitter_get_vx", "emitter -> real",
        "an emitter's speed along x"),
    Guarded<1, F_EmitterComponent<Audio_GetEmitterVelocity, 1>>("audio_emitter_get_vy", "emitter -> real",
        "an emitter's speed along y"),
    Guarded<1, F_EmitterComponent<Audio_GetEmitterVelocity, 2>>("audio_emitter_get_vz", "emitter -> real",
        "an emitter's speed along z"),
    Guarded<1, F_AudioEmitterGetListenerMask>("audio_emitter_get_listener_mask", "emitter -> real",
        "the listeners an emitter's sounds reach, as bits"),
    Guarded<2, F_AudioEmitterSetListenerMask>("audio_emitter_set_listener_mask", "emitter, mask -> none",
        "sets the listeners an emitter's sounds reach, as bits"),
    Guarded<3, F_ListenerTriple<Audio_SetListenerPosition, false>>("audio_listener_position", "x, y, z -> none",
        "moves the listener"),
    Guarded<3, F_ListenerTriple<Audio_SetListenerVelocity, false>>("audio_listener_velocity", "vx, vy, vz -> none",
        "sets how fast the listener moves"),
    Guarded<6, F_ListenerOrientation<false>>("audio_listener_orientation", "lookat_x, lookat_y, lookat_z, up_x, up_y, up_z -> none",
        "turns the listener to look one way with its top another"),
    Guarded<4, F_ListenerTriple<Audio_SetListenerPosition, true>>("audio_listener_set_position", "listener, x, y, z -> none",
        "moves one of the listeners"),
    Guarded<4, F_ListenerTriple<Audio_SetListenerVelocity, true>>("audio_listener_set_velocity", "listener, vx, vy, vz -> none",
        "sets how fast one of the listeners moves"),
    Guarded<7, F_ListenerOrientation<true>>("audio_listener_set_orientation", "listener, lookat_x, lookat_y, lookat_z, up_x, up_y, up_z -> none",
        "turns one of the listeners"),
    Guarded<1, F_AudioListenerGetData>("audio_listener_get_data", "listener -> real",
        "a new map of a listener's position, speed and orientation (-1 when none)"),
    Guarded<1, F_AudioMasterGain>("audio_master_gain", "gain -> none", "sets the gain of everything played"),
    Guarded<2, F_AudioSetMasterGain>("audio_set_master_gain", "listener, gain -> none",
        "sets the gain of everything a listener hears"),
    Guarded<1, F_RealOfId<Audio_GetMasterGain>>("audio_get_master_gain", "listener -> real",
        "the gain of everything a listener hears"),
    {"audio_get_listener_count", F_AudioGetListenerCount, 0, "-> real", "the number of listeners: 1"},
    {"audio_get_listener_info", F_AudioGetListenerInfo, 0, "[index] -> real",
     "a new map naming a listener and its mask (-1 when none)"},
    {"audio_get_listener_mask", F_AudioGetListenerMask, 0, "-> real",
     "the listeners sounds reach unless told otherwise, as bits"},
    Guarded<1, F_AudioSetListenerMask>("audio_set_listener_mask", "mask -> none",
        "sets the listeners sounds reach unless told otherwise, as bits"),
    Guarded<1, F_AudioFalloffSetModel>("audio_falloff_set_model", "model -> none",
        "sets how sounds get quieter with distance (audio_falloff_*)"),
    Guarded<1, F_AudioChannelNum>("audio_channel_num", "channels -> none", "sets how many voices may play at once"),
    Guarded<2, F_AudioSoundSetTrackPosition>("audio_sound_set_track_position", "sound, seconds -> none",
        "moves a voice, or a sound's start, to a time"),
    Guarded<1, F_AudioSoundGetTrackPosition>("audio_sound_get_track_position", "sound -> real",
        "how far a voice has played, in seconds"),
    Guarded<1, F_AudioSoundGetListenerMask>("audio_sound_get_listener_mask", "sound -> real",
        "the listeners a voice or sound reaches, as bits"),
    Guarded<2, F_AudioSoundSetListenerMask>("audio_sound_set_listener_mask", "sound, mask -> none",
        "sets the listeners a voice or sound reaches, as bits"),
    Guarded<1, F_AudioCreateStream>("audio_create_stream", "filename -> real",
        "a new sound streamed from an Ogg Vorbis file (-1 when it cannot be read)"),
    Guarded<1, F_AudioDestroyStream>("audio_destroy_stream", "sound -> real",
        "frees a streamed sound; 1 when it did, -1 when not"),
    Guarded<6, F_AudioCreateBufferSound>("audio_create_buffer_sound", "buffer, format, rate, offset, length, channels -> real",
        "a new sound playing samples from a buffer (-1 when they are none)"),
    Guarded<1, F_AudioFreeBufferSound>("audio_free_buffer_sound", "sound -> real",
        "frees a buffer sound; 1 when it did"),
    Guarded<3, F_AudioCreatePlayQueue>("audio_create_play_queue", "format, rate, channels -> real",
        "a new queue of buffers of samples to play one after another"),
    {"audio_free_play_queue", F_AudioFreePlayQueue, 0, "[queue] -> real", "frees a play queue; 1 when it did"},
    Guarded<4, F_AudioQueueSound>("audio_queue_sound", "queue, buffer, offset, length -> real",
        "adds samples of a buffer to a play queue"),
    {"audio_get_recorder_count", F_AudioGetRecorderCount, 0, "-> real", "the number of sound inputs to record from"},
    Guarded<1, F_AudioGetRecorderInfo>("audio_get_recorder_info", "recorder -> real",
        "a new map naming a sound input and its format (-1 when none)"),
    Guarded<1, F_AudioStartRecording>("audio_start_recording", "recorder -> real",
        "starts recording from a sound input; async audio recording events bring the samples"),
    Guarded<1, F_AudioStopRecording>("audio_stop_recording", "channel -> real",
        "stops a recording; 0 when it did, -1 when not"),
    Guarded<1, F_AudioGroupLoad>("audio_group_load", "group -> real",
        "starts loading an audio group's sounds; 1 when it started"),
    Guarded<1, F_AudioGroupUnload>("audio_group_unload", "group -> real",
        "frees an audio group's sounds; 1 when it did"),
    Guarded<1, F_AudioGroupIsLoaded>("audio_group_is_loaded", "group -> real",
        "1 when an audio group's sounds are loaded, else 0"),
    Guarded<1, F_AudioGroupLoadProgress>("audio_group_load_progress", "group -> real",
        "how far an audio group has loaded, 0 to 100"),
    Guarded<1, F_AudioGroupName>("audio_group_name", "group -> string", "an audio group's name"),
    Guarded<1, F_AudioGroupStopAll>("audio_group_stop_all", "group -> none",
        "stops every voice of an audio group's sounds"),
    Guarded<3, F_AudioGroupSetGain>("audio_group_set_gain", "group, gain, milliseconds -> none",
        "fades an audio group's sounds to a gain over a time"),
    Guarded<1, F_AudioCreateSyncGroup>("audio_create_sync_group", "loops -> real",
        "a new group of sounds that play together in time"),
    Guarded<1, F_AudioDestroySyncGroup>("audio_destroy_sync_group", "group -> real", "frees a sync group (answers 0)"),
    Guarded<4, F_AudioPlayInSyncGroup>("audio_play_in_sync_group", "group, sound, priority, loops -> real",
        "adds a sound to a sync group (priority and loops are read and ignored)"),
    Guarded<1, F_AudioStartSyncGroup>("audio_start_sync_group", "group -> real",
        "starts a sync group's sounds together (answers 0)"),
    Guarded<1, F_AudioPauseSyncGroup>("audio_pause_sync_group", "group -> real", "pauses a sync group (answers 0)"),
    Guarded<1, F_AudioResumeSyncGroup>("audio_resume_sync_group", "group -> real",
        "resumes a paused sync group (answers 0)"),
    Guarded<1, F_AudioStopSyncGroup>("audio_stop_sync_group", "group -> real", "stops a sync group (answers 0)"),
    Guarded<1, F_AudioSyncGroupGetTrackPos>("audio_sync_group_get_track_pos", "group -> real",
        "how far a sync group has played, in seconds"),
    Guarded<1, F_AudioSyncGroupIsPlaying>("audio_sync_group_is_playing", "group -> real",
        "1 while a sync group plays, else 0"),
    Guarded<1, F_AudioSyncGroupDebug>("audio_sync_group_debug", "group -> real",
        "shows a sync group's voices on screen (-1: nothing)"),
    Guarded<1, F_AudioDebug>("audio_debug", "enable -> real", "shows the playing voices on screen or not"),
    {"audio_play_music", F_AudioDeprecated<PLAY_MUSIC_LINE, false>, 2, "sound, loops -> none",
     "does nothing but say it is of an older version (play music as a sound)"},
    {"audio_stop_music", F_AudioDeprecated<STOP_MUSIC_LINE, false>, 0, "-> none",
     "does nothing but say it is of an older version"},
    {"audio_pause_music", F_AudioDeprecated<PAUSE_MUSIC_LINE, false>, 0, "-> none",
     "does nothing but say it is of an older version"},
    {"audio_resume_music", F_AudioDeprecated<RESUME_MUSIC_LINE, false>, 0, "-> none",
     "does nothing but say it is of an older version"},
    {"audio_music_is_playing", F_AudioDeprecated<MUSIC_PLAYING_LINE, true>, 0, "-> real",
     "does nothing but say it is of an older version (answers 0)"},
    {"audio_music_gain", F_AudioDeprecated<MUSIC_GAIN_LINE, false>, 2, "gain, milliseconds -> none",
     "does nothing but say it is of an older version"},
    Guarded<1, F_MCICommand>("MCI_command", "command -> string",
        "does nothing: no Windows media commands here (answers \"\")"),
};

}  // namespace

// The one way in from outside: the handlers and the table sit in an unnamed namespace and are
// reached only through these rows. The array is passed without a count, so a new row needs no
// change here, and it has static storage, so its rows and texts outlive the call.
void Audio_RegisterBuiltins() { RegisterBuiltins(SOUND_ROWS); }
