// The audio built-ins: playing, stopping, gain and pitch of sounds and instances, the sound and
// system queries, emitters, the listener and the falloff model (registered in the sound area).
#pragma once

void Audio_RegisterBuiltins();
