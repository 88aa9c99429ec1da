#include "runner/runtime/variables/Variable_DebugWrite.h"

#include <algorithm>
#include <vector>

#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "runner/runtime/variables/Variable_Names.h"

namespace {

constexpr uint32_t PAYLOAD_LESS_MARKS = 0x0F000000u;

bool ShowsNothing(const RValue* v) { return RValue_Kind(v) == VALUE_UNSET; }

// Globals that are functions or containers are the runtime's, not the game's.
bool IsHiddenGlobal(const RValue* v) {
    if (ShowsNothing(v)) return true;
    if (RValue_Kind(v) != VALUE_OBJECT) return false;
    if (v->pObj == nullptr) return true;
    const int32_t kind = v->pObj->ObjectKind();
    return kind == OBJECT_KIND_METHOD || kind == OBJECT_KIND_CONTAINER;
}

// The members' ids first, so that writing values cannot disturb the walk over the table.
std::vector<int32_t> MemberIds(ZKObjectBase* object) {
    std::vector<int32_t> ids;
    if (object == nullptr || object->m_members == nullptr) return ids;
    ids.reserve(size_t(object->m_members->Count()));
    for (auto& entry : *object->m_members) ids.push_back(entry.k);
    return ids;
}

}  // namespace

void RValue_WriteToDebugBuffer(const RValue* value, DebugWriter& out) {
    out.U32(value->kind);
    if ((value->kind & PAYLOAD_LESS_MARKS) != 0) return;
    switch (RValue_Kind(value)) {
        case VALUE_REAL:
        case VALUE_BOOL: out.F64(value->val); break;
        case VALUE_STRING:
            out.Text(value->pRefString != nullptr && value->pRefString->text != nullptr ? value->pRefString->text : "");
            break;
        case VALUE_ARRAY:
        case VALUE_PTR:
        case VALUE_INT64:
        case VALUE_REF: out.U64(uint64_t(value->v64)); break;
        case VALUE_OBJECT:
            out.Pointer(value->pObj);
            out.S32(value->pObj != nullptr ? value->pObj->ObjectKind() : 0);
            break;
        case VALUE_INT32: out.S32(value->v32); break;
        default: break;
    }
}

void Debug_WriteGlobals(DebugWriter& out, bool include) {
    const size_t count = out.Placeholder();
    ZKObjectBase* globals = include ? Variable_GlobalObject() : nullptr;
    uint32_t written = 0;
    for (int32_t id : MemberIds(globals)) {
        const RValue* v = globals->FindOwnSlot(id);
        if (v == nullptr || IsHiddenGlobal(v)) continue;
        // The data file's globals sit under their place in the global list; the ones made by name
        // at run time under a member id, sent as its place in the instance-name list.
        out.S32(id >= VARIABLE_ID_INSTANCE_BASE ? id - VARIABLE_ID_INSTANCE_BASE : id);
        RValue_WriteToDebugBuffer(v, out);
        ++written;
    }
    out.Patch(count, written);
}

namespace {
// Each member that holds something: its id, or -1 and its name, then its value.
void WriteMembers(DebugWriter& out, ZKObjectBase* object, bool include, bool named) {
    const size_t count = out.Placeholder();
    uint32_t written = 0;
    for (int32_t id : include ? MemberIds(object) : std::vector<int32_t>{}) {
        const RValue* v = object->FindOwnSlot(id);
        if (v == nullptr || ShowsNothing(v)) continue;
        out.S32(named ? -1 : id);
        if (named) out.Text(Variable_GetName(id));
        RValue_WriteToDebugBuffer(v, out);
        ++written;
    }
    out.Patch(count, written);
}
}  // namespace

void Debug_WriteObjectVariables(DebugWriter& out, ZKObjectBase* object, bool include) {
    WriteMembers(out, object, include, false);
}

void Debug_WriteInstanceVariables(DebugWriter& out, ZKObjectBase* object, bool include) {
    WriteMembers(out, object, include, true);
}

int32_t Debug_WriteCountWindow(DebugWriter& out, int32_t total, int32_t* start) {
    int32_t sent;
    if (*start < 0) {
        *start = 0;
        sent = total <= DEBUG_PAGE_SIZE ? total : 0;
    } else {
        sent = std::clamp(total - *start, 0, DEBUG_PAGE_SIZE);
    }
    out.U32(uint32_t(total));
    out.U32(uint32_t(sent));
    return sent;
}
