#include "runner/graphics/Graphics_Variables.h"

#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"

namespace {

// The surface id, or the marker 0xFEEEDEAD (as a signed number) until the surface is made.
bool GetApplicationSurface(ZKObjectBase*, int32_t, RValue* result) {
    // Game code holding the id may read the surface as an image at any time.
    Surface_NoteApplicationNamed();
    *result = RValue_MakeReal(Surface_GetApplicationSurface());
    return true;
}

// The display offers no multisampling modes: no anti-aliasing level is available.
bool GetDisplayAA(ZKObjectBase*, int32_t, RValue* result) {
    *result = RValue_MakeReal(0);
    return true;
}

}  // namespace

void Graphics_RegisterBuiltInVariables() {
    Variable_RegisterBuiltIn("display_aa", "the antialiasing levels the display offers, as bits (0 here)",
                             GetDisplayAA, nullptr);
    Variable_RegisterBuiltIn("application_surface", "the surface the room is drawn onto",
                             GetApplicationSurface, nullptr);
}
