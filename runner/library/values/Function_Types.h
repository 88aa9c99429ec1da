// Type, method and weak-reference built-ins: typeof, instanceof, the is_ family, method and its
// parts, weak_ref_create / weak_ref_alive / weak_ref_any_alive.
#pragma once

#include <cstdint>

class ZKObjectBase;

// The function id a method stands for: a native function object gives the row of the last built-in
// with its handler; a script method gives its script's index + 100000 (the last script that
// matches). -1 when nothing matches or the object is no method. The rollback state writer stores
// methods by this id.
int32_t Method_GetIndex(ZKObjectBase* method);
