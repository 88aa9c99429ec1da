// The delivery game in the rig with a person at the keys (Delivery_Pilot.h): what the pilot sees
// of the town in a frame, where it goes (the nearest package it may take while none hangs on the
// car, then the middle of the delivery area of the first home still waiting) and the keys it holds.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "content/Game_Assets.h"
#include "tests/game/Delivery_Pilot.h"
#include "tests/game/Delivery_Run_Fixture.h"

namespace delivery_pilot_fixture {

using namespace delivery_run_fixture;
using namespace delivery_pilot;

constexpr int32_t VK_W = 87, VK_A = 65, VK_D = 68, VK_S = 83;
constexpr double ROCK_RADIUS = 16, BIG_ROCK_RADIUS = 26;
constexpr int32_t DAY_FRAMES = 5400;  // the run's deliveryTime: a day's deadline

class PilotRig : public RunRig {
protected:
    Scene SceneNow() {
        Scene scene;
        for (double f : All(asset::objFence)) {
            const Segment s{Real(f, "x1"), Real(f, "y1"), Real(f, "x2"), Real(f, "y2")};
            scene.fences.push_back(s);
            scene.roomWidth = std::max({scene.roomWidth, s.x1, s.x2});
            scene.roomHeight = std::max({scene.roomHeight, s.y1, s.y2});
        }
        for (double r : All(asset::objRock)) scene.rocks.push_back({Real(r, "x"), Real(r, "y"), ROCK_RADIUS});
        for (double r : All(asset::objBigRock)) scene.rocks.push_back({Real(r, "x"), Real(r, "y"), BIG_ROCK_RADIUS});
        const double car = Car();
        scene.car = {Real(car, "x"), Real(car, "y")};
        scene.carAngle = Real(car, "image_angle");
        scene.towing = qn::Truth(CallBuiltin("instance_exists", qn::noone, Get(car, "connectedEntity")).value);
        scene.target = Target(car, scene.car);
        return scene;
    }

    Point Target(double car, const Point& at) {
        const bool towing = qn::Truth(CallBuiltin("instance_exists", qn::noone, Get(car, "connectedEntity")).value);
        if (!towing) {
            Point best = at;
            double bestDistance = 1e18;
            for (double p : All(asset::objPackage)) {
                if (!qn::Truth(Get(p, "canBeRetrieved"))) continue;
                const double d = std::hypot(Real(p, "x") - at.x, Real(p, "y") - at.y);
                if (d < bestDistance) best = {Real(p, "x"), Real(p, "y")}, bestDistance = d;
            }
            return best;
        }
        for (double home : All(asset::objHome)) {
            if (qn::Truth(Get(home, "delivered"))) continue;
            const double area = rig::Real(Get(home, "deliveryArea"));
            return {(Real(area, "bbox_left") + Real(area, "bbox_right")) / 2,
                    (Real(area, "bbox_top") + Real(area, "bbox_bottom")) / 2};
        }
        return at;
    }

    // The pilot looks (when it is time to) and its keys are held for the next frame.
    void PilotKeys(Pilot& pilot, int64_t frame) {
        if (!pilot.Looks()) return HoldKeys(pilot.Hold());
        const Scene scene = SceneNow();
        const Keys keys = pilot.Drive(scene);
        // QN_PILOT_TRACE=1 prints what the pilot saw and chose at each look.
        if (std::getenv("QN_PILOT_TRACE") != nullptr)
            std::fprintf(stderr, "frame %lld car %.0f,%.0f angle %.0f target %.0f,%.0f aim %.0f,%.0f keys %d%d%d%d state %d\n",
                         static_cast<long long>(frame), scene.car.x, scene.car.y, scene.carAngle, scene.target.x,
                         scene.target.y, pilot.Aim().x, pilot.Aim().y, keys.forward, keys.back, keys.left, keys.right,
                         State());
        HoldKeys(keys);
    }
    void HoldKeys(const Keys& keys) {
        const std::pair<bool, int32_t> held[] = {
            {keys.forward, VK_W}, {keys.back, VK_S}, {keys.left, VK_A}, {keys.right, VK_D}};
        for (const auto& [down, key] : held) down ? KeyDown(key) : KeyUp(key);
    }
    void ReleaseDrivingKeys() {
        for (int32_t key : {VK_W, VK_A, VK_S, VK_D}) KeyUp(key);
    }
};

}  // namespace delivery_pilot_fixture
