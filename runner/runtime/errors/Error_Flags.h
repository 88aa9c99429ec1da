// The error flag and last error text as game code writes them (error_occurred, error_last).
#pragma once

void Error_SetOccurred(bool occurred);
void Error_SetLastText(const char* text);
