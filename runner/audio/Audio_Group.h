// Audio groups: numbered sets of sounds; group 0 is part of the data file and always loaded, every
// other group is loaded from "audiogroup%d.dat" at run time. Main thread only, except the load
// thread, which prepares a group's sounds and raises its progress under the group's lock.
#pragma once

#include <cstdint>

// AGRP: the groups and their names.
bool AudioGroup_Load(const uint8_t* image, uint64_t size, uint64_t chunk, uint32_t length);
void AudioGroup_Init(int32_t count);
void AudioGroup_SetName(int32_t group, const char* text);
int32_t AudioGroup_Count();
// Sorts the sounds into their groups (the preparation step).
void AudioGroup_AssignSounds();
const char* AudioGroup_Name(int32_t group);
bool AudioGroup_IsLoaded(int32_t group);
int32_t AudioGroup_Progress(int32_t group);
// True when loading started; the event follows at the audio tick after the load thread ends.
bool AudioGroup_LoadGroup(int32_t group);
bool AudioGroup_Unload(int32_t group);
// Every audio tick: finishes loads (posting async event 72) and unloads.
void AudioGroup_Tick();
// Load threads joined, every group's data freed, no groups.
void AudioGroup_Reset();
