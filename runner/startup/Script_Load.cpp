#include "runner/startup/Script_Load.h"

#include <vector>

#include "runner/instances/step/Step_Requests.h"
#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "runner/startup/GameData.h"

namespace {
std::vector<int32_t> g_scriptCode;      // the code index of each script position
std::vector<CCode*> g_globalScripts;    // the code entries made for the GLOB list
}  // namespace

void Script_Init() {
    if (Script_GetCount() > 0) StartupConsole->Printf("Script_Init called with Script_Main_number %d\n", Script_GetCount());
    Script_FreeAll();
    g_scriptCode.clear();
    g_globalScripts.clear();
}

bool Script_Load(const DataImage& image, uint64_t d, uint32_t length) {
    ImageReader r(image, "SCPT", d, length);
    if (!r.Fits(d, length, 1)) return false;
    const uint32_t count = r.U32(d);
    if (!r.Fits(d + 4, count, 4)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = r.U32(d + 4 + 4ull * i);
        const char* name = entry != 0 ? r.Text(r.U32(entry)) : nullptr;
        const int32_t code = entry != 0 ? r.I32(entry + 4) : -1;
        if (r.Failed()) return false;
        // Positions must match the chunk's indices; an empty slot keeps its place with an empty
        // name that no call can name. Bit 31 of the code index marks a constructor (-1: no code).
        Script_Add(name != nullptr ? name : "", code != -1 && (uint32_t(code) & 0x80000000u) != 0);
        g_scriptCode.push_back(code);
    }
    return true;
}

bool Script_Prepare() {
    const CompiledLinkRecord* link = Code_GetLinkRecord();
    const int32_t entries = link != nullptr ? link->codeEntryCount : 0;
    for (int32_t i = 0; i < Script_GetCount() && size_t(i) < g_scriptCode.size(); ++i) {
        const int32_t code = g_scriptCode[size_t(i)];
        CScript* script = Script_GetData(i);
        if (code == -1 || script->name[0] == '\0') continue;
        // A script whose code entry the file does not have could never run: the game is refused
        // rather than started with a script that silently does nothing.
        if ((code & 0x7fffffff) >= entries) {
            Error_Report("COMPILATION ERROR in Script: %s\nno code entry %d (the file has %d)", script->name,
                         code & 0x7fffffff, entries);
            return false;
        }
        script->code = Code_GetEntry(Code_AddEntry(code & 0x7fffffff, false));
    }
    ZKObjectBase* global = Variable_GlobalObject();
    for (int32_t index : Game_CodeLink().globalInitCode) {
        if (RoomTarget == ROOM_TARGET_END) break;
        CCode* entry = Code_GetEntry(Code_AddEntry(index, false));
        g_globalScripts.push_back(entry);
        Code_ExecuteReportingError(global, global, entry, nullptr);
    }
    return true;
}

void Script_Free() {
    StartupConsole->Printf("Script_Free called with %d and global %d\n", Script_GetCount(), int(g_globalScripts.size()));
    Script_FreeAll();
    g_scriptCode.clear();
    g_globalScripts.clear();
}
