// The debugger link while a modal dialog holds the game: the dialog's wait answers the debugger on
// the main thread, watches (game code) and read-backs from the device among its requests.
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
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/support/Debug_Messages.h"
#include "tests/debugger/Debugger_Link_Fixture.h"

namespace debugger_dialog_test {

using namespace debugger_link_test;

// The thread the watch's script last ran on.
std::thread::id g_ranOn;

// dialog_where(): notes its thread and answers 5.
QN_SCRIPT_FUNCTION(dialog_where) {
    qn::Frame frame(__func__, self);
    g_ranOn = std::this_thread::get_id();
    return qn::Return(result, 5.0);
}

class DebuggerDuringDialog : public DebuggerLink {
protected:
    DataFileDesc Game() override {
        DataFileDesc d = DebuggedGame();
        d.scripts.push_back({"qnl_Script_dialog_where", "qnl_Script_dialog_where"});
        return d;
    }
};

// A question held open by a stand-in dialog program, which answers once the test writes to its
// pipe: meanwhile the game is inside the dialog and the debugger is still answered, a watch that
// calls a script and a texture read-back too, all on the main thread (the watch's script used to
// run on a thread of the link's own, against the rule that game code runs on the main thread).
TEST_F(DebuggerDuringDialog, TheDialogsWaitAnswersTheDebuggerOnTheMainThread) {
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
    AssembledCode call;
    std::string why;
    ASSERT_TRUE(DataFile_Assemble("call.i qnl_Script_dialog_where 0\n", &call, &why)) << why;
    ASSERT_EQ(call.functions.size(), 1u);
    const std::string watch = R"js({"id": 4, "source": "dialog_where()", "code": ")js" + Hex(call.bytes) +
                              R"js(", "functions": [[")js" + call.functions[0].second + R"js(", [)js" +
                              std::to_string(call.functions[0].first) + "]]]}";
    g_ranOn = std::thread::id();

    std::atomic<bool> answered{false};
    bool servedInDialog = false, heldMeanwhile = false;
    // Open for reading and writing, the pipe takes the answer at once and keeps it for the reader.
    const int answer = open(pipe.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(answer, 0);
    std::thread debugger([&] {
        m_client.Send("status");
        m_client.Send("frame 1");
        m_client.Send("watch " + watch);
        m_client.Send("pixels " + std::to_string(page));
        servedInDialog = m_client.WaitLines(4, [] {});
        heldMeanwhile = !answered.load();
        if (write(answer, "yes\n", 4) != 4) return;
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
    EXPECT_EQ(JsonNumber(m_client.Reply(3), "value.value"), 5) << m_client.Raw();
    EXPECT_EQ(g_ranOn, std::this_thread::get_id()) << "the watch's script ran on another thread";
    EXPECT_EQ(JsonText(m_client.Reply(4), "bytes"), Hex(pageBytes));
    // The link goes on as before once the dialog has ended.
    EXPECT_EQ(JsonNumber(Ask("status"), "paused"), 0);
}

}  // namespace debugger_dialog_test
