// The render state as plain 32-bit words: 36 render words and 10 sampler words for each of 8
// texture stages, with change tracking and the GPU state stack.
//
// Every change of blending, depth, culling, fog, alpha test, colour writes, lighting or sampling
// writes these words; nothing here talks to the GPU. Each word is compared with the value last
// sent to the device state layer (Device_StateManager.h), and its change bit is set only while
// the two differ: a state changed and changed back before the next draw costs nothing, because
// the vertex builder ends a batch only while `Pending()` is non-zero. The changed words are sent
// at the end of every batch flush (ApplyChanges). A float word holds the bits of a float.
//
// One instance for the whole run (RenderState()); main thread only.
#pragma once

#include <cstdint>

enum RenderWord : int {
    RS_ZTESTENABLE = 1, RS_FILLMODE = 2, RS_ZWRITEENABLE = 4, RS_ALPHATESTENABLE = 5, RS_SRCBLEND = 6,
    RS_DESTBLEND = 7, RS_CULLMODE = 8, RS_ZFUNC = 9, RS_ALPHAREF = 10, RS_ALPHAFUNC = 11, RS_BLENDENABLE = 12,
    RS_FOGENABLE = 13, RS_FOGCOLOR = 15, RS_FOGSTART = 17, RS_FOGEND = 18, RS_LIGHTING = 21,
    RS_COLORWRITEENABLE = 24, RS_STENCILENABLE = 25, RS_STENCILFAIL = 26, RS_STENCILZFAIL = 27,
    RS_STENCILPASS = 28, RS_STENCILFUNC = 29, RS_STENCILREF = 30, RS_STENCILMASK = 31, RS_STENCILWRITEMASK = 32,
    RS_SEPARATEALPHABLENDENABLE = 33, RS_SRCBLENDALPHA = 34, RS_DESTBLENDALPHA = 35,
};
enum SamplerWord : int {
    SS_MAGFILTER = 0, SS_MINFILTER, SS_ADDRESSU, SS_ADDRESSV, SS_MIPFILTER, SS_MINMIP, SS_MAXMIP, SS_MIPBIAS,
    SS_MAXANISO, SS_MIPENABLE,
};

class RenderStateManager {
public:
    static constexpr int RENDER_WORDS = 36;
    static constexpr int STAGES = 8;
    static constexpr int SAMPLER_WORDS = 10;
    static constexpr int SAMPLER_TOTAL = STAGES * SAMPLER_WORDS;
    static constexpr int STACK_ENTRIES = 32;

    RenderStateManager();

    // word 0..35; callers pass constant word numbers, the range is not tested.
    void SetRenderState(int word, uint32_t value);
    uint32_t GetRenderState(int word) const { return word >= 0 && word < RENDER_WORDS ? m_render[word] : 0; }
    void SetRenderStateFloat(int word, float value);
    float GetRenderStateFloat(int word) const;
    // Ignored when stage > 7 or k > 9.
    void SetSamplerState(int stage, int k, uint32_t value);
    uint32_t GetSamplerState(int stage, int k) const;
    uint32_t GetAppliedSamplerState(int stage, int k) const;
    // 0 normal (5, 6), 1 add (5, 2), 2 max (5, 4), 3 subtract (1, 4); others as 0. Writes words 6, 7, 34, 35.
    void SetBlendMode(int mode);
    // Sampler words 0 and 1 of every stage: 1 when on, else 0.
    void SetInterpolation(bool on);
    void SetLighting(bool on) { SetRenderState(RS_LIGHTING, on ? 1u : 0u); }

    // All words to their defaults (word 0 keeps its value), applied copies too; every bit set.
    void Reset();
    // Sends the changed words to the device state layer; the vertex builder's flush calls it.
    void ApplyChanges();
    // Marks every word changed and sends all 116.
    void Flush();

    // Non-zero exactly when some word differs from what was last sent.
    uint64_t Pending() const { return m_pending; }
    uint64_t RenderChangeMask() const { return m_renderChanged; }
    uint64_t SamplerChangeMask(int half) const { return m_samplerChanged[half & 1]; }
    uint32_t GetAppliedRenderState(int word) const {
        return word >= 0 && word < RENDER_WORDS ? m_appliedRender[word] : 0;
    }

    // The GPU state stack: at most 31 entries are held.
    void PushState();
    void PopState();
    uint32_t PeekPrevState(int word) const;
    int StackDepth() const { return m_depth; }

    // Current render words 1 to 35, 4 bytes each in word order, into `out` (140 bytes) for the
    // debugger link to put in its buffer; answers 35.
    int WriteRenderStates(uint8_t* out) const;

private:
    void SetSamplerIndex(int index, uint32_t value);
    void RecomputePending();

    uint64_t m_renderChanged = 0;
    uint64_t m_samplerChanged[2] = {0, 0};
    uint32_t m_appliedRender[RENDER_WORDS] = {};
    uint32_t m_appliedSampler[SAMPLER_TOTAL] = {};
    uint32_t m_render[RENDER_WORDS] = {};
    uint32_t m_sampler[SAMPLER_TOTAL] = {};
    uint64_t m_pending = 0;
    struct Entry {
        uint32_t render[RENDER_WORDS];
        uint32_t sampler[SAMPLER_TOTAL];
    };
    Entry m_stack[STACK_ENTRIES] = {};
    int m_depth = 0;
};

// The one manager of the run; the vertex builder reads Pending() on every allocation.
extern RenderStateManager g_renderStateManager;
inline RenderStateManager& RenderState() { return g_renderStateManager; }
