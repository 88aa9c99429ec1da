// Buffers of outside bytes (buffer_load, buffer_base64_decode, buffer_decompress, an HTTP reply or
// a packet in a buffer) read the way games read them, and the secure map load of a buffer. The
// input's last bytes, read from the end one byte a field, are the buffer's type and alignment and
// up to 32 operations; the bytes before them are the buffer's contents.
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/support/Fuzz_Support.h"
#include "runner/library/buffers/Base64.h"
#include "runner/library/buffers/Buffer.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/library/ds/Ds_Core.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/library/ds/Ds_Secure.h"
#include "runner/library/ds/Function_Ds.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/values/RefString.h"

// Turns each input into one buffer and a short list of operations, then runs them in turn on that
// buffer. FuzzTarget_Run decodes the fields from the input's end, fills and rewinds the buffer,
// and hands every step to Apply; Seed lays out the same fields in reverse, so the two must change
// together. The set-up has to come first, because the secure save and load are looked up by name
// among the built-ins.
void FuzzTarget_SetUp() {
    Ds_RegisterBuiltins();
    DsSecure_Install();
}

namespace {

// OPS is the count that FuzzTarget_Run takes the operation byte modulo, so it stays last.
// SECURE_LOAD has no case of its own in Apply and lands in the default.
enum Op : uint8_t { READ, SEEK, PEEK, READ_STRING, DECOMPRESS, BASE64, RESIZE, COPY, SECURE_LOAD, OPS };
constexpr int32_t TYPES[] = {BUFFER_FIXED, BUFFER_GROW, BUFFER_WRAP, BUFFER_FAST, BUFFER_VBUFFER};

// An operation and its six field bytes: f[0] a small number (a data type, a seek base, a buffer
// type), then offsets and sizes of two bytes each.
struct Step {
    uint8_t op;
    // f[0], then three words at f[1], f[3] and f[5].
    uint8_t f[7];
    // High byte first and signed, so offsets can be negative: 0xFF, 0xF0 gives -16.
    int16_t Word(int i) const { return int16_t(f[1 + 2 * i] << 8 | f[2 + 2 * i]); }
};

double CallBuiltin(const char* name, double argument) {
    int32_t row = -1;
    // An unknown name stops the process, since going on would leave the built-in untested without
    // a sign.
    if (!Function_FindId(name, &row)) __builtin_trap();
    RValue arg = RValue_MakeReal(argument);
    RValue* args[] = {&arg};
    RValue result = RValue_MakeUndefined();
    Builtin_CallByIndex(nullptr, nullptr, &result, 1, row, args);
    // The number is taken out before the result is freed; any other kind of result becomes -1,
    // which Apply treats as no map.
    const double answer = RValue_Kind(&result) == VALUE_REAL ? result.val : -1;
    RValue_Free(&result);
    return answer;
}

void Apply(const Step& s, int32_t index, IBuffer* b, const std::string& text) {
    RValue value = RValue_MakeUndefined();
    switch (s.op) {
        // The data type runs from 1 to 13: f[0] = 7 asks for type 8, and 13 wraps round to type 1.
        case READ: b->Read(1 + s.f[0] % 13, &value); break;
        case SEEK: b->Seek(s.f[0] % 3, s.Word(0)); break;
        case PEEK: b->Peek(s.Word(0), 1 + s.f[0] % 13, &value); break;
        case READ_STRING: QN_FREE(b->ReadString()); break;
        case DECOMPRESS: {
            uint32_t length = 0;
            QN_FREE(b->Decompress(&length));
            break;
        }
        case BASE64: b->Base64Decode(text.c_str(), s.Word(0), s.Word(1)); break;
        // Read as unsigned, a word of -1 asks for 65535 bytes, so sizes stay between 0 and 65535.
        case RESIZE: b->Resize(uint16_t(s.Word(0))); break;
        case COPY: {
            IBuffer other(64, TYPES[s.f[0] % 5], 1);
            b->Copy(s.Word(0), s.Word(1), &other, s.Word(2));
            break;
        }
        default: {
            const int32_t map = int32_t(CallBuiltin("ds_map_secure_load_buffer", index));
            // The loaded map belongs to this step, which destroys it at once.
            if (map >= 0) DsMap_DestroyByIndex(map);
            break;
        }
    }
    RValue_Free(&value);
}

// A seed: the contents, then the buffer's type and alignment and the steps, read from the end.
std::vector<uint8_t> Seed(std::vector<uint8_t> contents, uint8_t type, uint8_t alignment, std::vector<Step> steps) {
    // These stand in the order FuzzTarget_Run consumes them. Appended backwards, one step ends the
    // input as f[6] down to f[0], op, 1, alignment, type. Give at most 32 steps, as the count is
    // read modulo 33.
    std::vector<uint8_t> fields = {type, alignment, uint8_t(steps.size())};
    for (const Step& s : steps) {
        fields.push_back(s.op);
        fields.insert(fields.end(), s.f, s.f + 7);
    }
    contents.insert(contents.end(), fields.rbegin(), fields.rend());
    return contents;
}

std::vector<uint8_t> Used(IBuffer& b) { return std::vector<uint8_t>(b.m_data, b.m_data + b.m_usedSize); }

// A save as games write one: numbers of every width, texts, a terminated string.
std::vector<uint8_t> WrittenValues() {
    IBuffer b(16, BUFFER_GROW, 1);
    // Each value is picked by type - 1, so the list follows the order of the data types; the
    // string type is skipped but keeps its slot.
    const double numbers[] = {200, -100, 60000, -30000, 4000000000.0, -2000000000, 0.5, 3.25, 1e300, 1, 0, 9e15};
    for (int32_t type = eBuffer_U8; type <= eBuffer_U64; ++type) {
        if (type == eBuffer_String) continue;
        RValue v = RValue_MakeReal(numbers[type - 1]);
        b.Write(type, &v);
    }
    b.WriteString("delivered \xF0\x9F\x8D\x95");
    RValue text = RValue_MakeUndefined();
    RValue_InitString(&text, "no end");
    b.Write(eBuffer_Text, &text);
    RValue_Free(&text);
    return Used(b);
}

}  // namespace

void FuzzTarget_Seeds(FuzzSeeds& seeds) {
    const std::vector<uint8_t> values = WrittenValues();
    std::vector<Step> reads;
    // Apply adds one, so 0 to 12 here reads every type from 1 to 13.
    for (uint8_t type = 0; type < 13; ++type) reads.push_back({READ, {type}});
    reads.push_back({SEEK, {0}});
    reads.push_back({READ_STRING, {}});
    reads.push_back({PEEK, {7, 0, 3}});
    seeds.Add("values", Seed(values, 1, 0, reads));
    // Type 2 picks BUFFER_WRAP and alignment 2 means 1 << 2 = 4 bytes; the seek passes base 1 and
    // offset -16.
    seeds.Add("values-wrap-aligned", Seed(values, 2, 2, {{READ, {4}}, {READ, {8}}, {SEEK, {1, 0xFF, 0xF0}}, {READ, {10}}}));
    IBuffer plain(0, BUFFER_GROW, 1);
    plain.WriteBlock(values.data(), 1, int32_t(values.size()));
    uint32_t packedLength = 0;
    uint8_t* packed = plain.Compress(0, int32_t(values.size()), &packedLength);
    seeds.Add("compressed", Seed(std::vector<uint8_t>(packed, packed + packedLength), 1, 0, {{DECOMPRESS, {}}, {READ, {0}}}));
    QN_FREE(packed);
    const std::string text = Base64_Encode(values.data(), int64_t(values.size()));
    seeds.Add("base64", Seed(std::vector<uint8_t>(text.begin(), text.end()), 0, 0,
                             {{BASE64, {0, 0, 0, 0xFF, 0xFF}}, {COPY, {1, 0, 0, 0, 40, 0, 4}}, {RESIZE, {0, 0, 9}}}));
    const int32_t map = DsMap_CreateWith(0, nullptr);
    DsMap_AddString(map, "route", "north");
    DsMap_AddReal(map, "tips", 12.5);
    const int32_t secured = Buffer_Create(16, BUFFER_GROW, 1);
    int32_t row = -1;
    Function_FindId("ds_map_secure_save_buffer", &row);
    RValue args[2] = {RValue_MakeReal(secured), RValue_MakeReal(map)};
    RValue* pointers[] = {&args[0], &args[1]};
    RValue result = RValue_MakeUndefined();
    Builtin_CallByIndex(nullptr, nullptr, &result, 2, row, pointers);
    // Used copies the bytes out, so the buffer can be freed straight after.
    seeds.Add("secure-map", Seed(Used(*Buffer_Get(secured)), 1, 0, {{SECURE_LOAD, {}}}));
    Buffer_Free(secured);
    DsMap_DestroyByIndex(map);
}

void FuzzTarget_Run(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const int32_t type = TYPES[in.ConsumeIntegral<uint8_t>() % 5];
    const int32_t alignment = 1 << (in.ConsumeIntegral<uint8_t>() % 4);
    // Between 0 and 32 steps; once the input runs out, further fields read as zero.
    std::vector<Step> steps(in.ConsumeIntegral<uint8_t>() % 33);
    for (Step& s : steps) {
        s.op = in.ConsumeIntegral<uint8_t>() % OPS;
        for (uint8_t& f : s.f) f = in.ConsumeIntegral<uint8_t>();
    }
    const std::vector<uint8_t> contents = in.ConsumeRemainingBytes<uint8_t>();
    const int32_t index = Buffer_Create(int32_t(contents.size()), type, alignment);
    IBuffer* buffer = Buffer_Get(index);
    // Empty contents skip the write, as an empty vector's data may be null.
    if (!contents.empty()) buffer->WriteBlock(contents.data(), 1, int32_t(contents.size()));
    buffer->Seek(BUFFER_SEEK_START, 0);
    // BASE64 steps decode this copy of the original contents, whatever earlier steps did to the
    // buffer.
    const std::string text(contents.begin(), contents.end());
    for (const Step& s : steps) Apply(s, index, buffer, text);
    Buffer_Free(index);
    // Inputs share one process, so data structures left by the steps must not reach the next one.
    Ds_ResetForTest();
}
