// The bytecode assembler: turns instructions written one a line, in the form the runner's
// instruction listing prints them, into the words of a code entry.
//
//   ; a comment runs to the end of its line
//   loop:                       a label names the next instruction's offset
//   push.i 5                    push with an int32 operand ("push" + ".i")
//   push.i.e -1                 push.i: the value in the word's 16-bit field
//   push.d 2.5 / push.l 7 / push.b true / push.s "text"
//   push.v self.x               a variable: kind.name; kind is self, other, all, noone, global,
//   pop.v.i local.n               builtin, local, selforlocal, stack, keyed, static, arg or a
//   push.v self.a[]               number; [] takes the array index from the stack
//   push.l.v local.n / push.g.v global.n / push.b.v builtin.x
//   call.i show_debug_message 1 a built-in or script by name, with its argument count
//   add.i.v / conv.i.v / neg.d  operators with their types (first, then second)
//   add.v.v mode 1              the mode field (bits 8-11)
//   set.d.d lt                  comparisons: lt le eq ne ge gt, or a kind number
//   b loop / bt end / bf end    branches to labels; pushenv / popenv too ("popenv exit" leaves)
//   dup.v 0 / popz.v / ret.v / exit.i / chkindex / pushaf / ...
//   word 0xC0000000             a raw word, written as it stands
//
// Names are not numbered here: the writer lists each variable and function operand in the data
// file's variable and function chunks, and the runner fills in their ids as it loads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AssembledCode {
    std::vector<uint8_t> bytes;
    // Byte offsets into bytes: of the instruction word of each variable operand, of each call's
    // function operand, and of each push.s operand, with the name or text it stands for.
    std::vector<std::pair<size_t, std::string>> variables;
    std::vector<std::pair<size_t, std::string>> functions;
    std::vector<std::pair<size_t, std::string>> strings;
};

// False with the line and the reason in *error when a line is not an instruction.
bool DataFile_Assemble(const std::string& listing, AssembledCode* out, std::string* error);
