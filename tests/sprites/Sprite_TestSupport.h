// Sprites for the sprite suites: frames and masks drawn as text ('#' solid, '.' clear), a data
// file made by the writer with its SPRT chunk read straight into the table.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/gamedata/GameData_Image.h"
#include "runner/sprites/Sprite_Main.h"
#include "runner/sprites/Sprite_Mask.h"
#include "runner/startup/GameData.h"
#include "tests/runtime/Error_Watch.h"
#include "tools/datafile/DataFile_Chunks.h"
#include "tools/datafile/DataFile_Writer.h"

namespace sprite_test {

constexpr uint32_t SOLID = 0xFF0000FFu;

// One frame's pixels from rows of text: '#' opaque, '.' transparent, a digit d alpha d x 32.
inline SpriteBitmap Frame(const std::vector<std::string>& rows) {
    SpriteBitmap b;
    b.height = int32_t(rows.size());
    b.width = rows.empty() ? 0 : int32_t(rows[0].size());
    for (const std::string& row : rows)
        for (char c : row) {
            uint32_t alpha = c == '#' ? 255 : (c >= '0' && c <= '9' ? uint32_t(c - '0') * 32 : 0);
            b.pixels.push_back(alpha << 24 | 0xFF);
        }
    return b;
}

// A precise bitmap sprite made at run time from frames of equal size, masks built from them.
inline CSprite BitmapSprite(const std::vector<std::vector<std::string>>& frames, int32_t originX = 0,
                            int32_t originY = 0) {
    CSprite s;
    for (const auto& rows : frames) s.frameBitmaps.push_back(Frame(rows));
    s.width = s.frameBitmaps[0].width;
    s.height = s.frameBitmaps[0].height;
    s.frameCount = int32_t(frames.size());
    s.originX = originX;
    s.originY = originY;
    s.bboxMode = BBOX_FULL_IMAGE;
    Sprite_UpdateBoundsAndRadius(s);
    Sprite_CreatePreciseMasks(s);
    return s;
}

// A file of two sprites on one 4 x 4 page: "sprCar", 16 x 8 with two frames and a full mask, and
// "sprSpine", the same as a skeletal sprite.
inline DataFileDesc CarAndSpineFile() {
    DataFileDesc d;
    d.pages.push_back(DataFilePage{4, 4, {}});
    d.pageItems = {0, 0};
    DataFileSprite car;
    car.name = "sprCar";
    car.width = 16, car.height = 8;
    car.frames = {0, 1};
    car.masks = {std::vector<uint8_t>(16, 0xFF)};
    DataFileSprite spine = car;
    spine.name = "sprSpine";
    spine.kind = SPRITE_KIND_SKELETAL;
    d.sprites = {car, spine};
    return d;
}

// The SPRT chunk of a data file made from the description, read into the sprite table. The
// image stays alive in `image`.
inline bool LoadSprites(const DataFileDesc& desc, std::vector<uint8_t>* image, bool usesLayers = true) {
    std::string error;
    *image = DataFile_Write(desc, &error);
    EXPECT_EQ(error, "");
    Game_Header().version2 = usesLayers;
    GameData_ClearFault();
    const DataImage img{image->data(), image->size()};
    GameData_SetImage(img.base, img.size);
    if (const std::optional<DataFileChunkAt> sprt = DataFile_FindChunk(*image, "SPRT")) {
        Sprite_Init();
        return Sprite_Load(GameData_Image(), sprt->data, sprt->length);
    }
    ADD_FAILURE() << "no SPRT chunk";
    return false;
}

// An error shown during a case fails it unless the case announced it with ExpectError.
class SpriteFixture : public ::testing::Test {
protected:
    void SetUp() override { m_errors.Start(); }
    void TearDown() override {
        m_errors.Finish();
        Sprite_FreeAll();
        GameData_SetImage(nullptr, 0);
        GameData_ClearFault();
        Game_Header().version2 = false;
    }
    void ExpectError(const std::string& piece) { m_errors.Expect(piece); }

private:
    ErrorWatch m_errors;
};

}  // namespace sprite_test
