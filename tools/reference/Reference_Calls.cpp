/*
 * Generates the text of a C++ header that wraps the usable rows of the built-in tables in inline
 * templates. CallHeader is the entry point: it streams a fixed opening and the event constants,
 * then walks the functions once and the variables twice, for readers and for writers, into one
 * string stream. A row is written or skipped on its own merits, and nothing carries over to the
 * next. The C++ name may gain an underscore, while the quoted string that selects the built-in
 * keeps the row's own name.
 */
#include "tools/reference/Reference_Calls.h"

#include <set>
#include <sstream>

#include "tools/reference/Reference_Events.h"

namespace reference {
namespace {

// Words C++ keeps for itself (GNU's typeof too): a built-in or an argument of that name takes a
// trailing "_". self and other are every call's own parameters.
const std::set<std::string> RESERVED = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch",
    "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept", "const", "consteval", "constexpr",
    "constinit", "const_cast", "continue", "co_await", "co_return", "co_yield", "decltype", "default", "delete",
    "do", "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "float", "for",
    "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq",
    "nullptr", "operator", "or", "or_eq", "private", "protected", "public", "register", "reinterpret_cast",
    "requires", "return", "short", "signed", "sizeof", "static", "static_assert", "static_cast", "struct",
    "switch", "template", "this", "thread_local", "throw", "true", "try", "typedef", "typeid", "typename",
    "typeof", "union", "unsigned", "using", "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq",
};

// "bool" comes back as "bool_" and "draw_text" unchanged. The quoted template argument must not go
// through here, or the call would ask for a built-in named "bool_".
std::string Spelled(const std::string& name) { return RESERVED.count(name) != 0 ? name + "_" : name; }

// An argument called "self" becomes "self_", because two parameters of one name in the same list
// would not compile. A function's or variable's own name cannot clash that way, so Spelled leaves
// these two words alone.
std::string ParameterName(const std::string& name) {
    return RESERVED.count(name) != 0 || name == "self" || name == "other" ? name + "_" : name;
}

// A comment line that cannot run on into the next (a trailing backslash would).
std::string CommentLine(std::string text) {
    while (!text.empty() && (text.back() == '\\' || text.back() == ' ')) text.pop_back();
    return "// " + text + "\n";
}

// One overload: the first `count` arguments (and the repeated one's pack when there is one).
void WriteOverload(std::ostream& out, const Function& f, size_t count, bool repeated) {
    const std::vector<SignatureArgument>& arguments = f.signature.arguments;
    // True just when the kinds list is the single entry "none". It switches three things that must
    // agree: the void result, the missing return and CallBuiltinForEffect.
    const bool none = f.signature.kinds == std::vector<std::string>{"none"};
    const std::string name = Spelled(f.name);
    // passed starts empty and each argument brings its own leading comma, so it can follow "self,
    // other" directly even when count is 0.
    std::string parameters = "::ZKObjectBase* self, ::ZKObjectBase* other", passed;
    for (size_t i = 0; i < count; ++i) {
        const std::string p = ParameterName(arguments[i].name);
        parameters += ", const ::qn::Arg& " + p;
        passed += ", " + p;
    }
    // D makes the body depend on a template parameter, so the compiler instantiates the call only
    // where code uses the function. A plain inline function would name its built-in in every file
    // that includes the header.
    std::string head = "template <int D = 0>";
    if (repeated) {
        const SignatureArgument& last = arguments.back();
        const std::string p = ParameterName(last.name);
        // "name..." is any number more, none included, as the row of any count takes them.
        head = "template <int D = 0, typename... A>";
        // The pack lets each extra argument have its own type; the call then turns them into
        // qn::Arg one by one. With no extras the expansion is empty and its comma disappears with
        // it.
        parameters += ", const A&... " + p;
        passed += ", ::qn::Arg(" + p + ")...";
    }
    // A row "typeof" with one argument "value" and a result gives the function typeof_, which
    // returns CallBuiltin for "typeof" and D, called with self, other, value.
    out << head << "\ninline " << (none ? "void " : "::qn::Value ") << name << "(" << parameters << ") {\n    "
        << (none ? "" : "return ") << "::qn::detail::" << (none ? "CallBuiltinForEffect" : "CallBuiltin") << "<\""
        << f.name << "\", D>(self, other" << passed << ");\n}\n";
}

// The built-in's overloads, from its required arguments to all of them; none when its signature
// cannot be read or its name cannot be spelled.
void WriteFunction(std::ostream& out, const Function& f) {
    if (!IsIdentifier(f.name) || f.doc.signature == nullptr || !f.signature.fault.empty()) return;
    const std::vector<SignatureArgument>& arguments = f.signature.arguments;
    const bool repeated = !arguments.empty() && arguments.back().repeated;
    // For "name, value..." the list has two entries and fixed is 1; the pack covers the rest.
    const size_t fixed = arguments.size() - (repeated ? 1 : 0);
    size_t required = 0;
    // For "a, [b], [c]" required is 1 and fixed is 3, and all from index 1 on is optional, so
    // overloads for 1, 2 and 3 arguments follow. For "[a], b" required is also 1, but index 1 is
    // b, which is not optional, so the function is dropped.
    for (size_t i = 0; i < fixed; ++i) required += arguments[i].optional ? 0 : 1;
    // Left-out arguments are the last ones: an optional one before a required one, or beside a
    // repeated one, would make the counts ambiguous.
    for (size_t i = required; i < fixed; ++i)
        if (!arguments[i].optional || repeated) return;
    // Written only after the checks above, so that a dropped function leaves no stray comment, and
    // once for all its overloads.
    out << "\n" << CommentLine(f.name + "(" + f.signature.ArgumentsText() + ") -> " + f.signature.ResultText() + ": " +
                               (f.sameAs != nullptr ? std::string("the same as ") + f.sameAs : f.doc.summary));
    // Runs at least once, since required never exceeds fixed. A function without arguments gets
    // one overload with count 0, and one with a repeated argument also gets just one, as required
    // equals fixed there.
    for (size_t count = required; count <= fixed; ++count) WriteOverload(out, f, count, repeated);
}

// A default for index does here what separate overloads do for functions. Global variables take
// self too, so that all readers are called alike.
void WriteVariable(std::ostream& out, const Variable& v) {
    if (!IsIdentifier(v.name) || v.reserved) return;
    const std::string name = Spelled(v.name);
    out << "\n" << CommentLine(v.name + " (" + (v.instance ? "instance" : "global") + ", " +
                               (v.writable ? "read and write" : "read-only") + "): " +
                               (v.summary != nullptr ? v.summary : "?"))
        << "template <int D = 0>\ninline ::qn::Value " << name
        << "(::ZKObjectBase* self, int32_t index = ::ARRAY_INDEX_WHOLE) {\n    return ::qn::detail::ReadBuiltIn<\""
        << v.name << "\", D>(self, index);\n}\n";
}

void WriteSetter(std::ostream& out, const Variable& v) {
    if (!IsIdentifier(v.name) || !v.writable) return;
    // value stands before index because a defaulted parameter has to come last; a caller can then
    // write qn::set::x(self, 5).
    out << "\ntemplate <int D = 0>\ninline void " << Spelled(v.name)
        << "(::ZKObjectBase* self, const ::qn::Arg& value, int32_t index = ::ARRAY_INDEX_WHOLE) {\n"
        << "    ::qn::detail::WriteBuiltIn<\"" << v.name << "\", D>(self, value, index);\n}\n";
}

// Copied out unchanged, so the include guard and includes inside it belong to the generated
// header. They must come before the first namespace is opened. The text may not contain a closing
// parenthesis directly followed by a double quote, which would end the raw string.
constexpr const char* OPENING = R"(// The kit's built-in calls: one function per built-in function, and a reader and a writer per
// built-in variable, so that the compiler checks every name and every count of arguments. Written
// by qn_reference from the built-in table of the runner it came with, the same rows as
// REFERENCE.md; not edited by hand.
//
//   #include "runner/runtime/kit/Script_Kit_Builtins.h"
//
//   // if (keyboard_check(vk_left)) x -= 4; draw_text(8, 8, "Score: " + string(score));
//   QN_EVENT_FUNCTION(obj_player_Step_0) {
//       qn::Frame frame(__func__, self);
//       if (qn::fn::keyboard_check(self, other, qn::vk_left).Bool())
//           qn::set::x(self, qn::get::x(self).Real() - 4);
//       qn::fn::draw_text(self, other, 8, 8, qn::Add(qn::Value::String("Score: "),
//                                                     qn::fn::string(self, other, qn::get::score(self))));
//   }
//
// - qn::fn::NAME(self, other, arguments...) calls the built-in NAME and gives its result as a
//   qn::Value, or nothing for a built-in without one ("-> none"). An argument is a value, a local,
//   a number or a text (qn::Arg); one in brackets in the reference may be left out (an overload
//   for each count), and "name..." stands for any number more, none included.
// - qn::get::NAME(self[, index]) reads the built-in variable NAME and qn::set::NAME(self, value[,
//   index]) writes one that scripts may set; a global one ignores self. A read-only variable has
//   no writer, and a row that is not built yet (it would read undefined) neither.
// - A name that C++ keeps for itself takes a trailing "_" (qn::fn::bool_, qn::fn::typeof_), in an
//   argument's name too. The names C++ cannot spell ("@@NewObject@@", "$PRINT") are compiled
//   code's own entries and have no function here.
// - Each call links its built-in by name once for the whole program, when the game loads, as a
//   QN_BUILTIN entry does; nothing is made for a built-in that no code calls.
// - The event kinds and sub-kinds are named here too (qn::ev_step, qn::ev_user0, qn::ev_async_web),
//   with the numbers the runner's events are numbered by; the other constants are the kit's
//   (Script_Kit_Constants.h).
#pragma once

#include <cstdint>

#include "runner/runtime/kit/Script_Kit_Calls.h"
)";

}  // namespace

// Rows keep the order they are given in. A variable must be listed once only, since a second row
// of its name would define the same reader again.
std::string CallHeader(const std::vector<Function>& functions, const std::vector<Variable>& variables) {
    std::ostringstream out;
    out << OPENING << "\n// ---- event kinds and sub-kinds, from the runner's own numbering ----\nnamespace qn {\n";
    for (const EventConstantList& list : EventConstants()) {
        out << "\n// " << list.heading << "\n";
        // The value is printed as an integer and becomes a double without loss, as a double holds
        // any 32-bit integer exactly.
        for (const EventConstant& c : list.rows) out << "inline constexpr double " << c.name << " = " << c.value << ";\n";
    }
    out << "\n}  // namespace qn\n\n// ---- built-in functions ----\nnamespace qn::fn {\n";
    for (const Function& f : functions) WriteFunction(out, f);
    out << "\n}  // namespace qn::fn\n\n// ---- built-in variables: readers ----\nnamespace qn::get {\n";
    // Separate namespaces let the reader and the writer of x share its name, and keep both apart
    // from a function of that name.
    for (const Variable& v : variables) WriteVariable(out, v);
    out << "\n}  // namespace qn::get\n\n// ---- built-in variables: writers ----\nnamespace qn::set {\n";
    for (const Variable& v : variables) WriteSetter(out, v);
    out << "\n}  // namespace qn::set\n";
    return out.str();
}

}  // namespace reference
