/*
 * Passes an error record to the installed handler, or answers ERROR_DIALOG_ABORT while none is
 * set.
 */
#include "runner/runtime/ErrorDialog.h"

namespace {
ErrorDialogHandler g_handler = nullptr;
}

int ErrorDialog_Show(const ErrorDialogRecord* record) {
    if (g_handler) return g_handler(record);
    return ERROR_DIALOG_ABORT;
}

void ErrorDialog_SetHandler(ErrorDialogHandler handler) { g_handler = handler; }
