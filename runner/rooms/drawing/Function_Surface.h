// The surface, texture and screen-save built-ins (registered in the graphics area).
#pragma once

#include <cstdint>

void Surface_RegisterBuiltins();

// The eight numbers texture_get_uvs answers for a texture handle: an entry on a page that can be
// acquired maps its rectangle onto the page (left, top, right, bottom, target x and y, source over
// bounding width and height); anything else gives 0, 0, 1, 1, 0, 0, 1, 1.
void TextureHandle_GetUVs(intptr_t handle, double uvs[8]);
