#include "runner/runtime/code/Script_Arguments.h"

#include <new>

RValue* ScriptArguments_WritableSlot(ScriptArguments* a, int32_t i) {
    if (a == nullptr || i < 0 || i >= a->count) return nullptr;
    // An interpreted function writes its own slots: the caller sees the write when the run ends.
    if (a->slots != nullptr) return &a->slots[i];
    if (a->copies == nullptr) {
        // One block: the values, then the pointers the record reads them through.
        const size_t count = size_t(a->count);
        void* block = ::operator new(count * (sizeof(RValue) + sizeof(RValue*)));
        a->copies = static_cast<RValue*>(block);
        RValue** pointers = reinterpret_cast<RValue**>(a->copies + count);
        for (size_t k = 0; k < count; ++k) {
            a->copies[k] = RValue_MakeUndefined();
            if (a->values[k] != nullptr) RValue_InitCopy(&a->copies[k], a->values[k]);
            pointers[k] = &a->copies[k];
        }
        a->values = pointers;
    }
    return a->values[i];
}

void ScriptArguments_ReleaseCopies(ScriptArguments* a) {
    if (a->copies == nullptr) return;
    for (int32_t k = 0; k < a->count; ++k) RValue_Free(&a->copies[k]);
    ::operator delete(a->copies);
    a->copies = nullptr;
}
