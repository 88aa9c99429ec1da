// objAudio: the game's music and its ears, one persistent instance from objInit to the game's end.
// The music starts looping when the player starts a day, plays on through the following days
// (room restarts do not stop it), stops when the player is fired, and never plays in the menu
// room; the audio listener rides on the player's car, so positional sounds are heard from it; M
// mutes and unmutes the music with a short fade.
#include "content/Game_Assets.h"
#include "game/delivery/Run_Support.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_audio {

using namespace run_support;

QN_BUILTIN(event_inherited);
QN_BUILTIN(audio_falloff_set_model);
QN_BUILTIN(audio_is_playing);
QN_BUILTIN(audio_play_sound);
QN_BUILTIN(audio_stop_sound);
QN_BUILTIN(audio_sound_gain);
QN_BUILTIN(audio_listener_set_position);
QN_BUILTIN(audio_listener_set_velocity);
QN_BUILTIN(instance_exists);
QN_BUILTIN(keyboard_check_pressed);
QN_VARIABLE(music);
QN_VARIABLE(muted);
QN_VARIABLE(state);
QN_VARIABLE(x);
QN_VARIABLE(y);
QN_VARIABLE(phy_speed_x);
QN_VARIABLE(phy_speed_y);
QN_BUILTIN_VARIABLE(room);
QN_GLOBAL(Run);

constexpr double MUSIC_PRIORITY = 1;
constexpr double FALLOFF_INVERSE_DISTANCE_SCALED = 7;
constexpr double LISTENER = 0;
constexpr double MUTE_FADE_MS = 100;

void Inherited(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value ignored;
    qn::Call(builtin_event_inherited, self, other, ignored);
}

bool Playing(ZKObjectBase* self, ZKObjectBase* other, const RValue& sound) {
    qn::Value playing;
    return qn::Truth(qn::Call(builtin_audio_is_playing, self, other, playing, sound));
}

QN_EVENT_FUNCTION(objAudio_Create_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // audio_falloff_set_model(audio_falloff_inverse_distance_scaled);
    qn::Value ignored;
    qn::Call(builtin_audio_falloff_set_model, self, other, ignored, FALLOFF_INVERSE_DISTANCE_SCALED);
    frame.Line(3);  // muted = false;
    qn::SetMember(self, var_muted, qn::Value::Bool(false));
    frame.Line(4);  // music = undefined;
    qn::SetMember(self, var_music, qn::Undefined());
}

// Started by a started day, stopped by a fired player. Outside the menu a run is there, but a
// room reached without one (the stacking test room) leaves the music as it is.
void Music(ZKObjectBase* self, ZKObjectBase* other) {
    const qn::Value run = qn::Global(global_Run);
    qn::Value exists;
    if (!qn::Truth(qn::Call(builtin_instance_exists, self, other, exists, run))) return;
    const qn::Value music(asset::sndMusic);
    const bool playing = Playing(self, other, music);
    const qn::Value state = qn::Member(run, var_state);
    qn::Value made;
    if (!playing && qn::Equal(state, double(RUN_DAY_STARTED))) {
        qn::Call(builtin_audio_play_sound, self, other, made, music, MUSIC_PRIORITY, qn::Value::Bool(true));
        qn::SetMember(self, var_music, made);
    } else if (playing && qn::Equal(state, double(RUN_FIRED))) {
        qn::Call(builtin_audio_stop_sound, self, other, made, music);
    }
}

// On the first car's position and with its velocity; without a car the listener keeps its place
// and stands still.
void Listener(ZKObjectBase* self, ZKObjectBase* other) {
    const qn::Value car(asset::objCarPlayer);
    qn::Value exists, ignored;
    if (!qn::Truth(qn::Call(builtin_instance_exists, self, other, exists, car))) {
        qn::Call(builtin_audio_listener_set_velocity, self, other, ignored, LISTENER, 0.0, 0.0, 0.0);
        return;
    }
    qn::Call(builtin_audio_listener_set_position, self, other, ignored, LISTENER, qn::Member(car, var_x),
             qn::Member(car, var_y), 0.0);
    qn::Call(builtin_audio_listener_set_velocity, self, other, ignored, LISTENER, qn::Member(car, var_phy_speed_x),
             qn::Member(car, var_phy_speed_y), 0.0);
}

// M flips the mute of the music that plays. Before the first day `music` holds nothing: it is
// not playing (a sound id read from undefined would name sound 0 instead).
void Mute(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value pressed, ignored;
    if (!qn::Truth(qn::Call(builtin_keyboard_check_pressed, self, other, pressed, qn::KeyOf('M')))) return;
    const qn::Value music = qn::Member(self, var_music);
    if (music.Kind() == VALUE_UNDEFINED || !Playing(self, other, music)) return;
    const bool muted = !qn::Truth(qn::Member(self, var_muted));
    qn::SetMember(self, var_muted, qn::Value::Bool(muted));
    qn::Call(builtin_audio_sound_gain, self, other, ignored, music, muted ? 0.0 : 1.0, MUTE_FADE_MS);
}

QN_EVENT_FUNCTION(objAudio_Step_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // if (room != rmMenu) ...
    if (!qn::Equal(qn::BuiltIn(self, bvar_room), asset::rmMenu)) {
        Music(self, other);
        frame.Line(12);
        Listener(self, other);
    } else if (Playing(self, other, qn::Value(asset::sndMusic))) {
        frame.Line(9);
        qn::Value ignored;
        qn::Call(builtin_audio_stop_sound, self, other, ignored, asset::sndMusic);
    }
    frame.Line(20);
    Mute(self, other);
}

}  // namespace obj_audio
