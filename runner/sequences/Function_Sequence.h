// The sequence_ built-ins over the sequence table, tracks, keyframes and keys (Sequence_Manager.h),
// registered interleaved with the curve rows in the table's fixed order.
#pragma once

void Sequence_RegisterBuiltins();
