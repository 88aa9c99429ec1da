// The debugger link over loopback, driven by the project's client (tools/debug_client) against a
// writer-made game whose object runs bytecode: the handshake, pausing and resuming, a breakpoint
// and a step, a watch, the state read back, the message queue's limits and the game-data dump.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "runner/extensions/DebugLink.h"
#include "runner/graphics/RenderState_Manager.h"
#include "runner/runtime/values/Array.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/graphics/Surface_Stack.h"
#include "runner/graphics/Texture_Page.h"
#include "runner/input/Dialog_Main.h"
#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/support/Debug_Messages.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "runner/runtime/vm/VM_Buffer.h"
#include "runner/startup/Run_Loop.h"
#include "tests/debugger/Debug_Client.h"
#include "tests/rig/Game_Rig.h"
#include "tools/datafile/DataFile_Assembler.h"

namespace debugger_link_test {

// The step event, one chunk per source line.
const char* STEP_LINES[] = {
    "push.v self.count\npush.i 1\nadd.i.v\npop.v.v self.count\n",
    "push.v self.total\npush.v self.count\nadd.v.v\npop.v.v self.total\n",
    "push.i 7\npop.v.i self.marker\n",
};
const char* STEP_SOURCE = "count = count + 1;\ntotal = total + count;\nmarker = 7;\n";
const char* CREATE = "push.i 0\npop.v.i self.count\npush.i 0\npop.v.i self.total\n";
const char* PROBE = "push.i 1\nret.i\n";
constexpr const char* STEP_CODE = "qnl_Object_objCounter_Step_0";

std::string StepListing() { return std::string(STEP_LINES[0]) + STEP_LINES[1] + STEP_LINES[2]; }

// The byte offset where each line's instructions start.
std::vector<int32_t> LineOffsets() {
    std::vector<int32_t> offsets;
    int32_t at = 0;
    for (const char* chunk : STEP_LINES) {
        offsets.push_back(at);
        AssembledCode code;
        std::string why;
        EXPECT_TRUE(DataFile_Assemble(chunk, &code, &why)) << why;
        at += int32_t(code.bytes.size());
    }
    return offsets;
}

DataFileDesc DebuggedGame() {
    DataFileDesc d;
    d.gameName = "debugged_counter";
    DataFileObject counter;
    counter.name = "objCounter";
    counter.events = {{0, 0, "qnl_Object_objCounter_Create_0"}, {3, 0, STEP_CODE}};
    d.objects = {counter};
    d.scripts = {{"scr_probe", "qnl_Script_scr_probe"}};
    DataFileRoom main;
    main.name = "rmMain";
    DataFileInstance instance;
    instance.object = "objCounter";
    instance.x = 40;
    instance.y = 50;
    main.instances = {instance};
    DataFileRoom second;
    second.name = "rmSecond";
    d.rooms = {main, second};
    d.bytecode = {{"qnl_Object_objCounter_Create_0", CREATE},
                  {STEP_CODE, StepListing()},
                  {"qnl_Script_scr_probe", PROBE}};
    return d;
}

CCode* CodeNamed(const char* name) {
    for (CCode* c = Code_FirstEntry(); c != nullptr; c = c->m_next)
        if (c->m_name != nullptr && std::strcmp(c->m_name, name) == 0) return c;
    return nullptr;
}

// The value of the named variable in a variables section at path.
double VariableNamed(json_object* reply, const std::string& path, const std::string& name) {
    for (size_t i = 0; i < JsonLength(reply, path); ++i)
        if (JsonText(reply, path + "." + std::to_string(i) + ".name") == name)
            return JsonNumber(reply, path + "." + std::to_string(i) + ".value.value");
    return -12345;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) out += {digits[b >> 4], digits[b & 15]};
    return out;
}

class DebuggerLink : public rig::GameRig {
protected:
    void SetUp() override {
        GameRig::SetUp();
        rig::RigOptions options;
        options.arguments = "-debugport 0";
        const DataFileDesc game = Game();
        WriteBeside(game);
        ASSERT_TRUE(Start(game, options)) << output;
        ASSERT_GT(Debug_ServerPort(), 0);
        ASSERT_TRUE(m_client.Start(Debug_ServerPort()));
        ASSERT_TRUE(Await(1)) << m_client.Raw();
        ASSERT_TRUE(json_object_get_boolean(JsonAt(m_client.Reply(0), "connected")));
        m_counter = FirstOf(0);
    }
    void TearDown() override {
        m_client.Stop();
        GameRig::TearDown();
    }

    virtual DataFileDesc Game() { return DebuggedGame(); }
    // Files the game finds beside its data file at start-up.
    virtual void WriteBeside(const DataFileDesc&) {}

    // Runs frames until the client printed n more replies; each must not be an error.
    bool Await(size_t n) {
        const size_t before = m_client.Count();
        const bool came = m_client.WaitLines(n, [this] { Step(); });
        for (size_t i = before; i < m_client.Count(); ++i)
            if (JsonAt(m_client.Reply(i), "error") != nullptr) return false;
        return came;
    }
    json_object* Ask(const std::string& command) {
        m_client.Send(command);
        return Await(1) ? m_client.Last() : nullptr;
    }
    double Count() { return rig::Real(Get(m_counter, "count")); }

    // The step event carries its source and line pairs, as a debug-information file gives them.
    void GiveStepLines() {
        CCode* step = CodeNamed(STEP_CODE);
        ASSERT_NE(step, nullptr);
        const std::vector<int32_t> offsets = LineOffsets();
        const std::string source = STEP_SOURCE;
        m_lines = {uint32_t(2 * offsets.size())};
        size_t position = 0;
        for (int32_t offset : offsets) {
            m_lines.push_back(uint32_t(step->m_offset + offset));
            m_lines.push_back(uint32_t(position));
            position = source.find('\n', position) + 1;
        }
        step->m_debugInfo = m_lines.data();
        step->m_codeText = STEP_SOURCE;
    }
    uint64_t StepAddress(int32_t line) {
        CCode* step = CodeNamed(STEP_CODE);
        return uint64_t(reinterpret_cast<uintptr_t>(step->m_byteCode->m_code)) + uint64_t(step->m_offset) +
               uint64_t(LineOffsets()[size_t(line - 1)]);
    }

    DebugClient m_client;
    double m_counter = 0;
    std::vector<uint32_t> m_lines;
};

TEST_F(DebuggerLink, PauseStopsTheFrameCounterAndResumeContinuesIt) {
    json_object* running = Ask("status");
    ASSERT_NE(running, nullptr) << m_client.Raw();
    EXPECT_EQ(JsonNumber(running, "paused"), 0);
    EXPECT_EQ(JsonNumber(running, "echo"), 77);
    EXPECT_TRUE(Debug_IsConnected());

    m_client.Send("pause");
    json_object* held = (Await(1), Ask("status"));
    ASSERT_NE(held, nullptr) << m_client.Raw();
    EXPECT_EQ(JsonNumber(held, "paused"), 1);
    const double count = Count();
    const int32_t drawn = Run_LoopTiming().drawnFrames;
    Step(5);
    EXPECT_EQ(Count(), count);
    EXPECT_EQ(Run_LoopTiming().drawnFrames, drawn);

    m_client.Send("resume");
    json_object* released = (Await(1), Ask("status"));
    ASSERT_NE(released, nullptr) << m_client.Raw();
    EXPECT_EQ(JsonNumber(released, "paused"), 0);
    Step(5);
    EXPECT_GE(Count(), count + 5);
    EXPECT_GE(Run_LoopTiming().drawnFrames, drawn + 5);
}

TEST_F(DebuggerLink, ABreakpointStopsOnItsLineAndAStepMovesOneLine) {
    GiveStepLines();
    const std::vector<int32_t> offsets = LineOffsets();
    // The watch: count + 100, with self's count linked by name as the debugger sends it.
    AssembledCode watch;
    std::string why;
    ASSERT_TRUE(DataFile_Assemble("push.v self.count\npush.i 100\nadd.i.v\n", &watch, &why)) << why;
    const std::string watchSpec = R"({"id": 9, "source": "count + 100", "code": ")" + Hex(watch.bytes) +
                                  R"(", "variables": [["count", 1, [0]]]})";
    const int32_t base = CodeNamed(STEP_CODE)->m_offset;

    m_client.Send("bp " + std::to_string(StepAddress(2)));
    m_client.Send("waitpaused 32");
    m_client.Send("watch " + watchSpec);
    m_client.Send("step 0");
    m_client.Send("waitpaused 32");
    m_client.Send("bpclear " + std::to_string(StepAddress(2)));
    m_client.Send("resume");
    m_client.Finish();
    ASSERT_TRUE(Await(7)) << m_client.Count() << " replies\n" << m_client.Raw();

    json_object* atBreakpoint = m_client.Reply(2);
    EXPECT_EQ(JsonNumber(atBreakpoint, "frame.pc"), base + offsets[1]);
    EXPECT_EQ(JsonNumber(atBreakpoint, "frame.self.instance"), m_counter);
    EXPECT_EQ(JsonNumber(atBreakpoint, "frame.code"),
              double(reinterpret_cast<uintptr_t>(CodeNamed(STEP_CODE)->m_byteCode->m_code)));
    // Line 1 ran before the stop; the watch sees its count.
    const double count = VariableNamed(atBreakpoint, "frame.instance.variables", "count");
    EXPECT_GE(count, 1);
    json_object* watched = m_client.Reply(3);
    EXPECT_EQ(JsonNumber(watched, "watch"), 9);
    EXPECT_EQ(JsonNumber(watched, "value.value"), count + 100) << m_client.Raw();

    json_object* afterStep = m_client.Reply(5);
    EXPECT_EQ(JsonNumber(afterStep, "frame.pc"), base + offsets[2]) << m_client.Raw();
    const double before = Count();
    Step(3);
    EXPECT_EQ(Count(), before + 3);
    EXPECT_EQ(rig::Real(Get(m_counter, "marker")), 7);
}

TEST_F(DebuggerLink, AFailingWatchSaysSo) {
    // A read of a variable the instance does not have is an error the watch catches.
    AssembledCode watch;
    std::string why;
    ASSERT_TRUE(DataFile_Assemble("push.v self.nothing_here\n", &watch, &why)) << why;
    json_object* reply = Ask(R"(watch {"id": 2, "source": "nothing_here", "code": ")" + Hex(watch.bytes) +
                             R"(", "variables": [["nothing_here", 1, [0]]]})");
    ASSERT_NE(reply, nullptr) << m_client.Raw();
    EXPECT_EQ(JsonText(reply, "value.value"), "Unable to evaluate");
}

TEST_F(DebuggerLink, InstancesGlobalsMapsAndBuffersReadBack) {
    SetGlobal("score", 1234.0);
    const double map = rig::Real(*CallBuiltin("ds_map_create", -4).value.Ptr());
    CallBuiltin("ds_map_add", -4, map, qn::Value::String("key"), 5.0);
    const double buffer = rig::Real(*CallBuiltin("buffer_create", -4, 3000.0, 0.0, 1.0).value.Ptr());
    CallBuiltin("buffer_poke", -4, buffer, 2048.0, 1.0, 0xAB);
    CallBuiltin("buffer_poke", -4, buffer, 2999.0, 1.0, 0xCD);

    // Held, so that the count read here is the one the reply carries.
    m_client.Send("pause");
    ASSERT_TRUE(Await(1));
    json_object* instances = Ask("instances " + std::to_string(int(m_counter)) + " 99");
    ASSERT_NE(instances, nullptr) << m_client.Raw();
    EXPECT_EQ(JsonNumber(instances, "instances.0.found"), 1);
    EXPECT_EQ(JsonNumber(instances, "instances.0.instance.x"), 40);
    EXPECT_EQ(JsonNumber(instances, "instances.0.instance.y"), 50);
    EXPECT_EQ(JsonNumber(instances, "instances.0.instance.object_index"), 0);
    EXPECT_EQ(VariableNamed(instances, "instances.0.instance.variables", "count"), Count());
    EXPECT_EQ(JsonNumber(instances, "instances.1.found"), 0);

    json_object* state = Ask("frame 9");
    ASSERT_NE(state, nullptr) << m_client.Raw();
    bool found = false;
    for (size_t i = 0; i < JsonLength(state, "globals"); ++i)
        found |= JsonNumber(state, "globals." + std::to_string(i) + ".value.value") == 1234;
    EXPECT_TRUE(found) << m_client.Raw();
    EXPECT_EQ(JsonNumber(state, "instances.0.id"), m_counter);

    json_object* page = Ask("ds 1 " + std::to_string(int(map)) + " -1");
    ASSERT_NE(page, nullptr) << m_client.Raw();
    EXPECT_EQ(JsonNumber(page, "page.total"), 1);
    EXPECT_EQ(JsonText(page, "page.items.0.key.value"), "key");
    EXPECT_EQ(JsonNumber(page, "page.items.0.value.value"), 5);
    json_object* set = Ask("setds 1 " + std::to_string(int(map)) + " 0 0 9");
    EXPECT_EQ(JsonNumber(set, "set"), 1);
    EXPECT_EQ(JsonNumber(Ask("ds 1 " + std::to_string(int(map)) + " 0"), "page.items.0.value.value"), 9);
    EXPECT_EQ(JsonNumber(Ask("setds 1 " + std::to_string(int(map)) + " 1 0 9"), "set"), 0);

    // Page 5 of 3,000 bytes is past the end: the last page, from 2,048.
    json_object* bytes = Ask("buffer " + std::to_string(int(buffer)) + " 5");
    ASSERT_NE(bytes, nullptr) << m_client.Raw();
    EXPECT_EQ(JsonNumber(bytes, "size"), 3000);
    EXPECT_EQ(JsonNumber(bytes, "start"), 2048);
    const std::string hex = JsonText(bytes, "bytes");
    EXPECT_EQ(hex.size(), 952u * 2);
    EXPECT_EQ(hex.substr(0, 2), "ab");
    EXPECT_EQ(hex.substr(hex.size() - 2), "cd");
    EXPECT_EQ(JsonAt(Ask("buffer 77 0"), "missing") != nullptr, true);
}

TEST_F(DebuggerLink, ArraysReadBackOnlyAtTheAddressesOfLiveArrays) {
    rig::ScriptCall made = CallBuiltin("array_create", -4, 3.0, 5.0);
    const RValue* array = made.value.Ptr();
    ASSERT_EQ(RValue_Kind(array), VALUE_ARRAY);
    CallBuiltin("array_set", -4, *array, 1.0, qn::Value::String("middle"));
    // A global holds it: the collector frees what the game cannot reach.
    SetGlobal("probe", made.value);
    const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(array->pArray));
    // The array's own address, one inside it, and an instance's (live, but no array).
    CInstance* counter = Instance_FindById(int32_t(m_counter));
    json_object* reply = Ask("arrays " + std::to_string(address) + " " + std::to_string(address + 8) + " " +
                             std::to_string(uint64_t(reinterpret_cast<uintptr_t>(counter))));
    ASSERT_NE(reply, nullptr) << m_client.Raw();
    EXPECT_EQ(JsonNumber(reply, "arrays.0.length"), 3) << m_client.Raw();
    EXPECT_EQ(JsonNumber(reply, "arrays.0.values.0.value"), 5);
    EXPECT_EQ(JsonText(reply, "arrays.0.values.1.value"), "middle");
    EXPECT_EQ(JsonNumber(reply, "arrays.0.values.2.value"), 5);
    EXPECT_EQ(JsonNumber(reply, "arrays.1.length"), 0);
    EXPECT_EQ(JsonNumber(reply, "arrays.2.length"), 0);
}

TEST_F(DebuggerLink, TheQueueKeeps4096MessagesAndCutsLongOnes) {
    Debug_SetMessagesEnabled(true);
    Debug_TakeMessages();
    for (int i = 0; i < DEBUG_MESSAGE_MAX_QUEUED + 1; ++i) Debug_QueueMessage(DEBUG_MESSAGE_SCRIPT, "message %d", i);
    EXPECT_TRUE(Debug_MessagesOverflowed());
    json_object* full = Ask("status");
    ASSERT_NE(full, nullptr) << m_client.Raw().substr(0, 400);
    EXPECT_EQ(JsonNumber(full, "messageCount"), 4096);
    EXPECT_EQ(JsonText(full, "messages.4095.1"), "message 4095");
    EXPECT_FALSE(Debug_MessagesOverflowed());

    const std::string longText(600, 'm');
    Debug_QueueMessage(DEBUG_MESSAGE_SCRIPT, "%s", longText.c_str());
    json_object* cut = Ask("status");
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(JsonNumber(cut, "messageCount"), 1);
    EXPECT_EQ(JsonText(cut, "messages.0.1"), std::string(511, 'm'));
}

TEST_F(DebuggerLink, TheGameDataListsObjectsScriptsAndRooms) {
    json_object* dump = Ask("dump");
    ASSERT_NE(dump, nullptr) << m_client.Raw();
    EXPECT_EQ(JsonNumber(dump, "version"), 17);
    EXPECT_EQ(JsonText(dump, "objects.0.name"), "objCounter");
    EXPECT_EQ(JsonText(dump, "objects.0.events.0.name"), "qnl_Object_objCounter_Create_0");
    EXPECT_EQ(JsonNumber(dump, "objects.0.events.1.kind"), 3);
    EXPECT_EQ(JsonText(dump, "scripts.0.name"), "scr_probe");
    EXPECT_EQ(JsonNumber(dump, "scripts.0.code"), CodeNamed("qnl_Script_scr_probe")->m_index);
    EXPECT_EQ(JsonText(dump, "rooms.0.name"), "rmMain");
    EXPECT_EQ(JsonText(dump, "rooms.1.name"), "rmSecond");
    EXPECT_EQ(JsonNumber(dump, "timelineTag"), 0x544D4C4E);
    EXPECT_EQ(JsonLength(dump, "timelines"), 0u);
    bool stepListed = false;
    for (size_t i = 0; i < JsonLength(dump, "code"); ++i)
        stepListed |= JsonText(dump, "code." + std::to_string(i) + ".name") == STEP_CODE;
    EXPECT_TRUE(stepListed);
    // Without a debug-information file the reply is its 8-byte header and a 0.
    EXPECT_EQ(JsonNumber(Ask("debugfile"), "bytes"), 4);
    EXPECT_EQ(JsonNumber(Ask("batch0"), "length"), 16);
}

// Bytes whose every position differs, RGBA per pixel, as hex the client prints them in.
std::vector<uint8_t> KnownPixels(int32_t w, int32_t h, uint8_t seed) {
    std::vector<uint8_t> bytes(size_t(w * h * 4));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(seed + 7 * i);
    return bytes;
}

TEST_F(DebuggerLink, TexturePagesAndSurfacesReadBackByteForByte) {
    const std::vector<uint8_t> pageBytes = KnownPixels(3, 2, 11);
    const int32_t page = Texture_CreateFromData(3, 2, pageBytes.data(), uint32_t(pageBytes.size()));
    ASSERT_GE(page, 0);
    const double surface = rig::Real(*CallBuiltin("surface_create", -4, 4.0, 2.0).value.Ptr());
    const std::vector<uint8_t> surfaceBytes = KnownPixels(4, 2, 200);
    const double buffer = rig::Real(*CallBuiltin("buffer_create", -4, 32.0, 0.0, 1.0).value.Ptr());
    for (size_t i = 0; i < surfaceBytes.size(); ++i)
        CallBuiltin("buffer_poke", -4, buffer, double(i), 1.0, double(surfaceBytes[i]));
    CallBuiltin("buffer_set_surface", -4, buffer, surface, 0.0);

    json_object* fromPage = Ask("pixels " + std::to_string(page));
    ASSERT_NE(fromPage, nullptr) << m_client.Raw();
    EXPECT_EQ(JsonNumber(fromPage, "page"), page);
    EXPECT_EQ(JsonNumber(fromPage, "width"), 3);
    EXPECT_EQ(JsonNumber(fromPage, "height"), 2);
    EXPECT_EQ(JsonText(fromPage, "bytes"), Hex(pageBytes));

    json_object* fromSurface = Ask("pixels " + std::to_string(int(surface)) + " surface");
    ASSERT_NE(fromSurface, nullptr) << m_client.Raw();
    EXPECT_EQ(JsonNumber(fromSurface, "surface"), surface);
    EXPECT_EQ(JsonNumber(fromSurface, "texture"), Surface_GetPage(int32_t(surface)));
    EXPECT_EQ(JsonText(fromSurface, "bytes"), Hex(surfaceBytes));

    EXPECT_NE(JsonAt(Ask("pixels 9999"), "missing"), nullptr);
    EXPECT_NE(JsonAt(Ask("pixels 9999 surface"), "missing"), nullptr);
}

TEST_F(DebuggerLink, TheRenderStateAndTheTextureListsReadBack) {
    const std::vector<uint8_t> pageBytes = KnownPixels(2, 2, 1);
    const int32_t page = Texture_CreateFromData(2, 2, pageBytes.data(), uint32_t(pageBytes.size()));
    const double surface = rig::Real(*CallBuiltin("surface_create", -4, 8.0, 8.0).value.Ptr());
    // Held, so that no frame sets the state again before the reply.
    m_client.Send("pause");
    ASSERT_TRUE(Await(1));
    CallBuiltin("gpu_set_ztestenable", -4, 1.0);
    CallBuiltin("gpu_set_alphatestref", -4, 77.0);
    CallBuiltin("draw_set_colour", -4, double(0x123456));
    CallBuiltin("draw_set_alpha", -4, 0.5);

    json_object* state = Ask("frame 6");
    ASSERT_NE(state, nullptr) << m_client.Raw();
    ASSERT_EQ(JsonLength(state, "renderStates"), 38u) << m_client.Raw();
    // Word n of the render state is entry n - 1; the draw colour, its alpha and a 0 close it.
    EXPECT_EQ(JsonNumber(state, "renderStates." + std::to_string(RS_ZTESTENABLE - 1)), 1);
    EXPECT_EQ(JsonNumber(state, "renderStates." + std::to_string(RS_ALPHAREF - 1)), 77);
    EXPECT_EQ(JsonNumber(state, "renderStates.35"), 0x123456);
    EXPECT_EQ(JsonNumber(state, "renderStates.36"), 127);
    EXPECT_EQ(JsonNumber(state, "renderStates.37"), 0);
    bool pageListed = false;
    for (size_t i = 0; i < JsonLength(state, "texturePages"); ++i)
        pageListed |= JsonNumber(state, "texturePages." + std::to_string(i)) == page;
    EXPECT_TRUE(pageListed) << m_client.Raw();
    bool surfaceListed = false;
    for (size_t i = 0; i < JsonLength(state, "surfaces"); ++i)
        surfaceListed |= JsonNumber(state, "surfaces." + std::to_string(i) + ".0") == surface &&
                         JsonNumber(state, "surfaces." + std::to_string(i) + ".1") == Surface_GetPage(int32_t(surface));
    EXPECT_TRUE(surfaceListed) << m_client.Raw();

    // Without their flags both sections are empty.
    json_object* plain = Ask("frame 0");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(JsonLength(plain, "renderStates"), 0u);
    EXPECT_EQ(JsonLength(plain, "texturePages"), 0u);
    EXPECT_EQ(JsonLength(plain, "surfaces"), 0u);
}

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

// The step event's source and line pairs come from the debug-information file beside the data
// file, as a compiler's output gives them: a breakpoint placed by line through that file stops on
// the line, and a step goes on to the next.
class DebuggerLinkWithLineFile : public DebuggerLink {
protected:
    DataFileDesc Game() override {
        DataFileDesc d = DebuggedGame();
        const std::vector<int32_t> offsets = LineOffsets();
        const std::string source = STEP_SOURCE;
        size_t position = 0;
        for (DataFileBytecode& b : d.bytecode) {
            if (b.code != STEP_CODE) continue;
            b.source = source;
            for (int32_t offset : offsets) {
                b.lines.emplace_back(offset, int32_t(position));
                position = source.find('\n', position) + 1;
            }
        }
        return d;
    }
    void WriteBeside(const DataFileDesc& game) override {
        WriteBytes(folder.Path() + "/game.zkdebug", DataFile_WriteDebugInfo(game));
    }
};

TEST_F(DebuggerLinkWithLineFile, ABreakpointOnALineOfTheFileStopsThereAndAStepGoesToTheNext) {
    CCode* step = CodeNamed(STEP_CODE);
    ASSERT_NE(step, nullptr);
    EXPECT_STREQ(step->m_codeText, STEP_SOURCE);
    const std::vector<int32_t> offsets = LineOffsets();

    m_client.Send(std::string("bpline ") + STEP_CODE + " 2");
    m_client.Send("waitpaused 32");
    m_client.Send("step 0");
    m_client.Send("waitpaused 32");
    m_client.Send(std::string("bplineclear ") + STEP_CODE + " 2");
    m_client.Send("resume");
    m_client.Finish();
    ASSERT_TRUE(Await(6)) << m_client.Count() << " replies\n" << m_client.Raw();

    EXPECT_EQ(JsonNumber(m_client.Reply(1), "address"), double(StepAddress(2)));
    EXPECT_EQ(JsonNumber(m_client.Reply(2), "frame.pc"), step->m_offset + offsets[1]) << m_client.Raw();
    EXPECT_EQ(JsonNumber(m_client.Reply(4), "frame.pc"), step->m_offset + offsets[2]) << m_client.Raw();
    const double before = Count();
    Step(3);
    EXPECT_EQ(Count(), before + 3);
}

class NoDebugger : public rig::GameRig {};

TEST_F(NoDebugger, TheGameOpensNoPortWithoutTheSwitch) {
    ASSERT_TRUE(Start(DebuggedGame())) << output;
    EXPECT_EQ(Debug_ServerPort(), 0);
    Step(2);
    EXPECT_FALSE(Debug_IsPaused());
    EXPECT_EQ(rig::Real(Get(FirstOf(0), "count")), 2);
}

}  // namespace debugger_link_test
