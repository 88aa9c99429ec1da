// The generational collector's contract with code that stores references.
#pragma once

class ZKObjectBase;

// Called when a reference to object is stored inside container.
void GC_WriteBarrier(ZKObjectBase* container, ZKObjectBase* object);
// The object on top of the temporary-root stack: the container compiled code is filling.
ZKObjectBase* GCTempRoots_Top();
