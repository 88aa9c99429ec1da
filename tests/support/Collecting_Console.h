// A console for tests that read what the runner writes to it.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "runner/runtime/errors/Console.h"

// Keeps every line written to it, by either call.
class CollectingConsole : public tagIConsole {
public:
    bool Output(const char* text) override {
        m_text += text != nullptr ? text : "";
        return true;
    }
    void Printf(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
        if (format == nullptr) return;
        char line[4096];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        m_text += line;
    }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};
