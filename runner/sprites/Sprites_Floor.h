// The sprites floor's shut-down (runner/runtime/support/Shutdown_Steps.h): the particle systems
// and types, the sprites, the text drawing's caches and the fonts. Start-up runs it after the
// instances', whose objects name sprites, and before the graphics floor's, whose device holds the
// textures these free.
#pragma once

void Sprites_Shutdown();
