// Vector sprite bodies from outside (sprite_add of a ".zks" file, the SPRT chunk's vector
// entries): read into a sprite, and when accepted every frame drawn on the recording display
// with and without the anti-alias fringe, then the textures it made freed.
#include <algorithm>

#include "fuzz/support/Fuzz_Support.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/sprites/Sprite_Draw.h"
#include "runner/sprites/Sprite_Main.h"
#include "runner/sprites/Vector_Sprite.h"
#include "tests/sprites/Vector_TestData.h"

void FuzzTarget_SetUp() { Fuzz_StartRecordingDisplay(); }

void FuzzTarget_Seeds(FuzzSeeds& seeds) {
    seeds.Add("draw.zks", DataFile_VectorBody(vector_test::DrawBody()));
    seeds.Add("draw-v4.zks", DataFile_VectorBody(vector_test::DrawBody(4)));
    seeds.Add("every-part.zks", DataFile_VectorBody(vector_test::EveryPart()));
    seeds.Add("triangles.zks", DataFile_VectorBody(vector_test::ManyTriangles(3, 12)));
}

void FuzzTarget_Run(const uint8_t* data, size_t size) {
    CSprite sprite;
    if (!Vector_Load(sprite, data, size, 1, 2, nullptr)) return;
    const int32_t frames = std::min(sprite.frameCount, 8);
    for (bool fringe : {false, true}) {
        Sprite_DrawSettings().vectorAntialias = fringe;
        for (int32_t f = -1; f < frames; ++f) Vector_DrawFrame(sprite, f, 1, 2, 10, 10, 1.5f, 0.5f, 30, 0x80FF40, 0.7f);
    }
    Sprite_DrawSettings().vectorAntialias = false;
    VertexBuilder_Flush();
    VertexBuilder_EndFrame();
    Vector_FreeTextures(*sprite.vector);
}
