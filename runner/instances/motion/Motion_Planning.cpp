// The straight-line and potential-field planners. A trial position is tested with the place tests,
// which move the instance there for the test and back; only a free position is moved to.
#include "runner/instances/motion/Motion_Planning.h"

#include <cmath>
#include <vector>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Instance_Query.h"
#include "runner/instances/motion/Path_Main.h"

namespace {

// Degrees to radians in single precision, as every angle of the runner is converted.
constexpr float PLAN_DEGREES_TO_RADIANS = 3.1415927f / 180.0f;
constexpr float ROUTE_SPEED = 100.0f;
// A potential route gives up after this many steps in a row that did not make it longer.
constexpr int32_t POTENTIAL_MAX_IDLE_STEPS = 100;

MotionPotentialSettings g_potential;

struct Obstacles {
    int32_t target;
    bool checkAll;
};

bool PlanFreeAt(CInstance* self, float px, float py, const Obstacles& obstacles) {
    if (obstacles.target != TARGET_ALL) return Instance_PlaceEmpty(self, px, py, obstacles.target);
    return obstacles.checkAll ? Instance_PlaceEmpty(self, px, py, TARGET_ALL) : Instance_PlaceFree(self, px, py);
}

double DistanceTo(const CInstance* self, float xGoal, float yGoal) {
    const double dx = double(xGoal) - self->x, dy = double(yGoal) - self->y;
    return std::sqrt(dx * dx + dy * dy);
}

// Faces the point and moves there.
void MoveTo(CInstance* self, float px, float py) {
    self->SetDirection(float(Motion_PointDirection(self->x, self->y, px, py)));
    self->SetPosition(px, py);
}

// The trial point of a straight step; true when the goal is within the step (the point is then
// the goal itself).
bool LinearTrial(const CInstance* self, float xGoal, float yGoal, float stepSize, float* px, float* py) {
    const double d = DistanceTo(self, xGoal, yGoal);
    if (d <= stepSize) {
        *px = xGoal, *py = yGoal;
        return true;
    }
    *px = float(self->x + (double(xGoal) - self->x) * stepSize / d);
    *py = float(self->y + (double(yGoal) - self->y) * stepSize / d);
    return false;
}

double WrapDegrees(double a) {
    double w = std::fmod(a, 360.0);
    if (w < 0) w += 360.0;
    return w;
}

bool PotentialTry(CInstance* self, double angle, float stepSize, const Obstacles& obstacles) {
    const double a = WrapDegrees(angle);
    double turn = std::fabs(a - WrapDegrees(self->direction));
    if (turn > 180) turn = 360 - turn;
    if (turn > g_potential.maxRotation) return false;
    const float radians = float(a) * PLAN_DEGREES_TO_RADIANS;
    const float c = std::cos(radians), s = std::sin(radians);
    const float reach = stepSize * g_potential.ahead;
    if (!PlanFreeAt(self, self->x + c * reach, self->y - s * reach, obstacles)) return false;
    const float sx = self->x + c * stepSize, sy = self->y - s * stepSize;
    if (!PlanFreeAt(self, sx, sy, obstacles)) return false;
    self->SetDirection(float(a));
    self->SetPosition(sx, sy);
    return true;
}

// One step of the fan of directions round the goal's, nearest first; the on-the-spot turn when
// none is free.
void PotentialFan(CInstance* self, float xGoal, float yGoal, float stepSize, const Obstacles& obstacles) {
    const double g = Motion_PointDirection(self->x, self->y, xGoal, yGoal);
    const double rotationStep = g_potential.rotationStep;
    for (int32_t k = 0; k * rotationStep < 180; ++k) {
        if (PotentialTry(self, g - k * rotationStep, stepSize, obstacles)) return;
        if (PotentialTry(self, g + k * rotationStep, stepSize, obstacles)) return;
    }
    if (g_potential.onTheSpot) self->SetDirection(self->direction + g_potential.maxRotation);
}

// A route under construction: straight and open, its length summed as the path would sum it.
struct Route {
    std::vector<PathPoint> points;
    float length = 0;
    void Add(float px, float py) {
        if (!points.empty()) {
            const float dx = px - points.back().x, dy = py - points.back().y;
            length += std::sqrt(dx * dx + dy * dy);
        }
        points.push_back({px, py, ROUTE_SPEED});
    }
    void WriteInto(CPath* path) { path->SetLoaded(PATH_KIND_STRAIGHT, false, path->GetPrecision(), std::move(points)); }
};

// Puts the instance back where a path planner found it.
struct PlannerRestore {
    CInstance* self;
    float x, y, direction;
    explicit PlannerRestore(CInstance* instance)
        : self(instance), x(instance->x), y(instance->y), direction(instance->direction) {}
    ~PlannerRestore() {
        self->SetPosition(x, y);
        self->SetDirection(direction);
    }
};

}  // namespace

void Motion_PotentialSettings(float maxRotation, float rotationStep, float ahead, bool onTheSpot) {
    g_potential.maxRotation = maxRotation < 1 ? 1 : maxRotation;
    g_potential.rotationStep = rotationStep < 1 ? 1 : rotationStep;
    g_potential.ahead = ahead < 1 ? 1 : ahead;
    g_potential.onTheSpot = onTheSpot;
}

const MotionPotentialSettings& Motion_GetPotentialSettings() { return g_potential; }
void Motion_ResetPotentialSettings() { g_potential = MotionPotentialSettings{}; }

double Motion_PointDirection(double x1, double y1, double x2, double y2) {
    const double dx = x2 - x1, dy = y2 - y1;
    if (dx == 0) return dy > 0 ? 270.0 : (dy < 0 ? 90.0 : 0.0);
    const double t = std::atan2(dy, dx) * 180.0 / 3.14159265358979323846;
    return t <= 0 ? -t : 360.0 - t;
}

bool CInstance::LinearStep(float xGoal, float yGoal, float stepSize, int32_t target, bool checkAll) {
    if (x == xGoal && y == yGoal) return true;
    float px, py;
    const bool reached = LinearTrial(this, xGoal, yGoal, stepSize, &px, &py);
    if (PlanFreeAt(this, px, py, {target, checkAll})) MoveTo(this, px, py);
    return reached;
}

bool CInstance::LinearPath(CPath* path, float xGoal, float yGoal, float stepSize, int32_t target, bool checkAll) {
    if (path == nullptr || !(stepSize > 0)) return false;
    const Obstacles obstacles{target, checkAll};
    PlannerRestore restore(this);
    Route route;
    route.Add(x, y);
    bool found = false;
    for (;;) {
        if (x == xGoal && y == yGoal) {
            route.Add(xGoal, yGoal);
            found = true;
            break;
        }
        float px, py;
        const bool within = LinearTrial(this, xGoal, yGoal, stepSize, &px, &py);
        const float fromX = x, fromY = y;
        if (PlanFreeAt(this, px, py, obstacles)) MoveTo(this, px, py);
        if (within) {
            route.Add(xGoal, yGoal);
            found = true;
            break;
        }
        // A position that is no number never compares equal to itself, so "did not move" would
        // never hold and the walk would not end: a route cannot run through such a position.
        if ((x == fromX && y == fromY) || !std::isfinite(x) || !std::isfinite(y)) break;
        route.Add(x, y);
    }
    route.WriteInto(path);
    return found;
}

bool CInstance::PotentialStep(float xGoal, float yGoal, float stepSize, int32_t target, bool checkAll) {
    if (x == xGoal && y == yGoal) return true;
    const Obstacles obstacles{target, checkAll};
    if (DistanceTo(this, xGoal, yGoal) <= stepSize) {
        if (PlanFreeAt(this, xGoal, yGoal, obstacles)) MoveTo(this, xGoal, yGoal);
        return true;
    }
    PotentialFan(this, xGoal, yGoal, stepSize, obstacles);
    return false;
}

bool CInstance::PotentialPath(CPath* path, float xGoal, float yGoal, float stepSize, float factor, int32_t target,
                              bool checkAll) {
    if (path == nullptr || factor < 1 || !(stepSize > 0)) return false;
    const Obstacles obstacles{target, checkAll};
    const double limit = factor * DistanceTo(this, xGoal, yGoal);
    PlannerRestore restore(this);
    Route route;
    route.Add(x, y);
    bool found = false;
    int32_t idle = 0;
    for (;;) {
        if (x == xGoal && y == yGoal) {
            route.Add(xGoal, yGoal);
            found = true;
            break;
        }
        if (DistanceTo(this, xGoal, yGoal) <= stepSize) {
            if (PlanFreeAt(this, xGoal, yGoal, obstacles)) MoveTo(this, xGoal, yGoal);
            route.Add(xGoal, yGoal);
            found = true;
            break;
        }
        const float before = route.length;
        PotentialFan(this, xGoal, yGoal, stepSize, obstacles);
        route.Add(x, y);
        if (route.length > limit) break;
        if (route.length > before) {
            idle = 0;
        } else if (++idle > POTENTIAL_MAX_IDLE_STEPS) {
            break;
        }
    }
    route.WriteInto(path);
    return found;
}
