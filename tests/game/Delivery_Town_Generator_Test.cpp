// The town generator in the rig over the town game: the level table, the pieces it places, the
// stored enemy spawns, what a (level, seed) pair fixes and what it leaves of the game's random
// stream, and the placement rules held over many seeds.
#include <cmath>
#include <tuple>

#include "content/Game_Assets.h"
#include "tests/game/Delivery_Town_Fixture.h"

// Named: the game's own sources share this target's unity batches.
namespace delivery_town_generator_test {

using namespace delivery_town_fixture;

// Towns are generated for a level and seed on the run instance, and the tests then inspect what
// stands in the room. Enemies are not placed at once: the run's spawnCallbacks array holds methods
// bound to records with a position, and calling one makes the enemy. A Snapshot gathers homes,
// rocks, spawn records and the car's place so that two towns can be compared as values. Most tests
// that build several towns call RestartRoom between them, which clears the old pieces and gives
// the run a new callback array.
QN_VARIABLE(enemyX);
QN_VARIABLE(enemyY);

// For values that come from a division, such as scales and shares of the side; places that must
// match to the bit use plain equality.
constexpr double EPS = 1e-6;

// What a town is made of, as far as the seed decides it.
struct Snapshot {
    std::vector<std::tuple<double, double, double, double, double>> homes;  // x, y, yard w, h, sprite
    std::vector<std::tuple<double, double, double, double>> rocks;          // x, y, height, rotation
    std::vector<std::pair<double, double>> spawns;
    std::pair<double, double> car;
    // Compares member by member without tolerance, and the lists in order, so the same pieces made
    // in another order count as a different town.
    bool operator==(const Snapshot&) const = default;
};

class Town : public TownRig {
protected:
    void SetUp() override {
        TownRig::SetUp();
        rig::RigOptions options;
        options.logged = {};
        ASSERT_TRUE(Open(options)) << output;
    }
    // Being void lets it use ASSERT, but a fatal failure returns from this helper alone and the
    // calling test goes on.
    void MustGenerate(double level, double seed) {
        const rig::ScriptCall r = Generate(level, seed);
        ASSERT_EQ(r.error, "") << "level " << level << " seed " << seed;
        EXPECT_EQ(r.value.Kind(), VALUE_UNDEFINED);
    }
    // Read again after a restart, since ResetRun stores a new array on the run.
    qn::Value Callbacks() { return Get(RUN_ID, "spawnCallbacks"); }
    // The spawn record a callback is bound to.
    std::pair<double, double> RecordOf(const RValue& callback) {
        // The callback is a method value, and its bound self is the record. Reading it makes no
        // enemy.
        const qn::Value record = CallBuiltin("method_get_self", qn::noone, callback).value;
        return {rig::Real(qn::Member(record, var_enemyX)), rig::Real(qn::Member(record, var_enemyY))};
    }
    // Does for a callable already in hand what TownRig::Method does for one looked up by name; the
    // error comes back in the result.
    rig::ScriptCall CallBack(const RValue& callback) {
        return Guarded([&](qn::Value& result) {
            qn::Frame frame("rig", nullptr);
            qn::CallMethod(callback, nullptr, nullptr, result);
        });
    }
    double Car() { return rig::Real(Get(PLAYER_ID, "car")); }
    // Needs a generated town, since it follows each home to its yard and the player to the car.
    // The lists keep instance and callback order, on which the comparison relies.
    Snapshot Take() {
        Snapshot s;
        for (double home : All(asset::objHome)) {
            const qn::Value yard = Get(home, "fenceArea");
            s.homes.emplace_back(Real(home, "x"), Real(home, "y"), Real(yard, "width"), Real(yard, "height"),
                                 Real(home, "sprite_index"));
        }
        // A rock's turn is read from its physics body.
        for (double rock : All(asset::objBigRock))
            s.rocks.emplace_back(Real(rock, "x"), Real(rock, "y"), Real(rock, "height"), Real(rock, "phy_rotation"));
        const qn::Value callbacks = Callbacks();
        for (int32_t i = 0; i < qn::ArrayLength(callbacks); ++i) s.spawns.push_back(RecordOf(qn::Element(callbacks, i)));
        s.car = {Real(Car(), "x"), Real(Car(), "y")};
        return s;
    }
    double Restaurant() { return FirstOf(asset::objRestaurant); }
    // place_meeting(x, y, other) with a's mask at its own place.
    bool Meets(double a, double b) {
        // The call runs as instance a against the single instance b, so a hit with anything else
        // cannot count.
        return qn::Truth(CallBuiltin("place_meeting", a, Real(a, "x"), Real(a, "y"), b).value);
    }
};

// Expected figures for one level; orders stands for both the packages and the homes.
struct LevelRow {
    double level, side, orders, bigRocks, light, heavy, scissors;
};
// Levels 11 and 13 share their side, orders and rocks but not their enemies, so the pair shows
// that the town stops growing while the enemies do not. The rock counts agree with one per 900000
// square pixels, rounded down: 2800 x 2800 gives 8.
const LevelRow LEVELS[] = {
    {1, 2000, 1, 4, 0, 0, 0},       {2, 2800, 1, 8, 2, 1, 0},        {4, 4400, 2, 21, 6, 4, 1},
    {11, 10000, 6, 111, 20, 16, 3}, {13, 10000, 6, 111, 24, 20, 4},
};

TEST_F(Town, EachLevelGetsItsSideHomesRocksAndEnemiesInKindOrder) {
    for (const LevelRow& row : LEVELS) {
        const std::string what = "level " + std::to_string(int(row.level));
        // Without a restart the pieces of the row before would be counted too.
        RestartRoom();
        MustGenerate(row.level, 4242 + row.level);
        const double side = row.side;
        // The border: the town's own fence area, four full sides from (0, 0) round to (side, side).
        int borders = 0;
        // Yards are fence areas as well, so the border is picked out by its full size and zero
        // angle.
        for (double area : All(asset::objFenceArea))
            if (Real(area, "width") == side && Real(area, "height") == side && Real(area, "angle") == 0) ++borders;
        EXPECT_EQ(borders, 1) << what;
        const double restaurant = Restaurant();
        EXPECT_EQ(Real(restaurant, "x"), side / 2) << what;
        EXPECT_EQ(Real(restaurant, "y"), side / 2) << what;
        EXPECT_EQ(double(All(asset::objPackage).size()), row.orders) << what;
        // This holds for the seeds used here. The generator may leave a home out, which the
        // fifty-seed test allows for.
        EXPECT_EQ(double(All(asset::objHome).size()), row.orders) << what;
        EXPECT_EQ(double(All(asset::objBigRock).size()), row.bigRocks) << what;
        // The callbacks: light first, then heavy, then scissors; each makes its controller where its
        // record says, at depth 0.
        const qn::Value callbacks = Callbacks();
        ASSERT_EQ(double(qn::ArrayLength(callbacks)), row.light + row.heavy + row.scissors) << what;
        for (int32_t i = 0; i < qn::ArrayLength(callbacks); ++i) {
            // The index alone gives the kind. At level 4, callbacks 0 to 5 are light, 6 to 9 heavy
            // and 10 scissors.
            const int32_t kind = i < row.light               ? asset::objEnemyLight
                                 : i < row.light + row.heavy ? asset::objEnemyHeavy
                                                             : asset::objEnemyScissors;
            // The count before shows that one call makes exactly one instance; the new one is then
            // taken as the last in instance order.
            const size_t before = All(kind).size();
            const qn::Value callback = qn::Element(callbacks, i);
            const rig::ScriptCall called = CallBack(callback);
            ASSERT_EQ(called.error, "") << what;
            EXPECT_EQ(called.value.Kind(), VALUE_UNDEFINED);
            const std::vector<double> made = All(kind);
            ASSERT_EQ(made.size(), before + 1) << what << " callback " << i;
            const auto [ex, ey] = RecordOf(callback);
            EXPECT_EQ(Real(made.back(), "x"), ex);
            EXPECT_EQ(Real(made.back(), "y"), ey);
            EXPECT_EQ(Real(made.back(), "depth"), 0);
        }
        // The edge pieces reach out from every side of the town.
        struct Edge {
            // The left and right pieces start 640 above the town and are scaled for its side plus
            // 640 at both ends: (2000 + 1280) / 64 = 51.25 at level 1. The top and bottom ones
            // take the bare side, 31.25.
            double x, y, yscale, angle, xscale;
        } edges[] = {{0, -640, (side + 1280) / 64, 0, 1},
                     {side, -640, (side + 1280) / 64, 0, -1},
                     {0, side, side / 64, 90, 1},
                     {0, 0, side / 64, 90, -1}};
        const std::vector<double> pieces = All(asset::objEdge);
        ASSERT_EQ(pieces.size(), 4u) << what;
        for (const Edge& e : edges) {
            // Pieces may come in any order. Four pieces and one match for each of four different
            // edges leave no room for a stray or a double.
            int found = 0;
            for (double p : pieces)
                if (Real(p, "x") == e.x && Real(p, "y") == e.y && std::abs(Real(p, "image_yscale") - e.yscale) < EPS &&
                    Real(p, "image_angle") == e.angle && Real(p, "image_xscale") == e.xscale &&
                    Real(p, "depth") == -1000000)
                    ++found;
            EXPECT_EQ(found, 1) << what << " edge at " << e.x << "," << e.y;
        }
    }
}

TEST_F(Town, CallingTheGeneratorAgainLeavesFourEdgePiecesAndAStoredSpawnMakesAnEnemyEachCall) {
    // A stray piece put down beforehand, then two generations with no restart between: both the
    // stray and the first run's four must be gone.
    Make(asset::objEdge, 5, 5);
    MustGenerate(2, 99);
    MustGenerate(2, 100);
    EXPECT_EQ(All(asset::objEdge).size(), 4u);
    // Level 2 stores its two light spawns first, so element 0 makes a light enemy.
    const qn::Value first = qn::Element(Callbacks(), 0);
    ASSERT_EQ(CallBack(first).error, "");
    // The same callback again: a call does not use it up, and the second enemy lands on the first
    // one's spot.
    ASSERT_EQ(CallBack(first).error, "");
    const std::vector<double> lights = All(asset::objEnemyLight);
    ASSERT_EQ(lights.size(), 2u);
    EXPECT_EQ(Real(lights[0], "x"), Real(lights[1], "x"));
    EXPECT_EQ(Real(lights[0], "y"), Real(lights[1], "y"));
}

TEST_F(Town, TheSameLevelAndSeedGiveTheSameTownWhateverTheStreamWasAndOtherSeedsAnother) {
    CallBuiltin("random_set_seed", qn::noone, 1.0);
    MustGenerate(5, 777);
    const Snapshot first = Take();
    // Fixed counts keep the comparison below from passing on two empty towns. Level 5 has 3 homes,
    // 30 rocks and 15 spawns.
    ASSERT_EQ(first.homes.size(), 3u);
    ASSERT_EQ(first.rocks.size(), 30u);
    ASSERT_EQ(first.spawns.size(), 15u);
    RestartRoom();
    CallBuiltin("random_set_seed", qn::noone, 2.0);
    // Another seed and one extra draw leave the game's stream in a different state, which must not
    // reach the town.
    CallBuiltin("irandom", qn::noone, 10.0);
    MustGenerate(5, 777);
    EXPECT_TRUE(Take() == first) << "the same seed gave another town";
    RestartRoom();
    MustGenerate(5, 778);
    const Snapshot other = Take();
    // Part by part, so that one part ignoring the seed is not hidden by the others changing.
    EXPECT_NE(other.homes, first.homes);
    EXPECT_NE(other.rocks, first.rocks);
    EXPECT_NE(other.spawns, first.spawns);
    EXPECT_NE(other.car, first.car);
}

// Reseeded at the end with a value drawn before: what follows does not depend on the town.
TEST_F(Town, TheStreamAfterwardsDependsOnlyOnTheValueDrawnBefore) {
    // Over so wide a range, two different stream states are very unlikely to give the same number.
    const double billion = 1e9;
    CallBuiltin("random_set_seed", qn::noone, 99.0);
    MustGenerate(1, 5);
    const double afterSmall = rig::Real(CallBuiltin("irandom", qn::noone, billion).value);
    RestartRoom();
    CallBuiltin("random_set_seed", qn::noone, 99.0);
    // A far larger town than the first, so the two runs use up different numbers of draws before
    // the stream is restored.
    MustGenerate(11, 12345);
    const double afterLarge = rig::Real(CallBuiltin("irandom", qn::noone, billion).value);
    CallBuiltin("random_set_seed", qn::noone, 99.0);
    // Replays the restoring by hand: from seed 99, one draw over this range becomes the new seed.
    // The range must equal the generator's own, or the plain value would differ.
    const double restore = rig::Real(CallBuiltin("irandom", qn::noone, 4294967296.0).value);
    CallBuiltin("random_set_seed", qn::noone, restore);
    const double plain = rig::Real(CallBuiltin("irandom", qn::noone, billion).value);
    EXPECT_EQ(afterSmall, plain);
    EXPECT_EQ(afterLarge, plain);
}

// Over many seeds and the small towns, where candidates get thrown away: what stays obeys the
// rules, and no rejected home or rock is left behind.
TEST_F(Town, OverFiftySeedsYardsStayInsideApartAndSpawnsKeepClearOfTheRestaurant) {
    int rejectedHomes = 0;
    for (int seed = 0; seed < 50; ++seed) {
        const double level = 1 + seed % 6;
        // The side grows by 800 a level up to 10000: level 6 gives 2000 + 8000 * 0.5 = 6000.
        const double side = 2000 + 8000 * std::min(1.0, (level - 1) / 10);
        const std::string what = "level " + std::to_string(int(level)) + " seed " + std::to_string(seed);
        RestartRoom();
        MustGenerate(level, seed * 7919 + 3);
        const std::vector<double> homes = All(asset::objHome);
        const double orders = std::ceil(level / 2);
        // An upper bound, because a home that finds no place is dropped.
        ASSERT_LE(double(homes.size()), orders) << what;
        rejectedHomes += int(orders) - int(homes.size());
        // The restaurant's yard, every home's yard and the border, nothing else.
        EXPECT_EQ(All(asset::objFenceArea).size(), homes.size() + 2) << what;
        // Three fences for each gapped yard, the restaurant's included, and four for the border: 3
        // homes give 3 * 4 + 4 = 16.
        EXPECT_EQ(All(asset::objFence).size(), 3 * (homes.size() + 1) + 4) << what;
        EXPECT_EQ(All(asset::objGround).size(), homes.size() + 1) << what;
        EXPECT_EQ(All(asset::objHomeDeliveryArea).size(), homes.size()) << what;
        // The restaurant's yard goes first, so homes and rocks are checked against it too. The
        // border is left out of the list.
        std::vector<double> yards = {rig::Real(Get(Restaurant(), "fenceArea"))};
        for (double home : homes) {
            const double yard = rig::Real(Get(home, "fenceArea"));
            EXPECT_TRUE(qn::Truth(Method(yard, "IsFullyInRectangle", 0.0, 0.0, side, side).value)) << what;
            const qn::Value fences = Get(yard, "fences");
            for (int32_t i = 0; i < qn::ArrayLength(fences); ++i) {
                const qn::Value f = qn::Element(fences, i);
                // Checks the stored fence ends directly, so the rule does not rest on
                // IsFullyInRectangle alone.
                for (const char* v : {"x1", "y1", "x2", "y2"}) {
                    EXPECT_GE(Real(f, v), 0) << what;
                    EXPECT_LE(Real(f, v), side) << what;
                }
            }
            yards.push_back(yard);
        }
        // Starting b after a takes each pair once and never sets a yard against itself.
        for (size_t a = 0; a < yards.size(); ++a)
            for (size_t b = a + 1; b < yards.size(); ++b) EXPECT_FALSE(Meets(yards[b], yards[a])) << what;
        for (double rock : All(asset::objBigRock))
            for (double yard : yards) EXPECT_FALSE(Meets(rock, yard)) << what << " rock " << rock;
        // Measured from the restaurant's own position in the middle of town. Level 1 stores no
        // spawns, so the loop below is then empty.
        const double rx = Real(Restaurant(), "x"), ry = Real(Restaurant(), "y");
        const qn::Value callbacks = Callbacks();
        for (int32_t i = 0; i < qn::ArrayLength(callbacks); ++i) {
            const auto [ex, ey] = RecordOf(qn::Element(callbacks, i));
            EXPECT_GT(std::hypot(ex - rx, ey - ry), 960) << what;
        }
        // The axes are judged separately, so the car stands near one of the four corners: on a
        // side of 2000 its x and y each lie in 200 to 500 or 1500 to 1800.
        for (const char* axis : {"x", "y"}) {
            const double share = Real(Car(), axis) / side;
            EXPECT_TRUE((share >= 0.1 - EPS && share <= 0.25 + EPS) || (share >= 0.75 - EPS && share <= 0.9 + EPS))
                << what << " car " << axis << " at " << share << " of the side";
        }
    }
    // Goes into the test's report as a figure and cannot fail the test.
    RecordProperty("homes_left_out", rejectedHomes);
}

}  // namespace delivery_town_generator_test
