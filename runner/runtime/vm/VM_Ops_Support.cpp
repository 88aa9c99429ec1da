// Operand resolution and result slots of the operator instructions.
#include <cstring>

#include "runner/runtime/errors/Error.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/values/RValue_Compare.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/vm/VM_Operators.h"

namespace {

// Turns decoded operands into numbers tagged with a row letter, and operator results back into
// stack slots. VM_Resolve picks the row from the operand's type or, for a variable, from the kind
// of its value, and raises an error for value kinds that have no number. Strings go through
// StringOperand, which keeps the text or parses it as the operator's texts ask. VM_PushResult
// reads the row letters again to write either a full value slot or a raw typed one.
const char* Prefix(const VMOperatorTexts& texts, VMSide side) {
    return side == VMSide::Right ? texts.rightPrefix : texts.leftPrefix;
}

[[noreturn]] void Problem(VMExecContext* c, const VMOperatorTexts& texts, VMSide side, const char* problem) {
    VM_Error(c, "%s %s", Prefix(texts, side), problem);
}

const char* SupportTextOf(const RefString* s) { return s != nullptr ? s->text : nullptr; }

// The 's' row carries the operand's own text pointer, not a copy, so the operand's string must
// outlive the number. Without keepsStrings the text is parsed, and a failed parse does not return
// here.
VMNumber StringOperand(VMExecContext* c, const char* text, const VMOperatorTexts& texts, VMSide side,
                       bool fromValue) {
    VMNumber n{};
    if (texts.keepsStrings) {
        n.row = 's';
        n.s = text;
        return n;
    }
    n.row = 'd';
    n.d = VM_ParseRealOrFail(c, text, texts, side, fromValue);
    return n;
}

}  // namespace

double VM_ParseRealOrFail(VMExecContext* c, const char* text, const VMOperatorTexts& texts, VMSide side,
                          bool fromValue) {
    double d = 0;
    if (String_ParseReal(text, &d)) return d;
    // The report must come first, because VM_Error does not return.
    VM_ReportUnconvertible(text, "float");
    // Only a string in a value on the right of div and rem says which side it was.
    const bool namesSide = fromValue && side == VMSide::Right &&
                           (std::strcmp(texts.name, "DoDiv") == 0 || std::strcmp(texts.name, "DoRem") == 0);
    // For DoDiv with a string value on the right this gives "DoDiv :1: Execution Engine ..."; the
    // same string on the left gives "DoDiv :: Execution Engine ...".
    VM_Error(c, "%s %s Execution Engine - Cannot operate on string type", texts.name, namesSide ? ":1:" : "::");
}

VMNumber VM_Resolve(VMExecContext* c, const VMOperand& o, const VMOperatorTexts& texts, VMSide side) {
    VMNumber n{};
    switch (o.type) {
        case vmfmt::TYPE_DOUBLE: n.row = 'd'; n.d = o.d; return n;
        case vmfmt::TYPE_INT32: n.row = 'i'; n.i = o.i; return n;
        case vmfmt::TYPE_INT64: n.row = 'l'; n.l = o.l; return n;
        case vmfmt::TYPE_BOOL: n.row = 'b'; n.i = o.i; return n;
        case vmfmt::TYPE_STRING: return StringOperand(c, SupportTextOf(o.s), texts, side, false);
        case vmfmt::TYPE_VARIABLE: break;
        // Float and short operands end here too, although VM_OperandValue converts them, so
        // callers must expect a row that carries no number.
        default: n.row = 'x'; return n;
    }
    // The whole kind word counts: marks in its top bits make it malformed.
    switch (o.v.kind) {
        case VALUE_REAL:
        // A bool inside a value keeps its number as a double, so it joins the real row; only a
        // typed bool operand gets row 'b'.
        case VALUE_BOOL: n.row = 'd'; n.d = o.v.val; return n;
        case VALUE_INT32: n.row = 'i'; n.i = o.v.v32; return n;
        case VALUE_INT64: n.row = 'l'; n.l = o.v.v64; return n;
        case VALUE_STRING: return StringOperand(c, SupportTextOf(o.v.pRefString), texts, side, true);
        // Problem never returns, so these cases cannot fall through into each other.
        case VALUE_ARRAY: Problem(c, texts, side, "illegal array use");
        case VALUE_PTR: Problem(c, texts, side, "illegal pointer use");
        case VALUE_UNDEFINED: Problem(c, texts, side, "undefined value");
        default: Problem(c, texts, side, "Malformed variable");
    }
}

VMResult VM_StringResult(const char* text, size_t length) {
    char* copy = static_cast<char*>(QN_ALLOC(length + 1));
    // With length 0 the text is not touched and may be null; the result is then a lone terminator.
    if (length > 0) std::memcpy(copy, text, length);
    copy[length] = '\0';
    RValue v;
    RValue_InitOwnedString(&v, copy, uint32_t(length));
    return VMResult{'s', 0, 0, 0, v.pRefString};
}

void VM_PushResult(VMExecContext* c, uint8_t*& sp, const VMResult& r, bool asValue) {
    if (asValue) {
        RValue v;
        // Clears all eight payload bytes first, since an int32 written below fills only four of
        // them.
        v.v64 = 0;
        v.flags = 0;
        switch (r.row) {
            case 'd': v.val = r.d; v.kind = VALUE_REAL; break;
            case 'i': v.v32 = r.i; v.kind = VALUE_INT32; break;
            case 'l': v.v64 = r.l; v.kind = VALUE_INT64; break;
            // Any nonzero int becomes exactly 1.0 here, while the raw push below keeps it: 5 is
            // stored as 1.0 in a value slot but stays 5 in a raw one.
            case 'b': v.val = r.i != 0 ? 1.0 : 0.0; v.kind = VALUE_BOOL; break;
            default: v.pRefString = r.s; v.kind = VALUE_STRING; break;
        }
        VM_PushValue(c, sp, v);
        return;
    }
    switch (r.row) {
        case 'd': VM_PushRaw(sp, r.d); break;
        case 'i':
        case 'b': VM_PushRaw(sp, r.i); break;
        case 'l': VM_PushRaw(sp, r.l); break;
        default: VM_PushString(c, sp, r.s); break;
    }
}

// Moves a string or variable out of the operand and empties it, so that the reference has one
// holder. Typed numbers other than bool all become reals: an int32 7 gives 7.0, and an int64 above
// 2^53 may be rounded.
RValue VM_OperandValue(VMOperand& o) {
    RValue v;
    switch (o.type) {
        case vmfmt::TYPE_DOUBLE: return RValue_MakeReal(o.d);
        case vmfmt::TYPE_FLOAT: return RValue_MakeReal(o.f);
        case vmfmt::TYPE_INT32:
        case vmfmt::TYPE_SHORT: return RValue_MakeReal(o.i);
        case vmfmt::TYPE_INT64: return RValue_MakeReal(double(o.l));
        case vmfmt::TYPE_BOOL: return RValue_MakeBool(o.i != 0);
        case vmfmt::TYPE_STRING:
            v.v64 = 0;
            v.pRefString = o.s;
            v.flags = 0;
            v.kind = VALUE_STRING;
            o.s = nullptr;
            return v;
        case vmfmt::TYPE_VARIABLE:
            v = o.v;
            o.v = RValue_MakeUndefined();
            return v;
        default: return RValue_MakeUndefined();
    }
}

void VM_ReportUnconvertible(const char* text, const char* to) {
    Error_Report("unable to convert string \"%s\" to %s", text != nullptr ? text : "", to);
}

// Code 0 returns normally. A running unwind takes precedence over the other codes, so its
// exception is thrown without reporting the text. Otherwise code 1 reports the text before
// stopping the run, and any other code stops it silently.
void VM_CheckConversion(VMExecContext* c, int code, const char* text) {
    if (code == 0) return;
    if (VM_Globals().unwinding) throw VMUnwind{};
    if (code == 1) Error_Report("%s", text);
    throw VMStopRun{c};
}

double VM_Epsilon() { return Math_GetEpsilon(); }
