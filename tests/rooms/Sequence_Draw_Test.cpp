// Sequence elements drawn on the GL off-screen device, with the evaluation nodes filled by hand as
// the update leaves them: a graphic track shows the frame its key's timing gives, under its node's
// matrix and colour and the element's placement and tint, an invisible track passing its node on;
// a text track lays its key's text out and draws it, clipped to its frame through the stencil when
// it overflows, leaving the render state as it found it. Last, a writer-made room drawn whole over
// the nodes the step's evaluation leaves.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/Gpu_Threaded.h"
#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/state/Draw_State.h"
#include "runner/graphics/state/RenderState_Manager.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/instances/timelines/GameTimer.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/layers/Sequence_Draw.h"
#include "runner/runtime/collector/GC.h"
#include "runner/sequences/Sequence_Eval.h"
#include "runner/sequences/Sequence_Instance.h"
#include "runner/sequences/Sequence_Manager.h"
#include "runner/sprites/Font_Main.h"
#include "runner/sprites/Sprite_Draw.h"
#include "runner/sprites/Sprite_Main.h"
#include "runner/sprites/Text_Draw.h"
#include "runner/instances/step/Step_Main.h"
#include "runner/rooms/drawing/Draw_Room.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/rooms/Room_Table.h"
#include "runner/rooms/Rooms_Floor.h"
#include "tests/graphics/Graphics_TestSupport.h"
#include "tests/instances/Object_Game_TestSupport.h"
#include "tests/runtime/Script_Object_TestSupport.h"
#include "tests/sequences/Sequence_Room_TestSupport.h"
#include "tests/rooms/Room_Reset_TestSupport.h"

namespace {

// Colours are words with red in the low byte and alpha in the high one, so SD_RED is 0xFF0000FF.
// Element blends use the same order without the alpha byte.
constexpr uint32_t SD_BLACK = 0xFF000000u, SD_WHITE = 0xFFFFFFFFu, SD_RED = 0xFF0000FFu;
// Side of the square off-screen target in pixels. The cull rectangles, the views and the read-back
// share it, so pixel (x, y) is word y * 64 + x of what was read.
constexpr int32_t SD_SIZE = 64;

// A drawing test calls StartGL, builds tracks with AddKey and nodes with NodeFor, joins them in
// Play, then compares DrawAndRead with ExpectPixels. No step runs in between, so the picture
// depends on the nodes as the test filled them and not on an evaluation.
class SequenceDrawTest : public ScriptObjectTest {
protected:
    // Runs after skipped tests too, where Play was never reached, hence the null test. The element
    // goes back before the sequences it names by id are shut down, and the textures are freed
    // while the display they were created on is still up.
    void TearDown() override {
        if (m_element != nullptr) Layer_ReturnElement(m_element);
        SequenceSystem_Shutdown();
        Text_Shutdown();
        Font_FreeAll();
        Sprite_FreeAll();
        Texture_FreeAll();
        Display_Shutdown();
        Display_RemoveAllDeviceListeners();
        ScriptObjectTest::TearDown();
    }

    // Gives false when the off-screen display can't start, which the tests turn into a skip. The
    // clear takes the stencil along with the colour, because the clipping tests need a known
    // stencil before their first draw.
    bool StartGL() {
        if (!graphics_test::StartOffscreenDisplay(SD_SIZE, SD_SIZE)) return false;
        Draw_Init();
        Font_Init();
        Display_Clear(SD_BLACK, 1, gpu::CLEAR_COLOUR | gpu::CLEAR_DEPTH_STENCIL);
        GameTimer_SetFPS(60);
        return true;
    }

    // Fills a w x h page with one colour word and returns the texture index that sprites and fonts
    // refer to. One colour per page lets a single pixel tell which frame was drawn.
    static int32_t SolidTexture(int32_t w, int32_t h, uint32_t colour) {
        const std::vector<uint32_t> pixels(size_t(w * h), colour);
        return Texture_CreateFromDeviceTexture(DeviceTexture_Create(w, h, pixels.data()), w, h);
    }

    // A sprite of 8 x 8 frames, one solid colour each, playing 30 frames a second.
    static int32_t FramesSprite(const std::vector<uint32_t>& frames) {
        // The index Sprite_Add returns is what a key's spriteIndex takes. The frame count comes
        // from the list, so {red, white} makes frame 0 red and frame 1 white.
        CSprite sprite;
        sprite.frameCount = int32_t(frames.size());
        sprite.width = sprite.height = 8;
        for (uint32_t c : frames) sprite.textures.push_back(SolidTexture(8, 8, c));
        return Sprite_Add(sprite);
    }

    // Font 0: every capital and the space 4 x 6 solid white on a page of its own, advancing 5.
    static int32_t BlockFont() {
        // The page starts fully transparent and gets white in columns 1 to 4 and rows 1 to 6, the
        // same rectangle the glyphs below cut out. All capitals look alike, so the tests tell
        // glyphs by position: glyph n covers columns 5n to 5n + 3, and column 5n + 4 stays empty.
        std::vector<uint32_t> page(8 * 8, 0);
        for (int y = 1; y < 7; ++y)
            for (int x = 1; x < 5; ++x) page[size_t(y * 8 + x)] = SD_WHITE;
        auto font = std::make_unique<CFontQN>();
        font->texture = Texture_CreateFromDeviceTexture(DeviceTexture_Create(8, 8, page.data()), 8, 8);
        FontGlyph space;
        // The space is given a code and an advance but no rectangle: it moves the next glyph on by
        // 5 and the tests expect background there.
        space.code = ' ', space.shift = 5;
        font->glyphs.push_back(space);
        for (uint16_t c = 'A'; c <= 'Z'; ++c) {
            FontGlyph g;
            g.code = c, g.x = 1, g.y = 1, g.w = 4, g.h = 6, g.shift = 5;
            font->glyphs.push_back(g);
        }
        font->lineHeight = font->ascender = 8;
        // A slot made by a sprite font (its sprite needs a frame bitmap), then given this font.
        CSprite holder;
        holder.frameCount = 1;
        holder.frameBitmaps.resize(1);
        const int32_t slot = Font_AddSprite(Sprite_Add(holder), 'A', false, 0);
        // Font_Replace takes the font over. If no slot was made the font is not moved and its
        // unique_ptr frees it; either failure gives -1, which callers must check before using the
        // index.
        if (slot < 0 || !Font_Replace(slot, std::move(font))) return -1;
        return slot;
    }

    // A keyframe at `frame` of `length` on the track holding one key in channel 0.
    static void AddKey(CSequenceBaseTrack* track, float frame, float length, CTrackKeyBase* key) {
        // The map and the key are handed on as raw pointers and not deleted here, so a key must
        // not be added twice. A failed ASSERT_TRUE leaves this helper but not the calling test,
        // which records the failure and goes on.
        auto* channels = new KeyframeChannelMap(4);
        channels->Insert(0, key);
        ASSERT_TRUE(track->store->AddKeyframe(frame, length, false, false, channels));
    }

    // The translation sits in elements 12 (x) and 13 (y) of the 16. The node keeps its default
    // colour and an unset evaluatedSet, and it is linked to nothing: Play chains top-level nodes,
    // while children are attached by the test itself.
    static TrackEvalNode* NodeFor(CSequenceBaseTrack* track, float x, float y) {
        auto* node = new TrackEvalNode();
        node->track = track;
        node->matrix = Matrix_Identity();
        node->matrix[12] = x;
        node->matrix[13] = y;
        return node;
    }

    // A sequence of length 10 at 30 frames a second whose tracks are given front to back, an
    // instance playing it at `head` with the nodes, and an element on a layer at (0, 0).
    CSequenceInstance* Play(const std::vector<CSequenceBaseTrack*>& tracks, const std::vector<TrackEvalNode*>& nodes,
                            float head) {
        CSequence* sequence = SequenceManager_CreateSequence();
        sequence->length = 10;
        // PushTrack is called from the last track to the first, so that the order given to Play
        // comes out as front to back.
        for (auto it = tracks.rbegin(); it != tracks.rend(); ++it) sequence->PushTrack(*it);
        CSequenceInstance* instance = SequenceManager_CreateInstance();
        instance->sequenceId = sequence->id;
        // Both positions get the same value, so the instance looks as if it had rested at this
        // head and no movement of a step enters the picture.
        instance->headPosition = instance->previousHeadPosition = head;
        // Written as i + 1 < size() because size() - 1 would wrap to a huge unsigned number for an
        // empty list.
        for (size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i]->next = nodes[i + 1];
        instance->activeTracks = nodes.empty() ? nullptr : nodes[0];
        // Overwrites the pointer TearDown relies on, so a test calling Play a second time has to
        // return the earlier element first.
        m_element = LayerElement_New(LAYER_ELEMENT_SEQUENCE);
        m_element->sequenceIndex = sequence->id;
        m_element->sequenceInstanceId = instance->id;
        // White at full alpha is the neutral tint: the colours of the sprite and node come through
        // unchanged. A test that wants another tint or position must set it after Play.
        m_element->blend = 0xFFFFFF, m_element->alpha = 1;
        return instance;
    }

    // The flush pushes out quads still waiting in the vertex builder; without it the read could
    // miss them. Nothing is cleared here, so a second call in the same test draws over the first
    // picture.
    std::vector<uint32_t> DrawAndRead() {
        SequenceElement_Draw(CullRect{0, 0, float(SD_SIZE), float(SD_SIZE)}, &m_layer, m_element);
        VertexBuilder_Flush();
        return Display_ReadPixels(0, 0, SD_SIZE, SD_SIZE);
    }

    // Compares every pixel with the expectation; reports the first few that differ.
    template <typename Expect>
    static void ExpectPixels(const std::vector<uint32_t>& pixels, Expect expected) {
        // The counter grows on mismatches alone, since the comparison comes first in the
        // condition. The first six are printed and the rest only counted, which keeps a wholly
        // wrong picture from flooding the output with 4096 lines.
        int wrong = 0;
        for (int y = 0; y < SD_SIZE; ++y)
            for (int x = 0; x < SD_SIZE; ++x) {
                const uint32_t want = expected(x, y), got = pixels[size_t(y * SD_SIZE + x)];
                if (got != want && ++wrong <= 6)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << got << " instead of " << want;
            }
        EXPECT_EQ(wrong, 0);
    }

    RoomLayer m_layer;
    // Null until Play makes it. The fixture holds it because the layer is never given the element:
    // DrawAndRead passes the two side by side.
    RoomLayerElement* m_element = nullptr;
};

// Right and bottom edges are outside: left 30 with width 8 covers columns 30 to 37. Rectangles
// that touch therefore share no pixel.
bool SdInside(int x, int y, int left, int top, int w, int h) { return x >= left && x < left + w && y >= top && y < top + h; }

TEST_F(SequenceDrawTest, FrameWrappingCountsBackFromTheEnd) {
    // The position is cut towards zero before wrapping: -5.5 becomes -5, which is one before a
    // multiple of 4 and gives frame 3, where rounding down would give 2. A count of 0 must not be
    // divided by, and 1e30 and infinity fit no int32_t; these give frame 0. No display is needed
    // here.
    struct Case {
        float position;
        int32_t count, frame;
    } cases[] = {{-1, 4, 3},   {-4, 4, 0}, {-5.5f, 4, 3}, {5.9f, 4, 1},
                 {2, 1, 0},    {-3, 0, 0}, {1e30f, 4, 0}, {INFINITY, 4, 0}};
    for (const Case& c : cases) EXPECT_EQ(SequenceDraw_WrapFrame(c.position, c.count), c.frame) << c.position;
}

TEST_F(SequenceDrawTest, AGraphicTrackDrawsItsKeysFrameUnderItsNodeWithTheElementsPlacementAndTint) {
    if (!StartGL()) GTEST_SKIP() << "no GL context";
    // Frame 1 (white) shows at head 1.5: the sprite plays one frame per sequence frame.
    const int32_t shown = FramesSprite({SD_RED, SD_WHITE});
    // Red in both frames, so if the invisible track were drawn it would show at the element's own
    // place, (20, 4), whatever frame was picked.
    const int32_t hidden = FramesSprite({SD_RED, SD_RED});
    CSequenceBaseTrack* invisible = SequenceTrack_New(SEQ_TRACK_GRAPHIC);
    // The tag stops the track from drawing, yet its node stands first in the chain. The graphic
    // behind it can appear only if the walk carries on to the next node.
    invisible->AddTag(new TrackTag(TrackTag::INVISIBLE));
    CSequenceBaseTrack* graphic = SequenceTrack_New(SEQ_TRACK_GRAPHIC);
    auto* hiddenKey = new CGraphicTrackKey();
    hiddenKey->spriteIndex = hidden;
    AddKey(invisible, 0, 10, hiddenKey);
    auto* key = new CGraphicTrackKey();
    key->spriteIndex = shown;
    AddKey(graphic, 0, 10, key);
    TrackEvalNode* node = NodeFor(graphic, 10, 12);
    // White times (1, 0.5, 0) gives red 255, green 127.5 cut to 127 (0x7F) and blue 0, hence the
    // 0xFF007FFF expected below.
    node->colourMultiply[1] = 0.5f;  // green halved
    node->colourMultiply[2] = 0;     // no blue
    Play({invisible, graphic}, {NodeFor(invisible, 0, 0), node}, 1.5f);
    // The element's place adds to the node's translation: 20 + 10 = 30 and 4 + 12 = 16, the corner
    // of the expected square.
    m_element->x = 20, m_element->y = 4;
    m_element->blend = 0xFFFFFF;
    const std::vector<uint32_t> pixels = DrawAndRead();
    ExpectPixels(pixels, [](int x, int y) { return SdInside(x, y, 30, 16, 8, 8) ? 0xFF007FFFu : SD_BLACK; });
    Matrix world;
    // Drawing under a node means changing the world matrix, which is shared state. Left changed,
    // it would shift whatever is drawn next.
    Matrix_Get(MATRIX_WORLD, &world);
    const Matrix identity = Matrix_Identity();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(world[i], identity[i]) << "the world matrix is restored, element " << i;
}

TEST_F(SequenceDrawTest, AKeyedImageIndexPicksTheFrameAndAHeadOutsideEveryKeyDrawsNothing) {
    if (!StartGL()) GTEST_SKIP() << "no GL context";
    const int32_t sprite = FramesSprite({SD_RED, SD_WHITE, SD_RED});
    CSequenceBaseTrack* graphic = SequenceTrack_New(SEQ_TRACK_GRAPHIC);
    auto* key = new CGraphicTrackKey();
    key->spriteIndex = sprite;
    AddKey(graphic, 2, 3, key);
    TrackEvalNode* node = NodeFor(graphic, 0, 0);
    // The flag makes the node's imageindex count in place of the key's own timing. With three
    // frames, 7 would wrap to 1 (white) but clamps to 2 (red), so the red square tells the two
    // rules apart.
    node->evaluatedSet = SEQ_PARAM_IMAGE_INDEX;
    node->imageindex = 7;  // clamped to the last frame, 2
    CSequenceInstance* instance = Play({graphic}, {node}, 2.5f);
    ExpectPixels(DrawAndRead(), [](int x, int y) { return SdInside(x, y, 0, 0, 8, 8) ? SD_RED : SD_BLACK; });
    // No clear is needed before this draw: the white frame is opaque and covers exactly the 8 x 8
    // pixels the red one left.
    node->imageindex = 1;
    ExpectPixels(DrawAndRead(), [](int x, int y) { return SdInside(x, y, 0, 0, 8, 8) ? SD_WHITE : SD_BLACK; });
    // Here the old picture has to go, or the white square would still be there when the test
    // expects an empty target.
    Display_Clear(SD_BLACK, 1, gpu::CLEAR_COLOUR | gpu::CLEAR_DEPTH_STENCIL);
    instance->headPosition = 5;  // the key covers [2, 5)
    ExpectPixels(DrawAndRead(), [](int, int) { return SD_BLACK; });
}

TEST_F(SequenceDrawTest, ATextTrackDrawsItsTextInTheElementsTint) {
    if (!StartGL()) GTEST_SKIP() << "no GL context";
    const int32_t font = BlockFont();
    ASSERT_GE(font, 0);
    CSequenceBaseTrack* text = SequenceTrack_New(SEQ_TRACK_TEXT);
    auto* key = new CTextTrackKey();
    key->text = "AB A";
    // From x = 8 with an advance of 5, the glyphs start at 8 (A), 13 (B) and 23 (A), and the space
    // takes 18 to 22. The node's y of 20 and the glyph height of 6 give rows 20 to 25.
    key->fontIndex = font;
    AddKey(text, 0, 10, key);
    Play({text}, {NodeFor(text, 8, 20)}, 0);
    m_element->blend = 0x0000FF;  // red
    // Sets a known current font that differs from the key's, so the check at the end can tell a
    // restored font from one the text draw left behind.
    Draw_SetFont(-1);
    ExpectPixels(DrawAndRead(), [](int x, int y) {
        const bool glyph = y >= 20 && y < 26 && ((x >= 8 && x < 12) || (x >= 13 && x < 17) || (x >= 23 && x < 27));
        return glyph ? SD_RED : SD_BLACK;
    });
    EXPECT_EQ(Draw_GetFont(), -1) << "the font is restored";
}

TEST_F(SequenceDrawTest, AClippedTextThatOverflowsItsFrameIsCutToItAndTheRenderStateIsKept) {
    if (!StartGL()) GTEST_SKIP() << "no GL context";
    const int32_t font = BlockFont();
    ASSERT_GE(font, 0);
    // With a width of 10 the first text breaks at its space into two lines of four glyphs, 4 x 5 =
    // 20 wide, which is over 10 + 2. "AA" is 2 x 5 = 10 wide and fits, so it is drawn without
    // clipping.
    struct Case {
        const char* text;
        bool clipped;  // the text is wider than its 10 x 6 frame by more than 2
    } cases[] = {{"AAAA AAAA", true}, {"AA", false}};
    for (const Case& c : cases) {
        // Both rounds share one display, so the stencil is cleared with the colour and the second
        // starts without traces of the first.
        Display_Clear(SD_BLACK, 1, gpu::CLEAR_COLOUR | gpu::CLEAR_DEPTH_STENCIL);
        CSequenceBaseTrack* text = SequenceTrack_New(SEQ_TRACK_TEXT);
        auto* key = new CTextTrackKey();
        key->text = c.text;
        key->fontIndex = font;
        key->wrap = true;
        AddKey(text, 0, 10, key);
        TrackEvalNode* node = NodeFor(text, 4, 4);
        // Without this flag the node's frame size would not count, and the text would have no
        // frame to wrap in or overflow.
        node->evaluatedSet = SEQ_PARAM_FRAME_SIZE;
        node->frameSizeX = 10.7f, node->frameSizeY = 6;  // truncated to 10
        // Play is about to overwrite m_element. The first round's element is returned now, because
        // TearDown knows only the last one.
        if (m_element != nullptr) Layer_ReturnElement(m_element);
        Play({text}, {node}, 0);
        RenderStateManager& rs = RenderState();
        // A copy of all render state words, taken just before the draw. Comparing the whole set
        // catches a changed state without the test having to know which ones clipping touches.
        uint32_t before[RenderStateManager::RENDER_WORDS];
        for (int w = 0; w < RenderStateManager::RENDER_WORDS; ++w) before[w] = rs.GetRenderState(w);
        const std::vector<uint32_t> pixels = DrawAndRead();
        for (int w = 0; w < RenderStateManager::RENDER_WORDS; ++w) EXPECT_EQ(rs.GetRenderState(w), before[w]) << "word " << w;
        if (c.clipped) {
            // "AAAA" on each line (20 wide), cut to the box (0, 0) - (11, 7) at (4, 4): the first
            // line's first two glyphs and one column of the third; the second line not at all.
            ExpectPixels(pixels, [](int x, int y) {
                const int lx = x - 4, ly = y - 4;
                const bool glyph = ly >= 0 && ly < 6 && lx >= 0 && lx < 11 && lx % 5 != 4;
                return glyph ? SD_WHITE : SD_BLACK;
            });
        } else {
            // "AA" covers columns 0 to 3 and 5 to 8 of the box. The limit of 9 ends the second
            // glyph, and the modulo leaves out the gap at column 4.
            ExpectPixels(pixels, [](int x, int y) {
                const int lx = x - 4, ly = y - 4;
                return ly >= 0 && ly < 6 && lx >= 0 && lx < 9 && lx % 5 != 4 ? SD_WHITE : SD_BLACK;
            });
        }
        // The stencil under the box is 0 again, where the text drew too: a fill tested against 0
        // covers it whole.
        Display_Clear(SD_BLACK, 1, gpu::CLEAR_COLOUR);
        rs.PushState();
        rs.SetRenderState(RS_STENCILENABLE, 1);
        rs.SetRenderState(RS_STENCILFUNC, 3);  // equal
        rs.SetRenderState(RS_STENCILREF, 0);
        // The 8 x 8 frame at twice its size covers (4, 4) to (20, 20), which contains the whole 11
        // x 7 clip box. A stencil value left over from clipping would show as a black hole in the
        // white.
        Sprite_DrawExt(*Sprite_Get(FramesSprite({SD_WHITE})), 0, 4, 4, 2, 2, 0, 0xFFFFFF, 1);
        // The flush has to come before PopState. The quad is batched, and drawn after the pop it
        // would go out without the stencil test and prove nothing.
        VertexBuilder_Flush();
        rs.PopState();
        ExpectPixels(Display_ReadPixels(0, 0, SD_SIZE, SD_SIZE),
                     [](int x, int y) { return SdInside(x, y, 4, 4, 16, 16) ? SD_WHITE : SD_BLACK; });
    }
}

TEST_F(SequenceDrawTest, AClipMaskShowsItsSubjectOnlyWhereItsMaskCovers) {
    if (!StartGL()) GTEST_SKIP() << "no GL context";
    // Red appears nowhere in the expected picture, so a mask that was drawn as colour is noticed
    // at once.
    const int32_t maskSprite = FramesSprite({SD_RED});     // never shows itself
    const int32_t subjectSprite = FramesSprite({SD_WHITE});
    CSequenceBaseTrack* clip = SequenceTrack_New(SEQ_TRACK_CLIPMASK);
    CSequenceBaseTrack* mask = SequenceTrack_New(SEQ_TRACK_CLIPMASK_MASK);
    CSequenceBaseTrack* subject = SequenceTrack_New(SEQ_TRACK_CLIPMASK_SUBJECT);
    CSequenceBaseTrack* maskGraphic = SequenceTrack_New(SEQ_TRACK_GRAPHIC);
    CSequenceBaseTrack* subjectGraphic = SequenceTrack_New(SEQ_TRACK_GRAPHIC);
    auto* maskKey = new CGraphicTrackKey();
    maskKey->spriteIndex = maskSprite;
    AddKey(maskGraphic, 0, 10, maskKey);
    auto* subjectKey = new CGraphicTrackKey();
    subjectKey->spriteIndex = subjectSprite;
    AddKey(subjectGraphic, 0, 10, subjectKey);
    // The clip track owns two groups, one for the mask and one for the subject, with the graphics
    // a level below. The nodes further down repeat this shape: children for a level down, next for
    // a sibling.
    mask->SetSubTracks({maskGraphic});
    subject->SetSubTracks({subjectGraphic});
    clip->SetSubTracks({mask, subject});
    // The mask's sprite covers (10, 10) - (18, 18); the subject's (14, 14) - (22, 22).
    TrackEvalNode* clipNode = NodeFor(clip, 0, 0);
    TrackEvalNode* maskNode = NodeFor(mask, 0, 0);
    TrackEvalNode* subjectNode = NodeFor(subject, 0, 0);
    maskNode->children = NodeFor(maskGraphic, 10, 10);
    subjectNode->children = NodeFor(subjectGraphic, 14, 14);
    // Play links only the top-level nodes, so the mask and subject siblings are joined here, the
    // mask first.
    maskNode->next = subjectNode;
    clipNode->children = maskNode;
    Play({clip}, {clipNode}, 1);
    RenderStateManager& rs = RenderState();
    uint32_t before[RenderStateManager::RENDER_WORDS];
    for (int w = 0; w < RenderStateManager::RENDER_WORDS; ++w) before[w] = rs.GetRenderState(w);
    // Words that match could still hide a push without its pop, so the depth of the state stack is
    // compared too.
    const int depth = rs.StackDepth();
    // The overlap runs from the larger of the two left edges, 14, to the smaller of the right
    // ones, 18, in both directions. That leaves a 4 x 4 square of the subject's white.
    ExpectPixels(DrawAndRead(), [](int x, int y) { return SdInside(x, y, 14, 14, 4, 4) ? SD_WHITE : SD_BLACK; });
    EXPECT_EQ(rs.StackDepth(), depth);
    for (int w = 0; w < RenderStateManager::RENDER_WORDS; ++w) EXPECT_EQ(rs.GetRenderState(w), before[w]) << "word " << w;
    // The stencil is back to 0 everywhere: the subject drawn again where it is 0 shows whole.
    Display_Clear(SD_BLACK, 1, gpu::CLEAR_COLOUR);
    rs.PushState();
    rs.SetRenderState(RS_STENCILENABLE, 1);
    rs.SetRenderState(RS_STENCILFUNC, 3);  // equal
    rs.SetRenderState(RS_STENCILREF, 0);
    // Drawn without the clip track, the subject's full 8 x 8 square should pass the stencil test.
    // Its upper left 4 x 4 lies where the mask was, so a value kept from the mask would cut that
    // corner out.
    Sprite_DrawExt(*Sprite_Get(subjectSprite), 0, 14, 14, 1, 1, 0, 0xFFFFFF, 1);
    VertexBuilder_Flush();
    rs.PopState();
    ExpectPixels(Display_ReadPixels(0, 0, SD_SIZE, SD_SIZE),
                 [](int x, int y) { return SdInside(x, y, 14, 14, 8, 8) ? SD_WHITE : SD_BLACK; });
}

TEST_F(SequenceDrawTest, NothingIsDrawnWithoutNodesOrWithNodesOfOtherTracks) {
    if (!StartGL()) GTEST_SKIP() << "no GL context";
    const int32_t sprite = FramesSprite({SD_WHITE});
    CSequenceBaseTrack* graphic = SequenceTrack_New(SEQ_TRACK_GRAPHIC);
    auto* key = new CGraphicTrackKey();
    key->spriteIndex = sprite;
    AddKey(graphic, 0, 10, key);
    // The sequence's own track has a key covering head 1 and would draw, but the node belongs to a
    // track outside the sequence. A track is thus drawn through a node of its own or not at all.
    CSequenceInstance* instance = Play({graphic}, {NodeFor(SequenceTrack_New(SEQ_TRACK_GRAPHIC), 0, 0)}, 1);
    ExpectPixels(DrawAndRead(), [](int, int) { return SD_BLACK; });
    instance->activeTracks = nullptr;
    ExpectPixels(DrawAndRead(), [](int, int) { return SD_BLACK; });
}

}  // namespace

namespace {

// A graphic track moved by its position track shows at the element plus the keyed position.

class SequenceDrawRoomTest : public ObjectGameFixture {
protected:
    // Also called in the middle of a test to start over, so it has to work before Start as well as
    // after it. Rooms and layers go first, while the sequences and sprites their elements refer to
    // still exist.
    void TearDown() override {
        FreeRoomsAndLayers();
        SequenceSystem_Shutdown();
        Sprite_FreeAll();
        Texture_FreeAll();
        Display_Shutdown();
        Display_RemoveAllDeviceListeners();
        GameTimer_SetFPS(m_rate);
        ObjectGameFixture::TearDown();
    }
    // Builds the game in the order it needs: display, data, sprite, game start, hooks. A machine
    // without GL gives false and the test is skipped, whereas a display that fails after GL was
    // found is a test failure.
    bool Start() {
        std::string why;
        if (!graphics_test::GLAvailable(&why)) return false;
        EXPECT_TRUE(Display_Init(
            [](int32_t w, int32_t h, std::string* error) {
                return gpu::CreateThreadedGLDevice(gpu::ContextKind::Offscreen, w, h, nullptr, error);
            },
            SD_SIZE, SD_SIZE, 0));
        // The rate is shared by the whole test program, so it is noted before being changed and
        // TearDown puts it back.
        m_rate = GameTimer_Get().rate;
        GameTimer_SetFPS(60);
        DataFileDesc d;
        DataFileSequence seq;
        seq.name = "sq_shown", seq.length = 20, seq.speed = 30;
        DataFileSeqTrack graphic;
        graphic.kind = "GraphicTrack";
        DataFileSeqChannel sprite;
        // Names sprite 0. The data file describes no sprites; the white square added after loading
        // is meant to take that index.
        sprite.a = 0;
        graphic.keyframes = {{0, 20, false, false, {sprite}}};
        DataFileSeqTrack position;
        position.kind = "RealTrack", position.name = "position", position.subType = 14;
        DataFileSeqChannel x, y;
        // Channel 0 carries x = 10 and channel 1 carries y = 20. The key spans all 20 frames, so
        // the position is the same wherever the step leaves the head.
        x.channel = 0, x.value = 10, y.channel = 1, y.value = 20;
        position.keyframes = {{0, 20, false, false, {x, y}}};
        graphic.subTracks = {position};
        seq.tracks = {graphic};
        d.sequences = {seq};
        // The room plays sequence 0 with its element at (5, 6), the base to which the position
        // track's (10, 20) is added.
        d.rooms = {RoomPlaying("rm_shown", {"shown", 0, 5, 6, 1, 0})};
        EXPECT_TRUE(Load(d)) << output;
        CSprite white;
        white.frameCount = 1;
        white.width = white.height = 8;
        const std::vector<uint32_t> pixels(64, SD_WHITE);
        white.textures = {Texture_CreateFromDeviceTexture(DeviceTexture_Create(8, 8, pixels.data()), 8, 8)};
        Sprite_Add(white);
        Run_GameStart();
        Rooms_InstallHooks();
        return Room_Current() != nullptr;
    }
    // The value TearDown sets when Start returned before it had read the real rate.
    double m_rate = 60;
};

TEST_F(SequenceDrawRoomTest, AnEvaluatedGraphicTrackDrawsWhereItsPositionTrackPutsIt) {
    if (!Start()) GTEST_SKIP() << "no GL context";
    // The step evaluates the sequence and leaves the nodes that Layer_DrawAll reads. No node is
    // made by hand in this test.
    Run_Step();
    Display_BeginFrame();
    Display_SetViewport(0, 0, SD_SIZE, SD_SIZE);
    Display_SetView2D(0, 0, float(SD_SIZE), float(SD_SIZE), 0);
    Display_Clear(SD_BLACK, 1, gpu::CLEAR_COLOUR | gpu::CLEAR_DEPTH_STENCIL);
    Layer_DrawAll(CullRect{0, 0, float(SD_SIZE), float(SD_SIZE)});
    const std::vector<uint32_t> pixels = Display_ReadPixels(0, 0, SD_SIZE, SD_SIZE);
    int wrong = 0;
    for (int py = 0; py < SD_SIZE; ++py)
        for (int px = 0; px < SD_SIZE; ++px) {
            // Element plus keyed position: 5 + 10 = 15 and 6 + 20 = 26. The view maps 64 units to
            // 64 pixels, so room coordinates are pixel coordinates.
            const uint32_t want = SdInside(px, py, 15, 26, 8, 8) ? SD_WHITE : SD_BLACK;
            if (pixels[size_t(py * SD_SIZE + px)] != want && ++wrong <= 6)
                ADD_FAILURE() << "pixel (" << px << ", " << py << "): " << std::hex << pixels[size_t(py * SD_SIZE + px)];
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(SequenceDrawRoomTest, ASequenceOrLayerTakenAwayWhilePlayingDrawsNothingAndReadsNothingFreed) {
    enum What { Sequence, Layer };
    for (What what : {Sequence, Layer}) {
        SCOPED_TRACE(int(what));
        // Each round needs a fresh game. On the first pass this undoes the plain fixture set-up,
        // on the second the game whose sequence was removed.
        TearDown();
        if (!Start()) GTEST_SKIP() << "no GL context";
        Run_Step();
        // The step before has already filled the nodes, so the sequence or its layer disappears
        // while an instance is still playing with links to its tracks.
        if (what == Sequence) SequenceManager_RemoveSequence(SequenceManager_GetSequence(0));
        else Room_Current()->DestroyLayer(Layer_FindByName(Room_Current(), "Assets")->id);
        // Collecting now lets the removed objects be freed before the next step and draw, which
        // would otherwise run over memory that is still intact and hide a stale pointer.
        GC_Collect(4);
        Run_Step();
        Display_BeginFrame();
        Display_SetViewport(0, 0, SD_SIZE, SD_SIZE);
        Display_SetView2D(0, 0, float(SD_SIZE), float(SD_SIZE), 0);
        Display_Clear(SD_BLACK, 1, gpu::CLEAR_COLOUR | gpu::CLEAR_DEPTH_STENCIL);
        Layer_DrawAll(CullRect{0, 0, float(SD_SIZE), float(SD_SIZE)});
        const std::vector<uint32_t> pixels = Display_ReadPixels(0, 0, SD_SIZE, SD_SIZE);
        // The sprite is the one white thing in the game, so counting white over the whole target
        // finds it wherever it might be drawn.
        EXPECT_EQ(std::count(pixels.begin(), pixels.end(), SD_WHITE), 0);
    }
}

}  // namespace
