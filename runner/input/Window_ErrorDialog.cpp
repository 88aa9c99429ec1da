#include "runner/input/Window_ErrorDialog.h"

#include <vector>

#include "platform/window/Window.h"
#include "runner/input/Window_Main.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/support/Timing.h"

namespace {
constexpr const char* ERROR_DIALOG_CAPTION = "Code Error";
constexpr int64_t SETTLE_US = 100000;  // lets the window finish what it was drawing first
// What the edit box shows once the text is cleared.
constexpr const char* CLEARED_TEXT = " ";

enum class DialogButton { Abort, Ignore, Copy, Clear };
struct ButtonLabel {
    DialogButton button;
    const char* label;
};

// The buttons in the dialog's order; Ignore only for an error the game can go on after.
std::vector<ButtonLabel> Buttons(bool mayContinue) {
    std::vector<ButtonLabel> buttons{{DialogButton::Abort, "Abort"}};
    if (mayContinue) buttons.push_back({DialogButton::Ignore, "Ignore"});
    buttons.push_back({DialogButton::Copy, "Copy"});
    buttons.push_back({DialogButton::Clear, "Clear"});
    return buttons;
}
}  // namespace

int Window_ShowErrorDialog(const ErrorDialogRecord* record) {
    window::Window* w = Window_Get();
    if (w == nullptr || record == nullptr) return ERROR_DIALOG_ABORT;
    for (int i = 0; i < 2; ++i) {
        Timing_Sleep(SETTLE_US, false);
        Runtime_Hooks().pump();
    }
    const std::vector<ButtonLabel> buttons = Buttons(record->mayContinue);
    std::vector<const char*> labels;
    for (const ButtonLabel& b : buttons) labels.push_back(b.label);
    // Copy and Clear keep the dialog open: a message box closes on any button, so it is asked again.
    const char* text = record->text;
    for (;;) {
        const int32_t chosen = w->AskChoice(ERROR_DIALOG_CAPTION, text != nullptr ? text : CLEARED_TEXT,
                                            labels.data(), int32_t(labels.size()));
        if (chosen < 0 || chosen >= int32_t(buttons.size())) return ERROR_DIALOG_ABORT;
        switch (buttons[size_t(chosen)].button) {
            case DialogButton::Abort: return ERROR_DIALOG_ABORT;
            case DialogButton::Ignore: return ERROR_DIALOG_IGNORE;
            case DialogButton::Copy:
                if (text != nullptr) w->SetClipboardText(text);
                break;
            case DialogButton::Clear: text = nullptr; break;
        }
    }
}
