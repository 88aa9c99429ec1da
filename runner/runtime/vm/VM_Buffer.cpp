// Bytecode buffers: the whole-code check, the prepared dispatch arrays and the tracked-code map
// that lets buffers over one code block share them.
#include "runner/runtime/vm/VM_Buffer.h"

#include <cstdio>
#include <vector>

#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/support/CHashMap.h"
#include "runner/runtime/vm/VM_Debugger.h"
#include "runner/runtime/vm/VM_Fast.h"
#include "runner/runtime/vm/VM_Internal.h"

namespace {

// The prepared arrays of one code block, shared by every buffer over it; the last buffer to let
// go frees them, so no buffer is left pointing at arrays another one freed.
struct PreparedCode {
    VMPrepared* handlers;
    int32_t* indexMap;
    int32_t count;
    int32_t holders;
    int32_t* localIds;
    int32_t localCount;
};

// Code block -> its prepared arrays.
CHashMap<const uint8_t*, PreparedCode*>& TrackedCode() {
    static CHashMap<const uint8_t*, PreparedCode*> map(8);
    return map;
}

uint32_t WordAt(const uint8_t* code, int32_t offset) { return VM_Load<uint32_t>(code + offset); }

// Breakpoints set in a code block before it first runs stand in for the words they replaced: the
// block is walked and prepared with those words back, as it will run once the breakpoint is met.
class BreakpointsLifted {
public:
    BreakpointsLifted(uint8_t* code, int32_t size) {
        const VMDebuggerState& d = VMDebugger_State();
        for (int32_t i = 0; i < d.breakpointCount; ++i) {
            uint8_t* at = d.breakpoints[i].buffer->m_code + d.breakpoints[i].offset;
            if (at < code || at + 4 > code + size || VM_Load<uint32_t>(at) != vmfmt::BREAKPOINT_WORD) continue;
            VM_Store(at, d.breakpoints[i].savedWord);
            m_lifted.push_back(at);
        }
    }
    ~BreakpointsLifted() {
        for (uint8_t* at : m_lifted) VM_Store(at, vmfmt::BREAKPOINT_WORD);
    }
    BreakpointsLifted(const BreakpointsLifted&) = delete;
    BreakpointsLifted& operator=(const BreakpointsLifted&) = delete;

private:
    std::vector<uint8_t*> m_lifted;
};

std::string Printed(const char* format, int32_t a, int32_t b = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// The instruction offsets of the code, or the reason it cannot be walked.
std::string WalkInstructions(const uint8_t* code, int32_t size, std::vector<int32_t>* offsets) {
    if (size < 0 || (size & 3) != 0) return Printed("code size %d is not a whole number of words", size);
    int32_t at = 0;
    while (at < size) {
        const uint32_t word = WordAt(code, at);
        const uint8_t opcode = vmfmt::Opcode(word);
        if (!vmfmt::IsKnownOpcode(opcode)) return Printed("unknown opcode 0x%02x at offset %d", opcode, at);
        const int32_t next = at + 4 + vmfmt::WordOperandSize(word);
        if (next > size) return Printed("the operand of the instruction at offset %d runs past the code's %d bytes", at, size);
        offsets->push_back(at);
        at = next;
    }
    return "";
}

// Every branch lands on an instruction or on the end.
std::string CheckBranches(const uint8_t* code, int32_t size, const std::vector<int32_t>& offsets,
                          const std::vector<int32_t>& indexMap, std::vector<uint8_t>* isTarget) {
    for (size_t i = 0; i < offsets.size(); ++i) {
        const uint32_t word = WordAt(code, offsets[i]);
        if (!vmfmt::IsBranchForm(word) || vmfmt::IsWithLeave(word)) continue;
        const int64_t target = int64_t(offsets[i]) + vmfmt::BranchOffset(word);
        if (target < 0 || target > size)
            return Printed("the branch at offset %d leaves its code (target %d)", offsets[i], int32_t(target));
        if (target == size) continue;
        const int32_t landing = indexMap[size_t(target) >> 2];
        if (landing < 0) return Printed("the branch at offset %d lands inside an instruction (target %d)", offsets[i], int32_t(target));
        (*isTarget)[size_t(landing)] = 1;
    }
    return "";
}

// The local id an instruction names, or -1: push.l, and a variable operand whose kind reads or
// writes locals (local, self-or-local, the scope and locals chains) or comes from the stack.
// *direct: the instruction names the local itself (push.l, kind local in the word).
int32_t LocalIdOf(const uint8_t* code, const VMPrepared& e, bool* direct) {
    *direct = false;
    if (vmfmt::WordOperandSize(e.word) != 4) return -1;
    const uint32_t operand = WordAt(code, e.offset + 4);
    const int32_t id = int32_t(operand & vmfmt::VARREF_ID_MASK);
    const uint8_t opcode = vmfmt::Opcode(e.word);
    if (opcode == vmfmt::OP_PUSHL) {
        *direct = true;
        return id;
    }
    const bool variable = (opcode == vmfmt::OP_PUSH && vmfmt::FirstType(e.word) == vmfmt::TYPE_VARIABLE) ||
                          (opcode == vmfmt::OP_POP && (vmfmt::FirstType(e.word) == vmfmt::TYPE_VARIABLE ||
                                                       vmfmt::FirstType(e.word) == vmfmt::TYPE_INT32));
    if (!variable) return -1;
    if ((operand & vmfmt::VARREF_KIND_IN_WORD) == 0 || (operand & vmfmt::VARREF_KIND_PLUS_100000) != 0) return id;
    switch (vmfmt::Short(e.word)) {
        case vmfmt::KIND_LOCAL: *direct = true; return id;
        case vmfmt::KIND_SELF_OR_LOCAL:
        case vmfmt::KIND_SCOPE_CHAIN:
        case vmfmt::KIND_LOCALS_CHAIN: return id;
        default: return -1;
    }
}

// Gives every local id the code names a stack slot, and each instruction that names one directly
// its slot. Answers the ids in slot order (a memory manager block, null for none).
int32_t* AssignLocalSlots(const uint8_t* code, VMPrepared* entries, int32_t count, int32_t* localCount) {
    std::vector<int32_t> ids;
    CHashMap<int32_t, int32_t> slots(16);
    for (int32_t i = 0; i < count; ++i) {
        VMPrepared& e = entries[i];
        e.local = -1;
        bool direct = false;
        const int32_t id = LocalIdOf(code, e, &direct);
        if (id < 0) continue;
        int32_t slot = slots.FindValue(id, -1);
        if (slot < 0) {
            slot = int32_t(ids.size());
            ids.push_back(id);
            slots.Insert(id, slot);
        }
        if (direct) e.local = slot;
    }
    *localCount = int32_t(ids.size());
    if (ids.empty()) return nullptr;
    auto* out = static_cast<int32_t*>(QN_ALLOC(uint64_t(ids.size()) * sizeof(int32_t)));
    std::memcpy(out, ids.data(), ids.size() * sizeof(int32_t));
    return out;
}

}  // namespace

VMBuffer::VMBuffer(const uint8_t* code, int32_t size, int32_t locals, int32_t arguments, bool ownsCode)
    : m_size(size), m_locals(locals), m_arguments(arguments), m_code(const_cast<uint8_t*>(code)), m_ownsCode(ownsCode) {}

VMBuffer::~VMBuffer() {
    ReleaseTrackedCode();
    if (m_ownsCode) QN_FREE(m_code);
}

std::string VMBuffer::Check(const uint8_t* code, int32_t size) {
    if (code == nullptr && size != 0) return "no code";
    std::vector<int32_t> offsets;
    std::string fault = WalkInstructions(code, size, &offsets);
    if (!fault.empty()) return fault;
    std::vector<int32_t> indexMap(size_t(size) / 4 + 1, -1);
    for (size_t i = 0; i < offsets.size(); ++i) indexMap[size_t(offsets[i]) >> 2] = int32_t(i);
    std::vector<uint8_t> isTarget(offsets.size(), 0);
    return CheckBranches(code, size, offsets, indexMap, &isTarget);
}

bool VMBuffer::PrepareDispatch() {
    if (m_handlers != nullptr) return true;
    if (!m_fault.empty()) return false;
    auto& tracked = TrackedCode();
    if (PreparedCode* shared = tracked.FindValue(m_code, nullptr)) {
        ++shared->holders;
        m_handlers = shared->handlers;
        m_indexMap = shared->indexMap;
        m_count = shared->count;
        m_localIds = shared->localIds;
        m_localCount = shared->localCount;
        return true;
    }
    const BreakpointsLifted lifted(m_code, m_size);
    std::vector<int32_t> offsets;
    m_fault = WalkInstructions(m_code, m_size, &offsets);
    auto* indexMap = static_cast<int32_t*>(QN_ALLOC(uint64_t(m_size / 4 + 1) * sizeof(int32_t)));
    std::memset(indexMap, 0xFF, size_t(m_size / 4 + 1) * sizeof(int32_t));
    for (size_t i = 0; i < offsets.size(); ++i) indexMap[size_t(offsets[i]) >> 2] = int32_t(i);
    std::vector<uint8_t> isTarget(offsets.size(), 0);
    if (m_fault.empty()) {
        std::vector<int32_t> mapCopy(indexMap, indexMap + m_size / 4 + 1);
        m_fault = CheckBranches(m_code, m_size, offsets, mapCopy, &isTarget);
    }
    if (!m_fault.empty()) {
        QN_FREE(indexMap);
        return false;
    }
    const int32_t count = int32_t(offsets.size());
    auto* handlers = static_cast<VMPrepared*>(QN_CALLOC(uint64_t(count + 1) * sizeof(VMPrepared)));
    const VMPrepareView view{m_code, m_size, offsets.data(), isTarget.data(), count};
    for (int32_t i = 0; i < count; ++i) {
        const int32_t at = offsets[size_t(i)];
        const uint32_t word = WordAt(m_code, at);
        handlers[i].word = word;
        handlers[i].offset = at;
        handlers[i].nextOffset = at + 4 + vmfmt::WordOperandSize(word);
        handlers[i].operand = m_code + at + 4;
        handlers[i].handler = VM_PreparedHandler(view, i);
        VM_ResolveCallee(&handlers[i], m_code);
        VM_PrepareConstant(&handlers[i], m_code);
    }
    // The closing entry: reaching it ends the code.
    handlers[count].handler = nullptr;
    handlers[count].offset = m_size;
    handlers[count].nextOffset = m_size;
    handlers[count].local = -1;
    int32_t localCount = 0;
    int32_t* localIds = AssignLocalSlots(m_code, handlers, count, &localCount);
    VM_PrepareFastForms(handlers, count, m_code, indexMap, localCount);
    m_handlers = handlers;
    m_indexMap = indexMap;
    m_count = count;
    m_localIds = localIds;
    m_localCount = localCount;
    tracked.Insert(m_code, new PreparedCode{handlers, indexMap, count, 1, localIds, localCount});
    return true;
}

void VMBuffer::ReleaseTrackedCode() {
    auto& tracked = TrackedCode();
    PreparedCode* shared = m_handlers != nullptr ? tracked.FindValue(m_code, nullptr) : nullptr;
    if (shared != nullptr && shared->handlers == m_handlers && --shared->holders == 0) {
        tracked.Remove(m_code);
        for (int32_t i = 0; i < shared->count; ++i) VM_ReleasePrepared(&shared->handlers[i]);
        QN_FREE(shared->handlers);
        QN_FREE(shared->indexMap);
        if (shared->localIds != nullptr) QN_FREE(shared->localIds);
        delete shared;
    }
    m_handlers = nullptr;
    m_indexMap = nullptr;
    m_count = 0;
    m_localIds = nullptr;
    m_localCount = 0;
}

int32_t VMBuffer_TrackedCount() { return TrackedCode().Count(); }
