// Asset tags (the TAGS chunk and tags added at run time) and the languages of the LANG chunk.
//
// A tag is stored once; lists hold the stored copy, so tags compare by identity: exactly and
// case-sensitively. Texts from the data file stay in the image; tags added at run time are owned
// copies. An asset is keyed by type << 24 | (index & 0xffffff).
#pragma once

#include <cstdint>
#include <vector>

struct DataImage;

bool Tags_Load(const DataImage& image, uint64_t data, uint32_t length);
// Rewrites texts with the stored copies, dropping unknown tags (or, with add, storing non-empty
// ones as new copies); answers how many were kept (they are at the front).
int32_t Tags_Intern(const char** texts, int32_t count, bool add);

bool AssetTags_Add(int32_t index, int32_t type, const char** texts, int32_t count);
bool AssetTags_Has(int32_t index, int32_t type, const char** texts, int32_t count, bool all);
// Asset keys (type << 24 | index) of the assets that hold any of the tags.
std::vector<int32_t> AssetTags_FindAssets(const char** texts, int32_t count);
// Indices of the assets of that type (-1: any) that hold any of the tags.
std::vector<int32_t> AssetTags_FindAssetIds(const char** texts, int32_t type, int32_t count);
// The asset's tags in the order added; null when it has no list.
const std::vector<const char*>* AssetTags_Get(int32_t index, int32_t type);
bool AssetTags_Clear(int32_t index, int32_t type);
bool AssetTags_Remove(int32_t index, int32_t type, const char** texts, int32_t count);
void Tags_Free();

struct LanguageData {
    int32_t languageCount = 0;
    int32_t entryCount = 0;
    int32_t current = -1;
    std::vector<const char*> entryNames;
    struct Language {
        const char* name;
        const char* second;
        std::vector<const char*> texts;
    };
    std::vector<Language> languages;
};
const LanguageData& Language_Data();
bool Language_Load(const DataImage& image, uint64_t data, uint32_t length);
