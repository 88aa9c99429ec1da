/*
 * Keeps values in contiguous, growable RValue blocks behind three structures, and offers
 * handle-based entry points to the stack. Inserting grows a full block, calls DsProxy_EnsureFor
 * for what comes in, then stores a copy; popping and dequeuing hand the value over and reset its
 * slot, so that it keeps one owner. The stack works at the end of its block, the queue advances
 * m_head towards m_end and later shifts back to zero, and the priority queue holds two parallel
 * arrays sharing one position. Clear ends by releasing the proxy, and Assign copies whole
 * capacities, not just live values.
 */
#include "runner/library/ds/Ds_Queues.h"

#include <algorithm>
#include <cstring>

#include "runner/runtime/errors/Error.h"
#include "runner/runtime/values/RValue_Convert.h"

namespace {
// Handles slots from up to, but not including, to. Each is refilled with a plain undefined or 0,
// so releasing the same slot again finds nothing owned. An empty range, as with a null block of
// capacity 0, touches nothing.
void ReleaseRange(RValue* values, int32_t from, int32_t to, bool makeUndefined) {
    for (int32_t i = from; i < to; ++i) {
        RValue_Free(&values[i]);
        values[i] = makeUndefined ? RValue_MakeUndefined() : RValue_MakeReal(0);
    }
}

// Makes dst (capacity dstCapacity) a copy of src's storage; answers the new block.
RValue* CopyStorage(DS_GCProxy* proxy, RValue* dst, int32_t dstCapacity, const RValue* src, int32_t srcCapacity) {
    // Slots beyond the source's capacity are released before the resize drops them: going from 32
    // to 16 frees slots 16 to 31 here, while going from 16 to 32 frees none.
    for (int32_t i = srcCapacity; i < dstCapacity; ++i) RValue_Free(&dst[i]);
    dst = Ds_GrowValues(dst, dstCapacity, srcCapacity);
    // Slots below kept existed before the resize and are stored over as Occupied; the rest are
    // new. From 16 to 32, slots 0 to 15 are Occupied and 16 to 31 Fresh.
    const int32_t kept = std::min(dstCapacity, srcCapacity);
    for (int32_t i = 0; i < srcCapacity; ++i)
        Ds_StoreCopy(proxy, &dst[i], &src[i], i < kept ? DsSlot::Occupied : DsSlot::Fresh);
    return dst;
}
}  // namespace

// ---- stack ----

CDS_Stack::~CDS_Stack() { Clear(); }

void CDS_Stack::Push(const RValue* value) {
    if (m_count >= m_capacity) {
        m_values = Ds_GrowValues(m_values, m_capacity, m_count + 16);
        m_capacity = m_count + 16;
    }
    DsProxy_EnsureFor(m_proxy, DS_KIND_STACK, this, value);
    // Fresh fits because slots at or above m_count own nothing: Pop moves its value out before
    // leaving a slot there.
    Ds_StoreCopy(m_proxy, &m_values[m_count], value, DsSlot::Fresh);
    ++m_count;
}

bool CDS_Stack::Pop(RValue* out) {
    if (m_count == 0) return false;
    --m_count;
    *out = m_values[m_count];
    // The value now belongs to out, so the slot is overwritten without RValue_Free, which would
    // release what was just handed over. Whatever out held on entry is not released either, so it
    // must own nothing.
    m_values[m_count] = RValue_MakeUndefined();
    return true;
}

void CDS_Stack::Clear() {
    ReleaseRange(m_values, 0, m_count, false);
    Ds_FreeValues(m_values);
    m_values = nullptr;
    m_count = 0;
    m_capacity = 0;
    DsProxy_Release(m_proxy);
}

void CDS_Stack::Assign(const CDS_Stack* source) {
    if (source == nullptr || source == this) return;
    DsProxy_EnsureLike(m_proxy, DS_KIND_STACK, this, source->m_proxy);
    // Slots above the count hold nothing of their own (pops move values out).
    for (int32_t i = m_count; i < m_capacity; ++i) m_values[i] = RValue_MakeReal(0);
    m_values = CopyStorage(m_proxy, m_values, m_capacity, source->m_values, source->m_capacity);
    m_capacity = source->m_capacity;
    m_count = source->m_count;
}

// ---- queue ----

CDS_Queue::~CDS_Queue() {
    // The queue's Clear keeps the block and m_capacity for reuse, unlike the stack's, so the block
    // has to be freed separately.
    Clear();
    Ds_FreeValues(m_values);
}

void CDS_Queue::Enqueue(const RValue* value) {
    // Tested against m_end rather than Size(), since slots before m_head are not refilled until
    // Dequeue compacts.
    if (m_end >= m_capacity) {
        m_values = Ds_GrowValues(m_values, m_capacity, m_end + 16);
        m_capacity = m_end + 16;
    }
    DsProxy_EnsureFor(m_proxy, DS_KIND_QUEUE, this, value);
    Ds_StoreCopy(m_proxy, &m_values[m_end], value, DsSlot::Occupied);
    ++m_end;
}

bool CDS_Queue::Dequeue(RValue* out) {
    if (m_head == m_end) return false;
    const int32_t taken = m_head++;
    *out = m_values[taken];
    m_values[taken] = RValue_MakeReal(0);
    // With m_end 40, taking the value at 20 makes m_head 21, which is above both 16 and 20. The 19
    // remaining values move from 21..39 to 0..18, and m_end becomes 19.
    if (m_head > 16 && m_head > m_end / 2) {
        const int32_t size = m_end - m_head;
        for (int32_t i = 0; i < size; ++i) {
            // The target slots were dequeued earlier and hold 0, so nothing is lost by overwriting
            // them. As m_head is at least size here, source and target ranges cannot overlap.
            m_values[i] = m_values[m_head + i];
            m_values[m_head + i] = RValue_MakeReal(0);
        }
        m_end = size;
        m_head = 0;
    }
    return true;
}

void CDS_Queue::Clear() {
    m_end = 0;
    m_head = 0;
    ReleaseRange(m_values, 0, m_capacity, true);
    DsProxy_Release(m_proxy);
}

void CDS_Queue::Assign(const CDS_Queue* source) {
    if (source == nullptr || source == this) return;
    DsProxy_EnsureLike(m_proxy, DS_KIND_QUEUE, this, source->m_proxy);
    // The block is copied slot for slot, including those before the head, so the source's m_head
    // and m_end stay valid for the copy.
    m_values = CopyStorage(m_proxy, m_values, m_capacity, source->m_values, source->m_capacity);
    m_capacity = source->m_capacity;
    m_end = source->m_end;
    m_head = source->m_head;
}

// ---- priority queue ----

CDS_Priority::~CDS_Priority() { Clear(); }

void CDS_Priority::Add(const RValue* value, const RValue* priority) {
    if (m_count >= m_valueCapacity) {
        // Both arrays grow to the same size together, so that one position is valid in each and
        // the single capacity test above is enough.
        const int32_t grown = m_count + 16;
        m_values = Ds_GrowValues(m_values, m_valueCapacity, grown);
        m_priorities = Ds_GrowValues(m_priorities, m_priorityCapacity, grown);
        m_valueCapacity = m_priorityCapacity = grown;
    }
    DsProxy_EnsureFor(m_proxy, DS_KIND_PRIORITY, this, value, priority);
    Ds_StoreCopy(m_proxy, &m_values[m_count], value, DsSlot::Occupied);
    Ds_StoreCopy(m_proxy, &m_priorities[m_count], priority, DsSlot::Occupied);
    ++m_count;
}

// Equal values may be stored more than once; the scan answers the lowest position, so changing,
// finding or deleting by value affects only that entry.
int32_t CDS_Priority::FirstEqual(const RValue* value) const {
    for (int32_t i = 0; i < m_count; ++i)
        if (Ds_Equal(&m_values[i], value)) return i;
    return -1;
}

void CDS_Priority::ChangePriority(const RValue* value, const RValue* priority) {
    const int32_t i = FirstEqual(value);
    if (i < 0) return;
    DsProxy_EnsureFor(m_proxy, DS_KIND_PRIORITY, this, value, priority);
    Ds_StoreCopy(m_proxy, &m_priorities[i], priority, DsSlot::Occupied);
}

const RValue* CDS_Priority::FindPriority(const RValue* value) const {
    const int32_t i = FirstEqual(value);
    // Points into the live array: a later Add may move the block and a removal may refill the
    // slot, so the pointer should not be kept across changes.
    return i >= 0 ? &m_priorities[i] : nullptr;
}

// Fills the hole with the last entry instead of shifting, so order is not kept. With A, B, C at
// priorities 1, 5, 5, removing A leaves C, B, and C now wins the tie. The position must be below
// m_count.
void CDS_Priority::RemoveAt(int32_t position) {
    RValue_Free(&m_values[position]);
    RValue_Free(&m_priorities[position]);
    const int32_t last = m_count - 1;
    m_values[position] = m_values[last];
    m_priorities[position] = m_priorities[last];
    m_values[last] = RValue_MakeReal(0);
    m_priorities[last] = RValue_MakeReal(0);
    --m_count;
}

void CDS_Priority::DeleteValue(const RValue* value) {
    const int32_t i = FirstEqual(value);
    if (i >= 0) RemoveAt(i);
}

int32_t CDS_Priority::Choose(int direction) const {
    if (m_count == 0) return -1;
    int32_t candidate = 0;
    for (int32_t i = 1; i < m_count; ++i) {
        // Strict comparisons leave the earlier candidate in place on a tie.
        const int order = Ds_Compare(&m_priorities[i], &m_priorities[candidate]);
        if (direction < 0 ? order < 0 : order > 0) candidate = i;
    }
    return candidate;
}

const RValue* CDS_Priority::FindMin() const {
    const int32_t i = Choose(-1);
    return i >= 0 ? &m_values[i] : nullptr;
}

const RValue* CDS_Priority::FindMax() const {
    const int32_t i = Choose(1);
    return i >= 0 ? &m_values[i] : nullptr;
}

void CDS_Priority::DeleteChosen(RValue* out, int direction) {
    *out = RValue_MakeReal(0);
    const int32_t i = Choose(direction);
    if (i < 0) return;
    // The copy must be taken first, because RemoveAt frees the stored value.
    RValue_InitCopy(out, &m_values[i]);
    RemoveAt(i);
}

void CDS_Priority::Clear() {
    ReleaseRange(m_values, 0, m_valueCapacity, false);
    ReleaseRange(m_priorities, 0, m_priorityCapacity, false);
    Ds_FreeValues(m_values);
    Ds_FreeValues(m_priorities);
    m_values = m_priorities = nullptr;
    m_valueCapacity = m_priorityCapacity = 0;
    m_count = 0;
    DsProxy_Release(m_proxy);
}

void CDS_Priority::Assign(const CDS_Priority* source) {
    if (source == nullptr || source == this) return;
    DsProxy_EnsureLike(m_proxy, DS_KIND_PRIORITY, this, source->m_proxy);
    m_values = CopyStorage(m_proxy, m_values, m_valueCapacity, source->m_values, source->m_valueCapacity);
    m_priorities = CopyStorage(m_proxy, m_priorities, m_priorityCapacity, source->m_priorities, source->m_priorityCapacity);
    m_valueCapacity = source->m_valueCapacity;
    m_priorityCapacity = source->m_priorityCapacity;
    m_count = source->m_count;
}

// ---- tables and direct entries ----

int32_t DsStack_Create() { return DsStack_Table().Claim(new CDS_Stack()); }

void DsStack_PushDirect(int32_t argc, RValue** args) {
    CDS_Stack* stack = argc >= 2 && args != nullptr ? DsStack_Table().Get(RValue_ToInt32(args[0])) : nullptr;
    if (stack == nullptr) {
        Error_Report("Data structure with index does not exist.");
        return;
    }
    // Pushing left to right leaves the last argument on top.
    for (int32_t i = 1; i < argc; ++i) stack->Push(args[i]);
}

RValue DsStack_PopDirect(int64_t handle) {
    // The range is checked before narrowing; otherwise 4294967296 would become 0 and reach another
    // stack.
    CDS_Stack* stack = handle >= 0 && handle <= INT32_MAX ? DsStack_Table().Get(int32_t(handle)) : nullptr;
    RValue out = RValue_MakeUndefined();
    if (stack == nullptr) {
        Error_Report("Data structure with index does not exist.");
        return out;
    }
    // The result can be ignored: on an empty stack Pop leaves out undefined, which is the answer
    // wanted.
    stack->Pop(&out);
    return out;
}

CDS_Stack** DsStack_GetTable(int32_t* count) {
    *count = DsStack_Table().used;
    return DsStack_Table().entries;
}
CDS_Queue** DsQueue_GetTable(int32_t* count) {
    *count = DsQueue_Table().used;
    return DsQueue_Table().entries;
}
CDS_Priority** DsPriority_GetTable(int32_t* count) {
    *count = DsPriority_Table().used;
    return DsPriority_Table().entries;
}
int32_t DsStack_CountLive(int32_t* highest, int32_t* used) { return DsStack_Table().CountLive(highest, used); }
int32_t DsQueue_CountLive(int32_t* highest, int32_t* used) { return DsQueue_Table().CountLive(highest, used); }
int32_t DsPriority_CountLive(int32_t* highest, int32_t* used) { return DsPriority_Table().CountLive(highest, used); }
