// What qn_reference reads from the tables the runner registers, once, for the reference and the
// call header it writes: every built-in function by name (the first row of a name, the one a call
// finds) with its texts and its registration area, and every built-in variable by name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/runtime/code/Function_Table.h"
#include "tools/reference/Reference_Signature.h"

namespace reference {

struct Function {
    std::string name;
    int32_t count = 0;       // the row's argument count (-1: any)
    BuiltinDoc doc;          // its row's texts, or those of another spelling with the same handler
    const char* sameAs = nullptr;  // that other spelling, when the texts are its
    std::string area;        // the registration area, as start-up names it ("Math")
    Signature signature;     // doc.signature, read as any count; empty without one
};

struct Variable {
    std::string name;
    bool instance = false;   // an instance's own, else global
    bool writable = false;   // scripts may set it
    bool reserved = false;   // its row is reserved and nothing registered it: it reads undefined
    const char* summary = nullptr;
};

// Both read from the registered tables, sorted by name.
std::vector<Function> Functions();
std::vector<Variable> Variables();

// True for a name C++ code can call by: letters, digits and "_", not starting with a digit.
bool IsIdentifier(const std::string& name);

}  // namespace reference
