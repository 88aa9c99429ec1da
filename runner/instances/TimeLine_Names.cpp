/*
 * Answers every index with the same constant text, ignoring the argument.
 */
#include "runner/instances/TimeLine_Names.h"

const char* TimeLine_GetName(int32_t) { return "<undefined>"; }
