// The network floor's door: its shut-down.
#include "runner/network/Network_Floor.h"

#include "runner/network/Network_Sockets.h"
#include "runner/runtime/support/Shutdown_Steps.h"

void Network_Shutdown() {
    static constexpr ShutdownStep STEPS[] = {
        // Each socket's receive buffer is the library's, which start-up lets go of after this floor.
        {"sockets", Network_CloseAll},
    };
    Shutdown_Run(STEPS);
}
