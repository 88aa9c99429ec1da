// A sprite's own sequence in the data file: written by the writer (description and manifest),
// read back with its frames, messages and origin, and refused cleanly when its offset or record is
// corrupt.
#include <cstring>
#include <string>
#include <vector>

#include "runner/gamedata/GameData_Image.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/sequences/Sequence_Main.h"
#include "runner/sequences/Sequence_Manager.h"
#include "runner/sprites/Function_Sprite.h"
#include "runner/sprites/Sprite_Edit.h"
#include "runner/sprites/Sprite_Main.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "runner/sequences/Sequences_Floor.h"
#include "tests/runtime/Builtin_Call_TestSupport.h"
#include "tests/sequences/Sequence_Room_TestSupport.h"
#include "tools/datafile/DataFile_Chunks.h"

namespace {

// A 4-frame sprite playing its own sequence: frames 2, 0, 1 from the frames track, messages at 1
// and (two texts) at 2, origin (3, 5) against the entry's (1, 1).
DataFileDesc SpriteSeqLoadDesc() {
    // The values are picked so that a wrong source shows up: the entry and the sequence differ in
    // origin, and the speed is given to the sequence alone.
    DataFileDesc d;
    DataFileSprite sprite;
    sprite.name = "spr_seq", sprite.width = 8, sprite.height = 8, sprite.originX = 1, sprite.originY = 1;
    // Four frames against a track of three keys, so a frame count taken from the track would give
    // 3 instead of 4.
    sprite.frames = {-1, -1, -1, -1};
    sprite.headerVersion = 3;  // the nine-slice word after the sequence's must still line up
    sprite.sequence = "sq_own";
    d.sprites = {sprite};
    DataFileSequence own;
    own.name = "sq_own", own.length = 3, own.speed = 12, own.speedType = 1, own.loopMode = 1;
    own.xorigin = 3, own.yorigin = 5;
    DataFileSeqTrack frames{"SpriteFramesTrack", "frames"};
    // Out of order on purpose: a loader that ignored the track and used the play position as the
    // image would give 0, 1, 2.
    const int32_t images[] = {2, 0, 1};
    for (int32_t i = 0; i < 3; ++i) frames.keyframes.push_back({float(i), 1, false, false, {{0, images[i]}}});
    own.tracks = {frames};
    DataFileSeqChannel one, two;
    one.texts = {"one"};
    two.texts = {"two-a", "two-b"};
    // Each message keyframe holds one channel; the second channel carries two texts, which have to
    // stay in this order.
    own.messages = {{1, 0, false, false, {one}}, {2, 0, false, false, {two}}};
    d.sequences = {own};
    return d;
}

// The image offset of the first sprite entry's sequence word.
size_t SpriteSeqField(const std::vector<uint8_t>& image) {
    // Returns 0 when there is no SPRT chunk, which the caller must check before using the result
    // as an offset.
    const std::optional<DataFileChunkAt> sprt = DataFile_FindChunk(image, "SPRT");
    if (!sprt) return 0;
    uint32_t entry = 0;
    // The second word of the chunk's data is the offset of the first sprite entry, counted from
    // the start of the image; the sequence word lies 76 bytes into that entry.
    std::memcpy(&entry, &image[sprt->data + 4], 4);
    return size_t(entry) + 76;
}

uint32_t SpriteSeqWord(const std::vector<uint8_t>& image, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, &image[at], 4);
    return v;
}

// Overwrites four bytes in place and leaves the image size alone, so at + 4 must not pass the end
// of the image.
void SpriteSeqPatch(std::vector<uint8_t>& image, size_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); }

class SequenceSpriteLoadTest : public SequenceRoomFixture {
protected:
    void SetUp() override {
        SequenceRoomFixture::SetUp();
        // The sprite loader reads a sequence only through this hook, so it has to be installed
        // before a test loads anything.
        SequenceSprites_InstallHooks();
    }
    // Loads an image as it stands (after a test changed its bytes).
    bool LoadImage(const std::vector<uint8_t>& image) {
        // The fixture keeps its own copy, so the bytes handed to the loader outlive the caller's
        // vector.
        m_image = image;
        // A fault left by an earlier load would otherwise be taken for one raised by this image.
        GameData_ClearFault();
        testing::internal::CaptureStdout();
        // Failure is carried in ok instead of returning early, because the stdout capture must be
        // ended on each path. Chunks are processed only once the headers have been read.
        bool ok = GameData_ReadHeaders(m_image.data(), m_image.size());
        ok = ok && GameData_ProcessChunks(m_image.data(), m_image.size()) == LoadStatus::Ok;
        output = testing::internal::GetCapturedStdout();
        return ok;
    }
};

// Shared by the description and manifest tests, which must give the same sprite. A failed ASSERT
// leaves only this helper, not the test that called it.
void ExpectSpriteSeqLoaded(const CSprite* sprite) {
    ASSERT_NE(sprite, nullptr);
    const CSequence* sequence = sprite->sequence;
    ASSERT_NE(sequence, nullptr);
    ASSERT_NE(sequence->Name(), nullptr);
    EXPECT_STREQ(sequence->Name(), "sq_own");
    // The sprite's copy is its own, not the one in the sequence table.
    EXPECT_FALSE(SequenceManager_Contains(sequence));
    EXPECT_EQ(sequence->loopMode, 1);
    EXPECT_EQ(sequence->length, 3.0f);
    // Neither the description nor the manifest gives the sprite a speed, so 12 and type 1 must
    // come from its sequence.
    EXPECT_EQ(Sprite_GetSpeed(*sprite), 12.0f);
    EXPECT_EQ(Sprite_GetSpeedType(*sprite), 1);
    // The sequence's origin stands for the entry's.
    EXPECT_EQ(sprite->originX, 3);
    EXPECT_EQ(sprite->originY, 5);
    const CSequenceBaseTrack* frames = Sequence_FindFramesTrack(sequence);
    ASSERT_NE(frames, nullptr);
    // The argument is the position in the sequence and the result is the image shown there:
    // position 0 falls on the first key, which holds image 2.
    EXPECT_EQ(frames->GetImageIndex(0.0f), 2.0f);
    EXPECT_EQ(frames->GetImageIndex(1.0f), 0.0f);
    EXPECT_EQ(frames->GetImageIndex(2.0f), 1.0f);
    ASSERT_EQ(sequence->messageStore->GetKeyframeCount(), 2);
    // Flattened to "frame:text", so one comparison covers the keyframe, the text and the order;
    // the two keyframes give three entries.
    std::vector<std::string> texts;
    for (const CKeyframe* k : sequence->messageStore->keyframes)
        for (const std::string& t : static_cast<const CMessageEventKey*>(k->FirstChannelKey())->events)
            texts.push_back(std::to_string(int(k->frame)) + ":" + t);
    EXPECT_EQ(texts, (std::vector<std::string>{"1:one", "2:two-a", "2:two-b"}));
}

TEST_F(SequenceSpriteLoadTest, ASpritesOwnSequenceRoundTripsWithFramesMessagesAndOrigin) {
    ASSERT_TRUE(Load(SpriteSeqLoadDesc())) << output;
    ExpectSpriteSeqLoaded(Sprite_Get(0));
    EXPECT_EQ(Sprite_Get(0)->frameCount, 4);  // the entry's own frames still follow the header
}

// The object container keeps the sprite's sequence alive until the sprite is deleted.
TEST_F(SequenceSpriteLoadTest, DeletingTheSpriteLetsItsSequenceGo) {
    ASSERT_TRUE(Load(SpriteSeqLoadDesc())) << output;
    // Taken before the delete, and afterwards only passed to Contains as a pointer to look for,
    // not read through.
    CSequence* sequence = Sprite_Get(0)->sequence;
    ASSERT_NE(ObjectContainer_Get(), nullptr);
    EXPECT_TRUE(ObjectContainer_Get()->m_objects.Contains(sequence));
    ASSERT_TRUE(Sprite_Delete(0));
    EXPECT_FALSE(ObjectContainer_Get()->m_objects.Contains(sequence));
}

// sprite_get_info reports the sequence's timing, its messages and its frames track.
TEST_F(SequenceSpriteLoadTest, SpriteInfoDescribesTheSpritesSequence) {
    ASSERT_TRUE(Load(SpriteSeqLoadDesc())) << output;
    // Registers the builtins only if an earlier test in the same process has not done so.
    if (!BuiltinRegistered("sprite_get_info")) Sprite_RegisterBuiltins();
    // Owns the returned struct. The members read below are not freed separately, so they may be
    // used only until info is freed at the end.
    RValue info = BuiltinCalls<>::Call("sprite_get_info", {RValue_MakeReal(0)});
    ASSERT_EQ(RValue_Kind(&info), VALUE_OBJECT);
    auto member = [](ZKObjectBase* o, const char* name) {
        const RValue* slot = o->FindOwnSlot(Variable_FindIdOnly(name));
        return slot != nullptr ? *slot : RValue_MakeUnset();
    };
    // A missing member gives -999, which no expected value equals, so it fails the comparison
    // instead of reading a null slot.
    auto real = [&](ZKObjectBase* o, const char* name) {
        const RValue v = member(o, name);
        return RValue_Kind(&v) == VALUE_UNSET ? -999.0 : RValue_ToReal(&v);
    };
    EXPECT_EQ(real(info.pObj, "frame_speed"), 12);
    EXPECT_EQ(real(info.pObj, "frame_type"), 1);
    const RValue messages = member(info.pObj, "messages");
    ASSERT_EQ(RValue_Kind(&messages), VALUE_ARRAY);
    std::vector<std::string> texts;
    for (int32_t i = 0; i < messages.pArray->length; ++i) {
        ZKObjectBase* m = messages.pArray->ElementAt(i)->pObj;
        const RValue text = member(m, "message");
        texts.push_back(std::to_string(int(real(m, "frame"))) + ":" + ZKGetString(&text, 0));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"1:one", "2:two-a", "2:two-b"}));
    const RValue frames = member(info.pObj, "frame_info");
    ASSERT_EQ(RValue_Kind(&frames), VALUE_ARRAY);
    // One row per key as frame, duration, image: {0, 1, 2} is the key at frame 0 that lasts 1
    // frame and shows image 2.
    std::vector<std::vector<double>> keys;
    for (int32_t i = 0; i < frames.pArray->length; ++i) {
        ZKObjectBase* f = frames.pArray->ElementAt(i)->pObj;
        keys.push_back({real(f, "frame"), real(f, "duration"), real(f, "image_index")});
    }
    EXPECT_EQ(keys, (std::vector<std::vector<double>>{{0, 1, 2}, {1, 1, 0}, {2, 1, 1}}));
    RValue_Free(&info);
}

TEST_F(SequenceSpriteLoadTest, TheManifestEmbedsANamedSequenceDefinedAfterTheSprite) {
    // Spells out the same sprite as SpriteSeqLoadDesc. "key 0 1 0:2" is frame 0, length 1, channel
    // 0, image 2. The sprite line names sq_own before it is defined, so the name cannot be
    // resolved as that line is read.
    const char* manifest =
        "sprite spr_seq 8 8 origin=1,1 sequence=sq_own\n"
        "sequence sq_own 3 loop=1 speed=12 speedtype=1 origin=3,5\n"
        "seqmessage 1 0 one\n"
        "seqmessage 2 0 two-a two-b\n"
        "track 0 SpriteFramesTrack frames\n"
        "key 0 1 0:2\n"
        "key 1 1 0:0\n"
        "key 2 1 0:1\n";
    DataFileDesc d;
    std::string error;
    ASSERT_TRUE(DataFile_ParseManifest(manifest, &d, &error)) << error;
    ASSERT_TRUE(Load(d)) << output;
    ExpectSpriteSeqLoaded(Sprite_Get(0));
}

TEST_F(SequenceSpriteLoadTest, TheWriterRefusesASequenceItCannotPlace) {
    DataFileDesc unknown = SpriteSeqLoadDesc();
    unknown.sprites[0].sequence = "sq_missing";
    DataFileDesc oldHeader = SpriteSeqLoadDesc();
    // Header versions 2 and 3 carry a sequence in these tests; version 1 must be refused.
    oldHeader.sprites[0].headerVersion = 1;
    for (const DataFileDesc* d : {&unknown, &oldHeader}) {
        std::string error;
        // A refusal is an empty image together with an error that names the sprite.
        EXPECT_TRUE(DataFile_Write(*d, &error).empty());
        EXPECT_NE(error.find("spr_seq"), std::string::npos) << error;
    }
}

// Every corrupt offset or record ends loading with a fault in SPRT and a line naming the sprite;
// nothing is read outside the image (ASan).
TEST_F(SequenceSpriteLoadTest, CorruptSequenceOffsetsAndRecordsAreRefused) {
    std::string error;
    const std::vector<uint8_t> good = DataFile_Write(SpriteSeqLoadDesc(), &error);
    ASSERT_TRUE(error.empty()) << error;
    const size_t field = SpriteSeqField(good);
    ASSERT_NE(field, 0u);
    // The word holds the image offset of the sequence block: one skipped word, then the record,
    // whose first word locates the name text. That is why the record cases patch from block + 4.
    const uint32_t block = SpriteSeqWord(good, field);
    // With a block of 0 the record cases would patch bytes at the start of the image instead of
    // the record.
    ASSERT_NE(block, 0u);
    const uint32_t size = uint32_t(good.size());
    struct Case {
        const char* what;
        size_t at;  // the word patched
        uint32_t value;
    };
    // With a size of 1000, offset 998 leaves two bytes of the skipped word, 996 fits that word but
    // starts the record at 1000, and 984 leaves 12 bytes for the record. Adding 4 to 0xFFFFFFFC in
    // 32 bits wraps to 0, so a bounds check made after such a sum would let it through.
    const Case cases[] = {
        {"offset at the end of the file", field, size},
        {"offset past the end of the file", field, 0xFFFFFFFCu},
        {"skipped word cut by the end", field, size - 2},
        {"record starts at the end", field, size - 4},
        {"record cut by the end", field, size - 16},
        {"name text outside the file", block + 4, 0xFFFFFF00u},
        {"negative message count", block + 4 + 32, 0x80000000u},
        {"track count past the end", block + 4 + 32, 0x7FFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so exactly one word differs from the good image.
        std::vector<uint8_t> image = good;
        SpriteSeqPatch(image, c.at, c.value);
        EXPECT_FALSE(LoadImage(image));
        EXPECT_NE(output.find("Sprite spr_seq"), std::string::npos) << output;
        EXPECT_TRUE(GameData_Fault().set);
        EXPECT_STREQ(GameData_Fault().chunk, "SPRT");
        // Empties the sequence table and the game data, so the next case does not start from what
        // this load left behind.
        SequenceManager_FreeAll();
        GameData_Reset();
    }
}

// Without the sequences floor the sprite loads as a plain sprite.
TEST_F(SequenceSpriteLoadTest, WithoutASequenceReaderTheSpritePlaysNone) {
    // The image still contains the sequence, so the loader has to get past it and finish the
    // sprite without a reader.
    Sprite_UpHooks().loadSequence = nullptr;
    ASSERT_TRUE(Load(SpriteSeqLoadDesc())) << output;
    ASSERT_NE(Sprite_Get(0), nullptr);
    EXPECT_EQ(Sprite_Get(0)->sequence, nullptr);
    // With no sequence to replace it, the entry's own origin of 1 stays instead of 3.
    EXPECT_EQ(Sprite_Get(0)->originX, 1);
    // The hook table outlives the test, so the reader is put back for whatever runs next.
    SequenceSprites_InstallHooks();
}

}  // namespace
