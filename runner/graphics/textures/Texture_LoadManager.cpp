/*
 * Loads external texture pages and whole texture groups on demand, either spread over several
 * frames or finished within one call. Each request is a small state machine stepped on the main
 * thread; file reads and PNG or QOI decodes can run as jobs, whose answers only fill in the
 * request and move its state. A group request starts requests for its pages and then watches the
 * group's flags, which pages refresh as they finish. Queued requests advance only when Update is
 * called. The stepping and lookup helpers expect their caller to hold the manager's lock.
 */
#include "runner/graphics/textures/Texture_LoadManager.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/images/Image_DecodeJob.h"
#include "runner/graphics/images/Image_Png.h"
#include "runner/graphics/images/Image_Qoi.h"
#include "runner/graphics/textures/Texture_Group.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/library/files/File_Area.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/support/JobManager.h"

namespace {

constexpr int DECODER_PNG = 1, DECODER_QOI = 2;
constexpr size_t MAX_FILE_NAME = 259;
// How long shut-down waits for workers that still owe an answer before it leaks their buffers.
constexpr auto SHUTDOWN_WAIT = std::chrono::seconds(5);

// One page's way from file to texture. An asynchronous fetch of a bundled PNG goes through
// TLS_NEW, TLS_READ_FILE, TLS_WAIT_FILE, TLS_START_DECODE, TLS_WAIT_DECODE, TLS_MAKE_FROM_PIXELS,
// TLS_DONE and TLS_FINISHED. A worker's answer makes the move out of a waiting state and a step
// makes the others, so after the starting step it takes at least four calls of Update.
struct PageRequest {
    int32_t id = 0;
    int32_t page = -1;
    bool fetch = false;
    std::string fileName;
    uint8_t* data = nullptr;  // QN_ALLOC
    int32_t size = 0;
    uint32_t* pixels = nullptr;  // PixelData_Free
    int32_t pixelWidth = 0, pixelHeight = 0;
    int decoder = 0;
    int32_t state = TLS_NEW;
    bool cancel = false;
    bool workerOwes = false;  // a worker reads `data` and will answer
    bool result = false;
};

// Keeps no list of the page requests it started: progress is read from the group's loaded, fetched
// and error flags alone.
struct GroupRequest {
    int32_t id = 0;
    int32_t group = -1;
    bool fetch = false;
    int32_t state = TGS_NEW;
    bool cancel = false;
    bool result = false;
};

struct Manager {
    // While this is false, TextureGroup_GetStatus answers -1 and the info lines say "Unknown".
    bool made = false;
    // Guards the two lists and the requests in them, which job threads also reach. It is not
    // recursive: FindGroupRequest and the count functions take it themselves, so code that already
    // holds it must use QueuedGroup or the lists directly.
    std::mutex lock;  // "TextureLoadMutex"
    std::condition_variable answered;
    std::list<std::unique_ptr<PageRequest>> pages;
    std::list<std::unique_ptr<GroupRequest>> groups;
    int32_t nextPageId = 0, nextGroupId = 0;
    bool automatic = true, debug = false, asynchronous = true;
    int32_t defaultSprite = -1;
};
Manager g_manager;

// Wraps from 2147483647 to 0 instead of overflowing, so ids never turn negative and -1 stays free
// to mean "no request".
int32_t NextId(int32_t& counter) {
    const int32_t id = counter;
    counter = counter == INT32_MAX ? 0 : counter + 1;
    return id;
}

// A placeholder does not count, so a page that is showing one still gets loaded.
bool OwnsTexture(const TextureRecord* r) { return r != nullptr && r->texture != nullptr && !r->placeholder; }

void FreeResults(PageRequest& r) {
    if (r.workerOwes) return;  // the worker still reads them; its answer frees them
    if (r.data != nullptr) QN_FREE(r.data);
    PixelData_Free(r.pixels);
    // Cleared so that a later call for the same request does not free the same buffers twice.
    r.data = nullptr, r.pixels = nullptr, r.size = 0;
}

PageRequest* FindPage(int32_t id) {
    for (auto& r : g_manager.pages) if (r->id == id) return r.get();
    return nullptr;
}

// ---- worker answers (job threads) ----

void OnFileRead(uint8_t* data, int32_t size, int32_t id) {
    std::lock_guard<std::mutex> hold(g_manager.lock);
    PageRequest* r = FindPage(id);
    // The request is gone when Shutdown dropped it during the read; nothing else knows the buffer
    // then, so it is freed here.
    if (r == nullptr) {
        if (data != nullptr) QN_FREE(data);
        return;
    }
    r->workerOwes = false;
    if (data != nullptr && size > 0) {
        r->data = data, r->size = size;
        // Only a fetch has its pixels decoded ahead on a worker; a plain load makes the texture
        // from the file bytes alone.
        r->state = r->fetch ? TLS_START_DECODE : TLS_MAKE_FROM_FILE;
    } else {
        if (data != nullptr) QN_FREE(data);
        // Page records are main-thread state, so the failure is noted in the request only and
        // StepPageOnce writes loadError later.
        r->state = TLS_FAIL_NO_FILE;
    }
    g_manager.answered.notify_all();
}

void OnDecoded(uint32_t* pixels, int32_t width, int32_t height, int64_t id) {
    std::lock_guard<std::mutex> hold(g_manager.lock);
    PageRequest* r = FindPage(int32_t(id));
    if (r == nullptr) {
        PixelData_Free(pixels);
        return;
    }
    r->workerOwes = false;
    if (pixels != nullptr) {
        // The file bytes stay in the request beside the pixels, because MakeTexture needs both.
        r->pixels = pixels, r->pixelWidth = width, r->pixelHeight = height;
        r->state = TLS_MAKE_FROM_PIXELS;
    } else {
        r->state = TLS_FAIL_NO_PIXELS;
    }
    g_manager.answered.notify_all();
}

struct FileReadJob {
    std::string path;
    int32_t id;
};

void RunFileRead(void* p) {
    // The job belongs to this function once it has been submitted. An empty path reads nothing and
    // is answered like a missing file, so the request still leaves its waiting state.
    std::unique_ptr<FileReadJob> job(static_cast<FileReadJob*>(p));
    int32_t size = 0;
    uint8_t* data = job->path.empty() ? nullptr : File_ReadWholeFile(job->path, &size);
    OnFileRead(data, size, job->id);
}

// ---- page requests (main thread) ----

std::string PageFileName(const TextureRecord& record) {
    // A group "level" with directory "tex", extension ".png" and file number 2 gives
    // "tex/level_2.png", or "level_2.png" without the directory; a page of no group with TXTR
    // index 5 gives "texture_5.zktex". Names longer than 259 characters are cut.
    char name[MAX_FILE_NAME + 1];
    const TextureGroup* g = TextureGroup_Get(record.group);
    if (g == nullptr) {
        std::snprintf(name, sizeof name, "texture_%d.zktex", record.txtrIndex);
    } else if (g->directory != nullptr && g->directory[0] != '\0') {
        std::snprintf(name, sizeof name, "%s/%s_%d%s", g->directory, g->name != nullptr ? g->name : "", record.fileNumber,
                      g->extension != nullptr ? g->extension : "");
    } else {
        std::snprintf(name, sizeof name, "%s_%d%s", g->name != nullptr ? g->name : "", record.fileNumber,
                      g->extension != nullptr ? g->extension : "");
    }
    return name;
}

// The page takes the device texture made from the request's file data.
bool MakeTexture(PageRequest& r, TextureRecord* record, bool fromPixels) {
    MainConsole->Printf("Loaded texture - %s - %d(%08x)\n", r.fileName.c_str(), r.size, uint32_t(r.size));
    TextureInfo info;
    DeviceTexture* t = TextureData_Decode(r.data, size_t(r.size), &info, false);
    if (t == nullptr) {
        // The file bytes still belong to the request here; StepPageOnce frees them when it sees
        // the false.
        record->loadError = -1;
        return false;
    }
    t->ownsImage = true;  // the file's bytes stay as the stored image the texture is remade from
    // The texture has the bytes now, and clearing the pointer keeps the FreeResults that follows
    // from freeing them under it.
    r.data = nullptr, r.size = 0;
    t->pageIndex = r.page;
    if (record->mipLevels > 0) {
        t->mipLevelsWanted = record->mipLevels;
        t->flags |= DTEX_WANTS_MIPS;
    }
    int32_t w = info.width, h = info.height;
    if (fromPixels) w = r.pixelWidth, h = r.pixelHeight;
    record->texture = t;
    record->placeholder = false;
    record->width = record->deviceWidth = int16_t(w);
    record->height = record->deviceHeight = int16_t(h);
    // A side of 2048 pixels gives 1 / 2048 = 0.00048828125; a side of zero gives 1 rather than a
    // division by zero.
    record->texelWidth = w > 0 ? 1.0f / float(w) : 1.0f;
    record->texelHeight = h > 0 ? 1.0f / float(h) : 1.0f;
    if (fromPixels) DeviceTexture_PrefetchWithPixels(t, r.pixels, r.pixelWidth, r.pixelHeight);
    return true;
}

// One state of a page request.
void StepPageOnce(PageRequest& r, bool async) {
    TextureRecord* record = Texture_GetRecord(r.page);
    const int32_t s = r.state;
    // A waiting request is left alone even when cancelled, since a worker may be reading its data;
    // the first step after the answer acts on the cancellation.
    if (s == TLS_WAIT_FILE || s == TLS_WAIT_DECODE || s == TLS_FINISHED) return;
    if (s == TLS_NEW || s == TLS_READ_FILE || s == TLS_START_DECODE || s == TLS_MAKE_FROM_FILE || s == TLS_MAKE_FROM_PIXELS) {
        if (r.cancel) {
            FreeResults(r);
            r.state = TLS_CANCELLED;
            return;
        }
        if (record == nullptr) {
            r.state = TLS_FAIL_NO_PAGE;
            return;
        }
        // Another request may have given the page its texture in the meantime. This one then drops
        // its buffers instead of replacing that texture, and a fetch goes on to TLS_FETCH unless
        // its pixels were already decoded.
        if (OwnsTexture(record)) {
            FreeResults(r);
            r.state = (r.fetch && s != TLS_MAKE_FROM_PIXELS) ? TLS_FETCH : TLS_DONE;
            return;
        }
    }
    switch (s) {
        case TLS_NEW: r.state = TLS_READ_FILE; return;
        case TLS_READ_FILE: {
            r.fileName = PageFileName(*record);
            // A file in the save area wins over the bundled one and is read right here, even for
            // an asynchronous request.
            if (LoadSave_SaveFileExists(r.fileName.c_str())) {
                r.data = LoadSave_ReadSaveFile(r.fileName.c_str(), &r.size);
            } else if (async) {
                // Set before the job is submitted. The caller holds the lock, so the worker's
                // answer waits until this step is over and its new state is not overwritten.
                r.state = TLS_WAIT_FILE;
                r.workerOwes = true;
                auto* job = new FileReadJob{LoadSave_MapBundlePath(r.fileName.c_str()), r.id};
                // A job that was not accepted will not answer, so the wait is undone here;
                // otherwise the request would stay in TLS_WAIT_FILE and Shutdown would wait for
                // it.
                if (JobManager_Submit(RunFileRead, r.id, job) < 0) {
                    delete job;
                    r.workerOwes = false;
                    record->loadError = -1;
                    r.state = TLS_FAIL_NO_FILE;
                }
                return;
            } else {
                r.data = LoadSave_ReadBundleFile(r.fileName.c_str(), &r.size);
            }
            if (r.data != nullptr && r.size > 0) {
                // A synchronous fetch skips the decode job and goes through TLS_MAKE_FROM_FILE,
                // TLS_FETCH and TLS_DONE within the same call.
                r.state = async && r.fetch ? TLS_START_DECODE : TLS_MAKE_FROM_FILE;
            } else {
                FreeResults(r);
                record->loadError = -1;
                r.state = TLS_FAIL_NO_FILE;
            }
            return;
        }
        case TLS_START_DECODE: {
            if (r.data == nullptr || r.size <= 0) {
                record->loadError = -1;
                r.state = TLS_FAIL_NO_FILE;
                return;
            }
            // Set ahead of the submits for the same reason as in the file read, and taken back
            // below when neither decoder accepts the data. The texture is then made from the file
            // bytes on the main thread, which is also the route for other formats.
            r.workerOwes = true;
            r.state = TLS_WAIT_DECODE;
            if (Image_IsPng(r.data, size_t(r.size)) && PngDecodeJob_Submit(r.data, size_t(r.size), OnDecoded, r.id, true)) {
                r.decoder = DECODER_PNG;
                return;
            }
            if (QoiImage_IsQoi(r.data, size_t(r.size)) && QoiDecodeJob_Submit(r.data, size_t(r.size), OnDecoded, r.id, true)) {
                r.decoder = DECODER_QOI;
                return;
            }
            r.workerOwes = false;
            r.state = TLS_MAKE_FROM_FILE;
            return;
        }
        case TLS_MAKE_FROM_FILE:
        case TLS_MAKE_FROM_PIXELS: {
            const bool fromPixels = s == TLS_MAKE_FROM_PIXELS && r.pixels != nullptr;
            if (r.data == nullptr || r.size <= 0 || !MakeTexture(r, record, fromPixels)) {
                FreeResults(r);
                record->loadError = -1;
                r.state = TLS_FAIL_NO_FILE;
                return;
            }
            // Frees the decoded pixels; the file bytes went to the texture and are no longer in
            // the request.
            FreeResults(r);
            // After TLS_MAKE_FROM_PIXELS there is nothing left to fetch, because MakeTexture has
            // already prefetched with the pixels.
            r.state = (r.fetch && s == TLS_MAKE_FROM_FILE) ? TLS_FETCH : TLS_DONE;
            return;
        }
        case TLS_FETCH:
            if (OwnsTexture(record)) DeviceTexture_Prefetch(record->texture);
            r.state = TLS_DONE;
            return;
        case TLS_DONE:
        case TLS_CANCELLED:
            // Refreshing the group here is what lets a waiting group request notice that the page
            // is finished. A cancelled request counts as a success as long as the page exists.
            if (record != nullptr) TextureGroup_RefreshStatus(record->group);
            r.result = record != nullptr;
            r.state = TLS_FINISHED;
            return;
        default:  // the failures
            if (record != nullptr) {
                // A read that failed on a worker reaches the page record at this point, before the
                // refresh, so that the group's error flag can pick it up.
                if (s == TLS_FAIL_NO_FILE) record->loadError = -1;
                TextureGroup_RefreshStatus(record->group);
            }
            r.result = false;
            r.state = TLS_FINISHED;
            return;
    }
}

bool StepPage(PageRequest& r, bool async) {
    // With `async` false no step hands work to a job, so the loop below cannot get stuck in a
    // waiting state. That holds only for a request that was not begun asynchronously.
    if (async) {
        StepPageOnce(r, true);
    } else {
        while (r.state != TLS_FINISHED) StepPageOnce(r, false);
    }
    return r.result;
}

// A new page request: stepped to its end at once, or once and queued.
void StartPage(int32_t page, bool fetch, bool async) {
    auto r = std::make_unique<PageRequest>();
    r->id = NextId(g_manager.nextPageId);
    r->page = page;
    r->fetch = fetch;
    // The first step submits no job, so it may run before the request is in the list; a worker's
    // answer could not find it there yet. A synchronous request is finished here and never queued.
    StepPage(*r, async);
    if (async) g_manager.pages.push_back(std::move(r));
}

// ---- group requests ----

bool StepGroupOnce(GroupRequest& g, bool async) {
    TextureGroup* group = TextureGroup_Get(g.group);
    switch (g.state) {
        case TGS_NEW:
            if (group == nullptr) {
                g.state = TGS_FAIL_INVALID;
                return false;
            }
            for (int32_t page : group->pages) {
                // Synchronous pages are finished when this loop ends, so the group's flags are
                // already up to date for TGS_WAITING. Asynchronous ones have only been queued, and
                // the flags change during later updates.
                if (Texture_GetRecord(page) != nullptr) StartPage(page, g.fetch, async);
            }
            g.state = TGS_WAITING;
            return true;
        case TGS_WAITING:
            // Cancellation is tested first and so wins even over a group that has just finished
            // loading. A fetch request waits for the fetched flag as well, a plain load for the
            // loaded flag only.
            if (g.cancel) {
                g.state = TGS_CANCELLED;
            } else if (group == nullptr) {
                g.state = TGS_FAIL_INVALID;
            } else if (group->error) {
                g.state = TGS_FAIL_ERROR;
            } else if (group->loaded && (!g.fetch || group->fetched)) {
                g.state = TGS_DONE;
            } else if (!async) {
                // Every page was stepped to its end: a group neither loaded nor in error failed.
                g.state = TGS_FAIL_INVALID;
            }
            return true;
        case TGS_DONE:
        case TGS_CANCELLED:
            // A cancelled request ends as a success; only an invalid group or a page error gives
            // false.
            g.result = true;
            g.state = TGS_FINISHED;
            return true;
        case TGS_FAIL_INVALID:
        case TGS_FAIL_ERROR:
            g.result = false;
            g.state = TGS_FINISHED;
            return false;
        default: return g.result;
    }
}

bool StepGroup(GroupRequest& g, bool async) {
    if (async) {
        StepGroupOnce(g, true);
    } else {
        while (g.state != TGS_FINISHED) StepGroupOnce(g, false);
    }
    return g.result;
}

// With `anyFetch` either kind of request matches. Without it a queued plain load does not answer
// for a fetch, since it would end without the GPU part.
GroupRequest* QueuedGroup(int32_t group, bool fetch, bool anyFetch) {
    for (auto& g : g_manager.groups) {
        if (g->group == group && g->id >= 0 && (anyFetch || g->fetch == fetch)) return g.get();
    }
    return nullptr;
}

bool QueuedPage(int32_t page) {
    for (auto& r : g_manager.pages) if (r->page == page && r->fetch && r->id >= 0) return true;
    return false;
}

}  // namespace

namespace TextureLoadManager {

void Init() { g_manager.made = true; }

void Shutdown() {
    std::unique_lock<std::mutex> hold(g_manager.lock);
    auto owes = [] {
        for (auto& r : g_manager.pages) if (r->workerOwes) return true;
        return false;
    };
    // The wait gives up the lock while it sleeps, which lets the workers in to answer, and it ends
    // early once none of them owes anything.
    g_manager.answered.wait_for(hold, SHUTDOWN_WAIT, [&] { return !owes(); });
    for (auto& r : g_manager.pages) FreeResults(*r);  // leaves what a worker still reads
    // An answer that comes later finds no request and frees what it brought. The id counters run
    // on instead of restarting at 0, so it does not match a request made after a new Init either.
    g_manager.pages.clear();
    g_manager.groups.clear();
    g_manager.made = false;
    g_manager.automatic = true, g_manager.debug = false, g_manager.asynchronous = true;
    g_manager.defaultSprite = -1;
}

// Pages and groups are main-thread state (workers touch only the request lists), so a resident
// page is answered without the lock: drawing asks once per sprite.
bool IsResident(const TextureRecord* record, bool byGroup) {
    if (!OwnsTexture(record)) return false;
    // Asked by group, a page with its own texture is still not resident while its external group
    // is incomplete: with 3 of 4 pages loaded, all 4 answer false.
    if (!byGroup || record->group < 0) return true;
    const TextureGroup* group = TextureGroup_Get(record->group);
    return group == nullptr || group->loadType != 1 || group->loaded;
}

bool RequestTexture(int32_t page, bool acceptQueued, bool force, bool synchronous, bool byGroup) {
    TextureRecord* record = Texture_GetRecord(page);
    if (record == nullptr) return false;
    bool ready = OwnsTexture(record);
    // With automatic loading off, an ordinary page starts nothing here; forced requests and pages
    // of internal groups go on.
    if (!force && !record->internalGroup && !g_manager.automatic) return acceptQueued || ready;
    if (IsResident(record, byGroup)) [[likely]] return true;
    TextureGroup* group = TextureGroup_Get(record->group);
    const bool async = !synchronous && g_manager.asynchronous;
    std::lock_guard<std::mutex> hold(g_manager.lock);
    if (byGroup && group != nullptr && group->loadType == 1) {
        if (group->loaded) return true;
        // Drawing asks again every frame, and this keeps it from queuing the same group once more
        // each time.
        if (QueuedGroup(record->group, true, false) != nullptr) return acceptQueued || ready;
        auto g = std::make_unique<GroupRequest>();
        g->id = NextId(g_manager.nextGroupId);
        g->group = record->group;
        g->fetch = true;
        StepGroup(*g, async);
        if (async) g_manager.groups.push_back(std::move(g));
        // A synchronous request has run to its end by now, so the page is looked at again to see
        // whether it worked. An asynchronous one has usually only begun, and the answer then
        // depends on `acceptQueued`.
        return acceptQueued || OwnsTexture(Texture_GetRecord(page));
    }
    if (ready) return true;
    if (QueuedPage(page)) return acceptQueued;
    StartPage(page, true, async);
    return acceptQueued || OwnsTexture(Texture_GetRecord(page));
}

bool LoadGroup(int32_t group, bool fetch, bool asynchronous) {
    TextureGroup* g = TextureGroup_Get(group);
    if (g == nullptr) {
        MainConsole->Printf("TextureLoadManager::LoadGroup(): Texture group with index %d not found\n", group);
        return false;
    }
    std::lock_guard<std::mutex> hold(g_manager.lock);
    // A plain load is covered by any queued request for the group, a fetch only by another fetch.
    // Both this case and an asynchronous start answer false: true means that this call itself
    // finished the load.
    if ((g->loaded && (!fetch || g->fetched)) || QueuedGroup(group, fetch, !fetch) != nullptr) return false;
    auto request = std::make_unique<GroupRequest>();
    request->id = NextId(g_manager.nextGroupId);
    request->group = group;
    request->fetch = fetch;
    StepGroup(*request, asynchronous);
    if (asynchronous) {
        g_manager.groups.push_back(std::move(request));
        return false;
    }
    return g->loaded && (!fetch || g->fetched);
}

bool UnloadGroup(int32_t group) {
    TextureGroup* g = TextureGroup_Get(group);
    if (g == nullptr) {
        MainConsole->Printf("TextureLoadManager::UnloadGroup(): Texture group with index %d not found\n", group);
        return false;
    }
    if (g->loadType == 0) {
        MainConsole->Printf("TextureLoadManager::UnloadGroup(): Texture group %s is in WAD and can't be unloaded\n",
                            g->name != nullptr ? g->name : "");
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(g_manager.lock);
        for (auto& request : g_manager.groups) {
            if (request->group != group) continue;
            // Without the cancellation, a request still on its way could load pages again after
            // they are freed below.
            request->cancel = true;
            for (auto& r : g_manager.pages) {
                for (int32_t page : g->pages) if (r->page == page) r->cancel = true;
            }
        }
    }
    // Vertices already batched may still use these textures, so they are flushed before the pages
    // are freed. The lock has been released by then, as it covers only the request lists.
    VertexBuilder_Flush();
    for (int32_t page : g->pages) {
        if (Texture_GetRecord(page) != nullptr) Texture_Free(page);
    }
    TextureGroup_RefreshStatus(group);
    return true;
}

// Pages are stepped before groups, so a page that finishes in this call has refreshed its group's
// flags by the time the group request looks at them. Each request takes one step per call, which
// spreads its work over several frames.
void Update() {
    {
        std::lock_guard<std::mutex> hold(g_manager.lock);
        for (auto it = g_manager.pages.begin(); it != g_manager.pages.end();) {
            StepPage(**it, true);
            it = (*it)->state == TLS_FINISHED ? g_manager.pages.erase(it) : std::next(it);
        }
    }
    std::lock_guard<std::mutex> hold(g_manager.lock);
    for (auto it = g_manager.groups.begin(); it != g_manager.groups.end();) {
        StepGroup(**it, true);
        it = (*it)->state == TGS_FINISHED ? g_manager.groups.erase(it) : std::next(it);
    }
}

// Only sets marks; a later Update ends the requests and frees their buffers. Pages are marked by
// index and only when a request for the group is queued.
void CancelGroup(int32_t group, bool alsoPages) {
    std::lock_guard<std::mutex> hold(g_manager.lock);
    const TextureGroup* g = TextureGroup_Get(group);
    for (auto& request : g_manager.groups) {
        if (request->group != group) continue;
        request->cancel = true;
        if (!alsoPages || g == nullptr) continue;
        for (auto& r : g_manager.pages) {
            for (int32_t page : g->pages) if (r->page == page) r->cancel = true;
        }
    }
}

void CancelTexture(int32_t page, bool alsoGroup) {
    std::lock_guard<std::mutex> hold(g_manager.lock);
    for (auto& r : g_manager.pages) if (r->page == page) r->cancel = true;
    if (!alsoGroup) return;
    const TextureRecord* record = Texture_GetRecord(page);
    if (record == nullptr) return;
    // Ends the group's requests but not those of its other pages, which carry on by themselves.
    for (auto& g : g_manager.groups) if (g->group == record->group) g->cancel = true;
}

int32_t FindGroupRequest(int32_t group, bool fetch) {
    std::lock_guard<std::mutex> hold(g_manager.lock);
    const GroupRequest* g = QueuedGroup(group, fetch, !fetch);
    return g != nullptr ? g->id : -1;
}

void SetAutomaticLoading(bool on) { g_manager.automatic = on; }
bool AutomaticLoading() { return g_manager.automatic; }
void SetAsynchronous(bool on) { g_manager.asynchronous = on; }
bool Asynchronous() { return g_manager.asynchronous; }
void SetDebug(bool on) { g_manager.debug = on; }
bool Debug() { return g_manager.debug; }

void SetDefaultSprite(int32_t sprite) {
    // -1 means the default and is accepted without a check; a sprite that does not exist falls
    // back to it.
    if (sprite != -1 && !Texture_SpriteExists(sprite)) {
        MainConsole->Printf("texturegroup_mode: Specified sprite %d does not exist, switching back to default\n", sprite);
        sprite = -1;
    }
    g_manager.defaultSprite = sprite;
}
int32_t DefaultSprite() { return g_manager.defaultSprite; }

int32_t PageRequestCount() {
    std::lock_guard<std::mutex> hold(g_manager.lock);
    return int32_t(g_manager.pages.size());
}

int32_t GroupRequestCount() {
    std::lock_guard<std::mutex> hold(g_manager.lock);
    return int32_t(g_manager.groups.size());
}

}  // namespace TextureLoadManager

// Answers -1 for an unknown group or before Init, 0 for unloaded, 1 for loading, 2 for loaded and
// 3 for fetched. A group that is loaded while its fetch is still queued answers 2.
int32_t TextureGroup_GetStatus(int32_t group) {
    const TextureGroup* g = TextureGroup_Get(group);
    if (g == nullptr || !g_manager.made) return -1;
    if (g->fetched) return 3;
    if (TextureLoadManager::FindGroupRequest(group, false) >= 0) return g->loaded ? 2 : 1;
    return g->loaded ? 2 : 0;
}

int32_t TextureGroup_InfoLines(TextureGroupInfoLine* out, int32_t max) {
    int32_t n = 0;
    for (int32_t i = 0; i < TextureGroup_Count(); ++i) {
        const TextureGroup* g = TextureGroup_Get(i);
        if (TextureGroup_IsInternal(*g)) continue;
        const char* status;
        if (!g_manager.made) {
            status = "Unknown";
        } else if (g->fetched) {
            status = "Fetched";
        } else if (TextureLoadManager::FindGroupRequest(i, false) >= 0) {
            status = g->loaded ? "Loaded" : "Loading";
        } else {
            status = g->loaded ? "Loaded" : "Unloaded";
        }
        // Counting goes on past `max`, so the result is the number of groups there are to list:
        // with 5 of them and a `max` of 3, three lines are written and 5 is returned.
        if (n < max) out[n] = {g->name != nullptr ? g->name : "", status};
        ++n;
    }
    return n;
}
