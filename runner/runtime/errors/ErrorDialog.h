// The "Code Error" dialog that shows a runtime error. The runtime owns the handler; the window layer
// installs one when it can show dialogs. Without a handler it answers abort at once; tests put in a
// handler to give their own answer.
#pragma once

struct ErrorDialogRecord {
    const char* text;  // the framed error text
    bool mayContinue;  // the Ignore button is offered only when set
};

enum ErrorDialogAnswer : int {
    ERROR_DIALOG_IGNORE = 0,
    ERROR_DIALOG_ABORT = 1,
};

// Shows the dialog and answers the button chosen; never blocks when nobody can answer.
int ErrorDialog_Show(const ErrorDialogRecord* record);

// Replaces how the dialog answers; null puts the built-in answer back.
using ErrorDialogHandler = int (*)(const ErrorDialogRecord* record);
void ErrorDialog_SetHandler(ErrorDialogHandler handler);
