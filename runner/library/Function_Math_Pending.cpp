// Stand-ins for the array and string groups of the math registrar until those areas exist: they
// register nothing, so a script that names an array or string built-in fails to link by name
// ("Link: no built-in function ...") instead of reaching a wrong row. Remove this file when
// Function_Array_Init and Function_String_Init are built.
#include "runner/library/Function_Math.h"

void Function_Array_Init() {}
void Function_String_Init() {}
