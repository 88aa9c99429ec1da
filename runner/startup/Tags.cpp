/*
 * Holds the asset tags and the language texts read from the data file. Tag texts are interned:
 * Store keeps one pointer per distinct text and the asset lists hold those pointers, so Holds can
 * compare addresses instead of characters. Texts from callers must therefore pass through
 * Tags_Intern first, which the asset functions do on a copy of the caller's array. Tags from the
 * data file are not copied, so its image must stay until Tags_Free; tags added at run time are.
 */
#include "runner/startup/Tags.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "runner/gamedata/GameData_Image.h"
#include "runner/runtime/errors/Console.h"

namespace {
struct TagStore {
    std::unordered_map<std::string_view, const char*> tags;  // text -> the stored copy
    std::vector<std::unique_ptr<char[]>> owned;               // copies of tags added at run time
    std::map<int32_t, std::vector<const char*>> assets;       // asset key -> tags, in key order
};
TagStore g_store;
LanguageData g_language;

// Packs the type above the low 24 bits of the index: type 1 and index 5 give 0x01000005, or
// 16777221. Find takes the two apart again.
int32_t Key(int32_t index, int32_t type) { return int32_t(uint32_t(type) << 24 | (uint32_t(index) & 0xffffffu)); }

const char* Store(const char* text, bool copy) {
    if (copy) {
        const size_t n = std::strlen(text) + 1;
        g_store.owned.emplace_back(new char[n]);
        std::memcpy(g_store.owned.back().get(), text, n);
        text = g_store.owned.back().get();
    }
    // emplace leaves an existing entry alone, so a text that occurs twice in the file yields the
    // first pointer both times. The key views the stored characters, which must outlive the entry.
    return g_store.tags.emplace(std::string_view(text), text).first->second;
}

bool Holds(const std::vector<const char*>& list, const char* tag) {
    for (const char* t : list)
        if (t == tag) return true;
    return false;
}
}  // namespace

bool Tags_Load(const DataImage& image, uint64_t d, uint32_t length) {
    Tags_Free();
    ImageReader r(image, "TAGS", d, length);
    if (!r.Fits(d, length, 1)) return false;
    const uint32_t version = r.U32(d);
    if (version != 1) {
        MainConsole->Printf("unknown TAGS_VERSION:%d expected:%d\n", int(version), 1);
        // An unknown version is no load error: the store stays empty and the answer is true unless
        // a read failed.
        return !r.Failed();
    }
    const uint32_t tagCount = r.U32(d + 4);
    if (!r.Fits(d + 8, tagCount, 4)) return false;
    for (uint32_t i = 0; i < tagCount; ++i)
        if (const char* t = r.Text(r.U32(d + 8 + 4ull * i))) Store(t, false);
    const uint64_t entries = d + 8 + 4ull * tagCount;
    const uint32_t entryCount = r.U32(entries);
    if (!r.Fits(entries + 4, entryCount, 4)) return false;
    for (uint32_t i = 0; i < entryCount; ++i) {
        const uint32_t entry = r.U32(entries + 4 + 4ull * i);
        const int32_t key = r.I32(entry);
        const uint32_t count = r.U32(entry + 4);
        if (!r.Fits(uint64_t(entry) + 8, count, 4)) return false;
        std::vector<const char*> list;
        list.reserve(count);
        for (uint32_t k = 0; k < count; ++k)
            if (const char* t = r.Text(r.U32(entry + 8 + 4ull * k))) list.push_back(Store(t, false));
        if (r.Failed()) return false;
        g_store.assets[key] = std::move(list);
    }
    return !r.Failed();
}

// Rewrites texts in place: interned pointers move to the front, while null texts and, without add,
// unknown ones drop out. {"a", null, "b"} with both known answers 2 and puts "b" in slot 1; slots
// from the returned count on hold leftovers.
int32_t Tags_Intern(const char** texts, int32_t count, bool add) {
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        const char* text = texts[i];
        if (text == nullptr) continue;
        const auto found = g_store.tags.find(std::string_view(text));
        if (found != g_store.tags.end()) texts[kept++] = found->second;
        else if (add && text[0] != '\0') texts[kept++] = Store(text, true);
    }
    return kept;
}

bool AssetTags_Add(int32_t index, int32_t type, const char** texts, int32_t count) {
    if (index < 0) return false;
    // Makes the asset's entry even if no tag is kept, after which AssetTags_Get answers an empty
    // list and not null. The reference stays good because Tags_Intern does not touch the assets
    // map.
    std::vector<const char*>& list = g_store.assets[Key(index, type)];
    std::vector<const char*> interned(texts, texts + count);
    const int32_t kept = Tags_Intern(interned.data(), count, true);
    const size_t before = list.size();
    for (int32_t i = 0; i < kept; ++i)
        if (!Holds(list, interned[size_t(i)])) list.push_back(interned[size_t(i)]);
    return list.size() > before;
}

bool AssetTags_Has(int32_t index, int32_t type, const char** texts, int32_t count, bool all) {
    const auto found = g_store.assets.find(Key(index, type));
    if (found == g_store.assets.end()) return false;
    std::vector<const char*> interned(texts, texts + count);
    const int32_t kept = Tags_Intern(interned.data(), count, false);
    if (all && kept < count) return false;
    // With all set, reaching this with nothing kept means that nothing was asked for, which counts
    // as true; without it, no known tag is left to match.
    if (kept == 0) return all;
    for (int32_t i = 0; i < kept; ++i) {
        const bool present = Holds(found->second, interned[size_t(i)]);
        if (all && !present) return false;
        if (!all && present) return true;
    }
    return all;
}

namespace {
// With ids set, answers bare indices, filtered by type (-1 takes any type); otherwise answers
// packed keys and ignores type. An asset is listed once however many tags match, but with ids and
// type -1 two assets of different types can give the same index.
std::vector<int32_t> Find(const char** texts, int32_t count, int32_t type, bool ids) {
    std::vector<int32_t> out;
    std::vector<const char*> interned(texts, texts + count);
    const int32_t kept = Tags_Intern(interned.data(), count, false);
    if (kept == 0) return out;
    for (const auto& [key, list] : g_store.assets) {
        const int32_t assetType = int32_t(uint32_t(key) >> 24);
        if (ids && type != -1 && assetType != type) continue;
        for (int32_t i = 0; i < kept; ++i)
            if (Holds(list, interned[size_t(i)])) {
                out.push_back(ids ? key & 0xffffff : key);
                break;
            }
    }
    return out;
}
}  // namespace

std::vector<int32_t> AssetTags_FindAssets(const char** texts, int32_t count) { return Find(texts, count, -1, false); }
std::vector<int32_t> AssetTags_FindAssetIds(const char** texts, int32_t type, int32_t count) {
    return Find(texts, count, type, true);
}

const std::vector<const char*>* AssetTags_Get(int32_t index, int32_t type) {
    const auto found = g_store.assets.find(Key(index, type));
    return found == g_store.assets.end() ? nullptr : &found->second;
}

bool AssetTags_Clear(int32_t index, int32_t type) {
    if (index < 0) return false;
    const auto found = g_store.assets.find(Key(index, type));
    if (found == g_store.assets.end()) return false;
    // The entry stays with an empty list, so clearing it again also answers true.
    found->second.clear();
    return true;
}

bool AssetTags_Remove(int32_t index, int32_t type, const char** texts, int32_t count) {
    const auto found = g_store.assets.find(Key(index, type));
    if (index < 0 || found == g_store.assets.end()) return false;
    std::vector<const char*> interned(texts, texts + count);
    const int32_t kept = Tags_Intern(interned.data(), count, false);
    std::vector<const char*>& list = found->second;
    bool removed = false;
    for (int32_t i = 0; i < kept; ++i)
        for (size_t k = 0; k < list.size(); ++k)
            if (list[k] == interned[size_t(i)]) {
                // The last tag fills the gap, so the order is not kept: removing b from a, b, c, d
                // leaves a, d, c.
                list[k] = list.back();
                list.pop_back();
                removed = true;
                break;
            }
    return removed;
}

void Tags_Free() { g_store = TagStore{}; }

const LanguageData& Language_Data() { return g_language; }

bool Language_Load(const DataImage& image, uint64_t d, uint32_t length) {
    ImageReader r(image, "LANG", d, length);
    g_language = LanguageData{};
    if (!r.Fits(d, length, 1)) return false;
    const int32_t languages = r.I32(d + 4);
    const int32_t entries = r.I32(d + 8);
    if (languages <= 0 || entries <= 0) return !r.Failed();
    // Names, then per language two texts and the entry texts, all u32 references.
    if (!r.Fits(d + 12, uint64_t(entries) + uint64_t(languages) * (2 + uint64_t(entries)), 4)) return false;
    // With 2 languages and 3 entries the check above asks for 3 + 2 * (2 + 3) = 13 words. The
    // loops take words 0-2 as entry names, 3-6 as the text pairs of both languages, then 7-9 and
    // 10-12 as the entry texts of each.
    uint64_t at = d + 12;
    g_language.entryNames.resize(size_t(entries));
    for (auto& name : g_language.entryNames) name = r.Text(r.U32((at += 4) - 4));
    g_language.languages.resize(size_t(languages));
    for (auto& language : g_language.languages) {
        language.name = r.Text(r.U32(at));
        language.second = r.Text(r.U32(at + 4));
        at += 8;
    }
    for (auto& language : g_language.languages) {
        language.texts.resize(size_t(entries));
        for (auto& text : language.texts) text = r.Text(r.U32((at += 4) - 4));
    }
    // One failed read drops the whole table, so that readers do not meet a half-filled one.
    if (r.Failed()) {
        g_language = LanguageData{};
        return false;
    }
    g_language.languageCount = languages;
    g_language.entryCount = entries;
    g_language.current = 0;
    return true;
}
