// The threaded loop's inline forms: the common number instructions, and the runs of them that
// compiled bytecode lays out for `a = b + c`, `a = b + 1` and `if (a < 10)`, done in the loop
// without a handler call. Private to runner/runtime/vm.
//
// A form only ever stands for what its instructions do for the operands it takes: locals whose
// slots the prepared entry already knows, holding reals (a store also needs the old value to be
// a plain number or unset), value slots tagged as such, arguments that are given. For anything
// else (another kind, a slot not found yet, a branch due to pump the window) the loop runs the
// entry's own handler instead (or, for a run, its first instruction's own form), and the
// instructions after it one by one, so errors, their offsets and lines, and every rule of the
// general handlers are those of the instructions themselves. The checking loop takes them only
// for steps whose words are still the ones they were prepared from, while no pause or step is
// asked for and the debugger's service is not due (VM_RunCheckedSteps); everything else it runs
// its own way.
#pragma once

#include <cstdint>

#include "runner/runtime/vm/VM_Buffer.h"

struct VMExecContext;

enum VMFastForm : uint8_t {
    FAST_NONE = 0,
    FAST_PUSH_LOCAL,        // push.l
    FAST_STORE_LOCAL,       // pop.v.v into a local, whole
    FAST_PUSH_RAW8,         // push.d, push.l (int64)
    FAST_PUSH_RAW4,         // push.i, push.f, push.b, push.i.e
    FAST_BRANCH,            // b
    FAST_BRANCH_IF,         // bt, bf
    FAST_VALUES_ARITH,      // add, sub, mul, div .v.v on two reals
    // Runs of four instructions.
    FAST_LOCAL_LOCAL_STORE,   // push.l a; push.l b; op.v.v; pop.v.v c
    FAST_LOCAL_CONST_STORE,   // push.l a; push K; op.K.v; pop.v.v c
    FAST_LOCAL_CONST_BRANCH,  // push.l a; push K; set.K.v kind; bt/bf
    FAST_LOCAL_LOCAL_BRANCH,  // push.l a; push.l b; set.v.v kind; bt/bf
    // b onto one of the two runs above (a loop's way back to its test): the jump goes straight
    // to the run's form.
    FAST_BRANCH_TO_CONST_TEST,
    FAST_BRANCH_TO_LOCAL_TEST,
    FAST_PUSH_ARGUMENT,       // push.v of the running function's argument n (kind -13, depth 0), whole
    FAST_VALUE_DOUBLE_ARITH,  // add, sub, mul, div .d.v: a real value below a double
    FAST_VALUE_INT_ARITH,     // add, sub, mul, div .i.v: a real value below an int32
    FAST_CALL_SCRIPT,         // call.i of a bytecode script whose arguments are all given
    FAST_RETURN_VALUE,        // ret.v from a call of this run
    FAST_NEG_VALUE,           // neg.v of a real
    FAST_CONV_VALUE_TO_INT,   // conv.v.i of a real
    FAST_PUSH_STRING_VALUE,   // push.s K; conv.s.v (a run of two): the shared string as a value
    FAST_PUSH_LOCALS,         // push.l a; push.l b (a run of two)
    FAST_ARGUMENTS_RETURN,    // push.v -13.#a; push.v -13.#b; add/sub/mul/div/mod.v.v; ret.v
    FAST_CALL_BUILTIN,        // call.i of a built-in the entry resolved
    FAST_VALUE_CONST_ARITH,   // push.d K / push.i K; op.d.v / op.i.v (a run of two) on a real value
    FAST_STORE_GLOBAL_ELEMENT,  // pop.v.v into an element of a global array that changes in place
    FAST_STORE_LOCAL_RAW,       // pop.v.i, pop.v.d into a local, whole: the number as a real
    FAST_VALUES_COMPARE_BRANCH, // set.v.v kind; bt/bf (a run of two)
    FAST_VALUE_CONST_COMPARE_BRANCH,  // push K; set.K.v kind; bt/bf (a run of three)
    FAST_PUSH_SELF_MEMBER,      // push.v self.name, whole: an own member of self
    FAST_CALL_METHOD,           // call.v of a method over a bytecode script whose arguments are all given
    FAST_DUP_VALUE,             // dup.v 0: a copy of the whole value on top
    FAST_PUSH_STACK_MEMBER,     // push.v stack.name, whole: an own member of the struct on top, in its place
    // Runs over the running function's arguments (push.v -13.#n, as FAST_PUSH_ARGUMENT):
    FAST_ARGUMENTS_ARITH,       // push.v arg a; push.v arg b; op.v.v: the result pushed
    FAST_ARGUMENT_CONST_ARITH,  // push.v arg a; push K; op.K.v: the result pushed
    FAST_ARGUMENTS_BRANCH,      // push.v arg a; push.v arg b; set.v.v kind; bt/bf
    FAST_ARGUMENT_CONST_BRANCH, // push.v arg a; push K; set.K.v kind; bt/bf
    FAST_ARGUMENT_RETURN,       // push.v arg a; ret.v
    // Runs that end a computation:
    FAST_LOCAL_RETURN,          // push.l a; ret.v
    FAST_VALUES_ARITH_RETURN,   // op.v.v; ret.v
    FAST_VALUES_ARITH_STORE,    // op.v.v; pop.v.v into a local, whole
    FAST_LOCALS_ARITH,          // push.l a; push.l b; op.v.v: the result pushed
    FAST_ARGUMENTS_ARITH_STORE,      // push.v arg a; push.v arg b; op.v.v; pop.v.v into a local, whole
    FAST_ARGUMENT_CONST_ARITH_STORE, // push.v arg a; push K; op.K.v; pop.v.v into a local, whole
    FAST_FORM_COUNT
};

// The arithmetic operations of the forms (VMPrepared::op); comparisons keep their set kind.
enum VMFastOp : uint8_t { FAST_ADD, FAST_SUB, FAST_MUL, FAST_DIV, FAST_MOD };

// Chooses the inline form of each prepared instruction (the entries' words, offsets and handlers
// are in place; indexMap maps a word's position to its instruction), and where each loop runs it.
void VM_PrepareFastForms(VMPrepared* entries, int32_t count, const uint8_t* code, const int32_t* indexMap);
// Where the threaded loop's steps (checking false) or the checking loop's (true) run each form.
const void* const* VM_FormLabels(bool checking);

// The threaded loop's body: runs the context's code from its next instruction until the code
// ends at depth 0, and answers the stack pointer there. Exceptions leave it as they leave a
// handler.
uint8_t* VM_RunSteps(VMExecContext* c, uint8_t* sp);

// The same steps under the checking loop (a debugger attached): each one first makes sure no pause
// or step is asked for, the debugger's service is not due and its words are the ones it was
// prepared from; where not, it hands the instruction back (handBack, with the context's pc and
// next at it) for the checking loop to run its way. counter counts the instructions towards the
// service as the checking loop does.
struct VMDebuggerState;
struct VMCheckingSteps {
    uint32_t counter = 0;
    bool handBack = false;
    const VMDebuggerState* debugger = nullptr;
};
uint8_t* VM_RunCheckedSteps(VMExecContext* c, uint8_t* sp, VMCheckingSteps* checking);
