// Empties every table that a writer-made game fills once it has run its rooms: the rooms, layers
// and instances, the objects and their lists, scripts, code and built-ins, the data image, the
// error state. Cases that run whole games call it before and after, so each starts from nothing.
#pragma once

#include "runner/gamedata/GameData_Image.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/objects/Object_Lists.h"
#include "runner/instances/objects/Object_Load.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/instances/Room_Target.h"
#include "runner/instances/timelines/TimeLine_Main.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/kit/Script_Kit_Link.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/startup/GameData.h"
#include "tests/startup/Error_TestSupport.h"
#include "tests/support/Code_Tables.h"

inline void ResetRunningGame() {
    RoomTarget = ROOM_TARGET_NONE;
    Run_FreePersistentInstances();
    Room_DeleteInstances();
    Room_FreeAll();
    ObjectLists_Free();
    Object_InitTable();
    TimeLine_Free();
    Script_FreeAll();
    FreeLoadedCode();
    Layer_ResetForTest();
    InstanceLists_ResetForTest();
    Room_ResetInstanceCountersForTest();
    ResetErrorReporting();
}

// Ends the game a case started (its game-end and clean-up events run, as the runner ends one) and
// empties the tables after it.
inline void EndRunningGame() {
    if (Room_Current() != nullptr) Run_GameEnd();
    ResetRunningGame();
}
