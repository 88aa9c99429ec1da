// A seeded mutation loop over bytecode: words of a few seed programs are changed at random (whole
// words, single bits, type nibbles, opcode bytes, the 16-bit field, operand bytes) and each mutant
// runs through both dispatch loops inside a try block. It must end with a result or an error,
// never a read or write outside its code or stack (the sanitizer build checks that). Branches are
// kept pointing forward so every mutant ends. Fixed seed and count, so a run is repeatable and
// bounded; QN_VM_FUZZ_RUNS asks for more executions.
#include <cstdlib>
#include <random>

#include "runner/runtime/vm/VM_Buffer.h"
#include "runner/runtime/vm/VM_Format.h"
#include "tests/vm/VM_TestSupport.h"

namespace {

const char* SEEDS[] = {
    "push.i 0\npop.v.i local.s\npush.i 1\npop.v.i local.i\npush.v local.i\npush.i 10\nset.i.v le\nbf done\n"
    "push.v local.s\npush.v local.i\nadd.v.v\npop.v.v local.s\ndone:\npush.v local.s\nret.v\n",
    "push.s \"ab\"\nconv.s.v\npush.i 3\nconv.i.v\nmul.v.v\npush.d 2.5\nconv.d.v\nadd.v.v\ndup.v 0\npopz.v\nret.v\n",
    "push.i -1\nconv.i.v\npush.i catch\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\npush.s \"x\"\nconv.s.v\n"
    "call.i @@throw@@ 1\npopz.v\ncall.i @@try_unhook@@ 0\npopz.v\ncatch:\npop.v.v local.e\n"
    "call.i @@finish_catch@@ 0\npopz.v\npush.v local.e\nret.v\n",
    "push.l 7\npush.i 3\nshl.i.l\nconv.l.d\npush.d 1.5\nrem.d.d\nneg.d\nnot.d\nconv.d.b\nconv.b.s\nconv.s.v\nret.v\n",
    "push.i.e 4\nchkindex\npopz.i\npush.v self.a\npush.i.e -1\npushenv 2\npopenv exit\nexit.i\n",
};

bool IsBranch(uint32_t word) {
    return (vmfmt::Opcode(word) & vmfmt::OPCODE_BRANCH_BIT) != 0 && !vmfmt::HasOperand(word) &&
           !vmfmt::IsWithLeave(word);
}

// Every branch goes forward: a mutant always ends.
void KeepBranchesForward(std::vector<uint8_t>& code) {
    for (size_t at = 0; at + 4 <= code.size(); at += 4) {
        uint32_t word = 0;
        std::memcpy(&word, &code[at], 4);
        if (!IsBranch(word) || vmfmt::BranchOffset(word) > 0) continue;
        word = (word & ~0x7FFFFFu) | vmfmt::BranchField(4 * (1 + int32_t(word & 7)));
        std::memcpy(&code[at], &word, 4);
    }
}

void Mutate(std::vector<uint8_t>& code, std::mt19937& rng) {
    const size_t words = code.size() / 4;
    const int changes = 1 + int(rng() % 3);
    for (int k = 0; k < changes && words > 0; ++k) {
        const size_t at = 4 * (rng() % words);
        uint32_t word = 0;
        std::memcpy(&word, &code[at], 4);
        switch (rng() % 7) {
            case 0: word = uint32_t(rng()); break;
            case 1: word ^= 1u << (rng() % 32); break;
            case 2: word = (word & ~0x000F0000u) | (rng() % 16) << 16; break;
            case 3: word = (word & ~0x00F00000u) | (rng() % 16) << 20; break;
            case 4: word = (word & 0x00FFFFFFu) | uint32_t(rng() % 256) << 24; break;
            case 5: word = (word & 0xFFFF0000u) | (rng() % 2 ? rng() % 32 : uint32_t(-int32_t(rng() % 20))) ; break;
            default: word = (word & ~0xF00u) | (rng() % 16) << 8; break;
        }
        std::memcpy(&code[at], &word, 4);
    }
    if (rng() % 8 == 0 && code.size() > 4) code.resize(code.size() - 4 * (1 + rng() % 2));
    KeepBranchesForward(code);
}

int64_t Runs() {
    const char* asked = std::getenv("QN_VM_FUZZ_RUNS");
    const long long n = asked != nullptr ? std::atoll(asked) : 0;
    return n > 0 ? n : 4000;
}

class BytecodeFuzz : public VMTest {};

TEST_F(BytecodeFuzz, MutantsEndWithAResultOrAnError) {
    std::vector<VMEntry> seeds;
    for (const char* s : SEEDS) seeds.push_back({"qnl_Object_fuzz_Create_0", s, 2, 1});
    ASSERT_TRUE(Load(seeds));
    std::mt19937 rng(20261219);
    std::vector<std::vector<uint8_t>> originals;
    for (const AssembledCode& c : m_codes) originals.push_back(c.bytes);
    const int64_t runs = Runs();
    int64_t errors = 0;
    std::vector<uint8_t> mutant;
    for (int64_t n = 0; n < runs; ++n) {
        const size_t seed = size_t(rng() % originals.size());
        mutant = originals[seed];
        Mutate(mutant, rng);
        CCode* code = Code_GetEntry(int32_t(seed));
        delete code->m_byteCode;
        code->m_byteCode = new VMBuffer(mutant.data(), int32_t(mutant.size()), 2, 1, false);
        VM_SetLoopChoice(n % 2 == 0 ? VMLoopChoice::Threaded : VMLoopChoice::Checking);
        // Most mutants run with reports suppressed, as a debugger's evaluation does (an error only
        // stops the run): that is cheap enough for millions. Every 16th shows and throws its error.
        const bool suppressed = n % 16 != 0;
        Error_SetSuppressed(suppressed);
        Error_ClearSuppressedError();
        std::vector<RValue> args = {RValue_MakeReal(double(n))};
        const VMRun run = Run(seed, args);
        RValue_Free(&args[0]);
        Error_SetSuppressed(false);
        if (!run.error.empty() || Error_SuppressedErrorOccurred()) ++errors;
        Error_ClearSuppressedError();
    }
    // Put the seeds' own buffers back before the entries go.
    for (size_t i = 0; i < originals.size(); ++i) {
        CCode* code = Code_GetEntry(int32_t(i));
        delete code->m_byteCode;
        code->m_byteCode = nullptr;
    }
    std::printf("bytecode fuzz: %lld executions, %lld ended by an error\n", static_cast<long long>(runs),
                static_cast<long long>(errors));
    EXPECT_GT(errors, 0);
    EXPECT_LT(errors, runs);
}

}  // namespace
