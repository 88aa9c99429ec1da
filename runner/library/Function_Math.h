// The registrar of the math source area: the math built-ins and, in their fixed places among them,
// the type, array, random, string and weak-reference built-ins. Compiled code finds every row by
// name at load, so the order below is what its indices are.
//
// Row groups, in order:
//   1. type tests and method built-ins              (Function_Types_RegisterTypes)
//   2. array built-ins                               (Function_Array_Init)
//   3. random built-ins                              (Function_Random_Register)
//   4. rounding, elementary and trigonometric functions, degtorad, radtodeg, power, logn,
//      min, max, mean, median
//   5. choose                                        (Function_Random_RegisterChoose)
//   6. clamp, lerp
//   7. conversions and string built-ins              (Function_String_Init)
//   8. geometry helpers, math_set_epsilon, math_get_epsilon, angle_difference
//   9. weak-reference built-ins                      (Function_Types_RegisterWeakRefs)
#pragma once

// Runs once at start, when every source area fills the built-in table.
void Function_Math_Init();

// The groups of other files, called by Function_Math_Init in their places.
void Function_Types_RegisterTypes();
void Function_Types_RegisterWeakRefs();
void Function_Random_Register();
void Function_Random_RegisterChoose();
// The array and string areas register their whole groups here.
void Function_Array_Init();
void Function_String_Init();
