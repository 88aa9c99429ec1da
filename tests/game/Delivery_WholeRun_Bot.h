// The driver that plays a day of the whole game for the recording of a run: it reads the town as
// the game left it (fences, rocks, packages, homes' delivery areas, the player's car) and answers
// the keys to hold this frame. It plans a way on a grid around the fences and rocks and steers
// along it: first to the restaurant's first package, then, with a package on the rope, through
// the delivery area of a home still waiting. Only the recording uses it; a replay plays the keys
// it chose back, so its choices need not be clever, only made of what the game shows.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <queue>
#include <vector>

namespace delivery_whole_run {

struct Segment {
    double x1, y1, x2, y2;
};
struct Circle {
    double x, y, r;
};
struct Point {
    double x, y;
};

// What the driver sees in a frame.
struct Scene {
    double roomWidth = 0, roomHeight = 0;
    std::vector<Segment> fences;
    std::vector<Circle> rocks;
    Point car{}, target{};
    double carAngle = 0;  // image_angle: degrees, counter-clockwise, y down
};

// The keys to hold this frame.
struct Keys {
    bool forward = false, back = false, left = false, right = false;
};

class Driver {
public:
    // Plans a way from the car to the target (again when the target moved or the car left the
    // way), then steers towards a point a little along it.
    Keys Drive(const Scene& scene) {
        if (m_reversing > 0) return Reverse();
        if (Stuck(scene.car)) {
            m_reversing = REVERSE_FRAMES;
            m_way.clear();
            return Reverse();
        }
        if (m_way.empty() || Far(scene.target, m_goal, CELL) || Far(scene.car, m_way[m_next], 4 * CELL) ||
            ++m_framesOnWay > REPLAN_FRAMES)
            Plan(scene);
        while (m_next + 1 < m_way.size() && !Far(scene.car, m_way[m_next], LOOK_AHEAD)) ++m_next;
        const Point aim = m_way.empty() ? scene.target : m_way[m_next];
        const double wanted = std::atan2(-(aim.y - scene.car.y), aim.x - scene.car.x) * 180 / M_PI;
        double turn = std::fmod(wanted - scene.carAngle + 540.0, 360.0) - 180.0;
        // Slow for turns: the car drifts wide at speed.
        const double speed = std::hypot(scene.car.x - m_last.x, scene.car.y - m_last.y);
        m_last = scene.car;
        const double wantedSpeed = std::abs(turn) > SHARP_TURN ? TURN_SPEED : CRUISE_SPEED;
        Keys keys;
        keys.forward = speed < wantedSpeed;
        keys.left = turn > STEER_DEAD_ZONE;
        keys.right = turn < -STEER_DEAD_ZONE;
        if (keys.left || keys.right) m_lastLeft = keys.left;
        return keys;
    }

    size_t WayLength() const { return m_way.size(); }

private:
    static constexpr double CELL = 16;
    static constexpr int32_t STUCK_FRAMES = 40, REVERSE_FRAMES = 45;
    static constexpr double STUCK_DISTANCE = 6;
    static constexpr double CLEARANCE = 22;  // half the car and a margin
    static constexpr double LOOK_AHEAD = 56;
    static constexpr double STEER_DEAD_ZONE = 6;
    static constexpr double SHARP_TURN = 35;                     // degrees
    static constexpr double CRUISE_SPEED = 4, TURN_SPEED = 1.5;  // pixels a frame
    static constexpr int32_t REPLAN_FRAMES = 90;

    // Backing off an obstacle, turned the other way than the last turn.
    Keys Reverse() {
        --m_reversing;
        Keys keys;
        keys.back = true;
        keys.left = !m_lastLeft;
        keys.right = m_lastLeft;
        return keys;
    }

    // True when the car has hardly moved over the last STUCK_FRAMES frames of driving.
    bool Stuck(const Point& car) {
        if (++m_framesSinceMark < STUCK_FRAMES) return false;
        const bool stuck = !Far(car, m_mark, STUCK_DISTANCE);
        m_mark = car;
        m_framesSinceMark = 0;
        return stuck;
    }

    static bool Far(const Point& a, const Point& b, double d) { return std::hypot(a.x - b.x, a.y - b.y) > d; }

    static double SegmentDistance(const Segment& s, double x, double y) {
        const double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
        const double length2 = dx * dx + dy * dy;
        double t = length2 > 0 ? ((x - s.x1) * dx + (y - s.y1) * dy) / length2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        return std::hypot(x - (s.x1 + t * dx), y - (s.y1 + t * dy));
    }

    bool Blocked(const Scene& scene, double x, double y) const {
        if (x < CLEARANCE || y < CLEARANCE || x > scene.roomWidth - CLEARANCE || y > scene.roomHeight - CLEARANCE)
            return true;
        for (const Segment& s : scene.fences)
            if (SegmentDistance(s, x, y) < CLEARANCE) return true;
        for (const Circle& c : scene.rocks)
            if (std::hypot(x - c.x, y - c.y) < c.r + CLEARANCE) return true;
        return false;
    }

    // A breadth-first way over the free cells, eight neighbours; the car's and the target's cells
    // count as free, so a target inside a margin is still reached.
    void Plan(const Scene& scene) {
        m_way.clear();
        m_next = 0;
        m_framesOnWay = 0;
        m_goal = scene.target;
        const int32_t w = int32_t(scene.roomWidth / CELL), h = int32_t(scene.roomHeight / CELL);
        if (w <= 0 || h <= 0) return;
        auto cellOf = [&](const Point& p) {
            const int32_t cx = std::clamp(int32_t(p.x / CELL), 0, w - 1), cy = std::clamp(int32_t(p.y / CELL), 0, h - 1);
            return cy * w + cx;
        };
        const int32_t start = cellOf(scene.car), goal = cellOf(scene.target);
        std::vector<int32_t> from(size_t(w) * size_t(h), -2);
        std::queue<int32_t> open;
        from[size_t(start)] = -1;
        open.push(start);
        while (!open.empty() && from[size_t(goal)] == -2) {
            const int32_t c = open.front();
            open.pop();
            const int32_t cx = c % w, cy = c / w;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    const int32_t nx = cx + dx, ny = cy + dy;
                    if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    const int32_t n = ny * w + nx;
                    if (from[size_t(n)] != -2) continue;
                    if (n != goal && Blocked(scene, (nx + 0.5) * CELL, (ny + 0.5) * CELL)) continue;
                    from[size_t(n)] = c;
                    open.push(n);
                }
        }
        if (from[size_t(goal)] == -2) return;
        for (int32_t c = goal; c != -1; c = from[size_t(c)]) m_way.push_back({(c % w + 0.5) * CELL, (c / w + 0.5) * CELL});
        std::reverse(m_way.begin(), m_way.end());
        m_way.back() = scene.target;
    }

    std::vector<Point> m_way;
    size_t m_next = 0;
    int32_t m_framesOnWay = 0;
    Point m_goal{};
    Point m_mark{}, m_last{};
    int32_t m_framesSinceMark = 0, m_reversing = 0;
    bool m_lastLeft = false;
};

}  // namespace delivery_whole_run
