// The per-step update of the sequences that play in a room: each sequence element of the room, in
// the room's list order, has its instance updated (set up once, head advanced and wrapped) when
// it plays or when a transform setter moved its element. Installed as the step's sequence phase.
#pragma once

#include <cstdint>

struct CRoom;

// Nothing for a null room.
void SequenceManager_Update(CRoom* room);
// One event member for every playing instance of the room's sequence elements, in the room's list
// order: paused and finished instances, and instances whose sequence is gone, are passed over.
// Steps (3; 0, 1, 2) and the other events 75 and 76 have members; other pairs do nothing.
void Sequence_PerformRoomEvent(CRoom* room, int32_t kind, int32_t subKind);
// The step's sequence phase and the room's sequence events, asynchronous and broadcast ones too.
void Rooms_InstallSequenceHooks();
