// The display's built-in variables: application_surface and display_aa.
#pragma once

// Registers their rows; start-up calls it once, after Variable_InitBuiltIns.
void Graphics_RegisterBuiltInVariables();
