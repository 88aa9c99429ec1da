// Errors shown while a test runs, held against the ones the test announced.
//
// A fixture that runs game code starts a watch in its set-up and finishes it in its tear-down:
// every error shown meanwhile (the "ERROR!!! :: " line) that no announcement covers fails the test
// with the error's text, and so does an announcement that no shown error matched. An announcement
// is a piece of the error's text; it covers every shown error that contains it, so an error that
// repeats each frame needs one. Errors thrown into a try block (the rig's calls, ReportedBy) and
// errors raised while reports are suppressed are not shown and need no announcement.
//
//   TEST_F(Cars, RefuseAnUnknownSprite) {
//       ExpectError("sprite_get_width: sprite 99 does not exist");
//       ...
//   }
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/runtime/errors/Error.h"

class ErrorWatch {
public:
    ErrorWatch() = default;
    ~ErrorWatch() { Stop(); }
    ErrorWatch(const ErrorWatch&) = delete;
    ErrorWatch& operator=(const ErrorWatch&) = delete;

    // Forgets what was shown and announced before and listens from here on.
    void Start() {
        m_shown.clear();
        m_expected.clear();
        Active() = this;
        Error_SetShownListener(&OnShown);
    }

    void Expect(const std::string& piece) { m_expected.push_back({piece, false}); }

    // For helpers that check a report in their own way (a collected dialog text): an error already
    // shown that holds the piece counts as announced. Nothing happens when none does.
    static void Acknowledge(const std::string& piece) {
        ErrorWatch* watch = Active();
        if (watch == nullptr) return;
        for (const std::string& text : watch->m_shown) {
            if (text.find(piece) == std::string::npos) continue;
            watch->Expect(piece);
            return;
        }
    }

    // Stops listening and fails the running test for each error nobody announced and each
    // announcement nothing matched. Safe to call twice: the second call finds nothing new.
    void Finish() {
        if (!Stop()) return;
        for (const std::string& text : m_shown) {
            bool announced = false;
            for (Expected& e : m_expected) {
                if (text.find(e.piece) == std::string::npos) continue;
                e.met = true;
                announced = true;
            }
            if (!announced) ADD_FAILURE() << "an error the test did not expect was shown: " << Gist(text) << "\n" << text;
        }
        for (const Expected& e : m_expected)
            if (!e.met) ADD_FAILURE() << "an error the test expected was never shown: " << e.piece;
        m_shown.clear();
        m_expected.clear();
    }

    const std::vector<std::string>& Shown() const { return m_shown; }

private:
    struct Expected {
        std::string piece;
        bool met;
    };

    // The error's own message: the shown text starts with where it happened, three line feeds
    // before the message.
    static std::string Gist(const std::string& text) {
        const size_t header = text.find("\n\n\n");
        const size_t from = header == std::string::npos ? 0 : header + 3;
        return text.substr(from, text.find('\n', from) - from);
    }
    static ErrorWatch*& Active() {
        static ErrorWatch* active = nullptr;
        return active;
    }
    static void OnShown(const char* text) {
        if (Active() != nullptr) Active()->m_shown.emplace_back(text != nullptr ? text : "");
    }
    // True when this watch was the one listening.
    bool Stop() {
        if (Active() != this) return false;
        Active() = nullptr;
        Error_SetShownListener(nullptr);
        return true;
    }

    std::vector<std::string> m_shown;
    std::vector<Expected> m_expected;
};
