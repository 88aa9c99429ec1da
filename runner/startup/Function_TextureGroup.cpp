/*
 * Lets scripts query, load and release texture pages, either one page at a time or as a named
 * group. The ready, prefetch and flush handlers accept a page index or a group name, which
 * ReadPageOrGroup sorts out, and then work page by page through OwnPageTexture, so that a
 * placeholder is not mistaken for the page itself. The load, unload and status handlers take only
 * a name and leave the work to TextureLoadManager and the group table. Handlers store their
 * failure value in the result first and overwrite it only when there is something better to
 * answer.
 */
#include "runner/startup/Function_TextureGroup.h"

#include <vector>

#include "runner/graphics/Debug_Timing.h"
#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/textures/Texture_Group.h"
#include "runner/graphics/textures/Texture_LoadManager.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/values/Array.h"
#include "runner/startup/Options.h"

namespace {

using namespace qn::builtin;

// A page that owns its device texture (not a placeholder standing in while it loads).
DeviceTexture* OwnPageTexture(const TextureRecord* record) {
    // Null covers three cases at once: no record, a record showing a placeholder, and a record
    // without a texture. Callers need only the one test.
    return record != nullptr && !record->placeholder ? record->texture : nullptr;
}

bool PageUploaded(int32_t page) {
    // This only looks the record up and does not start a load, so asking whether a page is ready
    // has no effect on it.
    const DeviceTexture* texture = OwnPageTexture(Texture_GetRecord(page));
    return texture != nullptr && (texture->flags & DTEX_CREATED) != 0;
}

// A string names a group (null, with the not-found line, when none has that name); anything else is
// a page index.
struct PageOrGroup {
    // This stays true when the name was not found. Callers must test it first and then test group
    // for null; page has a meaning only when this is false, and groupIndex only when group is set.
    bool isGroup = false;
    int32_t page = -1;
    int32_t groupIndex = -1;
    TextureGroup* group = nullptr;
};

PageOrGroup ReadPageOrGroup(const RValue* args, const char* what) {
    PageOrGroup target;
    if (RValue_Kind(&args[0]) != VALUE_STRING) {
        // The index is taken as it comes, with no range check here; an unusable page shows up
        // later as a missing record or texture.
        target.page = ReadInt32(args, 0);
        return target;
    }
    target.isGroup = true;
    const char* name = ReadString(args, 0);
    target.group = name != nullptr ? TextureGroup_Find(name, &target.groupIndex) : nullptr;
    // A null name is printed as an empty text, since %s must not be given a null pointer.
    if (target.group == nullptr) MainConsole->Printf("%s(): Texture group %s not found\n", what, name != nullptr ? name : "");
    return target;
}

QN_BUILTIN_HANDLER(F_TextureIsReady) {
    SetReal(result, 0);
    const PageOrGroup target = ReadPageOrGroup(args, "texture_is_ready");
    if (!target.isGroup) return SetTruth(result, PageUploaded(target.page));
    // An unknown group keeps the 0 stored at the top.
    if (target.group == nullptr) return;
    // Starting from true means that a group without pages counts as ready. One page that is not
    // uploaded settles the answer: for uploaded, not uploaded, uploaded the value goes true,
    // false, false.
    bool ready = true;
    for (int32_t page : target.group->pages) ready = PageUploaded(page) && ready;
    SetTruth(result, ready);
}

// Loads the page when it has to and makes its GPU part now; false when it has no texture of its own.
bool PrefetchPage(int32_t page) {
    // When Texture_Acquire answers with a placeholder, OwnPageTexture turns it into null, so the
    // placeholder's texture is not prefetched in the page's stead.
    DeviceTexture* texture = OwnPageTexture(Texture_Acquire(page, true, true, false, false));
    if (texture == nullptr) return false;
    DeviceTexture_Prefetch(texture);
    return true;
}

QN_BUILTIN_HANDLER(F_TexturePrefetch) {
    // The answer is -1 on success as well as on failure, so a script has to call texture_is_ready
    // to learn the outcome.
    SetReal(result, -1);
    const PageOrGroup target = ReadPageOrGroup(args, "texture_prefetch");
    if (!target.isGroup) {
        // The group's status is refreshed only if the page really was prefetched. The group is
        // found through the page's record, because a page index alone does not say which group it
        // belongs to.
        if (PrefetchPage(target.page))
            if (const TextureRecord* record = Texture_GetRecord(target.page)) TextureGroup_RefreshStatus(record->group);
        return;
    }
    if (target.group == nullptr) return;
    // The list is copied, so the loop does not depend on the group's own vector staying unchanged
    // while its pages are loaded.
    const std::vector<int32_t> pages = target.group->pages;
    // The result of each page is ignored: one that has no texture of its own does not keep the
    // rest from being prefetched.
    for (int32_t page : pages) PrefetchPage(page);
    // One refresh after the last page is enough, as the status describes the group as a whole.
    TextureGroup_RefreshStatus(target.groupIndex);
}

QN_BUILTIN_HANDLER(F_TextureFlush) {
    SetReal(result, -1);
    const PageOrGroup target = ReadPageOrGroup(args, "texture_flush");
    if (!target.isGroup) {
        // The loader is told to cancel before the texture is flushed, so a load still waiting for
        // this page is dealt with first. The group branch below keeps the same order.
        TextureLoadManager::CancelTexture(target.page, true);
        // A page that shows a placeholder is left alone, since the texture in its record is not
        // its own.
        if (DeviceTexture* texture = OwnPageTexture(Texture_GetRecord(target.page))) DeviceTexture_Flush(texture);
        return;
    }
    if (target.group == nullptr) return;
    TextureLoadManager::CancelGroup(target.groupIndex, false);
    for (int32_t page : target.group->pages)
        if (DeviceTexture* texture = OwnPageTexture(Texture_GetRecord(page))) DeviceTexture_Flush(texture);
}

// The group lists: an empty array for a name that names no group.
void GroupList(RValue* result, int32_t argc, const RValue* args, const char* what,
               const std::vector<int32_t> TextureGroup::*list) {
    // A wrong argument count leaves -1 in the result, while an unknown name ends in an empty
    // array, so a script can tell the two apart.
    SetReal(result, -1);
    if (argc != 1) return Error_Report("%s() - needs the name of the texture group", what);
    const char* name = ReadString(args, 0);
    int32_t index = -1;
    const TextureGroup* group = name != nullptr ? TextureGroup_Find(name, &index) : nullptr;
    // The entries are collected as doubles because that is what the array is built from.
    std::vector<double> values;
    // The member pointer selects which list of the group is read, so the four handlers below
    // differ only in the list and the name they pass. An unknown group skips the loop and leaves
    // values empty.
    if (group != nullptr)
        for (int32_t entry : group->*list) values.push_back(entry);
    RValue_CreateRealArray(result, int32_t(values.size()), values.data());
}

QN_BUILTIN_HANDLER(F_TextureGroupGetTextures) {
    GroupList(result, argc, args, "texturegroup_get_textures", &TextureGroup::pages);
}
QN_BUILTIN_HANDLER(F_TextureGroupGetSprites) {
    GroupList(result, argc, args, "texturegroup_get_sprites", &TextureGroup::sprites);
}
QN_BUILTIN_HANDLER(F_TextureGroupGetFonts) { GroupList(result, argc, args, "texturegroup_get_fonts", &TextureGroup::fonts); }
QN_BUILTIN_HANDLER(F_TextureGroupGetTilesets) {
    GroupList(result, argc, args, "texturegroup_get_tilesets", &TextureGroup::tilesets);
}

// The named group of the load, unload and status rows; -1 (with the loader's not-found line) when
// the argument names none, or is no name at all (silently).
int32_t NamedGroup(int32_t argc, const RValue* args) {
    // The kind is checked before the text is read, so a number passed as the group is not taken
    // for a name.
    if (argc < 1 || RValue_Kind(&args[0]) != VALUE_STRING) return -1;
    const char* name = ReadString(args, 0);
    int32_t index = -1;
    if (name == nullptr || TextureGroup_Find(name, &index) == nullptr) {
        MainConsole->Printf("texturegroup_load(): Texture group %s not found\n", name != nullptr ? name : "");
        return -1;
    }
    // The lookup has filled in the index by now. Callers treat any negative value as no group.
    return index;
}

QN_BUILTIN_HANDLER(F_TextureGroupLoad) {
    SetReal(result, -1);
    const int32_t group = NamedGroup(argc, args);
    if (group < 0) return;
    // Leaving out the second argument means decompression is on.
    const bool decompress = argc >= 2 ? ReadBool(args, 1) : true;
    // The loader's own Asynchronous setting is passed on, so a script cannot choose it per call.
    // The -1 stays when LoadGroup answers false.
    if (TextureLoadManager::LoadGroup(group, decompress, TextureLoadManager::Asynchronous())) SetReal(result, 0);
}

QN_BUILTIN_HANDLER(F_TextureGroupUnload) {
    SetReal(result, -1);
    const int32_t group = NamedGroup(argc, args);
    // The test for a valid group comes first, which keeps -1 from reaching UnloadGroup as an
    // index.
    if (group >= 0 && TextureLoadManager::UnloadGroup(group)) SetReal(result, 0);
}

QN_BUILTIN_HANDLER(F_TextureGroupGetStatus) {
    SetReal(result, -1);
    const int32_t group = NamedGroup(argc, args);
    if (group < 0) return;
    const int32_t status = TextureGroup_GetStatus(group);
    // A negative status means the group's state is unknown. It is reported on the console and the
    // script gets the same -1 as for an unknown name.
    if (status < 0) {
        const TextureGroup* g = TextureGroup_Get(group);
        MainConsole->Printf("texturegroup_load(): Texture group %s status can't be determined\n",
                            g != nullptr && g->name != nullptr ? g->name : "");
        return;
    }
    SetReal(result, status);
}

// The arguments are optional by position, and a setting whose argument is absent stays as it is.
// To set the default sprite a script must therefore pass the first two as well, and both of those
// take effect too.
QN_BUILTIN_HANDLER(F_TextureGroupSetMode) {
    SetReal(result, -1);
    // The argument asks for explicit loading, the opposite of what the loader stores, so true
    // turns automatic loading off.
    if (argc >= 1) TextureLoadManager::SetAutomaticLoading(!ReadBool(args, 0));
    if (argc >= 2) {
        const bool debug = ReadBool(args, 1);
        TextureLoadManager::SetDebug(debug);
        // The loader's view is part of the debug overlay; the whole word is replaced.
        DebugOverlay_SetFlags(debug ? DEBUG_OVERLAY_TEXTURE_GROUPS : 0u);
    }
    if (argc >= 3) TextureLoadManager::SetDefaultSprite(ReadInt32(args, 2));
}

QN_BUILTIN_HANDLER(F_TextureDebugMessages) {
    SetReal(result, -1);
    TextureDebug_SetLevel(ReadInt32(args, 0));
}

// Rows marked -1 take a varying number of arguments, and their handlers test argc before each
// optional read. The handlers in Guarded rows read args[0] without such a test, so their count
// must stay at least 1.
constexpr BuiltinRow TEXTURE_GROUP_ROWS[] = {
    Guarded<1, F_TextureIsReady>("texture_is_ready", "texture -> real",
        "1 when the texture page, or every page of the group named, is in video memory"),
    Guarded<1, F_TexturePrefetch>("texture_prefetch", "texture -> real",
        "puts the texture page, or the group named, into video memory (answers -1)"),
    Guarded<1, F_TextureFlush>("texture_flush", "texture -> real",
        "takes the texture page, or the group named, out of video memory (answers -1)"),
    {"texturegroup_get_textures", F_TextureGroupGetTextures, 1, "group -> array",
     "the texture pages of a texture group"},
    {"texturegroup_get_sprites", F_TextureGroupGetSprites, 1, "group -> array",
     "the sprites on a texture group's pages"},
    {"texturegroup_get_fonts", F_TextureGroupGetFonts, 1, "group -> array", "the fonts on a texture group's pages"},
    {"texturegroup_get_tilesets", F_TextureGroupGetTilesets, 1, "group -> array",
     "the tile sets on a texture group's pages"},
    {"texturegroup_load", F_TextureGroupLoad, -1, "group, [decompress] -> real",
     "loads a texture group's pages; 0 when this call loaded it, else -1"},
    {"texturegroup_unload", F_TextureGroupUnload, 1, "group -> real",
     "frees a texture group's pages; 0 when it did, else -1"},
    {"texturegroup_get_status", F_TextureGroupGetStatus, 1, "group -> real",
     "whether a group is unloaded (0), loading (1), loaded (2) or fetched (3); -1 when none"},
    {"texturegroup_set_mode", F_TextureGroupSetMode, -1, "[explicit], [debug], [default_sprite] -> real",
     "sets whether groups load by themselves or only when asked (answers -1)"},
    Guarded<1, F_TextureDebugMessages>("texture_debug_messages", "level -> real",
        "sets how much the texture loading says on the console (answers -1)"),
};

}  // namespace

void TextureGroup_RegisterBuiltins() { RegisterBuiltins(TEXTURE_GROUP_ROWS); }
