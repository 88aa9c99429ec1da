// A person at the keys of the delivery game, for the tests that play it whole: it reads the town as
// the game shows it (fences, rocks, the car and where it must go), finds a way around the fences
// and rocks as a player who knows the town would, and drives along it as a person does. It holds W
// throughout; it looks only every so often (a person's reaction, a quarter of a second or less) and
// then holds A or D for as long as the point it heads for lies more than 25 degrees off the car's
// heading, or neither. It never taps a key for a frame to aim, so a car it can deliver with is one
// a person can steer by holding the keys. What it heads for is what a driver would: the furthest
// bit of the way in sight; away from a wall just ahead; past a target too near to turn onto, to
// come back to it; and, when the car has got nowhere since the last look, hard over to work free.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

namespace delivery_pilot {

struct Segment {
    double x1, y1, x2, y2;
};
struct Circle {
    double x, y, r;
};
struct Point {
    double x, y;
};

// What the pilot sees in a frame.
struct Scene {
    double roomWidth = 0, roomHeight = 0;
    std::vector<Segment> fences;
    std::vector<Circle> rocks;
    Point car{}, target{};
    double carAngle = 0;  // image_angle: degrees, counter-clockwise, y down
    bool towing = false;  // a package hangs on the car's rope
};

// The keys to hold this frame.
struct Keys {
    bool forward = false, back = false, left = false, right = false;
};

inline double SegmentDistance(const Segment& s, double x, double y) {
    const double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? ((x - s.x1) * dx + (y - s.y1) * dy) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(x - (s.x1 + t * dx), y - (s.y1 + t * dy));
}

// How far a point is from the nearest fence, rock or edge of the town.
inline double Room(const Scene& scene, double x, double y) {
    double room = std::min({x, y, scene.roomWidth - x, scene.roomHeight - y});
    for (const Segment& s : scene.fences) room = std::min(room, SegmentDistance(s, x, y));
    for (const Circle& c : scene.rocks) room = std::min(room, std::hypot(x - c.x, y - c.y) - c.r);
    return room;
}

// True when the straight line from a to b keeps a car's half width and a margin from every
// fence and rock.
inline bool InSight(const Scene& scene, const Point& a, const Point& b, double clearance) {
    const double length = std::max(std::hypot(b.x - a.x, b.y - a.y), 1.0);
    for (double t = 0; t <= length; t += 8)
        if (Room(scene, a.x + (b.x - a.x) * t / length, a.y + (b.y - a.y) * t / length) < clearance)
            return false;
    return true;
}

inline bool Far(const Point& a, const Point& b, double d) { return std::hypot(a.x - b.x, a.y - b.y) > d; }

// A way from the car to the target over a grid of free cells, eight neighbours, kept while the
// target stays where it was and the car stays near it.
class Way {
public:
    // The point to head for: the farthest point of the way, up to lookAhead pixels along it, that
    // can be driven to in a straight line, as a driver heads for the furthest bit of road in sight.
    Point Aim(const Scene& scene, double lookAhead) {
        if (m_way.empty() || Far(scene.target, m_goal, CELL) || Far(scene.car, m_way[m_next], 4 * CELL))
            Plan(scene);
        if (m_way.empty()) return scene.target;
        while (m_next + 1 < m_way.size() && !Far(scene.car, m_way[m_next], CELL)) ++m_next;
        size_t aim = m_next;
        double along = std::hypot(m_way[m_next].x - scene.car.x, m_way[m_next].y - scene.car.y);
        for (size_t i = m_next + 1; i < m_way.size(); ++i) {
            along += std::hypot(m_way[i].x - m_way[i - 1].x, m_way[i].y - m_way[i - 1].y);
            if (along > lookAhead) break;
            if (InSight(scene, scene.car, m_way[i], scene.towing ? TOWING_SIGHT_CLEARANCE : SIGHT_CLEARANCE)) aim = i;
        }
        m_aimIsTarget = aim + 1 == m_way.size();
        return m_way[aim];
    }
    // True when the last point Aim gave is the target itself.
    bool AimIsTarget() const { return m_aimIsTarget; }

private:
    static constexpr double CELL = 16;
    static constexpr double CLEARANCE = 22;        // half the car's length and a margin
    static constexpr double BERTH = 96;            // nearer than this to a wall a step costs more
    static constexpr double NEAR_COST = 4;         // what a step right by a wall costs more
    static constexpr double SIGHT_CLEARANCE = 20;  // half the car's width and a margin
    // Towing, corners are cut less and fence ends given more room, so the package swinging on its
    // rope behind the car does not catch on them.
    static constexpr double TOWING_SIGHT_CLEARANCE = 40;
    static constexpr double TOWING_BERTH = 144;

    // The cheapest way over the free cells, eight neighbours, where a step near a fence or rock
    // costs more: the way keeps to the middle of gaps and gives fence ends a wide berth, as a
    // driver does. The car's and the target's cells count as free, so a target inside a margin is
    // still reached.
    void Plan(const Scene& scene) {
        m_way.clear();
        m_next = 0;
        m_goal = scene.target;
        const int32_t w = int32_t(scene.roomWidth / CELL), h = int32_t(scene.roomHeight / CELL);
        if (w <= 0 || h <= 0) return;
        auto cellOf = [&](const Point& p) {
            const int32_t cx = std::clamp(int32_t(p.x / CELL), 0, w - 1), cy = std::clamp(int32_t(p.y / CELL), 0, h - 1);
            return cy * w + cx;
        };
        const size_t cells = size_t(w) * size_t(h);
        std::vector<double> penalty(cells);
        for (int32_t c = 0; c < int32_t(cells); ++c) {
            const double room = Room(scene, (c % w + 0.5) * CELL, (c / w + 0.5) * CELL);
            const double berth = scene.towing ? TOWING_BERTH : BERTH;
            penalty[size_t(c)] = room < CLEARANCE ? -1 : 1 + NEAR_COST * std::max(0.0, (berth - room) / berth);
        }
        const int32_t start = cellOf(scene.car), goal = cellOf(scene.target);
        penalty[size_t(start)] = std::max(penalty[size_t(start)], 1.0);
        penalty[size_t(goal)] = std::max(penalty[size_t(goal)], 1.0);
        std::vector<double> cost(cells, 1e300);
        std::vector<int32_t> from(cells, -1);
        using Entry = std::pair<double, int32_t>;
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
        cost[size_t(start)] = 0;
        open.push({0, start});
        while (!open.empty()) {
            const auto [c0, c] = open.top();
            open.pop();
            if (c == goal) break;
            if (c0 > cost[size_t(c)]) continue;
            const int32_t cx = c % w, cy = c / w;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    const int32_t nx = cx + dx, ny = cy + dy;
                    if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    const int32_t n = ny * w + nx;
                    if (penalty[size_t(n)] < 0) continue;
                    const double step = (dx != 0 && dy != 0 ? M_SQRT2 : 1.0) * penalty[size_t(n)];
                    if (c0 + step < cost[size_t(n)]) {
                        cost[size_t(n)] = c0 + step;
                        from[size_t(n)] = c;
                        open.push({c0 + step, n});
                    }
                }
        }
        if (goal != start && from[size_t(goal)] == -1) return;
        for (int32_t c = goal; c != start; c = from[size_t(c)]) m_way.push_back({(c % w + 0.5) * CELL, (c / w + 0.5) * CELL});
        std::reverse(m_way.begin(), m_way.end());
        if (m_way.empty()) m_way.push_back(scene.target);
        m_way.back() = scene.target;
    }

    std::vector<Point> m_way;
    size_t m_next = 0;
    Point m_goal{};
    bool m_aimIsTarget = false;
};

class Pilot {
public:
    static constexpr double OFF_COURSE = 25;         // degrees off the heading before a turn key is held
    static constexpr double LOOK_AHEAD = 160;        // pixels along the way the pilot looks ahead
    static constexpr double TOWING_LOOK_AHEAD = 96;  // towing, the way is followed more closely
    static constexpr double TURN_RADIUS = 90;        // pixels: about how tight the car turns at speed
    static constexpr double WALL_AHEAD = 150;        // pixels: a wall nearer ahead is turned away from
    static constexpr double CAR_HALF_WIDTH = 7;
    static constexpr double CAUGHT_DISTANCE = 8;     // pixels: getting less far between looks is caught

    // lookEvery: frames between two looks at the way ahead (15 is a quarter of a second).
    explicit Pilot(int32_t lookEvery) : m_lookEvery(lookEvery) {}

    // True when the pilot looks at the way in this frame: only then does it need the scene.
    bool Looks() const { return m_frames % m_lookEvery == 0; }
    Keys Drive(const Scene& scene) {
        if (Looks()) Look(scene);
        ++m_frames;
        return m_keys;
    }
    // A frame in which the pilot does not look: the keys stay as they are.
    Keys Hold() {
        ++m_frames;
        return m_keys;
    }

    // Where the pilot headed at its last look.
    Point Aim() const { return m_aim; }

private:
    // How far the car could go in that direction (degrees, as image_angle) before it came up to a
    // fence or rock, up to a limit; moving away from a wall the car already stands by counts as free.
    static double FreeAhead(const Scene& scene, double angle) {
        const double dx = std::cos(angle * M_PI / 180), dy = -std::sin(angle * M_PI / 180);
        double d = 0, room = Room(scene, scene.car.x, scene.car.y);
        while (d < 2 * WALL_AHEAD) {
            const double next = Room(scene, scene.car.x + dx * (d + 4), scene.car.y + dy * (d + 4));
            if (next < CAR_HALF_WIDTH + 4 && next <= room) break;
            room = next;
            d += 4;
        }
        return d;
    }

    void Look(const Scene& scene) {
        const Point aim = m_way.Aim(scene, scene.towing ? TOWING_LOOK_AHEAD : LOOK_AHEAD);
        m_aim = aim;
        const double wanted = std::atan2(-(aim.y - scene.car.y), aim.x - scene.car.x) * 180 / M_PI;
        double off = std::remainder(wanted - scene.carAngle, 360.0);  // + is to the left; image_angle is not wrapped
        // A target inside the car's turning circle cannot be driven onto: it is passed by and come
        // back to from further off, as a driver does instead of circling it.
        const double distance = std::hypot(aim.x - scene.car.x, aim.y - scene.car.y);
        if (!scene.towing && m_way.AimIsTarget() &&
            distance < 2 * TURN_RADIUS * std::sin(std::min(std::abs(off), 90.0) * M_PI / 180))
            off = 0;
        // A wall just ahead is turned away from, to the side with more room, whatever the way says.
        if (FreeAhead(scene, scene.carAngle) < WALL_AHEAD)
            off = FreeAhead(scene, scene.carAngle + 45) > FreeAhead(scene, scene.carAngle - 45) ? 90 : -90;
        // A car that has not got anywhere since the last look is caught (its package snagged, or
        // pressed to a wall): the wheel is turned to work it free, away from the way it faces.
        const bool caught = !Far(scene.car, m_lastLook, CAUGHT_DISTANCE);
        m_lastLook = scene.car;
        if (caught) off = m_caughtLeft ? 90 : -90;
        else m_caughtLeft = off >= 0;
        m_keys.forward = true;
        m_keys.left = off > OFF_COURSE;
        m_keys.right = off < -OFF_COURSE;
    }

    int32_t m_lookEvery;
    int32_t m_frames = 0;
    Point m_aim{};
    Point m_lastLook{-1e9, -1e9};
    bool m_caughtLeft = false;
    Way m_way;
    Keys m_keys;
};

}  // namespace delivery_pilot
