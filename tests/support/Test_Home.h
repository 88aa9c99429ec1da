// A home of the process's own for test programs: HOME and every XDG folder point into a fresh
// temporary folder, so nothing a test runs (the runner's save area, a library's cache, a program a
// test starts, which inherits the environment) can write into the user's real home. The folder and
// all in it go when the object does.
//
// A test program that the tests start again (a death test re-running the executable) finds the
// variable QN_TEST_HOME already set and keeps its parent's folder instead of making another.
#pragma once

#include <string>

class TestHome {
public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    // False when the folder could not be made (why is in Error()); the environment is then as it was.
    bool Ready() const { return !m_root.empty(); }
    const std::string& Error() const { return m_error; }
    // The folder that HOME names.
    std::string Home() const;

private:
    std::string m_root;   // the temporary folder; empty when none was made
    bool m_owned = false;  // made by this process, so removed by it
    std::string m_error;
};
