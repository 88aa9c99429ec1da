// The instruction listing: one line per instruction with its address, offset and operand bytes,
// the mnemonic and type suffixes at their columns, and the operand's meaning (a number, a
// built-in's or a variable's name, a quoted string, a branch target).
#include <gmock/gmock.h>

#include <cstdio>

#include "runner/runtime/errors/Console.h"
#include "runner/runtime/vm/VM_Buffer.h"
#include "runner/runtime/vm/VM_Format.h"
#include "runner/runtime/vm/VM_Listing.h"
#include "tests/support/Collecting_Console.h"
#include "tests/vm/VM_TestSupport.h"

namespace {

std::string Blanks(size_t n) { return std::string(n, ' '); }

// An operand word as the listing shows its bytes: lowest first.
std::string Bytes(uint32_t word) {
    char text[9];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", word & 0xFF, (word >> 8) & 0xFF, (word >> 16) & 0xFF, word >> 24);
    return text;
}

// One instruction: its words and what its line shows after the address and offset.
struct Listed {
    std::vector<uint32_t> words;
    std::string shown;
};

QN_BUILTIN_HANDLER(F_ListedBuiltin) {}

// The mnemonic starts at column 36 of the listing's own count (11 for the prefix, 2 per operand
// byte), the operand text at 46 (the mnemonic's length and 2 per suffix added).
TEST_F(VMTest, TheListingShowsEachOperandFormAtItsColumns) {
    Function_Add("vm_listed_builtin", F_ListedBuiltin, 0);
    ASSERT_TRUE(Load({{"qnl_Script_holder", "push.s \"hello\"\nconv.s.v\nret.v\n"}}));
    int32_t builtin = -1;
    ASSERT_TRUE(Function_FindId("vm_listed_builtin", &builtin));
    const uint32_t member = uint32_t(Variable_GetOrAddId(nullptr, "vm_listed_speed"));
    const uint32_t global = uint32_t(Variable_AddGlobalName("vm_listed_score"));
    const uint32_t named = vmfmt::VARREF_KIND_IN_WORD;

    const Listed cases[] = {
        // push.i: the 16-bit field, signed
        {{0x840FFFFF}, Blanks(25) + "push.i.e  -1"},
        // an 8-byte double, a float, an int32, an int64 and both booleans
        {{0xC0000000, 0x00000000, 0x40040000}, "0000000000000440" + Blanks(9) + "push.d    2.500000"},
        {{0xC0010000, 0x3FC00000}, "0000c03f" + Blanks(17) + "push.f    1.500000"},
        {{0xC0020000, 123456}, "40e20100" + Blanks(17) + "push.i    123456"},
        {{0xC0030000, 0xFFFFFFFB, 0xFFFFFFFF}, "fbffffffffffffff" + Blanks(9) + "push.l    -5"},
        {{0xC0040000, 1}, "01000000" + Blanks(17) + "push.b    true"},
        {{0xC0040000, 2}, "02000000" + Blanks(17) + "push.b    false"},
        // variables: an instance member and a global by name; without the kind bit, unknown
        {{0xC005FFFF, member | named}, Bytes(member | named) + Blanks(17) + "push.v    $vm_listed_speed$"},
        {{0xC005FFFB, global | named}, Bytes(global | named) + Blanks(17) + "push.v    $vm_listed_score$"},
        {{0xC005FFFF, member}, Bytes(member) + Blanks(17) + "push.v    $unknown$"},
        // the data file's string, and the debugger's (".ds" counts as two columns)
        {{0xC0060000, 0}, "00000000" + Blanks(17) + "push.s    \"hello\""},
        {{0xC0070000, 0}, "00000000" + Blanks(17) + "push.ds    \"from the debugger\""},
        // the 16-bit field of a word whose type carries no operand bytes
        {{0xC00F0007}, Blanks(25) + "push.e    7"},
        // a call names a built-in, and numbers a script
        {{0xD9020001, uint32_t(builtin)}, Bytes(uint32_t(builtin)) + Blanks(17) + "call.i    vm_listed_builtin"},
        {{0xD9020000, 100005}, "a5860100" + Blanks(17) + "call.i    100005"},
        // no operand: one suffix, two, an empty one (type 10), none for the branch forms
        {{0x99050002}, Blanks(25) + "call.v    "},
        {{0x0C520000}, Blanks(25) + "add.i.v   "},
        {{0x0C0A0000}, Blanks(25) + "add.d   "},
        {{0x9C050000}, Blanks(25) + "ret.v     "},
        // the break family by its sub-operation; an unknown byte takes both suffixes, past column 46
        {{0xFF0FFFFF}, Blanks(25) + "chkindex  -1"},
        {{0xFF0FFFF7}, Blanks(25) + "restorearef-9"},
        {{0xFF0FFFF6}, Blanks(25) + "break     -10"},
        {{0x01000000}, Blanks(25) + "unknown.d.d"},
    };
    std::vector<uint32_t> code;
    std::vector<int32_t> offsets;
    for (const Listed& listed : cases) {
        offsets.push_back(int32_t(code.size() * 4));
        code.insert(code.end(), listed.words.begin(), listed.words.end());
    }
    // Branches two words back and three forward list their target offsets.
    const int32_t back = int32_t(code.size() * 4);
    code.push_back(0xB67FFFFE);
    code.push_back(0xB7000003);
    code.push_back(0xBB7FFFFF);
    // A word whose operand would run past the code shows the bytes there are and no operand.
    const int32_t cut = int32_t(code.size() * 4);
    code.push_back(0xC0000000);
    code.push_back(0x11223344);

    VMBuffer buffer(reinterpret_cast<const uint8_t*>(code.data()), int32_t(code.size() * 4), 0, 0, false);
    const char* const debugStrings[] = {"from the debugger"};
    buffer.m_debugStrings = debugStrings;
    buffer.m_debugStringCount = 1;
    CollectingConsole console;
    VM_ListCode(&console, &buffer);

    auto prefix = [&](int32_t offset) {
        char text[64];
        std::snprintf(text, sizeof text, "[%08x] %08x : ",
                      uint32_t(reinterpret_cast<uintptr_t>(buffer.m_code + offset)), uint32_t(offset));
        return std::string(text);
    };
    auto target = [](int32_t offset) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08x", uint32_t(offset));
        return std::string(text);
    };
    std::string expected;
    for (size_t i = 0; i < std::size(cases); ++i) expected += prefix(offsets[i]) + cases[i].shown + "\n";
    expected += prefix(back) + Blanks(25) + "b" + Blanks(9) + target(back - 8) + "\n";
    expected += prefix(back + 4) + Blanks(25) + "bt" + Blanks(8) + target(back + 4 + 12) + "\n";
    expected += prefix(back + 8) + Blanks(25) + "popenv" + Blanks(4) + target(back + 8 - 4) + "\n";
    expected += prefix(cut) + "44332211" + Blanks(17) + "push.d    \n";
    EXPECT_EQ(console.Text(), expected);
}

TEST(VMListing, EveryOpcodeByteHasItsMnemonic) {
    struct Named {
        uint32_t word;
        const char* mnemonic;
    };
    // Types 10 to 14 carry no suffix, so each line shows the bare mnemonic.
    const Named cases[] = {
        {0x05AA0000, "popv"},  {0x07AA0000, "conv"},  {0x08AA0000, "mul"},    {0x09AA0000, "div"},
        {0x0AAA0000, "rem"},   {0x0BAA0000, "mod"},   {0x0CAA0000, "add"},    {0x0DAA0000, "sub"},
        {0x0EAA0000, "and"},   {0x0FAA0000, "or"},    {0x10AA0000, "xor"},    {0x11AA0000, "neg"},
        {0x12AA0000, "not"},   {0x13AA0000, "shl"},   {0x14AA0000, "shr"},    {0x15AA0000, "set"},
        {0x45AA0000, "pop"},   {0x800A0000, "pushv"}, {0x860A0000, "dup"},    {0x990A0000, "call"},
        {0x9C0A0000, "ret"},   {0x9D0A0000, "exit"},  {0x9E0A0000, "popz"},   {0xB6000001, "b"},
        {0xB7000001, "bt"},    {0xB8000001, "bf"},    {0xBA000001, "pushenv"}, {0xBB000001, "popenv"},
        {0xC00A0000, "push"},  {0xC10A0000, "push.l"}, {0xC20A0000, "push.g"}, {0xC30A0000, "push.b"},
        {0xD90A0000, "call"},  {0xFF0AFFFE, "pushaf"}, {0xFF0AFFFD, "popaf"}, {0xFF0AFFFC, "pushac"},
        {0xFF0AFFFB, "setowner"}, {0xFF0AFFFA, "isstaticok"}, {0xFF0AFFF9, "setstatic"},
        {0xFF0AFFF8, "savearef"}, {0xFF0A0000, "break"}, {0x44AA0000, "unknown"}, {0xC4AA0000, "unknown"},
    };
    for (const Named& named : cases) {
        const std::string line = VM_InstructionText(reinterpret_cast<const uint8_t*>(&named.word), 4, 0, nullptr);
        ASSERT_GE(line.size(), 47u) << named.mnemonic;
        EXPECT_EQ(line.substr(47, line.find_first_of(" \n", 47) - 47), named.mnemonic) << std::hex << named.word;
    }
}

// With the listing switch on, a run first writes its code's listing to the debug console.
TEST_F(VMTest, ARunWithTheListingOnListsItsCodeFirst) {
    ASSERT_TRUE(Load({{"qnl_Script_listed", "push.i.e 4\nconv.i.v\nret.v\n"}}));
    CollectingConsole console;
    tagIConsole* const saved = DebugConsole;
    DebugConsole = &console;
    VM_SetListing(true);
    const std::string result = RunText(0);
    VM_SetListing(false);
    DebugConsole = saved;
    EXPECT_EQ(result, "4");
    const VMBuffer* buffer = Code_GetEntry(0)->m_byteCode;
    std::string expected;
    for (int32_t offset = 0; offset < buffer->m_size;)
        expected += VM_InstructionText(buffer->m_code, buffer->m_size, offset, &offset);
    EXPECT_THAT(console.Text(), ::testing::HasSubstr(expected));
    EXPECT_THAT(expected, ::testing::HasSubstr("push.i.e  4\n"));
}

}  // namespace
