// The skeleton built-ins: animations, skins, attachments, slots, bones and bounds of the calling
// instance's skeleton, the name lists of skeleton sprites, and the draw_skeleton family.
#pragma once

void Skeleton_RegisterBuiltins();
