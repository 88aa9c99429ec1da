// The sequences floor's door: its hooks and its shut-down, which start-up calls
// (runner/startup/Startup_Floor.h).
#pragma once

// Lets an instance whose sprite a sequence drives start at the first keyframe of the sequence's
// frame track (runner/instances/Instance_UpHooks.h), and puts in the sprites' hooks below.
void Sequences_InstallHooks();
// The sequences floor's shut-down (runner/runtime/support/Shutdown_Steps.h). Start-up runs it after
// the rooms', whose layers play sequences, and before the instances', whose objects they name.
void Sequences_Shutdown();
// Sequence-driven sprites read and set their sequence's playback speed, load their sequence and
// read its keys through these (Sequences_InstallHooks puts them in; tests of the sprites call it).
void SequenceSprites_InstallHooks();
