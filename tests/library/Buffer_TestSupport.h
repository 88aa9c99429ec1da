// A fixture for buffers and files: the ds and buffer built-ins registered, an empty buffer table,
// and fresh save and bundle areas in a temporary folder (XDG_DATA_HOME points into it).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "runner/library/async/Async_Request.h"
#include "runner/library/buffers/Buffer.h"
#include "runner/library/buffers/Buffer_Async.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/library/files/File_Area.h"
#include "tests/library/Ds_TestSupport.h"
#include "tests/runtime/TempFolder.h"
#include "tests/support/File_Area_Folders.h"
#include "tests/runtime/Builtin_Call_TestSupport.h"

// Tests derived from this can count on handles starting at 0, no pending async requests and a
// captured debug console. Overriding SetUp or TearDown means calling these too, base first on the
// way up and last on the way down.
class BufferFixture : public DsFixture {
protected:
    void SetUp() override {
        DsFixture::SetUp();
        // Registration outlives a single test, so it is done only when the built-ins aren't there
        // yet.
        if (!BuiltinRegistered("buffer_create")) Buffer_RegisterBuiltins();
        Buffer_FreeAll();
        BufferAsync_Reset();
        AsyncRequests_Clear();
        m_bundle = m_root.Path() + "/game";
        m_xdg = m_root.Path() + "/data";
        std::filesystem::create_directories(m_bundle);
        UseFileAreaFolders(m_bundle, m_xdg);
        m_savedDebug = DebugConsole;
        DebugConsole = &m_debug;
    }
    void TearDown() override {
        // The console is put back first, because m_debug dies with the fixture and must not stay
        // reachable through the global pointer.
        DebugConsole = m_savedDebug;
        AsyncRequests_Clear();
        BufferAsync_Reset();
        Buffer_FreeAll();
        FileArea_Reset();
        unsetenv("XDG_DATA_HOME");
        DsFixture::TearDown();
    }

    // Both folder names end in a slash, so tests can append a relative file name directly.
    std::string SaveArea() const { return m_xdg + "/quennet-test/"; }
    std::string Bundle() const { return m_bundle + "/"; }
    static void WriteFile(const std::string& path, const std::string& bytes) { WriteWholeFile(path, bytes); }
    // A std::string can't be built from a null pointer, so a console without text counts as empty.
    std::string DebugText() const { return m_debug.Text() != nullptr ? m_debug.Text() : ""; }
    // Reads the raw data without a bounds check; from + n must stay within the buffer's size.
    static std::string Bytes(const IBuffer* b, int32_t from, int32_t n) {
        return std::string(reinterpret_cast<const char*>(b->m_data) + from, size_t(n));
    }
    // The buffer a create built-in answered.
    static IBuffer* BufferOf(const RValue& v) { return Buffer_Get(RValue_ToInt32(&v)); }

    TempFolder m_root;
    std::string m_bundle, m_xdg;

private:
    TErrStreamConsole m_debug;
    tagIConsole* m_savedDebug = nullptr;
};
