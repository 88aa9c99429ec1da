// The atlas text reader. Every number is checked as it is read, so a malformed or hostile text is
// refused with the line at fault instead of giving regions of arbitrary size.
#include "runner/sprites/skeleton/Skel_Atlas.h"

#include <charconv>
#include <cstdio>

namespace skel {

namespace {

// Sizes and places beyond this are no texture a page could hold.
constexpr int32_t MAX_EXTENT = 1 << 16;

// Strips spaces, tabs and carriage returns from both ends, so lines ending in "\r\n" read like
// plain ones. The result is a view into the caller's text; nothing is copied.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The whole trimmed text must be one decimal number. from_chars stops at the first character it
// cannot use, so "12px" fails the end check, and a number too large for 32 bits comes back as an
// error code. It takes no leading plus sign either, so "+5" is refused.
bool ParseInt(std::string_view s, int32_t* out) {
    s = Trim(s);
    if (s.empty()) return false;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
    return ec == std::errc() && end == s.data() + s.size();
}

// "a, b" (or "a, b, c, d") into `count` bounded integers.
bool ParseInts(std::string_view value, int32_t* out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const size_t comma = value.find(',');
        const bool last = i == count - 1;
        // The last number must have no comma after it and each earlier one must have one, so with
        // a count of 2 both "4" and "4, 5, 6" are refused.
        if (last != (comma == std::string_view::npos)) return false;
        if (!ParseInt(last ? value : value.substr(0, comma), &out[i])) return false;
        if (out[i] < -MAX_EXTENT || out[i] > MAX_EXTENT) return false;
        if (!last) value.remove_prefix(comma + 1);
    }
    return true;
}

struct AtlasTextReader {
    Atlas& atlas;
    std::string* error;
    int32_t line = 0;

    // Returns false in every case, so a caller can report the reason and give up in one statement.
    // A null error drops the message but not the failure.
    bool Fail(const char* what) {
        if (error != nullptr) {
            char text[160];
            std::snprintf(text, sizeof text, "atlas line %d: %s", line, what);
            *error = text;
        }
        return false;
    }

    bool PageProperty(AtlasPage& page, std::string_view key, std::string_view value) {
        if (key == "size") {
            int32_t size[2];
            // Zero is allowed: the page hook may still fill the size in, and ComputeUVs gives
            // coordinates of 0 for a page that has none.
            if (!ParseInts(value, size, 2) || size[0] < 0 || size[1] < 0) return Fail("bad page size");
            page.width = size[0], page.height = size[1];
        } else if (key == "pma") {
            page.premultiplied = Trim(value) == "true";
        }
        // Format, filter and repeat are the host's to choose when it makes the texture.
        return true;
    }

    bool RegionProperty(AtlasRegion& region, std::string_view key, std::string_view value) {
        int32_t v[4];
        if (key == "rotate") {
            const std::string_view r = Trim(value);
            region.rotate = r == "true" || r == "90";
        } else if (key == "xy" || key == "size" || key == "orig" || key == "offset") {
            if (!ParseInts(value, v, 2)) return Fail("bad region numbers");
            if (key == "xy") region.x = v[0], region.y = v[1];
            if (key == "size") region.width = v[0], region.height = v[1];
            if (key == "orig") region.originalWidth = v[0], region.originalHeight = v[1];
            if (key == "offset") region.offsetX = v[0], region.offsetY = v[1];
        } else if (key == "bounds" || key == "offsets") {
            // Each of these packs two of the short keys into one line: "offsets: 2, 3, 40, 50"
            // sets the offset to 2, 3 and the original size to 40 by 50.
            if (!ParseInts(value, v, 4)) return Fail("bad region numbers");
            if (key == "bounds") region.x = v[0], region.y = v[1], region.width = v[2], region.height = v[3];
            else region.offsetX = v[0], region.offsetY = v[1], region.originalWidth = v[2], region.originalHeight = v[3];
        } else if (key == "index") {
            if (!ParseInt(value, &region.index)) return Fail("bad region index");
        }
        // Checked after each property, because the sizes can come from several different keys.
        // Places and offsets may be negative.
        if (region.width < 0 || region.height < 0 || region.originalWidth < 0 || region.originalHeight < 0)
            return Fail("negative region size");
        return true;
    }

    // Takes the text line by line. A line without a colon is a name and opens a page or a region;
    // a line with one is a property of whichever was opened last. On failure the atlas keeps what
    // was read so far, and Atlas_Read then drops it.
    bool Read(std::string_view text) {
        bool pageNext = true;  // at the start and after a blank line a name starts a page
        AtlasRegion* region = nullptr;
        while (!text.empty()) {
            ++line;
            const size_t end = text.find('\n');
            const std::string_view raw = text.substr(0, end);
            // A last line without a newline uses up the rest of the text, which ends the loop.
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            const std::string_view s = Trim(raw);
            if (s.empty()) {
                pageNext = true;
                continue;
            }
            const size_t colon = s.find(':');
            if (colon == std::string_view::npos) {
                // The previous region has to be finished before the push_back below, which may
                // move the regions and leave this pointer dangling.
                FinishRegion(region);
                if (pageNext) {
                    atlas.pages.push_back(AtlasPage{std::string(s)});
                    // With no region open, the properties that follow go to the new page.
                    region = nullptr;
                } else {
                    if (atlas.pages.empty()) return Fail("region before any page");
                    atlas.regions.push_back(AtlasRegion{std::string(s), int32_t(atlas.pages.size()) - 1});
                    region = &atlas.regions.back();
                }
                pageNext = false;
                continue;
            }
            if (atlas.pages.empty()) return Fail("property before any page");
            pageNext = false;
            const std::string_view key = Trim(s.substr(0, colon)), value = s.substr(colon + 1);
            if (!(region != nullptr ? RegionProperty(*region, key, value) : PageProperty(atlas.pages.back(), key, value)))
                return false;
        }
        // No name follows the last region, so it is finished here.
        FinishRegion(region);
        return true;
    }

    // A region without its untrimmed size is untrimmed.
    static void FinishRegion(AtlasRegion* region) {
        if (region == nullptr) return;
        if (region->originalWidth == 0 && region->originalHeight == 0)
            region->originalWidth = region->width, region->originalHeight = region->height;
    }
};

}  // namespace

Atlas::~Atlas() {
    if (disposePage)
        for (AtlasPage& page : pages) disposePage(page, page.name);
}

// With duplicate names the first one in the text is found. The pointer leads into the regions list
// and lasts no longer than the atlas.
const AtlasRegion* Atlas::FindRegion(std::string_view name) const {
    for (const AtlasRegion& region : regions)
        if (region.name == name) return &region;
    return nullptr;
}

// Can be run again after a page's size or texture changes, since it derives everything from the
// pixel values. Attachments copy the results, so they need their own update afterwards.
void Atlas::ComputeUVs() {
    for (AtlasRegion& r : regions) {
        const AtlasPage& page = pages[size_t(r.page)];
        const float pw = page.width > 0 ? 1.0f / float(page.width) : 0, ph = page.height > 0 ? 1.0f / float(page.height) : 0;
        // A turned region occupies its height across and its width down.
        const int32_t across = r.rotate ? r.height : r.width, down = r.rotate ? r.width : r.height;
        // On a 256 by 128 page, a turned region at 64, 32 with size 32 by 16 is 16 across and 32
        // down, giving u 0.25, v 0.25, u2 0.3125 and v2 0.5.
        r.u = float(r.x) * pw, r.v = float(r.y) * ph;
        r.u2 = float(r.x + across) * pw, r.v2 = float(r.y + down) * ph;
        r.texture = page.texture;
    }
}

// The directory is joined to the page name as it stands, so it must bring its own trailing
// separator. The dispose hook is not set here; the caller assigns it to the returned atlas. The
// error text is written on failure and left alone on success.
std::shared_ptr<Atlas> Atlas_Read(std::string_view text, const std::string& directory, const AtlasPageHook& createPage,
                                  std::string* error) {
    auto atlas = std::make_shared<Atlas>();
    AtlasTextReader reader{*atlas, error};
    if (!reader.Read(text)) return nullptr;
    if (atlas->pages.empty()) {
        if (error != nullptr) *error = "atlas has no pages";
        return nullptr;
    }
    // The hooks run after every check has passed, so a refused text never makes a texture. They
    // must come before ComputeUVs, which reads the sizes and texture numbers they fill in.
    if (createPage)
        for (AtlasPage& page : atlas->pages) createPage(page, directory + page.name);
    atlas->ComputeUVs();
    return atlas;
}

}  // namespace skel
