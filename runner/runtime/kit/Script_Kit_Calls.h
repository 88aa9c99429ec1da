// What the generated built-in calls (Script_Kit_Builtins.h, written by the build from the built-in
// table) are made of: the argument they take and the one call each of them makes.
//
// Each generated call is a function template of its own, with nothing but a defaulted parameter to
// deduce, so a file that includes the list pays for parsing it and no more: a call's body, and the
// link entry it names, are made only where the call is used. The link is one variable per
// built-in name for the whole program (a variable template keyed by the name), registered when
// the program starts and linked by name when the game loads, as a QN_BUILTIN entry is.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "runner/runtime/kit/Script_Kit.h"

namespace qn {

namespace detail {
// A text that lives as long as the argument that holds it; the base of Arg, so that it is made
// before the borrowed copy Arg's In part takes of it.
struct HeldText {
    Value text;
};
}  // namespace detail

// An argument of a generated call: whatever a kit call takes (a value, a local, a string constant,
// a number), or a C++ text, made into a string value that lives for the call's statement.
//   qn::fn::draw_text(self, other, 8, 8, "Score");
class Arg : private detail::HeldText, public In {
public:
    Arg(const RValue& v) : In(v) {}
    Arg(const Value& v) : In(v) {}
    Arg(const ConstString& s) : In(s) {}
    template <Number T>
    Arg(T n) : In(n) {}
    Arg(const char* text) : detail::HeldText{Value::String(text)}, In(detail::HeldText::text) {}
    Arg(const std::string& text) : Arg(text.c_str()) {}
    Arg(std::nullptr_t) = delete;
    Arg(const Arg&) = delete;
    Arg& operator=(const Arg&) = delete;
};

namespace detail {

// A built-in's name as a template argument.
template <size_t N>
struct BuiltinName {
    char text[N];
    consteval BuiltinName(const char (&name)[N]) { std::copy_n(name, N, text); }
};

// The link of the built-in function of that name: one for the program, made only where a call
// names it. The few whose rows compute an inline function (abs, floor...) get the link that runs it
// inline, as QN_BUILTIN gives them.
template <BuiltinName Name>
inline typename BuiltinLinkOf<InlineRealIndex(Name.text)>::Type builtinCallLink{Name.text};
template <BuiltinName Name>
inline BuiltInVariableLink builtinVariableLink{Name.text};

// The call every generated function makes: the built-in through its link (qn::Call), into a new
// value. D is the generated function's own parameter, so that nothing here is made before a call
// is. A call of any number of arguments more makes each of them an Arg first.
template <BuiltinName Name, int D, typename... A>
[[gnu::always_inline]] inline Value CallBuiltin(ZKObjectBase* self, ZKObjectBase* other, const A&... a) {
    Value result;
    Call(builtinCallLink<Name>, self, other, result, a.Get()...);
    return result;
}
// A built-in of no result: its value is undefined, so the call gives none.
template <BuiltinName Name, int D, typename... A>
[[gnu::always_inline]] inline void CallBuiltinForEffect(ZKObjectBase* self, ZKObjectBase* other, const A&... a) {
    Value ignored;
    Call(builtinCallLink<Name>, self, other, ignored, a.Get()...);
}
// A built-in variable's reader and writer (qn::BuiltIn, qn::SetBuiltIn).
template <BuiltinName Name, int D>
[[gnu::always_inline]] inline Value ReadBuiltIn(ZKObjectBase* self, int32_t index) {
    return BuiltIn(self, builtinVariableLink<Name>, index);
}
template <BuiltinName Name, int D>
[[gnu::always_inline]] inline void WriteBuiltIn(ZKObjectBase* self, const Arg& value, int32_t index) {
    SetBuiltIn(self, builtinVariableLink<Name>, value, index);
}

}  // namespace detail
}  // namespace qn
