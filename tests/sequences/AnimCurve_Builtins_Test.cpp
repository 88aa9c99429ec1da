// The animcurve_ built-ins: curve arguments by struct and by id, channel lookup by name and index,
// evaluation, creating and destroying, and the reports for misuse.
#include <string>
#include <vector>

#include "runner/sequences/AnimCurve.h"
#include "runner/sequences/Function_AnimCurve.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/Script_Object_TestSupport.h"

namespace {

// Provides one curve that counts as coming from the data file, so each case can set it against
// curves made by script.
class AnimCurveBuiltins : public ScriptObjectTest {
protected:
    void SetUp() override {
        ScriptObjectTest::SetUp();
        AnimCurve_RegisterBuiltins();
        // "Fade" as the data file gives it: one linear channel "alpha" from (0, 0) to (1, 10).
        m_fade = AnimCurveManager_Create();
        m_fade->SetName("Fade");
        // This mark is what makes animcurve_destroy refuse the curve; the script-made curve in the
        // last test can be destroyed.
        m_fade->fromDataFile = true;
        auto* channel = new CAnimCurveChannel();
        channel->SetName("alpha");
        std::vector<CCurvePoint*> points;
        // Gives the points (0, 0) and (1, 10), so between them the value is ten times the
        // position.
        for (float x : {0.0f, 1.0f}) {
            auto* p = new CCurvePoint();
            p->posx = x, p->value = 10 * x;
            // The fields were written directly, so the point has to be told that it changed.
            p->MarkChanged();
            points.push_back(p);
        }
        channel->SetPoints(points);
        m_fade->SetChannels({channel});
    }
    void TearDown() override {
        // The curves are cleared while the script object support underneath is still up, so this
        // comes before the base TearDown.
        AnimCurveManager_Clear();
        ScriptObjectTest::TearDown();
    }

    RValue CallCurve(const char* name, std::vector<RValue> values) {
        // Starting from undefined shows whether the built-in set a result of its own.
        RValue result = RValue_MakeUndefined();
        Call(name, &result, std::move(values));
        return result;
    }
    static RValue Obj(ZKObjectBase* o) { return RValue_MakeObject(o); }
    static RValue Num(double d) { return RValue_MakeReal(d); }
    static RValue Text(const char* s) {
        RValue v = RValue_MakeUndefined();
        RValue_InitString(&v, s);
        return v;
    }

    // Not owned by the fixture: the manager's clear in TearDown ends its use. As the first curve
    // created it has id 0, which the misuse table relies on.
    CAnimCurve* m_fade = nullptr;
};

TEST_F(AnimCurveBuiltins, ChannelsAreFoundByNameAndIndexAndEvaluated) {
    const RValue byName = CallCurve("animcurve_get_channel", {Num(m_fade->id), Text("alpha")});
    ASSERT_EQ(byName.kind, VALUE_OBJECT);
    EXPECT_EQ(byName.pObj, m_fade->channels[0]);
    const RValue byIndex = CallCurve("animcurve_get_channel", {Obj(m_fade), Num(0)});
    EXPECT_EQ(byIndex.pObj, m_fade->channels[0]);
    EXPECT_EQ(CallCurve("animcurve_get_channel_index", {Obj(m_fade), Text("alpha")}).val, 0);
    // Channel names are matched with case, so "Alpha" is not found and gives -1.
    EXPECT_EQ(CallCurve("animcurve_get_channel_index", {Obj(m_fade), Text("Alpha")}).val, -1);
    struct Case {
        double position, expected;
    };
    // Positions outside the curve take the nearest end value: -0.5 gives 0 and 1.5 gives 10.
    // Inside, 0.25 gives 0.25 * 10 = 2.5.
    for (const Case& c : {Case{0.25, 2.5}, Case{-0.5, 0}, Case{1.5, 10}, Case{1, 10}}) {
        const RValue v = CallCurve("animcurve_channel_evaluate", {byName, Num(c.position)});
        EXPECT_EQ(v.kind, VALUE_REAL);
        EXPECT_DOUBLE_EQ(v.val, c.expected) << c.position;
    }
    EXPECT_TRUE(CollectedReports().empty());
}

TEST_F(AnimCurveBuiltins, MisuseIsReportedAndLeavesTheDefaultResult) {
    struct Case {
        const char* builtin;
        std::vector<RValue> args;
        double result;       // the real the call leaves
        const char* report;  // "" when nothing may be reported
    };
    // Id 0 is the fixture's curve, while 7, 9 and 42 belong to none. An unknown curve or channel
    // name quietly gives -1 when a channel is looked up, but a bad index, a wrong argument count
    // or an unknown curve in animcurve_get is reported.
    const Case cases[] = {
        {"animcurve_get_channel", {Num(0), Text("beta")}, -1, ""},
        {"animcurve_get_channel", {Num(42), Text("alpha")}, -1, ""},
        {"animcurve_get_channel", {Num(0), Num(-1)}, -1, "animcurve_get_channel() - specified channel index out of range"},
        {"animcurve_get_channel", {Num(0), Num(1)}, -1, "animcurve_get_channel() - specified channel index out of range"},
        {"animcurve_get_channel", {Num(0)}, -1, "animcurve_get_channel() - wrong number of arguments"},
        {"animcurve_get_channel_index", {Num(42), Text("alpha")}, -1, ""},
        {"animcurve_channel_evaluate", {Num(0), Num(0.5)}, 0,
         "animcurvechannel_evaluate() - first parameter is not valid animation curve channel"},
        {"animcurve_channel_evaluate", {Num(0)}, 0, "animcurvechannel_evaluate() - wrong number of arguments"},
        {"animcurve_get", {Num(7)}, -1, "animcurve_get() - specified curve not valid"},
        {"animcurve_exists", {Num(7)}, 0, ""},
        {"animcurve_exists", {}, -1, "animcurve_exists() - requires an animcurve ID or struct"},
        {"animcurve_destroy", {Num(0)}, -1, "animcurve_destroy() - can't delete a curve created in the IDE"},
        {"animcurve_destroy", {Num(9)}, -1, "animcurve_destroy() - specified curve not valid"},
    };
    // Each call runs in a try scope, so every report is seen (outside one the first ends the game).
    for (const Case& c : cases) {
        // Every call must leave a real even when it reports, so the value starts as undefined to
        // show that the default was written.
        RValue v = RValue_MakeUndefined();
        const std::string report = ReportedBy([&] { Call(c.builtin, &v, c.args); });
        EXPECT_EQ(v.kind, VALUE_REAL) << c.builtin;
        EXPECT_EQ(v.val, c.result) << c.builtin;
        EXPECT_EQ(report, c.report) << c.builtin;
    }
    // Evaluating a curve struct rather than a channel, and asking a channel for a curve's channel.
    RValue v = RValue_MakeUndefined();
    // A curve and a channel are both objects, so being an object is not enough: the built-ins have
    // to check which kind they were given.
    EXPECT_EQ(ReportedBy([&] { Call("animcurve_channel_evaluate", &v, {Obj(m_fade), Num(0.5)}); }),
              "animcurvechannel_evaluate() - first parameter is not valid animation curve channel");
    EXPECT_EQ(v.val, 0);
    EXPECT_EQ(ReportedBy([&] { Call("animcurve_get_channel", &v, {Obj(m_fade->channels[0]), Num(0)}); }),
              "animcurve_get_channel() - invalid object specified as curve object (either null or wrong type)");
    EXPECT_EQ(v.val, -1);
    // The data file's curve is still there.
    EXPECT_EQ(CallCurve("animcurve_exists", {Obj(m_fade)}).val, 1);
    // A channel is a live object but not a curve, so the answer is 0.
    EXPECT_EQ(CallCurve("animcurve_exists", {Obj(m_fade->channels[0])}).val, 0);
}

TEST_F(AnimCurveBuiltins, ScriptMadeCurvesCanBeBuiltEvaluatedAndDestroyed) {
    const RValue made = CallCurve("animcurve_create", {});
    ASSERT_EQ(made.kind, VALUE_OBJECT);
    // The cast relies on animcurve_create returning a curve; the line above only establishes that
    // it is an object.
    auto* curve = static_cast<CAnimCurve*>(made.pObj);
    EXPECT_EQ(CallCurve("animcurve_exists", {made}).val, 1);
    EXPECT_EQ(CallCurve("animcurve_exists", {Num(curve->id)}).val, 1);
    EXPECT_EQ(CallCurve("animcurve_get", {Num(curve->id)}).pObj, curve);

    const RValue channel = CallCurve("animcurve_channel_new", {});
    ASSERT_EQ(channel.kind, VALUE_OBJECT);
    auto* c = static_cast<CAnimCurveChannel*>(channel.pObj);
    // A new channel starts with 16 iterations without the script setting any.
    EXPECT_EQ(c->iterations, 16);
    std::vector<CCurvePoint*> points;
    for (float x : {0.0f, 0.5f, 1.0f}) {
        const RValue p = CallCurve("animcurve_point_new", {});
        ASSERT_EQ(p.pObj->ObjectKind(), OBJECT_KIND_CURVE_POINT);
        auto* point = static_cast<CCurvePoint*>(p.pObj);
        // Gives the points (0, 0), (0.5, 4) and (1, 4): a rise followed by a flat stretch.
        point->posx = x, point->value = x < 0.5f ? 0.0f : 4.0f;
        point->MarkChanged();
        points.push_back(point);
    }
    c->SetPoints(points);
    curve->SetChannels({c});
    // 0.25 is halfway between the first two points, so the value is halfway from 0 to 4.
    EXPECT_DOUBLE_EQ(CallCurve("animcurve_channel_evaluate", {channel, Num(0.25)}).val, 2.0);

    // A successful destroy also returns -1, so the result does not tell success from failure; the
    // empty report list on the next line does.
    EXPECT_EQ(CallCurve("animcurve_destroy", {made}).val, -1);
    EXPECT_TRUE(CollectedReports().empty());
    // The script value still refers to the struct, yet the curve no longer counts as existing, and
    // destroying it again is reported.
    EXPECT_EQ(CallCurve("animcurve_exists", {made}).val, 0);
    EXPECT_EQ(ReportedBy([&] { CallCurve("animcurve_destroy", {made}); }), "animcurve_destroy() - specified curve not valid");
    // Only the fixture's "Fade" is left.
    EXPECT_EQ(AnimCurveManager_Count(), 1);
}

}  // namespace
