/*
 * Holds the pending room change target, starting with none pending.
 */
#include "runner/startup/Run_Main.h"

int RoomTarget = ROOM_TARGET_NONE;
