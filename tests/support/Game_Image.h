// A writer-made game read as start-up reads it: the header pass, then every chunk, with what the
// reading printed captured and shown when it fails.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runner/startup/GameData.h"
#include "tools/datafile/DataFile_Writer.h"

// Writes the game into image and reads it; a failure fails the calling test (wrap the call in
// ASSERT_NO_FATAL_FAILURE to stop there).
inline void LoadGameImage(const DataFileDesc& desc, std::vector<uint8_t>* image) {
    std::string error;
    *image = DataFile_Write(desc, &error);
    ASSERT_EQ(error, "");
    testing::internal::CaptureStdout();
    bool ok = GameData_ReadHeaders(image->data(), image->size());
    ok = ok && GameData_ProcessChunks(image->data(), image->size()) == LoadStatus::Ok;
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok) << output;
}
