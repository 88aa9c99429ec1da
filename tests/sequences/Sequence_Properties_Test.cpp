// The script view of tracks, keyframes and keys: what setters accept, convert and refuse, and the
// reports of refused writes.
#include "tests/runtime/ErrorCapture.h"
#include "tests/sequences/Sequence_TestSupport.h"
#include "tests/runtime/RValue_TestSupport.h"

namespace {

// Writes script properties by name and reads them back, or checks the field behind them, to pin
// down conversions, limits and refusals. A refusal shows in one of two ways: ReportedBy returns
// the text of a runtime error, while StartCapture and StopCapture take up a console line. Several
// tests then read the property again to see that the old value stands.
class SequenceProperties : public SequenceFixture {
protected:
    static RValue Text(const char* text) { return MakeString(text); }
};

TEST_F(SequenceProperties, TrackNamesTagsAndInterpolation) {
    CSequenceBaseTrack* track = SequenceTrack_New(SEQ_TRACK_REAL);
    // The number is turned into text. "5" is no known track name, so the subtype reads 0; writing
    // a known name sets the subtype with it.
    Write(track, "name", RValue_MakeReal(5));
    EXPECT_EQ(ReadText(track, "name"), "5");
    EXPECT_EQ(ReadReal(track, "subType"), 0);
    RValue position = Text("Position");
    Write(track, "name", position);
    RValue_Free(&position);
    EXPECT_EQ(ReadReal(track, "subType"), 14) << "names compare without regard to case";

    // The disabled state is kept as a tag on the track, so the second write must notice the first
    // tag instead of adding another.
    Write(track, "enabled", RValue_MakeReal(0));
    Write(track, "enabled", RValue_MakeReal(0));
    EXPECT_EQ(track->tags->Count(), 1) << "disabling twice adds one tag";
    Write(track, "enabled", RValue_MakeReal(1));
    EXPECT_EQ(ReadReal(track, "enabled"), 1);
    // Hiding is separate from disabling: the track still reads as enabled afterwards.
    Write(track, "visible", RValue_MakeReal(0));
    EXPECT_EQ(ReadReal(track, "visible"), 0);
    EXPECT_EQ(ReadReal(track, "enabled"), 1);

    StartCapture();
    // 2 is not an accepted value and leaves the interpolation at 0, while 1 is taken further down.
    Write(track, "interpolation", RValue_MakeReal(2));
    const std::string out = StopCapture();
    EXPECT_EQ(ReadReal(track, "interpolation"), 0);
    EXPECT_TRUE(CollectedReports().empty()) << "a console line, no runtime error";
    (void)out;
    Write(track, "interpolation", RValue_MakeReal(1));
    EXPECT_EQ(ReadReal(track, "interpolation"), 1);
}

TEST_F(SequenceProperties, KeyframeListsKeepTheOrderGivenAndRefuseElementWrites) {
    CSequenceBaseTrack* track = SequenceTrack_New(SEQ_TRACK_GRAPHIC);
    auto* k1 = new CKeyframe(SEQ_TRACK_GRAPHIC);
    auto* k2 = new CKeyframe(SEQ_TRACK_GRAPHIC);
    k1->frame = 1, k2->frame = 9;
    // k2 is at frame 9 and k1 at frame 1. Writing a list stores them as given, where AddKeyframe
    // would put them in frame order.
    RValue list = ObjectArray({k2, k1});
    Write(track, "keyframes", list);
    RValue_Free(&list);
    ASSERT_EQ(track->store->keyframes.size(), 2u);
    EXPECT_EQ(track->store->keyframes[0], k2) << "no sorting";
    RValue first = Read(track, "keyframes", 0);
    EXPECT_EQ(first.pObj, k2);
    EXPECT_EQ(ReportedBy([&] { Write(track, "keyframes", RValue_MakeObject(k1), 0); }), "Can't currently set an individual element of the keyframes property");
    // The bad entry comes second, after a valid keyframe, so the whole list has to pass before the
    // store is touched.
    RValue bad = ObjectArray({k1, track});
    EXPECT_EQ(ReportedBy([&] { Write(track, "keyframes", bad); }), "Invalid value found in keyframe array passed to keyframes property");
    RValue_Free(&bad);
    EXPECT_EQ(track->store->keyframes[0], k2) << "a refused list changes nothing";
    // A group track has no keyframe store to write to.
    EXPECT_EQ(ReportedBy([&] { Write(SequenceTrack_New(SEQ_TRACK_GROUP), "keyframes", ObjectArray({})); }), "Track data is corrupted");

    // Channels 3, 1, 2 read in channel order.
    auto* keyframe = new CKeyframe(SEQ_TRACK_GRAPHIC);
    std::vector<ZKObjectBase*> keys;
    for (int32_t channel : {3, 1, 2}) {
        CTrackKeyBase* key = TrackKey_New(SEQ_TRACK_GRAPHIC);
        key->channel = channel;
        keys.push_back(key);
    }
    RValue channels = ObjectArray(keys);
    Write(keyframe, "channels", channels);
    RValue_Free(&channels);
    std::vector<ZKObjectBase*> read = ReadList(keyframe, "channels");
    ASSERT_EQ(read.size(), 3u);
    // keys[1] has channel 1 and keys[0] has channel 3, so the first and last entries show the
    // order. An index counts places in that order and is not a channel number: index 0 gives
    // channel 1.
    EXPECT_EQ(read[0], keys[1]);
    EXPECT_EQ(read[2], keys[0]);
    RValue firstChannel = Read(keyframe, "channels", 0);
    EXPECT_EQ(firstChannel.pObj, keys[1]);
}

TEST_F(SequenceProperties, KeyFieldsConvertAndCurvesAreDropped) {
    auto* colour = static_cast<CColorTrackKey*>(TrackKey_New(SEQ_TRACK_COLOUR));
    colour->curveIndex = 4;
    RValue argb = RValue_MakeUndefined();
    // The parts are alpha, red, green and blue from 0 to 1. The stored value has alpha in the top
    // byte and red in the lowest, so 1, 1, 0, 0 becomes 0xFF0000FF.
    const double parts[4] = {1, 1, 0, 0};
    RValue_CreateRealArray(&argb, 4, parts);
    Write(colour, "colour", argb);
    RValue_Free(&argb);
    EXPECT_EQ(colour->colour, 0xFF0000FFu);
    EXPECT_EQ(ReadReal(colour, "curve"), -1) << "a colour write drops the curve";
    EXPECT_EQ(ReportedBy([&] { (void)Read(colour, "colour", 4); }), "trying to access index 4 from an array with 4 elements");

    auto* real = static_cast<CRealTrackKey*>(TrackKey_New(SEQ_TRACK_REAL));
    // The index has to name an existing curve. There is no curve 3 yet; the four made next take
    // the ids 0 to 3.
    EXPECT_EQ(ReportedBy([&] { Write(real, "curve", RValue_MakeReal(3)); }), "Invalid curve passed to curve property of keyframe channel");
    for (int i = 0; i < 4; ++i) AnimCurveManager_Create();
    Write(real, "curve", RValue_MakeReal(3));
    EXPECT_EQ(real->curveIndex, 3);
    // Reading gives the curve object, although a number was written and the key stores an index.
    RValue curve = Read(real, "curve");
    EXPECT_EQ(curve.pObj, AnimCurveManager_Get(3));

    auto* text = static_cast<CTextTrackKey*>(TrackKey_New(SEQ_TRACK_TEXT));
    // Both alignments share one number, horizontal in the low byte and vertical above it. Vertical
    // 1 turns 0x302 into 0x102 and keeps the low byte; horizontal 511 then fills the low byte, and
    // 0x100 with 0xFF gives 0x1FF.
    text->alignment = 0x302;
    Write(text, "alignmentV", RValue_MakeReal(1));
    EXPECT_EQ(text->alignment, 0x102);
    Write(text, "alignmentH", RValue_MakeReal(511));
    EXPECT_EQ(text->alignment, 0x1FF);

    auto* message = static_cast<CMessageEventKey*>(TrackKey_New(SEQ_TRACK_MESSAGE));
    message->events = {"a", "b"};
    EXPECT_EQ(ReportedBy([&] { (void)Read(message, "events", 2); }), "Trying to access entry 2 in an array with 2 elements");

    CSequenceBaseTrack* clip = SequenceTrack_New(SEQ_TRACK_CLIPMASK);
    CSequenceBaseTrack* subject = SequenceTrack_New(SEQ_TRACK_CLIPMASK_SUBJECT);
    Write(clip, "subject", RValue_MakeObject(subject));
    RValue readSubject = Read(clip, "subject");
    EXPECT_EQ(readSubject.pObj, subject);
    // A mask that was not set reads as -1, and a track of the subject type is refused as a mask.
    EXPECT_EQ(ReadReal(clip, "mask"), -1);
    EXPECT_EQ(ReportedBy([&] { Write(clip, "mask", RValue_MakeObject(subject)); }), "Attempting to set mask track to an invalid value");

    auto* sequenceKey = static_cast<CSequenceTrackKey*>(TrackKey_New(SEQ_TRACK_SEQUENCE));
    EXPECT_EQ(ReportedBy([&] { Write(sequenceKey, "sequence", RValue_MakeReal(0)); }), "Invalid sequence passed to sequence property of keyframe channel");
    CSequence* sequence = SequenceManager_CreateSequence();
    // The property takes the sequence object, but the key stores its id.
    Write(sequenceKey, "sequence", RValue_MakeObject(sequence));
    EXPECT_EQ(sequenceKey->sequenceId, sequence->id);
}

TEST_F(SequenceProperties, SequenceFieldsAreWrittenWithTheirLimits) {
    CSequence* sequence = SequenceManager_CreateSequence();
    struct Case {
        const char* property;
        double written, read;
    };
    // Length and volume stop at 0 from below, while playback speed and the vertical origin may be
    // negative. Loop mode 2 stays set for the refusals that follow.
    const Case cases[] = {{"length", -5, 0},   {"length", 12.5, 12.5},    {"volume", -5, 0},    {"volume", 0.5, 0.5},
                          {"playbackSpeed", -5, -5}, {"xorigin", 3, 3}, {"yorigin", -4, -4}, {"loopmode", 2, 2},
                          {"playbackSpeedType", 1, 1}};
    for (const Case& c : cases) {
        Write(sequence, c.property, RValue_MakeReal(c.written));
        EXPECT_EQ(ReadReal(sequence, c.property), c.read) << c.property << " = " << c.written;
    }
    // 3 and -1 lie just outside the modes 0 to 2. A refused mode prints a console line and leaves
    // 2 in place.
    for (double bad : {3.0, -1.0}) {
        StartCapture();
        Write(sequence, "loopmode", RValue_MakeReal(bad));
        EXPECT_NE(StopCapture().find("Trying to set loopmode property of sequence to out-of-bounds value"), std::string::npos);
        EXPECT_EQ(ReadReal(sequence, "loopmode"), 2) << bad;
    }
    RValue name = RValue_MakeUndefined();
    RValue_InitString(&name, "sq_named");
    Write(sequence, "name", name);
    RValue_Free(&name);
    EXPECT_EQ(ReadText(sequence, "name"), "sq_named");
    // The last argument is an array index, which a single-valued property refuses even when it is
    // 0.
    EXPECT_EQ(ReportedBy([&] { Write(sequence, "volume", RValue_MakeReal(1), 0); }),
              "trying to index a property which is not an array");
}

TEST_F(SequenceProperties, AssignedSequenceTracksReadBackReversedAndBadListsChangeNothing) {
    CSequence* sequence = SequenceManager_CreateSequence();
    CSequenceBaseTrack* a = SequenceTrack_New(SEQ_TRACK_GRAPHIC);
    CSequenceBaseTrack* b = SequenceTrack_New(SEQ_TRACK_AUDIO);
    CSequenceBaseTrack* c = SequenceTrack_New(SEQ_TRACK_GROUP);
    // Because the list reads back reversed, writing back a list that was just read turns the order
    // round.
    Write(sequence, "tracks", ObjectArray({a, b, c}));
    EXPECT_EQ(ReadList(sequence, "tracks"), (std::vector<ZKObjectBase*>{c, b, a}));
    // The entry number in the report counts from 0. The valid track in front of the bad entry is
    // not stored either.
    EXPECT_EQ(ReportedBy([&] { Write(sequence, "tracks", ObjectArray({a, sequence})); }),
              "Entry 1 in array passed to tracks property is not a track");
    EXPECT_EQ(ReportedBy([&] { Write(sequence, "tracks", ObjectArray({a}), 0); }),
              "Can't currently set an individual element of the tracks property");
    EXPECT_EQ(ReadList(sequence, "tracks"), (std::vector<ZKObjectBase*>{c, b, a}));

    auto* k1 = new CKeyframe(SEQ_TRACK_MESSAGE);
    k1->frame = 5;
    auto* k0 = new CKeyframe(SEQ_TRACK_MESSAGE);
    // Unlike the tracks, keyframe lists read back in the order written, even with frame 5 given
    // first.
    Write(sequence, "messageEventKeyframes", ObjectArray({k1, k0}));
    EXPECT_EQ(ReadList(sequence, "messageEventKeyframes"), (std::vector<ZKObjectBase*>{k1, k0})) << "no sorting";
    EXPECT_EQ(ReportedBy([&] { Write(sequence, "momentKeyframes", ObjectArray({a})); }),
              "Invalid value found in keyframe array passed to keyframes property");
    EXPECT_TRUE(ReadList(sequence, "momentKeyframes").empty());
}

}  // namespace
