/*
 * Draws one text row per AL source that is playing, paused or stopped, through drawing calls
 * handed in by the caller. The rows come straight from the current context's source list, read
 * under that context's lock, and are matched against the audio system's voice slots to decide
 * whether a source's buffer is worth showing. After the text columns comes a strip of boxes, one
 * for each queued buffer, with a red line marking the read position. The view switches go straight
 * through to the shared debug overlay flags, so no state is kept here.
 */
#include "runner/audio/Audio_Debug.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "runner/audio/Audio_Internal.h"
#include "runner/graphics/Debug_Timing.h"

namespace {

void Text(const AudioDebugDraw& d, float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 6, 7)));
void Text(const AudioDebugDraw& d, float x, float y, uint32_t outline, uint32_t colour, const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    // The result is cut to fit, so text past 255 characters is dropped and the line still ends in
    // a zero.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    d.textOutlined(x, y, outline, colour, line);
}

}  // namespace

// The views are bits of the overlay's one flags word, which the audio built-ins replace whole.
void Audio_SetDebugFlags(uint32_t flags) { DebugOverlay_SetFlags(flags); }
uint32_t Audio_DebugFlags() { return DebugOverlay_Flags(); }

void Audio_DebugOverlay(const AudioDebugDraw& d) {
    if (d.textWidth == nullptr || d.textOutlined == nullptr || d.rect == nullptr) return;
    const float w3 = d.textWidth("MMM"), w5 = d.textWidth("MMMMM"), w8 = d.textWidth("MMMMMMMM");
    ALCcontext* c = alcGetCurrentContext();
    if (c == nullptr) return;
    // Held until the last row is drawn, because the loop follows the sources' queue links and the
    // buffers' names, which must not change on the way.
    std::lock_guard<std::recursive_mutex> lock(c->lock);
    constexpr uint32_t WHITE = 0xFFFFFFFF, OUTLINE = 0x0FF00000, RED = 0xFFFF0000;
    const float h = d.lineHeight;
    Text(d, 10, 100, OUTLINE, WHITE, "%s", "Audio Debug!");
    Text(d, 10, 100 + h, OUTLINE, WHITE, "%s", "Active Sources");
    float y = 100 + 2 * h;
    const auto& voices = Audio_State().voices;
    for (const ALsource* s : c->sources) {
        uint32_t colour;
        if (s->state == AL_PLAYING)
            colour = 0xFFFFFFFF;
        else if (s->state == AL_PAUSED)
            colour = 0xFF00FFFF;
        else if (s->state == AL_STOPPED)
            colour = 0xFF0000FF;
        else
            continue;
        // Source ids are taken to run from 1 in voice slot order, so source 5 belongs to voice
        // slot 4. A source whose slot is missing or inactive still gets a row, but with buffer -1
        // and the name "none".
        const int64_t voiceIndex = int64_t(s->id) - 1;
        const bool counts = voiceIndex >= 0 && voiceIndex < int64_t(voices.size()) && voices[size_t(voiceIndex)]->active;
        const ALbuffer* current = counts ? s->current : nullptr;
        Text(d, 10, y, OUTLINE, colour, "%d", int(s->id));
        Text(d, 10 + w3, y, OUTLINE, colour, "%d", current != nullptr ? int(current->id) : -1);
        Text(d, 10 + 2 * w3, y, OUTLINE, colour, "%d", s->processed);
        Text(d, 10 + 3 * w3, y, OUTLINE, colour, "%d", s->queued);
        // Gain is shown as 16.16 fixed point: 0.5 appears as 32768 and full gain as 65536.
        Text(d, 10 + 4 * w3, y, OUTLINE, colour, "%d", int(s->appliedGain * 65536.0f));
        const char* name = current != nullptr && !current->name.empty() ? current->name.c_str() : "none";
        Text(d, 10 + 4 * w3 + w5, y, OUTLINE, colour, "%-10s", name);
        Text(d, 10 + 4 * w3 + w5 + 2 * w8, y, OUTLINE, colour, "%08x", s->readFrame);
        float x = 10 + 4 * w3 + w5 + 3 * w8;
        // Boxes are 100 wide and start 105 apart, which leaves a gap of 5 between neighbours.
        for (const ALbuffer* b = s->queueFirst; b != nullptr; b = b->queueNext, x += 105) {
            d.rect(x, y, 100, h, colour);
            Text(d, x + 40, y, 0, RED, "%d", int(b->id));
            if (b == s->current && b->frameCount > 0)
                d.rect(x + float(int64_t(s->readFrame) * 100 / b->frameCount), y, 1, h, RED);
        }
        y += h;
    }
}
