// The debugger's device views: texture pages and surfaces read back whole, the render state, and
// which pages and surfaces exist. Reading back needs the device, so it runs on the main thread.
//
// A read-back is made as its reply goes out (DebugLink_Outbox.cpp), a band of rows at a time: in
// the service that answers the request unless the page is larger than a service sends or the
// debugger is slow to read. A page the game draws into while it is read can then show more than
// one frame; a held game's cannot. A page that is gone or has another size by the time its rows
// are read is sent as zeros: its size was already answered.
#include <algorithm>
#include <vector>

#include "runner/extensions/DebugLink_Internal.h"
#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/Display_View.h"
#include "runner/graphics/state/Draw_State.h"
#include "runner/graphics/state/RenderState_Manager.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/runtime/errors/Console.h"

namespace {

// The first render word the view shows and how many: words 1 to 35 (word 0 holds nothing).
constexpr int RENDER_VIEW_FIRST = 1, RENDER_VIEW_WORDS = 35;
constexpr uint32_t RENDER_VIEW_COUNT = RENDER_VIEW_WORDS + 3;
// Pixels one reply may carry: a request naming a large page many times is not answered past it.
constexpr uint64_t PIXEL_REPLY_LIMIT = 256ull << 20;

DeviceTexture* PageTexture(int32_t page) {
    const TextureRecord* record = Texture_GetRecord(page);
    return record != nullptr && !record->placeholder ? record->texture : nullptr;
}

DeviceTexture* SourceTexture(const DebugPixelSource& source) {
    if (source.isTexture) return PageTexture(source.id);
    return Surface_Exists(source.id) ? Surface_GetTexture(source.id) : nullptr;
}

}  // namespace

// Each item found is answered with its size now and its pixels later, as the reply is sent.
void Debug_WritePixels(DebugWriter& out, DebugReader& in, std::vector<DebugPixelSpan>* later) {
    const int32_t count = std::max(in.S32(), 0);
    if (!in.CouldHold(uint32_t(count), 8)) return in.Fail();
    out.U32(uint32_t(count));
    uint64_t carried = 0;  // by the reply so far, a batch's earlier read-backs too
    for (const DebugPixelSpan& span : *later) carried += span.Bytes();
    for (int32_t i = 0; i < count && !out.Full(); ++i) {
        DebugPixelSource source;
        source.id = int32_t(in.U32());
        source.isTexture = in.U32() != 0;
        DeviceTexture* texture = Display_Gpu() != nullptr ? SourceTexture(source) : nullptr;
        if (texture == nullptr || texture->width <= 0 || texture->height <= 0) {
            out.S32(-1);
            continue;
        }
        source.width = texture->width, source.height = texture->height;
        const DebugPixelSpan span{0, source};
        if (span.Bytes() > PIXEL_REPLY_LIMIT - carried) {
            DebugConsole->Printf("Debugger: texture %d is past what one reply carries, not read\n", int(source.id));
            out.S32(-1);
            continue;
        }
        carried += span.Bytes();
        out.S32(source.isTexture ? source.id : Surface_GetPage(source.id));
        out.S32(source.isTexture ? -1 : source.id);
        out.U32(uint32_t(source.width));
        out.U32(uint32_t(source.height));
        out.U32(uint32_t(span.Bytes()));
        later->push_back({out.Size(), source});
    }
}

void Debug_ReadPixelRows(const DebugPixelSource& source, int32_t row, int32_t rows, uint32_t* out) {
    const size_t count = size_t(source.width) * size_t(rows);
    DeviceTexture* texture = Display_Gpu() != nullptr ? SourceTexture(source) : nullptr;
    if (texture != nullptr && texture->width == source.width && texture->height == source.height) {
        const std::vector<uint32_t> block = DeviceTexture_ReadPixels(texture, 0, row, source.width, rows);
        if (block.size() == count) {
            std::copy(block.begin(), block.end(), out);
            return;
        }
    }
    std::fill_n(out, count, 0u);
}

void Debug_WriteRenderStates(DebugWriter& out, bool include) {
    if (!include) return out.U32(0);
    out.U32(RENDER_VIEW_COUNT);
    const RenderStateManager& state = RenderState();
    for (int word = RENDER_VIEW_FIRST; word < RENDER_VIEW_FIRST + RENDER_VIEW_WORDS; ++word)
        out.U32(state.GetRenderState(word));
    out.U32(Draw_GetColour() & 0xFFFFFFu);
    out.U32(Draw_GetAlphaByte());
    out.U32(0);
}

void Debug_WriteTextureInfo(DebugWriter& out, bool include) {
    if (!include) {
        out.U32(0), out.U32(0);
        return;
    }
    const size_t pagesAt = out.Placeholder();
    uint32_t pages = 0;
    for (int32_t page = 0; page < Texture_Count(); ++page)
        if (Texture_GetRecord(page) != nullptr) out.S32(page), ++pages;
    out.Patch(pagesAt, pages);
    const std::vector<int32_t> surfaces = Surface_Ids();
    out.U32(uint32_t(surfaces.size()));
    for (int32_t id : surfaces) {
        out.S32(id);
        out.S32(Surface_GetPage(id));
    }
}
