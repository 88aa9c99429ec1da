// The data-structure text of ds_*_read (and of ds_map_secure_load's older form): the first byte
// picks the structure (its value mod 6: stack, queue, list, map, priority, grid) and, with its top
// bit, the legacy value form; the rest is the text. A text that is read is written back.
#include <memory>

#include "fuzz/support/Fuzz_Support.h"
#include "runner/library/ds/Ds_Core.h"
#include "runner/library/ds/Ds_Grid.h"
#include "runner/library/ds/Ds_List.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/library/ds/Ds_Queues.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/values/RefString.h"

void FuzzTarget_SetUp() {}

namespace {

enum Kind : uint8_t { STACK, QUEUE, LIST, MAP, PRIORITY, GRID, KINDS };

// Reads the text into a fresh structure of the kind and writes it back; the written text when read.
template <class T>
std::string ReadBack(T& structure, const char* text, bool legacy) {
    bool read;
    if constexpr (std::is_same_v<T, CDS_Map>)
        read = (void(legacy), structure.ReadString(text));
    else
        read = structure.ReadString(text, legacy);
    if (!read) return {};
    char* again = structure.WriteString();
    std::string out = again != nullptr ? again : "";
    QN_FREE(again);
    return out;
}

std::string Read(uint8_t kind, const char* text, bool legacy) {
    switch (kind) {
        case STACK: { CDS_Stack s; return ReadBack(s, text, legacy); }
        case QUEUE: { CDS_Queue q; return ReadBack(q, text, legacy); }
        case LIST: { CDS_List l; return ReadBack(l, text, legacy); }
        case MAP: { auto m = std::make_unique<CDS_Map>(); return ReadBack(*m, text, legacy); }
        case PRIORITY: { CDS_Priority p; return ReadBack(p, text, legacy); }
        default: { CDS_Grid g(0, 0); return ReadBack(g, text, legacy); }
    }
}

// Values of every kind the text form stores.
std::vector<RValue> Values() {
    RValue text = RValue_MakeUndefined();
    RValue_InitString(&text, "parcel \xE2\x82\xAC");
    return {RValue_MakeReal(2.5), RValue_MakeInt64(-9000000000LL), text, RValue_MakeBool(true),
            RValue_MakeInt32(-3), RValue_MakeUndefined(), RValue_MakeReal(1e308)};
}

template <class T, class Fill>
std::string Written(Fill fill) {
    T structure;
    std::vector<RValue> values = Values();
    fill(structure, values);
    char* text = structure.WriteString();
    std::string out = text != nullptr ? text : "";
    QN_FREE(text);
    for (RValue& v : values) RValue_Free(&v);
    return out;
}

std::string MapText() {
    auto map = std::make_unique<CDS_Map>();
    std::vector<RValue> values = Values();
    for (size_t i = 0; i + 1 < values.size(); i += 2) map->Add(&values[i], &values[i + 1]);
    char* text = map->WriteString();
    std::string out = text != nullptr ? text : "";
    QN_FREE(text);
    for (RValue& v : values) RValue_Free(&v);
    return out;
}

std::string GridText() {
    CDS_Grid grid(3, 2);
    std::vector<RValue> values = Values();
    for (int32_t i = 0; i < 6; ++i) RValue_InitCopy(grid.Cell(i % 3, i / 3), &values[size_t(i)]);
    char* text = grid.WriteString();
    std::string out = text != nullptr ? text : "";
    QN_FREE(text);
    for (RValue& v : values) RValue_Free(&v);
    return out;
}

// The same text under an older version's header id: the header is the text's first 8 digits.
std::string AsVersion(const std::string& text, int32_t kindDigit, int32_t version) {
    const uint32_t id = uint32_t(100 * kindDigit + version);
    char header[9];
    std::snprintf(header, sizeof header, "%02X%02X%02X%02X", id & 0xFF, id >> 8 & 0xFF, id >> 16 & 0xFF, id >> 24);
    return header + text.substr(std::min<size_t>(8, text.size()));
}

}  // namespace

void FuzzTarget_Seeds(FuzzSeeds& seeds) {
    const std::string texts[KINDS] = {
        Written<CDS_Stack>([](CDS_Stack& s, std::vector<RValue>& v) { for (RValue& x : v) s.Push(&x); }),
        Written<CDS_Queue>([](CDS_Queue& q, std::vector<RValue>& v) { for (RValue& x : v) q.Enqueue(&x); }),
        Written<CDS_List>([](CDS_List& l, std::vector<RValue>& v) { for (RValue& x : v) l.Add(&x); }),
        MapText(),
        Written<CDS_Priority>([](CDS_Priority& p, std::vector<RValue>& v) {
            for (size_t i = 0; i + 1 < v.size(); ++i) p.Add(&v[i], &v[i + 1]);
        }),
        GridText(),
    };
    static const char* const NAMES[KINDS] = {"stack", "queue", "list", "map", "priority", "grid"};
    for (uint8_t kind = 0; kind < KINDS; ++kind) {
        for (int32_t version = 1; version <= 3; ++version)
            for (uint8_t legacy = 0; legacy < 2; ++legacy) {
                const std::string text = AsVersion(texts[kind], kind + 1, version);
                seeds.Add(std::string(NAMES[kind]) + "-v" + std::to_string(version) + (legacy ? "-legacy" : ""),
                          std::string(1, char(kind | (legacy ? 0x80 : 0))) + text);
            }
    }
    // The older plain-text map form: hexadecimal key and value texts.
    seeds.Add("map-plain", std::string(1, char(MAP)) + "6B6579:76616C7565,6E756D:3132");
}

void FuzzTarget_Run(const uint8_t* data, size_t size) {
    if (size == 0) return;
    const std::string text = Fuzz_Text(data + 1, size - 1);
    Read(uint8_t(data[0] & 0x7F) % KINDS, text.c_str(), (data[0] & 0x80) != 0);
    Ds_ResetForTest();
    Fuzz_FreeObjects();
}
