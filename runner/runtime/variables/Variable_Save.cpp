/*
 * Streams the game's global variables and their flags into a save and back. Saving walks the ids
 * in order and writes no names, so a value's place in the stream is its id. Loading works in two
 * phases: it reads values and flags into temporary arrays, then stores them in the global struct
 * and the flag table only when the whole stream was good and apply is set.
 */
#include "runner/runtime/variables/Variable_Save.h"

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/values/Save_Writer.h"
#include "runner/runtime/values/Value_Read.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "runner/runtime/variables/Variable_Names.h"

namespace {

// Values read but not yet stored; released when the load gives up.
struct ReadValues {
    RValue* values = nullptr;
    int32_t count = 0;
    ReadValues() = default;
    ~ReadValues() {
        for (int32_t i = 0; i < count; ++i) RValue_Free(&values[i]);
        QN_FREE(values);
    }
    ReadValues(const ReadValues&) = delete;
    ReadValues& operator=(const ReadValues&) = delete;
};

// Answers false so that a failing read can report and leave in one return statement.
bool Corrupt(const SaveReader* reader) {
    Error_Report("Save game data is corrupt: %s", reader->Error() != nullptr ? reader->Error() : "unknown reason");
    return false;
}

}  // namespace

void RValue_WriteToBuffer(const RValue* value, SaveWriter* writer) { SaveWriter_WriteValue(writer, value); }

void Variable_SaveGlobals(SaveWriter* writer) {
    ZKObjectBase* global = Variable_GlobalObject();
    const int32_t count = Variable_GlobalCount();
    writer->WriteS32(count);
    // Written in place of a missing global: skipping one would shift every later value to a lower
    // id.
    const RValue unset = RValue_MakeUnset();
    for (int32_t id = 0; id < count; ++id) {
        const RValue* slot = global != nullptr ? global->FindOwnSlot(id) : nullptr;
        RValue_WriteToBuffer(slot != nullptr ? slot : &unset, writer);
    }
    const int32_t flagCount = Variable_GlobalFlagCount();
    writer->WriteS32(flagCount);
    for (int32_t i = 0; i < flagCount; ++i) writer->WriteS32(Variable_GlobalFlag(VARIABLE_ID_INSTANCE_BASE + i));
}

bool Variable_LoadGlobals(SaveReader* reader, bool apply) {
    int32_t count = 0;
    if (!reader->ReadS32(&count)) return Corrupt(reader);
    if (count != Variable_GlobalCount()) {
        Error_Report("Save game format has changed");
        return false;
    }
    // Everything is read and checked before anything is stored, so a bad save changes nothing.
    ReadValues values;
    values.values = static_cast<RValue*>(QN_CALLOC(uint64_t(count > 0 ? count : 1) * sizeof(RValue)));
    // The count grows only after a successful read, so on a failure at id 3 the destructor
    // releases values 0 to 2.
    for (; values.count < count; ++values.count) {
        if (!RValue_ReadFromBuffer(&values.values[values.count], reader)) return Corrupt(reader);
    }
    int32_t flagCount = 0;
    if (!reader->ReadS32(&flagCount)) return Corrupt(reader);
    // Each flag takes 4 bytes, so 10 remaining bytes allow at most 2 flags. The bound comes before
    // the allocation, and it is why the flag reads below go unchecked.
    if (flagCount < 0 || uint64_t(flagCount) > reader->Remaining() / 4) {
        reader->Fail("flag count does not fit the saved data");
        return Corrupt(reader);
    }
    uint8_t* flags = static_cast<uint8_t*>(QN_CALLOC(uint64_t(flagCount > 0 ? flagCount : 1)));
    for (int32_t i = 0; i < flagCount; ++i) {
        int32_t flag = 0;
        reader->ReadS32(&flag);
        flags[i] = flag != 0 ? 1 : 0;
    }
    if (!apply) {
        QN_FREE(flags);
        return true;
    }

    ZKObjectBase* global = Variable_GlobalObject();
    if (global != nullptr) {
        GCTempRootScope root(global);
        for (int32_t id = 0; id < count; ++id) {
            RValue* slot = global->GetVarSlot(id);
            // These flags belong to the global's slot, not to the saved value, so they are put
            // back after the assignment.
            const uint32_t memberFlags = slot->flags;
            RValue_Assign(slot, &values.values[id]);
            slot->flags = memberFlags;
        }
    }
    Variable_ResizeGlobalFlags(flagCount);
    for (int32_t i = 0; i < flagCount; ++i) Variable_SetGlobalFlag(VARIABLE_ID_INSTANCE_BASE + i, flags[i] != 0);
    QN_FREE(flags);
    return true;
}
