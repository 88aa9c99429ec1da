// Layer effects at run time: an effect instance ties an effect info to the host that carries the
// effect's parameters as members. Filters get a filter host; an effect gets the struct its
// constructor script makes, whose script functions "step", "layer_begin", "layer_end",
// "room_start", "room_end" and "cleanup" (each optional) are its hooks.
// The effects manager steps the hosts of visible, enabled effect layers once per step and keeps a
// pool of temporary surfaces for the filters. Main thread only.
#pragma once

#include <cstdint>

#include "runner/graphics/shaders/Effect_Info.h"
#include "runner/runtime/objects/Object_Base.h"

struct CRoom;
struct RoomLayer;
struct ShaderRecord;

constexpr int32_t OBJECT_KIND_FILTER_HOST = 21;
constexpr int32_t OBJECT_KIND_EFFECT_INSTANCE = 22;

// The switch that makes a filter draw its own layer only (1) instead of everything so far (0).
inline constexpr const char* EFFECT_SINGLE_LAYER_MEMBER = "qnAffectsSingleLayerOnly";

class FilterHost : public ZKObjectBase {
public:
    FilterHost(ShaderRecord* shader, const EffectInfo* info);
    ~FilterHost() override;
    void Free(bool keepSmallTable) override;
    bool ThreadFree(GCDeferredContext* context) override;

    // The hooks' native behaviour (also reached through the host's members).
    void Step(int64_t nowMicroseconds);
    void RoomEnd();

    ShaderRecord* shader;
    const EffectInfo* info;
    int32_t tempSurface = -1;  // a pooled surface while a single-layer filter draws its layer
    int64_t timeBase = -1;
    int64_t elapsed = 0;
};

class EffectInstance : public ZKObjectBase {
public:
    EffectInstance(ZKObjectBase* host, const EffectInfo* info);
    ~EffectInstance() override;
    bool Mark(uint32_t* bitmap, int32_t bitCount) override;
    void Free(bool keepSmallTable) override;
    bool ThreadFree(GCDeferredContext* context) override;

    ZKObjectBase* Host() const;
    const EffectInfo* Info() const { return m_info; }

    // Defaults of every parameter that has a name and a default list.
    void ApplyDefaults();
    // Replaces a host member by a value list in the layout of layer effect data (type as the
    // parameter types; texts for samplers). Nothing without host or name.
    void SetParameterData(const char* name, int32_t type, int32_t count, const void* values);
    // Copies the value into the host member when the info lists that parameter; no type check.
    bool SetParameter(const char* name, const RValue* value);
    // Copies each listed parameter the struct has; false without host, parameters or struct.
    bool SetParameters(ZKObjectBase* source);
    // The host's slot of a listed parameter (added undefined when missing), else null.
    RValue* GetParameter(const char* name);
    // The host's slot of a member it has, else null.
    RValue* GetMember(const char* name);
    // A new struct of class "EffectParameterObject" with the parameters in info order; false
    // (result untouched) without host or parameters.
    bool GetParameters(RValue* result);
    // A new array of the parameter names; false (result untouched) without host or parameters.
    bool GetParameterNames(RValue* result);

    int32_t lastStepFrame = -1;

private:
    RValue m_host;
    const EffectInfo* m_info;
};

// True for an object value holding an effect instance; the instance or null.
bool RValue_IsEffectInstance(const RValue* value);
EffectInstance* RValue_GetEffectInstance(const RValue* value);
// The host of the value's effect instance when it is a filter host, else null.
FilterHost* EffectInstance_GetFilterHost(const RValue* value);

// The struct host of the value's effect instance (an effect made by a constructor), else null.
ZKObjectBase* EffectInstance_GetScriptHost(const RValue* value);
// Calls the host's member of that name with the host as self when it holds a script function;
// false when there is no such member.
bool EffectHost_CallHook(ZKObjectBase* host, const char* name, int32_t argc, RValue* args);
// The room hook of every effect layer of the room (the current room when null): "room_start"
// after the room-start events, "room_end" before the room-end events. A filter frees the surface
// it may still hold at "room_end".
void Effect_CallRoomHook(const char* name, CRoom* room, bool visibleOnly);

// Stores the value as the layer's effect, the layer's proxy holding it for the collector.
void Layer_SetEffect(RoomLayer* layer, const RValue* value);

// The filter's work around its layer's drawing in the main draw pass.
void FilterHost_LayerBegin(FilterHost* host);
void FilterHost_LayerEnd(FilterHost* host);

// ---- the effects manager ----
EffectInstance* EffectsManager_CreateInstance(const char* typeName);
void EffectsManager_AttachLayerEffect(CRoom* room, RoomLayer* layer);
// Attaches the room-data effects of every room once; a second call does nothing until a Clear.
void EffectsManager_Prepare();
// Game end: every room's layer effects released, the pool freed; the info map is kept.
void EffectsManager_Clear();
// The per-step update of the room's effect layers (the current room when null) and the pool.
void EffectsManager_Step(CRoom* room);
int32_t EffectsManager_FrameCounter();

// The temporary surface pool. A released surface is kept for the next two steps and freed by
// the third unless acquired again.
int32_t EffectsManager_AcquireTempSurface(int32_t width, int32_t height);
void EffectsManager_ReleaseTempSurface(int32_t surface);
int32_t EffectsManager_PoolSize();

// The clock the filter hosts' "step" reads (microseconds); replaceable for tests.
using EffectClock = int64_t (*)();
void EffectsManager_SetClock(EffectClock clock);
