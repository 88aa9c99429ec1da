// Sequences written by the writer from manifest lines, loaded from the SEQN chunk and read back
// through the script view; malformed chunks refused whole.
#include <random>

#include "tests/sequences/Sequence_TestSupport.h"

namespace {

// One track of every kind that the data file carries, with keys whose fields read back.
const char* const SEQ_EVERY_KIND =
    "curve Fade alpha linear 16 0:0 1:1\n"
    "sequence Intro 100 loop=1 speed=60 speedtype=1 origin=4,-2 volume=0.5\n"
    "seqmessage 99.9999 0 hello world\n"
    "seqmessage 20 1 later\n"
    "seqmoment 10 0 no_such_function\n"
    "seqevent 0 no_such_function\n"
    "track 0 GraphicTrack Sprite hold traits=1\n"
    "key 10 5 0:3\n"
    "key 0 5 stretch 0:2\n"
    "key 10 7 0:9\n"  // a second keyframe at 10 is refused
    "track 1 RealTrack Position subtype=14 interp=1 owns=Fade\n"
    "key 0 1 0:1.5:own=Fade 1:2.5:0\n"
    "track 1 ColourTrack Colour hidden\n"
    "key 0 1 0:0x80FF0000\n"
    "track 0 AudioTrack Sound disabled resource=Other\n"
    "key 0 30 disabled 0:4:-1:1\n"
    "track 0 BoolTrack Flag\n"
    "key 0 1 0:1\n"
    "track 0 StringTrack Words\n"
    "key 0 1 0:hi\n"
    "track 0 SequenceTrack Nested\n"
    "key 0 1 0:0\n"
    "track 0 ClipMaskTrack Clip\n"
    "track 1 ClipMask_Mask Mask\n"
    "track 1 ClipMask_Subject Subject\n"
    "track 0 SpriteFramesTrack Frames\n"
    "key 0 5 0:2\n"
    "track 0 InstanceTrack Actor\n"
    "key 0 1 0:7 2:8 1:9\n"
    "track 0 TextTrack Caption\n"
    "key 0 1 0:Hello:2:0x0102:3\n"
    "track 0 GroupTrack Group link=0\n";

// Helpers that reach tracks and keys through the script view, so that a loaded value is checked as
// a script would read it. The few checks on C++ fields cover what the view is not asked for here,
// such as curve ownership.
class SequenceLoad : public SequenceFixture {
protected:
    // Searches the one list it is given and does not descend into sub-tracks. A missing name is
    // recorded as a failure and gives null, since ADD_FAILURE does not end the test.
    static CSequenceBaseTrack* TrackNamed(const std::vector<ZKObjectBase*>& tracks, const std::string& name) {
        for (ZKObjectBase* t : tracks)
            if (ReadText(t, "name") == name) return static_cast<CSequenceBaseTrack*>(t);
        ADD_FAILURE() << "no track " << name;
        return nullptr;
    }
    // The keyframe index counts in frame order, not file order, because the store is sorted on
    // load. The result is the channel with the lowest number in that keyframe.
    static ZKObjectBase* FirstKey(CSequenceBaseTrack* track, int keyframe = 0) {
        std::vector<ZKObjectBase*> keyframes = ReadList(track, "keyframes");
        EXPECT_GT(keyframes.size(), size_t(keyframe));
        std::vector<ZKObjectBase*> channels = ReadList(keyframes[size_t(keyframe)], "channels");
        EXPECT_FALSE(channels.empty());
        return channels.empty() ? nullptr : channels[0];
    }
};

TEST_F(SequenceLoad, EveryTrackKindRoundTripsThroughTheScriptView) {
    // Track ids come from a running counter, so it is read before the load and later ids are
    // compared relative to it.
    const int32_t firstId = Sequence_NextTrackId();
    ASSERT_TRUE(Load(WriteImage(Manifest(SEQ_EVERY_KIND))));
    EXPECT_EQ(SequenceManager_LoadedCount(), 1);
    CSequence* sequence = SequenceManager_GetSequence(0);
    ASSERT_NE(sequence, nullptr);
    EXPECT_TRUE(sequence->fromDataFile);
    EXPECT_EQ(ReadText(sequence, "name"), "Intro");
    EXPECT_EQ(ReadReal(sequence, "loopmode"), 1);
    EXPECT_EQ(ReadReal(sequence, "playbackSpeed"), 60);
    EXPECT_EQ(ReadReal(sequence, "playbackSpeedType"), 1);
    EXPECT_EQ(ReadReal(sequence, "xorigin"), 4);
    EXPECT_EQ(ReadReal(sequence, "yorigin"), -2);
    EXPECT_EQ(ReadReal(sequence, "volume"), 0.5);
    EXPECT_EQ(sequence->namedEventCount, 1);

    // Top-level tracks come back in the reverse of file order.
    std::vector<std::string> names;
    // Sub-tracks are not in this list: Position, Colour, Mask and Subject are reached through
    // their parents.
    for (ZKObjectBase* t : ReadList(sequence, "tracks")) names.push_back(ReadText(t, "name"));
    EXPECT_EQ(names, (std::vector<std::string>{"Group", "Caption", "Actor", "Frames", "Clip", "Nested", "Words", "Flag",
                                               "Sound", "Sprite"}));
    const std::vector<ZKObjectBase*> tracks = ReadList(sequence, "tracks");

    // The message at 99.9999 of a 100-frame sequence is snapped to 100, with no length.
    std::vector<ZKObjectBase*> messages = ReadList(sequence, "messageEventKeyframes");
    // The file gives the message at 99.9999 before the one at 20, and they come back sorted by
    // frame.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(ReadReal(messages[0], "frame"), 20);
    EXPECT_EQ(ReadReal(messages[1], "frame"), 100);
    EXPECT_EQ(ReadReal(messages[1], "length"), 0);
    ZKObjectBase* message = ReadList(messages[1], "channels")[0];
    EXPECT_STREQ(message->m_className, "SequenceMessageEventKeyframeData");
    // The message text is split at the space, so one message in the manifest becomes two events.
    EXPECT_EQ(ReadText(message, "events"), "[ \"hello\",\"world\" ]");
    std::vector<ZKObjectBase*> moments = ReadList(sequence, "momentKeyframes");
    // The moment names a function that does not exist, and its keyframe is kept all the same.
    ASSERT_EQ(moments.size(), 1u);
    EXPECT_STREQ(ReadList(moments[0], "channels")[0]->m_className, "SequenceKeyframeData");

    CSequenceBaseTrack* sprite = TrackNamed(tracks, "Sprite");
    EXPECT_EQ(sprite->id, firstId) << "ids in depth-first record order";
    EXPECT_STREQ(sprite->m_className, "SequenceTrack");
    EXPECT_EQ(ReadReal(sprite, "type"), 1);
    EXPECT_EQ(ReadReal(sprite, "traits"), 1);
    EXPECT_TRUE(sprite->hold);
    std::vector<ZKObjectBase*> spriteKeys = ReadList(sprite, "keyframes");
    // The keys stand in the file as 10, 0, 10. The load sorts them to 0 and 10 and drops the later
    // of the two at 10, so sprite 3 survives and sprite 9 does not.
    ASSERT_EQ(spriteKeys.size(), 2u) << "the duplicate at 10 is refused";
    EXPECT_EQ(ReadReal(spriteKeys[0], "frame"), 0);
    EXPECT_EQ(ReadReal(spriteKeys[0], "stretch"), 1);
    EXPECT_EQ(ReadReal(spriteKeys[1], "frame"), 10);
    EXPECT_EQ(ReadReal(FirstKey(sprite, 1), "spriteIndex"), 3) << "the first keyframe at 10 is kept";

    std::vector<ZKObjectBase*> subs = ReadList(sprite, "tracks");
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_EQ(ReadText(subs[0], "name"), "Colour") << "sub-tracks also in reverse file order";
    auto* position = static_cast<CSequenceBaseTrack*>(subs[1]);
    // Position follows its parent directly in the file, so depth-first numbering gives it the next
    // id, although the view lists it after Colour.
    EXPECT_EQ(position->id, firstId + 1);
    EXPECT_STREQ(position->m_className, "SequenceRealTrack");
    EXPECT_EQ(ReadReal(position, "subType"), 14);
    EXPECT_EQ(ReadReal(position, "interpolation"), 1);
    // Two forms of ownership meet in this track: a curve owned by the track is registered in the
    // curve table, while one written inside a key belongs to that key and has no table id.
    ASSERT_EQ(position->ownedCurves.size(), 1u);
    EXPECT_TRUE(AnimCurveManager_Contains(position->ownedCurves[0])) << "owned curves go into the curve table";
    std::vector<ZKObjectBase*> realKeys = ReadList(ReadList(position, "keyframes")[0], "channels");
    ASSERT_EQ(realKeys.size(), 2u);
    EXPECT_EQ(ReadReal(realKeys[0], "value"), 1.5);
    auto* own = static_cast<CRealTrackKey*>(realKeys[0])->ownCurve;
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->id, -1) << "a key's own curve stays outside the table";
    // The script view must hand out the key's own curve object itself, not a table entry or a
    // copy.
    RValue curve = Read(realKeys[0], "curve");
    EXPECT_EQ(curve.pObj, own);
    EXPECT_EQ(ReadReal(realKeys[1], "value"), 2.5);
    RValue named = Read(realKeys[1], "curve");
    // Channel 1 names table curve 0. A curve stored inside a key takes up space in the record, so
    // misjudging its size would shift this next channel and spoil both its value and its curve.
    EXPECT_EQ(named.pObj, AnimCurveManager_Get(0)) << "the key after an own curve read right";

    auto* colour = static_cast<CSequenceBaseTrack*>(subs[0]);
    EXPECT_STREQ(colour->m_className, "SequenceColourTrack");
    // Hidden and disabled are separate flags: this track is hidden but still enabled, while Sound
    // below is disabled.
    EXPECT_EQ(ReadReal(colour, "visible"), 0);
    EXPECT_EQ(ReadReal(colour, "enabled"), 1);
    ZKObjectBase* colourKey = FirstKey(colour);
    // Alpha comes first, and the byte in bits 16 to 23 comes last. For 0x80FF0000 that gives 0x80
    // / 255, then two zeros, then 0xFF / 255 = 1.
    const double argb[4] = {128 / 255.0, 0, 0, 1};
    for (int i = 0; i < 4; ++i) {
        RValue part = Read(colourKey, "colour", i);
        EXPECT_FLOAT_EQ(float(part.val), float(argb[i])) << "component " << i;
    }

    CSequenceBaseTrack* sound = TrackNamed(tracks, "Sound");
    EXPECT_EQ(ReadReal(sound, "enabled"), 0);
    EXPECT_EQ(ReadReal(ReadList(sound, "keyframes")[0], "disabled"), 1);
    ZKObjectBase* audio = FirstKey(sound);
    // The channel 0:4:-1:1 reads as channel 0, sound 4, emitter -1 and mode 1. The emitter has to
    // keep its sign.
    EXPECT_EQ(ReadReal(audio, "soundIndex"), 4);
    EXPECT_EQ(ReadReal(audio, "emitterIndex"), -1);
    EXPECT_EQ(ReadReal(audio, "playbackMode"), 1);
    EXPECT_EQ(ReadReal(FirstKey(TrackNamed(tracks, "Flag")), "value"), 1);
    EXPECT_EQ(ReadText(FirstKey(TrackNamed(tracks, "Words")), "value"), "hi");
    RValue nested = Read(FirstKey(TrackNamed(tracks, "Nested")), "sequence");
    // The key stores sequence index 0, which is this very sequence. The view turns the index into
    // the object, and a sequence that names itself still loads.
    EXPECT_EQ(nested.pObj, sequence);
    CSequenceBaseTrack* clip = TrackNamed(tracks, "Clip");
    EXPECT_STREQ(clip->m_className, "SequenceClipMaskTrack");
    EXPECT_EQ(ReadList(clip, "tracks").size(), 2u);
    EXPECT_EQ(ReadReal(clip, "keyframes"), -1) << "a clip mask has no store";
    EXPECT_EQ(ReadReal(FirstKey(TrackNamed(tracks, "Frames")), "imageIndex"), 2);
    // The channels are written as 0, 2, 1 with objects 7, 8, 9, so sorting by channel number gives
    // 7, 9, 8.
    std::vector<ZKObjectBase*> actors = ReadList(ReadList(TrackNamed(tracks, "Actor"), "keyframes")[0], "channels");
    ASSERT_EQ(actors.size(), 3u);
    EXPECT_EQ(ReadReal(actors[0], "objectIndex"), 7) << "channels read sorted by channel number";
    EXPECT_EQ(ReadReal(actors[1], "objectIndex"), 9);
    EXPECT_EQ(ReadReal(actors[2], "objectIndex"), 8);
    ZKObjectBase* caption = FirstKey(TrackNamed(tracks, "Caption"));
    EXPECT_EQ(ReadText(caption, "text"), "Hello");
    EXPECT_EQ(ReadReal(caption, "wrap"), 0) << "only the word 1 wraps";
    // Both alignments share one word: 0x0102 holds the horizontal one, 2, in its low byte and the
    // vertical one, 1, in the next.
    EXPECT_EQ(ReadReal(caption, "alignmentH"), 2);
    EXPECT_EQ(ReadReal(caption, "alignmentV"), 1);
    CSequenceBaseTrack* group = TrackNamed(tracks, "Group");
    EXPECT_EQ(ReadReal(group, "linked"), 1);
    RValue linked = Read(group, "linkedTrack");
    // A link is the position of a track in the chunk's record order, so link=0 means Sprite, the
    // first track written.
    EXPECT_EQ(linked.pObj, sprite);
    // The group has no keyframes of its own; the two counted here are Sprite's.
    EXPECT_EQ(ReadList(group, "keyframes").size(), 2u) << "a linked track reads the keyframes it plays";
}

// A sequence of the shape the malformed cases start from: one graphic track with a link tag and
// one keyframe, whose words sit at fixed places after the sequence record's start.
const char* const SEQ_SMALL =
    "sequence S 10\n"
    "track 0 GraphicTrack T\n"
    "key 0 1 0:1\n"
    "track 0 GroupTrack G link=0\n";

// One word to damage in an otherwise well-formed file, and a part of the message that the refusal
// must contain.
struct MalformedCase {
    const char* what;
    int wordFromRecord;  // which 4-byte word after the record's start to overwrite
    uint32_t value;
    const char* message;
};

// In SEQ_SMALL track T has index 0 and the group G has index 1. A link of 1 in G therefore names G
// itself, 9 names a track that does not exist, and 0xFFFFFFFE reads as -2.
TEST_F(SequenceLoad, MalformedChunksAreRefusedWholeWithAClearMessage) {
    // Record words: 0 name .. 7 volume, 8 message count, 9 track count, 10.. the first track
    // (10 kind, 11 name, 12 subtype, 13 traits, 14 hold, 15 tags, 16 resources, 17 subtracks,
    // 18 keyframe count, 19.. keyframe), then the group track from 26 (31 tag count, 34 tag kind,
    // 35 link id).
    const MalformedCase cases[] = {
        {"negative track count", 9, 0xFFFFFFFFu, "bad track count -1"},
        {"huge track count", 9, 0x7FFFFFFFu, "bad track count"},
        {"keyframe count past the end", 18, 100000, "bad keyframe count"},
        {"channel count past the end", 23, 0x10000000u, "bad channel count"},
        {"kind text outside the file", 10, 0xFFFFFF00u, "a text offset lies outside the file"},
        {"unknown kind", 10, 0, "unknown track kind"},
        {"link to itself", 35, 1, "names no other track"},
        {"link to no track of the chunk", 35, 9, "names no track of the chunk"},
        {"negative link", 35, 0xFFFFFFFEu, "names no other track"},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The tables are emptied for each case, so that the count of 0 at the end speaks for this
        // load alone.
        SequenceManager_FreeAll();
        SeqnImage image = WriteImage(Manifest(SEQ_SMALL));
        uint32_t record;
        // The word at body + 8 is the offset of the first sequence record, counted from the start
        // of the file, so it indexes the bytes directly.
        std::memcpy(&record, &image.bytes[image.body + 8], 4);
        uint32_t value = c.value;
        // Pointing the kind at the name T gives an offset that is valid text but names no kind.
        // That gets past the range check on text offsets and reaches the check of the kind itself.
        if (std::string(c.what) == "unknown kind") std::memcpy(&value, &image.bytes[record + 4 * 11], 4);  // the track name as kind
        std::memcpy(&image.bytes[record + 4 * size_t(c.wordFromRecord)], &value, 4);
        const int32_t nextId = Sequence_NextTrackId();
        StartCapture();
        EXPECT_FALSE(Load(image));
        const std::string out = StopCapture();
        EXPECT_NE(out.find("SEQN chunk is malformed"), std::string::npos) << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(SequenceManager_Count(), 0) << "nothing is made";
        // An unchanged counter shows that the refusal came before any track took an id, so a bad
        // chunk leaves no gap in the numbering.
        EXPECT_EQ(Sequence_NextTrackId(), nextId);
    }
}

TEST_F(SequenceLoad, LinkCyclesAndDeepNestingAreRefused) {
    StartCapture();
    // Neither track links to itself and both targets exist, so checking each link alone finds
    // nothing wrong. The cycle shows only when the links are followed from A to B and back.
    EXPECT_FALSE(Load(WriteImage(Manifest("sequence S 10\ntrack 0 GraphicTrack A link=1\ntrack 0 GraphicTrack B link=0\n"))));
    std::string nesting = "sequence S 10\n";
    // The bound is inclusive, so levels 0 to SEQN_MAX_DEPTH make one track more than the limit
    // allows.
    for (int level = 0; level <= SEQN_MAX_DEPTH; ++level) nesting += "track " + std::to_string(level) + " GroupTrack g\n";
    EXPECT_FALSE(Load(WriteImage(Manifest(nesting))));
    const std::string out = StopCapture();
    EXPECT_NE(out.find("track links form a cycle"), std::string::npos) << out;
    EXPECT_NE(out.find("tracks nest deeper than 64"), std::string::npos) << out;
    EXPECT_EQ(SequenceManager_Count(), 0);
}

// Both images start from the same valid file, and only the second entry of the offset table is
// changed. No word inside a record is touched.
TEST_F(SequenceLoad, SequencesMayNotShareOrOverrunRecords) {
    SeqnImage image = WriteImage(Manifest("sequence S 10\ntrack 0 GroupTrack g\nsequence T 5\n"));
    SeqnImage shared = image;
    // Both table entries now point at the record of S.
    std::memcpy(&shared.bytes[shared.body + 12], &shared.bytes[shared.body + 8], 4);
    SeqnImage overrun = image;
    uint32_t second;
    std::memcpy(&second, &overrun.bytes[overrun.body + 12], 4);
    second -= 4;  // the first record's last word now lies inside the second
    std::memcpy(&overrun.bytes[overrun.body + 12], &second, 4);
    StartCapture();
    EXPECT_FALSE(Load(shared));
    EXPECT_FALSE(Load(overrun));
    const std::string out = StopCapture();
    EXPECT_NE(out.find("two sequences share the record"), std::string::npos) << out;
    EXPECT_NE(out.find("a record runs into the next record"), std::string::npos) << out;
    EXPECT_EQ(SequenceManager_Count(), 0);
}

// Two kinds of emptiness, and both load: an offset of 0 still uses up a sequence slot, while a
// count of 0 makes no sequences at all.
TEST_F(SequenceLoad, AnEmptyChunkAndAnEmptyRecord) {
    DataFileDesc d = Manifest("sequence S 10\nsequence T 5\n");
    SeqnImage image = WriteImage(d);
    std::memset(&image.bytes[image.body + 12], 0, 4);  // the second record's offset: none
    ASSERT_TRUE(Load(image));
    // The second sequence keeps its index although it has no record, so the indices of the
    // sequences in a chunk do not depend on which offsets are 0.
    EXPECT_EQ(SequenceManager_LoadedCount(), 2);
    EXPECT_EQ(SequenceManager_GetSequence(1)->Name(), nullptr) << "an absent record keeps the defaults";
    EXPECT_EQ(SequenceManager_GetSequence(1)->playbackSpeed, 30);
    SequenceManager_FreeAll();

    // This clears the sequence count. The offset that still follows it is no longer read as an
    // entry.
    std::memset(&image.bytes[image.body + 4], 0, 4);
    ASSERT_TRUE(Load(image));
    EXPECT_EQ(SequenceManager_LoadedCount(), 0);
}

// A bounded mutation run: a fixed seed and a fixed number of mutants of a chunk of every kind. Each
// mutant loads or is refused, without reading outside the file (the sanitizer build checks).
TEST_F(SequenceLoad, MutatedChunksLoadOrAreRefused) {
    const SeqnImage original = WriteImage(Manifest(SEQ_EVERY_KIND));
    // The output of mt19937 for a given seed is fixed by the C++ standard, so a failing mutant
    // comes up again on every run.
    std::mt19937 rng(50);
    StartCapture();
    int loaded = 0;
    for (int i = 0; i < 1500; ++i) {
        SeqnImage mutant = original;
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            // Edits fall inside the chunk body alone, so the bytes before and after it stay as
            // written and each failure comes from the sequence data.
            const size_t at = mutant.body + rng() % mutant.length;
            // The four edits reach different mistakes: a flipped bit and a random byte change
            // values at large, 0xFF and 0x00 push counts and offsets to extremes, and adding one
            // gives the near misses.
            switch (rng() % 4) {
                case 0: mutant.bytes[at] ^= uint8_t(1u << (rng() % 8)); break;
                case 1: mutant.bytes[at] = uint8_t(rng()); break;
                case 2: mutant.bytes[at] = uint8_t(rng() % 2 ? 0xFF : 0x00); break;
                default: mutant.bytes[at] = uint8_t(mutant.bytes[at] + 1); break;
            }
        }
        if (Load(mutant)) {
            ++loaded;
            // An accepted mutant is also passed to Sequence_GetObjects, since a bad value may do
            // no harm until the sequence is used. The walk goes up to the capacity because slots
            // may be empty.
            for (int32_t s = 0; s < SequenceManager_Capacity(); ++s)
                if (CSequence* sequence = SequenceManager_GetSequence(s)) (void)Sequence_GetObjects(sequence);
        }
        // Freeing after refused mutants too keeps 1500 rounds from filling the tables or affecting
        // one another.
        SequenceManager_FreeAll();
    }
    StopCapture();
    // Without this a loader that refused everything would pass the run.
    EXPECT_GT(loaded, 0) << "some mutants only change values";
}

// This stage comes before any chunk is written: the manifest parser itself refuses the text, so no
// fixture and no tables are needed.
TEST(SequenceManifest, MalformedSequenceStatementsAreRefusedWithTheirLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Line numbers count from 1 and name the statement at fault, not the one that opened the
    // sequence. The audio row fails because its channel lacks the emitter and mode fields, and the
    // curve row because no curve called Missing was declared.
    const Case cases[] = {
        {"track 0 GroupTrack g\n", "line 1: track before any sequence"},
        {"sequence S\n", "line 1: sequence needs a name and a length"},
        {"sequence S 10 speed=fast\n", "line 1: unknown sequence field speed=fast"},
        {"sequence S 10\ntrack 0 FancyTrack f\n", "line 2: unknown track kind FancyTrack"},
        {"sequence S 10\ntrack 1 GroupTrack g\n", "line 2: track of level 1 has no parent track"},
        {"sequence S 10\ntrack 0 GroupTrack g\nkey 0 1 0:1\n", "line 3: a GroupTrack has no keyframes"},
        {"sequence S 10\ntrack 0 AudioTrack a\nkey 0 1 0:1\n", "line 3: bad AudioTrack channel 0:1"},
        {"sequence S 10\ntrack 0 RealTrack r\nkey 0 1 0:1:own=Missing\n", "line 3: bad RealTrack channel 0:1:own=Missing"},
        {"sequence S 10\nkey 0 1 0:1\n", "line 2: key before any track"},
    };
    for (const Case& c : cases) {
        // A new description for each row keeps the tracks of a half-parsed manifest out of the
        // next one, where they could serve as a parent.
        DataFileDesc d;
        std::string error;
        EXPECT_FALSE(DataFile_ParseManifest(c.text, &d, &error)) << c.text;
        // The whole message is compared here, unlike the chunk tests, which look for a part of it.
        EXPECT_EQ(error, c.error) << c.text;
    }
}

}  // namespace
