// The script view of curves, channels and points: what each property reads and accepts, list
// reads and whole-list assignments, and the reports for refused writes.
#include <functional>
#include <string>
#include <vector>

#include "runner/runtime/objects/Property_Object.h"
#include "runner/runtime/values/Array.h"
#include "runner/sequences/AnimCurve.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/Script_Object_TestSupport.h"
#include "tests/runtime/Property_TestSupport.h"

namespace {

// Drives curve, channel and point properties as a script would: finds the property by name, reads
// or sets it, and compares the result with the C++ fields behind it. Calls that should be refused
// run inside ReportedBy, which hands back the report text, and the fields are then checked to be
// as before. The curve table outlives a single test, so the teardown empties it before the base
// fixture closes.
class CurveProperties : public ScriptObjectTest {
protected:
    void TearDown() override {
        AnimCurveManager_Clear();
        ScriptObjectTest::TearDown();
    }

    static ZKObjectBase* PropertyOf(ZKObjectBase* o, const char* name) { return PrototypePropertyOf(o, name); }
    // Without an index the whole property is asked for, which for a list is an array; with an
    // index it is one entry.
    static RValue Read(ZKObjectBase* o, const char* name, int64_t index = PROPERTY_INDEX_WHOLE) {
        return ReadProperty(PropertyOf(o, name), o, index);
    }
    // v stays the caller's: a string passed in still has to be freed by the test afterwards.
    static void Write(ZKObjectBase* o, const char* name, const RValue& v, int32_t index = int32_t(PROPERTY_INDEX_WHOLE)) {
        Property_CallSetter(PropertyOf(o, name), o, index, &v);
    }
    static RValue ObjectArray(const std::vector<ZKObjectBase*>& objects) { return ObjectArrayValue(objects); }
    static CCurvePoint* Point(float x, float y) {
        auto* p = new CCurvePoint();
        p->posx = x, p->value = y;
        // The fields were set directly, past the property setters, so the change has to be marked
        // by hand.
        p->MarkChanged();
        return p;
    }
};

TEST_F(CurveProperties, ClassesAndScalarProperties) {
    CAnimCurve* curve = AnimCurveManager_Create();
    auto* channel = new CAnimCurveChannel();
    CCurvePoint* p = Point(0.25f, 3);
    EXPECT_STREQ(curve->m_className, "AnimationCurve");
    EXPECT_STREQ(curve->m_prototype->m_className, "AnimationCurvePrototype");
    EXPECT_STREQ(channel->m_className, "AnimationCurveChannel");
    EXPECT_STREQ(p->m_className, "CurvePoint");

    // 16 is what a new channel starts with; nothing has set it here.
    EXPECT_EQ(Read(channel, "iterations").val, 16);
    EXPECT_EQ(Read(p, "posx").val, 0.25);
    EXPECT_EQ(Read(p, "value").val, 3);
    RValue text = RValue_MakeUndefined();
    RValue_InitString(&text, "0.5");
    Write(p, "posx", text);  // through the real conversion
    RValue_Free(&text);
    EXPECT_EQ(p->posx, 0.5f);
    // 7 is none of the known kinds, yet it is stored and read back unchanged.
    Write(channel, "type", RValue_MakeReal(7));
    EXPECT_EQ(Read(channel, "type").val, 7);
    RValue name = RValue_MakeUndefined();
    RValue_InitString(&name, "alpha");
    Write(channel, "name", name);
    RValue_Free(&name);
    RValue read = Read(channel, "name");
    EXPECT_EQ(TextForm(read), "alpha");
    RValue_Free(&read);
    read = Read(curve, "name");
    EXPECT_EQ(TextForm(read), "") << "an unnamed curve reads the empty string";
    RValue_Free(&read);
    EXPECT_TRUE(CollectedReports().empty());

    // Scalars refuse an index, reading and writing.
    EXPECT_EQ(ReportedBy([&] { Read(p, "value", 0); }), "trying to index a property which is not an array");
    EXPECT_EQ(ReportedBy([&] { Write(channel, "iterations", RValue_MakeReal(4), 1); }),
              "trying to index a property which is not an array");
    EXPECT_EQ(channel->iterations, 16);
}

TEST_F(CurveProperties, ListsReadAsNewArraysAndAreReplacedWhole) {
    CAnimCurve* curve = AnimCurveManager_Create();
    auto* channel = new CAnimCurveChannel();
    CCurvePoint* p0 = Point(0, 0);
    CCurvePoint* p1 = Point(1, 10);
    Write(channel, "points", ObjectArray({p0, p1}));
    ASSERT_EQ(channel->points.size(), 2u);
    EXPECT_FLOAT_EQ(channel->Evaluate(0.5f), 5.0f);
    // A point written through its property is seen by the next evaluation.
    Write(p1, "value", RValue_MakeReal(20));
    // Halfway to the new end value 20: the property setter marks the change itself, unlike a plain
    // field write.
    EXPECT_FLOAT_EQ(channel->Evaluate(0.5f), 10.0f);

    const RValue first = Read(channel, "points");
    const RValue second = Read(channel, "points");
    ASSERT_EQ(first.kind, VALUE_ARRAY);
    // Two reads give separate arrays, but their entries are the same point objects.
    EXPECT_NE(first.pArray, second.pArray);
    EXPECT_EQ(first.pArray->length, 2);
    EXPECT_EQ(second.pArray->elements[1].pObj, p1);
    EXPECT_EQ(Read(channel, "points", 0).pObj, p0);

    // The same channel may stand in the list twice; duplicates are kept, not merged.
    Write(curve, "channels", ObjectArray({channel, channel}));
    EXPECT_EQ(curve->channels.size(), 2u);

    // run is held back as a function so that ReportedBy can catch what it reports; an empty report
    // means the write is ignored without a word.
    struct Refusal {
        const char* what;
        std::string report;
        std::function<void()> run;
    };
    const Refusal refusals[] = {
        {"a curve among the points", "Entry 1 in array passed to points property is not a point",
         [&] { Write(channel, "points", ObjectArray({p0, curve})); }},
        {"a point among the channels", "Entry 0 in array passed to channels property is not an animation curve channel",
         [&] { Write(curve, "channels", ObjectArray({p0})); }},
        {"one point by index", "Can't currently set an individual element of the points property",
         [&] { Write(channel, "points", RValue_MakeObject(p0), 0); }},
        {"channel index past the end", "Trying to access entry 5 in an array with 2 elements",
         [&] { Read(curve, "channels", 5); }},
        {"point index below 0", "Trying to access entry -1 in an array with 2 elements",
         [&] { Read(channel, "points", -1); }},
        {"a number for the points", "", [&] { Write(channel, "points", RValue_MakeReal(3)); }},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(ReportedBy(r.run), r.report) << r.what;
        // In {p0, curve} entry 0 is good and entry 1 is not. The old list must survive whole, so a
        // bad entry may not leave a half-replaced list behind.
        ASSERT_EQ(channel->points.size(), 2u) << r.what;
        EXPECT_EQ(channel->points[1], p1) << r.what;
        EXPECT_EQ(curve->channels.size(), 2u) << r.what;
    }
}

}  // namespace
