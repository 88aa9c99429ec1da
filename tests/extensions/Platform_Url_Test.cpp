// url_open and its aliases: web and mail addresses reach the opener tidied and as one argument;
// anything else, and any address with a character a URL may not hold, is refused with a console
// line before anything starts; texts without a scheme are looked up as files first.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>

#include <cstdlib>
#include <string>

#include "runner/extensions/Platform_Url.h"
#include "tests/extensions/Platform_TestSupport.h"

namespace {

using PlatformUrl = PlatformTest;

TEST_F(PlatformUrl, WebAndMailAddressesReachTheOpenerTidiedAsOneArgument) {
    struct Case {
        const char* given;
        const char* opened;
    };
    const Case cases[] = {
        {"https://example.com/scores?id=7#top", "https://example.com/scores?id=7#top"},
        {"HTTP://Example.com/", "HTTP://Example.com/"},
        {"mailto:team@example.com?subject=Hi", "mailto:team@example.com?subject=Hi"},
        // Backslashes become slashes; a doubled slash after the host becomes one, the pair after
        // the scheme stays.
        {"http:\\\\example.com\\\\a\\b", "http://example.com/a/b"},
        {"https://example.com//deep///path", "https://example.com/deep/path"},
        // A double quote is escaped, so the address stays one argument even for a program that
        // splits on quotes.
        {"https://example.com/\"quoted\"", "https://example.com/%22quoted%22"},
        // A space is escaped the same way, as a browser would: a query's values go in as they stand,
        // and what looks like a command stays one inert argument.
        {"https://example.com/a?scope=me leaderboards", "https://example.com/a?scope=me%20leaderboards"},
        {"https://example.com/$(touch /tmp/owned)", "https://example.com/$(touch%20/tmp/owned)"},
        {"https://de.example.org/wiki/K\xC3\xB6ln", "https://de.example.org/wiki/K\xC3\xB6ln"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        OpenedUrls().clear();
        EXPECT_EQ(Real("url_open", {S(c.given)}), OPEN_URL_STARTED);
        ASSERT_EQ(OpenedUrls().size(), 1u);
        EXPECT_EQ(OpenedUrls()[0], c.opened);
    }
    // The aliases and the longer forms read the address alone.
    EXPECT_EQ(Real("url_open_ext", {S("https://example.com/"), S("_blank")}), OPEN_URL_STARTED);
    EXPECT_EQ(Real("Zelko_OpenURL_full", {S("https://example.com/"), S("_blank"), S("")}), OPEN_URL_STARTED);
    EXPECT_EQ(OpenedUrls().size(), 3u);
    EXPECT_EQ(MainText(), "");
}

TEST_F(PlatformUrl, OtherSchemesAndAddressesWithCommandsInThemAreRefused) {
    const char* refused[] = {
        "https://example.com/\t;rm -rf ~",
        "http://example.com/`id`",
        "https://example.com/a|sh",
        "https://example.com/\nxterm",
        "https://example.com/<script>",
        "javascript:alert(1)",
        "ftp://example.com/file",
        "sh:-c 'reboot'",
        "x-scheme-handler:/usr/bin/xterm",
    };
    for (const char* url : refused) {
        SCOPED_TRACE(url);
        const size_t before = MainText().size();
        EXPECT_EQ(Real("url_open", {S(url)}), OPEN_URL_FAILED);
        EXPECT_TRUE(OpenedUrls().empty());
        const std::string line = MainText().substr(before);
        EXPECT_EQ(line.rfind("OpenURL: ", 0), 0u) << line;
        EXPECT_NE(line.find("was not opened"), std::string::npos) << line;
    }
    EXPECT_TRUE(CollectedReports().empty());
}

TEST_F(PlatformUrl, TextsWithoutASchemeAreFilesAndFileAddressesAreReported) {
    // The first call outside a try shows its error; the game then ends and shows no more.
    ExpectError("Protocol missing from URL.");
    struct Case {
        const char* url;
        const char* report;
    };
    const Case cases[] = {
        {"notes.txt", "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included file."},
        {"C:/games/notes.txt", "Protocol missing from URL."},
        {"file:///etc/passwd", "file URI protocol not support."},
        {"FiLe:/etc/passwd", "file URI protocol not support."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_NE(ReportOf("url_open", {S(c.url)}).find(c.report), std::string::npos);
        EXPECT_EQ(Real("url_open", {S(c.url)}), 0);  // the result stands at 0 after the report
    }
    // A file of the bundle becomes a file: address, which the opener does not take either.
    WriteFile(Bundle() + "readme.html", "<p>hi</p>");
    EXPECT_EQ(Real("url_open", {S("readme.html")}), OPEN_URL_FAILED);
    EXPECT_NE(MainText().find("OpenURL: file:/"), std::string::npos) << MainText();
    EXPECT_TRUE(OpenedUrls().empty());
}

TEST_F(PlatformUrl, ArgumentsOfTheWrongCountOrKindAreReported) {
    EXPECT_EQ(ReportOf("url_open", {R(3)}), "Illegal argument type");
    EXPECT_EQ(ReportOf("url_open", {S("https://a.example/"), S("b")}), "Illegal argument count");
    EXPECT_EQ(ReportOf("url_open_ext", {S("https://a.example/")}), "Illegal argument count");
    EXPECT_TRUE(OpenedUrls().empty());
}

// The real opener: xdg-open found on the PATH is started with the address as its single argument,
// and no shell sees the address. The stand-in writes its argument count and first argument.
TEST_F(PlatformUrl, XdgOpenIsStartedWithTheAddressAsItsOnlyArgument) {
    const std::string bin = m_root.Path() + "/bin";
    const std::string out = m_root.Path() + "/arguments.txt";
    WriteFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n%s\\n' \"$#\" \"$1\" > '" + out + "'\n");
    chmod((bin + "/xdg-open").c_str(), 0755);
    const std::string savedPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", bin.c_str(), 1);
    desktop::SetUrlOpener(nullptr);

    const std::string url = "https://example.com/a;b&c=$HOME'x'(y)";
    const double opened = Real("url_open", {S(url.c_str())});
    desktop::WaitForStartedOpeners();
    setenv("PATH", savedPath.c_str(), 1);

    EXPECT_EQ(opened, OPEN_URL_STARTED);
    EXPECT_EQ(ReadWholeFile(out), "1\n" + url + "\n");
}

// An xdg-open on the PATH that ends as the test says.
class PlatformUrlOpener : public PlatformUrl {
protected:
    void UseOpenerThatEndsWith(int status) {
        const std::string bin = m_root.Path() + "/bin";
        WriteFile(bin + "/xdg-open", "#!/bin/sh\nexit " + std::to_string(status) + "\n");
        chmod((bin + "/xdg-open").c_str(), 0755);
        m_savedPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        setenv("PATH", bin.c_str(), 1);
        desktop::SetUrlOpener(nullptr);
    }
    void TearDown() override {
        if (!m_savedPath.empty()) setenv("PATH", m_savedPath.c_str(), 1);
        PlatformUrl::TearDown();
    }
    std::string m_savedPath;
};

// The opener starts, but no browser comes up (one that refuses to start as root, say): the frame
// loop's reaping says so with the address, which the player can then open by hand.
TEST_F(PlatformUrlOpener, AnOpenerThatFailsIsReportedWithTheAddressToOpenByHand) {
    UseOpenerThatEndsWith(3);
    const std::string url = "https://example.com/oauth/authorize?client_id=7&scope=me%20leaderboards";
    EXPECT_EQ(Real("url_open", {S(url.c_str())}), OPEN_URL_STARTED);
    OpenURL_ReportEndedOpeners(OpenersToReport::WaitAll);
    EXPECT_NE(MainText().find("OpenURL: no browser opened " + url + " (xdg-open ended with 3); open it by hand.\n"),
              std::string::npos)
        << MainText();
    // Reported once.
    const size_t length = MainText().size();
    OpenURL_ReportEndedOpeners(OpenersToReport::WaitAll);
    EXPECT_EQ(MainText().size(), length);
}

// An opener that has ended is reaped by the next frame's check, not left a zombie until the game
// opens another address; one that ended well says nothing.
TEST_F(PlatformUrlOpener, AnOpenerThatHasEndedIsReapedByTheNextCheck) {
    UseOpenerThatEndsWith(0);
    EXPECT_EQ(Real("url_open", {S("https://example.com/")}), OPEN_URL_STARTED);
    // Waits, without reaping it, until the opener has ended.
    siginfo_t ended{};
    ASSERT_EQ(waitid(P_ALL, 0, &ended, WEXITED | WNOWAIT), 0);
    const pid_t opener = ended.si_pid;
    OpenURL_ReportEndedOpeners();
    EXPECT_EQ(waitpid(opener, nullptr, WNOHANG), -1) << "the opener is still a zombie";
    EXPECT_EQ(errno, ECHILD);
    EXPECT_EQ(MainText(), "");
}

TEST_F(PlatformUrl, AMissingOpenerIsAFailureWithItsReason) {
    const std::string savedPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", (m_root.Path() + "/empty").c_str(), 1);
    desktop::SetUrlOpener(nullptr);
    const double opened = Real("url_open", {S("https://example.com/")});
    setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(opened, OPEN_URL_FAILED);
    EXPECT_NE(MainText().find("posix_spawnp(xdg-open) failed"), std::string::npos) << MainText();
}

}  // namespace
