// scrLevelGenerator: GenerateLevelIntoRoom(level, seed) builds one day's town into the freshly
// started room: the restaurant at the centre, the homes with their yards, the player's car near a
// corner, the day's enemy spawns (stored on the run as callbacks, carried out when the deliveries
// begin), big rocks, the edge pieces around the town and its fenced border.
//
// Everything random comes from the generator seeded with the given seed, in a fixed order, so a
// (level, seed) pair always gives the same town. One value is drawn before seeding and the
// generator is reseeded with it at the end: the game's own stream afterwards does not depend on
// how many candidates generation threw away. Every placement is a bounded retry.
#include "content/Game_Assets.h"
#include "runner/runtime/kit/Script_Kit.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace scr_level_generator {

QN_BUILTIN(irandom);
QN_BUILTIN(irandom_range);
QN_BUILTIN(random_range);
QN_BUILTIN(random_set_seed);
QN_BUILTIN(choose);
QN_BUILTIN(power);
QN_BUILTIN(clamp);
QN_BUILTIN(ceil);
QN_BUILTIN(min);
QN_BUILTIN(max);
QN_BUILTIN(point_distance);
QN_BUILTIN(instance_create_depth);
QN_BUILTIN(instance_destroy);
QN_BUILTIN(instance_exists);
QN_BUILTIN(place_meeting);
QN_BUILTIN(collision_point);
QN_BUILTIN(object_get_sprite);
QN_BUILTIN(sprite_get_width);
QN_BUILTIN(sprite_get_height);
QN_BUILTIN(array_push);
QN_VARIABLE(fenceArea);
QN_VARIABLE(IsFullyInRectangle);
QN_VARIABLE(player);
QN_VARIABLE(CreateCar);
QN_VARIABLE(spawnCallbacks);
QN_VARIABLE(enemyX);
QN_VARIABLE(enemyY);
QN_VARIABLE(x);
QN_VARIABLE(y);
QN_VARIABLE(sprite_index);
QN_VARIABLE(image_xscale);
QN_VARIABLE(image_yscale);
QN_VARIABLE(image_angle);
QN_GLOBAL(Run);
QN_GLOBAL(GenerateRestaurant);
QN_GLOBAL(GenerateHome);
QN_GLOBAL(GenerateFenceArea);
QN_GLOBAL(GenerateLevelIntoRoom);

constexpr int32_t ATTEMPTS = 999;  // per home, car start, enemy and rock
constexpr double SEED_RANGE_BITS = 32;
constexpr double SMALLEST_TOWN = 2000, TOWN_GROWTH = 8000, LEVELS_TO_GROW = 10;
constexpr double MOST_ORDERS = 6;
constexpr double PIXELS_PER_ROCK = 900000;
constexpr double YARD_MIN = 200, YARD_MAX = 400, YARD_TURN = 45;
constexpr double CORNER_NEAR[2] = {0.1, 0.25}, CORNER_FAR[2] = {0.75, 0.9};  // of the town's side
constexpr double SPAWN_CLEARANCE = 960;  // from the restaurant
constexpr double ROCK_MARGIN = 20;
constexpr double EDGE_DEPTH = -1000000, EDGE_OVERHANG = 640;

// The numbers of one level; the counts are used as repeat counts.
struct Town {
    qn::Value width, height, orders, bigRocks;
    qn::Value enemies[3];  // light, heavy, scissors
};

template <typename... A>
qn::Value Built(ZKObjectBase* self, ZKObjectBase* other, const qn::BuiltinLink& builtin, const A&... a) {
    qn::Value v;
    qn::Call(builtin, self, other, v, a...);
    return v;
}

Town LevelOf(ZKObjectBase* self, ZKObjectBase* other, const RValue& level) {
    Town t;
    const qn::Value before = qn::Sub(level, 1.0);
    const qn::Value growth = Built(self, other, builtin_clamp, qn::Divide(before, LEVELS_TO_GROW), 0.0, 1.0);
    t.width = qn::Add(SMALLEST_TOWN, qn::Mul(TOWN_GROWTH, growth));
    t.height = qn::Add(SMALLEST_TOWN, qn::Mul(TOWN_GROWTH, growth));
    t.orders = Built(self, other, builtin_min, Built(self, other, builtin_ceil, qn::Divide(level, 2.0)), MOST_ORDERS);
    t.bigRocks = qn::Divide(qn::Mul(t.width, t.height), PIXELS_PER_ROCK);
    t.enemies[0] = Built(self, other, builtin_max, 0.0, qn::Mul(Built(self, other, builtin_ceil, before), 2.0));
    t.enemies[1] = Built(self, other, builtin_max, 0.0,
                         Built(self, other, builtin_ceil, Built(self, other, builtin_power, before, 1.2)));
    t.enemies[2] = Built(self, other, builtin_max, 0.0,
                         Built(self, other, builtin_ceil, qn::Divide(qn::Sub(level, 3.0), 3.0)));
    return t;
}

// with (instance) result = place_meeting(x, y, objFenceArea): its mask at its own place.
bool MeetsFenceArea(ZKObjectBase* self, ZKObjectBase* other, const RValue& instance) {
    bool meets = false;
    ZKObjectBase *tested = self, *caller = other;
    for (qn::With with(tested, caller, instance); with.Next();) {
        qn::Value hit;
        meets = qn::Truth(qn::Call(builtin_place_meeting, tested, caller, hit, qn::Member(tested, var_x),
                                   qn::Member(tested, var_y), asset::objFenceArea));
    }
    return meets;
}

void Destroy(ZKObjectBase* self, ZKObjectBase* other, const RValue& instance) {
    qn::Value ignored;
    qn::Call(builtin_instance_destroy, self, other, ignored, instance);
}

// A home candidate stays when its yard lies wholly in the town and meets no other yard.
void PlaceHomes(ZKObjectBase* self, ZKObjectBase* other, const Town& town) {
    const qn::Value generateHome = qn::Global(global_GenerateHome);
    for (int64_t n = qn::RepeatCount(town.orders); n > 0; --n) {
        for (int32_t attempt = 0; attempt < ATTEMPTS; ++attempt) {
            const qn::Value x = Built(self, other, builtin_irandom_range, 0.0, town.width);
            const qn::Value y = Built(self, other, builtin_irandom_range, 0.0, town.height);
            const qn::Value w = Built(self, other, builtin_irandom_range, YARD_MIN, YARD_MAX);
            const qn::Value h = Built(self, other, builtin_irandom_range, YARD_MIN, YARD_MAX);
            qn::Value home, inside;
            qn::CallMethod(generateHome, self, other, home, x, y, w, h, YARD_TURN);
            const qn::Value yard = qn::Member(home, var_fenceArea);
            qn::CallMethod(qn::Member(yard, var_IsFullyInRectangle), self, other, inside, 0.0, 0.0, town.width,
                           town.height);
            const bool overlapping = MeetsFenceArea(self, other, yard);
            if (qn::Truth(inside) && !overlapping) break;
            Destroy(self, other, home);
        }
    }
}

// side × random_range(near) or side × random_range(far): both drawn, then one chosen.
qn::Value CornerCoordinate(ZKObjectBase* self, ZKObjectBase* other, const RValue& side) {
    const qn::Value nearPart = Built(self, other, builtin_random_range, CORNER_NEAR[0], CORNER_NEAR[1]);
    const qn::Value farPart = Built(self, other, builtin_random_range, CORNER_FAR[0], CORNER_FAR[1]);
    return Built(self, other, builtin_choose, qn::Mul(side, nearPart), qn::Mul(side, farPart));
}

// Near a corner, outside every yard made so far; after the last attempt its spot is used anyway.
void PlaceCar(ZKObjectBase* self, ZKObjectBase* other, const Town& town) {
    qn::Value x, y;
    for (int32_t attempt = 0; attempt < ATTEMPTS; ++attempt) {
        x = CornerCoordinate(self, other, town.width);
        y = CornerCoordinate(self, other, town.height);
        const qn::Value found = Built(self, other, builtin_collision_point, x, y, asset::objFenceArea,
                                      qn::Value::Bool(true), qn::Value::Bool(true));
        if (!qn::Truth(Built(self, other, builtin_instance_exists, found))) break;
    }
    qn::Value ignored;
    qn::CallMethod(qn::Member(qn::Member(qn::Global(global_Run), var_player), var_CreateCar), self, other, ignored, x,
                   y);
}

// A spawn callback's self is its spawn record: the enemy controller appears where it says.
void SpawnAtRecord(ZKObjectBase* self, ZKObjectBase* other, double object) {
    qn::Value ignored;
    qn::Call(builtin_instance_create_depth, self, other, ignored, qn::Member(self, var_enemyX),
             qn::Member(self, var_enemyY), 0.0, object);
}

QN_NAMED_SCRIPT_FUNCTION(SpawnLightEnemy, anon_GenerateLevelIntoRoom_qnl_GlobalScript_scrLevelGenerator_4480_GenerateLevelIntoRoom_qnl_GlobalScript_scrLevelGenerator) {
    qn::Frame frame(__func__, self);
    frame.Line(2);
    SpawnAtRecord(self, other, asset::objEnemyLight);
    return result;
}

QN_NAMED_SCRIPT_FUNCTION(SpawnHeavyEnemy, anon_GenerateLevelIntoRoom_qnl_GlobalScript_scrLevelGenerator_4602_GenerateLevelIntoRoom_qnl_GlobalScript_scrLevelGenerator) {
    qn::Frame frame(__func__, self);
    frame.Line(2);
    SpawnAtRecord(self, other, asset::objEnemyHeavy);
    return result;
}

QN_NAMED_SCRIPT_FUNCTION(SpawnScissorsEnemy, anon_GenerateLevelIntoRoom_qnl_GlobalScript_scrLevelGenerator_4724_GenerateLevelIntoRoom_qnl_GlobalScript_scrLevelGenerator) {
    qn::Frame frame(__func__, self);
    frame.Line(2);
    SpawnAtRecord(self, other, asset::objEnemyScissors);
    return result;
}

// Light, then heavy, then scissors; each enemy's spot farther than 960 from the restaurant, or
// none at all.
void StoreSpawns(ZKObjectBase* self, ZKObjectBase* other, const Town& town, const RValue& restaurant) {
    const CompiledScriptFunction spawns[3] = {
        SpawnLightEnemy,
        SpawnHeavyEnemy,
        SpawnScissorsEnemy,
    };
    const qn::Value rx = qn::Member(restaurant, var_x), ry = qn::Member(restaurant, var_y);
    for (int32_t kind = 0; kind < 3; ++kind) {
        for (int64_t n = qn::RepeatCount(town.enemies[kind]); n > 0; --n) {
            for (int32_t attempt = 0; attempt < ATTEMPTS; ++attempt) {
                qn::Value x = Built(self, other, builtin_irandom_range, 0.0, town.width);
                qn::Value y = Built(self, other, builtin_irandom_range, 0.0, town.height);
                if (!qn::Greater(Built(self, other, builtin_point_distance, x, y, rx, ry), SPAWN_CLEARANCE)) continue;
                const qn::Value record = qn::NewStruct({{var_enemyX, x}, {var_enemyY, y}});
                // method(record, spawn)
                const qn::Value callback = qn::MethodValue(spawns[kind], qn::ObjectOf(record));
                qn::Value ignored;
                qn::Call(builtin_array_push, self, other, ignored,
                         qn::Member(qn::Global(global_Run), var_spawnCallbacks), callback);
                break;
            }
        }
    }
}

// Kept off the yards by the rock's own mask; the sprite's width sets the margin on both axes.
void PlaceBigRocks(ZKObjectBase* self, ZKObjectBase* other, const Town& town) {
    for (int64_t n = qn::RepeatCount(town.bigRocks); n > 0; --n) {
        for (int32_t attempt = 0; attempt < ATTEMPTS; ++attempt) {
            const qn::Value size = Built(self, other, builtin_sprite_get_width,
                                         Built(self, other, builtin_object_get_sprite, asset::objBigRock));
            const qn::Value margin = qn::Add(qn::Divide(size, 2.0), ROCK_MARGIN);
            const qn::Value x = Built(self, other, builtin_irandom_range, margin, qn::Sub(town.width, margin));
            const qn::Value y = Built(self, other, builtin_irandom_range, margin, qn::Sub(town.height, margin));
            const qn::Value rock = Built(self, other, builtin_instance_create_depth, x, y, 0.0, asset::objBigRock);
            if (!MeetsFenceArea(self, other, rock)) break;
            Destroy(self, other, rock);
        }
    }
}

// Four pieces replace whatever edge pieces there are: left and right stand upright from 640 above
// the town to 640 below it, bottom and top are turned by 90 degrees; the second of each pair is
// mirrored, so every piece reaches away from the town.
void PlaceEdges(ZKObjectBase* self, ZKObjectBase* other, const Town& town) {
    {
        ZKObjectBase *edge = self, *caller = other;
        const qn::Value edges(asset::objEdge);
        for (qn::With with(edge, caller, edges); with.Next();) {
            qn::Value ignored;
            qn::Call(builtin_instance_destroy, edge, caller, ignored);
        }
    }
    const qn::Value upright = qn::Add(town.height, 2 * EDGE_OVERHANG);
    const qn::Value zero(0.0), above(-EDGE_OVERHANG);
    const struct {
        const RValue &x, &y, &length;
        bool turned, mirrored;
    } pieces[4] = {
        {zero, above, upright, false, false},
        {town.width, above, upright, false, true},
        {zero, town.height, town.height, true, false},
        {zero, zero, town.height, true, true},
    };
    for (const auto& p : pieces) {
        const qn::Value piece = Built(self, other, builtin_instance_create_depth, p.x, p.y, EDGE_DEPTH, asset::objEdge);
        const qn::Value spriteHeight = Built(self, other, builtin_sprite_get_height, qn::Member(piece, var_sprite_index));
        qn::SetMember(piece, var_image_yscale, qn::Divide(p.length, spriteHeight));
        if (p.turned) qn::SetMember(piece, var_image_angle, 90.0);
        if (p.mirrored) qn::SetMember(piece, var_image_xscale, -1.0);
    }
}

// function GenerateLevelIntoRoom(level, seed)
QN_SCRIPT_FUNCTION(GenerateLevelIntoRoom) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(2);
    const qn::Value restoreSeed =
        Built(self, other, builtin_irandom, Built(self, other, builtin_power, 2.0, SEED_RANGE_BITS));
    frame.Line(3);  // random_set_seed(seed);
    qn::Value ignored;
    qn::Call(builtin_random_set_seed, self, other, ignored, arg[1]);
    frame.Line(5);
    const Town town = LevelOf(self, other, arg[0]);
    frame.Line(20);
    qn::Value restaurant;
    qn::CallMethod(qn::Global(global_GenerateRestaurant), self, other, restaurant, qn::Divide(town.width, 2.0),
                   qn::Divide(town.height, 2.0), town.orders);
    frame.Line(22);
    PlaceHomes(self, other, town);
    frame.Line(40);
    PlaceCar(self, other, town);
    frame.Line(55);
    StoreSpawns(self, other, town, restaurant);
    frame.Line(70);
    PlaceBigRocks(self, other, town);
    frame.Line(85);
    PlaceEdges(self, other, town);
    frame.Line(100);
    // The border comes last, so it takes no part in the overlap tests above.
    qn::CallMethod(qn::Global(global_GenerateFenceArea), self, other, ignored, qn::Divide(town.width, 2.0),
                   qn::Divide(town.height, 2.0), town.width, town.height, 0.0, qn::Value::Bool(false));
    frame.Line(102);
    qn::Call(builtin_random_set_seed, self, other, ignored, restoreSeed);
    return result;
}

QN_GLOBAL_SCRIPT_FUNCTION(scrLevelGenerator) {
    qn::Frame frame(__func__, self);
    frame.Line(1);
    qn::DefineGlobalFunction(global_GenerateLevelIntoRoom, qnl_Script_GenerateLevelIntoRoom);
    return result;
}

}  // namespace scr_level_generator
