/*
 * Script-facing built-ins for asset tags, sitting between script arguments and the tag store
 * behind the AssetTags functions. A handler first gives its result a default, then checks the
 * argument count, turns the arguments into an asset and a list of texts, and only then asks the
 * store, so an early return still leaves a usable value. ReadAsset and TagTexts do that reading
 * and report their own errors, which is why callers just return when they answer false. The
 * collected texts are plain pointers rather than copies and serve only for the length of one call.
 */
#include "runner/startup/Function_AssetTags.h"

#include <string>
#include <vector>

#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RefString.h"
#include "runner/sequences/Resource_Lookup.h"
#include "runner/startup/Tags.h"

namespace {

using namespace qn::builtin;

// The tag texts of an argument: one string, or the string elements of an array (others skipped).
// False, with a console line naming the built-in and the argument (from 1), for anything else.
bool TagTexts(RValue* args, int32_t argument, const char* what, std::vector<const char*>* texts) {
    RValue* value = &args[argument];
    if (RValue_Kind(value) == VALUE_STRING) {
        texts->push_back(ReadString(args, argument));
        return true;
    }
    if (RValue_Kind(value) == VALUE_ARRAY) {
        RefDynamicArrayOfRValue* array = value->pArray;
        // An array with no element storage and length 0 is simply empty and passes; only missing
        // storage under a positive length is refused, because the loop below would read through
        // it.
        if (array == nullptr || (array->elements == nullptr && array->length > 0)) {
            MainConsole->Printf("%s: array parameter %d invalid\n", what, argument + 1);
            return false;
        }
        for (int32_t i = 0; i < array->length; ++i)
            if (RValue_Kind(array->ElementAt(i)) == VALUE_STRING) texts->push_back(ZKGetString(array->ElementAt(i), 0));
        // An empty array, or one without a single string in it, still succeeds, so the caller goes
        // on with a count of 0.
        return true;
    }
    MainConsole->Printf("%s: parameter %d should be string or array of strings\n", what, argument + 1);
    return false;
}

// The asset of the first argument: a name resolved across the asset tables, else an index with the
// kind read from the type argument. False, after the asset-type error, when a number comes
// without its type.
bool ReadAsset(int32_t argc, RValue* args, int32_t typeArgument, const char* what, int32_t* index, int32_t* kind) {
    // A string argument overrides the type argument: the lookup fills in the kind itself, so a
    // type passed along with a name is not read.
    if (RValue_Kind(&args[0]) == VALUE_STRING) {
        *kind = ASSET_UNKNOWN;
        *index = Asset_FindByName(ReadString(args, 0), kind);
        // A name that resolves to nothing is not an error here. The index is passed on as the
        // lookup gave it, and the handlers that change tags test it for being non-negative.
        return true;
    }
    // typeArgument is a position counted from 0, so the type is present only when argc is greater.
    // For asset_add_tags(5, "x") argc is 2 and the position is 2, hence the error; with a name in
    // place of 5 the same two arguments are enough.
    if (argc <= typeArgument) {
        Error_Report("%s() - asset type argument is required", what);
        return false;
    }
    *index = ReadInt32(args, 0);
    *kind = ReadInt32(args, typeArgument);
    return true;
}

// The shape shared by add, remove and the two tests: (asset, tags[, type]).
template <typename Act>
void TagsOfAsset(RValue* result, int32_t argc, RValue* args, const char* what, Act act) {
    // The 0 is stored before any check, so a wrong count, an asset without its type or a bad tag
    // argument all answer 0.
    SetReal(result, 0);
    if (argc != 2 && argc != 3) return Error_Report("%s() - wrong number of arguments", what);
    int32_t index = -1, kind = ASSET_UNKNOWN;
    if (!ReadAsset(argc, args, 2, what, &index, &kind)) return;
    std::vector<const char*> texts;
    // The asset is read before the tags, so when both are bad only the asset's error is reported.
    if (!TagTexts(args, 1, what, &texts)) return;
    SetTruth(result, act(index, kind, texts));
}

// The index test comes first, so a name that resolved to nothing answers 0 without the store being
// called.
QN_BUILTIN_HANDLER(F_AssetAddTags) {
    TagsOfAsset(result, argc, args, "asset_add_tags", [](int32_t index, int32_t kind, std::vector<const char*>& texts) {
        return index >= 0 && AssetTags_Add(index, kind, texts.data(), int32_t(texts.size()));
    });
}

QN_BUILTIN_HANDLER(F_AssetRemoveTags) {
    TagsOfAsset(result, argc, args, "asset_remove_tags", [](int32_t index, int32_t kind, std::vector<const char*>& texts) {
        return index >= 0 && AssetTags_Remove(index, kind, texts.data(), int32_t(texts.size()));
    });
}

QN_BUILTIN_HANDLER(F_AssetHasTags) {
    TagsOfAsset(result, argc, args, "asset_has_tag", [](int32_t index, int32_t kind, std::vector<const char*>& texts) {
        // The last argument asks for every tag; F_AssetHasAnyTag passes false there and is
        // otherwise the same test.
        return AssetTags_Has(index, kind, texts.data(), int32_t(texts.size()), true);
    });
}

QN_BUILTIN_HANDLER(F_AssetHasAnyTag) {
    TagsOfAsset(result, argc, args, "asset_has_any_tag", [](int32_t index, int32_t kind, std::vector<const char*>& texts) {
        return AssetTags_Has(index, kind, texts.data(), int32_t(texts.size()), false);
    });
}

QN_BUILTIN_HANDLER(F_AssetClearTags) {
    SetReal(result, 0);
    if (argc != 1 && argc != 2) return Error_Report("asset_clear_tags() - wrong number of arguments");
    int32_t index = -1, kind = ASSET_UNKNOWN;
    // There is no tag argument here, so the type moves up to position 1, as it does in
    // asset_get_tags.
    if (!ReadAsset(argc, args, 1, "asset_clear_tags", &index, &kind)) return;
    SetTruth(result, index >= 0 && AssetTags_Clear(index, kind));
}

// A new array of strings.
void SetStringArray(RValue* result, const std::vector<const char*>& texts) {
    // The array starts at length 0 and each element is requested for writing in rising order. A
    // text whose element comes back null is left out.
    RValue_CreateRealArray(result, 0, nullptr);
    for (int32_t i = 0; i < int32_t(texts.size()); ++i)
        if (RValue* element = RValue_ArrayElementForWrite(result, i)) RValue_SetString(element, texts[size_t(i)]);
}

QN_BUILTIN_HANDLER(F_AssetGetTags) {
    SetStringArray(result, {});
    if (argc != 1 && argc != 2) return Error_Report("asset_get_tags() - wrong number of arguments");
    int32_t index = -1, kind = ASSET_UNKNOWN;
    if (!ReadAsset(argc, args, 1, "asset_get_tags", &index, &kind)) return;
    // A null list leaves the empty array from the top as the answer, so a script receives an array
    // either way.
    const std::vector<const char*>* tags = AssetTags_Get(index, kind);
    if (tags != nullptr) SetStringArray(result, *tags);
}

QN_BUILTIN_HANDLER(F_TagGetAssets) {
    SetStringArray(result, {});
    if (argc != 1) return Error_Report("tag_get_assets() - wrong number of arguments");
    std::vector<const char*> texts;
    if (!TagTexts(args, 0, "tag_get_assets", &texts)) return;
    std::vector<const char*> names;
    // A key packs the asset's index into its low 24 bits and the kind above them: 0x01000005
    // splits into index 5 and kind 1. Assets for which no name comes back are skipped, so the
    // array can be shorter than the list of keys.
    for (int32_t key : AssetTags_FindAssets(texts.data(), int32_t(texts.size())))
        if (const char* name = Asset_GetName(key & 0xFFFFFF, key >> 24)) names.push_back(name);
    SetStringArray(result, names);
}

QN_BUILTIN_HANDLER(F_TagGetAssetIds) {
    RValue_CreateRealArray(result, 0, nullptr);
    if (argc != 2) return Error_Report("tag_get_asset_ids() - wrong number of arguments");
    std::vector<const char*> texts;
    if (!TagTexts(args, 0, "tag_get_asset_ids", &texts)) return;
    const std::vector<int32_t> ids = AssetTags_FindAssetIds(texts.data(), ReadInt32(args, 1), int32_t(texts.size()));
    // Script arrays of numbers are built from doubles, and a double holds every 32-bit integer
    // exactly, so no id changes in the copy.
    const std::vector<double> values(ids.begin(), ids.end());
    // The empty array made at the top is released before the final one takes its place in result.
    RValue_Free(result);
    RValue_CreateRealArray(result, int32_t(values.size()), values.data());
}

// The number in a row counts only the required arguments. The optional type is left out of it,
// which is why the handlers check argc themselves and must be kept in step with the signature
// text.
constexpr BuiltinRow ASSET_TAG_ROWS[] = {
    {"tag_get_asset_ids", F_TagGetAssetIds, 2, "tags, type -> array",
     "the indices of the assets of that type (-1: any) with one of the tags"},
    {"tag_get_assets", F_TagGetAssets, 1, "tags -> array", "the names of the assets with one of the tags"},
    {"asset_get_tags", F_AssetGetTags, 1, "asset, [type] -> array", "the tags of an asset"},
    {"asset_add_tags", F_AssetAddTags, 2, "asset, tags, [type] -> real", "gives an asset the tags; 1 when one was new"},
    {"asset_remove_tags", F_AssetRemoveTags, 2, "asset, tags, [type] -> real",
     "takes the tags from an asset; 1 when one was there"},
    {"asset_has_tags", F_AssetHasTags, 2, "asset, tags, [type] -> real",
     "1 when the asset has every one of the tags, else 0"},
    {"asset_has_any_tag", F_AssetHasAnyTag, 2, "asset, tags, [type] -> real",
     "1 when the asset has one of the tags, else 0"},
    {"asset_clear_tags", F_AssetClearTags, 1, "asset, [type] -> real",
     "takes every tag from an asset; 1 when it had any"},
};

}  // namespace

void AssetTags_RegisterBuiltins() { RegisterBuiltins(ASSET_TAG_ROWS); }
