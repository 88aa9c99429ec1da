// The texture atlas of a skeleton: pages (one image each) and the named regions packed on them,
// read from the atlas text.
//
// The text is a list of pages, each after a blank line (or at the start): the page's image file
// name, then "key: values" lines for the page ("size", "format", "filter", "repeat", "pma"), then
// its regions: a region's name on a line of its own and its "key: values" lines ("rotate", "xy",
// "size", "orig", "offset", "index", or "bounds" and "offsets" in place of the four). Indentation
// does not matter. A region with "rotate: true" (or 90) is stored on its page turned a quarter
// turn; "xy" and "size" give its place and its unturned size.
//
// The host makes each page's texture: the reader calls the page hook once per page, in page
// order, after reading the whole text, and the hook may fill the page's width and height from the
// image it made; the regions' texture coordinates are computed from those afterwards. Letting go
// of an atlas calls the dispose hook once per page.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace skel {

struct AtlasPage {
    std::string name;
    int32_t width = 0, height = 0;
    bool premultiplied = false;
    int32_t texture = -1;  // the host's texture for the page (a texture page index), -1 for none
};

struct AtlasRegion {
    std::string name;
    int32_t page = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;  // place on the page and unturned size
    int32_t offsetX = 0, offsetY = 0;             // whitespace cut away, from the bottom left
    int32_t originalWidth = 0, originalHeight = 0;
    int32_t index = -1;
    bool rotate = false;
    float u = 0, v = 0, u2 = 0, v2 = 0;  // the packed rectangle on the page
    int32_t texture = -1;  // its page's texture, so that drawing needs no way back to the atlas
};

using AtlasPageHook = std::function<void(AtlasPage& page, const std::string& path)>;

struct Atlas {
    std::vector<AtlasPage> pages;
    std::vector<AtlasRegion> regions;
    // Called once per page when the atlas is let go of (the page's texture is the host's).
    AtlasPageHook disposePage;

    Atlas() = default;
    Atlas(const Atlas&) = delete;
    Atlas& operator=(const Atlas&) = delete;
    ~Atlas();

    const AtlasRegion* FindRegion(std::string_view name) const;
    // Texture coordinates of every region from its page's size (0 where a page has no size).
    void ComputeUVs();
};

// Reads the atlas text; `directory` is put before each page's file name for the hook's path. Null,
// with the reason in *error, when the text is malformed.
std::shared_ptr<Atlas> Atlas_Read(std::string_view text, const std::string& directory, const AtlasPageHook& createPage,
                                  std::string* error);

}  // namespace skel
