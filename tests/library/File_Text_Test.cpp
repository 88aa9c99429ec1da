// Text and binary file handles over the buffered file layer.
#include <gtest/gtest.h>

#include "runner/library/files/LoadSave_File.h"
#include "tests/library/File_TestSupport.h"

namespace {

class FileTextTest : public FileFixture {};

// Reading a string stops before the line end and leaves it there, so repeating the call gives ""
// until readln consumes the "\r\n". A readln from the start of a line returns the rest of the text
// together with its line end.
TEST_F(FileTextTest, ReadingOverCrLfSplitsStringsFromLineEnds) {
    WriteFile(Bundle() + "lines.txt", "ab\r\ncd");
    const double h = Num("file_text_open_read", {S("lines.txt")});
    ASSERT_EQ(h, 1);
    EXPECT_EQ(Str("file_text_read_string", {R(h)}), "ab");
    EXPECT_EQ(Num("file_text_eoln", {R(h)}), 1);
    EXPECT_EQ(Str("file_text_read_string", {R(h)}), "") << "at a line end nothing moves";
    EXPECT_EQ(Str("file_text_readln", {R(h)}), "\r\n");
    EXPECT_EQ(Str("file_text_read_string", {R(h)}), "cd");
    EXPECT_EQ(Num("file_text_eof", {R(h)}), 1);
    EXPECT_EQ(Str("file_text_readln", {R(h)}), "");
    Call("file_text_close", {R(h)});
    const double again = Num("file_text_open_read", {S("lines.txt")});
    EXPECT_EQ(Str("file_text_readln", {R(again)}), "ab\r\n");
}

TEST_F(FileTextTest, WritingWidensLineEndsAndFormatsRealsWithG) {
    const double h = Num("file_text_open_write", {S("out/w.txt")});
    ASSERT_GE(h, 1);
    Call("file_text_write_string", {R(h), S("a\nb")});
    Call("file_text_writeln", {R(h)});
    // Reals are written in the %g style with six significant digits and a space after each.
    // 1234567 therefore becomes 1.23457e+06 and comes back below as 1234570.
    for (double v : {3.0, 0.1, 1234567.0}) Call("file_text_write_real", {R(h), R(v)});
    EXPECT_FALSE(File_Exists(SaveArea() + "out/w.txt")) << "nothing reaches the disk before the close";
    Call("file_text_close", {R(h)});
    EXPECT_EQ(ReadWholeFile(SaveArea() + "out/w.txt"), "a\r\nb\r\n3 0.1 1.23457e+06 ");
    const double r = Num("file_text_open_read", {S("out/w.txt")});
    // Two calls pass the lines "a" and "b", since the "\n" inside the written string became a line
    // end of its own.
    Call("file_text_readln", {R(r)});
    Call("file_text_readln", {R(r)});
    EXPECT_EQ(Num("file_text_read_real", {R(r)}), 3);
    EXPECT_EQ(Num("file_text_read_real", {R(r)}), 0.1);
    EXPECT_EQ(Num("file_text_read_real", {R(r)}), 1234570);
}

TEST_F(FileTextTest, AppendStartsFromTheBundleCopyAndAByteOrderMarkIsSkipped) {
    WriteFile(Bundle() + "log.txt", "old");
    // The log exists only in the bundle. Its content is taken over first, so the save area's copy
    // holds old and new text together.
    const double h = Num("file_text_open_append", {S("log.txt")});
    Call("file_text_write_string", {R(h), S("+new")});
    Call("file_text_close", {R(h)});
    EXPECT_EQ(ReadWholeFile(SaveArea() + "log.txt"), "old+new");
    EXPECT_EQ(ReadWholeFile(Bundle() + "log.txt"), "old") << "the bundle is never written";
    WriteFile(SaveArea() + "bom.txt", "\xEF\xBB\xBFhi");
    const double b = Num("file_text_open_read", {S("bom.txt")});
    EXPECT_EQ(Str("file_text_read_string", {R(b)}), "hi");
    // A text handle can also read from a string. The first number stops at the space, and the
    // second read skips it.
    const double s = Num("file_text_open_from_string", {S("3 4")});
    EXPECT_EQ(Num("file_text_read_real", {R(s)}), 3);
    EXPECT_EQ(Num("file_text_read_real", {R(s)}), 4);
}

TEST_F(FileTextTest, HandlesRunOutAt31AndMisuseIsReported) {
    // Handles are given out from 1 upwards, and all 31 are now taken, so the next open is
    // reported.
    for (int i = 1; i <= 31; ++i) ASSERT_EQ(Num("file_text_open_from_string", {S("x")}), i);
    EXPECT_EQ(Report("file_text_open_from_string", {S("x")}), "Cannot open another file (maximum exceeded).");
    // Frees one handle in the middle. It serves as the closed handle in the misuse checks, and it
    // leaves room for the opens further down to fail because of their arguments and not because
    // the table is full.
    Call("file_text_close", {R(5)});
    EXPECT_EQ(Report("file_text_close", {R(5)}), "") << "closing twice is silent";
    // 0 is not a handle the opens give out, so closing it is reported, unlike closing handle 5
    // again.
    EXPECT_EQ(Report("file_text_close", {R(0)}), "Trying to close text file that has not been opened.");
    EXPECT_EQ(Report("file_text_read_string", {R(5)}), "File is not opened for reading.");
    EXPECT_EQ(Report("file_text_write_string", {R(1), S("x")}), "File not opened for writing.");
    EXPECT_EQ(Num("file_text_open_read", {S("missing.txt")}), -1);
    EXPECT_NE(DebugText().find("ERROR!!! :: Failed to open file: missing.txt\n"), std::string::npos);
    EXPECT_EQ(Num("file_text_open_read", {S("../../etc/passwd")}), -1) << "outside both areas reads as missing";
    EXPECT_EQ(Num("file_text_open_from_string", {R(1)}), -1);
}

TEST_F(FileTextTest, BinaryReadWriteKeepsTheContentAndGrowsWithZeros) {
    WriteFile(SaveArea() + "data.bin", std::string(100, 'x'));
    // Mode 2 opens for reading and writing and keeps the content. Ten reads move the position to
    // 10, where the write replaces one byte. Only the low eight bits of 300 are kept, which gives
    // 44, and the size stays 100.
    const double h = Num("file_bin_open", {S("data.bin"), R(2)});
    for (int i = 0; i < 10; ++i) Call("file_bin_read_byte", {R(h)});
    Call("file_bin_write_byte", {R(h), R(300)});
    Call("file_bin_close", {R(h)});
    const std::string after = ReadWholeFile(SaveArea() + "data.bin");
    ASSERT_EQ(after.size(), 100u);
    EXPECT_EQ(after[10], char(44));
    // Closing a binary handle twice is reported, whereas a text handle accepts it silently.
    EXPECT_EQ(Report("file_bin_close", {R(h)}), "Trying to close unopened file.");

    const double w = Num("file_bin_open", {S("new.bin"), R(1)});
    for (int i = 0; i < 10; ++i) Call("file_bin_write_byte", {R(w), R(i)});
    EXPECT_EQ(Num("file_bin_size", {R(w)}), 10);
    // The position may go past the 10 bytes written so far. The write at 1000 fills bytes 10 to
    // 999, 990 of them, with zeros and makes the size 1001.
    Call("file_bin_seek", {R(w), R(1000)});
    Call("file_bin_write_byte", {R(w), R(7)});
    // After that write the position is at the end of the file, so there is no byte left to read.
    EXPECT_EQ(Report("file_bin_read_byte", {R(w)}), "Error reading byte.");
    Call("file_bin_close", {R(w)});
    const std::string grown = ReadWholeFile(SaveArea() + "new.bin");
    ASSERT_EQ(grown.size(), 1001u);
    EXPECT_EQ(grown.substr(10, 990), std::string(990, '\0'));
    EXPECT_EQ(grown[1000], 7);

    const double r = Num("file_bin_open", {S("new.bin"), R(0)});
    Call("file_bin_write_byte", {R(r), R(9)});
    Call("file_bin_seek", {R(r), R(1000)});
    EXPECT_EQ(Num("file_bin_read_byte", {R(r)}), 7) << "a read handle ignores writes";
    EXPECT_EQ(Report("file_bin_position", {R(30)}), "File is not opened.");
}

TEST_F(FileTextTest, TheFileLayerLoadsWholeAndWritesBackOnClose) {
    WriteFile(SaveArea() + "ten.bin", "0123456789");
    const std::string path = SaveArea() + "ten.bin";
    // Mode "w" starts with empty content in memory, and the disk changes only in LoadSave_FClose.
    // The pointer must not be used after that call.
    LoadSaveFile* w = LoadSave_FOpen(path.c_str(), "w");
    EXPECT_EQ(ReadWholeFile(path), "0123456789") << "the old content stays until the close";
    LoadSave_FClose(w);
    EXPECT_EQ(ReadWholeFile(path), "");
    WriteFile(path, "0123456789");
    LoadSaveFile* a = LoadSave_FOpen(path.c_str(), "a+");
    // Mode "a+" loads the ten bytes and places the position after them.
    EXPECT_EQ(LoadSave_FTell(a), 10);
    // A lone "\n" is widened to "\r\n", while an existing "\r\n" is left as it is, so seven bytes
    // are added and the file ends at 17.
    LoadSave_FPuts(a, "a\nb\r\nc");
    LoadSave_FClose(a);
    EXPECT_EQ(ReadWholeFile(path), "0123456789a\r\nb\r\nc");
    LoadSaveFile* r = LoadSave_FOpen(path.c_str(), "rt");
    LoadSave_FSeek(r, 0, BUFFER_SEEK_END);
    // A read at the end gives 255 and still moves the position, from 17 to 18.
    EXPECT_EQ(LoadSave_FGetC(r), 255);
    EXPECT_EQ(LoadSave_FTell(r), 18) << "past the end by one";
    EXPECT_TRUE(LoadSave_FEof(r));
    LoadSave_FClose(r);
    // The number reader skips leading spaces but does not count them: "12.5e1" is 6 characters and
    // gives 125. It stops in front of the "x", which the next LoadSave_FGetC returns. With nothing
    // left it answers 0 and also sets the value to 0.
    LoadSaveFile* n = LoadSave_FOpenText("  12.5e1x");
    double v = 0;
    EXPECT_EQ(LoadSave_FReadReal(n, &v), 6);
    EXPECT_EQ(v, 125);
    EXPECT_EQ(LoadSave_FGetC(n), 'x');
    EXPECT_EQ(LoadSave_FReadReal(n, &v), 0);
    EXPECT_EQ(v, 0);
    LoadSave_FClose(n);
    EXPECT_EQ(LoadSave_FOpen((SaveArea() + "none").c_str(), "r"), nullptr);
}

TEST_F(FileTextTest, GameEndWritesOpenBinaryFilesAndDropsTextFiles) {
    const double bin = Num("file_bin_open", {S("end.bin"), R(1)});
    Call("file_bin_write_byte", {R(bin), R(65)});
    const double text = Num("file_text_open_write", {S("end.txt")});
    Call("file_text_write_string", {R(text), S("lost")});
    // Stands for the end of the game with both files still open. The binary content is written
    // out, but the text file is discarded and never created.
    File_CloseAll();
    EXPECT_EQ(ReadWholeFile(SaveArea() + "end.bin"), "A");
    EXPECT_FALSE(File_Exists(SaveArea() + "end.txt"));
    EXPECT_EQ(Num("file_text_open_from_string", {S("x")}), 1) << "every handle is free again";
}

}  // namespace
