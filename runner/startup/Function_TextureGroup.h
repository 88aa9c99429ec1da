// The texture page and texture group built-ins: residency of one page or a whole group, the lists
// a group holds, loading, unloading and status of external groups, the loader's mode and the
// texture log level. They sit here because the loader's debug view also switches the runner's
// debug overlay.
#pragma once

void TextureGroup_RegisterBuiltins();
