// Bringing a saved game state back, and reading one without touching the game.
//
// Restore puts the running room's managed instances back to a saved frame: those the state holds
// get their saved fields and variables again (a deactivated one is activated first), managed
// instances it does not hold are destroyed with only their CleanUp event (unless their deferred
// destroy was asked for at or before that frame, which leaves them waiting), and saved instances
// that no longer exist are made again. The saved instances then stand in the room's list in their
// saved order, so the frames that follow walk them as the saved frame did.
//
// Everything in the block and the id list is checked before anything is changed: a malformed
// block is reported with its reason, the game is left as it was and the answer is false. Reports
// that belong to a sound block (an instance made again, an object kind that cannot be made, an
// instance that cannot be found) are made once the state is whole. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runner/rollback/state/Rollback_StateBytes.h"
#include "runner/runtime/values/RValue.h"

class CInstance;

// in: the block, positioned after the frame number; on success it stands after the instance
// section. idList: the instance-id list of the same save. restoredFrame: the frame being
// restored, against which deferred destroys are judged.
bool RollbackState_Restore(StateCursor& in, const uint8_t* idList, size_t idListSize, int64_t restoredFrame);

// Makes one new instance per record, bound to its saved object but in no room and not in the
// id table, and reads the record into it; reference values keep the positions the block holds.
// False, with the reason in error and nothing made, for a malformed block. The caller frees the
// instances with RollbackState_FreeDetached.
bool RollbackState_ReadInstancesDetached(StateCursor& in, std::vector<CInstance*>* out, std::string* error);
void RollbackState_FreeDetached(std::vector<CInstance*>* instances);

// One value alone in the state's encoding, with no instance list (the player preferences).
std::vector<uint8_t> RollbackState_WriteSingleValue(const RValue& value);
// Reads such a block into result (not released first); false, with the reason in error and
// result undefined, when the bytes are malformed or do not end with the value.
bool RollbackState_ReadSingleValue(const uint8_t* data, size_t size, RValue* result, std::string* error);
