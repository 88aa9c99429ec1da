// Breakpoints, steps, the restart without breakpoints, and the expressions a debugger compiles:
// watches it asks for and the conditions its breakpoints carry. The interpreter meets the break
// word where a breakpoint is armed and asks the link what to do (VM_Debugger.h).
#include <array>
#include <string>

#include "runner/extensions/DebugLink.h"
#include "runner/extensions/DebugLink_Internal.h"
#include "runner/instances/step/Step_Requests.h"
#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/support/Debug_Messages.h"
#include "runner/runtime/support/Profiler.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/variables/Variable_DebugWrite.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "runner/runtime/vm/VM_Buffer.h"
#include "runner/runtime/vm/VM_Debugger.h"
#include "runner/runtime/vm/VM_Format.h"

namespace {

// A breakpoint asked for while all 256 slots are in use is not added.
constexpr size_t BREAKPOINT_SLOTS = 256;
// The low 27 bits of a variable reference word hold the id; the five bits above them belong to the
// compiled code and are kept when the id is patched in.
constexpr uint32_t ID_BITS = 0x07FFFFFFu;
constexpr uint32_t FIXUP_WORD = 0xC0070000u;
// A real result must be above this to stop the game: 0.6 stops it, 0.5 does not.
constexpr double CONDITION_THRESHOLD = 0.5;
constexpr const char* UNABLE = "Unable to evaluate";

struct Slot {
    VMBreakpoint point{};  // buffer null: free
    // The condition as the request sent it, still unlinked; ConditionMet reads and links it anew
    // at each hit. Empty means the breakpoint has no condition.
    std::vector<uint8_t> condition;
};

std::array<Slot, BREAKPOINT_SLOTS> g_breakpointSlots;
// VMDebugger_State() points into this vector's storage, so any change to the slots must be
// followed by Publish.
std::vector<VMBreakpoint> g_usedBreakpoints;  // the used slots, as the interpreter walks them

// Copied with memcpy, since offsets from a request need not be aligned to 4.
uint32_t LoadWord(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void StoreWord(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Rebuilds the list from the slots and takes the pointer last, because filling the vector may move
// its storage. With no slot used the interpreter gets null and a count of 0.
void Publish() {
    g_usedBreakpoints.clear();
    for (const Slot& s : g_breakpointSlots)
        if (s.point.buffer != nullptr) g_usedBreakpoints.push_back(s.point);
    VMDebuggerState& d = VMDebugger_State();
    d.breakpoints = g_usedBreakpoints.empty() ? nullptr : g_usedBreakpoints.data();
    d.breakpointCount = int32_t(g_usedBreakpoints.size());
}

// The buffer and offset of an address on an instruction word of a loaded code entry.
bool FindInstruction(uint64_t address, VMBuffer** buffer, int32_t* offset) {
    for (CCode* code = Code_FirstEntry(); code != nullptr; code = code->m_next) {
        VMBuffer* b = code->m_byteCode;
        if (b == nullptr || b->m_code == nullptr || b->m_size <= 0) continue;
        const uint64_t base = uint64_t(reinterpret_cast<uintptr_t>(b->m_code));
        if (address < base || address >= base + uint64_t(b->m_size)) continue;
        if (!b->PrepareDispatch()) return false;
        // With code at 0x1000 and 0x40 bytes long, address 0x1010 gives offset 16. An address
        // inside the buffer that IndexOf does not know is refused, so the break word cannot land
        // in an operand.
        const int32_t at = int32_t(address - base);
        if (b->IndexOf(at) < 0 || at >= b->m_size) return false;
        *buffer = b;
        *offset = at;
        return true;
    }
    return false;
}

Slot* SlotAt(const uint8_t* address) {
    for (Slot& s : g_breakpointSlots)
        if (s.point.buffer != nullptr && s.point.buffer->m_code + s.point.offset == address) return &s;
    return nullptr;
}

void AddBreakpoint(uint64_t address, std::vector<uint8_t> condition) {
    VMBuffer* buffer = nullptr;
    int32_t offset = 0;
    // An address that already has a breakpoint keeps it with its old condition. To change the
    // condition the debugger removes the breakpoint first, which may be done earlier in the same
    // request.
    if (!FindInstruction(address, &buffer, &offset) || SlotAt(buffer->m_code + offset) != nullptr) return;
    for (Slot& s : g_breakpointSlots) {
        if (s.point.buffer != nullptr) continue;
        // The slot holds the only copy of the replaced word, so the code must hold its own word,
        // not the break word, when this is read.
        s.point = VMBreakpoint{buffer, offset, LoadWord(buffer->m_code + offset), !condition.empty()};
        s.condition = std::move(condition);
        return;
    }
}

// Frees the slot without writing its saved word back, so VM_RestoreBreakpoints must have run
// before; otherwise the break word would stay in the code with nothing left to undo it.
void RemoveBreakpoint(uint64_t address) {
    for (Slot& s : g_breakpointSlots)
        if (s.point.buffer != nullptr && uint64_t(reinterpret_cast<uintptr_t>(s.point.buffer->m_code + s.point.offset)) == address)
            s = Slot{};
}

// The word at offset of the code becomes what set makes of it, when the word lies inside.
template <class Set>
void PatchWord(std::vector<uint8_t>& code, uint64_t offset, Set set) {
    // In 12 bytes of code, offset 8 is patched and offset 9 is left alone. Callers widen to 64
    // bits before adding 4, so an offset near the 32-bit limit cannot wrap round to a small one.
    if (offset + 4 > code.size()) return;
    StoreWord(code.data() + offset, set(LoadWord(code.data() + offset)));
}

// A compiled expression, read and linked; false when the request ends inside it.
struct LinkedExpression {
    std::vector<uint8_t> code;
    std::vector<std::string> strings;
    // Points into strings, so it is filled once that vector has stopped growing: growth would move
    // the short texts stored inside the string objects.
    std::vector<const char*> stringPointers;
};

bool ReadExpression(DebugReader& in, bool condition, LinkedExpression* e) {
    // The leading text is only passed over to reach the code.
    in.Text();
    const uint32_t size = in.U32();
    const uint8_t* bytes = in.Take(size);
    if (bytes == nullptr) return false;
    e->code.assign(bytes, bytes + size);
    const uint32_t variables = in.U32();
    // The smallest variable record is 9 bytes: 5 for its text, the size the string table below
    // also counts with, and 4 for its reference count.
    if (!in.CouldHold(variables, 9)) return false;
    for (uint32_t v = 0; v < variables && in.Ok(); ++v) {
        const std::string name(in.Text());
        const uint32_t refs = in.U32();
        if (!in.CouldHold(refs, 8)) return false;
        for (uint32_t r = 0; r < refs; ++r) {
            const int32_t kind = in.S32();
            const uint32_t offset = in.U32();
            const uint32_t id = uint32_t(Variable_FindIdOfKind(name.c_str(), kind));
            // The id sits in the word after the one the offset names. With id 5, a word 0xA0000000
            // becomes 0xA0000005.
            PatchWord(e->code, uint64_t(offset) + 4, [&](uint32_t w) { return (w & ~ID_BITS) | (id & ID_BITS); });
        }
    }
    const uint32_t functions = in.U32();
    if (!in.CouldHold(functions, 9)) return false;
    for (uint32_t f = 0; f < functions && in.Ok(); ++f) {
        const std::string name(in.Text());
        const uint32_t refs = in.U32();
        if (!in.CouldHold(refs, 4)) return false;
        int32_t id = -1;
        Function_FindId(name.c_str(), &id);
        for (uint32_t r = 0; r < refs; ++r) {
            // Function offsets in a condition name the word before the one to patch, in a watch
            // the word itself: offset 8 patches bytes 12 to 15 in a condition and bytes 8 to 11 in
            // a watch.
            const uint64_t offset = uint64_t(in.U32()) + (condition ? 4 : 0);
            PatchWord(e->code, offset, [&](uint32_t) { return uint32_t(id); });
        }
    }
    const uint32_t strings = in.U32();
    if (!in.CouldHold(strings, 5)) return false;
    for (uint32_t s = 0; s < strings && in.Ok(); ++s) e->strings.emplace_back(in.Text());
    const uint32_t fixups = in.U32();
    if (!in.CouldHold(fixups, 4)) return false;
    for (uint32_t f = 0; f < fixups; ++f) {
        const uint32_t offset = in.U32();
        // The word before the offset is replaced, so offset 12 changes bytes 8 to 11; an offset
        // below 4 has no word before it.
        if (offset >= 4) PatchWord(e->code, uint64_t(offset) - 4, [](uint32_t) { return FIXUP_WORD; });
    }
    for (const std::string& s : e->strings) e->stringPointers.push_back(s.c_str());
    return in.Ok();
}

// Runs a linked expression; a failed run gives the text "Unable to evaluate".
RValue RunExpression(LinkedExpression& e) {
    RValue result = RValue_MakeUndefined();
    // Empty code is not run and counts as a failed run. The caller frees the result either way.
    const bool ran = !e.code.empty() &&
                     VM_RunDebugExpression(e.code.data(), int32_t(e.code.size()), e.stringPointers.data(),
                                           int32_t(e.stringPointers.size()), nullptr, &result);
    if (!ran) RValue_SetString(&result, UNABLE);
    return result;
}

// A condition that cannot be read or run counts as met: the game stops rather than run past.
bool ConditionMet(const VMBreakpoint& point) {
    Slot* slot = SlotAt(point.buffer->m_code + point.offset);
    if (slot == nullptr || slot->condition.empty()) return true;
    DebugReader in(slot->condition.data(), slot->condition.size());
    LinkedExpression e;
    if (!ReadExpression(in, true, &e)) return true;
    RValue result = RValue_MakeUndefined();
    // Run here rather than through RunExpression, which turns a failure into a string: a string
    // counts as not met, and a failed condition has to stop the game.
    const bool ran = VM_RunDebugExpression(e.code.data(), int32_t(e.code.size()), e.stringPointers.data(),
                                           int32_t(e.stringPointers.size()), nullptr, &result);
    const uint32_t kind = RValue_Kind(&result);
    // Integers must be above zero, so -1 does not stop the game. A result of another kind, such as
    // a string, is not met.
    const bool met = !ran || ((kind == VALUE_REAL || kind == VALUE_BOOL) && result.val > CONDITION_THRESHOLD) ||
                     (kind == VALUE_INT32 && result.v32 > 0) || (kind == VALUE_INT64 && result.v64 > 0);
    RValue_Free(&result);
    return met;
}

// Debug_Update returns at once while a request is being served, so code run for a watch cannot
// start a second service inside the first.
void Service() { Debug_Update(); }
void PauseFromInterpreter() {
    Profiler_SetPaused(true);
    Debug_PauseLoop();
}

}  // namespace

void VM_ArmBreakpoints() {
    // Debug_Update arms after each poll, so this check is what keeps the breakpoints out from a
    // restart until Debug_RearmBreakpoints.
    if (VMDebugger_State().suspended) return;
    for (const Slot& s : g_breakpointSlots)
        if (s.point.buffer != nullptr) StoreWord(s.point.buffer->m_code + s.point.offset, vmfmt::BREAKPOINT_WORD);
}

// Harmless to repeat, as the saved words are not used up. Debug_Update calls it before polling, so
// requests are answered with the game's own code in place.
void VM_RestoreBreakpoints() {
    for (const Slot& s : g_breakpointSlots)
        if (s.point.buffer != nullptr) StoreWord(s.point.buffer->m_code + s.point.offset, s.point.savedWord);
}

void VM_ClearBreakpoints() {
    // The words go back before the slots are emptied, since the slots hold the only copies.
    VM_RestoreBreakpoints();
    g_breakpointSlots.fill(Slot{});
    Publish();
}

void DebugLink_InstallInterpreter(bool on) {
    VMDebuggerState& d = VMDebugger_State();
    d.service = on ? Service : nullptr;
    d.pauseLoop = on ? PauseFromInterpreter : nullptr;
    d.conditionMet = on ? ConditionMet : nullptr;
    d.keepAlive = on;
    d.suspended = false;
    // The slots go too, so no break word stays in the code once the hooks are gone.
    if (!on) VM_ClearBreakpoints();
}

void Debug_SetBreakpoints(DebugReader& in) {
    const uint32_t count = in.U32();
    const bool conditions = DebugLink_Version2();
    // An entry takes at least 16 bytes with conditions (address 8, set flag 4, condition size 4)
    // and 12 without.
    if (!in.CouldHold(count, conditions ? 16 : 12)) {
        in.Fail();
        return;
    }
    // Set even for a count of 0, because Debug_WaitForDebugger holds the start until this arrives.
    DebugLink().breakpointsReceived = true;
    // Needed while the game is held too, where Debug_PauseLoop polls without restoring first. The
    // break words are written again by VM_ArmBreakpoints, not here.
    VM_RestoreBreakpoints();
    for (uint32_t i = 0; i < count && in.Ok(); ++i) {
        const uint64_t address = in.U64();
        const uint32_t set = in.U32();
        std::vector<uint8_t> condition;
        if (conditions) {
            const uint32_t size = in.U32();
            if (const uint8_t* bytes = in.Take(size)) condition.assign(bytes, bytes + size);
        }
        // An entry cut short is not applied; those before it stay, and Publish still runs for
        // them.
        if (!in.Ok()) break;
        if (set != 0)
            AddBreakpoint(address, std::move(condition));
        else
            RemoveBreakpoint(address);
    }
    Publish();
}

void Debug_Step(int32_t mode) {
    // The release comes first because it clears the recorded step line and source. A mode out of
    // range just lets the game run on.
    Debug_SetPaused(false);
    if (mode < VM_STEP_INTO || mode > VM_STEP_OUT) return;
    VMDebugger_RequestStep(mode);
}

void Debug_Restart() {
    // Set before anything else, so that the arming at the end of the current Debug_Update leaves
    // the code alone. The slots are kept for the new run.
    VMDebugger_State().suspended = true;
    VM_RestoreBreakpoints();
    Game_RequestDebuggerRestart();
    Debug_QueueMessage(DEBUG_MESSAGE_GAME, "Game restarted");
    if (DebugLink().paused) Debug_SetPaused(false);
}

void Debug_RearmBreakpoints() {
    if (DebugLink().listenFd < 0 || !VMDebugger_State().suspended) return;
    VMDebugger_State().suspended = false;
    VM_ArmBreakpoints();
}

void Debug_EvaluateWatches(DebugWriter& out, DebugReader& in) {
    const uint32_t count = in.U32();
    if (!in.CouldHold(count, 25)) return in.Fail();
    out.U32(count);
    for (uint32_t i = 0; i < count && !out.Full(); ++i) {
        const uint32_t watchId = in.U32();
        LinkedExpression e;
        // Each expression must be read to its end, as the next watch begins right there. A
        // malformed one fails the request, while one that only fails to run still gets a reply,
        // the text from RunExpression.
        if (!ReadExpression(in, false, &e)) return in.Fail();
        RValue result = RunExpression(e);
        out.U32(watchId);
        RValue_WriteToDebugBuffer(&result, out);
        RValue_Free(&result);
    }
}
