#include "runner/rooms/Room_Table.h"

#include <cstring>
#include <memory>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/Object_Load.h"
#include "runner/rooms/Room_Names.h"
#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "runner/startup/GameData_Image.h"

namespace {
std::vector<std::unique_ptr<CRoom>> g_rooms;
std::vector<int32_t> g_order;
std::vector<CInstance*> g_made;  // the instances room start made; deleted before the objects

constexpr uint32_t INSTANCE_ENTRY_SIZE = 48;

bool ReadRoom(ImageReader& r, uint32_t at, CRoom& room) {
    room.name = r.Text(r.U32(at));
    room.caption = r.Text(r.U32(at + 4));
    room.width = r.I32(at + 8);
    room.height = r.I32(at + 12);
    room.speed = r.I32(at + 16);
    room.persistent = r.I32(at + 20) != 0;
    room.colour = r.U32(at + 24);
    room.creationCode = r.I32(at + 32);
    const uint32_t list = r.U32(at + 48);
    if (list != 0) {
        const uint32_t count = r.U32(list);
        if (!r.Fits(uint64_t(list) + 4, count, 4)) return false;
        room.storedInstances.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t entry = r.U32(list + 4 + 4ull * i);
            r.Bytes(entry, INSTANCE_ENTRY_SIZE);
            room.storedInstances[i] = entry;
        }
    }
    return !r.Failed();
}

// Runs a code-entry index of the data file on the instance (nothing for -1).
void RunCode(CInstance* instance, int32_t codeIndex) {
    if (codeIndex < 0) return;
    Code_ExecuteReportingError(instance, instance, Code_GetEntry(Code_AddEntry(codeIndex, false)), nullptr);
}

const char* NameOf(int32_t index) {
    const CRoom* room = Room_Get(index);
    return room != nullptr && room->name != nullptr ? room->name : "<undefined>";
}
}  // namespace

const char* Room_GetName(int32_t roomIndex) { return NameOf(roomIndex); }

void Room_Init() {
    g_rooms.clear();
    g_order.clear();
}

bool Room_Load(const DataImage& image, uint64_t d, uint32_t length, int32_t /*formatVersion*/) {
    ImageReader r(image, "ROOM");
    if (!r.Fits(d, length, 1)) return false;
    const uint32_t count = r.U32(d);
    if (!r.Fits(d + 4, count, 4)) return false;
    g_rooms.clear();
    g_rooms.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = r.U32(d + 4 + 4ull * i);
        if (at == 0) continue;
        auto room = std::make_unique<CRoom>();
        if (!ReadRoom(r, at, *room)) return false;
        g_rooms[i] = std::move(room);
    }
    return !r.Failed();
}

bool RoomOrder_Load(const DataImage& image, uint64_t d, uint32_t /*length*/) {
    ImageReader r(image, "GEN8");
    const int32_t format = int32_t((r.U32(d) >> 8) & 0xff);
    uint64_t countAt = 128;
    if (format < 8) countAt = 44;
    else if (format <= 9) countAt = 100;
    else if (format == 10) countAt = 104;
    else if (format == 11) countAt = 112;
    else if (format == 12) countAt = 120;
    else if (format == 13) countAt = 124;
    const uint32_t count = r.U32(d + countAt);
    if (!r.Fits(d + countAt + 4, count, 4)) return false;
    g_order.resize(count);
    for (uint32_t i = 0; i < count; ++i) g_order[i] = r.I32(d + countAt + 4 + 4ull * i);
    return !r.Failed();
}

CRoom* Room_Get(int32_t index) {
    if (index < 0 || size_t(index) >= g_rooms.size()) return nullptr;
    return g_rooms[size_t(index)].get();
}

bool Room_Exists(int32_t index) { return Room_Get(index) != nullptr; }

int32_t Room_Find(const char* name) {
    if (name == nullptr) return -1;
    for (size_t i = 0; i < g_rooms.size(); ++i)
        if (g_rooms[i] && g_rooms[i]->name != nullptr && std::strcmp(g_rooms[i]->name, name) == 0) return int32_t(i);
    return -1;
}

int32_t Room_GetCount() { return int32_t(g_rooms.size()); }

int32_t Room_CountFilled() {
    int32_t n = 0;
    for (const auto& room : g_rooms) n += room != nullptr;
    return n;
}

const std::vector<int32_t>& RoomOrder() { return g_order; }
int32_t RoomOrder_First() { return g_order.empty() ? -1 : g_order.front(); }
int32_t RoomOrder_Last() { return g_order.empty() ? -1 : g_order.back(); }

int32_t RoomOrder_Next(int32_t room) {
    const int32_t n = int32_t(g_order.size());
    if (n < 2) return -1;
    int32_t i = n - 2;
    while (i > 0 && g_order[size_t(i)] != room) --i;
    return g_order[size_t(i) + 1];
}

int32_t Room_Previous(int32_t room) {
    const int32_t n = int32_t(g_order.size());
    if (n < 2) return -1;
    int32_t i = 1;
    while (i < n - 1 && g_order[size_t(i)] != room) ++i;
    return g_order[size_t(i) - 1];
}

std::vector<int32_t> Room_StartFirst() {
    std::vector<int32_t> made;
    const int32_t index = RoomOrder_First();
    const CRoom* room = Room_Get(index);
    if (room == nullptr) return made;
    CurrentRoomIndex = index;
    const DataImage& image = GameData_Image();
    ImageReader r(image, "ROOM");
    std::vector<std::pair<CInstance*, uint32_t>> instances;
    for (uint32_t entry : room->storedInstances) {
        const int32_t object = r.I32(entry + 8);
        if (object < 0) continue;
        auto* instance = new CInstance(float(r.I32(entry)), float(r.I32(entry + 4)), r.I32(entry + 12), object, true);
        instances.emplace_back(instance, entry);
        g_made.push_back(instance);
        made.push_back(instance->id);
    }
    // Every instance exists before the first one's events run.
    for (const auto& [instance, entry] : instances) {
        RunCode(instance, Object_EventCode(instance->object_index, EVENT_PRE_CREATE, 0));
        RunCode(instance, r.I32(entry + 44));
        RunCode(instance, Object_EventCode(instance->object_index, EVENT_CREATE, 0));
        RunCode(instance, r.I32(entry + 16));
    }
    if (room->creationCode >= 0) {
        ZKObjectBase* global = Variable_GlobalObject();
        Code_ExecuteReportingError(global, global, Code_GetEntry(Code_AddEntry(room->creationCode, false)), nullptr);
    }
    return made;
}

void Room_DeleteInstances() {
    // Each instance unbinds from its object's lists as it goes, so this runs while the object
    // records still exist.
    for (CInstance* instance : g_made) instance->FreeNow(false);
    g_made.clear();
}

void Room_FreeAll() {
    g_rooms.clear();
    g_order.clear();
    CurrentRoomIndex = -1;
}
