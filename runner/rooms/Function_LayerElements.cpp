// The layer_background_*, layer_sprite_* and layer_tile_* built-ins. Each acts on the target room
// and finds its element by id; an element of another kind counts as not found, which changes
// nothing and says nothing: getters answer their not-found value, setters the real -1.
#include "runner/rooms/Function_LayerElements.h"

#include <cmath>
#include <strings.h>

#include "runner/rooms/Background_Main.h"
#include "runner/rooms/Layer_Class.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/sprites/Sprite_Main.h"

namespace {

// The common signature of the built-ins here. Both instance parameters are unnamed, because these
// functions work on the target room and not on the calling instance.
#define QN_ELEMENT_HANDLER(name) void name(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t argc, RValue* args)

// Frees the old value before storing the real, so handlers can store -1 first and overwrite it
// later.
void SetReal(RValue* result, double d) {
    RValue_Free(result);
    *result = RValue_MakeReal(d);
}

// The result -1, then the count check.
bool Begin(RValue* result, int32_t argc, int32_t expected, const char* name) {
    // Stored before the check, so every handler that returns early after this call leaves -1 as
    // its answer.
    SetReal(result, -1);
    if (argc == expected) return true;
    Error_Report("%s() - wrong number of arguments", name);
    return false;
}
// The tile built-ins quote their name in the count message.
bool BeginQuoted(RValue* result, int32_t argc, int32_t expected, const char* name) {
    SetReal(result, -1);
    if (argc == expected) return true;
    Error_Report("\"%s\"() - wrong number of arguments", name);
    return false;
}

// Finds the layer named by argument i: a string is looked up as a layer name, anything else is
// converted to an integer id. Null comes back when there is no room, so callers need only the one
// test for a missing room and a missing layer.
RoomLayer* LayerArg(CRoom* room, const RValue* args, int i) {
    if (room == nullptr) return nullptr;
    if (RValue_Kind(&args[i]) == VALUE_STRING) return Layer_FindByName(room, ZKGetString(args, i));
    return Layer_FindByID(room, ZKGetInt32(args, i));
}

// The lookup behind the field getters and setters. It gives null when there is no target room,
// when the id is unknown or when the element is of another kind.
RoomLayerElement* ElementOfKind(int32_t id, uint32_t kind) {
    CRoom* room = Layer_GetTargetRoom();
    if (room == nullptr) return nullptr;
    RoomLayerElement* e = Layer_FindElementByID(room, id);
    if (e == nullptr || e->kind != kind) return nullptr;
    // A background element keeps its fields in a separate block. Refusing one without the block
    // here lets the callers dereference e->background with no test of their own.
    if (kind == LAYER_ELEMENT_BACKGROUND && e->background == nullptr) return nullptr;
    return e;
}

// Puts the new element on the layer and returns what Layer_AddElement returns, which the create
// built-ins hand to the script. Preparation is asked for only when the target is the current room,
// since scripts may also have another room as their target.
int32_t AddToLayer(CRoom* room, RoomLayer* layer, RoomLayerElement* e) {
    const LayerPrepare prepare = room == Room_Current() ? LayerPrepare::Yes : LayerPrepare::No;
    return Layer_AddElement(room, layer, e, prepare);
}

// Tells whether the element in argument 1 lies on the layer in argument 0 and is of the given
// kind. Both arguments are read, so the count must have been checked before.
bool LayerHolds(const RValue* args, uint32_t kind) {
    CRoom* room = Layer_GetTargetRoom();
    RoomLayer* layer = LayerArg(room, args, 0);
    if (layer == nullptr) return false;
    RoomLayer* holder = nullptr;
    // The search covers the room and reports the layer on which it found the element, which is
    // then compared with the one asked for. An element that exists on another layer thus counts as
    // absent.
    RoomLayerElement* e = Layer_FindElementByID(room, ZKGetInt32(args, 1), &holder);
    return e != nullptr && holder == layer && e->kind == kind;
}

// The first element of the layer named `name` (ignoring case) when it is of the kind; else -1.
int32_t FirstNamed(const RValue* args, const char* name, uint32_t kind) {
    RoomLayer* layer = LayerArg(Layer_GetTargetRoom(), args, 0);
    // A null name ends the search here, before it could reach strcasecmp.
    if (layer == nullptr || name == nullptr) return -1;
    // The first name match decides, even if its kind is wrong. On a layer holding a sprite "Sky"
    // and after it a background "sky", a search for the background gives -1. Elements without a
    // name are skipped.
    for (RoomLayerElement* e = layer->first; e != nullptr; e = e->next)
        if (e->name != nullptr && strcasecmp(e->name, name) == 0) return e->kind == kind ? e->id : -1;
    return -1;
}

// The number of frames as a float, ready for wrapping an image index; 0 when the sprite does not
// exist.
float FrameCount(int32_t sprite) {
    const CSprite* s = Sprite_Get(sprite);
    return s != nullptr ? float(s->frameCount) : 0.0f;
}

// ---- background elements ----

QN_ELEMENT_HANDLER(F_BackgroundGetId) {
    if (!Begin(result, argc, 1, "layer_background_get_id")) return;
    RoomLayer* layer = LayerArg(Layer_GetTargetRoom(), args, 0);
    // The background looked for is the one that bears the layer's own name. The layer is therefore
    // resolved here first, for its name, and then once more inside FirstNamed.
    if (layer != nullptr) SetReal(result, FirstNamed(args, layer->name, LAYER_ELEMENT_BACKGROUND));
}

QN_ELEMENT_HANDLER(F_BackgroundExists) {
    // After a correct count the answer is 0 or 1; -1 is left only for a wrong count.
    if (Begin(result, argc, 2, "layer_background_exists"))
        SetReal(result, LayerHolds(args, LAYER_ELEMENT_BACKGROUND) ? 1 : 0);
}

QN_ELEMENT_HANDLER(F_BackgroundCreate) {
    if (!Begin(result, argc, 2, "layer_background_create")) return;
    CRoom* room = Layer_GetTargetRoom();
    RoomLayer* layer = LayerArg(room, args, 0);
    // The layer is checked before the element is made, so a failed call creates nothing and leaves
    // the -1 in place.
    if (layer == nullptr)
        return Error_Report("layer_background_create() - could not find specified layer in current room");
    // A new element of this kind already has its background block, which the next line resets to
    // default values. Only then are the sprite and the blend set, as the reset would wipe them.
    RoomLayerElement* e = LayerElement_New(LAYER_ELEMENT_BACKGROUND);
    *e->background = LayerBackground();
    e->background->spriteIndex = ZKGetInt32(args, 1);
    e->background->blend = 0xFFFFFFFF;
    SetReal(result, AddToLayer(room, layer, e));
}

// One handler serves the destroy built-ins for backgrounds, sprites and tiles. Since it has no
// fixed name, it asks for the name of the running built-in to put in the count message.
QN_ELEMENT_HANDLER(F_ElementDestroy) {
    if (!Begin(result, argc, 1, Builtin_CurrentName())) return;
    // The id is passed on without a check of its kind, and the answer is -1 whether or not an
    // element was removed.
    Layer_DestroyElement(Layer_GetTargetRoom(), ZKGetInt32(args, 0), EmptyManagedLayer::Keep, InstanceFate::Keep);
}

// A setter of one background field from argument 1.
template <typename Apply>
void BackgroundSet(RValue* result, int32_t argc, RValue* args, const char* name, Apply apply) {
    // The count check guarantees argument 1, which apply then reads. With no such background apply
    // is not called, and the answer is -1 either way.
    if (!Begin(result, argc, 2, name)) return;
    if (RoomLayerElement* e = ElementOfKind(ZKGetInt32(args, 0), LAYER_ELEMENT_BACKGROUND)) apply(*e->background, args);
}

// Defines a setter from one assignment, in which b is the background block and a the argument
// array. The lambda captures nothing, so body can use only these two.
#define QN_BACKGROUND_SETTER(handler, name, body)                                            \
    QN_ELEMENT_HANDLER(handler) {                                                            \
        BackgroundSet(result, argc, args, name, [](LayerBackground& b, const RValue* a) { body; }); \
    }
// Each line converts argument 1 to the type of its field and stores it. The index setter differs:
// it takes an integer and wraps it by the frame count of the background's present sprite, so a
// script that changes both should set the sprite first. Changing the sprite leaves the image index
// as it is.
QN_BACKGROUND_SETTER(F_BackgroundVisible, "layer_background_visible", b.visible = ZKGetBool(a, 1))
QN_BACKGROUND_SETTER(F_BackgroundHTiled, "layer_background_htiled", b.htiled = ZKGetBool(a, 1))
QN_BACKGROUND_SETTER(F_BackgroundVTiled, "layer_background_vtiled", b.vtiled = ZKGetBool(a, 1))
QN_BACKGROUND_SETTER(F_BackgroundStretch, "layer_background_stretch", b.stretch = ZKGetBool(a, 1))
QN_BACKGROUND_SETTER(F_BackgroundXScale, "layer_background_xscale", b.xscale = ZKGetFloat(a, 1))
QN_BACKGROUND_SETTER(F_BackgroundYScale, "layer_background_yscale", b.yscale = ZKGetFloat(a, 1))
QN_BACKGROUND_SETTER(F_BackgroundBlend, "layer_background_blend", b.blend = uint32_t(ZKGetInt32(a, 1)))
QN_BACKGROUND_SETTER(F_BackgroundAlpha, "layer_background_alpha", b.alpha = ZKGetFloat(a, 1))
QN_BACKGROUND_SETTER(F_BackgroundIndex, "layer_background_index",
                     b.imageIndex = Math_WrapFloat(float(ZKGetInt32(a, 1)), FrameCount(b.spriteIndex)))
QN_BACKGROUND_SETTER(F_BackgroundSpeed, "layer_background_speed", b.imageSpeed = ZKGetFloat(a, 1))
QN_BACKGROUND_SETTER(F_BackgroundSprite, "layer_background_sprite", b.spriteIndex = ZKGetInt32(a, 1))
#undef QN_BACKGROUND_SETTER

template <typename Read>
void BackgroundGet(RValue* result, int32_t argc, RValue* args, const char* name, double missing, Read read) {
    // On a wrong count the answer stays -1; the getter's own not-found value is used only when the
    // count is right but no such background exists.
    if (!Begin(result, argc, 1, name)) return;
    RoomLayerElement* e = ElementOfKind(ZKGetInt32(args, 0), LAYER_ELEMENT_BACKGROUND);
    SetReal(result, e != nullptr ? read(*e->background) : missing);
}

// Defines a getter from its not-found value and an expression on the block b. The explicit double
// return type brings the flags, integers and floats to one type.
#define QN_BACKGROUND_GETTER(handler, name, missing, expr)                                              \
    QN_ELEMENT_HANDLER(handler) {                                                                        \
        BackgroundGet(result, argc, args, name, missing, [](const LayerBackground& b) -> double { return expr; }); \
    }
// A missing background reads as visible and at scale 1, gives -1 for the sprite and the index, and
// 0 for everything else.
QN_BACKGROUND_GETTER(F_BackgroundGetVisible, "layer_background_get_visible", 1, b.visible ? 1 : 0)
QN_BACKGROUND_GETTER(F_BackgroundGetSprite, "layer_background_get_sprite", -1, b.spriteIndex)
QN_BACKGROUND_GETTER(F_BackgroundGetHTiled, "layer_background_get_htiled", 0, b.htiled ? 1 : 0)
QN_BACKGROUND_GETTER(F_BackgroundGetVTiled, "layer_background_get_vtiled", 0, b.vtiled ? 1 : 0)
QN_BACKGROUND_GETTER(F_BackgroundGetXScale, "layer_background_get_xscale", 1, b.xscale)
QN_BACKGROUND_GETTER(F_BackgroundGetYScale, "layer_background_get_yscale", 1, b.yscale)
QN_BACKGROUND_GETTER(F_BackgroundGetStretch, "layer_background_get_stretch", 0, b.stretch ? 1 : 0)
QN_BACKGROUND_GETTER(F_BackgroundGetBlend, "layer_background_get_blend", 0, b.blend)
QN_BACKGROUND_GETTER(F_BackgroundGetAlpha, "layer_background_get_alpha", 0, b.alpha)
QN_BACKGROUND_GETTER(F_BackgroundGetIndex, "layer_background_get_index", -1, b.imageIndex)
QN_BACKGROUND_GETTER(F_BackgroundGetSpeed, "layer_background_get_speed", 0, b.imageSpeed)
#undef QN_BACKGROUND_GETTER

// ---- sprite elements ----

QN_ELEMENT_HANDLER(F_SpriteGetId) {
    // The element name is argument 1 here, unlike for backgrounds, where the layer's own name is
    // used. The comparison ignores case.
    if (Begin(result, argc, 2, "layer_sprite_get_id"))
        SetReal(result, FirstNamed(args, ZKGetString(args, 1), LAYER_ELEMENT_SPRITE));
}

QN_ELEMENT_HANDLER(F_SpriteExists) {
    if (Begin(result, argc, 2, "layer_sprite_exists")) SetReal(result, LayerHolds(args, LAYER_ELEMENT_SPRITE) ? 1 : 0);
}

QN_ELEMENT_HANDLER(F_SpriteCreate) {
    if (!Begin(result, argc, 4, "layer_sprite_create")) return;
    CRoom* room = Layer_GetTargetRoom();
    RoomLayer* layer = LayerArg(room, args, 0);
    // Nothing has been created yet at this point, so a missing layer costs no element and answers
    // -1.
    if (layer == nullptr)
        return Error_Report("layer_sprite_create() - could not find specified layer in current room\n");
    RoomLayerElement* e = LayerElement_New(LAYER_ELEMENT_SPRITE);
    // The sprite is the last argument, after the layer and the position.
    e->spriteIndex = ZKGetInt32(args, 3);
    e->x = ZKGetFloat(args, 1);
    e->y = ZKGetFloat(args, 2);
    // Speed type 0 makes LayerElements_Animate scale the step by the sprite's playback speed and
    // the game speed; image speed 1 then plays the sprite at its own rate.
    e->imageIndex = 0, e->imageSpeed = 1, e->speedType = 0;
    e->xscale = e->yscale = 1, e->angle = 0;
    e->blend = 0xFFFFFFFF, e->alpha = 1;
    SetReal(result, AddToLayer(room, layer, e));
}

template <typename Apply>
void SpriteSet(RValue* result, int32_t argc, RValue* args, const char* name, Apply apply) {
    // The sprite counterpart of BackgroundSet. Sprite fields live in the element itself, so apply
    // gets the element and not a separate block.
    if (!Begin(result, argc, 2, name)) return;
    if (RoomLayerElement* e = ElementOfKind(ZKGetInt32(args, 0), LAYER_ELEMENT_SPRITE)) apply(*e, args);
}

// Defines a setter from one assignment, with e as the element and a as the argument array.
#define QN_SPRITE_SETTER(handler, name, body)                                                \
    QN_ELEMENT_HANDLER(handler) {                                                            \
        SpriteSet(result, argc, args, name, [](RoomLayerElement& e, const RValue* a) { body; }); \
    }
// Only the sprite changes. The image index, speed, scale and the other fields carry over to the
// new sprite.
QN_SPRITE_SETTER(F_SpriteChange, "layer_sprite_change", e.spriteIndex = ZKGetInt32(a, 1))
// Sprites whose frames come from a sequence have no sequence player yet, so the index is stored
// as given, as for an ordinary sprite.
QN_SPRITE_SETTER(F_SpriteIndex, "layer_sprite_index", e.imageIndex = ZKGetFloat(a, 1))
QN_SPRITE_SETTER(F_SpriteSpeed, "layer_sprite_speed", e.imageSpeed = ZKGetFloat(a, 1))
QN_SPRITE_SETTER(F_SpriteXScale, "layer_sprite_xscale", e.xscale = ZKGetFloat(a, 1))
QN_SPRITE_SETTER(F_SpriteYScale, "layer_sprite_yscale", e.yscale = ZKGetFloat(a, 1))
QN_SPRITE_SETTER(F_SpriteAngle, "layer_sprite_angle", e.angle = ZKGetFloat(a, 1))
QN_SPRITE_SETTER(F_SpriteBlend, "layer_sprite_blend", e.blend = uint32_t(ZKGetInt32(a, 1)))
QN_SPRITE_SETTER(F_SpriteAlpha, "layer_sprite_alpha", e.alpha = ZKGetFloat(a, 1))
QN_SPRITE_SETTER(F_SpriteX, "layer_sprite_x", e.x = ZKGetFloat(a, 1))
QN_SPRITE_SETTER(F_SpriteY, "layer_sprite_y", e.y = ZKGetFloat(a, 1))
#undef QN_SPRITE_SETTER

template <typename Read>
void ElementGet(RValue* result, int32_t argc, RValue* args, const char* name, uint32_t kind, double missing,
                Read read, bool quoted = false) {
    // Both checks store -1 and refuse a wrong count; quoted only chooses how the name appears in
    // the message. The tile getters pass true, the sprite getters leave the default.
    if (!(quoted ? BeginQuoted(result, argc, 1, name) : Begin(result, argc, 1, name))) return;
    RoomLayerElement* e = ElementOfKind(ZKGetInt32(args, 0), kind);
    SetReal(result, e != nullptr ? read(*e) : missing);
}

// Binds the kind to sprites, so the id of a background or a tile gives the not-found value.
#define QN_SPRITE_GETTER(handler, name, missing, expr)                                                     \
    QN_ELEMENT_HANDLER(handler) {                                                                           \
        ElementGet(result, argc, args, name, LAYER_ELEMENT_SPRITE, missing,                                 \
                   [](const RoomLayerElement& e) -> double { return expr; });                               \
    }
// A missing sprite element gives -1 for the sprite and the index, 1 for both scales, and 0 for the
// rest. A real element at x 0 therefore reads the same as a missing one; layer_sprite_exists tells
// them apart.
QN_SPRITE_GETTER(F_SpriteGetSprite, "layer_sprite_get_sprite", -1, e.spriteIndex)
QN_SPRITE_GETTER(F_SpriteGetIndex, "layer_sprite_get_index", -1, e.imageIndex)
QN_SPRITE_GETTER(F_SpriteGetSpeed, "layer_sprite_get_speed", 0, e.imageSpeed)
QN_SPRITE_GETTER(F_SpriteGetXScale, "layer_sprite_get_xscale", 1, e.xscale)
QN_SPRITE_GETTER(F_SpriteGetYScale, "layer_sprite_get_yscale", 1, e.yscale)
QN_SPRITE_GETTER(F_SpriteGetAngle, "layer_sprite_get_angle", 0, e.angle)
QN_SPRITE_GETTER(F_SpriteGetBlend, "layer_sprite_get_blend", 0, e.blend)
QN_SPRITE_GETTER(F_SpriteGetAlpha, "layer_sprite_get_alpha", 0, e.alpha)
QN_SPRITE_GETTER(F_SpriteGetX, "layer_sprite_get_x", 0, e.x)
QN_SPRITE_GETTER(F_SpriteGetY, "layer_sprite_get_y", 0, e.y)
#undef QN_SPRITE_GETTER

// ---- single tiles ----

QN_ELEMENT_HANDLER(F_TileCreate) {
    // The arguments are the layer, x, y, the sprite, and then the left, top, width and height of
    // the region taken from it.
    if (!Begin(result, argc, 8, "layer_tile_create")) return;
    CRoom* room = Layer_GetTargetRoom();
    RoomLayer* layer = LayerArg(room, args, 0);
    if (layer == nullptr) {
        // Unlike the other create built-ins, this one writes a line to the console and does not
        // call Error_Report. The answer is still -1.
        MainConsole->Printf("%s", "layer_tile_create() - could not find specified layer in current room\n");
        return;
    }
    RoomLayerElement* e = LayerElement_New(LAYER_ELEMENT_TILE);
    e->spriteIndex = ZKGetInt32(args, 3);
    e->x = ZKGetFloat(args, 1), e->y = ZKGetFloat(args, 2);
    // The source position and the size are whole numbers, while the position in the room above is
    // kept as floats.
    e->sourceLeft = ZKGetInt32(args, 4), e->sourceTop = ZKGetInt32(args, 5);
    e->width = ZKGetInt32(args, 6), e->height = ZKGetInt32(args, 7);
    e->visible = true;
    e->xscale = e->yscale = 1;
    e->blend = 0xFFFFFFFF, e->alpha = 1;
    SetReal(result, AddToLayer(room, layer, e));
}

QN_ELEMENT_HANDLER(F_TileExists) {
    // Two counts are valid here, so the shared check for one exact count cannot be used; the -1 is
    // stored by hand.
    SetReal(result, -1);
    if (argc != 1 && argc != 2) return Error_Report("layer_tile_exists() - takes one or two parameters");
    // Two arguments are a layer and an element id, and the element must be a tile on that very
    // layer.
    if (argc == 2) return SetReal(result, LayerHolds(args, LAYER_ELEMENT_TILE) ? 1 : 0);
    // A single argument is an element id, looked up in the whole target room whatever layer it
    // lies on and without comparing its kind. With no target room the answer is 0.
    CRoom* room = Layer_GetTargetRoom();
    SetReal(result, room != nullptr && Layer_FindElementByID(room, ZKGetInt32(args, 0)) != nullptr ? 1 : 0);
}

template <typename Apply>
void TileSet(RValue* result, int32_t argc, RValue* args, const char* name, Apply apply) {
    // Works like SpriteSet but for tiles, and with the message form that quotes the name.
    if (!BeginQuoted(result, argc, 2, name)) return;
    if (RoomLayerElement* e = ElementOfKind(ZKGetInt32(args, 0), LAYER_ELEMENT_TILE)) apply(*e, args);
}

// Defines a tile setter from one assignment on the element e, with the new value in a[1].
#define QN_TILE_SETTER(handler, name, body)                                                  \
    QN_ELEMENT_HANDLER(handler) {                                                            \
        TileSet(result, argc, args, name, [](RoomLayerElement& e, const RValue* a) { body; }); \
    }
// Each setter below stores one converted argument. Blend goes from float through a 64-bit integer
// to 32 bits, so a negative number keeps its low bits: -1 becomes 0xFFFFFFFF.
QN_TILE_SETTER(F_TileChange, "layer_tile_change", e.spriteIndex = ZKGetInt32(a, 1))
// Any value but exactly 0 shows the tile (a NaN included).
QN_TILE_SETTER(F_TileVisible, "layer_tile_visible", e.visible = !(ZKGetFloat(a, 1) == 0.0f))
QN_TILE_SETTER(F_TileX, "layer_tile_x", e.x = ZKGetFloat(a, 1))
QN_TILE_SETTER(F_TileY, "layer_tile_y", e.y = ZKGetFloat(a, 1))
QN_TILE_SETTER(F_TileXScale, "layer_tile_xscale", e.xscale = ZKGetFloat(a, 1))
QN_TILE_SETTER(F_TileYScale, "layer_tile_yscale", e.yscale = ZKGetFloat(a, 1))
QN_TILE_SETTER(F_TileBlend, "layer_tile_blend", e.blend = uint32_t(int64_t(ZKGetFloat(a, 1))))
QN_TILE_SETTER(F_TileAlpha, "layer_tile_alpha", e.alpha = ZKGetFloat(a, 1))
#undef QN_TILE_SETTER

QN_ELEMENT_HANDLER(F_TileRegion) {
    // Replaces the four region values together; there is no setter for just one of them. The
    // tile's position and scale are not affected.
    if (!Begin(result, argc, 5, "layer_tile_region")) return;
    RoomLayerElement* e = ElementOfKind(ZKGetInt32(args, 0), LAYER_ELEMENT_TILE);
    if (e == nullptr) return;
    e->sourceLeft = ZKGetInt32(args, 1), e->sourceTop = ZKGetInt32(args, 2);
    e->width = ZKGetInt32(args, 3), e->height = ZKGetInt32(args, 4);
}

QN_ELEMENT_HANDLER(F_TileGetRegion) {
    if (!Begin(result, argc, 1, "layer_tile_get_region")) return;
    RoomLayerElement* e = ElementOfKind(ZKGetInt32(args, 0), LAYER_ELEMENT_TILE);
    // A script gets the real -1 for a missing tile and an array only on success, so it has to test
    // the answer before indexing it.
    if (e == nullptr) return;
    // The order is left, top, width, height, the same in which layer_tile_region takes them, so a
    // region read from one tile can be given to another.
    const double region[4] = {double(e->sourceLeft), double(e->sourceTop), double(e->width), double(e->height)};
    RValue_Free(result);
    RValue_CreateRealArray(result, 4, region);
}

// The trailing true selects the quoted form of the count message in ElementGet.
#define QN_TILE_GETTER(handler, name, missing, expr)                                                       \
    QN_ELEMENT_HANDLER(handler) {                                                                           \
        ElementGet(                                                                                         \
            result, argc, args, name, LAYER_ELEMENT_TILE, missing,                                          \
            [](const RoomLayerElement& e) -> double { return expr; }, true);                                \
    }
// A missing tile reads as not visible, while a missing background reads as visible. The sprite
// gives -1, the scales 1 and the others 0.
QN_TILE_GETTER(F_TileGetSprite, "layer_tile_get_sprite", -1, e.spriteIndex)
QN_TILE_GETTER(F_TileGetVisible, "layer_tile_get_visible", 0, e.visible ? 1 : 0)
QN_TILE_GETTER(F_TileGetX, "layer_tile_get_x", 0, e.x)
QN_TILE_GETTER(F_TileGetY, "layer_tile_get_y", 0, e.y)
QN_TILE_GETTER(F_TileGetXScale, "layer_tile_get_xscale", 1, e.xscale)
QN_TILE_GETTER(F_TileGetYScale, "layer_tile_get_yscale", 1, e.yscale)
QN_TILE_GETTER(F_TileGetBlend, "layer_tile_get_blend", 0, e.blend)
QN_TILE_GETTER(F_TileGetAlpha, "layer_tile_get_alpha", 0, e.alpha)
#undef QN_TILE_GETTER

}  // namespace

// Advances the image index of each background and sprite element in the room by one step. Elements
// of other kinds, single tiles among them, are passed over. gameSpeed is the divisor that turns a
// rate per second into a rate per step.
void LayerElements_Animate(CRoom* room, double gameSpeed) {
    if (room == nullptr) return;
    for (RoomLayer* layer = room->firstLayer; layer != nullptr; layer = layer->next) {
        for (RoomLayerElement* e = layer->first; e != nullptr; e = e->next) {
            if (e->kind == LAYER_ELEMENT_BACKGROUND && e->background != nullptr) {
                LayerBackground& b = *e->background;
                // With speed type 1 the image speed is in frames per step and is added whole.
                // Otherwise it is divided by the game speed: 15 at a game speed of 60 adds 0.25. A
                // game speed of 0 adds nothing, which also avoids the division by zero.
                if (b.speedType == 1)
                    b.imageIndex += b.imageSpeed;
                else if (gameSpeed != 0)
                    b.imageIndex += b.imageSpeed / float(gameSpeed);
                const float n = FrameCount(b.spriteIndex);
                // Wraps by one sprite length in either direction: with 4 frames, 4.25 becomes 0.25
                // and -0.25 becomes 3.75. When the sprite is missing n is 0, and the index stays
                // as it is.
                if (b.imageIndex >= n) b.imageIndex -= n;
                else if (b.imageIndex < 0) b.imageIndex += n;
            } else if (e->kind == LAYER_ELEMENT_SPRITE) {
                // May be null for an unknown sprite, so both uses below test it.
                const CSprite* sprite = Sprite_Get(e->spriteIndex);
                // Type 1 works as for backgrounds. For the other types the sprite's own playback
                // speed is a factor as well: 30 with image speed 1 at a game speed of 60 adds 0.5.
                // Without a sprite there is no such speed, and the index does not move.
                if (e->speedType == 1)
                    e->imageIndex += e->imageSpeed;
                else if (sprite != nullptr && gameSpeed != 0)
                    e->imageIndex += sprite->playbackSpeed * e->imageSpeed / float(gameSpeed);
                // The count is taken from the sprite already at hand, which saves the second
                // lookup that FrameCount would make.
                const float n = sprite != nullptr ? float(sprite->frameCount) : 0.0f;
                // The same wrap as for backgrounds, by one length per call.
                if (e->imageIndex >= n) e->imageIndex -= n;
                else if (e->imageIndex < 0) e->imageIndex += n;
            }
        }
    }
}

// Ties the script names to the handlers. The last number agrees with the count that the handler
// checks, so the two have to be changed together.
void LayerElements_RegisterBuiltins() {
    Function_Add("layer_background_get_id", F_BackgroundGetId, 1);
    Function_Add("layer_background_exists", F_BackgroundExists, 2);
    Function_Add("layer_background_create", F_BackgroundCreate, 2);
    // The same handler is registered for sprites and tiles further down; a change to it affects
    // all three names.
    Function_Add("layer_background_destroy", F_ElementDestroy, 1);
    Function_Add("layer_background_visible", F_BackgroundVisible, 2);
    Function_Add("layer_background_htiled", F_BackgroundHTiled, 2);
    Function_Add("layer_background_vtiled", F_BackgroundVTiled, 2);
    Function_Add("layer_background_stretch", F_BackgroundStretch, 2);
    Function_Add("layer_background_xscale", F_BackgroundXScale, 2);
    Function_Add("layer_background_yscale", F_BackgroundYScale, 2);
    Function_Add("layer_background_blend", F_BackgroundBlend, 2);
    Function_Add("layer_background_alpha", F_BackgroundAlpha, 2);
    Function_Add("layer_background_index", F_BackgroundIndex, 2);
    Function_Add("layer_background_speed", F_BackgroundSpeed, 2);
    Function_Add("layer_background_sprite", F_BackgroundSprite, 2);
    // A second name for layer_background_sprite. An error from either call is reported under that
    // name, because the handler has it built in.
    Function_Add("layer_background_change", F_BackgroundSprite, 2);
    Function_Add("layer_background_get_visible", F_BackgroundGetVisible, 1);
    Function_Add("layer_background_get_sprite", F_BackgroundGetSprite, 1);
    Function_Add("layer_background_get_htiled", F_BackgroundGetHTiled, 1);
    Function_Add("layer_background_get_vtiled", F_BackgroundGetVTiled, 1);
    Function_Add("layer_background_get_xscale", F_BackgroundGetXScale, 1);
    Function_Add("layer_background_get_yscale", F_BackgroundGetYScale, 1);
    Function_Add("layer_background_get_stretch", F_BackgroundGetStretch, 1);
    Function_Add("layer_background_get_blend", F_BackgroundGetBlend, 1);
    Function_Add("layer_background_get_alpha", F_BackgroundGetAlpha, 1);
    Function_Add("layer_background_get_index", F_BackgroundGetIndex, 1);
    Function_Add("layer_background_get_speed", F_BackgroundGetSpeed, 1);

    Function_Add("layer_sprite_get_id", F_SpriteGetId, 2);
    Function_Add("layer_sprite_exists", F_SpriteExists, 2);
    Function_Add("layer_sprite_create", F_SpriteCreate, 4);
    Function_Add("layer_sprite_destroy", F_ElementDestroy, 1);
    Function_Add("layer_sprite_change", F_SpriteChange, 2);
    Function_Add("layer_sprite_index", F_SpriteIndex, 2);
    Function_Add("layer_sprite_speed", F_SpriteSpeed, 2);
    Function_Add("layer_sprite_xscale", F_SpriteXScale, 2);
    Function_Add("layer_sprite_yscale", F_SpriteYScale, 2);
    Function_Add("layer_sprite_angle", F_SpriteAngle, 2);
    Function_Add("layer_sprite_blend", F_SpriteBlend, 2);
    Function_Add("layer_sprite_alpha", F_SpriteAlpha, 2);
    Function_Add("layer_sprite_x", F_SpriteX, 2);
    Function_Add("layer_sprite_y", F_SpriteY, 2);
    Function_Add("layer_sprite_get_sprite", F_SpriteGetSprite, 1);
    Function_Add("layer_sprite_get_index", F_SpriteGetIndex, 1);
    Function_Add("layer_sprite_get_speed", F_SpriteGetSpeed, 1);
    Function_Add("layer_sprite_get_xscale", F_SpriteGetXScale, 1);
    Function_Add("layer_sprite_get_yscale", F_SpriteGetYScale, 1);
    Function_Add("layer_sprite_get_angle", F_SpriteGetAngle, 1);
    Function_Add("layer_sprite_get_blend", F_SpriteGetBlend, 1);
    Function_Add("layer_sprite_get_alpha", F_SpriteGetAlpha, 1);
    Function_Add("layer_sprite_get_x", F_SpriteGetX, 1);
    Function_Add("layer_sprite_get_y", F_SpriteGetY, 1);

    Function_Add("layer_tile_create", F_TileCreate, 8);
    Function_Add("layer_tile_destroy", F_ElementDestroy, 1);
    // Registered with 2, although the handler itself also accepts a single argument.
    Function_Add("layer_tile_exists", F_TileExists, 2);
    Function_Add("layer_tile_change", F_TileChange, 2);
    Function_Add("layer_tile_visible", F_TileVisible, 2);
    Function_Add("layer_tile_x", F_TileX, 2);
    Function_Add("layer_tile_y", F_TileY, 2);
    Function_Add("layer_tile_xscale", F_TileXScale, 2);
    Function_Add("layer_tile_yscale", F_TileYScale, 2);
    Function_Add("layer_tile_blend", F_TileBlend, 2);
    Function_Add("layer_tile_alpha", F_TileAlpha, 2);
    Function_Add("layer_tile_region", F_TileRegion, 5);
    Function_Add("layer_tile_get_sprite", F_TileGetSprite, 1);
    Function_Add("layer_tile_get_visible", F_TileGetVisible, 1);
    Function_Add("layer_tile_get_x", F_TileGetX, 1);
    Function_Add("layer_tile_get_y", F_TileGetY, 1);
    Function_Add("layer_tile_get_xscale", F_TileGetXScale, 1);
    Function_Add("layer_tile_get_yscale", F_TileGetYScale, 1);
    Function_Add("layer_tile_get_blend", F_TileGetBlend, 1);
    Function_Add("layer_tile_get_alpha", F_TileGetAlpha, 1);
    Function_Add("layer_tile_get_region", F_TileGetRegion, 1);
}
