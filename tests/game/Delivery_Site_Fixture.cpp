/*
 * Plays the browser and the callback receiver for tests of the site client. A sign-in fetches the
 * page for the opened address, turns its redirect into a raw request to the game's listener, and
 * steps the game until that connection closes. The game must already have opened an address.
 */
#include "tests/game/Delivery_Site_Fixture.h"

namespace delivery_site_fixture {

QN_VARIABLE(calls);
QN_VARIABLE(first);
QN_VARIABLE(second);
QN_VARIABLE(given);

// The recorder's body: self is the struct it is bound to.
QN_SCRIPT_FUNCTION(rigSiteRecord) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    qn::SetMember(self, var_calls, qn::Add(qn::Member(self, var_calls), 1.0));
    qn::SetMember(self, var_first, arg[0]);
    qn::SetMember(self, var_second, arg[1]);
    qn::SetMember(self, var_given, double(arg.Count()));
    return result;
}

qn::Value SiteFixture::Recorder(const char* name) {
    // Starting at 0 lets the first call add to a number and CallCount answer before any call.
    qn::Value record = qn::NewStruct({{var_calls, 0.0}});
    SetGlobal(name, record);
    return qn::MethodValue(qnl_Script_rigSiteRecord, qn::ObjectOf(record));
}

std::string SiteFixture::SendToListener(int listenerPort, const std::string& request) {
    site_test::RawClient browser(listenerPort);
    EXPECT_TRUE(browser.Connected()) << "the listener on port " << listenerPort << " takes no connection";
    EXPECT_TRUE(browser.Send(request));
    // The listener runs inside the game's frames, so a blocking wait here would never end.
    EXPECT_TRUE(StepUntil([&] { return browser.Poll(); })) << "the listener never closed the connection";
    return browser.Received();
}

std::string SiteFixture::BrowserSignIn(int listenerPort, std::string* code) {
    if (OpenedUrls().empty()) {
        ADD_FAILURE() << "no address was opened";
        return "";
    }
    const site_test::HttpReply page = site_test::BrowserGet(OpenedUrls().back());
    EXPECT_EQ(page.status, 302) << page.body;
    const std::string location = page.Header("Location");
    const std::string local = "http://localhost:" + std::to_string(listenerPort);
    EXPECT_EQ(location.rfind(local + "/?code=", 0), 0u) << location;
    // With port 5000 and "/?code=abc&state=x", the code starts at 28 and '&' is at 31, giving
    // "abc".
    const size_t codeAt = location.find("code=") + 5;
    if (code != nullptr) *code = location.substr(codeAt, location.find('&') - codeAt);
    // A failed EXPECT does not stop here, and substr past the end of a short location would throw.
    const std::string target = location.size() > local.size() ? location.substr(local.size()) : "/";
    return SendToListener(listenerPort, "GET " + target + " HTTP/1.1\r\nHost: localhost:" +
                                            std::to_string(listenerPort) +
                                            "\r\nUser-Agent: site-test-browser\r\nAccept: text/html\r\n\r\n");
}

bool SiteFixture::SignIn(int listenerPort) {
    BrowserSignIn(listenerPort);
    // The connection closes before the token arrives, so more frames are needed.
    return StepUntil([] { return State() == 3; });
}

}  // namespace delivery_site_fixture
