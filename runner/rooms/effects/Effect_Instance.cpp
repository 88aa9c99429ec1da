/*
 * Gives room layers their effects and keeps them running from frame to frame. A layer holds an
 * effect instance, and the instance holds a host object whose members are the effect's parameters:
 * a filter host with a shader, or a struct built by a script constructor. One shared manager state
 * keeps the frame count, the clock, the constructor self and a pool of temporary surfaces that
 * filter drawing borrows. Prepare attaches effects to the layers of the loaded rooms, Step then
 * advances them and trims the pool, and Clear undoes both, after which Prepare can run again.
 */
#include "runner/rooms/effects/Effect_Instance.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runner/graphics/shaders/Shader_Table.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/objects/Object_Load.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/instances/step/Script_Perform.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/effects/LayerEffect.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/runtime/objects/Object_Slots.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/script_objects/Struct.h"
#include "runner/runtime/support/Timing.h"
#include "runner/runtime/values/Array.h"
#include "runner/sprites/Sprite_Main.h"

namespace {

constexpr uint32_t EFFECT_MEMBER_FLAGS = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;

// One pooled surface. The defaults describe an entry that has just been handed out, and
// releaseFrame is read only once inUse is false.
struct FxTempSurfaceEntry {
    int32_t width, height, surface;
    int32_t releaseFrame = -1;
    bool inUse = true;
};

struct EffectsManagerState {
    // Goes up by one at the end of each EffectsManager_Step. Instances compare it with
    // lastStepFrame, and the pool measures from it how long a surface has lain unused.
    int32_t frame = 0;
    // Set when Prepare has gone through the rooms and reset by Clear, so that a second Prepare in
    // between attaches nothing twice.
    bool prepared = false;
    std::vector<FxTempSurfaceEntry> pool;
    EffectClock clock = nullptr;
    // The "self" of every effect constructor: an instance of the internal object, kept alive by
    // the object container from the first effect constructor until Clear.
    CInstance* constructorSelf = nullptr;
};

EffectsManagerState& FxManager() {
    static EffectsManagerState state;
    return state;
}

// Microseconds, from the clock that was set or else from the timer. The filter drawing divides the
// elapsed time by 1000000 to get seconds.
int64_t FxNow() { return FxManager().clock != nullptr ? FxManager().clock() : Timing_GetMicroseconds(); }

RValue FxArrayValue(int32_t count) {
    RValue v = RValue_MakeUndefined();
    RefDynamicArrayOfRValue* array = Array_Create();
    if (!Array_Grow(array, count)) count = 0;
    v.pArray = array;
    v.kind = VALUE_ARRAY;
    return v;
}

// The script value of one stored value: float a real, int an int32, bool an int32 0 or 1, a
// sampler the index of the sprite so named (-1 when none).
RValue FxParamValue(int32_t type, double number, const char* text) {
    switch (type) {
        case EFFECT_PARAM_FLOAT: return RValue_MakeReal(number);
        // The conversion drops the fraction: 2.9 is stored as 2.
        case EFFECT_PARAM_INT: return RValue_MakeInt32(int32_t(number));
        case EFFECT_PARAM_BOOL: return RValue_MakeInt32(number != 0 ? 1 : 0);
        case EFFECT_PARAM_SAMPLER: return RValue_MakeInt32(text != nullptr ? Sprite_FindByName(text) : -1);
        default: return RValue_MakeUndefined();
    }
}

// Stores n values into the host member: one value when n is below 2, else a new array.
template <typename At>
void FxStoreParamValues(ZKObjectBase* host, const char* name, int32_t type, int32_t n, At at) {
    // A count of 1 stores a plain value, not an array of one. A count of 0 stores the type's empty
    // value: 0 for a float, int or bool, and -1 for a sampler, because its text is null.
    if (n < 2) {
        RValue v = n == 1 ? at(0) : FxParamValue(type, 0, nullptr);
        host->AddValue(name, &v, EFFECT_MEMBER_FLAGS);
        return;
    }
    // Held until the host has it, since nothing else refers to the new array while it is filled.
    // The loop runs to the array's real length rather than to n, so an array that could not grow
    // is not written past its end.
    HeldValue held(FxArrayValue(n));
    RefDynamicArrayOfRValue* array = held.value.pArray;
    for (int32_t i = 0; i < array->Length(); ++i) *array->ElementAt(i) = at(i);
    host->AddValue(name, &held.value, EFFECT_MEMBER_FLAGS);
}

// The host member of that name when it holds a script function, else null.
const RValue* FxHookMember(ZKObjectBase* host, const char* name) {
    // The pointer returned is the host's own slot, so it must be copied before any script runs. A
    // member of the right name that holds something other than a method, such as a number, counts
    // as no hook.
    if (host == nullptr || !host->HasVariable(name)) return nullptr;
    const RValue* member = host->FindVarByName(name);
    if (RValue_Kind(member) != VALUE_OBJECT || member->pObj == nullptr || !member->pObj->IsMethod()) return nullptr;
    return member;
}

// Whether the constructor self is still the one the object container keeps: one released with
// every other object (a new data file, the collector's shutdown) is forgotten, never touched.
bool FxConstructorSelfKept() {
    const GCObjectContainer* container = ObjectContainer_Get();
    CInstance* self = FxManager().constructorSelf;
    return self != nullptr && container != nullptr && container->m_objects.Contains(self);
}

// Ends the manager's hold on the constructor self. The check has to come before the pointer is
// cleared, because it reads that same pointer. With the collector on, removing the root is enough;
// with it off the instance is freed here.
void FxDropConstructorSelf() {
    EffectsManagerState& m = FxManager();
    CInstance* self = m.constructorSelf;
    const bool kept = FxConstructorSelfKept();
    m.constructorSelf = nullptr;
    if (!kept) return;
    GCRoots_Remove(self);
    if (!GC_IsOn()) self->FreeNow(false);
}

CInstance* FxConstructorSelf() {
    EffectsManagerState& m = FxManager();
    // A pointer the container no longer knows is simply overwritten: its object is already gone
    // and must not be freed again.
    if (!FxConstructorSelfKept()) {
        m.constructorSelf = new CInstance(0, 0, 0, Object_InternalIndex(), false);
        ObjectContainer_Add(m.constructorSelf);
    }
    return m.constructorSelf;
}

// The "@@Dispose@@" of a script effect's struct: its own "cleanup", when it has one, runs as the
// struct is collected.
QN_BUILTIN_HANDLER(FxDisposeScriptEffect) { EffectHost_CallHook(self, "cleanup", 0, nullptr); }

// A new struct made by the effect's constructor script, or null when the script is missing or
// the constructor made nothing.
ZKObjectBase* FxMakeScriptHost(const EffectInfo* info) {
    // The script's index goes to the struct builder as the first argument, and the builder runs
    // that constructor. The host comes back as a bare pointer with no root of its own, so the
    // caller must root it before allocating again, as EffectsManager_CreateInstance does.
    const int32_t script = Script_FindByScriptName(info->target.c_str());
    if (script < 0) return nullptr;
    CInstance* self = FxConstructorSelf();
    RValue args[1] = {RValue_MakeInt32(script)};
    RValue made = RValue_MakeUndefined();
    Struct_NewQNLObject(&made, self, nullptr, 1, args);
    if (RValue_Kind(&made) != VALUE_OBJECT || made.pObj == nullptr) {
        RValue_Free(&made);
        return nullptr;
    }
    ZKObjectBase* host = made.pObj;
    // Creating the native function allocates, so the new struct is rooted until it carries its
    // dispose member.
    GCTempRootScope keep(host);
    host->AddObject("@@Dispose@@", Function_CreateNative(FxDisposeScriptEffect, 0, false), EFFECT_MEMBER_FLAGS);
    RValue_Free(&made);
    return host;
}

}  // namespace

// The return value tells whether a hook was there to call, not what it answered; the hook's own
// result is released. A null host is allowed and gives false.
bool EffectHost_CallHook(ZKObjectBase* host, const char* name, int32_t argc, RValue* args) {
    const RValue* member = FxHookMember(host, name);
    if (member == nullptr) return false;
    // A copy: the hook may replace its own member while it runs.
    HeldValue callee(RValue_MakeUndefined());
    RValue_Assign(&callee.value, member);
    // The hook may take the effect off its layer, which can be the last thing that keeps the host
    // alive.
    GCTempRootScope keep(host);
    RValue result = RValue_MakeUndefined();
    RValue_CallMethod(host, host, &result, &callee.value, argc, args);
    RValue_Free(&result);
    return true;
}

// A filter host gives null here, so callers that go on to run script hooks pass filters by.
ZKObjectBase* EffectInstance_GetScriptHost(const RValue* value) {
    EffectInstance* instance = RValue_GetEffectInstance(value);
    ZKObjectBase* host = instance != nullptr ? instance->Host() : nullptr;
    return host != nullptr && host->ObjectKind() != OBJECT_KIND_FILTER_HOST ? host : nullptr;
}

// Runs the named hook on the room's effect layers, in list order; a null room means the current
// one. Filters have no script hooks and react only to "room_end". With visibleOnly a hidden layer
// is skipped before that test, so its filter is not told either.
void Effect_CallRoomHook(const char* name, CRoom* room, bool visibleOnly) {
    if (room == nullptr) room = Room_Current();
    if (room == nullptr || name == nullptr) return;
    const bool roomEnd = std::strcmp(name, "room_end") == 0;
    // A copy: a hook may change the list.
    const std::vector<int32_t> ids = room->effectLayers;
    for (int32_t id : ids) {
        // Looked up again for each id, because an earlier hook may have removed the layer; it is
        // then null and passed over.
        RoomLayer* layer = Layer_FindByID(room, id);
        if (layer == nullptr || (visibleOnly && !layer->visible)) continue;
        if (FilterHost* filter = EffectInstance_GetFilterHost(&layer->effect)) {
            if (roomEnd) filter->RoomEnd();
            continue;
        }
        EffectHost_CallHook(EffectInstance_GetScriptHost(&layer->effect), name, 0, nullptr);
    }
}

// ---- filter host ----

FilterHost::FilterHost(ShaderRecord* shaderRecord, const EffectInfo* effectInfo)
    : ZKObjectBase(OBJECT_KIND_FILTER_HOST), shader(shaderRecord), info(effectInfo) {
    // Born young as every object a script makes: a script may drop it at once, and the oldest
    // generation is only collected at the game's end.
    TakeTableSlot();
    // A plain extensible object of its own class name: a shared prototype would outlive the
    // object table when a game is reset, and the host's members are all its own.
    m_flags |= OBJECT_FLAG_EXTENSIBLE;
    ObjectHooks_ApplyPlain(this);
    m_className = "FilterHost";
}

FilterHost::~FilterHost() { ObjectSlots_Release(this); }

void FilterHost::Free(bool keepSmallTable) { ReleaseVariables(keepSmallTable, nullptr); }

bool FilterHost::ThreadFree(GCDeferredContext* context) {
    ReleaseVariables(true, context);
    return false;
}

// The first call only fixes the starting time, marked as missing by a negative timeBase. Steps at
// 5000000 and 5016000 give an elapsed time of 16000, which the shader sees as 0.016 seconds.
void FilterHost::Step(int64_t now) {
    if (timeBase < 0) timeBase = now;
    else elapsed = now - timeBase;
}

// Frees a surface still held from a layer begin that had no matching end. Its pool entry stays
// marked as in use, but the next EffectsManager_Step drops it because the surface no longer
// exists.
void FilterHost::RoomEnd() {
    if (tempSurface >= 0) Surface_Free(tempSurface, false);
    tempSurface = -1;
}

// ---- effect instance ----

EffectInstance::EffectInstance(ZKObjectBase* host, const EffectInfo* info)
    : ZKObjectBase(OBJECT_KIND_EFFECT_INSTANCE), m_host(RValue_MakeUndefined()), m_info(info) {
    TakeTableSlot();
    if (host != nullptr) {
        const RValue v = RValue_MakeObject(host);
        RValue_AssignIn(&m_host, &v, this);
    }
}

EffectInstance::~EffectInstance() { ObjectSlots_Release(this); }

// The host sits in a field and not among the script variables, so the base class cannot reach it.
// Without this mark the collector could take the host of a live instance.
bool EffectInstance::Mark(uint32_t* bitmap, int32_t bitCount) {
    if (!ZKObjectBase::Mark(bitmap, bitCount)) return false;
    RValue_Mark(&m_host, this);
    return true;
}

void EffectInstance::Free(bool keepSmallTable) {
    m_host = RValue_MakeUndefined();  // the host is collected on its own
    ReleaseVariables(keepSmallTable, nullptr);
}

bool EffectInstance::ThreadFree(GCDeferredContext* context) {
    m_host = RValue_MakeUndefined();
    ReleaseVariables(true, context);
    return false;
}

ZKObjectBase* EffectInstance::Host() const { return RValue_Kind(&m_host) == VALUE_OBJECT ? m_host.pObj : nullptr; }

// Runs after a script host's constructor, so a declared default replaces what the constructor put
// in a member of the same name. Missing entries are filled up: a float parameter of three values
// with defaults 0.5 and 1 becomes the array 0.5, 1, 0, and a missing sampler name becomes -1.
void EffectInstance::ApplyDefaults() {
    ZKObjectBase* host = Host();
    if (host == nullptr || m_info == nullptr) return;
    for (const EffectParam& p : m_info->params) {
        if (p.name.empty() || !p.hasDefaults) continue;
        const int32_t n = p.ValueCount();
        FxStoreParamValues(host, p.name.c_str(), p.type, n, [&](int32_t i) {
            if (p.type == EFFECT_PARAM_SAMPLER)
                return FxParamValue(p.type, 0, size_t(i) < p.samplerDefaults.size() ? p.samplerDefaults[size_t(i)].c_str() : nullptr);
            return FxParamValue(p.type, size_t(i) < p.defaults.size() ? p.defaults[size_t(i)] : 0.0, nullptr);
        });
    }
}

// The type decides how values is read: floats, 32-bit ints, one byte per bool, or pointers to
// sprite names, so type and data must agree. The name is not checked against the declared
// parameters, which lets the single-layer member be stored this way too. Even a count of 0 needs a
// non-null pointer.
void EffectInstance::SetParameterData(const char* name, int32_t type, int32_t count, const void* values) {
    ZKObjectBase* host = Host();
    if (host == nullptr || name == nullptr || values == nullptr || count < 0) return;
    FxStoreParamValues(host, name, type, count, [&](int32_t i) {
        switch (type) {
            case EFFECT_PARAM_FLOAT: return FxParamValue(type, static_cast<const float*>(values)[i], nullptr);
            case EFFECT_PARAM_INT: return FxParamValue(type, static_cast<const int32_t*>(values)[i], nullptr);
            case EFFECT_PARAM_BOOL: return FxParamValue(type, static_cast<const uint8_t*>(values)[i], nullptr);
            case EFFECT_PARAM_SAMPLER: return FxParamValue(type, 0, static_cast<const char* const*>(values)[i]);
            default: return RValue_MakeUndefined();
        }
    });
}

namespace {
const EffectParam* FxFindParam(const EffectInfo* info, const char* name) {
    if (info == nullptr || name == nullptr) return nullptr;
    for (const EffectParam& p : info->params)
        if (p.name == name) return &p;
    return nullptr;
}
}  // namespace

// Unlike SetParameterData, this refuses a name the effect does not declare. The value is stored as
// given, without conversion to the parameter's type.
bool EffectInstance::SetParameter(const char* name, const RValue* value) {
    ZKObjectBase* host = Host();
    if (host == nullptr || FxFindParam(m_info, name) == nullptr) return false;
    host->AddValue(name, value, EFFECT_MEMBER_FLAGS);
    return true;
}

// Declared parameters missing from the source keep their present value, and other members of the
// source are ignored. The answer is true even when no name matched.
bool EffectInstance::SetParameters(ZKObjectBase* source) {
    ZKObjectBase* host = Host();
    if (host == nullptr || m_info == nullptr || m_info->params.empty() || source == nullptr) return false;
    for (const EffectParam& p : m_info->params) {
        if (p.name.empty() || !source->HasVariable(p.name.c_str())) continue;
        // The copy keeps the value apart from the source's slot while the host's members change,
        // which matters if source and host are the same object.
        RValue copy = RValue_MakeUndefined();
        RValue_Assign(&copy, source->FindVarByName(p.name.c_str()));
        host->AddValue(p.name.c_str(), &copy, EFFECT_MEMBER_FLAGS);
        RValue_Free(&copy);
    }
    return true;
}

// May add the member to the host when a declared parameter has no value yet. The pointer leads
// into the host, so writing through it changes the effect.
RValue* EffectInstance::GetParameter(const char* name) {
    ZKObjectBase* host = Host();
    if (host == nullptr || FxFindParam(m_info, name) == nullptr) return nullptr;
    return host->GetOrAddVarByName(name);
}

// Reads any member of the host, declared or not, and does not create one.
RValue* EffectInstance::GetMember(const char* name) {
    ZKObjectBase* host = Host();
    if (host == nullptr || name == nullptr || !host->HasVariable(name)) return nullptr;
    return host->FindVarByName(name);
}

bool EffectInstance::GetParameters(RValue* result) {
    ZKObjectBase* host = Host();
    if (host == nullptr || m_info == nullptr || m_info->params.empty()) return false;
    RValue out = RValue_MakeUndefined();
    RValue_CreateStruct(&out);
    Struct_InitPlainObject(&out);
    ZKObjectBase::SetClassName(out.pObj, "EffectParameterObject");
    for (const EffectParam& p : m_info->params) {
        if (p.name.empty()) continue;
        RValue* slot = host->GetOrAddVarByName(p.name.c_str());
        // This writes through to the host: a slot that was just added becomes undefined there as
        // well, not only in the struct handed out.
        if (RValue_Kind(slot) == VALUE_UNSET) *slot = RValue_MakeUndefined();
        out.pObj->AddValue(p.name.c_str(), slot, EFFECT_MEMBER_FLAGS);
    }
    // The old result is released only when the new struct is complete, so a call that returns
    // false leaves it untouched. It must therefore hold a valid value on entry.
    RValue_Free(result);
    *result = out;
    return true;
}

bool EffectInstance::GetParameterNames(RValue* result) {
    if (Host() == nullptr || m_info == nullptr || m_info->params.empty()) return false;
    RValue out = FxArrayValue(int32_t(m_info->params.size()));
    // An unnamed parameter keeps its place here, so index i matches parameter i of the effect
    // info; GetParameters leaves such parameters out.
    for (int32_t i = 0; i < out.pArray->Length(); ++i) {
        *out.pArray->ElementAt(i) = RValue_MakeUndefined();
        RValue_SetString(out.pArray->ElementAt(i), m_info->params[size_t(i)].name.c_str());
    }
    RValue_Free(result);
    *result = out;
    return true;
}

bool RValue_IsEffectInstance(const RValue* value) { return RValue_GetEffectInstance(value) != nullptr; }

EffectInstance* RValue_GetEffectInstance(const RValue* value) {
    if (value == nullptr || RValue_Kind(value) != VALUE_OBJECT || value->pObj == nullptr) return nullptr;
    // The kind set in the constructor is what makes the cast below valid.
    if (value->pObj->ObjectKind() != OBJECT_KIND_EFFECT_INSTANCE) return nullptr;
    return static_cast<EffectInstance*>(value->pObj);
}

FilterHost* EffectInstance_GetFilterHost(const RValue* value) {
    EffectInstance* instance = RValue_GetEffectInstance(value);
    ZKObjectBase* host = instance != nullptr ? instance->Host() : nullptr;
    if (host == nullptr || host->ObjectKind() != OBJECT_KIND_FILTER_HOST) return nullptr;
    return static_cast<FilterHost*>(host);
}

void Layer_SetEffect(RoomLayer* layer, const RValue* value) {
    if (layer == nullptr || value == nullptr) return;
    // The proxy stands for the layer as the owner of the reference when an object is stored. It is
    // made at the first object and then kept, so a later undefined value goes through it too; a
    // layer that has held no object takes the plain assignment.
    if (RValue_Kind(value) == VALUE_OBJECT && layer->proxy == nullptr) layer->proxy = new Layer_GCProxy(layer);
    if (layer->proxy == nullptr) {
        RValue_Assign(&layer->effect, value);
        return;
    }
    GCTempRootScope holder(layer->proxy);
    RValue_AssignIn(&layer->effect, value, layer->proxy);
}

// ---- the manager ----

namespace {
// The filter drawing reads this member: when true, the layer is drawn into a surface of its own;
// when false, the filter works on what the target already holds.
void FxSetSingleLayer(EffectInstance* instance, bool on) {
    const uint8_t value = on ? 1 : 0;
    instance->SetParameterData(EFFECT_SINGLE_LAYER_MEMBER, EFFECT_PARAM_BOOL, 1, &value);
}
}  // namespace

// Null means no effect could be made: an info of neither kind, a missing shader, or a constructor
// script that is missing or made nothing. The instance returned is not rooted, so the caller
// should store it in a layer at once.
EffectInstance* EffectsManager_CreateInstance(const char* typeName) {
    if (typeName == nullptr) return nullptr;
    const EffectInfo* info = EffectInfo_Get(typeName);
    ZKObjectBase* host = nullptr;
    if (info->kind == EFFECT_INFO_FILTER) {
        const int32_t shader = Shader_FindByName(info->target.c_str());
        ShaderRecord* record = shader >= 0 ? Shader_Get(shader) : nullptr;
        if (record == nullptr) return nullptr;
        host = new FilterHost(record, info);
    } else if (info->kind == EFFECT_INFO_EFFECT) {
        host = FxMakeScriptHost(info);
        if (host == nullptr) return nullptr;
    } else {
        return nullptr;
    }
    // Until the instance refers to it, nothing else keeps the new host alive.
    GCTempRootScope keepHost(host);
    auto* instance = new EffectInstance(host, info);
    instance->ApplyDefaults();
    FxSetSingleLayer(instance, false);
    return instance;
}

namespace {
bool FxNamesEffectLayer(const char* name) {
    return name != nullptr && (std::strncmp(name, "effect_", 7) == 0 || std::strncmp(name, "filter_", 7) == 0);
}
}  // namespace

// A stored effect description wins over the layer's name. Without one, a layer called
// "effect_rain" gets the effect type "_effect_rain", but only while it has no effect yet.
void EffectsManager_AttachLayerEffect(CRoom* room, RoomLayer* layer) {
    if (room == nullptr || layer == nullptr) return;
    if (const LayerEffectInfo* data = layer->storedEffect) {
        EffectInstance* instance = EffectsManager_CreateInstance(data->pEffectName);
        if (instance == nullptr) return;
        const RValue v = RValue_MakeObject(instance);
        // The layer takes the instance before its parameters are set, so that it stays reachable
        // while arrays are allocated for them.
        Layer_SetEffect(layer, &v);
        room->AddEffectLayer(layer->id);
        // These come after the defaults applied at creation and replace them name by name.
        for (int32_t i = 0; i < data->paramCount && data->pParams != nullptr; ++i) {
            const LayerEffectParam& p = data->pParams[i];
            instance->SetParameterData(p.pName, p.type, p.valueCount, p.pValues);
        }
        // An effect described on an ordinary layer is that layer's own; an effect layer of the
        // room data works on everything drawn below it.
        FxSetSingleLayer(instance, layer->storedEffectLayerBound);
        return;
    }
    if (!FxNamesEffectLayer(layer->name) || RValue_Kind(&layer->effect) != VALUE_UNDEFINED) return;
    const std::string typeName = std::string("_") + layer->name;
    EffectInstance* instance = EffectsManager_CreateInstance(typeName.c_str());
    if (instance == nullptr) return;
    const RValue v = RValue_MakeObject(instance);
    Layer_SetEffect(layer, &v);
    room->AddEffectLayer(layer->id);
    FxSetSingleLayer(instance, false);
}

void EffectsManager_Prepare() {
    EffectsManagerState& m = FxManager();
    if (m.prepared) return;
    // A constructor self of an earlier game goes; the first effect constructor makes a new one.
    FxDropConstructorSelf();
    for (int32_t r = 0; r < Room_GetCount(); ++r) {
        CRoom* room = Room_Get(r);
        if (room == nullptr) continue;
        for (RoomLayer* layer = room->firstLayer; layer != nullptr; layer = layer->next) {
            if (layer->storedEffect == nullptr && FxNamesEffectLayer(layer->name))
                EffectInfo_Get((std::string("_") + layer->name).c_str());
            EffectsManager_AttachLayerEffect(room, layer);
        }
    }
    m.prepared = true;
}

// Takes the effects off the layers before the id lists are emptied, since the lists are how those
// layers are found. Pooled surfaces are freed even when still in use. The frame counter and the
// clock are left as they are.
void EffectsManager_Clear() {
    EffectsManagerState& m = FxManager();
    for (int32_t r = 0; r < Room_GetCount(); ++r) {
        CRoom* room = Room_Get(r);
        if (room == nullptr) continue;
        for (int32_t id : room->effectLayers) {
            RoomLayer* layer = Layer_FindByID(room, id);
            if (layer == nullptr) continue;
            const RValue none = RValue_MakeUndefined();
            Layer_SetEffect(layer, &none);
        }
        room->ClearEffectLayers();
    }
    FxDropConstructorSelf();
    for (const FxTempSurfaceEntry& e : m.pool)
        if (Surface_Exists(e.surface)) Surface_Free(e.surface, false);
    m.pool.clear();
    m.prepared = false;
}

// Called once per frame; a null room means the current one. Without any room the pool is still
// trimmed and the frame still counted.
void EffectsManager_Step(CRoom* room) {
    EffectsManagerState& m = FxManager();
    if (room == nullptr) room = Room_Current();
    if (room != nullptr) {
        // A copy: a hook may change the list.
        const std::vector<int32_t> ids = room->effectLayers;
        for (int32_t id : ids) {
            RoomLayer* layer = Layer_FindByID(room, id);
            if (layer == nullptr) continue;
            // Copied even for a hidden layer. If effectOn changes later in the frame, this method
            // does not look at it again until the next step.
            layer->effectThisFrame = layer->effectOn;
            EffectInstance* instance = RValue_GetEffectInstance(&layer->effect);
            if (!layer->visible || !layer->effectThisFrame || instance == nullptr) continue;
            // An instance shared by several layers steps once per frame, through the first of them
            // that is visible and switched on.
            if (instance->lastStepFrame == m.frame) continue;
            if (FilterHost* host = EffectInstance_GetFilterHost(&layer->effect)) host->Step(FxNow());
            else EffectHost_CallHook(instance->Host(), "step", 0, nullptr);
            instance->lastStepFrame = m.frame;
        }
    }
    for (size_t i = 0; i < m.pool.size();) {
        const FxTempSurfaceEntry& e = m.pool[i];
        // A released surface gets a short grace period for reuse. One released at frame 10 is kept
        // by the steps at frames 10 and 11 and freed at 12. An entry whose surface was freed
        // elsewhere goes at once, even if marked as in use.
        const bool keep = (e.inUse || m.frame - e.releaseFrame <= 1) && Surface_Exists(e.surface);
        if (keep) {
            ++i;
            continue;
        }
        if (Surface_Exists(e.surface)) Surface_Free(e.surface, false);
        // The last entry fills the gap, and i stays put so that the moved entry is examined next.
        m.pool[i] = m.pool.back();
        m.pool.pop_back();
    }
    ++m.frame;
}

int32_t EffectsManager_FrameCounter() { return FxManager().frame; }

// Reuses a free surface only when its size matches exactly, else creates one; -1 means creation
// failed. A reused surface still holds its old pixels, so the caller must clear or cover it. Each
// surface taken should be given back with EffectsManager_ReleaseTempSurface, or it stays reserved.
int32_t EffectsManager_AcquireTempSurface(int32_t width, int32_t height) {
    EffectsManagerState& m = FxManager();
    for (FxTempSurfaceEntry& e : m.pool) {
        if (e.inUse || e.width != width || e.height != height || !Surface_Exists(e.surface)) continue;
        e.inUse = true;
        return e.surface;
    }
    const int32_t surface = Surface_Create(width, height);
    if (surface < 0) return -1;
    m.pool.push_back(FxTempSurfaceEntry{width, height, surface});
    return surface;
}

// The surface is not freed here but becomes available to the next request of its size, and its
// grace period starts at the current frame. An id the pool does not know is ignored.
void EffectsManager_ReleaseTempSurface(int32_t surface) {
    EffectsManagerState& m = FxManager();
    for (FxTempSurfaceEntry& e : m.pool) {
        if (e.surface != surface) continue;
        if (!e.inUse) {
            DebugConsole_Printf("Releasing temporary effect surface %d that is not in use\n", surface);
            continue;
        }
        e.inUse = false;
        e.releaseFrame = m.frame;
    }
}

// Counts surfaces in use as well as those waiting for reuse.
int32_t EffectsManager_PoolSize() { return int32_t(FxManager().pool.size()); }

// Null returns to the built-in timer. Filters that have already stepped keep a starting time from
// the earlier clock, so a change while they run makes their elapsed time jump.
void EffectsManager_SetClock(EffectClock clock) { FxManager().clock = clock; }
