// Link entries and compiled functions register themselves while the program starts (static
// initialisation, in no particular order across files), so both lists are intrusive and need no
// allocation; their heads are constant-initialised and so are ready before any entry registers.
#include "runner/runtime/kit/Script_Kit_Link.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runner/runtime/code/Code_Bytecode.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/code/Script_Names.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/runtime/variables/Variable_Names.h"

namespace qn {

namespace {

Link* g_firstLink = nullptr;
CompiledFunction* g_firstCompiled = nullptr;
bool g_linked = false;

// What the last Kit_LinkAll built; the loader's link record points into it.
struct KitTables {
    std::vector<CodeLinkEntry*> functionLinks;  // built-in and script links, then null
    std::vector<CodeLinkEntry*> variableLinks;  // global links
    std::vector<CompiledCodeRow> rows;
    std::vector<CodeScriptRecord> scriptRecords;  // reserved up front: rows point into it
    std::deque<std::string> names;                // names of rows without a function
    CompiledCodeTables tables{};
    std::unordered_map<std::string_view, const CompiledFunction*> byName;
    std::vector<std::string> problems;
    std::set<std::string> bytecodeNames;  // entries without a function that carry bytecode
};

KitTables* g_tables = nullptr;

void Problem(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Problem(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (g_tables != nullptr) g_tables->problems.emplace_back(text);
    MainConsole->Printf("%s\n", text);
}

// What a name that links to nothing means: a built-in's name is fixed in the code (no manifest line
// adds a built-in), a script's by the manifest's script line that names it.
void NoBuiltinFunction(const char* name) {
    Problem("Link: no built-in function \"%s\": the runner has none of that name (REFERENCE.md lists them); fix "
            "the name in QN_BUILTIN(%s)",
            name, name);
}
void NoBuiltinVariable(const char* name) {
    Problem("Link: no built-in variable \"%s\": the runner has none of that name (REFERENCE.md lists them); fix "
            "the name in QN_BUILTIN_VARIABLE(%s)",
            name, name);
}
void NoScript(const char* name) {
    Problem("Link: no script \"%s\": the data file has none of that name (a manifest names its scripts on script "
            "lines)",
            name);
}

const CompiledFunction* FindCompiledSlow(const char* name) {
    for (const CompiledFunction* f = g_firstCompiled; f != nullptr; f = f->NextFunction()) {
        if (std::strcmp(f->Name(), name) == 0) return f;
    }
    return nullptr;
}

CompiledScriptFunction ScriptFunctionNamed(const char* name) {
    const CompiledFunction* f = Kit_FindCompiled(name);
    return f != nullptr ? f->Script() : nullptr;
}

int32_t FunctionIdOf(const char* name) {
    int32_t id = -1;
    Function_FindId(name, &id);
    return id;
}

bool IsScriptId(int32_t id) { return id >= FUNCTION_ID_SCRIPT_BASE && id < FUNCTION_ID_EXTENSION_BASE; }

// An entry that goes away while linked leaves the published arrays without moving them, so the
// loader's record stays valid: a function link is erased (the null end moves up), a variable link
// becomes null (the loader passes over null variable links).
void ForgetLink(KitTables& t, Link* link) {
    for (auto it = t.functionLinks.begin(); it != t.functionLinks.end(); ++it) {
        if (*it == link) {
            t.functionLinks.erase(it);
            break;
        }
    }
    for (CodeLinkEntry*& entry : t.variableLinks) {
        if (entry == link) entry = nullptr;
    }
}

// Resolves one entry by its own rule. Built-in and script links normally get their id from the
// loader's linking; this is for entries made after it, and for entries an ended game made, which
// do not report a name that does not resolve.
void Resolve(Link* link, bool report) {
    switch (link->Kind()) {
        case LinkKind::Builtin:
            link->id = FunctionIdOf(link->name);
            static_cast<BuiltinLink*>(link)->CacheHandler();
            if (link->id < 0 && report) NoBuiltinFunction(link->name);
            break;
        case LinkKind::Script: link->id = FunctionIdOf(link->name); break;
        case LinkKind::Variable: link->id = Variable_GetOrAddId(nullptr, link->name); break;
        case LinkKind::Global: link->id = Variable_FindAllocName(link->name); break;
        case LinkKind::BuiltInVariable:
            link->id = Variable_FindBuiltIn(link->name);
            if (link->id < 0 && report) NoBuiltinVariable(link->name);
            break;
    }
    if (link->Kind() != LinkKind::Script) return;
    auto* script = static_cast<ScriptLink*>(link);
    if (!IsScriptId(script->id)) {
        script->id = -1;
        script->Bind(nullptr);
        if (report) NoScript(script->name);
        return;
    }
    const CompiledFunction* compiled = Kit_FindCompiled(script->name);
    if (compiled != nullptr)
        script->Bind(compiled->Script(), compiled->WritesResult());
    else
        script->Bind(nullptr);
    // A script that carries bytecode is called through the interpreter instead.
    const bool bytecode = g_tables != nullptr && g_tables->bytecodeNames.count(script->name) != 0;
    if (script->Function() == nullptr && !bytecode && report)
        Problem("Link: no compiled function for script \"%s\"", script->name);
}

void IndexCompiledFunctions(KitTables& t) {
    for (const CompiledFunction* f = g_firstCompiled; f != nullptr; f = f->NextFunction()) {
        if (!t.byName.emplace(f->Name(), f).second) Problem("Link: two compiled functions named \"%s\"", f->Name());
    }
}

// One row per code entry, in code-entry order.
void BuildCodeTable(KitTables& t, const char* const* names, int32_t count) {
    t.rows.assign(size_t(count), CompiledCodeRow{});
    t.scriptRecords.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const char* name = names[i] != nullptr ? names[i] : "";
        CompiledCodeRow& row = t.rows[size_t(i)];
        const CompiledFunction* f = Kit_FindCompiled(name);
        row.name = f != nullptr ? f->Name() : t.names.emplace_back(name).c_str();
        const bool script = Script_CodeEntryRunsAsScript(name);
        if (f == nullptr) {
            // An entry that carries bytecode runs on the interpreter instead.
            if (Code_BytecodeRecord(i) != nullptr) t.bytecodeNames.emplace(name);
            else Problem("Link: no compiled function for code entry \"%s\"", name);
        } else if (script != (f->Kind() == CompiledKind::Script)) {
            Problem("Link: code entry \"%s\" runs as %s but its function is %s", name, script ? "a script" : "an event",
                    script ? "an event function" : "a script function");
        } else if (script) {
            row.function.script = f->Script();
        } else {
            row.function.event = f->Event();
        }
        if (script) {
            t.scriptRecords.push_back(CodeScriptRecord{row.name, 0, Script_FindByName(name)});
            row.script = &t.scriptRecords.back();
        }
    }
}

void CollectLinks(KitTables& t) {
    for (Link* link = g_firstLink; link != nullptr; link = link->NextLink()) {
        link->id = -1;
        if (link->Kind() == LinkKind::Builtin || link->Kind() == LinkKind::Script) t.functionLinks.push_back(link);
        if (link->Kind() == LinkKind::Global) t.variableLinks.push_back(link);
        link->NoteInTables();
    }
    t.functionLinks.push_back(nullptr);
}

// Scripts of the data file meet their compiled functions; a compiled name without one is a problem.
void BindScripts(const KitTables& t) {
    for (int32_t i = 0; i < Script_GetCount(); ++i) {
        const CScript* script = Script_GetData(i);
        CompiledScriptFunction function = ScriptFunctionNamed(script->name);
        Script_SetFunction(i, function);
        if (function == nullptr && Script_CodeEntryRunsAsScript(script->name) &&
            t.bytecodeNames.count(script->name) == 0) {
            Problem("Link: no compiled function for script \"%s\"", script->name);
        }
    }
}

void ResetLinks() {
    for (Link* link = g_firstLink; link != nullptr; link = link->NextLink()) {
        link->id = -1;
        if (link->Kind() == LinkKind::Script) static_cast<ScriptLink*>(link)->Bind(nullptr);
        if (link->Kind() == LinkKind::Builtin) static_cast<BuiltinLink*>(link)->CacheHandler();
    }
}

void CacheBuiltinHandlers() {
    for (Link* link = g_firstLink; link != nullptr; link = link->NextLink()) {
        if (link->Kind() == LinkKind::Builtin) static_cast<BuiltinLink*>(link)->CacheHandler();
    }
}

void FollowProfiledFrames(bool profiled) {
    for (Link* link = g_firstLink; link != nullptr; link = link->NextLink()) {
        if (link->Kind() == LinkKind::Script) static_cast<ScriptLink*>(link)->FollowProfiledFrame(profiled);
    }
}

}  // namespace

// Both lists are doubly linked through the address of the previous entry's next pointer, so an
// entry leaves in constant time (scoped entries in tests; every entry at program exit).
Link::Link(const char* linkName, LinkKind kind) : CodeLinkEntry{linkName, -1}, m_next(g_firstLink), m_kind(kind) {
    if (m_next != nullptr) m_next->m_previousNext = &m_next;
    m_previousNext = &g_firstLink;
    g_firstLink = this;
}

void BuiltinLink::CacheHandler() {
    // A script id (a script shadowing the name) is no row, so it keeps no handler.
    m_handler = id < FUNCTION_ID_SCRIPT_BASE ? builtin_table::HandlerOf(id) : nullptr;
    m_real = builtin_table::RealFunctionOf(m_handler);
}

void Link::ResolveIfLinked() {
    if (!g_linked) return;
    m_madeWhileLinked = true;
    Resolve(this, true);
}

Link::~Link() {
    *m_previousNext = m_next;
    if (m_next != nullptr) m_next->m_previousNext = m_previousNext;
    if (g_tables != nullptr && m_inTables) ForgetLink(*g_tables, this);
}

CompiledFunction::CompiledFunction(const char* functionName, CompiledScriptFunction function)
    : m_name(functionName), m_script(function), m_kind(CompiledKind::Script), m_next(g_firstCompiled) {
    if (m_next != nullptr) m_next->m_previousNext = &m_next;
    m_previousNext = &g_firstCompiled;
    g_firstCompiled = this;
}

CompiledFunction::CompiledFunction(const char* functionName, CompiledScriptFunction function, ConstructorMark)
    : CompiledFunction(functionName, function) {
    m_constructor = true;
}

CompiledFunction::CompiledFunction(const char* functionName, CompiledScriptFunction function, ResultMark)
    : CompiledFunction(functionName, function) {
    m_writesResult = true;
}

CompiledFunction::CompiledFunction(const char* functionName, CompiledEventFunction function)
    : m_name(functionName), m_event(function), m_kind(CompiledKind::Event), m_next(g_firstCompiled) {
    if (m_next != nullptr) m_next->m_previousNext = &m_next;
    m_previousNext = &g_firstCompiled;
    g_firstCompiled = this;
}

CompiledFunction::~CompiledFunction() {
    *m_previousNext = m_next;
    if (m_next != nullptr) m_next->m_previousNext = m_previousNext;
    if (g_tables != nullptr) {
        const auto found = g_tables->byName.find(m_name);
        if (found != g_tables->byName.end() && found->second == this) g_tables->byName.erase(found);
    }
}

const CompiledFunction* Kit_FirstCompiled() { return g_firstCompiled; }

const CompiledFunction* Kit_FindCompiled(const char* name) {
    if (name == nullptr) return nullptr;
    if (g_tables != nullptr && !g_tables->byName.empty()) {
        const auto found = g_tables->byName.find(name);
        return found != g_tables->byName.end() ? found->second : FindCompiledSlow(name);
    }
    return FindCompiledSlow(name);
}

}  // namespace qn

using namespace qn;

namespace {

// What linking again and the game's end both drop.
void Unlink() {
    Code_SetCompiledTables(nullptr);
    // A record the loader still holds points into the tables: it is emptied, not freed (freeing
    // it is the code module's game-end step, which also frees paths and timelines).
    if (Code_GetLinkRecord() != nullptr) Code_LoadLinkTables();
    delete g_tables;
    g_tables = nullptr;
    for (int32_t i = 0; i < Script_GetCount(); ++i) Script_SetFunction(i, nullptr);
    builtin_table::g_handlersChanged = nullptr;
    profiler_detail::g_frameActiveChanged = nullptr;
    ResetLinks();
    g_linked = false;
}

}  // namespace

int32_t Kit_LinkAll(const char* const* codeEntryNames, int32_t codeEntryCount) {
    Unlink();
    g_tables = new KitTables;
    KitTables& t = *g_tables;
    if (codeEntryNames == nullptr || codeEntryCount < 0) codeEntryCount = 0;

    IndexCompiledFunctions(t);
    BuildCodeTable(t, codeEntryNames, codeEntryCount);
    CollectLinks(t);
    t.tables.functionLinks = t.functionLinks.data();
    t.tables.variableLinks = t.variableLinks.data();
    t.tables.variableCount = int32_t(t.variableLinks.size());
    t.tables.codeTable = t.rows.data();
    t.tables.codeEntryCount = codeEntryCount;
    Code_SetCompiledTables(&t.tables);
    Code_LoadLinkTables();

    for (Link* link = g_firstLink; link != nullptr; link = link->NextLink()) {
        const bool report = !link->OutlivedItsGame();
        if (link->Kind() == LinkKind::Builtin) {
            static_cast<BuiltinLink*>(link)->CacheHandler();
            if (link->id < 0 && report) NoBuiltinFunction(link->name);
        } else if (link->Kind() != LinkKind::Global) {
            Resolve(link, report);
        }
    }
    BindScripts(t);
    builtin_table::g_handlersChanged = CacheBuiltinHandlers;
    profiler_detail::g_frameActiveChanged = FollowProfiledFrames;
    g_linked = true;
    return int32_t(t.problems.size());
}

bool Kit_IsLinked() { return g_linked; }

int32_t Kit_LinkProblemCount() { return g_tables != nullptr ? int32_t(g_tables->problems.size()) : 0; }

const char* Kit_LinkProblem(int32_t index) {
    if (g_tables == nullptr || index < 0 || index >= Kit_LinkProblemCount()) return nullptr;
    return g_tables->problems[size_t(index)].c_str();
}

void Kit_UnlinkAll() {
    Unlink();
    for (Link* link = g_firstLink; link != nullptr; link = link->NextLink()) link->NoteGameEnded();
}
