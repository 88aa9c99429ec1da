/*
 * Stores a map of RValue pairs in two linked structures: bucket lists, which give the iteration
 * order, and an open-addressing index from the full key hash to a node, which answers lookups.
 * Adding, setting a new key and copying a map end in Append, which copies the pair, links it into
 * its bucket and indexes it; Unlink undoes both links before Delete frees the node. Each change of
 * the keys also raises m_version, so the interval table that FindNext and FindPrevious consult is
 * rebuilt when next needed. The handle functions at the end take DsMutex, find the map in the
 * shared table and pass the work to these methods.
 */
#include "runner/library/ds/Ds_Map.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#include <strings.h>

#include "runner/library/buffers/Hash_Digest.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/support/Support_Sanitizers.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"

namespace {
constexpr int32_t MAX_BUCKETS = 1 << 24;  // larger requests get this many: the table must fit in memory
// Marks an index slot whose entry was removed. It is recognised by address alone and never linked
// into a bucket.
CDS_Map::Node g_tombstone{};
CDS_Map::Node* const TOMBSTONE = &g_tombstone;

// The hash covers the eight bytes of the double, so numbers that compare equal with different
// bits, such as 0.0 and -0.0, get different hashes. That is why numbers count as loose keys.
uint32_t HashReal(double d) { return CRC32_Compute(&d, 8); }

// A key whose equal keys all share its hash: a string that reads as no number and no truth value.
bool IsStrictKey(const RValue* key) {
    if (RValue_Kind(key) != VALUE_STRING) return false;
    const char* text = key->pRefString != nullptr ? key->pRefString->text : nullptr;
    if (text == nullptr) return true;
    // Most keys are names: a text that starts with a letter reads as a number only as "inf",
    // "infinity" or "nan", and as a truth value only as "true" or "false", so the parses below
    // are needed for those alone.
    const unsigned char first = static_cast<unsigned char>(text[0]);
    if ((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z')) {
        // Only the first three letters are tested, so "info" counts as loose too. Calling a strict
        // key loose costs a slower FindNext but leaves its answer right; the opposite mistake
        // would make FirstEqual trust the index too early.
        const bool number = strncasecmp(text, "inf", 3) == 0 || strncasecmp(text, "nan", 3) == 0;
        return !number && strcasecmp(text, "true") != 0 && strcasecmp(text, "false") != 0;
    }
    double real;
    int64_t integer;
    bool truth;
    return !String_ParseReal(text, &real) && !String_ParseInt64(text, &integer) && !String_ParseBool(text, &truth);
}

// Consulted by Set alone; Add, AddHashed and Replace take keys of these kinds without asking. The
// last test also catches every kind numbered above VALUE_REF.
bool IsRefusedSetKey(const RValue* key) {
    const uint32_t kind = RValue_Kind(key);
    return kind == VALUE_VEC3 || kind == VALUE_VEC4 || kind == VALUE_VEC44 || kind == VALUE_ACCESSOR ||
           kind == VALUE_NULL || kind == VALUE_ITERATOR || kind > VALUE_REF;
}

// Keeps the proxy rooted while collected values are assigned into the map. It writes *pushed only
// when it pushes, so the caller must start it at 0 and hand it to GC_PopTempRoots afterwards.
void HoldIfCollected(DS_GCProxy* proxy, const RValue* a, const RValue* b, int32_t* pushed) {
    if (Ds_IsCollectedKind(a->kind) || Ds_IsCollectedKind(b->kind)) {
        GC_PushTempRoot(proxy);
        *pushed = 1;
    }
}
}  // namespace

// Keys that Find should treat as one must hash alike here, since Find compares only nodes of the
// same hash. A node keeps its hash for life, and the hash also picks the bucket, so changing this
// function changes the iteration order.
uint32_t DsMap_HashKey(const RValue* key) {
    switch (RValue_Kind(key)) {
        case VALUE_REAL:
            return HashReal(key->val);
        case VALUE_STRING:
            return CRC32_ComputeString(key->pRefString != nullptr ? key->pRefString->text : nullptr);
        case VALUE_ARRAY:
        case VALUE_PTR:
        case VALUE_VEC3:
        case VALUE_OBJECT:
        case VALUE_VEC4:
        case VALUE_VEC44:
        case VALUE_ACCESSOR:
            // These kinds hash the eight raw bytes of their payload, not the contents it may refer
            // to.
            return CRC32_Compute(&key->v64, 8);
        case VALUE_UNDEFINED:
        case VALUE_UNSET:
            return 0;
        default:
            // The remaining kinds hash as their real value, so an int32 5 and a real 5.0 land on
            // the same hash and can find each other.
            return HashReal(RValue_ToReal(key));
    }
}

namespace {
// Blocks of destroyed maps kept for the next maps: a map made per event (an async_load map) then
// costs no allocation, and its bucket array no clearing. Per thread, so no lock; any thread may
// release a block another made. Address checking builds keep nothing, so a use after destroy
// still shows.
#if defined(QN_ADDRESS_SANITIZER)
constexpr size_t KEPT_BLOCKS = 0;
#else
constexpr size_t KEPT_BLOCKS = 8;
#endif
struct KeptBlocks {
    // The extra element keeps the array legal when KEPT_BLOCKS is 0; Keep never fills it.
    void* blocks[KEPT_BLOCKS + 1] = {};
    size_t count = 0;
    bool array = false;
    bool closed = false;  // the thread is ending: maps destroyed from now on free their blocks
    explicit KeptBlocks(bool isArray) : array(isArray) {}
    ~KeptBlocks() {
        // An if, not a conditional expression: clang 14 calls both deletes of `c ? a : b` here.
        for (size_t i = 0; i < count; ++i) {
            if (array)
                ::operator delete[](blocks[i]);
            else
                ::operator delete(blocks[i]);
        }
        count = 0;
        closed = true;
    }
    void* Take() { return count > 0 ? blocks[--count] : nullptr; }
    bool Keep(void* p) {
        // A refusal leaves the block with the caller, which must then free it itself.
        if (closed || count >= KEPT_BLOCKS) return false;
        blocks[count++] = p;
        return true;
    }
};
constexpr int32_t KEPT_BUCKET_COUNT = 256;
thread_local KeptBlocks g_keptBuckets(true);  // empty arrays of KEPT_BUCKET_COUNT buckets
thread_local KeptBlocks g_keptMaps(false);    // raw blocks of sizeof(CDS_Map)
}  // namespace

void* CDS_Map::operator new(size_t size) {
    // Only blocks of exactly this size are interchangeable, so an object of another size, such as
    // one of a derived class, goes to the global allocator. The constructor still runs on a reused
    // block, so its old contents do not matter.
    if (size == sizeof(CDS_Map))
        if (void* p = g_keptMaps.Take()) return p;
    return ::operator new(size);
}

void CDS_Map::operator delete(void* p, size_t size) {
    if (p == nullptr) return;
    if (size == sizeof(CDS_Map) && g_keptMaps.Keep(p)) return;
    ::operator delete(p);
}

CDS_Map::CDS_Map(int32_t bucketCount) {
    // Leaves m_buckets null and m_mask at -1, so every loop up to m_mask runs zero times and the
    // adds see the null array and refuse.
    if (bucketCount <= 0) return;
    bucketCount = std::min(bucketCount, MAX_BUCKETS);
    m_mask = bucketCount - 1;
    if (bucketCount == KEPT_BUCKET_COUNT)
        if (void* kept = g_keptBuckets.Take()) {
            // A kept array came from an emptied map, so all its buckets are already null and can
            // be used without clearing.
            m_buckets = static_cast<Bucket*>(kept);
            return;
        }
    // The trailing parentheses zero the buckets; First, Last and Append rely on null for an empty
    // one.
    m_buckets = new Bucket[size_t(bucketCount)]();
}

CDS_Map::~CDS_Map() {
    Clear();
    // Only an emptied array is kept: every bucket of an empty map is null again.
    static_assert(std::is_trivially_destructible_v<Bucket>);
    // A map without buckets has m_mask + 1 equal to 0, so it goes to delete[] with a null pointer,
    // which does nothing. The count is tested because Clear returns early while a clear is already
    // running.
    if (m_mask + 1 != KEPT_BUCKET_COUNT || m_count != 0 || !g_keptBuckets.Keep(m_buckets)) delete[] m_buckets;
    DsProxy_Release(m_proxy);
}

// ---- the index ----

namespace {
// The multiplier is odd, so different hashes stay different modulo 2^32 before the mask cuts them
// down. The mask must be a power of two minus one, which the sizes chosen in IndexGrow ensure.
size_t IndexSlot(uint32_t hash, size_t mask) { return size_t(hash * 0x9E3779B1u) & mask; }
}  // namespace

CDS_Map::Node* CDS_Map::IndexFind(uint32_t hash) const {
    if (m_index.empty()) return nullptr;
    const size_t mask = m_index.size() - 1;
    // The probe ends because IndexInsert keeps at least half of the slots null, tombstones counted
    // as used.
    for (size_t i = IndexSlot(hash, mask);; i = (i + 1) & mask) {
        Node* entry = m_index[i];
        if (entry == nullptr) return nullptr;
        // The tombstone's own hash field is 0, which is also the real hash of an undefined key, so
        // the address has to be checked as well.
        if (entry != TOMBSTONE && entry->hash == hash) return entry;
    }
}

// Rebuilds the index without its tombstones, so it may keep its size. With 8 heads in 16 slots the
// size becomes 32; with 3 heads and 5 tombstones it stays 16 and only the tombstones go.
void CDS_Map::IndexGrow() {
    size_t live = 0;
    for (Node* entry : m_index)
        if (entry != nullptr && entry != TOMBSTONE) ++live;
    size_t size = 16;
    while (size < live * 4) size *= 2;
    std::vector<Node*> old;
    old.swap(m_index);
    m_index.assign(size, nullptr);
    m_indexUsed = 0;
    const size_t mask = size - 1;
    for (Node* entry : old) {
        if (entry == nullptr || entry == TOMBSTONE) continue;
        size_t i = IndexSlot(entry->hash, mask);
        while (m_index[i] != nullptr) i = (i + 1) & mask;
        // Only the head of each same-hash chain has a slot; the others follow through sameHash,
        // which the move leaves untouched.
        m_index[i] = entry;
        ++m_indexUsed;
    }
}

void CDS_Map::IndexInsert(Node* node) {
    node->sameHash = nullptr;
    // Grows before the table would be more than half used: with 16 slots the ninth use triggers
    // it, since 9 * 2 is above 16. An empty index also takes this path and gets its first 16
    // slots.
    if (size_t(m_indexUsed + 1) * 2 > m_index.size()) IndexGrow();
    const size_t mask = m_index.size() - 1;
    size_t free = SIZE_MAX;
    for (size_t i = IndexSlot(node->hash, mask);; i = (i + 1) & mask) {
        Node* entry = m_index[i];
        if (entry == nullptr) {
            if (free == SIZE_MAX) {
                free = i;
                // Only a slot that was null raises the count; a reused tombstone was counted
                // already.
                ++m_indexUsed;
            }
            m_index[free] = node;
            return;
        }
        if (entry == TOMBSTONE) {
            // The first tombstone is remembered but the probe goes on, because a chain of the same
            // hash may sit further along. Stopping here could give one hash two heads, and lookups
            // would see only the nearer one.
            if (free == SIZE_MAX) free = i;
            continue;
        }
        if (entry->hash == node->hash) {
            // New nodes come last in their bucket, so last in their chain too.
            while (entry->sameHash != nullptr) entry = entry->sameHash;
            entry->sameHash = node;
            return;
        }
    }
}

void CDS_Map::IndexRemove(Node* node) {
    const size_t mask = m_index.size() - 1;
    for (size_t i = IndexSlot(node->hash, mask);; i = (i + 1) & mask) {
        Node* entry = m_index[i];
        if (entry == nullptr) return;
        if (entry == TOMBSTONE || entry->hash != node->hash) continue;
        if (entry == node) {
            // The next node of the chain takes over the slot. Without one a tombstone is left,
            // since a null would cut off entries that had probed past this slot; m_indexUsed keeps
            // counting it until the next rebuild.
            m_index[i] = node->sameHash != nullptr ? node->sameHash : TOMBSTONE;
            return;
        }
        while (entry->sameHash != nullptr && entry->sameHash != node) entry = entry->sameHash;
        if (entry->sameHash == node) entry->sameHash = node->sameHash;
        return;
    }
}

// ---- lookups ----

CDS_Map::Node* CDS_Map::Find(const RValue* key) const {
    // Find sees only keys with the same hash. A key that compares equal but hashes differently is
    // a separate entry here, and only FirstEqual takes it into account.
    if (m_count == 0) return nullptr;
    const uint32_t hash = DsMap_HashKey(key);
    for (Node* node = IndexFind(hash); node != nullptr; node = node->sameHash)
        if (Ds_Compare(&node->key, key) == 0) return node;
    return nullptr;
}

const CDS_Map::Node* CDS_Map::ScanEqual(const RValue* key) const {
    for (const Node* node = First(); node != nullptr; node = Next(node))
        if (Ds_Compare(key, &node->key) == 0) return node;
    return nullptr;
}

// The first key in iteration order that compares equal to key. Keys that compare equal to a strict
// key share its hash, so the index answers; so it does when the map holds no loose key other than
// the one found. Otherwise only a walk from the start knows.
const CDS_Map::Node* CDS_Map::FirstEqual(const RValue* key) const {
    if (m_count == 0) return nullptr;
    const Node* found = nullptr;
    // An unset key hashes to 0 but may compare equal to keys of other hashes, so the index is not
    // asked and the walk decides.
    if (RValue_Kind(key) != VALUE_UNSET) {
        const uint32_t hash = DsMap_HashKey(key);
        for (const Node* node = IndexFind(hash); node != nullptr && found == nullptr; node = node->sameHash)
            if (Ds_Compare(key, &node->key) == 0) found = node;
    }
    if (IsStrictKey(key)) return found;
    if (m_looseKeys <= 1 && found != nullptr) return found;  // the one loose key is the match
    // The count covers keys that might match, not keys that do. With 0 there is no match, and with
    // 1 a key already found is the only candidate; 2, -1 or a lone candidate the index missed all
    // need the walk.
    const int overlaps = LooseOverlaps(key);
    if (overlaps == 0) return nullptr;
    if (overlaps == 1 && found != nullptr) return found;
    return ScanEqual(key);
}

namespace {
// The numbers a loose key can compare equal to, as one interval; false when it cannot be told
// (kinds that compare by identity or not at all, unset, values that are not finite).
bool LooseInterval(const RValue* key, double precision, double* low, double* high) {
    double a, b;
    switch (RValue_Kind(key)) {
        case VALUE_REAL:
        case VALUE_BOOL:
            a = b = key->val;
            break;
        case VALUE_INT32:
        case VALUE_REF:
            a = b = key->v32;
            break;
        case VALUE_INT64:
            a = b = double(key->v64);
            break;
        case VALUE_STRING: {
            const char* text = key->pRefString != nullptr ? key->pRefString->text : nullptr;
            double real;
            int64_t integer;
            bool truth;
            bool any = false;
            // Starts as an inside-out interval, so the first reading sets both ends and later ones
            // widen it. The result covers every way the text can be read.
            a = HUGE_VAL;
            b = -HUGE_VAL;
            if (String_ParseReal(text, &real)) a = std::min(a, real), b = std::max(b, real), any = true;
            if (String_ParseInt64(text, &integer)) {
                // int32 comparisons wrap the parsed number: only a number inside int32 is known.
                if (integer < INT32_MIN || integer > INT32_MAX) return false;
                a = std::min(a, double(integer)), b = std::max(b, double(integer)), any = true;
            }
            if (String_ParseBool(text, &truth)) a = std::min(a, 0.0), b = std::max(b, 1.0), any = true;
            if (!any) return false;
            break;
        }
        default:
            return false;
    }
    if (!std::isfinite(a) || !std::isfinite(b)) return false;
    // The precision, plus room for single-precision comparisons with int32 values; a bool is
    // truncated when it meets an integer or a truth value, so it reaches one further.
    const double truncation = RValue_Kind(key) == VALUE_BOOL ? 1 : 0;
    *low = a - (std::fabs(a) * 1e-6 + truncation + precision);
    *high = b + (std::fabs(b) * 1e-6 + truncation + precision);
    // With a precision of 0.001 the real 5 gives 4.998995 to 5.001005, because 5 * 1e-6 adds
    // 0.000005. A bool 1 gives -0.001001 to 2.001001. Too wide an interval only causes extra
    // walks, while too narrow a one could hide a match.
    return true;
}
}  // namespace

// Sorts the intervals by lower end and keeps, for each prefix, the two largest upper ends. For
// 1..2, 1.5..9 and 3..4 the lows are 1, 1.5, 3, the highest ends 2, 9, 9 and the second ones
// -infinity, 2, 4.
void CDS_Map::BuildLooseIndex() const {
    m_loose.version = m_version;
    m_loose.precision = Ds_GetPrecision();
    m_loose.wild = false;
    std::vector<std::pair<double, double>> intervals;
    for (const Node* node = First(); node != nullptr; node = Next(node)) {
        if (IsStrictKey(&node->key)) continue;
        double low, high;
        if (!LooseInterval(&node->key, m_loose.precision, &low, &high)) {
            // Other kinds compare equal to numbers and texts only when unset.
            const uint32_t kind = RValue_Kind(&node->key);
            if (kind == VALUE_UNSET || kind == VALUE_STRING || kind == VALUE_REAL || kind == VALUE_BOOL ||
                kind == VALUE_INT32 || kind == VALUE_REF || kind == VALUE_INT64)
                m_loose.wild = true;
            continue;
        }
        intervals.emplace_back(low, high);
    }
    std::sort(intervals.begin(), intervals.end());
    m_loose.lows.resize(intervals.size());
    m_loose.highest.resize(intervals.size());
    m_loose.second.resize(intervals.size());
    double first = -HUGE_VAL, second = -HUGE_VAL;
    for (size_t i = 0; i < intervals.size(); ++i) {
        const double high = intervals[i].second;
        if (high > first) {
            second = first;
            first = high;
        } else if (high > second) {
            // An end equal to the largest one lands here too, so two intervals ending at 9 give 9
            // and 9 and are counted as two.
            second = high;
        }
        m_loose.lows[i] = intervals[i].first;
        m_loose.highest[i] = first;
        m_loose.second[i] = second;
    }
}

int CDS_Map::LooseOverlaps(const RValue* key) const {
    double low, high;
    if (!LooseInterval(key, Ds_GetPrecision(), &low, &high)) return -1;
    // This const lookup rewrites m_loose, so even readers need DsMutex. A walk over an unchanged
    // map builds the table once; a key change or a new precision makes the next call build it
    // again.
    if (m_loose.version != m_version || m_loose.precision != Ds_GetPrecision()) BuildLooseIndex();
    if (m_loose.wild) return -1;
    // Intervals starting at or below high; they overlap when they end at or above low.
    const size_t count = size_t(std::upper_bound(m_loose.lows.begin(), m_loose.lows.end(), high) - m_loose.lows.begin());
    // Taking the example in BuildLooseIndex, a key spanning 5..6 has all three intervals starting
    // at or below 6. The largest end 9 reaches 5 but the second, 4, does not, so the answer is 1.
    if (count == 0 || m_loose.highest[count - 1] < low) return 0;
    return m_loose.second[count - 1] < low ? 1 : 2;
}

CDS_Map::Node* CDS_Map::First() const {
    for (int32_t b = 0; b <= m_mask; ++b)
        if (m_buckets[b].first != nullptr) return m_buckets[b].first;
    return nullptr;
}

std::vector<const CDS_Map::Node*> CDS_Map::InInsertionOrder() const {
    std::vector<const Node*> nodes;
    nodes.reserve(size_t(m_count));
    for (const Node* node = First(); node != nullptr; node = Next(node)) nodes.push_back(node);
    // Sequence numbers are unique within a map, so the order is fully determined. Deletions only
    // leave gaps.
    std::sort(nodes.begin(), nodes.end(), [](const Node* a, const Node* b) { return a->sequence < b->sequence; });
    return nodes;
}

CDS_Map::Node* CDS_Map::Last() const {
    for (int32_t b = m_mask; b >= 0; --b)
        if (m_buckets[b].last != nullptr) return m_buckets[b].last;
    return nullptr;
}

CDS_Map::Node* CDS_Map::Next(const Node* node) const {
    if (node->next != nullptr) return node->next;
    // The bucket is worked out from the stored hash, so the node must still be linked into this
    // map for the answer to mean anything.
    for (int32_t b = int32_t(node->hash & uint32_t(m_mask)) + 1; b <= m_mask; ++b)
        if (m_buckets[b].first != nullptr) return m_buckets[b].first;
    return nullptr;
}

CDS_Map::Node* CDS_Map::Previous(const Node* node) const {
    if (node->previous != nullptr) return node->previous;
    for (int32_t b = int32_t(node->hash & uint32_t(m_mask)) - 1; b >= 0; --b)
        if (m_buckets[b].last != nullptr) return m_buckets[b].last;
    return nullptr;
}

const RValue* CDS_Map::FindFirst() const {
    const Node* node = First();
    return node != nullptr ? &node->key : nullptr;
}

const RValue* CDS_Map::FindLast() const {
    const Node* node = Last();
    return node != nullptr ? &node->key : nullptr;
}

const RValue* CDS_Map::FindNext(const RValue* key) const {
    // An absent key gives null, just as the last key does, so the result alone does not tell the
    // two apart.
    const Node* match = FirstEqual(key);
    const Node* next = match != nullptr ? Next(match) : nullptr;
    return next != nullptr ? &next->key : nullptr;
}

const RValue* CDS_Map::FindPrevious(const RValue* key) const {
    const Node* match = FirstEqual(key);
    const Node* previous = match != nullptr ? Previous(match) : nullptr;
    return previous != nullptr ? &previous->key : nullptr;
}

// ---- changes ----

CDS_Map::Node* CDS_Map::NewNode() {
    if (m_inlineFree == 0) return new Node{};
    // Takes the lowest free slot: with free bits 11111000 slots 0 to 2 are in use and slot 3 is
    // next. Once all eight are taken the mask is 0 and nodes come from the heap.
    const int slot = std::countr_zero(m_inlineFree);
    m_inlineFree &= ~(1u << slot);
    m_inline[slot] = Node{};
    return &m_inline[slot];
}

void CDS_Map::DeleteNode(Node* node) {
    // Compares addresses as integers, since ordering pointers from unrelated allocations has no
    // defined result. Inline nodes must never reach delete, as they are part of the map's own
    // block.
    const auto at = reinterpret_cast<uintptr_t>(node), first = reinterpret_cast<uintptr_t>(m_inline);
    if (at >= first && at < first + sizeof m_inline) {
        m_inlineFree |= 1u << uint32_t(node - m_inline);
        return;
    }
    delete node;
}

// The caller must have made sure that the key is absent, that m_buckets is not null and that hash
// is the key's hash. A second node for an equal key would stay hidden behind the first in Find.
void CDS_Map::Append(uint32_t hash, const RValue* key, const RValue* value) {
    Node* node = NewNode();
    node->hash = hash;
    node->sequence = m_sequence++;
    {
        // The node is not linked into the map yet, so the proxy is held as a temporary root while
        // the two values are copied.
        GCTempRootScope holder(m_proxy);
        RValue_InitCopy(&node->key, key);
        RValue_InitCopy(&node->value, value);
    }
    // With 256 buckets the low eight bits choose: hash 0x1234ABCD goes to bucket 0xCD, which is
    // 205.
    Bucket& bucket = m_buckets[hash & uint32_t(m_mask)];
    node->previous = bucket.last;
    if (bucket.last != nullptr)
        bucket.last->next = node;
    else
        bucket.first = node;
    bucket.last = node;
    ++m_count;
    ++m_version;
    if (!IsStrictKey(key)) ++m_looseKeys;
    IndexInsert(node);
}

bool CDS_Map::Add(const RValue* key, const RValue* value) {
    // One hash serves the look-up and the new node.
    return m_buckets != nullptr && AddHashed(key, DsMap_HashKey(key), value);
}

bool CDS_Map::AddHashed(const RValue* key, uint32_t hash, const RValue* value) {
    if (m_buckets == nullptr) return false;
    if (m_count != 0)
        for (Node* node = IndexFind(hash); node != nullptr; node = node->sameHash)
            if (Ds_Compare(&node->key, key) == 0) return false;
    DsProxy_EnsureFor(m_proxy, DS_KIND_MAP, this, key, value);
    Append(hash, key, value);
    return true;
}

void CDS_Map::Set(const RValue* key, const RValue* value, RValue* out) {
    if (IsRefusedSetKey(key)) Error_Report("Illegal key type for ds_map");
    DsProxy_EnsureFor(m_proxy, DS_KIND_MAP, this, key, value);
    Node* node = Find(key);
    if (node != nullptr) {
        // Out receives the value from before the change here, but the new value when the key is
        // added below.
        if (out != nullptr) RValue_InitCopy(out, &node->value);
        int32_t pushed = 0;
        HoldIfCollected(m_proxy, key, value, &pushed);
        // The stored key is replaced as well, and an equal key may differ in kind, so its share in
        // m_looseKeys is taken off before the assignment and counted anew after it. The node keeps
        // its hash and place, since Find matched on that same hash.
        m_looseKeys -= IsStrictKey(&node->key) ? 0 : 1;
        RValue_Assign(&node->key, key);
        RValue_Assign(&node->value, value);
        m_looseKeys += IsStrictKey(&node->key) ? 0 : 1;
        ++m_version;
        GC_PopTempRoots(pushed);
        return;
    }
    if (out != nullptr) RValue_InitCopy(out, value);
    if (m_buckets != nullptr) Append(DsMap_HashKey(key), key, value);
}

bool CDS_Map::Replace(const RValue* key, const RValue* value) {
    Node* node = Find(key);
    if (node == nullptr) {
        Add(key, value);
        return false;
    }
    // Only the value changes, so the key takes no part in the proxy call and m_version stays as it
    // is: the interval table depends on keys alone.
    DsProxy_EnsureFor(m_proxy, DS_KIND_MAP, this, value);
    int32_t pushed = 0;
    HoldIfCollected(m_proxy, value, value, &pushed);
    RValue_Assign(&node->value, value);
    GC_PopTempRoots(pushed);
    return true;
}

void CDS_Map::Unlink(Node* node) {
    Bucket& bucket = m_buckets[node->hash & uint32_t(m_mask)];
    if (node->previous != nullptr)
        node->previous->next = node->next;
    else
        bucket.first = node->next;
    if (node->next != nullptr)
        node->next->previous = node->previous;
    else
        bucket.last = node->previous;
    // Needs the node's hash and sameHash, and the loose count below reads the key's text, so
    // Unlink has to run before anything in the node is freed.
    IndexRemove(node);
    if (!IsStrictKey(&node->key)) --m_looseKeys;
    --m_count;
    ++m_version;
}

void CDS_Map::Delete(const RValue* key) {
    // The key may be a pointer into the node itself, as FindFirst returns, so it must not be read
    // once the node's key is freed.
    Node* node = Find(key);
    if (node == nullptr) return;
    Unlink(node);
    RValue_Free(&node->key);
    RValue_Free(&node->value);
    DeleteNode(node);
}

void CDS_Map::FreeNodes(bool destroyChildren) {
    // A small map is freed from its index rather than by a walk over every bucket; its nodes are
    // put in iteration order first (bucket, then insertion inside a bucket), so children are
    // destroyed in the same order either way.
    constexpr int32_t SMALL = 16;
    if (m_count <= SMALL && !m_index.empty()) {
        Node* nodes[SMALL];
        int32_t n = 0;
        for (Node* entry : m_index) {
            if (entry == nullptr || entry == TOMBSTONE) continue;
            for (Node* node = entry; node != nullptr && n < SMALL; node = node->sameHash) nodes[n++] = node;
        }
        // A mismatch in the count means that the gathered list is not the whole map; the full walk
        // below then does the work, with nothing freed so far.
        if (n == m_count) {
            const uint32_t mask = uint32_t(m_mask);
            std::sort(nodes, nodes + n, [mask](const Node* a, const Node* b) {
                const uint32_t ba = a->hash & mask, bb = b->hash & mask;
                return ba != bb ? ba < bb : a->sequence < b->sequence;
            });
            for (int32_t i = 0; i < n; ++i) m_buckets[nodes[i]->hash & mask] = Bucket{nullptr, nullptr};
            for (int32_t i = 0; i < n; ++i) {
                Node* node = nodes[i];
                if (destroyChildren) Ds_DestroyMarkedChild(&node->value);
                RValue_Free(&node->key);
                RValue_Free(&node->value);
                DeleteNode(node);
            }
            m_count = 0;
            m_looseKeys = 0;
            ++m_version;
            m_index.clear();
            m_indexUsed = 0;
            return;
        }
    }
    for (int32_t b = 0; b <= m_mask; ++b) {
        Node* node = m_buckets[b].first;
        while (node != nullptr) {
            if (destroyChildren) Ds_DestroyMarkedChild(&node->value);
            // The link is read before DeleteNode, which may hand the node's memory back to the
            // heap.
            Node* next = node->next;
            RValue_Free(&node->key);
            RValue_Free(&node->value);
            DeleteNode(node);
            node = next;
        }
        m_buckets[b] = Bucket{nullptr, nullptr};
    }
    m_count = 0;
    m_looseKeys = 0;
    ++m_version;
    m_index.clear();
    m_indexUsed = 0;
}

void CDS_Map::Clear() {
    // Destroying a marked child can lead back to this map; the flag turns that inner call into
    // nothing instead of freeing the same nodes twice.
    if (m_clearing) return;
    // DsMap_ClearByIndex already holds this lock when it calls Clear, so the mutex must allow the
    // same thread to take it again.
    DsMutexGuard lock;
    m_clearing = true;
    FreeNodes(true);
    DsProxy_Release(m_proxy);
    m_clearing = false;
}

void CDS_Map::Assign(const CDS_Map* source) {
    if (source == nullptr || source == this) return;
    // The old values are freed without destroying the structures they mark, unlike in Clear. The
    // self check above matters because this would empty the source.
    FreeNodes(false);
    DsProxy_EnsureLike(m_proxy, DS_KIND_MAP, this, source->m_proxy);
    if (m_buckets == nullptr) return;
    // Stored hashes are reused and masked with this map's own bucket count, so the two maps may
    // differ in size and then iterate in different orders.
    for (const Node* node = source->First(); node != nullptr; node = source->Next(node))
        Append(node->hash, &node->key, &node->value);
}

bool CDS_Map::AddNamed(const char* key, double real, const char* text) {
    HeldValue k;
    RValue_InitString(&k.value, key != nullptr ? key : "");
    // The real is only a default: a given text replaces it. Add stores copies, so both holders can
    // go out of scope afterwards.
    HeldValue v(RValue_MakeReal(real));
    if (text != nullptr) RValue_InitString(&v.value, text);
    return Add(&k.value, &v.value);
}

// ---- table and entries ----

CDS_Map* DsMap_Get(int32_t handle) {
    DsMutexGuard lock;
    return DsMap_Table().Get(handle);
}

int32_t DsMap_Claim(CDS_Map* map) {
    DsMutexGuard lock;
    return DsMap_Table().Claim(map);
}

int32_t DsMap_AllocIndex() { return DsMap_Claim(new CDS_Map()); }

int32_t DsMap_CountLive(int32_t* highest, int32_t* used) {
    DsMutexGuard lock;
    return DsMap_Table().CountLive(highest, used);
}

int32_t DsMap_CreateWith(int32_t count, const DsMapNamedValue* values) {
    auto* map = new CDS_Map();
    // The map is filled before it gets a handle, so nobody can reach it half built through the
    // table. For a repeated key the first value wins, because Add refuses the second.
    for (int32_t i = 0; i < count && values != nullptr; ++i) map->AddNamed(values[i].key, values[i].real, values[i].text);
    return DsMap_Claim(map);
}

namespace {
CDS_Map* MapOrReport(int32_t handle) {
    CDS_Map* map = DsMap_Table().Get(handle);
    // Error_Report may return, so callers still have to test for null.
    if (map == nullptr) Error_Report("Data structure with index does not exist.");
    return map;
}

bool AddKeyed(CDS_Map* map, const char* key, const RValue& value) {
    HeldValue k;
    RValue_InitString(&k.value, key != nullptr ? key : "");
    return map->Add(&k.value, &value);
}
}  // namespace

void DsMap_AddList(int32_t map, const char* key, int32_t list) {
    DsMutexGuard lock;
    CDS_Map* target = MapOrReport(map);
    if (target == nullptr) return;
    if (!DsList_Table().IsValid(list)) {
        Error_Report("Invalid list index for value");
        return;
    }
    RValue value = RValue_MakeReal(list);
    // The list's handle is stored as a real, and the mark in the kind tells Ds_DestroyMarkedChild
    // to treat it as a child when the map is cleared.
    value.kind |= DS_MARK_LIST;
    AddKeyed(target, key, value);
}

void DsMap_ClearByIndex(int32_t map) {
    DsMutexGuard lock;
    CDS_Map* target = MapOrReport(map);
    if (target != nullptr) target->Clear();
}

// The handle is the caller's duty; a bad one is still refused rather than followed.
bool DsMap_AddString(int32_t map, const char* key, const char* text) {
    DsMutexGuard lock;
    CDS_Map* target = DsMap_Table().Get(map);
    if (target == nullptr) return false;
    HeldValue value;
    RValue_InitString(&value.value, text);
    return AddKeyed(target, key, value.value);
}

bool DsMap_AddReal(int32_t map, const char* key, double value) {
    DsMutexGuard lock;
    CDS_Map* target = DsMap_Table().Get(map);
    // False covers both a bad handle and a key that is already there.
    return target != nullptr && AddKeyed(target, key, RValue_MakeReal(value));
}

bool DsMap_AddInt64(int32_t map, const char* key, int64_t value) {
    DsMutexGuard lock;
    CDS_Map* target = DsMap_Table().Get(map);
    return target != nullptr && AddKeyed(target, key, RValue_MakeInt64(value));
}

bool DsMap_AddBoolChecked(int32_t map, const char* key, bool value) {
    if (key == nullptr) return false;
    CDS_Map* target = DsMap_Get(map);
    if (target == nullptr) return false;
    DsMutexGuard lock;
    // The result of the add is dropped: true means that the key pointer and the handle were
    // usable, even when the key existed and kept its old value.
    AddKeyed(target, key, RValue_MakeBool(value));
    return true;
}

bool DsMap_AddRealChecked(int32_t map, const char* key, double value) {
    if (key == nullptr) return false;
    CDS_Map* target = DsMap_Get(map);
    if (target == nullptr) return false;
    DsMutexGuard lock;
    AddKeyed(target, key, RValue_MakeReal(value));
    return true;
}

bool DsMap_AddValue(int32_t map, const RValue* key, const RValue* value) {
    DsMutexGuard lock;
    CDS_Map* target = DsMap_Table().Get(map);
    if (target == nullptr) {
        Error_Report("Data structure with index %d, does not exist", map);
        return false;
    }
    return target->Add(key, value);
}
