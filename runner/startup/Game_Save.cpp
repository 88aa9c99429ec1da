/*
 * Turns the running game into one run of bytes and puts such bytes back into the running game.
 * Writing and reading take the sections in the same order with nothing to tell them apart, so a
 * change to a section's writer needs the same change in its reader. A load waits in a single
 * pending slot, which a queue call fills and the frame body empties. The bytes are then walked
 * twice: once to check them and once more, with fresh readers, to apply them.
 */
#include "runner/startup/Game_Save.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "runner/gamedata/GameData_Header.h"
#include "runner/input/IO_VirtualKeys.h"
#include "runner/instances/collision/Collision_Room.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/instances/step/Step_Requests.h"
#include "runner/library/buffers/Buffer.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/library/files/File_Area.h"
#include "runner/library/game_state/Score_State.h"
#include "runner/rooms/views/Camera_Manager.h"
#include "runner/rooms/drawing/Draw_Room.h"
#include "runner/rooms/Room_Names.h"
#include "runner/rooms/Room_Save.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/support/Debug_Messages.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/values/Save_Writer.h"
#include "runner/runtime/values/Value_Read.h"
#include "runner/runtime/variables/Variable_Save.h"
#include "runner/startup/Run_Loop.h"

namespace {

// The file form starts with this much room and grows.
constexpr int32_t SAVE_FILE_START_BYTES = 131072;
// Per saved input device: two s16 and ten s32.
constexpr uint32_t SAVED_DEVICE_BYTES = 2 * 2 + 10 * 4;

// An index of -1 means nothing waits. Buffer 0 is a real buffer, so the tests ask for >= 0.
struct PendingLoad {
    int32_t buffer = -1;
    bool ownsBuffer = false;  // made by game_load from a file: released once loaded
};
PendingLoad g_pending;
// Kept apart from g_pending: setting the name queues nothing until GameLoad_FromPendingName runs.
std::string g_pendingLoadName;

// Frees a buffer slot this module made, whatever way the save leaves (a physics room's report may
// throw as a script exception).
struct OwnedBufferSlot {
    // A negative index makes the destructor do nothing, so the guard can also be built for a
    // buffer that must not be freed.
    int32_t index;
    ~OwnedBufferSlot() {
        if (index >= 0) Buffer_Free(index);
    }
};

// An unset caption is written as a null text, which ReadHeader turns into an empty one.
const char* CaptionText(const RefString* caption) { return caption != nullptr ? caption->text : nullptr; }

// Looks only at rooms that have a working copy, and gives -1 when none of them has a tile. Ids 3,
// 12 and 7 give 12.
int32_t HighestTileId() {
    int32_t highest = -1;
    for (int32_t i = 0; i < Room_GetCount(); ++i)
        if (const CRoom* room = Room_WorkingCopy(i))
            for (const RoomTile& t : room->tiles) highest = std::max(highest, t.id);
    return highest;
}

// The fields carry no names or sizes, so ReadHeader must take them in exactly this order and
// width.
void WriteHeader(SaveWriter* w) {
    const CommonState& c = Common_State();
    w->WriteS32(GAME_SAVE_TAG);
    w->WriteS32(int32_t(Game_Header().gameId));
    w->WriteS32(CurrentRoomIndex);
    w->WriteS32(RoomTarget);
    w->WriteS32(Room_TransitionKind());
    w->WriteS32(c.score);
    w->WriteS32(c.showScore);
    w->WriteS32(c.showScoreSet);
    w->WriteText(CaptionText(c.scoreCaption));
    w->WriteS32(c.lives);
    w->WriteS32(c.showLives);
    w->WriteText(CaptionText(c.livesCaption));
    w->WriteF64(c.health);
    w->WriteS32(c.showHealth);
    w->WriteText(CaptionText(c.healthCaption));
    w->WriteS32(c.cursorSprite);
    w->WriteS32(Run_LoopTiming().drawnFrames);
    w->WriteS32(Draw_DrawEventEnabled());
}

// Every room index gets a word, even without a working copy, so the reader's loop counter is the
// room index. Three rooms of which only room 1 has a copy give the three head words, then 0, 1,
// the record of room 1, and 0.
void WriteRooms(SaveWriter* w) {
    const int32_t count = Room_GetCount();
    w->WriteS32(count);
    w->WriteS32(Room_LastInstanceId());
    w->WriteS32(HighestTileId());
    for (int32_t i = 0; i < count; ++i) {
        CRoom* room = Room_WorkingCopy(i);
        w->WriteS32(room != nullptr ? 1 : 0);
        if (room != nullptr) room->Serialise(w);
    }
}

// The header as read, applied only once the whole save has been checked.
struct SavedHeader {
    int32_t gameId = 0, room = -1, roomTarget = ROOM_TARGET_NONE, transitionKind = 0;
    int32_t score = 0, showScore = 0, showScoreSet = 0, lives = 0, showLives = 0, showHealth = 0;
    double health = 0;
    std::string scoreCaption, livesCaption, healthCaption;
    int32_t cursorSprite = -1, drawnFrames = 0, drawEnabled = 1;
};

// A std::string must not be built from a null pointer.
std::string TextOrEmpty(const char* text) { return text != nullptr ? text : ""; }

// The tag is tested before any other field is taken; the other reads are checked together at the
// end, so the fields mean something only when this returns true. The comma expressions run left to
// right, which keeps the reads in file order.
bool ReadHeader(RoomSaveReader* r, SavedHeader* h) {
    if (r->S32() != GAME_SAVE_TAG) {
        r->Fail("not a game save");
        return false;
    }
    h->gameId = r->S32(), h->room = r->S32(), h->roomTarget = r->S32(), h->transitionKind = r->S32();
    h->score = r->S32(), h->showScore = r->S32(), h->showScoreSet = r->S32();
    h->scoreCaption = TextOrEmpty(r->Text());
    h->lives = r->S32(), h->showLives = r->S32();
    h->livesCaption = TextOrEmpty(r->Text());
    h->health = r->F64();
    h->showHealth = r->S32();
    h->healthCaption = TextOrEmpty(r->Text());
    h->cursorSprite = r->S32(), h->drawnFrames = r->S32(), h->drawEnabled = r->S32();
    return !r->Failed();
}

// The value lives only for this call: it is freed here whatever the setter answers.
void SetCaption(bool (*setter)(ZKObjectBase*, int32_t, RValue*), const std::string& text) {
    RValue value = RValue_MakeUnset();
    RValue_SetString(&value, text.c_str());
    setter(nullptr, 0, &value);
    RValue_Free(&value);
}

// The saved room index is not applied here, because its room does not exist until ApplyRooms has
// rebuilt it.
void ApplyHeader(const SavedHeader& h) {
    CommonState& c = Common_State();
    RoomTarget = h.roomTarget;
    Room_SetTransitionKind(h.transitionKind);
    c.score = h.score;
    c.showScore = h.showScore != 0;
    c.showScoreSet = h.showScoreSet != 0;
    SetCaption(Common_SetScoreCaption, h.scoreCaption);
    c.lives = h.lives;
    c.showLives = h.showLives != 0;
    SetCaption(Common_SetLivesCaption, h.livesCaption);
    c.health = h.health;
    c.showHealth = h.showHealth != 0;
    SetCaption(Common_SetHealthCaption, h.healthCaption);
    c.cursorSprite = h.cursorSprite;
    Run_LoopTiming().drawnFrames = h.drawnFrames;
    Draw_EnableDrawEvent(h.drawEnabled != 0);
}

struct SavedRoomsHead {
    int32_t count = 0, lastInstanceId = 0, lastTileId = -1;
};

// The rooms' counts; a save with more rooms than this game has comes from another build.
bool ReadRoomsHead(RoomSaveReader* r, SavedRoomsHead* head) {
    head->count = r->S32();
    head->lastInstanceId = r->S32();
    head->lastTileId = r->S32();
    if (r->Failed()) return false;
    // Each room takes at least its 4-byte presence word, so 1000 rooms need 4000 more bytes. The
    // sign is tested first, since a negative count would become huge in the cast.
    if (head->count < 0 || !r->Holds(uint64_t(head->count), 4)) {
        r->Fail("a saved room count does not fit the saved data");
        return false;
    }
    return true;
}

// Looks at the tag, the count and the room for the records, not at the records themselves. Three
// devices need 3 * 44 = 132 bytes.
bool CheckInput(RoomSaveReader* r) {
    const int32_t tag = r->S32();
    const int32_t count = r->S32();
    if (r->Failed()) return false;
    if (tag != VIRTUAL_KEYS_SAVE_TAG || count < 0 || count > VIRTUAL_KEY_COUNT ||
        !r->Holds(uint64_t(count), SAVED_DEVICE_BYTES)) {
        r->Fail("the input state is not readable");
        return false;
    }
    return true;
}

void ReportCorrupt(const char* reason) {
    Error_Report("Save game data is corrupt: %s", reason != nullptr ? reason : "unknown reason");
}

// The whole save read and checked, nothing applied. Answers where the input section starts.
bool CheckSave(const uint8_t* data, uint32_t size, uint32_t* inputAt) {
    RoomSaveReader head(data, size);
    SavedHeader header;
    if (!ReadHeader(&head, &header)) {
        ReportCorrupt(head.Reason());
        return false;
    }
    // A reader counts from its own start while this offset counts from the start of the save, so
    // each section's length is added on. A header of 100 bytes and globals of 40 put the third
    // reader at 140.
    uint32_t at = head.Position();
    SaveReader_Memory globals(data + at, size - at);
    if (!Variable_LoadGlobals(&globals, false)) return false;  // it reports
    at += uint32_t(globals.Position());
    RoomSaveReader r(data + at, size - at);
    SavedRoomsHead rooms;
    if (!CameraManager_Deserialise(&r, false) || !ReadRoomsHead(&r, &rooms)) {
        ReportCorrupt(r.Reason() != nullptr ? r.Reason() : "the cameras are not readable");
        return false;
    }
    // Fewer rooms are accepted: a save of 3 rooms loads into a game of 5.
    if (rooms.count > Room_GetCount()) {
        Error_Report("Save game format has changed");
        return false;
    }
    for (int32_t i = 0; i < rooms.count; ++i) {
        if (r.S32() == 0) continue;
        // The break only stops the walk; refusing the save is left to the tests below.
        if (!Room_CheckSaved(&r)) break;
    }
    // Taken before CheckInput moves the reader, because IO_LoadState has to start at the section's
    // tag.
    const uint32_t inputStart = at + r.Position();
    if (r.Failed() || !CheckInput(&r)) {
        ReportCorrupt(r.Reason());
        return false;
    }
    *inputAt = inputStart;
    return true;
}

// Runs only after CheckSave has accepted the same bytes, so the answer of ReadRoomsHead is not
// looked at.
void ApplyRooms(RoomSaveReader* r, int32_t savedCurrent) {
    SavedRoomsHead head;
    ReadRoomsHead(r, &head);
    // With 3 saved rooms in a game of 5 this passes 5, so rooms 3 and 4 do not keep copies from
    // the game being replaced.
    Room_DropAllWorkingCopies(std::max(head.count, Room_GetCount()));
    Room_SetLastInstanceId(head.lastInstanceId);
    // Run-time tiles keep the ids they were saved with; no counter hands out new ones.
    for (int32_t i = 0; i < head.count; ++i) {
        if (r->S32() == 0) continue;
        CRoom* room = Room_MakeEmptyWorkingCopy(i);
        const bool current = i == savedCurrent;
        // Done before the record is read, so that whatever Deserialise reaches already finds this
        // room current.
        if (current) Common_SetCurrentRoom(room);
        room->Deserialise(r, current);
    }
    CRoom* current = Room_WorkingCopy(savedCurrent);
    // A save whose current room has no record leaves no current room: index -1, a null room and no
    // collision rebuild.
    CurrentRoomIndex = current != nullptr ? savedCurrent : -1;
    Common_SetCurrentRoom(current);
    if (current != nullptr) CollisionTree_Rebuild(false);
}

}  // namespace

// The target is touched only after all sections have been produced, so an exception from a room's
// report leaves it unchanged.
void GameSave_Write(IBuffer* buffer) {
    SaveWriter_Memory writer;
    WriteHeader(&writer);
    Variable_SaveGlobals(&writer);
    CameraManager_Serialise(&writer);
    WriteRooms(&writer);
    // The input state is written by the buffer writes of the input layer; a private buffer with
    // byte alignment keeps it free of the target's padding.
    IBuffer input;
    IO_SaveState(&input);
    buffer->WriteBlock(writer.Data(), 1, int32_t(writer.Size()));
    buffer->WriteBlock(input.m_data, 1, input.m_usedSize);
    Debug_QueueMessage(DEBUG_MESSAGE_GAME, "Save game");
}

// Reads from the first used byte, whatever the buffer's position is.
bool GameSave_Read(IBuffer* source) {
    if (source->m_usedSize <= 0 || source->m_data == nullptr) {
        ReportCorrupt("the save is empty");
        return false;
    }
    const uint32_t size = uint32_t(source->m_usedSize);
    const uint8_t* data = source->m_data;
    uint32_t inputAt = 0;
    if (!CheckSave(data, size, &inputAt)) return false;

    // The second walk starts again from byte 0. Its results are not tested, since the first walk
    // has read the same bytes.
    RoomSaveReader head(data, size);
    SavedHeader header;
    ReadHeader(&head, &header);
    ApplyHeader(header);
    uint32_t at = head.Position();
    SaveReader_Memory globals(data + at, size - at);
    Variable_LoadGlobals(&globals, true);
    at += uint32_t(globals.Position());
    RoomSaveReader r(data + at, size - at);
    CameraManager_Deserialise(&r, true);
    ApplyRooms(&r, header.room);
    // The input layer reads through a buffer; a view of the bytes with byte alignment.
    IBuffer input(const_cast<uint8_t*>(data) + inputAt, int32_t(size - inputAt), BUFFER_FIXED, 1, false);
    IO_LoadState(&input);
    // The readers work on the memory directly, so the position is set here: the source ends at 0.
    source->Seek(BUFFER_SEEK_START, 0);
    Debug_QueueMessage(DEBUG_MESSAGE_GAME, "Load game");
    return true;
}

// True says that the buffer exists; GameSave_Write itself reports no result.
bool GameSave_ToBuffer(int32_t bufferIndex) {
    IBuffer* buffer = Buffer_Get(bufferIndex);
    if (buffer == nullptr) return false;
    GameSave_Write(buffer);
    return true;
}

// The guard frees the temporary buffer on every way out, and only after the file has been written
// from its memory.
bool GameSave_ToFile(const char* name) {
    OwnedBufferSlot slot{Buffer_Create(SAVE_FILE_START_BYTES, BUFFER_GROW, 1)};
    IBuffer* buffer = Buffer_Get(slot.index);
    if (buffer == nullptr) return false;
    GameSave_Write(buffer);
    return LoadSave_WriteSaveFile(name, buffer->m_data, buffer->m_usedSize);
}

void GameLoad_FromFile(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        DebugConsole->Printf("%s", "WARNING: Game load failed, null filename passed\n");
        return;
    }
    int32_t length = 0;
    uint8_t* content = nullptr;
    // The bundle is tried only when the save area has no such file. A save file that exists but
    // gives no content does not fall back to it.
    if (LoadSave_SaveFileExists(name)) content = LoadSave_ReadSaveFile(name, &length);
    else if (LoadSave_BundleFileExists(name)) content = LoadSave_ReadBundleFile(name, &length);
    if (content == nullptr) {
        DebugConsole->Printf("WARNING: Game load failed, %s not found\n", LoadSave_MapSavePath(name).c_str());
        return;
    }
    // The first queued load wins. The content still belongs to this function here, so it is freed
    // before leaving.
    if (g_pending.buffer >= 0) {
        DebugConsole->Printf("%s", "WARNING: Load game being ignored due to load game already queued\n");
        QN_FREE(content);
        return;
    }
    const int32_t index = Buffer_CreateFromMemory(content, length, true, BUFFER_GROW, 1);
    if (Buffer_Get(index) == nullptr) {
        DebugConsole->Printf("WARNING: No buffer available for %d\n", index);
        return;
    }
    // Marked as owned, so GameSave_ProcessPendingLoad or GameSave_ClearQueue frees the buffer.
    g_pending = {index, true};
}

// Only the index is kept, so what gets loaded is the buffer's content when the load runs,
// including changes made after this call.
bool GameLoad_FromBuffer(int32_t bufferIndex) {
    if (Buffer_Get(bufferIndex) == nullptr) {
        DebugConsole->Printf("WARNING: No buffer available for %d\n", bufferIndex);
        return false;
    }
    if (g_pending.buffer >= 0) {
        DebugConsole->Printf("%s", "WARNING: Load game being ignored due to load game already queued\n");
        return false;
    }
    g_pending = {bufferIndex, false};
    return true;
}

bool GameSave_ProcessPendingLoad() {
    const PendingLoad load = g_pending;
    if (load.buffer < 0) return false;
    // Emptied before the load runs, so a refused save is not tried again on the next frame.
    g_pending = PendingLoad{};
    // A buffer queued by game_load_buffer gets -1 here and survives the load.
    OwnedBufferSlot owned{load.ownsBuffer ? load.buffer : -1};
    IBuffer* buffer = Buffer_Get(load.buffer);
    if (buffer == nullptr) return false;  // the script deleted it meanwhile
    buffer->Seek(BUFFER_SEEK_START, 0);
    return GameSave_Read(buffer);
}

// A null name becomes empty, which GameLoad_FromFile reports as a null filename.
void GameLoad_SetPendingName(const char* name) { g_pendingLoadName = name != nullptr ? name : ""; }
void GameLoad_FromPendingName() { GameLoad_FromFile(g_pendingLoadName.c_str()); }

bool GameSave_LoadQueued() { return g_pending.buffer >= 0; }

// A waiting buffer that belongs to the caller is forgotten but not freed.
void GameSave_ClearQueue() {
    if (g_pending.ownsBuffer) Buffer_Free(g_pending.buffer);
    g_pending = PendingLoad{};
    g_pendingLoadName.clear();
}
