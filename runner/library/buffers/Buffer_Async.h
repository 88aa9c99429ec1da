// Asynchronous buffer saves and loads, singly or in named groups, and their completion event.
//
// With no group open, buffer_save_async and buffer_load_async start a request at once and answer
// its id; inside a group (buffer_async_group_begin) requests accumulate, saves or loads but never
// both, until buffer_async_group_end starts them as one request. The file work happens on the main
// thread in the next AsyncRequests_Poll: a save writes a copy of the bytes taken at the call into
// the group's folder of the save area ("default" without a group), newest request first; a load
// copies each file into its buffer. The completion then raises asynchronous event 72 with "id",
// "status" (1 when every file succeeded, else 0) and "error" (0).
//
// A buffer named by a pending load cannot be deleted with buffer_delete until the load completes.
#pragma once

#include <cstdint>

// The built-ins' work; each answers what the built-in answers (-1 when refused or inside a group).
int32_t BufferAsync_Save(int32_t buffer, const char* name, int32_t offset, int32_t size);
int32_t BufferAsync_Load(int32_t buffer, const char* name, int32_t offset, int32_t size);
void BufferAsync_GroupBegin(const char* name);
int32_t BufferAsync_GroupEnd();
// The option name and the value (read by the option's kind); answers the built-in's result.
struct RValue;
double BufferAsync_GroupOption(const char* option, const RValue* value);
// Forgets the open group, the pending entries and the options (game end, tests).
void BufferAsync_Reset();
