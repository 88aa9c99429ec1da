// Function ids: the one place their bases are numbered. An id below the scripts' base is a row of
// the built-in table; a script's id is its index plus the scripts' base; an extension function's
// is its index plus the extensions' base. Compiled code, the interpreter's bytecode and script
// references (a script's asset index as game code sees it) all use these ids.
#pragma once

#include <cstdint>

constexpr int32_t FUNCTION_ID_SCRIPT_BASE = 100000;
constexpr int32_t FUNCTION_ID_EXTENSION_BASE = 500000;
