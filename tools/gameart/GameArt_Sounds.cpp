// The game's sounds: mono 16-bit WAV at 44.1 kHz, synthesised from sines, saws and seeded noise.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "tools/gameart/GameArt.h"

namespace {

constexpr int32_t RATE = 44100;
constexpr double TAU = 6.283185307179586;

using Samples = std::vector<float>;

bool WriteWav(const std::string& path, const Samples& samples, std::string* error) {
    std::vector<uint8_t> out;
    out.reserve(44 + samples.size() * 2);
    auto u32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
    };
    auto u16 = [&](uint16_t v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); };
    auto tag = [&](const char* t) {
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(t[k]));
    };
    const uint32_t bytes = uint32_t(samples.size() * 2);
    tag("RIFF"), u32(36 + bytes), tag("WAVE");
    tag("fmt "), u32(16), u16(1), u16(1), u32(RATE), u32(RATE * 2), u16(2), u16(16);
    tag("data"), u32(bytes);
    for (float s : samples) u16(uint16_t(int16_t(std::lround(std::clamp(s, -1.0f, 1.0f) * 32000.0f))));
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const bool ok = f != nullptr && std::fwrite(out.data(), 1, out.size(), f) == out.size();
    if (f != nullptr && std::fclose(f) != 0) return *error = "cannot write " + path, false;
    if (!ok) *error = "cannot write " + path;
    return ok;
}

Samples Make(double seconds, const std::function<float(double t, int32_t i)>& at) {
    Samples s(size_t(seconds * RATE));
    for (size_t i = 0; i < s.size(); ++i) s[i] = at(double(i) / RATE, int32_t(i));
    return s;
}

// A short fade at both ends, so a sound never starts or stops with a click.
void Soften(Samples& s, double seconds = 0.004) {
    const size_t n = std::min(s.size() / 2, size_t(seconds * RATE));
    for (size_t i = 0; i < n; ++i) {
        const float g = float(i) / float(n);
        s[i] *= g, s[s.size() - 1 - i] *= g;
    }
}

Samples Chime() {  // delivery: two bells a fifth apart
    Samples s = Make(0.4, [](double t, int32_t) {
        const double bell = std::sin(TAU * 880 * t) + 0.6 * std::sin(TAU * 1320 * t) * (t > 0.08 ? 1 : 0);
        return float(0.45 * bell * std::exp(-6 * t));
    });
    Soften(s);
    return s;
}

Samples Thump() {  // a low sweep that dies quickly
    double phase = 0;
    Samples s = Make(0.2, [&](double t, int32_t) {
        phase += TAU * (120 - 400 * t) / RATE;
        return float(0.9 * std::sin(phase) * std::exp(-18 * t));
    });
    Soften(s);
    return s;
}

// Seeded noise through a one-pole low-pass whose corner follows `corner(t)` (0..1).
Samples Noise(double seconds, uint32_t seed, const std::function<double(double)>& corner,
              const std::function<double(double)>& envelope) {
    GameArtNoise noise(seed);
    double low = 0;
    Samples s = Make(seconds, [&](double t, int32_t) {
        const double white = noise.Unit() * 2 - 1;
        low += corner(t) * (white - low);
        return float(envelope(t) * low);
    });
    Soften(s);
    return s;
}

// The noise sounds' envelopes keep their loudest moment near 0.7 of full scale, as the tonal ones
// are: a sound that reaches full scale on its own is cut flat in the file and leaves the mix no room.
Samples Whoosh() {
    return Noise(
        0.5, 11, [](double t) { return 0.05 + 0.25 * std::sin(TAU * t); },  // rises and falls with the swell
        [](double t) { return 1.0 * std::sin(TAU * t); });
}

Samples Snip() {  // bright noise, two clicks
    GameArtNoise noise(23);
    Samples s = Make(0.15, [&](double t, int32_t) {
        const double white = noise.Unit() * 2 - 1;
        const double env = std::exp(-60 * t) + (t > 0.07 ? std::exp(-80 * (t - 0.07)) : 0);
        return float(0.7 * white * env);
    });
    Soften(s, 0.001);
    return s;
}

Samples Engine() {  // 30 whole cycles of 60 Hz in 0.5 s, so the loop joins without a seam
    return Make(0.5, [](double t, int32_t) {
        const double saw = 2 * (60 * t - std::floor(60 * t + 0.5));
        return float(0.35 * saw + 0.2 * std::sin(TAU * 120 * t) + 0.1 * std::sin(TAU * 180 * t));
    });
}

Samples Boom() {
    return Noise(
        0.6, 37, [](double t) { return 0.08 * std::exp(-3 * t) + 0.01; },
        [](double t) { return 1.9 * std::exp(-5 * t); });
}

Samples Pop() {
    double phase = 0;
    Samples s = Make(0.1, [&](double t, int32_t) {
        phase += TAU * (400 + 5000 * t) / RATE;
        return float(0.6 * std::sin(phase) * std::exp(-30 * t));
    });
    Soften(s);
    return s;
}

Samples Ding() {
    Samples s = Make(0.5, [](double t, int32_t) {
        return float(0.5 * (std::sin(TAU * 1760 * t) + 0.3 * std::sin(TAU * 3520 * t)) * std::exp(-7 * t));
    });
    Soften(s);
    return s;
}

// Sixteen seconds at 120 beats a minute: four chords of eight beats, a bass note on each beat and
// an arpeggio in eighths, every note enveloped to silence before the next, so the loop is seamless.
Samples Music() {
    static const double ROOTS[4] = {130.81, 196.00, 220.00, 174.61};  // C, G, A minor, F
    static const int THIRDS[4] = {4, 4, 3, 4};
    const double beat = 0.5;
    return Make(16.0, [&](double t, int32_t) {
        const int chord = int(t / 4.0) % 4;
        const double root = ROOTS[chord];
        const double inBeat = std::fmod(t, beat), inEighth = std::fmod(t, beat / 2);
        const double bass = std::sin(TAU * root / 2 * t) * std::exp(-4 * inBeat) * (1 - inBeat / beat);
        const int step = int(t / (beat / 2)) % 4;
        const int semis[4] = {0, THIRDS[chord], 7, 12};
        const double note = root * 2 * std::pow(2.0, semis[step] / 12.0);
        const double tri = 2 / 3.14159265 * std::asin(std::sin(TAU * note * t));
        const double arp = tri * std::exp(-8 * inEighth) * (1 - inEighth / (beat / 2));
        return float(0.35 * bass + 0.2 * arp);
    });
}

}  // namespace

bool GameArt_WriteSounds(const std::string& folder, std::string* error) {
    const std::pair<const char*, Samples (*)()> sounds[] = {
        {"sndDeliver", Chime}, {"sndEnemyHit", Thump}, {"sndBoost", Whoosh}, {"sndRopeCut", Snip},
        {"sndEngine", Engine}, {"sndEnemyDestroyed", Boom}, {"sndMusic", Music}, {"sndPackage", Pop},
        {"sndBoostReady", Ding},
    };
    for (const auto& [name, make] : sounds)
        if (!WriteWav(folder + "/" + name + ".wav", make(), error)) return false;
    return true;
}
