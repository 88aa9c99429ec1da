// The audio floor's door: its shut-down.
#include "runner/audio/Audio_Floor.h"

#include "runner/audio/Audio_Main.h"
#include "runner/runtime/support/Shutdown_Steps.h"

void Audio_Shutdown() {
    static constexpr ShutdownStep STEPS[] = {
        // One step: the Ogg threads and the mixing thread end inside it before the sources, buffers
        // and sounds they read go away (Audio_Main.cpp says the order).
        {"audio", Audio_CloseAll},
    };
    Shutdown_Run(STEPS);
}
