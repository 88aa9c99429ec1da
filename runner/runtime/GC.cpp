#include "runner/runtime/GC.h"

// The collector is not generational yet: every object is treated as young, so no barrier work.
void GC_WriteBarrier(ZKObjectBase*, ZKObjectBase*) {}
ZKObjectBase* GCTempRoots_Top() { return nullptr; }
