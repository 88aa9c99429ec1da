// The readers that bind code to names (VARI, FUNC) and the texture pages (TXTR with the TPAG
// items). The occurrence lists of VARI and FUNC patch instruction words in the image in place; a
// list that leaves the image or runs longer than the image could hold is a fault.
#include <cstring>

#include "runner/graphics/textures/Texture_Group.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "runner/startup/GameData.h"
#include "runner/startup/Services.h"

namespace {
// The image is the runner's own copy of the file, so patching it is allowed; the reader is only
// given a const view to keep every other reader honest.
uint8_t* Writable(const DataImage& image, uint64_t offset) { return const_cast<uint8_t*>(image.base) + offset; }

void PutU32(const DataImage& image, uint64_t offset, uint32_t value) {
    uint8_t* p = Writable(image, offset);
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

int32_t SignExtend(uint32_t value, int bits) {
    const uint32_t sign = 1u << (bits - 1);
    value &= (sign << 1) - 1;
    return int32_t(value ^ sign) - int32_t(sign);
}

// Walks count occurrences from first: the word at offset + wordAt gets replace(old word); the
// next occurrence lies distance(old word) further on.
template <typename Replace, typename Distance>
bool PatchOccurrences(ImageReader& r, uint32_t count, uint64_t first, uint64_t wordAt, Replace replace,
                      Distance distance) {
    if (count > r.Image().size / 4) {
        r.Fail(first);
        return false;
    }
    int64_t at = int64_t(first);
    for (uint32_t i = 0; i < count; ++i) {
        if (at < 0) {
            r.Fail(first);
            return false;
        }
        const uint32_t old = r.U32(uint64_t(at) + wordAt);
        if (r.Failed()) return false;
        PutU32(r.Image(), uint64_t(at) + wordAt, replace(old));
        at += distance(old);
    }
    return true;
}
}  // namespace

bool VARI_Load(const DataImage& image, uint64_t d, uint32_t length) {
    ImageReader r(image, "VARI", d, length);
    CodeLinkState& link = Game_CodeLink();
    if (!r.Fits(d, length, 1)) return false;
    if (length < 32) {
        Variable_InitTables(0, 0);
        return true;
    }
    if (link.newFormat) {
        // Each counted variable has a record in this chunk, so no header count exceeds the
        // records the chunk holds; the global count sizes a table, so it is checked before that.
        const uint64_t records = (uint64_t(length) - 12) / 20;
        for (uint64_t field = 0; field < 12; field += 4) {
            const int32_t count = r.I32(d + field);
            if (count < 0 || uint64_t(count) > records) {
                r.Fail(d + field);
                return false;
            }
        }
        link.globalCount = r.I32(d);
        link.instanceCount = r.I32(d + 4) == 0 ? 2 : r.I32(d + 4);
        link.maxLocals = r.I32(d + 8);
        Variable_InitTables(link.globalCount, int32_t((uint64_t(length) + 7) / 20));
        for (uint64_t at = d + 12; at + 20 <= d + length; at += 20) {
            const uint32_t nameRef = r.U32(at);
            if (nameRef == 0) break;
            const char* name = r.Text(nameRef);
            if (name == nullptr) return false;
            const int32_t id = Variable_FindAllocName(name);
            if (id < 0) {
                DebugConsole->Printf("Error on load\nUnable to find variable %s\n", name);
                GameData_MarkMissingName();
                return false;
            }
            if (!PatchOccurrences(r, r.U32(at + 12), r.U32(at + 16), 4,
                                  [id](uint32_t old) { return (old & 0xf8000000u) | (uint32_t(id) & 0x07ffffffu); },
                                  [](uint32_t old) { return SignExtend(old, 28); }))
                return false;
        }
    } else {
        for (uint64_t at = d; at + 12 <= d + length; at += 12) {
            const char* name = r.Text(r.U32(at));
            if (name == nullptr) return !r.Failed();
            const int32_t id = Variable_FindAllocInstanceName(name);
            if (!PatchOccurrences(r, r.U32(at + 4), r.U32(at + 8), 4,
                                  [id](uint32_t old) { return (old & 0xf8000000u) | (uint32_t(id) & 0x07ffffffu); },
                                  [](uint32_t old) { return SignExtend(old, 29); }))
                return false;
        }
    }
    return !r.Failed();
}

bool FUNC_Load(const DataImage& image, uint64_t d, uint32_t length) {
    ImageReader r(image, "FUNC", d, length);
    const bool newFormat = Game_CodeLink().newFormat;
    if (!r.Fits(d, length, 1)) return false;
    uint64_t at = d;
    uint64_t end = d + length;
    if (newFormat) {
        const uint32_t count = r.U32(d);
        if (!r.Fits(d + 4, count, 12) || 4 + uint64_t(count) * 12 > length) {
            r.Fail(d);
            return false;
        }
        at = d + 4;
        end = at + uint64_t(count) * 12;
        // The code-locals table that follows names each code entry's locals for the byte-code
        // engine; compiled code keeps its locals in C++, so it is not read.
    }
    for (; at + 12 <= end; at += 12) {
        const char* name = r.Text(r.U32(at));
        if (r.Failed()) return false;
        int32_t id = -1;
        if (name == nullptr || !Function_FindId(name, &id)) {
            DebugConsole->Printf("Error on load\nUnable to find function %s\n", name != nullptr ? name : "");
            // A name the data file lists for its bytecode that the runner does not have stops the load;
            // compiled code links its built-ins by name and needs no list.
            DebugConsole->Printf("%s", "(the data file's function list names it, and the runner has no built-in or "
                                       "script of that name)\n");
            GameData_MarkMissingName();
            return false;
        }
        if (!PatchOccurrences(r, r.U32(at + 4), r.U32(at + 8), newFormat ? 0 : 4,
                              [id](uint32_t) { return uint32_t(id); },
                              [](uint32_t old) { return int32_t(old); }))
            return false;
    }
    return !r.Failed();
}

bool TXTR_Load(const DataImage& image, uint64_t d, uint32_t length) {
    ImageReader r(image, "TXTR", d, length);
    CodeLinkState& link = Game_CodeLink();
    if (!r.Fits(d, length, 1)) return false;
    const uint32_t count = r.U32(d);
    if (!r.Fits(d + 4, count, 4)) return false;
    link.texturePageIds.assign(count, -1);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = r.U32(d + 4 + 4ull * i);
        const uint32_t flags = r.U32(entry);
        const uint32_t dataSize = r.U32(entry + 8);
        const uint32_t mipLevels = r.U32(entry + 4);
        const int32_t width = int16_t(r.U32(entry + 12)), height = int16_t(r.U32(entry + 16));
        const int32_t fileNumber = r.I32(entry + 20);
        const uint32_t dataOffset = r.U32(entry + 24);
        const uint8_t* pixels = dataOffset != 0 ? r.Bytes(dataOffset, dataSize) : nullptr;
        if (r.Failed()) return false;
        link.texturePageIds[i] = Texture_LoadTXTREntry(int32_t(i), pixels, pixels != nullptr ? dataSize : 0, flags,
                                                       mipLevels, width, height, fileNumber);
    }
    if (link.texturePageItems != 0) {
        ImageReader items(image, "TPAG", link.texturePageItems, link.texturePageItemsLength);
        const uint64_t t = link.texturePageItems;
        const uint32_t itemCount = items.U32(t);
        if (!items.Fits(t + 4, itemCount, 4)) return false;
        for (uint32_t i = 0; i < itemCount; ++i) {
            const uint32_t item = items.U32(t + 4 + 4ull * i);
            const int16_t page = int16_t(items.U16(uint64_t(item) + 20));
            if (items.Failed()) return false;
            if (page >= 0 && uint32_t(page) < count) {
                const int16_t id = int16_t(link.texturePageIds[size_t(page)]);
                uint8_t* p = Writable(image, uint64_t(item) + 20);
                p[0] = uint8_t(id);
                p[1] = uint8_t(uint16_t(id) >> 8);
            } else {
                DebugConsole->Printf("%s", "what!!!!\n");
            }
        }
    }
    TextureGroup_SetupPages();
    return true;
}
