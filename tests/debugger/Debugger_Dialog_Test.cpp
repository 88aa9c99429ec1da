// The debugger link while a modal dialog holds the main thread: a thread of the link answers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "runner/graphics/textures/Texture_Page.h"
#include "runner/input/Dialog_Main.h"
#include "runner/runtime/support/Debug_Messages.h"
#include "tests/debugger/Debugger_Link_Fixture.h"

namespace debugger_link_test {

// A question held open by a stand-in dialog program, which answers once the test writes to its
// pipe: meanwhile the main thread is inside the dialog and the debugger is still answered.
TEST_F(DebuggerLink, TheLinkIsServedWhileAModalDialogHoldsTheGame) {
    const std::string pipe = folder.Path() + "/answer";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string program = folder.Path() + "/dialog.sh";
    std::ofstream(program) << "#!/bin/bash\n"
                              "read -r -t 60 answer < '" << pipe << "'\n"
                              "[ \"$answer\" = yes ]\n";
    ASSERT_EQ(chmod(program.c_str(), 0700), 0);
    Dialog_SetProgram(program.c_str());
    Debug_SetMessagesEnabled(true);
    Debug_TakeMessages();
    const std::vector<uint8_t> pageBytes = KnownPixels(2, 1, 40);
    const int32_t page = Texture_CreateFromData(2, 1, pageBytes.data(), uint32_t(pageBytes.size()));

    std::atomic<bool> answered{false};
    bool servedInDialog = false, heldMeanwhile = false;
    // Open for reading and writing, the pipe takes the answer at once and keeps it for the reader.
    const int answer = open(pipe.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(answer, 0);
    std::thread debugger([&] {
        m_client.Send("status");
        m_client.Send("frame 1");
        servedInDialog = m_client.WaitLines(2, [] {});
        heldMeanwhile = !answered.load();
        // The read-back waits for the device's own thread: it is answered once the dialog ends.
        m_client.Send("pixels " + std::to_string(page));
        if (write(answer, "yes\n", 4) != 4) return;
        m_client.WaitLines(1, [] {});
    });
    rig::ScriptCall question = CallBuiltin("show_question", -4, qn::Value::String("Go on?"));
    answered = true;
    debugger.join();
    close(answer);
    Dialog_SetProgram(nullptr);

    EXPECT_EQ(rig::Real(*question.value.Ptr()), 1);
    ASSERT_TRUE(servedInDialog) << m_client.Raw();
    EXPECT_TRUE(heldMeanwhile);
    json_object* status = m_client.Reply(1);
    EXPECT_EQ(JsonNumber(status, "echo"), 77) << m_client.Raw();
    bool shown = false;
    for (size_t i = 0; i < JsonLength(status, "messages"); ++i)
        shown |= JsonText(status, "messages." + std::to_string(i) + ".1") == "Show modal dialog";
    EXPECT_TRUE(shown) << m_client.Raw();
    EXPECT_EQ(JsonNumber(m_client.Reply(2), "instances.0.id"), m_counter);
    ASSERT_EQ(m_client.Count(), 4u) << m_client.Raw();
    EXPECT_EQ(JsonText(m_client.Reply(3), "bytes"), Hex(pageBytes));
    EXPECT_FALSE(Debug_ThreadRunning());
    // The link goes on as before on the main thread.
    EXPECT_EQ(JsonNumber(Ask("status"), "paused"), 0);
}

}  // namespace debugger_link_test
