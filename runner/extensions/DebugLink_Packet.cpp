// The link's requests: the header check, the commands handled directly, the generic path with its
// batches, and the replies of the generic commands (status, frame state, instances, structs,
// arrays, data structures, buffers, the edit of one element; the device views are in
// DebugLink_Device.cpp).
#include <malloc.h>

#include <algorithm>
#include <unordered_set>

#include "runner/extensions/DebugLink.h"
#include "runner/extensions/DebugLink_Internal.h"
#include "runner/extensions/Debug_Pick.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Debug.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/library/buffers/Buffer_Debug.h"
#include "runner/library/ds/Ds_Debug.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/objects/Object_Slots.h"
#include "runner/runtime/support/Debug_Messages.h"
#include "runner/runtime/support/Profiler.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Pool.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/runtime/variables/Variable_DebugWrite.h"
#include "runner/runtime/vm/VM_Debugger.h"

namespace {

// Both bits come with the status request. Flags of 3 switch the profiler on and pacing off; flags
// of 0 do the reverse.
constexpr int32_t FLAG_V2_PROFILER = 1, FLAG_NO_PACING = 2;
// Bits of the frame-state request. While the game runs only the instance and global bits are
// looked at; the rest count only when it is paused.
constexpr int32_t FRAME_INSTANCES = 1 << 0, FRAME_RENDER_STATES = 1 << 1, FRAME_TEXTURES = 1 << 2,
                  FRAME_GLOBALS = 1 << 3, FRAME_LOCALS = 1 << 4, FRAME_SELF = 1 << 5, FRAME_CALL_STACK = 1 << 6;

// Null until a hook is set, so both places that call it test it first.
void (*g_pacing)(bool on) = nullptr;

// Memory the game holds: the heap's used blocks less what the runner keeps for reuse and the
// link's own buffers (the receive buffer, the replies not yet sent, this reply, the output
// collector).
uint64_t MemoryInUse(const DebugWriter& out) {
    const struct mallinfo2 heap = mallinfo2();
    const DebugLinkState& link = DebugLink();
    // A missing client adds nothing. The output collector counts at its full capacity once made,
    // however little text it holds.
    const uint64_t kept =
        MemoryManager_PoolBytes() + RValuePool_FreeBytes() + out.Size() +
        (link.client != nullptr ? link.client->pending.data.capacity() + link.client->outbox.Held() : 0) +
        (DebugLink_Output().Made() ? DEBUG_OUTPUT_CAPACITY : 0);
    // The subtraction is unsigned: with 4 MB used and 5 MB kept it would wrap to a huge number, so
    // it stops at 0.
    return heap.uordblks > kept ? heap.uordblks - kept : 0;
}

void WriteMemory(DebugWriter& out) {
    // The first field has only 32 bits, so 5 GiB in use is sent as 4294967295 instead of wrapping
    // to 1 GiB. The second field is 64 bits wide and needs no limit.
    out.U32(uint32_t(std::min<uint64_t>(MemoryInUse(out), UINT32_MAX)));
    out.U64(MemoryManager_PoolBytes() + RValuePool_FreeBytes());
}

int32_t FpsVariable() {
    RValue v = RValue_MakeReal(0);
    const int32_t index = Variable_FindBuiltIn("fps");
    if (index >= 0) Variable_GetBuiltIn(nullptr, index, 0, &v);
    return RValue_Kind(&v) == VALUE_REAL ? int32_t(v.val) : 0;
}

// Sending uses the samples up, so a second status in the same batch reports no frames. Version 2
// gets every sample and the fps variable; the other form gets one whole number, for example
// samples 60 and 59 give 119 / 2 = 59.5, sent as 59.
void WriteFrameSamples(DebugWriter& out) {
    DebugLinkState& link = DebugLink();
    if (DebugLink_Version2()) {
        out.U32(uint32_t(link.samples.size()));
        for (float f : link.samples) out.F32(f);
        out.S32(FpsVariable());
        link.samples.clear();
        return;
    }
    // No frame since the last reply: the average of nothing is 0.
    out.S32(link.sampleCount > 0 ? int32_t(link.sampleSum / float(link.sampleCount)) : 0);
    link.sampleSum = 0;
    link.sampleCount = 0;
}

// Called only for a version 2 debugger; for any other the messages are not taken.
void WriteMessages(DebugWriter& out) {
    const std::vector<DebugMessage> messages = Debug_TakeMessages();
    out.U16(uint16_t(messages.size()));
    for (const DebugMessage& m : messages) {
        out.U16(uint16_t(m.kind));
        out.Text(m.text.c_str());
    }
}

void WriteInstances(DebugWriter& out, DebugReader& in) {
    const uint32_t count = in.U32();
    // The count comes from the request, so it is checked against the request's size, at 4 bytes an
    // id, before it is written or looped over.
    if (!in.CouldHold(count, 4)) return in.Fail();
    out.U32(count);
    // Stopping early leaves fewer entries than the count says, but GenericRequest drops the whole
    // reply once the writer is full, so such a reply is never sent.
    for (uint32_t i = 0; i < count && !out.Full(); ++i) {
        const int32_t id = in.S32();
        out.U32(uint32_t(id));
        // A negative id is not looked up; it is answered like an unknown one, with the id and a 0.
        CInstance* instance = id >= 0 ? Instance_FindById(id) : nullptr;
        out.U32(instance != nullptr ? 1 : 0);
        if (instance != nullptr) Debug_WriteInstance(out, instance);
    }
}

// The addresses of every live collected object of the kind (any kind: -1), to check a debugger's
// address against before it is read.
std::unordered_set<uint64_t> LiveObjects(int32_t kind) {
    std::unordered_set<uint64_t> live;
    ZKObjectBase* const* table = ObjectSlots_Table();
    // Without a table the loop does not run and the set stays empty, so every address is then
    // answered as not found.
    for (int32_t s = 0; table != nullptr && s < ObjectSlots_Capacity(); ++s)
        if (table[s] != nullptr && (kind < 0 || table[s]->ObjectKind() == kind))
            live.insert(uint64_t(reinterpret_cast<uintptr_t>(table[s])));
    return live;
}

// Only addresses of live collected structs are read: anything else is answered as not found.
void WriteStructs(DebugWriter& out, DebugReader& in) {
    const uint32_t count = in.U32();
    if (!in.CouldHold(count, 8)) return in.Fail();
    out.U32(count);
    // The table is scanned once for the whole request, not once an address, and not at all when
    // the request is empty.
    const std::unordered_set<uint64_t> live = count > 0 ? LiveObjects(-1) : std::unordered_set<uint64_t>{};
    for (uint32_t i = 0; i < count && !out.Full(); ++i) {
        const uint64_t address = in.U64();
        out.U64(address);
        const bool found = address != 0 && live.count(address) != 0;
        out.U32(found ? 1 : 0);
        if (found) Debug_WriteInstanceVariables(out, reinterpret_cast<ZKObjectBase*>(uintptr_t(address)), true);
    }
}

// Only addresses of live arrays are read (arrays sit in the object table like every collected
// object); any other address is answered with a length of 0.
void WriteArrays(DebugWriter& out, DebugReader& in) {
    const uint32_t count = in.U32();
    // Each entry takes 12 bytes: the address in 8 and a further field in 4.
    if (!in.CouldHold(count, 12)) return in.Fail();
    out.U32(count);
    const std::unordered_set<uint64_t> live =
        count > 0 ? LiveObjects(OBJECT_KIND_ARRAY) : std::unordered_set<uint64_t>{};
    for (uint32_t i = 0; i < count && !out.Full(); ++i) {
        const uint64_t address = in.U64();
        // The field is read and dropped. Without this read the next address would start 4 bytes
        // too early.
        in.S32();
        out.U64(address);
        auto* array =
            live.count(address) != 0 ? reinterpret_cast<RefDynamicArrayOfRValue*>(uintptr_t(address)) : nullptr;
        const int32_t length = array != nullptr && array->elements != nullptr ? array->Length() : 0;
        // The array is sent whole: three elements go as 3, 0, 3 and then the three values, and an
        // address that is not live as 0, 0, 0 with no values.
        out.U32(uint32_t(length)), out.U32(0), out.U32(uint32_t(length));
        for (int32_t e = 0; e < length; ++e) RValue_WriteToDebugBuffer(array->ElementAt(e), out);
    }
}

void WriteDsPages(DebugWriter& out, DebugReader& in) {
    const uint32_t count = in.U32();
    // Each entry takes 12 bytes: kind, index and start.
    if (!in.CouldHold(count, 12)) return in.Fail();
    out.U32(count);
    for (uint32_t i = 0; i < count && !out.Full(); ++i) {
        const uint32_t kind = in.U32();
        const int32_t index = in.S32();
        const int32_t start = in.S32();
        out.U32(kind);
        out.U32(uint32_t(index));
        // A start of -5 is echoed as 0, as the field is unsigned.
        out.U32(uint32_t(std::max(start, 0)));
        Debug_WriteDsPage(out, kind, index, start);
    }
}

void WriteBuffers(DebugWriter& out, DebugReader& in) {
    // A negative count is taken as 0. Cast to unsigned as it stands, -1 would become 4294967295.
    const int32_t count = std::max(in.S32(), 0);
    if (!in.CouldHold(uint32_t(count), 8)) return in.Fail();
    out.U32(uint32_t(count));
    for (int32_t i = 0; i < count && !out.Full(); ++i) {
        const int32_t index = in.S32();
        const uint32_t page = in.U32();
        Debug_WriteBufferPage(out, index, page);
    }
}

void SetDsValue(DebugWriter& out, DebugReader& in) {
    const uint32_t kind = in.U32();
    // The declarators are evaluated from left to right, so the fields are read in the order they
    // have in the request.
    const int32_t index = in.S32(), position = in.S32(), row = in.S32();
    const uint32_t isString = in.U32();
    RValue value = RValue_MakeReal(0);
    // This field decides how the rest is read: exactly 1 means a text follows, any other value a
    // 64-bit real.
    if (isString == 1) {
        const std::string text(in.Text());
        RValue_InitString(&value, text.c_str());
    } else {
        value = RValue_MakeReal(in.F64());
    }
    // The reader is asked first, so a request that ends early changes no element.
    const bool set = in.Ok() && Debug_SetDsElement(kind, index, position, row, &value);
    // Frees the string made above, whether or not the edit went in.
    RValue_Free(&value);
    out.U32(set ? 1 : 0);
}

// Writes the code, the position, self and other, the locals, self in full when asked for, and the
// call stack. With no current frame it writes only eight bytes of ones in place of the code
// pointer, and none of the other fields follow.
void WriteCurrentFrame(DebugWriter& out, int32_t flags) {
    VMDebugFrame frame{};
    if (!VMDebugger_CurrentFrame(&frame)) {
        out.U64(~uint64_t(0));
        return;
    }
    out.Pointer(frame.code);
    out.U32(uint32_t(frame.pc));
    for (ZKObjectBase* who : {frame.self, frame.other}) {
        // An instance goes as its bare id. Anything else goes as the missing mark and then a
        // value, which is unset for null.
        if (who != nullptr && who->ObjectKind() == OBJECT_KIND_INSTANCE) {
            out.U32(uint32_t(static_cast<CInstance*>(who)->id));
        } else {
            out.Missing();
            RValue v = who != nullptr ? RValue_MakeObject(who) : RValue_MakeUnset();
            RValue_WriteToDebugBuffer(&v, out);
        }
    }
    Debug_WriteObjectVariables(out, frame.locals, (flags & FRAME_LOCALS) != 0);
    // The kind is tested before the cast to CInstance below: a self that is a struct gives 0 here
    // even when the flag asks for it.
    const bool selfShown = (flags & FRAME_SELF) != 0 && frame.self != nullptr &&
                           frame.self->ObjectKind() == OBJECT_KIND_INSTANCE;
    out.U32(selfShown ? 1 : 0);
    if (selfShown) Debug_WriteInstance(out, static_cast<CInstance*>(frame.self));
    Debug_WriteCallStack(out, (flags & FRAME_CALL_STACK) != 0);
}

void WriteErrorText(DebugWriter& out) {
    DebugLinkState& link = DebugLink();
    out.Text(link.pendingError.c_str());
    // The text goes out once; the next frame state carries an empty one unless a new error has
    // come.
    link.pendingError.clear();
}

// The commands of the generic path; false for an id it does not know.
bool ReadCommand(uint32_t id, DebugWriter& out, DebugReader& in, std::vector<DebugPixelSpan>* later) {
    switch (id) {
        case DEBUG_CMD_STATUS: Debug_WriteStatus(out, in); return true;
        case DEBUG_CMD_INSTANCES: WriteInstances(out, in); return true;
        case DEBUG_CMD_STRUCTS: WriteStructs(out, in); return true;
        case DEBUG_CMD_WATCHES: Debug_EvaluateWatches(out, in); return true;
        case DEBUG_CMD_FRAME_STATE: Debug_WriteFrameState(out, in); return true;
        case DEBUG_CMD_ARRAYS: WriteArrays(out, in); return true;
        case DEBUG_CMD_DS_PAGES: WriteDsPages(out, in); return true;
        // Serves batches; a picked request on its own is answered in DebugLink_HandleRequest.
        case DEBUG_CMD_PICKED: out.S32(Debug_PickedInstanceId()); return true;
        case DEBUG_CMD_BUFFERS: WriteBuffers(out, in); return true;
        case DEBUG_CMD_SET_DS: SetDsValue(out, in); return true;
        case DEBUG_CMD_PIXELS: Debug_WritePixels(out, in, later); return true;
        default: DebugConsole->Printf("Debug_ReadCommand: unknown command %d\n", int(id)); return false;
    }
}

// A batch stops at a sub-command it cannot read past; its count then says how many were answered.
void ReadBatch(DebugWriter& out, DebugReader& in, std::vector<DebugPixelSpan>* later) {
    const int32_t count = std::max(in.S32(), 0);
    if (!in.CouldHold(uint32_t(count), 4)) return in.Fail();
    // How many will be answered is not known yet, so room is left here and patched after the loop.
    const size_t countAt = out.Placeholder();
    uint32_t answered = 0;
    for (int32_t i = 0; i < count && in.Ok() && !out.Full(); ++i) {
        const uint32_t sub = in.U32();
        if (!in.Ok()) break;
        // The id is written before the command is tried. In a batch of three whose second id is
        // unknown, the count is 1 and the second id still stands after the first answer,
        // uncounted.
        out.U32(sub);
        if (!ReadCommand(sub, out, in, later)) break;
        ++answered;
    }
    out.Patch(countAt, answered);
}

// Clears the bytes first, so a second call throws away a half-built reply. The length at offset 4
// stays 0 until EndReply patches it. The header is 12 bytes with the id and 8 without.
void BeginReply(DebugWriter& out, uint32_t id, bool withId) {
    out.Bytes()->clear();
    out.U32(NET_DEBUG_MAGIC);
    out.U32(0);
    if (withId) out.U32(id);
}

// The length counts the pixels that go in later too; no reply comes near 4 GiB (its pixels are
// bounded far below).
void EndReply(DebugWriter& out, const std::vector<DebugPixelSpan>& later) {
    // The header is counted too: 112 built bytes and one span of 4000 pixel bytes give 4112.
    uint64_t length = out.Size();
    for (const DebugPixelSpan& span : later) length += span.Bytes();
    out.Patch(4, uint32_t(length));
}

// Always answers, so even a refused or unknown command gets its 12-byte header back. Refusal drops
// only the reply: edits and settings made by earlier commands of a batch stay.
bool GenericRequest(uint32_t id, DebugReader& in, DebugWriter& out, std::vector<DebugPixelSpan>* later) {
    BeginReply(out, id, true);
    // The payload starts after the request header, wherever the header check left the reader.
    in.Seek(DEBUG_REQUEST_HEADER);
    if (id == DEBUG_CMD_BATCH)
        ReadBatch(out, in, later);
    else
        ReadCommand(id, out, in, later);
    // Nothing of a refused request is answered but the header.
    if (!in.Ok()) {
        DebugConsole->Printf("Debug_ReadCommand: command %d ends before its payload, refused\n", int(id));
        BeginReply(out, id, true);
        // The spans point at places in the bytes just cleared, and EndReply would still count
        // their pixels, so they go as well.
        later->clear();
    } else if (out.Full()) {
        DebugConsole->Printf("Debug_ReadCommand: the reply to command %d would pass %u bytes, refused\n", int(id),
                             unsigned(DEBUG_REPLY_LIMIT));
        BeginReply(out, id, true);
        later->clear();
    }
    EndReply(out, *later);
    return true;
}

}  // namespace

void Debug_SetPacingHook(void (*pacing)(bool on)) { g_pacing = pacing; }

void DebugLink_Pacing(bool on) {
    if (g_pacing != nullptr) g_pacing(on);
}

void Debug_WriteOutputText(DebugWriter& out) { out.Text(DebugLink_Output().Take().c_str()); }

// Besides reporting, each status request sets the profiler and the pacing from its flags, so a
// debugger must send the flags it wants every time.
void Debug_WriteStatus(DebugWriter& out, DebugReader& in) {
    const uint32_t echo = in.U32();
    const int32_t flags = in.S32();
    // Leaves before the samples are used up or a setting is changed.
    if (!in.Ok()) return;
    out.U32(DebugLink().paused ? 1 : 0);
    out.U32(echo);
    WriteFrameSamples(out);
    WriteMemory(out);
    if (DebugLink_Version2()) WriteMessages(out);
    Debug_WriteOutputText(out);
    // Set before the profiler writes its part below, so that part already follows this request's
    // flag.
    Profiler_SetEnabled((flags & FLAG_V2_PROFILER) != 0);
    if (g_pacing != nullptr) g_pacing((flags & FLAG_NO_PACING) == 0);
    Profiler_WriteToDebugger(out.Bytes());
}

// The first field tells the debugger which of two layouts follows. A running game sends only
// globals, data structure counts and instances; the current frame, memory, output, render states,
// textures and error text are for a paused one. The order of the calls is the layout.
void Debug_WriteFrameState(DebugWriter& out, DebugReader& in) {
    const int32_t flags = in.S32();
    if (!in.Ok()) return;
    const bool paused = DebugLink().paused;
    out.U32(paused ? 1 : 0);
    if (!paused) {
        Debug_WriteGlobals(out, (flags & FRAME_GLOBALS) != 0);
        Debug_WriteDsCounts(out);
        Debug_WriteInstances(out, (flags & FRAME_INSTANCES) != 0);
        return;
    }
    WriteMemory(out);
    WriteCurrentFrame(out, flags);
    Debug_WriteGlobals(out, (flags & FRAME_GLOBALS) != 0);
    Debug_WriteOutputText(out);
    Debug_WriteDsCounts(out);
    Debug_WriteInstances(out, (flags & FRAME_INSTANCES) != 0);
    Debug_WriteRenderStates(out, (flags & FRAME_RENDER_STATES) != 0);
    Debug_WriteTextureInfo(out, (flags & FRAME_TEXTURES) != 0);
    WriteErrorText(out);
}

// Returns true only when there is a reply to send. Pause, resume, step, breakpoints, restart and
// quit act and return false, and so does a request that fails the header or id check.
bool DebugLink_HandleRequest(const uint8_t* bytes, size_t length, DebugReply* reply) {
    reply->later.clear();
    DebugReader in(bytes, length);
    const uint32_t magic = in.U32(), mark = in.U32();
    // The third word is not used, but reading it brings the reader to the id at offset 12.
    in.U32();
    const uint32_t id = in.U32();
    if (!in.Ok() || magic != NET_DEBUG_MAGIC || mark != NET_DEBUG_HEADER) {
        DebugConsole->Printf("Debugger: a read that is no debugger request (%zu bytes), ignored\n", length);
        return false;
    }
    DebugWriter out(&reply->bytes, DEBUG_REPLY_LIMIT);
    switch (id) {
        case DEBUG_CMD_GAME_DATA:
            BeginReply(out, id, true);
            Debug_SendGameData(out);
            EndReply(out, reply->later);
            return true;
        case DEBUG_CMD_PAUSE: Debug_SetPaused(true); return false;
        case DEBUG_CMD_RESUME: Debug_SetPaused(false); return false;
        // The reader stands just after the id, so this takes the first payload field without a
        // seek.
        case DEBUG_CMD_STEP: Debug_Step(in.S32()); return false;
        case DEBUG_CMD_BREAKPOINTS: Debug_SetBreakpoints(in); return false;
        case DEBUG_CMD_RESTART: Debug_Restart(); return false;
        case DEBUG_CMD_PICKED:
            BeginReply(out, id, true);
            out.S32(Debug_PickedInstanceId());
            EndReply(out, reply->later);
            return true;
        case DEBUG_CMD_QUIT:
            // Only notes the wish; nothing is shut down here.
            DebugLink().quitRequested = true;
            DebugConsole->Printf("Got Debugger quit command\n");
            return false;
        case DEBUG_CMD_DEBUG_FILE:
            // This reply goes without the command id, so its data starts at offset 8, not 12.
            BeginReply(out, id, false);
            Debug_SendZKDebug(out);
            EndReply(out, reply->later);
            return true;
        default: break;
    }
    // The unused id is tested by name, apart from the range.
    if (id == DEBUG_CMD_UNUSED || id < DEBUG_CMD_STATUS || id > DEBUG_CMD_LAST) {
        DebugConsole->Printf("ProcessDebugPacket called with unknown command %d\n", int(id));
        return false;
    }
    return GenericRequest(id, in, out, &reply->later);
}

// Builds the whole reply in one buffer, pixels included, where DebugOutbox::Send reads them back
// in bands as the socket takes them. The caller's buffer is left as it was when there is no reply.
bool ProcessDebugPacket(const uint8_t* bytes, size_t length, std::vector<uint8_t>* reply) {
    DebugReply made;
    if (!DebugLink_HandleRequest(bytes, length, &made)) return false;
    reply->clear();
    reply->reserve(size_t(made.Length()));
    size_t from = 0;
    // With 100 built bytes and a span at 40, the result is bytes 0 to 39, the pixels, then bytes
    // 40 to 99. The spans must be in rising order of their places; two at the same place just put
    // an empty run between them.
    for (const DebugPixelSpan& span : made.later) {
        reply->insert(reply->end(), made.bytes.begin() + ptrdiff_t(from), made.bytes.begin() + ptrdiff_t(span.at));
        std::vector<uint32_t> pixels(size_t(span.Bytes() / 4));
        Debug_ReadPixelRows(span.source, 0, span.source.height, pixels.data());
        const auto* raw = reinterpret_cast<const uint8_t*>(pixels.data());
        reply->insert(reply->end(), raw, raw + span.Bytes());
        from = span.at;
    }
    reply->insert(reply->end(), made.bytes.begin() + ptrdiff_t(from), made.bytes.end());
    return true;
}
