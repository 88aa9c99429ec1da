// Parameter sub-tracks and the track walk, on sequences built in memory: the sample rows keys give,
// reading and integrating them, the parameters a track's sub-tracks write into its node, and the
// node tree the walk keeps (matrices combined with the parent's, audio keys started at the offset
// that matches the head).
#include <cmath>
#include <functional>
#include <tuple>
#include <vector>

#include "runner/sequences/AnimCurve.h"
#include "runner/sequences/Sequence_Eval.h"
#include "runner/sequences/Sequence_Instance.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/sequences/Sequence_TestSupport.h"

namespace {

// One call to an audio hook. The sound is an asset index for "play" but a playing handle for the
// later calls, and value is the start offset, which only "play" fills in. Fields that do not apply
// hold -1 or 0.
struct EvalSoundCall {
    std::string what;
    int32_t sound, emitter;
    float value;
};
std::vector<EvalSoundCall> g_evalSoundCalls;
// The handle the play hook gives out next. Starting at 100 keeps handles apart from the asset
// indices 1 and 3 that the keys use.
int32_t g_evalNextSound = 100;
// The last values an emitter was steered with. Gain and pitch start at -1, so an emitter that was
// not steered does not look like a silent one.
struct EvalEmitterState {
    float gain = -1, pitch = -1, x = 0, y = 0;
};
EvalEmitterState g_evalEmitter;

// Audio hooks that play nothing and write each call down in order, so a test can compare what the
// evaluator asked for. Steering only overwrites g_evalEmitter and making an emitter records
// nothing, so the counts of calls cover sounds and freed emitters.
SequenceAudioHooks EvalRecordingAudio() {
    SequenceAudioHooks h;
    h.play = [](int32_t sound, int32_t emitter, bool, float offset) {
        g_evalSoundCalls.push_back({"play", sound, emitter, offset});
        return g_evalNextSound++;
    };
    h.stop = [](int32_t sound) { g_evalSoundCalls.push_back({"stop", sound, -1, 0}); };
    h.pause = [](int32_t sound) { g_evalSoundCalls.push_back({"pause", sound, -1, 0}); };
    h.resume = [](int32_t sound) { g_evalSoundCalls.push_back({"resume", sound, -1, 0}); };
    // A sound counts as paused when the last recorded call was a pause. That is enough for tests
    // with a single sound; the check for an empty list guards back().
    h.isPaused = [](int32_t) { return !g_evalSoundCalls.empty() && g_evalSoundCalls.back().what == "pause"; };
    // Each emitter gets the number 7, which the tests then look for in the nodes and in the
    // recorded calls.
    h.createEmitter = [] { return 7; };
    h.freeEmitter = [](int32_t emitter) { g_evalSoundCalls.push_back({"free", -1, emitter, 0}); };
    h.steerEmitter = [](int32_t, float gain, float pitch, float x, float y) { g_evalEmitter = {gain, pitch, x, y}; };
    return h;
}

// Builds tracks, curves and playing instances in memory and evaluates them with recording audio
// hooks. Tests of rows call At, tests of the node tree call Walk with a head they choose, and
// tests that need the head to advance call SequenceInstance_Update.
class SequenceEval : public SequenceFixture {
protected:
    void SetUp() override {
        SequenceFixture::SetUp();
        SequenceAudio_Hooks() = EvalRecordingAudio();
        g_evalSoundCalls.clear();
        g_evalEmitter = {};
        // The evaluation path is shared state outside the sequences, so it is emptied before each
        // test; entries left on it would count towards the nesting depth.
        SequenceEvalPath_Clear();
    }
    void TearDown() override {
        // The normal hooks come back before the base fixture tears down, so what that releases is
        // no longer recorded.
        SequenceAudio_ResetHooks();
        SequenceFixture::TearDown();
    }
    // A keyframe with one key per channel, made by `make`.
    template <typename Make>
    static void AddKeyframe(CSequenceBaseTrack* track, float frame, float length, bool stretch,
                            std::vector<int32_t> channels, Make make) {
        auto* map = new KeyframeChannelMap(4);
        for (int32_t c : channels) {
            // The key's class follows the track's type, so the cast inside `make` must name the
            // key class of that same type.
            CTrackKeyBase* key = TrackKey_New(track->type);
            key->channel = c;
            // The channel is set before `make` runs, so `make` can fill in the value by channel.
            make(key, c);
            map->Insert(c, key);
        }
        // A fatal check in a helper ends only the helper; the calling test goes on without the
        // keyframe.
        ASSERT_TRUE(track->store->AddKeyframe(frame, length, stretch, false, map));
    }
    // The sub-type picks the parameter the track writes into its parent's node, such as 14 for the
    // position. Interpolation 1 runs linearly between samples and 0 holds the earlier one.
    static CSequenceBaseTrack* RealTrack(int32_t subType, int32_t interpolation = 1) {
        CSequenceBaseTrack* t = SequenceTrack_New(SEQ_TRACK_REAL);
        t->subType = subType;
        t->interpolation = interpolation;
        return t;
    }
    // Value i goes to channel i, so {40, 50} on a position track means x = 40 and y = 50.
    static void AddReal(CSequenceBaseTrack* track, float frame, float length, std::vector<float> values,
                        bool stretch = false) {
        std::vector<int32_t> channels;
        for (size_t i = 0; i < values.size(); ++i) channels.push_back(int32_t(i));
        AddKeyframe(track, frame, length, stretch, channels,
                    [&](CTrackKeyBase* k, int32_t c) { static_cast<CRealTrackKey*>(k)->value = values[size_t(c)]; });
    }
    static std::vector<std::pair<float, float>> Row(CSequenceBaseTrack* track, int32_t r) {
        std::vector<std::pair<float, float>> out;
        // Rows are built when the track is evaluated, so a test calls At first; a row that does
        // not exist gives an empty list.
        if (size_t(r) < track->rows.size())
            for (const CurveSample& s : track->rows[size_t(r)].samples) out.push_back({s.x, s.y});
        return out;
    }
    // Besides reading, this makes the track build its rows. The -999 stands out in a failure when
    // nothing was written. L is the length of the sequence, which matters to stretched keys.
    static float At(CSequenceBaseTrack* track, int32_t r, float t, float L = 100) {
        float v = -999;
        EXPECT_TRUE(SequenceTrack_EvaluateRow(track, r, t, L, &v)) << "row " << r << " at " << t;
        return v;
    }
    // A linear curve in the table: one channel per list of (x, value) points.
    static CAnimCurve* Curve(std::vector<std::vector<std::pair<float, float>>> channels) {
        CAnimCurve* curve = AnimCurveManager_Create();
        std::vector<CAnimCurveChannel*> list;
        for (const auto& points : channels) {
            auto* channel = new CAnimCurveChannel();
            std::vector<CCurvePoint*> made;
            for (auto [x, v] : points) {
                auto* p = new CCurvePoint();
                // The x of a point runs from 0 to 1 over the key that uses the curve, whatever the
                // key's length in frames.
                p->posx = x, p->value = v;
                made.push_back(p);
            }
            channel->SetPoints(made);
            list.push_back(channel);
        }
        curve->SetChannels(list);
        return curve;
    }
    // A playing instance of a new sequence holding the tracks (in this order).
    static CSequenceInstance* Playing(CSequence** out, std::vector<CSequenceBaseTrack*> tracks, float length = 60) {
        CSequence* s = SequenceManager_CreateSequence();
        s->length = length;
        // PushTrack puts a track at the front of the list, so pushing from last to first leaves
        // them in the order given.
        for (auto it = tracks.rbegin(); it != tracks.rend(); ++it) s->PushTrack(*it);
        CSequenceInstance* instance = SequenceManager_CreateInstance();
        instance->sequenceId = s->id;
        *out = s;
        return instance;
    }
    // One walk of the instance's sequence at the head, as the update does it.
    static void Walk(CSequenceInstance* instance, float head, float previous, float direction = 1) {
        CSequence* s = SequenceManager_GetSequence(instance->sequenceId);
        instance->headPosition = head;
        instance->previousHeadPosition = previous;
        // Keeps the sequence on the evaluation path until the walk returns, then takes it off
        // again.
        SequenceEvalPathScope scope(s);
        SequenceElementPlacement placement;
        Matrix root = Sequence_BuildRootMatrix(s, placement);
        SequenceEvalContext context{instance, &placement, 60};
        // The nodes hang on instance->activeTracks and are kept from one walk to the next. The
        // head is only what the caller passes, so a test can jump it anywhere without running the
        // update.
        Sequence_EvalTracks(s, context, &instance->activeTracks, nullptr, &root, nullptr, s->firstTrack, head, previous,
                            direction, false);
    }
    static std::vector<TrackEvalNode*> Siblings(TrackEvalNode* first) {
        std::vector<TrackEvalNode*> out;
        for (TrackEvalNode* n = first; n != nullptr; n = n->next) out.push_back(n);
        return out;
    }
};

using Samples = std::vector<std::pair<float, float>>;

TEST_F(SequenceEval, PlainKeysGiveRowsOfSamplesOverTheirSpan) {
    CSequenceBaseTrack* real = RealTrack(14);
    AddReal(real, 10, 5, {3});
    // One key gives a constant row, and a time outside its frames reads the nearest end, so 0 and
    // 100 give 3 as well.
    for (float t : {12.0f, 0.0f, 100.0f}) EXPECT_EQ(At(real, 0, t), 3) << t;
    // The key at 10 with length 5 leaves a sample at each end of its span, 10 and 10 + 5.
    EXPECT_EQ(Row(real, 0), (Samples{{10, 3}, {15, 3}}));

    CSequenceBaseTrack* colour = SequenceTrack_New(SEQ_TRACK_COLOUR);
    AddKeyframe(colour, 10, 5, false, {0},
                [](CTrackKeyBase* k, int32_t) { static_cast<CColorTrackKey*>(k)->colour = 0x800000FFu; });
    // Evaluating one row is enough to have the others to look at. The packed colour has alpha in
    // its top byte and red in its lowest, and the rows run alpha, red, green, blue.
    At(colour, 3, 12);
    EXPECT_EQ(Row(colour, 1), (Samples{{10, 1.0f}, {14, 1.0f}})) << "red, one frame shorter on a colour track";
    EXPECT_NEAR(Row(colour, 0)[0].second, 128 / 255.0, 1e-6) << "row 0 is alpha";
    EXPECT_EQ(Row(colour, 2)[0].second, 0) << "green";

    CSequenceBaseTrack* single = RealTrack(14);
    AddReal(single, 4, 1, {2});
    At(single, 0, 4);
    EXPECT_EQ(Row(single, 0), (Samples{{4, 2}})) << "a key of length 1 adds one sample";

    CSequenceBaseTrack* stretched = RealTrack(14);
    AddReal(stretched, 0, 1, {1}, true);
    AddReal(stretched, 10, 1, {5}, true);
    At(stretched, 0, 0, 30);
    // The keys' own length of 1 is ignored when they stretch. The two samples at frame 10 make a
    // jump from 1 to 5 with no slope between, and the last key runs to 30 + 1.
    EXPECT_EQ(Row(stretched, 0), (Samples{{0, 1}, {10, 1}, {10, 5}, {31, 5}})) << "to the next key, then to the end + 1";
}

TEST_F(SequenceEval, ReadingInterpolatesOrHoldsByTheTracksInterpolation) {
    struct Case {
        int32_t interpolation;
        float t, expected;
    };
    // Halfway between the keys the linear track gives 15 and the holding one still 10; at frame 20
    // the holding track takes the new value. Before the first key and after the last, the nearest
    // value is used.
    for (const Case& c : {Case{1, 15, 15}, Case{1, 12.5f, 12.5f}, Case{0, 15, 10}, Case{0, 20, 20}, Case{1, -5, 10},
                          Case{1, 50, 20}}) {
        CSequenceBaseTrack* track = RealTrack(14, c.interpolation);
        AddReal(track, 10, 1, {10});
        AddReal(track, 20, 1, {20});
        EXPECT_FLOAT_EQ(At(track, 0, c.t), c.expected) << c.interpolation << " at " << c.t;
    }
    CSequenceBaseTrack* empty = RealTrack(14);
    // The value set here must survive the call: on false the output is not written, so a caller
    // keeps its default.
    float untouched = 42;
    EXPECT_FALSE(SequenceTrack_EvaluateRow(empty, 0, 3, 60, &untouched));
    EXPECT_EQ(untouched, 42) << "a row without samples yields nothing";
}

TEST_F(SequenceEval, CurveKeysLayTheCurveOverTheKeysFrames) {
    CAnimCurve* curve = Curve({{{0, 0}, {1, 10}}, {{0, 100}, {1, 200}}});
    CSequenceBaseTrack* real = RealTrack(14);
    // The key covers frames 20 to 30, so frame 25 is x = 0.5 on the curve and reads halfway from 0
    // to 10, which is 5.
    AddKeyframe(real, 20, 10, false, {0}, [&](CTrackKeyBase* k, int32_t) {
        static_cast<CRealTrackKey*>(k)->curveIndex = curve->id;
    });
    EXPECT_FLOAT_EQ(At(real, 0, 25), 5);
    EXPECT_EQ(Row(real, 0).front(), (std::pair<float, float>{20, 0}));
    EXPECT_EQ(Row(real, 0).back(), (std::pair<float, float>{30, 10}));
    // There is no key for channel 1, but the one key there is has a curve with a second channel,
    // so row 1 reads that: halfway from 100 to 200 is 150.
    EXPECT_FLOAT_EQ(At(real, 1, 25), 150) << "row 1 falls back to the only key and reads its curve's channel 1";

    CSequenceBaseTrack* plain = RealTrack(14);
    AddReal(plain, 0, 5, {7});
    float v = -1;
    EXPECT_FALSE(SequenceTrack_EvaluateRow(plain, 1, 2, 60, &v)) << "a plain key under channel 0 gives row 1 nothing";

    CSequenceBaseTrack* colour = SequenceTrack_New(SEQ_TRACK_COLOUR);
    AddKeyframe(colour, 20, 10, false, {0}, [&](CTrackKeyBase* k, int32_t) {
        static_cast<CColorTrackKey*>(k)->curveIndex = curve->id;
    });
    // At the key's end the curve gives 10, which is divided by 255 to match the 0..1 range of
    // plain colour keys.
    EXPECT_NEAR(At(colour, 0, 30), 10 / 255.0, 1e-6) << "colour curves are authored in 0..255";

    CSequenceBaseTrack* missing = RealTrack(14);
    // No curve has the index 99, so the row gets no samples: the evaluation gives false and prints
    // a message.
    AddKeyframe(missing, 0, 5, false, {0}, [](CTrackKeyBase* k, int32_t) { static_cast<CRealTrackKey*>(k)->curveIndex = 99; });
    StartCapture();
    EXPECT_FALSE(SequenceTrack_EvaluateRow(missing, 0, 1, 60, &v));
    EXPECT_NE(StopCapture().find("Could not find anim curve."), std::string::npos);
}

TEST_F(SequenceEval, RowsFollowAKeyValueAScriptChangedAfterTheyWereBuilt) {
    CSequenceBaseTrack* real = RealTrack(14);
    AddReal(real, 0, 10, {1});
    // This first read builds the rows; without it the second read would have nothing outdated to
    // replace.
    EXPECT_EQ(At(real, 0, 5), 1);
    // Writes through the script property, as a game's script would, and not to the field.
    Write(real->store->keyframes[0]->FirstChannelKey(), "value", RValue_MakeReal(4));
    EXPECT_EQ(At(real, 0, 5), 4);
}

TEST_F(SequenceEval, IntegratingARowGivesTheFramesAdvanced) {
    struct Case {
        int32_t interpolation;
        float a, b, expected;
    };
    // Samples (0, 1) (10, 3): linear from 1 to 3 between them, flat outside.
    for (const Case& c : {Case{1, 0, 10, 20}, Case{1, 0, 5, 7.5f}, Case{0, 0, 10, 10}, Case{1, 10, 20, 30},
                          Case{1, 15, 30, 45}, Case{1, 5, 5, 0}, Case{1, -5, 0, 5}}) {
        CSequenceBaseTrack* speed = RealTrack(17, c.interpolation);
        AddReal(speed, 0, 1, {1});
        AddReal(speed, 10, 1, {3});
        // Gets the rows built before they are integrated.
        At(speed, 0, 0);
        float got = -1;
        ASSERT_TRUE(SequenceTrack_IntegrateRow(speed, 0, c.a, c.b, &got));
        EXPECT_FLOAT_EQ(got, c.expected) << c.interpolation << " over " << c.a << ".." << c.b;
    }
}

TEST_F(SequenceEval, SubTracksWriteTheirParametersAndHeldOnesStay) {
    CSequenceBaseTrack* group = SequenceTrack_New(SEQ_TRACK_GROUP);
    CSequenceBaseTrack* first = RealTrack(14);
    AddReal(first, 0, 100, {1, 2});
    CSequenceBaseTrack* second = RealTrack(14);
    AddReal(second, 0, 100, {5, 6});
    // The keys stretch, so this track is worth 2 up to frame 10 and 9 from there on. Reading it at
    // frame 12 therefore shows whether the hold kept the old value.
    CSequenceBaseTrack* held = RealTrack(6);
    held->hold = true;
    AddReal(held, 0, 1, {2}, true);
    AddReal(held, 10, 1, {9}, true);
    // Sub-type 0 writes no parameter, so this track must leave no bit in evaluatedSet.
    CSequenceBaseTrack* nothing = RealTrack(0);
    AddReal(nothing, 0, 100, {3});
    CSequenceBaseTrack* blend = SequenceTrack_New(SEQ_TRACK_COLOUR);
    blend->subType = 10;
    AddKeyframe(blend, 0, 100, false, {0}, [](CTrackKeyBase* k, int32_t) {
        static_cast<CColorTrackKey*>(k)->colour = 0x80FF0000u;  // blue, half alpha
    });
    group->SetSubTracks({first, second, held, nothing, blend});

    auto* node = new TrackEvalNode();
    // The last argument is the carry mask: a held parameter that the node already has is left
    // alone as long as its bit is set there. With all bits set, nothing held is written twice.
    SequenceTrack_EvaluateParameters(group, 1, 60, node, 0xFFFFFFFFu);
    EXPECT_EQ(node->posx, 5) << "the later position track wins";
    EXPECT_EQ(node->posy, 6);
    EXPECT_EQ(node->pitch, 2);
    // evaluatedSet names what this call wrote. The values themselves stay in the node, which is
    // why the same node is passed to all three calls.
    EXPECT_EQ(node->evaluatedSet, SEQ_PARAM_POSITION | SEQ_PARAM_PITCH | SEQ_PARAM_COLOUR_MULTIPLY);
    EXPECT_FLOAT_EQ(node->colourMultiply[2], 1);
    EXPECT_FLOAT_EQ(node->colourMultiply[0], 0);
    EXPECT_NEAR(node->colourMultiply[3], 128 / 255.0, 1.01 / 255);

    SequenceTrack_EvaluateParameters(group, 12, 60, node, 0xFFFFFFFFu);
    EXPECT_EQ(node->pitch, 2) << "a held parameter is written once";
    // At frame 12 the track is worth 9, but the pitch was written by the call before, so it stays
    // 2 and its bit is absent from this call's set.
    EXPECT_EQ(node->evaluatedSet & SEQ_PARAM_PITCH, 0u);
    SequenceTrack_EvaluateParameters(group, 12, 60, node, ~SEQ_PARAM_PITCH);
    EXPECT_EQ(node->pitch, 9) << "a carry mask without its bit lets it be written again";
}

TEST_F(SequenceEval, TheWalkKeepsOneNodePerEvaluatedTrackAndADisabledTrackLeavesItsNode) {
    CSequenceBaseTrack* graphic = SequenceTrack_New(SEQ_TRACK_GRAPHIC);
    CSequenceBaseTrack* real = RealTrack(14);
    CSequenceBaseTrack* instanceTrack = SequenceTrack_New(SEQ_TRACK_INSTANCE);
    CSequenceBaseTrack* position = RealTrack(14);
    AddReal(position, 0, 60, {40, 50});
    instanceTrack->SetSubTracks({position});
    CSequence* s;
    CSequenceInstance* instance = Playing(&s, {graphic, real, instanceTrack});
    Walk(instance, 1, 0);
    std::vector<TrackEvalNode*> nodes = Siblings(instance->activeTracks);
    // Three tracks but two nodes: a parameter track writes into the node of the track above it and
    // gets none of its own, and at the top level it is passed over.
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0]->track, graphic);
    EXPECT_EQ(nodes[1]->track, instanceTrack);
    EXPECT_FLOAT_EQ(nodes[1]->posx, 40);
    // Elements 12 and 13 of a node's matrix hold its translation in x and y.
    EXPECT_FLOAT_EQ(nodes[1]->matrix[12], 40);
    EXPECT_FLOAT_EQ(nodes[1]->matrix[13], 50);
    EXPECT_EQ(nodes[0]->spriteIndex, -1) << "a graphic track without keys shows no sprite";

    instanceTrack->AddTag(new TrackTag(TrackTag::DISABLE));
    // The position key still gives 40 here, so what matters is that the second node is still in
    // the list and was not removed with its track disabled.
    Walk(instance, 2, 1);
    nodes = Siblings(instance->activeTracks);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0]->track, graphic);
    EXPECT_FLOAT_EQ(nodes[1]->posx, 40) << "the node of a track no longer walked keeps its values";
}

TEST_F(SequenceEval, AChildLandsAtItsParentsPositionPlusItsOwnUnlessTheParentKeepsItsOrigin) {
    // With traits 0 the parent's origin does not shift the child, which lands at (105, 207). With
    // traits 1 the origin of 16 is taken off both axes, which gives (89, 191).
    for (int32_t traits : {0, 1}) {
        CSequenceBaseTrack* parent = SequenceTrack_New(SEQ_TRACK_GROUP);
        parent->traits = traits;
        CSequenceBaseTrack* parentPosition = RealTrack(14);
        AddReal(parentPosition, 0, 60, {100, 200});
        CSequenceBaseTrack* origin = RealTrack(16);
        AddReal(origin, 0, 60, {16, 16});
        CSequenceBaseTrack* child = SequenceTrack_New(SEQ_TRACK_GROUP);
        CSequenceBaseTrack* childPosition = RealTrack(14);
        AddReal(childPosition, 0, 60, {5, 7});
        child->SetSubTracks({childPosition});
        parent->SetSubTracks({parentPosition, origin, child});
        CSequence* s;
        CSequenceInstance* instance = Playing(&s, {parent});
        Walk(instance, 1, 0);
        // The position and origin sub-tracks have no nodes, so the first child node is that of the
        // child track.
        TrackEvalNode* childNode = instance->activeTracks->children;
        ASSERT_NE(childNode, nullptr);
        EXPECT_EQ(childNode->parent, instance->activeTracks);
        Matrix world;
        // A node's matrix is relative to its parent, so the place in the world is the child's
        // matrix times the parent's, in that order.
        Matrix_Multiply(&world, childNode->matrix, instance->activeTracks->matrix);
        const float shift = traits == 0 ? 0 : -16;
        EXPECT_FLOAT_EQ(world[12], 105 + shift) << "traits " << traits;
        EXPECT_FLOAT_EQ(world[13], 207 + shift) << "traits " << traits;
    }
}

TEST_F(SequenceEval, GainMultipliesDownTheTreeIntoTheEmitter) {
    CSequenceBaseTrack* group = SequenceTrack_New(SEQ_TRACK_GROUP);
    CSequenceBaseTrack* groupGain = RealTrack(5);
    AddReal(groupGain, 0, 60, {0.5f});
    CSequenceBaseTrack* audio = SequenceTrack_New(SEQ_TRACK_AUDIO);
    CSequenceBaseTrack* audioGain = RealTrack(5);
    AddReal(audioGain, 0, 60, {0.5f});
    AddKeyframe(audio, 0, 60, false, {0}, [](CTrackKeyBase* k, int32_t) { static_cast<CAudioTrackKey*>(k)->soundIndex = 3; });
    audio->SetSubTracks({audioGain});
    group->SetSubTracks({groupGain, audio});
    CSequence* s;
    CSequenceInstance* instance = Playing(&s, {group});
    s->volume = 0.8f;
    instance->volume = 0.5f;
    // The first update also sets up the audio, so this test does not have to call
    // SequenceInstance_SetupAudio.
    SequenceInstance_Update(instance, 60);
    ASSERT_EQ(g_evalSoundCalls.size(), 1u);
    EXPECT_EQ(g_evalSoundCalls[0].sound, 3);
    EXPECT_EQ(g_evalSoundCalls[0].emitter, 7);
    // The group's 0.5 times the track's 0.5 gives 0.25; with the instance's volume 0.5 and the
    // sequence's 0.8 the emitter gets 0.1.
    EXPECT_FLOAT_EQ(g_evalEmitter.gain, 0.25f * 0.5f * 0.8f);
    TrackEvalNode* audioNode = instance->activeTracks->children;
    ASSERT_NE(audioNode, nullptr);
    EXPECT_EQ(audioNode->emitterIndex, 7);
    // The node keeps the handle that play returned, not the asset index 3 from the key.
    EXPECT_EQ(audioNode->soundIndex, 100);
}

TEST_F(SequenceEval, AnAudioKeyStartsAtTheOffsetThatMatchesTheHead) {
    struct Case {
        float head, previous, direction, seconds;
    };
    // Forward at head 23 the sound is 3 frames into the key at 20, and 3 / 30 is 0.1 seconds.
    // Backward the offset counts from the key's last frame, 29, so head 27 is 2 frames in, or 2 /
    // 30.
    for (const Case& c : {Case{23, 22.5f, 1, 0.1f}, Case{27, 27.5f, -1, (10 - 1 + 20 - 27) / 30.0f}}) {
        CSequenceBaseTrack* audio = SequenceTrack_New(SEQ_TRACK_AUDIO);
        AddKeyframe(audio, 20, 10, false, {0}, [](CTrackKeyBase* k, int32_t) { static_cast<CAudioTrackKey*>(k)->soundIndex = 1; });
        CSequence* s;
        CSequenceInstance* instance = Playing(&s, {audio});
        {
            SequenceEvalPathScope scope(s);
            // Walk goes round the instance's update, so the audio has to be set up by hand before
            // the first walk.
            SequenceInstance_SetupAudio(instance, s->firstTrack);
        }
        g_evalSoundCalls.clear();
        Walk(instance, c.head, c.previous, c.direction);
        ASSERT_EQ(g_evalSoundCalls.size(), 1u) << c.head;
        EXPECT_EQ(g_evalSoundCalls[0].what, "play");
        EXPECT_FLOAT_EQ(g_evalSoundCalls[0].value, c.seconds) << c.head;
    }
}

TEST_F(SequenceEval, ASoundRestartsWhenTheHeadJumpsBackAndStopsOutsideItsKey) {
    CSequenceBaseTrack* audio = SequenceTrack_New(SEQ_TRACK_AUDIO);
    AddKeyframe(audio, 0, 5, false, {0}, [](CTrackKeyBase* k, int32_t) { static_cast<CAudioTrackKey*>(k)->soundIndex = 1; });
    CSequence* s;
    CSequenceInstance* instance = Playing(&s, {audio}, 10);
    {
        SequenceEvalPathScope scope(s);
        SequenceInstance_SetupAudio(instance, s->firstTrack);
    }
    Walk(instance, 1, 0.5f);
    Walk(instance, 1.5f, 1);
    ASSERT_EQ(g_evalSoundCalls.size(), 1u) << "a sound plays on while the head moves on in its key";
    // The head is still inside the key, but it lies behind the previous head while the direction
    // is forward. The sound is stopped and started again 0.2 frames in, which is 0.2 / 30 seconds.
    Walk(instance, 0.2f, 9.7f);  // a loop wrapping back to the start
    ASSERT_EQ(g_evalSoundCalls.size(), 3u);
    EXPECT_EQ(g_evalSoundCalls[1].what, "stop");
    EXPECT_EQ(g_evalSoundCalls[2].what, "play");
    EXPECT_NEAR(g_evalSoundCalls[2].value, 0.2f / 30, 1e-6);
    Walk(instance, 6, 5.5f);
    ASSERT_EQ(g_evalSoundCalls.size(), 4u);
    EXPECT_EQ(g_evalSoundCalls[3].what, "stop") << "outside its key the sound stops";
}

TEST_F(SequenceEval, PausingFinishingAndFreeingAnInstanceReachItsSounds) {
    CSequenceBaseTrack* audio = SequenceTrack_New(SEQ_TRACK_AUDIO);
    // The key stretches, so it covers the whole sequence and the sound can only be ended by the
    // sequence finishing.
    AddKeyframe(audio, 0, 10, true, {0}, [](CTrackKeyBase* k, int32_t) { static_cast<CAudioTrackKey*>(k)->soundIndex = 1; });
    CSequence* s;
    // The length of 1 is reached in two updates, since each one moves the head by 30 / 60 = 0.5
    // frames.
    CSequenceInstance* instance = Playing(&s, {audio}, 1);
    // Gives the names of the calls recorded since the last use and empties the list, so each check
    // sees only its own step.
    auto whats = [] {
        std::vector<std::string> out;
        for (const EvalSoundCall& c : g_evalSoundCalls) out.push_back(c.what);
        g_evalSoundCalls.clear();
        return out;
    };
    SequenceInstance_Update(instance, 60);
    EXPECT_EQ(whats(), (std::vector<std::string>{"play"}));
    SequenceInstance_Pause(instance);
    // Resuming relies on the recorder's isPaused, which says yes here because the pause was the
    // last call.
    SequenceInstance_Resume(instance);
    EXPECT_EQ(whats(), (std::vector<std::string>{"pause", "resume"}));
    SequenceInstance_Update(instance, 60);  // reaches the end of the one-shot
    EXPECT_TRUE(instance->finished);
    EXPECT_EQ(whats(), (std::vector<std::string>{"stop"}));
    SequenceManager_FreeInstance(instance);
    // The sound had already been stopped at the end of the sequence, so only the emitter is left
    // to give back.
    EXPECT_EQ(whats(), (std::vector<std::string>{"free"}));
    EXPECT_EQ(SequenceManager_GetInstance(0), nullptr);
}

TEST_F(SequenceEval, NestedSequencesEvaluateAtTheirOwnLocalTime) {
    CSequenceBaseTrack* innerGroup = SequenceTrack_New(SEQ_TRACK_GROUP);
    CSequenceBaseTrack* innerPosition = RealTrack(14);
    // The x value equals the frame number between 0 and 10, so the node's posx reads directly as
    // the local time in the nested sequence.
    AddReal(innerPosition, 0, 1, {0, 0});
    AddReal(innerPosition, 10, 1, {10, 0});
    innerGroup->SetSubTracks({innerPosition});
    CSequence* nested = SequenceManager_CreateSequence();
    nested->length = 20;
    nested->playbackSpeed = 60;  // twice the outer speed
    nested->PushTrack(innerGroup);
    CSequenceBaseTrack* sequenceTrack = SequenceTrack_New(SEQ_TRACK_SEQUENCE);
    AddKeyframe(sequenceTrack, 4, 10, false, {0},
                [&](CTrackKeyBase* k, int32_t) { static_cast<CSequenceTrackKey*>(k)->sequenceId = nested->id; });
    CSequence* s;
    // The outer sequence keeps the default speed, half of the nested one, so each outer frame
    // counts as two nested frames.
    CSequenceInstance* instance = Playing(&s, {sequenceTrack});
    Walk(instance, 6.5f, 5.5f);
    TrackEvalNode* node = instance->activeTracks;
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->sequence, nested);
    EXPECT_EQ(node->sequenceID, nested->id);
    ASSERT_NE(node->children, nullptr);
    EXPECT_FLOAT_EQ(node->children->posx, 5) << "(6.5 - 4) x 2 = 5 frames into the nested sequence";
}

TEST_F(SequenceEval, ASequenceThatNestsItselfStopsAtABoundedDepth) {
    CSequenceBaseTrack* sequenceTrack = SequenceTrack_New(SEQ_TRACK_SEQUENCE);
    CSequence* s;
    CSequenceInstance* instance = Playing(&s, {sequenceTrack}, 10);
    // Looping keeps the sequence from finishing at frame 10, at each level of the nesting.
    s->loopMode = 1;
    // The key is added only now because it needs the id of the sequence that holds its own track.
    AddKeyframe(sequenceTrack, 0, 10, false, {0},
                [&](CTrackKeyBase* k, int32_t) { static_cast<CSequenceTrackKey*>(k)->sequenceId = s->id; });
    SequenceInstance_Update(instance, 60);
    SequenceInstance_Update(instance, 60);
    int32_t depth = 0;
    // Each level has a single track, so following the first child counts all the levels. The walk
    // must go deeper than one level and stop by 64.
    for (TrackEvalNode* n = instance->activeTracks; n != nullptr; n = n->children) ++depth;
    EXPECT_GT(depth, 1);
    EXPECT_LE(depth, 64);
    // The walk returns early at the limit, so this checks that each level still took its entry off
    // the path.
    EXPECT_EQ(SequenceEvalPath_Depth(), 0u) << "every push was popped";
}

// ---- the script view of nodes ----

class SequenceEvalNodeView : public SequenceEval {
protected:
    // Makes a node by hand with nothing but a track. The track's type is what decides which of the
    // node's values a script can read or write.
    static TrackEvalNode* NodeOf(int32_t trackType) {
        auto* node = new TrackEvalNode();
        node->track = SequenceTrack_New(trackType);
        return node;
    }
    // A value that is not an array gives an empty list, so a comparison with the expected elements
    // fails instead of reading past anything.
    static std::vector<double> Reals(ZKObjectBase* o, const char* name) {
        RValue r = Read(o, name);
        std::vector<double> out;
        if (RValue_Kind(&r) == VALUE_ARRAY && r.pArray != nullptr)
            for (int32_t i = 0; i < r.pArray->length; ++i) out.push_back(RValue_ToReal(&r.pArray->elements[i]));
        RValue_Free(&r);
        return out;
    }
    static RValue RealArray(std::vector<double> values) {
        RValue v = RValue_MakeUndefined();
        RValue_CreateRealArray(&v, int32_t(values.size()), values.data());
        return v;
    }
};

TEST_F(SequenceEvalNodeView, KindValuesAnswerOnlyOnTheirTrackKind) {
    TrackEvalNode* graphic = NodeOf(SEQ_TRACK_GRAPHIC);
    graphic->spriteIndex = 4;
    graphic->instanceID = 100123;
    EXPECT_EQ(ReadReal(graphic, "spriteIndex"), 4);
    // The field holds 100123, but a graphic node does not show it. The answer for no instance is
    // -4, where the other values that do not apply answer -1.
    EXPECT_EQ(ReadReal(graphic, "instanceID"), -4);
    EXPECT_EQ(ReadReal(graphic, "soundIndex"), -1);
    EXPECT_EQ(ReadReal(graphic, "sequence"), -1);
    graphic->characterSpacing = 3;
    // The write is ignored without a report, so a script gets no error for setting a text value on
    // another kind of node.
    EXPECT_EQ(ReportedBy([&] { Write(graphic, "characterSpacing", RValue_MakeReal(9)); }), "");
    EXPECT_EQ(graphic->characterSpacing, 3) << "a graphic node ignores a text value";
    EXPECT_EQ(ReadReal(graphic, "characterSpacing"), -1);

    TrackEvalNode* text = NodeOf(SEQ_TRACK_TEXT);
    Write(text, "lineSpacing", RValue_MakeReal(2.5));
    EXPECT_EQ(ReadReal(text, "lineSpacing"), 2.5);
    // A write that is accepted also marks the parameter as evaluated.
    EXPECT_EQ(text->evaluatedSet, SEQ_PARAM_LINE_SPACING);

    EXPECT_EQ(ReadReal(new TrackEvalNode(), "track"), -1) << "a node without a track";
    // A scalar property refuses even index 0.
    EXPECT_EQ(ReportedBy([&] { (void)Read(graphic, "posx", 0); }), "trying to index a property which is not an array");
}

TEST_F(SequenceEvalNodeView, ColoursReadAlphaFirstWholeAndByStoredPositionPerElement) {
    TrackEvalNode* node = NodeOf(SEQ_TRACK_GRAPHIC);
    Write(node, "colormultiply", RealArray({0.5, 1, 0, 0}));
    EXPECT_EQ(Reals(node, "colormultiply"), (std::vector<double>{0.5, 1, 0, 0}));
    RValue whole = Read(node, "colourmultiply");
    EXPECT_EQ(RValue_Kind(&whole), VALUE_ARRAY) << "whole reads are arrays";
    RValue_Free(&whole);
    // Read by element, the colour comes in the order it is stored, with red at 0 and alpha at 3.
    // Read whole, alpha comes first, so element 0 of the array is not what index 0 gives.
    RValue red = Read(node, "colormultiply", 0), alpha = Read(node, "colormultiply", 3);
    EXPECT_EQ(RValue_ToReal(&red), 1);
    EXPECT_EQ(RValue_ToReal(&alpha), 0.5);
    EXPECT_EQ(node->evaluatedSet, SEQ_PARAM_COLOUR_MULTIPLY);

    // A single number is taken as a packed colour with alpha in the top byte and red in the
    // lowest, so this is opaque red, {1, 1, 0, 0} when read whole.
    Write(node, "coloradd", RValue_MakeReal(double(0xFF0000FFu)));
    EXPECT_EQ(Reals(node, "colouradd"), (std::vector<double>{1, 1, 0, 0}));
    EXPECT_EQ(Reals(node, "colormultiply"), (std::vector<double>{0.5, 1, 0, 0})) << "the multiply is left alone";

    struct Case {
        const char* property;
        std::function<void()> act;
        const char* reported;
    };
    // Covers each way of refusing: arrays with fewer than four elements, a write one past the end
    // and a read below 0. The texts are compared exactly, and reads and writes word theirs
    // differently.
    const Case cases[] = {
        {"short array", [&] { Write(node, "coloradd", RealArray({1, 2, 3})); }, "Invalid array passed to colorAdd property"},
        {"short array", [&] { Write(node, "colourmultiply", RealArray({1})); },
         "Invalid array passed to colorMultiply property"},
        {"element write", [&] { Write(node, "coloradd", RValue_MakeReal(1), 4); },
         "Trying to access index 4 from an array with 4 elements"},
        {"element read", [&] { (void)Read(node, "coloradd", -1); }, "trying to access index -1 from an array with 4 elements"},
    };
    for (const Case& c : cases) EXPECT_EQ(ReportedBy(c.act), c.reported) << c.property;
    EXPECT_EQ(Reals(node, "colouradd"), (std::vector<double>{1, 1, 0, 0})) << "refused writes change nothing";
}

TEST_F(SequenceEvalNodeView, TransformWritesRebuildTheMatrixAndMatrixWritesKeyTheTransform) {
    TrackEvalNode* node = NodeOf(SEQ_TRACK_GRAPHIC);
    Write(node, "posx", RValue_MakeReal(30));
    std::vector<double> m = Reals(node, "matrix");
    ASSERT_EQ(m.size(), 16u);
    EXPECT_EQ(m[0], 1);
    EXPECT_EQ(m[12], 30);
    Write(node, "xorigin", RValue_MakeReal(10));
    // The origin is taken off the position, 30 - 10 = 20, so the matrix is rebuilt from all the
    // transform values and not only from the one just written.
    EXPECT_EQ(Reals(node, "matrix")[12], 20);
    // Only the origin write leaves an override flag; the posx write before it set none.
    EXPECT_EQ(node->overrideFlags, SEQ_OVERRIDE_XORIGIN);
    EXPECT_EQ(node->evaluatedSet, 0u) << "transform writes key nothing";

    std::vector<double> values(16, 0);
    // The matrix is uniform, with zeros in the translation, so it differs from the node's position
    // of 30 on purpose.
    values[0] = values[5] = values[10] = values[15] = 2;
    Write(node, "matrix", RealArray(values));
    EXPECT_EQ(Reals(node, "matrix")[0], 2);
    // Writing a matrix does not work back to the single values, so posx reads 30 while element 12
    // of the matrix is 0.
    EXPECT_EQ(ReadReal(node, "posx"), 30) << "the matrix write leaves the position";
    EXPECT_EQ(node->evaluatedSet, 0xC100u);
    Write(node, "matrix", RValue_MakeReal(7), 13);
    EXPECT_EQ(node->matrix[13], 7);
    EXPECT_EQ(ReportedBy([&] { (void)Read(node, "matrix", 16); }), "trying to access index 16 from an array with 16 elements");
    EXPECT_EQ(ReportedBy([&] { Write(node, "matrix", RValue_MakeReal(1), -1); }),
              "Trying to access index -1 from an array with 16 elements");
    EXPECT_EQ(ReportedBy([&] { Write(node, "matrix", RealArray({1, 2})); }), "Invalid array passed to matrix property");
    // The short array and the write at -1 were refused whole, so the earlier matrix is still
    // there.
    EXPECT_EQ(node->matrix[0], 2);
}

TEST_F(SequenceEvalNodeView, ANodeListsItsChildrenAndNamesItsParentAndTrack) {
    CSequenceBaseTrack* group = SequenceTrack_New(SEQ_TRACK_GROUP);
    CSequenceBaseTrack* a = SequenceTrack_New(SEQ_TRACK_GRAPHIC);
    CSequenceBaseTrack* b = SequenceTrack_New(SEQ_TRACK_TEXT);
    group->SetSubTracks({a, b});
    CSequence* s;
    CSequenceInstance* instance = Playing(&s, {group});
    // The walk creates the child nodes and links them to their parent, so the lists can be read
    // only after it.
    Walk(instance, 1, 0);
    TrackEvalNode* root = instance->activeTracks;
    const std::vector<ZKObjectBase*> children = ReadList(root, "activeTracks");
    ASSERT_EQ(children.size(), 2u);
    // The children are listed in the order of the sub-tracks, so index 1 is the text track.
    EXPECT_EQ(static_cast<TrackEvalNode*>(children[1])->track, b);
    RValue parent = Read(children[0], "parent"), track = Read(children[0], "track");
    EXPECT_EQ(parent.pObj, root);
    EXPECT_EQ(track.pObj, a);
    // A top-level node has no parent and answers -1 instead of an object.
    EXPECT_EQ(ReadReal(root, "parent"), -1);
    EXPECT_EQ(ReportedBy([&] { (void)Read(root, "activeTracks", 2); }), "trying to access index 2 from an array with 2 elements");
}

}  // namespace
