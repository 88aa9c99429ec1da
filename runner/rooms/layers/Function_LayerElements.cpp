// The layer_background_*, layer_sprite_* and layer_tile_* built-ins. Each acts on the target room
// and finds its element by id; an element of another kind counts as not found, which changes
// nothing and says nothing: getters answer their not-found value, setters the real -1.
#include "runner/rooms/layers/Function_LayerElements.h"

#include <cmath>
#include <strings.h>
#include <iterator>
#include <span>
#include <string_view>
#include <type_traits>

#include "runner/rooms/layers/Background_Main.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/Room_Table.h"
#include "runner/sequences/Sequence_SpriteMessages.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/values/Array.h"
#include "runner/sprites/Sprite_Main.h"

namespace {
using namespace qn::builtin;

// The result -1, then the count check.
bool Begin(RValue* result, int32_t argc, int32_t expected, const char* name) {
    // The result is set before the count is checked, so a handler that returns early, for a wrong
    // count, a missing layer or a missing element, already leaves the real -1 behind. Handlers
    // with an answer overwrite it later.
    SetReal(result, -1);
    if (argc == expected) return true;
    Error_Report("%s() - wrong number of arguments", name);
    return false;
}
// The tile built-ins quote their name in the count message.
bool BeginQuoted(RValue* result, int32_t argc, int32_t expected, const char* name) {
    // As in Begin, -1 goes in first, so a wrong count and a tile that is not found both leave the
    // same result in a setter.
    SetReal(result, -1);
    if (argc == expected) return true;
    Error_Report("\"%s\"() - wrong number of arguments", name);
    return false;
}

// Turns argument i into a layer: a string is looked up by name, any other kind is read as an
// integer id. A null room gives null before the argument is read, so callers can pass the target
// room unchecked and test only the layer.
RoomLayer* LayerArg(CRoom* room, const RValue* args, int i) {
    if (room == nullptr) return nullptr;
    if (RValue_Kind(&args[i]) == VALUE_STRING) return Layer_FindByName(room, ReadString(args, i));
    return Layer_FindByID(room, ReadInt32(args, i));
}

// The lookup that the field getters and setters share. No target room, an unknown id and an
// element of another kind all give null, so callers have a single case to handle.
RoomLayerElement* ElementOfKind(int32_t id, uint32_t kind) {
    CRoom* room = Layer_GetTargetRoom();
    if (room == nullptr) return nullptr;
    RoomLayerElement* e = Layer_FindElementByID(room, id);
    if (e == nullptr || e->kind != kind) return nullptr;
    // Callers that ask for a background dereference e->background straight away; this check is
    // what lets them do so without one of their own.
    if (kind == LAYER_ELEMENT_BACKGROUND && e->background == nullptr) return nullptr;
    return e;
}

// The element is prepared only when it joins the room that is current. The target room can be a
// different one, and then the element is added with LayerPrepare::No. The return value becomes the
// result of the create built-ins, so scripts use it as the element's id.
int32_t AddToLayer(CRoom* room, RoomLayer* layer, RoomLayerElement* e) {
    const LayerPrepare prepare = room == Room_Current() ? LayerPrepare::Yes : LayerPrepare::No;
    return Layer_AddElement(room, layer, e, prepare);
}

// Answers the two-argument exists built-ins: argument 0 names the layer, argument 1 is the element
// id. The id is searched for in the whole room and the layer it was found on is then compared, so
// an element that exists on another layer counts as absent.
bool LayerHolds(const RValue* args, uint32_t kind) {
    CRoom* room = Layer_GetTargetRoom();
    RoomLayer* layer = LayerArg(room, args, 0);
    // A null room also ends here, because LayerArg answers null for it; the element search below
    // therefore has a room to work on.
    if (layer == nullptr) return false;
    RoomLayer* holder = nullptr;
    RoomLayerElement* e = Layer_FindElementByID(room, ReadInt32(args, 1), &holder);
    return e != nullptr && holder == layer && e->kind == kind;
}

// The first element of the layer named `name` (ignoring case) when it is of the kind; else -1.
int32_t FirstNamed(const RValue* args, const char* name, uint32_t kind) {
    RoomLayer* layer = LayerArg(Layer_GetTargetRoom(), args, 0);
    // The name can be null as well as the layer, since F_BackgroundGetId passes the layer's own
    // name; strcasecmp must not be given a null pointer.
    if (layer == nullptr || name == nullptr) return -1;
    // The first name match decides, whatever its kind. If a tile named "door" comes before a
    // sprite named "Door", asking for the sprite "door" gives -1 and the search does not go on to
    // the sprite. Elements without a name are passed over.
    for (RoomLayerElement* e = layer->first; e != nullptr; e = e->next)
        if (e->name != nullptr && strcasecmp(e->name, name) == 0) return e->kind == kind ? e->id : -1;
    return -1;
}

// An index with no sprite counts as 0 frames. In LayerElements_Animate a count of 0 makes the wrap
// add or subtract nothing, so the image index is left as it is.
float FrameCount(int32_t sprite) {
    const CSprite* s = Sprite_Get(sprite);
    return s != nullptr ? float(s->frameCount) : 0.0f;
}

// ---- background elements ----

QN_BUILTIN_HANDLER(F_BackgroundGetId) {
    // Takes only a layer: the background it looks for is the one that carries the same name as the
    // layer itself, ignoring case. The layer is looked up here just to get that name, and
    // FirstNamed looks it up again from the same argument.
    if (!Begin(result, argc, 1, "layer_background_get_id")) return;
    RoomLayer* layer = LayerArg(Layer_GetTargetRoom(), args, 0);
    if (layer != nullptr) SetReal(result, FirstNamed(args, layer->name, LAYER_ELEMENT_BACKGROUND));
}

// The result has three values: -1 for a wrong argument count, 0 when the layer, the element or the
// kind does not fit, and 1 when all of them do.
QN_BUILTIN_HANDLER(F_BackgroundExists) {
    if (Begin(result, argc, 2, "layer_background_exists"))
        SetReal(result, LayerHolds(args, LAYER_ELEMENT_BACKGROUND) ? 1 : 0);
}

QN_BUILTIN_HANDLER(F_BackgroundCreate) {
    if (!Begin(result, argc, 2, "layer_background_create")) return;
    CRoom* room = Layer_GetTargetRoom();
    RoomLayer* layer = LayerArg(room, args, 0);
    // The layer is checked before the element is made, so a failed call leaves no element without
    // an owner.
    if (layer == nullptr)
        return Error_Report("layer_background_create() - could not find specified layer in current room");
    RoomLayerElement* e = LayerElement_New(LAYER_ELEMENT_BACKGROUND);
    *e->background = LayerBackground();
    // The sprite and blend must be set after the whole struct is reset to its defaults in the line
    // above, or the reset would wipe them out.
    e->background->spriteIndex = ReadInt32(args, 1);
    // All 32 bits are set. The field is unsigned, so layer_background_get_blend on a new
    // background answers 4294967295, not -1.
    e->background->blend = 0xFFFFFFFF;
    SetReal(result, AddToLayer(room, layer, e));
}

QN_BUILTIN_HANDLER(F_ElementDestroy) {
    // One handler serves the destroy rows of backgrounds, sprites and tiles, so the name for the
    // count message is asked for at run time; a fixed name would be wrong for two of the three.
    if (!Begin(result, argc, 1, Builtin_CurrentName())) return;
    // The two Keep values ask that a managed layer left empty stays, and that an instance stays.
    // The id goes through without a check of the element's kind.
    Layer_DestroyElement(Layer_GetTargetRoom(), ReadInt32(args, 0), EmptyManagedLayer::Keep, InstanceFate::Keep);
}

// Argument 1 as a field of type T takes it: flags as truth, numbers as the field's own type, a
// colour as the low 32 bits of an integer.
template <typename T>
T FieldArg(const RValue* args) {
    // The branch is chosen at compile time from the field's type, so a setter built on a member
    // pointer converts its argument to suit the field with no type named at the call. Changing a
    // field's type in its struct changes the conversion with it.
    if constexpr (std::is_same_v<T, bool>)
        return ReadBool(args, 1);
    else if constexpr (std::is_same_v<T, float>)
        return ReadFloat(args, 1);
    else if constexpr (std::is_same_v<T, int32_t>)
        return ReadInt32(args, 1);
    else {
        // A field of any type other than these four stops the build here, which forces a choice of
        // conversion for the new type.
        static_assert(std::is_same_v<T, uint32_t>);
        // The cast from signed to unsigned wraps modulo 2^32, so an argument of -1 is stored as
        // 0xFFFFFFFF.
        return uint32_t(ReadInt32(args, 1));
    }
}

// A setter of one background field from argument 1.
template <typename Apply>
void BackgroundSet(RValue* result, int32_t argc, RValue* args, const char* name, Apply apply) {
    // The result stays -1 whether or not a background was changed, so a script cannot tell from it
    // that the id was wrong. The apply callback runs only for a found background and gets the
    // arguments to read its own value.
    if (!Begin(result, argc, 2, name)) return;
    if (RoomLayerElement* e = ElementOfKind(ReadInt32(args, 0), LAYER_ELEMENT_BACKGROUND)) apply(*e->background, args);
}

// The field is a template argument, so each built-in differs only in the member pointer and the
// name. The type of b.*Field is a reference, and it must be stripped before FieldArg can match it
// against the plain types it knows.
template <auto Field>
void BackgroundSetField(RValue* result, int32_t argc, RValue* args, const char* name) {
    BackgroundSet(result, argc, args, name, [](LayerBackground& b, const RValue* a) {
        b.*Field = FieldArg<std::remove_reference_t<decltype(b.*Field)>>(a);
    });
}

QN_BUILTIN_HANDLER(F_BackgroundVisible) {
    BackgroundSetField<&LayerBackground::visible>(result, argc, args, "layer_background_visible");
}
QN_BUILTIN_HANDLER(F_BackgroundHTiled) {
    BackgroundSetField<&LayerBackground::htiled>(result, argc, args, "layer_background_htiled");
}
QN_BUILTIN_HANDLER(F_BackgroundVTiled) {
    BackgroundSetField<&LayerBackground::vtiled>(result, argc, args, "layer_background_vtiled");
}
QN_BUILTIN_HANDLER(F_BackgroundStretch) {
    BackgroundSetField<&LayerBackground::stretch>(result, argc, args, "layer_background_stretch");
}
QN_BUILTIN_HANDLER(F_BackgroundXScale) {
    BackgroundSetField<&LayerBackground::xscale>(result, argc, args, "layer_background_xscale");
}
QN_BUILTIN_HANDLER(F_BackgroundYScale) {
    BackgroundSetField<&LayerBackground::yscale>(result, argc, args, "layer_background_yscale");
}
QN_BUILTIN_HANDLER(F_BackgroundBlend) {
    BackgroundSetField<&LayerBackground::blend>(result, argc, args, "layer_background_blend");
}
QN_BUILTIN_HANDLER(F_BackgroundAlpha) {
    BackgroundSetField<&LayerBackground::alpha>(result, argc, args, "layer_background_alpha");
}
QN_BUILTIN_HANDLER(F_BackgroundIndex) {
    // Not a plain field store: the index is read as an integer and wrapped by the frame count of
    // the sprite the background has at this moment. Giving the background another sprite later
    // does not wrap the index again; that is left to LayerElements_Animate.
    BackgroundSet(result, argc, args, "layer_background_index", [](LayerBackground& b, const RValue* a) {
        b.imageIndex = Math_WrapFloat(float(ReadInt32(a, 1)), FrameCount(b.spriteIndex));
    });
}
QN_BUILTIN_HANDLER(F_BackgroundSpeed) {
    BackgroundSetField<&LayerBackground::imageSpeed>(result, argc, args, "layer_background_speed");
}
// Stores only the sprite and leaves the image index and speed alone. Two rows of the table use
// this handler, layer_background_sprite and layer_background_change.
QN_BUILTIN_HANDLER(F_BackgroundSprite) {
    BackgroundSetField<&LayerBackground::spriteIndex>(result, argc, args, "layer_background_sprite");
}

// A getter of one background field, or `missing` when the element is not found.
template <auto Field>
void BackgroundGet(RValue* result, int32_t argc, RValue* args, const char* name, double missing) {
    // A wrong count answers -1, while a background that is not found answers `missing`, which each
    // getter picks for its own field.
    if (!Begin(result, argc, 1, name)) return;
    RoomLayerElement* e = ElementOfKind(ReadInt32(args, 0), LAYER_ELEMENT_BACKGROUND);
    // Every field type is widened to double: a flag gives 1 or 0, a blend keeps its unsigned
    // value, and a float keeps its rounding, so 0.1 stored in a float field comes back as about
    // 0.10000000149.
    SetReal(result, e != nullptr ? double(e->background->*Field) : missing);
}

// A background that is not found reads as visible, 1; for a tile that is not found,
// layer_tile_get_visible answers 0.
QN_BUILTIN_HANDLER(F_BackgroundGetVisible) {
    BackgroundGet<&LayerBackground::visible>(result, argc, args, "layer_background_get_visible", 1);
}
QN_BUILTIN_HANDLER(F_BackgroundGetSprite) {
    BackgroundGet<&LayerBackground::spriteIndex>(result, argc, args, "layer_background_get_sprite", -1);
}
QN_BUILTIN_HANDLER(F_BackgroundGetHTiled) {
    BackgroundGet<&LayerBackground::htiled>(result, argc, args, "layer_background_get_htiled", 0);
}
QN_BUILTIN_HANDLER(F_BackgroundGetVTiled) {
    BackgroundGet<&LayerBackground::vtiled>(result, argc, args, "layer_background_get_vtiled", 0);
}
// The value for a missing element is 1 for the scales, the neutral scale, but 0 for blend and
// alpha. Scripts can see these values, so changing one changes what a call with an old id returns.
QN_BUILTIN_HANDLER(F_BackgroundGetXScale) {
    BackgroundGet<&LayerBackground::xscale>(result, argc, args, "layer_background_get_xscale", 1);
}
QN_BUILTIN_HANDLER(F_BackgroundGetYScale) {
    BackgroundGet<&LayerBackground::yscale>(result, argc, args, "layer_background_get_yscale", 1);
}
QN_BUILTIN_HANDLER(F_BackgroundGetStretch) {
    BackgroundGet<&LayerBackground::stretch>(result, argc, args, "layer_background_get_stretch", 0);
}
QN_BUILTIN_HANDLER(F_BackgroundGetBlend) {
    BackgroundGet<&LayerBackground::blend>(result, argc, args, "layer_background_get_blend", 0);
}
QN_BUILTIN_HANDLER(F_BackgroundGetAlpha) {
    BackgroundGet<&LayerBackground::alpha>(result, argc, args, "layer_background_get_alpha", 0);
}
QN_BUILTIN_HANDLER(F_BackgroundGetIndex) {
    BackgroundGet<&LayerBackground::imageIndex>(result, argc, args, "layer_background_get_index", -1);
}
QN_BUILTIN_HANDLER(F_BackgroundGetSpeed) {
    BackgroundGet<&LayerBackground::imageSpeed>(result, argc, args, "layer_background_get_speed", 0);
}

// ---- sprite elements ----

QN_BUILTIN_HANDLER(F_SpriteGetId) {
    // Here the name comes from the script, where the background version takes it from the layer.
    // The rule of FirstNamed holds: only the first element of that name is looked at.
    if (Begin(result, argc, 2, "layer_sprite_get_id"))
        SetReal(result, FirstNamed(args, ReadString(args, 1), LAYER_ELEMENT_SPRITE));
}

QN_BUILTIN_HANDLER(F_SpriteExists) {
    if (Begin(result, argc, 2, "layer_sprite_exists")) SetReal(result, LayerHolds(args, LAYER_ELEMENT_SPRITE) ? 1 : 0);
}

QN_BUILTIN_HANDLER(F_SpriteCreate) {
    if (!Begin(result, argc, 4, "layer_sprite_create")) return;
    CRoom* room = Layer_GetTargetRoom();
    RoomLayer* layer = LayerArg(room, args, 0);
    if (layer == nullptr)
        return Error_Report("layer_sprite_create() - could not find specified layer in current room\n");
    // A sprite element keeps its drawing fields in the element itself, not in a separate struct as
    // a background does, so each is given its starting value here by hand.
    RoomLayerElement* e = LayerElement_New(LAYER_ELEMENT_SPRITE);
    e->spriteIndex = ReadInt32(args, 3);
    e->x = ReadFloat(args, 1);
    e->y = ReadFloat(args, 2);
    // With speedType other than 1 and an image speed of 1, LayerElements_Animate plays the element
    // at the sprite's own playback speed.
    e->imageIndex = 0, e->imageSpeed = 1, e->speedType = 0;
    e->xscale = e->yscale = 1, e->angle = 0;
    e->blend = 0xFFFFFFFF, e->alpha = 1;
    SetReal(result, AddToLayer(room, layer, e));
}

// A setter of one sprite element field from argument 1.
template <auto Field>
void SpriteSet(RValue* result, int32_t argc, RValue* args, const char* name) {
    // Works like BackgroundSetField but writes to the element directly: the id is argument 0, the
    // value argument 1, and the result stays -1 in every case.
    if (!Begin(result, argc, 2, name)) return;
    if (RoomLayerElement* e = ElementOfKind(ReadInt32(args, 0), LAYER_ELEMENT_SPRITE))
        e->*Field = FieldArg<std::remove_reference_t<decltype(e->*Field)>>(args);
}

// The image index is kept when the sprite changes. An ordinary element at index 6 that gets a
// sprite of 4 frames and then advances by 1 reaches 7, which LayerElements_Animate brings back to
// 3.
QN_BUILTIN_HANDLER(F_SpriteChange) {
    SpriteSet<&RoomLayerElement::spriteIndex>(result, argc, args, "layer_sprite_change");
}
// The index is stored as given, for a sprite whose frames come from a sequence as for an ordinary
// sprite.
QN_BUILTIN_HANDLER(F_SpriteIndex) {
    SpriteSet<&RoomLayerElement::imageIndex>(result, argc, args, "layer_sprite_index");
}
QN_BUILTIN_HANDLER(F_SpriteSpeed) {
    SpriteSet<&RoomLayerElement::imageSpeed>(result, argc, args, "layer_sprite_speed");
}
QN_BUILTIN_HANDLER(F_SpriteXScale) { SpriteSet<&RoomLayerElement::xscale>(result, argc, args, "layer_sprite_xscale"); }
QN_BUILTIN_HANDLER(F_SpriteYScale) { SpriteSet<&RoomLayerElement::yscale>(result, argc, args, "layer_sprite_yscale"); }
QN_BUILTIN_HANDLER(F_SpriteAngle) { SpriteSet<&RoomLayerElement::angle>(result, argc, args, "layer_sprite_angle"); }
QN_BUILTIN_HANDLER(F_SpriteBlend) { SpriteSet<&RoomLayerElement::blend>(result, argc, args, "layer_sprite_blend"); }
QN_BUILTIN_HANDLER(F_SpriteAlpha) { SpriteSet<&RoomLayerElement::alpha>(result, argc, args, "layer_sprite_alpha"); }
QN_BUILTIN_HANDLER(F_SpriteX) { SpriteSet<&RoomLayerElement::x>(result, argc, args, "layer_sprite_x"); }
QN_BUILTIN_HANDLER(F_SpriteY) { SpriteSet<&RoomLayerElement::y>(result, argc, args, "layer_sprite_y"); }

// A getter of one field of a sprite or tile element, or `missing` when the element is not found.
// The tile built-ins quote their name in the count message.
template <auto Field>
void ElementGet(RValue* result, int32_t argc, RValue* args, const char* name, uint32_t kind, double missing,
                bool quoted = false) {
    // The flag changes only the text of the count message; both checks set -1 and accept exactly
    // one argument.
    if (!(quoted ? BeginQuoted(result, argc, 1, name) : Begin(result, argc, 1, name))) return;
    RoomLayerElement* e = ElementOfKind(ReadInt32(args, 0), kind);
    SetReal(result, e != nullptr ? double(e->*Field) : missing);
}

// Fixes the kind to sprite, so the id of a tile gives `missing` here even though tiles use the
// same fields of RoomLayerElement.
template <auto Field>
void SpriteGet(RValue* result, int32_t argc, RValue* args, const char* name, double missing) {
    ElementGet<Field>(result, argc, args, name, LAYER_ELEMENT_SPRITE, missing);
}

QN_BUILTIN_HANDLER(F_SpriteGetSprite) {
    SpriteGet<&RoomLayerElement::spriteIndex>(result, argc, args, "layer_sprite_get_sprite", -1);
}
QN_BUILTIN_HANDLER(F_SpriteGetIndex) {
    SpriteGet<&RoomLayerElement::imageIndex>(result, argc, args, "layer_sprite_get_index", -1);
}
QN_BUILTIN_HANDLER(F_SpriteGetSpeed) {
    SpriteGet<&RoomLayerElement::imageSpeed>(result, argc, args, "layer_sprite_get_speed", 0);
}
QN_BUILTIN_HANDLER(F_SpriteGetXScale) {
    SpriteGet<&RoomLayerElement::xscale>(result, argc, args, "layer_sprite_get_xscale", 1);
}
QN_BUILTIN_HANDLER(F_SpriteGetYScale) {
    SpriteGet<&RoomLayerElement::yscale>(result, argc, args, "layer_sprite_get_yscale", 1);
}
QN_BUILTIN_HANDLER(F_SpriteGetAngle) {
    SpriteGet<&RoomLayerElement::angle>(result, argc, args, "layer_sprite_get_angle", 0);
}
QN_BUILTIN_HANDLER(F_SpriteGetBlend) {
    SpriteGet<&RoomLayerElement::blend>(result, argc, args, "layer_sprite_get_blend", 0);
}
QN_BUILTIN_HANDLER(F_SpriteGetAlpha) {
    SpriteGet<&RoomLayerElement::alpha>(result, argc, args, "layer_sprite_get_alpha", 0);
}
QN_BUILTIN_HANDLER(F_SpriteGetX) { SpriteGet<&RoomLayerElement::x>(result, argc, args, "layer_sprite_get_x", 0); }
QN_BUILTIN_HANDLER(F_SpriteGetY) { SpriteGet<&RoomLayerElement::y>(result, argc, args, "layer_sprite_get_y", 0); }

// ---- single tiles ----

QN_BUILTIN_HANDLER(F_TileCreate) {
    // The count message here has the name without quotes, and so do those of the two region
    // built-ins; the other tile setters and getters go through BeginQuoted.
    if (!Begin(result, argc, 8, "layer_tile_create")) return;
    CRoom* room = Layer_GetTargetRoom();
    RoomLayer* layer = LayerArg(room, args, 0);
    // A missing layer is only printed to the console here, where the background and sprite
    // versions call Error_Report. In all three the result stays -1.
    if (layer == nullptr) {
        DebugConsole->Printf("%s", "layer_tile_create() - could not find specified layer in current room\n");
        return;
    }
    RoomLayerElement* e = LayerElement_New(LAYER_ELEMENT_TILE);
    e->spriteIndex = ReadInt32(args, 3);
    e->x = ReadFloat(args, 1), e->y = ReadFloat(args, 2);
    // Arguments 4 to 7 are the part of the sprite to show. With 32, 0, 16, 16 the tile shows the
    // 16 by 16 area whose left edge is at 32 and top at 0, and layer_tile_get_region answers [32,
    // 0, 16, 16].
    e->sourceLeft = ReadInt32(args, 4), e->sourceTop = ReadInt32(args, 5);
    e->width = ReadInt32(args, 6), e->height = ReadInt32(args, 7);
    e->visible = true;
    e->xscale = e->yscale = 1;
    e->blend = 0xFFFFFFFF, e->alpha = 1;
    SetReal(result, AddToLayer(room, layer, e));
}

QN_BUILTIN_HANDLER(F_TileExists) {
    SetReal(result, -1);
    // Two argument counts are accepted, so neither Begin nor BeginQuoted fits, and the -1 is set
    // by hand in the line above.
    if (argc != 1 && argc != 2) return Error_Report("layer_tile_exists() - takes one or two parameters");
    // With two arguments the first is the layer and the second the id; with one argument the id
    // comes first. The count must therefore be settled before any argument is read.
    if (argc == 2) return SetReal(result, LayerHolds(args, LAYER_ELEMENT_TILE) ? 1 : 0);
    CRoom* room = Layer_GetTargetRoom();
    // With no layer given, the whole target room is searched for the id; having no target room
    // answers 0, not -1.
    SetReal(result, room != nullptr && Layer_FindElementByID(room, ReadInt32(args, 0)) != nullptr ? 1 : 0);
}

// A setter of one tile field from argument 1.
template <typename Apply>
void TileSet(RValue* result, int32_t argc, RValue* args, const char* name, Apply apply) {
    // The tile counterpart of BackgroundSet, with the quoted message. The callback gets the whole
    // element, since a tile's fields are held there.
    if (!BeginQuoted(result, argc, 2, name)) return;
    if (RoomLayerElement* e = ElementOfKind(ReadInt32(args, 0), LAYER_ELEMENT_TILE)) apply(*e, args);
}

template <auto Field>
void TileSetField(RValue* result, int32_t argc, RValue* args, const char* name) {
    TileSet(result, argc, args, name, [](RoomLayerElement& e, const RValue* a) {
        e.*Field = FieldArg<std::remove_reference_t<decltype(e.*Field)>>(a);
    });
}

QN_BUILTIN_HANDLER(F_TileChange) {
    TileSetField<&RoomLayerElement::spriteIndex>(result, argc, args, "layer_tile_change");
}
// Any value but exactly 0 shows the tile (a NaN included).
QN_BUILTIN_HANDLER(F_TileVisible) {
    TileSet(result, argc, args, "layer_tile_visible",
            [](RoomLayerElement& e, const RValue* a) { e.visible = !(ReadFloat(a, 1) == 0.0f); });
}
QN_BUILTIN_HANDLER(F_TileX) { TileSetField<&RoomLayerElement::x>(result, argc, args, "layer_tile_x"); }
QN_BUILTIN_HANDLER(F_TileY) { TileSetField<&RoomLayerElement::y>(result, argc, args, "layer_tile_y"); }
QN_BUILTIN_HANDLER(F_TileXScale) { TileSetField<&RoomLayerElement::xscale>(result, argc, args, "layer_tile_xscale"); }
QN_BUILTIN_HANDLER(F_TileYScale) { TileSetField<&RoomLayerElement::yscale>(result, argc, args, "layer_tile_yscale"); }
// The colour is read as a float, which holds any 24-bit colour exactly: 0xFFFFFF arrives
// unchanged. The step through int64_t is needed for negative numbers, as converting a negative
// float straight to unsigned is undefined; this way -1 becomes 0xFFFFFFFF.
QN_BUILTIN_HANDLER(F_TileBlend) {
    TileSet(result, argc, args, "layer_tile_blend",
            [](RoomLayerElement& e, const RValue* a) { e.blend = uint32_t(int64_t(ReadFloat(a, 1))); });
}
QN_BUILTIN_HANDLER(F_TileAlpha) { TileSetField<&RoomLayerElement::alpha>(result, argc, args, "layer_tile_alpha"); }

QN_BUILTIN_HANDLER(F_TileRegion) {
    if (!Begin(result, argc, 5, "layer_tile_region")) return;
    // The region moves as a whole: either all four numbers are stored or, when the tile is not
    // found, none. The position and scale of the tile are not touched.
    RoomLayerElement* e = ElementOfKind(ReadInt32(args, 0), LAYER_ELEMENT_TILE);
    if (e == nullptr) return;
    e->sourceLeft = ReadInt32(args, 1), e->sourceTop = ReadInt32(args, 2);
    e->width = ReadInt32(args, 3), e->height = ReadInt32(args, 4);
}

QN_BUILTIN_HANDLER(F_TileGetRegion) {
    if (!Begin(result, argc, 1, "layer_tile_get_region")) return;
    RoomLayerElement* e = ElementOfKind(ReadInt32(args, 0), LAYER_ELEMENT_TILE);
    // A tile that is not found leaves the real -1 from Begin, not an array, so a script has to
    // check the result before it indexes it.
    if (e == nullptr) return;
    const double region[4] = {double(e->sourceLeft), double(e->sourceTop), double(e->width), double(e->height)};
    // The result still holds the value that Begin put there; it is released before the array takes
    // its place.
    ReleaseResult(result);
    RValue_CreateRealArray(result, 4, region);
}

// Passes true for the quoted message and fixes the kind to tile; otherwise it is the same path as
// SpriteGet.
template <auto Field>
void TileGet(RValue* result, int32_t argc, RValue* args, const char* name, double missing) {
    ElementGet<Field>(result, argc, args, name, LAYER_ELEMENT_TILE, missing, true);
}

QN_BUILTIN_HANDLER(F_TileGetSprite) {
    TileGet<&RoomLayerElement::spriteIndex>(result, argc, args, "layer_tile_get_sprite", -1);
}
QN_BUILTIN_HANDLER(F_TileGetVisible) {
    TileGet<&RoomLayerElement::visible>(result, argc, args, "layer_tile_get_visible", 0);
}
QN_BUILTIN_HANDLER(F_TileGetX) { TileGet<&RoomLayerElement::x>(result, argc, args, "layer_tile_get_x", 0); }
QN_BUILTIN_HANDLER(F_TileGetY) { TileGet<&RoomLayerElement::y>(result, argc, args, "layer_tile_get_y", 0); }
QN_BUILTIN_HANDLER(F_TileGetXScale) {
    TileGet<&RoomLayerElement::xscale>(result, argc, args, "layer_tile_get_xscale", 1);
}
QN_BUILTIN_HANDLER(F_TileGetYScale) {
    TileGet<&RoomLayerElement::yscale>(result, argc, args, "layer_tile_get_yscale", 1);
}
QN_BUILTIN_HANDLER(F_TileGetBlend) { TileGet<&RoomLayerElement::blend>(result, argc, args, "layer_tile_get_blend", 0); }
QN_BUILTIN_HANDLER(F_TileGetAlpha) { TileGet<&RoomLayerElement::alpha>(result, argc, args, "layer_tile_get_alpha", 0); }

}  // namespace

// Moves the image index of the room's background and sprite elements on by one step per call. It
// changes the same imageIndex fields that the index built-ins set and read, so a script sees the
// new frame through the getters.
void LayerElements_Animate(CRoom* room, double gameSpeed) {
    if (room == nullptr) return;
    // An empty layer is skipped as well, since both of its counts are 0.
    for (RoomLayer* layer = room->firstLayer; layer != nullptr; layer = layer->next) {
        // A layer of instances alone, however many, has nothing to animate here.
        if (layer->instanceElementCount == layer->elementCount) continue;
        // Only backgrounds and sprites have a branch below; elements of other kinds, tiles among
        // them, pass through unchanged.
        for (RoomLayerElement* e = layer->first; e != nullptr; e = e->next) {
            if (e->kind == LAYER_ELEMENT_BACKGROUND && e->background != nullptr) {
                LayerBackground& b = *e->background;
                // With speedType 1 the image speed is added whole on each call; otherwise it is
                // divided by the game speed. A speed of 30 at a game speed of 60 adds 0.5 per
                // call. A game speed of 0 adds nothing, which avoids the division by zero.
                if (b.speedType == 1)
                    b.imageIndex += b.imageSpeed;
                else if (gameSpeed != 0)
                    b.imageIndex += b.imageSpeed / float(gameSpeed);
                const float n = FrameCount(b.spriteIndex);
                // Wraps in both directions, since a negative speed plays backwards. With 4 frames,
                // 3.5 plus 1 gives 4.5 and wraps to 0.5, while 0.25 minus 0.5 gives -0.25 and
                // wraps to 3.75. The correction is one cycle per call.
                if (b.imageIndex >= n) b.imageIndex -= n;
                else if (b.imageIndex < 0) b.imageIndex += n;
            } else if (e->kind == LAYER_ELEMENT_SPRITE) {
                const CSprite* sprite = Sprite_Get(e->spriteIndex);
                // A sprite with a sequence takes a different path: the step is worked out from the
                // sequence, the element's speed and the game speed, and the playing head is moved
                // by it. speedType is not looked at on this path.
                if (sprite != nullptr && sprite->sequence != nullptr) {
                    // The sprite's own sequence plays; its frame comes from there, not from a wrap.
                    const float step = Sequence_SpriteHeadStep(sprite->sequence, e->imageSpeed, gameSpeed);
                    // The head's position and direction live in the element and are passed by
                    // address, so two elements that show the same sprite each keep their own place
                    // in the sequence. The image index is passed by address too, for the frame to
                    // be written back.
                    Sequence_AnimateSpriteHead(sprite->sequence, &e->headPosition, &e->headDirection, step, e->id,
                                               gameSpeed, &e->imageIndex);
                    // Skips the advance and the wrap below, which would otherwise move the index a
                    // second time.
                    continue;
                }
                // Unlike a background, a sprite element multiplies its speed by the sprite's
                // playback speed: a playback speed of 15, an image speed of 2 and a game speed of
                // 60 add 0.5 per call. Without a sprite there is no playback speed, so only
                // speedType 1 still advances the index.
                if (e->speedType == 1)
                    e->imageIndex += e->imageSpeed;
                else if (sprite != nullptr && gameSpeed != 0)
                    e->imageIndex += sprite->playbackSpeed * e->imageSpeed / float(gameSpeed);
                // Written out here instead of calling FrameCount because the sprite has already
                // been looked up; a missing sprite again counts as 0 frames, and the wrap then
                // changes nothing.
                const float n = sprite != nullptr ? float(sprite->frameCount) : 0.0f;
                if (e->imageIndex >= n) e->imageIndex -= n;
                else if (e->imageIndex < 0) e->imageIndex += n;
            }
        }
    }
}

namespace {

// Each row gives the script name, the handler and an argument count, and nearly all add a
// signature and a help text. Order matters: the table is cut in two at layer_tile_create, so
// background and sprite rows must stay above that row and tile rows below it. A row put on the
// wrong side is registered with the other group.
constexpr BuiltinRow LAYER_ELEMENT_ROWS[] = {
    {"layer_background_get_id", F_BackgroundGetId, 1, "layer -> real", "the id of a layer's background (-1 when none)"},
    {"layer_background_exists", F_BackgroundExists, 2, "layer, background -> real",
     "1 when the layer has that background, else 0"},
    {"layer_background_create", F_BackgroundCreate, 2, "layer, sprite -> real",
     "adds a background of a sprite to a layer; its id"},
    {"layer_background_destroy", F_ElementDestroy, 1, "background -> none", "removes a background from its layer"},
    {"layer_background_visible", F_BackgroundVisible, 2, "background, visible -> none", "shows or hides a background"},
    {"layer_background_htiled", F_BackgroundHTiled, 2, "background, tiled -> none",
     "makes a background repeat across or not"},
    {"layer_background_vtiled", F_BackgroundVTiled, 2, "background, tiled -> none",
     "makes a background repeat down or not"},
    {"layer_background_stretch", F_BackgroundStretch, 2, "background, stretch -> none",
     "makes a background fill the room or not"},
    {"layer_background_xscale", F_BackgroundXScale, 2, "background, xscale -> none", "stretches a background across"},
    {"layer_background_yscale", F_BackgroundYScale, 2, "background, yscale -> none", "stretches a background down"},
    {"layer_background_blend", F_BackgroundBlend, 2, "background, colour -> none", "blends a background with a colour"},
    {"layer_background_alpha", F_BackgroundAlpha, 2, "background, alpha -> none", "sets how opaque a background is"},
    {"layer_background_index", F_BackgroundIndex, 2, "background, subimg -> none",
     "shows a frame of a background's sprite"},
    {"layer_background_speed", F_BackgroundSpeed, 2, "background, speed -> none",
     "sets how fast a background's sprite animates"},
    {"layer_background_sprite", F_BackgroundSprite, 2, "background, sprite -> none",
     "gives a background another sprite"},
    {"layer_background_change", F_BackgroundSprite, 2},
    {"layer_background_get_visible", F_BackgroundGetVisible, 1, "background -> real",
     "1 when a background is shown, else 0"},
    {"layer_background_get_sprite", F_BackgroundGetSprite, 1, "background -> real", "a background's sprite"},
    {"layer_background_get_htiled", F_BackgroundGetHTiled, 1, "background -> real",
     "1 when a background repeats across, else 0"},
    {"layer_background_get_vtiled", F_BackgroundGetVTiled, 1, "background -> real",
     "1 when a background repeats down, else 0"},
    {"layer_background_get_xscale", F_BackgroundGetXScale, 1, "background -> real", "a background's scale across"},
    {"layer_background_get_yscale", F_BackgroundGetYScale, 1, "background -> real", "a background's scale down"},
    {"layer_background_get_stretch", F_BackgroundGetStretch, 1, "background -> real",
     "1 when a background fills the room, else 0"},
    {"layer_background_get_blend", F_BackgroundGetBlend, 1, "background -> real",
     "the colour a background is blended with"},
    {"layer_background_get_alpha", F_BackgroundGetAlpha, 1, "background -> real", "how opaque a background is"},
    {"layer_background_get_index", F_BackgroundGetIndex, 1, "background -> real",
     "the frame of its sprite a background shows"},
    {"layer_background_get_speed", F_BackgroundGetSpeed, 1, "background -> real",
     "how fast a background's sprite animates"},

    {"layer_sprite_get_id", F_SpriteGetId, 2, "layer, name -> real",
     "the id of a layer's sprite element of that name (-1 when none)"},
    {"layer_sprite_exists", F_SpriteExists, 2, "layer, element -> real",
     "1 when the layer has that sprite element, else 0"},
    {"layer_sprite_create", F_SpriteCreate, 4, "layer, x, y, sprite -> real",
     "puts a sprite on a layer at (x, y); the element's id"},
    {"layer_sprite_destroy", F_ElementDestroy, 1, "element -> none", "removes a sprite element from its layer"},
    {"layer_sprite_change", F_SpriteChange, 2, "element, sprite -> none", "gives a sprite element another sprite"},
    {"layer_sprite_index", F_SpriteIndex, 2, "element, subimg -> none", "shows a frame of a sprite element's sprite"},
    {"layer_sprite_speed", F_SpriteSpeed, 2, "element, speed -> none", "sets how fast a sprite element animates"},
    {"layer_sprite_xscale", F_SpriteXScale, 2, "element, xscale -> none", "stretches a sprite element across"},
    {"layer_sprite_yscale", F_SpriteYScale, 2, "element, yscale -> none", "stretches a sprite element down"},
    {"layer_sprite_angle", F_SpriteAngle, 2, "element, angle -> none", "turns a sprite element"},
    {"layer_sprite_blend", F_SpriteBlend, 2, "element, colour -> none", "blends a sprite element with a colour"},
    {"layer_sprite_alpha", F_SpriteAlpha, 2, "element, alpha -> none", "sets how opaque a sprite element is"},
    {"layer_sprite_x", F_SpriteX, 2, "element, x -> none", "moves a sprite element across"},
    {"layer_sprite_y", F_SpriteY, 2, "element, y -> none", "moves a sprite element down"},
    {"layer_sprite_get_sprite", F_SpriteGetSprite, 1, "element -> real", "a sprite element's sprite"},
    {"layer_sprite_get_index", F_SpriteGetIndex, 1, "element -> real", "the frame a sprite element shows"},
    {"layer_sprite_get_speed", F_SpriteGetSpeed, 1, "element -> real", "how fast a sprite element animates"},
    {"layer_sprite_get_xscale", F_SpriteGetXScale, 1, "element -> real", "a sprite element's scale across"},
    {"layer_sprite_get_yscale", F_SpriteGetYScale, 1, "element -> real", "a sprite element's scale down"},
    {"layer_sprite_get_angle", F_SpriteGetAngle, 1, "element -> real", "a sprite element's angle"},
    {"layer_sprite_get_blend", F_SpriteGetBlend, 1, "element -> real", "the colour a sprite element is blended with"},
    {"layer_sprite_get_alpha", F_SpriteGetAlpha, 1, "element -> real", "how opaque a sprite element is"},
    {"layer_sprite_get_x", F_SpriteGetX, 1, "element -> real", "a sprite element's x"},
    {"layer_sprite_get_y", F_SpriteGetY, 1, "element -> real", "a sprite element's y"},

    {"layer_tile_create", F_TileCreate, 8, "layer, x, y, sprite, left, top, width, height -> real",
     "puts a part of a sprite on a layer as a tile; its id"},
    {"layer_tile_destroy", F_ElementDestroy, 1, "tile -> none", "removes a tile from its layer"},
    {"layer_tile_exists", F_TileExists, 2, "layer, tile -> real", "1 when the room has that tile, else 0"},
    {"layer_tile_change", F_TileChange, 2, "tile, sprite -> none", "gives a tile another sprite"},
    {"layer_tile_visible", F_TileVisible, 2, "tile, visible -> none", "shows or hides a tile"},
    {"layer_tile_x", F_TileX, 2, "tile, x -> none", "moves a tile across"},
    {"layer_tile_y", F_TileY, 2, "tile, y -> none", "moves a tile down"},
    {"layer_tile_xscale", F_TileXScale, 2, "tile, xscale -> none", "stretches a tile across"},
    {"layer_tile_yscale", F_TileYScale, 2, "tile, yscale -> none", "stretches a tile down"},
    {"layer_tile_blend", F_TileBlend, 2, "tile, colour -> none", "blends a tile with a colour"},
    {"layer_tile_alpha", F_TileAlpha, 2, "tile, alpha -> none", "sets how opaque a tile is"},
    {"layer_tile_region", F_TileRegion, 5, "tile, left, top, width, height -> none",
     "sets the part of its sprite a tile shows"},
    {"layer_tile_get_sprite", F_TileGetSprite, 1, "tile -> real", "a tile's sprite"},
    {"layer_tile_get_visible", F_TileGetVisible, 1, "tile -> real", "1 when a tile is shown, else 0"},
    {"layer_tile_get_x", F_TileGetX, 1, "tile -> real", "a tile's x"},
    {"layer_tile_get_y", F_TileGetY, 1, "tile -> real", "a tile's y"},
    {"layer_tile_get_xscale", F_TileGetXScale, 1, "tile -> real", "a tile's scale across"},
    {"layer_tile_get_yscale", F_TileGetYScale, 1, "tile -> real", "a tile's scale down"},
    {"layer_tile_get_blend", F_TileGetBlend, 1, "tile -> real", "the colour a tile is blended with"},
    {"layer_tile_get_alpha", F_TileGetAlpha, 1, "tile -> real", "how opaque a tile is"},
    {"layer_tile_get_region", F_TileGetRegion, 1, "tile -> array",
     "the part of its sprite a tile shows: [left, top, width, height]"},
};

}  // namespace

namespace {
// The tile-element rows follow the background and sprite rows; other rows register between them.
constexpr size_t FirstTileRow() {
    // Finds the cut by name, so rows can be added to either group without a number to keep up to
    // date. The string_view makes this a comparison of text; comparing the bare pointers would
    // not. With 27 background rows and 24 sprite rows ahead of it, the tile row is found at index
    // 51.
    for (size_t i = 0; i < std::size(LAYER_ELEMENT_ROWS); ++i)
        if (std::string_view(LAYER_ELEMENT_ROWS[i].name) == "layer_tile_create") return i;
    // If no row had that name, the first group would take the whole table and the tile group would
    // be empty.
    return std::size(LAYER_ELEMENT_ROWS);
}
}  // namespace

// Registers the rows before the cut, 0 to 50. It is separate from LayerElements_RegisterTiles so
// that the caller can register other rows between the two groups.
void LayerElements_RegisterBackgroundsAndSprites() {
    RegisterBuiltins(std::span(LAYER_ELEMENT_ROWS).first(FirstTileRow()));
}
// Starts at the same index where the first group ends, so the two calls together register each row
// of the table once.
void LayerElements_RegisterTiles() { RegisterBuiltins(std::span(LAYER_ELEMENT_ROWS).subspan(FirstTileRow())); }
