// The sequence_ built-ins: sequence arguments by struct, name and index, the settings and their
// clamps, tracks and keyframes made by type, keyframes read as maps, and the reports for misuse.
#include "runner/library/ds/Ds_Map.h"
#include "runner/sequences/Function_Sequence.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/sequences/Sequence_TestSupport.h"

namespace {

// Adds the sequence built-ins to the shared sequence fixture, so the tests reach the code by
// built-in name with RValue arguments, as a script does. Registration comes after the base SetUp,
// and a call by name finds nothing to run until it is done.
class SequenceBuiltins : public SequenceFixture {
protected:
    void SetUp() override {
        SequenceFixture::SetUp();
        Sequence_RegisterBuiltins();
    }
    // The result starts out undefined, so a built-in that only reports leaves a kind that is not
    // VALUE_OBJECT, which the tests by type rely on. A string result belongs to the caller, who
    // frees it.
    RValue CallSeq(const char* name, std::vector<RValue> values) {
        RValue result = RValue_MakeUndefined();
        Call(name, &result, std::move(values));
        return result;
    }
    static RValue Num(double d) { return RValue_MakeReal(d); }
    static RValue Obj(ZKObjectBase* o) { return RValue_MakeObject(o); }
};

TEST_F(SequenceBuiltins, SettingsAreClampedAndReadBack) {
    const RValue made = CallSeq("sequence_create", {});
    ASSERT_EQ(made.kind, VALUE_OBJECT);
    auto* s = static_cast<CSequence*>(made.pObj);
    RValue name = CallSeq("sequence_get_name", {Obj(s)});
    EXPECT_EQ(TextForm(name), "") << "a run-time sequence without a name";
    RValue_Free(&name);
    struct Case {
        const char* setter;
        double value;
        const char* getter;
        double expected;
    };
    // A length is cut to whole frames and held at 0 or above, so 12.7 reads back 12 and -5 reads
    // 0. The frame rate keeps its fraction but has the same floor, and a loop mode of 7 is stored
    // as given.
    for (const Case& c : {Case{"sequence_length", -5, "sequence_get_length", 0}, Case{"sequence_length", 12.7, "sequence_get_length", 12},
                          Case{"sequence_fps", 0.5, "sequence_get_fps", 0.5}, Case{"sequence_fps", -1, "sequence_get_fps", 0},
                          Case{"sequence_loopmode", 7, "sequence_get_loopmode", 7}}) {
        // The setter gets the sequence by id and the getter gets it by struct, so each row also
        // checks that both forms of argument reach the same sequence.
        CallSeq(c.setter, {Num(s->id), Num(c.value)});
        EXPECT_EQ(CallSeq(c.getter, {Obj(s)}).val, c.expected) << c.setter << " " << c.value;
    }
    RValue text = RValue_MakeUndefined();
    RValue_InitString(&text, "Dance");
    // The same string names the sequence and then looks it up, so it is freed only after the
    // second call.
    CallSeq("sequence_name", {Obj(s), text});
    RValue byName = CallSeq("sequence_get", {text});
    EXPECT_EQ(byName.pObj, s) << "sequence_get finds a name";
    RValue_Free(&text);
    EXPECT_EQ(CallSeq("sequence_exists", {Obj(s)}).val, 1);
    // The new object has the right class but was not entered in the manager's table, so the answer
    // 0 shows that being in the table decides, not the type.
    EXPECT_EQ(CallSeq("sequence_exists", {Obj(new CSequence())}).val, 0) << "a struct outside the table";
    EXPECT_EQ(CallSeq("sequence_exists", {Num(s->id + 1)}).val, 0);
    EXPECT_EQ(ReportedBy([&] { CallSeq("sequence_get_length", {}); }), "sequence_get_length() - wrong number of arguments");
}

TEST_F(SequenceBuiltins, TracksKeyframesAndKeysAreMadeByType) {
    struct Case {
        const char* builtin;
        double type;
        const char* report;  // "" when made
    };
    // The three built-ins accept different types: 15 is refused for a track but makes a keyframe,
    // 16 is refused for a track but makes keyframe data, and 8 makes a track but no keyframe.
    // Adding a type to one of them does not add it to the others.
    const Case cases[] = {
        {"sequence_track_new", 12, "Unsupported track type"},   {"sequence_track_new", 15, "Unsupported track type"},
        {"sequence_track_new", 16, "Unsupported track type"},   {"sequence_track_new", 0, "Unsupported track type"},
        {"sequence_track_new", 8, ""},                          {"sequence_track_new", 17, ""},
        {"sequence_keyframe_new", 8, "Unsupported keyframe type"}, {"sequence_keyframe_new", 12, "Unsupported keyframe type"},
        {"sequence_keyframe_new", 15, ""},                      {"sequence_keyframedata_new", 11, "Unsupported keyframe type"},
        {"sequence_keyframedata_new", 16, ""},
    };
    for (const Case& c : cases) {
        RValue made = RValue_MakeUndefined();
        const std::string report = ReportedBy([&] { made = CallSeq(c.builtin, {Num(c.type)}); });
        EXPECT_EQ(report, c.report) << c.builtin << " " << c.type;
        // Checks both directions: a call that reports must return no object, and a call that
        // reports nothing must return one.
        EXPECT_EQ(made.kind == VALUE_OBJECT, report.empty()) << c.builtin << " " << c.type;
    }
    const RValue message = CallSeq("sequence_keyframe_new", {Num(15)});
    EXPECT_EQ(static_cast<CKeyframe*>(message.pObj)->keyType, SEQ_TRACK_MESSAGE);
    EXPECT_EQ(ReportedBy([&] { CallSeq("sequence_track_new", {}); }), "sequencetrack_new() - requires a type parameter");
}

TEST_F(SequenceBuiltins, KeyframesReadAsMapsAndDataFileSequencesStay) {
    // The text key starts at frame 2 and lasts 3 frames. Its other fields come back below as the
    // text Hi, wrap 1, the packed alignment 0x0102 and font 5.
    ASSERT_TRUE(Load(WriteImage(Manifest("sequence S 10\n"
                                         "track 0 TextTrack Caption\n"
                                         "key 2 3 0:Hi:1:0x0102:5\n"
                                         "track 0 SpriteFramesTrack Frames\n"
                                         "key 0 1 0:4\n"))));
    CSequence* s = SequenceManager_GetSequence(0);
    const RValue tracks = CallSeq("sequence_get_tracks", {Num(0)});
    ASSERT_EQ(tracks.pArray->length, 2);
    // The tracks come back in the reverse of the manifest's order: Caption is written first but
    // sits at index 1.
    const double frames = tracks.pArray->elements[0].val, caption = tracks.pArray->elements[1].val;
    EXPECT_EQ(CallSeq("sequence_track_get_numkeyframes", {Num(caption)}).val, 1);
    EXPECT_EQ(CallSeq("sequence_track_get_keyframe", {Num(frames), Num(0)}).val, -1) << "sprite frames give no map";
    // Caption has a single keyframe, so index 1 is past the end and gives -1, the same answer as a
    // track kind without a map.
    EXPECT_EQ(CallSeq("sequence_track_get_keyframe", {Num(caption), Num(1)}).val, -1);
    const int32_t map = int32_t(CallSeq("sequence_track_get_keyframe", {Num(caption), Num(0)}).val);
    // Map ids start at 0, so only a negative value means that no map was made.
    ASSERT_GE(map, 0);
    CDS_Map* m = DsMap_Get(map);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Size(), 9);
    // Looks up one entry and gives its text form, so numbers and strings compare alike. An absent
    // key gives "(none)", which fails the comparison with a readable value instead of following a
    // null node.
    auto entry = [&](const char* key) {
        RValue k = RValue_MakeUndefined();
        RValue_InitString(&k, key);
        const CDS_Map::Node* node = m->Find(&k);
        RValue_Free(&k);
        return node != nullptr ? TextForm(node->value) : std::string("(none)");
    };
    EXPECT_EQ(entry("key"), "2");
    EXPECT_EQ(entry("length"), "3");
    EXPECT_EQ(entry("text"), "Hi");
    EXPECT_EQ(entry("wrap"), "1");
    // The alignment 0x0102 is split by byte: the high byte 1 is the vertical part and the low byte
    // 2 the horizontal part.
    EXPECT_EQ(entry("alignmentV"), "1");
    EXPECT_EQ(entry("alignmentH"), "2");
    EXPECT_EQ(entry("font_index"), "5");
    // A sequence from the data file is refused and must still be in the table afterwards, while
    // one made at run time does leave it.
    EXPECT_EQ(ReportedBy([&] { CallSeq("sequence_destroy", {Obj(s)}); }),
              "sequence_destroy() - can't delete a sequence created in the IDE");
    EXPECT_TRUE(SequenceManager_Contains(s));
    const RValue made = CallSeq("sequence_create", {});
    CallSeq("sequence_destroy", {made});
    EXPECT_FALSE(SequenceManager_Contains(made.pObj));
    // The argument is a sequence, not a playing instance of one, so the call is refused for its
    // first argument.
    EXPECT_EQ(ReportedBy([&] { CallSeq("sequence_instance_override_object", {Obj(s), Num(0), Num(0)}); }),
              "sequence_instance_override_object() - specified sequence instance is not valid");
}

// The prepare step binds event members and moments to functions by name (built-ins here).
TEST_F(SequenceBuiltins, ThePrepareStepBindsEventsAndMomentsByName) {
    ASSERT_TRUE(Load(WriteImage(Manifest("sequence S 10\n"
                                         "seqevent 0 sequence_create\n"
                                         "seqevent 3 no_such_function\n"
                                         "seqevent 9 sequence_get\n"
                                         "seqmoment 4 0 sequence_exists\n"
                                         "seqmoment 5 0 no_such_function\n"))));
    // Loading only brings in the names; the checks below look at what this step made of them.
    ASSERT_TRUE(Sequences_Prepare());
    CSequence* s = SequenceManager_GetSequence(0);
    // Counts the events the file names, whether or not a function was found: the unknown name on
    // event 3 is one of the three.
    EXPECT_EQ(s->namedEventCount, 3);
    // Gives the kind of the object's own slot, or -1 when there is no slot, so a member that is
    // absent cannot pass for one that is present but unbound.
    auto member = [](ZKObjectBase* o, const char* name) {
        const RValue* v = o->FindOwnSlot(Variable_FindId(o, name));
        return v != nullptr ? RValue_Kind(v) : -1;
    };
    EXPECT_EQ(member(s, "event_create"), int(VALUE_OBJECT));
    EXPECT_EQ(member(s, "event_step"), int(VALUE_REAL)) << "an unknown function stays unbound";
    std::vector<CKeyframe*>& moments = s->momentStore->keyframes;
    ASSERT_EQ(moments.size(), 2u);
    EXPECT_EQ(member(moments[0]->FirstChannelKey(), "event"), int(VALUE_OBJECT));
    EXPECT_EQ(member(moments[1]->FirstChannelKey(), "event"), int(VALUE_REAL));
    // Finding no function for a moment also clears its flag, so the key does not go on claiming an
    // event name.
    EXPECT_FALSE(static_cast<CMomentEventKey*>(moments[1]->FirstChannelKey())->hasEventName) << "the name is dropped";
}

}  // namespace
