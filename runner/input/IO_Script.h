// The input script behind -input: key and pad events by frame, read from a small text file, so
// that a test can play a game without a player. One statement a line, `#` to the end of the line
// a comment:
//
//   frame 30 press vk_space          the key goes down in frame 30 (pressed in that frame)
//   frame 40 release vk_space        and up in frame 40 (released in that frame)
//   frame 50 press A                 a letter or digit names its own key
//   frame 60 pad 0 press gp_face1    a pad's button (pads 0-3; the triggers are buttons too)
//   frame 70 pad 0 release gp_face1
//   frame 80 pad 0 axis gp_axislh -1 a pad's stick, from -1 to 1, held until the script moves it
//
// Frames count from 1, the first frame the game runs; the events of one frame happen in the
// order of their lines, before that frame's input is latched, as a player's would between two
// frames (a press and a release in one frame show both edges, and the key is up after it). Keys
// and pad inputs are named as the reference names them (vk_left, gp_face1, gp_axislv).
//
// While a script plays, its pads are the only pads: four controllers, connected from the start,
// and the machine's own pads are not read, so a run does not depend on what is plugged in. The
// window's own keys still count. Main thread only.
#pragma once

#include <string>

// Reads the script from text (name: the file's name, for messages); false with the errors, one
// line each ("walk.txt:3: unknown key vk_spac ..."), when any line is wrong: nothing is kept then.
bool IO_InputScript_Parse(const std::string& text, const std::string& name, std::string* errors);
// The same from the file at path; a file that cannot be read, is not a regular file or is larger
// than a script can be is an error too.
bool IO_InputScript_Load(const std::string& path, std::string* errors);
// No script: the machine's pads come back at the next start.
void IO_InputScript_Clear();
bool IO_InputScript_Active();

// Start of a run (IO_Init): the script plays from its first frame again.
void IO_InputScript_Rewind();
// Once per frame, before the latch and the pad poll: the events of the next frame into the live
// input and the script's pads.
void IO_InputScript_Frame();
