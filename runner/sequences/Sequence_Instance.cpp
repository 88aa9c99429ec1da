#include "runner/sequences/Sequence_Instance.h"

#include <cmath>
#include <vector>

#include "runner/runtime/objects/Object_Container.h"
#include "runner/sequences/Sequence_Manager.h"

namespace {

std::vector<CSequenceInstance*>& InstanceSlots() {
    static std::vector<CSequenceInstance*> slots;
    return slots;
}
int32_t g_instanceCount = 0;

float WrapInto(float p, float length) { return std::fmod(std::fmod(p, length) + length, length); }

}  // namespace

CSequenceInstance::CSequenceInstance() : CSequenceBaseClass(OBJECT_KIND_SEQUENCE_INSTANCE) {}

SequenceWrap Sequence_WrapHeadPosition(const CSequence* sequence, float* head, float* direction) {
    SequenceWrap out;
    if (sequence == nullptr) return out;
    const float L = sequence->length;
    float& p = *head;
    float& d = *direction;
    switch (sequence->loopMode) {
        case 0:
            if (p <= 0) {
                p = 0;
                if (d < 0) out.finished = out.wrapped = true;
            } else if (p >= L) {
                p = L;
                if (d > 0) out.finished = out.wrapped = true;
            }
            break;
        case 1:
            if (p < 0 || p >= L) {
                if (L > 0) p = WrapInto(p, L);
                out.wrapped = true;
            }
            break;
        case 2:
            if (p < 0 || p >= L) {
                // Without a positive length there is nothing to reflect within: the head stays,
                // as the loop mode leaves it, and the direction is kept.
                if (L > 0) {
                    const float q = std::fabs(p);
                    p = WrapInto(q, L);
                    if (std::fmod(std::floor(q / L), 2.0f) != 0) {
                        p = L - p;
                        d = -1;
                    } else {
                        d = 1;
                    }
                }
                out.wrapped = true;
            }
            break;
        default:
            break;
    }
    return out;
}

CSequenceInstance* SequenceManager_CreateInstance() {
    std::vector<CSequenceInstance*>& slots = InstanceSlots();
    auto* instance = new CSequenceInstance();
    if (g_instanceCount == int32_t(slots.size())) slots.resize(slots.empty() ? 1 : slots.size() * 2);
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i] == nullptr) {
            slots[i] = instance;
            instance->id = int32_t(i);
            ++g_instanceCount;
            ObjectContainer_Add(instance);
            return instance;
        }
    return nullptr;  // the count drifted from the slots; the collector takes the unplaced instance
}

CSequenceInstance* SequenceManager_GetInstance(int32_t index) {
    const std::vector<CSequenceInstance*>& slots = InstanceSlots();
    return index >= 0 && size_t(index) < slots.size() ? slots[size_t(index)] : nullptr;
}

void SequenceManager_FreeInstance(CSequenceInstance* instance) {
    if (instance == nullptr) return;
    for (CSequenceInstance*& slot : InstanceSlots())
        if (slot == instance) {
            slot = nullptr;
            --g_instanceCount;
            break;
        }
    GCRoots_Remove(instance);
}

int32_t SequenceManager_InstanceCount() { return g_instanceCount; }
int32_t SequenceManager_InstanceCapacity() { return int32_t(InstanceSlots().size()); }

void SequenceManager_FreeAllInstances() {
    std::vector<CSequenceInstance*>& slots = InstanceSlots();
    for (CSequenceInstance*& slot : slots)
        if (slot != nullptr) {
            GCRoots_Remove(slot);
            slot = nullptr;
        }
    slots.clear();
    slots.shrink_to_fit();
    g_instanceCount = 0;
}

void SequenceInstance_Pause(CSequenceInstance* instance) {
    if (instance == nullptr || instance->paused) return;
    instance->paused = true;
}

void SequenceInstance_Resume(CSequenceInstance* instance) {
    if (instance == nullptr || !instance->paused) return;
    instance->paused = false;
}

bool SequenceInstance_WantsUpdate(const CSequenceInstance* instance, bool forced) {
    if (instance == nullptr) return false;
    return forced || ((!instance->paused || !instance->initialised) && !instance->finished);
}

void SequenceInstance_Update(CSequenceInstance* instance, double gameSpeed) {
    if (instance == nullptr) return;
    instance->wrapped = false;
    const CSequence* sequence = SequenceManager_GetSequence(instance->sequenceId);
    // Driven instances and sounds are set up here once they exist; the flag is set either way.
    instance->initialised = true;
    if (sequence == nullptr) return;
    instance->previousHeadPosition = instance->headPosition;
    if (!instance->paused && !instance->finished) {
        float step = sequence->playbackSpeed;
        if (sequence->playbackSpeedType == 0) step = gameSpeed != 0 ? float(double(sequence->playbackSpeed) / gameSpeed) : 0;
        instance->headPosition = instance->speedScale * instance->headDirection * step + instance->headPosition;
    }
    const SequenceWrap wrap = Sequence_WrapHeadPosition(sequence, &instance->headPosition, &instance->headDirection);
    instance->wrapped = wrap.wrapped;
    instance->finished = wrap.finished;
}
