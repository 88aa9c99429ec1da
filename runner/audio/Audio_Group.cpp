// Audio groups: group 0 lives in the data file; every other group keeps its sounds in
// "audiogroup%d.dat" beside it, loaded on the "Audio group load thread" and unloaded once none of
// its sounds plays any more. The game hears of a finished load through async event 72.
#include "runner/audio/Audio_Group.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "runner/audio/Audio_Internal.h"
#include "runner/library/async/Async_Request.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/library/files/File_Area.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/memory/MemoryManager.h"

namespace {

// A group goes round these in order and back to GROUP_UNLOADED. The values also index STATE_WORDS,
// so the two must be changed together.
enum : int32_t { GROUP_UNLOADED = 0, GROUP_LOADING = 1, GROUP_LOADED = 2, GROUP_UNLOADING = 3 };

// The load thread holds a plain pointer to its record, so a record must keep its address and
// outlive the thread. That is why the table stores unique_ptrs and why AudioGroup_Reset joins
// before it clears. The state field is written by the main thread alone.
struct AudioGroupRecord {
    int32_t state = GROUP_UNLOADED;
    int32_t number = 0;
    // Counted up by the load thread, and set to 0 before that thread starts.
    int32_t decoded = 0;
    int32_t progress = 0;  // under termMutex
    bool threadStarted = false;
    // The sounds' audioData pointers lead into this block, so it may be freed only after they have
    // been dropped.
    uint8_t* contents = nullptr;  // the group file, QN_ALLOC
    int32_t contentsSize = 0;
    std::string name;
    // Tells a group whose name is empty from one that has no name.
    bool hasName = false;
    std::mutex termMutex;  // "TermMutex"
    std::thread thread;
    // The load thread's sign that it is finished: cleared as its last act and watched by
    // AudioGroup_Tick.
    std::atomic<bool> running{false};
    std::vector<int32_t> sounds;  // asset ids, in sound order
};

std::vector<std::unique_ptr<AudioGroupRecord>> g_groups;

const char* const STATE_WORDS[] = {"Unloaded", "Loading...", "Loaded", "Unloading..."};

void LogState(const AudioGroupRecord& g, const char* word) {
    DebugConsole->Printf("Audio group %d -> %s\n", g.number, word);
}

void SoundLoaded(AudioGroupRecord* g) {
    ++g->decoded;
    std::lock_guard<std::mutex> lock(g->termMutex);
    // With three sounds the progress reads 33, 66 and then 100. The product is taken in 64 bits so
    // that large counts cannot overflow.
    g->progress = g->sounds.empty() ? 100 : int32_t(int64_t(g->decoded) * 100 / int64_t(g->sounds.size()));
}

// Body of the load thread, also called directly when no thread can be started. An id without a
// sound still counts as done, so that progress reaches 100.
void LoadGroupSounds(AudioGroupRecord* g) {
    for (int32_t id : g->sounds) {
        if (cAudio_Sound* s = Audio_GetSound(id)) Audio_LoadSoundData(s, g->number);
        SoundLoaded(g);
    }
    g->running = false;
}

}  // namespace

// The chunk holds a count and then that many offsets; each offset leads to an entry whose first
// four bytes are the offset of the name. All offsets are from the start of the image. A missing or
// empty table is not an error and leaves the groups as they are.
bool AudioGroup_Load(const uint8_t* image, uint64_t size, uint64_t chunk, uint32_t length) {
    DebugConsole->Printf("%s", "AudioGroup_Load()\n");
    if (chunk + 4 > size || length < 4) return true;
    uint32_t count = 0;
    std::memcpy(&count, image + chunk, 4);
    // Worked out in 64 bits, because a huge count times 4 would wrap round in 32 and pass. Three
    // groups need 16 bytes.
    if (uint64_t(count) * 4 + 4 > length) {
        MainConsole->Printf("%s", "AudioGroup_Load: the group table does not fit its chunk\n");
        return false;
    }
    if (count == 0) return true;
    AudioGroup_Init(int32_t(count));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t entry = 0, text = 0;
        std::memcpy(&entry, image + chunk + 4 + 4 * uint64_t(i), 4);
        // A group whose entry or name cannot be read is still created; it just stays
        // "<undefined>".
        if (entry == 0 || uint64_t(entry) + 4 > size) continue;
        std::memcpy(&text, image + entry, 4);
        // The terminator must lie inside the image, since AudioGroup_SetName reads up to the first
        // zero byte.
        if (text == 0 || text >= size || std::memchr(image + text, 0, size - text) == nullptr) continue;
        AudioGroup_SetName(int32_t(i), reinterpret_cast<const char*>(image + text));
    }
    return true;
}

// Throws away every existing group first, joining any load in progress. A group's number is its
// index in the table.
void AudioGroup_Init(int32_t count) {
    AudioGroup_Reset();
    for (int32_t i = 0; i < count; ++i) {
        auto g = std::make_unique<AudioGroupRecord>();
        g->number = i;
        g_groups.push_back(std::move(g));
    }
}

void AudioGroup_SetName(int32_t group, const char* text) {
    if (group < 0 || group >= int32_t(g_groups.size())) return;
    g_groups[size_t(group)]->name = text != nullptr ? text : "";
    g_groups[size_t(group)]->hasName = text != nullptr;
}

int32_t AudioGroup_Count() { return int32_t(g_groups.size()); }

// Rebuilds the lists from scratch in ascending asset id. A load thread walks its group's list
// without a lock, so this must not run during a load.
void AudioGroup_AssignSounds() {
    if (g_groups.empty()) return;
    for (auto& g : g_groups) g->sounds.clear();
    const int32_t n = Audio_AssetCount();
    for (int32_t id = 0; id < n; ++id) {
        const cAudio_Sound* s = Audio_GetSound(id);
        if (s != nullptr && s->audioGroup >= 0 && s->audioGroup < int32_t(g_groups.size()))
            g_groups[size_t(s->audioGroup)]->sounds.push_back(id);
    }
}

// The pointer is into the record's own string and lasts until the group is renamed or the groups
// are reset.
const char* AudioGroup_Name(int32_t group) {
    if (group < 0 || group >= int32_t(g_groups.size()) || !g_groups[size_t(group)]->hasName) return "<undefined>";
    return g_groups[size_t(group)]->name.c_str();
}

bool AudioGroup_IsLoaded(int32_t group) {
    if (group == 0) return true;
    if (group < 0 || group >= int32_t(g_groups.size())) return false;
    return g_groups[size_t(group)]->state == GROUP_LOADED;
}

// 100 does not yet mean loaded: the thread may have finished its last sound while the state waits
// for AudioGroup_Tick to change it. AudioGroup_IsLoaded is the test for that.
int32_t AudioGroup_Progress(int32_t group) {
    if (group == 0) return 100;
    if (group < 0 || group >= int32_t(g_groups.size())) return 0;
    AudioGroupRecord* g = g_groups[size_t(group)].get();
    if (g->state == GROUP_LOADED) return 100;
    if (g->state != GROUP_LOADING) return 0;
    std::lock_guard<std::mutex> lock(g->termMutex);
    return g->progress;
}

// Reads the whole file on the calling thread, and leaves only the preparation of the sounds to the
// load thread. Group 0, a group without sounds and one that is not unloaded are refused.
bool AudioGroup_LoadGroup(int32_t group) {
    if (group < 1 || group >= int32_t(g_groups.size())) return false;
    AudioGroupRecord* g = g_groups[size_t(group)].get();
    if (g->sounds.empty() || g->state != GROUP_UNLOADED) return false;
    char fileName[128];
    std::snprintf(fileName, sizeof fileName, "audiogroup%d.dat", group);
    int32_t size = 0;
    const std::string path = LoadSave_MapBundlePath(fileName);
    uint8_t* contents = path.empty() ? nullptr : File_ReadWholeFile(path, &size);
    if (contents == nullptr) {
        DebugConsole->Printf("Failed to load %s\n", fileName);
        return false;
    }
    // The file needs a 16-byte header: the "AUDO" tag at byte 8, the chunk size at 12 and the
    // chunk itself from 16. A chunk size of 100 therefore needs a file of at least 116 bytes.
    uint32_t chunkSize = 0;
    if (size >= 16) std::memcpy(&chunkSize, contents + 12, 4);
    // The chunk must also fit the file: its table is read from it.
    if (size < 16 || chunkSize == 0 || std::memcmp(contents + 8, "AUDO", 4) != 0 || uint64_t(chunkSize) + 16 > uint64_t(size)) {
        DebugConsole->Printf("Format error loading %s\n", fileName);
        QN_FREE(contents);
        return false;
    }
    g->contents = contents;
    g->contentsSize = size;
    if (g->state != GROUP_LOADING) {
        g->state = GROUP_LOADING;
        LogState(*g, STATE_WORDS[GROUP_LOADING]);
    }
    g->decoded = 0;
    {
        std::lock_guard<std::mutex> lock(g->termMutex);
        g->progress = 0;
    }
    // Points the group's sounds into the file just read. It must come before the thread starts,
    // because the thread works from those pointers.
    Audio_WAVs(contents, uint64_t(size), 16, chunkSize, group);
    // Assigning over a std::thread that is still joinable ends the program, so an earlier load's
    // thread is joined first.
    if (g->thread.joinable()) g->thread.join();
    // Set before the thread exists. Set afterwards, it could overwrite the false of a thread that
    // had already finished, and the load would never complete.
    g->running = true;
    try {
        g->thread = std::thread(LoadGroupSounds, g);
        g->threadStarted = true;
    } catch (const std::system_error&) {
        g->threadStarted = false;
        // Without a thread the sounds are prepared right here, and running is false on return. The
        // next tick then completes the load and posts its event as usual.
        LoadGroupSounds(g);
    }
    return true;
}

// Only starts the unloading: voices are asked to stop, not cut off, and AudioGroup_Tick frees the
// data once they are gone.
bool AudioGroup_Unload(int32_t group) {
    if (group < 1 || group >= int32_t(g_groups.size())) return false;
    AudioGroupRecord* g = g_groups[size_t(group)].get();
    if (g->state != GROUP_LOADED) return false;
    g->state = GROUP_UNLOADING;
    LogState(*g, STATE_WORDS[GROUP_UNLOADING]);
    Audio_StopGroup(group);
    return true;
}

void AudioGroup_Tick() {
    // Starts at 1 because group 0 is never loaded or unloaded by itself.
    for (size_t i = 1; i < g_groups.size(); ++i) {
        AudioGroupRecord* g = g_groups[i].get();
        if (g->state == GROUP_UNLOADING) {
            // The sounds' data stays until no voice plays from it.
            if (!Audio_GroupCanUnload(g->number)) continue;
            // Every sound is tried even after one has failed, as the call stands to the left of
            // the &&. A sound whose buffer is still held keeps the group in GROUP_UNLOADING and is
            // tried again next tick; those already freed simply succeed again.
            bool freed = true;
            for (int32_t id : g->sounds)
                if (cAudio_Sound* s = Audio_GetSound(id)) freed = Audio_FreeSoundData(s) && freed;
            if (!freed) continue;
            // By now no sound of the group points into the file any more, which is what allows it
            // to go.
            QN_FREE(g->contents);
            g->contents = nullptr;
            g->contentsSize = 0;
            g->state = GROUP_UNLOADED;
            LogState(*g, STATE_WORDS[GROUP_UNLOADED]);
        } else if (g->state == GROUP_LOADING && !g->running) {
            g->state = GROUP_LOADED;
            LogState(*g, STATE_WORDS[GROUP_LOADED]);
            // The wait is short, since clearing running was the last thing the thread did.
            if (g->thread.joinable()) g->thread.join();
            const DsMapNamedValue values[] = {{"type", 0, "audiogroup_load"}, {"group_id", double(g->number), nullptr}};
            AsyncEvent_PostMap(DsMap_CreateWith(2, values), ASYNC_EVENT_SAVE_LOAD);
        }
    }
}

// The join comes first because the thread uses both the sounds and the file contents. Group 0's
// sounds are left alone, as they are not bound to a group file.
void AudioGroup_Reset() {
    for (auto& g : g_groups) {
        if (g->thread.joinable()) g->thread.join();
        for (int32_t id : g->sounds)
            if (cAudio_Sound* s = Audio_GetSound(id); s != nullptr && g->number > 0) Audio_FreeSoundData(s);
        if (g->contents != nullptr) QN_FREE(g->contents);
    }
    g_groups.clear();
}
