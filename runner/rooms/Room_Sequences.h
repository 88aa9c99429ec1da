// The per-step update of the sequences that play in a room: each sequence element of the room, in
// the room's list order, has its instance updated (set up once, head advanced and wrapped) when
// it plays or when a transform setter moved its element. Installed as the step's sequence phase.
#pragma once

class CRoom;

// Nothing for a null room.
void SequenceManager_Update(CRoom* room);
void Rooms_InstallSequenceHooks();
