// The kit's header of built-in calls (runner/runtime/kit/Script_Kit_Builtins.h in the build and in
// the installed kit), written from the same rows as the reference: its opening comment is the
// manual of what it holds.
#pragma once

#include <string>
#include <vector>

#include "tools/reference/Reference_Tables.h"

namespace reference {

// The header's text.
std::string CallHeader(const std::vector<Function>& functions, const std::vector<Variable>& variables);

}  // namespace reference
