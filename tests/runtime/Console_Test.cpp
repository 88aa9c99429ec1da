/*
 * Follows text through the consoles to standard output, standard error and the output files, and
 * through the stream console that collects text in memory. Each test sets the runtime settings
 * that choose the destination, writes, and compares what was captured with what the file holds.
 * The fixture resets those settings around each test, so the order of tests does not matter. The
 * stream console tests need no fixture, since they work on an object of their own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runner/runtime/errors/Console.h"
#include "tests/runtime/Error_TestSupport.h"

using ConsoleTest = ErrorReportingTest;

TEST_F(ConsoleTest, StandardOutputGetsOneLineFeedPerPairFilesGetTheTextAsItStands) {
    TempFolder folder;
    Runtime_Settings().outputFile = folder.Path() + "/main.log";
    Runtime_Settings().debugOutputFile = folder.Path() + "/debug.log";
    testing::internal::CaptureStdout();
    // Both pairs, "\r\n" and "\n\r", become a single line feed on standard output, while the lone
    // "\r" before the 7 stays. The file receives all of them unchanged.
    MainConsole->Printf("a\r\nb\n\rc\r%d\n", 7);
    MainConsole->Printf("second line\n");
    DebugConsole->Printf("debug %s\r\n", "line");
    DebugConsole_Printf("x=%d\n", 5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a\nb\nc\r7\nsecond line\ndebug line\nx=5\n");
    EXPECT_EQ(ReadWholeFile(folder.Path() + "/main.log"), "a\r\nb\n\rc\r7\nsecond line\n");
    EXPECT_EQ(ReadWholeFile(folder.Path() + "/debug.log"), "debug line\r\nx=5\n");
}

TEST_F(ConsoleTest, OutputFilesAreAppendedToNotReplaced) {
    TempFolder folder;
    std::string name = folder.Path() + "/main.log";
    // Puts a line into the file first, so that opening it for replacement would show as a missing
    // line.
    if (FILE* f = std::fopen(name.c_str(), "w")) {
        std::fputs("earlier run\n", f);
        std::fclose(f);
    }
    Runtime_Settings().outputFile = name;
    testing::internal::CaptureStdout();
    MainConsole->Printf("this run\n");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadWholeFile(name), "earlier run\nthis run\n");
}

TEST_F(ConsoleTest, ErrorsReachTheOutputFile) {
    TempFolder folder;
    Runtime_Settings().outputFile = folder.Path() + "/main.log";
    Runtime_Settings().noErrors = true;
    testing::internal::CaptureStdout();
    Error_ShowText("it broke\n", true);
    testing::internal::GetCapturedStdout();
    // The error text gains the "ERROR!!! :: " prefix and one more line feed after its own.
    EXPECT_EQ(ReadWholeFile(folder.Path() + "/main.log"), "ERROR!!! :: it broke\n\n");
}

TEST_F(ConsoleTest, DirectModeWritesTheTextUnchanged) {
    // Direct mode skips the pair conversion, so "\r\n" reaches standard output as two characters.
    Runtime_Settings().consoleDirect = true;
    testing::internal::CaptureStdout();
    MainConsole->Printf("a\r\nb %s\n", "c");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a\r\nb c\n");
}

TEST_F(ConsoleTest, OutputDebugStringCopiesLinesToStandardError) {
    Runtime_Settings().outputDebugString = true;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    DebugConsole->Printf("to both\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "to both\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to both\n");
}

TEST_F(ConsoleTest, LinesLongerThanTheBlockAreCut) {
    std::string longText(5000, 'y');
    testing::internal::CaptureStdout();
    MainConsole->Printf("%s", longText.c_str());
    // A formatted line keeps at most 4095 characters; the remaining 905 of the 5000 are dropped
    // without an error.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(4095, 'y'));
}

TEST_F(ConsoleTest, QuietConsolesWriteNothing) {
    const char* noFormat = nullptr;
    testing::internal::CaptureStdout();
    // The start-up console is silent unless the verbose setting is on. A null format writes
    // nothing, and a null text makes Output answer false.
    StartupConsole->Printf("start-up step\n");
    MainConsole->Printf(noFormat);
    EXPECT_FALSE(MainConsole->Output(nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A text handed over whole goes where a formatted line of the same console goes (it used to be
// dropped, and with it the video player's and the pause event's lines).
TEST_F(ConsoleTest, OutputWritesTheTextWherePrintfWould) {
    TempFolder folder;
    Runtime_Settings().outputFile = folder.Path() + "/main.log";
    Runtime_Settings().debugOutputFile = folder.Path() + "/debug.log";
    testing::internal::CaptureStdout();
    EXPECT_TRUE(DebugConsole->Output("Video player being freed\n"));
    // Output does not treat its text as a format, so the percent sign survives. The pair
    // conversion still applies on standard output.
    EXPECT_TRUE(MainConsole->Output("100% of it\r\n"));
    EXPECT_TRUE(DebugConsole->Output("no line break of its own"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Video player being freed\n100% of it\nno line break of its own");
    EXPECT_EQ(ReadWholeFile(folder.Path() + "/debug.log"), "Video player being freed\nno line break of its own");
    EXPECT_EQ(ReadWholeFile(folder.Path() + "/main.log"), "100% of it\r\n");

    Runtime_Settings().verbose = true;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(StartupConsole->Output("a step\n"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a step\n");
    TErrStreamConsole stream;
    EXPECT_TRUE(stream.Output("50% "));
    // Output and Printf append to the same text.
    stream.Printf("%s", "done");
    EXPECT_STREQ(stream.Text(), "50% done");
}

TEST(ErrorStreamConsole, CollectsPiecesAndGrowsPastItsFirstBlock) {
    TErrStreamConsole stream;
    EXPECT_STREQ(stream.Text(), "");
    EXPECT_EQ(stream.Capacity(), 102400u);
    const std::string piece(16000, 'p');
    std::string expected;
    for (int i = 0; i < 6; ++i) {
        const char* appended = stream.Append("%s", piece.c_str());
        // Append returns the start of the piece just added, not of the whole text.
        EXPECT_EQ(std::string(appended), piece);
        expected += piece;
    }
    EXPECT_EQ(stream.Capacity(), 102400u) << "96000 + 16000 + 2 first reaches the capacity on the next piece";
    stream.Printf("%s", piece.c_str());
    expected += piece;
    // The seventh piece needs 96000 + 16000 + 2 = 112002, which exceeds 102400, so the block grows
    // by the piece's length plus 1024. The text collected so far must survive the move.
    EXPECT_EQ(stream.Capacity(), 102400u + 16000u + 1024u);
    EXPECT_EQ(std::string(stream.Text()), expected);
}

TEST(ErrorStreamConsole, PiecesAreCutAtTheScratchBlock) {
    TErrStreamConsole stream;
    std::string huge(20000, 'h');
    stream.Printf("%s", huge.c_str());
    stream.Printf("|tail");
    // The limit of 16383 characters applies to each piece, not to the collected text, so the next
    // piece still arrives whole.
    EXPECT_EQ(std::string(stream.Text()), std::string(16383, 'h') + "|tail");
}
