// The collector's view of a room-side record that holds script values (a layer's begin and end
// scripts, a camera's scripts): an object of the oldest generation, listed in the object
// container for the record's whole life, whose Mark marks what the record holds.
#pragma once

#include "runner/runtime/objects/Object_Base.h"

class RoomScriptProxy : public ZKObjectBase {
public:
    RoomScriptProxy();
    ~RoomScriptProxy() override;
    void Free(bool keepSmallTable) override;
    bool ThreadFree(GCDeferredContext* context) override;
};
