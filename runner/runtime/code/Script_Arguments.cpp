#include "runner/runtime/code/Script_Arguments.h"

#include <new>

namespace {
// The copies come first in their block, then the pointers the record reads them through; the
// record keeps only the pointers' address.
RValue* CopiesOf(const ScriptArguments* a) { return reinterpret_cast<RValue*>(a->values) - a->count; }
}  // namespace

RValue* ScriptArguments_WritableSlot(ScriptArguments* a, int32_t i) {
    if (a == nullptr || i < 0 || i >= a->count) return nullptr;
    // An interpreted function writes its own slots: the caller sees the write when the run ends.
    if (a->form == ARGUMENTS_SLOTS) return &a->slots[i];
    if (a->form == ARGUMENTS_PASSED) {
        const size_t count = size_t(a->count);
        void* block = ::operator new(count * (sizeof(RValue) + sizeof(RValue*)));
        auto* copies = static_cast<RValue*>(block);
        auto** pointers = reinterpret_cast<RValue**>(copies + count);
        for (size_t k = 0; k < count; ++k) {
            copies[k] = RValue_MakeUndefined();
            if (a->values[k] != nullptr) RValue_InitCopy(&copies[k], a->values[k]);
            pointers[k] = &copies[k];
        }
        a->values = pointers;
        a->form = ARGUMENTS_COPIED;
        StackTrace_MarkArgumentsCopied(a);
    }
    return a->values[i];
}

void ScriptArguments_ReleaseCopies(ScriptArguments* a) {
    if (a->form != ARGUMENTS_COPIED) return;
    RValue* copies = CopiesOf(a);
    for (int32_t k = 0; k < a->count; ++k) RValue_Free(&copies[k]);
    ::operator delete(copies);
    a->form = ARGUMENTS_PASSED;
    a->values = nullptr;
    a->count = 0;
}
