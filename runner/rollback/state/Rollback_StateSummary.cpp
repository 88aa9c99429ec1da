/*
 * Prints a readable digest of a saved block to the console, taking the sections in the order one
 * cursor meets them: frame number, instance section, input bytes, random generator record. The
 * order of the reads is fixed, since each one leaves the cursor where the next section begins. The
 * instances are detached copies owned by this function until its end.
 */
#include "runner/rollback/state/Rollback_StateSummary.h"

#include <cstring>
#include <string>
#include <vector>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/objects/Object_Names.h"
#include "runner/library/math/Random.h"
#include "runner/rollback/state/Rollback_StateBytes.h"
#include "runner/rollback/state/Rollback_StateRestore.h"
#include "runner/runtime/errors/Console.h"

void RollbackState_WriteSummary(tagIConsole* console, const uint8_t* state, size_t size, size_t inputBytes) {
    StateCursor in(state, size);
    uint64_t frame = 0;
    in.U64(&frame);
    console->Printf("%s", "** state summary **\n");
    console->Printf("current frame: %d\n", int32_t(frame));
    console->Printf("size: %d bytes\n\n", int32_t(size));
    std::vector<CInstance*> instances;
    std::string error;
    // A refused block leaves nothing made, so this return has nothing to free; the frame and size
    // are already printed.
    if (!RollbackState_ReadInstancesDetached(in, &instances, &error)) return;
    console->Printf("number of instances: %d\n", int32_t(instances.size()));
    for (const CInstance* i : instances)
        console->Printf("- %s, x: %4f, y: %4f\n", Object_GetName(i->object_index), double(i->x), double(i->y));
    console->Printf("%s", "\n");
    if (const uint8_t* inputs = in.Bytes(inputBytes)) {
        console->Printf("%s", "\ninput data:\n");
        for (size_t b = 0; b < inputBytes; ++b) console->Printf("%02x ", inputs[b]);
        console->Printf("%s", "\n");
    }
    if (const uint8_t* bytes = in.Bytes(sizeof(RandomSavedState))) {
        RandomSavedState random;
        // Copied out because the record may stand at an offset in the block that does not suit the
        // struct's alignment.
        std::memcpy(&random, bytes, sizeof random);
        console->Printf("%s", "random state:\n");
        console->Printf("seed: %d\n", int32_t(random.seed));
        console->Printf("index: %d\n", int32_t(random.index));
        console->Printf("%s", "state: ");
        for (const uint32_t word : random.state) console->Printf("%04x ", word);
        console->Printf("%s", "\n");
    }
    // The copies are in no room and no id table, so this call is what ends them.
    RollbackState_FreeDetached(&instances);
}
