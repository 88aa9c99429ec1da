// The particle built-ins of the physics world. Each sets its default result, requires the current
// room's world (reporting "<name>() " and the no-world text), reads its arguments in pixels and
// degrees and calls one routine of runner/physics/Physics_Particle.h, which converts and ignores
// indices and slots that name nothing.
#include <cmath>
#include <vector>

#include "runner/instances/physics/Function_Physics.h"
#include "runner/instances/physics/Instance_Physics.h"
#include "runner/library/buffers/Buffer.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/library/ds/Ds_List.h"
#include "runner/physics/Physics_Main.h"
#include "runner/physics/Physics_Particle.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/sprites/Sprite_Main.h"

namespace {
using namespace qn::builtin;

// Single precision, so the degree-to-radian step in the extended draw handler stays in float like
// the arguments around it. For example 90 * 3.1415927 / 180 gives about 1.5707964.
constexpr float kParticlePi = 3.1415927f;

// Gate that the handlers pass before touching their arguments. The name only fills the report, as
// in "physics_particle_count() The current room does not have a physics world representation";
// nothing is looked up by it. The null pointer is still returned after the report, so each caller
// has to test it and leave without calling a particle routine.
CPhysicsWorld* ParticleWorldOr(const char* name) {
    CPhysicsWorld* w = Instance_PhysicsWorld();
    if (w == nullptr) Error_Report("%s() %s", name, PHYSICS_NO_WORLD);
    return w;
}

// Goes through a 64-bit read so a mask with the top bit set survives: 2147483648 does not fit a
// signed 32-bit integer but becomes 0x80000000 here. The cast keeps the low 32 bits, so -1 turns
// into 0xFFFFFFFF, every flag set.
uint32_t ReadFlags(const RValue* args, int i) { return uint32_t(ReadInt64(args, i)); }

// Counterpart of the world check for the data handlers: an index without a buffer is reported and
// comes back as null, which the caller must test before writing. The text is the same whichever
// built-in called, as no name is passed in.
IBuffer* BufferOrReport(int32_t index) {
    IBuffer* b = Buffer_Get(index);
    if (b == nullptr) Error_Report("Illegal Buffer Index");
    return b;
}

// ---- particles ----

QN_BUILTIN_HANDLER(F_PhysicsParticleCreate) {
    // Stored before the world check, so the early return below leaves -1 for the script instead of
    // an index.
    SetReal(result, -1);
    CPhysicsWorld* w = ParticleWorldOr("physics_particle_create");
    if (w == nullptr) return;
    // Replaces the default with whatever index the routine hands back. The argument numbers follow
    // the signature text of the table row: 0 is the flag mask, 1 to 4 position and speed, 5
    // colour, 6 alpha and 7 category. A change in the order has to be made in both places.
    SetReal(result, PhysicsParticle_Create(w, ReadFlags(args, 0), ReadFloat(args, 1), ReadFloat(args, 2),
                                           ReadFloat(args, 3), ReadFloat(args, 4), ReadInt32(args, 5),
                                           ReadFloat(args, 6), ReadInt32(args, 7)));
}

// The index is passed on unchecked, since the routine itself skips one that names no particle.
QN_BUILTIN_HANDLER(F_PhysicsParticleDelete) {
    if (CPhysicsWorld* w = ParticleWorldOr("physics_particle_delete")) PhysicsParticle_Delete(w, ReadInt32(args, 0));
}

// The three values are the centre and radius, handed over in pixels; scaling to world units is
// left to the routine, so converting here as well would apply it twice.
QN_BUILTIN_HANDLER(F_PhysicsParticleDeleteRegionCircle) {
    if (CPhysicsWorld* w = ParticleWorldOr("physics_particle_delete_region_circle"))
        PhysicsParticle_DeleteRegionCircle(w, ReadFloat(args, 0), ReadFloat(args, 1), ReadFloat(args, 2));
}

// The last two arguments are half sizes, so a region 40 pixels wide and 20 high is given as 20 and
// 10.
QN_BUILTIN_HANDLER(F_PhysicsParticleDeleteRegionBox) {
    if (CPhysicsWorld* w = ParticleWorldOr("physics_particle_delete_region_box"))
        PhysicsParticle_DeleteRegionBox(w, ReadFloat(args, 0), ReadFloat(args, 1), ReadFloat(args, 2), ReadFloat(args, 3));
}

// The list holds x0, y0, x1, y1, ...; an odd last value is left out.
QN_BUILTIN_HANDLER(F_PhysicsParticleDeleteRegionPoly) {
    // The world is checked before the list, so without a world the script gets that report and the
    // list is never looked up.
    CPhysicsWorld* w = ParticleWorldOr("physics_particle_delete_region_poly");
    if (w == nullptr) return;
    const CDS_List* list = DsList_Get(ReadInt32(args, 0));
    // A missing list and an empty one both end quietly, without a report. Past this point n is at
    // least 1, so the vector below has storage to point to.
    if (list == nullptr || list->Size() <= 0) return;
    const int32_t n = list->Size();
    // The routine wants a plain run of floats while the list holds RValues, so each item is
    // converted into a temporary copy. The copy is freed when the handler returns.
    std::vector<float> values(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) values[size_t(k)] = float(RValue_ToReal(list->GetItem(k)));
    // The last argument counts points, not floats. Eight values give 4 points; seven give 3, with
    // the seventh copied but not counted; a single value gives 0 points.
    PhysicsParticle_DeleteRegionPoly(w, values.data(), n / 2);
}

// Acts on one particle by index. The category handler below has the same argument layout, but its
// first number selects a whole category instead.
QN_BUILTIN_HANDLER(F_PhysicsParticleSetFlags) {
    if (CPhysicsWorld* w = ParticleWorldOr("physics_particle_set_flags"))
        PhysicsParticle_SetFlags(w, ReadInt32(args, 0), ReadFlags(args, 1));
}

// Argument 0 is the category number that particles are given when they or their group are created,
// not a particle index.
QN_BUILTIN_HANDLER(F_PhysicsParticleSetCategoryFlags) {
    if (CPhysicsWorld* w = ParticleWorldOr("physics_particle_set_category_flags"))
        PhysicsParticle_SetCategoryFlags(w, ReadInt32(args, 0), ReadFlags(args, 1));
}

QN_BUILTIN_HANDLER(F_PhysicsParticleDraw) {
    CPhysicsWorld* w = ParticleWorldOr("physics_particles_draw");
    if (w == nullptr) return;
    // Resolved here because the draw routine takes the sprite by reference, so a null pointer must
    // not be dereferenced. An index without a sprite draws nothing and, unlike a bad buffer index,
    // is not reported.
    const CSprite* sprite = Sprite_Get(ReadInt32(args, 2));
    if (sprite != nullptr) PhysicsParticle_Draw(w, ReadFlags(args, 0), ReadInt32(args, 1), *sprite, ReadInt32(args, 3));
}

QN_BUILTIN_HANDLER(F_PhysicsParticleDrawExt) {
    CPhysicsWorld* w = ParticleWorldOr("physics_particles_draw");
    if (w == nullptr) return;
    const CSprite* sprite = Sprite_Get(ReadInt32(args, 2));
    // Same rule as in the plain draw handler: the sprite has to exist before it is dereferenced
    // below.
    if (sprite == nullptr) return;
    // The angle is turned into radians here, so the routine receives 3.1415927 for 180 and a
    // negative angle keeps its sign. The colour is read as a signed integer and recast, which
    // keeps its 32 bits unchanged. Arguments 4 and 5 are the scales and 8 is the alpha.
    PhysicsParticle_DrawExt(w, ReadFlags(args, 0), ReadInt32(args, 1), *sprite, ReadInt32(args, 3), ReadFloat(args, 4),
                            ReadFloat(args, 5), ReadFloat(args, 6) * kParticlePi / 180.0f, uint32_t(ReadInt32(args, 7)),
                            ReadFloat(args, 8));
}

QN_BUILTIN_HANDLER(F_PhysicsParticleCount) {
    // Lets a script tell a room without a world, -1, from a world that holds no particles, 0.
    SetReal(result, -1);
    if (CPhysicsWorld* w = ParticleWorldOr("physics_particle_count")) SetReal(result, PhysicsParticle_Count(w));
}

QN_BUILTIN_HANDLER(F_PhysicsParticleGetData) {
    // Nothing further down overwrites this, so the script gets -1 whether or not data was written;
    // the particle fields travel through the buffer alone.
    SetReal(result, -1);
    CPhysicsWorld* w = ParticleWorldOr("physics_particle_data");
    if (w == nullptr) return;
    // The last two arguments of the data routine form a half-open range. With 5 particles it is
    // called with 0 and 5 and covers indices 0 to 4. The count is taken at the moment of the call,
    // so it matches the world's current particles.
    if (IBuffer* b = BufferOrReport(ReadInt32(args, 0)))
        PhysicsParticle_GetData(w, b, ReadFlags(args, 1), 0, PhysicsParticle_Count(w));
}

// Registered for two arguments but reading the flags from a third: a call that gives only two
// reads no flags (and so writes nothing) instead of reading past the caller's values.
QN_BUILTIN_HANDLER(F_PhysicsParticleGetDataParticle) {
    // As in the handler for all particles, -1 remains the result even after a successful write.
    SetReal(result, -1);
    CPhysicsWorld* w = ParticleWorldOr("physics_particle_get_data_particle");
    if (w == nullptr) return;
    const int32_t index = ReadInt32(args, 0);
    // Checked before the particle index is judged, so a bad buffer is reported even when the index
    // is negative.
    IBuffer* b = BufferOrReport(ReadInt32(args, 1));
    if (b == nullptr) return;
    const uint32_t flags = argc > 2 ? ReadFlags(args, 2) : 0;
    // One particle is the range from index to index + 1, so particle 7 is asked for as 7 and 8. A
    // negative index, such as the -1 that creation leaves when there is no world, is dropped here
    // because it would start the range before the first particle.
    if (index >= 0) PhysicsParticle_GetData(w, b, flags, index, index + 1);
}

// ---- groups ----

QN_BUILTIN_HANDLER(F_PhysicsParticleGroupBegin) {
    // Opens the sequence begin, shape, end. No handle is returned or passed along: the later calls
    // receive only the world, so the group being made is tied to it, and the index appears only
    // when the end call returns.
    CPhysicsWorld* w = ParticleWorldOr("physics_particle_group_begin");
    if (w == nullptr) return;
    // Two separate masks come first: argument 0 is for the particles, argument 1 for the group.
    // The angle at 4 is passed on in degrees, unlike in the extended draw handler, so it must not
    // be converted here. Strength is 10 and category 11, both after the colour and alpha.
    PhysicsParticleGroup_Begin(w, ReadFlags(args, 0), ReadFlags(args, 1), ReadFloat(args, 2), ReadFloat(args, 3),
                               ReadFloat(args, 4), ReadFloat(args, 5), ReadFloat(args, 6), ReadFloat(args, 7),
                               ReadInt32(args, 8), ReadFloat(args, 9), ReadFloat(args, 10), ReadInt32(args, 11));
}

// One of the three shape calls, made between begin and end. It takes no group index, because it
// works on the group still being made.
QN_BUILTIN_HANDLER(F_PhysicsParticleGroupCircle) {
    if (CPhysicsWorld* w = ParticleWorldOr("physics_particle_group_circle"))
        PhysicsParticleGroup_SetCircle(w, ReadFloat(args, 0));
}

// Takes half sizes like the box region above: 16 and 8 describe a box 32 by 16 pixels.
QN_BUILTIN_HANDLER(F_PhysicsParticleGroupBox) {
    if (CPhysicsWorld* w = ParticleWorldOr("physics_particle_group_box"))
        PhysicsParticleGroup_SetBox(w, ReadFloat(args, 0), ReadFloat(args, 1));
}

// Only selects the shape and reads no arguments; the corners arrive afterwards, one call each,
// through the add-point handler.
QN_BUILTIN_HANDLER(F_PhysicsParticleGroupPolygon) {
    if (CPhysicsWorld* w = ParticleWorldOr("physics_particle_group_polygon")) PhysicsParticleGroup_SetPolygon(w);
}

// Adds a single corner per call, so a triangle takes the polygon call, three of these and then the
// end call.
QN_BUILTIN_HANDLER(F_PhysicsParticleGroupAddPoint) {
    if (CPhysicsWorld* w = ParticleWorldOr("physics_particle_group_add_point"))
        PhysicsParticleGroup_AddPoint(w, ReadFloat(args, 0), ReadFloat(args, 1));
}

// Closes the sequence and is the only one of the group-building calls that yields a value. The
// index it gives is what the later group handlers take as their group argument; without a world it
// stays -1.
QN_BUILTIN_HANDLER(F_PhysicsParticleGroupEnd) {
    SetReal(result, -1);
    if (CPhysicsWorld* w = ParticleWorldOr("physics_particle_group_end")) SetReal(result, PhysicsParticleGroup_End(w));
}

// Order matters: the target that keeps the particles comes first, the source that gives them up
// second. Swapping them would change which group's index goes on holding the particles.
QN_BUILTIN_HANDLER(F_PhysicsParticleGroupJoin) {
    if (CPhysicsWorld* w = ParticleWorldOr("physics_particle_group_join"))
        PhysicsParticleGroup_Join(w, ReadInt32(args, 0), ReadInt32(args, 1));
}

// Takes the particles with it, whereas joining moves them to another group first.
QN_BUILTIN_HANDLER(F_PhysicsParticleGroupDelete) {
    if (CPhysicsWorld* w = ParticleWorldOr("physics_particle_group_delete"))
        PhysicsParticleGroup_Delete(w, ReadInt32(args, 0));
}

// The -1 stands only for a missing world; for an index that names no group the script sees
// whatever the count routine returns.
QN_BUILTIN_HANDLER(F_PhysicsParticleGroupCount) {
    SetReal(result, -1);
    if (CPhysicsWorld* w = ParticleWorldOr("physics_particle_group_count"))
        SetReal(result, PhysicsParticleGroup_Count(w, ReadInt32(args, 0)));
}

QN_BUILTIN_HANDLER(F_PhysicsParticleGroupGetData) {
    SetReal(result, -1);
    CPhysicsWorld* w = ParticleWorldOr("physics_particle_group_get_data");
    if (w == nullptr) return;
    const int32_t group = ReadInt32(args, 0);
    // Fetched before the group is looked up, so a bad buffer index is reported even if the group
    // does not exist either.
    IBuffer* b = BufferOrReport(ReadInt32(args, 1));
    int32_t first = 0, end = 0;
    // The buffer test comes first and short-circuits the lookup. The range is used only when the
    // lookup returns true, so an unknown group writes nothing. A group holding particles 10 to 14
    // gives first 10 and end 15, the same half-open form the other data handlers use.
    if (b != nullptr && PhysicsParticleGroup_Range(w, group, &first, &end))
        PhysicsParticle_GetData(w, b, ReadFlags(args, 2), first, end);
}

// Shared body of the ten group getters below. Each passes its own name for the report and the
// enumerator that picks the quantity; the group index is always argument 0. Since -1 is also a
// possible speed or position, the value alone does not prove that the world was missing.
void GroupValue(const char* name, PhysicsParticleGroupValue which, RValue* result, const RValue* args) {
    SetReal(result, -1);
    if (CPhysicsWorld* w = ParticleWorldOr(name)) SetReal(result, PhysicsParticleGroup_Get(w, ReadInt32(args, 0), which));
}

QN_BUILTIN_HANDLER(F_PhysicsParticleGroupGetMass) {
    GroupValue("physics_particle_group_get_mass", PARTICLE_GROUP_MASS, result, args);
}
QN_BUILTIN_HANDLER(F_PhysicsParticleGroupGetInertia) {
    GroupValue("physics_particle_group_get_inertia", PARTICLE_GROUP_INERTIA, result, args);
}
// Asks for the centre of mass, a different enumerator from the plain group x further down; the two
// are not interchangeable.
QN_BUILTIN_HANDLER(F_PhysicsParticleGroupGetCentreX) {
    GroupValue("physics_particle_group_get_centre_x", PARTICLE_GROUP_CENTRE_X, result, args);
}
QN_BUILTIN_HANDLER(F_PhysicsParticleGroupGetCentreY) {
    GroupValue("physics_particle_group_get_centre_y", PARTICLE_GROUP_CENTRE_Y, result, args);
}
QN_BUILTIN_HANDLER(F_PhysicsParticleGroupGetVelX) {
    GroupValue("physics_particle_group_get_vel_x", PARTICLE_GROUP_VELOCITY_X, result, args);
}
QN_BUILTIN_HANDLER(F_PhysicsParticleGroupGetVelY) {
    GroupValue("physics_particle_group_get_vel_y", PARTICLE_GROUP_VELOCITY_Y, result, args);
}
// Passed back as the routine gives it. Any change of units belongs to the routine, so none is
// added here.
QN_BUILTIN_HANDLER(F_PhysicsParticleGroupGetAngVel) {
    GroupValue("physics_particle_group_get_ang_vel", PARTICLE_GROUP_ANGULAR_VELOCITY, result, args);
}
// The group's own position rather than its centre of mass, which has separate getters above.
QN_BUILTIN_HANDLER(F_PhysicsParticleGroupGetX) { GroupValue("physics_particle_group_get_x", PARTICLE_GROUP_X, result, args); }
QN_BUILTIN_HANDLER(F_PhysicsParticleGroupGetY) { GroupValue("physics_particle_group_get_y", PARTICLE_GROUP_Y, result, args); }
// No radian conversion is done here, in keeping with group creation, which hands its angle over
// unconverted too.
QN_BUILTIN_HANDLER(F_PhysicsParticleGroupGetAngle) {
    GroupValue("physics_particle_group_get_angle", PARTICLE_GROUP_ANGLE, result, args);
}

// Changes the group's own mask, the one given as argument 1 when the group was begun, and not the
// flags of its particles.
QN_BUILTIN_HANDLER(F_PhysicsParticleSetGroupFlags) {
    if (CPhysicsWorld* w = ParticleWorldOr("physics_particle_set_group_flags"))
        PhysicsParticleGroup_SetFlags(w, ReadInt32(args, 0), ReadFlags(args, 1));
}

// A script should test for -1 before using the result as a mask: fed back through the flag reader
// it would become 0xFFFFFFFF, every flag set.
QN_BUILTIN_HANDLER(F_PhysicsParticleGetGroupFlags) {
    SetReal(result, -1);
    if (CPhysicsWorld* w = ParticleWorldOr("physics_particle_get_group_flags"))
        SetReal(result, PhysicsParticleGroup_GetFlags(w, ReadInt32(args, 0)));
}

// ---- settings ----

void GetSetting(const char* name, PhysicsParticleSetting which, RValue* result) {
    // Shared start of the five setting getters: -1 remains if the world is missing, otherwise the
    // routine's value for the chosen setting replaces it.
    SetReal(result, -1);
    if (CPhysicsWorld* w = ParticleWorldOr(name)) SetReal(result, PhysicsParticle_GetSetting(w, which));
}
// Shared body of the five setters. It stores no result, so a missing world shows only through the
// report.
void SetSetting(const char* name, PhysicsParticleSetting which, const RValue* args) {
    // The maximum count is the one setting read as an integer; radius, density, damping and
    // gravity scale are read as floats. A new whole-number setting would need its own case in this
    // choice.
    if (CPhysicsWorld* w = ParticleWorldOr(name))
        PhysicsParticle_SetSetting(w, which, which == PARTICLE_MAX_COUNT ? ReadInt32(args, 0) : ReadFloat(args, 0));
}

// The getters differ only in the reported name and the enumerator, and need no arguments since a
// setting belongs to the whole world, not to a particle or group.
QN_BUILTIN_HANDLER(F_PhysicsParticleGetMaxCount) { GetSetting("physics_particle_max_count", PARTICLE_MAX_COUNT, result); }
QN_BUILTIN_HANDLER(F_PhysicsParticleGetRadius) { GetSetting("physics_particle_radius", PARTICLE_RADIUS, result); }
QN_BUILTIN_HANDLER(F_PhysicsParticleGetDensity) { GetSetting("physics_particle_density", PARTICLE_DENSITY, result); }
QN_BUILTIN_HANDLER(F_PhysicsParticleGetDamping) { GetSetting("physics_particle_damping", PARTICLE_DAMPING, result); }
QN_BUILTIN_HANDLER(F_PhysicsParticleGetGravityScale) {
    GetSetting("physics_particle_gravity_scale", PARTICLE_GRAVITY_SCALE, result);
}
// Each setter uses the same enumerator as its getter, so both sides reach the same setting; a new
// setting needs a pair of handlers and two table rows.
QN_BUILTIN_HANDLER(F_PhysicsParticleSetMaxCount) { SetSetting("physics_particle_set_max_count", PARTICLE_MAX_COUNT, args); }
QN_BUILTIN_HANDLER(F_PhysicsParticleSetRadius) { SetSetting("physics_particle_set_radius", PARTICLE_RADIUS, args); }
QN_BUILTIN_HANDLER(F_PhysicsParticleSetDensity) { SetSetting("physics_particle_set_density", PARTICLE_DENSITY, args); }
QN_BUILTIN_HANDLER(F_PhysicsParticleSetDamping) { SetSetting("physics_particle_set_damping", PARTICLE_DAMPING, args); }
QN_BUILTIN_HANDLER(F_PhysicsParticleSetGravityScale) {
    SetSetting("physics_particle_set_gravity_scale", PARTICLE_GRAVITY_SCALE, args);
}

// The group shape rows are registered for one argument more than their handlers read.
constexpr BuiltinRow PHYSICS_PARTICLE_ROWS[] = {
    Guarded<8, F_PhysicsParticleCreate>("physics_particle_create", "flags, x, y, xspeed, yspeed, colour, alpha, category -> real",
        "a new soft-body particle of the world; its index"),
    Guarded<1, F_PhysicsParticleDelete>("physics_particle_delete", "particle -> none", "removes a particle"),
    Guarded<3, F_PhysicsParticleDeleteRegionCircle>("physics_particle_delete_region_circle", "x, y, radius -> none",
        "removes the particles in a circle"),
    Guarded<4, F_PhysicsParticleDeleteRegionBox>("physics_particle_delete_region_box", "x, y, half_width, half_height -> none",
        "removes the particles in a box"),
    Guarded<1, F_PhysicsParticleDeleteRegionPoly>("physics_particle_delete_region_poly", "list -> none",
        "removes the particles in the polygon of a list of points"),
    Guarded<2, F_PhysicsParticleSetFlags>("physics_particle_set_flags", "particle, flags -> none",
        "sets how a particle behaves (phy_particle_flag_*)"),
    Guarded<2, F_PhysicsParticleSetCategoryFlags>("physics_particle_set_category_flags", "category, flags -> none",
        "sets how the particles of a category behave"),
    Guarded<4, F_PhysicsParticleDraw>("physics_particle_draw", "type_flags, category, sprite, subimg -> none",
        "draws the particles of those flags and category with a sprite"),
    Guarded<9, F_PhysicsParticleDrawExt>("physics_particle_draw_ext", "type_flags, category, sprite, subimg, xscale, yscale, angle, colour, alpha -> none",
        "draws the particles with a sprite, scaled, turned and blended"),
    Guarded<0, F_PhysicsParticleCount>("physics_particle_count", "-> real", "the number of particles in the world"),
    Guarded<2, F_PhysicsParticleGetData>("physics_particle_get_data", "buffer, flags -> real",
        "writes the fields the flags ask for of every particle into a buffer"),
    Guarded<2, F_PhysicsParticleGetDataParticle>("physics_particle_get_data_particle", "particle, buffer, flags -> real",
        "writes the fields the flags ask for of one particle into a buffer"),
    Guarded<12, F_PhysicsParticleGroupBegin>("physics_particle_group_begin", "flags, group_flags, x, y, angle, xspeed, yspeed, angular_speed, colour, alpha, strength, category -> none",
        "starts a group of particles, whose shape comes next"),
    Guarded<2, F_PhysicsParticleGroupCircle>("physics_particle_group_circle", "radius -> none",
        "gives the group being made a circle shape"),
    Guarded<3, F_PhysicsParticleGroupBox>("physics_particle_group_box", "half_width, half_height -> none",
        "gives the group being made a box shape"),
    Guarded<1, F_PhysicsParticleGroupPolygon>("physics_particle_group_polygon", "-> none",
        "gives the group being made a polygon shape of the points added next"),
    Guarded<3, F_PhysicsParticleGroupAddPoint>("physics_particle_group_add_point", "x, y -> none",
        "adds a point to the group's polygon"),
    Guarded<0, F_PhysicsParticleGroupEnd>("physics_particle_group_end", "-> real",
        "fills the shape with particles and ends the group; its index"),
    Guarded<2, F_PhysicsParticleGroupJoin>("physics_particle_group_join", "target, source -> none",
        "moves one group's particles into another"),
    Guarded<1, F_PhysicsParticleGroupDelete>("physics_particle_group_delete", "group -> none",
        "removes a group and its particles"),
    Guarded<1, F_PhysicsParticleGroupCount>("physics_particle_group_count", "group -> real",
        "the number of particles in a group"),
    Guarded<3, F_PhysicsParticleGroupGetData>("physics_particle_group_get_data", "group, buffer, flags -> real",
        "writes the fields the flags ask for of a group's particles into a buffer"),
    Guarded<1, F_PhysicsParticleGroupGetMass>("physics_particle_group_get_mass", "group -> real", "a group's mass"),
    Guarded<1, F_PhysicsParticleGroupGetInertia>("physics_particle_group_get_inertia", "group -> real",
        "a group's inertia"),
    Guarded<1, F_PhysicsParticleGroupGetCentreX>("physics_particle_group_get_centre_x", "group -> real",
        "the x of a group's centre of mass"),
    Guarded<1, F_PhysicsParticleGroupGetCentreY>("physics_particle_group_get_centre_y", "group -> real",
        "the y of a group's centre of mass"),
    Guarded<1, F_PhysicsParticleGroupGetVelX>("physics_particle_group_get_vel_x", "group -> real",
        "a group's horizontal speed"),
    Guarded<1, F_PhysicsParticleGroupGetVelY>("physics_particle_group_get_vel_y", "group -> real",
        "a group's vertical speed"),
    Guarded<1, F_PhysicsParticleGroupGetAngVel>("physics_particle_group_get_ang_vel", "group -> real",
        "how fast a group turns"),
    Guarded<1, F_PhysicsParticleGroupGetX>("physics_particle_group_get_x", "group -> real", "a group's x"),
    Guarded<1, F_PhysicsParticleGroupGetY>("physics_particle_group_get_y", "group -> real", "a group's y"),
    Guarded<1, F_PhysicsParticleGroupGetAngle>("physics_particle_group_get_angle", "group -> real", "a group's angle"),
    Guarded<2, F_PhysicsParticleSetGroupFlags>("physics_particle_set_group_flags", "group, flags -> none",
        "sets how a group behaves (phy_particle_group_flag_*)"),
    Guarded<1, F_PhysicsParticleGetGroupFlags>("physics_particle_get_group_flags", "group -> real",
        "how a group behaves (phy_particle_group_flag_*)"),
    Guarded<0, F_PhysicsParticleGetMaxCount>("physics_particle_get_max_count", "-> real",
        "the most particles the world holds"),
    Guarded<0, F_PhysicsParticleGetRadius>("physics_particle_get_radius", "-> real", "the particles' radius in pixels"),
    Guarded<0, F_PhysicsParticleGetDensity>("physics_particle_get_density", "-> real", "the particles' density"),
    Guarded<0, F_PhysicsParticleGetDamping>("physics_particle_get_damping", "-> real",
        "how quickly particles slow down"),
    Guarded<0, F_PhysicsParticleGetGravityScale>("physics_particle_get_gravity_scale", "-> real",
        "how much gravity pulls particles"),
    Guarded<1, F_PhysicsParticleSetMaxCount>("physics_particle_set_max_count", "count -> none",
        "sets the most particles the world holds"),
    Guarded<1, F_PhysicsParticleSetRadius>("physics_particle_set_radius", "radius -> none",
        "sets the particles' radius in pixels"),
    Guarded<1, F_PhysicsParticleSetDensity>("physics_particle_set_density", "density -> none",
        "sets the particles' density"),
    Guarded<1, F_PhysicsParticleSetDamping>("physics_particle_set_damping", "damping -> none",
        "sets how quickly particles slow down"),
    Guarded<1, F_PhysicsParticleSetGravityScale>("physics_particle_set_gravity_scale", "scale -> none",
        "sets how much gravity pulls particles"),
};

}  // namespace

// Sits outside the unnamed namespace because the header declares it for other files, while the
// handlers and the table stay private to this one. The table is passed whole, so a handler becomes
// callable from scripts once it has a row there, with the number in Guarded giving its registered
// argument count.
void PhysicsParticle_RegisterBuiltins() { RegisterBuiltins(PHYSICS_PARTICLE_ROWS); }
