// The "Code Error" dialog over the game window: the error's text with Abort, Ignore when the error
// lets the game go on, Copy (the text onto the system clipboard, as it stands) and Clear (the text
// goes; Copy then does nothing). Without a display nobody can be asked, and the answer is Abort,
// the runtime's own answer when no dialog can be shown.
#pragma once

#include "runner/runtime/errors/ErrorDialog.h"

// Pumps the window's messages, then asks until Abort or Ignore is chosen or the dialog is closed;
// answers ERROR_DIALOG_ABORT or ERROR_DIALOG_IGNORE.
int Window_ShowErrorDialog(const ErrorDialogRecord* record);
