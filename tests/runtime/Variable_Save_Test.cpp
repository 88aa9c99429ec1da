/*
 * Checks how values are written to and read from save streams, and how the global variables and
 * their flag bytes travel through them. The base fixture turns a value into bytes and back; the
 * fixture derived from it adds two named globals, the global object and the flags. Round trips
 * show that what is written is restored, while hand-built streams show that damaged input is
 * refused with a set message and leaves existing state alone. The last cases cover reading and
 * writing globals directly, without a save.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/Array_Access.h"
#include "runner/runtime/values/Save_Writer.h"
#include "runner/runtime/values/Value_Read.h"
#include "runner/runtime/variables/Variable_Access.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "runner/runtime/variables/Variable_Save.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/Object_TestSupport.h"
#include "tests/runtime/RValue_TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

class SaveStream : public ObjectFixture {
protected:
    // The function table outlasts a case. Without this, the function added by the last test would
    // still be found by name in later ones.
    void TearDown() override {
        ObjectFixture::TearDown();
        Function_FreeTable();
    }

    // The bytes are copied because the writer that owns them goes away on return.
    static Bytes Written(const RValue& value) {
        SaveWriter_Memory writer;
        RValue_WriteToBuffer(&value, &writer);
        return Bytes(writer.Data(), writer.Data() + writer.Size());
    }

    // Reads one value back; the reader's error ("" when none) goes to *error.
    static bool ReadBack(const Bytes& bytes, RValue* out, std::string* error = nullptr) {
        SaveReader_Memory reader(bytes.data(), bytes.size());
        const bool ok = RValue_ReadFromBuffer(out, &reader);
        // A std::string cannot be assigned a null pointer, so "no error" is turned into empty text
        // first.
        if (error != nullptr) *error = reader.Error() != nullptr ? reader.Error() : "";
        return ok;
    }

    // Low byte first, as the stream stores its words: 3 becomes 03 00 00 00.
    static void AppendU32(Bytes* b, uint32_t v) {
        for (int i = 0; i < 4; ++i) b->push_back(uint8_t(v >> (8 * i)));
    }
};

TEST_F(SaveStream, ArrayOfOneAndAWritesTheseBytes) {
    HeldValue array;
    RValue_CreateRealArray(&array.value, 1, std::vector<double>{1}.data());
    HeldValue a(MakeString("a"));
    // The array has length 1, so writing index 1 extends it to 2, the length expected in the bytes
    // below.
    ASSERT_TRUE(RValue_ArraySetElement(&array.value, &a.value, nullptr, 1));

    // The stream has no padding and no text length: a string ends at its terminator, and the whole
    // value is 4 + 4 + 12 + 6 = 26 bytes. The real is a little-endian double, 1.0 being
    // 0x3FF0000000000000.
    const Bytes expected = {
        0x02, 0x00, 0x00, 0x00,                          // kind: array
        0x02, 0x00, 0x00, 0x00,                          // length 2
        0x00, 0x00, 0x00, 0x00,                          // kind: real
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,  // 1.0
        0x01, 0x00, 0x00, 0x00,                          // kind: string
        0x61, 0x00,                                      // "a" and its terminator
    };
    EXPECT_EQ(Written(array.value), expected);
}

TEST_F(SaveStream, ValuesReadBackAsTheyWereWritten) {
    HeldValue nested;
    RValue_CreateRealArray(&nested.value, 3, std::vector<double>{1, 2, 3}.data());
    HeldValue outer;
    // The outer array starts empty and grows by one with each of the two writes below, first the
    // nested array and then the text.
    RValue_CreateRealArray(&outer.value, 0, nullptr);
    ASSERT_TRUE(RValue_ArraySetElement(&outer.value, &nested.value, nullptr, 0));
    HeldValue text(MakeString("Quennet"));
    ASSERT_TRUE(RValue_ArraySetElement(&outer.value, &text.value, nullptr, 1));

    const RValue plain[] = {RValue_MakeReal(-2.5), RValue_MakeBool(true),  RValue_MakeInt32(-7),
                            RValue_MakeInt64(1ll << 40), RValue_MakeUndefined(), RValue_MakeUnset(),
                            RValue_MakeNull()};
    for (const RValue& v : plain) {
        HeldValue back;
        ASSERT_TRUE(ReadBack(Written(v), &back.value)) << RValue_Kind(&v);
        EXPECT_EQ(back.value.kind, v.kind);
        // Comparing all 64 bits of the payload serves every kind in the list with one check, and
        // an int64 such as 1 << 40 is not squeezed through a narrower type.
        EXPECT_EQ(back.value.v64, v.v64);
    }

    HeldValue back;
    ASSERT_TRUE(ReadBack(Written(outer.value), &back.value));
    // The kind is asserted before pArray is followed, here and for the inner array, since the
    // pointer means nothing for another kind.
    ASSERT_EQ(RValue_Kind(&back.value), VALUE_ARRAY);
    ASSERT_EQ(back.value.pArray->length, 2);
    const RValue* inner = back.value.pArray->ElementAt(0);
    ASSERT_EQ(RValue_Kind(inner), VALUE_ARRAY);
    ASSERT_EQ(inner->pArray->length, 3);
    EXPECT_EQ(inner->pArray->ElementAt(2)->val, 3);
    EXPECT_EQ(StringText(*back.value.pArray->ElementAt(1)), "Quennet");
}

TEST_F(SaveStream, MalformedStreamsAreRefusedWithinTheirBounds) {
    auto stream = [](std::initializer_list<uint32_t> words) {
        Bytes b;
        for (uint32_t w : words) AppendU32(&b, w);
        return b;
    };
    Bytes unterminated = stream({VALUE_STRING});
    unterminated.push_back('a');
    Bytes deep;
    // Every array has length 1 and holds the next, 1100 levels down, and the value appended after
    // the loop completes the innermost. The stream is thus well formed, and its depth is the only
    // reason to refuse it.
    for (int i = 0; i < 1100; ++i) {
        AppendU32(&deep, VALUE_ARRAY);
        AppendU32(&deep, 1);
    }
    AppendU32(&deep, VALUE_UNDEFINED);
    // A real needs eight payload bytes and gets one.
    Bytes truncatedReal = stream({VALUE_REAL});
    truncatedReal.push_back(0);

    // Lengths are checked against the bytes left before elements are read: 0xFFFFFFFF is -1 as a
    // signed length, and 0x7FFFFFFF is followed by only four bytes. In "element cut short" the
    // length 2 passes that check, and the failure comes later, when the second element has a kind
    // but no payload.
    struct Case {
        const char* name;
        Bytes bytes;
        std::string reason;
    } cases[] = {
        {"empty", {}, "saved data ends early"},
        {"kind cut short", {0x02, 0x00}, "saved data ends early"},
        {"real cut short", truncatedReal, "saved data ends early"},
        {"unknown kind", stream({38}), "unknown value kind"},
        {"text without end", unterminated, "saved text has no end"},
        {"negative length", stream({VALUE_ARRAY, 0xFFFFFFFF}), "array length does not fit the saved data"},
        {"length past the end", stream({VALUE_ARRAY, 0x7FFFFFFF, VALUE_REAL}), "array length does not fit the saved data"},
        {"element cut short", stream({VALUE_ARRAY, 2, VALUE_INT32, 5, VALUE_INT32}), "saved data ends early"},
        {"nested too deeply", deep, "arrays nested too deeply"},
    };
    for (const Case& c : cases) {
        // The bytes live in a block of exactly their size, so a read past them shows under the
        // address sanitizer.
        std::vector<uint8_t> exact(c.bytes);
        HeldValue out;
        std::string reason;
        EXPECT_FALSE(ReadBack(exact, &out.value, &reason)) << c.name;
        EXPECT_EQ(reason, c.reason) << c.name;
        // A failed read must leave undefined behind, even when part of an array had already been
        // read.
        EXPECT_EQ(RValue_Kind(&out.value), VALUE_UNDEFINED) << c.name;
    }
}

// ---- the globals of a game save ----

class GlobalSave : public SaveStream {
protected:
    // The names are added first, giving "lives" id 0 and "bestLap" id 1. The saves built by hand
    // below rely on there being exactly these two.
    void SetUp() override {
        SaveStream::SetUp();
        Variable_AddGlobalName("lives");
        Variable_AddGlobalName("bestLap");
        Variable_CreateGlobalObject();
        Variable_InitGlobalFlags();
    }

    // Gives -1 when the slot is missing or does not hold a real, so the tests use values other
    // than -1.
    static double Global(int32_t id) {
        const RValue* slot = Variable_GlobalObject()->FindOwnSlot(id);
        return slot != nullptr && RValue_Kind(slot) == VALUE_REAL ? slot->val : -1;
    }
};

TEST_F(GlobalSave, GlobalsAndFlagsComeBackFromASave) {
    RValue three = RValue_MakeReal(3);
    RValue lap = RValue_MakeReal(61.5);
    ASSERT_TRUE(Variable_SetGlobal(0, ARRAY_INDEX_WHOLE, &three));
    ASSERT_TRUE(Variable_SetGlobal(1, ARRAY_INDEX_WHOLE, &lap));
    Variable_SetGlobalFlag(VARIABLE_ID_INSTANCE_BASE + 2, true);
    SaveWriter_Memory writer;
    Variable_SaveGlobals(&writer);

    // Values and flags are changed after saving. Otherwise the checks below would pass even if
    // loading did nothing.
    RValue zero = RValue_MakeReal(0);
    Variable_SetGlobal(0, ARRAY_INDEX_WHOLE, &zero);
    Variable_SetGlobal(1, ARRAY_INDEX_WHOLE, &zero);
    Variable_InitGlobalFlags();

    SaveReader_Memory reader(writer.Data(), writer.Size());
    ASSERT_TRUE(Variable_LoadGlobals(&reader));
    // Nothing may be left over: the loader has to consume exactly what the saver wrote, or data
    // stored after the globals would be read from the wrong place.
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_EQ(Global(0), 3);
    EXPECT_EQ(Global(1), 61.5);
    EXPECT_EQ(Variable_GlobalFlagCount(), GLOBAL_FLAG_COUNT);
    EXPECT_EQ(Variable_GlobalFlag(VARIABLE_ID_INSTANCE_BASE + 2), 1);
    EXPECT_EQ(Variable_GlobalFlag(VARIABLE_ID_INSTANCE_BASE + 3), 0);
}

TEST_F(GlobalSave, ASaveOfAnotherGameOrACutSaveChangesNothing) {
    RValue three = RValue_MakeReal(3);
    Variable_SetGlobal(0, ARRAY_INDEX_WHOLE, &three);

    // The stream starts with the number of globals. Three does not match this game's two, so it is
    // refused as another format before any value is read.
    Bytes otherGame;
    AppendU32(&otherGame, 3);
    Bytes cut;
    AppendU32(&cut, 2);
    AppendU32(&cut, VALUE_REAL);
    for (int i = 0; i < 8; ++i) cut.push_back(0);
    AppendU32(&cut, VALUE_REAL);  // the second global is missing its payload
    // Both globals are readable here and only the flag count is bad. Global 0 must still be 3
    // afterwards, so values read from the stream may not be stored until the flags have been
    // checked too.
    Bytes hugeFlags;
    AppendU32(&hugeFlags, 2);
    for (int g = 0; g < 2; ++g) AppendU32(&hugeFlags, VALUE_UNDEFINED);
    AppendU32(&hugeFlags, 0x7FFFFFFF);

    struct Case {
        Bytes bytes;
        std::string message;
    } cases[] = {
        {otherGame, "Save game format has changed"},
        {cut, "Save game data is corrupt: saved data ends early"},
        {hugeFlags, "Save game data is corrupt: flag count does not fit the saved data"},
    };
    for (const Case& c : cases) {
        SaveReader_Memory reader(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(ReportedBy([&] { Variable_LoadGlobals(&reader); }), c.message);
        // The first call used up its reader, so the second needs a new one. The first checks the
        // reported message; the second, with errors suppressed, checks the return value.
        SaveReader_Memory again(c.bytes.data(), c.bytes.size());
        Error_SetSuppressed(true);
        EXPECT_FALSE(Variable_LoadGlobals(&again));
        Error_SetSuppressed(false);
        EXPECT_EQ(Global(0), 3);
        EXPECT_EQ(Variable_GlobalFlagCount(), GLOBAL_FLAG_COUNT);
    }
}

TEST_F(GlobalSave, FlagBytesAnswerZeroOutsideTheirRange) {
    Variable_SetGlobalFlag(VARIABLE_ID_INSTANCE_BASE + GLOBAL_FLAG_COUNT - 1, true);
    EXPECT_EQ(Variable_GlobalFlag(VARIABLE_ID_INSTANCE_BASE + GLOBAL_FLAG_COUNT - 1), 1);
    // One id just below the range, one just past it and the two extremes. Setting such a flag is
    // ignored, and reading it gives 0.
    for (int32_t id : {VARIABLE_ID_INSTANCE_BASE - 1, VARIABLE_ID_INSTANCE_BASE + GLOBAL_FLAG_COUNT, INT32_MIN, INT32_MAX}) {
        Variable_SetGlobalFlag(id, true);
        EXPECT_EQ(Variable_GlobalFlag(id), 0) << id;
    }
    // The flag bytes go away together with the built-ins.
    Variable_FreeBuiltIns();
    EXPECT_EQ(Variable_GlobalFlagCount(), 0);
}

// ---- the interpreter's globals ----

void Handler(RValue*, ZKObjectBase*, ZKObjectBase*, int32_t, RValue*) {}

TEST_F(GlobalSave, SetGlobalKeepsTheMembersFlagsAndNewOnesGetAllThree) {
    RValue v = RValue_MakeReal(1);
    ASSERT_TRUE(Variable_SetGlobal(0, ARRAY_INDEX_WHOLE, &v));
    EXPECT_EQ(Variable_GlobalObject()->FindOwnSlot(0)->flags, 0x7u);
    // Narrowing the flags by hand makes the two cases distinguishable: had the next write created
    // the member anew, 0x7 would be back.
    Variable_GlobalObject()->FindOwnSlot(0)->flags = 0x1;
    ASSERT_TRUE(Variable_SetGlobal(0, 2, &v));
    EXPECT_EQ(Variable_GlobalObject()->FindOwnSlot(0)->flags, 0x1u);

    HeldValue element;
    EXPECT_TRUE(Variable_GetGlobal(0, 2, &element.value, false, false));
    EXPECT_EQ(element.value.val, 1);
}

TEST_F(GlobalSave, AnEmptyGlobalNamedLikeAFunctionReadsAsAMethod) {
    Function_Add("instance_count", Handler, 0);
    // The global shares its name with the function but is given no value. Reading it therefore
    // succeeds and yields a method wrapping the function's handler.
    const int32_t id = Variable_AddGlobalName("instance_count");
    HeldValue result;
    EXPECT_TRUE(Variable_GetGlobal(id, ARRAY_INDEX_WHOLE, &result.value, false, false));
    ASSERT_EQ(RValue_Kind(&result.value), VALUE_OBJECT);
    EXPECT_EQ(result.value.pObj->ObjectKind(), OBJECT_KIND_METHOD);
    // The cast relies on the object kind asserted just above.
    EXPECT_EQ(static_cast<CScriptRef*>(result.value.pObj)->m_nativeRoutine, Handler);

    // Id 1 is "bestLap", also without a value, but no function has that name, so the read fails
    // and the result is unset.
    HeldValue nothing;
    EXPECT_FALSE(Variable_GetGlobal(1, ARRAY_INDEX_WHOLE, &nothing.value, false, false));
    EXPECT_EQ(RValue_Kind(&nothing.value), VALUE_UNSET);
}

}  // namespace
