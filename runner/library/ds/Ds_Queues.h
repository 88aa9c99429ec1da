// The three array-backed structures: CDS_Stack (last in, first out), CDS_Queue (first in, first
// out, compacted lazily) and CDS_Priority (values with priorities, found by linear scans: meant
// for small queues). Main thread only; none carries child marks.
#pragma once

#include <cstdint>

#include "runner/library/ds/Ds_Core.h"

class CDS_Stack {
public:
    CDS_Stack() = default;
    virtual ~CDS_Stack();
    CDS_Stack(const CDS_Stack&) = delete;
    CDS_Stack& operator=(const CDS_Stack&) = delete;

    void Push(const RValue* value);
    // Moves the top value out to the caller; false when empty.
    bool Pop(RValue* out);
    const RValue* Top() const { return m_count > 0 ? &m_values[m_count - 1] : nullptr; }
    int32_t Size() const { return m_count; }
    void Clear();
    void Assign(const CDS_Stack* source);
    char* WriteString() const;
    bool ReadString(const char* text, bool legacy);

    DS_GCProxy* Proxy() const { return m_proxy; }
    const RValue* Values() const { return m_values; }

private:
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    RValue* m_values = nullptr;
    DS_GCProxy* m_proxy = nullptr;
};

class CDS_Queue {
public:
    CDS_Queue() = default;
    virtual ~CDS_Queue();
    CDS_Queue(const CDS_Queue&) = delete;
    CDS_Queue& operator=(const CDS_Queue&) = delete;

    void Enqueue(const RValue* value);
    // Moves the oldest value out; false when empty. Compacts once more than 16 slots and more than
    // half of the used positions lie before the head.
    bool Dequeue(RValue* out);
    const RValue* Head() const { return m_head < m_end ? &m_values[m_head] : nullptr; }
    const RValue* Tail() const { return m_head < m_end ? &m_values[m_end - 1] : nullptr; }
    int32_t Size() const { return m_end - m_head; }
    int32_t HeadIndex() const { return m_head; }
    int32_t EndIndex() const { return m_end; }
    int32_t Capacity() const { return m_capacity; }
    void Clear();
    void Assign(const CDS_Queue* source);
    char* WriteString() const;
    bool ReadString(const char* text, bool legacy);

    DS_GCProxy* Proxy() const { return m_proxy; }
    const RValue* Values() const { return m_values; }

private:
    int32_t m_end = 0;
    int32_t m_head = 0;
    int32_t m_capacity = 0;
    RValue* m_values = nullptr;
    DS_GCProxy* m_proxy = nullptr;
};

class CDS_Priority {
public:
    CDS_Priority() = default;
    virtual ~CDS_Priority();
    CDS_Priority(const CDS_Priority&) = delete;
    CDS_Priority& operator=(const CDS_Priority&) = delete;

    void Add(const RValue* value, const RValue* priority);
    void ChangePriority(const RValue* value, const RValue* priority);
    const RValue* FindPriority(const RValue* value) const;
    void DeleteValue(const RValue* value);
    // out becomes the real 0, then (when not empty) the chosen value, which is removed.
    void DeleteMin(RValue* out) { DeleteChosen(out, -1); }
    void DeleteMax(RValue* out) { DeleteChosen(out, 1); }
    const RValue* FindMin() const;
    const RValue* FindMax() const;
    int32_t Size() const { return m_count; }
    void Clear();
    void Assign(const CDS_Priority* source);
    char* WriteString() const;
    bool ReadString(const char* text, bool legacy);

    DS_GCProxy* Proxy() const { return m_proxy; }
    const RValue* Values() const { return m_values; }
    const RValue* Priorities() const { return m_priorities; }

private:
    int32_t FirstEqual(const RValue* value) const;
    // The position of the lowest (direction -1) or highest (1) priority; ties keep the lowest.
    int32_t Choose(int direction) const;
    void DeleteChosen(RValue* out, int direction);
    void RemoveAt(int32_t position);

    int32_t m_count = 0;
    int32_t m_valueCapacity = 0;
    RValue* m_values = nullptr;
    int32_t m_priorityCapacity = 0;
    RValue* m_priorities = nullptr;
    DS_GCProxy* m_proxy = nullptr;
};

int32_t DsStack_Create();
// Compiled code: args[0] is the handle, the rest are pushed in order.
void DsStack_PushDirect(int32_t argc, RValue** args);
// Compiled code: the popped value (undefined when empty or the handle is bad).
RValue DsStack_PopDirect(int64_t handle);

CDS_Stack** DsStack_GetTable(int32_t* count);
CDS_Queue** DsQueue_GetTable(int32_t* count);
CDS_Priority** DsPriority_GetTable(int32_t* count);
int32_t DsStack_CountLive(int32_t* highest, int32_t* used);
int32_t DsQueue_CountLive(int32_t* highest, int32_t* used);
int32_t DsPriority_CountLive(int32_t* highest, int32_t* used);
