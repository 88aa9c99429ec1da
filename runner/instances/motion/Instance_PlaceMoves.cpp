// The place-based moves. Every step goes through SetPosition, so the box and the collision tree
// follow each one; the free tests themselves move self to the trial position and back.
#include "runner/instances/motion/Instance_PlaceMoves.h"

#include <cmath>
#include <cstdlib>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Instance_Query.h"
#include "runner/instances/Instance_UpHooks.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/library/math/Random.h"
#include "runner/runtime/errors/Error.h"
#include "runner/sprites/Sprite_Main.h"

namespace {

// Degrees to radians in single precision, as every angle of the runner is converted.
constexpr float MOVE_DEGREES_TO_RADIANS = 3.1415927f / 180.0f;
constexpr int32_t MOVE_DEFAULT_STEPS = 1000;

CInstance* MovingInstance(ZKObjectBase* self) {
    CInstance* instance = Instance_FromObject(self);
    if (instance == nullptr) Error_Report("current self is not an instance");
    return instance;
}

bool FreeAt(CInstance* self, float x, float y, MoveAgainst against) {
    return against == MoveAgainst::All ? Instance_PlaceEmpty(self, x, y, TARGET_ALL) : Instance_PlaceFree(self, x, y);
}

// The most one-pixel steps of a move: the distance rounded (halves to even), or 1000 for a distance
// that is 0 or less (or not a number). A distance past the int32 range is held at its top.
int32_t StepLimit(float maxDistance) {
    if (!(maxDistance > 0)) return MOVE_DEFAULT_STEPS;
    const float rounded = std::nearbyint(maxDistance);
    return rounded >= 2147483520.0f ? 2147483520 : int32_t(rounded);
}

struct UnitStep {
    float dx, dy;
};
UnitStep StepFor(float direction) {
    const float radians = direction * MOVE_DEGREES_TO_RADIANS;
    return {std::cos(radians), -std::sin(radians)};
}

// Moves one step; false when the step no longer changes the position (so far from the origin that a
// pixel is below a float step), after which every further step would test the same place again, and
// false from a position that is no number or infinite, which no step changes either though it never
// compares equal to itself.
bool TakeStep(CInstance* self, const UnitStep& step) {
    const float nx = self->x + step.dx, ny = self->y + step.dy;
    if (nx == self->x && ny == self->y) return false;
    if (!std::isfinite(nx) || !std::isfinite(ny)) return false;
    self->SetPosition(nx, ny);
    return true;
}

}  // namespace

void Instance_MoveContact(ZKObjectBase* object, float direction, float maxDistance, MoveAgainst against) {
    CInstance* self = MovingInstance(object);
    if (self == nullptr || !std::isfinite(direction)) return;
    if (!FreeAt(self, self->x, self->y, against)) return;
    const UnitStep step = StepFor(direction);
    const int32_t limit = StepLimit(maxDistance);
    for (int32_t i = 0; i < limit; ++i) {
        if (!FreeAt(self, self->x + step.dx, self->y + step.dy, against)) return;
        if (!TakeStep(self, step)) return;
    }
}

void Instance_MoveOutside(ZKObjectBase* object, float direction, float maxDistance, MoveAgainst against) {
    CInstance* self = MovingInstance(object);
    if (self == nullptr || !std::isfinite(direction)) return;
    if (FreeAt(self, self->x, self->y, against)) return;
    const UnitStep step = StepFor(direction);
    const int32_t limit = StepLimit(maxDistance);
    for (int32_t i = 0; i < limit; ++i) {
        if (!TakeStep(self, step)) return;
        if (FreeAt(self, self->x, self->y, against)) return;
    }
}

namespace {

// The first free direction probed from `from` in steps of `by` degrees, at most 35 probes at
// distance speed; every blocked probe notes a hit. Without a free one, the last probed.
float FirstFreeDirection(CInstance* self, float from, float by, MoveAgainst against, bool* hit) {
    float direction = from;
    for (int32_t i = 0; i < 35; ++i) {
        direction = from + by * float(i);
        const UnitStep step = StepFor(direction);
        if (FreeAt(self, self->x + step.dx * self->speed, self->y + step.dy * self->speed, against)) return direction;
        *hit = true;
    }
    return direction;
}

}  // namespace

void Instance_MoveBounce(ZKObjectBase* object, bool advanced, MoveAgainst against) {
    CInstance* self = MovingInstance(object);
    if (self == nullptr) return;
    bool hit = false;
    if (!FreeAt(self, self->x, self->y, against)) {
        self->SetPosition(self->xprevious, self->yprevious);
        hit = true;
    }
    if (advanced) {
        const float r = std::nearbyint(self->direction / 10.0f) * 10.0f;
        const float g = FirstFreeDirection(self, r, -10.0f, against, &hit);
        bool hitGoingUp = false;
        const float f = FirstFreeDirection(self, r, 10.0f, against, &hitGoingUp);
        // Nothing blocked the first free direction either way: the motion goes on unchanged.
        if (!hit && !hitGoingUp) return;
        self->SetDirection(f + g + 180.0f - r);
        return;
    }
    const float x = self->x, y = self->y, h = self->hspeed, v = self->vspeed;
    const bool horizontalFree = FreeAt(self, x + h, y, against);
    const bool verticalFree = FreeAt(self, x, y + v, against);
    if (!horizontalFree) {
        self->SetHSpeed(-h);
        if (!verticalFree) self->SetVSpeed(-v);
    } else if (verticalFree) {
        if (!FreeAt(self, x + h, y + v, against)) {
            self->SetHSpeed(-h);
            self->SetVSpeed(-v);
        }
    } else {
        self->SetVSpeed(-v);
    }
}

void Instance_MoveSnap(ZKObjectBase* object, float hsnap, float vsnap) {
    CInstance* self = MovingInstance(object);
    if (self == nullptr) return;
    const float x = hsnap > 0 ? std::nearbyint(self->x / hsnap) * hsnap : self->x;
    const float y = vsnap > 0 ? std::nearbyint(self->y / vsnap) * vsnap : self->y;
    self->SetPosition(x, y);
}

void Instance_MoveTowardsPoint(ZKObjectBase* object, float px, float py, float speed) {
    CInstance* self = Instance_FromObject(object);
    if (self == nullptr) return;
    self->SetHSpeed(px - self->x);
    self->SetVSpeed(py - self->y);
    self->SetSpeed(speed);
}

void Instance_MoveWrap(ZKObjectBase* object, bool horizontal, bool vertical, float margin) {
    CInstance* self = MovingInstance(object);
    CRoom* room = Room_Current();
    float width = 0, height = 0;
    if (self == nullptr || room == nullptr || !Instance_UpHooks().roomSize(room, &width, &height)) return;
    float x = self->x, y = self->y;
    if (horizontal) {
        if (x < -margin) x += width + 2 * margin;
        if (x > width + margin) x -= width + 2 * margin;
    }
    if (vertical) {
        if (y < -margin) y += height + 2 * margin;
        if (y > height + margin) y -= height + 2 * margin;
    }
    self->SetPosition(x, y);
}

namespace {

constexpr int32_t MOVE_RANDOM_TRIES = 100;

// A random whole number in [low, high), or low for an empty range; floored to a multiple of snap
// above 0.
double RandomCoordinate(int32_t low, int32_t high, int32_t snap) {
    const int64_t width = std::llabs(int64_t(high) - low);
    // The modulo of a 32-bit word: a width past 32 bits never divides a word.
    const int64_t offset = width == 0 ? 0 : int64_t(Random_Next() % uint64_t(width));
    double value = double(int64_t(low) + offset);
    if (snap > 0) value = snap * std::floor(value / snap);
    return value;
}

// Rounds to the nearest whole number, halves to even, held inside the int32 range.
int32_t RoundToInt(double v) {
    const double r = std::nearbyint(v);
    if (!(r > -2147483648.0)) return INT32_MIN;
    return r >= 2147483647.0 ? INT32_MAX : int32_t(r);
}

}  // namespace

void Instance_MoveRandom(ZKObjectBase* object, int32_t hsnap, int32_t vsnap) {
    CRoom* room = Room_Current();
    if (room == nullptr) return;
    CInstance* self = MovingInstance(object);
    float width = 0, height = 0;
    if (self == nullptr || !Instance_UpHooks().roomSize(room, &width, &height)) return;
    int32_t xmin = 0, ymin = 0, xmax = RoundToInt(width), ymax = RoundToInt(height);
    if (Sprite_Get(self->sprite_index) != nullptr || Sprite_Get(self->mask_index) != nullptr) {
        if ((self->m_instanceFlags & INSTANCE_BBOX_STALE) != 0) self->ComputeBoundingBox(true);
        xmin = RoundToInt(double(self->x) - self->bbox_left);
        xmax = RoundToInt(double(width) + self->x - self->bbox_right);
        ymin = RoundToInt(double(self->y) - self->bbox_top);
        ymax = RoundToInt(double(height) + self->y - self->bbox_bottom);
    }
    for (int32_t attempt = 0; attempt < MOVE_RANDOM_TRIES; ++attempt) {
        const float nx = float(RandomCoordinate(xmin, xmax, hsnap));
        const float ny = float(RandomCoordinate(ymin, ymax, vsnap));
        if (Instance_PlaceFree(self, nx, ny)) {
            self->SetPosition(nx, ny);
            return;
        }
    }
}
