// The pending save and load lists, the group, and the request that carries them to the poll.
#include "runner/library/buffers/Buffer_Async.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runner/library/async/Async_Request.h"
#include "runner/library/buffers/Buffer.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/library/files/File_Area.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/values/RValue_Convert.h"

namespace {

// One requested file. The buffer is held by index and looked up again when a load is carried out,
// so no pointer has to stay valid in between. For a save, size is the clamped byte count and data
// already holds the bytes; for a load, data stays empty and size is the caller's own number, where
// a negative one means the whole file.
struct AsyncSaveLoadEntry {
    int32_t buffer;
    std::string name;
    std::string data;  // saves: the bytes taken at the request
    int32_t size;
    int32_t offset;
};

struct GroupOptions {
    std::string subtitle, slotTitle, tempLocation;
    bool showDialog = true;
    int32_t savePadIndex = -1, saveSlotSize = -1, outOfSpaceMessage = 0, accountIndex = -1, createBackup = 0;
    bool noSpaceDialog = true, retryWhenNoSpace = true;
};

// Requests collect here until Start moves one of the two lists into a request. Save and load each
// refuse while the other list has entries, so at most one list is filled at a time.
struct AsyncState {
    bool groupOpen = false;
    std::string groupName;
    std::vector<AsyncSaveLoadEntry> saves;  // oldest first; handled newest first
    std::vector<AsyncSaveLoadEntry> loads;
    GroupOptions options;
};
AsyncState& State() {
    static AsyncState state;
    return state;
}

// What the completion map carries under "status": one failed file turns the whole request to 0.
constexpr int32_t STATUS_OK = 1;
constexpr int32_t STATUS_FAILED = 0;

// A name that the group folder goes in front of.
bool IsRelative(const std::string& name) {
    // The length check comes first because the drive test reads the third character. "C:/a.dat"
    // and "/a.dat" are not relative and keep their own path.
    if (name.size() < 3) return true;
    const bool drive = name[1] == ':' && (name[2] == '/' || name[2] == '\\');
    const bool rooted = name[0] == '/' || name[0] == '\\';
    return !drive && !rooted && name.compare(0, 4, "\\\\?\\") != 0;
}

// An empty folder leaves the name alone instead of producing a leading slash; "grp" and "a.dat"
// give "grp/a.dat".
std::string InFolder(const std::string& folder, const std::string& name) {
    return IsRelative(name) && !folder.empty() ? folder + "/" + name : name;
}

// Owns its entries and group name, so a group opened afterwards cannot change a request under way.
// Process does the file work when polled, then Complete lets go of the buffers and builds the map
// the script sees.
class ASYNC_SAVE_LOAD_REQ_CONTEXT : public ASYNC_REQ_CONTEXT {
public:
    ASYNC_SAVE_LOAD_REQ_CONTEXT(std::vector<AsyncSaveLoadEntry> entries, std::string group, bool isSave)
        : ASYNC_REQ_CONTEXT(nullptr, 0, &Complete, nullptr, nullptr, true),
          m_entries(std::move(entries)), m_group(std::move(group)), m_isSave(isSave) {
        m_poll = &Process;
    }

private:
    static void Process(ASYNC_REQ_CONTEXT* record) {
        auto* self = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(record);
        // Keeps a further poll from writing or loading the same files again.
        if (self->m_state == ASYNC_STATE_FINISHED) return;
        if (self->m_isSave) self->SaveAll();
        else self->LoadAll();
        self->m_state = ASYNC_STATE_FINISHED;
    }

    void SaveAll() {
        const std::string folder = LoadSave_MapSavePath(m_group.c_str());
        // Newest entry first, so of two saves with the same name the older is written last. A
        // failed write marks the status but the remaining files are still tried.
        for (auto e = m_entries.rbegin(); e != m_entries.rend(); ++e) {
            const std::string path = InFolder(folder, e->name);
            if (!LoadSave_WriteSaveFile(path.c_str(), e->data.data(), int64_t(e->data.size()))) m_status = STATUS_FAILED;
        }
    }

    static uint8_t* ReadEither(const std::string& name, int32_t* length) {
        // A file in the save area hides the bundle's file of that name; if it exists but cannot be
        // read, the bundle is not tried.
        if (LoadSave_SaveFileExists(name.c_str())) return LoadSave_ReadSaveFile(name.c_str(), length);
        return LoadSave_ReadBundleFile(name.c_str(), length);
    }

    void LoadAll() {
        for (auto e = m_entries.rbegin(); e != m_entries.rend(); ++e) {
            int32_t length = 0;
            // The group folder goes before the plain name, each looked up in both areas: for group
            // "default", first "default/a.dat" in saves and bundle, then "a.dat" in saves and
            // bundle. This lets plainly named files load through a group too.
            uint8_t* content = ReadEither(InFolder(m_group, e->name), &length);
            if (content == nullptr) content = ReadEither(e->name, &length);
            if (content == nullptr) {
                m_status = STATUS_FAILED;
                continue;
            }
            // With mayGrow set, a grow buffer is resized to take the content, while other types
            // take what fits from the offset on. The buffer's position does not move. If the
            // buffer is gone, the content is dropped and the status stays as it was.
            if (IBuffer* buffer = Buffer_Get(e->buffer); buffer != nullptr)
                IBuffer_CopyFromMemory(buffer, content, length, 0, e->size, e->offset, true, false, false);
            QN_FREE(content);
        }
    }

    static int32_t Complete(ASYNC_REQ_CONTEXT* record, void*, int32_t* map) {
        auto* self = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(record);
        // Gives back the references BufferAsync_Load took, one for each entry, so a buffer loaded
        // into twice is released twice. Saves took none, since they carry a copy of the bytes.
        if (!self->m_isSave) {
            for (const AsyncSaveLoadEntry& e : self->m_entries) ReleaseUser(e.buffer);
        }
        // The id equals the one Start returned, which lets a script match this event to its call.
        DsMapNamedValue values[] = {
            {"id", double(self->m_id), nullptr},
            {"status", double(self->m_status), nullptr},
            {"error", double(self->m_error), nullptr},
        };
        *map = DsMap_CreateWith(3, values);
        return ASYNC_EVENT_SAVE_LOAD;
    }

public:
    // Public because Start also needs it for loads it refuses. A bad index or a missing buffer is
    // only logged, so one such entry does not keep the others from being released.
    static void ReleaseUser(int32_t index) {
        int32_t length = 0;
        Buffer_CountLive(nullptr, &length);
        if (index < 0 || index >= length) {
            DebugConsole->Printf("Attempting to dec buffer ref count on buffer with invalid index %d\n", index);
            return;
        }
        IBuffer* buffer = Buffer_Get(index);
        if (buffer == nullptr) {
            DebugConsole->Printf("Attempting to dec buffer ref count on buffer that doesn't exist index: %d\n", index);
            return;
        }
        if (--buffer->m_userCount < 0) DebugConsole->Printf("Decrementing buffer ref count to less than zero\n");
    }

private:
    std::vector<AsyncSaveLoadEntry> m_entries;
    std::string m_group;
    bool m_isSave;
    int32_t m_status = STATUS_OK;
    int32_t m_error = 0;
};

int32_t Start(bool isSave, std::vector<AsyncSaveLoadEntry> entries, const std::string& group) {
    AsyncState& s = State();
    // The caller has moved one of these lists into entries, and a moved-from vector has no
    // promised content. Clearing both makes sure the next call's mixing check sees empty lists,
    // also when this request is refused.
    s.saves.clear();
    s.loads.clear();
    const int32_t files = int32_t(entries.size());
    // A single load may come from the bundle; only a request of several files is checked. The
    // plain name is tested, without the group folder, and the first bundle file found refuses the
    // whole request.
    if (!isSave && files > 1) {
        for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
            DebugConsole->Printf("LOAD: checking file %s\n", e->name.c_str());
            if (LoadSave_BundleFileExists(e->name.c_str())) {
                DebugConsole->Printf("LOAD: numFiles %d, numBundleFiles %d\n", files, 1);
                // The refused entries are never processed: their buffers may be deleted again.
                for (const AsyncSaveLoadEntry& refused : entries) ASYNC_SAVE_LOAD_REQ_CONTEXT::ReleaseUser(refused.buffer);
                Error_Report("Do not mix buffer loads from bundle and savedata in one group.");
                return -1;
            }
        }
    }
    if (!isSave) DebugConsole->Printf("LOAD: numFiles %d, numBundleFiles %d\n", files, 0);
    auto* request = new ASYNC_SAVE_LOAD_REQ_CONTEXT(std::move(entries), group, isSave);
    return request->m_id;
}

// The group of a save or load made outside any group, so "a.sav" is written below the folder
// "default".
const char* kDefaultGroup = "default";

}  // namespace

int32_t BufferAsync_Save(int32_t index, const char* name, int32_t offset, int32_t size) {
    AsyncState& s = State();
    if (!s.loads.empty()) {
        Error_Report("mixing async save and loads in the same group");
        return -1;
    }
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        Error_Report("Illegal Buffer Index %d", index);
        return -1;
    }
    // The bytes are taken now, clamped to the buffer's data (a negative size: up to the used size);
    // later changes do not reach the file.
    const int64_t from = std::clamp<int64_t>(offset, 0, buffer->m_size);
    // For a buffer of size 100 with 40 bytes used: offset 10 and size -1 take 30 bytes, offset 90
    // and size 50 take 10, and offset 60 with size -1 takes none, because max stops the difference
    // from going negative.
    const int64_t count = size < 0 ? std::max<int64_t>(buffer->m_usedSize - from, 0)
                                   : std::min<int64_t>(size, buffer->m_size - from);
    AsyncSaveLoadEntry entry{index, name != nullptr ? name : "",
                             std::string(reinterpret_cast<const char*>(buffer->m_data) + from, size_t(count)),
                             int32_t(count), offset};
    s.saves.push_back(std::move(entry));
    // Inside a group, -1 is no failure: the entry waits, and BufferAsync_GroupEnd returns the id
    // for all of them.
    if (s.groupOpen) return -1;
    return Start(true, std::move(s.saves), kDefaultGroup);
}

int32_t BufferAsync_Load(int32_t index, const char* name, int32_t offset, int32_t size) {
    AsyncState& s = State();
    if (!s.saves.empty()) {
        Error_Report("mixing async save and loads in the same group");
        return -1;
    }
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        Error_Report("Illegal Buffer Index %d", index);
        return -1;
    }
    // Held from here until Complete or a refusal in Start lets it go, so each path that ends a
    // load must release it exactly once. It is taken after the checks above, as their early
    // returns release nothing.
    ++buffer->m_userCount;
    s.loads.push_back({index, name != nullptr ? name : "", std::string(), size, offset});
    if (s.groupOpen) return -1;
    return Start(false, std::move(s.loads), kDefaultGroup);
}

void BufferAsync_GroupBegin(const char* name) {
    AsyncState& s = State();
    if (s.groupOpen) {
        Error_Report("only one buffer group at a time");
        return;
    }
    // A null name becomes the empty group, which is accepted; its files then get no folder in
    // front.
    const std::string group = name != nullptr ? name : "";
    // The name becomes one folder in the path, so separators are refused here and the group is not
    // opened.
    if (group.find_first_of(" \t\r\n\\/") != std::string::npos) {
        Error_Report("Group name should not contain whitespace or slash characters.");
        return;
    }
    s.groupOpen = true;
    s.groupName = group;
}

int32_t BufferAsync_GroupEnd() {
    AsyncState& s = State();
    if (!s.groupOpen) {
        Error_Report("no matching buffer_group_begin");
        return -1;
    }
    int32_t id;
    // The order of the two tests does not matter, since a group cannot hold both loads and saves.
    if (!s.loads.empty()) {
        id = Start(false, std::move(s.loads), s.groupName);
    } else if (!s.saves.empty()) {
        id = Start(true, std::move(s.saves), s.groupName);
    } else {
        Error_Report("no content in group to save");
        return -1;
    }
    // Only the account index goes back to its default after a group; the other options keep their
    // values for later groups until BufferAsync_Reset.
    s.options.accountIndex = -1;
    s.groupOpen = false;
    // Cleared after Start, which receives this string by reference and copies it into the request.
    s.groupName.clear();
    return id;
}

// Answers 1 for the subtitle, slot title and dialog options, and 0 for all others, whether known
// or not; a 0 therefore does not tell that an option was rejected.
double BufferAsync_GroupOption(const char* option, const RValue* value) {
    if (option == nullptr) return 0;
    GroupOptions& o = State().options;
    const std::string name = option;
    // The value is converted only in the branch that needs it, so an unknown option is logged
    // without an argument error about its value. A missing text is stored as empty.
    auto text = [value] {
        const char* t = ZKGetString(value, 0);
        return std::string(t != nullptr ? t : "");
    };
    auto number = [value] { return ZKGetInt32(value, 0); };
    if (name == "subtitle") {
        o.subtitle = text();
        return 1;
    }
    if (name == "slottitle") {
        o.slotTitle = text();
        return 1;
    }
    if (name == "showdialog") {
        o.showDialog = ZKGetBool(value, 0);
        return 1;
    }
    // A script naming a folder must not open the sandbox to it: the location is kept, not admitted.
    if (name == "temprloc") o.tempLocation = text();
    else if (name == "savepadindex") o.savePadIndex = number();
    else if (name == "saveslotsize") o.saveSlotSize = number();
    else if (name == "vita_outofspace_msg") o.outOfSpaceMessage = number();
    else if (name == "accountindex") o.accountIndex = number();
    else if (name == "ps_create_backup") o.createBackup = number();
    else if (name == "ps5_nospace_dialog") o.noSpaceDialog = number() != 0;
    else if (name == "ps5_retrysavewhennospace") o.retryWhenNoSpace = number() != 0;
    else DebugConsole->Printf("unknown option %s passed to F_BUFFER_Async_Group_Option\n", option);
    return 0;
}

// Forgets waiting entries, an open group and the options at once. Requests already started own
// their entries and are not affected.
void BufferAsync_Reset() { State() = AsyncState{}; }
