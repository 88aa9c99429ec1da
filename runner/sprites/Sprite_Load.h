// Sprites from image files at run time: a PNG, GIF or JPEG (told apart by their first bytes)
// decoded, cut into equal frames side by side, with the optional background removal and edge
// smoothing, then given textures, items, bounds and masks like any run-time sprite.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/library/async/Async_Request.h"
#include "runner/sprites/Sprite_Main.h"

struct SpriteLoadOptions {
    int32_t frames = 1;
    bool precise = false;
    bool removeBackground = false;
    bool smooth = false;
    bool keepAlpha = false;
    int32_t originX = 0, originY = 0;
};

// Decodes an image held in memory into the sprite (its frames replaced); false when the data is
// no image these readers take or does not decode. The image is decoded straight into the frames,
// never held whole beside them; an image whose frames no texture page could hold, or of more
// pixels than the largest page, is refused before anything is allocated for it, with the line
// "Sprite image of WxH in N frames is larger than a texture page", a frame count past the
// image's columns with "Sprite image of WxH cannot be cut into N frames", and an image past the
// decode limit (Image_Decode.h: the frames, their pages and the device's copies) with its line.
bool Sprite_LoadFromImageData(CSprite& sprite, const uint8_t* data, size_t size, const SpriteLoadOptions& options);

// sprite_add of a file (a ".zks" name: a vector file): the save area's file, else the bundle's; a new slot named "__newsprite<n>"
// on success, else -1 and the table as it was. An http:// or https:// URL gives a new empty slot
// at once and downloads the image: the reply fills the slot (decoded by the same readers) and
// raises the image-loaded event with "filename", "id", "http_status" and "status" (-1 when nothing
// arrived); -1 only when no request could be made.
int32_t Sprite_AddFromFile(const char* name, const SpriteLoadOptions& options);

// A native extension's own download into a sprite (the runner-interface table's entries 36 to 38,
// Extension_Interface.h): CreateForExtension appends an empty slot "__newsprite<n>", writes its
// index and answers the record native code hands to HTTP_Get with Sprite_OnHttpLoaded as the
// completion and SpriteLoadRequest_Free as the clean-up. The completion fills the slot as a
// sprite_add of a URL does (the same event map, the same decoders) and answers the image-loaded
// event's number (-1, no event, for a request without its record). The record's layout is fixed:
// native code is built against it.
enum SpriteRequestOption : int32_t {
    SPRITE_REQUEST_PRECISE = 1,
    SPRITE_REQUEST_REMOVE_BACKGROUND = 2,
    SPRITE_REQUEST_SMOOTH = 4,
    SPRITE_REQUEST_UNREAD = 8,  // passed along; no loader reads it
};
struct SpriteExtensionRequest {
    int32_t sprite, frames, xOrigin, yOrigin, options;
};
static_assert(sizeof(SpriteExtensionRequest) == 20, "native code carries the record as it is");
void* Sprite_CreateForExtension(int32_t* spriteIndex, int32_t xOrigin, int32_t yOrigin, int32_t frames,
                                int32_t options);
int32_t Sprite_OnHttpLoaded(ASYNC_REQ_CONTEXT* record, void* userData, int32_t* map);
// Frees the record of Sprite_CreateForExtension that the request carries.
void SpriteLoadRequest_Free(ASYNC_REQ_CONTEXT* record);

// sprite_replace: the sprite's frames, size and origin replaced by the file's, keeping its name,
// index and speed; false, with the sprite as it was, when the file does not load. A URL starts a
// download that replaces the frames when it arrives, and answers false now.
bool Sprite_ReplaceFromFile(int32_t spriteIndex, const char* name, const SpriteLoadOptions& options);
// The pixel steps of a frame made from a file: alpha dropped (all opaque) unless kept, then with
// removeBackground the key colour (bottom-left pixel) made transparent and its colour bled from
// opaque neighbours, then with smooth the alpha around transparent pixels lowered.
void SpriteBitmap_PrepareFromImage(SpriteBitmap& bitmap, bool removeBackground, bool smooth, bool keepAlpha);
