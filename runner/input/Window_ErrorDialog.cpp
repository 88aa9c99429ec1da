#include "runner/input/Window_ErrorDialog.h"

#include "platform/window/Window.h"
#include "runner/input/Window_Main.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/support/Timing.h"

namespace {
constexpr const char* ERROR_DIALOG_CAPTION = "Code Error";
constexpr int64_t SETTLE_US = 100000;  // lets the window finish what it was drawing first
enum ErrorDialogButton : int32_t { BUTTON_ABORT = 0, BUTTON_IGNORE = 1 };
}  // namespace

int Window_ShowErrorDialog(const ErrorDialogRecord* record) {
    window::Window* w = Window_Get();
    if (w == nullptr || record == nullptr) return ERROR_DIALOG_ABORT;
    for (int i = 0; i < 2; ++i) {
        Timing_Sleep(SETTLE_US, false);
        Runtime_Hooks().pump();
    }
    static const char* const kButtons[] = {"Abort", "Ignore"};
    const int32_t count = record->mayContinue ? 2 : 1;
    const int32_t chosen = w->AskChoice(ERROR_DIALOG_CAPTION, record->text, kButtons, count);
    return chosen == BUTTON_IGNORE && record->mayContinue ? ERROR_DIALOG_IGNORE : ERROR_DIALOG_ABORT;
}
