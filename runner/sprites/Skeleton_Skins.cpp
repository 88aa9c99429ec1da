// Skins, shown attachments and slot colours of a skeleton record.
#include <algorithm>
#include <cmath>

#include "runner/graphics/textures/Draw_TextureSeam.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/runtime/errors/Console.h"
#include "runner/sprites/Skeleton_Instance.h"
#include "runner/sprites/Skeleton_Skin.h"
#include "runner/sprites/skeleton/Skel_Atlas.h"
#include "runner/sprites/Sprite_Main.h"

namespace {

// An attachment of that name for the slot: the current skin's, another skin's of the data in
// order, then a created one.
skel::Attachment* FindShown(const SkeletonInstance& r, int32_t slot, const std::string& name) {
    // The current skin is asked first because it may be a custom one, which is not among the
    // data's skins.
    if (skel::Skin* skin = r.skeleton->GetSkin())
        if (skel::Attachment* a = skin->Get(slot, name)) return a;
    for (const auto& skin : r.skeletonData->skins)
        if (skel::Attachment* a = skin->Get(slot, name)) return a;
    // Created attachments belong to no skin or slot, so the name alone decides, and the earliest
    // one created under it wins.
    for (const auto& created : r.createdAttachments)
        if (created->name == name) return created.get();
    return nullptr;
}

// One null check for the getters and setters below: no record, no skeleton, no slot name and an
// unknown slot all give null. The setters, which are handed a changeable record, cast the const
// away.
const skel::Slot* SlotOf(const SkeletonInstance* r, const char* slot) {
    if (r == nullptr || r->skeleton == nullptr || slot == nullptr) return nullptr;
    return r->skeleton->FindSlot(slot);
}

uint32_t Channel(float value) { return uint32_t(std::trunc(std::clamp(value, 0.0f, 1.0f) * 255)); }

}  // namespace

// Without this release a custom skin's use count would never return to 0 and the object would stay
// rooted. The body runs before the members are destroyed, so the skeleton can still be told to
// drop the skin.
SkeletonInstance::~SkeletonInstance() { SkeletonInstance_ReleaseCustomSkin(this); }

// A null name asks for the data's default skin.
void SkeletonInstance_SetSkin(SkeletonInstance* r, const char* name) {
    if (r == nullptr || r->skeleton == nullptr) return;
    // Done before the name comparison below: a custom skin may bear the same name as a data skin,
    // and once it is released it can no longer pass for the wanted one.
    SkeletonInstance_ReleaseCustomSkin(r);
    std::string wanted;
    if (name != nullptr) {
        wanted = name;
    } else {
        // With no default skin, a data skin already in use stays, but a custom one has been
        // released by now.
        if (r->skeletonData->defaultSkin == nullptr) return;
        wanted = r->skeletonData->defaultSkin->name;
    }
    const skel::Skin* current = r->skeleton->GetSkin();
    // Setting the same skin again leaves the slots alone, so attachments and colours set by
    // scripts survive. They are reset only when the skin really changes.
    if (current != nullptr && current->name == wanted) return;
    if (r->skeleton->SetSkin(wanted)) r->skeleton->SetSlotsToSetupPose();
}

std::string SkeletonInstance_GetSkinName(const SkeletonInstance* r) {
    if (r == nullptr || r->skeleton == nullptr || r->skeleton->GetSkin() == nullptr) return "";
    return r->skeleton->GetSkin()->name;
}

// Tells whether the name exists in any skin of the data or among the created attachments,
// whichever skin is current. The slot matters only for the skins; created attachments match by
// name alone.
bool SkeletonInstance_FindAttachment(const SkeletonInstance* r, const char* slot, const char* attachment) {
    if (r == nullptr || r->skeletonData == nullptr || slot == nullptr || attachment == nullptr) return false;
    const int32_t index = r->skeletonData->FindSlot(slot);
    for (const auto& skin : r->skeletonData->skins)
        if (skin->Get(index, attachment) != nullptr) return true;
    for (const auto& created : r->createdAttachments)
        if (created->name == attachment) return true;
    return false;
}

void SkeletonInstance_SetAttachment(SkeletonInstance* r, const char* slot, const char* attachment) {
    const char* shownName = attachment != nullptr ? attachment : "";
    const char* slotName = slot != nullptr ? slot : "";
    if (r == nullptr || r->skeleton == nullptr) {
        DebugConsole_Printf("Skeleton instance invalid - attempting to set attachment \"%s\" on slot \"%s\"\n", shownName, slotName);
        return;
    }
    if (r->skeleton->GetSkin() == nullptr) {
        DebugConsole_Printf("Skeleton instance has no skin set so cannot set attachment \"%s\" on slot \"%s\"\n", shownName,
                            slotName);
        return;
    }
    const int32_t index = r->skeleton->FindSlotIndex(slotName);
    if (index < 0) return;
    skel::Slot& target = r->skeleton->Slots()[size_t(index)];
    // Null empties the slot. An empty string is not the same: it is looked up as a name like any
    // other.
    if (attachment == nullptr) {
        target.attachment = nullptr;
        return;
    }
    // An unknown name leaves the slot showing what it did before.
    if (skel::Attachment* found = FindShown(*r, index, attachment)) target.attachment = found;
}

std::string SkeletonInstance_GetAttachment(const SkeletonInstance* r, const char* slot) {
    const skel::Slot* s = SlotOf(r, slot);
    return s != nullptr && s->attachment != nullptr ? s->attachment->name : "";
}

// Packs red into the lowest byte, then green, then blue, with the top byte always full; the slot's
// own alpha is read through SkeletonInstance_GetSlotAlpha. Red 1, green 0.5 and blue 0 give
// 0xFF007FFF. An unknown slot reads as opaque white.
uint32_t SkeletonInstance_GetSlotColour(const SkeletonInstance* r, const char* slot) {
    const skel::Slot* s = SlotOf(r, slot);
    if (s == nullptr) return 0xFFFFFFFFu;
    return 0xFF000000u | Channel(s->colour.b) << 16 | Channel(s->colour.g) << 8 | Channel(s->colour.r);
}

float SkeletonInstance_GetSlotAlpha(const SkeletonInstance* r, const char* slot) {
    const skel::Slot* s = SlotOf(r, slot);
    return s != nullptr ? s->colour.a : 1;
}

// Takes the same byte order as SkeletonInstance_GetSlotColour returns. The top byte is ignored and
// the slot's alpha stays as it is.
void SkeletonInstance_SetSlotColour(SkeletonInstance* r, const char* slot, uint32_t colour) {
    auto* s = const_cast<skel::Slot*>(SlotOf(r, slot));
    if (s == nullptr) return;
    s->colour.r = float(colour & 0xFF) / 255, s->colour.g = float(colour >> 8 & 0xFF) / 255;
    s->colour.b = float(colour >> 16 & 0xFF) / 255;
}

void SkeletonInstance_SetSlotAlpha(SkeletonInstance* r, const char* slot, float alpha) {
    auto* s = const_cast<skel::Slot*>(SlotOf(r, slot));
    if (s != nullptr) s->colour.a = alpha;
}

// ---- attachments made from sprite frames ----

bool SkeletonInstance_AddRegionAttachment(SkeletonInstance* r, const SkeletonRegionSource& source) {
    if (r == nullptr || r->skeleton == nullptr) return false;
    // A one-page atlas over the texture page, which it borrows: disposing it frees nothing.
    auto atlas = std::make_shared<skel::Atlas>();
    skel::AtlasPage page;
    page.name = source.pageName;
    page.texture = source.texturePage;
    // If the texture cannot be acquired, the page keeps its default size and the attachment is
    // still made.
    if (const TextureRecord* record = Texture_Acquire(source.texturePage, false, false, false, true))
        page.width = record->width, page.height = record->height;
    atlas->pages.push_back(page);
    skel::AtlasRegion region;
    region.name = source.name;
    region.width = region.originalWidth = int32_t(source.width);
    region.height = region.originalHeight = int32_t(source.height);
    region.u = source.u, region.v = source.v, region.u2 = source.u2, region.v2 = source.v2;
    region.texture = source.texturePage;
    atlas->regions.push_back(region);
    auto attachment = std::make_shared<skel::RegionAttachment>(source.name);
    attachment->path = source.name;
    // A bare pointer into the atlas's vector: the region has to be added before this, and no
    // further region may be added later, as growth could move it.
    attachment->region = &atlas->regions[0];
    attachment->width = source.width, attachment->height = source.height;
    attachment->x = source.x, attachment->y = source.y;
    attachment->scaleX = source.xScale, attachment->scaleY = source.yScale;
    attachment->rotation = source.rotation;
    attachment->colour = source.colour;
    // Must follow the size, position, scale and rotation above, because the corner offsets are
    // worked out from them.
    attachment->UpdateOffset();
    r->createdAttachments.push_back(std::move(attachment));
    // The record keeps the atlas alongside the attachment, whose region pointer leads into it.
    // Moving the shared pointer does not move the atlas itself.
    r->createdAtlases.push_back(std::move(atlas));
    return true;
}

bool SkeletonInstance_CreateAttachmentFromSprite(SkeletonInstance* r, const char* name, const CSprite& sprite,
                                                 int32_t frame, const SkeletonAttachmentPlacement& placement) {
    const char* spriteName = sprite.name != nullptr ? sprite.name : "";
    if (sprite.frameItems.empty()) {
        MainConsole->Printf("ERROR: Sprite '%s' is not valid for use as an attachment\n", spriteName);
        return false;
    }
    const int32_t count = int32_t(sprite.frameItems.size());
    // Wraps the frame both ways. With 4 frames, 5 gives 1; -1 leaves a remainder of -1, which
    // becomes 3 once the count is added.
    const TexturePageEntry* item = sprite.frameItems[size_t(((frame % count) + count) % count)];
    if (item == nullptr) {
        MainConsole->Printf("ERROR: Sprite '%s' is not valid for use as an attachment\n", spriteName);
        return false;
    }
    auto word = [&](int w) { return float(TexturePageEntry_Word(item, w)); };
    const int32_t texturePage = TexturePageEntry_Word(item, TPE_PAGE);
    const TextureRecord* record = Texture_Acquire(texturePage, false, false, false, true);
    // Without a texture record the texel size is 0, so all four texture coordinates come out as 0.
    const float tw = record != nullptr ? record->texelWidth : 0, th = record != nullptr ? record->texelHeight : 0;
    const float sx = word(TPE_SOURCE_X), sy = word(TPE_SOURCE_Y), sw = word(TPE_SOURCE_WIDTH), sh = word(TPE_SOURCE_HEIGHT);
    // Only a warning: a cropped sprite still becomes an attachment, at its cropped size.
    if (sw != word(TPE_BOUNDING_WIDTH) || sh != word(TPE_BOUNDING_HEIGHT))
        DebugConsole_Printf("WARNING: Sprite '%s' is cropped, sprites used by Spine must be uncropped\n", spriteName);
    SkeletonRegionSource source;
    source.name = name != nullptr ? name : "";
    source.pageName = spriteName;
    source.texturePage = texturePage;
    source.width = sw, source.height = sh;
    // Turns texels into texture coordinates. A source x of 64 and width of 32 with a texel width
    // of 1/256 give u = 0.25 and u2 = 0.375.
    source.u = sx * tw, source.v = sy * th, source.u2 = (sx + sw) * tw, source.v2 = (sy + sh) * th;
    // The frame's target offset is taken off the placement: x 10 with an offset of 3 gives 7.
    source.x = placement.x - word(TPE_TARGET_X), source.y = placement.y - word(TPE_TARGET_Y);
    source.xScale = placement.xScale, source.yScale = placement.yScale, source.rotation = placement.rotation;
    const uint32_t c = placement.colour;
    source.colour = {float(c & 0xFF) / 255, float(c >> 8 & 0xFF) / 255, float(c >> 16 & 0xFF) / 255, placement.alpha};
    // A null record is caught only here, and comes back as false.
    return SkeletonInstance_AddRegionAttachment(r, source);
}
