/*
 * Checks a CRC-32 and the MD5 and SHA-1 digests against known results. A digest context is
 * started, fed in any number of pieces, finished and then read as hex text; two helpers run that
 * sequence with the input whole or cut up, so that bytes held over between updates are covered.
 * The remaining tests leave the usual order: starting a context again midway, reading it too early
 * and feeding it after it was finished.
 */
#include <gtest/gtest.h>

#include <string>

#include "runner/library/buffers/Hash_Digest.h"

TEST(Crc32, IsThePublishedRegisterWithoutTheFinalInversion) {
    // The usual CRC-32 of "abc" is 352441C2, which has all its bits inverted at the end. Leaving
    // that step out gives CADBBE3D.
    EXPECT_EQ(CRC32_Compute("abc", 3), 0xCADBBE3Du);
    // With nothing to read, the register keeps its starting value of all ones. A negative length
    // and a null string count as empty.
    EXPECT_EQ(CRC32_Compute("abc", 0), 0xFFFFFFFFu);
    EXPECT_EQ(CRC32_Compute("abc", -4), 0xFFFFFFFFu);
    EXPECT_EQ(CRC32_ComputeString(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(CRC32_ComputeString(""), 0xFFFFFFFFu);
    EXPECT_EQ(CRC32_ComputeString("abc"), CRC32_Compute("abc", 3));
}

namespace {
std::string Md5Of(const std::string& bytes, size_t chunks = 1) {
    MD5Context c;
    MD5_Init(&c);
    // The added 1 keeps the step above zero, so the loop always ends. For 65 bytes in 3 chunks the
    // step is 22 and the pieces are 22, 22 and 21; one chunk gives a step longer than the input,
    // hence a single update. An empty input makes no update at all.
    const size_t step = bytes.size() / chunks + 1;
    for (size_t at = 0; at < bytes.size(); at += step) MD5_Update(&c, bytes.data() + at, std::min(step, bytes.size() - at));
    MD5_Final(&c);
    return MD5_Text(&c);
}
std::string Sha1Of(const std::string& bytes, size_t chunks = 1) {
    SHA1Context c;
    SHA1_Init(&c);
    const size_t step = bytes.size() / chunks + 1;
    for (size_t at = 0; at < bytes.size(); at += step) SHA1_Update(&c, bytes.data() + at, std::min(step, bytes.size() - at));
    // SHA-1's final step answers 1 on success, which has to hold before the text means anything.
    EXPECT_EQ(SHA1_Final(&c), 1);
    return SHA1_Text(&c);
}
}  // namespace

// The published test values, and the block and padding boundaries (55/56 and 64/65 bytes).
TEST(Digests, MatchThePublishedValuesAcrossBlockBoundaries) {
    // Padding adds one byte and an 8-byte length to the data. 55 bytes make exactly 55 + 1 + 8 =
    // 64, one block; 56 spill into a second. 64 bytes fill a block and leave the padding a block
    // of its own.
    struct Case {
        std::string bytes;
        const char* md5;
        const char* sha1;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65", "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218", "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367", "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435", "11655326c708d70319be2610e8a57d9a5b959d3b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Md5Of(c.bytes), c.md5) << c.bytes.size();
        EXPECT_EQ(Md5Of(c.bytes, 3), c.md5) << c.bytes.size() << " in chunks";
        EXPECT_EQ(Sha1Of(c.bytes), c.sha1) << c.bytes.size();
        EXPECT_EQ(Sha1Of(c.bytes, 3), c.sha1) << c.bytes.size() << " in chunks";
    }
}

// The published million-'a' values, fed in uneven pieces; a context started again forgets what it
// held.
TEST(Digests, AMillionBytesInPiecesAndAContextStartedAgain) {
    const std::string million(1000000, 'a');
    EXPECT_EQ(Md5Of(million, 7), "7707d6ae4e027c70eea2a935c2296f21");
    EXPECT_EQ(Sha1Of(million, 7), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");

    MD5Context md5;
    MD5_Init(&md5);
    MD5_Update(&md5, "abc", 3);
    // The "abc" already taken in must be dropped: the result is the digest of empty input.
    MD5_Init(&md5);
    MD5_Final(&md5);
    EXPECT_EQ(MD5_Text(&md5), "d41d8cd98f00b204e9800998ecf8427e");
    SHA1Context sha1;
    SHA1_Init(&sha1);
    SHA1_Update(&sha1, "abc", 3);
    ASSERT_EQ(SHA1_Final(&sha1), 1);
    SHA1_Init(&sha1);
    EXPECT_EQ(SHA1_Text(&sha1), "") << "nothing computed yet";
    ASSERT_EQ(SHA1_Final(&sha1), 1);
    EXPECT_EQ(SHA1_Text(&sha1), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(Digests, Sha1UpdateAfterFinalCorruptsTheContext) {
    SHA1Context c;
    SHA1_Init(&c);
    SHA1_Update(&c, "abc", 3);
    ASSERT_EQ(SHA1_Final(&c), 1);
    EXPECT_EQ(SHA1_Final(&c), 1) << "a second final changes nothing";
    EXPECT_EQ(SHA1_Text(&c), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // The length is what counts here, not the pointer: "d" with length 0 leaves the finished
    // context usable.
    SHA1_Update(&c, "d", 0);
    EXPECT_FALSE(c.corrupted) << "a length of 0 does nothing";
    SHA1_Update(&c, "d", 1);
    EXPECT_TRUE(c.corrupted);
    // Once corrupted, the context refuses to finish and answers 0, so a caller can tell that its
    // digest is not to be used.
    EXPECT_EQ(SHA1_Final(&c), 0);
}
