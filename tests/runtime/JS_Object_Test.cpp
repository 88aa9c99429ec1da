/*
 * Checks the object layer that scripts run on: converting values to numbers, texts and booleans,
 * defining and deleting members under their attribute bits, reading and writing through prototypes
 * and accessors, and the element stores behind "Array" and Arguments objects. Small native
 * functions play valueOf, toString, getter and setter, each leaving a distinct value that shows
 * which one ran. Tests of primitives need no fixture, while those that create objects run on
 * ScriptLayerFixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "runner/runtime/script_objects/Method.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/JS_TestSupport.h"

namespace js_object_test {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
// The attributes that JS_Put gives a member it adds. Tests that are not about attributes use this
// set so that no missing bit gets in the way.
constexpr uint32_t ALL_ATTRIBUTES = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;

// ReturnFive plays valueOf and ReturnText plays toString in the conversion tests, so a result of 5
// or "text form" shows which method supplied the primitive.
void ReturnFive(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t, RValue*) { *result = RValue_MakeReal(5); }
void ReturnText(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t, RValue*) { RValue_SetString(result, "text form"); }
// Plays a valueOf whose result is still an object, which forces a conversion to go on to the other
// method.
void ReturnSelf(RValue* result, ZKObjectBase* self, ZKObjectBase*, int32_t, RValue*) {
    // Releases what the result held before, because the fields are then overwritten one by one
    // without any release.
    RValue_Free(result);
    result->v64 = 0;
    result->pObj = self;
    result->flags = 0;
    result->kind = VALUE_OBJECT;
}
void ReturnFortyTwo(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t, RValue*) { *result = RValue_MakeReal(42); }
// A setter that keeps what it was given in self's "stored" member.
void StoreInSelf(RValue*, ZKObjectBase* self, ZKObjectBase*, int32_t argc, RValue* args) {
    // Writing to self shows which object the setter was called on: the tests look for "stored" on
    // the object and on its prototype.
    if (argc > 0) self->AddValue("stored", &args[0], ALL_ATTRIBUTES);
}

// Folds status and text into one string, so a conversion that fails can be compared like one that
// succeeds.
std::string TextAfterToString(const RValue& v) {
    HeldValue out;
    if (JS_ToString(&out.value, &v) != JS_OK) return "<failed>";
    return TextOf(out.value);
}

// ---- conversions of primitives ----

TEST(ScriptValueConversion, ToInt32AndToUint32WrapTheIntegerPart) {
    struct Case {
        double in;
        double asInt32;
        double asUint32;
    };
    // The fraction is dropped first and the rest wraps modulo 2 to the 32nd: 4294967301 is
    // 4294967296 + 5 and gives 5, and -2147483649 + 4294967296 gives 2147483647. The two results
    // differ just in how the top bit is read, as in 4294967295 against -1. NaN and the infinities
    // give 0.
    const Case cases[] = {
        {2147483648.0, -2147483648.0, 2147483648.0},
        {4294967295.5, -1, 4294967295.0},
        {-1.5, -1, 4294967295.0},
        {4294967301.0, 5, 5},
        {-2147483649.0, 2147483647.0, 2147483647.0},
        {NaN, 0, 0},
        {INF, 0, 0},
        {-INF, 0, 0},
        {-0.0, 0, 0},
        {1e19, 0, 0},  // beyond a signed 64-bit integer
    };
    for (const Case& c : cases) {
        const RValue in = RValue_MakeReal(c.in);
        RValue out;
        ASSERT_EQ(JS_ToInt32(&out, &in), JS_OK);
        // The answer is a real even though it is a whole number; a double holds 4294967295
        // exactly, which a signed 32-bit value could not.
        EXPECT_EQ(RValue_Kind(&out), VALUE_REAL);
        EXPECT_EQ(out.val, c.asInt32) << c.in;
        ASSERT_EQ(JS_ToUint32(&out, &in), JS_OK);
        EXPECT_EQ(out.val, c.asUint32) << c.in;
    }
}

TEST(ScriptValueConversion, ToInt32ReadsLargeHexTextsThroughTheirInt64) {
    // The value needs 33 bits. Its low 32 bits are all ones, which read as a signed number are -1;
    // a conversion that clamped to the 32-bit range would give 2147483647 instead. The blanks
    // around the text are skipped.
    HeldValue text(MakeString(" 0x1FFFFFFFF "));
    RValue out;
    ASSERT_EQ(JS_ToInt32(&out, &text.value), JS_OK);
    EXPECT_EQ(out.val, -1);
}

TEST(ScriptValueConversion, ToStringOfPrimitives) {
    struct Case {
        RValue in;
        const char* text;
    };
    // Magnitude alone does not decide between plain digits and an exponent: 1e21 is written as
    // "1e+21", while the larger 1.5e21 keeps its full digits. Negative zero loses its sign, and a
    // pointer has no text of its own.
    const Case cases[] = {
        {RValue_MakeInt32(7), "7"},
        {RValue_MakeReal(1e20), "100000000000000000000"},
        {RValue_MakeReal(1e21), "1e+21"},
        {RValue_MakeReal(1.5e21), "1500000000000000000000"},
        {RValue_MakeReal(-0.5), "-0.5"},
        {RValue_MakeReal(-0.0), "0"},
        {RValue_MakeReal(NaN), "NaN"},
        {RValue_MakeReal(-INF), "-Infinity"},
        {RValue_MakeInt64(-123), "-123"},
        {RValue_MakeBool(true), "true"},
        {RValue_MakeBool(false), "false"},
        {RValue_MakeNull(), "null"},
        {RValue_MakeUndefined(), "undefined"},
        {RValue_MakePtr(nullptr), "[[unknown]]"},
    };
    for (const Case& c : cases) EXPECT_EQ(TextAfterToString(c.in), c.text) << "kind " << RValue_Kind(&c.in);
    HeldValue text(MakeString("as it is"));
    EXPECT_EQ(TextAfterToString(text.value), "as it is");
}

TEST(ScriptValueConversion, ToBooleanOfPrimitives) {
    HeldValue empty(MakeString(""));
    HeldValue zeroText(MakeString("0"));
    struct Case {
        RValue in;
        bool expected;
    };
    // Zero in any numeric kind and NaN are false, other numbers true. The text "0" is true because
    // a string is not read as a number first.
    const Case cases[] = {
        {RValue_MakeReal(0), false},   {RValue_MakeReal(-0.0), false},  {RValue_MakeReal(NaN), false},
        {RValue_MakeReal(0.1), true},  {RValue_MakeInt64(0), false},    {RValue_MakeInt32(-3), true},
        {RValue_MakeBool(false), false}, {RValue_MakeBool(true), true}, {RValue_MakeUndefined(), false},
        {RValue_MakeNull(), false},    {empty.value, false},            {zeroText.value, true},
    };
    for (const Case& c : cases) EXPECT_EQ(JS_ToBoolean(&c.in), c.expected) << "kind " << RValue_Kind(&c.in);
}

TEST(ScriptValueConversion, UnknownKindsAreReported) {
    RValue vector = RValue_MakeUndefined();
    // Just the kind is changed, so there is no vector behind the value; the calls below must
    // decide from the kind alone. The 4 in their messages is VALUE_VEC3 printed as a number.
    vector.kind = VALUE_VEC3;
    EXPECT_EQ(ReportedBy([&] { JS_ToBoolean(&vector); }), "unhandled type (4) for JS_ToBoolean");
    EXPECT_EQ(ReportedBy([&] { JS_IsCallable(&vector); }), "unhandled type for JS_IsCallable 4");
    RValue primitive;
    EXPECT_EQ(ReportedBy([&] { F_JS_ToPrimitive(&primitive, &vector, VALUE_REAL); }),
              "unhandled type for F_JS_ToPrimitive (4)");
}

TEST(ScriptValueConversion, SameValueComparesNumbersByValueAndObjectsByIdentity) {
    HeldValue a(MakeString("a"));
    HeldValue a2(MakeString("a"));
    HeldValue b(MakeString("b"));
    struct Case {
        RValue x;
        RValue y;
        bool same;
    };
    // Numeric kinds are compared by value, but a boolean is not the same as a number, although
    // JS_StrictEquals takes true and 1 as equal. NaN differs from itself here too.
    const Case cases[] = {
        {RValue_MakeInt32(1), RValue_MakeReal(1), true},
        {RValue_MakeInt64(1), RValue_MakeReal(1), true},
        {RValue_MakeReal(NaN), RValue_MakeReal(NaN), false},
        {a.value, a2.value, true},
        {a.value, b.value, false},
        {RValue_MakeUndefined(), RValue_MakeUndefined(), true},
        {RValue_MakeUndefined(), RValue_MakeNull(), false},
        {RValue_MakeBool(true), RValue_MakeBool(true), true},
        {RValue_MakeBool(true), RValue_MakeReal(1), false},
    };
    for (const Case& c : cases) EXPECT_EQ(JS_SameValue(&c.x, &c.y), c.same) << RValue_Kind(&c.x) << " " << RValue_Kind(&c.y);
}

// ---- conversions of objects ----

using ScriptObjects = ScriptLayerFixture;

TEST_F(ScriptObjects, ObjectsConvertThroughValueOfAndToString) {
    ZKObjectBase* object = NewPlainObject();
    HeldValue valueOf(NativeFunction(ReturnFive));
    HeldValue toString(NativeFunction(ReturnText));
    SetMember(object, "valueOf", valueOf.value, FLAG_WRITABLE);
    SetMember(object, "toString", toString.value, FLAG_WRITABLE);
    const RValue v = ObjectValue(object);

    // A number is wanted, so valueOf is asked first and its 5 is taken; toString is not needed.
    RValue number;
    ASSERT_EQ(JS_ToNumber(&number, &v, false), JS_OK);
    EXPECT_EQ(number.val, 5);
    EXPECT_EQ(TextAfterToString(v), "text form") << "a string hint asks toString first";
}

TEST_F(ScriptObjects, ANonPrimitiveResultFallsThroughToTheOtherMethod) {
    ZKObjectBase* object = NewPlainObject();
    // With a number hint valueOf comes first, but it hands back the object itself. That is no
    // primitive, so the conversion goes on to toString and a text comes out even though a number
    // was asked for.
    HeldValue valueOf(NativeFunction(ReturnSelf));
    HeldValue toString(NativeFunction(ReturnText));
    SetMember(object, "valueOf", valueOf.value, FLAG_WRITABLE);
    SetMember(object, "toString", toString.value, FLAG_WRITABLE);
    HeldValue primitive;
    ASSERT_EQ(JS_DefaultValue(object, &primitive.value, VALUE_REAL), JS_OK);
    EXPECT_EQ(TextOf(primitive.value), "text form");
}

TEST_F(ScriptObjects, DatesAskToStringFirstUnlessTheHintIsANumber) {
    ZKObjectBase* date = NewPlainObject();
    // The class name is what makes this plain object a date for JS_DefaultValue; nothing else
    // about it changes.
    date->m_className = "Date";
    HeldValue valueOf(NativeFunction(ReturnFive));
    HeldValue toString(NativeFunction(ReturnText));
    SetMember(date, "valueOf", valueOf.value, FLAG_WRITABLE);
    SetMember(date, "toString", toString.value, FLAG_WRITABLE);
    HeldValue noHint;
    // An undefined hint means that the caller has no preference. For a date this picks toString,
    // the opposite of the number hint below.
    ASSERT_EQ(JS_DefaultValue(date, &noHint.value, VALUE_UNDEFINED), JS_OK);
    EXPECT_EQ(TextOf(noHint.value), "text form");
    HeldValue numberHint;
    // The hint is given as a value kind, and VALUE_INT32 counts as a number just as VALUE_REAL
    // does in the test above.
    ASSERT_EQ(JS_DefaultValue(date, &numberHint.value, VALUE_INT32), JS_OK);
    EXPECT_EQ(numberHint.value.val, 5);
}

TEST_F(ScriptObjects, AnObjectWithoutMethodsHasNoPrimitive) {
    const RValue bare = ObjectValue(NewStruct());
    // The -1 is a marker: no conversion here could produce it, so finding it afterwards proves
    // that the failed call wrote nothing.
    RValue out = RValue_MakeReal(-1);
    EXPECT_EQ(JS_ToNumber(&out, &bare, false), JS_FAILED);
    EXPECT_EQ(out.val, -1) << "a failed conversion leaves out alone";
    EXPECT_EQ(TextAfterToString(bare), "<failed>");
    // A value of object kind with a null pointer has to fail the same way as an object without
    // methods.
    RValue noObject = ObjectValue(nullptr);
    EXPECT_EQ(TextAfterToString(noObject), "<failed>");
}

TEST_F(ScriptObjects, APlainStructConvertsThroughItsPrototypesToString) {
    RValue v;
    RValue_CreateStruct(&v);
    // No toString is set in this test, so the text has to come from what this call gives the
    // struct to inherit. Compare the bare struct above, whose conversion fails.
    Struct_InitPlainObject(&v);
    SetMember(v.pObj, "a", RValue_MakeReal(1), ALL_ATTRIBUTES);
    EXPECT_EQ(TextAfterToString(v), "{ a : 1 }");
}

TEST_F(ScriptObjects, IsCallableOnlyForFunctionObjects) {
    HeldValue function(NativeFunction(ReturnFive));
    const RValue plain = ObjectValue(NewPlainObject());
    EXPECT_TRUE(JS_IsCallable(&function.value));
    EXPECT_FALSE(JS_IsCallable(&plain));
    const RValue number = RValue_MakeReal(3);
    EXPECT_FALSE(JS_IsCallable(&number)) << "a number names no function here";
    // An unset value simply answers false, unlike a vector, whose kind is reported as an error.
    const RValue unset = RValue_MakeUnset();
    EXPECT_FALSE(JS_IsCallable(&unset));
}

// ---- define and delete ----

TEST_F(ScriptObjects, DefiningOnANonExtensibleObjectIsRefused) {
    ZKObjectBase* object = NewPlainObject();
    // Clears the one bit that lets an object take new members; the object is otherwise an ordinary
    // one.
    object->m_flags &= ~OBJECT_FLAG_EXTENSIBLE;
    RValue property = RValue_MakeReal(1);
    property.flags = ALL_ATTRIBUTES;
    // The return codes used throughout the define tests: 1 for done, 0 for refused, and 2 for
    // refused when the last argument asks for an error.
    EXPECT_EQ(Object_DefineOwnProperty(object, "x", &property, false), 0);
    EXPECT_EQ(Object_DefineOwnProperty(object, "x", &property, true), 2);
    // A refused define may leave no slot or an unset one; either way the member does not exist.
    const RValue* member = Member(object, "x");
    EXPECT_TRUE(member == nullptr || RValue_Kind(member) == VALUE_UNSET);
}

TEST_F(ScriptObjects, DefiningANewMemberKeepsItsAttributes) {
    ZKObjectBase* object = NewPlainObject();
    RValue property = RValue_MakeReal(1);
    // The attributes travel in the flags of the value itself. Leaving out the configurable bit
    // shows that the define takes them as given and does not fill in a full set.
    property.flags = FLAG_ENUMERABLE | FLAG_WRITABLE;
    EXPECT_EQ(Object_DefineOwnProperty(object, "x", &property, false), 1);
    HeldValue own;
    Object_GetOwnProperty(object, &own.value, "x");
    EXPECT_EQ(own.value.val, 1);
    EXPECT_EQ(own.value.flags, FLAG_ENUMERABLE | FLAG_WRITABLE);
    HeldValue missing;
    Object_GetOwnProperty(object, &missing.value, "y");
    // A missing member reads as unset, which keeps it apart from a member that exists and holds
    // undefined.
    EXPECT_EQ(RValue_Kind(&missing.value), VALUE_UNSET);
}

TEST_F(ScriptObjects, RedefiningFollowsTheAttributeRules) {
    struct Case {
        const char* what;
        uint32_t currentFlags;
        double newValue;
        uint32_t newFlags;
        int32_t result;
        double valueAfter;
    };
    // With no bits set a member accepts just a define that changes nothing; another value or any
    // added bit is refused and the old 1 stays. The writable bit allows a new value under the same
    // flags. The configurable bit allows one even without writable, which a plain put would not
    // get past.
    const Case cases[] = {
        {"same value and flags", 0, 1, 0, 1, 1},
        {"frozen, other value", 0, 2, 0, 0, 1},
        {"frozen, made configurable", 0, 1, FLAG_CONFIGURABLE, 0, 1},
        {"frozen, made enumerable", 0, 1, FLAG_ENUMERABLE, 0, 1},
        {"frozen, made writable", 0, 1, FLAG_WRITABLE, 0, 1},
        {"writable, not configurable", FLAG_WRITABLE, 2, FLAG_WRITABLE, 1, 2},
        {"configurable", FLAG_CONFIGURABLE, 2, 0, 1, 2},
    };
    for (const Case& c : cases) {
        // A new object for each row, so that a define accepted in one row cannot change the
        // starting state of the next.
        ZKObjectBase* object = NewPlainObject();
        SetMember(object, "x", RValue_MakeReal(1), c.currentFlags);
        RValue property = RValue_MakeReal(c.newValue);
        property.flags = c.newFlags;
        EXPECT_EQ(Object_DefineOwnProperty(object, "x", &property, false), c.result) << c.what;
        EXPECT_EQ(Member(object, "x")->val, c.valueAfter) << c.what;
    }
}

TEST_F(ScriptObjects, TurningDataIntoAnAccessorKeepsTheCurrentAttributeBits) {
    ZKObjectBase* object = NewPlainObject();
    SetMember(object, "x", RValue_MakeReal(1), FLAG_CONFIGURABLE);
    RValue accessor = AccessorPair(ReturnFortyTwo, nullptr);
    // Asks for all three bits, so the flags found afterwards show which of them the existing
    // member lets through. Enumerable is dropped because the member lacked it, while writable
    // arrives although the member lacked that too.
    accessor.flags = ALL_ATTRIBUTES;
    EXPECT_EQ(Object_DefineOwnProperty(object, "x", &accessor, false), 1);
    EXPECT_EQ(Member(object, "x")->pObj, accessor.pObj);
    EXPECT_EQ(Member(object, "x")->flags, FLAG_CONFIGURABLE | FLAG_WRITABLE) << "enumerable masked off";

    ZKObjectBase* frozen = NewPlainObject();
    // Being writable allows a new value but not a change from data to accessor; that takes the
    // configurable bit, so the define is refused with 2.
    SetMember(frozen, "x", RValue_MakeReal(1), FLAG_WRITABLE);
    EXPECT_EQ(Object_DefineOwnProperty(frozen, "x", &accessor, true), 2);
}

TEST_F(ScriptObjects, DeletingFollowsTheConfigurableBit) {
    ZKObjectBase* object = NewPlainObject();
    // The two members carry opposite bits: "fixed" can be written but not deleted, "loose" deleted
    // but not written. This shows that deletion looks at the configurable bit and pays no
    // attention to the writable one.
    SetMember(object, "fixed", RValue_MakeReal(1), FLAG_WRITABLE);
    SetMember(object, "loose", RValue_MakeReal(2), FLAG_CONFIGURABLE);
    HeldValue out;

    std::string reported = ReportedBy([&] { Object_Delete(object, &out.value, "fixed", true); });
    EXPECT_EQ(reported, "Trying to delete a non-configurable variable in a strict mode script.");
    EXPECT_EQ(RValue_Kind(&out.value), VALUE_BOOL);
    EXPECT_EQ(out.value.val, 0);
    // Without the strict flag the same refusal is silent, so the false in the out value is the one
    // sign that nothing was deleted.
    EXPECT_EQ(ReportedBy([&] { Object_Delete(object, &out.value, "fixed", false); }), "");
    EXPECT_EQ(out.value.val, 0);
    EXPECT_EQ(Member(object, "fixed")->val, 1);

    Object_Delete(object, &out.value, "loose", true);
    EXPECT_EQ(out.value.val, 1);
    // Deleting keeps the slot and marks it unset, which is why checks for an absent member in
    // these tests accept a null pointer or an unset value.
    EXPECT_EQ(RValue_Kind(Member(object, "loose")), VALUE_UNSET);
    Object_Delete(object, &out.value, "never_named_anywhere", true);
    EXPECT_EQ(out.value.val, 1) << "deleting a missing member succeeds";
}

// ---- get and put through the chains ----

TEST_F(ScriptObjects, GetWalksThePrototypeChainAndCallsGetters) {
    ZKObjectBase* prototype = NewPlainObject();
    ZKObjectBase* object = NewPlainObject();
    object->m_prototype = prototype;
    SetMember(prototype, "inherited", RValue_MakeReal(3), ALL_ATTRIBUTES);
    SetMember(object, "computed", AccessorPair(ReturnFortyTwo, nullptr), ALL_ATTRIBUTES);
    // Has a setter and no getter: reading it gives undefined, whereas a name found nowhere on the
    // chain gives unset.
    SetMember(object, "writeOnly", AccessorPair(nullptr, StoreInSelf), ALL_ATTRIBUTES);

    HeldValue out;
    JS_Get(object, &out.value, "inherited");
    EXPECT_EQ(out.value.val, 3);
    HeldValue computed;
    JS_Get(object, &computed.value, "computed");
    EXPECT_EQ(computed.value.val, 42);
    HeldValue writeOnly;
    JS_Get(object, &writeOnly.value, "writeOnly");
    EXPECT_EQ(RValue_Kind(&writeOnly.value), VALUE_UNDEFINED);
    HeldValue missing;
    JS_Get(object, &missing.value, "nowhere");
    EXPECT_EQ(RValue_Kind(&missing.value), VALUE_UNSET);
}

TEST_F(ScriptObjects, PutAddsWritesAndRefuses) {
    ZKObjectBase* prototype = NewPlainObject();
    ZKObjectBase* object = NewPlainObject();
    object->m_prototype = prototype;
    // No writable bit, and it sits on the prototype, so the object itself has no member of that
    // name when the write is tried.
    SetMember(prototype, "readOnly", RValue_MakeReal(1), 0);
    SetMember(object, "kept", RValue_MakeReal(1), FLAG_ENUMERABLE | FLAG_WRITABLE);
    SetMember(object, "fixed", RValue_MakeReal(1), 0);
    const RValue nine = RValue_MakeReal(9);

    JS_Put(object, &nine, "fresh", false);
    EXPECT_EQ(Member(object, "fresh")->val, 9);
    EXPECT_EQ(Member(object, "fresh")->flags, ALL_ATTRIBUTES);
    JS_Put(object, &nine, "kept", false);
    EXPECT_EQ(Member(object, "kept")->val, 9);
    // Writing replaces the value and keeps the member's own attributes; the configurable bit,
    // which a newly added member would get, stays off.
    EXPECT_EQ(Member(object, "kept")->flags, FLAG_ENUMERABLE | FLAG_WRITABLE);

    EXPECT_EQ(ReportedBy([&] { JS_Put(object, &nine, "fixed", false); }), "");
    EXPECT_EQ(Member(object, "fixed")->val, 1);
    // The last argument is the strict flag: the same refused write was silent a moment ago and is
    // now reported, with "NoMessage" as its text.
    EXPECT_EQ(ReportedBy([&] { JS_Put(object, &nine, "fixed", true); }), "NoMessage");
    EXPECT_FALSE(JS_CanPut(object, "readOnly")) << "an inherited read-only member blocks the write";
    JS_Put(object, &nine, "readOnly", false);
    // The refused write must not leave a member on the object that would hide the inherited one.
    const RValue* own = Member(object, "readOnly");
    EXPECT_TRUE(own == nullptr || RValue_Kind(own) == VALUE_UNSET);

    // Comes last because "fresh" above could not be added once this bit is cleared. It blocks
    // names that the chain does not have.
    object->m_flags &= ~OBJECT_FLAG_EXTENSIBLE;
    EXPECT_FALSE(JS_CanPut(object, "other"));
}

TEST_F(ScriptObjects, PutCallsAnInheritedSetterOnTheObject) {
    ZKObjectBase* prototype = NewPlainObject();
    ZKObjectBase* object = NewPlainObject();
    object->m_prototype = prototype;
    // The setter is found on the prototype but must run with the object as self, so the 7 it
    // stores lands on the object and the prototype gains no "stored" member.
    SetMember(prototype, "size", AccessorPair(nullptr, StoreInSelf), ALL_ATTRIBUTES);
    SetMember(prototype, "fixedSize", AccessorPair(ReturnFortyTwo, nullptr), ALL_ATTRIBUTES);
    const RValue seven = RValue_MakeReal(7);
    JS_Put(object, &seven, "size", false);
    ASSERT_NE(Member(object, "stored"), nullptr);
    EXPECT_EQ(Member(object, "stored")->val, 7);
    EXPECT_EQ(Member(prototype, "stored"), nullptr);
    EXPECT_FALSE(JS_CanPut(prototype, "fixedSize")) << "an accessor without a setter";
}

// ---- "Array" objects ----

class ScriptArrayObjects : public ScriptLayerFixture {
protected:
    static ZKObjectBase* NewArrayObject() {
        ZKObjectBase* array = NewPlainObject();
        // The class name selects the array behaviour: on an object without it, an index is treated
        // as the name of a member, as the test with member "7" shows.
        array->m_className = "Array";
        return array;
    }
    // Elements live in a separate store object with its own count and capacity, not among the
    // array's members. It can be null for an array that has had no element put, so check before
    // using it.
    static ZKObjectBase* Store(ZKObjectBase* array) { return Object_ElementStore(array); }
};

TEST_F(ScriptArrayObjects, PutGrowsTheElementStore) {
    ZKObjectBase* array = NewArrayObject();
    const RValue value = RValue_MakeReal(5);
    // Writing index 2 to an empty array makes the count 3, and the two skipped slots have to be
    // filled with undefined so that they can be read.
    Array_Put(array, &value, "2");
    ZKObjectBase* store = Store(array);
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->m_denseCount, 3);
    EXPECT_EQ(RValue_Kind(&store->m_denseMembers[0]), VALUE_UNDEFINED);
    EXPECT_EQ(RValue_Kind(&store->m_denseMembers[1]), VALUE_UNDEFINED);
    EXPECT_EQ(store->m_denseMembers[2].val, 5);
    EXPECT_EQ(store->m_denseMembers[2].flags, FLAG_CONFIGURABLE | FLAG_WRITABLE);

    // The store pointer fetched above stays in use through both puts, so growing must enlarge the
    // store in place and not swap it for another object.
    Array_Put(array, &value, "3");  // 3 + 3 / 2 = 4
    EXPECT_EQ(store->m_denseCapacity, 4);
    Array_Put(array, &value, "4");  // 4 + 4 / 2 = 6
    EXPECT_EQ(store->m_denseCapacity, 6);
    // The count follows the highest index written, 4 + 1 = 5, and not the capacity of 6; the sixth
    // slot is spare room.
    EXPECT_EQ(store->m_denseCount, 5);
}

TEST_F(ScriptArrayObjects, OtherNamesBecomeMembers) {
    ZKObjectBase* array = NewArrayObject();
    const RValue value = RValue_MakeReal(5);
    Array_Put(array, &value, "length_note");
    ASSERT_NE(Member(array, "length_note"), nullptr);
    EXPECT_EQ(Member(array, "length_note")->val, 5);
    // An index no store could hold is kept as a member of that name.
    Array_Put(array, &value, "99999999999");
    ASSERT_NE(Member(array, "99999999999"), nullptr);
    // Neither name may have touched the elements, whether that means no store was made or an empty
    // one.
    EXPECT_TRUE(Store(array) == nullptr || Store(array)->m_denseCount == 0);
}

TEST_F(ScriptArrayObjects, IndexedReadsStayInsideTheStore) {
    ZKObjectBase* array = NewArrayObject();
    const RValue value = RValue_MakeReal(8);
    // Leaves a store of two elements, undefined and 8, so 0 and 1 are the indices it holds.
    Array_Put(array, &value, "1");
    const RValue arrayValue = ObjectValue(array);
    struct Case {
        RValue key;
        uint32_t kind;
        double real;
    };
    // The key 1.9 is cut to 1 and finds the 8. Index 0 holds the filler, 2 is just past the end
    // and -1 lies before the start; these, and a key that is no number, read as undefined.
    const Case cases[] = {
        {RValue_MakeReal(1.9), VALUE_REAL, 8},
        {RValue_MakeInt32(0), VALUE_UNDEFINED, 0},
        {RValue_MakeInt32(2), VALUE_UNDEFINED, 0},
        {RValue_MakeInt32(-1), VALUE_UNDEFINED, 0},
        {RValue_MakeUndefined(), VALUE_UNDEFINED, 0},
    };
    for (const Case& c : cases) {
        HeldValue out;
        // An index outside the store still counts as a successful read, unlike a missing member of
        // a plain object, which answers false.
        EXPECT_TRUE(JS_GetIndexed(&arrayValue, &c.key, &out.value));
        EXPECT_EQ(RValue_Kind(&out.value), c.kind);
        // The number is compared for reals alone, since the kind already says everything about an
        // undefined value.
        if (c.kind == VALUE_REAL) {
            EXPECT_EQ(out.value.val, c.real);
        }
    }
}

TEST_F(ScriptArrayObjects, IndexedReadsOfOtherObjectsNameMembers) {
    ZKObjectBase* object = NewPlainObject();
    SetMember(object, "7", RValue_MakeReal(70), ALL_ATTRIBUTES);
    const RValue v = ObjectValue(object);
    HeldValue out;
    // The integer key 7 is turned into the name "7" because this object is not an array.
    const RValue seven = RValue_MakeInt32(7);
    EXPECT_TRUE(JS_GetIndexed(&v, &seven, &out.value));
    EXPECT_EQ(out.value.val, 70);
    HeldValue missingKey(MakeString("missing_member"));
    HeldValue none;
    EXPECT_FALSE(JS_GetIndexed(&v, &missingKey.value, &none.value));
    // A value that is not an object has nothing to index, so the read answers false.
    const RValue number = RValue_MakeReal(1);
    EXPECT_FALSE(JS_GetIndexed(&number, &seven, &none.value));
}

TEST_F(ScriptArrayObjects, DeletingElementsStaysInsideTheStore) {
    ZKObjectBase* array = NewArrayObject();
    const RValue value = RValue_MakeReal(5);
    Array_Put(array, &value, "1");
    HeldValue out;
    Object_Delete(array, &out.value, "1", true);
    EXPECT_EQ(out.value.val, 1);
    // Deleting an element overwrites it with undefined and leaves its slot in place, so later
    // elements would keep their indices.
    EXPECT_EQ(RValue_Kind(&Store(array)->m_denseMembers[1]), VALUE_UNDEFINED);
    Object_Delete(array, &out.value, "2", true);
    // Elements differ from members here: deleting a missing member of a plain object answers true,
    // but an index outside the store answers false.
    EXPECT_EQ(out.value.val, 0) << "past the end";
    Object_Delete(array, &out.value, "99999999999", true);
    EXPECT_EQ(out.value.val, 0);
}

// Writes through an Arguments object stay inside its element store: an index the store holds
// replaces that element, one past it becomes a member of that name and the store keeps its size.
TEST_F(ScriptArrayObjects, ArgumentsPutsStayInsideTheElementStore) {
    // Two arguments give a store of two elements, so index 1 is the last one held and index 5 lies
    // beyond it.
    const RValue given[] = {RValue_MakeReal(1), RValue_MakeReal(2)};
    HeldValue arguments;
    Arguments_Create(&arguments.value, nullptr, 2, given, true);
    ZKObjectBase* object = arguments.value.pObj;
    const RValue nine = RValue_MakeReal(9);
    JS_Put(object, &nine, "1", false);
    // On an "Array" object this index would grow the store to six elements; an Arguments object
    // keeps its two and gains a member named "5".
    JS_Put(object, &nine, "5", false);
    ZKObjectBase* store = Store(object);
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->m_denseCount, 2);
    EXPECT_EQ(store->m_denseMembers[0].val, 1);
    EXPECT_EQ(store->m_denseMembers[1].val, 9);
    // The enumerable bit tells this element apart from one made by Array_Put, which has just the
    // configurable and writable bits: the write changed the value of the existing element and did
    // not build a new one.
    EXPECT_EQ(store->m_denseMembers[1].flags, FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE)
        << "the element keeps the flags it had";
    ASSERT_NE(Member(object, "5"), nullptr);
    EXPECT_EQ(Member(object, "5")->val, 9);
}

}  // namespace

}  // namespace js_object_test
