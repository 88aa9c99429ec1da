// Runs code inside a try scope and gives back the text of the error it reported, if any.
#pragma once

#include <string>

#include "runner/runtime/errors/Error.h"

template <typename F>
std::string ReportedBy(F&& f) {
    try {
        ErrorTryScope scope;
        f();
    } catch (const ScriptException& e) {
        return e.Message();
    }
    return "";
}
