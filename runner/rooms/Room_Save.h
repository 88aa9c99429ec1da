// A room in a game save: the room's settings, backgrounds, views and tiles, its layers with their
// elements, then its instances. Numbers are written in the save's typed form (32-bit signed and
// unsigned integers and floats, texts with their zero); instance, particle-system and sequence
// elements are not written, since instances are saved and placed on their own.
#pragma once

#include <cstdint>

struct CRoom;
struct RoomLayer;
struct InstanceSaveRecord;
class SaveWriter;

// Checked reads over a save held in memory. A read past the end answers 0 (or the empty text),
// and the reader stays failed, so a truncated or corrupt save never reads outside its bytes.
class RoomSaveReader {
public:
    RoomSaveReader(const uint8_t* data, uint32_t size) : m_data(data), m_size(size) {}
    int32_t S32();
    uint32_t U32();
    float F32();
    double F64();
    // A text up to its zero; null when no zero is left in the save.
    const char* Text();
    // True when count items of itemSize bytes are still there (else the reader fails).
    bool Holds(uint64_t count, uint64_t itemSize);
    // One instance record (Instance_Save.h), read whole.
    bool Instance(InstanceSaveRecord* record);
    bool Failed() const { return m_failed; }
    // Why the first read failed: a short description for the corrupt-save report.
    const char* Reason() const { return m_reason; }
    void Fail(const char* reason);
    uint32_t Position() const { return m_at; }

private:
    bool Take(void* out, uint32_t count);
    const uint8_t* m_data;
    uint32_t m_size;
    uint32_t m_at = 0;
    bool m_failed = false;
    const char* m_reason = nullptr;
};

// Writes one layer's save record.
void Layer_Serialise(SaveWriter* writer, const RoomLayer* layer);
// Reads one layer's save record and adds the layer to the room (when given) with the saved id,
// changing neither id counter; its elements are prepared when the room is the current room.
// Null when the record is cut short or names a size it cannot hold; nothing is added then.
RoomLayer* Layer_Deserialise(CRoom* room, RoomSaveReader* reader);

// Reads one room record as CRoom::Deserialise would and throws it away: false (the reader failed,
// with its reason) when the record is cut short, corrupt or names one layer id twice. Nothing is
// reported and no room changes; a game load checks the whole save this way before applying any.
bool Room_CheckSaved(RoomSaveReader* reader);

// The smallest instance record a save can hold (no path block, no members), in bytes.
constexpr uint32_t ROOM_SAVE_MIN_INSTANCE_BYTES = 184;
