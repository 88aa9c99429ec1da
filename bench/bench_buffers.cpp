// Buffers as compiled game code uses them: typed writes and reads through the direct entries
// Buffer_Write and Buffer_Read (what compiled code calls for buffer_write and buffer_read), every
// value read used, beside a plain loop storing the same values; and buffer_compress and
// buffer_decompress through their built-in rows beside zlib alone on the same bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "runner/library/buffers/Buffer.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/runtime/code/Function_Table.h"

namespace {

// Each buffer operation is timed next to a bare counterpart: typed writes and reads against memcpy
// loops, and compression and decompression against direct zlib calls. The buffer benchmarks first
// create a Buffers object, which makes sure the built-in rows exist and frees the buffers when the
// benchmark ends. The typed benchmarks handle VALUES items per iteration and report items, while
// the compression ones share the bytes of SaveLikeBytes and report bytes.
constexpr int32_t VALUES = 4096;

// The buffer table and the built-in rows, for the extent of a benchmark.
class Buffers {
public:
    // Looks up one name to see whether the rows are there, so a later benchmark in the same
    // process doesn't register them again. The destructor frees buffers only and leaves the rows.
    Buffers() {
        int32_t id = -1;
        if (!Function_FindId("buffer_create", &id)) Buffer_RegisterBuiltins();
    }
    ~Buffers() { Buffer_FreeAll(); }
};

// The buffer holds exactly VALUES items, 4096 * 8 = 32768 bytes for f64, so one round fills it to
// the end.
template <int32_t Type>
void BM_BufferWrite(benchmark::State& state) {
    Buffers scope;
    const int32_t width = Buffer_SizeOfType(Type);
    const int32_t b = Buffer_Create(VALUES * width, BUFFER_FIXED, width);
    IBuffer* buffer = Buffer_Get(b);
    RValue value = RValue_MakeReal(0);
    for (auto _ : state) {
        // Buffer_Write takes no offset and goes on from the current position, so each round has to
        // go back to the start.
        buffer->Seek(BUFFER_SEEK_START, 0);
        for (int32_t i = 0; i < VALUES; ++i) {
            // The mask keeps values within 0..127, which every type tested here holds exactly; i =
            // 130 writes 2.
            value.val = i & 127;
            Buffer_Write(b, Type, &value);
        }
        benchmark::DoNotOptimize(buffer->m_data);
    }
    state.SetItemsProcessed(state.iterations() * VALUES);
}
BENCHMARK(BM_BufferWrite<eBuffer_U8>)->Name("BM_BufferWrite/u8");
BENCHMARK(BM_BufferWrite<eBuffer_S32>)->Name("BM_BufferWrite/s32");
BENCHMARK(BM_BufferWrite<eBuffer_F64>)->Name("BM_BufferWrite/f64");

// The buffer is filled once before the timed loop, which leaves the position at its end; the seek
// in each round brings it back.
template <int32_t Type>
void BM_BufferRead(benchmark::State& state) {
    Buffers scope;
    const int32_t width = Buffer_SizeOfType(Type);
    const int32_t b = Buffer_Create(VALUES * width, BUFFER_FIXED, width);
    IBuffer* buffer = Buffer_Get(b);
    RValue value = RValue_MakeReal(1);
    for (int32_t i = 0; i < VALUES; ++i) Buffer_Write(b, Type, &value);
    RValue result = RValue_MakeReal(0);
    double sum = 0;
    for (auto _ : state) {
        buffer->Seek(BUFFER_SEEK_START, 0);
        for (int32_t i = 0; i < VALUES; ++i) {
            Buffer_Read(b, Type, &result);
            // A read may give a kind other than real, and its number is then taken from v32.
            sum += result.kind == VALUE_REAL ? result.val : double(result.v32);
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * VALUES);
}
BENCHMARK(BM_BufferRead<eBuffer_U8>)->Name("BM_BufferRead/u8");
BENCHMARK(BM_BufferRead<eBuffer_S32>)->Name("BM_BufferRead/s32");
BENCHMARK(BM_BufferRead<eBuffer_F64>)->Name("BM_BufferRead/f64");

// The plain loop: the same values stored into and loaded from a byte block with memcpy.
template <class T>
void BM_PlainWrite(benchmark::State& state) {
    std::vector<uint8_t> block(VALUES * sizeof(T));
    for (auto _ : state) {
        for (int32_t i = 0; i < VALUES; ++i) {
            const T v = T(i & 127);
            std::memcpy(block.data() + size_t(i) * sizeof(T), &v, sizeof(T));
        }
        // Exposing the pointer and clobbering memory makes the compiler carry out each round's
        // stores; otherwise it could drop those that the next round overwrites.
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * VALUES);
}
BENCHMARK(BM_PlainWrite<uint8_t>)->Name("BM_PlainWrite/u8");
BENCHMARK(BM_PlainWrite<int32_t>)->Name("BM_PlainWrite/s32");
BENCHMARK(BM_PlainWrite<double>)->Name("BM_PlainWrite/f64");

template <class T>
void BM_PlainRead(benchmark::State& state) {
    // Each byte is 1, so a uint8_t loads as 1 and an int32_t as 0x01010101, or 16843009.
    std::vector<uint8_t> block(VALUES * sizeof(T), 1);
    double sum = 0;
    for (auto _ : state) {
        // Handing out the pointer each round keeps the compiler from loading the block once and
        // reusing the total.
        benchmark::DoNotOptimize(block.data());
        for (int32_t i = 0; i < VALUES; ++i) {
            T v;
            std::memcpy(&v, block.data() + size_t(i) * sizeof(T), sizeof(T));
            sum += double(v);
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * VALUES);
}
BENCHMARK(BM_PlainRead<uint8_t>)->Name("BM_PlainRead/u8");
BENCHMARK(BM_PlainRead<int32_t>)->Name("BM_PlainRead/s32");
BENCHMARK(BM_PlainRead<double>)->Name("BM_PlainRead/f64");

// 1 MiB of game-save-like bytes: runs of small numbers with some noise.
std::vector<uint8_t> SaveLikeBytes() {
    std::vector<uint8_t> bytes(1 << 20);
    // The fixed start value gives the same bytes on every call, so the runner and zlib work on
    // identical input.
    uint32_t state = 12345;
    for (size_t i = 0; i < bytes.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        // The top four bits give 0..15, so about 3 bytes in 16 are noise, taken from bits 20 to
        // 27. The others come in runs of 64 equal values that repeat every 1024 bytes: i = 200
        // gives 3, and i = 1100 gives 17 % 16 = 1.
        bytes[i] = (state >> 28) < 3 ? uint8_t(state >> 20) : uint8_t(i / 64 % 16);
    }
    return bytes;
}

// Finds the handler by name on each call, so the lookup is part of the measured time. The name
// must already be registered, which the callers ensure by creating a Buffers first. The arguments
// come by value because the handler is given a pointer to them.
void CallRow(const char* name, RValue* result, std::vector<RValue> args) {
    int32_t id = -1;
    Function_FindId(name, &id);
    BuiltinHandler handler = nullptr;
    Function_GetRow(id, nullptr, &handler, nullptr);
    handler(result, nullptr, nullptr, int32_t(args.size()), args.data());
}

void BM_BufferCompress(benchmark::State& state) {
    Buffers scope;
    const std::vector<uint8_t> bytes = SaveLikeBytes();
    const int32_t b = Buffer_CreateFromMemory(const_cast<uint8_t*>(bytes.data()), int32_t(bytes.size()), false,
                                              BUFFER_FIXED, 1);
    int64_t packed = 0;
    for (auto _ : state) {
        RValue result = RValue_MakeUndefined();
        CallRow("buffer_compress", &result, {RValue_MakeReal(b), RValue_MakeReal(0), RValue_MakeReal(-1)});
        // The result is the id of a new buffer, freed in the same iteration so that outputs don't
        // pile up over the run.
        const int32_t z = int32_t(result.val);
        packed += Buffer_Get(z)->m_size;
        Buffer_Free(z);
    }
    benchmark::DoNotOptimize(packed);
    // Counts the unpacked size, as the zlib and decompression benchmarks do, so their rates can be
    // compared directly.
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}
BENCHMARK(BM_BufferCompress)->Unit(benchmark::kMillisecond);

void BM_ZlibCompress(benchmark::State& state) {
    const std::vector<uint8_t> bytes = SaveLikeBytes();
    int64_t packed = 0;
    for (auto _ : state) {
        // compressBound gives the largest size the output can need. compress reads length as the
        // capacity and overwrites it with the size used, so it is set anew in each iteration, and
        // the allocation of out is timed too.
        uLongf length = compressBound(uLong(bytes.size()));
        std::vector<uint8_t> out(length);
        compress(out.data(), &length, bytes.data(), uLong(bytes.size()));
        packed += int64_t(length);
    }
    benchmark::DoNotOptimize(packed);
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}
BENCHMARK(BM_ZlibCompress)->Unit(benchmark::kMillisecond);

// Prepares the input of both decompression benchmarks outside their timed loops, cut down from the
// worst-case size to the bytes zlib wrote.
std::vector<uint8_t> Packed(const std::vector<uint8_t>& bytes) {
    uLongf length = compressBound(uLong(bytes.size()));
    std::vector<uint8_t> out(length);
    compress(out.data(), &length, bytes.data(), uLong(bytes.size()));
    out.resize(length);
    return out;
}

void BM_BufferDecompress(benchmark::State& state) {
    Buffers scope;
    const std::vector<uint8_t> bytes = SaveLikeBytes();
    std::vector<uint8_t> packed = Packed(bytes);
    const int32_t z = Buffer_CreateFromMemory(packed.data(), int32_t(packed.size()), false, BUFFER_FIXED, 1);
    int64_t total = 0;
    for (auto _ : state) {
        RValue result = RValue_MakeUndefined();
        CallRow("buffer_decompress", &result, {RValue_MakeReal(z)});
        const int32_t plain = int32_t(result.val);
        // Reading one byte uses the output; index 1000 lies well within the 1 MiB result.
        total += Buffer_Get(plain)->m_data[1000];
        Buffer_Free(plain);
    }
    benchmark::DoNotOptimize(total);
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}
BENCHMARK(BM_BufferDecompress)->Unit(benchmark::kMillisecond);

// zlib alone, told the size it will get (the best case for it).
void BM_ZlibUncompress(benchmark::State& state) {
    const std::vector<uint8_t> bytes = SaveLikeBytes();
    const std::vector<uint8_t> packed = Packed(bytes);
    int64_t total = 0;
    for (auto _ : state) {
        // A new output block is allocated and zeroed in each iteration, and that counts towards
        // the time.
        std::vector<uint8_t> out(bytes.size());
        uLongf length = uLongf(out.size());
        uncompress(out.data(), &length, packed.data(), uLong(packed.size()));
        total += out[1000];
    }
    benchmark::DoNotOptimize(total);
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);

}  // namespace
