#include "runner/sprites/Sprites_Floor.h"

#include "runner/runtime/support/Shutdown_Steps.h"
#include "runner/sprites/Font_Main.h"
#include "runner/sprites/Particle_System.h"
#include "runner/sprites/Sprite_Main.h"
#include "runner/sprites/Text_Draw.h"

void Sprites_Shutdown() {
    static constexpr ShutdownStep STEPS[] = {
        {"particles", Particles_Shutdown},
        {"sprite table", Sprite_FreeAll},
        // The draw font goes back to none, and the default font is freed, before the fonts go.
        {"text", Text_Shutdown},
        {"fonts", Font_FreeAll},
    };
    Shutdown_Run(STEPS);
}
