// How the cars handle in the game's own physics world (the town room of content/game.manifest,
// its world's scale and the cars' bodies as the data file gives them): each car at top speed on
// open ground, steered as its driver steers it (the player's car by the keys, an enemy car through
// its control struct), must turn through a sensible arc while the steering is held, hardly at all
// for a tap, and stop turning soon after it is let go. The figures of each car are printed for the
// record; a car that spins like a top, or one that cannot turn, fails.
#include <cmath>
#include <cstdio>
#include <string>

#include "content/Game_Assets.h"
#include "tests/game/Delivery_Run_Fixture.h"

// Named: the game's own sources share this target's unity batches.
namespace delivery_handling_test {

using namespace delivery_run_fixture;

QN_VARIABLE(forward);
QN_VARIABLE(turn);

constexpr int32_t VK_W = 87, VK_A = 65, VK_D = 68;
constexpr double OPEN_GROUND = 5000;   // far outside the day's town: nothing to hit
constexpr int32_t UP_TO_SPEED = 150;   // frames of full throttle before the steering starts
constexpr int32_t HELD = 60, TAPPED = 6, SETTLE = 30;  // 1 s, 0.1 s, 0.5 s
constexpr double STOPPED_SPIN = 5;     // degrees per second below which a car has stopped turning

// One car's answer to the steering: degrees turned while it was held for a second, the whole
// turn of a tenth of a second's tap, and the spin half a second after each was let go.
struct Handling {
    double heldTurn = 0, heldSpin = 0, tapTurn = 0, tapSpin = 0, topSpeed = 0, maxForwardSpeed = 0;
};

class CarHandling : public RunRig {
protected:
    // The day started, so that the player's keys reach the car; no enemy is out yet.
    void SetUp() override {
        RunRig::SetUp();
        ASSERT_TRUE(OpenRun({})) << output;
        StartDay();
    }

    // The heading as it turns, unwrapped: image_angle's steps of more than half a turn come from
    // its own wrapping.
    double Turned(double car) {
        const double angle = Real(car, "image_angle");
        m_turned += std::remainder(angle - m_lastAngle, 360.0);
        m_lastAngle = angle;
        return m_turned;
    }
    void StartCounting(double car) {
        m_lastAngle = Real(car, "image_angle");
        m_turned = 0;
    }

    // Steering held for `frames`, then let go for SETTLE frames; the throttle stays full.
    // steer(+1 or -1, or 0 to let go) is how the car's driver steers it.
    template <typename Steer>
    std::pair<double, double> Turn(double car, int32_t frames, double direction, Steer steer) {
        StartCounting(car);
        steer(direction);
        for (int32_t i = 0; i < frames; ++i) {
            Step();
            Turned(car);
        }
        steer(0);
        for (int32_t i = 0; i < SETTLE; ++i) {
            Step();
            Turned(car);
        }
        return {m_turned, Real(car, "phy_angular_velocity")};
    }

    // A car on open ground brought to its top speed, then held, tapped and let go each way.
    template <typename Drive, typename Steer>
    Handling Measure(double car, Drive drive, Steer steer, double direction) {
        Place(car, OPEN_GROUND, OPEN_GROUND);
        drive();
        Step(UP_TO_SPEED);
        Handling h;
        h.topSpeed = Real(car, "phy_speed");
        h.maxForwardSpeed = Real(car, "maxForwardSpeed");
        std::tie(h.heldTurn, h.heldSpin) = Turn(car, HELD, direction, steer);
        Step(UP_TO_SPEED);  // straight again, and back to speed
        std::tie(h.tapTurn, h.tapSpin) = Turn(car, TAPPED, direction, steer);
        return h;
    }

    void Expect(const std::string& name, const Handling& h, double direction) {
        std::fprintf(stderr, "%s steered %s at %.2f px/step: held 1 s %.0f deg, tapped 0.1 s %.0f deg, spin 0.5 s "
                             "after letting go %.1f and %.1f deg/s\n",
                     name.c_str(), direction > 0 ? "right" : "left", h.topSpeed, std::abs(h.heldTurn),
                     std::abs(h.tapTurn), h.heldSpin, h.tapSpin);
        // Steering right turns the car clockwise on screen: its image_angle falls.
        EXPECT_LT(h.heldTurn * direction, 0) << name << " turned the wrong way";
        EXPECT_GE(std::abs(h.heldTurn), 120) << name << " held for a second";
        EXPECT_LE(std::abs(h.heldTurn), 360) << name << " held for a second";
        EXPECT_LE(std::abs(h.tapTurn), 45) << name << " tapped for a tenth of a second";
        EXPECT_LT(std::abs(h.heldSpin), STOPPED_SPIN) << name << " half a second after a held turn";
        EXPECT_LT(std::abs(h.tapSpin), STOPPED_SPIN) << name << " half a second after a tap";
        EXPECT_GT(h.topSpeed, 0.95 * h.maxForwardSpeed) << name << " never got up to speed";
    }

    double m_turned = 0, m_lastAngle = 0;
};

TEST_F(CarHandling, ThePlayersCarTurnsAsLongAsAKeyIsHeldAndNoFurther) {
    for (double direction : {1.0, -1.0}) {
        const double car = Car();
        const Handling h = Measure(
            car, [&] { KeyDown(VK_W); },
            [&](double d) {
                KeyUp(VK_A);
                KeyUp(VK_D);
                if (d > 0) KeyDown(VK_D);
                if (d < 0) KeyDown(VK_A);
            },
            direction);
        Expect("objCarPlayer", h, direction);
        KeyUp(VK_W);
    }
}

TEST_F(CarHandling, EachEnemyCarTurnsAsItsDriverSteersIt) {
    const std::pair<int32_t, const char*> kinds[] = {{asset::objCarEnemyLight, "objCarEnemyLight"},
                                                     {asset::objCarEnemyHeavy, "objCarEnemyHeavy"},
                                                     {asset::objCarEnemyScissors, "objCarEnemyScissors"}};
    for (const auto& [object, name] : kinds) {
        for (double direction : {1.0, -1.0}) {
            const double car =
                rig::Real(CallGlobal("CarCreate", qn::noone, OPEN_GROUND, OPEN_GROUND, double(object)).value);
            ASSERT_GT(car, 0) << name;
            // No driver: the test writes the car's controls as its driver would.
            const Handling h = Measure(
                car, [&] { qn::SetMember(Get(car, "ctrl"), var_forward, 1.0); },
                [&](double d) { qn::SetMember(Get(car, "ctrl"), var_turn, d); }, direction);
            Expect(name, h, direction);
            ASSERT_EQ(CallBuiltin("instance_destroy", qn::noone, car).error, "");
        }
    }
}

}  // namespace delivery_handling_test
