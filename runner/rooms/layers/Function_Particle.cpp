// The part_type_*, part_system_*, part_particles_* and part_emitter_* built-ins and the three
// effect built-ins. Each handler reads its arguments from the last to the first and calls one
// particle operation, which ignores an invalid handle.
#include "runner/rooms/layers/Function_Particle.h"

#include "runner/gamedata/GameData_Header.h"
#include "runner/rooms/effects/Effect_Simple.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/layers/Particle_Layers.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/sprites/Particle_System.h"

namespace {
using namespace qn::builtin;

// A layer given by name (case-insensitive) or by id, in the target room.
RoomLayer* ParticleLayerArg(const RValue* args, int i) {
    // One room serves both lookups below, so a name and an id are resolved against the same layer
    // list.
    CRoom* room = Layer_GetTargetRoom();
    // Without a target room the answer is the same null as for a layer that is not there, so the
    // two callers need a single test for both cases.
    if (room == nullptr) return nullptr;
    // The kind of the value picks the lookup: the string "3" is searched for as a layer named 3,
    // while the number 3 is searched for as an id.
    if (RValue_Kind(&args[i]) == VALUE_STRING) return Layer_FindByName(room, ReadString(args, i));
    // Any value that is not a string lands here and is read as an integer id.
    return Layer_FindByID(room, ReadInt32(args, i));
}

// ---- types ----
QN_BUILTIN_HANDLER(F_PartTypeCreate) { SetReal(result, ParticleType_Create()); }
QN_BUILTIN_HANDLER(F_PartTypeDestroy) { ParticleType_Destroy(ReadInt32(args, 0)); }
// The yes or no goes out through SetTruth, where the handlers that hand back ids and counts use
// SetReal.
QN_BUILTIN_HANDLER(F_PartTypeExists) { SetTruth(result, ParticleType_Exists(ReadInt32(args, 0))); }
QN_BUILTIN_HANDLER(F_PartTypeClear) { ParticleType_Clear(ReadInt32(args, 0)); }
QN_BUILTIN_HANDLER(F_PartTypeShape) {
    // The shape goes into a local first because C++ does not fix the order in which the arguments
    // of one call are evaluated. With both reads inside the call, the last-to-first order would be
    // up to the compiler. The other handlers with several arguments use locals for the same
    // reason.
    const int32_t shape = ReadInt32(args, 1);
    ParticleType_SetShape(ReadInt32(args, 0), shape);
}
QN_BUILTIN_HANDLER(F_PartTypeSprite) {
    // Declarators in one declaration are initialised from left to right, so this line reads
    // argument 4, then 3, then 2. Swapping the names around would change the reading order even
    // though the values stay the same.
    const bool random = ReadBool(args, 4), stretch = ReadBool(args, 3), animate = ReadBool(args, 2);
    const int32_t sprite = ReadInt32(args, 1);
    // The locals were filled backwards but are passed in script order: sprite, animate, stretch,
    // random. The type id, argument 0, is read last, inside the call.
    ParticleType_SetSprite(ReadInt32(args, 0), sprite, animate, stretch, random);
}

// The four-float setters (size, speed, direction).
template <void (*Set)(int32_t, float, float, float, float)>
void FourFloats(const RValue* args) {
    // Script arguments 1 to 4 are min, max, increment and wiggle, and they are read here from
    // wiggle down to min. For a call with (type, 1, 2, 0.5, 0) the reads give 0, 0.5, 2, 1.
    const float wiggle = ReadFloat(args, 4), increment = ReadFloat(args, 3), max = ReadFloat(args, 2),
                min = ReadFloat(args, 1);
    // The setter is a template argument, so a function fits here when it takes an id and four
    // floats in this order: min, max, increment, wiggle. A setter with another order of floats
    // would still compile and get its values mixed up.
    Set(ReadInt32(args, 0), min, max, increment, wiggle);
}
// The handler forwards just args, since the shared template reads indices 0 to 4 and produces no
// result. Its row in the table therefore has to ask for five arguments.
QN_BUILTIN_HANDLER(F_PartTypeSize) { FourFloats<ParticleType_SetSize>(args); }
QN_BUILTIN_HANDLER(F_PartTypeSpeed) { FourFloats<ParticleType_SetSpeed>(args); }
QN_BUILTIN_HANDLER(F_PartTypeDirection) { FourFloats<ParticleType_SetDirection>(args); }
QN_BUILTIN_HANDLER(F_PartTypeScale) {
    // Here y is read before x, and the setter is then given x before y.
    const float y = ReadFloat(args, 2), x = ReadFloat(args, 1);
    ParticleType_SetScale(ReadInt32(args, 0), x, y);
}
// The two-int setters (life, step, death, two colours, mix).
template <void (*Set)(int32_t, int32_t, int32_t)>
void TwoInts(const RValue* args) {
    // What a and b mean depends on the setter: a minimum and maximum for life, a number and a kind
    // for step and death, two colours for the colour setters. The template just keeps script
    // argument 1 in a and argument 2 in b.
    const int32_t b = ReadInt32(args, 2), a = ReadInt32(args, 1);
    // Since both values are plain integers, the compiler cannot tell a swapped pair from a right
    // one, so a setter used here must take them in script order.
    Set(ReadInt32(args, 0), a, b);
}
QN_BUILTIN_HANDLER(F_PartTypeLife) { TwoInts<ParticleType_SetLife>(args); }
QN_BUILTIN_HANDLER(F_PartTypeStep) { TwoInts<ParticleType_SetStep>(args); }
QN_BUILTIN_HANDLER(F_PartTypeDeath) { TwoInts<ParticleType_SetDeath>(args); }
// Orientation has the same four floats as size, speed and direction, but a sixth argument,
// relative, follows them. That is why it spells out its reads and does not go through FourFloats.
QN_BUILTIN_HANDLER(F_PartTypeOrientation) {
    const bool relative = ReadBool(args, 5);
    const float wiggle = ReadFloat(args, 4), increment = ReadFloat(args, 3), max = ReadFloat(args, 2),
                min = ReadFloat(args, 1);
    // The flag is read first, yet it is the last parameter of the setter.
    ParticleType_SetOrientation(ReadInt32(args, 0), min, max, increment, wiggle, relative);
}
QN_BUILTIN_HANDLER(F_PartTypeGravity) {
    // The script order is amount, then direction; the reads run the other way and the call below
    // restores the order.
    const float direction = ReadFloat(args, 2), amount = ReadFloat(args, 1);
    ParticleType_SetGravity(ReadInt32(args, 0), amount, direction);
}
// Two table rows, the color and the colour spelling, lead to this one handler, so a change here
// affects both names.
QN_BUILTIN_HANDLER(F_PartTypeColourMix) { TwoInts<ParticleType_SetColourMix>(args); }
template <void (*Set)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)>
void SixInts(const RValue* args) {
    // Slot n of this array holds script argument n + 1, because argument 0 is the type id and is
    // read separately.
    int32_t v[6];
    // The loop counts down to keep the last-to-first reading: i = 5 reads argument 6 into v[5],
    // and i = 0 reads argument 1 into v[0]. Afterwards v is in script order.
    for (int i = 5; i >= 0; --i) v[i] = ReadInt32(args, i + 1);
    // For the RGB setter v holds rmin, rmax, gmin, gmax, bmin, bmax; for the HSV one it holds the
    // same pairs for hue, saturation and value. Each pair is a minimum followed by its maximum.
    Set(ReadInt32(args, 0), v[0], v[1], v[2], v[3], v[4], v[5]);
}
QN_BUILTIN_HANDLER(F_PartTypeColourRGB) { SixInts<ParticleType_SetColourRGB>(args); }
QN_BUILTIN_HANDLER(F_PartTypeColourHSV) { SixInts<ParticleType_SetColourHSV>(args); }
QN_BUILTIN_HANDLER(F_PartTypeColour1) {
    // One colour leaves a single value to read ahead of the id, so neither integer template fits
    // and the handler does its own reads.
    const int32_t colour = ReadInt32(args, 1);
    ParticleType_SetColour1(ReadInt32(args, 0), colour);
}
QN_BUILTIN_HANDLER(F_PartTypeColour2) { TwoInts<ParticleType_SetColour2>(args); }
QN_BUILTIN_HANDLER(F_PartTypeColour3) {
    // Three colours fall between TwoInts and SixInts. They are read as c3, c2, c1 and passed on as
    // c1, c2, c3, the order in which the particle fades through them.
    const int32_t c3 = ReadInt32(args, 3), c2 = ReadInt32(args, 2), c1 = ReadInt32(args, 1);
    ParticleType_SetColour3(ReadInt32(args, 0), c1, c2, c3);
}
QN_BUILTIN_HANDLER(F_PartTypeAlpha1) {
    // The alpha setters take floats, so the integer templates used for the colours cannot serve
    // them.
    const float alpha = ReadFloat(args, 1);
    ParticleType_SetAlpha1(ReadInt32(args, 0), alpha);
}
QN_BUILTIN_HANDLER(F_PartTypeAlpha2) {
    // The end value is read first but passed second, so the fade still runs from argument 1 to
    // argument 2.
    const float end = ReadFloat(args, 2), start = ReadFloat(args, 1);
    ParticleType_SetAlpha2(ReadInt32(args, 0), start, end);
}
QN_BUILTIN_HANDLER(F_PartTypeAlpha3) {
    // As with the three colours, the reads run from a3 to a1 and the call puts them back in the
    // order of the fade.
    const float a3 = ReadFloat(args, 3), a2 = ReadFloat(args, 2), a1 = ReadFloat(args, 1);
    ParticleType_SetAlpha3(ReadInt32(args, 0), a1, a2, a3);
}
QN_BUILTIN_HANDLER(F_PartTypeBlend) {
    // The script value is turned into a bool before the id is read, and the setter receives it as
    // its additive flag.
    const bool additive = ReadBool(args, 1);
    ParticleType_SetBlend(ReadInt32(args, 0), additive);
}

// ---- systems ----
QN_BUILTIN_HANDLER(F_PartSystemCreate) { SetReal(result, ParticleSystem_Create(-1, true)); }
// This handler accepts a call that leaves out the second argument, so it is entered in its table
// as a plain row and does its own handling of argc. A system made without a layer gets -1 as its
// layer and true as its persistent flag; here the layer is looked up and the flag falls back to
// false.
QN_BUILTIN_HANDLER(F_PartSystemCreateLayer) {
    // The failure answer is stored first, so the early return for a missing layer leaves -1
    // behind.
    SetReal(result, -1);
    // The reads below go through this two-slot view and not through args, because the caller may
    // have passed fewer than two values.
    const PaddedArgs<2> values(argc, args);
    RoomLayer* layer = ParticleLayerArg(values.Values(), 0);
    if (layer == nullptr) return;
    // The test uses the real argc, so a padded slot is not mistaken for a given argument. With one
    // argument the system is not persistent; with two, the script's value decides.
    const bool persistent = argc >= 2 ? ReadBool(values.Values(), 1) : false;
    // The id is taken from the layer that was found, so a layer given by name and one given by id
    // reach ParticleSystem_Create in the same form.
    SetReal(result, ParticleSystem_Create(layer->id, persistent));
}
QN_BUILTIN_HANDLER(F_PartSystemDestroy) { ParticleSystem_Destroy(ReadInt32(args, 0)); }
QN_BUILTIN_HANDLER(F_PartSystemExists) { SetTruth(result, ParticleSystem_Exists(ReadInt32(args, 0))); }
QN_BUILTIN_HANDLER(F_PartSystemClear) { ParticleSystem_Clear(ReadInt32(args, 0)); }
QN_BUILTIN_HANDLER(F_PartSystemDrawOrder) {
    // True stands for oldest to newest, in keeping with the old_to_new argument in the table row.
    const bool oldToNew = ReadBool(args, 1);
    ParticleSystem_SetDrawOrder(ReadInt32(args, 0), oldToNew);
}
QN_BUILTIN_HANDLER(F_PartSystemDepth) {
    // The depth is passed on as a float with no range check here.
    const float depth = ReadFloat(args, 1);
    ParticleSystem_SetDepth(ReadInt32(args, 0), depth);
}
QN_BUILTIN_HANDLER(F_PartSystemPosition) {
    const float y = ReadFloat(args, 2), x = ReadFloat(args, 1);
    ParticleSystem_SetPosition(ReadInt32(args, 0), x, y);
}
QN_BUILTIN_HANDLER(F_PartSystemAutoUpdate) {
    // The flag is read into a local so that it comes before the system id; the automatic drawing
    // handler below follows the same pattern.
    const bool on = ReadBool(args, 1);
    ParticleSystem_SetAutoUpdate(ReadInt32(args, 0), on);
}
QN_BUILTIN_HANDLER(F_PartSystemAutoDraw) {
    const bool on = ReadBool(args, 1);
    ParticleSystem_SetAutoDraw(ReadInt32(args, 0), on);
}
QN_BUILTIN_HANDLER(F_PartSystemUpdate) { ParticleSystem_Update(ReadInt32(args, 0)); }
QN_BUILTIN_HANDLER(F_PartSystemDrawit) { ParticleSystem_Draw(ReadInt32(args, 0)); }
QN_BUILTIN_HANDLER(F_PartSystemGetLayer) { SetReal(result, ParticleSystem_GetLayer(ReadInt32(args, 0))); }
QN_BUILTIN_HANDLER(F_PartSystemLayer) {
    // The -1 is the answer on both paths: a successful move does not replace it, so a script
    // cannot tell from the result whether the layer was found.
    SetReal(result, -1);
    // The layer is argument 1 here, whereas part_system_create_layer has it as argument 0. It may
    // again be a name or an id.
    RoomLayer* layer = ParticleLayerArg(args, 1);
    // The system id is read just when a layer was found; with no such layer the system stays where
    // it is.
    if (layer != nullptr) ParticleSystem_SetLayer(ReadInt32(args, 0), layer->id);
}

// ---- particles and emitters ----
QN_BUILTIN_HANDLER(F_PartParticlesCreate) {
    // The number is the last script argument and also the last parameter, and the type sits just
    // before it. Both are integers, so swapping them would compile without complaint.
    const int32_t number = ReadInt32(args, 4), type = ReadInt32(args, 3);
    const float y = ReadFloat(args, 2), x = ReadFloat(args, 1);
    ParticleSystem_CreateParticles(ReadInt32(args, 0), x, y, type, number);
}
QN_BUILTIN_HANDLER(F_PartParticlesCreateColour) {
    // The colour sits between type and number, which moves number from argument 4 to argument 5
    // compared with the handler above.
    const int32_t number = ReadInt32(args, 5), colour = ReadInt32(args, 4), type = ReadInt32(args, 3);
    const float y = ReadFloat(args, 2), x = ReadFloat(args, 1);
    ParticleSystem_CreateParticlesColour(ReadInt32(args, 0), x, y, type, colour, number);
}
QN_BUILTIN_HANDLER(F_PartParticlesClear) { ParticleSystem_ClearParticles(ReadInt32(args, 0)); }
QN_BUILTIN_HANDLER(F_PartParticlesCount) { SetReal(result, ParticleSystem_CountParticles(ReadInt32(args, 0))); }
QN_BUILTIN_HANDLER(F_PartEmitterCreate) { SetReal(result, ParticleEmitter_Create(ReadInt32(args, 0))); }
QN_BUILTIN_HANDLER(F_PartEmitterDestroy) {
    // An emitter is addressed by two values, its system and its own id. The emitter handlers that
    // act on a single emitter read the id from argument 1 and the system from argument 0.
    const int32_t emitter = ReadInt32(args, 1);
    ParticleEmitter_Destroy(ReadInt32(args, 0), emitter);
}
QN_BUILTIN_HANDLER(F_PartEmitterDestroyAll) { ParticleEmitter_DestroyAll(ReadInt32(args, 0)); }
QN_BUILTIN_HANDLER(F_PartEmitterExists) {
    const int32_t emitter = ReadInt32(args, 1);
    // Both values are needed for the answer: the question is whether this system has the emitter,
    // not whether the id is in use somewhere.
    SetTruth(result, ParticleEmitter_Exists(ReadInt32(args, 0), emitter));
}
QN_BUILTIN_HANDLER(F_PartEmitterClear) {
    const int32_t emitter = ReadInt32(args, 1);
    ParticleEmitter_Clear(ReadInt32(args, 0), emitter);
}
QN_BUILTIN_HANDLER(F_PartEmitterRegion) {
    // The reading runs from argument 7 down to argument 0 over several statements, since the
    // integers and the floats need separate declarations.
    const int32_t distribution = ReadInt32(args, 7), shape = ReadInt32(args, 6);
    const float yMax = ReadFloat(args, 5), yMin = ReadFloat(args, 4), xMax = ReadFloat(args, 3),
                xMin = ReadFloat(args, 2);
    const int32_t emitter = ReadInt32(args, 1);
    // The bounds are passed as xMin, xMax, yMin, yMax, which is pairs by axis and not two corner
    // points. A script region from (10, 20) to (50, 60) is therefore given as 10, 50, 20, 60.
    ParticleEmitter_SetRegion(ReadInt32(args, 0), emitter, xMin, xMax, yMin, yMax, shape, distribution);
}
QN_BUILTIN_HANDLER(F_PartEmitterBurst) {
    // The reads for burst and stream are identical; the two handlers differ in the operation they
    // call.
    const int32_t number = ReadInt32(args, 3), type = ReadInt32(args, 2), emitter = ReadInt32(args, 1);
    ParticleEmitter_Burst(ReadInt32(args, 0), emitter, type, number);
}
QN_BUILTIN_HANDLER(F_PartEmitterStream) {
    // The number is passed on with its sign, because a negative one has a meaning of its own for a
    // stream: one particle in so many steps.
    const int32_t number = ReadInt32(args, 3), type = ReadInt32(args, 2), emitter = ReadInt32(args, 1);
    ParticleEmitter_SetStream(ReadInt32(args, 0), emitter, type, number);
}

// ---- effects ----
void EffectFromArgs(bool below, const RValue* args) {
    // Script order is kind, x, y, size, colour, which is also the parameter order of Effect_Create
    // after the below flag.
    const int32_t colour = ReadInt32(args, 4), size = ReadInt32(args, 3);
    const float y = ReadFloat(args, 2), x = ReadFloat(args, 1);
    Effect_Create(below, ReadInt32(args, 0), x, y, size, colour);
}
// The first value picks the side: true puts the effect below the instances, false above them.
// Nothing else differs between the two handlers.
QN_BUILTIN_HANDLER(F_EffectCreateBelow) { EffectFromArgs(true, args); }
QN_BUILTIN_HANDLER(F_EffectCreateAbove) { EffectFromArgs(false, args); }
QN_BUILTIN_HANDLER(F_EffectClear) { Effect_Clear(); }

// The number given to Guarded has to cover the highest index its handler reads, because these
// handlers do not look at argc. F_PartTypeOrientation reads up to argument 5, so its row says 6.
// The color spellings share their handlers with the colour rows and carry no help text, so both
// rows of a pair must be given the same count.
constexpr BuiltinRow PARTICLE_TYPE_ROWS[] = {
    Guarded<0, F_PartTypeCreate>("part_type_create", "-> real", "a new particle type's id"),
    Guarded<1, F_PartTypeDestroy>("part_type_destroy", "type -> none", "frees a particle type"),
    Guarded<1, F_PartTypeExists>("part_type_exists", "type -> real", "1 when a particle type has that id, else 0"),
    Guarded<1, F_PartTypeClear>("part_type_clear", "type -> none", "sets a particle type back to its defaults"),
    Guarded<2, F_PartTypeShape>("part_type_shape", "type, shape -> none",
        "gives a particle type a built-in shape (pt_shape_*)"),
    Guarded<5, F_PartTypeSprite>("part_type_sprite", "type, sprite, animate, stretch, random -> none",
        "draws a particle type with a sprite"),
    Guarded<5, F_PartTypeSize>("part_type_size", "type, min, max, increase, wiggle -> none",
        "sets a particle type's size and how it changes"),
    Guarded<3, F_PartTypeScale>("part_type_scale", "type, xscale, yscale -> none", "stretches a particle type"),
    Guarded<3, F_PartTypeLife>("part_type_life", "type, min, max -> none", "sets how many steps a particle type lives"),
    Guarded<3, F_PartTypeStep>("part_type_step", "type, number, kind -> none",
        "makes a particle type give off particles of another type each step"),
    Guarded<3, F_PartTypeDeath>("part_type_death", "type, number, kind -> none",
        "makes a particle type give off particles of another type as it dies"),
    Guarded<5, F_PartTypeSpeed>("part_type_speed", "type, min, max, increase, wiggle -> none",
        "sets a particle type's speed and how it changes"),
    Guarded<5, F_PartTypeDirection>("part_type_direction", "type, min, max, increase, wiggle -> none",
        "sets a particle type's direction and how it changes"),
    Guarded<6, F_PartTypeOrientation>("part_type_orientation", "type, min, max, increase, wiggle, relative -> none",
        "sets a particle type's angle and how it changes"),
    Guarded<3, F_PartTypeGravity>("part_type_gravity", "type, amount, direction -> none",
        "pulls a particle type's particles in a direction"),
    Guarded<3, F_PartTypeColourMix>("part_type_color_mix"),
    Guarded<7, F_PartTypeColourRGB>("part_type_color_rgb"),
    Guarded<7, F_PartTypeColourHSV>("part_type_color_hsv"),
    Guarded<2, F_PartTypeColour1>("part_type_color1"),
    Guarded<3, F_PartTypeColour2>("part_type_color2"),
    Guarded<4, F_PartTypeColour3>("part_type_color3"),
    Guarded<3, F_PartTypeColourMix>("part_type_colour_mix", "type, colour1, colour2 -> none",
        "gives each particle a colour mixed at random between two"),
    Guarded<7, F_PartTypeColourRGB>("part_type_colour_rgb", "type, rmin, rmax, gmin, gmax, bmin, bmax -> none",
        "gives each particle a colour of red, green and blue in ranges"),
    Guarded<7, F_PartTypeColourHSV>("part_type_colour_hsv", "type, hmin, hmax, smin, smax, vmin, vmax -> none",
        "gives each particle a colour of hue, saturation and value in ranges"),
    Guarded<2, F_PartTypeColour1>("part_type_colour1", "type, colour -> none", "gives a particle type one colour"),
    Guarded<3, F_PartTypeColour2>("part_type_colour2", "type, colour1, colour2 -> none",
        "fades a particle type from one colour to another over its life"),
    Guarded<4, F_PartTypeColour3>("part_type_colour3", "type, colour1, colour2, colour3 -> none",
        "fades a particle type through three colours over its life"),
    Guarded<2, F_PartTypeAlpha1>("part_type_alpha1", "type, alpha -> none", "gives a particle type one alpha"),
    Guarded<3, F_PartTypeAlpha2>("part_type_alpha2", "type, alpha1, alpha2 -> none",
        "fades a particle type from one alpha to another over its life"),
    Guarded<4, F_PartTypeAlpha3>("part_type_alpha3", "type, alpha1, alpha2, alpha3 -> none",
        "fades a particle type through three alphas over its life"),
    Guarded<2, F_PartTypeBlend>("part_type_blend", "type, additive -> none",
        "draws a particle type adding its colour or not"),
    Guarded<0, F_PartSystemCreate>("part_system_create", "-> real", "a new particle system's id"),
    Guarded<1, F_PartSystemDestroy>("part_system_destroy", "system -> none",
        "frees a particle system with its particles"),
    Guarded<1, F_PartSystemExists>("part_system_exists", "system -> real",
        "1 when a particle system has that id, else 0"),
    Guarded<1, F_PartSystemClear>("part_system_clear", "system -> none",
        "empties a particle system of particles and emitters"),
    Guarded<2, F_PartSystemDrawOrder>("part_system_draw_order", "system, old_to_new -> none",
        "draws a system's oldest particles first or last"),
    Guarded<2, F_PartSystemDepth>("part_system_depth", "system, depth -> none",
        "sets the depth a particle system is drawn at"),
    Guarded<3, F_PartSystemPosition>("part_system_position", "system, x, y -> none",
        "moves where a particle system is drawn"),
    Guarded<2, F_PartSystemAutoUpdate>("part_system_automatic_update", "system, automatic -> none",
        "makes a particle system update itself each step or not"),
    Guarded<2, F_PartSystemAutoDraw>("part_system_automatic_draw", "system, automatic -> none",
        "makes a particle system draw itself or not"),
    Guarded<1, F_PartSystemUpdate>("part_system_update", "system -> none",
        "moves a particle system's particles on one step"),
    Guarded<1, F_PartSystemDrawit>("part_system_drawit", "system -> none", "draws a particle system"),
};
// Only in games with room layers.
constexpr BuiltinRow PARTICLE_LAYER_ROWS[] = {
    {"part_system_create_layer", F_PartSystemCreateLayer, 2, "layer, persistent -> real",
     "a new particle system on a layer; its id (-1 when no such layer)"},
    Guarded<1, F_PartSystemGetLayer>("part_system_get_layer", "system -> real",
        "the layer a particle system is on (-1 when none)"),
    Guarded<2, F_PartSystemLayer>("part_system_layer", "system, layer -> real",
        "moves a particle system onto a layer (answers -1)"),
};
// This table is separate from the type and system rows so that the layer rows can be registered,
// or left out, between them. The two spellings of the coloured particle call share one handler,
// and the three effect rows close the table.
constexpr BuiltinRow PARTICLE_EMITTER_ROWS[] = {
    Guarded<5, F_PartParticlesCreate>("part_particles_create", "system, x, y, type, number -> none",
        "makes particles of a type at a point"),
    Guarded<6, F_PartParticlesCreateColour>("part_particles_create_color"),
    Guarded<6, F_PartParticlesCreateColour>("part_particles_create_colour", "system, x, y, type, colour, number -> none",
        "makes particles of a type in a colour at a point"),
    Guarded<1, F_PartParticlesClear>("part_particles_clear", "system -> none", "removes every particle of a system"),
    Guarded<1, F_PartParticlesCount>("part_particles_count", "system -> real", "the number of particles in a system"),
    Guarded<1, F_PartEmitterCreate>("part_emitter_create", "system -> real",
        "a new emitter of a particle system; its id"),
    Guarded<2, F_PartEmitterDestroy>("part_emitter_destroy", "system, emitter -> none", "frees an emitter"),
    Guarded<1, F_PartEmitterDestroyAll>("part_emitter_destroy_all", "system -> none",
        "frees every emitter of a system"),
    Guarded<2, F_PartEmitterExists>("part_emitter_exists", "system, emitter -> real",
        "1 when the system has that emitter, else 0"),
    Guarded<2, F_PartEmitterClear>("part_emitter_clear", "system, emitter -> none",
        "sets an emitter back to its defaults"),
    Guarded<8, F_PartEmitterRegion>("part_emitter_region", "system, emitter, xmin, xmax, ymin, ymax, shape, distribution -> none",
        "sets the region an emitter makes particles in, and how they spread"),
    Guarded<4, F_PartEmitterBurst>("part_emitter_burst", "system, emitter, type, number -> none",
        "makes an emitter give off particles of a type once"),
    Guarded<4, F_PartEmitterStream>("part_emitter_stream", "system, emitter, type, number -> none",
        "makes an emitter give off particles of a type every step (negative: one in so many steps)"),
    Guarded<5, F_EffectCreateBelow>("effect_create_below", "kind, x, y, size, colour -> none",
        "plays a ready-made effect (ef_explosion and kin) below the instances"),
    Guarded<5, F_EffectCreateAbove>("effect_create_above", "kind, x, y, size, colour -> none",
        "plays a ready-made effect (ef_explosion and kin) above the instances"),
    Guarded<0, F_EffectClear>("effect_clear", "-> none", "stops every ready-made effect"),
};

}  // namespace

void Particle_RegisterBuiltins() {
    // The type and system rows do not depend on room layers and are registered for all games.
    RegisterBuiltins(PARTICLE_TYPE_ROWS);
    // The flag is looked at once, at registration, so the game header has to be loaded before this
    // runs. Without it the three layer names are not registered at all.
    if (Game_Header().version2) RegisterBuiltins(PARTICLE_LAYER_ROWS);
    RegisterBuiltins(PARTICLE_EMITTER_ROWS);
}
