// Texture suites: a display (recording or GL off-screen), a bundle folder for external page files,
// running job workers and the load manager, and a writer-made data file whose texture chunks are
// read the way the chunk walk reads them.
#pragma once

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "runner/graphics/images/Image_Png.h"
#include "runner/graphics/textures/Texture_Group.h"
#include "runner/graphics/textures/Texture_LoadManager.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/library/files/File_Area.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/support/JobManager.h"
#include "runner/startup/GameData.h"
#include "tests/graphics/Graphics_TestSupport.h"
#include "tests/runtime/TempFolder.h"
#include "tools/datafile/DataFile_Chunks.h"
#include "tools/datafile/DataFile_Writer.h"
#include "tests/support/File_Area_Folders.h"

namespace graphics_test {

// A w x h block of distinct opaque pixels.
inline std::vector<uint32_t> Pattern(int32_t w, int32_t h, uint32_t seed = 1) {
    std::vector<uint32_t> p(size_t(w) * size_t(h));
    for (size_t i = 0; i < p.size(); ++i) p[i] = (uint32_t(i) * 2654435761u + seed * 40503u) | 0xFF000000u;
    return p;
}

class TextureFixture : public DisplayFixture {
protected:
    void SetUp() override {
        m_savedMain = MainConsole;
        MainConsole = &m_console;
        m_savedDebug = DebugConsole;
        DebugConsole = &m_debug;
        UseFileAreaFolders(m_temp.Path(), m_temp.Path() + "/save");
        if (!JobManager_Exists()) {
            JobManager_Create(2);
            JobManager_Start();
            m_ownsJobs = true;
        }
        TextureLoadManager::Init();
    }
    void TearDown() override {
        TextureLoadManager::Shutdown();
        GameData_Reset();
        if (m_ownsJobs) JobManager_Destroy();
        FileArea_Reset();
        unsetenv("XDG_DATA_HOME");
        Texture_SetGlobalScale(1);
        MainConsole = m_savedMain;
        DebugConsole = m_savedDebug;
        DisplayFixture::TearDown();
    }

    // Writes the description and reads its texture chunks as the chunk walk does.
    void Load(const DataFileDesc& desc) {
        std::string error;
        m_image = DataFile_Write(desc, &error);
        ASSERT_FALSE(m_image.empty()) << error;
        GameData_SetImage(m_image.data(), m_image.size());
        const DataImage& image = GameData_Image();
        for (const DataFileChunkAt& chunk : DataFile_Chunks(m_image)) {
            if (chunk.tag == "TGIN") {
                EXPECT_TRUE(TextureGroup_LoadChunk(image, chunk.data, chunk.length));
            } else if (chunk.tag == "EMBI") {
                EXPECT_TRUE(EmbeddedImage_LoadChunk(image, chunk.data, chunk.length));
            } else if (chunk.tag == "TPAG") {
                Game_CodeLink().texturePageItems = chunk.data;
                Game_CodeLink().texturePageItemsLength = chunk.length;
            } else if (chunk.tag == "TXTR") {
                EXPECT_TRUE(TXTR_Load(image, chunk.data, chunk.length));
            }
        }
        Textures_FinishSetup();
    }

    // A file beside the data file (the bundle area).
    void WriteBundleFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::filesystem::path path = std::filesystem::path(m_temp.Path()) / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // Steps the manager a frame at a time until `done` holds; false when workers have not
    // answered within the bound.
    template <class Done>
    bool UpdateUntil(Done done, int* frames = nullptr) {
        const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int n = 0;
        while (!done()) {
            if (std::chrono::steady_clock::now() > stop) return false;
            TextureLoadManager::Update();
            ++n;
            std::this_thread::yield();
        }
        if (frames != nullptr) *frames = n;
        return true;
    }

    std::string Console() const { return m_console.Text() != nullptr ? m_console.Text() : ""; }
    // The error console's lines (a data file's faults).
    std::string DebugText() const { return m_debug.Text() != nullptr ? m_debug.Text() : ""; }
    // The pixels of a device texture's level 0 as the GPU holds them.
    static std::vector<uint32_t> GpuPixels(DeviceTexture* t) {
        EXPECT_TRUE(DeviceTexture_Prepare(t));
        return DeviceTexture_ReadPixels(t, 0, 0, t->width, t->height);
    }

    TempFolder m_temp;
    std::vector<uint8_t> m_image;
    TErrStreamConsole m_console;
    tagIConsole* m_savedMain = nullptr;
    TErrStreamConsole m_debug;
    tagIConsole* m_savedDebug = nullptr;
    bool m_ownsJobs = false;
};

}  // namespace graphics_test
