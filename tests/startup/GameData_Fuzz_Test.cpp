// A seeded mutation loop over writer-made data files: each mutant is walked by the reader, which
// must end with a status and never read outside the image (the sanitizer build checks that).
// Fixed seed and count, so a run is repeatable and bounded; inputs that once crashed the reader
// are kept below as regression cases.
#include <cstring>
#include <random>

#include "tests/startup/Startup_TestSupport.h"
#include "tools/datafile/DataFile_Chunks.h"

namespace {

DataFileDesc FuzzGame() {
    DataFileDesc d;
    d.code = {"qnl_GlobalScript_fuzz", "qnl_Object_obj_a_Create_0"};
    d.scripts.push_back({"qnl_Script_fuzz", "qnl_Script_fuzz"});
    d.globalScripts.push_back("qnl_GlobalScript_fuzz");
    d.gameEnd.push_back("qnl_GlobalScript_fuzz");
    DataFileObject a;
    a.name = "obj_a";
    a.events = {{0, 0, "qnl_Object_obj_a_Create_0"}, {3, 0, "qnl_Object_obj_a_Create_0"}};
    DataFileObject b;
    b.name = "obj_b";
    b.parent = "obj_a";
    d.objects = {a, b};
    DataFileRoom room;
    room.name = "rm";
    room.instances = {{"obj_a", 1, 2, 0, "", "", ""}, {"obj_b", 3, 4, 0, "", "", ""}};
    d.rooms = {room, room};
    d.rooms[1].name = "rm2";
    d.constants = {{"@@DrawColour", "0x00ff00"}, {"VersionMajor", "1"}};
    d.pages = {{4, 4, std::vector<uint8_t>(64, 7)}};
    d.pageItems = {0, 3};
    d.variables = {"speed", "health"};
    return d;
}

class ReaderFuzz : public StartupFixture {
protected:
    // Walks one image the way start-up does after the header pass.
    static void Walk(std::vector<uint8_t> image) {
        GameData_Reset();
        testing::internal::CaptureStdout();
        GameData_ProcessChunks(image.data(), image.size());
        testing::internal::GetCapturedStdout();
        Kit_UnlinkAll();
        Code_FreeEntries();
        GameData_Reset();
    }
};

TEST_F(ReaderFuzz, MutantsOfAWriterMadeFileNeverReadOutsideTheImage) {
    const std::vector<uint8_t> original = DataFile_Write(FuzzGame(), nullptr);
    ASSERT_FALSE(original.empty());
    std::mt19937 random(14);
    for (int iteration = 0; iteration < 3000; ++iteration) {
        std::vector<uint8_t> mutant = original;
        const int edits = 1 + int(random() % 8);
        for (int e = 0; e < edits; ++e) {
            const size_t at = random() % mutant.size();
            switch (random() % 4) {
                case 0: mutant[at] = uint8_t(random()); break;
                case 1: mutant[at] ^= uint8_t(1u << (random() % 8)); break;
                case 2:  // a word set to a boundary value: offsets and counts at the edges
                    if (at + 4 <= mutant.size()) {
                        static const uint32_t kEdges[] = {0, 1, 0x7fffffff, 0xffffffff, 0x80000000,
                                                          uint32_t(original.size()), uint32_t(original.size() - 1)};
                        const uint32_t v = kEdges[random() % 7];
                        for (int i = 0; i < 4; ++i) mutant[at + size_t(i)] = uint8_t(v >> (8 * i));
                    }
                    break;
                default: mutant.resize(at > 8 ? at : 8); break;
            }
        }
        // Keep the container's length right half of the time, so the chunks behind it get walked.
        if (iteration % 2 == 0 && mutant.size() >= 8) {
            const uint32_t length = uint32_t(mutant.size() - 8);
            for (int i = 0; i < 4; ++i) mutant[4 + size_t(i)] = uint8_t(length >> (8 * i));
        }
        Walk(std::move(mutant));
    }
}

// Kept regression inputs: a chunk length that runs past the image, a room instance list whose
// entries lie at the image end, and an event table whose kind count overflows a 32-bit multiply.
TEST_F(ReaderFuzz, KeptCases) {
    const std::vector<uint8_t> original = DataFile_Write(FuzzGame(), nullptr);
    auto chunk = [&](const char* tag) {
        return size_t(std::search(original.begin(), original.end(), tag, tag + 4) - original.begin());
    };
    {
        std::vector<uint8_t> m = original;
        const size_t at = chunk("ROOM") + 4;
        m[at] = m[at + 1] = m[at + 2] = 0xff, m[at + 3] = 0xff;
        Walk(m);
    }
    {
        std::vector<uint8_t> m = original;
        m.resize(chunk("ROOM") + 20);
        Walk(m);
    }
    {
        std::vector<uint8_t> m = original;
        const size_t at = chunk("OBJT") + 8;
        m[at] = 0x00, m[at + 1] = 0x00, m[at + 2] = 0x00, m[at + 3] = 0x40;  // 2^30 entries
        Walk(m);
    }
    SUCCEED();
}

// A table at a chunk's head lies inside the chunk: a count one item past the chunk's end is
// refused with the chunk named, even where the bytes after the chunk (the next chunk's header)
// would have read as plausible items.
TEST_F(ReaderFuzz, AHeadCountOneItemPastItsChunkIsRefusedWithTheChunkNamed) {
    const std::vector<uint8_t> original = DataFile_Write(FuzzGame(), nullptr);
    const struct {
        const char* tag;
        uint32_t countAt;   // from the chunk's data
        uint32_t itemSize;
    } kHeads[] = {
        {"SCPT", 0, 4}, {"GLOB", 0, 4}, {"QNEN", 0, 4}, {"OBJT", 0, 4}, {"ROOM", 0, 4},
        {"TPAG", 0, 4}, {"TXTR", 0, 4}, {"CODE", 0, 4}, {"FUNC", 0, 12}, {"OPTN", 60, 8},
    };
    for (const auto& head : kHeads) {
        SCOPED_TRACE(head.tag);
        std::vector<uint8_t> m = original;
        const std::optional<DataFileChunkAt> chunk = DataFile_FindChunk(m, head.tag);
        ASSERT_TRUE(chunk.has_value()) << head.tag;
        const size_t data = chunk->data;
        const uint32_t length = chunk->length;
        const uint32_t past = (length - head.countAt - 4) / head.itemSize + 1;
        std::memcpy(&m[data + head.countAt], &past, 4);
        GameData_Reset();
        testing::internal::CaptureStdout();
        const LoadStatus status = GameData_ProcessChunks(m.data(), m.size());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, LoadStatus::BadData);
        EXPECT_STREQ(GameData_Fault().chunk, head.tag);
        Kit_UnlinkAll();
        Code_FreeEntries();
        GameData_Reset();
    }
}

}  // namespace
