// Two games one after the other in one process, as a game that starts another data file runs
// them: nothing the first game's data file or code made may reach the second.
#include <string>

#include "tests/rig/Game_Rig.h"
#include "tests/game/Content_TestSupport.h"

namespace two_games_test {

constexpr double FIRST_SCRIPT_ID = 100000;

// A script with a function-local link to itself, made by its first call while the first game runs.
QN_SCRIPT_FUNCTION(twoGamesSelfLinked) {
    qn::Frame frame(__func__, self);
    static qn::ScriptLink script(__func__);
    return qn::Return(result, script.IsResolved() ? 1.0 : 0.0);
}

DataFileDesc FirstGame() {
    DataFileDesc d = ManifestGame(
        "game two_games_first\n"
        "code qnl_Script_twoGamesSelfLinked\n"
        "script qnl_Script_twoGamesSelfLinked qnl_Script_twoGamesSelfLinked\n"
        "room rm_first 64 64 60\n");
    d.shaders.push_back(DataFileShader{"sh_first_game", "void main() {}\n", "void main() {}\n"});
    return d;
}

DataFileDesc SecondGame() { return ManifestGame("game two_games_second\nroom rm_second 64 64 60\n"); }

class TwoGames : public rig::GameRig {};

TEST_F(TwoGames, TheSecondSeesNoneOfTheFirstsShadersOrScriptLinks) {
    ASSERT_TRUE(Start(FirstGame())) << output;
    Step();
    EXPECT_EQ(rig::Real(CallBuiltin("script_execute", -4, FIRST_SCRIPT_ID).value), 1.0);
    EXPECT_EQ(rig::Real(CallBuiltin("asset_get_index", -4, qn::Value::String("sh_first_game")).value), 0.0);
    End();

    ASSERT_TRUE(Start(SecondGame())) << output;
    Step();
    // The first game's shader names pointed into its data file, which is gone.
    EXPECT_EQ(rig::Real(CallBuiltin("asset_get_index", -4, qn::Value::String("sh_first_game")).value), -1.0);
    EXPECT_EQ(rig::Real(CallBuiltin("shader_is_compiled", -4, 0.0).value), 0.0);
    End();
    // The link was the first game's code's: the second, which has no such script, is not told of it.
    EXPECT_EQ(output.find("twoGamesSelfLinked"), std::string::npos) << output;
}

}  // namespace two_games_test
