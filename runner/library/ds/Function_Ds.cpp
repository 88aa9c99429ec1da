/*
 * Registers the ds_* script functions for stacks, queues, lists, maps and priority queues, and
 * turns each call into work on a C++ object. A handler reads an integer handle, resolves it
 * through Checked on that kind's table, calls the object and writes `result`; when no object is
 * found, `result` stays as it came unless an answer was written first. Work on map contents is
 * done while DsMutex is held. Secure saving turns a map into JSON, then a tag plus base64, and
 * passes it to the services behind g_secure, which Ds_SetSecureServices must supply first.
 * Ds_RegisterBuiltins publishes the table of names.
 */
#include "runner/library/ds/Function_Ds.h"

#include <cstring>
#include <string>
#include <utility>

#include "runner/library/ds/Ds_Grid.h"
#include "runner/library/ds/Ds_List.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/library/ds/Ds_Queues.h"
#include "runner/library/ds/Function_Ds_Internal.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/collector/GC.h"

using namespace ds_builtin;

namespace {

using namespace qn::builtin;

// ---- general ----

QN_BUILTIN_HANDLER(F_DsSetPrecision) { Ds_SetPrecision(ZKGetReal(args, 0)); }

// Asks the tables with IsValid and not through Checked, because a dead handle is an ordinary
// question here and has to come back as 0. Every kind has its own table, so the same number can
// name a list and a map at once; the kind argument decides which one is meant.
QN_BUILTIN_HANDLER(F_DsExists) {
    const int32_t handle = ReadInt32(args, 0);
    const int32_t kind = ReadInt32(args, 1);
    DsMutexGuard lock;
    bool valid = false;
    switch (kind) {
        case DS_KIND_MAP: valid = DsMap_Table().IsValid(handle); break;
        case DS_KIND_LIST: valid = DsList_Table().IsValid(handle); break;
        case DS_KIND_STACK: valid = DsStack_Table().IsValid(handle); break;
        case DS_KIND_QUEUE: valid = DsQueue_Table().IsValid(handle); break;
        case DS_KIND_GRID: valid = DsGrid_Table().IsValid(handle); break;
        case DS_KIND_PRIORITY: valid = DsPriority_Table().IsValid(handle); break;
        // A kind outside the six leaves `valid` false, so the script gets 0 and no error.
        default: break;
    }
    SetReal(result, valid ? 1 : 0);
}

// ---- stacks ----

CDS_Stack* StackArg(RValue* args) { return Checked(DsStack_Table(), ReadInt32(args, 0)); }

QN_BUILTIN_HANDLER(F_DsStackCreate) { SetReal(result, DsStack_Create()); }
// Checked comes first so that Take runs only on a handle that names a live stack. Take gives up
// the table's pointer, and the delete here is what ends the object; queues and priority queues are
// destroyed the same way.
QN_BUILTIN_HANDLER(F_DsStackDestroy) {
    const int32_t handle = ReadInt32(args, 0);
    if (Checked(DsStack_Table(), handle) != nullptr) delete DsStack_Table().Take(handle);
}
QN_BUILTIN_HANDLER(F_DsStackClear) {
    if (CDS_Stack* s = StackArg(args)) s->Clear();
}
// The destination is the first argument and the source the second. A bad destination returns
// before the source handle is looked up, and a bad source leaves the destination's contents as
// they were.
QN_BUILTIN_HANDLER(F_DsStackCopy) {
    CDS_Stack* destination = StackArg(args);
    if (destination == nullptr) return;
    if (CDS_Stack* source = Checked(DsStack_Table(), ReadInt32(args, 1))) destination->Assign(source);
}
QN_BUILTIN_HANDLER(F_DsStackSize) {
    if (CDS_Stack* s = StackArg(args)) SetReal(result, s->Size());
}
QN_BUILTIN_HANDLER(F_DsStackEmpty) {
    if (CDS_Stack* s = StackArg(args)) SetReal(result, s->Size() == 0 ? 1 : 0);
}
// args[0] is the handle, so values start at index 1: with argc 4, args[1], args[2] and args[3] are
// pushed in that order and args[3] ends on top. The row in DS_ROWS sets no fixed count for this
// handler, so it has to test argc itself before it touches args[0].
QN_BUILTIN_HANDLER(F_DsStackPush) {
    if (argc < 2) {
        ReportBadHandle();
        return;
    }
    if (CDS_Stack* s = StackArg(args))
        for (int32_t i = 1; i < argc; ++i) s->Push(&args[i]);
}
// An empty stack makes Pop return false, and `result` is then left alone, so a script sees
// whatever the caller put there beforehand.
QN_BUILTIN_HANDLER(F_DsStackPop) {
    CDS_Stack* s = StackArg(args);
    RValue popped;
    if (s != nullptr && s->Pop(&popped)) {
        // The old content of `result` is released before it is overwritten, or it would leak.
        // `popped` is not freed here: its content passes to `result`, so adding a free would leave
        // `result` pointing at released data.
        RValue_Free(result);
        *result = popped;
    }
}
// Top returns null on an empty stack. The value stays on the stack, so `result` gets its own copy
// through SetCopy, unlike the pop, which hands the value over.
QN_BUILTIN_HANDLER(F_DsStackTop) {
    CDS_Stack* s = StackArg(args);
    if (s != nullptr && s->Top() != nullptr) SetCopy(result, s->Top());
}
QN_BUILTIN_HANDLER(F_DsStackWrite) {
    if (CDS_Stack* s = StackArg(args)) SetWrittenText(result, s->WriteString());
}
// The text is fetched only once the handle has resolved. The third argument is optional, which is
// why argc goes to LegacyFlag along with args.
QN_BUILTIN_HANDLER(F_DsStackRead) {
    CDS_Stack* s = StackArg(args);
    if (s == nullptr) return;
    const char* text = ZKGetString(args, 1);
    s->ReadString(text, LegacyFlag(argc, args));
}

// ---- queues ----

CDS_Queue* QueueArg(RValue* args) { return Checked(DsQueue_Table(), ReadInt32(args, 0)); }

// Claim puts the new queue in the table and returns the handle that the script keeps. From then on
// the table holds the pointer, until the destroy handler takes it back out.
QN_BUILTIN_HANDLER(F_DsQueueCreate) { SetReal(result, DsQueue_Table().Claim(new CDS_Queue())); }
QN_BUILTIN_HANDLER(F_DsQueueDestroy) {
    const int32_t handle = ReadInt32(args, 0);
    if (Checked(DsQueue_Table(), handle) != nullptr) delete DsQueue_Table().Take(handle);
}
QN_BUILTIN_HANDLER(F_DsQueueClear) {
    if (CDS_Queue* q = QueueArg(args)) q->Clear();
}
QN_BUILTIN_HANDLER(F_DsQueueCopy) {
    CDS_Queue* destination = QueueArg(args);
    if (destination == nullptr) return;
    if (CDS_Queue* source = Checked(DsQueue_Table(), ReadInt32(args, 1))) destination->Assign(source);
}
QN_BUILTIN_HANDLER(F_DsQueueSize) {
    if (CDS_Queue* q = QueueArg(args)) SetReal(result, q->Size());
}
QN_BUILTIN_HANDLER(F_DsQueueEmpty) {
    if (CDS_Queue* q = QueueArg(args)) SetReal(result, q->Size() == 0 ? 1 : 0);
}
// Takes any number of values after the handle and adds them left to right, so args[1] will be
// dequeued before args[2]. Unlike the stack push, a call without a value returns with no report.
QN_BUILTIN_HANDLER(F_DsQueueEnqueue) {
    if (argc < 2) return;
    if (CDS_Queue* q = QueueArg(args))
        for (int32_t i = 1; i < argc; ++i) q->Enqueue(&args[i]);
}
// Works like the stack pop: the value moves from the queue to `result` without a copy, and an
// empty queue leaves `result` untouched.
QN_BUILTIN_HANDLER(F_DsQueueDequeue) {
    CDS_Queue* q = QueueArg(args);
    RValue taken;
    if (q != nullptr && q->Dequeue(&taken)) {
        RValue_Free(result);
        *result = taken;
    }
}
// Reads the end that Dequeue takes from. A null pointer means the queue is empty; otherwise
// `result` gets a copy, since the queue keeps its own value.
QN_BUILTIN_HANDLER(F_DsQueueHead) {
    CDS_Queue* q = QueueArg(args);
    if (q != nullptr && q->Head() != nullptr) SetCopy(result, q->Head());
}
// Reads the end that Enqueue adds to, with the same null test for an empty queue. With a single
// value in the queue, head and tail answer the same one.
QN_BUILTIN_HANDLER(F_DsQueueTail) {
    CDS_Queue* q = QueueArg(args);
    if (q != nullptr && q->Tail() != nullptr) SetCopy(result, q->Tail());
}
QN_BUILTIN_HANDLER(F_DsQueueWrite) {
    if (CDS_Queue* q = QueueArg(args)) SetWrittenText(result, q->WriteString());
}
QN_BUILTIN_HANDLER(F_DsQueueRead) {
    CDS_Queue* q = QueueArg(args);
    if (q == nullptr) return;
    const char* text = ZKGetString(args, 1);
    q->ReadString(text, LegacyFlag(argc, args));
}

// ---- lists ----

CDS_List* ListArg(RValue* args) { return Checked(DsList_Table(), ReadInt32(args, 0)); }

QN_BUILTIN_HANDLER(F_DsListCreate) { SetReal(result, double(DsList_New())); }
// Goes through DsList_DestroyByIndex and not a plain Take and delete, because a list can hold
// lists and maps marked as its children, and these have to be destroyed along with it.
QN_BUILTIN_HANDLER(F_DsListDestroy) { DsList_DestroyByIndex(ReadInt32(args, 0)); }
QN_BUILTIN_HANDLER(F_DsListClear) {
    DsMutexGuard lock;
    if (CDS_List* l = ListArg(args)) l->Clear();
}
QN_BUILTIN_HANDLER(F_DsListCopy) {
    CDS_List* destination = ListArg(args);
    if (destination == nullptr) return;
    if (CDS_List* source = Checked(DsList_Table(), ReadInt32(args, 1))) destination->Assign(source);
}
// Writes 0 before the lookup, so a bad handle answers 0. The size handlers of the other kinds
// leave `result` alone in that case.
QN_BUILTIN_HANDLER(F_DsListSize) {
    SetReal(result, 0);
    if (CDS_List* l = ListArg(args)) SetReal(result, l->Size());
}
QN_BUILTIN_HANDLER(F_DsListEmpty) {
    if (CDS_List* l = ListArg(args)) SetReal(result, l->Size() == 0 ? 1 : 0);
}
// Same argument layout as the stack push: values begin at args[1], and argc is tested here because
// the row sets no fixed count. Each value is added at the end, so their order in the call is their
// order in the list.
QN_BUILTIN_HANDLER(F_DsListAdd) {
    if (argc < 2) {
        ReportBadHandle();
        return;
    }
    if (CDS_List* l = ListArg(args))
        for (int32_t i = 1; i < argc; ++i) l->Add(&args[i]);
}
QN_BUILTIN_HANDLER(F_DsListInsert) {
    const int32_t index = ReadInt32(args, 1);
    if (CDS_List* l = ListArg(args)) l->Insert(index, &args[2]);
}
QN_BUILTIN_HANDLER(F_DsListReplace) {
    const int32_t index = ReadInt32(args, 1);
    if (CDS_List* l = ListArg(args)) l->Replace(index, &args[2]);
}
QN_BUILTIN_HANDLER(F_DsListDelete) {
    const int32_t index = ReadInt32(args, 1);
    if (CDS_List* l = ListArg(args)) l->Delete(index);
}
QN_BUILTIN_HANDLER(F_DsListFindIndex) {
    if (CDS_List* l = ListArg(args)) SetReal(result, l->FindIndex(&args[1]));
}
// Items may carry a map or list mark inside their kind, so the answer goes out through SetUnmarked
// and not SetCopy. An index outside the list gives no item, and `result` is then not written.
QN_BUILTIN_HANDLER(F_DsListFindValue) {
    const int32_t index = ReadInt32(args, 1);
    CDS_List* l = ListArg(args);
    const RValue* item = l != nullptr ? l->GetItem(index) : nullptr;
    if (item != nullptr) SetUnmarked(result, item);
}
// Shared by the two list queries; `mark` is the bit looked for in the item's kind. A missing item
// writes nothing, so a script can tell "no such index" from a false answer, which means that the
// item exists without that mark.
void IsMarked(RValue* result, RValue* args, uint32_t mark) {
    const int32_t index = ReadInt32(args, 1);
    CDS_List* l = ListArg(args);
    const RValue* item = l != nullptr ? l->GetItem(index) : nullptr;
    if (item != nullptr) SetBool(result, (item->kind & mark) != 0);
}
QN_BUILTIN_HANDLER(F_DsListIsMap) { IsMarked(result, args, DS_MARK_MAP); }
QN_BUILTIN_HANDLER(F_DsListIsList) { IsMarked(result, args, DS_MARK_LIST); }
// Shared by the two marking functions. The answer starts as -1 and is replaced by the item's value
// only when Mark accepts the index, so -1 covers both a bad handle and a refused index. Marking
// matters for ownership: a marked item is destroyed together with this list.
void MarkAs(RValue* result, RValue* args, uint32_t mark) {
    SetReal(result, -1);
    const int32_t index = ReadInt32(args, 1);
    CDS_List* l = ListArg(args);
    if (l != nullptr && l->Mark(index, mark)) SetUnmarked(result, l->GetItem(index));
}
QN_BUILTIN_HANDLER(F_DsListMarkAsList) { MarkAs(result, args, DS_MARK_LIST); }
QN_BUILTIN_HANDLER(F_DsListMarkAsMap) { MarkAs(result, args, DS_MARK_MAP); }
QN_BUILTIN_HANDLER(F_DsListSort) {
    const bool ascending = ZKGetBool(args, 1);
    if (CDS_List* l = ListArg(args)) l->Sort(ascending);
}
QN_BUILTIN_HANDLER(F_DsListShuffle) {
    if (CDS_List* l = ListArg(args)) l->Shuffle();
}
QN_BUILTIN_HANDLER(F_DsListWrite) {
    if (CDS_List* l = ListArg(args)) SetWrittenText(result, l->WriteString());
}
QN_BUILTIN_HANDLER(F_DsListRead) {
    CDS_List* l = ListArg(args);
    if (l == nullptr) return;
    const char* text = ZKGetString(args, 1);
    l->ReadString(text, LegacyFlag(argc, args));
}
// An index the list cannot grow to; a console line like the negative-index one, nothing stored.
void ReportTooLarge(int32_t index) { MainConsole->Printf("DS_LIST index is too large (%d)\n", index); }

// Keeps the raw handle in its own variable because the negative-index line prints it. A negative
// index is refused here, before Set; a large one is passed on, since Set may grow the list to
// reach it. On a list of 2 values, index 5 is therefore a request to grow and no error in itself.
QN_BUILTIN_HANDLER(F_DsListSet) {
    const int32_t handle = ReadInt32(args, 0);
    const int32_t index = ReadInt32(args, 1);
    CDS_List* l = Checked(DsList_Table(), handle);
    if (l == nullptr) return;
    if (index < 0) {
        MainConsole->Printf("LIST %d index is negative (%d)\n", handle, index);
        return;
    }
    // Set returns false when the list cannot grow as far as `index`. The null third argument says
    // that the old value is not wanted.
    if (!l->Set(index, &args[2], nullptr)) ReportTooLarge(index);
}
// Answers what the index held before the write, as a post-increment does. On either refusal,
// negative or too large, `result` is left as it came, because there is no earlier value to give.
QN_BUILTIN_HANDLER(F_DsListSetPost) {
    const int32_t index = ReadInt32(args, 1);
    CDS_List* l = ListArg(args);
    if (l == nullptr) return;
    if (index < 0) {
        Error_Report("DS_LIST index is negative (%d)\n", index);
        return;
    }
    // Filled by Set and used only after Set has returned true. Its content then passes to
    // `result`, so it is not freed here.
    RValue previous;
    if (!l->Set(index, &args[2], &previous)) {
        ReportTooLarge(index);
        return;
    }
    RValue_Free(result);
    *result = previous;
}
// Answers the value being written, as a pre-increment does. `result` is set before the index is
// checked, so with a live list a refused index still answers args[2] although nothing was stored;
// only a bad handle leaves `result` alone.
QN_BUILTIN_HANDLER(F_DsListSetPre) {
    const int32_t index = ReadInt32(args, 1);
    CDS_List* l = ListArg(args);
    if (l == nullptr) return;
    SetCopy(result, &args[2]);
    if (index < 0) {
        Error_Report("DS_LIST index is negative (%d)\n", index);
        return;
    }
    if (!l->Set(index, &args[2], nullptr)) ReportTooLarge(index);
}

// ---- maps (every one under DsMutex) ----

CDS_Map* MapArg(RValue* args) { return Checked(DsMap_Table(), ReadInt32(args, 0)); }

// The bucket count is optional, so argc is tested before args[0] is read. DsMap_Claim stores the
// new map and returns its handle.
QN_BUILTIN_HANDLER(F_DsMapCreate) {
    const int32_t buckets = argc >= 1 ? ReadInt32(args, 0) : 256;
    SetReal(result, DsMap_Claim(new CDS_Map(buckets)));
}
QN_BUILTIN_HANDLER(F_DsMapDestroy) { DsMap_DestroyByIndex(ReadInt32(args, 0)); }
QN_BUILTIN_HANDLER(F_DsMapClear) {
    DsMutexGuard lock;
    if (CDS_Map* m = MapArg(args)) m->Clear();
}
// One lock covers both lookups and the copy, so no other holder of DsMutex can destroy or change
// either map halfway through.
QN_BUILTIN_HANDLER(F_DsMapCopy) {
    DsMutexGuard lock;
    CDS_Map* destination = MapArg(args);
    if (destination == nullptr) return;
    if (CDS_Map* source = Checked(DsMap_Table(), ReadInt32(args, 1))) destination->Assign(source);
}
QN_BUILTIN_HANDLER(F_DsMapSize) {
    DsMutexGuard lock;
    if (CDS_Map* m = MapArg(args)) SetReal(result, m->Size());
}
QN_BUILTIN_HANDLER(F_DsMapEmpty) {
    DsMutexGuard lock;
    if (CDS_Map* m = MapArg(args)) SetReal(result, m->Size() == 0 ? 1 : 0);
}
// The 0 written first is the answer for a bad handle, and also what Add's false gives when the key
// is already there. A script cannot tell the two apart from the number alone.
QN_BUILTIN_HANDLER(F_DsMapAdd) {
    DsMutexGuard lock;
    SetReal(result, 0);
    if (CDS_Map* m = MapArg(args)) SetReal(result, m->Add(&args[1], &args[2]) ? 1 : 0);
}
QN_BUILTIN_HANDLER(F_DsMapSet) {
    DsMutexGuard lock;
    if (CDS_Map* m = MapArg(args)) m->Set(&args[1], &args[2], nullptr);
}
// `result` receives args[2] before the map is looked up, so a bad handle still answers the value
// although no map was changed.
QN_BUILTIN_HANDLER(F_DsMapSetPre) {
    DsMutexGuard lock;
    SetCopy(result, &args[2]);
    if (CDS_Map* m = MapArg(args)) m->Set(&args[1], &args[2], nullptr);
}
QN_BUILTIN_HANDLER(F_DsMapSetPost) {
    DsMutexGuard lock;
    CDS_Map* m = MapArg(args);
    if (m == nullptr) return;
    // Starts as undefined, so that a key the map did not have answers undefined. For a key that
    // was there, Set puts the old value here, and it then passes to `result` without a copy.
    RValue out = RValue_MakeUndefined();
    m->Set(&args[1], &args[2], &out);
    RValue_Free(result);
    *result = out;
}

// ds_map_add_list / ds_map_add_map: the handle must be a plain real naming a live structure.
template <class T>
void AddChild(RValue* result, RValue* args, DsTable<T>& table, uint32_t mark, const char* message) {
    // Held from the lookup through the validity check to Add, so that no other holder of DsMutex
    // can alter the map or the tables between checking the child and storing it.
    DsMutexGuard lock;
    CDS_Map* m = MapArg(args);
    if (m == nullptr) return;
    const RValue& handle = args[2];
    // kind is tested before val is read, since val means a number only when kind is 0. The handle
    // is cut to a whole number for the check, so 3.7 asks about structure 3.
    if (handle.kind != 0 || !table.IsValid(Real_TruncateToInt32(handle.val))) {
        Error_Report("%s", message);
        return;
    }
    // Works on a local copy so that the caller's argument keeps its plain kind. The mark can
    // simply replace kind, because the check above has proved kind to be 0 and there are no other
    // bits to keep.
    RValue value = handle;
    value.kind = mark;
    // A 0 means that the key was already present and the child was not stored, so this map has not
    // taken charge of it and the script still has to destroy it.
    SetReal(result, m->Add(&args[1], &value) ? 1 : 0);
}
QN_BUILTIN_HANDLER(F_DsMapAddList) { AddChild(result, args, DsList_Table(), DS_MARK_LIST, "Invalid list index for value"); }
QN_BUILTIN_HANDLER(F_DsMapAddMap) { AddChild(result, args, DsMap_Table(), DS_MARK_MAP, "Invalid map index for value"); }
// Answers 1 when the key was there and 0 when it had to be added. The value is stored either way,
// so 0 is no sign of failure here, unlike the 0 from ds_map_add.
QN_BUILTIN_HANDLER(F_DsMapReplace) {
    DsMutexGuard lock;
    if (CDS_Map* m = MapArg(args)) SetReal(result, m->Replace(&args[1], &args[2]) ? 1 : 0);
}
QN_BUILTIN_HANDLER(F_DsMapReplaceList) {
    DsMutexGuard lock;
    const int32_t target = ReadInt32(args, 0);
    CDS_Map* m = Checked(DsMap_Table(), target);
    if (m == nullptr) return;
    // The new child is checked before the map is touched, so a bad list handle leaves the key's
    // present value in place.
    if (!DsList_Table().IsValid(ReadInt32(args, 2))) {
        Error_Report("Invalid list index for value");
        return;
    }
    RValue value = args[2];
    // Clears the top four bits of kind, keeps the low 28 and then puts in the list mark, so a mark
    // that sat in the top bits does not mix with the new one. With kind 0 the outcome is the mark
    // alone, as in AddChild. Only the local copy changes.
    value.kind = (value.kind & 0x0FFFFFFFu) | DS_MARK_LIST;
    SetReal(result, m->Replace(&args[1], &value) ? 1 : 0);
}
QN_BUILTIN_HANDLER(F_DsMapReplaceMap) {
    DsMutexGuard lock;
    const int32_t target = ReadInt32(args, 0);
    CDS_Map* m = Checked(DsMap_Table(), target);
    if (m == nullptr) return;
    const int32_t child = ReadInt32(args, 2);
    // Marked children are destroyed with the map that holds them, so a map stored in itself would
    // be its own child. This is tested before the validity check, which could not catch it:
    // `target` is known to be a live map by now.
    if (child == target) {
        Error_Report("Unable to use same map for replace");
        return;
    }
    if (!DsMap_Table().IsValid(child)) {
        Error_Report("Invalid map index for value");
        return;
    }
    RValue value = args[2];
    value.kind = (value.kind & 0x0FFFFFFFu) | DS_MARK_MAP;
    SetReal(result, m->Replace(&args[1], &value) ? 1 : 0);
}
QN_BUILTIN_HANDLER(F_DsMapDelete) {
    DsMutexGuard lock;
    if (CDS_Map* m = MapArg(args)) m->Delete(&args[1]);
}
QN_BUILTIN_HANDLER(F_DsMapExists) {
    DsMutexGuard lock;
    if (CDS_Map* m = MapArg(args)) SetReal(result, m->Find(&args[1]) != nullptr ? 1 : 0);
}

// Keys or values into an array: a new one, or the given one from its current length on.
void ToArray(RValue* result, int32_t argc, RValue* args, bool keys) {
    // The lock lasts for the whole walk, because the node pointers from First and Next are good
    // only while nobody else changes the map.
    DsMutexGuard lock;
    CDS_Map* m = MapArg(args);
    if (m == nullptr) return;
    HeldValue array;
    int32_t next = 0;
    if (argc >= 2) {
        // Checked before anything is copied or written, so a wrong second argument leaves `result`
        // alone and only reports the kind it got.
        if (RValue_Kind(&args[1]) != VALUE_ARRAY) {
            Error_Report("expected array got %s\n", RValue_KindName(&args[1]));
            return;
        }
        RValue_InitCopy(&array.value, &args[1]);
        // Writing starts just past the existing elements. An array of length 3 and a map of 2 keys
        // give indices 3 and 4. A value of array kind whose pArray is null counts as length 0.
        next = array.value.pArray != nullptr ? array.value.pArray->length : 0;
    } else if (m->Size() == 0) {
        // With no array given and nothing in the map, `result` stays as it came and no empty array
        // is made. If an array was given, an empty map goes on instead: the loop runs zero times
        // and that array is the answer.
        return;
    }
    for (const CDS_Map::Node* node = m->First(); node != nullptr; node = m->Next(node)) {
        // When no array was passed in, `array` starts without one, and the first call here has to
        // bring it into being. That is why pArray is read only after this call and not once before
        // the loop.
        RValue* element = RValue_ArrayElementForWrite(&array.value, next++);
        // A null element ends the walk early. What was written so far is still handed to `result`
        // below, so the array can be shorter than the map.
        if (element == nullptr) break;
        // Keeps the array rooted for the collector while the element is assigned, as `array` is
        // only a local of this function. The scope is made anew on each pass, so it holds the
        // pArray that the write above left in place.
        GCTempRootScope holder(array.value.pArray);
        RValue_Assign(element, keys ? &node->key : &node->value);
    }
    // Frees the old answer, then Take moves the array out of its holder, so that the holder does
    // not release it when the function ends.
    RValue_Free(result);
    *result = array.Take();
}
QN_BUILTIN_HANDLER(F_DsMapKeysToArray) { ToArray(result, argc, args, true); }
QN_BUILTIN_HANDLER(F_DsMapValuesToArray) { ToArray(result, argc, args, false); }

// A missing key and a bad handle both end with a null node, and `result` is not written. A value
// stored with a list or map mark goes out without it, as a plain handle that the other ds
// functions accept.
QN_BUILTIN_HANDLER(F_DsMapFindValue) {
    DsMutexGuard lock;
    CDS_Map* m = MapArg(args);
    const CDS_Map::Node* node = m != nullptr ? m->Find(&args[1]) : nullptr;
    if (node != nullptr) SetUnmarked(result, &node->value);
}
// The map version of IsMarked, looking up by key and not by index. Nothing is written for a
// missing key, so a false answer means that the key exists and its value lacks that mark.
void MapIsMarked(RValue* result, RValue* args, uint32_t mark) {
    DsMutexGuard lock;
    CDS_Map* m = MapArg(args);
    const CDS_Map::Node* node = m != nullptr ? m->Find(&args[1]) : nullptr;
    if (node != nullptr) SetBool(result, (node->value.kind & mark) != 0);
}
QN_BUILTIN_HANDLER(F_DsMapIsMap) { MapIsMarked(result, args, DS_MARK_MAP); }
QN_BUILTIN_HANDLER(F_DsMapIsList) { MapIsMarked(result, args, DS_MARK_LIST); }
// Answers a key, not a value. Null comes back when there is no earlier key, and `result` then
// stays untouched; scripts walk a map backwards by feeding each answer in as the next key.
QN_BUILTIN_HANDLER(F_DsMapFindPrevious) {
    DsMutexGuard lock;
    CDS_Map* m = MapArg(args);
    const RValue* key = m != nullptr ? m->FindPrevious(&args[1]) : nullptr;
    if (key != nullptr) SetUnmarked(result, key);
}
// The forward step of the same walk: a script starts from ds_map_find_first and repeats this until
// no key comes back. The lock is taken per call, so the map may change between two steps.
QN_BUILTIN_HANDLER(F_DsMapFindNext) {
    DsMutexGuard lock;
    CDS_Map* m = MapArg(args);
    const RValue* key = m != nullptr ? m->FindNext(&args[1]) : nullptr;
    if (key != nullptr) SetUnmarked(result, key);
}
QN_BUILTIN_HANDLER(F_DsMapFindFirst) {
    DsMutexGuard lock;
    CDS_Map* m = MapArg(args);
    const RValue* key = m != nullptr ? m->FindFirst() : nullptr;
    if (key != nullptr) SetUnmarked(result, key);
}
QN_BUILTIN_HANDLER(F_DsMapFindLast) {
    DsMutexGuard lock;
    CDS_Map* m = MapArg(args);
    const RValue* key = m != nullptr ? m->FindLast() : nullptr;
    if (key != nullptr) SetUnmarked(result, key);
}
QN_BUILTIN_HANDLER(F_DsMapWrite) {
    DsMutexGuard lock;
    if (CDS_Map* m = MapArg(args)) SetWrittenText(result, m->WriteString());
}
QN_BUILTIN_HANDLER(F_DsMapRead) {
    DsMutexGuard lock;
    CDS_Map* m = MapArg(args);
    if (m == nullptr) return;
    const char* text = ZKGetString(args, 1);
    if (argc > 2) ReadInt32(args, 2);  // read for its type check; it selects nothing
    m->ReadString(text);
}

// ---- secure save and load ----

const DsSecureServices* g_secure = nullptr;

// Has to be called before anything that uses g_secure, since the helpers below follow that pointer
// without a test. `name` is the script function's name, used only in the console line.
bool SecureAvailable(const char* name) {
    if (g_secure != nullptr) return true;
    MainConsole->Printf("%s: not available yet\n", name);
    return false;
}

// The map's JSON text, "{ }" for a handle that names no map. False when a map's text could not be
// written (too long; reported): then nothing is saved, and an earlier save stays as it was.
bool SecureText(int32_t map, std::string* text) {
    // A map that does not exist is no failure: its save goes ahead with the text of an empty
    // object, and reading it back goes through jsonToMap like any other.
    if (DsMap_Get(map) == nullptr) {
        *text = "{ }";
        return true;
    }
    char* json = g_secure->mapToJson(map);
    if (json == nullptr) return false;
    *text = json;
    // The text from mapToJson belongs to this function, so it is released once `text` has its own
    // copy. The null case has already returned above.
    QN_FREE(json);
    return true;
}

// The tag, then base64 of the JSON text with its terminating zero; false as SecureText.
bool SecurePayload(int32_t map, std::string* payload) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string json;
    if (!SecureText(map, &json)) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(json.c_str());
    // The added 1 takes in the terminating zero, which c_str guarantees to be readable at that
    // place. For "{ }" this gives 4 bytes: 7B 20 7D 00.
    const size_t n = json.size() + 1;
    // The tag goes in front as plain characters, outside the base64, so that SecureDecode can
    // compare it before it decodes anything.
    std::string out = g_secure->machineTag();
    for (size_t i = 0; i < n; i += 3) {
        // Packs three bytes into 24 bits and cuts them into four 6-bit indices. 7B 20 7D gives 30,
        // 50, 1 and 61, which is "eyB9". In the last group missing bytes count as 0 and are never
        // read; the lone 00 gives "AA" and two '=' signs, so "{ }" ends up as "eyB9AA==" after the
        // tag.
        const uint32_t chunk = uint32_t(bytes[i]) << 16 | (i + 1 < n ? uint32_t(bytes[i + 1]) << 8 : 0) |
                               (i + 2 < n ? uint32_t(bytes[i + 2]) : 0);
        out += alphabet[(chunk >> 18) & 63];
        out += alphabet[(chunk >> 12) & 63];
        out += i + 1 < n ? alphabet[(chunk >> 6) & 63] : '=';
        out += i + 2 < n ? alphabet[chunk & 63] : '=';
    }
    *payload = std::move(out);
    return true;
}

// Reverses SecurePayload and answers the new map's handle. A null text, a text that does not start
// with this machine's tag, or a character outside the alphabet gives -1. `whole` is only read, and
// the caller still has to free it. g_secure must be set.
int32_t SecureDecode(const char* whole) {
    const char* tag = g_secure->machineTag();
    const size_t tagLength = std::strlen(tag);
    if (whole == nullptr || std::strncmp(whole, tag, tagLength) != 0) return -1;
    std::string json;
    uint32_t chunk = 0;
    int bits = 0;
    // Starts right after the tag and stops at the first '=' or at the end of the text. Stopping at
    // the zero also matters for strchr, which would otherwise find the alphabet's own terminator
    // and take it for a valid character.
    for (const char* p = whole + tagLength; *p != '\0' && *p != '='; ++p) {
        const char* at = std::strchr("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", *p);
        // One foreign character rejects the whole text, so a half-decoded map is never passed to
        // jsonToMap.
        if (at == nullptr) return -1;
        chunk = chunk << 6 | uint32_t(at - "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
        bits += 6;
        // Each character brings 6 bits, and a byte is taken out as soon as 8 are waiting. The
        // count runs 6, 12 to 4, 10 to 2, 8 to 0, so four characters give three bytes and one byte
        // per pass is enough. `chunk` is never cleared: used bits move up and out, and the mask
        // picks the low 8. Bits left over at the padding are dropped.
        if (bits >= 8) {
            bits -= 8;
            json += char((chunk >> bits) & 0xFF);
        }
    }
    // The decoded text carries the zero that SecurePayload encoded, so the C string ends there.
    // Whatever jsonToMap returns is the final answer.
    return g_secure->jsonToMap(json.c_str());
}

// The order in the condition matters: SecurePayload uses g_secure, so availability is tested
// first. If the payload cannot be built, saveFile is not called and an earlier file stays. The
// answer is 0 in every case, so a script cannot learn from it whether the save worked.
QN_BUILTIN_HANDLER(F_DsMapSecureSave) {
    const int32_t map = ReadInt32(args, 0);
    const char* name = ZKGetString(args, 1);
    std::string payload;
    if (SecureAvailable("ds_map_secure_save") && SecurePayload(map, &payload)) g_secure->saveFile(name, payload.c_str());
    SetReal(result, 0);
}
// -1 is written first, so a call made before the services are set still answers as a failed load.
// Later the decoded handle replaces it.
QN_BUILTIN_HANDLER(F_DsMapSecureLoad) {
    const char* name = ZKGetString(args, 0);
    SetReal(result, -1);
    if (!SecureAvailable("ds_map_secure_load")) return;
    char* whole = g_secure->loadFile(name);
    // Decoding has to come before the free, because SecureDecode reads the loaded text in place.
    // The text belongs to this handler once loadFile has returned it.
    SetReal(result, SecureDecode(whole));
    QN_FREE(whole);
}
// The same path as the file version, with the text coming from a buffer: -1 first, then the
// decoded handle, then the loaded text is released. The result is a new map each time, which the
// script has to destroy.
QN_BUILTIN_HANDLER(F_DsMapSecureLoadBuffer) {
    const int32_t buffer = ReadInt32(args, 0);
    SetReal(result, -1);
    if (!SecureAvailable("ds_map_secure_load_buffer")) return;
    char* whole = g_secure->loadBuffer(buffer);
    SetReal(result, SecureDecode(whole));
    QN_FREE(whole);
}
// Unlike the file version this one passes on what saveBuffer answers, and gives -1 when the map's
// text could not be made. When the services are not set it returns without writing `result` at
// all.
QN_BUILTIN_HANDLER(F_DsMapSecureSaveBuffer) {
    const int32_t map = ReadInt32(args, 0);
    const int32_t buffer = ReadInt32(args, 1);
    if (!SecureAvailable("ds_map_secure_save_buffer")) return;
    std::string payload;
    SetReal(result, SecurePayload(map, &payload) ? g_secure->saveBuffer(buffer, payload.c_str()) : -1);
}

// ---- priority queues ----

CDS_Priority* PriorityArg(RValue* args) { return Checked(DsPriority_Table(), ReadInt32(args, 0)); }

QN_BUILTIN_HANDLER(F_DsPriorityCreate) { SetReal(result, DsPriority_Table().Claim(new CDS_Priority())); }
QN_BUILTIN_HANDLER(F_DsPriorityDestroy) {
    const int32_t handle = ReadInt32(args, 0);
    if (Checked(DsPriority_Table(), handle) != nullptr) delete DsPriority_Table().Take(handle);
}
QN_BUILTIN_HANDLER(F_DsPriorityClear) {
    if (CDS_Priority* p = PriorityArg(args)) p->Clear();
}
QN_BUILTIN_HANDLER(F_DsPriorityCopy) {
    CDS_Priority* destination = PriorityArg(args);
    if (destination == nullptr) return;
    if (CDS_Priority* source = Checked(DsPriority_Table(), ReadInt32(args, 1))) destination->Assign(source);
}
QN_BUILTIN_HANDLER(F_DsPrioritySize) {
    if (CDS_Priority* p = PriorityArg(args)) SetReal(result, p->Size());
}
QN_BUILTIN_HANDLER(F_DsPriorityEmpty) {
    if (CDS_Priority* p = PriorityArg(args)) SetReal(result, p->Size() == 0 ? 1 : 0);
}
// The value is args[1] and its priority args[2], the same order that ds_priority_change_priority
// uses. Swapping them would still run, with the queue ordered by the values.
QN_BUILTIN_HANDLER(F_DsPriorityAdd) {
    if (CDS_Priority* p = PriorityArg(args)) p->Add(&args[1], &args[2]);
}
QN_BUILTIN_HANDLER(F_DsPriorityChangePriority) {
    if (CDS_Priority* p = PriorityArg(args)) p->ChangePriority(&args[1], &args[2]);
}
// Null means that the value is not in the queue, and `result` is left alone. The priority is
// copied, since the queue keeps the original.
QN_BUILTIN_HANDLER(F_DsPriorityFindPriority) {
    CDS_Priority* p = PriorityArg(args);
    const RValue* priority = p != nullptr ? p->FindPriority(&args[1]) : nullptr;
    if (priority != nullptr) SetCopy(result, priority);
}
QN_BUILTIN_HANDLER(F_DsPriorityDeleteValue) {
    if (CDS_Priority* p = PriorityArg(args)) p->DeleteValue(&args[1]);
}
// Tests only the handle, not whether the queue is empty: `out` goes to `result` in either case,
// and for an empty queue the answer is 0. The find version differs, as it leaves `result` alone
// when there is nothing to find.
QN_BUILTIN_HANDLER(F_DsPriorityDeleteMin) {
    CDS_Priority* p = PriorityArg(args);
    if (p == nullptr) return;
    RValue out;
    p->DeleteMin(&out);
    RValue_Free(result);
    *result = out;
}
QN_BUILTIN_HANDLER(F_DsPriorityFindMin) {
    CDS_Priority* p = PriorityArg(args);
    if (p != nullptr && p->FindMin() != nullptr) SetCopy(result, p->FindMin());
}
// The counterpart at the high end, with the same handover: `result` is released first, then takes
// the content of `out`, which is therefore not freed here.
QN_BUILTIN_HANDLER(F_DsPriorityDeleteMax) {
    CDS_Priority* p = PriorityArg(args);
    if (p == nullptr) return;
    RValue out;
    p->DeleteMax(&out);
    RValue_Free(result);
    *result = out;
}
QN_BUILTIN_HANDLER(F_DsPriorityFindMax) {
    CDS_Priority* p = PriorityArg(args);
    if (p != nullptr && p->FindMax() != nullptr) SetCopy(result, p->FindMax());
}
QN_BUILTIN_HANDLER(F_DsPriorityWrite) {
    if (CDS_Priority* p = PriorityArg(args)) SetWrittenText(result, p->WriteString());
}
QN_BUILTIN_HANDLER(F_DsPriorityRead) {
    CDS_Priority* p = PriorityArg(args);
    if (p == nullptr) return;
    const char* text = ZKGetString(args, 1);
    // The optional flag is read only when a third argument was passed; testing argc first keeps
    // ZKGetBool from reaching past the arguments. Without it the flag is false.
    p->ReadString(text, argc > 2 && ZKGetBool(args, 2));
}

// Ties each script name to its handler, with its signature and help text. The number given to
// Guarded equals the count of arguments the handler reads without testing argc: F_DsListInsert
// reads args[2], so it has 3, while ds_map_read has 2 because its third is read only when argc >
// 2. Raise the number when a handler starts to need another argument. Rows without Guarded belong
// to handlers with optional or repeated arguments, or with none.
constexpr BuiltinRow DS_ROWS[] = {
    Guarded<1, F_DsSetPrecision>("ds_set_precision", "precision -> none",
        "sets how near two numbers must be for the data structures to call them equal"),
    Guarded<2, F_DsExists>("ds_exists", "id, kind -> real",
        "1 when a data structure of that kind (ds_type_map and kin) has that id, else 0"),

    {"ds_stack_create", F_DsStackCreate, 0, "-> real", "a new empty stack's id"},
    Guarded<1, F_DsStackDestroy>("ds_stack_destroy", "stack -> none", "destroys the stack"),
    Guarded<1, F_DsStackClear>("ds_stack_clear", "stack -> none", "empties the stack"),
    Guarded<2, F_DsStackCopy>("ds_stack_copy", "destination, source -> none",
        "makes the first stack a copy of the second"),
    Guarded<1, F_DsStackSize>("ds_stack_size", "stack -> real", "the number of values on the stack"),
    Guarded<1, F_DsStackEmpty>("ds_stack_empty", "stack -> real", "1 when the stack is empty, else 0"),
    {"ds_stack_push", F_DsStackPush, -1, "stack, value... -> none", "pushes the values onto the stack, in order"},
    Guarded<1, F_DsStackPop>("ds_stack_pop", "stack -> any",
        "takes the top value off the stack (undefined when empty)"),
    Guarded<1, F_DsStackTop>("ds_stack_top", "stack -> any", "the top value, left on the stack (undefined when empty)"),
    Guarded<1, F_DsStackWrite>("ds_stack_write", "stack -> string", "the stack written as text, for ds_stack_read"),
    Guarded<2, F_DsStackRead>("ds_stack_read", "stack, text, [legacy] -> none",
        "fills the stack from text ds_stack_write made"),

    {"ds_queue_create", F_DsQueueCreate, 0, "-> real", "a new empty queue's id"},
    Guarded<1, F_DsQueueDestroy>("ds_queue_destroy", "queue -> none", "destroys the queue"),
    Guarded<1, F_DsQueueClear>("ds_queue_clear", "queue -> none", "empties the queue"),
    Guarded<2, F_DsQueueCopy>("ds_queue_copy", "destination, source -> none",
        "makes the first queue a copy of the second"),
    Guarded<1, F_DsQueueSize>("ds_queue_size", "queue -> real", "the number of values in the queue"),
    Guarded<1, F_DsQueueEmpty>("ds_queue_empty", "queue -> real", "1 when the queue is empty, else 0"),
    {"ds_queue_enqueue", F_DsQueueEnqueue, -1, "queue, value... -> none",
     "adds the values at the queue's end, in order"},
    Guarded<1, F_DsQueueDequeue>("ds_queue_dequeue", "queue -> any",
        "takes the oldest value out of the queue (undefined when empty)"),
    Guarded<1, F_DsQueueHead>("ds_queue_head", "queue -> any",
        "the oldest value, left in the queue (undefined when empty)"),
    Guarded<1, F_DsQueueTail>("ds_queue_tail", "queue -> any",
        "the newest value, left in the queue (undefined when empty)"),
    Guarded<1, F_DsQueueWrite>("ds_queue_write", "queue -> string", "the queue written as text, for ds_queue_read"),
    Guarded<2, F_DsQueueRead>("ds_queue_read", "queue, text, [legacy] -> none",
        "fills the queue from text ds_queue_write made"),

    {"ds_list_create", F_DsListCreate, 0, "-> real", "a new empty list's id"},
    Guarded<1, F_DsListDestroy>("ds_list_destroy", "list -> none",
        "destroys the list, and the lists and maps marked in it"),
    Guarded<1, F_DsListClear>("ds_list_clear", "list -> none", "empties the list"),
    Guarded<2, F_DsListCopy>("ds_list_copy", "destination, source -> none",
        "makes the first list a copy of the second"),
    Guarded<1, F_DsListSize>("ds_list_size", "list -> real", "the number of values in the list"),
    Guarded<1, F_DsListEmpty>("ds_list_empty", "list -> real", "1 when the list is empty, else 0"),
    {"ds_list_add", F_DsListAdd, -1, "list, value... -> none", "adds the values at the list's end, in order"},
    Guarded<3, F_DsListInsert>("ds_list_insert", "list, index, value -> none",
        "puts the value in before the one at an index"),
    Guarded<3, F_DsListReplace>("ds_list_replace", "list, index, value -> none", "replaces the value at an index"),
    Guarded<2, F_DsListDelete>("ds_list_delete", "list, index -> none", "removes the value at an index"),
    Guarded<2, F_DsListFindIndex>("ds_list_find_index", "list, value -> real",
        "the index of the first equal value (-1 when none)"),
    Guarded<2, F_DsListFindValue>("ds_list_find_value", "list, index -> any",
        "the value at an index (undefined outside the list)"),
    Guarded<2, F_DsListIsMap>("ds_list_is_map", "list, index -> bool|undefined",
        "true when the value at an index is marked as a map"),
    Guarded<2, F_DsListIsList>("ds_list_is_list", "list, index -> bool|undefined",
        "true when the value at an index is marked as a list"),
    Guarded<2, F_DsListMarkAsList>("ds_list_mark_as_list", "list, index -> any",
        "marks the value at an index as a list, destroyed with this one"),
    Guarded<2, F_DsListMarkAsMap>("ds_list_mark_as_map", "list, index -> any",
        "marks the value at an index as a map, destroyed with this list"),
    Guarded<2, F_DsListSort>("ds_list_sort", "list, ascending -> none", "sorts the list, ascending or descending"),
    Guarded<1, F_DsListShuffle>("ds_list_shuffle", "list -> none", "puts the list's values in a random order"),
    Guarded<1, F_DsListWrite>("ds_list_write", "list -> string", "the list written as text, for ds_list_read"),
    Guarded<2, F_DsListRead>("ds_list_read", "list, text, [legacy] -> none",
        "fills the list from text ds_list_write made"),
    Guarded<3, F_DsListSet>("ds_list_set", "list, index, value -> none",
        "writes the value at an index, growing the list to reach it"),
    Guarded<3, F_DsListSetPost>("ds_list_set_post", "list, index, value -> any",
        "as ds_list_set, answering what the index held"),
    Guarded<3, F_DsListSetPre>("ds_list_set_pre", "list, index, value -> any",
        "as ds_list_set, answering the value written"),

    {"ds_map_create", F_DsMapCreate, 0, "[buckets] -> real", "a new empty map's id"},
    Guarded<1, F_DsMapDestroy>("ds_map_destroy", "map -> none",
        "destroys the map, and the lists and maps marked in it"),
    Guarded<1, F_DsMapClear>("ds_map_clear", "map -> none", "empties the map"),
    Guarded<2, F_DsMapCopy>("ds_map_copy", "destination, source -> none", "makes the first map a copy of the second"),
    Guarded<1, F_DsMapSize>("ds_map_size", "map -> real", "the number of keys in the map"),
    Guarded<1, F_DsMapEmpty>("ds_map_empty", "map -> real", "1 when the map is empty, else 0"),
    Guarded<3, F_DsMapAdd>("ds_map_add", "map, key, value -> real",
        "adds the key with its value; 1 when added, 0 when the key was there"),
    Guarded<3, F_DsMapSet>("ds_map_set", "map, key, value -> none",
        "sets the key's value, adding the key when it is new"),
    Guarded<3, F_DsMapSetPre>("ds_map_set_pre", "map, key, value -> any", "as ds_map_set, answering the value written"),
    Guarded<3, F_DsMapSetPost>("ds_map_set_post", "map, key, value -> any",
        "as ds_map_set, answering the value the key held"),
    Guarded<3, F_DsMapAddList>("ds_map_add_list", "map, key, list -> none",
        "adds the key with a list, marked to be destroyed with the map"),
    Guarded<3, F_DsMapAddMap>("ds_map_add_map", "map, key, child -> none",
        "adds the key with a map, marked to be destroyed with this one"),
    Guarded<3, F_DsMapReplace>("ds_map_replace", "map, key, value -> real",
        "sets the key's value; 1 when the key was there, 0 when it was added"),
    Guarded<3, F_DsMapReplaceList>("ds_map_replace_list", "map, key, list -> none",
        "sets the key's value to a list, marked to be destroyed with the map"),
    Guarded<3, F_DsMapReplaceMap>("ds_map_replace_map", "map, key, child -> none",
        "sets the key's value to a map, marked to be destroyed with this one"),
    Guarded<2, F_DsMapDelete>("ds_map_delete", "map, key -> none", "removes the key"),
    Guarded<2, F_DsMapExists>("ds_map_exists", "map, key -> real", "1 when the map has the key, else 0"),
    {"ds_map_keys_to_array", F_DsMapKeysToArray, -1, "map, [array] -> array",
     "the map's keys in an array (appended to the one given)"},
    {"ds_map_values_to_array", F_DsMapValuesToArray, -1, "map, [array] -> array",
     "the map's values in an array (appended to the one given)"},
    Guarded<2, F_DsMapFindValue>("ds_map_find_value", "map, key -> any",
        "the key's value (undefined when the map lacks the key)"),
    Guarded<2, F_DsMapIsMap>("ds_map_is_map", "map, key -> bool|undefined",
        "true when the key's value is marked as a map"),
    Guarded<2, F_DsMapIsList>("ds_map_is_list", "map, key -> bool|undefined",
        "true when the key's value is marked as a list"),
    Guarded<2, F_DsMapFindPrevious>("ds_map_find_previous", "map, key -> any",
        "the key before this one in the map's order (undefined at the first)"),
    Guarded<2, F_DsMapFindNext>("ds_map_find_next", "map, key -> any",
        "the key after this one in the map's order (undefined at the last)"),
    Guarded<1, F_DsMapFindFirst>("ds_map_find_first", "map -> any",
        "the first key in the map's order (undefined when empty)"),
    Guarded<1, F_DsMapFindLast>("ds_map_find_last", "map -> any",
        "the last key in the map's order (undefined when empty)"),
    Guarded<1, F_DsMapWrite>("ds_map_write", "map -> string", "the map written as text, for ds_map_read"),
    Guarded<2, F_DsMapRead>("ds_map_read", "map, text, [legacy] -> none", "fills the map from text ds_map_write made"),
    Guarded<2, F_DsMapSecureSave>("ds_map_secure_save", "map, filename -> real",
        "writes the map to a file in the save area, encrypted (answers 0)"),
    Guarded<1, F_DsMapSecureLoad>("ds_map_secure_load", "filename -> real",
        "a new map read from a file ds_map_secure_save wrote (-1 when it cannot be read)"),
    Guarded<1, F_DsMapSecureLoadBuffer>("ds_map_secure_load_buffer", "buffer -> real",
        "a new map read from a buffer ds_map_secure_save_buffer filled (-1 when none)"),
    Guarded<2, F_DsMapSecureSaveBuffer>("ds_map_secure_save_buffer", "map, buffer -> real",
        "writes the map into a buffer, encrypted"),

    {"ds_priority_create", F_DsPriorityCreate, 0, "-> real", "a new empty priority queue's id"},
    Guarded<1, F_DsPriorityDestroy>("ds_priority_destroy", "priority -> none", "destroys the priority queue"),
    Guarded<1, F_DsPriorityClear>("ds_priority_clear", "priority -> none", "empties the priority queue"),
    Guarded<2, F_DsPriorityCopy>("ds_priority_copy", "destination, source -> none",
        "makes the first priority queue a copy of the second"),
    Guarded<1, F_DsPrioritySize>("ds_priority_size", "priority -> real", "the number of values in the priority queue"),
    Guarded<1, F_DsPriorityEmpty>("ds_priority_empty", "priority -> real",
        "1 when the priority queue is empty, else 0"),
    Guarded<3, F_DsPriorityAdd>("ds_priority_add", "priority, value, rank -> none", "adds the value with its priority"),
    Guarded<3, F_DsPriorityChangePriority>("ds_priority_change_priority", "priority, value, rank -> none",
        "gives the value a new priority"),
    Guarded<2, F_DsPriorityFindPriority>("ds_priority_find_priority", "priority, value -> any",
        "the value's priority (undefined when it is not there)"),
    Guarded<2, F_DsPriorityDeleteValue>("ds_priority_delete_value", "priority, value -> none", "removes the value"),
    Guarded<1, F_DsPriorityDeleteMin>("ds_priority_delete_min", "priority -> any",
        "takes out the value of the lowest priority (0 when empty)"),
    Guarded<1, F_DsPriorityFindMin>("ds_priority_find_min", "priority -> any",
        "the value of the lowest priority, left in (undefined when empty)"),
    Guarded<1, F_DsPriorityDeleteMax>("ds_priority_delete_max", "priority -> any",
        "takes out the value of the highest priority (0 when empty)"),
    Guarded<1, F_DsPriorityFindMax>("ds_priority_find_max", "priority -> any",
        "the value of the highest priority, left in (undefined when empty)"),
    Guarded<1, F_DsPriorityWrite>("ds_priority_write", "priority -> string",
        "the priority queue written as text, for ds_priority_read"),
    Guarded<2, F_DsPriorityRead>("ds_priority_read", "priority, text, [legacy] -> none",
        "fills the priority queue from text ds_priority_write made"),
};

}  // namespace

// Stores the pointer and copies nothing, so the services object has to outlive its use by the
// secure functions. Until this is called, or after a call with null, those functions print a
// console line and do no saving or loading.
void Ds_SetSecureServices(const DsSecureServices* services) { g_secure = services; }

// Registers the rows above and then the grid functions, which keep their own table elsewhere; a
// new grid function therefore does not belong in DS_ROWS.
void Ds_RegisterBuiltins() {
    RegisterBuiltins(DS_ROWS);
    DsGrid_RegisterBuiltins();
}
