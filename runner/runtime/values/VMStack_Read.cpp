// Reading a typed interpreter stack slot as a value.
#include <cstring>

#include "runner/runtime/values/RValue_Convert.h"

namespace {
template <typename T>
T ReadSlot(const uint8_t* source) {
    T value;
    std::memcpy(&value, source, sizeof value);  // slots carry no alignment promise
    return value;
}

void SetReal(RValue* target, double d, uint32_t kind) {
    target->val = d;
    target->flags = 0;
    target->kind = kind;
}
}  // namespace

// Type codes: 0 double, 1 float, 2 int32, 3 int64, 4 bool (stored as int32), 5 whole value,
// 6 string record pointer, 9 undefined; others carry no slot and leave the target as it was.
const uint8_t* VMStack_ReadValue(RValue* target, int typeCode, const uint8_t* source) {
    switch (typeCode) {
        case 0:
            SetReal(target, ReadSlot<double>(source), VALUE_REAL);
            return source + 8;
        case 1:
            SetReal(target, ReadSlot<float>(source), VALUE_REAL);
            return source + 4;
        case 2:
            SetReal(target, ReadSlot<int32_t>(source), VALUE_REAL);
            return source + 4;
        case 3:
            SetReal(target, static_cast<double>(ReadSlot<int64_t>(source)), VALUE_REAL);
            return source + 8;
        case 4:
            SetReal(target, ReadSlot<int32_t>(source), VALUE_BOOL);
            return source + 4;
        case 5:
            // The slot's bytes as they are: the slot keeps its reference.
            std::memcpy(static_cast<void*>(target), source, sizeof(RValue));
            return source + 16;
        case 6:
            target->pRefString = ReadSlot<RefString*>(source);  // the slot keeps its count
            target->flags = 0;
            target->kind = VALUE_STRING;
            return source + 8;
        case 9:
            *target = RValue_MakeUndefined();
            return source;
        default:
            return source;
    }
}
