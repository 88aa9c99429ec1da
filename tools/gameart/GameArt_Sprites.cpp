// The game's sprites, drawn in code. A stack is frame 0, the footprint in white (the game tints it
// into the shadow), then its slices bottom to top; stacks face +x.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "tools/datafile/DataFile_Textures.h"
#include "tools/gameart/GameArt.h"

namespace {

// Paints the sprites into Canvas objects, pixel grids that start fully transparent, and saves each
// sprite as a PNG strip. Flat pictures come from functions that return one Canvas; stacked ones go
// through Stack, which calls a drawing function for each slice and derives the footprint from the
// results. GameArt_WriteSprites builds its whole table in memory, then hands each entry to Write,
// which lays the frames side by side. Each noise generator belongs to one sprite and starts from a
// given seed, so a change to one sprite does not shift the noise of another.
struct Canvas {
    int32_t w, h;
    std::vector<uint32_t> px;
    Canvas(int32_t width, int32_t height) : w(width), h(height), px(size_t(width) * size_t(height), 0u) {}
    // Drops pixels outside the canvas, so shapes may overhang its edges. The colour replaces the
    // old pixel whole, alpha included; nothing is blended.
    void Set(int32_t x, int32_t y, uint32_t c) {
        if (x >= 0 && y >= 0 && x < w && y < h) px[size_t(y) * size_t(w) + size_t(x)] = c;
    }
    // Does no range check, unlike Set: x must be in 0..w-1 and y in 0..h-1.
    uint32_t Get(int32_t x, int32_t y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
    void Rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t c) {  // inclusive corners
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x) Set(x, y, c);
    }
    // The border grows inwards from the inclusive corners and the inside keeps its pixels. With x0
    // = 0, x1 = 22 and thickness 2, the side columns are 0, 1, 21 and 22.
    void Frame(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t thickness, uint32_t c) {
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x)
                if (x < x0 + thickness || x > x1 - thickness || y < y0 + thickness || y > y1 - thickness) Set(x, y, c);
    }
    // Pixels whose centres lie inside the ellipse.
    void Ellipse(double cx, double cy, double rx, double ry, uint32_t c) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                // The half moves the test to the pixel's centre. With cx = 24, columns 23 and 24
                // both lie 0.5 away, so a shape on an even width comes out symmetric.
                const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
                if (dx * dx + dy * dy <= 1) Set(x, y, c);
            }
    }
    void Ring(double cx, double cy, double outer, double inner, uint32_t c) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                if (d <= outer && d >= inner) Set(x, y, c);
            }
    }
};

// Scales the three colour channels and keeps alpha. The clamp stops a bright channel from spilling
// into its neighbour: 240 at 1.2 gives 288, stored as 255.
uint32_t Shade(uint32_t c, double f) {  // darker below 1, lighter above
    auto ch = [&](int shift) { return uint32_t(std::clamp(double((c >> shift) & 0xFF) * f, 0.0, 255.0)); };
    return ch(0) | ch(8) << 8 | ch(16) << 16 | (c & 0xFF000000u);
}

// Frame 0 (every slice's pixels in white) and the slices themselves.
std::vector<Canvas> Stack(int32_t w, int32_t h, int32_t slices, const std::function<void(Canvas&, int32_t)>& slice) {
    // Slice z draws into frame z + 1, so 12 slices give 13 frames, and frame 0 stays empty until
    // the slices are done.
    std::vector<Canvas> frames(size_t(slices) + 1, Canvas(w, h));
    for (int32_t z = 0; z < slices; ++z) slice(frames[size_t(z) + 1], z);
    // The footprint is the union of the slices: a pixel with non-zero alpha in any of them turns
    // white in frame 0. This has to follow the drawing, since it reads the finished slices.
    for (size_t f = 1; f < frames.size(); ++f)
        for (size_t i = 0; i < frames[f].px.size(); ++i)
            if ((frames[f].px[i] >> 24) != 0) frames[0].px[i] = 0xFFFFFFFFu;
    return frames;
}

// A car of `slices` layers: wheels, the body, then a narrower cabin with windows and a roof.
std::vector<Canvas> Car(int32_t w, int32_t h, int32_t slices, uint32_t body, uint32_t cabin, uint32_t seed, bool wrecked) {
    // One generator serves all the slices and carries on from one to the next, so a wreck's damage
    // differs by layer and depends on Stack calling the slices in order.
    GameArtNoise noise(seed);
    return Stack(w, h, slices, [&](Canvas& c, int32_t z) {
        // Height as 0..1, so cars of different slice counts share the same proportions; the max
        // avoids dividing by zero for a single slice. With 12 slices, z 0..2 are wheels, 3..6 the
        // body, 7..9 windows and 10..11 the roof.
        const double t = double(z) / double(std::max(slices - 1, 1));
        const uint32_t tyre = GameArt_Rgba(30, 30, 34);
        if (t < 0.25) {
            const int32_t wl = std::max(3, w / 6);
            // Wheels fill the two outermost rows on each side, which the underbody below leaves
            // free. For w = 32, wl is 5 and the wheels cover columns 2..6 and 25..29.
            for (int32_t x0 : {2, w - 2 - wl}) c.Rect(x0, 0, x0 + wl - 1, 1, tyre), c.Rect(x0, h - 2, x0 + wl - 1, h - 1, tyre);
            c.Rect(2, 2, w - 3, h - 3, Shade(body, 0.55));
        } else if (t < 0.6) {
            c.Rect(1, 1, w - 2, h - 2, Shade(body, 0.8 + 0.4 * t));
            c.Rect(w - 2, 3, w - 2, 4, GameArt_Rgba(255, 240, 160));  // headlights
            c.Rect(w - 2, h - 5, w - 2, h - 4, GameArt_Rgba(255, 240, 160));
        } else {
            const int32_t x0 = w * 3 / 10, x1 = w * 3 / 4;
            const bool roof = t > 0.85;
            // Under the roof the whole rectangle is painted as glass first, and the frame drawn
            // over it leaves a one-pixel rim in the cabin colour.
            c.Rect(x0, 2, x1, h - 3, roof ? Shade(cabin, 1.1) : GameArt_Rgba(120, 170, 200));
            if (!roof) c.Frame(x0, 2, x1, h - 3, 1, cabin);
        }
        if (wrecked) {  // dents and scorch: darker, holes
            for (uint32_t& p : c.px) {
                // Empty pixels are skipped before any noise is drawn, so the damage pattern
                // depends on the painted shape. Each painted pixel uses two numbers, one for its
                // darkening and one to decide whether it becomes a hole.
                if ((p >> 24) == 0) continue;
                p = Shade(p, 0.45 + 0.2 * noise.Unit());
                if (noise.Unit() < 0.12) p = 0;
            }
        }
    });
}

// The scissors car: a grey body with two blades ahead, open by `spread` pixels at their tips.
std::vector<Canvas> Scissors(int32_t spread) {
    const int32_t w = 32, h = 16;
    return Stack(w, h, 10, [&](Canvas& c, int32_t z) {
        const uint32_t metal = GameArt_Rgba(170, 175, 185), dark = GameArt_Rgba(70, 70, 80);
        if (z < 3) {
            c.Rect(2, 1, 19, h - 2, dark);
        } else if (z < 7) {
            c.Rect(1, 2, 18, h - 3, Shade(GameArt_Rgba(200, 60, 60), 0.8 + 0.05 * z));
            for (int32_t x = 18; x < w; ++x) {  // blades from the hinge at x 18
                // The gap grows linearly from the hinge. With spread 4, the blades sit on rows 7
                // and 8 at x 18, and at x 31 open is about 3.71, which puts them on rows 3 and 12.
                const double open = spread * double(x - 18) / double(w - 18);
                c.Set(x, int32_t(std::lround(h / 2.0 - 1 - open)), metal);
                c.Set(x, int32_t(std::lround(h / 2.0 + open)), metal);
            }
        } else {
            c.Rect(6, 4, 14, h - 5, z == 9 ? Shade(GameArt_Rgba(200, 60, 60), 1.2) : GameArt_Rgba(120, 170, 200));
        }
    });
}

std::vector<Canvas> Rock(int32_t size, int32_t slices, uint32_t seed) {
    GameArtNoise noise(seed);
    return Stack(size, size, slices, [&](Canvas& c, int32_t z) {
        // Each slice is smaller than the one below. For size 32 and 8 slices the radius falls from
        // 15 at z 0 to 3.625 at z 7; dividing by slices rather than slices - 1 keeps the top from
        // reaching the end value.
        const double r = size / 2.0 - 1 - (size / 2.0 - 3) * double(z) / double(slices);
        c.Ellipse(size / 2.0, size / 2.0, r, r * 0.9, GameArt_Rgba(120, 118, 112));
        // Higher slices are lighter, and the noise adds up to 0.15 per pixel for grain. Only
        // painted pixels draw a number.
        for (uint32_t& p : c.px)
            if ((p >> 24) != 0) p = Shade(p, 0.7 + 0.5 * double(z) / slices + 0.15 * noise.Unit());
    });
}

std::vector<Canvas> Package() {
    return Stack(16, 12, 8, [](Canvas& c, int32_t z) {
        c.Rect(1, 1, 14, 10, Shade(GameArt_Rgba(190, 140, 80), 0.75 + 0.04 * z));
        if (z == 7) c.Rect(7, 1, 8, 10, GameArt_Rgba(230, 210, 150));  // tape over the lid
    });
}

std::vector<Canvas> Fence() {
    return Stack(32, 4, 8, [](Canvas& c, int32_t z) {
        const uint32_t wood = Shade(GameArt_Rgba(150, 110, 70), 0.8 + 0.04 * z);
        // Most slices hold just these three posts, but the rails span all 32 columns, so the
        // footprint Stack derives is one unbroken bar.
        for (int32_t x0 : {0, 15, 30}) c.Rect(x0, 1, x0 + 1, 2, wood);  // posts the whole height
        if (z == 3 || z == 6) c.Rect(0, 1, 31, 2, wood);                // two rails
    });
}

std::vector<Canvas> Restaurant() {
    const int32_t w = 160, h = 112;
    return Stack(w, h, 24, [&](Canvas& c, int32_t z) {
        if (z < 16) {  // walls round a yellow floor, windows halfway up
            // Slices 6, 8 and 10 take the window colour all the way round, and the wall colour
            // between them separates the three bands.
            c.Frame(20, 16, w - 21, h - 17, 3, z >= 5 && z <= 10 && (z % 2 == 0) ? GameArt_Rgba(150, 200, 230)
                                                                                 : GameArt_Rgba(230, 220, 200));
        } else {  // the roof rises in steps: red, a yellow band, a bun on top
            // Each step pulls the roof in by 6 pixels in x and 4 in y. Slice 16 spans columns
            // 16..143 and overhangs the walls by 4; slice 23 has shrunk to columns 58..101.
            const int32_t in = (z - 16) * 6;
            const uint32_t roof = z == 19 ? GameArt_Rgba(250, 200, 40) : GameArt_Rgba(200, 50, 40);
            c.Rect(16 + in, 12 + in * 2 / 3, w - 17 - in, h - 13 - in * 2 / 3, Shade(roof, 0.85 + 0.02 * z));
        }
    });
}

std::vector<Canvas> BurgerSign() {
    return Stack(48, 48, 10, [](Canvas& c, int32_t z) {
        if (z < 5) {
            c.Rect(22, 22, 25, 25, GameArt_Rgba(90, 90, 100));  // the pole
            return;
        }
        // Indexed by z - 5, so the five entries match slices 5..9 exactly; a change to the slice
        // count needs a matching change here.
        static const uint32_t layers[5] = {GameArt_Rgba(210, 150, 70), GameArt_Rgba(100, 60, 30), GameArt_Rgba(90, 170, 60),
                                           GameArt_Rgba(240, 200, 60), GameArt_Rgba(220, 160, 80)};
        const double r = z == 9 ? 16 : 21;
        c.Ellipse(24, 24, r, r * 0.6, layers[z - 5]);  // a burger seen from above, wider than deep
    });
}

// With ridgeAcross the ridge runs along x and the slopes split at y 40; otherwise it runs along y
// and they split at x 40. One slope is painted lighter than the other so that the flat picture
// reads as a pitched roof.
Canvas House(uint32_t roof, bool ridgeAcross) {
    Canvas c(80, 80);
    c.Rect(6, 6, 73, 73, Shade(roof, 0.7));
    for (int32_t y = 8; y <= 71; ++y)
        for (int32_t x = 8; x <= 71; ++x) {
            const bool firstHalf = ridgeAcross ? y < 40 : x < 40;
            const int32_t along = ridgeAcross ? x : y;
            // Every eighth pixel along the ridge is darker by 0.15, which draws lines running down
            // both slopes.
            c.Set(x, y, Shade(roof, (firstHalf ? 1.1 : 0.85) - (along % 8 == 0 ? 0.15 : 0)));
        }
    // Covers the two middle lines, 39 and 40, where the slopes meet, so it has to come after them.
    c.Rect(ridgeAcross ? 8 : 39, ridgeAcross ? 39 : 8, ridgeAcross ? 71 : 40, ridgeAcross ? 40 : 71, Shade(roof, 0.6));
    c.Rect(54, 14, 61, 21, GameArt_Rgba(120, 80, 70));  // a chimney
    return c;
}

// Varies each pixel's brightness between 1 - spread and 1 + spread: 0.1 gives factors from 0.9 up
// to 1.1. One factor serves all three channels, so the grain changes lightness and not hue, short
// of clamping.
Canvas Noisy(int32_t w, int32_t h, uint32_t base, double spread, uint32_t seed) {
    GameArtNoise noise(seed);
    Canvas c(w, h);
    for (uint32_t& p : c.px) p = Shade(base, 1 - spread + 2 * spread * noise.Unit());
    return c;
}

Canvas Marker(uint32_t colour, bool dropOff) {
    Canvas c(64, 64);
    c.Ring(32, 32, 30, 24, colour);
    c.Ring(32, 32, 24, 22, Shade(colour, 0.6));
    if (dropOff) {  // a cross of dots inside the ring
        // The dots sit at 18, 25, 32, 39 and 46 on both axes. The outermost reach 16.5 from the
        // centre, well inside the ring's inner radius of 22.
        for (int32_t k = -2; k <= 2; ++k) c.Ellipse(32 + 7 * k, 32, 2.5, 2.5, colour), c.Ellipse(32, 32 + 7 * k, 2.5, 2.5, colour);
    } else {
        c.Ellipse(32, 32, 8, 8, Shade(colour, 1.2));
    }
    return c;
}

Canvas DownArrow(int32_t size, uint32_t colour) {
    Canvas c(size, size);
    for (int32_t y = 0; y < size; ++y) {
        // For size 16, half is 7.5 in row 0, which fills all 16 columns, and 0.5 in row 14, which
        // fills two. Row 15 has 0 and stays empty, because the nearest pixel centres are 0.5 from
        // the middle.
        const double half = (size - 1 - y) * 0.5;  // widest at the top, the point at the bottom
        for (int32_t x = 0; x < size; ++x)
            if (std::fabs(x + 0.5 - size / 2.0) <= half) c.Set(x, y, colour);
    }
    return c;
}

Canvas Radial(int32_t size, uint32_t rgb, double power) {
    Canvas c(size, size);
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x) {
            const double d = std::hypot(x + 0.5 - size / 2.0, y + 0.5 - size / 2.0) / (size / 2.0);
            // The corners lie beyond d = 1, where 1 - d is negative and a fractional power would
            // give NaN, so they are set to 0. Halfway out, power 1.5 gives alpha 90 and power 0.8
            // gives 146: a smaller power keeps the disc denser.
            const double a = d >= 1 ? 0 : std::pow(1 - d, power);
            c.Set(x, y, (rgb & 0xFFFFFF) | uint32_t(std::lround(a * 255)) << 24);
        }
    return c;
}

Canvas Logo() {
    Canvas c(256, 128);
    // Painting order makes the layers: this full ellipse reaches down to about row 73, and the
    // lettuce and patty drawn later cover it from row 58 on.
    c.Ellipse(128, 40, 100, 34, GameArt_Rgba(220, 160, 70));    // top bun
    c.Rect(32, 58, 223, 66, GameArt_Rgba(90, 170, 60));         // lettuce
    c.Rect(36, 67, 219, 80, GameArt_Rgba(110, 60, 30));         // patty
    c.Rect(36, 81, 219, 86, GameArt_Rgba(240, 200, 60));        // cheese
    c.Ellipse(128, 98, 92, 18, GameArt_Rgba(210, 150, 70));     // bottom bun
    GameArtNoise noise(5);
    for (int32_t k = 0; k < 40; ++k)  // sesame seeds
        c.Ellipse(50 + 156 * noise.Unit(), 18 + 24 * noise.Unit(), 2.5, 1.5, GameArt_Rgba(250, 240, 210));
    return c;
}

Canvas Tread() {  // grey, darker bars across the width every 4 texels, light edges
    Canvas c(32, 8);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 32; ++x) {
            // The bars repeat every 4 columns and the width of 32 is a multiple of 4, so copies
            // laid end to end along x continue the pattern.
            const uint32_t v = (y == 0 || y == 7) ? 200 : (x % 4 < 2 ? 90 : 150);
            c.Set(x, y, GameArt_Rgba(v, v, v));
        }
    return c;
}

bool Write(const std::string& folder, const std::string& name, const std::vector<Canvas>& frames, std::string* error) {
    // The list must not be empty, and every frame must have the first one's size, since the strip
    // is laid out from that size alone.
    const int32_t w = frames.front().w, h = frames.front().h;
    std::vector<uint32_t> strip(size_t(w) * frames.size() * size_t(h));
    for (size_t f = 0; f < frames.size(); ++f)
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) strip[size_t(y) * size_t(w) * frames.size() + f * size_t(w) + size_t(x)] = frames[f].Get(x, y);
    // The strip's rows run across all the frames: with 32-pixel frames, column 3 of frame 2 lands
    // in strip column 67.
    const std::vector<uint8_t> png = DataFile_EncodePng(strip.data(), uint32_t(w * int32_t(frames.size())), uint32_t(h));
    const std::string path = folder + "/" + name + ".png";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const bool ok = !png.empty() && file != nullptr && std::fwrite(png.data(), 1, png.size(), file) == png.size();
    // Buffered bytes may reach the disk only on closing, so a failed close counts as a failed
    // write even when fwrite took everything.
    if (file != nullptr && std::fclose(file) != 0) return *error = "cannot write " + path, false;
    if (!ok) *error = "cannot write " + path;
    return ok;
}

}  // namespace

// Nothing is written until all the sprites are drawn. The first failed write stops the loop,
// leaves the files already written in place and names the failing path in error.
bool GameArt_WriteSprites(const std::string& folder, std::string* error) {
    const uint32_t white = GameArt_Rgba(255, 255, 255);
    auto one = [](Canvas c) { return std::vector<Canvas>{std::move(c)}; };
    auto filled = [&](int32_t w, int32_t h, uint32_t c) {
        Canvas k(w, h);
        k.Rect(0, 0, w - 1, h - 1, c);
        return k;
    };
    // The 2-pixel border fixes the sizes of the fills: 438 by 15 leaves 434 by 11 inside, as
    // sprDayBarFill has, and 23 by 184 leaves 19 by 180, as sprBoostFill has. Change each pair
    // together.
    auto framed = [&](int32_t w, int32_t h) {
        Canvas k(w, h);
        k.Frame(0, 0, w - 1, h - 1, 2, GameArt_Rgba(30, 30, 40));
        return k;
    };
    std::vector<Canvas> arrows;
    // Four plain animation frames, brightening from 0.7 to 1.0; this list is not a stack and has
    // no footprint frame.
    for (int32_t f = 0; f < 4; ++f) arrows.push_back(DownArrow(16, Shade(GameArt_Rgba(240, 80, 80), 0.7 + 0.1 * f)));
    Canvas hitbox = filled(35, 35, GameArt_Rgba(255, 0, 0, 96));
    Canvas rope(16, 3);
    for (int32_t x = 0; x < 16; ++x)
        for (int32_t y = 0; y < 3; ++y) rope.Set(x, y, Shade(GameArt_Rgba(160, 120, 70), (x + y) % 3 == 0 ? 0.7 : 1.0));
    Canvas barFill(434, 11);
    // Each row is 0.02 darker than the one above, from full white down to 0.8 in row 10.
    for (int32_t y = 0; y < 11; ++y) barFill.Rect(0, y, 433, y, Shade(white, 1.0 - 0.02 * y));
    const std::vector<std::pair<const char*, std::vector<Canvas>>> sprites = {
        {"sprDayBarFill", one(barFill)},
        {"sprHouseA", one(House(GameArt_Rgba(170, 80, 60), true))},
        {"sprCarPlayer", Car(32, 16, 12, GameArt_Rgba(60, 120, 220), GameArt_Rgba(40, 80, 160), 1, false)},
        {"sprCarLight", Car(28, 14, 10, GameArt_Rgba(240, 200, 60), GameArt_Rgba(180, 140, 30), 2, false)},
        {"sprCarHeavy", Car(40, 20, 14, GameArt_Rgba(60, 140, 70), GameArt_Rgba(40, 100, 50), 3, false)},
        {"sprRestaurantYard", one(Noisy(160, 100, GameArt_Rgba(110, 110, 115), 0.08, 4))},
        {"sprCarScissors", Scissors(4)},
        {"sprEdge", one(Noisy(640, 64, GameArt_Rgba(28, 30, 40), 0.1, 6))},
        {"sprWreckLight", Car(28, 14, 6, GameArt_Rgba(240, 200, 60), GameArt_Rgba(180, 140, 30), 7, true)},
        {"sprTrail", one(Tread())},
        {"sprWreckHeavy", Car(40, 20, 6, GameArt_Rgba(60, 140, 70), GameArt_Rgba(40, 100, 50), 8, true)},
        {"sprScissorsSnip1", Scissors(1)},
        {"sprScissorsSnip2", Scissors(7)},
        {"sprPackage", Package()},
        {"sprFence", Fence()},
        {"sprRestaurant", Restaurant()},
        {"sprDayBarFrame", one(framed(438, 15))},
        {"sprBurgerSign", BurgerSign()},
        {"sprRock", Rock(32, 8, 9)},
        {"sprBigRock", Rock(64, 6, 10)},
        {"sprLine", one(filled(1, 2, white))},
        {"sprFenceArea", one(filled(1, 1, white))},
        {"sprMarkerPickup", one(Marker(GameArt_Rgba(250, 200, 40), false))},
        {"sprDust", one(Radial(32, white, 1.5))},
        {"sprExplosion", one(Radial(64, white, 0.8))},
        {"sprRope", one(rope)},
        {"sprBoostFill", one(filled(19, 180, white))},
        {"sprScissorsArrow", arrows},
        {"sprScissorHitbox", one(hitbox)},
        {"sprBoostFrame", one(framed(23, 184))},
        {"sprBurgerLogo", one(Logo())},
        {"sprDeliveryArea", one(filled(1, 1, white))},
        {"sprGround", one(Noisy(64, 64, GameArt_Rgba(90, 150, 70), 0.1, 11))},
        {"sprMarkerDrop", one(Marker(GameArt_Rgba(80, 220, 120), true))},
        {"sprHouseB", one(House(GameArt_Rgba(70, 90, 150), false))},
        {"sprTown", one(Noisy(64, 64, GameArt_Rgba(80, 80, 86), 0.06, 12))},
        {"sprHomeYard", one(Noisy(64, 64, GameArt_Rgba(100, 170, 80), 0.12, 13))},
        {"sprArrow", one(DownArrow(24, GameArt_Rgba(250, 250, 250)))},
    };
    for (const auto& [name, frames] : sprites)
        if (!Write(folder, name, frames, error)) return false;
    return true;
}
