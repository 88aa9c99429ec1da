// The library's shut-down (runner/runtime/support/Shutdown_Steps.h): the highscore table written
// back, the game's open files closed, the data structures, the asynchronous requests still
// pending, the buffers, the captions and the program's folders. Start-up runs it after the device
// floor's, whose sockets and encoders hold buffers, and before the runtime's, whose collection
// frees what these let go.
#pragma once

void Library_Shutdown();
