// The buffer fixture with the file, file-system and ini built-ins registered and every handle free.
#pragma once

#include "runner/library/files/Function_File.h"
#include "tests/library/Buffer_TestSupport.h"

class FileFixture : public BufferFixture {
protected:
    void SetUp() override {
        BufferFixture::SetUp();
        int32_t id = -1;
        // Built-ins stay registered between tests, so finding one of them means the whole group
        // was already added.
        if (!Function_FindId("file_text_open_read", &id)) {
            File_RegisterBuiltins();
            FileSystem_RegisterBuiltins();
            Ini_RegisterBuiltins();
        }
        File_CloseAll();
    }
    // Handles are closed before the base TearDown because closing an open binary file writes it to
    // the save area.
    void TearDown() override {
        File_CloseAll();
        BufferFixture::TearDown();
    }
    std::string Report(const char* name, std::initializer_list<RValue> args) {
        return ReportedBy([&] { Call(name, args); });
    }
    std::string Str(const char* name, std::initializer_list<RValue> args) { return TextOf(Call(name, args)); }
    // Reads the number without checking the kind, so a result that may be undefined needs Call.
    double Num(const char* name, std::initializer_list<RValue> args) { return Call(name, args).val; }
};
