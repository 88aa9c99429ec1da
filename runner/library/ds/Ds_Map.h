// CDS_Map: the hash map from values to values behind the ds_map built-ins, the async_load maps,
// JSON objects and the maps native extensions fill.
//
// Iteration order is the one files written by ds_map_write and JSON text depend on: buckets in
// ascending index (key hash AND mask, the bucket count fixed at creation), and inside a bucket
// insertion order. Beside the bucket lists an index from the full key hash finds a key in constant
// time whatever the map's size, and FindNext over a walk answers in constant time for keys whose
// equal keys must share their hash, so a walk with find-first and find-next is linear.
//
// Every map routine is called with DsMutex held.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/library/ds/Ds_Core.h"

// The key hash: CRC-32 register over the bytes the key's kind picks (numbers as their real).
uint32_t DsMap_HashKey(const RValue* key);

class CDS_Map {
public:
    struct Node {
        Node* previous;
        Node* next;
        Node* sameHash;  // index chain: the next node with the same hash, in iteration order
        uint32_t hash;
        uint64_t sequence;  // insertion number, orders nodes of one bucket
        RValue key;
        RValue value;
    };

    // bucketCount <= 0 makes a map that holds nothing (every add refused).
    explicit CDS_Map(int32_t bucketCount = 256);
    ~CDS_Map();
    CDS_Map(const CDS_Map&) = delete;
    CDS_Map& operator=(const CDS_Map&) = delete;
    // Maps made and destroyed per event reuse the blocks of destroyed ones (a few per thread).
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);

    Node* Find(const RValue* key) const;
    bool Add(const RValue* key, const RValue* value);
    // Add for a caller that keeps its keys' hashes: hash must be DsMap_HashKey(key).
    bool AddHashed(const RValue* key, uint32_t hash, const RValue* value);
    // Reports "Illegal key type for ds_map" for a refused key kind, then goes on.
    void Set(const RValue* key, const RValue* value, RValue* out);
    bool Replace(const RValue* key, const RValue* value);
    void Delete(const RValue* key);
    int32_t Size() const { return m_count; }
    Node* First() const;
    Node* Last() const;
    Node* Next(const Node* node) const;
    Node* Previous(const Node* node) const;
    const RValue* FindFirst() const;
    const RValue* FindLast() const;
    const RValue* FindNext(const RValue* key) const;
    const RValue* FindPrevious(const RValue* key) const;
    // The entries in the order their keys were first added (a copy made by Assign counts its
    // source's iteration order as that order). Script walks keep the bucket order above; this is
    // for the maps whose builders promise a key order, as the async event maps do.
    std::vector<const Node*> InInsertionOrder() const;
    void Clear();
    void Assign(const CDS_Map* source);
    // Adds a string key with a string value (text set) or a real; false when the key is there.
    bool AddNamed(const char* key, double real, const char* text);

    char* WriteString() const;
    bool ReadString(const char* text);

    bool IsClearing() const { return m_clearing; }
    DS_GCProxy* Proxy() const { return m_proxy; }
    int32_t BucketCount() const { return m_mask + 1; }

    int32_t m_stamp = 0;

private:
    struct Bucket {
        Node* first;
        Node* last;
    };
    // Appends a node of copies without looking for the key.
    void Append(uint32_t hash, const RValue* key, const RValue* value);
    // Nodes come from a few slots inside the map first, so a small map (an event's async_load)
    // costs no allocation per entry; the rest are allocated one by one.
    Node* NewNode();
    void DeleteNode(Node* node);
    void Unlink(Node* node);
    void FreeNodes(bool destroyChildren);
    // The first node in iteration order that compares equal to key (a walk from the start).
    const Node* ScanEqual(const RValue* key) const;
    // The index: hash -> first node of that hash in iteration order.
    Node* IndexFind(uint32_t hash) const;
    void IndexInsert(Node* node);
    void IndexRemove(Node* node);
    void IndexGrow();
    const Node* FirstEqual(const RValue* key) const;

    Bucket* m_buckets = nullptr;
    int32_t m_mask = -1;
    int32_t m_count = 0;
    uint64_t m_sequence = 0;
    // Keys whose equal keys may have another hash (numbers, strings that read as numbers or truth
    // values, undefined and the rest).
    int32_t m_looseKeys = 0;
    std::vector<Node*> m_index;  // open addressing by hash; null empty, tombstone below
    int32_t m_indexUsed = 0;     // live + tombstones
    DS_GCProxy* m_proxy = nullptr;
    bool m_clearing = false;
    static constexpr uint32_t INLINE_NODES = 8;
    uint32_t m_inlineFree = (1u << INLINE_NODES) - 1;  // bit i: m_inline[i] is free
    Node m_inline[INLINE_NODES];

    // Loose keys as intervals of the numbers they can compare equal to, sorted by their lower
    // end, built on demand and dropped by any change of the keys or of the precision. They tell
    // FindNext when the key the index found is the only loose key that could match.
    struct LooseIndex {
        uint64_t version = UINT64_MAX;
        double precision = -1;
        bool wild = false;  // a key that may equal anything (unset, a number that is not finite)
        std::vector<double> lows;
        std::vector<double> highest;  // the largest upper end among the first i + 1 intervals
        std::vector<double> second;   // the second largest
    };
    // How many loose keys could compare equal to key: 0, 1 or 2 (two or more); -1 when unknown.
    int LooseOverlaps(const RValue* key) const;
    void BuildLooseIndex() const;
    uint64_t m_version = 0;
    mutable LooseIndex m_loose;
};

// The map for a valid handle, read under DsMutex; null otherwise.
CDS_Map* DsMap_Get(int32_t handle);
int32_t DsMap_AllocIndex();
int32_t DsMap_Claim(CDS_Map* map);
int32_t DsMap_CountLive(int32_t* highest, int32_t* used);

// A map (256 buckets) of count string keys with a string value where a text is given, else the real.
struct DsMapNamedValue {
    const char* key;
    double real;
    const char* text;
};
int32_t DsMap_CreateWith(int32_t count, const DsMapNamedValue* values);

void DsMap_AddList(int32_t map, const char* key, int32_t list);
void DsMap_ClearByIndex(int32_t map);
bool DsMap_AddString(int32_t map, const char* key, const char* text);
bool DsMap_AddReal(int32_t map, const char* key, double value);
bool DsMap_AddInt64(int32_t map, const char* key, int64_t value);
bool DsMap_AddBoolChecked(int32_t map, const char* key, bool value);
bool DsMap_AddRealChecked(int32_t map, const char* key, double value);
bool DsMap_AddValue(int32_t map, const RValue* key, const RValue* value);
