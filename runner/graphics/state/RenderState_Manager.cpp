/*
 * Collects render and sampler settings as words and passes the ones that changed on to the device
 * state layer. The setters compare a new value with the value last sent and keep one change bit
 * per word, and m_pending sums those bits up for the batch code. ApplyChanges sends the marked
 * words, copies them into the applied arrays and clears the bits. PushState stores both current
 * arrays, and PopState writes them back through the setters, so a restored word that matches the
 * last sent value causes no traffic.
 */
#include "runner/graphics/state/RenderState_Manager.h"

#include <bit>
#include <cstring>

#include "runner/graphics/state/Device_StateManager.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/kit/Script_Kit_Constants.h"

namespace {

constexpr uint32_t FloatBits(float f) { return std::bit_cast<uint32_t>(f); }

// Indexed by RenderWord: entries 6 and 7 hold 5 and 6, the same pair SetBlendMode(0) writes, and
// entries 34 and 35 repeat it for alpha.
constexpr uint32_t RENDER_DEFAULTS[RenderStateManager::RENDER_WORDS] = {
    0, 0, 3, 2, 1, 0, 5, 6, 0, 4, 0, 5, 1, 0, 0, 0, 1, FloatBits(0.0f), FloatBits(1.0f), 0, 0, 0, 0, 3,
    15, 0, 1, 1, 1, 8, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 5, 6,
};
// One stage's worth, in SamplerWord order; Reset repeats it for each stage through i %
// SAMPLER_WORDS.
constexpr uint32_t SAMPLER_DEFAULTS[RenderStateManager::SAMPLER_WORDS] = {
    1, 1, 1, 1, 1, FloatBits(0.0f), FloatBits(16.0f), FloatBits(0.0f), 16, 2,
};

}  // namespace

RenderStateManager g_renderStateManager;

RenderStateManager::RenderStateManager() { Reset(); }

void RenderStateManager::RecomputePending() {
    // A sampler change is folded into bit 0, so the result answers whether anything is pending,
    // not which word. The two masks tell which.
    m_pending = m_renderChanged | ((m_samplerChanged[0] | m_samplerChanged[1]) != 0 ? 1u : 0u);
}

void RenderStateManager::SetRenderState(int word, uint32_t value) {
    if (m_render[word] == value) return;
    // The 1 must be 64 bits wide, because words 32 to 35 would shift past the end of a 32-bit
    // value.
    const uint64_t bit = uint64_t{1} << word;
    // The comparison is with the sent value, not the current one. If word 7 was sent as 6, setting
    // 2 raises bit 7 and setting 6 again clears it, leaving nothing to send.
    if (value != m_appliedRender[word]) {
        m_renderChanged |= bit;
    } else {
        m_renderChanged &= ~bit;
    }
    m_render[word] = value;
    RecomputePending();
}

void RenderStateManager::SetRenderStateFloat(int word, float value) { SetRenderState(word, FloatBits(value)); }

float RenderStateManager::GetRenderStateFloat(int word) const { return std::bit_cast<float>(GetRenderState(word)); }

void RenderStateManager::SetSamplerIndex(int index, uint32_t value) {
    if (m_sampler[index] == value) return;
    // The 80 sampler words span two masks: index 70, stage 7 word 0, is bit 6 of the second.
    const uint64_t bit = uint64_t{1} << (index & 63);
    uint64_t& mask = m_samplerChanged[index >> 6];
    if (value != m_appliedSampler[index]) {
        mask |= bit;
    } else {
        mask &= ~bit;
    }
    m_sampler[index] = value;
    RecomputePending();
}

void RenderStateManager::SetSamplerState(int stage, int k, uint32_t value) {
    if (stage < 0 || stage >= STAGES || k < 0 || k >= SAMPLER_WORDS) return;
    SetSamplerIndex(stage * SAMPLER_WORDS + k, value);
}

uint32_t RenderStateManager::GetSamplerState(int stage, int k) const {
    if (stage < 0 || stage >= STAGES || k < 0 || k >= SAMPLER_WORDS) return 0;
    return m_sampler[stage * SAMPLER_WORDS + k];
}

uint32_t RenderStateManager::GetAppliedSamplerState(int stage, int k) const {
    if (stage < 0 || stage >= STAGES || k < 0 || k >= SAMPLER_WORDS) return 0;
    return m_appliedSampler[stage * SAMPLER_WORDS + k];
}

void RenderStateManager::SetBlendMode(int mode) {
    // The modes and the factors they stand for are numbered as scripts write them (the kit's).
    constexpr uint32_t ZERO = uint32_t(qn::bm_zero), ONE = uint32_t(qn::bm_one);
    constexpr uint32_t SRC_ALPHA = uint32_t(qn::bm_src_alpha), INV_SRC_ALPHA = uint32_t(qn::bm_inv_src_alpha);
    constexpr uint32_t INV_SRC_COLOUR = uint32_t(qn::bm_inv_src_colour);
    uint32_t source = SRC_ALPHA, dest = INV_SRC_ALPHA;
    switch (mode) {
        case int(qn::bm_add): source = SRC_ALPHA, dest = ONE; break;
        case int(qn::bm_max): source = SRC_ALPHA, dest = INV_SRC_COLOUR; break;
        case int(qn::bm_subtract): source = ZERO, dest = INV_SRC_COLOUR; break;
        default: break;
    }
    // Colour and alpha get the same factors. Going through SetRenderState means choosing the mode
    // already in force marks nothing.
    SetRenderState(RS_SRCBLEND, source);
    SetRenderState(RS_DESTBLEND, dest);
    SetRenderState(RS_SRCBLENDALPHA, source);
    SetRenderState(RS_DESTBLENDALPHA, dest);
}

void RenderStateManager::SetInterpolation(bool on) {
    for (int stage = 0; stage < STAGES; ++stage) {
        SetSamplerState(stage, SS_MAGFILTER, on ? 1 : 0);
        SetSamplerState(stage, SS_MINFILTER, on ? 1 : 0);
    }
}

void RenderStateManager::Reset() {
    // Word 0 is carried across the copy, so a reset leaves its current value instead of the
    // table's.
    const uint32_t word0 = m_render[0];
    std::memcpy(m_render, RENDER_DEFAULTS, sizeof m_render);
    m_render[0] = word0;
    for (int i = 0; i < SAMPLER_TOTAL; ++i) m_sampler[i] = SAMPLER_DEFAULTS[i % SAMPLER_WORDS];
    std::memcpy(m_appliedRender, m_render, sizeof m_render);
    std::memcpy(m_appliedSampler, m_sampler, sizeof m_sampler);
    // The applied copies now equal the current words although nothing has been sent, so the bits
    // are raised by hand: 36 here, then 64 and 16 for the samplers.
    m_renderChanged = (uint64_t{1} << RENDER_WORDS) - 1;
    m_samplerChanged[0] = ~uint64_t{0};
    m_samplerChanged[1] = (uint64_t{1} << (SAMPLER_TOTAL - 64)) - 1;
    RecomputePending();
}

void RenderStateManager::ApplyChanges() {
    if (m_renderChanged != 0) {
        for (int word = 0; word < RENDER_WORDS; ++word) {
            if (m_renderChanged & (uint64_t{1} << word)) {
                D3DStateManager_SetRenderState(word, m_render[word]);
                // Recording the value as it is sent keeps the applied copy truthful for the
                // setters' later comparisons.
                m_appliedRender[word] = m_render[word];
            }
        }
        m_renderChanged = 0;
    }
    if ((m_samplerChanged[0] | m_samplerChanged[1]) != 0) {
        for (int index = 0; index < SAMPLER_TOTAL; ++index) {
            if (m_samplerChanged[index >> 6] & (uint64_t{1} << (index & 63))) {
                D3DStateManager_SetSamplerState(index / SAMPLER_WORDS, index % SAMPLER_WORDS, m_sampler[index]);
                m_appliedSampler[index] = m_sampler[index];
            }
        }
        m_samplerChanged[0] = m_samplerChanged[1] = 0;
    }
    m_pending = 0;
}

void RenderStateManager::Flush() {
    m_renderChanged = (uint64_t{1} << RENDER_WORDS) - 1;
    m_samplerChanged[0] = ~uint64_t{0};
    m_samplerChanged[1] = (uint64_t{1} << (SAMPLER_TOTAL - 64)) - 1;
    ApplyChanges();
}

void RenderStateManager::PushState() {
    // When m_depth is already 31 this slot is still written, but the depth stays put, so the entry
    // is not counted and the next pop takes slot 30.
    Entry& entry = m_stack[m_depth];
    std::memcpy(entry.render, m_render, sizeof m_render);
    std::memcpy(entry.sampler, m_sampler, sizeof m_sampler);
    if (m_depth < STACK_ENTRIES - 1) {
        ++m_depth;
    } else {
        MainConsole->Printf("%s", "GPU state stack has run out of space\n");
    }
}

void RenderStateManager::PopState() {
    if (m_depth < 1) {
        MainConsole->Printf("%s", "Attempting to drop below bottom of GPU state stack\n");
    } else {
        --m_depth;
    }
    const Entry& entry = m_stack[m_depth];
    // Restoring through the setters rather than by memcpy keeps the change bits and m_pending in
    // step with the words.
    for (int word = 0; word < RENDER_WORDS; ++word) SetRenderState(word, entry.render[word]);
    for (int index = 0; index < SAMPLER_TOTAL; ++index) SetSamplerIndex(index, entry.sampler[index]);
}

uint32_t RenderStateManager::PeekPrevState(int word) const {
    if (m_depth < 1) {
        MainConsole->Printf("%s", "RenderStateManager::PeekPrevState() - state stack is empty so nothing to read\n");
        return 0;
    }
    if (word < 0 || word >= RENDER_WORDS) return 0;
    // m_depth is the next free slot, so the latest saved entry lies one below it.
    return m_stack[m_depth - 1].render[word];
}

int RenderStateManager::WriteRenderStates(uint8_t* out) const {
    // Starts at word 1, so word 0 is left out and 140 bytes are written in the machine's own byte
    // order.
    std::memcpy(out, &m_render[1], 35 * sizeof(uint32_t));
    return 35;
}
