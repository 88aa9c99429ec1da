// The debugger releasing the game hands the desktop back to it: the window comes to the front,
// unless it is fullscreen; holding the game leaves the window where it is.
#include <gtest/gtest.h>

#include <memory>

#include "runner/extensions/DebugLink.h"
#include "runner/input/Window_Main.h"
#include "tests/input/Window_TestSupport.h"

namespace debugger_release_test {

class RaisedWindow : public DelegatingWindow {
public:
    explicit RaisedWindow(int* raises) : m_raises(raises) {}
    void Raise() override { ++*m_raises; }

private:
    int* m_raises;
};

TEST(DebuggerRelease, ReleasingTheGameBringsItsWindowToTheFrontUnlessItIsFullscreen) {
    int raises = 0;
    ASSERT_TRUE(Window_CreateWith(std::make_unique<RaisedWindow>(&raises), 0, "Test"));
    Debug_SetPaused(true);
    EXPECT_EQ(raises, 0) << "holding the game";
    Debug_SetPaused(false);
    EXPECT_EQ(raises, 1);
    Window_Get()->SetFullscreen(true);
    Debug_SetPaused(true);
    Debug_SetPaused(false);
    EXPECT_EQ(raises, 1) << "a fullscreen window stays as it is";
    Window_Destroy();
}

}  // namespace debugger_release_test
