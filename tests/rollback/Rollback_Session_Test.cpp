// Rollback sessions in a writer-made game, run frame by frame: the game start and its events, the
// inputs a running game reads (packed, exchanged and read back), definitions frozen once the game
// is created, the save and load of a frame, a frame run again at the user's sync, and the session's
// reset after rollback_leave_game.
#include <cstring>
#include <string>
#include <vector>

#include "runner/graphics/state/Draw_State.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/library/math/Random.h"
#include "runner/rollback/session/Rollback_Frame.h"
#include "runner/rollback/session/Rollback_Guard.h"
#include "runner/rollback/session/Rollback_Input.h"
#include "runner/rollback/session/Rollback_Listener.h"
#include "runner/rollback/session/Rollback_Session.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/sprites/Sprite_Main.h"
#include "tests/rig/Game_Rig.h"

// The probe notes the rollback events it gets; the racer, a managed player object, reads its input
// every step.
//   probe Other 77: starts += 1; startFirst = rollback_event_param.first_start; ...
//   racer Step:     in = rollback_get_input();
namespace rollback_session_probe {
// Runs rollback sessions in a small game built from a manifest and checks them from outside. The
// event functions below write what they see into g_seen, and the tests step the game and compare
// that record, the rollback context and the printed output. Data also flows the other way: a test
// puts into g_seen the labels the racer should read and the flags that make its draw attempt a
// refused change. SetUp clears the record before the game starts, CreateSinglePlayer creates the
// session, and the first Step after that sets it running.
QN_BUILTIN(rollback_get_input);
QN_BUILTIN_VARIABLE(rollback_event_param);
QN_BUILTIN_VARIABLE(rollback_current_frame);
QN_BUILTIN_VARIABLE(rollback_event_id);
QN_VARIABLE(first_start);
QN_VARIABLE(player_id);
QN_VARIABLE(num_players);

struct Observed {
    int32_t starts = 0;
    int32_t events = 0;
    // Starts at -1 because several of the expected values are 0: a field that no event wrote
    // cannot then pass for a real one.
    double firstStart = -1, playerId = -1, numPlayers = -1, frameAtStart = -1, eventId = -1;
    std::vector<std::string> labels;  // the members the racer reads, by name
    std::vector<double> values;       // and their values, in the same order
    int32_t steps = 0;
    int32_t crateHits = 0;
    // This flag and the next are orders from a test to the racer's draw, not things observed.
    bool writeInDraw = false;
    bool createInDraw = false;
};
// One record shared by the event functions and the tests, since the events get only the instances
// they run for. Whatever one test leaves here is wiped by the next SetUp.
inline Observed g_seen;

QN_EVENT_FUNCTION(rbProbe_Other_77) {
    qn::Frame frame(__func__, self);
    const qn::Value param = qn::BuiltIn(self, bvar_rollback_event_param);
    // Starts are counted, while the fields below are overwritten, so after a room change they
    // describe the latest start.
    ++g_seen.starts;
    g_seen.firstStart = rig::Real(qn::Member(param, var_first_start));
    g_seen.playerId = rig::Real(qn::Member(param, var_player_id));
    g_seen.numPlayers = rig::Real(qn::Member(param, var_num_players));
    g_seen.frameAtStart = rig::Real(qn::BuiltIn(self, bvar_rollback_current_frame));
    g_seen.eventId = rig::Real(qn::BuiltIn(self, bvar_rollback_event_id));
}

// Keeps just a count. The chat test reads the event's contents from the rollback context instead.
QN_EVENT_FUNCTION(rbProbe_Other_78) {
    qn::Frame frame(__func__, self);
    ++g_seen.events;
}

QN_EVENT_FUNCTION(rbCrate_Collision_Racer) {
    qn::Frame frame(__func__, self);
    ++g_seen.crateHits;
}

// Draw: lap = 1; instance_create_depth(0, 0, 0, objCrate) (both refused: the draw must not change
// or make managed objects)
QN_VARIABLE(lap);
QN_BUILTIN(instance_create_depth);
QN_EVENT_FUNCTION(rbRacer_Draw_0) {
    qn::Frame frame(__func__, self);
    if (g_seen.writeInDraw) qn::SetMember(self, var_lap, 1.0);
    qn::Value made;
    // The last argument, 2, is objCrate: the manifest lists objProbe, objRacer and objCrate,
    // numbered from 0.
    if (g_seen.createInDraw) qn::Call(builtin_instance_create_depth, self, other, made, 0.0, 0.0, 0.0, 2.0);
}

QN_EVENT_FUNCTION(rbRacer_Step_0) {
    qn::Frame frame(__func__, self);
    qn::Value v;
    const RValue& in = qn::Call(builtin_rollback_get_input, self, other, v);
    // Counted after the read and also when the read reports an error. The test that leaves the
    // game relies on this to see that the step ran.
    ++g_seen.steps;
    // Emptied each step, so Seen reports the latest step and nothing older.
    g_seen.values.clear();
    for (const std::string& label : g_seen.labels) {
        const int32_t id = Variable_FindIdOnly(label.c_str());
        const RValue* slot = id >= 0 && RValue_Kind(&in) == VALUE_OBJECT ? in.pObj->FindOwnSlot(id) : nullptr;
        // A label with no matching member still adds an entry, -999, which keeps values[i] in line
        // with labels[i].
        g_seen.values.push_back(slot != nullptr ? RValue_ToReal(slot) : -999);
    }
}
}  // namespace rollback_session_probe

namespace rollback_session_test {

using rollback_session_probe::g_seen;
constexpr double NOONE = qn::noone;
// The racer's place in the manifest's object list, counted from 0.
constexpr double OBJ_RACER = 1;
constexpr int32_t VK_A = 65;

// No room places a racer, so one that appears was made by the session. Both rooms hold a probe, so
// a start event is noted in either of them. Only rmTrack has a crate, placed where it overlaps the
// player object.
DataFileDesc SessionGame() {
    DataFileDesc d;
    std::string error;
    // EXPECT rather than ASSERT, because an ASSERT can only be used in a function that returns
    // void.
    EXPECT_TRUE(DataFile_ParseManifest("game rollbacksession\n"
                                       "window 320 240\n"
                                       "speed 60\n"
                                       "sprite sprBox 16 16\n"
                                       "object objProbe\n"
                                       "object objRacer managed sprite=sprBox\n"
                                       "object objCrate managed sprite=sprBox\n"
                                       "event objProbe other 77 qnl_Object_rbProbe_Other_77\n"
                                       "event objProbe other 78 qnl_Object_rbProbe_Other_78\n"
                                       "event objRacer step 0 qnl_Object_rbRacer_Step_0\n"
                                       "event objRacer draw 0 qnl_Object_rbRacer_Draw_0\n"
                                       "collision objCrate objRacer qnl_Object_rbCrate_Collision_Racer\n"
                                       "room rmTrack 320 240 60\n"
                                       "layer rmTrack Instances 0\n"
                                       "instance rmTrack objProbe 0 0 layer=Instances\n"
                                       "instance rmTrack objCrate 4 4 layer=Instances\n"
                                       "room rmPit 320 240 60\n"
                                       "layer rmPit Instances 0\n"
                                       "instance rmPit objProbe 0 0 layer=Instances\n",
                                       &d, &error))
        << error;
    return d;
}

class RollbackSession : public rig::GameRig {
protected:
    void SetUp() override {
        rig::GameRig::SetUp();
        // Cleared before Start, so that events run while the game starts do not write into a
        // record that is then wiped.
        g_seen = {};
        ASSERT_TRUE(Start(SessionGame())) << output;
    }

    // A single-player session whose racer reads the labels given.
    void CreateSinglePlayer(std::vector<std::string> labels = {}) {
        // The labels must be in place before the first step, when the racer looks them up.
        g_seen.labels = std::move(labels);
        EXPECT_EQ(CallBuiltin("rollback_define_player", NOONE, OBJ_RACER).error, "");
        EXPECT_EQ(CallBuiltin("rollback_create_game", NOONE, 1.0, false).error, "");
    }
    // Gives -1 for an index with no entry, for example before the racer has made its first step.
    double Seen(size_t i) const { return i < g_seen.values.size() ? g_seen.values[i] : -1; }
    // The value must hold a struct: its object pointer is followed without a check of the kind as
    // soon as the name is known.
    static std::string Member(const qn::Value& object, const char* name) {
        const int32_t id = Variable_FindIdOnly(name);
        const RValue* slot = id >= 0 ? object.Get().pObj->FindOwnSlot(id) : nullptr;
        return slot != nullptr ? rig::Text(*slot) : "<none>";
    }
    // An input definition struct of (label, code) members, in that order.
    static RValue Definitions(std::initializer_list<std::pair<const char*, double>> entries) {
        RValue s = RValue_MakeUndefined();
        RValue_CreateStruct(&s);
        Struct_InitPlainObject(&s);
        for (const auto& [label, code] : entries) s.pObj->AddReal(label, code, FLAG_ENUMERABLE | FLAG_WRITABLE);
        return s;
    }
    // A snapshot taken without drawing a number, so two of them can be compared around a load.
    static RandomSavedState RandomState() {
        RandomSavedState state;
        Random_SaveState(&state);
        return state;
    }
};

TEST_F(RollbackSession, ASinglePlayerGameStartsOnItsFirstPollWithTheStartEvent) {
    CreateSinglePlayer();
    EXPECT_FALSE(Rollback_Context().running) << "nothing starts before the first poll";
    EXPECT_EQ(g_seen.starts, 0);
    // This one step starts the game and also runs frame 0. The start event therefore sees frame 0,
    // while the counter already stands at 1 afterwards.
    Step();
    EXPECT_TRUE(Rollback_Context().running);
    ASSERT_EQ(g_seen.starts, 1) << "the start event, other-event 77, once";
    EXPECT_EQ(g_seen.events, 0) << "no rollback event (78) for the start";
    EXPECT_EQ(g_seen.firstStart, 1);
    EXPECT_EQ(g_seen.playerId, 0);
    EXPECT_EQ(g_seen.numPlayers, 1);
    EXPECT_EQ(g_seen.frameAtStart, 0) << "the frame of the start is frame 0";
    EXPECT_EQ(g_seen.eventId, 0);
    EXPECT_EQ(Rollback_Context().currentFrame, 1);
    Step(2);
    EXPECT_EQ(Rollback_Context().currentFrame, 3) << "one frame on per frame advanced";
    EXPECT_EQ(g_seen.starts, 1);
    EXPECT_EQ(g_seen.steps, 3) << "the player object was made at the start and steps every frame";
    End();
    for (const char* line : {"Starting in single player mode.\n", "Game is running! You are player 0.\n",
                             "Creating 1 player objects in room.\n"})
        EXPECT_NE(output.find(line), std::string::npos) << line;
}

// Each player's record gets the default avatar: a 64 x 64 filled circle in the draw colour, so the
// listener finds every avatar loaded.
TEST_F(RollbackSession, EachPlayerGetsTheDefaultAvatarCircleInTheDrawColour) {
    Draw_SetAlpha(1);
    // Set before the game is created, because the avatar is painted during creation: the picture
    // is checked below before any step has run.
    Draw_SetColour(0x0000FF);
    CreateSinglePlayer();
    const CSprite* avatar = Sprite_Get(Rollback_Context().playerInfo[0].avatarSprite);
    ASSERT_NE(avatar, nullptr);
    // These sizes are asserted first because the pixel lookups index the picture without a range
    // check.
    ASSERT_EQ(avatar->frameBitmaps.size(), 1u);
    const SpriteBitmap& picture = avatar->frameBitmaps[0];
    ASSERT_EQ(picture.width, 64);
    ASSERT_EQ(picture.height, 64);
    const auto at = [&](int x, int y) { return picture.pixels[size_t(y) * 64 + size_t(x)]; };
    // Draw colours keep red in the low byte, so 0x0000FF is red. The pixel has the same order with
    // the alpha, 0xFF, on top.
    EXPECT_EQ(at(32, 32), 0xFF0000FFu) << "red under full alpha";
    EXPECT_EQ(at(0, 32), 0xFF0000FFu) << "the circle reaches the edge at its middle row";
    EXPECT_EQ(at(0, 0), 0u) << "the corners stay transparent";
    EXPECT_EQ(at(63, 63), 0u);
    Step();
    ASSERT_TRUE(Rollback_Context().running) << "the player object is made";
    EXPECT_TRUE(Rollback_Listener()->AvatarsReady());
}

// A chat goes to the session's backend; the local backend raises it straight back as the chat
// event, sent by player 0, to the player given or to everyone.
TEST_F(RollbackSession, AChatComesBackAsItsEventOnTheLocalBackend) {
    CreateSinglePlayer();
    Step();
    const auto param = [](const char* name) {
        const int32_t id = Variable_FindIdOnly(name);
        const RValue& held = Rollback_Context().eventParam;
        const RValue* slot = id >= 0 && RValue_Kind(&held) == VALUE_OBJECT ? held.pObj->FindOwnSlot(id) : nullptr;
        if (slot == nullptr) return std::string("<none>");
        return RValue_Kind(slot) == VALUE_STRING ? rig::Text(*slot) : std::to_string(int32_t(RValue_ToReal(slot)));
    };
    // The event is raised inside this call, so the count is checked with no step in between.
    // Recipient 2 is not a player of this one-player game, yet the number comes through as given.
    EXPECT_EQ(CallBuiltin("rollback_chat", NOONE, qn::Value::String("pit stop").Get(), 2.0).error, "");
    EXPECT_EQ(g_seen.events, 1) << "one rollback event";
    EXPECT_EQ(Rollback_Context().eventId, ROLLBACK_CHAT_MESSAGE);
    EXPECT_EQ(param("message"), "pit stop");
    EXPECT_EQ(param("from"), "0");
    EXPECT_EQ(param("to"), "2");
    EXPECT_EQ(CallBuiltin("rollback_chat", NOONE, qn::Value::String("go").Get()).error, "");
    EXPECT_EQ(g_seen.events, 2);
    EXPECT_EQ(param("to"), "-1") << "no recipient: everyone";
    End();
    for (const char* line : {"Received chat message from player 0 to 2: \"pit stop\".\n",
                             "Received chat message from player 0 to everyone: \"go\".\n"})
        EXPECT_NE(output.find(line), std::string::npos) << line;
}

TEST_F(RollbackSession, ManagedInstancesMeetOutsideTheTreeOncePerStep) {
    CreateSinglePlayer();
    Step();
    // Object 2 is the crate, and the room holds a single one.
    const CInstance* crate = Instance_FindById(int32_t(FirstOf(2)));
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->m_instanceFlags & INSTANCE_IN_COLLISION_TREE, 0u) << "managed instances stay out of the tree";
    // Hits grow by one a step, 1 after the first and 3 after the third. A pair found by two routes
    // in the same step would make them grow faster.
    EXPECT_EQ(g_seen.crateHits, 1) << "the crate overlaps the player object made at the start";
    Step(2);
    EXPECT_EQ(g_seen.crateHits, 3) << "one event per step: the object pairing alone finds the pair";
}

TEST_F(RollbackSession, ARoomChangeInARunningGameMakesThePlayersAgainAndStartsOnceMore) {
    CreateSinglePlayer();
    Step();
    ASSERT_EQ(g_seen.starts, 1);
    // Room 1 is rmPit, the second room of the manifest.
    EXPECT_EQ(CallBuiltin("room_goto", NOONE, 1.0).error, "");
    Step();
    EXPECT_EQ(g_seen.starts, 2) << "the start event again, in the new room";
    // The first start gave 1, so the event can tell a new game from a new room.
    EXPECT_EQ(g_seen.firstStart, 0);
    // The first step ran frame 0 and this one ran frame 1, the frame named in the line checked at
    // the end.
    EXPECT_EQ(Rollback_Context().currentFrame, 2) << "the frame of the change counts";
    const auto& players = Rollback_Context().playerInstances;
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(Instance_FindById(players.begin()->second)->object_index, OBJ_RACER) << "a new player object";
    End();
    EXPECT_NE(output.find("Success sync_on_frame: 1, change room to 1.\n"), std::string::npos) << output;
}

TEST_F(RollbackSession, TheDrawMayNotChangeManagedObjects) {
    CreateSinglePlayer();
    Step();
    g_seen.writeInDraw = true;
    // The expected error is announced before the step that raises it.
    ExpectError("Writing to variable 'lap' in managed object 'objRacer' which is read-only. Managed object can't be "
                "changed during the draw event");
    Step();
    // Lowered again so that later draws do not repeat the refused write.
    g_seen.writeInDraw = false;
    EXPECT_FALSE(Random_IsSeedReadOnly()) << "outside the frame the draw's generator is loaded";
}

TEST_F(RollbackSession, TheDrawMayNotMakeManagedObjects) {
    CreateSinglePlayer();
    Step();
    // The count before the refused call is the yardstick: equal after the draw, and one higher
    // once the same object is made outside it.
    const double crates = rig::Real(CallBuiltin("instance_number", NOONE, 2.0).value);
    g_seen.createInDraw = true;
    ExpectError("Unable to create managed object during draw or destroy event and before the rollback start event. "
                "Managed object can't be changed during the draw event");
    Step();
    g_seen.createInDraw = false;
    EXPECT_EQ(rig::Real(CallBuiltin("instance_number", NOONE, 2.0).value), crates) << "nothing was made";
    // Outside the draw the step may make one.
    EXPECT_EQ(CallBuiltin("instance_create_depth", NOONE, 0.0, 0.0, 0.0, 2.0).error, "");
    EXPECT_EQ(rig::Real(CallBuiltin("instance_number", NOONE, 2.0).value), crates + 1);
}

TEST_F(RollbackSession, TheNumberOfPlayersMustBeOneToFour) {
    const rig::ScriptCall call = CallBuiltin("rollback_create_game", NOONE, 5.0, false);
    EXPECT_EQ(call.error, "rollback_create_game, number of players set to 5 but must be in the range 1 to 4.");
    // The number is checked before a session is made, so a refused call leaves none behind.
    EXPECT_EQ(Rollback_Context().session, nullptr);
}

TEST_F(RollbackSession, InputIsRefusedBeforeTheStartAndIsTheCallersAfterIt) {
    CreateSinglePlayer({"a"});
    // Player 0 is a valid number in this game, so the missing start is the only reason for the
    // refusal.
    EXPECT_EQ(CallBuiltin("rollback_get_input", NOONE, 0.0).error,
              "Do not read player input before the game has started. Call to rollback_get_input().");
    EXPECT_EQ(CallBuiltin("rollback_get_info", NOONE, 0.0).error,
              "Do not read player info before the game has started. Call to rollback_get_info().");
    Step();
    // Pressed before the step, because the step is what reads the keys into the frame's input.
    KeyDown(VK_A);
    Step();
    // The racer asked without an argument: its own player_id (0) chose the input.
    EXPECT_EQ(g_seen.steps, 2);
    EXPECT_EQ(Seen(0), 1);
    // Called for no instance, so there is no player_id to fall back on and the argument is
    // required.
    EXPECT_EQ(CallBuiltin("rollback_get_input", NOONE).error,
              "Could not find player_id on this instance, you need to pass it in to rollback_get_input().");
    // The game has one player, so 0 is the only number in range.
    EXPECT_EQ(CallBuiltin("rollback_get_input", NOONE, 3.0).error, "Input player_id 3 is out of range.");
    const rig::ScriptCall info = CallBuiltin("rollback_get_info", NOONE, 0.0);
    EXPECT_EQ(info.error, "");
    EXPECT_EQ(Member(info.value, "player_name"), "player 0");
}

TEST_F(RollbackSession, DefinitionsAreFrozenOnceTheGameIsCreated) {
    CreateSinglePlayer();
    ASSERT_EQ(Input_Definitions().size(), 12u) << "the default keys";
    RValue keys = Definitions({{"jump", 32}});
    // The struct itself is a valid definition, as the test of a joined game shows by using the
    // same one after leaving. What gets it refused here is the moment of the call.
    const rig::ScriptCall call = CallBuiltin("rollback_define_input", NOONE, keys);
    EXPECT_EQ(call.error, "rollback_define_input must be called before rollback_create_game and rollback_join_game.");
    EXPECT_EQ(Input_Definitions().size(), 12u) << "nothing changed";
    EXPECT_EQ(CallBuiltin("rollback_use_manual_start", NOONE).error,
              "rollback_use_manual_start must be called before rollback_create_game and rollback_join_game.");
}

TEST_F(RollbackSession, TheDefaultKeysArePressedAndReleasedForOneFrameEach) {
    CreateSinglePlayer({"a", "a_pressed", "a_released", "d"});
    // Twelve bits need one full byte and half of a second one.
    EXPECT_EQ(Input_Size(), 2) << "twelve one-bit keys in two bytes";
    struct Frame {
        const char* what;
        int key;  // +key down, -key up, 0 nothing
        double a, pressed, released;
    };
    // The rows form one sequence and each builds on the key state left by the row before. Pressed
    // is 1 only where the key is down now and was up a frame earlier, and released is the reverse.
    const Frame frames[] = {
        {"at rest", 0, 0, 0, 0},        {"the frame it goes down", VK_A, 1, 1, 0},
        {"held", 0, 1, 0, 0},           {"the frame it goes up", -VK_A, 0, 0, 1},
        {"up again", 0, 0, 0, 0},
    };
    for (const Frame& f : frames) {
        if (f.key > 0) KeyDown(f.key);
        if (f.key < 0) KeyUp(-f.key);
        Step();
        EXPECT_EQ(Seen(0), f.a) << f.what;
        EXPECT_EQ(Seen(1), f.pressed) << f.what;
        EXPECT_EQ(Seen(2), f.released) << f.what;
        EXPECT_EQ(Seen(3), 0) << f.what << ": another key stays up";
    }
}

TEST_F(RollbackSession, SticksAndTheRoomMouseArePackedAndReadBack) {
    constexpr double GP_AXISLH = qn::gp_axislh, MOUSE_ROOM_X = 40960;
    RValue keys = Definitions({{"steer", GP_AXISLH}, {"aim", MOUSE_ROOM_X}});
    EXPECT_EQ(CallBuiltin("rollback_define_input", NOONE, keys).error, "");
    // 9 + 32 = 41 bits, which rounds up to 6 bytes.
    EXPECT_EQ(Input_Size(), 6) << "9 bits of stick and 32 of mouse";
    CreateSinglePlayer({"steer", "aim"});
    // The bits follow the struct's member order, whichever that is.
    const auto StickAt = [] { return Input_Definitions()[0].code == GP_AXISLH ? 0 : 32; };
    // Uses up the frame of the start, so each row below is a frame of its own in a running game.
    Step();  // the start
    struct Case {
        const char* what;
        int16_t stick;
        int32_t mouseX;
        uint32_t packedStick;
        double steer, aim;
    };
    const Case cases[] = {
        {"a stick at rest", 0, 40, 250, 0.0, 40},
        {"a stick fully left, the mouse left of the room", -32768, -5, 0, -1.0, -5},
    };
    for (const Case& c : cases) {
        pads::ControllerState pad;
        pad.thumbLX = c.stick;
        SetPad(0, pad);
        MouseMove(c.mouseX, 10);
        Step();
        // After a step, the previous frame is the one that just ran, so these are the bytes the
        // racer's values were read from.
        const std::vector<uint8_t>& packed = Input_PreviousFrame();
        ASSERT_EQ(packed.size(), 6u);
        // Nine bits hold 0 to 511. A stick fully left is packed as 0 and one at rest as 250, and
        // they read back as -1 and 0.
        EXPECT_EQ(Input_ReadBits(packed.data(), StickAt(), 9), c.packedStick) << c.what;
        // The mouse travels as 32 raw bits and gets its sign back from the cast: -5 is stored as
        // 0xFFFFFFFB and must not come back as a huge positive number.
        EXPECT_EQ(int32_t(Input_ReadBits(packed.data(), StickAt() == 0 ? 9 : 0, 32)), c.mouseX) << c.what;
        EXPECT_DOUBLE_EQ(Seen(0), c.steer) << c.what;
        EXPECT_EQ(Seen(1), c.aim) << c.what;
    }
}

TEST_F(RollbackSession, ASavedFrameLoadsBackWithItsFrameNumberAndRandomState) {
    CreateSinglePlayer();
    Step(3);
    SessionListener* listener = Rollback_Listener();
    uint8_t* state = nullptr;
    uint8_t* ids = nullptr;
    int32_t size = 0, idSize = 0;
    // Both blocks now belong to the test and go back through the listener's FreeBuffer at the end.
    ASSERT_TRUE(listener->SaveGameState(&state, &size, &ids, &idSize));
    const int64_t savedFrame = Rollback_Context().currentFrame;
    const RandomSavedState savedRandom = RandomState();
    const std::vector<uint8_t> savedInputs = Input_PreviousFrame();
    // Drawn after the snapshot above, so it is the first number that follows the saved state. The
    // same number must come again after the load.
    const uint32_t nextDraw = Random_Next();
    // The key, the four frames and the extra draw move the inputs, the frame number and the
    // generator away from what was saved, so the load has something to undo.
    KeyDown(VK_A);
    Step(4);
    Random_Next();
    // If the frame had not moved, the comparison after the load would prove nothing.
    ASSERT_NE(Rollback_Context().currentFrame, savedFrame);
    ASSERT_TRUE(listener->LoadGameState(state, size, ids, idSize));
    EXPECT_EQ(Rollback_Context().currentFrame, savedFrame);
    EXPECT_EQ(Rollback_Guard().frame, savedFrame) << "deferred destroys are judged against the loaded frame";
    const RandomSavedState loadedRandom = RandomState();
    EXPECT_EQ(std::memcmp(&loadedRandom, &savedRandom, sizeof savedRandom), 0) << "the generator exactly as saved";
    EXPECT_EQ(Input_PreviousFrame(), savedInputs);
    // Kept behind the comparison of the two states, because drawing a number changes the
    // generator.
    EXPECT_EQ(Random_Next(), nextDraw) << "so the next draw repeats";
    listener->FreeBuffer(state);
    listener->FreeBuffer(ids);
}

TEST_F(RollbackSession, AFrameTheUserSyncsOnRunsAgainUncounted) {
    CreateSinglePlayer();
    Step(2);
    ASSERT_EQ(Rollback_Context().currentFrame, 2);
    const rig::ScriptCall sync = CallBuiltin("rollback_sync_on_frame", NOONE);
    EXPECT_EQ(sync.error, "");
    EXPECT_TRUE(rig::Real(sync.value)) << "the single-player backend confirms every sync";
    // The test sets the request itself, so the next step is sure to find it whatever the call
    // above left behind.
    Rollback_Context().userSyncRequested = true;
    Step();
    // The step runs frame 2 and leaves the counter there. It also clears the request, so the step
    // after it counts as usual and reaches 3.
    EXPECT_EQ(Rollback_Context().currentFrame, 2) << "the frame was not counted";
    EXPECT_FALSE(Rollback_Context().userSyncRequested);
    Step();
    EXPECT_EQ(Rollback_Context().currentFrame, 3);
    End();
    EXPECT_NE(output.find("sync_on_frame called from user, so rerun frame: 2.\n"), std::string::npos) << output;
}

TEST_F(RollbackSession, LeavingResetsAtTheNextFrameAndTheFrameAfterRunsAsUsual) {
    CreateSinglePlayer();
    Step();
    EXPECT_TRUE(Rollback_Guard().guarding) << "managed objects are guarded in a rollback game";
    EXPECT_EQ(CallBuiltin("rollback_leave_game", NOONE).error, "");
    // Leaving takes effect in two parts. The guard and the running flag drop at once, while the
    // session itself goes at the next step, as the checks after it show.
    EXPECT_FALSE(Rollback_Guard().guarding);
    EXPECT_FALSE(Rollback_Context().running);
    // Taken after leaving, so the two comparisons below measure only the reset frame and the one
    // that follows.
    const int32_t steps = g_seen.steps;
    Step();
    EXPECT_EQ(g_seen.steps, steps) << "the reset frame runs nothing else";
    EXPECT_EQ(Rollback_Context().session, nullptr);
    EXPECT_EQ(Rollback_Context().sessionType, ROLLBACK_NO_SESSION);
    EXPECT_FALSE(Rollback_OwnsFrame());
    // The racer still exists and still asks for its input, but no game is running, so the read
    // reports this error while the step is counted.
    ExpectError("Do not read player input before the game has started");
    Step();
    EXPECT_EQ(g_seen.steps, steps + 1) << "the frame after runs the normal body";
    End();
    EXPECT_NE(output.find("Resetting the game state\n"), std::string::npos);
}

TEST_F(RollbackSession, AJoinedGameFreezesTheDefinitionsUntilItIsLeft) {
    const rig::ScriptCall join = CallBuiltin("rollback_join_game", NOONE);
    EXPECT_EQ(join.error, "");
    // The join reports no error and returns false, yet the definitions and the random seed are
    // locked from here on.
    EXPECT_FALSE(rig::Real(join.value));
    EXPECT_TRUE(Random_IsSeedReadOnly());
    EXPECT_EQ(CallBuiltin("random_set_seed", NOONE, 3.0).error, "The random number seed is set to be read-only");
    RValue keys = Definitions({{"jump", 32}});
    EXPECT_NE(CallBuiltin("rollback_define_input", NOONE, keys).error, "");
    EXPECT_EQ(CallBuiltin("rollback_leave_game", NOONE).error, "");
    // Leaving alone is not enough: the locks are lifted by the reset, which needs a frame to run
    // in.
    Step();
    EXPECT_FALSE(Random_IsSeedReadOnly()) << "the joined session's frame carried the reset out";
    // The same struct that was refused above is accepted now.
    EXPECT_EQ(CallBuiltin("rollback_define_input", NOONE, keys).error, "");
    // The user's single key replaces the twelve defaults and is not added to them.
    EXPECT_EQ(Input_Definitions().size(), 1u);
}

}  // namespace rollback_session_test
