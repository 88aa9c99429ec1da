// The mixer: every playing source resampled (linear, 14-bit fixed-point positions) to the device
// rate, gains ramped from the last mix's values, summed in float and converted with clipping.
//
// Invariants:
//  - a mix reads the sources only under the context's lock, and a device that has no context yet
//    gets silence, never stale memory;
//  - once a device has reserved its block (Mixer_Reserve), a mix allocates nothing: the
//    device-thread buffers only grow;
//  - mixing never moves a source: Mixer_Mix reads the positions, and Mixer_AdvanceSources then
//    moves each playing source by the frames it mixed, so one block is one mix and one advance;
//  - a source's position is readFrame whole frames plus readFraction / 16384 into its current
//    buffer, with readFraction below 16384; a source that stops is at frame 0 with no fraction;
//  - a source's `previous` parameters are the gains of the last mix it took part in; the next mix
//    ramps from them, except a source's first mix, which starts at its gain with no ramp;
//  - the AVX2 loops (16-bit mono and stereo sources, stereo output) give the plain loops' samples
//    bit for bit: the same operations in the same order, with no fused multiply-adds.
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "runner/audio/AL_Device.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/support/Timing.h"

namespace {

constexpr int FL = 0, FR = 1, FC = 2, LFE = 3, BL = 4, BR = 5, BC = 6, SL = 7, SR = 8;
constexpr uint32_t FRACTION_ONE = 16384;
constexpr float PI_F = 3.1415927f;

// Device-thread state; it only grows, and is sized when a device opens, so a mix never allocates.
std::vector<float> g_accumulation;
std::vector<float> g_scratch;
std::vector<float> g_frameGains;  // two output channels' gains a frame, for a ramp on the vector path
std::vector<ALsource*> g_selected;
std::atomic<int64_t> g_lastMixTime{0};
std::atomic<bool> g_vectorAllowed{true};

// Chosen at the call, as the other AVX2 loops are: the loader's multi-version resolver runs before
// the sanitizers' run-times are ready.
bool VectorLoops() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && g_vectorAllowed.load(std::memory_order_relaxed);
}

uint32_t ResampleStep(const ALsource* s, const ALbuffer* b, const ALCdevice* d) {
    return uint32_t(double(s->dopplerPitch) * double(s->pitch) * double(b->frequency) / double(d->outputFrequency) *
                    double(FRACTION_ONE));
}

template <int Bytes>
inline float Sample(const uint8_t* p) {
    if constexpr (Bytes == 1) return (float(*p) - 128.0f) / 128.0f;
    if constexpr (Bytes == 2) return float(int16_t(uint16_t(p[0] | p[1] << 8))) / 32768.0f;
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// A run of 16-bit frames that all have their follower in the buffer, from out[i] up to out[end]
// (frames), a group of frames at a time; returns where it stopped, with at moved on that far. The
// positions are held as offsets from a stretch's first frame, which must fit in 31 bits.
template <int Channels>
[[gnu::target("avx2")]] int32_t ResampleRunAvx2(const uint8_t* data, uint64_t& at, uint32_t step, float* out,
                                                int32_t i, int32_t end) {
    constexpr int GROUP = Channels == 1 ? 8 : 4;
    constexpr uint32_t REACH = (1u << 31) - FRACTION_ONE;
    if (step >= REACH / (2 * GROUP)) return i;  // so that a stretch holds at least one group
    const __m256i fractionMask = _mm256_set1_epi32(int(FRACTION_ONE - 1));
    const __m256 toUnit = _mm256_set1_ps(1.0f / float(FRACTION_ONE)), toSample = _mm256_set1_ps(1.0f / 32768.0f);
    const __m256 one = _mm256_set1_ps(1.0f);
    const uint32_t groupStep = step * GROUP;
    const __m256i advance = _mm256_set1_epi32(int(groupStep));
    uint64_t position = at;
    while (end - i >= GROUP) {
        const int32_t groups =
            int32_t(std::min<uint32_t>(uint32_t(end - i) / GROUP, (REACH - step * (GROUP - 1)) / groupStep));
        const uint8_t* first = data + size_t(position / FRACTION_ONE) * Channels * 2;
        const int fraction = int(position % FRACTION_ONE);
        position += uint64_t(groups) * groupStep;
        if constexpr (Channels == 1) {
            __m256i offset = _mm256_add_epi32(
                _mm256_set1_epi32(fraction),
                _mm256_mullo_epi32(_mm256_set1_epi32(int(step)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
            const int* base = reinterpret_cast<const int*>(first);
            for (const int32_t stop = i + groups * GROUP; i < stop; i += GROUP) {
                // One 32-bit read a frame: its sample in the low half, the follower's in the high half.
                const __m256i pair = _mm256_i32gather_epi32(base, _mm256_srli_epi32(offset, 14), 2);
                const __m256i low = _mm256_srai_epi32(_mm256_slli_epi32(pair, 16), 16);
                const __m256 a = _mm256_mul_ps(_mm256_cvtepi32_ps(low), toSample);
                const __m256 b = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srai_epi32(pair, 16)), toSample);
                const __m256 t = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(offset, fractionMask)), toUnit);
                _mm256_storeu_ps(out + i, _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, t), a), _mm256_mul_ps(t, b)));
                offset = _mm256_add_epi32(offset, advance);
            }
        } else {
            __m128i offset = _mm_add_epi32(_mm_set1_epi32(fraction),
                                           _mm_mullo_epi32(_mm_set1_epi32(int(step)), _mm_setr_epi32(0, 1, 2, 3)));
            __m256i paired = _mm256_add_epi32(
                _mm256_set1_epi32(fraction),
                _mm256_mullo_epi32(_mm256_set1_epi32(int(step)), _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3)));
            const long long* base = reinterpret_cast<const long long*>(first);
            for (const int32_t stop = i + groups * GROUP; i < stop; i += GROUP) {
                // One 64-bit read a frame: its left and right samples, then the follower's.
                const __m256i frames = _mm256_i32gather_epi64(base, _mm_srli_epi32(offset, 14), 4);
                // Per 128 bits, {L R}{L' R'} of two frames: low halves are L, L', high halves R, R'.
                const __m256i left = _mm256_shuffle_epi32(_mm256_srai_epi32(_mm256_slli_epi32(frames, 16), 16), 0xD8);
                const __m256i right = _mm256_shuffle_epi32(_mm256_srai_epi32(frames, 16), 0xD8);
                const __m256 a = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_unpacklo_epi32(left, right)), toSample);
                const __m256 b = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_unpackhi_epi32(left, right)), toSample);
                const __m256 t = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(paired, fractionMask)), toUnit);
                _mm256_storeu_ps(out + size_t(i) * 2,
                                 _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, t), a), _mm256_mul_ps(t, b)));
                offset = _mm_add_epi32(offset, _mm256_castsi256_si128(advance));
                paired = _mm256_add_epi32(paired, advance);
            }
        }
    }
    at = position;
    return i;
}

// The walk over a source's current buffer and its queue, local to one mix.
template <int Channels, int Bytes>
int32_t Resample(const ALsource* s, uint32_t step, float* out, int32_t n, bool vector) {
    const ALbuffer* b = s->current;
    uint32_t frame = s->readFrame, fraction = s->readFraction;
    const uint32_t frameBytes = Channels * Bytes;
    int32_t i = 0;
    while (i < n) {
        if (frame + 1 < uint32_t(b->frameCount)) {
            // Every frame up to the buffer's last one has its follower next to it: that run goes
            // without the end checks, from one fixed-point position held in a local.
            const uint64_t last = uint64_t(uint32_t(b->frameCount) - 1) * FRACTION_ONE;
            uint64_t at = uint64_t(frame) * FRACTION_ONE + fraction;
            const int32_t run =
                step == 0 ? n - i : int32_t(std::min<uint64_t>(uint64_t(n - i), (last - at + step - 1) / step));
            const uint8_t* data = b->data;
            const int32_t end = i + run;
            if constexpr (Bytes == 2 && Channels <= 2)
                if (vector) i = ResampleRunAvx2<Channels>(data, at, step, out, i, end);
            for (; i < end; ++i) {
                const uint8_t* cur = data + size_t(at / FRACTION_ONE) * frameBytes;
                const float t = float(uint32_t(at % FRACTION_ONE)) / float(FRACTION_ONE);
                for (int c = 0; c < Channels; ++c)
                    out[i * Channels + c] =
                        (1.0f - t) * Sample<Bytes>(cur + c * Bytes) + t * Sample<Bytes>(cur + frameBytes + c * Bytes);
                at += step;
            }
            frame = uint32_t(at / FRACTION_ONE);
            fraction = uint32_t(at % FRACTION_ONE);
        } else {
            const uint8_t* cur = b->data + size_t(frame) * frameBytes;
            const uint8_t* next;
            if (s->looping)
                next = b->data + size_t(b->loopStart) * frameBytes;
            else if (b->queueNext != nullptr && b->queueNext->frameCount > 0 && b->queueNext->format == b->format)
                next = b->queueNext->data + size_t(b->queueNext->loopStart) * frameBytes;
            else
                next = cur;
            const float t = float(fraction) / float(FRACTION_ONE);
            for (int c = 0; c < Channels; ++c)
                out[i * Channels + c] = (1.0f - t) * Sample<Bytes>(cur + c * Bytes) + t * Sample<Bytes>(next + c * Bytes);
            const uint32_t sum = fraction + step;
            frame += sum / FRACTION_ONE;
            fraction = sum % FRACTION_ONE;
            ++i;
        }
        while (frame >= uint32_t(b->frameCount)) {
            const uint32_t excess = frame - uint32_t(b->frameCount);
            if (s->looping) {
                frame = uint32_t(b->loopStart) + excess;
            } else if (b->queueNext != nullptr && b->queueNext->frameCount > 0 && b->queueNext->format == b->format) {
                b = b->queueNext;
                frame = uint32_t(b->loopStart) + excess;
            } else {
                return i - 1;  // the frame in which the data ran out is not counted
            }
        }
    }
    return n;
}

using Resampler = int32_t (*)(const ALsource*, uint32_t, float*, int32_t, bool);

Resampler PickResampler(int channels, int bytes) {
    if (channels == 1 && bytes == 1) return Resample<1, 1>;
    if (channels == 1 && bytes == 2) return Resample<1, 2>;
    if (channels == 1 && bytes == 4) return Resample<1, 4>;
    if (channels == 2 && bytes == 1) return Resample<2, 1>;
    if (channels == 2 && bytes == 2) return Resample<2, 2>;
    if (channels == 2 && bytes == 4) return Resample<2, 4>;
    return nullptr;
}

float ChannelWeight(int c, int k, int j, int o) {
    if (c == 1) return 1.0f;
    if (c != 2) return 0.0f;
    switch (k) {
    case 1: return 0.5f;
    case 2: return j == o ? 1.0f : 0.0f;
    case 4: return (o % 2) == j ? 1.0f : 0.0f;
    case 6:
        if (o == 2 || o == 3) return 0.5f;
        return (o == j || o == j + 4) ? 1.0f : 0.0f;
    case 8:
        if (o == 2 || o == 3) return 0.5f;
        return (o == j || o == j + 4 || o == j + 6) ? 1.0f : 0.0f;
    default: return 0.0f;
    }
}

void ApplyGains(const float* scratch, int c, int k, const float* previous, const float* next, int32_t L, int32_t m,
                int32_t offset) {
    float from[9];
    std::copy(previous, previous + 9, from);
    for (int j = 0; j < c; ++j) {
        for (int o = 0; o < k; ++o) {
            const float w = ChannelWeight(c, k, j, o);
            float gain = w * from[o];
            const float to = w * next[o];
            const float step = L >= 1 ? (to - gain) / float(L) : 0.0f;
            int32_t f = 0;
            float* acc = g_accumulation.data() + size_t(offset) * k + o;
            if (std::fabs(step) > 1.1920929e-7f) {
                const int32_t rampFrames = std::min(m, L);
                for (; f < rampFrames; ++f) {
                    acc[size_t(f) * k] += scratch[size_t(f) * c + j] * gain;
                    gain += step;
                }
                // A later source channel feeding this output starts from what was reached.
                from[o] = rampFrames == L ? next[o] : gain;
                if (rampFrames == L) gain = to;
            } else {
                gain = to;
            }
            if (std::fabs(gain) > 0.001f)
                for (; f < m; ++f) acc[size_t(f) * k] += scratch[size_t(f) * c + j] * gain;
        }
    }
}

// Adds samples times their gains to eight sums, leaving out what the mask leaves out.
[[gnu::target("avx2"), gnu::always_inline]] inline void AddScaledAvx2(float* at, __m256 samples, __m256 gains,
                                                                      __m256 mask) {
    _mm256_storeu_ps(at, _mm256_add_ps(_mm256_loadu_ps(at), _mm256_and_ps(_mm256_mul_ps(samples, gains), mask)));
}

// Stereo output from a mono or stereo source: each output channel is fed by one source channel,
// with a gain held over the mix, ramped a frame at a time (from frameGains), or nothing at all.
template <int C, bool Ramped>
[[gnu::target("avx2")]] void MixStereoAvx2(const float* scratch, float* acc, int32_t m, const float* held,
                                           const float* frameGains, const bool* active) {
    const __m256 gains = _mm256_setr_ps(held[0], held[1], held[0], held[1], held[0], held[1], held[0], held[1]);
    // A channel that takes nothing gets +0, which leaves its sum as it was (a sum is never -0).
    const __m256 mask = _mm256_castsi256_ps(
        _mm256_setr_epi32(-int(active[0]), -int(active[1]), -int(active[0]), -int(active[1]), -int(active[0]),
                          -int(active[1]), -int(active[0]), -int(active[1])));
    int32_t f = 0;
    if constexpr (C == 1) {
        for (; m - f >= 8; f += 8) {
            const __m256 s = _mm256_loadu_ps(scratch + f);
            const __m256 low = _mm256_unpacklo_ps(s, s), high = _mm256_unpackhi_ps(s, s);
            float* at = acc + size_t(f) * 2;
            AddScaledAvx2(at, _mm256_permute2f128_ps(low, high, 0x20),
                          Ramped ? _mm256_loadu_ps(frameGains + size_t(f) * 2) : gains, mask);
            AddScaledAvx2(at + 8, _mm256_permute2f128_ps(low, high, 0x31),
                          Ramped ? _mm256_loadu_ps(frameGains + size_t(f) * 2 + 8) : gains, mask);
        }
    } else {
        for (; m - f >= 4; f += 4)
            AddScaledAvx2(acc + size_t(f) * 2, _mm256_loadu_ps(scratch + size_t(f) * 2),
                          Ramped ? _mm256_loadu_ps(frameGains + size_t(f) * 2) : gains, mask);
    }
    for (; f < m; ++f)
        for (int o = 0; o < 2; ++o)
            if (active[o])
                acc[size_t(f) * 2 + o] += scratch[size_t(f) * C + (C == 1 ? 0 : o)] *
                                          (Ramped ? frameGains[size_t(f) * 2 + o] : held[o]);
}

// ApplyGains for stereo output from a mono or stereo source on the vector path, with the same
// gains, ramps and skipped channels; false when the gains take a turn it does not cover.
bool ApplyGainsStereo(const float* scratch, int c, const float* previous, const float* next, int32_t L, int32_t m,
                      int32_t offset) {
    for (int o = 0; o < 2; ++o)
        if (!std::isfinite(previous[o]) || !std::isfinite(next[o])) return false;  // crossed pairs stay 0
    float held[2] = {};
    bool active[2] = {}, ramped = false;
    float* frameGains = g_frameGains.data();
    for (int o = 0; o < 2; ++o) {
        const float w = ChannelWeight(c, 2, c == 1 ? 0 : o, o);
        float gain = w * previous[o];
        const float to = w * next[o];
        const float step = L >= 1 ? (to - gain) / float(L) : 0.0f;
        if (std::fabs(step) > 1.1920929e-7f) {
            if (m > L) return false;  // a ramp that ends inside the mix
            if (!ramped) {
                ramped = true;
                for (int other = 0; other < o; ++other)
                    for (int32_t f = 0; f < m; ++f) frameGains[size_t(f) * 2 + other] = held[other];
            }
            for (int32_t f = 0; f < m; ++f) {
                frameGains[size_t(f) * 2 + o] = gain;
                gain += step;
            }
            active[o] = true;
        } else {
            held[o] = to;
            active[o] = std::fabs(to) > 0.001f;
            if (ramped)
                for (int32_t f = 0; f < m; ++f) frameGains[size_t(f) * 2 + o] = to;
        }
    }
    float* acc = g_accumulation.data() + size_t(offset) * 2;
    if (c == 1)
        (ramped ? MixStereoAvx2<1, true> : MixStereoAvx2<1, false>)(scratch, acc, m, held, frameGains, active);
    else
        (ramped ? MixStereoAvx2<2, true> : MixStereoAvx2<2, false>)(scratch, acc, m, held, frameGains, active);
    return true;
}

void Normalise(float v[3]) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0) v[0] /= len, v[1] /= len, v[2] /= len;
}
float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

float Attenuation(ALenum model, float dist, float r, float M, float f) {
    switch (model) {
    case AL_INVERSE_DISTANCE_CLAMPED:
    case AL_LINEAR_DISTANCE_CLAMPED:
    case AL_EXPONENT_DISTANCE_CLAMPED:
        if (M < r) return 1.0f;
        dist = std::clamp(dist, r, M);
        model -= 1;  // the plain model of the same kind
        break;
    default: break;
    }
    switch (model) {
    case AL_INVERSE_DISTANCE:
        if (r > 0 && (dist - r) * f + r > 0) return r / ((dist - r) * f + r);
        return 1.0f;
    case AL_LINEAR_DISTANCE:
        if (M != r) return 1.0f - (std::min(dist, M) - r) * f / (M - r);
        return 1.0f;
    case AL_EXPONENT_DISTANCE:
        if (dist > 0 && r > 0) return std::pow(dist / r, -f);
        return 1.0f;
    case AL_INVERSE_DISTANCE_SCALED:
        if (!(r < M)) return 1.0f;
        dist = std::clamp(dist, r, M);
        if (r > 0 && (dist - r) * f + r > 0)
            return std::pow((M - dist) / (M - r), dist / M) * (r / ((dist - r) * f + r));
        return 1.0f;
    case AL_EXPONENT_DISTANCE_SCALED:
        if (!(r < M)) return 1.0f;
        dist = std::clamp(dist, r, M);
        if (r > 0) return std::pow((M - dist) / (M - r), dist / M) * std::pow(dist / r, -f);
        return 1.0f;
    default: return 1.0f;
    }
}

}  // namespace

int64_t Mixer_LastMixTime() { return g_lastMixTime.load(std::memory_order_relaxed); }
bool Mixer_AllowVectorLoops(bool allowed) {
    g_vectorAllowed.store(allowed, std::memory_order_relaxed);
    return VectorLoops();
}
void Mixer_SetLastMixTime(int64_t t) { g_lastMixTime.store(t, std::memory_order_relaxed); }

void Mixer_Reserve(int32_t frames, int32_t outputChannels) {
    const size_t acc = size_t(frames) * size_t(std::max(outputChannels, 1));
    if (g_accumulation.size() < acc) g_accumulation.resize(acc);
    if (g_scratch.size() < size_t(frames) * 2) g_scratch.resize(size_t(frames) * 2);
    if (g_frameGains.size() < size_t(frames) * 2) g_frameGains.resize(size_t(frames) * 2);
    if (g_selected.capacity() < 256) g_selected.reserve(256);
}

void Mixer_CalcSourceParams(const ALsource* s, const ALCcontext* ctx, const ALCdevice* device, float g,
                            ALmixParams* out, bool pan) {
    float pos[3] = {}, vel[3] = {}, dir[3] = {}, listenerVel[3] = {0, 0, 0};
    if (!s->relative) {
        float at[3] = {ctx->listenerAt[0], ctx->listenerAt[1], ctx->listenerAt[2]};
        float up[3] = {ctx->listenerUp[0], ctx->listenerUp[1], ctx->listenerUp[2]};
        Normalise(at);
        Normalise(up);
        float right[3] = {at[1] * up[2] - at[2] * up[1], at[2] * up[0] - at[0] * up[2], at[0] * up[1] - at[1] * up[0]};
        Normalise(right);
        const float d[3] = {s->position[0] - ctx->listenerPosition[0], s->position[1] - ctx->listenerPosition[1],
                            s->position[2] - ctx->listenerPosition[2]};
        auto transform = [&](const float v[3], float o[3]) {
            o[0] = Dot(v, right);
            o[1] = Dot(v, up);
            o[2] = -Dot(v, at);
        };
        transform(d, pos);
        transform(s->velocity, vel);
        transform(s->direction, dir);
        transform(ctx->listenerVelocity, listenerVel);
    } else {
        std::copy(s->position, s->position + 3, pos);
        std::copy(s->velocity, s->velocity + 3, vel);
        std::copy(s->direction, s->direction + 3, dir);
    }
    float toListener[3] = {-pos[0], -pos[1], -pos[2]};
    Normalise(toListener);
    Normalise(dir);
    const float distance = std::sqrt(Dot(pos, pos));
    const float r = s->referenceDistance, M = s->maxDistance;
    const float a = Attenuation(s->distanceModel, distance, r, M, s->rolloff);

    float cone = 1.0f;
    const float angle = std::acos(std::clamp(Dot(toListener, dir), -1.0f, 1.0f)) * 180.0f / PI_F;
    if (angle >= s->coneInner && angle <= s->coneOuter) {
        if (s->coneOuter != s->coneInner)
            cone = 1.0f + (angle - s->coneInner) / (s->coneOuter - s->coneInner) * (s->coneOuterGain - 1.0f);
    } else if (angle > s->coneOuter) {
        cone = s->coneOuterGain;
    }
    float gain = cone * a * g;
    gain = std::min(gain, s->maxGain);
    gain = std::max(gain, s->minGain);
    gain *= ctx->listenerGain;

    for (float& v : out->gains) v = 0.0f;
    if (s->nonPositional) {
        out->dopplerPitch = 1.0f;
        for (int i = 0; i < device->panningChannels; ++i) out->gains[i] = gain;
        return;
    }
    const float df = s->dopplerFactor * ctx->dopplerFactor;
    if (df == 0) {
        out->dopplerPitch = 1.0f;
    } else {
        const float S = ctx->speedOfSound * ctx->dopplerVelocity;
        const float limit = S / df;
        auto clampV = [&](float v) { return v >= limit ? limit - 1 : v <= -limit ? 1 - limit : v; };
        const float vs = clampV(Dot(vel, toListener));
        const float vl = clampV(Dot(listenerVel, toListener));
        out->dopplerPitch = (S - vl * df) / (S - vs * df);
    }
    float x = pos[0], z = pos[2];
    const float scaleBy = std::max(distance, r);
    if (scaleBy > 0) x /= scaleBy, z /= scaleBy;
    const float W = std::sqrt(x * x + z * z);
    const int p = Panning_TablePosition(-z, x);
    const float spread = (1.0f - W) / std::sqrt(float(device->panningChannels));
    for (int i = 0; i < device->panningChannels; ++i) {
        const int ch = device->channelMap[i];
        out->gains[i] = (ch == LFE || !pan) ? gain : gain * (W * device->panning[p][ch] + spread);
    }
}

int Panning_TablePosition(float re, float im) {
    const float s = std::fabs(re) + std::fabs(im);
    int p = s > 0 ? int(128.0f * std::fabs(im) / s + 0.5f) : 0;
    if (re < 0) p = 256 - p;
    if (im < 0) p = 512 - p;
    return p % 512;
}

void Panning_Init(ALCdevice* d) {
    struct Speaker {
        int channel;
        float degrees;
    };
    std::vector<Speaker> speakers;
    std::vector<int> map;
    switch (AL_FormatChannels(d->outputFormat)) {
    case 1: speakers = {{FC, 0}}; map = {FC}; break;
    case 4: speakers = {{BL, -135}, {FL, -45}, {FR, 45}, {BR, 135}}; map = {FL, FR, BL, BR}; break;
    case 6: speakers = {{BL, -110}, {FL, -30}, {FC, 0}, {FR, 30}, {BR, 110}}; map = {FL, FR, FC, LFE, BL, BR}; break;
    case 7:
        speakers = {{SL, -90}, {FL, -30}, {FC, 0}, {FR, 30}, {SR, 90}, {BC, 180}};
        map = {FL, FR, FC, LFE, SL, SR, BC};
        break;
    case 8:
        speakers = {{BL, -150}, {SL, -90}, {FL, -30}, {FC, 0}, {FR, 30}, {SR, 90}, {BR, 150}};
        map = {FL, FR, FC, LFE, SL, SR, BL, BR};
        break;
    default: speakers = {{FL, -90}, {FR, 90}}; map = {FL, FR}; break;
    }
    d->panningChannels = int32_t(map.size());
    for (int i = 0; i < 9; ++i) d->channelMap[i] = i < int(map.size()) ? map[i] : 0;
    const size_t n = speakers.size();
    std::vector<float> angles(n);
    for (size_t i = 0; i < n; ++i) angles[i] = speakers[i].degrees * PI_F / 180.0f;
    for (int p = 0; p < 512; ++p) {
        float* entry = d->panning[p];
        std::fill(entry, entry + 9, 0.0f);
        float angle;
        if (p < 128) angle = std::atan(float(p) / float(128 - p));
        else if (p < 256) angle = std::atan(float(p - 128) / float(256 - p)) + PI_F / 2;
        else if (p < 384) angle = std::atan(float(p - 256) / float(384 - p)) - PI_F;
        else angle = std::atan(float(p - 384) / float(512 - p)) - PI_F / 2;
        if (n == 1) {
            entry[speakers[0].channel] = 1.0f;
            continue;
        }
        bool placed = false;
        for (size_t s = 0; s + 1 < n; ++s) {
            if (angles[s] <= angle && angle < angles[s + 1]) {
                const float alpha = (PI_F / 2) * (angle - angles[s]) / (angles[s + 1] - angles[s]);
                entry[speakers[s].channel] = std::cos(alpha);
                entry[speakers[s + 1].channel] = std::sin(alpha);
                placed = true;
                break;
            }
        }
        if (!placed) {
            if (angle < angles[0]) angle += 2 * PI_F;
            const float alpha = (PI_F / 2) * (angle - angles[n - 1]) / (2 * PI_F + angles[0] - angles[n - 1]);
            entry[speakers[n - 1].channel] = std::cos(alpha);
            entry[speakers[0].channel] = std::sin(alpha);
        }
    }
}

namespace {
// What converting an all-zero mix writes: zero samples in 16-bit and float output, the unsigned
// midpoint in 8-bit.
void WriteSilence(const ALCdevice* device, void* out, size_t samples) {
    const int bytes = AL_FormatBytes(device->outputFormat);
    std::memset(out, bytes == 1 ? 0x80 : 0, samples * size_t(bytes));
}
}  // namespace

void Mixer_Mix(ALCdevice* device, void* out, int32_t frames, bool rampAndPan) {
    if (device == nullptr || frames <= 0) return;
    const int k = std::max(AL_FormatChannels(device->outputFormat), 1);
    ALCcontext* ctx = alcGetCurrentContext();
    if (ctx == nullptr) {
        // A device can ask before the context exists: it gets silence, never stale memory.
        std::memset(out, AL_FormatBytes(device->outputFormat) == 1 ? 0x80 : 0,
                    size_t(frames) * k * AL_FormatBytes(device->outputFormat));
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(ctx->lock);
    g_selected.clear();
    int widest = 1;
    for (ALsource* s : ctx->sources) {
        if (s->state != AL_PLAYING || s->current == nullptr || (s->listenerMask & device->listenerMask) == 0) continue;
        g_selected.push_back(s);
        widest = std::max(widest, AL_FormatChannels(s->current->format));
    }
    if (g_selected.empty()) {
        // Nothing plays: the block is silence, without mixing and converting zeros.
        WriteSilence(device, out, size_t(frames) * k);
        Mixer_SetLastMixTime(Timing_GetMicroseconds());
        return;
    }
    if (g_accumulation.size() < size_t(frames) * k) g_accumulation.resize(size_t(frames) * k);
    if (g_scratch.size() < size_t(frames) * widest) g_scratch.resize(size_t(frames) * widest);
    const bool vector = VectorLoops();
    if (vector && k == 2 && g_frameGains.size() < size_t(frames) * 2) g_frameGains.resize(size_t(frames) * 2);
    std::fill(g_accumulation.begin(), g_accumulation.begin() + size_t(frames) * k, 0.0f);
    const int64_t lastMix = Mixer_LastMixTime();

    for (ALsource* s : g_selected) {
        const ALbuffer* b = s->current;
        int32_t offset = 0, toMix = frames;
        s->delayedFrames = 0;
        if (s->readFrame == 0 && lastMix != 0) {
            // Sounds started within one tick keep their spacing in time.
            const int64_t delay = (s->playTime - lastMix) * int64_t(b->frequency) / 1000000;
            if (delay >= 1 && delay < frames) {
                offset = int32_t(delay);
                toMix = frames - offset;
                s->delayedFrames = toMix;
            }
        }
        const bool first = s->firstMix;
        if (first) {
            s->appliedGain = s->gain;
            Mixer_CalcSourceParams(s, ctx, device, s->gain, &s->previous, rampAndPan);
            s->firstMix = false;
        }
        ALmixParams next;
        Mixer_CalcSourceParams(s, ctx, device, s->gain, &next, rampAndPan);
        const int c = AL_FormatChannels(b->format), bytes = AL_FormatBytes(b->format);
        const Resampler resample = PickResampler(c, bytes);
        if (resample == nullptr) {
            MainConsole->Printf("no mixing function for %d source channels %d source bytes\n", c, bytes);
            continue;
        }
        s->dopplerPitch = next.dopplerPitch;
        int32_t produced = 0;
        if (b->frameCount > 0 && b->data != nullptr)
            produced = resample(s, ResampleStep(s, b, device), g_scratch.data(), toMix, vector);
        const float* from = rampAndPan ? s->previous.gains : next.gains;
        const int32_t L = first ? 0 : toMix, m = std::min(produced, toMix);
        if (!(vector && k == 2 && c <= 2 && ApplyGainsStereo(g_scratch.data(), c, from, next.gains, L, m, offset)))
            ApplyGains(g_scratch.data(), c, k, from, next.gains, L, m, offset);
        s->previous = next;
        s->appliedGain = s->gain;
    }

    const size_t count = size_t(frames) * k;
    const int bytes = AL_FormatBytes(device->outputFormat);
    if (bytes == 2) {
        auto* o = static_cast<int16_t*>(out);
        for (size_t i = 0; i < count; ++i)
            o[i] = int16_t(std::clamp(g_accumulation[i] * 32768.0f, -32768.0f, 32767.0f));
    } else if (bytes == 4) {
        std::memcpy(out, g_accumulation.data(), count * sizeof(float));
    } else if (bytes == 1) {
        // 8-bit output is unsigned around 128.
        auto* o = static_cast<uint8_t*>(out);
        for (size_t i = 0; i < count; ++i)
            o[i] = uint8_t(int(std::clamp(g_accumulation[i] * 128.0f, -128.0f, 127.0f)) + 128);
    } else if (bytes == 8) {
        auto* o = static_cast<double*>(out);
        for (size_t i = 0; i < count; ++i) o[i] = double(g_accumulation[i]);
    }
    Mixer_SetLastMixTime(Timing_GetMicroseconds());
}

void Mixer_AdvanceSources(ALCdevice* device, int32_t n) {
    ALCcontext* ctx = alcGetCurrentContext();
    if (ctx == nullptr || device == nullptr) return;
    std::lock_guard<std::recursive_mutex> lock(ctx->lock);
    for (ALsource* s : ctx->sources) {
        if (s->state != AL_PLAYING || s->current == nullptr) continue;
        const int32_t frames = s->delayedFrames > 0 ? s->delayedFrames : n;
        const uint64_t sum = uint64_t(s->readFraction) + uint64_t(frames) * ResampleStep(s, s->current, device);
        uint64_t position = uint64_t(s->readFrame) + sum / FRACTION_ONE;
        s->readFraction = uint32_t(sum % FRACTION_ONE);
        while (s->current != nullptr && position >= uint64_t(s->current->frameCount)) {
            ALbuffer* b = s->current;
            position -= uint64_t(b->frameCount);
            if (s->looping && b->frameCount > 0) {
                position += uint64_t(b->loopStart);
            } else if (s->queueFirst != nullptr) {
                ++s->processed;
                s->current = b->queueNext;
                if (s->current == nullptr) {
                    s->state = AL_STOPPED;
                    position = 0;
                }
            } else {
                s->state = AL_STOPPED;
                position = 0;
                break;
            }
        }
        s->readFrame = uint32_t(position);
        if (s->state == AL_STOPPED) s->readFraction = 0;
    }
}
