// A seeded mutation loop over the saved-state readers: mutants of sound blocks (flipped and set
// bytes, 4-byte counts and numbers overwritten with edge values, cuts, insertions and repeated
// runs) go through the restore, the detached read and the single-value read. A refused mutant
// leaves the room exactly as it was; an accepted one is read without leaving its bytes (the
// sanitizer build checks that) and the sound block restores afterwards. The count and the seed are
// fixed, short enough for every test run; QN_ROLLBACK_FUZZ_RUNS and QN_ROLLBACK_FUZZ_SEED set them
// for the long sanitizer runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "runner/runtime/collector/GC.h"
#include "tests/rollback/Rollback_TestSupport.h"

namespace {

int64_t Setting(const char* name, int64_t fallback) {
    const char* set = std::getenv(name);
    return set != nullptr ? std::strtoll(set, nullptr, 10) : fallback;
}

class StateFuzz_Test : public RollbackRoomFixture {
protected:
    void Mutate(std::vector<uint8_t>& bytes, size_t keep) {
        static constexpr int32_t EDGES[] = {0, 1, 2, 3, -1, 5, 6, 15, 100000, 0x7FFFFFFF, int32_t(0x80000000)};
        const int32_t edits = 1 + int32_t(m_random() % 4);
        for (int32_t e = 0; e < edits && bytes.size() > keep; ++e) {
            const size_t span = bytes.size() - keep;
            const size_t at = keep + m_random() % span;
            switch (m_random() % 6) {
                case 0: bytes[at] ^= uint8_t(1u << (m_random() % 8)); break;
                case 1: bytes[at] = uint8_t(m_random()); break;
                case 2:
                    if (bytes.size() - at >= 4) {
                        const int32_t edge = EDGES[m_random() % std::size(EDGES)];
                        std::memcpy(&bytes[at], &edge, 4);
                    }
                    break;
                case 3: bytes.resize(at); break;
                case 4: bytes.insert(bytes.begin() + std::ptrdiff_t(at), uint8_t(m_random())); break;
                default: {
                    // A run repeated in place: a record or value that seems to come twice.
                    const size_t length = std::min<size_t>(1 + m_random() % 32, bytes.size() - at);
                    const std::vector<uint8_t> run(bytes.begin() + std::ptrdiff_t(at),
                                                   bytes.begin() + std::ptrdiff_t(at + length));
                    bytes.insert(bytes.begin() + std::ptrdiff_t(at), run.begin(), run.end());
                    break;
                }
            }
        }
    }

    std::mt19937 m_random{uint32_t(Setting("QN_ROLLBACK_FUZZ_SEED", 20261219))};
};

TEST_F(StateFuzz_Test, MutatedBlocksAreRefusedOrReadWithinTheirBytes) {
    MakeRichRoom();
    const SavedState rich = Save();
    const std::vector<uint8_t> richValue = RollbackState_WriteSingleValue(Get(Instance_FindById(ManagedIds()[0]), "list"));
    const int64_t runs = Setting("QN_ROLLBACK_FUZZ_RUNS", 3000);
    int64_t accepted = 0;
    Error_SetSuppressed(true);
    for (int64_t run = 0; run < runs; ++run) {
        switch (run % 3) {
            case 0: {
                SavedState damaged = rich;
                Mutate(damaged.block, FRAME);
                // Now and then the id list is damaged instead of (or beside) the block.
                if (m_random() % 8 == 0) Mutate(damaged.ids, 0);
                // An accepted mutant may have added variables, which later restores leave alone:
                // the room as it stands is what a refusal must keep.
                const std::vector<uint8_t> now = Save().block;
                if (!Restore(damaged)) {
                    ASSERT_EQ(Save().block, now) << "a refused block changed the room, run " << run;
                    break;
                }
                ++accepted;
                ASSERT_TRUE(Restore(rich)) << "run " << run;
                RemoveDead();
                break;
            }
            case 1: {
                std::vector<uint8_t> damaged = rich.block;
                Mutate(damaged, FRAME);
                StateCursor in(damaged.data() + FRAME, damaged.size() - FRAME);
                std::vector<CInstance*> detached;
                std::string error;
                if (RollbackState_ReadInstancesDetached(in, &detached, &error)) ++accepted;
                else ASSERT_TRUE(detached.empty()) << "run " << run;
                RollbackState_FreeDetached(&detached);
                break;
            }
            default: {
                std::vector<uint8_t> damaged = richValue;
                Mutate(damaged, 0);
                RValue value;
                std::string error;
                if (RollbackState_ReadSingleValue(damaged.data(), damaged.size(), &value, &error)) ++accepted;
                else ASSERT_EQ(RValue_Kind(&value), uint32_t(VALUE_UNDEFINED)) << "run " << run;
                RValue_Free(&value);
                break;
            }
        }
        // What the accepted mutants made is garbage by now.
        if (run % 4096 == 4095) GC_Collect(4);
    }
    Error_SetSuppressed(false);
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, runs);
    EXPECT_TRUE(Restore(rich)) << "the sound block still restores";
}

}  // namespace
