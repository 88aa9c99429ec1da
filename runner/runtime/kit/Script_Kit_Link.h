// Link entries and compiled-function registration of compiled script code.
//
// Compiled code names what it uses: built-in functions, scripts, member and global variables and
// built-in variables. Each name is a link entry at namespace scope of the file that uses it; it
// registers itself when the program starts and gets its id once, at load, from Kit_LinkAll (an
// entry made later resolves when it is made). A name that does not resolve is reported then, in
// one list, and a call through it later reports an error instead of crashing.
//
// Compiled functions register themselves by name in the same way (QN_REGISTER). Kit_LinkAll builds
// the compiled code's tables from the data file's code-entry names, publishes them to the loader
// (Code_SetCompiledTables, Code_LoadLinkTables) and binds every script record to its function.
//
//   QN_BUILTIN(array_length);              // qn::BuiltinLink builtin_array_length
//   QN_BUILTIN(abs);                       // qn::InlineRealLink<0> builtin_abs (a qn::BuiltinLink)
//   QN_SCRIPT(Vec);                        // qn::ScriptLink script_Vec  ("qnl_Script_Vec")
//   QN_VARIABLE(xx);                       // qn::VariableLink var_xx
//   QN_GLOBAL(Cam);                        // qn::GlobalLink global_Cam
//   QN_BUILTIN_VARIABLE(room);             // qn::BuiltInVariableLink bvar_room
//   RValue* qnl_Script_Vec(ZKObjectBase* self, ZKObjectBase* other, RValue* result, int32_t argc, RValue** args);
//   QN_REGISTER(qnl_Script_Vec);
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "runner/runtime/code/Code_Link.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/code/Script_Names.h"
#include "runner/runtime/support/Profiler.h"
#include "runner/runtime/values/Math_Real.h"
#include "runner/runtime/variables/Variable_Global.h"

namespace qn {

enum class LinkKind : uint8_t {
    Builtin,          // a built-in function: its row in the built-in table
    Script,           // a script: its function id (script index + 100000) and compiled function
    Variable,         // a member or instance variable: its variable id
    Global,           // a global variable: its variable id on the global struct
    BuiltInVariable,  // a built-in variable: its row in the built-in variable registry
};

// A name resolved once at load. It is a CodeLinkEntry, so built-in and script links are the
// function links of the loader's link record; id stays -1 while unresolved.
class Link : public CodeLinkEntry {
public:
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    const char* Name() const { return name; }
    int32_t Id() const { return id; }
    bool IsResolved() const { return id >= 0; }
    LinkKind Kind() const { return m_kind; }
    Link* NextLink() const { return m_next; }
    // Kit_LinkAll's part: the entry is listed in the link tables.
    void NoteInTables() { m_inTables = true; }
    // Made by a game's code while it was linked (a function-local static) and kept past that
    // game's end (Kit_UnlinkAll). Every later game links it again, so the same game started again
    // finds it bound, but does not report a name it lacks: its own code never named it.
    bool OutlivedItsGame() const { return m_outlivedItsGame; }
    // Kit_UnlinkAll's part: the game that made the entry (if one did) has ended.
    void NoteGameEnded() { m_outlivedItsGame = m_madeWhileLinked; }

protected:
    // Registers the entry.
    Link(const char* linkName, LinkKind kind);
    // An entry made after Kit_LinkAll (a function-local static, a scoped entry) resolves at once;
    // every derived constructor calls this once it is complete.
    void ResolveIfLinked();
    // Takes the entry out of the list (and out of the link tables when it is linked).
    ~Link();

private:
    Link* m_next;
    Link** m_previousNext;
    LinkKind m_kind;
    // Set while the entry is listed in the link tables: a scoped entry made after linking never
    // is, and its end skips the walk over the tables that every compiled call would otherwise pay.
    bool m_inTables = false;
    bool m_madeWhileLinked = false;
    bool m_outlivedItsGame = false;
};

class BuiltinLink : public Link {
public:
    explicit BuiltinLink(const char* linkName) : Link(linkName, LinkKind::Builtin) { ResolveIfLinked(); }

    // The handler of the built-in row the link names, read from the table when the link gets its
    // id and again whenever the table's handlers change, so a call neither bounds-checks the row
    // nor reads it. Null when the id names no row with a handler (unlinked, or a script that
    // shadows the built-in), and then a call takes the path that tells those apart.
    BuiltinHandler Handler() const { return m_handler; }
    // The plain function that handler computes for one real argument (RealRow), kept with it;
    // null for any other handler.
    RealFunction Real() const { return m_real; }
    // Kit_LinkAll's part, and the table's when a handler changes.
    void CacheHandler();

private:
    BuiltinHandler m_handler = nullptr;
    RealFunction m_real = nullptr;
};

namespace detail {
// The built-ins whose row computes one of Math_Real.h's inline functions, by name.
struct InlineReal {
    const char* name;
    RealFunction function;
};
inline constexpr InlineReal INLINE_REALS[] = {
    {"abs", Math_Abs},   {"sign", Math_Sign}, {"floor", Math_Floor},
    {"ceil", Math_Ceil}, {"sqr", Math_Sqr},   {"sqrt", Math_SqrtWhereDefined},
};
// The row of INLINE_REALS that names the built-in, or -1.
consteval int32_t InlineRealIndex(std::string_view name) {
    for (int32_t i = 0; i < int32_t(std::size(INLINE_REALS)); ++i)
        if (name == INLINE_REALS[i].name) return i;
    return -1;
}
}  // namespace detail

// The link of a built-in named in INLINE_REALS: the same link, which also knows the function its
// row is expected to hold. A call through it (qn::Call) runs that function inline while the link
// holds it; once the link holds another (a script that shadows the name, an unlinked name, a row
// registered otherwise) the call goes the usual way.
template <int32_t K>
class InlineRealLink : public BuiltinLink {
public:
    using BuiltinLink::BuiltinLink;
    static constexpr RealFunction EXPECTED = detail::INLINE_REALS[K].function;
};

namespace detail {
template <int32_t K>
struct BuiltinLinkOf {
    using Type = InlineRealLink<K>;
};
template <>
struct BuiltinLinkOf<-1> {
    using Type = BuiltinLink;
};
}  // namespace detail

class VariableLink : public Link {
public:
    explicit VariableLink(const char* linkName) : Link(linkName, LinkKind::Variable) { ResolveIfLinked(); }
};

class GlobalLink : public Link {
public:
    explicit GlobalLink(const char* linkName) : Link(linkName, LinkKind::Global) { ResolveIfLinked(); }

    // The global's member slot, or null while the global struct has none. The address is kept
    // while the global struct keeps its slots (Variable_GlobalSlotsChanged) and the link its id,
    // so a read of a global is not a member-table lookup each time.
    const RValue* Slot() const { return Variable_KeptGlobalSlot(m_slot, id); }

private:
    mutable GlobalSlotMemo m_slot{nullptr, 0, -1};
};

class BuiltInVariableLink : public Link {
public:
    explicit BuiltInVariableLink(const char* linkName) : Link(linkName, LinkKind::BuiltInVariable) { ResolveIfLinked(); }
};

// A script by its compiled name ("qnl_Script_Vec"). Besides the function id it carries the
// compiled function and the once-flag of a constructor's statics, both reset by every link.
class ScriptLink : public Link {
public:
    explicit ScriptLink(const char* linkName) : Link(linkName, LinkKind::Script) { ResolveIfLinked(); }

    CompiledScriptFunction Function() const { return m_function; }
    // The function writes its result on every way out but an exception, after its last read of an
    // argument (QN_SCRIPT_FUNCTION and QN_VALUE_SCRIPT_FUNCTION).
    bool WritesResult() const { return m_writesResult; }
    // The function when it writes its result and no frame is profiled, else null: s = f(s, i) reads
    // this alone to know both whether it may run the function straight into s and which one to run.
    CompiledScriptFunction DirectFunction() const { return m_direct; }
    bool StaticsMade() const { return m_staticsMade; }
    void SetStaticsMade() { m_staticsMade = true; }

    // Kit_LinkAll's part.
    void Bind(CompiledScriptFunction function, bool writesResult = false) {
        m_function = function;
        m_writesResult = function != nullptr && writesResult;
        FollowProfiledFrame(Profiler_FrameActive());
        m_staticsMade = false;
    }
    // The profiler's part (through Kit_LinkAll): a profiled frame's calls take the way that runs
    // the function inside its section.
    void FollowProfiledFrame(bool profiled) { m_direct = m_writesResult && !profiled ? m_function : nullptr; }

private:
    CompiledScriptFunction m_function = nullptr;
    CompiledScriptFunction m_direct = nullptr;
    bool m_writesResult = false;
    bool m_staticsMade = false;
};

// ---- compiled functions ----

enum class CompiledKind : uint8_t {
    Script,  // (self, other, result, argc, args): scripts and a script file's top-level code
    Event,   // (self, other): object events and other code entries
};

// One registered compiled function. Declare it with QN_REGISTER beside the function, or define the
// function with QN_SCRIPT_FUNCTION and its kin, which register it.
class CompiledFunction {
public:
    // Marks a script function that is a constructor (the script table records it as one).
    enum ConstructorMark { AS_CONSTRUCTOR };
    // Marks a script function that writes its result on every way out but an exception, after its
    // last read of an argument: s = f(s, i) may then run it straight into s.
    enum ResultMark { WRITES_RESULT };

    CompiledFunction(const char* functionName, CompiledScriptFunction function);
    CompiledFunction(const char* functionName, CompiledScriptFunction function, ConstructorMark);
    CompiledFunction(const char* functionName, CompiledScriptFunction function, ResultMark);
    CompiledFunction(const char* functionName, CompiledEventFunction function);
    ~CompiledFunction();
    CompiledFunction(const CompiledFunction&) = delete;
    CompiledFunction& operator=(const CompiledFunction&) = delete;

    const char* Name() const { return m_name; }
    CompiledKind Kind() const { return m_kind; }
    bool IsConstructor() const { return m_constructor; }
    bool WritesResult() const { return m_writesResult; }
    CompiledScriptFunction Script() const { return m_kind == CompiledKind::Script ? m_script : nullptr; }
    CompiledEventFunction Event() const { return m_kind == CompiledKind::Event ? m_event : nullptr; }
    const CompiledFunction* NextFunction() const { return m_next; }

private:
    const char* m_name;
    union {
        CompiledScriptFunction m_script;
        CompiledEventFunction m_event;
    };
    CompiledKind m_kind;
    bool m_constructor = false;
    bool m_writesResult = false;
    CompiledFunction* m_next;
    CompiledFunction** m_previousNext;
};

// The registered function of that name; null when none.
const CompiledFunction* Kit_FindCompiled(const char* name);
// The first registered function (then NextFunction), in no particular order; null when none.
const CompiledFunction* Kit_FirstCompiled();

}  // namespace qn

#define QN_BUILTIN(name) \
    static qn::detail::BuiltinLinkOf<qn::detail::InlineRealIndex(#name)>::Type builtin_##name{#name}
#define QN_SCRIPT(name) static qn::ScriptLink script_##name{QN_SCRIPT_PREFIX_TEXT #name}
#define QN_VARIABLE(name) static qn::VariableLink var_##name{#name}
#define QN_GLOBAL(name) static qn::GlobalLink global_##name{#name}
#define QN_BUILTIN_VARIABLE(name) static qn::BuiltInVariableLink bvar_##name{#name}
#define QN_REGISTER(function) static const qn::CompiledFunction registered_##function{#function, function}

// A compiled function defined with its script name written once: declares, registers and opens
// the function (qnl_Script_<name> and so on); the body follows, with self, other, result, argc and
// args (an event: self and other) as parameters. Inside it, __func__ is the compiled name, so the
// frame needs no second spelling:
//   QN_SCRIPT_FUNCTION(Foo) {                  // RValue* qnl_Script_Foo(self, other, result, argc, args)
//       qn::Frame frame(__func__, self);
//       ...
//   }
//   QN_VALUE_SCRIPT_FUNCTION(Lerp) {           // a script whose every way out returns a value:
//       qn::Frame frame(__func__, self);       // qn::Value qnl_Script_Lerp(self, other, argc, args),
//       ...                                    // its return written into the result
//       return qn::Add(...);
//   }
//   QN_CONSTRUCTOR_FUNCTION(Vec) { ... }       // a constructor (function Vec() constructor)
//   QN_GLOBAL_SCRIPT_FUNCTION(scrCar) { ... }  // a script file's top-level code
//   QN_EVENT_FUNCTION(objCar_Step_0) { ... }   // void qnl_Object_objCar_Step_0(self, other)
#define QN_SCRIPT_FUNCTION(name) QN_DEFINE_NAMED_SCRIPT_FUNCTION_(qnl_Script_##name, qnl_Script_##name)
#define QN_CONSTRUCTOR_FUNCTION(name) QN_DEFINE_SCRIPT_FUNCTION_(qnl_Script_##name, qn::CompiledFunction::AS_CONSTRUCTOR)

// A function the script leaves anonymous (a method an object's Create binds, a callback, a
// constructor's static method) is known to the data file and to stack traces by a long machine
// name alone. These forms give it the readable C++ name the code binds it by and register it under
// the machine name (qnl_Script_<machine>). The body is an always-inline function of the machine
// name, one namespace in, so __func__ there, the frame's name, is still the machine name:
//   QN_NAMED_SCRIPT_FUNCTION(ConnectEntity, anon_qnl_Object_objEntity_Create_0_329189_...) {
//       qn::Frame frame(__func__, self);       // "qnl_Script_anon_qnl_Object_objEntity_Create_0_..."
//       ...
//   }
//   QN_NAMED_VALUE_SCRIPT_FUNCTION(IsTooLate, anon_...) { ... return qn::Greater(...); }
//   qn::SetMember(self, var_ConnectEntity, qn::MethodValue(ConnectEntity, self));
#define QN_NAMED_SCRIPT_FUNCTION(name, machine) QN_DEFINE_NAMED_SCRIPT_FUNCTION_(name, qnl_Script_##machine)
#define QN_NAMED_VALUE_SCRIPT_FUNCTION(name, machine) QN_DEFINE_VALUE_SCRIPT_FUNCTION_(name, qnl_Script_##machine)
#define QN_GLOBAL_SCRIPT_FUNCTION(file) QN_DEFINE_SCRIPT_FUNCTION_(qnl_GlobalScript_##file)
#define QN_EVENT_FUNCTION(name)                                                                           \
    void qnl_Object_##name(ZKObjectBase*, ZKObjectBase*);                                               \
    static const qn::CompiledFunction registered_qnl_Object_##name{"qnl_Object_" #name, qnl_Object_##name}; \
    void qnl_Object_##name([[maybe_unused]] ZKObjectBase* self, [[maybe_unused]] ZKObjectBase* other)

// The body is a function of the same name returning the value, one namespace in (so __func__ is
// the compiled name), inlined into the compiled function, which writes the value into its result.
// Every way out of the body returns a value, and the body never sees the result, so the result is
// written once, after the body's last read of an argument: the mark that s = f(s, i) relies on.
// The named form's function is `name`, its body `body` (the machine name); the plain form's are one.
#define QN_VALUE_SCRIPT_FUNCTION(name) QN_DEFINE_VALUE_SCRIPT_FUNCTION_(qnl_Script_##name, qnl_Script_##name)
#define QN_DEFINE_VALUE_SCRIPT_FUNCTION_(name, body)                                                         \
    namespace qn_value_bodies {                                                                              \
    [[gnu::always_inline]] static inline qn::Value body(ZKObjectBase*, ZKObjectBase*, int32_t, RValue**);     \
    }                                                                                                        \
    RValue* name(ZKObjectBase*, ZKObjectBase*, RValue*, int32_t, RValue**);                                  \
    RValue* name(ZKObjectBase* self, ZKObjectBase* other, RValue* result, int32_t argc, RValue** args) {      \
        return qn::Return(result, qn_value_bodies::body(self, other, argc, args));                          \
    }                                                                                                        \
    static const qn::CompiledFunction registered_##name{#body, name, qn::CompiledFunction::WRITES_RESULT};   \
    inline qn::Value qn_value_bodies::body([[maybe_unused]] ZKObjectBase* self,                             \
                                           [[maybe_unused]] ZKObjectBase* other,                            \
                                           [[maybe_unused]] int32_t argc, [[maybe_unused]] RValue** args)

// The plain form's body is likewise a function one namespace in (the machine name, the function's
// own in the one-name form), inlined into the function of the readable name. It runs into a result
// of the function's own (qn::detail::HandOnBodyResult), undefined as every compiled function's
// result arrives, which the function hands to the caller's result once the body has returned. So
// the caller's result, too, is written once, after the body's last read of an argument, whatever
// the body does with its own, and it bears the same mark. A body that throws leaves the caller's
// result as it was.
#define QN_DEFINE_NAMED_SCRIPT_FUNCTION_(name, body)                                                          \
    namespace qn_script_bodies {                                                                              \
    [[gnu::always_inline]] static inline RValue* body(ZKObjectBase*, ZKObjectBase*, RValue*, int32_t, RValue**); \
    }                                                                                                         \
    RValue* name(ZKObjectBase*, ZKObjectBase*, RValue*, int32_t, RValue**);                                   \
    RValue* name(ZKObjectBase* self, ZKObjectBase* other, RValue* result, int32_t argc, RValue** args) {       \
        qn::Value own;                                                                                        \
        RValue* const answered = qn_script_bodies::body(self, other, own.Ptr(), argc, args);                 \
        return qn::detail::HandOnBodyResult(result, std::move(own), answered);                               \
    }                                                                                                         \
    static const qn::CompiledFunction registered_##name{#body, name, qn::CompiledFunction::WRITES_RESULT};    \
    inline RValue* qn_script_bodies::body([[maybe_unused]] ZKObjectBase* self,                               \
                                          [[maybe_unused]] ZKObjectBase* other,                              \
                                          [[maybe_unused]] RValue* result, [[maybe_unused]] int32_t argc,    \
                                          [[maybe_unused]] RValue** args)

#define QN_DEFINE_SCRIPT_FUNCTION_(function, ...)                                                    \
    RValue* function(ZKObjectBase*, ZKObjectBase*, RValue*, int32_t, RValue**);                       \
    static const qn::CompiledFunction registered_##function{#function, function __VA_OPT__(, ) __VA_ARGS__}; \
    RValue* function([[maybe_unused]] ZKObjectBase* self, [[maybe_unused]] ZKObjectBase* other,        \
                     [[maybe_unused]] RValue* result, [[maybe_unused]] int32_t argc,                   \
                     [[maybe_unused]] RValue** args)

// ---- linking at load ----

// Links all compiled code: run once the built-ins are registered and the data file's scripts and
// variable names are read. In order:
//   1. the code table: one row per code-entry name, in code-entry order, holding the registered
//      function of that name; a row that runs as a script (Script_CodeEntryRunsAsScript, the
//      code entries' own rule) also gets a script record whose id starts at the script's number;
//   2. publishes the tables (function links: every built-in and script link) and runs the
//      loader's linking (Code_LoadLinkTables), which gives function links and script records
//      their ids;
//   3. variable links get their member id, global links their global id, built-in variable
//      links their registry row;
//   4. every script record and script link is bound to its registered compiled function.
// Each problem is written as one line on the main console ("Link: no built-in function
// \"foo\"" and the like); answers their count, 0 when everything resolved. A code entry without
// a function keeps its row with a null function, which runs nothing. Linking again starts over:
// the earlier tables are dropped and the constructors' statics flags reset; code entries
// (Code_Entry.h) point into the tables, so they are freed first (Code_FreeEntries). A new game
// ends the last one first (Kit_UnlinkAll); an entry the ended game's code made and kept
// (OutlivedItsGame) then gets its id by the same rules, but a name it does not resolve is no
// problem of the new game. Linking again without that end is the same game: what its code made
// is still reported.
//
// Ids: member links take Variable_GetOrAddId, the ids that name-based access (struct_get, JS_Get)
// uses as well; global links are the loader's variable links (Variable_FindAllocName: a global of
// the data file's list by its position, any other name by its name-map id).
int32_t Kit_LinkAll(const char* const* codeEntryNames, int32_t codeEntryCount);
// True between Kit_LinkAll and Kit_UnlinkAll.
bool Kit_IsLinked();
// The problems of the last Kit_LinkAll (0 .. count - 1); null outside.
int32_t Kit_LinkProblemCount();
const char* Kit_LinkProblem(int32_t index);
// Game end (and tests): frees the tables, empties the loader's record when it holds one, unbinds
// the scripts and puts every link back to -1; an entry the game's code made is from then on one
// that outlived its game.
void Kit_UnlinkAll();
