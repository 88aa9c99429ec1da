/*
 * Never reads its argument, so a null pointer also gets INSTANCE_ID_NOONE.
 */
#include "runner/runtime/Instance_Class.h"

int32_t Instance_GetId(const ZKObjectBase*) { return INSTANCE_ID_NOONE; }
