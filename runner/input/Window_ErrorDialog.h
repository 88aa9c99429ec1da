// The "Code Error" dialog over the game window: the error's text with Abort, and Ignore when the
// error lets the game go on. Without a display nobody can be asked, and the answer is Abort, the
// runtime's own answer when no dialog can be shown.
#pragma once

#include "runner/runtime/errors/ErrorDialog.h"

// Pumps the window's messages, then asks; answers ERROR_DIALOG_ABORT or ERROR_DIALOG_IGNORE.
int Window_ShowErrorDialog(const ErrorDialogRecord* record);
