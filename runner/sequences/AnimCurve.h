// Animation curves: named lists of channels, each a function y = f(x) on 0..1 given by control
// points and an interpolation kind (linear, centripetal Catmull-Rom, cubic Bezier). A channel is
// evaluated through a table of samples that is rebuilt only after the channel or a point changed,
// which the change stamps below detect without walking the points on every evaluation.
//
// Curves, channels and points are collected script structs. The curve table keeps the curves it
// holds alive through the object container, except the held ones (AnimCurveManager_CreateHeld),
// which live while a value refers to them; channels and points live while something refers to
// them (a curve, a channel, a script value).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/runtime/objects/Object_Base.h"

constexpr int32_t OBJECT_KIND_ANIMCURVE = 11;
constexpr int32_t OBJECT_KIND_ANIMCURVE_CHANNEL = 12;
constexpr int32_t OBJECT_KIND_CURVE_POINT = 13;

enum AnimCurveType : int32_t {
    ANIMCURVE_LINEAR = 0,
    ANIMCURVE_CATMULLROM = 1,
    ANIMCURVE_BEZIER = 2,
};

// The counter that hands out change stamps; every stamp handed out is below it.
int32_t Sequence_ChangeCounter();

// The change-stamp protocol shared by curves, channels and points.
class CSequenceBaseClass : public ZKObjectBase {
public:
    explicit CSequenceBaseClass(int32_t objectKind);
    ~CSequenceBaseClass() override;
    void Free(bool keepSmallTable) override;
    bool ThreadFree(GCDeferredContext* context) override;

    // Takes the next stamp as this object's change stamp.
    void MarkChanged();
    // True when this object (or, through RefreshFromChildren, a child) changed after stamp s.
    bool HasChangedSince(int32_t s);
    virtual void RefreshFromChildren() {}

    int32_t m_changeStamp = 0;
    int32_t m_checkedStamp = 0;
};

class CCurvePoint : public CSequenceBaseClass {
public:
    CCurvePoint();
    float posx = 0, value = 0;
    float inDx = 0, inDy = 0;    // Bezier handle arriving here, relative to the point
    float outDx = 0, outDy = 0;  // Bezier handle leaving here, relative to the point
};

struct CurveSample {
    float x, y;
};

class CAnimCurveChannel : public CSequenceBaseClass {
public:
    CAnimCurveChannel();
    ~CAnimCurveChannel() override;
    bool Mark(uint32_t* bitmap, int32_t bitCount) override;
    void RefreshFromChildren() override;

    float Evaluate(float x);
    bool NeedsRebuild();
    void RebuildSamples();
    // Replaces the points (write barrier applied) and empties the samples.
    void SetPoints(const std::vector<CCurvePoint*>& points);
    // Setters that empty the sample table, so the next evaluation rebuilds it.
    void SetType(int32_t type);
    void SetIterations(int32_t iterations);
    void SetName(const char* name);
    const char* Name() const { return m_name.empty() ? nullptr : m_name.c_str(); }

    int32_t type = ANIMCURVE_LINEAR;
    int32_t iterations = 16;
    std::vector<CCurvePoint*> points;
    std::vector<CurveSample> samples;

private:
    void SampleCatmullRom();
    void SampleBezier();
    std::string m_name;
};

class CAnimCurve : public CSequenceBaseClass {
public:
    CAnimCurve();
    ~CAnimCurve() override;
    bool Mark(uint32_t* bitmap, int32_t bitCount) override;
    // Runs on the main thread before the curve is freed: a curve still listed leaves the table
    // here, so that its release (on the collector's thread, perhaps) never touches it.
    void DetachWeakRefs() override;
    void RefreshFromChildren() override;
    // Replaces the channels (write barrier applied) and marks the curve changed.
    void SetChannels(const std::vector<CAnimCurveChannel*>& channels);
    void SetName(const char* name);
    const char* Name() const { return m_hasName ? m_name.c_str() : nullptr; }

    int32_t id = -1;
    bool fromDataFile = false;
    std::vector<CAnimCurveChannel*> channels;

private:
    std::string m_name;
    bool m_hasName = false;
};

// Makes the object an instance of its script class (the shared prototype with the accessor
// properties: curve name and channels; channel name, type, iterations and points; point posx
// and value).
void AnimCurve_InitScriptClass(CSequenceBaseClass* object);
// Drops the shared prototypes (game end: the collector frees them with everything else).
void AnimCurve_ForgetScriptClasses();

// ---- the curve table ----
CAnimCurve* AnimCurveManager_Create();
// A curve listed under a new id but kept alive only by the values that hold it: the collector
// frees it once none does, and it leaves the table then (the curves a saved state brings back).
CAnimCurve* AnimCurveManager_CreateHeld();
void AnimCurveManager_Remove(CAnimCurve* curve);
CAnimCurve* AnimCurveManager_Get(int32_t index);
bool AnimCurveManager_Exists(int32_t index);
const char* AnimCurveManager_GetName(int32_t index);
int32_t AnimCurveManager_FindByName(const char* name);
bool AnimCurveManager_Contains(const ZKObjectBase* curve);
int32_t AnimCurveManager_Count();
// Lets every curve go and empties the table (game end).
void AnimCurveManager_Clear();

// Builds the curves of the ACRV chunk; body and length are the chunk's bytes after its header,
// base and size the whole data file (names are offsets from base). False on a malformed chunk,
// with a console line, and the table as it was.
bool AnimCurves_LoadChunk(const uint8_t* body, uint32_t length, const uint8_t* base, size_t size);
