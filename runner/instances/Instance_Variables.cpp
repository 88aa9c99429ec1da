#include "runner/instances/Instance_Variables.h"

#include "runner/instances/Instance_Class.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"

namespace {

// Rows read by something that is not an instance (a struct as self) give nothing.
bool GetX(ZKObjectBase* self, int32_t, RValue* result) {
    const CInstance* instance = Instance_FromObject(self);
    if (instance == nullptr) return false;
    *result = RValue_MakeReal(instance->x);
    return true;
}
bool GetY(ZKObjectBase* self, int32_t, RValue* result) {
    const CInstance* instance = Instance_FromObject(self);
    if (instance == nullptr) return false;
    *result = RValue_MakeReal(instance->y);
    return true;
}
// Through SetPosition, so the box is marked stale and the collision tree hears of the move.
bool SetX(ZKObjectBase* self, int32_t, RValue* value) {
    CInstance* instance = Instance_FromObject(self);
    if (instance == nullptr) return false;
    instance->SetPosition(float(RValue_ToReal(value)), instance->y);
    return true;
}
bool SetY(ZKObjectBase* self, int32_t, RValue* value) {
    CInstance* instance = Instance_FromObject(self);
    if (instance == nullptr) return false;
    instance->SetPosition(instance->x, float(RValue_ToReal(value)));
    return true;
}

}  // namespace

void Instance_RegisterBuiltInVariables() {
    Variable_RegisterBuiltIn("x", GetX, SetX);
    Variable_RegisterBuiltIn("y", GetY, SetY);
}
