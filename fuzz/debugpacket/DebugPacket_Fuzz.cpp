// The debugger link's requests as a debugger sends them: each input is one request (header and
// payload) handed to ProcessDebugPacket, over a runtime holding a list, a map, a grid and a buffer,
// so that pages, edits, watches and breakpoints all read what the request claims. A reply must
// carry its own length; watch code runs with an instruction budget, as the bytecode target's does.
#include <sanitizer/lsan_interface.h>

#include <cstring>
#include <string>
#include <vector>

#include "fuzz/support/Fuzz_Support.h"
#include "runner/extensions/DebugLink.h"
#include "runner/instances/Room_Target.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/library/ds/Ds_Core.h"
#include "runner/library/ds/Ds_Grid.h"
#include "runner/library/ds/Ds_List.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/kit/Script_Kit_Start.h"
#include "runner/runtime/support/Debug_Messages.h"
#include "runner/runtime/support/Profiler.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/vm/VM.h"
#include "runner/runtime/vm/VM_Debugger.h"
#include "tools/datafile/DataFile_Assembler.h"

namespace {

constexpr uint32_t MAGIC = 0xBE11C0DE;
constexpr int32_t PUMP_BUDGET = 1;
int32_t g_pumps = 0;

struct Request {
    std::vector<uint8_t> bytes;
    explicit Request(uint32_t command) { U32(MAGIC).U32(44).U32(0).U32(command); }
    Request& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Request& U64(uint64_t v) { return U32(uint32_t(v)).U32(uint32_t(v >> 32)); }
    Request& Text(const std::string& s) {
        U32(uint32_t(s.size() + 1));
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
        return *this;
    }
    Request& Raw(const std::vector<uint8_t>& b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
};

// A compiled watch of the listing: its source, code, the variables and functions it names.
Request& Expression(Request& r, const char* listing) {
    AssembledCode code;
    std::string why;
    DataFile_Assemble(listing, &code, &why);
    r.Text(listing).U32(uint32_t(code.bytes.size())).Raw(code.bytes);
    r.U32(uint32_t(code.variables.size()));
    for (const auto& [at, name] : code.variables) r.Text(name).U32(1).U32(1).U32(uint32_t(at));
    r.U32(uint32_t(code.functions.size()));
    for (const auto& [at, name] : code.functions) r.Text(name).U32(1).U32(uint32_t(at) + 4);
    r.U32(0).U32(0);
    return r;
}

// The structures and the buffer every input finds, made again after each: what a watch made with
// built-ins goes with them.
void MakeStructures() {
    Ds_DestroyAll();
    Buffer_FreeAll();
    auto* list = new CDS_List;
    const RValue one = RValue_MakeReal(1);
    for (int i = 0; i < 60; ++i) list->Add(&one);
    DsList_Table().Claim(list);
    auto* map = new CDS_Map;
    map->Add(&one, &one);
    DsMap_Table().Claim(map);
    DsGrid_Table().Claim(new CDS_Grid(3, 4));
    Buffer_Create(3000, 1, 1);
}

// An interpreter error stops the run whatever it runs: a script error would go to a try block of
// the watch's own code, which could catch it at every pump and loop for ever.
void SpendBudget() {
    VMExecContext* running = VM_CurrentContext();
    if (running != nullptr && ++g_pumps > PUMP_BUDGET) VM_Error(running, "the fuzz run's budget is spent");
}

}  // namespace

void FuzzTarget_SetUp() {
    qn::StartOptions options;
    options.releaseThread = false;
    options.runGlobalScripts = false;
    // The runtime and the structures live as long as the process, which ends without ending them.
    __lsan_disable();
    qn::Start(options);
    __lsan_enable();
    MakeStructures();
    Runtime_Hooks().pump = SpendBudget;
}

void FuzzTarget_Seeds(FuzzSeeds& seeds) {
    seeds.Add("status", Request(1).U32(7).U32(0).bytes);
    seeds.Add("frame-state", Request(11).U32(127).bytes);
    seeds.Add("game-data", Request(2).bytes);
    seeds.Add("debug-file", Request(21).bytes);
    seeds.Add("instances", Request(7).U32(2).U32(100001).U32(uint32_t(-1)).bytes);
    seeds.Add("structs", Request(8).U32(1).U64(0).bytes);
    seeds.Add("arrays", Request(12).U32(1).U64(16).U32(0).bytes);
    seeds.Add("pages", Request(13).U32(3).U32(0).U32(0).U32(uint32_t(-1)).U32(1).U32(0).U32(0).U32(5).U32(0).U32(1).bytes);
    seeds.Add("buffer", Request(16).U32(1).U32(0).U32(5).bytes);
    seeds.Add("set-text", Request(17).U32(0).U32(0).U32(3).U32(0).U32(1).Text("parcel").bytes);
    seeds.Add("set-real", Request(17).U32(5).U32(0).U32(1).U32(2).U32(0).U64(0x4014000000000000ull).bytes);
    seeds.Add("pixels", Request(18).U32(1).U32(0).U32(1).bytes);
    seeds.Add("batch", Request(19).U32(2).U32(15).U32(1).U32(3).U32(0).bytes);
    Request watch(10);
    watch.U32(1).U32(4);
    seeds.Add("watch", Expression(watch, "push.i 2\npush.i 3\nadd.i.i\n").bytes);
    Request call(10);
    call.U32(1).U32(5);
    seeds.Add("watch-call", Expression(call, "push.i 16\nconv.i.v\ncall.i sqrt 1\n").bytes);
    Request condition(9);
    condition.U32(1).U64(64).U32(1).U32(0);
    seeds.Add("breakpoint", condition.bytes);
    seeds.Add("step", Request(6).U32(1).bytes);
    seeds.Add("unknown", Request(5).bytes);
}

void FuzzTarget_Run(const uint8_t* data, size_t size) {
    std::vector<uint8_t> reply;
    g_pumps = 0;
    // Every run's budget counts from its own first branch, in every process alike.
    VM_SetBranchCountForTest(0);
    Error_SetSuppressed(true);
    if (ProcessDebugPacket(data, size, &reply)) {
        uint32_t length = 0;
        if (reply.size() < 8) __builtin_trap();
        std::memcpy(&length, reply.data() + 4, 4);
        if (length != reply.size()) __builtin_trap();
    }
    Error_SetSuppressed(false);
    // What a request may leave behind is put back: the next input starts from the same game.
    Debug_SetPaused(false);
    VMDebugger_ClearRequests();
    Profiler_SetEnabled(false);
    Debug_TakeMessages();
    RoomTarget = ROOM_TARGET_NONE;
    MakeStructures();
    Fuzz_FreeObjects();
}
