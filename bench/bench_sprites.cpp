// Per-pixel collision of two 64 x 64 precise sprites as the collision pass asks for it (one call of
// Sprite_CollideSprite per pair of overlapping instances), every answer counted: aligned sprites
// (whole-pixel positions, no scale or rotation, the common case), scaled and rotated ones, each in
// the worst case where the boxes overlap fully and no pixel is shared, so the whole overlap is
// visited. Beside them a plain loop testing the same two masks pixel by pixel.
#include <benchmark/benchmark.h>

#include <vector>

#include "runner/sprites/Sprite_Collision.h"
#include "runner/sprites/Sprite_Mask.h"

namespace {

constexpr int32_t SIZE = 64;

// A 64 x 64 sprite whose solid pixels are the checkerboard cells of one parity: two sprites of
// opposite parity overlap everywhere and touch nowhere.
CSprite Checkerboard(int parity) {
    CSprite s;
    SpriteBitmap b;
    b.width = b.height = SIZE;
    for (int32_t y = 0; y < SIZE; ++y)
        for (int32_t x = 0; x < SIZE; ++x) b.pixels.push_back(((x + y) & 1) == parity ? 0xFF0000FFu : 0u);
    s.frameBitmaps.push_back(b);
    s.width = s.height = SIZE;
    s.frameCount = 1;
    s.bboxMode = BBOX_FULL_IMAGE;
    Sprite_UpdateBoundsAndRadius(s);
    Sprite_CreatePreciseMasks(s);
    return s;
}

SpritePlacement Place(float x, float y, float scale, float angle) {
    SpritePlacement p;
    p.x = x, p.y = y, p.xscale = p.yscale = scale, p.angle = angle;
    p.left = x, p.top = y, p.right = x + SIZE * scale, p.bottom = y + SIZE * scale;
    return p;
}

void Collide(benchmark::State& state, float scale, float angle) {
    const CSprite a = Checkerboard(0), b = Checkerboard(1);
    // A scaled sprite is placed so that its samples still fall on whole pixels of the other.
    const SpritePlacement pa = Place(100, 100, scale, angle), pb = Place(100, 100, 1, 0);
    int64_t hits = 0;
    for (auto _ : state) hits += Sprite_CollideSprite(a, pa, &b, pb) ? 1 : 0;
    benchmark::DoNotOptimize(hits);
    state.counters["hits"] = double(hits);
}

void BM_CollideSpriteAligned(benchmark::State& state) { Collide(state, 1, 0); }
void BM_CollideSpriteScaled(benchmark::State& state) { Collide(state, 1.0001f, 0); }
void BM_CollideSpriteRotated(benchmark::State& state) { Collide(state, 1, 0.5f); }
BENCHMARK(BM_CollideSpriteAligned);
BENCHMARK(BM_CollideSpriteScaled);
BENCHMARK(BM_CollideSpriteRotated);

// The plain loop: every pixel of the overlap, one bit of each mask.
void BM_CollidePlainLoop(benchmark::State& state) {
    const CSprite a = Checkerboard(0), b = Checkerboard(1);
    const SpriteMask ma = Sprite_GetMask(a, 0), mb = Sprite_GetMask(b, 0);
    int64_t hits = 0;
    for (auto _ : state) {
        bool hit = false;
        for (int32_t x = 0; x < SIZE && !hit; ++x)
            for (int32_t y = 0; y < SIZE && !hit; ++y)
                hit = Sprite_MaskBitTest(ma, x, y) && Sprite_MaskBitTest(mb, x, y);
        hits += hit ? 1 : 0;
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(hits);
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_CollidePlainLoop);

}  // namespace
