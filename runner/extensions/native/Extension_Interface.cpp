// The adaptors behind the runner-interface table: each takes the arguments a native library passes
// and hands them to the runner's own service.
#include "runner/extensions/native/Extension_Interface.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runner/graphics/Display_Device.h"
#include "runner/instances/step/Script_Perform.h"
#include "runner/library/async/Async_Request.h"
#include "runner/library/buffers/Base64.h"
#include "runner/library/buffers/Buffer.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/library/ds/Ds_Core.h"
#include "runner/library/ds/Ds_List.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/library/files/File_Area.h"
#include "runner/library/files/SaveArea.h"
#include "runner/network/Http_Client.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/script_objects/Struct.h"
#include "runner/runtime/support/Support_Mutex.h"
#include "runner/runtime/support/Timing.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/Array_Access.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "runner/sprites/Sprite_Load.h"

namespace {

// Shared by all the StructAdd adaptors, so members a library adds can be listed, changed and
// reconfigured by scripts.
constexpr uint32_t MEMBER_FLAGS = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;
// Holds the terminator too, so an error text longer than 4095 bytes is cut there.
constexpr size_t ERROR_TEXT_BYTES = 4096;

// Never read or written by the runner; libraries built against the table expect the word there.
int32_t g_reservedWord = 0;

// ---- console, errors, memory ----

void ConsolePrintf(const char* format, ...) {
    if (format == nullptr) return;
    // Two lists are needed because the measuring pass uses up the first; the second pass writes
    // from the copy.
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // A negative length means the format could not be processed: nothing is printed, but the
    // copied list is still ended below. For "%d" with 42 the length is 2 and three bytes are
    // allocated, the last for the terminator.
    if (length >= 0) {
        char* text = static_cast<char*>(Code_Alloc(uint64_t(length) + 1));
        std::vsnprintf(text, size_t(length) + 1, format, again);
        // The finished text goes through "%s", so a percent sign in it is not read as a format a
        // second time.
        MainConsole->Printf("%s", text);
        Code_FreeMemory(text);
    }
    va_end(again);
}

void ErrorPrintf(const char* format, ...) {
    if (format == nullptr) return;
    char text[ERROR_TEXT_BYTES];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Passed as an argument, not as the format, for the same reason as in ConsolePrintf.
    Error_Report("%s", text);
}

// A negative size is held at 0, since converting -1 to 64 unsigned bits would ask for the largest
// size there is.
void* Alloc(int32_t size) { return Code_Alloc(uint64_t(size > 0 ? size : 0)); }
void* ReAlloc(void* block, int32_t size) { return Code_ReAlloc(block, uint64_t(size > 0 ? size : 0)); }

// ---- values ----

double ValueToReal(const RValue* value) {
    // A plain real is read directly; other kinds go through the general conversion.
    return RValue_Kind(value) == VALUE_REAL ? value->val : RValue_ToReal(value);
}

void ValueSetSlot(RValue* slot, const RValue* value, ZKObjectBase* self, int32_t index) {
    Variable_SetSlot(slot, value, self, index);
}

void ValueCopy(RValue* destination, const RValue* source) {
    // Without this test, copying a value onto itself would free it before it is read. The
    // destination is freed first, so it must already hold a valid value, undefined included; raw
    // memory will not do.
    if (destination == source) return;
    RValue_Free(destination);
    RValue_InitCopy(destination, source);
}

int32_t ValueKind(const RValue* value) { return int32_t(RValue_Kind(value)); }

// The slot is left undefined after the release, so it can be freed or assigned again without
// touching what it held. The answer is 0 in every case.
int32_t ValueFree(RValue* value) {
    RValue_Free(value);
    *value = RValue_MakeUndefined();
    return 0;
}

void CreateRealArray(RValue* result, int32_t count, const double* values) {
    // The old content is released first, so the result must come in initialised. A null values
    // pointer gives an array of length 0 whatever the count says.
    RValue_Free(result);
    RValue_CreateRealArray(result, values != nullptr ? count : 0, values);
}

// Script ids start at FUNCTION_ID_SCRIPT_BASE and libraries count scripts from 0, so the base is
// taken off: base + 7 becomes 7. An id below the base is not a script and becomes -1.
int32_t ScriptIndexOf(const char* name) {
    const int32_t id = Script_FindByScriptName(name);
    return id >= FUNCTION_ID_SCRIPT_BASE ? id - FUNCTION_ID_SCRIPT_BASE : -1;
}

// ---- HTTP ----

void HttpGet(const char* url, int32_t, ASYNC_REQ_CONTEXT::Completion completion, ASYNC_REQ_CONTEXT::Cleanup cleanup,
             void* user) {
    // The unnamed integer is part of the signature libraries call with; it must stay in the
    // parameter list although it is not used, or the arguments after it would shift.
    HTTP_Get(url, completion, cleanup, user);
}
void HttpPost(const char* url, const char* body, ASYNC_REQ_CONTEXT::Completion completion,
              ASYNC_REQ_CONTEXT::Cleanup cleanup, void* user) {
    HTTP_Post(url, body, completion, cleanup, user);
}
void HttpRequest(const char* url, const char* method, const char* headers, const void* body,
                 ASYNC_REQ_CONTEXT::Completion completion, ASYNC_REQ_CONTEXT::Cleanup cleanup, void* user, int32_t size) {
    // The table's signature has the body size last, while HTTP_Request takes it right after the
    // body.
    HTTP_Request(url, method, headers, body, size, completion, cleanup, user, false);
}

// A downloaded image as a sprite of the library's own: the record entry 38 makes goes to entry 33
// with entries 36 and 37 as its completion and clean-up.
int32_t SpriteAddComplete(ASYNC_REQ_CONTEXT* request, void* user, int32_t* map) {
    return Sprite_OnHttpLoaded(request, user, map);
}
void SpriteAddCleanup(ASYNC_REQ_CONTEXT* request) { SpriteLoadRequest_Free(request); }
void* SpriteAddPrepare(int32_t* spriteIndex, int32_t xOrigin, int32_t yOrigin, int32_t frames, int32_t options) {
    return Sprite_CreateForExtension(spriteIndex, xOrigin, yOrigin, frames, options);
}

// ---- timing and locks ----

void SleepMicroseconds(int64_t microseconds, bool precise) { Timing_Sleep(microseconds, precise); }

// The lock is allocated here and belongs to the library until it hands it to MutexDestroy, the one
// adaptor that deletes it. A null name becomes an empty one.
Mutex* MutexCreate(const char* name) { return Mutex_Create(new Mutex, name != nullptr ? name : ""); }
void MutexDestroy(Mutex* lock) {
    if (lock == nullptr) return;
    // Torn down before its memory is released, as the teardown still works on the object. The
    // library must not use the pointer afterwards.
    Mutex_Destroy(lock);
    delete lock;
}
void MutexLock(Mutex* lock) {
    if (lock != nullptr) Mutex_Lock(lock);
}
void MutexUnlock(Mutex* lock) {
    if (lock != nullptr) Mutex_Unlock(lock);
}

// ---- asynchronous events and ds_maps ----

void* PostMap(int32_t map, int32_t subKind) {
    AsyncEvent_PostMap(map, subKind);
    // The pointer result is always null and says nothing about whether the event was posted.
    return nullptr;
}

// The count is of entries, not arguments: each is a key, a double and a text, so a count of 2
// reads six arguments. They must be passed in that order and with those types, because a variadic
// call checks nothing; the real has to be 5.0, not 5.
int32_t MapCreateWith(int32_t count, ...) {
    std::vector<DsMapNamedValue> values;
    va_list args;
    va_start(args, count);
    for (int32_t i = 0; i < count; ++i) {
        DsMapNamedValue value;
        value.key = va_arg(args, const char*);
        value.real = va_arg(args, double);
        value.text = va_arg(args, const char*);
        values.push_back(value);
    }
    va_end(args);
    // With a count of 0 or less the loop reads nothing, and a negative count is passed on as 0 to
    // match the empty vector.
    return DsMap_CreateWith(count > 0 ? count : 0, values.data());
}

void MapAddReal(int32_t map, const char* key, double value) { DsMap_AddReal(map, key, value); }
void MapAddString(int32_t map, const char* key, const char* text) { DsMap_AddString(map, key, text); }

void MapAddBool(int32_t map, const char* key, bool value) { DsMap_AddBoolChecked(map, key, value); }

void MapAddValue(int32_t map, const char* key, const RValue* value) {
    if (key == nullptr || value == nullptr) return;
    HeldValue keyValue;
    // DsMap_AddValue takes its key as a value too, so the C string is wrapped in one first.
    RValue_SetString(&keyValue.value, key);
    DsMap_AddValue(map, &keyValue.value, value);
}

void MapDestroy(int32_t map) {
    // The guard holds the data structure lock until the function returns, so the map is destroyed
    // entirely under it.
    DsMutexGuard lock;
    DsMap_DestroyByIndex(map);
}

int32_t ListCreate() { return int32_t(DsList_New()); }

// ---- buffers ----

bool BufferGetContent(int32_t handle, void** data, int32_t* size) {
    // The lock spans both the lookup and the copy, so the size read and the bytes copied belong to
    // the same state of the buffer. Each way out has to release it, the early return included.
    Buffer_FrameLock();
    IBuffer* buffer = Buffer_Get(handle);
    if (buffer == nullptr) {
        Buffer_FrameUnlock();
        return false;
    }
    const int32_t used = buffer->m_usedSize;
    void* copy = nullptr;
    if (used > 0) {
        // The library gets its own copy from Code_Alloc and gives it back through entry 6,
        // Code_FreeMemory. An existing but empty buffer is still a success, with a null pointer
        // and size 0; false means there is no such buffer.
        copy = Code_Alloc(uint64_t(used));
        std::memcpy(copy, buffer->m_data, size_t(used));
    }
    if (data != nullptr) *data = copy;
    if (size != nullptr) *size = used > 0 ? used : 0;
    Buffer_FrameUnlock();
    return true;
}

int32_t BufferSetContent(int32_t handle, int32_t offset, const void* data, int32_t size, bool grow, bool wrap) {
    Buffer_FrameLock();
    IBuffer* buffer = Buffer_Get(handle);
    // Stays -1 when the handle names no buffer; otherwise it becomes what the copy returns.
    int64_t end = -1;
    if (buffer != nullptr)
        end = IBuffer_CopyFromMemory(buffer, data, size, 0, size, offset, grow, wrap, false);
    Buffer_FrameUnlock();
    return int32_t(end);
}

IBuffer* BufferObject(int32_t handle) { return Buffer_Get(handle); }
int32_t BufferPosition(IBuffer* buffer) { return buffer != nullptr ? buffer->m_position : 0; }
// Gives the buffer's own memory, not a copy as BufferGetContent does, so the library must not free
// it. Both this and BufferPosition accept the null that BufferObject answers for an unknown
// handle.
void* BufferAddress(IBuffer* buffer) { return buffer != nullptr ? buffer->m_data : nullptr; }

// ---- files ----

bool CopyPath(char* out, int32_t size, const std::string& path) {
    // Having nowhere to write still answers true: the result tells that the name was mapped, not
    // that a path was stored. Where there is room, at most size - 1 characters are written, then
    // the terminator.
    if (out == nullptr || size <= 0) return true;
    std::snprintf(out, size_t(size), "%s", path.c_str());
    return true;
}

bool BundleFileExists(const char* name) { return LoadSave_BundleFileExists(name); }
bool SaveFileExists(const char* name) { return LoadSave_SaveFileExists(name); }

bool MapBundlePath(char* out, int32_t size, const char* name) {
    if (name == nullptr) return false;
    return CopyPath(out, size, LoadSave_MapBundlePath(name));
}

bool MapSavePath(char* out, int32_t size, const char* name) {
    // An empty name is refused here, whereas MapBundlePath refuses only a null one.
    if (name == nullptr || name[0] == '\0') return false;
    return CopyPath(out, size, LoadSave_MapSavePath(name));
}

bool Base64Encode(const void* data, int32_t length, char* out, int32_t outSize) {
    // Each started group of 3 bytes becomes 4 characters, and the check below wants one group of
    // room beyond that. For 4 bytes there are 2 groups, so outSize must be at least 12: 12 / 4 - 1
    // is 2, while 11 / 4 - 1 is 1 and is refused before anything is written.
    const int32_t groups = length / 3 + (length % 3 != 0 ? 1 : 0);
    if (outSize / 4 == 0 || outSize / 4 - 1 < groups) return false;
    return Base64_EncodeInto(data, length, out, outSize);
}

bool AllowPrefix(FileAccessList list, const char* path) {
    if (path == nullptr) return false;
    // The path is added only when no listed prefix covers it yet, so repeated calls do not grow
    // the list. The answer is true in both cases and false only for a null path.
    if (!FileAccess_MatchesPrefix(list, path)) FileAccess_AddPath(list, path, true);
    return true;
}
bool AllowExact(FileAccessList list, const char* path) {
    if (path == nullptr) return false;
    // Same pattern as AllowPrefix, but the test is whether the path is allowed and the new entry
    // is added as an exact one.
    if (!FileAccess_IsAllowed(list, path)) FileAccess_AddPath(list, path, false);
    return true;
}
bool AllowReadPrefix(const char* path) { return AllowPrefix(FileAccessList::Read, path); }
bool AllowRead(const char* path) { return AllowExact(FileAccessList::Read, path); }
bool AllowWritePrefix(const char* path) { return AllowPrefix(FileAccessList::Write, path); }
bool AllowWrite(const char* path) { return AllowExact(FileAccessList::Write, path); }
bool ReadPrefixAllowed(const char* path) { return path != nullptr && FileAccess_MatchesPrefix(FileAccessList::Read, path); }
bool WriteAllowed(const char* path) { return path != nullptr && FileAccess_IsAllowed(FileAccessList::Write, path); }
void AddReadPath(const char* path, bool prefix) {
    // Unlike the Allow adaptors this adds without looking first, and the caller chooses between a
    // prefix and an exact path.
    if (path != nullptr) FileAccess_AddPath(FileAccessList::Read, path, prefix);
}
bool FolderExists(const char* path) { return path != nullptr && Directory_Exists(path); }

// ---- structs ----

ZKObjectBase* StructOf(const RValue* value) {
    // Null for a null pointer or a value that is not an object, which lets the StructAdd adaptors
    // do nothing in that case instead of each checking for itself.
    return value != nullptr && RValue_Kind(value) == VALUE_OBJECT ? value->pObj : nullptr;
}

void StructCreate(RValue* result) {
    // Releases what the result held, so it must come in initialised; the object made next is then
    // set up as a plain struct.
    RValue_Free(result);
    RValue_CreateStruct(result);
    Struct_InitPlainObject(result);
}

void StructAddBool(RValue* s, const char* name, bool value) {
    if (ZKObjectBase* o = StructOf(s)) o->AddBool(name, value, MEMBER_FLAGS);
}
void StructAddReal(RValue* s, const char* name, double value) {
    if (ZKObjectBase* o = StructOf(s)) o->AddReal(name, value, MEMBER_FLAGS);
}
void StructAddInt(RValue* s, const char* name, int32_t value) {
    if (ZKObjectBase* o = StructOf(s)) o->AddInt(name, value, MEMBER_FLAGS);
}
void StructAddValue(RValue* s, const char* name, const RValue* value) {
    if (ZKObjectBase* o = StructOf(s)) o->AddValue(name, value, MEMBER_FLAGS);
}
void StructAddString(RValue* s, const char* name, const char* text) {
    if (ZKObjectBase* o = StructOf(s)) o->AddString(name, text, MEMBER_FLAGS);
}
void StructAddInt64(RValue* s, const char* name, int64_t value) {
    if (ZKObjectBase* o = StructOf(s)) o->AddInt64(name, value, MEMBER_FLAGS);
}

RValue* StructGetMember(RValue* s, const char* name) {
    ZKObjectBase* o = StructOf(s);
    // Null both for a value that is not a struct and for a null name, without an error being
    // raised.
    return o != nullptr && name != nullptr ? o->FindVarByName(name) : nullptr;
}

// The capacity goes in as the room in names and comes out as the number stored, while the return
// value is the full member count. With 5 members and a capacity of 3, three names are stored,
// capacity stays 3 and 5 is returned. A null names array stores nothing and still returns the
// count, but sets capacity to 0, so the caller must set it again before fetching the names.
int32_t StructGetMemberNames(RValue* s, const char** names, int32_t* capacity) {
    ZKObjectBase* o = StructOf(s);
    if (o == nullptr || o->m_members == nullptr) {
        if (capacity != nullptr) *capacity = 0;
        return 0;
    }
    const int32_t room = capacity != nullptr && names != nullptr ? *capacity : 0;
    int32_t stored = 0;
    for (auto& entry : *o->m_members)
        if (stored < room) names[stored++] = Variable_GetName(entry.k);
    if (capacity != nullptr) *capacity = stored;
    return o->m_members->Count();
}

// The index counts from 0 and is not checked against the number of arguments, which the caller
// must have done. The error message counts from 1, so index 0 is reported as argument 1.
RValue* StructArgument(RValue* args, int32_t index) {
    RValue* value = &args[index];
    if (RValue_Kind(value) == VALUE_OBJECT) return value;
    const char* name = Builtin_CurrentName();
    Error_Report("%s argument %d incorrect type (%s) expecting a struct (object)", name != nullptr ? name : "",
                 index + 1, RValue_KindName(value));
    return nullptr;
}

template <typename F>
void* Entry(F function) {
    // The cast drops the signature, so the compiler no longer checks what a library calls through
    // the table: an adaptor's parameters and result must keep matching what libraries expect at
    // its position.
    return reinterpret_cast<void*>(function);
}

}  // namespace

void ExtensionInterface_Fill(ZKRunnerInterface* table) {
    // Libraries find entries by position, so an entry may not be moved, removed or inserted
    // between others. Entry 31 is null and keeps its place for that reason. Entries 54 and 55 are
    // addresses of data, not functions, and StructAddInt stands at both 78 and 89.
    void* const entries[] = {
        Entry(DebugConsole_Printf), Entry(ConsolePrintf), Entry(Display_ShowMessage), Entry(ErrorPrintf),
        Entry(Alloc), Entry(ReAlloc), Entry(Code_FreeMemory), Entry(String_Duplicate),
        // 8: arguments
        Entry(ZKGetBool), Entry(ZKGetFloat), Entry(ZKGetReal), Entry(ZKGetInt32), Entry(ZKGetUint32),
        Entry(ZKGetInt64), Entry(ZKGetPtr), Entry(ZKGetPtrOrInt), Entry(ZKGetString),
        // 17: values
        Entry(RValue_ToBool), Entry(ValueToReal), Entry(RValue_ToPtr), Entry(RValue_ToInt64), Entry(RValue_ToInt32),
        Entry(RValue_Hash), Entry(ValueSetSlot), Entry(Variable_AccessArrayElement), Entry(ValueCopy),
        Entry(ValueKind), Entry(ValueFree), Entry(RValue_SetString), Entry(CreateRealArray), Entry(ScriptIndexOf),
        nullptr, Entry(Function_FindId),
        // 33: HTTP and sprites from downloads
        Entry(HttpGet), Entry(HttpPost), Entry(HttpRequest), Entry(SpriteAddComplete), Entry(SpriteAddCleanup),
        Entry(SpriteAddPrepare),
        // 39: timing and locks
        Entry(Timing_GetMicroseconds), Entry(SleepMicroseconds), Entry(MutexCreate), Entry(MutexDestroy),
        Entry(MutexLock), Entry(MutexUnlock),
        // 45: asynchronous events, maps, buffers
        Entry(PostMap), Entry(AsyncEvent_PostMapBuffer), Entry(MapCreateWith), Entry(MapAddReal),
        Entry(MapAddString), Entry(DsMap_AddInt64), Entry(BufferGetContent), Entry(BufferSetContent),
        Entry(Buffer_Create), &g_reservedWord, AsyncRequests_IdCounter(),
        // 56: lists
        Entry(ListCreate), Entry(DsMap_AddList), Entry(DsList_AddMap), Entry(DsMap_ClearByIndex),
        Entry(DsList_ClearByIndex),
        // 61: files
        Entry(BundleFileExists), Entry(MapBundlePath), Entry(SaveFileExists), Entry(MapSavePath),
        Entry(Base64Encode), Entry(DsList_AddInt64), Entry(AllowReadPrefix), Entry(AllowRead),
        Entry(AllowWritePrefix), Entry(AllowWrite), Entry(RValue_KindName),
        // 72: maps and structs
        Entry(MapAddBool), Entry(MapAddValue), Entry(MapDestroy), Entry(StructCreate), Entry(StructAddBool),
        Entry(StructAddReal), Entry(StructAddInt), Entry(StructAddValue), Entry(StructAddString),
        // 81: paths and buffers
        Entry(ReadPrefixAllowed), Entry(WriteAllowed), Entry(AddReadPath), Entry(FolderExists),
        Entry(BufferObject), Entry(BufferPosition), Entry(BufferAddress), Entry(SavePrePend_Get),
        // 89: structs
        Entry(StructAddInt), Entry(StructAddInt64), Entry(StructGetMember), Entry(StructGetMemberNames),
        Entry(StructArgument),
    };
    // Compares total sizes only, so it catches a missing or extra entry; two entries swapped would
    // still compile.
    static_assert(sizeof entries == sizeof table->entries, "every entry of the table is filled, in its place");
    std::memcpy(table->entries, entries, sizeof entries);
}

void ExtensionInterface_CallbackEntries(void* entries[4]) {
    // The same adaptors as table entries 45, 47, 48 and 49, in that order. The caller's array must
    // have room for four pointers, as the 4 in the parameter is not enforced by the language.
    entries[0] = Entry(PostMap);
    entries[1] = Entry(MapCreateWith);
    entries[2] = Entry(MapAddReal);
    entries[3] = Entry(MapAddString);
}
