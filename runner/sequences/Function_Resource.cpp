/*
 * Built-ins that name and call scripts, read and change objects, and turn an asset name into an
 * index and kind or back. A typical handler reads its arguments by position, asks the table that
 * owns the resource and writes its answer into result; the BuiltinRow tables bind handlers to
 * names, and the registrars at the end hand them over. Calls by number go through CallNumber,
 * which splits one number range between built-ins and scripts. Changing a parent or deleting an
 * object alters the object table first and rebuilds the object lists afterwards. The asset lookups
 * reach backgrounds and rooms through hooks that may be unset.
 */
#include "runner/sequences/Function_Resource.h"

#include <cstring>
#include <vector>

#include "runner/audio/Audio_Main.h"
#include "runner/graphics/shaders/Shader_Table.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/objects/Object_Lists.h"
#include "runner/instances/objects/Object_Names.h"
#include "runner/instances/motion/Path_Main.h"
#include "runner/instances/step/Script_Perform.h"
#include "runner/instances/timelines/TimeLine_Main.h"
#include "runner/instances/timelines/TimeLine_Names.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/script_objects/JS_Object.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/values/Array.h"
#include "runner/sequences/AnimCurve.h"
#include "runner/sequences/Resource_Lookup.h"
#include "runner/sequences/Sequence_Manager.h"
#include "runner/sprites/Font_Main.h"
#include "runner/sprites/Sprite_Main.h"
#include "runner/gamedata/GameData_Header.h"

namespace {

using namespace qn::builtin;

constexpr int32_t LAST_BUILTIN_NUMBER = 99999;

// True for a number that has a row in the function table. The range alone is not enough: with 3000
// rows, 2999 passes and 3000 does not. It has to hold before BuiltinOf is used, which makes no
// test of its own.
bool NamesBuiltin(int32_t number) { return number >= 0 && number <= LAST_BUILTIN_NUMBER && number < Function_Count(); }

BuiltinHandler BuiltinOf(int32_t number) {
    BuiltinHandler handler = nullptr;
    Function_GetRow(number, nullptr, &handler, nullptr);
    return handler;
}

// ---- scripts ----

QN_BUILTIN_HANDLER(F_ScriptExists) { SetTruth(result, Script_Exists(ReadInt32(args, 0))); }

// A method is named by its own field, a number from FUNCTION_ID_SCRIPT_BASE up by the script
// table, and a smaller one by the function table. With 3000 rows there, 2999 gives a built-in's
// name, 3000 gives <unknown> if it lies below the script base, and -1 gives <undefined>.
QN_BUILTIN_HANDLER(F_ScriptGetName) {
    if (JS_IsCallable(&args[0])) {
        auto* method = static_cast<CScriptRef*>(args[0].pObj);
        // A method without a name takes that of the script its compiled function belongs to. The
        // name is kept in m_name, so later calls skip the search; a script with a null or empty
        // name leaves m_name null, and the search runs again next time.
        if (method->m_name == nullptr && method->m_compiledFunction != nullptr)
            if (const CScript* script = Script_FindByFunction(method->m_compiledFunction))
                if (script->name != nullptr && *script->name != 0) method->m_name = Script_GetName(Script_Position(script));
        if (method->m_name != nullptr) SetString(result, method->m_name);
        return;
    }
    const int32_t number = ReadInt32(args, 0);
    if (number < 0) return SetString(result, "<undefined>");
    if (number >= FUNCTION_ID_SCRIPT_BASE) return SetString(result, Script_GetName(number));
    if (number < Function_Count()) {
        const char* name = nullptr;
        Function_GetRow(number, &name, nullptr, nullptr);
        return SetString(result, name);
    }
    SetString(result, "<unknown>");
}

// Calls the callable number with argc values; the script path moves its result into result.
void CallNumber(int32_t number, RValue* result, ZKObjectBase* self, ZKObjectBase* other, int32_t argc, RValue* values) {
    // A built-in writes into the caller's result slot itself, unlike the script path below, which
    // works on a local value.
    if (NamesBuiltin(number)) {
        BuiltinOf(number)(result, self, other, argc, values);
        return;
    }
    // A script with neither compiled code nor bytecode cannot run: said, as for a missing one.
    if (!Script_HasCode(number - FUNCTION_ID_SCRIPT_BASE)) {
        Error_Report("Trying to execute non-existing script.");
        return;
    }
    // A script that failed has said so, and left what it made.
    RValue made = RValue_MakeUndefined();
    // Scripts are addressed by position, so the base is taken off: base plus 7 runs script 7. The
    // old content of result stays intact until the script has returned, and is released before the
    // assignment overwrites it, or the reference it held would be lost.
    Script_Perform(number - FUNCTION_ID_SCRIPT_BASE, self, other, argc, &made, values);
    ReleaseResult(result);
    *result = made;  // the reference moves over with the value
}

// The arguments after the callable are passed on in place, without copies: script_execute(f, 10,
// 20) arrives with argc 3, and f is called with argc 2 and a pointer to the 10.
QN_BUILTIN_HANDLER(F_ScriptExecute) {
    if (argc < 1) return Error_Report("Trying to execute non-existing script.");
    CallNumber(ReadInt32(args, 0), result, self, other, argc - 1, argc > 1 ? args + 1 : nullptr);
}

// Spreads an array over the callee's arguments. elements and available describe the window still
// to be passed, and first offset, then count, narrow it: of 5 values, offset 1 leaves 4, and count
// 3 then passes elements 1 to 3.
QN_BUILTIN_HANDLER(F_ScriptExecuteExt) {
    const RValue* elements = nullptr;
    int32_t available = 0;
    const bool isArray = argc >= 2 && RValue_Kind(&args[1]) == VALUE_ARRAY && args[1].pArray != nullptr;
    if (isArray) {
        available = args[1].pArray->length;
        elements = args[1].pArray->elements;
        // An array without storage counts as empty, whatever its length says, so the copy loop
        // never reads through null.
        if (elements == nullptr) available = 0;
    }
    if (argc >= 3) {
        const int32_t offset = ReadInt32(args, 2);
        // An offset equal to the length is accepted and passes no arguments: for 5 values, 5 is
        // allowed and 6 is reported.
        if (offset < 0 || offset > available)
            return Error_Report("array base offset %d is out of range 0..%d", offset, available);
        elements = elements != nullptr ? elements + offset : nullptr;
        available -= offset;
    }
    if (argc >= 4) {
        const int32_t count = ReadInt32(args, 3);
        // A count can only shorten the window: with 4 values left, 10 still gives 4, and -1 gives
        // 0, a call without arguments. The lower bound also keeps a negative number out of the
        // vector's size.
        available = count < 0 ? 0 : (count < available ? count : available);
    }
    if (!isArray) return Error_Report("script_execute_ext : argument 2 is not an array");
    // An array was found in args[1], so argc is at least 2 here and args[0] can be read.
    const int32_t number = ReadInt32(args, 0);
    // Copies holding their own references: the callee may change or release what it is given
    // without touching the caller's array.
    std::vector<RValue> copies(size_t(available), RValue_MakeUndefined());
    for (int32_t i = 0; i < available; ++i) RValue_InitCopy(&copies[size_t(i)], &elements[i]);
    // The copies have to live until the call returns, since it reads them through a raw pointer;
    // the loop after it releases the references they hold.
    CallNumber(number, result, self, other, available, copies.data());
    for (RValue& v : copies) RValue_Free(&v);
}

// Rows with -1 accept a varying number of arguments, and their handlers look at argc themselves.
// The handlers in Guarded rows read args without looking at argc, so the number in the brackets
// has to cover the highest position they read.
constexpr BuiltinRow SCRIPT_ROWS[] = {
    Guarded<1, F_ScriptExists>("script_exists", "script -> real", "1 when a script has that index, else 0"),
    Guarded<1, F_ScriptGetName>("script_get_name", "script -> string", "the name of a script, method or built-in"),
    {"script_execute", F_ScriptExecute, -1, "script, argument... -> any",
     "calls a script or method with the arguments; what it answers"},
    {"script_execute_ext", F_ScriptExecuteExt, -1, "script, arguments, [offset], [count] -> any",
     "calls a script or method with an array's values as its arguments"},
};

// ---- objects ----

QN_BUILTIN_HANDLER(F_ObjectExists) { SetTruth(result, Object_Exists(ReadInt32(args, 0))); }

QN_BUILTIN_HANDLER(F_ObjectGetName) {
    const int32_t index = ReadInt32(args, 0);
    SetString(result, Object_Exists(index) ? Object_GetName(index) : "<undefined>");
}

// The field is a template argument, so one body serves the sprite, mask and parent queries. A
// missing object answers -1, the same as a field holding -1; object_exists tells the two apart.
template <int32_t CObject::*Field>
QN_BUILTIN_HANDLER(F_ObjectGetIndex) {
    const CObject* object = Object_FindByIndex(ReadInt32(args, 0));
    SetReal(result, object != nullptr ? object->*Field : -1);
}

template <uint32_t Flag>
QN_BUILTIN_HANDLER(F_ObjectGetFlag) {
    const CObject* object = Object_FindByIndex(ReadInt32(args, 0));
    SetTruth(result, object != nullptr && (object->flags & Flag) != 0);
}

QN_BUILTIN_HANDLER(F_ObjectGetPhysics) {
    const CObject* object = Object_FindByIndex(ReadInt32(args, 0));
    SetTruth(result, object != nullptr && object->physics.usesPhysics);
}

// Climbs from the object's parent, not from the object itself. With the chain 7, 4, 2, -1, asking
// 7 about 2 visits 4, then 2, and answers 1; asking 7 about 9 runs out at -1 and leaves the 0
// written before the walk.
QN_BUILTIN_HANDLER(F_ObjectIsAncestor) {
    const CObject* object = Object_FindByIndex(ReadInt32(args, 0));
    SetReal(result, 0);
    if (object == nullptr) return;
    const int32_t candidate = ReadInt32(args, 1);
    // Bounded by the object count: a parent cycle written into a data file cannot loop forever.
    int32_t steps = Object_Count();
    for (int32_t at = object->parentIndex; at >= 0 && steps-- > 0;) {
        if (at == candidate) return SetReal(result, 1);
        const CObject* ancestor = Object_FindByIndex(at);
        if (ancestor == nullptr) return;
        at = ancestor->parentIndex;
    }
}

// Setters read their second argument only for an object that exists.
template <int32_t CObject::*Field>
QN_BUILTIN_HANDLER(F_ObjectSetIndex) {
    if (CObject* object = Object_FindByIndex(ReadInt32(args, 0))) object->*Field = ReadInt32(args, 1);
}

// Changes the one bit named by Flag and leaves the object's other flags as they are.
template <uint32_t Flag>
QN_BUILTIN_HANDLER(F_ObjectSetFlag) {
    CObject* object = Object_FindByIndex(ReadInt32(args, 0));
    if (object == nullptr) return;
    if (ReadBool(args, 1))
        object->flags |= Flag;
    else
        object->flags &= ~Flag;
}

QN_BUILTIN_HANDLER(F_ObjectAdd) { SetReal(result, Object_Add()); }

// Refreshes the inherited events of the object and, nearest first, of its descendants, whose
// tables copied theirs through it.
void ReinheritEvents(CObject* object, int32_t depth) {
    object->RemoveInheritedEvents();
    object->InheritEvents();
    // Without a loop in the child links no branch is deeper than the number of objects, so the
    // depth limit cuts off only a looping one.
    if (object->children == nullptr || depth > Object_Count()) return;
    for (auto& child : *object->children) ReinheritEvents(child.v, depth + 1);
}

// Refuses a parent that does not exist or that descends from the object: if 5 is below 2, making 5
// the parent of 2 would close a loop. A negative parent skips both tests, which is how an object
// loses its parent. Naming the object itself does nothing and reports nothing.
QN_BUILTIN_HANDLER(F_ObjectSetParent) {
    const int32_t index = ReadInt32(args, 0);
    const int32_t parent = ReadInt32(args, 1);
    CObject* object = Object_FindByIndex(index);
    if (object == nullptr || index == parent) return;
    if (parent >= 0 && !Object_Exists(parent)) {
        Error_Report("Setting a non-existing parent.");
    } else if (parent >= 0 && Object_FindByIndex(parent)->IsDescendantOf(index)) {
        Error_Report("Creating a cycle in the parent relation.");
    } else {
        // The new link has to be in place before events are inherited through it, and the lists
        // come last so that they are built from tables already brought up to date.
        Object_SetParent(object, parent);
        ReinheritEvents(object, 0);
        ObjectLists_Build();
    }
}

QN_BUILTIN_HANDLER(F_ObjectDelete) {
    const int32_t index = ReadInt32(args, 0);
    if (!Object_Exists(index)) {
        Error_Report("Trying to delete non-existing object.");
        return SetReal(result, 0);
    }
    Object_Delete(index);
    ObjectLists_Build();
    SetReal(result, 1);
}

QN_BUILTIN_HANDLER(F_ObjectEventClear) {
    const CObject* object = Object_FindByIndex(ReadInt32(args, 0));
    if (object == nullptr) return;
    // Clearing leaves the event in place: only the per-event lists are built again.
    if (object->GetOwnEvent(ReadInt32(args, 1), ReadInt32(args, 2)) != nullptr) ObjectLists_Build();
}

QN_BUILTIN_HANDLER(F_ObjectEventAdd) { DebugConsole->Printf("%s", "object_event_add :: deprecated function\n"); }

constexpr BuiltinRow OBJECT_ROWS[] = {
    Guarded<1, F_ObjectExists>("object_exists", "object -> real", "1 when an object has that index, else 0"),
    Guarded<1, F_ObjectGetName>("object_get_name", "object -> string", "an object's name"),
    Guarded<1, F_ObjectGetIndex<&CObject::spriteIndex>>("object_get_sprite", "object -> real",
        "an object's sprite (-1 when none)"),
    Guarded<1, F_ObjectGetFlag<OBJECT_SOLID>>("object_get_solid", "object -> real",
        "1 when an object is solid, else 0"),
    Guarded<1, F_ObjectGetFlag<OBJECT_VISIBLE>>("object_get_visible", "object -> real",
        "1 when an object is visible, else 0"),
    Guarded<1, F_ObjectGetFlag<OBJECT_PERSISTENT>>("object_get_persistent", "object -> real",
        "1 when an object's instances outlive their room, else 0"),
    Guarded<1, F_ObjectGetIndex<&CObject::maskIndex>>("object_get_mask", "object -> real",
        "the sprite an object collides with (-1: its own)"),
    Guarded<1, F_ObjectGetIndex<&CObject::parentIndex>>("object_get_parent", "object -> real",
        "an object's parent (-1 when none)"),
    Guarded<1, F_ObjectGetPhysics>("object_get_physics", "object -> real", "1 when an object uses physics, else 0"),
    Guarded<2, F_ObjectIsAncestor>("object_is_ancestor", "object, parent -> real",
        "1 when the parent is the object's parent or an ancestor of it, else 0"),
    Guarded<2, F_ObjectSetIndex<&CObject::spriteIndex>>("object_set_sprite", "object, sprite -> none",
        "gives an object a sprite, for instances made later"),
    Guarded<2, F_ObjectSetFlag<OBJECT_SOLID>>("object_set_solid", "object, solid -> none",
        "makes an object solid or not"),
    Guarded<2, F_ObjectSetFlag<OBJECT_VISIBLE>>("object_set_visible", "object, visible -> none",
        "makes an object visible or not"),
    Guarded<2, F_ObjectSetFlag<OBJECT_PERSISTENT>>("object_set_persistent", "object, persistent -> none",
        "makes an object's instances outlive their room or not"),
    Guarded<2, F_ObjectSetIndex<&CObject::maskIndex>>("object_set_mask", "object, sprite -> none",
        "gives an object a sprite to collide with"),
    Guarded<2, F_ObjectSetParent>("object_set_parent", "object, parent -> none", "gives an object a parent (-1: none)"),
    {"object_add", F_ObjectAdd, 0, "-> real", "a new empty object's index"},
    Guarded<1, F_ObjectDelete>("object_delete", "object -> real", "deletes an object; 1 when it did"),
    Guarded<3, F_ObjectEventClear>("object_event_clear", "object, kind, sub_kind -> none",
        "takes an event away from an object"),
    {"object_event_add", F_ObjectEventAdd, 4, "object, kind, sub_kind, code -> none",
     "does nothing but say it is of an older version"},
};

// ---- asset lookup ----

QN_BUILTIN_HANDLER(F_AssetGetIndex) {
    int32_t kind = ASSET_UNKNOWN;
    SetReal(result, Asset_FindByName(ReadString(args, 0), &kind));
}

// Only the kind is wanted here. Asset_FindByName writes it on a hit alone, so the starting
// ASSET_UNKNOWN is the answer for a name that no table has.
QN_BUILTIN_HANDLER(F_AssetGetType) {
    int32_t kind = ASSET_UNKNOWN;
    Asset_FindByName(ReadString(args, 0), &kind);
    SetReal(result, kind);
}

constexpr BuiltinRow ASSET_ROWS[] = {
    Guarded<1, F_AssetGetIndex>("asset_get_index", "name -> real",
        "the index of the asset of that name (-1 when none)"),
    Guarded<1, F_AssetGetType>("asset_get_type", "name -> real",
        "the kind of the asset of that name (asset_sprite and kin; -1 when none)"),
};

// Lets a lookup in Asset_FindByName hand back index and kind in one return. On a hit kind is
// written without a null test, so callers have to pass a real address.
int32_t Found(int32_t index, int32_t kindIfFound, int32_t* kind) {
    if (index >= 0) *kind = kindIfFound;
    return index;
}

}  // namespace

// One set of hooks shared by the whole program and made on first use, so it is ready even for
// start-up code that runs early. Hooks are set through the returned reference, and the lookups
// below read them afresh on each call.
AssetTableHooks& Asset_TableHooks() {
    static AssetTableHooks hooks;
    return hooks;
}

// Asks one table after another and stops at the first hit, so the order settles name clashes: if
// an object and a sprite are both called door, the object wins. A null or unknown name gives -1
// and leaves kind untouched.
int32_t Asset_FindByName(const char* name, int32_t* kind) {
    if (name == nullptr) return -1;
    const AssetTableHooks& hooks = Asset_TableHooks();
    // Backgrounds and tilesets share one lookup; the header only decides which kind a hit is
    // reported as.
    const int32_t backgroundKind = Game_Header().version2 ? ASSET_TILESET : ASSET_BACKGROUND;
    int32_t i;
    if ((i = Object_FindByName(name)) >= 0) return Found(i, ASSET_OBJECT, kind);
    if ((i = Sprite_FindByName(name)) >= 0) return Found(i, ASSET_SPRITE, kind);
    if ((i = Audio_Find(name)) >= 0) return Found(i, ASSET_SOUND, kind);
    // An unset hook means the family is skipped, without an error; rooms below work the same way.
    if (hooks.backgroundFind != nullptr && (i = hooks.backgroundFind(name)) >= 0) return Found(i, backgroundKind, kind);
    if ((i = Path_FindByName(name)) >= 0) return Found(i, ASSET_PATH, kind);
    if ((i = Font_FindByName(name)) >= 0) return Found(i, ASSET_FONT, kind);
    if ((i = TimeLine_FindByName(name)) >= 0) return Found(i, ASSET_TIMELINE, kind);
    if ((i = Script_FindByScriptName(name)) >= 0) return Found(i, ASSET_SCRIPT, kind);
    if (hooks.roomFind != nullptr && (i = hooks.roomFind(name)) >= 0) return Found(i, ASSET_ROOM, kind);
    if ((i = Shader_FindByName(name)) >= 0) return Found(i, ASSET_SHADER, kind);
    if ((i = SequenceManager_FindIndexByName(name)) >= 0) return Found(i, ASSET_SEQUENCE, kind);
    if ((i = AnimCurveManager_FindByName(name)) >= 0) return Found(i, ASSET_ANIMCURVE, kind);
    return -1;
}

// The way back from index and kind to a name, with null for an unknown kind or an unset hook.
// Where a family has an existence test, it comes before the name is asked for; the hooks,
// sequences and curves get the index as it is.
const char* Asset_GetName(int32_t index, int32_t kind) {
    const AssetTableHooks& hooks = Asset_TableHooks();
    switch (kind) {
        case ASSET_OBJECT: return Object_Exists(index) ? Object_GetName(index) : nullptr;
        case ASSET_SPRITE: return Sprite_Exists(index) ? Sprite_GetName(index) : nullptr;
        case ASSET_SOUND: return Audio_Exists(index) ? Audio_GetName(index) : nullptr;
        case ASSET_ROOM: return hooks.roomName != nullptr ? hooks.roomName(index) : nullptr;
        // Both kinds lead to the same hook, so whichever of the two Asset_FindByName reported can
        // be passed back here.
        case ASSET_BACKGROUND:
        case ASSET_TILESET: return hooks.backgroundName != nullptr ? hooks.backgroundName(index) : nullptr;
        case ASSET_PATH: return Path_Exists(index) ? Path_GetName(index) : nullptr;
        case ASSET_SCRIPT: return Script_Exists(index) ? Script_GetName(index) : nullptr;
        case ASSET_FONT: return Font_Exists(index) ? Font_GetName(index) : nullptr;
        case ASSET_TIMELINE: return TimeLine_Exists(index) ? TimeLine_GetName(index) : nullptr;
        case ASSET_SHADER: return Shader_Exists(index) ? Shader_GetName(index) : nullptr;
        case ASSET_SEQUENCE: return SequenceManager_GetName(index);
        case ASSET_ANIMCURVE: return AnimCurveManager_GetName(index);
        default: return nullptr;
    }
}

void ResourceScripts_RegisterBuiltins() { RegisterBuiltins(SCRIPT_ROWS); }
void ResourceObjects_RegisterBuiltins() { RegisterBuiltins(OBJECT_ROWS); }
void ResourceAssets_RegisterBuiltins() { RegisterBuiltins(ASSET_ROWS); }
