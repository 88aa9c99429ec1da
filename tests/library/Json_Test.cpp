/*
 * Tests the JSON built-ins by calling them as a script would: json_stringify and json_parse for
 * arrays and structs, json_encode and json_decode for ds maps and lists, then the C++ functions
 * beneath them. Most tests build a value, turn it into text and compare that exactly, or read a
 * text and walk through the result. Two bounds recur: a nesting depth of VALUE_MAX_DEPTH and a
 * largest text size. Results of Call are released by the fixture, so a test that holds one in a
 * HeldValue first takes a count of its own.
 */
#include <cmath>
#include <limits>
#include <string>

#include <json-c/json.h>

#include "runner/library/ds/Ds_List.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/library/json/Json_Convert.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/runtime/script_objects/Struct.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "tests/library/Ds_TestSupport.h"
#include "tests/runtime/Builtin_Call_TestSupport.h"

namespace json_test {

namespace {

class Json : public DsFixture {
protected:
    void SetUp() override {
        DsFixture::SetUp();
        // Every test gets its own object container, put in place before the global object, which
        // is an object itself.
        ObjectContainer_Set(new GCObjectContainer(0));
        Variable_CreateGlobalObject();
        // The table of built-ins may already hold these from an earlier test, so they are
        // registered only when json_parse is not found.
        if (!BuiltinRegistered("json_parse")) Json_RegisterBuiltins();
    }

    std::string Stringify(const RValue& v) { return Text(Call("json_stringify", {v})); }

    // Each array holds the one before twice: 2^levels copies of the leaf in levels arrays.
    static RValue SharedArrays(int32_t levels, const RValue& leaf) {
        HeldValue shared;
        RValue_InitCopy(&shared.value, &leaf);
        for (int32_t i = 0; i < levels; ++i) {
            HeldValue next;
            const double zeros[2] = {0, 0};
            RValue_CreateRealArray(&next.value, 2, zeros);
            // Both slots refer to the same array, so each level costs one small array while the
            // written text doubles: 8 levels stand for 2^8 = 256 copies of the leaf.
            RValue_Assign(next.value.pArray->ElementAt(0), &shared.value);
            RValue_Assign(next.value.pArray->ElementAt(1), &shared.value);
            RValue_Assign(&shared.value, &next.value);
        }
        // The local HeldValue gives up its count on return, so the result needs one of its own;
        // the caller has to release it. ArrayChain does the same.
        RValue out = RValue_MakeUndefined();
        RValue_InitCopy(&out, &shared.value);
        return out;
    }
    // `levels` arrays, each holding the next; the innermost holds the real 7.
    static RValue ArrayChain(int32_t levels) {
        HeldValue chain(RValue_MakeReal(7));
        // Each turn wraps the value so far in a new array of one element, so two levels give
        // [[7]].
        for (int32_t i = 0; i < levels; ++i) {
            HeldValue next;
            const double zero[1] = {0};
            RValue_CreateRealArray(&next.value, 1, zero);
            RValue_Assign(next.value.pArray->ElementAt(0), &chain.value);
            RValue_Assign(&chain.value, &next.value);
        }
        RValue out = RValue_MakeUndefined();
        RValue_InitCopy(&out, &chain.value);
        return out;
    }
    // The JSON text that matches ArrayChain: Nested(2, "7") is "[[7]]".
    static std::string Nested(int32_t levels, const char* inner) {
        return std::string(size_t(levels), '[') + inner + std::string(size_t(levels), ']');
    }
    static RValue I64(int64_t v) { return RValue_MakeInt64(v); }

    // The member of a struct by name (null when it has none).
    static RValue* Member(const RValue& object, const char* name) {
        // Looks the name up without creating it. A negative id means that no variable has that
        // name, so the struct cannot have such a member either.
        const int32_t id = Variable_FindIdOnly(name);
        return id < 0 || RValue_Kind(&object) != VALUE_OBJECT ? nullptr : object.pObj->FindOwnSlot(id);
    }
    // The value of a key of a ds map.
    static const RValue* Find(int32_t map, const char* key) {
        // Null stands for a missing map as well as a missing key. The lock ends on return and the
        // pointer leads into the map's own node, so it is good only while that entry stays.
        DsMutexGuard lock;
        HeldValue k;
        RValue_InitString(&k.value, key);
        CDS_Map::Node* node = DsMap_Get(map) != nullptr ? DsMap_Get(map)->Find(&k.value) : nullptr;
        return node != nullptr ? &node->value : nullptr;
    }
};

}  // namespace

TEST_F(Json, StringifyWritesEveryKindInItsForm) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Reals always carry a decimal point, with up to 32 significant digits. JSON has no NaN or
    // infinity, so those become strings. An int64 strictly between the int32 limits is written as
    // plain digits, the limits themselves and 2^40 like a real, and 2^62 + 1, which a real cannot
    // hold exactly, as marked hex text that json_parse can turn back. An int32 is written plainly
    // even at its maximum.
    struct Case {
        const char* label;
        RValue value;
        const char* text;
    } cases[] = {
        {"one", R(1), "1.0"},
        {"tenth", R(0.1), "0.10000000000000000555111512312578"},
        {"1e22", R(1e22), "10000000000000000000000.0"},
        {"negative zero", R(-0.0), "-0.0"},
        {"nan", R(nan), "\"nan\""},
        {"infinity", R(inf), "\"infinity\""},
        {"minus infinity", R(-inf), "\"-infinity\""},
        {"int64 2^40", I64(int64_t(1) << 40), "1099511627776.0"},
        {"int64 2^62+1", I64((int64_t(1) << 62) + 1), "\"@i64@4000000000000001$i64$\""},
        {"int64 -1 beyond a real", I64(-(int64_t(1) << 62) - 1), "\"@i64@bfffffffffffffff$i64$\""},
        {"int64 int32 max", I64(2147483647), "2147483647.0"},
        {"int64 int32 max - 1", I64(2147483646), "2147483646"},
        {"int64 int32 min", I64(-2147483648LL), "-2147483648.0"},
        {"int32 max", RValue_MakeInt32(2147483647), "2147483647"},
        {"bool", RValue_MakeBool(true), "true"},
        {"undefined", RValue_MakeUndefined(), "null"},
        {"null pointer", RValue_MakePtr(nullptr), "null"},
        {"pointer", RValue_MakePtr(reinterpret_cast<void*>(uintptr_t(0xabc))), "\"0000000000000ABC\""},
        {"unsupported kind", RValue_MakeNull(), "null"},
        {"escapes", S("a\"/\\\b\t\n\r\f\x01 \xC3\xA9"), "\"a\\\"\\/\\\\\\b\\t\\n\\r\\u000c\\u0001 \xC3\xA9\""},
    };
    for (const Case& c : cases) EXPECT_EQ(Stringify(c.value), c.text) << c.label;
    // A kind that cannot be written gives null without a word on the console.
    EXPECT_EQ(Console(), "");
}

TEST_F(Json, StringifyWritesArraysAndStructsAndCutsCycles) {
    HeldValue array;
    const double values[] = {1, 2};
    RValue_CreateRealArray(&array.value, 2, values);
    EXPECT_EQ(Stringify(array.value), "[ 1.0, 2.0 ]");
    // The array holding itself writes null in place of the inner occurrence.
    RValue_Assign(array.value.pArray->ElementAt(1), &array.value);
    EXPECT_EQ(Stringify(array.value), "[ 1.0, null ]");
    const RValue zero = R(0);
    // Overwriting the slot breaks the array's reference to itself; while it lasts, the count
    // cannot fall to zero when the HeldValue lets go.
    RValue_Assign(array.value.pArray->ElementAt(1), &zero);

    HeldValue empty;
    RValue_CreateRealArray(&empty.value, 0, nullptr);
    EXPECT_EQ(Stringify(empty.value), "[ ]");

    HeldValue object;
    RValue_CreateStruct(&object.value);
    Struct_InitPlainObject(&object.value);
    EXPECT_EQ(Stringify(object.value), "{ }");
    object.value.pObj->AddReal("x", 1, 7);
    // Asking for the slot creates the member without giving it a value, and such a member is left
    // out of the text.
    object.value.pObj->GetVarSlot(Id("left_unset"));
    EXPECT_EQ(Stringify(object.value), "{ \"x\": 1.0 }");
    object.value.pObj->AddValue("me", &object.value, 7);
    // Only the part for "me" is looked for, so the test does not depend on the order in which
    // members are written.
    EXPECT_EQ(Stringify(object.value).find("\"me\": null") != std::string::npos, true);
    // Ends the struct's reference to itself, as was done for the array above.
    object.value.pObj->AddReal("me", 0, 7);
}

TEST_F(Json, NestingPastTheLimitIsWrittenAsNullWithoutExhaustingTheStack) {
    HeldValue outer;
    RValue_CreateRealArray(&outer.value, 0, nullptr);
    // A plain copy that holds no count: it only marks where to attach the next array, while
    // "outer" keeps the whole chain alive.
    RValue innermost = outer.value;
    for (int i = 0; i < 20000; ++i) {
        HeldValue inner;
        RValue_CreateRealArray(&inner.value, 0, nullptr);
        Array_Grow(innermost.pArray, 1);
        // The slot takes its own count, so the new array lives on in its parent when "inner" is
        // released at the end of the turn.
        RValue_Assign(innermost.pArray->ElementAt(0), &inner.value);
        innermost = *innermost.pArray->ElementAt(0);
    }
    const std::string text = Stringify(outer.value);
    // With 20000 levels only the start and the presence of a null are checked; the null stands
    // where the writer stopped going deeper.
    EXPECT_EQ(text.substr(0, 4), "[ [ ");
    EXPECT_NE(text.find("null"), std::string::npos);
}

// A thousand levels are written whole; deeper arrays become null without exhausting the stack.
TEST_F(Json, AThousandLevelsAreWrittenAndReadWhole) {
    HeldValue deep(ArrayChain(VALUE_MAX_DEPTH));
    std::string expected;
    for (int32_t i = 0; i < VALUE_MAX_DEPTH; ++i) expected += "[ ";
    expected += "7.0";
    for (int32_t i = 0; i < VALUE_MAX_DEPTH; ++i) expected += " ]";
    EXPECT_EQ(Stringify(deep.value), expected);

    // json_parse gives the same arrays back, and they write the same text again.
    HeldValue parsed(Call("json_parse", {S(Nested(VALUE_MAX_DEPTH, "7").c_str())}));
    RValue_InitCopy(&parsed.value, &parsed.value);  // the fixture frees the call's own count
    EXPECT_EQ(Stringify(parsed.value), expected);
    // One level more than the limit is refused as a whole; the reader does not cut it to null as
    // the writer does.
    EXPECT_EQ(ReportedBy([&] { Call("json_parse", {S(Nested(VALUE_MAX_DEPTH + 1, "7").c_str())}); }),
              "JSON parse error");

    // json_decode takes as many levels inside its "default" wrapping; past them the text is one
    // that does not parse.
    const int32_t map = Handle(Call("json_decode", {S(Nested(VALUE_MAX_DEPTH, "7").c_str())}));
    ASSERT_GE(map, 0);
    const RValue* list = Find(map, "default");
    ASSERT_NE(list, nullptr);
    int32_t levels = 0;
    // A nested list is kept as a number with a mark: the kind carries the list mark and the value
    // is the list's id. The walk follows these ids and ends at the first value that is not a list,
    // or at null if a list is missing or does not hold exactly one item.
    while (list != nullptr && (list->kind & DS_MARKS) == DS_MARK_LIST) {
        ++levels;
        CDS_List* inner = DsList_Table().Get(int32_t(list->val));
        list = inner != nullptr && inner->Size() == 1 ? inner->GetItem(0) : nullptr;
    }
    EXPECT_EQ(levels, VALUE_MAX_DEPTH);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->val, 7);
    EXPECT_EQ(Handle(Call("json_decode", {S(Nested(VALUE_MAX_DEPTH + 1, "7").c_str())})), -1);
    // The object counts as a level of its own: with 999 arrays inside it the text reaches the
    // limit of 1000 and is read, with 1000 arrays it is one too deep.
    EXPECT_GE(Handle(Call("json_decode", {S(("{\"a\":" + Nested(VALUE_MAX_DEPTH - 1, "7") + "}").c_str())})), 0);
    EXPECT_EQ(Handle(Call("json_decode", {S(("{\"a\":" + Nested(VALUE_MAX_DEPTH, "7") + "}").c_str())})), -1);
}

// Past the depth limit json_decode answers -1 as for a text that is no JSON, so the console says
// which it was; a text refused for its depth is not taken as one string either.
TEST_F(Json, DecodeBeyondTheDepthLimitSaysWhyItAnswersMinusOne) {
    const std::string line = "json_decode: JSON text nested deeper than 1000 levels: not read\n";
    // Both kinds of failure answer -1, so each case states separately whether a map is made and
    // whether the console line appears. The broken text at the end must fail without that line.
    const struct Case {
        const char* label;
        std::string text;
        bool decodes;
        bool tooDeep;
    } cases[] = {
        {"arrays at the limit", Nested(VALUE_MAX_DEPTH, "7"), true, false},
        {"arrays past it", Nested(VALUE_MAX_DEPTH + 1, "7"), false, true},
        {"an object past it", "{\"a\":" + Nested(VALUE_MAX_DEPTH, "7") + "}", false, true},
        {"arrays past it with blanks", "  " + Nested(VALUE_MAX_DEPTH + 5, "\"x\"") + "\n", false, true},
        {"no JSON", "{\"a\":", false, false},
    };
    for (const Case& c : cases) {
        // The message goes to standard output, so the capture has to surround the call and nothing
        // else.
        testing::internal::CaptureStdout();
        const int32_t map = Handle(Call("json_decode", {S(c.text.c_str())}));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(map >= 0, c.decodes) << c.label;
        EXPECT_EQ(out.find(line) != std::string::npos, c.tooDeep) << c.label << ": " << out;
    }
}

// Arrays that share their parts: the text doubles with every level. Past its bound it is given
// up with a report, never grown without end, and no cut JSON is handed out.
TEST_F(Json, TextsOfSharedPartsStopAtTheirBoundWithAReport) {
    // The bound is 2^26 bytes, or 64 MiB. A leaf is 2^16 bytes, so 2^8 of them come to 2^24, a
    // quarter of the bound, and 2^11 to 2^27, twice the bound.
    const std::string report = "JSON text of a value longer than 67108864 bytes: not written";
    const std::string big(64 * 1024, 'x');
    const RValue leaf = S(big.c_str());
    // 2^8 leaves of 64 KiB are written whole; 2^11 are twice the bound.
    HeldValue quarter(SharedArrays(8, leaf));
    // More than 16 MiB, because quotes, commas and brackets are added to the 256 leaves.
    EXPECT_GT(Stringify(quarter.value).size(), size_t{16} << 20);
    HeldValue twice(SharedArrays(11, leaf));
    EXPECT_EQ(ReportedBy([&] { Call("json_stringify", {twice.value}); }), report);

    // The full text would be 2^41 leaves of 2^16 bytes, 2^57 in all, though the value itself is
    // just 41 small arrays and one string. It can only end if the size is checked while writing,
    // not afterwards.
    HeldValue endless(SharedArrays(41, leaf));
    EXPECT_EQ(ReportedBy([&] { Call("json_stringify", {endless.value}); }), report);
    // Outside a try block the report returns; the result is the empty text.
    EXPECT_EQ(Text(CallSuppressed("json_stringify", {endless.value})), "");

    // Maps too: json_encode and the secure save's text give up the same way.
    const int32_t map = Handle(Call("ds_map_create"));
    Call("ds_map_add", {R(map), S("a"), twice.value});
    EXPECT_EQ(ReportedBy([&] { Call("json_encode", {R(map)}); }), report);
    // With errors suppressed, the functions called directly come back after the report, and their
    // null result can be checked.
    Error_SetSuppressed(true);
    EXPECT_EQ(DsMap_ToJsonText(map), nullptr);
    EXPECT_EQ(RValue_ToJson(&twice.value), nullptr);
    Error_SetSuppressed(false);
    // The record of the error is still there after suppression is turned off. It is then cleared
    // so that later code does not take it for an error of its own.
    EXPECT_TRUE(Error_SuppressedErrorOccurred());
    Error_ClearSuppressedError();
}

TEST_F(Json, EncodeWritesMapsInTheirIterationOrderWithChildren) {
    const int32_t map = Handle(Call("ds_map_create"));
    Call("ds_map_add", {R(map), S("a"), R(1)});
    Call("ds_map_add", {R(map), S("b"), S("x")});
    std::string expected = "{";
    {
        // The order of a map's entries is not that of their insertion, so the expected text is
        // built by walking the map itself. The lock is held for the walk and released before
        // json_encode is called.
        DsMutexGuard lock;
        CDS_Map* m = DsMap_Get(map);
        for (CDS_Map::Node* n = m->First(); n != nullptr; n = m->Next(n))
            expected += std::string(n == m->First() ? " " : ", ") + (Text(n->key) == "a" ? "\"a\": 1.0" : "\"b\": \"x\"");
    }
    expected += " }";
    EXPECT_EQ(Text(Call("json_encode", {R(map)})), expected);

    const int32_t list = Handle(Call("ds_list_create"));
    Call("ds_list_add", {R(list), R(1), S("a")});
    const int32_t holder = Handle(Call("ds_map_create"));
    // Added this way the entry is marked as a list, so its contents are written; a bare id would
    // be an ordinary number.
    Call("ds_map_add_list", {R(holder), S("l"), R(list)});
    EXPECT_EQ(Text(Call("json_encode", {R(holder)})), "{ \"l\": [ 1.0, \"a\" ] }");

    // A child map that names its holder is cut to null.
    Call("ds_map_add_map", {R(holder), S("self"), R(holder)});
    EXPECT_NE(Text(Call("json_encode", {R(holder)})).find("\"self\": null"), std::string::npos);
    {
        DsMutexGuard lock;
        HeldValue key;
        RValue_InitString(&key.value, "self");
        DsMap_Get(holder)->Find(&key.value)->value.kind = VALUE_REAL;  // no double destroy at reset
    }

    // An id without a map, whether too high or negative, gives an empty text.
    EXPECT_EQ(Text(Call("json_encode", {R(999)})), "");
    EXPECT_EQ(Text(Call("json_encode", {R(-1)})), "");
}

TEST_F(Json, DecodeWrapsWhatIsNotAnObject) {
    // The result of json_decode is a map, so a text whose outermost value is an array has that
    // array stored as a list under "default".
    const int32_t fromArray = Handle(Call("json_decode", {S("[1,2]")}));
    ASSERT_GE(fromArray, 0);
    const RValue* child = Find(fromArray, "default");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->kind & DS_MARKS, DS_MARK_LIST);
    CDS_List* list = DsList_Table().Get(int32_t(child->val));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Size(), 2);
    EXPECT_EQ(list->GetItem(0)->val, 1);
    EXPECT_EQ(list->GetItem(1)->val, 2);

    struct Case {
        // None of these is an object, so each ends up under "default". A byte order mark is
        // dropped, but the two blanks after it are part of the string and stay.
        RValue argument;
        const char* defaultText;
    } texts[] = {{S("hello"), "hello"}, {R(3), "3.00"}, {S(""), ""}, {S("\xEF\xBB\xBF  hi"), "  hi"}};
    for (const Case& c : texts) {
        const int32_t map = Handle(Call("json_decode", {c.argument}));
        ASSERT_GE(map, 0) << c.defaultText;
        const RValue* value = Find(map, "default");
        ASSERT_NE(value, nullptr) << c.defaultText;
        EXPECT_EQ(Text(*value), c.defaultText);
    }

    const int32_t withNull = Handle(Call("json_decode", {S("{ \"a\": null, \"l\": [null, {\"k\": true}] }")}));
    const RValue* a = Find(withNull, "a");
    ASSERT_NE(a, nullptr);
    // A JSON null is read differently depending on where it stands: as a null pointer in a map,
    // and as undefined in a list.
    EXPECT_EQ(RValue_Kind(a), VALUE_PTR);
    EXPECT_EQ(a->ptr, nullptr);
    CDS_List* l = DsList_Table().Get(int32_t(Find(withNull, "l")->val));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(RValue_Kind(l->GetItem(0)), VALUE_UNDEFINED);
    EXPECT_EQ(l->GetItem(1)->kind & DS_MARKS, DS_MARK_MAP);
    EXPECT_EQ(Find(int32_t(l->GetItem(1)->val), "k")->val, 1);

    // Text that parses neither as it is nor wrapped gives -1.
    EXPECT_EQ(Handle(Call("json_decode", {S("{\"a\":")})), -1);
    // The quotes inside the text end the wrapped string too early, so the second attempt fails as
    // well.
    EXPECT_EQ(Handle(Call("json_decode", {S("say \"hi\"")})), -1);
}

TEST_F(Json, ParseMakesStructsArraysAndReals) {
    // The fixture releases what Call returns, so this plain value is not freed here.
    RValue parsed(Call("json_parse", {S("{ \"x\": true, \"big\": \"@i64@ff$i64$\", \"short\": \"@i64@$i64$\", "
                                              "\"n\": 12345678901, \"m\": 2147483647, \"list\": [1, \"a\", null, {}] }")}));
    ASSERT_EQ(RValue_Kind(&parsed), VALUE_OBJECT);
    EXPECT_STREQ(parsed.pObj->m_className, "___struct___");
    RValue* x = Member(parsed, "x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(RValue_Kind(x), VALUE_REAL);
    // There is no bool after parsing: true becomes the real 1.
    EXPECT_EQ(x->val, 1);
    RValue* big = Member(parsed, "big");
    ASSERT_EQ(RValue_Kind(big), VALUE_INT64);
    // The marked form of a large integer is read back as an int64: hex ff is 255. Without any
    // digits between the marks, as in "short", the text stays an ordinary string.
    EXPECT_EQ(big->v64, 255);
    EXPECT_EQ(Text(*Member(parsed, "short")), "@i64@$i64$");
    EXPECT_EQ(Member(parsed, "n")->val, 12345678901.0);
    // Numbers become reals even when they would fit an int32, as 2147483647 does.
    EXPECT_EQ(RValue_Kind(Member(parsed, "m")), VALUE_REAL);
    EXPECT_EQ(Member(parsed, "m")->val, 2147483647.0);
    RValue* list = Member(parsed, "list");
    ASSERT_EQ(RValue_Kind(list), VALUE_ARRAY);
    ASSERT_EQ(list->pArray->Length(), 4);
    EXPECT_EQ(Text(*list->pArray->ElementAt(1)), "a");
    // In an array made by json_parse, null is a null pointer, whereas json_decode puts undefined
    // into its lists.
    EXPECT_EQ(RValue_Kind(list->pArray->ElementAt(2)), VALUE_PTR);
    EXPECT_EQ(RValue_Kind(list->pArray->ElementAt(3)), VALUE_OBJECT);

    // What stringify writes, parse reads back.
    RValue again = Call("json_parse", {Call("json_stringify", {Call("json_parse", {S("[1.5, \"q\", {\"k\": [true]}]")})})});
    // Going round once more is stable except for the bool: it was parsed as a real, so it comes
    // out as 1.0.
    EXPECT_EQ(Stringify(again), "[ 1.5, \"q\", { \"k\": [ 1.0 ] } ]");

    // An empty text gives undefined without raising an error, unlike the broken texts in the next
    // test.
    const RValue none = Call("json_parse", {S("")});
    EXPECT_EQ(RValue_Kind(&none), VALUE_UNDEFINED);
}

TEST_F(Json, ReportsItsErrors) {
    // A bare null is refused although it is valid JSON. The 100 brackets are far below the depth
    // limit, so that case fails because they are never closed.
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* message;
    } cases[] = {
        {"json_parse", {S("null")}, "JSON parse error"},
        {"json_parse", {S("{ \"a\": ")}, "JSON parse error"},
        {"json_parse", {S("[1, 2,, ]")}, "JSON parse error"},
        {"json_parse", {S(std::string(100, '[').c_str())}, "JSON parse error"},
        {"json_parse", {R(1)}, "json_parse : expects a string argument"},
        {"json_stringify", {}, "json_stringify expects a parameter"},
    };
    for (const Case& c : cases) {
        // The handler is fetched and called directly, so that exactly this number of arguments
        // reaches it, including none at all.
        const std::string report = ReportedBy([&] {
            int32_t id = -1;
            Function_FindId(c.name, &id);
            BuiltinHandler handler = nullptr;
            Function_GetRow(id, nullptr, &handler, nullptr);
            HeldValue result;
            // The handler takes its arguments through a pointer that is not const, so it gets a
            // copy of the case's list.
            std::vector<RValue> args = c.args;
            handler(&result.value, nullptr, nullptr, int32_t(args.size()), args.data());
        });
        // Only part of the report has to match, since it may carry more text around the message.
        EXPECT_NE(report.find(c.message), std::string::npos) << c.name << ": " << report;
    }
}

// A call with fewer arguments than the built-in reads (a function object called by hand) gets
// undefined for the missing ones, never the caller's values past the count it gave.
TEST_F(Json, ACallWithTooFewArgumentsReadsUndefinedForTheMissingOnes) {
    int32_t id = -1;
    ASSERT_TRUE(Function_FindId("json_parse", &id));
    BuiltinHandler handler = nullptr;
    Function_GetRow(id, nullptr, &handler, nullptr);
    // A text that would parse. If the handler looked past the count of 0, it would find "[1]" and
    // succeed, and the expected report would not come.
    RValue beyond[1] = {S("[1]")};
    HeldValue result;
    const std::string report = ReportedBy([&] { handler(&result.value, nullptr, nullptr, 0, beyond); });
    EXPECT_NE(report.find("json_parse : expects a string argument"), std::string::npos) << report;
    EXPECT_EQ(RValue_Kind(&result.value), VALUE_UNDEFINED);
}

TEST_F(Json, SecureSaveTextsRoundTripAndMergeIntoMaps) {
    const int32_t map = Handle(Call("ds_map_create"));
    Call("ds_map_add", {R(map), S("k"), S("v")});
    // The text is allocated for the caller, who has to release it with QN_FREE.
    char* text = DsMap_ToJsonText(map);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "{ \"k\": \"v\" }");
    QN_FREE(text);
    // An id far above the only map made here names no map, and the answer is null.
    EXPECT_EQ(DsMap_ToJsonText(map + 50), nullptr);

    // The -1 asks for a new map, whose id is returned. With an existing map the answer is -1 even
    // when the merge has worked, so there it says nothing about success.
    const int32_t made = Json_TextToDsMap("{ \"k\": \"new\", \"j\": 2 }", -1);
    ASSERT_GE(made, 0);
    EXPECT_EQ(Text(*Find(made, "k")), "new");
    // Into an existing map: keys already there keep their values.
    EXPECT_EQ(Json_TextToDsMap("{ \"k\": \"new\", \"j\": 2 }", map), -1);
    EXPECT_EQ(Text(*Find(map, "k")), "v");
    EXPECT_EQ(Find(map, "j")->val, 2);
    int32_t highest = 0, used = 0;
    // The count of live maps is taken before the texts that fail and compared afterwards, so a map
    // left over from a failed read would show. The array "[1]" is refused here, while json_decode
    // would wrap it.
    const int32_t live = DsMap_CountLive(&highest, &used);
    EXPECT_EQ(Json_TextToDsMap("[1]", -1), -1);
    EXPECT_EQ(Json_TextToDsMap("{ broken", -1), -1);
    EXPECT_EQ(DsMap_CountLive(&highest, &used), live);
}

TEST_F(Json, TheDirectWriterAgreesWithTheJsonObjectsWritten) {
    // Keys 1 (a real) and "1" (a string) name one member, holding the value of the key met later.
    const int32_t map = Handle(Call("ds_map_create"));
    Call("ds_map_add", {R(map), R(1), S("real key")});
    Call("ds_map_add", {R(map), S("1"), S("string key")});
    Call("ds_map_add", {R(map), S("n"), I64(int64_t(1) << 62)});
    const int32_t list = Handle(Call("ds_list_create"));
    Call("ds_list_add", {R(list), R(0.5), RValue_MakeBool(false), RValue_MakeUndefined()});
    Call("ds_map_add_list", {R(map), S("l"), R(list)});
    HeldValue parsed(Call("json_parse", {S("{\"a\": [1, {\"b\": \"\\u0001/\"}, [], {}], \"c\": -0.125}")}));
    RValue_InitCopy(&parsed.value, &parsed.value);  // the fixture frees the call's own count

    // The mark is what makes the number stand for a map; without it the map's id would be written
    // as a plain real.
    RValue marked = R(map);
    marked.kind |= DS_MARK_MAP;
    // There are two ways to write a value, through json-c objects or straight to text, and they
    // must agree to the byte. The values cover a map with a nested list, a parsed struct with an
    // escape and empty children, a large real, both integer kinds and the empty string.
    const RValue values[] = {marked, parsed.value, R(1e300), I64(-5), RValue_MakeInt32(-7), S("")};
    for (const RValue& v : values) {
        json_object* object = RValue_ToJson(&v);
        std::string viaObjects, direct;
        Json_WriteText(object, viaObjects);
        // The tree belongs to the caller and is released with json_object_put once its text has
        // been written.
        json_object_put(object);
        Json_WriteValue(&v, direct);
        EXPECT_EQ(direct, viaObjects);
    }
    std::string written;
    Json_WriteValue(&marked, written);
    // Agreement alone would also hold if both ways kept the wrong entry, so the surviving one is
    // checked here: the string key's value replaces that of the real key, and the name appears
    // with it.
    EXPECT_NE(written.find("\"1\": \"string key\""), std::string::npos) << written;
    EXPECT_EQ(written.find("real key"), std::string::npos) << written;
}

}  // namespace json_test
