#include "runner/runtime/code/Script_Arguments.h"

RValue* ScriptArguments_WritableSlot(ScriptArguments* a, int32_t i) {
    if (a == nullptr || i < 0 || i >= a->count) return nullptr;
    // An interpreted function writes its own slots: the caller sees the write when the run ends.
    if (a->slots != nullptr) return &a->slots[i];
    if (a->copies == nullptr) {
        a->copies = new RValue[size_t(a->count)];
        a->copyPointers = new RValue*[size_t(a->count)];
        for (int32_t k = 0; k < a->count; ++k) {
            a->copies[k] = RValue_MakeUndefined();
            if (a->values[k] != nullptr) RValue_InitCopy(&a->copies[k], a->values[k]);
            a->copyPointers[k] = &a->copies[k];
        }
        a->values = a->copyPointers;
    }
    return a->values[i];
}

void ScriptArguments_ReleaseCopies(ScriptArguments* a) {
    if (a->copies == nullptr) return;
    for (int32_t k = 0; k < a->count; ++k) RValue_Free(&a->copies[k]);
    delete[] a->copies;
    delete[] a->copyPointers;
    a->copies = nullptr;
    a->copyPointers = nullptr;
}
