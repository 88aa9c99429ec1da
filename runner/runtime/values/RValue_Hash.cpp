// The value hash offered to native extensions.
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/support/Support_Crc32.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"

namespace {
// Keeps the low 32 bits only, so the 64-bit integers 5 and 4294967301 (2^32 + 5) both give 5.
uint32_t LowPayload(const RValue* v) { return static_cast<uint32_t>(v->v64); }
}  // namespace

uint32_t RValue_Hash(const RValue* v) {
    switch (RValue_Kind(v)) {
        case VALUE_REAL: return static_cast<uint32_t>(Real_TruncateToInt32(v->val));
        case VALUE_STRING:
            if (v->pRefString == nullptr) return 0;
            return Crc32_OfText(v->pRefString->text);  // a missing text hashes as the start register
        case VALUE_ARRAY:
            // Hashes the address of the element storage, not the contents: equal arrays with
            // separate storage normally differ, and the hash changes if the storage moves.
            return v->pArray != nullptr ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(v->pArray->elements)) : 0;
        case VALUE_UNDEFINED: return 1;
        // The report may return, so a result is still needed here.
        case VALUE_UNSET: Error_Report("HASH argument is unset"); return LowPayload(v);
        default: return LowPayload(v);
    }
}
