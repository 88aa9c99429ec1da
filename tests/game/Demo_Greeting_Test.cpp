// The demo's greeting, drawn by the car every frame in the default (white) colour: the text's box
// lies on the ground, clear of the town's walls, which are filled white too.
#include <fstream>
#include <sstream>
#include <string>

#include "content/Demo_Assets.h"
#include "tests/rig/Game_Rig.h"
#include "tests/game/Content_TestSupport.h"

// Named: the game's own sources share this target's unity batches.
namespace demo_greeting_test {


DataFileDesc Demo() {
    return ManifestGame(ContentText("demo.manifest"));
}

class DemoGreeting : public rig::GameRig {};

TEST_F(DemoGreeting, IsDrawnClearOfEveryWall) {
    ASSERT_TRUE(Start(Demo())) << output;
    Step();
    const std::vector<rig::LoggedCall> texts = CallsOf("draw_text");
    ASSERT_EQ(texts.size(), 1u);
    const rig::LoggedCall& greeting = texts[0];
    EXPECT_EQ(greeting.Text(2), "Quennet demo: drive with the arrow keys");
    const qn::Value text = qn::Value::String(greeting.Text(2).c_str());
    const double width = rig::Real(CallBuiltin("string_width", qn::noone, text).value);
    const double height = rig::Real(CallBuiltin("string_height", qn::noone, text).value);
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);
    const double x = greeting.Arg(0), y = greeting.Arg(1);
    const rig::ScriptCall wall =
        CallBuiltin("collision_rectangle", qn::noone, x, y, x + width, y + height, demo_asset::obj_wall, false, true);
    ASSERT_EQ(wall.error, "");
    EXPECT_EQ(rig::Real(wall.value), qn::noone)
        << "the greeting at " << x << ", " << y << " (" << width << " x " << height << ") covers a wall";
}

}  // namespace demo_greeting_test
