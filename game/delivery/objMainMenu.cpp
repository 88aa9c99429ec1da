// objMainMenu, in the menu room, where the game goes from its start. It shows the title, asks once
// whether the player signs in to the Rookjam site for the online leaderboards and then what the
// sign-in is doing, lists the controls, starts a run on the start press once the question is
// settled, and opens the leaderboard (objHighscores) on TAB once signed in. While the leaderboard
// is open only TAB and ESC, which close it, do anything.
//
// A game without the site's credentials (no client id in rookjam.ini) cannot sign in: Y then
// plays offline, as N does, rather than opening the browser on a sign-in that cannot succeed.
#include "content/Game_Assets.h"
#include "game/delivery/Rookjam_Support.h"
#include "game/delivery/Run_Support.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_main_menu {

QN_BUILTIN(event_inherited);
QN_BUILTIN(keyboard_check_pressed);
QN_BUILTIN(instance_exists);
QN_BUILTIN(instance_destroy);
QN_BUILTIN(instance_create_depth);
QN_BUILTIN(show_debug_message);
QN_BUILTIN(display_get_gui_width);
QN_BUILTIN(display_get_gui_height);
QN_BUILTIN(round);
QN_BUILTIN(draw_set_alpha);
QN_BUILTIN(draw_set_halign);
QN_BUILTIN(draw_set_valign);
QN_BUILTIN(draw_set_font);
QN_VARIABLE(state);
QN_VARIABLE(CanStart);
QN_VARIABLE(initialized);
QN_GLOBAL(StartNewRun);
QN_GLOBAL(InitRookjam);
QN_GLOBAL(DrawTextOutlined);

// MenuState: the menu's `state`.
enum MenuState : int32_t {
    MENU_ASK_SIGN_IN = 0,  // the sign-in question is open
    MENU_SIGNING_IN = 1,   // the site client signs in through the browser
    MENU_SIGNED_IN = 2,    // the site client reports `initialized`
    MENU_OFFLINE = 3,      // the player said no
};

constexpr double TITLE_COLOUR = 0x78E8F0, STATE_COLOUR = 0xE0F8F0, CONTROLS_COLOUR = 0x807068, OUTLINE = 0x252426;
constexpr double STATE_TEXT_DIVISOR = 1.8;  // the state text sits at H / 1.8
constexpr double CONTROLS_MARGIN = 10;

const qn::ConstString TITLE("WE DELIVER STRAIGHT TO YOUR BUNKER!");
const qn::ConstString ASK_TEXT("This game has online leaderboards.\nAuthenticate on ROOKJAM?\n[Y] / [N]");
// The last line is ours: when no browser comes up, the address the console gives is the way on.
const qn::ConstString SIGNING_IN_TEXT(
    "Authenticating...\nPlease check your internet browser.\nNo browser? Open the address printed on the console.");
const qn::ConstString SIGNED_IN_TEXT("Press SPACE to play.\n\nPress TAB to view the leaderboards.");
const qn::ConstString OFFLINE_TEXT("(not connected to online leaderboards)\n\nPress SPACE to play.");
const qn::ConstString NO_STATE_TEXT("");
const qn::ConstString CONTROLS_TEXT(
    "Controls:\n\nMove           WASD\nBoost          SHIFT\nMute music                   M\nFullscreen    Alt+Enter");
const qn::ConstString NOT_CONFIGURED(
    "rookjam: the site is not set up (no client_id in rookjam.ini): playing offline");

void Inherited(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value ignored;
    qn::Call(builtin_event_inherited, self, other, ignored);
}

bool Pressed(ZKObjectBase* self, ZKObjectBase* other, double key) {
    qn::Value pressed;
    return qn::Truth(qn::Call(builtin_keyboard_check_pressed, self, other, pressed, key));
}

bool Exists(ZKObjectBase* self, ZKObjectBase* other, double object) {
    qn::Value exists;
    return qn::Truth(qn::Call(builtin_instance_exists, self, other, exists, object));
}

bool StateIs(ZKObjectBase* self, MenuState s) { return qn::Equal(qn::Member(self, var_state), double(s)); }
void SetState(ZKObjectBase* self, MenuState s) { qn::SetMember(self, var_state, double(s)); }

const qn::ConstString& StateText(const RValue& state) {
    if (qn::Equal(state, double(MENU_ASK_SIGN_IN))) return ASK_TEXT;
    if (qn::Equal(state, double(MENU_SIGNING_IN))) return SIGNING_IN_TEXT;
    if (qn::Equal(state, double(MENU_SIGNED_IN))) return SIGNED_IN_TEXT;
    if (qn::Equal(state, double(MENU_OFFLINE))) return OFFLINE_TEXT;
    return NO_STATE_TEXT;
}

void Align(ZKObjectBase* self, ZKObjectBase* other, double halign, double valign) {
    qn::Value ignored;
    qn::Call(builtin_draw_set_halign, self, other, ignored, halign);
    qn::Call(builtin_draw_set_valign, self, other, ignored, valign);
}

// Alpha 1, centred at the top, the menu's font: how the title and the state text are set.
void CentredTop(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value ignored;
    qn::Call(builtin_draw_set_alpha, self, other, ignored, 1.0);
    Align(self, other, qn::fa_center, qn::fa_top);
    qn::Call(builtin_draw_set_font, self, other, ignored, asset::fntMenu);
}

void Outlined(ZKObjectBase* self, ZKObjectBase* other, const qn::In& x, const qn::In& y, const qn::In& text,
              double colour) {
    qn::Value ignored;
    qn::CallMethod(qn::Global(global_DrawTextOutlined), self, other, ignored, x, y, text, colour, OUTLINE);
}

// Step 1: TAB or ESC closes an open leaderboard. True while the leaderboard holds the step: it
// was open, or has just been closed (so the closing TAB does not open it again).
bool LeaderboardHoldsStep(ZKObjectBase* self, ZKObjectBase* other) {
    bool justClosed = false;
    if (Exists(self, other, asset::objHighscores) &&
        (Pressed(self, other, qn::vk_tab) || Pressed(self, other, qn::vk_escape))) {
        qn::Value ignored;
        qn::Call(builtin_instance_destroy, self, other, ignored, asset::objHighscores);
        justClosed = true;
    }
    return justClosed || Exists(self, other, asset::objHighscores);
}

// Step 3: Y signs in (offline when the site is not set up), else N plays offline.
void AnswerSignIn(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value ignored;
    if (Pressed(self, other, qn::KeyOf('Y'))) {
        if (!rookjam_support::ReadSettings(self, other).Configured()) {
            qn::Call(builtin_show_debug_message, self, other, ignored, NOT_CONFIGURED.Get());
            return SetState(self, MENU_OFFLINE);
        }
        qn::CallMethod(qn::Global(global_InitRookjam), self, other, ignored);
        return SetState(self, MENU_SIGNING_IN);
    }
    if (Pressed(self, other, qn::KeyOf('N'))) SetState(self, MENU_OFFLINE);
}

bool SiteClientInitialized(ZKObjectBase* self, ZKObjectBase* other) {
    return Exists(self, other, asset::objRookjam) &&
           qn::Truth(qn::Member(qn::Value(asset::objRookjam), var_initialized));
}

// CanStart: 1 once the question is settled (signed in or offline), else 0.
QN_NAMED_VALUE_SCRIPT_FUNCTION(CanStart, anon_qnl_Object_objMainMenu_Create_0_210154_qnl_Object_objMainMenu_Create_0) {
    qn::Frame frame(__func__, self);
    frame.Line(2);
    const bool settled = StateIs(self, MENU_SIGNED_IN) || StateIs(self, MENU_OFFLINE);
    return qn::Value(settled ? 1.0 : 0.0);
}

// state = instance_exists(objRookjam) ? SigningIn : AskSignIn;
// CanStart = method(self, function() { ... });
QN_EVENT_FUNCTION(objMainMenu_Create_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    SetState(self, MENU_ASK_SIGN_IN);
    // The player agreed earlier in this game: the question is not asked again.
    if (Exists(self, other, asset::objRookjam)) SetState(self, MENU_SIGNING_IN);
    frame.Line(5);
    qn::SetMember(self, var_CanStart,
                  qn::MethodValue(CanStart,
                                  self));
}

QN_EVENT_FUNCTION(objMainMenu_Step_0) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);
    if (LeaderboardHoldsStep(self, other)) return;
    frame.Line(8);
    qn::Value canStart, ignored;
    qn::CallMethod(qn::Member(self, var_CanStart), self, other, canStart);
    if (qn::Equal(canStart, 1.0) && run_support::StartPressed(self, other))
        qn::CallMethod(qn::Global(global_StartNewRun), self, other, ignored);
    frame.Line(12);
    if (StateIs(self, MENU_ASK_SIGN_IN)) AnswerSignIn(self, other);
    frame.Line(20);
    if (StateIs(self, MENU_SIGNING_IN) && SiteClientInitialized(self, other)) SetState(self, MENU_SIGNED_IN);
    frame.Line(23);
    if (StateIs(self, MENU_SIGNED_IN) && Pressed(self, other, qn::vk_tab) && !Exists(self, other, asset::objHighscores))
        qn::Call(builtin_instance_create_depth, self, other, ignored, 0.0, 0.0, 0.0, asset::objHighscores);
}

QN_EVENT_FUNCTION(objMainMenu_Draw_64) {
    qn::Frame frame(__func__, self);
    Inherited(self, other);
    frame.Line(2);  // if (instance_exists(objHighscores)) return;
    // The highscore screen covers the menu.
    if (Exists(self, other, asset::objHighscores)) return;
    frame.Line(4);
    qn::Value w, h, titleX, titleY;
    qn::Call(builtin_display_get_gui_width, self, other, w);
    qn::Call(builtin_display_get_gui_height, self, other, h);
    qn::Call(builtin_round, self, other, titleX, qn::Divide(w, 2.0));
    qn::Call(builtin_round, self, other, titleY, qn::Divide(h, 3.0));
    frame.Line(7);
    CentredTop(self, other);
    frame.Line(10);
    Outlined(self, other, titleX, titleY, TITLE.Get(), TITLE_COLOUR);
    frame.Line(12);
    CentredTop(self, other);
    frame.Line(16);
    Outlined(self, other, qn::Divide(w, 2.0), qn::Divide(h, STATE_TEXT_DIVISOR),
             StateText(qn::Member(self, var_state)).Get(), STATE_COLOUR);
    frame.Line(18);
    Align(self, other, qn::fa_right, qn::fa_bottom);
    frame.Line(20);
    Outlined(self, other, qn::Sub(w, CONTROLS_MARGIN), qn::Sub(h, CONTROLS_MARGIN), CONTROLS_TEXT.Get(),
             CONTROLS_COLOUR);
}

}  // namespace obj_main_menu
