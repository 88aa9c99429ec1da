// The bytecode's instruction format, in one place: the interpreter, its listing and checker, and
// the data-file writer's assembler all read these facts here.
//
// Every instruction is one 32-bit little-endian word at a multiple of 4 bytes from the start of
// its code, optionally followed by an inline operand:
//   bits 24-31  opcode byte: its low 5 bits pick one of 32 handler slots; 0x40 means an operand
//               follows; 0x20 without 0x40 marks the branch form (b, bt, bf, pushenv, popenv)
//   bits 20-23  second type code (the operand below the top, or a conversion's target)
//   bits 16-19  first type code (the top operand, or the inline operand's)
//   bits 8-11   the mode of arithmetic, unary and conversion words; the comparison kind of set
//   bit 15      shr's unsigned form; dup's swap form
//   bits 0-15   a signed field: instance kind, call argument count, push.i's value, the break
//               family's sub-operation, dup's counts
// A branch keeps a signed 23-bit offset in bits 0-22, counted in words from the branch itself.
// Header only, so the writer's tools use it without linking the runtime.
#pragma once

#include <cstdint>
#include <string_view>

#include "runner/runtime/code/Function_Ids.h"
#include "runner/runtime/kit/Script_Kit_Constants.h"

namespace vmfmt {

// ---- type codes ----
enum TypeCode : uint32_t {
    TYPE_DOUBLE = 0,
    TYPE_FLOAT = 1,
    TYPE_INT32 = 2,
    TYPE_INT64 = 3,
    TYPE_BOOL = 4,      // an int32 0 or 1
    TYPE_VARIABLE = 5,  // a whole value; its operand is a variable reference
    TYPE_STRING = 6,    // a string record pointer; its operand indexes the data file's strings
    TYPE_DEBUG_STRING = 7,  // its operand indexes the texts the debugger sends with its code
    TYPE_NONE = 8,
    TYPE_UNDEFINED = 9,
    TYPE_SHORT = 15,    // the word's 16-bit field, as an int32
};

// Bytes a value of the type takes on the stack (0: it has none).
constexpr int32_t SlotSize(uint32_t type) {
    switch (type & 15) {
        case TYPE_DOUBLE:
        case TYPE_INT64:
        case TYPE_STRING:
        case TYPE_DEBUG_STRING:
            return 8;
        case TYPE_FLOAT:
        case TYPE_INT32:
        case TYPE_BOOL:
        case TYPE_SHORT:
            return 4;
        case TYPE_VARIABLE:
            return 16;
        default:
            return 0;
    }
}

// Bytes of the inline operand an instruction of this type carries when its word says one follows.
constexpr int32_t OperandSize(uint32_t type) {
    switch (type & 15) {
        case TYPE_DOUBLE:
        case TYPE_INT64:
            return 8;
        case TYPE_FLOAT:
        case TYPE_INT32:
        case TYPE_BOOL:
        case TYPE_VARIABLE:
        case TYPE_STRING:
        case TYPE_DEBUG_STRING:
            return 4;
        default:
            return 0;
    }
}

// The listing's suffix of a type code; empty for 10 to 14.
constexpr std::string_view TypeSuffix(uint32_t type) {
    constexpr std::string_view suffixes[16] = {".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds", ".~", ".u",
                                               "",   "",   "",   "",   "",   ".e"};
    return suffixes[type & 15];
}

// ---- the word ----
constexpr uint32_t WORD_OPERAND_FLAG = 0x40000000u;
constexpr uint8_t OPCODE_OPERAND_BIT = 0x40;
constexpr uint8_t OPCODE_BRANCH_BIT = 0x20;
constexpr uint8_t OPCODE_NO_SUFFIX2_BIT = 0x80;

constexpr uint8_t Opcode(uint32_t word) { return uint8_t(word >> 24); }
constexpr uint32_t Slot(uint32_t word) { return (word >> 24) & 31; }
constexpr uint32_t FirstType(uint32_t word) { return (word >> 16) & 15; }
constexpr uint32_t SecondType(uint32_t word) { return (word >> 20) & 15; }
constexpr uint32_t TypeByte(uint32_t word) { return (word >> 16) & 0xFF; }
constexpr uint32_t Mode(uint32_t word) { return (word >> 8) & 15; }
constexpr int32_t Short(uint32_t word) { return int16_t(word & 0xFFFF); }
constexpr bool HasOperand(uint32_t word) { return (word & WORD_OPERAND_FLAG) != 0; }
// The operand that follows the word, in bytes.
constexpr int32_t WordOperandSize(uint32_t word) { return HasOperand(word) ? OperandSize(FirstType(word)) : 0; }
constexpr bool IsBranchForm(uint32_t word) {
    return (Opcode(word) & OPCODE_BRANCH_BIT) != 0 && !HasOperand(word);
}
// A branch's offset in bytes from the branch itself.
constexpr int32_t BranchOffset(uint32_t word) {
    const uint32_t field = word & 0x7FFFFFu;
    return int32_t((field ^ 0x400000u) - 0x400000u) * 4;
}
// popenv with the type byte 0xF0 leaves its with block at once: it does not branch.
constexpr uint32_t WITH_LEAVE_TYPE_BYTE = 0xF0;
constexpr bool IsWithLeave(uint32_t word) { return Opcode(word) == 0xBB && TypeByte(word) == WITH_LEAVE_TYPE_BYTE; }
constexpr uint32_t BranchField(int32_t byteOffset) { return uint32_t(byteOffset / 4) & 0x7FFFFFu; }

constexpr uint32_t MakeWord(uint8_t opcode, uint32_t firstType, uint32_t secondType, uint32_t low16) {
    return uint32_t(opcode) << 24 | (secondType & 15) << 20 | (firstType & 15) << 16 | (low16 & 0xFFFF);
}

// ---- opcode bytes ----
// What each instruction does, as a reader of the dispatch loop needs it ("top" is the slot at the
// stack pointer, the right-hand operand; "below" the one under it, the left-hand one; first and
// second are the word's type codes; a v slot is a whole value):
//   push     0xC0  push the inline constant of the first type (d f i l b as raw slots, s ds as a new
//                  string, e the 16-bit field), or with type v read the variable the operand names
//                  (index, then instance popped first where the reference says) onto a v slot
//   pushv    0x80  read the variable of the word's kind with no id, from the container and key on
//                  the stack (kinds -9, -10)
//   push.l   0xC1  push a copy of the local the operand names; unset is an error
//   push.g   0xC2  push a copy of the global the operand names; unset is an error
//   push.b   0xC3  push the built-in variable the operand names, through its getter
//   push.i   0x84  push the 16-bit field as an int32
//   pop      0x45  store into the variable the operand names: first v, reference parts on top and
//                  the value of the second type below; first i, the value on top; second ~ deletes
//                  and pushes a bool, u stores unset, first e rotates two slots
//   popv     0x05  the same with no operand (kind in the word, container and key on the stack)
//   dup      0x86  duplicate the top n + 1 slots of the type byte, or swap two runs of them (bit 15)
//   conv     0x07  convert the top from the first type to the second
//   mul div rem mod add sub and or xor shl shr  0x08-0x14 (but neg, not)  pop below and top,
//                  push below op top (typed by the two types, generic by the mode)
//   neg      0x11  negate the top in place (mode 2: unary plus)
//   not      0x12  complement the top in place, or its truth (mode 1)
//   set      0x15  compare below with top by the kind in bits 8-11, push an int32 0 or 1
//   b        0xB6  jump by the word's offset
//   bt  bf   0xB7 0xB8  pop an int32, jump when it is non-zero, respectively zero
//   call     0xD9  call the function the operand names (built-in, script, extension) with the 16-bit
//                  field's count of v arguments on top; they give way to one v result
//   call     0x99  call the callable value on top, with the self value below it and the arguments
//                  below that
//   pushenv  0xBA  pop a with target and run the block over its instances (jump past it if none)
//   popenv   0xBB  the next instance of the block (jump back), or leave it (0xF0: at once)
//   ret      0x9C  return the top (of the first type) to the caller, or end the run at depth 0
//   exit     0x9D  return without a value (the caller gets undefined), or end the run
//   popz     0x9E  discard the top slot of the first type
//   break    0xFF  the sub-operation in the 16-bit field: breakpoint (0), chkindex, pushaf, popaf,
//                  pushac, setowner, isstaticok, setstatic, savearef, restorearef, the null test
enum OpcodeByte : uint8_t {
    OP_POPV = 0x05,
    OP_CONV = 0x07,
    OP_MUL = 0x08,
    OP_DIV = 0x09,
    OP_REM = 0x0A,
    OP_MOD = 0x0B,
    OP_ADD = 0x0C,
    OP_SUB = 0x0D,
    OP_AND = 0x0E,
    OP_OR = 0x0F,
    OP_XOR = 0x10,
    OP_NEG = 0x11,
    OP_NOT = 0x12,
    OP_SHL = 0x13,
    OP_SHR = 0x14,
    OP_SET = 0x15,
    OP_POP = 0x45,
    OP_PUSHV = 0x80,
    OP_PUSHI = 0x84,
    OP_DUP = 0x86,
    OP_CALLV = 0x99,
    OP_RET = 0x9C,
    OP_EXIT = 0x9D,
    OP_POPZ = 0x9E,
    OP_B = 0xB6,
    OP_BT = 0xB7,
    OP_BF = 0xB8,
    OP_PUSHENV = 0xBA,
    OP_POPENV = 0xBB,
    OP_PUSH = 0xC0,
    OP_PUSHL = 0xC1,
    OP_PUSHG = 0xC2,
    OP_PUSHB = 0xC3,
    OP_CALL = 0xD9,
    OP_BREAK = 0xFF,
};

// Handler slots (the opcode byte's low 5 bits).
enum HandlerSlot : uint32_t {
    SLOT_PUSH = 0,
    SLOT_PUSHL = 1,
    SLOT_PUSHG = 2,
    SLOT_PUSHB = 3,
    SLOT_PUSHI = 4,
    SLOT_POP = 5,
    SLOT_DUP = 6,
    SLOT_CONV = 7,
    SLOT_MUL = 8,
    SLOT_DIV = 9,
    SLOT_REM = 10,
    SLOT_MOD = 11,
    SLOT_ADD = 12,
    SLOT_SUB = 13,
    SLOT_AND = 14,
    SLOT_OR = 15,
    SLOT_XOR = 16,
    SLOT_NEG = 17,
    SLOT_NOT = 18,
    SLOT_SHL = 19,
    SLOT_SHR = 20,
    SLOT_SET = 21,
    SLOT_B = 22,
    SLOT_BT = 23,
    SLOT_BF = 24,
    SLOT_CALL = 25,
    SLOT_PUSHENV = 26,
    SLOT_POPENV = 27,
    SLOT_RET = 28,
    SLOT_EXIT = 29,
    SLOT_POPZ = 30,
    SLOT_BREAK = 31,
};

// The listing's mnemonic of an opcode byte; "break" stands for the whole break family (the
// listing names its members by the sub-operation, BreakMnemonic). Empty for a byte that is none.
constexpr std::string_view Mnemonic(uint8_t opcode) {
    switch (opcode) {
        case OP_POPV: return "popv";
        case OP_CONV: return "conv";
        case OP_MUL: return "mul";
        case OP_DIV: return "div";
        case OP_REM: return "rem";
        case OP_MOD: return "mod";
        case OP_ADD: return "add";
        case OP_SUB: return "sub";
        case OP_AND: return "and";
        case OP_OR: return "or";
        case OP_XOR: return "xor";
        case OP_NEG: return "neg";
        case OP_NOT: return "not";
        case OP_SHL: return "shl";
        case OP_SHR: return "shr";
        case OP_SET: return "set";
        case OP_POP: return "pop";
        case OP_PUSHV: return "pushv";
        case OP_PUSHI: return "push.i";
        case OP_DUP: return "dup";
        case OP_CALLV:
        case OP_CALL: return "call";
        case OP_RET: return "ret";
        case OP_EXIT: return "exit";
        case OP_POPZ: return "popz";
        case OP_B: return "b";
        case OP_BT: return "bt";
        case OP_BF: return "bf";
        case OP_PUSHENV: return "pushenv";
        case OP_POPENV: return "popenv";
        case OP_PUSH: return "push";
        case OP_PUSHL: return "push.l";
        case OP_PUSHG: return "push.g";
        case OP_PUSHB: return "push.b";
        case OP_BREAK: return "break";
        default: return "";
    }
}
// Bytes the interpreter knows; every other byte is refused when code is loaded.
constexpr bool IsKnownOpcode(uint8_t opcode) { return !Mnemonic(opcode).empty(); }

// ---- the break family (opcode 0xFF; the 16-bit field is the sub-operation) ----
enum BreakOp : int32_t {
    BREAK_POINT = 0,
    BREAK_CHKINDEX = -1,
    BREAK_PUSHAF = -2,
    BREAK_POPAF = -3,
    BREAK_PUSHAC = -4,
    BREAK_SETOWNER = -5,
    BREAK_ISSTATICOK = -6,
    BREAK_SETSTATIC = -7,
    BREAK_SAVEAREF = -8,
    BREAK_RESTOREAREF = -9,
    BREAK_ISNULLISH = -10,
};
constexpr std::string_view BreakMnemonic(int32_t subOperation) {
    switch (subOperation) {
        case BREAK_CHKINDEX: return "chkindex";
        case BREAK_PUSHAF: return "pushaf";
        case BREAK_POPAF: return "popaf";
        case BREAK_PUSHAC: return "pushac";
        case BREAK_SETOWNER: return "setowner";
        case BREAK_ISSTATICOK: return "isstaticok";
        case BREAK_SETSTATIC: return "setstatic";
        case BREAK_SAVEAREF: return "savearef";
        case BREAK_RESTOREAREF: return "restorearef";
        default: return "break";
    }
}
constexpr uint32_t BREAKPOINT_WORD = 0xFFFF0000u;
constexpr uint32_t PAUSE_WORD = 0xFF0F0000u;

// ---- comparison kinds of set (bits 8-11) ----
enum CompareKind : uint32_t {
    CMP_LT = 1,
    CMP_LE = 2,
    CMP_EQ = 3,
    CMP_NE = 4,
    CMP_GE = 5,
    CMP_GT = 6,
    CMP_JS_LT = 7,
    CMP_JS_GT = 8,
    CMP_JS_LE = 9,
    CMP_JS_GE = 10,
    CMP_IN = 11,
    CMP_JS_EQ = 12,
    CMP_JS_NE = 13,
    CMP_STRICT_EQ = 14,
    CMP_STRICT_NE = 15,
};

// ---- variable references (the 4-byte operand of type v) ----
constexpr uint32_t VARREF_ID_MASK = 0x07FFFFFFu;
constexpr uint32_t VARREF_WRITE_MODE = 1u << 28;  // push: write mode; pop: clear flag bit 1
constexpr uint32_t VARREF_KIND_IN_WORD = 1u << 29;
constexpr uint32_t VARREF_KIND_PLUS_100000 = 1u << 30;
constexpr uint32_t VARREF_WHOLE = 1u << 31;  // no array index on the stack

// ---- instance kinds of variable instructions ----
enum InstanceKind : int32_t {
    KIND_SELF = -1,
    KIND_OTHER = -2,
    KIND_ALL = int32_t(qn::all),  // the keywords' values are the kit's
    KIND_NOONE = int32_t(qn::noone),
    KIND_GLOBAL = -5,
    KIND_BUILTIN = -6,
    KIND_LOCAL = -7,
    KIND_SELF_OR_LOCAL = -8,
    KIND_STACK_TARGET = -9,
    KIND_KEYED = -10,
    KIND_SCOPE_CHAIN = -11,
    KIND_LOCALS_CHAIN = -12,
    KIND_ARGUMENT_SLOT = -13,
    KIND_NONE = -14,
    KIND_ARGUMENT_NAME = -15,
    KIND_STATIC = -16,
};

// A call's function index is a function id, its bases in Function_Ids.h: below the scripts' base
// a built-in row, from it a script (index + base), from the extensions' base an extension
// function; SCRIPT_BY_ARGUMENT takes the script from argument 0.
constexpr int32_t FUNCTION_SCRIPT_BY_ARGUMENT = 499999;

// The older bytecode's handler slots: the new slot of each old one.
constexpr uint8_t OLD_SLOT_REMAP[32] = {0,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                        20, 21, 21, 21, 21, 21, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31};

}  // namespace vmfmt
