// The texture chunks of the data file: TGIN (texture groups), EMBI (embedded images), TPAG
// (texture page items) and TXTR (pages stored in the file or kept in external files of their
// group), and the encoders that make stored page images from pixels: "RAW ", PNG, and the QOI form
// plain ("fioq") or bzip2-compressed ("2zoq").
//
// Pixels are 32-bit words with bytes R, G, B, A in memory, rows top to bottom.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct DataFileTexturePage {
    uint32_t flags = 0;      // bit 0: the decoders may down-scale the page
    uint32_t mipLevels = 0;  // 0: no mipmaps asked for
    uint32_t width = 0, height = 0;
    uint32_t fileNumber = 0;     // the page's number among its group's external files
    std::vector<uint8_t> data;   // the stored image; empty for a page kept outside the file
};

struct DataFilePageItem {
    int16_t sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
    int16_t targetX = 0, targetY = 0, targetWidth = 0, targetHeight = 0;
    int16_t boundingWidth = 0, boundingHeight = 0;
    int16_t page = 0;  // TXTR number
};

// The group the writer places art in when its line names none; groups a manifest declares follow it.
constexpr const char* DATAFILE_DEFAULT_TEXTURE_GROUP = "default";

struct DataFileTextureGroup {
    std::string name;
    std::string directory;  // of the external files; empty: beside the data file
    std::string extension = ".zktex";
    int32_t loadType = 0;   // 0: pages inside the file; 1: external, loaded by group on first use
    std::vector<int32_t> pages;  // TXTR numbers
    std::vector<int32_t> sprites, skeletonSprites, fonts, tilesets;
};

struct DataFileEmbeddedImage {
    std::string name;  // "fallbacktexture" marks the image drawn while pages load
    int32_t item = 0;  // index into the page items
};

struct DataFileTextures {
    std::vector<DataFileTexturePage> pages;
    std::vector<DataFilePageItem> items;
    std::vector<DataFileTextureGroup> groups;
    std::vector<DataFileEmbeddedImage> embedded;
    bool Empty() const { return pages.empty() && items.empty() && groups.empty() && embedded.empty(); }
    // The default group comes first: made here when no group is there yet.
    void AddDefaultGroupIfNone() {
        if (groups.empty()) groups.emplace_back().name = DATAFILE_DEFAULT_TEXTURE_GROUP;
    }
};

// Appends TGIN, EMBI, TPAG and TXTR at the end of `bytes` (the file image so far); every stored
// offset is absolute. Texts are added to `texts` as (position of the reference, text) for the
// string table to patch. Answers the file offset of each page item, in order.
std::vector<uint32_t> DataFile_AppendTextureChunks(std::vector<uint8_t>& bytes, std::vector<std::pair<size_t, std::string>>& texts,
                                  const DataFileTextures& textures);

// ---- stored image encoders ----
std::vector<uint8_t> DataFile_EncodeRaw(const uint32_t* pixels, uint32_t width, uint32_t height);
std::vector<uint8_t> DataFile_EncodePng(const uint32_t* pixels, uint32_t width, uint32_t height);
// The QOI form; `compressed` wraps the plain image in bzip2 ("2zoq").
std::vector<uint8_t> DataFile_EncodeQoi(const uint32_t* pixels, uint32_t width, uint32_t height, bool compressed);
