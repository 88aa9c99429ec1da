/*
 * Serialises single values and the six ds structures to hexadecimal text and rebuilds them from
 * it. Each WriteString puts a header id, its sizes and its values into a MemoryStream, and Finish
 * turns that into text. Each ReadString goes the other way: DsText_Open checks the header,
 * DsText_CountFits bounds the sizes, DsText_Mode picks the value encoding, and values are then
 * read one by one. Apart from the map, which clears itself first, readers validate before touching
 * the structure, so a refused text leaves the old contents in place. Field order in a writer and
 * its reader must match exactly, as the stream carries no field names.
 */
#include "runner/library/ds/Ds_Text.h"

#include <cstring>

#include "runner/library/ds/Ds_Grid.h"
#include "runner/library/ds/Ds_List.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/library/ds/Ds_Queues.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/values/RefString.h"

namespace {
// Arrays nested deeper than this (an array holding itself) are written and read as empty.
constexpr int32_t MAX_ARRAY_DEPTH = 256;
// How many values a count may promise beyond what the rest of the text holds.
constexpr int64_t COUNT_SLACK = 65536;

// Writes the kind, then a payload whose size depends on it, recursing for arrays. An unsupported
// kind gets no payload; the version 3 reader takes none for it either, so the values after it
// still line up.
void WriteValue(MemoryStream* s, const RValue* v, int32_t depth) {
    const uint32_t kind = RValue_Kind(v);
    s->WriteInt32(int32_t(kind));
    switch (kind) {
        case VALUE_REAL:
        case VALUE_BOOL:
            s->WriteDouble(v->val);
            break;
        case VALUE_STRING:
            s->WriteString(v->pRefString != nullptr ? v->pRefString->text : nullptr);
            break;
        case VALUE_ARRAY: {
            // Depth counts from 0, so levels 0 to 255 write their elements and level 256 writes
            // length 0. This is what ends the recursion for an array that contains itself.
            RefDynamicArrayOfRValue* array = depth < MAX_ARRAY_DEPTH ? v->pArray : nullptr;
            const int32_t n = array != nullptr ? array->length : 0;
            s->WriteInt32(n);
            for (int32_t i = 0; i < n; ++i) WriteValue(s, array->ElementAt(i), depth + 1);
            break;
        }
        case VALUE_PTR:
        case VALUE_INT64:
        case VALUE_REF:
            s->WriteInt64(v->v64);
            break;
        case VALUE_INT32:
            s->WriteInt32(v->v32);
            break;
        case VALUE_UNDEFINED:
            break;
        default:
            DebugConsole->Printf("Attempting to WriteValue for unsupported type %d\n", int32_t(v->kind));
            break;
    }
}

// A new array value (count 1, held by result) of n elements read by reader.
template <class F>
void ReadArray(RValue* result, int32_t n, F readElement) {
    RefDynamicArrayOfRValue* array = Array_Create();
    // The whole 64-bit payload is zeroed before the pointer is set, so no stale bits remain where
    // a pointer is narrower than that.
    result->v64 = 0;
    result->pArray = array;
    result->flags = 0;
    result->kind = VALUE_ARRAY;
    // result is already a valid empty array here, so a count of zero or a failed growth can simply
    // return.
    if (n <= 0 || !Array_Grow(array, n)) return;
    // Reading elements can create further arrays and strings, so the new array is held as a
    // temporary root until it is filled.
    GCTempRootScope holder(array);
    for (int32_t i = 0; i < n; ++i) {
        HeldValue element;
        readElement(&element.value);
        RValue_Assign(array->ElementAt(i), &element.value);
    }
}

// Declared ahead because ReadRow and ReadValue call each other.
void ReadValue(MemoryStream* s, DsValueMode mode, RValue* result, int32_t depth);

// Version 2 and 1 rows: int32 m, then m values.
void ReadRow(MemoryStream* s, DsValueMode mode, RValue* result, int32_t depth) {
    int32_t m = s->ReadInt32();
    if (!DsText_CountFits(s, m) || depth >= MAX_ARRAY_DEPTH) m = 0;
    ReadArray(result, m, [&](RValue* e) { ReadValue(s, mode, e, depth + 1); });
}

// Overwrites result without releasing it, then reads the form chosen by mode. Kinds that cannot be
// rebuilt leave it undefined.
void ReadValue(MemoryStream* s, DsValueMode mode, RValue* result, int32_t depth) {
    *result = RValue_MakeUndefined();
    if (mode == DsValueMode::Legacy) {
        // A legacy value is an int32, a double and a string. All three are consumed although only
        // the string is kept, or the next value would start in the middle of this one.
        s->ReadInt32();
        s->ReadDouble();
        char* text = s->ReadString();
        RValue_InitString(result, text != nullptr ? text : "");
        QN_FREE(text);
        return;
    }
    const int32_t kind = s->ReadInt32();
    switch (kind) {
        case VALUE_REAL:
        case VALUE_BOOL:
            *result = RValue_MakeReal(s->ReadDouble());
            // Real and bool share a double payload; RValue_MakeReal sets the real kind, so the
            // stored kind is put back afterwards.
            result->kind = uint32_t(kind);
            return;
        case VALUE_STRING: {
            char* text = s->ReadString();
            RValue_InitString(result, text != nullptr ? text : "");
            QN_FREE(text);
            return;
        }
        case VALUE_ARRAY: {
            int32_t n = s->ReadInt32();
            // A refused count becomes an empty array instead of failing the whole read.
            if (!DsText_CountFits(s, n) || depth >= MAX_ARRAY_DEPTH) n = 0;
            if (mode == DsValueMode::Version3) {
                ReadArray(result, n, [&](RValue* e) { ReadValue(s, mode, e, depth + 1); });
            } else if (mode == DsValueMode::Version2 && n == 1) {
                // Version 2 flattens a single row: n = 1 with m = 3 gives a three-element array,
                // while n = 2 gives an array of two rows. Version 1 keeps even one row nested. The
                // depth is passed on unchanged because flattening adds no level.
                ReadRow(s, mode, result, depth);
            } else {
                ReadArray(result, n, [&](RValue* e) { ReadRow(s, mode, e, depth + 1); });
            }
            return;
        }
        default:
            break;
    }
    // Version 1 stored no payload for the remaining kinds, so this must return before the switch
    // below, which would take bytes belonging to the next value.
    if (mode == DsValueMode::Version1) {
        // Kinds without a payload come back with a zero payload where that makes a value; object,
        // accessor, vector and iterator kinds cannot be rebuilt from nothing and read as undefined.
        if (kind == VALUE_PTR || kind == VALUE_UNDEFINED || kind == VALUE_INT32 || kind == VALUE_INT64 ||
            kind == VALUE_NULL || kind == VALUE_REF) {
            result->kind = uint32_t(kind);
        }
        return;
    }
    switch (kind) {
        case VALUE_PTR:
        case VALUE_INT64:
        case VALUE_REF:
            result->v64 = s->ReadInt64();
            result->kind = uint32_t(kind);
            return;
        case VALUE_INT32:
            *result = RValue_MakeInt32(s->ReadInt32());
            return;
        case VALUE_UNDEFINED:
            return;
        default:
            DebugConsole->Printf("Attempting to ReadValue for unsupported type %d\n", kind);
            return;
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

char* Finish(MemoryStream* s) { return s->ToHex(); }
}  // namespace

void DsValue_Write(MemoryStream* stream, const RValue* value) { WriteValue(stream, value, 0); }
void DsValue_Read(MemoryStream* stream, DsValueMode mode, RValue* result) { ReadValue(stream, mode, result, 0); }

// Gives 303 for a version 3 list, whose kind digit is 3.
int32_t DsText_HeaderId(int32_t kindDigit, int32_t version) { return 100 * kindDigit + version; }

// Leaves the stream just after the header, ready for the layout fields. Id 303 opened with digit 3
// gives version 3; id 403 opened with digit 3 gives 103, which is out of range and answers 0.
int32_t DsText_Open(MemoryStream* stream, const char* text, int32_t kindDigit) {
    stream->FromHex(text);
    // Wide, so that an id near the int range's end is another kind's text, not an overflow.
    const int64_t version = int64_t(stream->ReadInt32()) - 100 * int64_t(kindDigit);
    return version >= 1 && version <= 3 ? int32_t(version) : 0;
}

DsValueMode DsText_Mode(int32_t version, bool legacy) {
    // The legacy flag outranks the version: the header must still be valid, but its version no
    // longer selects the encoding.
    if (legacy) return DsValueMode::Legacy;
    return version == 1 ? DsValueMode::Version1 : (version == 2 ? DsValueMode::Version2 : DsValueMode::Version3);
}

bool DsText_CountFits(const MemoryStream* stream, int64_t count) {
    // A value takes at least the 4 bytes of its kind, hence the division. With 400 bytes left,
    // counts up to 100 + 65536 = 65636 pass. The bound keeps a damaged count from causing a huge
    // allocation.
    return count >= 0 && count <= (stream->GetSize() - stream->Position()) / 4 + COUNT_SLACK;
}

// The caller releases the result with QN_FREE. Decoding stops at the first pair that is not
// hexadecimal and drops an odd last digit, yet the cursor still moves to the delimiter, so parsing
// resumes at the right place: "4142" gives "AB" and "41zz42" gives "A".
char* DsHex_DecodeText(const char** cursor) {
    const char* p = *cursor;
    const char* end = p;
    while (*end != '\0' && *end != ':' && *end != ',') ++end;
    auto* text = static_cast<char*>(MemoryManager_Alloc(uint64_t(end - p) / 2 + 1, __FILE__, __LINE__, true));
    size_t n = 0;
    for (const char* q = p; q + 1 < end && HexDigit(q[0]) >= 0 && HexDigit(q[1]) >= 0; q += 2)
        text[n++] = char(HexDigit(q[0]) * 16 + HexDigit(q[1]));
    *cursor = end;
    return text;
}

// ---- writers ----

char* CDS_Stack::WriteString() const {
    MemoryStream s;
    s.WriteInt32(DsText_HeaderId(DS_TEXT_STACK, 3));
    s.WriteInt32(m_count);
    // Written bottom to top, so reading back in the same order restores the top. Spare capacity is
    // not saved.
    for (int32_t i = 0; i < m_count; ++i) DsValue_Write(&s, &m_values[i]);
    return Finish(&s);
}

char* CDS_Queue::WriteString() const {
    MemoryStream s;
    s.WriteInt32(DsText_HeaderId(DS_TEXT_QUEUE, 3));
    s.WriteInt32(m_end);
    s.WriteInt32(m_head);
    s.WriteInt32(m_capacity);
    // Every slot is written, including dequeued and spare ones, because m_head and m_end are
    // positions within the whole block. A queue with end 5, head 2 and capacity 16 writes 16
    // values.
    for (int32_t i = 0; i < m_capacity; ++i) DsValue_Write(&s, &m_values[i]);
    return Finish(&s);
}

char* CDS_List::WriteString() const {
    MemoryStream s;
    s.WriteInt32(DsText_HeaderId(DS_TEXT_LIST, 3));
    s.WriteInt32(m_count);
    for (int32_t i = 0; i < m_count; ++i) DsValue_Write(&s, &m_values[i]);
    return Finish(&s);
}

char* CDS_Map::WriteString() const {
    MemoryStream s;
    s.WriteInt32(DsText_HeaderId(DS_TEXT_MAP, 3));
    s.WriteInt32(m_count);
    for (const Node* node = First(); node != nullptr; node = Next(node)) {
        DsValue_Write(&s, &node->key);
        DsValue_Write(&s, &node->value);
    }
    return Finish(&s);
}

char* CDS_Priority::WriteString() const {
    MemoryStream s;
    s.WriteInt32(DsText_HeaderId(DS_TEXT_PRIORITY, 3));
    s.WriteInt32(m_count);
    // All priorities come before all values, and the reader fills its arrays in that order.
    for (int32_t i = 0; i < m_count; ++i) DsValue_Write(&s, &m_priorities[i]);
    for (int32_t i = 0; i < m_count; ++i) DsValue_Write(&s, &m_values[i]);
    return Finish(&s);
}

char* CDS_Grid::WriteString() const {
    MemoryStream s;
    s.WriteInt32(DsText_HeaderId(DS_TEXT_GRID, 3));
    s.WriteInt32(m_width);
    s.WriteInt32(m_height);
    if (m_cells != nullptr)
        for (int32_t x = 0; x < m_width; ++x)
            for (int32_t y = 0; y < m_height; ++y) DsValue_Write(&s, Cell(x, y));
    return Finish(&s);
}

// ---- readers ----

namespace {
// Reads count values into a fresh block of exactly count slots.
RValue* ReadValues(MemoryStream* s, DsValueMode mode, int32_t count, DS_GCProxy*& proxy, int32_t dsKind, void* owner) {
    // The proxy is taken by reference so that it is the owner's own member that gets updated, and
    // it is ensured for each value before the store that uses it. Callers clear the owner first
    // and set its sizes afterwards.
    RValue* values = Ds_GrowValues(nullptr, 0, count);
    for (int32_t i = 0; i < count; ++i) {
        HeldValue v;
        DsValue_Read(s, mode, &v.value);
        DsProxy_EnsureFor(proxy, dsKind, owner, &v.value);
        Ds_StoreCopy(proxy, &values[i], &v.value, DsSlot::Fresh);
    }
    return values;
}
}  // namespace

bool CDS_Stack::ReadString(const char* text, bool legacy) {
    MemoryStream s;
    const int32_t version = DsText_Open(&s, text, DS_TEXT_STACK);
    if (version == 0) return false;
    const int32_t count = s.ReadInt32();
    if (!DsText_CountFits(&s, count)) return false;
    // Clear must precede ReadValues: it releases the old proxy, and running it later would drop
    // the one set up for the new values.
    Clear();
    m_values = ReadValues(&s, DsText_Mode(version, legacy), count, m_proxy, DS_KIND_STACK, this);
    // The block has no spare room, so the next Push grows it.
    m_count = m_capacity = count;
    return true;
}

bool CDS_Queue::ReadString(const char* text, bool legacy) {
    MemoryStream s;
    const int32_t version = DsText_Open(&s, text, DS_TEXT_QUEUE);
    if (version == 0) return false;
    const int32_t end = s.ReadInt32();
    const int32_t head = s.ReadInt32();
    const int32_t slots = s.ReadInt32();
    // Requires 0 <= head <= end <= slots, with the count check refusing negative slots. End 5 with
    // head 7 would otherwise give a size of -2 and positions that make no sense.
    if (!DsText_CountFits(&s, slots) || head < 0 || head > end || end > slots) return false;
    Clear();
    // Clear released the values but kept the block, which would leak once m_values is replaced.
    Ds_FreeValues(m_values);
    m_values = ReadValues(&s, DsText_Mode(version, legacy), slots, m_proxy, DS_KIND_QUEUE, this);
    m_capacity = slots;
    m_end = end;
    m_head = head;
    return true;
}

bool CDS_List::ReadString(const char* text, bool legacy) {
    MemoryStream s;
    const int32_t version = DsText_Open(&s, text, DS_TEXT_LIST);
    if (version == 0) return false;
    const int32_t count = s.ReadInt32();
    if (!DsText_CountFits(&s, count)) return false;
    Clear();
    for (int32_t i = 0; i < m_capacity; ++i) RValue_Free(&m_values[i]);
    Ds_FreeValues(m_values);
    m_values = ReadValues(&s, DsText_Mode(version, legacy), count, m_proxy, DS_KIND_LIST, this);
    m_count = m_capacity = m_allocated = count;
    return true;
}

bool CDS_Priority::ReadString(const char* text, bool legacy) {
    MemoryStream s;
    const int32_t version = DsText_Open(&s, text, DS_TEXT_PRIORITY);
    if (version == 0) return false;
    const int32_t count = s.ReadInt32();
    if (!DsText_CountFits(&s, count)) return false;
    Clear();
    const DsValueMode mode = DsText_Mode(version, legacy);
    // One proxy serves both arrays, so the second call carries on with whatever the first left in
    // m_proxy.
    m_priorities = ReadValues(&s, mode, count, m_proxy, DS_KIND_PRIORITY, this);
    m_values = ReadValues(&s, mode, count, m_proxy, DS_KIND_PRIORITY, this);
    m_count = m_valueCapacity = m_priorityCapacity = count;
    return true;
}

bool CDS_Grid::ReadString(const char* text, bool legacy) {
    MemoryStream s;
    const int32_t version = DsText_Open(&s, text, DS_TEXT_GRID);
    if (version == 0) return false;
    const int32_t width = s.ReadInt32();
    const int32_t height = s.ReadInt32();
    // The signs are tested separately because -2 by -3 would pass as 6 cells. The product is
    // widened because 65536 by 65536 does not fit in 32 bits.
    if (width < 0 || height < 0 || !DsText_CountFits(&s, int64_t(width) * height)) return false;
    SetSize(width, height);
    const DsValueMode mode = DsText_Mode(version, legacy);
    // A grid without cells has no values to read and still counts as success.
    if (m_cells == nullptr) return true;
    for (int32_t x = 0; x < width; ++x) {
        for (int32_t y = 0; y < height; ++y) {
            HeldValue v;
            DsValue_Read(&s, mode, &v.value);
            EnsureProxyFor(&v.value);
            // Cells already exist once SetSize has run, so each one is stored over as Occupied.
            Ds_StoreCopy(m_proxy, Cell(x, y), &v.value, DsSlot::Occupied);
        }
    }
    return true;
}

namespace {
// A legacy real field: up to 16 hexadecimal digits of the bit pattern, most significant first.
double DecodeLegacyReal(const char** cursor) {
    uint64_t bits = 0;
    int digits = 0;
    const char* p = *cursor;
    for (; *p != '\0' && *p != ':' && *p != ','; ++p) {
        const int d = HexDigit(*p);
        if (d < 0 || digits >= 16) continue;  // digits past the eighth byte have nowhere to go
        // The first digit lands in the top four bits and missing digits stay zero: "3FF" fills
        // bits 60, 56 and 52 upwards, giving 0x3FF0000000000000, which is 1.0.
        bits |= uint64_t(d) << (60 - 4 * digits);
        ++digits;
    }
    *cursor = p;
    double real;
    std::memcpy(&real, &bits, 8);
    return real;
}

// Either branch leaves the cursor on the ':' or ',' that ended the field, or at the end of the
// text, which the map reader then tests.
void DecodeLegacyField(const char** cursor, bool isString, RValue* out) {
    if (isString) {
        char* text = DsHex_DecodeText(cursor);
        RValue_InitString(out, text);
        QN_FREE(text);
    } else {
        *out = RValue_MakeReal(DecodeLegacyReal(cursor));
    }
}
}  // namespace

bool CDS_Map::ReadString(const char* text) {
    // Runs before any check, so a text that is refused leaves the map empty rather than unchanged.
    Clear();
    if (text == nullptr || text[0] == '\0' || text[1] == '\0') return false;
    // Hexadecimal text never contains a colon, so one in second place marks the plain form: a flag
    // digit, ':', the key, ':', the value, with ',' between entries.
    if (text[1] == ':') {
        if (m_buckets == nullptr) return true;
        const char* p = text;
        while (p[0] != '\0' && p[1] == ':') {
            // Bit 1 marks a string key and bit 2 a string value; a clear bit means a real.
            // "1:61:3FF" therefore maps the string "a" to 1.0.
            const int flags = p[0] - '0';
            p += 2;
            HeldValue key, value;
            DecodeLegacyField(&p, (flags & 1) != 0, &key.value);
            if (*p != ':') break;  // an entry cut short adds nothing
            ++p;
            DecodeLegacyField(&p, (flags & 2) != 0, &value.value);
            DsProxy_EnsureFor(m_proxy, DS_KIND_MAP, this, &key.value, &value.value);
            Append(DsMap_HashKey(&key.value), &key.value, &value.value);
            if (*p != ',') break;
            ++p;
        }
        return true;
    }
    MemoryStream s;
    const int32_t version = DsText_Open(&s, text, DS_TEXT_MAP);
    if (version == 0) return false;
    const int32_t count = s.ReadInt32();
    // Each entry holds two values. The count is widened before doubling, as 1073741824 * 2 would
    // overflow 32 bits.
    if (!DsText_CountFits(&s, int64_t(count) * 2)) return false;
    const DsValueMode mode = DsText_Mode(version, false);
    for (int32_t i = 0; i < count; ++i) {
        HeldValue key, value;
        // Key and value are read in separate statements to fix their order, which matches the
        // writer's.
        DsValue_Read(&s, mode, &key.value);
        DsValue_Read(&s, mode, &value.value);
        Add(&key.value, &value.value);
    }
    return true;
}
