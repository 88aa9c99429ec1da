// The built-in kit's helpers under the names the library's older handlers still call them by.
// They are the kit's own functions, not copies, so a file that includes both sees one of each.
// Private to runner/library.
#pragma once

#include "runner/runtime/kit/Builtin_Kit.h"

namespace library {

using qn::builtin::ReadReal;
using qn::builtin::ReadSize;
using qn::builtin::ReleaseResult;
using qn::builtin::SetBool;
using qn::builtin::SetReal;
using qn::builtin::SetUndefined;
using qn::builtin::WithArgs;
using qn::builtin::WithPaddedArgs;

}  // namespace library
