/*
 * Checks the text form of the ds containers by driving the registered built-ins through handles,
 * as a game would. Expected texts are either spelled out in hex or built by writing the same
 * integers, doubles and strings to a MemoryStream and taking its hex. Those built texts are also
 * fed to the read built-ins, which is how older versions, damaged counts and short payloads are
 * covered. The layout shared by the cases is a 32-bit header id, then counts or sizes, then values
 * that each start with a 32-bit kind.
 */
#include "runner/library/ds/Ds_List.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/library/ds/Ds_Queues.h"
#include "runner/library/ds/Ds_Text.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "tests/library/Ds_TestSupport.h"

namespace ds_text_test {

namespace {
class DsText : public DsFixture {
protected:
    // Builds a text from stream writes, as an older writer would have.
    template <class F>
    static std::string Hex(F write) {
        // The stream hands back a separately allocated buffer, so the text is copied into a
        // std::string before QN_FREE releases it. A null buffer becomes an empty string.
        MemoryStream s;
        write(s);
        char* text = s.ToHex();
        std::string out = text != nullptr ? text : "";
        QN_FREE(text);
        return out;
    }
};
}  // namespace

TEST_F(DsText, ListTextIsByteForByteAndReadsBackInEitherCase) {
    const int32_t l = Handle(Call("ds_list_create"));
    Call("ds_list_add", {R(l), R(1), S("ab")});
    const std::string text = Text(Call("ds_list_write", {R(l)}));
    // Integers are little-endian: 2F010000 is header 303 and 02000000 the count. Kind 0 is
    // followed by the eight bytes of the double 1.0 (000000000000F03F), then kind 1 by the length
    // 2 and the bytes 61 62 for "ab".
    EXPECT_EQ(text, "2F0100000200000000000000000000000000F03F01000000020000006162");
    // Only the hex digits change case here. The bytes they stand for stay the same, so the copy
    // must still give "ab" and not "AB".
    std::string lower = text;
    for (char& c : lower) c = char(std::tolower(c));
    const int32_t copy = Handle(Call("ds_list_create"));
    Call("ds_list_read", {R(copy), S(lower.c_str())});
    EXPECT_EQ(Call("ds_list_find_value", {R(copy), R(0)}).val, 1);
    EXPECT_EQ(Text(Call("ds_list_find_value", {R(copy), R(1)})), "ab");
}

TEST_F(DsText, StackQueueAndGridLayouts) {
    const int32_t s = Handle(Call("ds_stack_create"));
    // An empty stack is just its header, 0x67 or 103, and a zero count.
    EXPECT_EQ(Text(Call("ds_stack_write", {R(s)})), "6700000000000000");
    const int32_t g = Handle(Call("ds_grid_create", {R(2), R(1)}));
    Call("ds_grid_set", {R(g), R(0), R(0), R(1)});
    Call("ds_grid_set", {R(g), R(1), R(0), R(2)});
    // A grid is header 603, width 2, height 1, then the cells, each with its own kind in front.
    const std::string grid = Hex([](MemoryStream& m) {
        m.WriteInt32(603);
        m.WriteInt32(2);
        m.WriteInt32(1);
        m.WriteInt32(0);
        m.WriteDouble(1);
        m.WriteInt32(0);
        m.WriteDouble(2);
    });
    EXPECT_EQ(Text(Call("ds_grid_write", {R(g)})), grid);
    const int32_t q = Handle(Call("ds_queue_create"));
    Call("ds_queue_enqueue", {R(q), R(5), R(6), R(7)});
    Call("ds_queue_dequeue", {R(q)});
    const std::string queue = Text(Call("ds_queue_write", {R(q)}));
    MemoryStream read;
    read.FromHex(queue.c_str());
    // After three enqueues and one dequeue the header 203 is followed by the end index 3, the
    // start index 1 and the slot count 16. Slots are written from the first one on, so the value
    // read next belongs to the slot that was dequeued.
    EXPECT_EQ(read.ReadInt32(), 203);
    EXPECT_EQ(read.ReadInt32(), 3);
    EXPECT_EQ(read.ReadInt32(), 1);
    EXPECT_EQ(read.ReadInt32(), 16);
    EXPECT_EQ(read.ReadInt32(), 0);
    EXPECT_EQ(read.ReadDouble(), 0.0) << "the dequeued slot holds the real 0";
}

// Refused texts must leave the target as it was. The stack holds one value throughout, so a reader
// that cleared it before validating the header and count would show up as size 0.
TEST_F(DsText, AReaderRefusesAnotherKindsTextAndDamagedNumbers) {
    const int32_t s = Handle(Call("ds_stack_create"));
    Call("ds_stack_push", {R(s), R(4)});
    const std::string list = Hex([](MemoryStream& m) { m.WriteInt32(303), m.WriteInt32(0); });
    const std::string negative = Hex([](MemoryStream& m) { m.WriteInt32(103), m.WriteInt32(-5); });
    // The header is right, but the count promises far more values than the text holds.
    const std::string huge = Hex([](MemoryStream& m) { m.WriteInt32(103), m.WriteInt32(0x7FFFFFFF); });
    // A header id at the int range's end names no kind (it once overflowed on the way).
    const std::string lowestId = Hex([](MemoryStream& m) { m.WriteInt32(INT32_MIN + 32), m.WriteInt32(0); });
    for (const std::string& text : {list, negative, huge, lowestId, std::string("zz"), std::string("")}) {
        Call("ds_stack_read", {R(s), S(text.c_str())});
        EXPECT_EQ(Call("ds_stack_size", {R(s)}).val, 1) << text;
    }
    const int32_t q = Handle(Call("ds_queue_create"));
    // The fields after 203 are end index, start index and slot count. The first text ends at 2
    // before it starts at 3; the second ends at 9 with only 4 slots.
    const std::string badIndexes = Hex([](MemoryStream& m) { m.WriteInt32(203), m.WriteInt32(2), m.WriteInt32(3), m.WriteInt32(4); });
    const std::string pastSlots = Hex([](MemoryStream& m) { m.WriteInt32(203), m.WriteInt32(9), m.WriteInt32(0), m.WriteInt32(4); });
    for (const std::string& text : {badIndexes, pastSlots}) {
        Call("ds_queue_read", {R(q), S(text.c_str())});
        EXPECT_EQ(Call("ds_queue_size", {R(q)}).val, 0) << text;
    }
}

TEST_F(DsText, ATextThatEndsEarlyReadsZerosForWhatIsMissing) {
    const std::string shortText = Hex([](MemoryStream& m) {
        m.WriteInt32(303);
        m.WriteInt32(3);
        m.WriteInt32(1);
        m.WriteInt32(10);  // a string that promises 10 bytes
        m.Write("abc", 3);
    });
    const int32_t l = Handle(Call("ds_list_create"));
    Call("ds_list_read", {R(l), S(shortText.c_str())});
    // The count of 3 is kept although the bytes run out inside the first value. The string keeps
    // the three bytes that exist, and the later entries read kind 0 and value 0, which makes them
    // the real 0.
    EXPECT_EQ(Call("ds_list_size", {R(l)}).val, 3);
    EXPECT_EQ(Text(Call("ds_list_find_value", {R(l), R(0)})), "abc");
    EXPECT_EQ(Call("ds_list_find_value", {R(l), R(2)}).val, 0);
}

TEST_F(DsText, UnsupportedKindsWriteNoPayloadAndReadAsUndefined) {
    ZKObjectBase* object = NewStruct();
    const int32_t l = Handle(Call("ds_list_create"));
    Call("ds_list_add", {R(l), ObjectValue(object), R(2)});
    // The messages go to the debug console, so it is swapped for a local one. The old pointer is
    // put back before the checks, because the local console dies with this function.
    tagIConsole* debug = DebugConsole;
    TErrStreamConsole lines;
    DebugConsole = &lines;
    // The struct is written as its kind, 6, with nothing after it. The reader likewise consumes no
    // payload for kind 6, so the next kind it meets is that of the real 2.
    const std::string text = Text(Call("ds_list_write", {R(l)}));
    Call("ds_list_read", {R(l), S(text.c_str())});
    DebugConsole = debug;
    EXPECT_EQ(std::string(lines.Text()),
              "Attempting to WriteValue for unsupported type 6\nAttempting to ReadValue for unsupported type 6\n");
    EXPECT_EQ(Call("ds_list_find_value", {R(l), R(0)}).kind, VALUE_UNDEFINED);
    EXPECT_EQ(Call("ds_list_find_value", {R(l), R(1)}).val, 2) << "the rest stays aligned";
}

TEST_F(DsText, VersionTwoArraysReadAsRowsOrOnePlainArray) {
    // Builds a version 302 list with one value of kind 2, an array: a row count, then for each row
    // its length 3 and three reals. Element i of row r is i + 10 * r, so row 1 holds 10, 11, 12.
    auto listWithArray = [](int32_t rows) {
        return Hex([rows](MemoryStream& m) {
            m.WriteInt32(302);
            m.WriteInt32(1);
            m.WriteInt32(2);
            m.WriteInt32(rows);
            for (int r = 0; r < rows; ++r) {
                m.WriteInt32(3);
                for (int i = 0; i < 3; ++i) m.WriteInt32(0), m.WriteDouble(i + 10 * r);
            }
        });
    };
    const int32_t l = Handle(Call("ds_list_create"));
    Call("ds_list_read", {R(l), S(listWithArray(1).c_str())});
    RValue plain = Call("ds_list_find_value", {R(l), R(0)});
    // These are ASSERTs because the lines below follow pArray, which is only meaningful when the
    // kind is an array.
    ASSERT_EQ(plain.kind, VALUE_ARRAY);
    ASSERT_EQ(plain.pArray->length, 3);
    EXPECT_EQ(plain.pArray->ElementAt(2)->val, 2);
    Call("ds_list_read", {R(l), S(listWithArray(2).c_str())});
    RValue rows = Call("ds_list_find_value", {R(l), R(0)});
    ASSERT_EQ(rows.kind, VALUE_ARRAY);
    // With two rows the result is an array of arrays, where a single row was given back directly
    // as a flat array.
    ASSERT_EQ(rows.pArray->length, 2);
    ASSERT_EQ(rows.pArray->ElementAt(1)->kind, VALUE_ARRAY);
    EXPECT_EQ(rows.pArray->ElementAt(1)->pArray->ElementAt(0)->val, 10);
}

TEST_F(DsText, LegacyValuesAndLegacyMapText) {
    // Under header 101 each value carries a kind, a double and a string together. With the third
    // argument set to 1, this record reads as its string "five" and not as 5.
    const std::string legacy = Hex([](MemoryStream& m) {
        m.WriteInt32(101);
        m.WriteInt32(1);
        m.WriteInt32(0);
        m.WriteDouble(5);
        m.WriteString("five");
    });
    const int32_t s = Handle(Call("ds_stack_create"));
    Call("ds_stack_read", {R(s), S(legacy.c_str()), R(1)});
    EXPECT_EQ(Text(Call("ds_stack_top", {R(s)})), "five");

    const int32_t m = Handle(Call("ds_map_create"));
    // The older map text is a list of flag:key:value entries in hex. Flag 1 marks a string key
    // with a real value, so 41 is "A" and 3FF0000000000000 is 1.0.
    Call("ds_map_read", {R(m), S("1:41:3FF0000000000000")});
    EXPECT_EQ(Call("ds_map_size", {R(m)}).val, 1);
    EXPECT_EQ(Call("ds_map_find_value", {R(m), S("A")}).val, 1);
    // Flag 3 means both key and value are strings, and flag 0 that both are reals. The short 3FF
    // reads as if padded with zeros to 3FF0000000000000, the key 1; of the overlong value the
    // first 16 digits count, giving 2.
    Call("ds_map_read", {R(m), S("3:41:42,3:41:43,0:3FF:4000000000000000000000")});
    EXPECT_EQ(Call("ds_map_size", {R(m)}).val, 3) << "a repeated key gives a second entry";
    EXPECT_EQ(Call("ds_map_find_value", {R(m), R(1)}).val, 2);
    Call("ds_map_read", {R(m), S("3:41")});
    EXPECT_EQ(Call("ds_map_size", {R(m)}).val, 0) << "an entry cut short adds nothing";
}

TEST_F(DsText, MapTextRoundTripsInIterationOrder) {
    const int32_t m = Handle(Call("ds_map_create"));
    for (int i = 0; i < 20; ++i) Call("ds_map_add", {R(m), S(("k" + std::to_string(i)).c_str()), R(i)});
    const std::string text = Text(Call("ds_map_write", {R(m)}));
    const int32_t copy = Handle(Call("ds_map_create"));
    Call("ds_map_read", {R(copy), S(text.c_str())});
    // Comparing the second text with the first checks order as well as content, since equal
    // entries in another order would give a different text.
    EXPECT_EQ(Text(Call("ds_map_write", {R(copy)})), text);
    // 2F010000 is 303, the list header. Unlike a stack given a foreign text, the map does not keep
    // its 20 entries.
    Call("ds_map_read", {R(copy), S("2F01000000000000")});
    EXPECT_EQ(Call("ds_map_size", {R(copy)}).val, 0) << "a list header leaves the map empty";
}

}  // namespace ds_text_test
