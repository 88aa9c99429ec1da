// The threaded loop's register form: when a code block is prepared, each instruction gets the form
// the loop runs it by, its own or that of the run of instructions that starts there, with its
// operands resolved to where they live. Private to runner/runtime/vm.
//
// The operands of a form:
//   R[x]  a slot of the running call's frame, at byte offset x from its record: a local (the
//         record is followed by one slot per local of the block, then by the arguments), or an
//         argument (needArgs of them must be given); the same offset serves every call of the code
//   K     a constant, as the real its instruction gives the operator (push.d, push.i, push.i.e)
//   T     the value slot on top of the stack (T1 below it), as the instructions leave it
// So `var t = a + b` (push.v arg a; push.v arg b; add.v.v; pop.v.v local t) is one form that reads
// two frame slots and writes a third, and a form stands for as many instructions as Lua has opcodes
// for the same statement. Each form keeps the stack exactly as its instructions leave it (the
// values, their tags and the stack pointer), so any instruction may be the next to run its own way.
//
// A form stands only for what its instructions do for the operands it takes: real values (a store
// also needs the old value to be a plain number or unset), value slots tagged as such, arguments
// that are given, a branch that is not due to pump the window. For anything else it runs its first
// instruction's own form (`single`), and that one the instruction's handler, so errors, their
// offsets and lines, and every rule of the general handlers are those of the instructions
// themselves. A frame whose locals live in a struct keeps its slots marked VM_LOCAL_IN_STRUCT, which
// no form takes: its locals are the single forms' (which find them in the struct) or the handlers'.
// The checking loop takes a form only while no pause or step is asked for, the debugger's service
// is not due and every word it stands for is the one it was prepared from (VM_RunCheckedSteps).
//
// The forms (op: + - * / mod; cmp: < <= == != >= >, against the math epsilon; J: the landing):
//   GENERAL           the instruction's handler
//   PUSH_LOCAL        push.l / push.v local          T := local (its frame slot or struct member)
//   STORE_LOCAL       pop.v.v local                  local := T
//   STORE_LOCAL_RAW   pop.v.i / pop.v.d local        local := real(raw top)
//   PUSH_RAW8         push.d / push.l                push the raw 8 bytes
//   PUSH_RAW4         push.i / push.f / push.b       push the raw 4 bytes
//   BRANCH            b                              goto J
//   BRANCH_IF         bt / bf                        pop an int32; goto J when it says so
//   VALUE_DOUBLE_ARITH  op.d.v                       T := T op raw double
//   VALUE_INT_ARITH   op.i.v                         T := T op raw int32
//   CALL_SCRIPT       call.i of a bytecode script    a call whose frame is deferred
//   CALL_R1..CALL_R3  push R (1 to 3); call.i        the pushes of R[a], R[b], R[c], then CALL_SCRIPT (J)
//   CALL_BUILTIN      call.i of a built-in           the built-in, without its handler's way there
//   CALL_METHOD       call.v of a method             a call of the method's script, deferred
//   CALL_MEMBER       push R; dup.v 0; push.v stack.name; call.v   R[a].name(...): the method the
//                                                    member holds, called with R[a] for self (J)
//   RETURN_VALUE      ret.v                          return T
//   NEG_VALUE         neg.v                          T := -T
//   CONV_VALUE_TO_INT conv.v.i                       raw int32 := T
//   PUSH_STRING_VALUE push.s; conv.s.v               T := the shared string
//   MAKE_LITERAL      push.s; conv.s.v; call.i       a struct literal whose first name the push gives
//                                                    (the last of its pairs pushed): made at once
//   STORE_GLOBAL_ELEMENT  pop.v.v global[]           the element changes in place
//   PUSH_SELF_MEMBER  push.v self.name               T := self.name (its slot remembered)
//   PUSH_STACK_MEMBER push.v stack.name              T := T.name (its slot remembered)
//   DUP_VALUE         dup.v 0                        T := T1 := T
//   MOVE_T            push.v argument / local        T := R[a]
//   MOVE2_T           push R; push R                 T1, T := R[a], R[b]
//   MOVE_R            push R; pop local              R[c] := R[a]
//   LOADK_R           push K; [conv]; pop local      R[c] := K
//   PUSHK_T           push K; conv                   T := K
//   RET_R             push R; ret.v                  return R[a]
//   NEG_R_T           push R; neg.v                  T := -R[a]
//   ARITH_RR_R        push R; push R; op; pop        R[c] := R[a] op R[b]
//   ARITH_RK_R        push R; push K; op; pop        R[c] := R[a] op K
//   ARITH_TR_R        push R; op; pop                R[c] := T op R[b]
//   ARITH_TT_R        op; pop                        R[c] := T1 op T
//   ARITH_RR_T        push R; push R; op             T := R[a] op R[b]
//   ARITH_RK_T        push R; push K; op             T := R[a] op K
//   ARITH_TR_T        push R; op                     T := T op R[b]
//   ARITH_TK_T        push K; op                     T := T op K
//   ARITH_TT_T        op                             T := T1 op T
//   ARITH_RR_X        push R; push R; op; ret.v      return R[a] op R[b]
//   ARITH_RK_X        push R; push K; op; ret.v      return R[a] op K
//   ARITH_TR_X        push R; op; ret.v              return T op R[b]
//   ARITH_TK_X        push K; op; ret.v              return T op K
//   ARITH_TT_X        op; ret.v                      return T1 op T
//   ARITH_CALL_RR     push R; push R; op; call.i     the push of R[a] op R[b], then CALL_SCRIPT (J)
//   ARITH_CALL_RK     push R; push K; op; call.i     the push of R[a] op K, then CALL_SCRIPT (J)
//   ARITH_RR_I        push R; push R; op; conv.v.i   raw int32 := R[a] op R[b] (an index, `a[i + j]`)
//   ARITH_RK_I        push R; push K; op; conv.v.i   raw int32 := R[a] op K (`a[i mod n]`)
//   TEST_RR           push R; push R; set; bt/bf     if (R[a] cmp R[b]) == sense goto J
//   TEST_RK           push R; push K; set; bt/bf     if (R[a] cmp K) == sense goto J
//   TEST_TR           push R; set; bt/bf             if (T cmp R[b]) == sense goto J
//   TEST_TK           push K; set; bt/bf             if (T cmp K) == sense goto J
//   TEST_TT           set; bt/bf                     if (T1 cmp T) == sense goto J
// Each ARITH shape has a form per operation and each TEST shape one per comparison, so that the
// loop reaches the arithmetic without a test of which.
#pragma once

#include <cstdint>

#include "runner/runtime/vm/VM_Buffer.h"

struct VMExecContext;

#define QN_VM_PLAIN_FORMS(X)                                                                                         \
    X(GENERAL) X(PUSH_LOCAL) X(STORE_LOCAL) X(STORE_LOCAL_RAW) X(PUSH_RAW8) X(PUSH_RAW4) X(BRANCH) X(BRANCH_IF)       \
    X(VALUE_DOUBLE_ARITH) X(VALUE_INT_ARITH) X(CALL_SCRIPT) X(CALL_BUILTIN) X(CALL_METHOD)          \
    X(RETURN_VALUE) X(NEG_VALUE) X(CONV_VALUE_TO_INT) X(PUSH_STRING_VALUE) X(STORE_GLOBAL_ELEMENT)                   \
    X(PUSH_SELF_MEMBER) X(PUSH_STACK_MEMBER) X(DUP_VALUE) X(MOVE_T) X(MOVE2_T) X(MOVE_R) X(LOADK_R) X(PUSHK_T)      \
    X(RET_R) X(CALL_R1) X(CALL_R2) X(CALL_R3) X(CALL_MEMBER) X(MAKE_LITERAL) X(NEG_R_T)
#define QN_VM_ARITH_SHAPES(X) \
    X(RR_R) X(RK_R) X(TR_R) X(TT_R) X(RR_T) X(RK_T) X(TR_T) X(TK_T) X(TT_T) X(RR_X) X(RK_X) X(TR_X) X(TK_X) X(TT_X) \
        X(CALL_RR) X(CALL_RK) X(RR_I) X(RK_I)
// In the order of VMFastOp.
#define QN_VM_ARITH_OPS(X, SHAPE) X(SHAPE, ADD) X(SHAPE, SUB) X(SHAPE, MUL) X(SHAPE, DIV) X(SHAPE, MOD)
#define QN_VM_TEST_SHAPES(X) X(RR) X(RK) X(TR) X(TK) X(TT)
// In the order of set's kinds 1 to 6.
#define QN_VM_TEST_KINDS(X, SHAPE) X(SHAPE, LT) X(SHAPE, LE) X(SHAPE, EQ) X(SHAPE, NE) X(SHAPE, GE) X(SHAPE, GT)

enum VMFastOp : uint8_t { FAST_OP_ADD, FAST_OP_SUB, FAST_OP_MUL, FAST_OP_DIV, FAST_OP_MOD, FAST_OP_COUNT };
constexpr int32_t FAST_TEST_KIND_COUNT = 6;

enum VMFastForm : uint8_t {
#define QN_VM_PLAIN_ENUM(NAME) FAST_##NAME,
#define QN_VM_ARITH_ENUM(SHAPE, OP) FAST_ARITH_##SHAPE##_##OP,
#define QN_VM_ARITH_SHAPE_ENUM(SHAPE) QN_VM_ARITH_OPS(QN_VM_ARITH_ENUM, SHAPE)
#define QN_VM_TEST_ENUM(SHAPE, KIND) FAST_TEST_##SHAPE##_##KIND,
#define QN_VM_TEST_SHAPE_ENUM(SHAPE) QN_VM_TEST_KINDS(QN_VM_TEST_ENUM, SHAPE)
    QN_VM_PLAIN_FORMS(QN_VM_PLAIN_ENUM) QN_VM_ARITH_SHAPES(QN_VM_ARITH_SHAPE_ENUM)
        QN_VM_TEST_SHAPES(QN_VM_TEST_SHAPE_ENUM) FAST_FORM_COUNT
#undef QN_VM_PLAIN_ENUM
#undef QN_VM_ARITH_ENUM
#undef QN_VM_ARITH_SHAPE_ENUM
#undef QN_VM_TEST_ENUM
#undef QN_VM_TEST_SHAPE_ENUM
};
static_assert(FAST_FORM_COUNT < 256, "a form is a byte");

// Forms that read their call's arguments alone (VMPrepared::argumentStep): a call site takes its
// callee's leading test of its arguments, and a return of what it makes of them, itself (nothing
// could look at the frame in between), and makes the callee's frame only if the code goes on past
// them.
enum VMArgumentStep : uint8_t { ARGUMENT_STEP_NONE, ARGUMENT_STEP_RETURN, ARGUMENT_STEP_TEST };
constexpr uint8_t TEST_TAKEN_CONSTANT = 0x8;  // VMPrepared::testTaken

// Chooses the form of each prepared instruction (the entries' words, offsets, handlers and local
// slots are in place; indexMap maps a word's position to its instruction; localCount is the block's
// count of local slots), and where each loop runs it.
void VM_PrepareFastForms(VMPrepared* entries, int32_t count, const uint8_t* code, const int32_t* indexMap,
                         int32_t localCount);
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
