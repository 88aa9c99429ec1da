/*
 * Draws a sequence element by walking its sequence's tracks recursively, in parallel with the
 * evaluation nodes that supply matrices, colours and parameters. SequenceElement_Draw places the
 * element in the world matrix, then DrawTracks and DrawTrackList pick a drawer by track type. A
 * nested sequence re-enters the same walk with its own playhead, and a clip mask re-enters it for
 * its mask and its subject. WorldScope objects stack the matrices and SequenceEvalPathScope
 * objects the evaluation path, so both unwind with the C++ scopes. Clip masks and overflowing text
 * both work through the stencil buffer.
 */
#include "runner/rooms/layers/Sequence_Draw.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "runner/graphics/Draw_Depth.h"
#include "runner/graphics/state/Draw_State.h"
#include "runner/graphics/state/RenderState_Manager.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/instances/timelines/GameTimer.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/sequences/Sequence_Eval.h"
#include "runner/sequences/Sequence_Instance.h"
#include "runner/sequences/Sequence_Manager.h"
#include "runner/sprites/Font_Main.h"
#include "runner/sprites/Sprite_Draw.h"
#include "runner/sprites/Sprite_Main.h"
#include "runner/sprites/Text_Draw.h"
#include "runner/sprites/Text_Runs.h"

namespace {

// Render-state values in the device's numbering: comparisons and stencil operations.
constexpr uint32_t CMP_EQUAL = 3, CMP_LESS_EQUAL = 4, CMP_GREATER = 5;
constexpr uint32_t OP_KEEP = 1, OP_ZERO = 2, OP_REPLACE = 3, OP_INCREMENT = 7, OP_DECREMENT = 8;
// The bit an instance must carry in m_instanceFlags for DrawInstanceTrack to draw it.
constexpr uint32_t INSTANCE_DRAWN_BY_SEQUENCE = 0x1000000;

// How deep the clip masks being drawn are nested (0 outside any).
int32_t g_clipDepth = 0;

// What stays the same through the whole walk of one element, nested sequences included. It holds
// only a reference and pointers, so it must not outlive the SequenceElement_Draw call that fills
// it.
struct DrawCtx {
    const CullRect& cull;
    const RoomLayer* layer;
    const RoomLayerElement* element;
    CSequenceInstance* instance;
};

// Positions are in frames of the sequence being walked: DrawSequenceTrack builds a new one in the
// nested sequence's own frames. A previous position above the head means that play runs backwards.
struct Playhead {
    float head, previous, direction;
};

// Saves the world matrix and puts `before` x saved in its place; restores it when it goes.
class WorldScope {
public:
    // Only reads the matrix: a scope that never reaches Set or Apply writes nothing back when it
    // ends.
    WorldScope() { Matrix_Get(MATRIX_WORLD, &m_saved); }
    explicit WorldScope(const Matrix& before) : WorldScope() { Apply(before); }
    ~WorldScope() {
        if (m_changed) Matrix_Set(MATRIX_WORLD, m_saved);
    }
    // A copy would restore the same matrix a second time, possibly after an outer scope had
    // changed it.
    WorldScope(const WorldScope&) = delete;
    WorldScope& operator=(const WorldScope&) = delete;
    // Multiplies with the saved matrix, not the current one, so a second Apply on the same scope
    // replaces the first instead of adding to it.
    void Apply(const Matrix& before) {
        Matrix m;
        Matrix_Multiply(&m, before, m_saved);
        Set(m);
    }
    // Replaces the world matrix outright, without the saved one as a factor; the destructor still
    // brings the saved one back.
    void Set(const Matrix& m) {
        Matrix_Set(MATRIX_WORLD, m);
        m_changed = true;
    }
    const Matrix& Saved() const { return m_saved; }

private:
    Matrix m_saved;
    bool m_changed = false;
};

// The offset sits in elements 12 and 13, the layout for row vectors: in a product the left factor
// acts on a point first.
Matrix Translation(float x, float y) {
    Matrix m = Matrix_Identity();
    m[12] = x;
    m[13] = y;
    return m;
}

// The key under the head of the track's effective store and its object (first set channel).
struct ActiveKey {
    // Filled in this order and left at the defaults from the first step that fails, so a caller
    // that finds object set can rely on the other three as well.
    CKeyFrameStore* store = nullptr;
    int32_t index = -1;
    CKeyframe* keyframe = nullptr;
    CTrackKeyBase* object = nullptr;
};
// Looks up the store, then the key at the head, then the key's first object, and stops at the
// first one missing. Most drawers test only object; DrawInstanceTrack tests keyframe, because it
// goes through all the objects of the key.
ActiveKey FindActiveKey(CSequenceBaseTrack* track, float head, float length) {
    ActiveKey k;
    k.store = track->GetEffectiveKeyframeStore();
    if (k.store == nullptr) return k;
    k.index = k.store->FindKeyframeAt(head, length);
    if (k.index < 0) return k;
    k.keyframe = k.store->keyframes[size_t(k.index)];
    k.object = k.keyframe->FirstChannelKey();
    return k;
}

// The key's span as the drawing counts it: its length, or for a stretched key the distance to the
// next key's start, or to the sequence's end for the last key.
float DrawnSpan(const CKeyFrameStore* store, int32_t index, float length) {
    const CKeyframe* k = store->keyframes[size_t(index)];
    if (!k->stretch) return k->length;
    // A stretched key at frame 10 followed by one at 25 spans 15 frames; a last one at 40 in a
    // sequence of length 60 spans 20.
    if (size_t(index) + 1 < store->keyframes.size()) return store->keyframes[size_t(index) + 1]->frame - k->frame;
    return length - k->frame;
}

// A keyed float as the integer it stands for: truncated and held inside [lo, hi] (0 for NaN).
int32_t TruncInto(float v, int32_t lo, int32_t hi) {
    if (std::isnan(v)) return std::clamp(0, lo, hi);
    // Clamped as doubles because a float cannot hold INT32_MAX: it would round up to 2147483648
    // and the conversion would overflow. Infinities end at the bounds.
    return int32_t(std::clamp(double(std::trunc(v)), double(lo), double(hi)));
}

// (multiply + add) x the element's tint, per channel; the alpha at most 1.
struct DrawColour {
    uint32_t colour;
    float alpha;
};
// Works on the three low bytes of the blend one by one and treats alpha separately. With
// floorAlpha false a negative alpha is passed on as it is; graphics ask for the floor, text does
// not.
DrawColour ColourOf(const TrackEvalNode* node, const RoomLayerElement* element, bool floorAlpha) {
    const uint32_t blend = element->blend;
    uint32_t out = 0;
    for (int c = 0; c < 3; ++c) {
        const float tint = float(blend >> (8 * c) & 0xFF);
        // Multiply 0.5 plus add 0.25 on a tint byte of 200 gives 150; a sum of 2 would give 400
        // and is held at 255.
        const float v = (node->colourMultiply[c] + node->colourAdd[c]) * tint;
        out |= uint32_t(TruncInto(v, 0, 255)) << (8 * c);
    }
    float alpha = std::min((node->colourMultiply[3] + node->colourAdd[3]) * element->alpha, 1.0f);
    if (floorAlpha) alpha = std::max(alpha, 0.0f);
    return {out, alpha};
}

void DrawTrackList(const DrawCtx& ctx, TrackEvalNode* nodes, CSequenceBaseTrack* first, const Playhead& ph,
                   CSequence* sequence);
void DrawTracks(const DrawCtx& ctx, TrackEvalNode* nodes, const Playhead& ph, CSequence* sequence, bool nested);

// ---- graphic ----

float FrameRate(const CSprite& sprite, const CSequence* outer) {
    const double gameSpeed = GameTimer_GetFPS();
    if (const CSequence* own = sprite.sequence) {
        // Here the speed is per game step, so the game speed turns it into a rate per second
        // first: 1 at game speed 60 in an outer sequence of speed 30 gives 2.
        if (own->playbackSpeedType == 1) return float(own->playbackSpeed * (gameSpeed / outer->playbackSpeed));
        return own->playbackSpeed / outer->playbackSpeed;
    }
    const float speed = sprite.playbackSpeed != 0 ? sprite.playbackSpeed : 1;
    return sprite.speedType == 0 ? speed / outer->playbackSpeed : speed;
}

// The frame a sequence-based sprite shows at position p of its own sequence: the key of its
// sprite-frames track there, -1 when none covers p, 0 without such a track.
int32_t OwnSequenceFrame(CSequence* own, float p, const Playhead& ph) {
    // The wrap takes position and direction by pointer and may change both; only the wrapped
    // position is used afterwards.
    float direction = ph.previous > ph.head ? -1.0f : 1.0f;
    Sequence_WrapHeadPosition(own, &p, &direction);
    CSequenceBaseTrack* frames = own->firstTrack;
    // Only the first track is looked at, so a sprite-frames track further down the list is not
    // found.
    if (frames == nullptr || frames->type != SEQ_TRACK_SPRITEFRAMES) return 0;
    const ActiveKey k = FindActiveKey(frames, p, own->length);
    if (k.object == nullptr) return -1;
    return static_cast<const CSpriteFramesTrackKey*>(k.object)->imageIndex;
}

// Chooses the image frame, then the colour, then draws under the world matrix that DrawTrackList
// has set. Sprites with fewer than two frames skip the frame choice and show frame 0.
void DrawGraphic(const DrawCtx& ctx, CSequenceBaseTrack* track, const TrackEvalNode* node, const Playhead& ph,
                 CSequence* sequence) {
    const ActiveKey k = FindActiveKey(track, ph.head, sequence->length);
    if (k.object == nullptr) return;
    CSprite* sprite = Sprite_Get(static_cast<const CGraphicTrackKey*>(k.object)->spriteIndex);
    if (sprite == nullptr) return;
    int32_t frame = 0;
    if (sprite->frameCount >= 2) {
        const float start = k.keyframe->frame;
        // The head is held inside the key before its distance from the key's start is taken. A key
        // at 10 of length 20 with the head at 25 gives t = 15; at a rate of 0.25 that is position
        // 3.75, which wraps to frame 3 in a sprite of 8.
        const float t = std::clamp(ph.head, start, start + k.store->GetKeyframeLength(k.index, sequence->length)) - start;
        const float r = FrameRate(*sprite, sequence);
        float p = r * t;
        // With an evaluated image speed the position comes from the frames accumulated in the node
        // instead of the distance from the key's start; a negative count leaves the plain position
        // in force.
        if ((node->evaluatedSet & SEQ_PARAM_IMAGE_SPEED) != 0 && node->accumulatedFrames >= 0)
            p = node->accumulatedFrames * r;
        // An evaluated image index wins over any position worked out above. It is clamped, not
        // wrapped: index 9 in a sprite of 4 frames shows frame 3.
        if ((node->evaluatedSet & SEQ_PARAM_IMAGE_INDEX) != 0)
            frame = TruncInto(node->imageindex, 0, sprite->frameCount - 1);
        else if (sprite->sequence != nullptr)
            frame = OwnSequenceFrame(sprite->sequence, p, ph);
        else
            frame = SequenceDraw_WrapFrame(p, sprite->frameCount);
    }
    const DrawColour c = ColourOf(node, ctx.element, true);
    float xs = 1, ys = 1;
    float ox = float(sprite->originX), oy = float(sprite->originY);
    WorldScope world;
    if (sprite->nineSlice != nullptr) {
        // The lengths of the node matrix's first two rows are its x and y scale, whatever the
        // rotation. Within 0.001 of 1 on both axes the matrix is left alone.
        const float hx = std::hypot(node->matrix[0], node->matrix[1]);
        const float hy = std::hypot(node->matrix[4], node->matrix[5]);
        if (std::fabs(hx - 1) > 0.001f || std::fabs(hy - 1) > 0.001f) {
            // A nine-slice keeps its corners: the scale leaves the matrix and goes to the sprite.
            Matrix m = world.Saved();
            // Dividing the combined matrix by the node's scale leaves rotation, position and
            // enclosing scales in place. A zero scale is not divided out, which would fill the
            // matrix with infinities or NaN.
            for (int i = 0; i < 4; ++i) {
                if (hx != 0) m[i] /= hx;
                if (hy != 0) m[4 + i] /= hy;
            }
            world.Set(m);
            // The matrix no longer scales the origin, so it is scaled here: with hx = 2 an origin
            // of 16 becomes 32 while the sprite is drawn at xs = 2.
            ox *= hx, oy *= hy;
            xs = hx, ys = hy;
        }
    }
    Sprite_DrawExt(*sprite, float(frame), ox + ctx.layer->x, oy + ctx.layer->y, xs, ys, 0, c.colour, c.alpha);
}

// ---- nested sequence ----

void DrawSequenceTrack(const DrawCtx& ctx, CSequenceBaseTrack* track, const TrackEvalNode* node, const Playhead& ph,
                       CSequence* sequence) {
    const ActiveKey k = FindActiveKey(track, ph.head, sequence->length);
    if (k.object == nullptr) return;
    CSequence* nested = SequenceManager_GetSequence(static_cast<const CSequenceTrackKey*>(k.object)->sequenceId);
    if (nested == nullptr) return;
    // The scopes need names to last to the end of the function: an instance track inside the
    // nested sequence looks up its instance by this path while DrawTracks runs.
    SequenceEvalPathScope onKey(k.keyframe), onObject(k.object), onSequence(nested);
    const float start = k.keyframe->frame, span = DrawnSpan(k.store, k.index, sequence->length);
    // The whole frame decides whether the key is showing. For a key at 10 that spans 20, a head of
    // 9.8 is still before it, and one of 29.7 counts as 29 and is drawn.
    const float whole = std::trunc(ph.head);
    if (whole < start || whole >= start + span) return;
    // Nested frames per outer frame. It stays 1 when the outer speed is 0, which avoids a division
    // by zero; an outer speed type other than 0 leaves the nested speed undivided.
    float w = 1;
    if (sequence->playbackSpeed != 0) {
        w = nested->playbackSpeed;
        if (sequence->playbackSpeedType == 0) w /= sequence->playbackSpeed;
    }
    // The image speed scales the whole distance from the key's start; nothing is accumulated for
    // it here.
    if ((node->evaluatedSet & SEQ_PARAM_IMAGE_SPEED) != 0) w *= node->imagespeed;
    Playhead inner;
    // The last frame of the key is the furthest the head gets. With nested speed 30 in an outer
    // speed of 60, a key at 10 and the head at 20, the inner head is (20 - 10) x 0.5 = 5.
    inner.head = (std::clamp(ph.head, start, start + span - 1) - start) * w;
    inner.previous = (std::clamp(ph.previous, start, start + span - 1) - start) * w;
    inner.direction = ph.head < ph.previous ? -1.0f : 1.0f;
    Sequence_WrapHeadPosition(nested, &inner.head, &inner.direction);
    DrawTracks(ctx, node->children, inner, nested, true);
}

// ---- instance ----

void DrawInstanceTrack(const DrawCtx& ctx, CSequenceBaseTrack* track, const Playhead& ph, CSequence* sequence) {
    const ActiveKey k = FindActiveKey(track, ph.head, sequence->length);
    if (k.keyframe == nullptr || ctx.instance == nullptr) return;
    SequenceEvalPathScope onKey(k.keyframe);
    // Instances draw in room coordinates.
    WorldScope world;
    world.Set(Matrix_Identity());
    // All objects of the key are drawn, not only the first channel's. The sorted order fixes which
    // instance is painted over which.
    for (CTrackKeyBase* key : k.keyframe->SortedKeys()) {
        SequenceEvalPathScope onObject(key);
        // The lookup depends on the path with this object pushed last, so the scope above has to
        // come first.
        CInstance* driven = Instance_FindById(SequenceInstance_DrivenInstanceAtPath(ctx.instance));
        if (driven == nullptr || (driven->m_instanceFlags & INSTANCE_DRAWN_BY_SEQUENCE) == 0) continue;
        DrawRoom_DrawInstanceElement(driven);
    }
}

// ---- text ----

// The box quad of a clipped text: a strip over (0, 0) - (w + 1, h + 1), white, at the drawing depth.
void DrawClipBox(float w, float h) {
    const float z = Draw_GetCurrentDepth();
    auto* v = static_cast<Vertex16*>(VertexBuilder_AllocVerts(PRIM_TRIANGLESTRIP, nullptr, 16, 4));
    v[0] = {0, 0, z, 0xFFFFFFFFu};
    v[1] = {0, h + 1, z, 0xFFFFFFFFu};
    v[2] = {w + 1, 0, z, 0xFFFFFFFFu};
    v[3] = {w + 1, h + 1, z, 0xFFFFFFFFu};
}

// Text that overflows its box is drawn through the stencil: the box raises the stencil, the text
// draws where it is raised, and the box lowers it again, so what was there before is left as it was.
void DrawClippedText(CFontQN& font, const TextRunList& runs, float characterSpacing, float w, float h) {
    RenderStateManager& rs = RenderState();
    // The order is fixed: entries 4 to 8 of the saved values are read by index below. New states
    // belong at the end.
    static constexpr int SAVED[] = {RS_STENCILREF, RS_STENCILENABLE, RS_STENCILFUNC, RS_STENCILPASS, RS_COLORWRITEENABLE,
                                    RS_ZWRITEENABLE, RS_ALPHATESTENABLE, RS_ALPHAREF, RS_ALPHAFUNC};
    uint32_t saved[std::size(SAVED)];
    for (size_t i = 0; i < std::size(SAVED); ++i) saved[i] = rs.GetRenderState(SAVED[i]);
    const uint32_t colourWrites = saved[4], depthWrites = saved[5];
    const bool alphaTestWasOff = saved[6] == 0;
    // Does nothing when the test was already on, so the caller's own reference and function stay
    // in force.
    auto alphaTestOn = [&] {
        if (!alphaTestWasOff) return;
        rs.SetRenderState(RS_ALPHATESTENABLE, 1);
        rs.SetRenderState(RS_ALPHAREF, 0);
        rs.SetRenderState(RS_ALPHAFUNC, CMP_GREATER);
    };
    auto alphaTestBack = [&] {
        if (!alphaTestWasOff) return;
        rs.SetRenderState(RS_ALPHATESTENABLE, 0);
        rs.SetRenderState(RS_ALPHAREF, saved[7]);
        rs.SetRenderState(RS_ALPHAFUNC, saved[8]);
    };
    rs.SetRenderState(RS_STENCILENABLE, 1);
    rs.SetRenderState(RS_STENCILREF, 1);
    // The reference is compared with the stored value, so 1 > stored passes where the stencil is
    // 0, and the box writes 1 there. Colour and depth writes are off, which keeps the box itself
    // invisible.
    rs.SetRenderState(RS_STENCILFUNC, CMP_GREATER);
    rs.SetRenderState(RS_STENCILPASS, OP_REPLACE);
    rs.SetRenderState(RS_COLORWRITEENABLE, 0);
    rs.SetRenderState(RS_ZWRITEENABLE, 0);
    alphaTestOn();
    DrawClipBox(w, h);
    // The text passes where the stored value is at least 1. A pixel it covers goes from 1 to 2 and
    // still passes, so overlapping glyphs are not cut.
    rs.SetRenderState(RS_STENCILPASS, OP_INCREMENT);
    rs.SetRenderState(RS_STENCILFUNC, CMP_LESS_EQUAL);
    // The text has to be seen, so the caller's colour and depth writes come back for it and go off
    // again for the closing box.
    rs.SetRenderState(RS_COLORWRITEENABLE, colourWrites);
    rs.SetRenderState(RS_ZWRITEENABLE, depthWrites);
    alphaTestBack();
    Draw_TextRuns(0, 0, font, runs, characterSpacing);
    alphaTestOn();
    // The text raised the stencil again where it drew: the box clears every raised value, not
    // only the 1s, so no trace of this text is left for the next stencil user.
    rs.SetRenderState(RS_STENCILPASS, OP_ZERO);
    rs.SetRenderState(RS_STENCILFUNC, CMP_LESS_EQUAL);
    rs.SetRenderState(RS_COLORWRITEENABLE, 0);
    rs.SetRenderState(RS_ZWRITEENABLE, 0);
    DrawClipBox(w, h);
    for (size_t i = 0; i < std::size(SAVED); ++i) rs.SetRenderState(SAVED[i], saved[i]);
}

// Lays the key's text out with the node's spacings and frame size, then draws it plainly or
// clipped. An empty text returns before the font, colour and alpha are touched.
void DrawTextTrack(const DrawCtx& ctx, CSequenceBaseTrack* track, const TrackEvalNode* node, const Playhead& ph,
                   CSequence* sequence) {
    const ActiveKey k = FindActiveKey(track, ph.head, sequence->length);
    if (k.object == nullptr) return;
    const auto* key = static_cast<const CTextTrackKey*>(k.object);
    if (key->text.empty()) return;
    // The drawing settings are global and are put back at the end by hand, so a return added in
    // between would have to restore them too.
    const int32_t savedFont = Draw_GetFont();
    const uint32_t savedColour = Draw_GetColour();
    const float savedAlpha = Draw_GetAlpha();
    Draw_SetFont(key->fontIndex);
    const DrawColour c = ColourOf(node, ctx.element, false);
    Draw_SetColour(c.colour);
    Draw_SetAlpha(c.alpha);
    TextRunLayout layout;
    // Without an evaluated frame size both dimensions are -1, and the layout gets no real box.
    const bool framed = (node->evaluatedSet & SEQ_PARAM_FRAME_SIZE) != 0;
    layout.width = framed ? TruncInto(node->frameSizeX, INT32_MIN, INT32_MAX) : -1;
    layout.height = framed ? TruncInto(node->frameSizeY, INT32_MIN, INT32_MAX) : -1;
    layout.alignment = key->alignment;
    layout.wrap = key->wrap;
    // Spacings the node did not evaluate keep the defaults of TextRunLayout.
    if ((node->evaluatedSet & SEQ_PARAM_CHARACTER_SPACING) != 0) layout.characterSpacing = node->characterSpacing;
    if ((node->evaluatedSet & SEQ_PARAM_LINE_SPACING) != 0) layout.lineSpacing = node->lineSpacing;
    if ((node->evaluatedSet & SEQ_PARAM_PARAGRAPH_SPACING) != 0) layout.paragraphSpacing = node->paragraphSpacing;
    CFontQN& font = Draw_SelectFont();
    TextRunList runs;
    float width = 0, height = 0;
    TextLineList_LayoutRuns(key->text.c_str(), font, layout, &runs, &width, &height);
    const float w = float(layout.width), h = float(layout.height);
    // Unwrapped text is not clipped. Wrapped text may exceed its box by 2 units before the stencil
    // is used: in a box 100 wide, 102 draws plainly and 103 is clipped.
    if (!key->wrap || (width <= w + 2 && height <= h + 2))
        Draw_TextRuns(0, 0, font, runs, layout.characterSpacing);
    else
        DrawClippedText(font, runs, layout.characterSpacing, w, h);
    Draw_SetFont(savedFont);
    Draw_SetColourWord(savedColour);
    Draw_SetAlpha(savedAlpha);
}

// ---- clip mask ----

void DrawClipMask(const DrawCtx& ctx, CSequenceBaseTrack* track, TrackEvalNode* node, const Playhead& ph,
                  CSequence* sequence) {
    // The first mask and the first subject among the children, each with its node.
    CSequenceBaseTrack *mask = nullptr, *subject = nullptr;
    TrackEvalNode *maskNode = nullptr, *subjectNode = nullptr;
    // Tracks and nodes advance together. Parameter and disabled tracks have no node, so the loop
    // passes over them without moving n; other skipped tracks must still move it.
    TrackEvalNode* n = node->children;
    for (CSequenceBaseTrack* t = track->firstChild; t != nullptr && n != nullptr && (mask == nullptr || subject == nullptr);
         t = t->next) {
        if ((t->type >= SEQ_TRACK_REAL && t->type <= SEQ_TRACK_STRING) || !t->IsEnabled()) continue;
        if (t->type == SEQ_TRACK_CLIPMASK_MASK && mask == nullptr) mask = t, maskNode = n;
        if (t->type == SEQ_TRACK_CLIPMASK_SUBJECT && subject == nullptr) subject = t, subjectNode = n;
        n = n->next;
    }
    RenderStateManager& rs = RenderState();
    // Only at depth 0 is the render state pushed, and the same flag decides on the pop at the end,
    // so the two stay paired.
    const bool outermost = g_clipDepth == 0;
    if (outermost) rs.PushState();
    // The mask raises the stencil where it covers and the enclosing masks did (equal to the clip
    // depth); drawn again after the subject, it lowers what it raised (equal to the depth + 1).
    auto maskPass = [&](uint32_t op) {
        // The alpha test drops fully transparent pixels, so the stencil takes the visible shape of
        // the mask and not its whole quads.
        rs.SetRenderState(RS_ALPHATESTENABLE, 1);
        rs.SetRenderState(RS_ALPHAREF, 0);
        rs.SetRenderState(RS_ALPHAFUNC, CMP_GREATER);
        rs.SetRenderState(RS_COLORWRITEENABLE, 0);
        rs.SetRenderState(RS_ZWRITEENABLE, 0);
        // Only the raising pass sets the comparison and reference. The lowering pass runs with the
        // ones set for the subject, equal to the depth + 1, and so touches just the pixels that
        // were raised.
        if (op == OP_INCREMENT) {
            rs.SetRenderState(RS_STENCILENABLE, 1);
            rs.SetRenderState(RS_STENCILFUNC, CMP_EQUAL);
            rs.SetRenderState(RS_STENCILREF, uint32_t(g_clipDepth));
        }
        rs.SetRenderState(RS_STENCILPASS, op);
        // Raised while the mask's own tracks draw, so a clip mask among them does not take itself
        // for the outermost one.
        ++g_clipDepth;
        if (mask != nullptr) {
            SequenceEvalPathScope onMask(mask);
            DrawTrackList(ctx, maskNode->children, mask->firstChild, ph, sequence);
        }
        --g_clipDepth;
    };
    maskPass(OP_INCREMENT);
    if (outermost) {
        // The mask pass switched off colour and depth writes and changed the alpha test; the
        // subject gets the values from before the push.
        for (int word : {RS_COLORWRITEENABLE, RS_ZWRITEENABLE, RS_ALPHATESTENABLE, RS_ALPHAREF, RS_ALPHAFUNC})
            rs.SetRenderState(word, rs.PeekPrevState(word));
    }
    // At depth 0 the mask turned stencil 0 into 1, so the subject draws where it equals 1. Keeping
    // the value leaves the mark intact for the lowering pass.
    rs.SetRenderState(RS_STENCILREF, uint32_t(g_clipDepth + 1));
    rs.SetRenderState(RS_STENCILPASS, OP_KEEP);
    if (subject != nullptr) {
        SequenceEvalPathScope onSubject(subject);
        DrawTrackList(ctx, subjectNode->children, subject->firstChild, ph, sequence);
    }
    maskPass(OP_DECREMENT);
    if (outermost) rs.PopState();
}

// ---- the walk ----

bool IsParameterKind(int32_t type) { return type >= SEQ_TRACK_REAL && type <= SEQ_TRACK_STRING; }

// Draws siblings in list order, each followed by its children, so later tracks paint over earlier
// ones. The node list must start at the node of the first evaluated track.
void DrawTrackList(const DrawCtx& ctx, TrackEvalNode* nodes, CSequenceBaseTrack* first, const Playhead& ph,
                   CSequence* sequence) {
    TrackEvalNode* node = nodes;
    for (CSequenceBaseTrack* track = first; track != nullptr; track = track->next) {
        if (IsParameterKind(track->type) || !track->IsEnabled()) continue;
        TrackEvalNode* state = node;
        // Advanced before the visibility test: an invisible track still has a node, and skipping
        // it would shift all the siblings after it.
        if (node != nullptr) node = node->next;
        // A node made for another track (the tracks changed since the last update) is not used.
        if (!track->IsVisible() || state == nullptr || state->track != track) continue;
        SequenceEvalPathScope onTrack(track);
        // These two are drawn by DrawClipMask, which walks their children itself; drawing them
        // here as well would show the mask and an unclipped subject.
        if (track->type == SEQ_TRACK_CLIPMASK_MASK || track->type == SEQ_TRACK_CLIPMASK_SUBJECT) continue;
        // Lasts until the end of the loop body, so the children drawn below inherit this track's
        // matrix.
        WorldScope world(state->matrix);
        switch (track->type) {
            case SEQ_TRACK_GRAPHIC: DrawGraphic(ctx, track, state, ph, sequence); break;
            case SEQ_TRACK_SEQUENCE: DrawSequenceTrack(ctx, track, state, ph, sequence); break;
            case SEQ_TRACK_CLIPMASK: DrawClipMask(ctx, track, state, ph, sequence); break;
            case SEQ_TRACK_INSTANCE: DrawInstanceTrack(ctx, track, ph, sequence); break;
            case SEQ_TRACK_TEXT: DrawTextTrack(ctx, track, state, ph, sequence); break;
            default: break;
        }
        DrawTrackList(ctx, state->children, track->firstChild, ph, sequence);
    }
}

void DrawTracks(const DrawCtx& ctx, TrackEvalNode* nodes, const Playhead& ph, CSequence* sequence, bool nested) {
    WorldScope world;
    // Moves the sequence's origin to the element's position: an origin of (16, 16) shifts all
    // tracks by -16. Nested sequences are not shifted here.
    if (!nested && (sequence->xorigin != 0 || sequence->yorigin != 0))
        world.Apply(Translation(-sequence->xorigin, -sequence->yorigin));
    DrawTrackList(ctx, nodes, sequence->firstTrack, ph, sequence);
}

}  // namespace

int32_t SequenceDraw_WrapFrame(float position, int32_t frameCount) {
    // Worked in doubles: a position of any size (an outer sequence of speed 0 gives infinity)
    // wraps without an out-of-range conversion.
    if (frameCount < 2 || !std::isfinite(position)) return 0;
    // With 4 frames, 5.9 becomes 5 and shows frame 1; -1 shows frame 3 and -4 shows frame 0.
    const double n = std::trunc(double(position));
    if (n < 0) {
        const double m = std::fmod(-n, double(frameCount));
        // An exact multiple has to be caught, since frameCount - 0 would lie one past the last
        // frame.
        return m == 0 ? 0 : frameCount - int32_t(m);
    }
    return int32_t(std::fmod(n, double(frameCount)));
}

// Entry point of the walk. The layer must not be null: graphic tracks read its offset without a
// test.
void SequenceElement_Draw(const CullRect& cull, const RoomLayer* layer, const RoomLayerElement* element) {
    CSequenceInstance* instance = SequenceManager_GetInstance(element->sequenceInstanceId);
    if (instance == nullptr || instance->activeTracks == nullptr) return;
    CSequence* sequence = SequenceManager_GetSequence(instance->sequenceId);
    if (sequence == nullptr) return;
    WorldScope world;
    // An element at its default placement keeps the world matrix as it is and saves the
    // multiplications.
    if (element->x != 0 || element->y != 0 || element->angle != 0 || element->xscale != 1 || element->yscale != 1) {
        Matrix placement = Matrix_Identity(), step;
        placement[0] = element->xscale;
        // Built as scale, then rotation, then translation, so the element scales and turns about
        // its own origin. With xscale 2, angle 0 and x 100, a local x of 10 lands at 120.
        placement[5] = element->yscale;
        Matrix_BuildRotationZ(&step, element->angle);
        Matrix_Multiply(&placement, placement, step);
        Matrix_Multiply(&placement, placement, Translation(element->x, element->y));
        world.Apply(placement);
    }
    const DrawCtx ctx{cull, layer, element, instance};
    SequenceEvalPathScope onSequence(sequence);
    DrawTracks(ctx, instance->activeTracks, {instance->headPosition, instance->previousHeadPosition, instance->headDirection},
               sequence, false);
}
