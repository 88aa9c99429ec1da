/*
 * Turns a text listing of instructions into bytecode, with lists of the places where names still
 * have to be resolved. The listing is cut into numbered lines without comments; each line's
 * mnemonic is decoded to an opcode byte and type codes, and its words are appended to the output.
 * Labels may be used before they are defined, so label operands are first written without their
 * value and patched once all lines are read. Names of functions, variables and strings are
 * recorded with byte offsets for a later step. The first error stops the work with its line
 * number.
 */
#include "tools/datafile/DataFile_Assembler.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "runner/runtime/vm/VM_Format.h"

namespace {

using namespace vmfmt;

// The number counts from 1 in the listing and goes into error messages.
struct Line {
    int number;
    std::string text;
};

// The suffixes the listing prints after an opcode byte's mnemonic: none for a branch-form byte,
// one when bit 0x80 is set, else two.
int SuffixCount(uint8_t opcode) {
    if ((opcode & OPCODE_BRANCH_BIT) != 0) return 0;
    return (opcode & OPCODE_NO_SUFFIX2_BIT) != 0 ? 1 : 2;
}

bool TypeOfSuffix(const std::string& suffix, uint32_t* type) {
    for (uint32_t t = 0; t < 16; ++t) {
        // Type codes without a suffix are passed over. The suffix includes its dot, as in ".i".
        if (!TypeSuffix(t).empty() && suffix == TypeSuffix(t)) {
            *type = t;
            return true;
        }
    }
    return false;
}

// Splits ".i.v" into type codes; false when something else is left.
bool ParseSuffixes(std::string rest, std::vector<uint32_t>* types) {
    while (!rest.empty()) {
        if (rest[0] != '.') return false;
        // ".ds" is the only three-character suffix.
        const size_t length = rest.compare(0, 3, ".ds") == 0 ? 3 : 2;
        uint32_t type = 0;
        // A lone "." is shorter than any suffix and is refused here.
        if (rest.size() < length || !TypeOfSuffix(rest.substr(0, length), &type)) return false;
        types->push_back(type);
        rest = rest.substr(length);
    }
    return true;
}

struct Decoded {
    uint8_t opcode = 0;
    int32_t breakOp = 1;  // a break-family member's sub-operation; 1: not one
    uint32_t first = 0, second = 0;
};

// The opcode byte and types a mnemonic with its suffixes stands for.
bool Decode(const std::string& word, Decoded* out) {
    // Sub-operation 0 is accepted only under the plain name "break"; the others go by their own
    // mnemonics, from -1 down to -10.
    for (int32_t sub = 0; sub >= -10; --sub) {
        if (BreakMnemonic(sub) == word && (sub != 0 || word == "break")) {
            out->opcode = OP_BREAK;
            out->breakOp = sub;
            return true;
        }
    }
    for (int byte = 0; byte < 256; ++byte) {
        const std::string_view name = Mnemonic(uint8_t(byte));
        if (name.empty() || byte == OP_BREAK || word.compare(0, name.size(), name) != 0) continue;
        std::vector<uint32_t> types;
        // A name that is merely the beginning of a longer mnemonic drops out here: "pop" tried on
        // "popz.i" leaves "z.i", which does not start with a dot, and the search goes on.
        if (!ParseSuffixes(word.substr(name.size()), &types)) continue;
        // The unary operators print a second type they do not use; it may be left out.
        const int wanted = SuffixCount(uint8_t(byte));
        if (int(types.size()) != wanted && !(wanted == 2 && types.size() == 1)) continue;
        // call: with a function operand (0xD9) unless the callee is a value on the stack (0x99).
        if (byte == OP_CALLV && types[0] != TYPE_VARIABLE) continue;
        if (byte == OP_CALL && types[0] == TYPE_VARIABLE) continue;
        out->opcode = uint8_t(byte);
        out->first = types.empty() ? 0 : types[0];
        out->second = types.size() > 1 ? types[1] : 0;
        return true;
    }
    return false;
}

// Instance kinds by name, used in variable operands and in the low bits of some instruction words.
const std::map<std::string, int32_t>& KindNames() {
    static const std::map<std::string, int32_t> names = {
        {"self", KIND_SELF},     {"other", KIND_OTHER},     {"all", KIND_ALL},
        {"noone", KIND_NOONE},   {"global", KIND_GLOBAL},   {"builtin", KIND_BUILTIN},
        {"local", KIND_LOCAL},   {"selforlocal", KIND_SELF_OR_LOCAL}, {"stack", KIND_STACK_TARGET},
        {"keyed", KIND_KEYED},   {"static", KIND_STATIC},   {"arg", KIND_ARGUMENT_NAME},
    };
    return names;
}

const std::map<std::string, uint32_t>& CompareNames() {
    static const std::map<std::string, uint32_t> names = {{"lt", CMP_LT}, {"le", CMP_LE}, {"eq", CMP_EQ},
                                                          {"ne", CMP_NE}, {"ge", CMP_GE}, {"gt", CMP_GT}};
    return names;
}

// Base 0 reads decimal, 0x hexadecimal and, after a leading 0, octal: "010" is 8. The whole text
// must be a number; "12x" returns false, though *out then holds 12. A value too large is clamped
// to the int64 limits and still accepted.
bool ParseInteger(const std::string& text, int64_t* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    *out = std::strtoll(text.c_str(), &end, 0);
    return end != nullptr && *end == '\0';
}

// Assembles one listing. Places are kept as byte offsets, not pointers, because the output vector
// moves as it grows. Both pointers must be valid for as long as the object is used.
class Assembler {
public:
    Assembler(AssembledCode* out, std::string* error) : m_out(out), m_error(error) {}

    bool Run(const std::vector<Line>& lines) {
        for (const Line& line : lines)
            if (!Instruction(line)) return false;
        for (const auto& [at, label] : m_branches) {
            const auto found = m_labels.find(label.second);
            if (found == m_labels.end()) return Fail(label.first, "no label " + label.second);
            // The offset is in bytes from the branch word itself and goes into the low 23 bits: a
            // branch at 8 to a label at 20 gets 12, and a backward one gets a negative offset. The
            // bits above, with the opcode, are kept.
            uint32_t word = Word(at);
            word = (word & ~0x7FFFFFu) | BranchField(int32_t(found->second) - int32_t(at));
            Put(at, word);
        }
        for (const auto& [at, label] : m_labelValues) {
            const auto found = m_labels.find(label.second);
            if (found == m_labels.end()) return Fail(label.first, "not a number or label: " + label.second);
            // Unlike a branch, such an operand holds the label's offset from the start of the
            // code.
            Put(at, uint32_t(found->second));
        }
        return true;
    }

private:
    bool Fail(int line, const std::string& why) {
        *m_error = "line " + std::to_string(line) + ": " + why;
        return false;
    }
    uint32_t Word(size_t at) const {
        uint32_t w = 0;
        std::memcpy(&w, &m_out->bytes[at], 4);
        return w;
    }
    void Put(size_t at, uint32_t w) { std::memcpy(&m_out->bytes[at], &w, 4); }
    template <typename T>
    void Append(const T& v) {
        // The type of v decides how many bytes are written, so callers cast to the width the
        // operand needs.
        const size_t at = m_out->bytes.size();
        m_out->bytes.resize(at + sizeof v);
        std::memcpy(&m_out->bytes[at], &v, sizeof v);
    }

    bool Instruction(const Line& line) {
        std::istringstream in(line.text);
        std::string head;
        if (!(in >> head)) return true;
        // A label names the offset of whatever is appended next, and the rest of its line is read
        // as a line of its own: "loop: push.i 1" works. The colon must end the first word. A label
        // defined twice keeps the later place.
        if (head.back() == ':') {
            m_labels[head.substr(0, head.size() - 1)] = m_out->bytes.size();
            return Instruction(Line{line.number, line.text.substr(line.text.find(':') + 1)});
        }
        std::string rest;
        std::getline(in, rest);
        const size_t start = rest.find_first_not_of(" \t");
        // Only the ends are trimmed, so spaces inside a quoted text survive.
        rest = start == std::string::npos ? "" : rest.substr(start, rest.find_last_not_of(" \t") - start + 1);
        if (head == "word") {
            int64_t raw = 0;
            if (!ParseInteger(rest, &raw)) return Fail(line.number, "word needs a number");
            // The low 32 bits are taken, so 0xFFFFFFF0 can be written without a sign.
            Append(uint32_t(raw));
            return true;
        }
        Decoded d;
        if (!Decode(head, &d)) return Fail(line.number, "unknown instruction " + head);
        return Emit(line.number, d, rest);
    }

    // Picks the operand's form from the opcode: none for the break family, a branch target, a
    // number inside the word, or an operand that follows the word. The special cases are tested
    // before the general ones.
    bool Emit(int line, const Decoded& d, const std::string& operand) {
        const size_t at = m_out->bytes.size();
        if (d.opcode == OP_BREAK) {
            // Type 15 carries no inline operand: with type 0 the interpreter would step over the
            // next eight bytes as a double.
            Append(MakeWord(OP_BREAK, 15, 15, uint32_t(d.breakOp)));
            return true;
        }
        uint32_t word = MakeWord(d.opcode, d.first, d.second, 0);
        if ((d.opcode & OPCODE_BRANCH_BIT) != 0 && (d.opcode & OPCODE_OPERAND_BIT) == 0)
            return Branch(line, word, operand);
        std::istringstream in(operand);
        std::vector<std::string> parts;
        for (std::string p; in >> p;) parts.push_back(p);
        // Fields of the word any instruction may carry: "mode N", "field N".
        for (size_t i = 0; i + 1 < parts.size();) {
            int64_t v = 0;
            if ((parts[i] == "mode" || parts[i] == "field") && ParseInteger(parts[i + 1], &v)) {
                // "mode 2" sets 0x200, in bits 8 to 11; "field" fills the low sixteen. The pair is
                // removed so that the code below sees only the real operand, and the index stays
                // put because the next part moves into its place.
                word |= parts[i] == "mode" ? (uint32_t(v) & 15) << 8 : uint32_t(v) & 0xFFFF;
                parts.erase(parts.begin() + long(i), parts.begin() + long(i) + 2);
            } else {
                ++i;
            }
        }
        if (d.opcode == OP_SET) return Compare(line, word, parts);
        // These carry their number in the low sixteen bits of the word, with nothing after it:
        // "dup.i 34817" stores 0x8801 there.
        if (d.opcode == OP_PUSHI || d.opcode == OP_DUP || d.opcode == OP_POPZ || d.opcode == OP_RET ||
            d.opcode == OP_EXIT || (d.opcode & OPCODE_OPERAND_BIT) == 0) {
            int64_t field = 0;
            if (!parts.empty() && !ParseInteger(parts[0], &field)) {
                if (d.opcode == OP_POPV || d.opcode == OP_PUSHV) {
                    const auto kind = KindNames().find(parts[0]);
                    if (kind == KindNames().end()) return Fail(line, "unknown instance kind " + parts[0]);
                    field = kind->second;
                } else {
                    return Fail(line, "not a number: " + parts[0]);
                }
            }
            // A number replaces all sixteen bits, including what "mode" or "field" put there;
            // without one those settings stay.
            if (!parts.empty()) word = (word & ~0xFFFFu) | (uint32_t(field) & 0xFFFF);
            Append(word);
            return true;
        }
        // Marks the word as followed by an inline operand, which the code below must then append.
        word |= WORD_OPERAND_FLAG;
        if (d.opcode == OP_CALL) return Call(line, word, parts);
        // pop's operand is a variable reference whatever its first type says.
        if (d.first == TYPE_VARIABLE || d.opcode == OP_POP) return Variable(line, word, parts);
        // Written before the operand, so the places Constant records are those of the operand, not
        // of the word.
        Append(word);
        (void)at;
        return Constant(line, d.first, operand, parts);
    }

    bool Branch(int line, uint32_t word, const std::string& operand) {
        if (Opcode(word) == OP_POPENV && operand == "exit") {
            // This form has no target: the opcode byte is kept and a type byte takes the place of
            // the offset.
            Append((word & 0xFF000000u) | WITH_LEAVE_TYPE_BYTE << 16);
            return true;
        }
        int64_t offset = 0;
        // A plain number counts words from this instruction, so 3 becomes 12 bytes. Anything that
        // does not parse as a number is taken for a label.
        if (ParseInteger(operand, &offset)) {
            Append(word | BranchField(int32_t(offset) * 4));
            return true;
        }
        if (operand.empty()) return Fail(line, "a branch needs a label");
        // The place is noted before the word is appended, so it is the branch word that gets
        // patched.
        m_branches.emplace_back(m_out->bytes.size(), std::make_pair(line, operand));
        Append(word);
        return true;
    }

    bool Compare(int line, uint32_t word, const std::vector<std::string>& parts) {
        int64_t kind = 0;
        if (parts.size() != 1) return Fail(line, "set needs a comparison kind");
        const auto named = CompareNames().find(parts[0]);
        if (named != CompareNames().end()) kind = named->second;
        else if (!ParseInteger(parts[0], &kind)) return Fail(line, "unknown comparison " + parts[0]);
        // The kind sits in bits 8 to 11: kind 3 adds 0x300.
        Append(word | (uint32_t(kind) & 15) << 8);
        return true;
    }

    bool Call(int line, uint32_t word, const std::vector<std::string>& parts) {
        int64_t argc = 0;
        // The count has to be written even when it is 0, as in "call.i name 0".
        if (parts.size() != 2 || !ParseInteger(parts[1], &argc)) return Fail(line, "call needs a function and an argument count");
        Append(word | (uint32_t(argc) & 0xFFFF));
        int64_t index = 0;
        if (ParseInteger(parts[0], &index)) {
            Append(int32_t(index));
        } else {
            // The word is already out, so this is the place of the operand. The zero below holds
            // it until the name is resolved.
            m_out->functions.emplace_back(m_out->bytes.size(), parts[0]);
            Append(int32_t(0));
        }
        return true;
    }

    // kind.name or kind.name[]: the kind in the word, the name's id filled in at load.
    bool Variable(int line, uint32_t word, const std::vector<std::string>& parts) {
        if (parts.size() != 1) return Fail(line, "a variable operand is kind.name");
        std::string text = parts[0];
        uint32_t reference = VARREF_KIND_IN_WORD;
        if (text.size() > 2 && text.compare(text.size() - 2, 2, "[]") == 0) {
            text.resize(text.size() - 2);
        } else {
            // Without "[]" the operand means the whole variable; with it this flag stays clear.
            reference |= VARREF_WHOLE;
        }
        // The first dot splits kind from name, so a name may contain further dots.
        const size_t dot = text.find('.');
        if (dot == std::string::npos) return Fail(line, "a variable operand is kind.name");
        int64_t kind = 0;
        const auto named = KindNames().find(text.substr(0, dot));
        if (named != KindNames().end()) kind = named->second;
        else if (!ParseInteger(text.substr(0, dot), &kind)) return Fail(line, "unknown instance kind " + text.substr(0, dot));
        // An instance id from 100000 up does not fit the word's sixteen bits; 100005 is stored as
        // 5 with the flag set.
        if (kind >= 100000) {
            reference |= VARREF_KIND_PLUS_100000;
            kind -= 100000;
        }
        const std::string name = text.substr(dot + 1);
        int64_t id = 0;
        // "#n" writes the id n itself (argument slots, built-in rows), named nowhere.
        if (!name.empty() && name[0] == '#') {
            if (!ParseInteger(name.substr(1), &id)) return Fail(line, "not an id: " + name);
            reference |= uint32_t(id) & VARREF_ID_MASK;
        } else {
            // Recorded before the word is appended, so the place is that of the instruction word,
            // four bytes before the reference. Functions and strings record the operand instead.
            m_out->variables.emplace_back(m_out->bytes.size(), name);
        }
        Append(word | (uint32_t(kind) & 0xFFFF));
        Append(reference);
        return true;
    }

    bool Constant(int line, uint32_t type, const std::string& operand, const std::vector<std::string>& parts) {
        if (type == TYPE_STRING) {
            // The size test refuses a single quote mark, which would be both front and back. The
            // text between the outer quotes is taken as it stands, without escapes.
            if (operand.size() < 2 || operand.front() != '"' || operand.back() != '"') return Fail(line, "push.s needs a quoted text");
            m_out->strings.emplace_back(m_out->bytes.size(), operand.substr(1, operand.size() - 2));
            Append(uint32_t(0));
            return true;
        }
        if (parts.size() != 1) return Fail(line, "the instruction needs one operand");
        const std::string& v = parts[0];
        char* end = nullptr;
        switch (type) {
            case TYPE_DOUBLE: {
                const double d = std::strtod(v.c_str(), &end);
                Append(d);
                break;
            }
            case TYPE_FLOAT: {
                const float f = std::strtof(v.c_str(), &end);
                Append(f);
                break;
            }
            case TYPE_INT32:
            case TYPE_INT64: {
                int64_t i = 0;
                // Whether the text really is a label shows only after the last line, so a mistyped
                // number is reported by Run.
                if (type == TYPE_INT32 && !ParseInteger(v, &i)) {
                    // A label's offset (the catch and finally offsets of a try hook).
                    m_labelValues.emplace_back(m_out->bytes.size(), std::make_pair(line, v));
                    Append(int32_t(0));
                    return true;
                }
                if (!ParseInteger(v, &i)) return Fail(line, "not a number: " + v);
                if (type == TYPE_INT32) Append(int32_t(i)); else Append(i);
                return true;
            }
            case TYPE_BOOL:
                if (v != "true" && v != "false") return Fail(line, "a bool is true or false");
                Append(int32_t(v == "true" ? 1 : 0));
                return true;
            default: return Fail(line, "no constant of that type");
        }
        // Reached by the two floating types; text left over after the number, as in "1.5x", is
        // refused.
        if (end == nullptr || *end != '\0') return Fail(line, "not a number: " + v);
        return true;
    }

    AssembledCode* m_out;
    std::string* m_error;
    std::map<std::string, size_t> m_labels;
    // Place of the word or operand to patch, then the line for error messages and the label's
    // name.
    std::vector<std::pair<size_t, std::pair<int, std::string>>> m_branches;
    std::vector<std::pair<size_t, std::pair<int, std::string>>> m_labelValues;
};

// The lines of a listing without their comments (a ';' outside a quoted text).
std::vector<Line> LinesOf(const std::string& listing) {
    std::vector<Line> lines;
    std::istringstream in(listing);
    int number = 0;
    for (std::string text; std::getline(in, text);) {
        ++number;
        // Starts afresh on each line, so an unclosed quote does not swallow the comments of later
        // lines.
        bool quoted = false;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '"') quoted = !quoted;
            if (text[i] == ';' && !quoted) {
                text.resize(i);
                break;
            }
        }
        lines.push_back(Line{number, text});
    }
    return lines;
}

}  // namespace

// The output is emptied first. After false it may hold part of the code with labels not yet filled
// in, so use it only after true. The error pointer may be null.
bool DataFile_Assemble(const std::string& listing, AssembledCode* out, std::string* error) {
    std::string ignored;
    if (error == nullptr) error = &ignored;
    *out = AssembledCode{};
    Assembler assembler(out, error);
    return assembler.Run(LinesOf(listing));
}
