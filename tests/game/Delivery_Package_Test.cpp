// The packages in the rig over the car fixture game: where their ropes attach, which one may be
// picked up and which one delivered as a line is taken into the car's chain and peeled off its
// tail, the braking of a released package, its trail, and its marker and label.
#include <cmath>

#include "content/Game_Assets.h"
#include "tests/game/Delivery_Car_Fixture.h"

// Named: the game's own sources share this target's unity batches.
namespace delivery_package_test {

using namespace delivery_car_fixture;

QN_VARIABLE(xx);
QN_VARIABLE(yy);

class Packages : public CarRig {
protected:
    std::vector<std::string> Logged() const override { return {"draw_sprite_ext", "draw_text_color", "physics_apply_"}; }

    bool Flag(double package, const char* name) { return qn::Truth(Get(package, name)); }
    // The flags of each package: r for retrievable, d for deliverable, - for neither.
    std::string Flags(std::initializer_list<double> packages) {
        std::string out;
        for (double p : packages) out += Flag(p, "canBeRetrieved") ? 'r' : Flag(p, "canBeDelivered") ? 'd' : '-';
        return out;
    }
    std::vector<rig::LoggedCall> SpriteDraws(double sprite) {
        std::vector<rig::LoggedCall> out;
        for (const rig::LoggedCall& c : CallsOf("draw_sprite_ext"))
            if (c.Arg(0) == sprite) out.push_back(c);
        return out;
    }
};

TEST_F(Packages, RopesAttachThreePixelsInsideTheEndsAlongItsAngle) {
    const double package = Make(asset::objPackage, 500, 500);
    struct Case {
        double rotation, inX, inY;
    } cases[] = {{0, 505, 500}, {-90, 500, 495}};
    for (const Case& c : cases) {
        Set(package, "phy_rotation", c.rotation);
        Step();
        const qn::Value in = Method(package, "GetInConnectionPos").value, out = Method(package, "GetOutConnectionPos").value;
        EXPECT_NEAR(rig::Real(qn::Member(in, var_xx)), c.inX, 1e-4) << "the front, towards image_angle";
        EXPECT_NEAR(rig::Real(qn::Member(in, var_yy)), c.inY, 1e-4);
        EXPECT_NEAR(rig::Real(qn::Member(out, var_xx)), 1000 - c.inX, 1e-4) << "the back";
        EXPECT_NEAR(rig::Real(qn::Member(out, var_yy)), 1000 - c.inY, 1e-4);
    }
}

TEST_F(Packages, EachPackageLeavesItsOwnGroundTrail) {
    const double package = Make(asset::objPackage, 500, 500);
    const double trail = rig::Real(Get(package, "trail"));
    ASSERT_TRUE(Exists(trail));
    EXPECT_EQ(rig::Real(Get(trail, "attachedInstance")), package);
    EXPECT_EQ(rig::Real(Get(trail, "lifetime")), 240);
    EXPECT_EQ(rig::Real(Get(trail, "widthStart")), 8);
    EXPECT_EQ(rig::Real(Get(trail, "colorEnd")), 0x708898);
    EXPECT_EQ(rig::Real(Get(trail, "alphaEnd")), 0);
    EXPECT_EQ(rig::Real(Get(trail, "minimumPointDistance")), 40);
    EXPECT_EQ(rig::Real(Get(trail, "perpendicularPosRandomRange")), 1);
}

// A line of three at the restaurant: only its front can be picked up; in the car's chain only the
// tail can be delivered, and a delivery hands that role to the package in front.
TEST_F(Packages, OnlyTheFrontOfALineIsRetrievableAndOnlyTheTailDeliverable) {
    const double a = Make(asset::objPackage, 500, 500), b = Make(asset::objPackage, 540, 500),
                 c = Make(asset::objPackage, 580, 500);
    ASSERT_EQ(Method(a, "ConnectEntity", b, 40.0).error, "");
    ASSERT_EQ(Method(b, "ConnectEntity", c, 40.0).error, "");
    Step();
    EXPECT_EQ(Flags({a, b, c}), "r--") << "no car: nothing to deliver";
    const double car = rig::Real(Method(PLAYER_ID, "CreateCar", 420.0, 500.0).value);
    ASSERT_EQ(Method(car, "AddEntityToChain", a).error, "");
    Step();
    EXPECT_EQ(Flags({a, b, c}), "--d");
    ASSERT_EQ(Method(c, "Release").error, "");
    EXPECT_TRUE(Flag(c, "isReleased"));
    EXPECT_EQ(Get(b, "joint").Kind(), VALUE_UNDEFINED) << "the rope to it went in the same call";
    EXPECT_EQ(rig::Real(Get(c, "otherConnectedEntity")), qn::noone);
    Step();
    EXPECT_EQ(Flags({a, b, c}), "-d-") << "released for good, even with nothing pulling it";
}

TEST_F(Packages, AReleasedPackageBrakesAgainstItsMotion) {
    const double package = Make(asset::objPackage, 500, 500);
    ASSERT_EQ(Method(package, "Release").error, "");
    struct Case {
        double vx, vy, fx, fy;
    } cases[] = {{2, 0, -200, 0}, {0, -1.5, 0, 150}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        Set(package, "phy_speed_x", c.vx);
        Set(package, "phy_speed_y", c.vy);
        ClearCalls();
        Step();
        const std::vector<rig::LoggedCall> forces = CallsOf("physics_apply_force");
        ASSERT_EQ(forces.size(), 1u);
        EXPECT_NEAR(forces[0].Arg(0), rig::Real(Get(package, "x")), 1) << "at its position";
        EXPECT_NEAR(forces[0].Arg(2), c.fx, 1e-3) << c.vx << "," << c.vy;
        EXPECT_NEAR(forces[0].Arg(3), c.fy, 1e-3) << c.vx << "," << c.vy;
    }
}

// The view stays at (0, 0) 960 x 540 here: the label's inner rectangle is (70, 70) - (890, 470).
TEST_F(Packages, TheLabelStaysInsideTheViewWithAnArrowWhenItsPackageIsOutside) {
    struct Case {
        double x, y;
        bool arrow;
    } cases[] = {{480, 300, false}, {1500, 310, true}};
    for (const Case& c : cases) {
        const double package = Make(asset::objPackage, c.x, c.y);
        Step();  // its step makes it retrievable
        ClearCalls();
        Step();
        ASSERT_EQ(SpriteDraws(asset::sprMarkerPickup).size(), 1u);
        EXPECT_EQ(SpriteDraws(asset::sprMarkerPickup)[0].Arg(8), 0.9);
        const std::vector<rig::LoggedCall> texts = CallsOf("draw_text_color");
        ASSERT_EQ(texts.size(), 5u) << "four outline copies, then the text";
        EXPECT_EQ(texts[4].Text(2), "Retrieve!");
        EXPECT_EQ(texts[4].Arg(3), 0x3088f8);
        EXPECT_EQ(texts[0].Arg(3), 0x252426);
        const double lx = texts[4].Arg(0), ly = texts[4].Arg(1);
        const std::vector<rig::LoggedCall> arrows = SpriteDraws(asset::sprArrow);
        if (!c.arrow) {
            EXPECT_EQ(lx, c.x);
            EXPECT_EQ(ly, c.y - 40);
            EXPECT_TRUE(arrows.empty());
        } else {
            // On the border, on the line from the view's centre (480, 270) to (x, y - 40).
            EXPECT_NEAR(lx, 890, 1e-6);
            EXPECT_NEAR(ly, 270, 1e-6);
            ASSERT_EQ(arrows.size(), 1u);
            EXPECT_NEAR(arrows[0].Arg(2), 950, 1e-6) << "60 pixels further on";
            EXPECT_NEAR(arrows[0].Arg(6), 90, 1e-6);
        }
        ASSERT_EQ(CallBuiltin("instance_destroy", qn::noone, package).error, "");
    }
}

TEST_F(Packages, TheTailOfTheCarsChainShowsTheDropOffMarker) {
    const double car = rig::Real(Method(PLAYER_ID, "CreateCar", 420.0, 300.0).value);
    const double package = Make(asset::objPackage, 500, 300);
    ASSERT_EQ(Method(car, "AddEntityToChain", package).error, "");
    Step();
    ClearCalls();
    Step();
    EXPECT_EQ(SpriteDraws(asset::sprMarkerDrop).size(), 1u);
    EXPECT_TRUE(SpriteDraws(asset::sprMarkerPickup).empty());
    EXPECT_TRUE(CallsOf("draw_text_color").empty());
}

}  // namespace delivery_package_test
