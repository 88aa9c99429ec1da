// Set-up shared by the tests of the rollback engine and the sync-test backend: a listener whose
// whole game is one plain record (each test steps it its own way), and a fixture that keeps what
// the debug console is given for the test's life.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "runner/rollback/backends/Rollback_Backend.h"
#include "runner/runtime/errors/Console.h"
#include "tests/rollback/Rollback_TestSupport.h"

template <typename Numbers>
class PlainStateListener : public SessionListener {
public:
    bool SaveGameState(uint8_t** state, int32_t* size, uint8_t** ids, int32_t* idsSize) override {
        ++saves;
        *state = new uint8_t[sizeof(Numbers)];
        std::memcpy(*state, &numbers, sizeof numbers);
        *size = int32_t(sizeof numbers);
        *ids = new uint8_t[1]{};
        *idsSize = 0;
        return true;
    }
    bool LoadGameState(const uint8_t* state, int32_t size, const uint8_t*, int32_t) override {
        if (size != int32_t(sizeof numbers)) return false;
        std::memcpy(&numbers, state, sizeof numbers);
        ++loads;
        return true;
    }
    bool LogGameState(const char*, const uint8_t*, int32_t) override { return true; }
    bool CompareGameStates(const uint8_t*, int32_t, const uint8_t*, int32_t) override { return true; }
    void FreeBuffer(uint8_t* block) override { delete[] block; }
    bool OnEvent(const RollbackEvent&) override { return true; }
    bool AvatarsReady() override { return true; }

    Numbers numbers{};
    int32_t saves = 0, loads = 0;
};

class DebugConsoleLines : public ::testing::Test {
protected:
    void SetUp() override {
        m_previous = DebugConsole;
        DebugConsole = &console;
    }
    void TearDown() override { DebugConsole = m_previous; }

    LineConsole console;

private:
    tagIConsole* m_previous = nullptr;
};
