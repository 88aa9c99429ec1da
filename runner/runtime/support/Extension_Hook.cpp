/*
 * Calls go through one pointer that is never null: it starts at a default answering false, and
 * setting a null hook restores that default.
 */
#include "runner/runtime/support/Extension_Hook.h"

namespace {
bool NoExtensionCall(ZKObjectBase*, ZKObjectBase*, int32_t, int32_t, RValue*, RValue*) { return false; }

ExtensionCallHook g_call = NoExtensionCall;
}  // namespace

void Runtime_SetExtensionCallHook(ExtensionCallHook hook) { g_call = hook != nullptr ? hook : NoExtensionCall; }

bool Runtime_CallExtension(ZKObjectBase* self, ZKObjectBase* other, int32_t id, int32_t argc, RValue* args,
                           RValue* result) {
    return g_call(self, other, id, argc, args, result);
}
