// The game's tables for a debugger that attaches: code entries, objects with their events,
// scripts, callable names, rooms with their creation code, timelines; and the debug-information
// file as it was loaded. Code addresses are those of the code blocks breakpoints are set in.
#include <algorithm>

#include "runner/extensions/DebugLink.h"
#include "runner/extensions/DebugLink_Internal.h"
#include "runner/instances/events/Event_Kinds.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/timelines/TimeLine_Main.h"
#include "runner/instances/timelines/TimeLine_Names.h"
#include "runner/library/system/OS_Info.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/vm/VM_Buffer.h"

namespace {

// Each section's writer puts its own word out first. No section length follows it, so the only way
// past a section is through its counts and fields.
constexpr uint32_t TAG_VERSION = 0x5645525F, TAG_CODE = 0x434F4445, TAG_OBJECTS = 0x4F424A5F,
                   TAG_SCRIPTS = 0x53435254, TAG_FUNCTIONS = 0x46554E43, TAG_ROOM_CODE = 0x43434F44,
                   TAG_TIMELINES = 0x544D4C4E;
constexpr uint32_t DUMP_VERSION = 17;
// Where WriteRooms reads a stored instance's id and its code index; both must agree with the
// layout of the entries the room keeps.
constexpr uint32_t ROOM_ENTRY_ID = 12, ROOM_ENTRY_CODE = 16;

// Borrowed, not copied: the bytes handed to Debug_SetDebugFile have to stay valid until another
// call replaces them, as Debug_SendZKDebug reads them whenever it is asked.
const uint8_t* g_debugFile = nullptr;
size_t g_debugFileSize = 0;

// Null when there is no entry, no byte code or no block, so callers can pass on whatever a lookup
// gave them.
const uint8_t* CodeBlock(const CCode* code) {
    return code != nullptr && code->m_byteCode != nullptr ? code->m_byteCode->m_code : nullptr;
}

// A negative index means no code and is answered here, before the table is asked.
CCode* CodeAt(int32_t index) { return index >= 0 ? Code_GetEntry(index) : nullptr; }

void WriteCodeEntries(DebugWriter& out) {
    out.U32(TAG_CODE);
    // The entries are a linked list whose length is known only after the walk, so the count's
    // place is held here and patched afterwards.
    const size_t count = out.Placeholder();
    uint32_t written = 0;
    for (CCode* code = Code_FirstEntry(); code != nullptr; code = code->m_next, ++written) {
        out.U32(uint32_t(code->m_index));
        out.Text(code->m_name);
    }
    out.Patch(count, written);
    // The size printed is that of the whole reply so far, the version words included, not of this
    // section alone.
    DebugConsole->Printf("%d code buffers added (%d)\n", int(written), int(out.Size()));
}

// One list for each event kind, empty ones too, since a list's kind is told only by its position.
// The table's key holds the kind in its high 32 bits and the sub-kind in the low 32:
// 0x0000000300000002 is kind 3, sub-kind 2. Events owned by another object are left out.
void WriteEvents(DebugWriter& out, const CObject* object) {
    for (int32_t kind = 0; kind < EVENT_TYPE_COUNT; ++kind) {
        std::vector<std::pair<int32_t, const CEvent*>> events;
        if (object->events != nullptr)
            for (auto& entry : *object->events)
                if (int32_t(entry.k >> 32) == kind && entry.v != nullptr && entry.v->owner == object->index)
                    events.emplace_back(int32_t(uint32_t(entry.k)), entry.v);
        // Sub-kinds go out ascending, whatever order the table is walked in.
        std::sort(events.begin(), events.end(), [](auto& a, auto& b) { return a.first < b.first; });
        out.U32(uint32_t(events.size()));
        for (const auto& [subKind, event] : events) {
            out.U32(uint32_t(subKind));
            out.U32(uint32_t(event->codeIndex));
            out.Pointer(CodeBlock(event->code));
            out.Text(event->code != nullptr ? event->code->m_name : nullptr);
        }
    }
}

void WriteObjects(DebugWriter& out) {
    out.U32(TAG_OBJECTS);
    const size_t count = out.Placeholder();
    uint32_t written = 0;
    for (int32_t i = 0; i < Object_Count(); ++i) {
        const CObject* object = Object_FindByIndex(i);
        // Gaps in the index range are skipped, so the patched count may be below Object_Count()
        // and each record carries its own index.
        if (object == nullptr) continue;
        out.U32(uint32_t(object->index));
        out.U32(object->flags);
        out.U32(uint32_t(object->spriteIndex));
        out.U32(uint32_t(object->maskIndex));
        // Through int32_t first, so that a negative depth keeps its bits: -100 goes out as
        // 0xFFFFFF9C.
        out.U32(uint32_t(int32_t(object->depth)));
        out.U32(uint32_t(object->parentIndex));
        out.Text(object->name);
        WriteEvents(out, object);
        ++written;
    }
    out.Patch(count, written);
}

void WriteScripts(DebugWriter& out) {
    out.U32(TAG_SCRIPTS);
    const size_t count = out.Placeholder();
    uint32_t written = 0;
    for (int32_t i = 0; i < Script_GetCount(); ++i) {
        const CScript* script = Script_GetData(i);
        if (script == nullptr) continue;
        const CCode* code = script->code;
        // The block is tested before m_offset is added below: a null block plus an offset would go
        // out as an address that looks real.
        if (code != nullptr && CodeBlock(code) != nullptr) {
            // The top bit is cleared, so an index of -1 would be sent as 0x7FFFFFFF.
            out.U32(uint32_t(code->m_index) & 0x7FFFFFFFu);
            out.Pointer(CodeBlock(code));
            // Where the script itself starts inside the block; with an offset of 0 it equals the
            // address before it.
            out.Pointer(CodeBlock(code) + code->m_offset);
        } else {
            out.Missing();
        }
        out.Text(script->name);
        ++written;
    }
    out.Patch(count, written);
}

// Two lists: the function table, where a name's position is its id, then the scripts, which carry
// their ids because unnamed or absent ones are skipped.
void WriteFunctionNames(DebugWriter& out) {
    out.U32(TAG_FUNCTIONS);
    out.U32(uint32_t(Function_Count()));
    for (int32_t i = 0; i < Function_Count(); ++i) {
        // Cleared for each row, so a row that sets no name cannot repeat the one before.
        const char* name = nullptr;
        Function_GetRow(i, &name, nullptr, nullptr);
        out.Text(name);
    }
    const size_t count = out.Placeholder();
    uint32_t written = 0;
    for (int32_t i = 0; i < Script_GetCount(); ++i) {
        const CScript* script = Script_GetData(i);
        if (script == nullptr || script->name == nullptr) continue;
        // The id comes from the script's place in the table, not from its code index: place 3
        // gives FUNCTION_ID_SCRIPT_BASE + 3, even if places before it were skipped.
        out.S32(i + FUNCTION_ID_SCRIPT_BASE);
        out.Text(script->name);
        ++written;
    }
    out.Patch(count, written);
}

void WriteRooms(DebugWriter& out) {
    out.U32(TAG_ROOM_CODE);
    out.U32(uint32_t(Room_GetCount()));
    // The room count is already written, so an absent room still gets a full record: a null name,
    // no creation code and zero instances.
    for (int32_t r = 0; r < Room_GetCount(); ++r) {
        CRoom* room = Room_Get(r);
        out.Text(room != nullptr ? room->name : nullptr);
        CCode* creation = room != nullptr ? CodeAt(room->creationCode) : nullptr;
        if (creation != nullptr) {
            out.U32(uint32_t(creation->m_index));
            out.Pointer(CodeBlock(creation));
        } else {
            out.Missing();
        }
        const size_t count = out.Placeholder();
        uint32_t written = 0;
        for (int32_t i = 0; room != nullptr && i < room->StoredInstanceCount(); ++i) {
            const uint8_t* entry = room->StoredInstance(i);
            const int32_t id = StoredEntry_I32(entry, ROOM_ENTRY_ID);
            CCode* code = CodeAt(StoredEntry_I32(entry, ROOM_ENTRY_CODE));
            // Only instances with a valid id and code of their own are listed, hence the count
            // patched after the loop.
            if (id < 0 || code == nullptr) continue;
            out.U32(uint32_t(code->m_index));
            out.Pointer(CodeBlock(code));
            out.Text(code->m_name);
            out.U32(uint32_t(id));
            ++written;
        }
        out.Patch(count, written);
    }
}

void WriteTimelines(DebugWriter& out) {
    out.U32(TAG_TIMELINES);
    out.U32(uint32_t(TimeLine_Count()));
    for (int32_t t = 0; t < TimeLine_Count(); ++t) {
        const CTimeLine* timeline = TimeLine_GetData(t);
        out.Text(TimeLine_GetName(t));
        const int32_t moments = timeline != nullptr ? timeline->GetMomentCount() : 0;
        out.U32(uint32_t(moments));
        for (int32_t m = 0; m < moments; ++m) {
            const TimeLineMoment* moment = timeline->GetMomentEntry(m);
            const CEvent* event = moment != nullptr ? moment->event : nullptr;
            // The moment count is already out, so an absent moment or event still fills its three
            // fields: time 0 for no moment, code index -1 and a null address for no event.
            out.U32(uint32_t(moment != nullptr ? moment->time : 0));
            out.U32(uint32_t(event != nullptr ? event->codeIndex : -1));
            out.Pointer(event != nullptr ? CodeBlock(event->code) : nullptr);
        }
    }
}

}  // namespace

void Debug_SetDebugFile(const uint8_t* bytes, size_t size) {
    g_debugFile = bytes;
    // A null pointer forces the size to 0, so the two never disagree.
    g_debugFileSize = bytes != nullptr ? size : 0;
}

// Everything goes into one reply in this fixed order; moving a section or adding a field shifts
// all that follows for whoever reads it.
void Debug_SendGameData(DebugWriter& out) {
    out.U32(TAG_VERSION);
    out.U32(DUMP_VERSION);
    out.U32(uint32_t(OS_TYPE_CURRENT));
    WriteCodeEntries(out);
    WriteObjects(out);
    WriteScripts(out);
    WriteFunctionNames(out);
    WriteRooms(out);
    WriteTimelines(out);
}

void Debug_SendZKDebug(DebugWriter& out) {
    // With no file set, or an empty one, a single zero word is sent in its place.
    if (g_debugFile != nullptr && g_debugFileSize > 0)
        out.Raw(g_debugFile, g_debugFileSize);
    else
        out.U32(0);
    DebugConsole->Printf("Debug_SendZKDebug: packet size %d\n", int(out.Size()));
}
