// The debugger's device views: texture pages and surfaces read back whole, the render state, and
// which pages and surfaces exist. Reading back needs the device, so it runs on the main thread.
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

struct PixelRead {
    int32_t id = -1;
    bool isTexture = true;
    uint64_t budget = 0;
    // Answers.
    bool found = false;
    int32_t page = -1, surface = -1;
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

DeviceTexture* PageTexture(int32_t page) {
    const TextureRecord* record = Texture_GetRecord(page);
    return record != nullptr && !record->placeholder ? record->texture : nullptr;
}

void ReadPixels(PixelRead* read) {
    if (Display_Gpu() == nullptr) return;
    DeviceTexture* texture = nullptr;
    if (read->isTexture) {
        read->page = read->id;
        texture = PageTexture(read->id);
    } else if (Surface_Exists(read->id)) {
        read->page = Surface_GetPage(read->id);
        read->surface = read->id;
        texture = Surface_GetTexture(read->id);
    }
    if (texture == nullptr || texture->width <= 0 || texture->height <= 0) return;
    if (uint64_t(texture->width) * uint64_t(texture->height) * 4 > read->budget) {
        DebugConsole->Printf("Debugger: texture %d is past what one reply carries, not read\n", int(read->id));
        return;
    }
    read->pixels = DeviceTexture_ReadPixels(texture, 0, 0, texture->width, texture->height);
    read->width = texture->width;
    read->height = texture->height;
    read->found = !read->pixels.empty();
}

}  // namespace

void Debug_WritePixels(DebugWriter& out, DebugReader& in) {
    const int32_t count = std::max(in.S32(), 0);
    if (!in.CouldHold(uint32_t(count), 8)) return in.Fail();
    out.U32(uint32_t(count));
    uint64_t budget = PIXEL_REPLY_LIMIT;
    for (int32_t i = 0; i < count; ++i) {
        PixelRead read;
        read.id = int32_t(in.U32());
        read.isTexture = in.U32() != 0;
        read.budget = budget;
        ReadPixels(&read);
        if (!read.found) {
            out.S32(-1);
            continue;
        }
        const uint32_t bytes = uint32_t(read.pixels.size() * 4);
        budget -= bytes;
        out.S32(read.page);
        out.S32(read.surface);
        out.U32(uint32_t(read.width));
        out.U32(uint32_t(read.height));
        out.U32(bytes);
        out.Raw(read.pixels.data(), bytes);
    }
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
