// The sprite-info built-ins: sprite_get_uvs, sprite_get_texture and sprite_get_info.
#pragma once

void Sprite_RegisterBuiltins();
