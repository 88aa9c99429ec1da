// The instruction listing: one line per instruction, "[address] offset : operand bytes", the
// mnemonic with its type suffixes at column 36, and the operand's meaning at column 46.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "runner/runtime/code/Code_Bytecode.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "runner/runtime/vm/VM_Internal.h"
#include "runner/runtime/vm/VM_Listing.h"

namespace {

// Decodes bytecode words into listing text. LineOf does the work for one instruction and hands
// back the offset of the next; the three VM_ functions at the end return that text, write it to a
// console, or walk a whole buffer with it. Only the buffer walk passes debug strings, so the other
// two show a debug string operand as "". Columns are followed by a running count, not by the
// length of the text.
constexpr int32_t MNEMONIC_COLUMN = 36;
constexpr int32_t OPERAND_COLUMN = 46;
// "[%08x] %08x : " counts as 11 columns in the listing's own reckoning.
constexpr int32_t PREFIX_COLUMNS = 11;

void Append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// One piece holds at most 4095 bytes: vsnprintf cuts longer text, so a very long string operand
// loses its end and its closing quote.
void Append(std::string& out, const char* format, ...) {
    char piece[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    out += piece;
}

// count is the reckoned column, not out.size(). A 4-byte operand gives 11 + 8 = 19, so 17 blanks
// lead up to column 36; a count at or past the column adds none.
void Pad(std::string& out, int32_t count, int32_t column) {
    if (count < column) out.append(size_t(column - count), ' ');
}

std::string_view MnemonicOf(uint32_t word) {
    const uint8_t opcode = vmfmt::Opcode(word);
    // Break words share one opcode and are told apart by their short.
    if (opcode == vmfmt::OP_BREAK) return vmfmt::BreakMnemonic(vmfmt::Short(word));
    const std::string_view name = vmfmt::Mnemonic(opcode);
    return name.empty() ? std::string_view("unknown") : name;
}

const char* StringTableText(uint32_t index) {
    const BytecodeTable* table = Code_GetBytecodeTable();
    // The index comes straight from the code, so it is checked against the table; the caller
    // prints a null answer as "".
    if (table == nullptr || index >= table->strings.size()) return nullptr;
    return table->strings[index];
}

const char* VariableName(uint32_t word, uint32_t reference) {
    const int32_t id = int32_t(reference & vmfmt::VARREF_ID_MASK);
    // The flag in the reference lifts the kind by 100000: a short of 5 becomes 100005.
    const int32_t kind = vmfmt::Short(word) + ((reference & vmfmt::VARREF_KIND_PLUS_100000) != 0 ? 100000 : 0);
    if (kind == vmfmt::KIND_GLOBAL) {
        // A global without a name of its own falls through to the general lookup.
        const char* global = Variable_GlobalName(id);
        if (global != nullptr) return global;
    }
    return Variable_GetName(id);
}

void AppendOperand(std::string& out, uint32_t word, const uint8_t* operand, const char* const* debugStrings,
                   int32_t debugStringCount) {
    switch (vmfmt::FirstType(word)) {
        case vmfmt::TYPE_DOUBLE: Append(out, "%f", VM_Load<double>(operand)); break;
        case vmfmt::TYPE_FLOAT: Append(out, "%f", double(VM_Load<float>(operand))); break;
        case vmfmt::TYPE_INT32: {
            const int32_t value = VM_Load<int32_t>(operand);
            const char* name = nullptr;
            // Only ids from 0 up to the script base are looked up; name stays null for the others,
            // which print as numbers.
            if (vmfmt::Opcode(word) == vmfmt::OP_CALL && value >= 0 && value < FUNCTION_ID_SCRIPT_BASE)
                Function_GetRow(value, &name, nullptr, nullptr);
            if (name != nullptr)
                Append(out, "%s", name);
            else
                Append(out, "%d", value);
            break;
        }
        case vmfmt::TYPE_INT64: Append(out, "%lld", static_cast<long long>(VM_Load<int64_t>(operand))); break;
        // Bools are stored as an int32, and only exactly 1 prints as true.
        case vmfmt::TYPE_BOOL: Append(out, "%s", VM_Load<int32_t>(operand) == 1 ? "true" : "false"); break;
        case vmfmt::TYPE_VARIABLE: {
            const uint32_t reference = VM_Load<uint32_t>(operand);
            if ((reference & vmfmt::VARREF_KIND_IN_WORD) != 0)
                Append(out, "$%s$", VariableName(word, reference));
            else
                Append(out, "$unknown$");
            break;
        }
        case vmfmt::TYPE_STRING: {
            const char* text = StringTableText(VM_Load<uint32_t>(operand));
            Append(out, "\"%s\"", text != nullptr ? text : "");
            break;
        }
        case vmfmt::TYPE_DEBUG_STRING: {
            const uint32_t index = VM_Load<uint32_t>(operand);
            // debugStrings is null for single-instruction listings, hence the test before
            // indexing.
            const char* text = debugStrings != nullptr && index < uint32_t(debugStringCount) ? debugStrings[index] : nullptr;
            Append(out, "\"%s\"", text != nullptr ? text : "");
            break;
        }
        case vmfmt::TYPE_SHORT: Append(out, "%d", vmfmt::Short(word)); break;
        default: break;
    }
}

std::string LineOf(const uint8_t* code, int32_t size, int32_t offset, int32_t* next, const char* const* debugStrings,
                   int32_t debugStringCount) {
    std::string out;
    // Fewer than 4 bytes left cannot hold a word: the text is empty, and next becomes size so that
    // a walk ends.
    if (offset < 0 || offset + 4 > size) {
        *next = size;
        return out;
    }
    const uint32_t word = VM_Load<uint32_t>(code + offset);
    int32_t operandBytes = vmfmt::WordOperandSize(word);
    // A listing never reads past the code, even of a word whose operand would.
    if (offset + 4 + operandBytes > size) operandBytes = size - offset - 4;
    const uint8_t* operand = code + offset + 4;
    // The address shows only its low 32 bits.
    Append(out, "[%08x] %08x : ", uint32_t(reinterpret_cast<uintptr_t>(code + offset)), uint32_t(offset));
    for (int32_t i = 0; i < operandBytes; ++i) Append(out, "%02x", operand[i]);
    int32_t count = PREFIX_COLUMNS + 2 * operandBytes;
    Pad(out, count, MNEMONIC_COLUMN);
    // Pad does not change count, so it is raised here to keep the operand column right.
    count = std::max(count, MNEMONIC_COLUMN);
    const std::string_view mnemonic = MnemonicOf(word);
    out += mnemonic;
    count += int32_t(mnemonic.size());
    const uint8_t opcode = vmfmt::Opcode(word);
    // Branches carry no type suffixes; other opcodes have one, or two unless their bit rules out
    // the second.
    if ((opcode & vmfmt::OPCODE_BRANCH_BIT) == 0) {
        out += vmfmt::TypeSuffix(vmfmt::FirstType(word));
        count += 2;
        if ((opcode & vmfmt::OPCODE_NO_SUFFIX2_BIT) == 0) {
            out += vmfmt::TypeSuffix(vmfmt::SecondType(word));
            count += 2;
        }
    }
    Pad(out, count, OPERAND_COLUMN);
    if (opcode == vmfmt::OP_PUSHI) {
        Append(out, "%d", vmfmt::Short(word));
    } else if (vmfmt::HasOperand(word)) {
        // A cut operand shows its bytes but is not decoded, since the load would read past the
        // code. With size 10, offset 4 and an 8-byte operand, 2 bytes are shown and next is 10.
        if (operandBytes == vmfmt::WordOperandSize(word)) AppendOperand(out, word, operand, debugStrings, debugStringCount);
    } else if ((opcode & vmfmt::OPCODE_BRANCH_BIT) != 0) {
        // The distance counts from the branch's own offset: -16 at 0x20 prints 0x00000010.
        Append(out, "0x%08x", uint32_t(offset + vmfmt::BranchOffset(word)));
    }
    out += "\n";
    *next = offset + 4 + operandBytes;
    return out;
}

}  // namespace

std::string VM_InstructionText(const uint8_t* code, int32_t size, int32_t offset, int32_t* next) {
    int32_t ignored = 0;
    return LineOf(code, size, offset, next != nullptr ? next : &ignored, nullptr, 0);
}

int32_t VM_ListInstruction(tagIConsole* console, const uint8_t* code, int32_t size, int32_t offset) {
    int32_t next = size;
    const std::string line = LineOf(code, size, offset, &next, nullptr, 0);
    if (console != nullptr) console->Output(line.c_str());
    return next;
}

// A null console still walks the code but writes nothing.
void VM_ListCode(tagIConsole* console, const VMBuffer* buffer) {
    if (buffer == nullptr) return;
    int32_t offset = 0;
    while (offset < buffer->m_size) {
        int32_t next = buffer->m_size;
        const std::string line =
            LineOf(buffer->m_code, buffer->m_size, offset, &next, buffer->m_debugStrings, buffer->m_debugStringCount);
        if (console != nullptr) console->Output(line.c_str());
        offset = next;
    }
}
