// The texture load manager: turns the need for a texture page into load requests that find the
// page's file, read it, decode it, make its device texture and, when asked, its GPU part at once.
//
// Threads. Requests are created, stepped and removed on the main thread only; device textures and
// page records are touched there only. Worker jobs (file reads and PNG/QOI decodes) never see a
// request: each carries the request's id, and its completion takes the manager's lock
// ("TextureLoadMutex"), looks the id up and, when the request is still there, stores its result
// and moves its state on. A request whose worker has not answered yet keeps the data the worker
// reads: cancelling it only marks it, and what the worker used is freed once it has answered, so
// a cancelled load never frees memory a worker still reads. The lock guards both request lists and
// every request's state and results; the main thread holds it while stepping.
//
// Asynchronous mode advances every request at most one state per frame (Update, at the start of
// the draw phase); a request for a page or group already queued is not made twice, so drawing may
// ask every frame at no cost. Synchronous requests run to their end at once.
//
// External page files: "<directory>/<group>_<file number><extension>" (the group's directory when
// not empty), else "<group>_<file number><extension>", and "texture_<TXTR number>.zktex" for a page
// in no group; read from the save area when there, else from the bundle area.
#pragma once

#include <cstdint>

struct TextureRecord;

// Page request states.
enum TextureLoadState : int32_t {
    TLS_NEW = 0, TLS_READ_FILE, TLS_WAIT_FILE, TLS_START_DECODE, TLS_WAIT_DECODE, TLS_MAKE_FROM_FILE,
    TLS_MAKE_FROM_PIXELS, TLS_FETCH, TLS_DONE, TLS_CANCELLED, TLS_FINISHED, TLS_FAIL_NO_PAGE, TLS_FAIL_NO_FILE,
    TLS_FAIL_NO_PIXELS,
};
// Group request states.
enum TextureGroupLoadState : int32_t {
    TGS_NEW = 0, TGS_WAITING, TGS_DONE, TGS_CANCELLED, TGS_FINISHED, TGS_FAIL_INVALID, TGS_FAIL_ERROR,
};

namespace TextureLoadManager {

// Made once at start, before the data file is read; Shutdown waits (bounded) for answers still
// owed by workers and deletes every request.
void Init();
void Shutdown();

// Is the page ready (or, with acceptQueued, at least queued)? Makes a request when it has to.
// Drawing asks (page, false, false, false, true).
bool RequestTexture(int32_t page, bool acceptQueued, bool force, bool synchronous, bool byGroup);
// The page owns its texture and, asked by group, no whole-group load of its group is pending: the
// case in which RequestTexture answers true at once, whatever the other arguments. Takes no lock.
bool IsResident(const TextureRecord* record, bool byGroup);
// True only for a synchronous load that left the group loaded (and fetched when asked).
bool LoadGroup(int32_t group, bool fetch, bool asynchronous);
bool UnloadGroup(int32_t group);
// Once per frame: every page request one state, then every group request one state.
void Update();

void CancelGroup(int32_t group, bool alsoPages);
void CancelTexture(int32_t page, bool alsoGroup);
// The id of a queued group request for the group (any fetch flag unless `fetch`), -1 for none.
int32_t FindGroupRequest(int32_t group, bool fetch);

// The mode of texturegroup_set_mode.
void SetAutomaticLoading(bool on);
bool AutomaticLoading();
void SetAsynchronous(bool on);
bool Asynchronous();
void SetDebug(bool on);
bool Debug();
// A sprite that does not exist (as the sprites answer through TextureSpriteHooks, Texture_Page.h)
// is replaced by -1 with a console line.
void SetDefaultSprite(int32_t sprite);
int32_t DefaultSprite();

// Counts for tests and the overlay.
int32_t PageRequestCount();
int32_t GroupRequestCount();

}  // namespace TextureLoadManager

// -1 for an invalid group or no manager; 3 fetched; 2 loaded; 1 loading; 0 unloaded.
int32_t TextureGroup_GetStatus(int32_t group);
// The lines of the texture-group info overlay: one per group not starting with "__ZK__", its name
// and "Fetched", "Loaded", "Loading" or "Unloaded" ("Unknown" without a manager). Answers the count
// of lines (at most `max` are written).
struct TextureGroupInfoLine {
    const char* name;
    const char* status;
};
int32_t TextureGroup_InfoLines(TextureGroupInfoLine* out, int32_t max);
