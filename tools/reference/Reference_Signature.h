// The signature a built-in's row gives the reference (runner/runtime/kit/Builtin_Kit.h): the
// arguments by name, then " -> " and the result's kind.
//
//   "x, y, text -> none"           three arguments, no result
//   "index, [device] -> real"      the second may be left out
//   "value... -> any"              any number of values
//   "-> string|undefined"          no argument; a string, or undefined
//
// A name is lower-case letters, digits and "_"; "[name]" may be left out, and "name..." (or
// "[name...]") stands for any number more, last. The kinds are real, bool, string, array, struct,
// method, ref (an instance's reference), pointer, int64, any, undefined and none (no result),
// several joined by "|". The count of a row of fixed count lies between the required arguments and
// all of them; only a row of any count (-1) repeats one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace reference {

struct SignatureArgument {
    std::string name;
    bool optional = false;
    bool repeated = false;
};

struct Signature {
    std::vector<SignatureArgument> arguments;
    std::vector<std::string> kinds;
    std::string fault;  // why the text is no signature; empty when it is one

    std::string ArgumentsText() const {
        std::string text;
        for (const SignatureArgument& a : arguments) {
            if (!text.empty()) text += ", ";
            text += (a.optional ? "[" : "") + a.name + (a.repeated ? "..." : "") + (a.optional ? "]" : "");
        }
        return text;
    }
    std::string ResultText() const {
        std::string text;
        for (const std::string& kind : kinds) text += (text.empty() ? "" : "|") + kind;
        return text;
    }
};

inline bool IsNameCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

inline bool IsKind(const std::string& kind) {
    for (const char* known : {"real", "bool", "string", "array", "struct", "method", "ref", "pointer", "int64", "any",
                              "undefined", "none"})
        if (kind == known) return true;
    return false;
}

// Reads the text against a row of argumentCount (-1: any).
inline Signature ParseSignature(const std::string& text, int32_t argumentCount) {
    Signature s;
    const bool noArguments = text.rfind("-> ", 0) == 0;
    const size_t arrow = noArguments ? 0 : text.find(" -> ");
    if (arrow == std::string::npos) {
        s.fault = "no \" -> \" before the result";
        return s;
    }
    const std::string arguments = noArguments ? std::string() : text.substr(0, arrow);
    const std::string result = text.substr(noArguments ? 3 : arrow + 4);
    for (size_t at = 0; at < arguments.size();) {
        size_t end = arguments.find(", ", at);
        if (end == std::string::npos) end = arguments.size();
        std::string word = arguments.substr(at, end - at);
        at = end == arguments.size() ? end : end + 2;
        SignatureArgument a;
        if (word.size() > 2 && word.front() == '[' && word.back() == ']') {
            a.optional = true;
            word = word.substr(1, word.size() - 2);
        }
        if (word.size() > 3 && word.compare(word.size() - 3, 3, "...") == 0) {
            a.repeated = true;
            word.resize(word.size() - 3);
        }
        bool named = !word.empty();
        for (const char c : word) named = named && IsNameCharacter(c);
        if (!named) {
            s.fault = "\"" + word + "\" is no argument name";
            return s;
        }
        if (!s.arguments.empty() && s.arguments.back().repeated) {
            s.fault = "an argument after a repeated one";
            return s;
        }
        a.name = word;
        s.arguments.push_back(a);
    }
    for (size_t at = 0; at <= result.size();) {
        size_t end = result.find('|', at);
        if (end == std::string::npos) end = result.size();
        const std::string kind = result.substr(at, end - at);
        if (!IsKind(kind)) {
            s.fault = "\"" + kind + "\" is no result kind";
            return s;
        }
        s.kinds.push_back(kind);
        at = end + 1;
    }
    if (argumentCount >= 0) {
        int32_t required = 0;
        for (const SignatureArgument& a : s.arguments) {
            if (a.repeated) s.fault = "a row of " + std::to_string(argumentCount) + " arguments repeats none";
            required += a.optional ? 0 : 1;
        }
        const int32_t named = int32_t(s.arguments.size());
        if (s.fault.empty() && (argumentCount < required || argumentCount > named))
            s.fault = std::to_string(required) + " to " + std::to_string(named) + " arguments for a row of " +
                      std::to_string(argumentCount);
    }
    return s;
}

}  // namespace reference
