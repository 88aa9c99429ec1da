/*
 * Takes a census of the runner's resources, adds the numbers to an answer object as members and,
 * unless told to be quiet, prints the counts to the main console. All the counting comes before
 * the first member is added, so the object and the console show the same figures. Kinds kept in
 * handle tables give three numbers through Census; the others give a bare count.
 */
#include "runner/extensions/Debug_ResourceCounts.h"

#include <string>

#include "runner/audio/Audio_Main.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/instances/motion/Motion_Grid.h"
#include "runner/instances/motion/Path_Main.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/instances/timelines/TimeLine_Main.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/library/ds/Ds_Grid.h"
#include "runner/library/ds/Ds_List.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/library/ds/Ds_Queues.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/sequences/TimeSource.h"
#include "runner/sprites/Font_Main.h"
#include "runner/sprites/Particle_System.h"
#include "runner/sprites/Sprite_Main.h"

namespace {
constexpr uint32_t MEMBER_FLAGS = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;

// One handle kind: live handles, the highest index in use (-1 none) and the table's length.
struct Census {
    int32_t count = 0, maxIndex = -1, length = 0;
};

// Fits any function that returns the live count and fills in the highest index and then the table
// length, in that order.
template <typename CountLive>
Census Take(CountLive countLive) {
    Census c;
    c.count = countLive(&c.maxIndex, &c.length);
    return c;
}

// The kind is the start of each member's name: "list" gives listCount, listMaxIndex and
// listArrayAllocatedSize. Changing a kind's text renames what scripts read.
void AddCensus(ZKObjectBase* answer, const char* kind, const Census& c) {
    const std::string name = kind;
    answer->AddReal((name + "Count").c_str(), c.count, MEMBER_FLAGS);
    answer->AddReal((name + "MaxIndex").c_str(), c.maxIndex, MEMBER_FLAGS);
    answer->AddReal((name + "ArrayAllocatedSize").c_str(), c.length, MEMBER_FLAGS);
}
}  // namespace

void Debug_ResourceCounts(ZKObjectBase* answer, bool quiet) {
    const Census lists = Take(DsList_CountLive), maps = Take(DsMap_CountLive), queues = Take(DsQueue_CountLive);
    const Census grids = Take(DsGrid_CountLive), priorities = Take(DsPriority_CountLive);
    const Census stacks = Take(DsStack_CountLive), buffers = Take(Buffer_CountLive);
    Census mpGrids;
    // This function takes the length first and the highest index second, the reverse of the
    // others, so it cannot go through Take. Both are pointers to the same type, so a swap would
    // compile and only the numbers would be wrong.
    mpGrids.count = MotionGrid_Count(&mpGrids.length, &mpGrids.maxIndex);
    Census emitters;
    emitters.count = Audio_EmitterCount(&emitters.maxIndex, &emitters.length);
    const ParticleCounts particles = Particle_Counts();
    // Filled by position: count, highest index, table length, as Census declares them.
    const Census systems{particles.systems, particles.systemMaxIndex, particles.systemTableLength};
    const Census types{particles.types, particles.typeMaxIndex, particles.typeTableLength};
    const int32_t surfaces = Surface_Count(), timeSources = int32_t(TimeSources_Count());
    const int32_t sprites = Sprite_CountUsed(), paths = Path_Count(), fonts = Font_Count();
    const int32_t rooms = Room_CountFilled(), timelines = TimeLine_Count();
    // Without a current room there is no list to count, and this null keeps the instance figure
    // out of both the object and the console.
    const RoomInstanceList* instances = Room_Current() != nullptr ? Room_CurrentInstanceList() : nullptr;

    AddCensus(answer, "list", lists);
    AddCensus(answer, "map", maps);
    AddCensus(answer, "queue", queues);
    AddCensus(answer, "grid", grids);
    AddCensus(answer, "priority", priorities);
    AddCensus(answer, "stack", stacks);
    AddCensus(answer, "mpGrid", mpGrids);
    AddCensus(answer, "buffer", buffers);
    answer->AddReal("surfaceCount", surfaces, MEMBER_FLAGS);
    AddCensus(answer, "audioEmitter", emitters);
    AddCensus(answer, "partSystem", systems);
    answer->AddReal("partEmitterCount", particles.emitters, MEMBER_FLAGS);
    AddCensus(answer, "partType", types);
    answer->AddReal("timeSourceCount", timeSources, MEMBER_FLAGS);
    answer->AddReal("spriteCount", sprites, MEMBER_FLAGS);
    answer->AddReal("pathCount", paths, MEMBER_FLAGS);
    answer->AddReal("fontCount", fonts, MEMBER_FLAGS);
    answer->AddReal("roomCount", rooms, MEMBER_FLAGS);
    answer->AddReal("timelineCount", timelines, MEMBER_FLAGS);
    // Left out when there is no room, not set to 0, so a reader must allow for the member being
    // absent.
    if (instances != nullptr) answer->AddReal("instanceCount", instances->count, MEMBER_FLAGS);
    // Quiet stops only the printing; the answer is complete by now.
    if (quiet) return;

    tagIConsole* out = MainConsole;
    out->Printf("Resource Counts\n");
    out->Printf("DS Lists: %d\n", lists.count);
    out->Printf("DS Maps: %d\n", maps.count);
    out->Printf("DS Queues: %d\n", queues.count);
    out->Printf("DS Grids: %d\n", grids.count);
    out->Printf("DS Priority: %d\n", priorities.count);
    out->Printf("DS Stacks: %d\n", stacks.count);
    out->Printf("MP Grids: %d\n", mpGrids.count);
    out->Printf("Buffers: %d\n", buffers.count);
    out->Printf("Surfaces: %d\n", surfaces);
    out->Printf("Audio Emitters: %d\n", emitters.count);
    out->Printf("Particle Systems: %d\n", systems.count);
    out->Printf("Particle Emitters: %d\n", particles.emitters);
    out->Printf("Particle Types: %d\n", types.count);
    out->Printf("Time Sources: %d\n", timeSources);
    out->Printf("Sprites: %d\n", sprites);
    out->Printf("Paths: %d\n", paths);
    out->Printf("Fonts: %d\n", fonts);
    out->Printf("Rooms: %d\n", rooms);
    out->Printf("Timelines: %d\n", timelines);
    if (instances != nullptr) out->Printf("Instances: %d\n", instances->count);
}
