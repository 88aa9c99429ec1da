// The registrar of the math source area: the math built-ins and, in their fixed places among them,
// the type, array, random, string and weak-reference built-ins. Compiled code finds every row by
// name at load, so the order below is what its indices are.
//
// Row groups, in order:
//   1. type tests and method built-ins              (Types_RegisterBuiltins)
//   2. array built-ins                               (Array_RegisterBuiltins)
//   3. random built-ins                              (Random_RegisterBuiltins)
//   4. rounding, elementary and trigonometric functions, degtorad, radtodeg, power, logn,
//      min, max, mean, median
//   5. choose                                        (RandomChoose_RegisterBuiltins)
//   6. clamp, lerp
//   7. conversions and string built-ins              (String_RegisterBuiltins)
//   8. geometry helpers, math_set_epsilon, math_get_epsilon, angle_difference
//   9. weak-reference built-ins                      (WeakRef_RegisterBuiltins)
#pragma once

// Runs once at start, when every source area fills the built-in table.
void Math_RegisterBuiltins();

// The groups of other files, called by Math_RegisterBuiltins in their places.
void Types_RegisterBuiltins();
void WeakRef_RegisterBuiltins();
void Random_RegisterBuiltins();
void RandomChoose_RegisterBuiltins();
// The array and string areas register their whole groups here.
void Array_RegisterBuiltins();
void String_RegisterBuiltins();
