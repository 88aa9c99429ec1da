// Ini files: the parser's rules, the reversed write-back order, the command channel and the
// messages without a current ini.
#include <gtest/gtest.h>

#include "runner/library/files/Ini_File.h"
#include "tests/library/File_TestSupport.h"

namespace {

class IniTest : public FileFixture {
protected:
    // Gives a missing key a text of its own, so that a test can tell it from a key whose value is
    // empty, such as v="".
    static std::string Value(const IniFile& ini, const char* s, const char* k) {
        const char* v = ini.Find(s, k);
        return v != nullptr ? v : "<missing>";
    }
};

TEST_F(IniTest, TheParserFollowsTheFormatsOddRules) {
    // Blanks around a bare value are cut and a semicolon ends it, so y is "two words". Inside
    // quotes the semicolon belongs to the value, and what follows the closing quote is dropped: z
    // is q;r without "tail".
    std::unique_ptr<IniFile> a(IniFile::FromText("[a]\r\nx=1\r\ny = two words ; note\r\n[b]\r\nz=\"q;r\" tail\r\n"));
    EXPECT_EQ(Value(*a, "a", "x"), "1");
    EXPECT_EQ(Value(*a, "a", "y"), "two words");
    EXPECT_EQ(Value(*a, "b", "z"), "q;r");
    // The first header is commented out, so "lost" stands before any section and is ignored. A
    // line without an equals sign does not end a name: "junk" runs on into the next line, and the
    // key is "junk", a line break and "key". Single quotes may enclose a double quote.
    std::unique_ptr<IniFile> b(IniFile::FromText("; [not]\nlost=1\n[s]\nk=\nv=\"\"\nc=;x\njunk\nkey=1\nq='a\"b' rest\n"));
    EXPECT_EQ(Value(*b, "s", "lost"), "<missing>");
    EXPECT_FALSE(b->SectionExists("not"));
    EXPECT_EQ(Value(*b, "s", "k"), "<missing>") << "a value on the next line is not this key's";
    EXPECT_EQ(Value(*b, "s", "v"), "");
    EXPECT_EQ(Value(*b, "s", "c"), "<missing>");
    EXPECT_EQ(Value(*b, "s", "junk\nkey"), "1");
    EXPECT_EQ(Value(*b, "s", "q"), "a\"b");
    // A hash sign starts a comment as well, and the last value needs no line break after it.
    std::unique_ptr<IniFile> c(IniFile::FromText("#c\n[s]\n[s]\nk=2"));
    EXPECT_EQ(Value(*c, "s", "k"), "2") << "the later of two same-named sections is found";
    // The byte order mark at the start is skipped, and the header that is never closed does no
    // harm to the section read before it.
    std::unique_ptr<IniFile> d(IniFile::FromText("\xEF\xBB\xBF[u]\nk=v\n[open\nx=1"));
    EXPECT_EQ(Value(*d, "u", "k"), "v");
    std::unique_ptr<IniFile> none(IniFile::FromText("no sections here=1"));
    EXPECT_EQ(none->TextForm(), "");
}

TEST_F(IniTest, WriteBackReversesOrderAndASecondRoundTripRestoresIt) {
    // Sections and keys both come out last met first. Read as first (a, b) and second (c), with
    // "new" added after them, the text runs new, second, first, and within first b comes before a.
    // Bare values are written in quotes, with CR LF line ends.
    WriteFile(SaveArea() + "s.ini", "[first]\na=1\nb=2\n[second]\nc=3\n");
    Call("ini_open", {S("s.ini")});
    Call("ini_write_string", {S("new"), S("k"), S("v")});
    const std::string text = Str("ini_close", {});
    EXPECT_EQ(text, "[new]\r\nk=\"v\"\r\n[second]\r\nc=\"3\"\r\n[first]\r\nb=\"2\"\r\na=\"1\"\r\n");
    EXPECT_EQ(ReadWholeFile(SaveArea() + "s.ini"), text);
    Call("ini_open", {S("s.ini")});
    // The file now starts with "new", so reading it turns the order round again and "first" leads
    // when it is written. The added key r is the latest of its section and stands at its top.
    Call("ini_write_real", {S("first"), S("r"), R(1.5)});
    Call("ini_close", {});
    Call("ini_open", {S("s.ini")});
    EXPECT_EQ(Num("ini_read_real", {S("first"), S("r"), R(0)}), 1.5);
    EXPECT_EQ(Str("ini_read_string", {S("first"), S("r"), S("")}), "1.500000") << "written with %f";
    // Taken while the ini is open but unchanged, to compare with the file after the close.
    const std::string before = ReadWholeFile(SaveArea() + "s.ini");
    EXPECT_EQ(before.substr(0, 10), "[first]\r\nr");
    EXPECT_EQ(Str("ini_close", {}).substr(0, 5), "[new]") << "the text form reverses what was read";
    EXPECT_EQ(ReadWholeFile(SaveArea() + "s.ini"), before) << "an unchanged ini is not written";
}

TEST_F(IniTest, ReadsFallBackToDefaultsAndNumbersReadTheirLeadingPart) {
    Call("ini_open_from_string", {S("[s]\na=12abc\nb=abc\nq=a\"b\n")});
    EXPECT_EQ(Num("ini_read_real", {S("s"), S("a"), R(9)}), 12);
    // The default of 9 is for a missing key only. A value that is there but does not start with a
    // number reads as 0.
    EXPECT_EQ(Num("ini_read_real", {S("s"), S("b"), R(9)}), 0);
    EXPECT_EQ(Num("ini_read_real", {S("s"), S("none"), R(9)}), 9);
    // A real used as the default gets two decimals here, unlike the six that ini_write_real puts
    // into the file.
    EXPECT_EQ(Str("ini_read_string", {S("s"), S("none"), R(1.5)}), "1.50") << "the default in its text form";
    EXPECT_EQ(Num("ini_key_exists", {S("s"), S("a")}), 1);
    EXPECT_EQ(Num("ini_section_exists", {S("t")}), 0);
    Call("ini_key_delete", {S("s"), S("a")});
    EXPECT_EQ(Num("ini_key_exists", {S("s"), S("a")}), 0);
    // The value is written as "a"b" with its inner quote unescaped, so the reader takes that quote
    // for the closing one.
    Call("ini_write_string", {S("s"), S("w"), S("a\"b")});
    const std::string text = Str("ini_close", {});
    std::unique_ptr<IniFile> reread(IniFile::FromText(text.c_str()));
    EXPECT_EQ(Value(*reread, "s", "w"), "a") << "a quote inside a value ends it when read back";
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(m_root.Path())) ++files;
    EXPECT_EQ(files, 1) << "an ini from a string writes nothing";
}

TEST_F(IniTest, TheCommandChannelFlushesAndEmptyNamesKeepTheCurrentIni) {
    Call("ini_open", {S("f.ini")});
    Call("ini_write_string", {S("s"), S("k"), S("v")});
    // This write is a command, not data: it saves the ini to disk at once while leaving it open.
    // The check on the section name below shows that it is not stored.
    Call("ini_write_string", {S("SYSTEM_COMMAND"), S("INI_FILE_FLUSH"), S("NOW")});
    EXPECT_EQ(ReadWholeFile(SaveArea() + "f.ini"), "[s]\r\nk=\"v\"\r\n");
    Call("ini_open", {S("")});
    EXPECT_EQ(Num("ini_section_exists", {S("SYSTEM_COMMAND")}), 0);
    EXPECT_EQ(Num("ini_key_exists", {S("s"), S("k")}), 1) << "an empty name keeps the current ini";
    Call("ini_close", {});
    // After the close there is no current ini. Reading, writing and deleting each report this in
    // their own words, while closing once more just gives an empty text.
    EXPECT_EQ(Report("ini_read_string", {S("s"), S("k"), S("")}), "Trying to read from undefined INI file");
    EXPECT_EQ(Report("ini_write_real", {S("s"), S("k"), R(1)}), "Trying to write to undefined INI file");
    EXPECT_EQ(Report("ini_section_delete", {S("s")}), "Trying to change undefined INI file");
    EXPECT_EQ(Str("ini_close", {}), "");
    // A name that climbs out with ".." must not leave its file in the fixture's root folder.
    Call("ini_open", {S("../escape.ini")});
    Call("ini_write_string", {S("s"), S("k"), S("v")});
    Call("ini_close", {});
    EXPECT_FALSE(File_Exists(m_root.Path() + "/escape.ini"));
}

}  // namespace
