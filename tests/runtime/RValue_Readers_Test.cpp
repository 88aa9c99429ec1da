/*
 * Checks how a built-in's arguments are read as numbers, booleans, pointers and texts, with the
 * message a wrong kind gives and the fallback it returns. The reads happen inside a real call:
 * CallF puts the case's body in the shared g_body and calls "f" through the function table, so
 * messages can name the built-in and the argument. ReportedInF does the same for a single argument
 * and hands back the message. Since g_body is one global that CallF overwrites and then clears, a
 * body must not call CallF itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/RValue_TestSupport.h"

namespace {
// The body the built-in "f" runs; each test sets it.
std::function<void(int32_t argc, RValue* args)> g_body;

// Passes on only the count and the arguments. A body hands its findings back through variables it
// captures by reference, not through the call's result.
void BuiltinF(RValue*, ZKObjectBase*, ZKObjectBase*, int32_t argc, RValue* args) { g_body(argc, args); }

// Calls the built-in "f" with the given arguments, so the readers name "f" in their messages.
void CallF(std::vector<RValue> arguments, std::function<void(int32_t, RValue*)> body) {
    // The name is looked up first, so repeated calls reuse one table entry instead of adding "f"
    // again.
    int32_t id = -1;
    if (!Function_FindId("f", &id)) {
        Function_Add("f", BuiltinF, -1);
        // A failed assertion returns from CallF only, not from the test: the body does not run and
        // the caller's variables keep their starting values.
        ASSERT_TRUE(Function_FindId("f", &id));
    }
    // Done even when "f" was already in the table, so that the call below reaches g_body whatever
    // handler the entry had.
    Function_ReplaceHandler("f", BuiltinF);
    g_body = std::move(body);
    // The call takes pointers to the arguments, while the body gets one row of values to index.
    // The pointers lead into the vector, which must not grow from here on.
    std::vector<RValue*> pointers;
    for (RValue& a : arguments) pointers.push_back(&a);
    RValue result = RValue_MakeUndefined();
    Builtin_CallByIndex(nullptr, nullptr, &result, static_cast<int32_t>(pointers.size()), id, pointers.data());
    // Drops the closure, which may hold references to locals of the test that has just made the
    // call.
    g_body = nullptr;
}

// The message a reader reports inside "f", "" when none.
template <typename Read>
std::string ReportedInF(const RValue& argument, Read read) {
    // The reader runs under ReportedBy within the body, while "f" is still the running built-in;
    // only the text leaves the call.
    std::string message;
    CallF({argument}, [&](int32_t, RValue* args) { message = ReportedBy([&] { read(args); }); });
    return message;
}
}  // namespace

// For ZKGetReal the first character matters: "5" reads as 5, while a leading minus or space makes
// the text a wrong kind. ZKGetFloat differs and reads "-5", so the two are not interchangeable for
// texts.
TEST(ArgumentReaders, RealAcceptsDigitLedTextsOnly) {
    HeldValue five(MakeString("5")), minusFive(MakeString("-5")), spaced(MakeString(" 5"));
    double read = 0;
    EXPECT_EQ(ReportedInF(five.value, [&](RValue* a) { read = ZKGetReal(a, 0); }), "");
    EXPECT_EQ(read, 5.0);
    EXPECT_EQ(ReportedInF(minusFive.value, [](RValue* a) { ZKGetReal(a, 0); }),
              "f argument 1 incorrect type (string) expecting a Number (ZKGR)");
    EXPECT_EQ(ReportedInF(spaced.value, [](RValue* a) { ZKGetReal(a, 0); }),
              "f argument 1 incorrect type (string) expecting a Number (ZKGR)");
    float f = 0;
    EXPECT_EQ(ReportedInF(minusFive.value, [&](RValue* a) { f = ZKGetFloat(a, 0); }), "");  // Float alone takes "-"
    EXPECT_EQ(f, -5.0f);
}

// The same real goes through two paths that differ out of range. The reader keeps the low 32 bits:
// 3000000000 - 4294967296 = -1294967296. The conversion gives INT32_MIN, even though the value is
// positive.
TEST(ArgumentReaders, Int32KeepsTheLowWordWhileTheConversionSaturates) {
    RValue big = RValue_MakeReal(3000000000.0);
    int32_t read = 0;
    CallF({big}, [&](int32_t, RValue* args) { read = ZKGetInt32(args, 0); });
    EXPECT_EQ(read, -1294967296);
    EXPECT_EQ(RValue_ToInt32(&big), INT32_MIN);
}

// One row per reader and kind, none of which may report. Rows worth knowing: 0x100000007 read as
// int32 keeps its low word, 7; reals lose their fraction toward zero, so -3e12 - 0.5 gives -3e12;
// -3e9 as uint32 gives 2147483648 and does not wrap. For booleans, 0.5 and the int64 -1 are false,
// while NaN and a non-null pointer are true.
TEST(ArgumentReaders, NumberReadersByKind) {
    HeldValue digits(MakeString("123"));
    // Only its address matters: it gives the "bool ptr" row a non-null pointer.
    int marker = 0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        RValue v;
        // Results of all readers are widened to double so that one table can hold them; the 64-bit
        // values used here are exact in a double.
        std::function<double(RValue*)> read;
        double expected;
    } cases[] = {
        {"float real", RValue_MakeReal(0.1), [](RValue* a) { return ZKGetFloat(a, 0); }, static_cast<double>(0.1f)},
        {"float int64", RValue_MakeInt64(1LL << 40), [](RValue* a) { return ZKGetFloat(a, 0); }, 1099511627776.0},
        {"int32 ref", Ref(5), [](RValue* a) { return ZKGetInt32(a, 0); }, 5},
        {"int32 int64", RValue_MakeInt64(0x100000007LL), [](RValue* a) { return ZKGetInt32(a, 0); }, 7},
        {"int32 digits", digits.value, [](RValue* a) { return ZKGetInt32(a, 0); }, 123},
        {"int32 nan", RValue_MakeReal(nan), [](RValue* a) { return ZKGetInt32(a, 0); }, 0},
        {"int64 real", RValue_MakeReal(-3e12 - 0.5), [](RValue* a) { return static_cast<double>(ZKGetInt64(a, 0)); }, -3e12},
        {"int64 int32", RValue_MakeInt32(-8), [](RValue* a) { return static_cast<double>(ZKGetInt64(a, 0)); }, -8},
        {"int64 digits", digits.value, [](RValue* a) { return static_cast<double>(ZKGetInt64(a, 0)); }, 123},
        {"uint32 -1", RValue_MakeReal(-1), [](RValue* a) { return ZKGetUint32(a, 0); }, 4294967295.0},
        {"uint32 3e9", RValue_MakeReal(3e9), [](RValue* a) { return ZKGetUint32(a, 0); }, 3e9},
        {"uint32 -3e9", RValue_MakeReal(-3e9), [](RValue* a) { return ZKGetUint32(a, 0); }, 2147483648.0},
        {"uint32 int32", RValue_MakeInt32(-2), [](RValue* a) { return ZKGetUint32(a, 0); }, 4294967294.0},
        {"real bool", RValue_MakeBool(true), [](RValue* a) { return ZKGetReal(a, 0); }, 1},
        {"real int64", RValue_MakeInt64(-5), [](RValue* a) { return ZKGetReal(a, 0); }, -5},
        {"ptrorint real", RValue_MakeReal(3.9), [](RValue* a) { return static_cast<double>(ZKGetPtrOrInt(a, 0)); }, 3},
        {"ptrorint int32", RValue_MakeInt32(-2), [](RValue* a) { return static_cast<double>(ZKGetPtrOrInt(a, 0)); }, -2},
        {"ptrorint ptr", RValue_MakePtr(reinterpret_cast<void*>(0x40)),
         [](RValue* a) { return static_cast<double>(ZKGetPtrOrInt(a, 0)); }, 64},
        {"bool nan", RValue_MakeBool(false), [](RValue* a) { a[0].val = std::nan(""); return ZKGetBool(a, 0) ? 1.0 : 0.0; }, 1},
        {"bool real", RValue_MakeReal(0.5), [](RValue* a) { return ZKGetBool(a, 0) ? 1.0 : 0.0; }, 0},
        {"bool ptr", RValue_MakePtr(&marker), [](RValue* a) { return ZKGetBool(a, 0) ? 1.0 : 0.0; }, 1},
        {"bool int64", RValue_MakeInt64(-1), [](RValue* a) { return ZKGetBool(a, 0) ? 1.0 : 0.0; }, 0},
        {"bool undefined", RValue_MakeUndefined(), [](RValue* a) { return ZKGetBool(a, 0) ? 1.0 : 0.0; }, 0},
    };
    for (const Case& c : cases) {
        // No row expects this value, so a reader that never ran cannot pass by chance.
        double read = -12345;
        std::string message = ReportedInF(c.v, [&](RValue* a) { read = c.read(a); });
        EXPECT_EQ(message, "") << c.what;
        EXPECT_EQ(read, c.expected) << c.what;
    }
}

// Each row reads index 1, which the message counts from one as "argument 2". The tag in brackets
// differs by reader, and the int64, pointer and pointer-or-int readers have none, so the texts are
// compared whole.
TEST(ArgumentReaders, WrongKindsNameTheBuiltinAndArgument) {
    HeldValue text(MakeString("x"));
    // Empty payloads are enough here, as the message depends on the kind. An unset value is
    // reported as "unknown".
    RValue undefined = RValue_MakeUndefined(), real = RValue_MakeReal(1), ptr = RValue_MakePtr(nullptr),
           boolean = RValue_MakeBool(true), array = WithKind(VALUE_ARRAY), unset = RValue_MakeUnset();
    struct Case {
        RValue v;
        std::function<void(RValue*)> read;
        const char* message;
    } cases[] = {
        {text.value, [](RValue* a) { ZKGetBool(a, 1); }, "f argument 2 incorrect type (string) expecting a Boolean (ZKGB)"},
        {array, [](RValue* a) { ZKGetBool(a, 1); }, "f argument 2 incorrect type (array) expecting a Boolean (ZKGB)"},
        {undefined, [](RValue* a) { ZKGetFloat(a, 1); }, "f argument 2 incorrect type (undefined) expecting a Number (ZKGF)"},
        {ptr, [](RValue* a) { ZKGetInt32(a, 1); }, "f argument 2 incorrect type (ptr) expecting a Number (ZKGI32)"},
        {text.value, [](RValue* a) { ZKGetInt64(a, 1); }, "f argument 2 incorrect type (string) expecting a Number"},
        {real, [](RValue* a) { ZKGetPtr(a, 1); }, "f argument 2 incorrect type (number) expecting a Pointer"},
        {boolean, [](RValue* a) { ZKGetPtrOrInt(a, 1); }, "f argument 2 incorrect type (bool) expecting a Number or Pointer"},
        {undefined, [](RValue* a) { ZKGetReal(a, 1); }, "f argument 2 incorrect type (undefined) expecting a Number (ZKGR)"},
        {ptr, [](RValue* a) { ZKGetString(a, 1); }, "f argument 2 incorrect type (ptr) expecting a String (ZKGS)"},
        {unset, [](RValue* a) { ZKGetUint32(a, 1); }, "f argument 2 incorrect type (unknown) expecting a Number (ZKGU32)"},
    };
    for (const Case& c : cases) {
        std::string message;
        // The leading real only fills index 0, which moves the value under test to index 1.
        CallF({RValue_MakeReal(0), c.v}, [&](int32_t, RValue* args) { message = ReportedBy([&] { c.read(args); }); });
        EXPECT_EQ(message, c.message);
    }
}

// An object value with a null pointer is a wrong kind for ZKGetReal, yet ZKGetBool takes it as
// false without a report.
TEST(ArgumentReaders, ObjectWithoutNumberIsAWrongKind) {
    RValue obj = WithKind(VALUE_OBJECT);
    obj.pObj = nullptr;
    EXPECT_EQ(ReportedInF(obj, [](RValue* a) { ZKGetReal(a, 0); }),
              "f argument 1 incorrect type (struct) expecting a Number (ZKGR)");
    EXPECT_EQ(ReportedInF(obj, [](RValue* a) { EXPECT_FALSE(ZKGetBool(a, 0)); }), "");
}

// Covers what a reader returns when its report does not throw: zero, a null pointer or the shared
// empty text, but -1 for ZKGetPtrOrInt.
TEST(ArgumentReaders, WrongKindsGiveTheFallbacks) {
    RValue undefined = RValue_MakeUndefined(), real = RValue_MakeReal(2);
    CallF({undefined, real}, [](int32_t, RValue* args) {
        // With reports suppressed, each reader returns after its report, so one body can check all
        // the fallbacks in turn.
        Error_SetSuppressed(true);
        EXPECT_EQ(ZKGetReal(args, 0), 0.0);
        EXPECT_EQ(ZKGetInt32(args, 0), 0);
        EXPECT_EQ(ZKGetPtr(args, 1), nullptr);
        EXPECT_EQ(ZKGetPtrOrInt(args, 0), -1);
        // Compares addresses: the fallback is the shared empty text itself.
        EXPECT_EQ(ZKGetString(args, 0), String_Empty());
        // The switch and the flag are global, so both are put back before other tests rely on
        // reports that throw.
        Error_SetSuppressed(false);
        Error_ClearSuppressedError();
    });
}

TEST(ArgumentReaders, StringGivesOwnTextOrTextForm) {
    HeldValue hello(MakeString("hello"));
    // A string value with a null record; reading it gives the shared empty text without touching
    // the record.
    RValue noRecord = WithKind(VALUE_STRING);
    // The position in this list is the index read below. Values that are not strings are turned
    // into text: a whole real prints without decimals, 2.5 with two.
    CallF({hello.value, noRecord, RValue_MakeReal(3), RValue_MakeBool(false), RValue_MakeInt64(-9), RValue_MakeReal(2.5)},
          [&](int32_t, RValue* args) {
              EXPECT_EQ(ZKGetString(args, 0), hello.value.pRefString->text);  // not a copy
              EXPECT_EQ(ZKGetString(args, 1), String_Empty());
              EXPECT_STREQ(ZKGetString(args, 2), "3");
              EXPECT_STREQ(ZKGetString(args, 3), "0");
              EXPECT_STREQ(ZKGetString(args, 4), "-9");
              EXPECT_STREQ(ZKGetString(args, 5), "2.50");
          });
}

TEST(ArgumentReaders, TextsOfOneCallStayValid) {
    // Starts from a reset scratch area, so texts of earlier tests play no part in the growth
    // below.
    Code_ResetStringScratch();
    CallF({RValue_MakeReal(3), RValue_MakeInt32(-41)}, [](int32_t, RValue* args) {
        const char* first = ZKGetString(args, 0);
        const char* second = ZKGetString(args, 1);
        EXPECT_STREQ(first, "3");
        EXPECT_STREQ(second, "-41");
        // The scratch area has to grow: earlier texts must not move or be freed.
        Code_ReserveStringScratch(1 << 20);
        // Converts again after the growth; the two earlier pointers are then read once more to
        // show that their texts are still in place.
        const char* third = ZKGetString(args, 0);
        EXPECT_STREQ(first, "3");
        EXPECT_STREQ(second, "-41");
        EXPECT_STREQ(third, "3");
    });
    Code_ResetStringScratch();
}
