// The asset tag built-ins: tags added to, removed from, tested on and listed for one asset named by
// name or by index and kind, and the assets that carry given tags.
#pragma once

void AssetTags_RegisterBuiltins();
