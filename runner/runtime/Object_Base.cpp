/*
 * Answers false without writing result, so callers must not read it then.
 */
#include "runner/runtime/Object_Base.h"

bool Object_CallToString(ZKObjectBase*, RValue*) { return false; }
