// Parameter sub-tracks: a real or colour track turns its keys (plain values or curves) into rows of
// (frame, value) samples, one row per channel (a colour track: alpha, red, green, blue), read by
// binary search; a track's parameter sub-tracks are evaluated into its evaluation node.
#include <algorithm>
#include <cmath>

#include "runner/runtime/errors/Console.h"
#include "runner/sequences/AnimCurve.h"
#include "runner/sequences/Sequence_Eval.h"

namespace {

using SampleRow = CSequenceBaseTrack::SampleRow;

// Link chains are checked for cycles at load; the bound keeps a script-made cycle from hanging.
constexpr int kMaxLinkChain = 64;

// Follows link tags to the last track of the chain. A track without a link, or linked to itself,
// is its own result; after 64 hops the track reached so far is returned.
CSequenceBaseTrack* LastLinkedTrack(CSequenceBaseTrack* track) {
    for (int i = 0; i < kMaxLinkChain; ++i) {
        CSequenceBaseTrack* linked = track->GetLinkedTrack();
        if (linked == nullptr || linked == track) break;
        track = linked;
    }
    return track;
}

bool KeyHasCurve(const CCurveTrackKey* key) { return key->curveIndex != -1 || key->ownCurve != nullptr; }

// The key that feeds row r: the key of channel r, else the first stored key (a real track takes
// it only when it carries a curve; one colour key serves all four rows).
CCurveTrackKey* RowKey(const CKeyframe* keyframe, int32_t r, bool colour) {
    if (keyframe->channels == nullptr) return nullptr;
    CTrackKeyBase* key = keyframe->channels->FindValue(r, nullptr);
    if (key == nullptr) {
        key = keyframe->FirstChannelKey();
        if (key == nullptr) return nullptr;
        // A curve can hold several channels, so the first key may feed the other rows too. A plain
        // value feeds just its own channel: with one value on channel 0, row 1 gets no sample from
        // this keyframe.
        if (!colour && !KeyHasCurve(static_cast<CCurveTrackKey*>(key))) return nullptr;
    }
    if (key->keyType != SEQ_TRACK_REAL && key->keyType != SEQ_TRACK_COLOUR) return nullptr;
    return static_cast<CCurveTrackKey*>(key);
}

float ColourRowValue(uint32_t colour, int32_t r) {
    // Rows: 0 alpha, 1 red, 2 green, 3 blue.
    static const int kShift[4] = {24, 0, 8, 16};
    // For 0xFF000080, row 0 shifts by 24 and gives 255 / 255 = 1, row 1 shifts by 0 and gives 128
    // / 255, about 0.502, and rows 2 and 3 give 0.
    return float(double((colour >> kShift[r & 3]) & 0xFF) / 255.0);
}

void Append(SampleRow& row, float x, float y) { row.samples.push_back({x, y}); }

// Rewrites row r from the track's own store; link chains are resolved by the callers. Samples are
// appended in keyframe order, and the binary search in SequenceTrack_EvaluateRow relies on their x
// values never falling.
void BuildRow(CSequenceBaseTrack* track, int32_t r, float L) {
    if (size_t(r) >= track->rows.size()) track->rows.resize(size_t(r) + 1);
    SampleRow& row = track->rows[size_t(r)];
    row.built = true;
    row.samples.clear();
    const CKeyFrameStore* store = track->store;
    if (store == nullptr) return;
    const bool colour = track->type == SEQ_TRACK_COLOUR;
    // A stretched last keyframe reaches one frame past L: with L = 60 and a keyframe at 10, its
    // closing sample sits at 61.
    const float end = L + 1;
    const size_t n = store->keyframes.size();
    for (size_t i = 0; i < n; ++i) {
        const CKeyframe* k = store->keyframes[i];
        if (k == nullptr) continue;
        const CCurveTrackKey* key = RowKey(k, r, colour);
        if (key == nullptr) continue;
        const bool last = i + 1 == n;
        const float nextFrame = last ? 0 : store->keyframes[i + 1]->frame;
        if (!KeyHasCurve(key)) {
            const float v = colour ? ColourRowValue(static_cast<const CColorTrackKey*>(key)->colour, r)
                                   : static_cast<const CRealTrackKey*>(key)->value;
            // One sample opens the span and a second one closes it, which keeps the value flat in
            // between even with linear interpolation. Without the second sample, an interpolating
            // track ramps from here straight to the next keyframe.
            Append(row, k->frame, v);
            if (!k->stretch) {
                // A colour span closes one frame early, which leaves its last frame for the blend
                // into the next key. Frame 10 with length 5 gives samples at 10 and 14 for a
                // colour track, at 10 and 15 for a real one.
                if (k->length > 1) Append(row, colour ? k->frame + k->length - 1 : k->frame + k->length, v);
            } else if (last) {
                if (end - k->frame > 1) Append(row, end, v);
            } else if (nextFrame > k->frame + 1) {
                Append(row, colour ? nextFrame - 1 : nextFrame, v);
            }
            continue;
        }
        // Curve spans are whole frames. A stretched keyframe replaces its length by the distance
        // to the next keyframe or to the end; if the next keyframe isn't later, the truncated
        // length stays.
        float span = std::trunc(k->length);
        if (k->stretch) {
            if (last) {
                if (end <= 0) continue;
                span = std::trunc(end - k->frame);
            } else if (nextFrame > k->frame) {
                span = std::trunc(nextFrame - k->frame);
            }
        }
        CAnimCurve* curve = key->ownCurveFlag != 0 ? key->ownCurve : AnimCurveManager_Get(key->curveIndex);
        if (curve == nullptr) {
            DebugConsole->Printf("Could not find anim curve.\n");
            continue;
        }
        if (curve->channels.empty()) continue;
        // A curve with fewer channels than rows repeats its last channel, so a one-channel curve
        // on a scale parameter drives both scalex and scaley.
        CAnimCurveChannel* channel =
            size_t(r) < curve->channels.size() ? curve->channels[size_t(r)] : curve->channels.back();
        if (channel == nullptr) continue;
        if (channel->NeedsRebuild()) channel->RebuildSamples();
        // Colour curves run from 0 to 255 while colour rows hold 0 to 1.
        const float scale = colour ? 1.0f / 255.0f : 1.0f;
        // Curve x is a fraction of the span: with the keyframe at 10 and a span of 20, x = 0.5
        // lands on frame 20.
        for (const CurveSample& s : channel->samples) Append(row, span * s.x + k->frame, scale * s.y);
    }
}

// Has a side effect: it records the change counter, so later calls return early until something
// changes again. A caller that gets true must therefore rebuild all built rows, not just row r.
bool RowsStale(CSequenceBaseTrack* track, int32_t r) {
    if (size_t(r) >= track->rows.size()) return true;
    // A row without samples also counts as stale, so it is built again on each read.
    const SampleRow& row = track->rows[size_t(r)];
    // A row never built is built now rather than read as empty.
    if (!row.built || row.samples.empty()) return true;
    if (track->rowsChecked >= Sequence_ChangeCounter()) return false;
    track->rowsChecked = Sequence_ChangeCounter();
    return track->store != nullptr && track->store->HasChangedSince(track->rowsStamp);
}

// Rows share one stamp and one counter, so the built ones are refreshed together; refreshing row r
// alone would leave the others old but looking current. Rows that don't exist yet are made in
// order: a first read of row 3 builds rows 0 to 3.
void RebuildRows(CSequenceBaseTrack* track, int32_t r, float L) {
    const size_t count = track->rows.size();
    const size_t upTo = std::max(size_t(r) + 1, count);
    for (size_t i = 0; i < upTo; ++i)
        if (i >= track->rows.size() || track->rows[i].built || i == size_t(r)) BuildRow(track, int32_t(i), L);
    if (track->store != nullptr) track->rowsStamp = std::max(track->rowsStamp, track->store->m_changeStamp);
}

// The value of a real track's row, or a colour track's packed colour (as a float of the word).
bool EvaluateTrack(CSequenceBaseTrack* track, int32_t row, float t, float L, float* out, uint32_t* colourOut) {
    // On failure neither output is written, so a caller's preset value survives.
    if (!track->IsEnabled() || track->store == nullptr || track->store->GetKeyframeCount() == 0) return false;
    if (track->type == SEQ_TRACK_REAL) {
        if (!SequenceTrack_EvaluateRow(track, row, t, L, out)) return false;
        // The real value is truncated to a whole number and taken as the colour word itself; going
        // through 64 bits keeps values above the signed 32-bit range.
        if (colourOut != nullptr) *colourOut = uint32_t(int64_t(*out));
        return true;
    }
    if (track->type != SEQ_TRACK_COLOUR) return false;
    float v[4] = {1, 1, 1, 1};
    // A colour needs all four rows; one row without samples fails the whole evaluation.
    for (int32_t i = 0; i < 4; ++i)
        if (!SequenceTrack_EvaluateRow(track, i, t, L, &v[i])) return false;
    uint32_t bytes[4];
    for (int i = 0; i < 4; ++i) {
        // Values below 0 give 0 rather than a wrapped byte.
        const float scaled = std::trunc(v[i] * 255.0f);
        // The range is tested before the cast, since converting an out-of-range float to an
        // integer is undefined. 0.5 scales to 127.5 and gives 127.
        bytes[i] = scaled >= 255 ? 255u : scaled > 0 ? uint32_t(scaled) : 0u;
    }
    const uint32_t word = bytes[1] | bytes[2] << 8 | bytes[3] << 16 | bytes[0] << 24;
    if (colourOut != nullptr) *colourOut = word;
    // A float has 24 bits of precision, so a large word is rounded here; colourOut carries the
    // exact colour.
    if (out != nullptr) *out = float(word);
    return true;
}

bool EvaluateLinked(CSequenceBaseTrack* track, int32_t row, float t, float L, float* out) {
    return EvaluateTrack(LastLinkedTrack(track), row, t, L, out, nullptr);
}

bool EvaluateLinkedColour(CSequenceBaseTrack* track, float t, float L, uint32_t* out) {
    // The real branch fails on a null out, so a throwaway target is passed.
    float ignored = 0;
    return EvaluateTrack(LastLinkedTrack(track), 0, t, L, &ignored, out);
}

// Writes red, green, blue, alpha, whereas the sample rows start with alpha.
void ColourToFloats(uint32_t colour, float out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = float(double((colour >> (8 * i)) & 0xFF) / 255.0);
}

}  // namespace

// Builds or refreshes the rows on demand, then reads row r at t. Before the first sample and after
// the last one, the nearest value holds. False means no samples, with *out untouched.
bool SequenceTrack_EvaluateRow(CSequenceBaseTrack* track, int32_t r, float t, float L, float* out) {
    if (out == nullptr || track == nullptr || r < 0) return false;
    if (RowsStale(track, r)) RebuildRows(track, r, L);
    const std::vector<CurveSample>& s = track->rows[size_t(r)].samples;
    const size_t n = s.size();
    if (n == 0) return false;
    if (t < s[0].x) {
        *out = s[0].y;
        return true;
    }
    if (t > s[n - 1].x) {
        *out = s[n - 1].y;
        return true;
    }
    // Finds the last sample at or before t: s[lo].x <= t holds throughout, and hi is n or a sample
    // after t. For x = 0, 10, 20, 30 and t = 15, mid goes 2, 1 and stops at 1. When two samples
    // share a frame the later one wins, which makes the value jump there.
    size_t lo = 0, hi = n, mid = n / 2;
    while (mid != lo) {
        if (t >= s[mid].x)
            lo = mid;
        else
            hi = mid;
        mid = (lo + hi) / 2;
    }
    if (track->interpolation != 0 && mid + 1 < n) {
        // Between (10, 0) and (20, 100), t = 15 gives g = 0.5 and the value 50; without
        // interpolation it would be 0.
        const float d = s[mid + 1].x - s[mid].x;
        const float g = d > 0 ? (t - s[mid].x) / d : 0;
        *out = (1 - g) * s[mid].y + g * s[mid + 1].y;
    } else {
        *out = s[mid].y;
    }
    return true;
}

// Area under row r from a to b. It never builds rows, so SequenceTrack_EvaluateRow must have read
// the row first; an unbuilt or empty row gives false.
bool SequenceTrack_IntegrateRow(CSequenceBaseTrack* track, int32_t r, float a, float b, float* out) {
    if (out == nullptr || track == nullptr || r < 0 || !track->IsEnabled() || track->store == nullptr ||
        track->store->GetKeyframeCount() == 0 || size_t(r) >= track->rows.size())
        return false;
    const std::vector<CurveSample>& s = track->rows[size_t(r)].samples;
    if (!track->rows[size_t(r)].built || s.empty()) return false;
    if (b - a <= 0) {
        *out = 0;
        return true;
    }
    const size_t n = s.size();
    if (n == 1) {
        *out = (b - a) * s[0].y;
        return true;
    }
    // The sum has three parts: the first value held before the first sample, the segments, and the
    // last value held after the last sample. For samples (4, 2) and (8, 6) from 0 to 10 with
    // interpolation 1, that is 8 + 16 + 12 = 36; without interpolation the middle is 8 and the sum
    // 28. A negative sum becomes 0.
    float sum = 0;
    const float before = (std::min(s[0].x, b) - a) * s[0].y;
    if (std::min(s[0].x, b) - a > 0) sum += before;
    for (size_t i = 1; i < n; ++i) {
        const float x0 = s[i - 1].x, x1 = s[i].x;
        if (!(x0 < b && x1 > a)) continue;
        const float from = std::max(a, x0), to = std::min(b, x1);
        const float w = to - from;
        if (track->interpolation == 1) {
            const float slope = (s[i].y - s[i - 1].y) / (x1 - x0);
            const float y0 = s[i - 1].y + slope * (from - x0);
            sum += w * y0 + (slope / 2) * w * w;
        } else {
            sum += w * s[i - 1].y;
        }
    }
    const float afterWidth = b - std::max(a, s[n - 1].x);
    if (afterWidth > 0) sum += afterWidth * s[n - 1].y;
    *out = sum < 0 ? 0 : sum;
    return true;
}

// Writes the parameters into the node and marks each one in evaluatedSet; fields of other
// parameters keep what they had, except the origin, which restarts at 0. A held parameter is
// evaluated once, then skipped while its bit stays in heldSet and the caller's carry lets it
// through.
void SequenceTrack_EvaluateParameters(CSequenceBaseTrack* track, float t, float L, TrackEvalNode* node,
                                      uint32_t carry) {
    uint32_t held = node->heldSet & carry & ~SEQ_PARAM_ORIGIN;
    node->xorigin = node->yorigin = 0;
    node->evaluatedSet = 0;
    node->overrideFlags = 0;
    node->heldSet = held;
    for (CSequenceBaseTrack* s = track->firstChild; s != nullptr; s = s->next) {
        if (s->type < SEQ_TRACK_REAL || s->type > SEQ_TRACK_STRING || !s->IsEnabled()) continue;
        const int32_t k = s->subType;
        // The parameter number becomes a bit of a 32-bit set, and a shift by more than 31 is
        // undefined.
        if (k < 0 || k > 31) continue;
        const uint32_t bit = 1u << k;
        // A track without hold clears the held bit and is evaluated every time, so the last such
        // track of a kind wins. A hold track yields to a value already held or already written in
        // this pass.
        if (!s->hold) {
            held &= ~bit;
        } else {
            if ((held & bit) != 0) continue;
            if ((node->evaluatedSet & bit) == 0) held |= bit;
        }
        if (s->hold && (node->evaluatedSet & bit) != 0) continue;
        const bool real = s->type == SEQ_TRACK_REAL;
        // The result is ignored: a failed read leaves the node's field as it was, yet the
        // parameter is still marked as evaluated.
        auto row = [&](int32_t n, float* value) { EvaluateLinked(s, n, t, L, value); };
        switch (k) {
            case 14: row(0, &node->posx); row(1, &node->posy); break;
            case 15: row(0, &node->scalex); row(1, &node->scaley); break;
            case 16: row(0, &node->xorigin); row(1, &node->yorigin); break;
            case 8: row(0, &node->rotation); break;
            case 5: case 6: case 7: case 17: case 18: case 20: case 21: case 22: case 23:
                if (!real) continue;
                switch (k) {
                    case 5: row(0, &node->gain); break;
                    case 6: row(0, &node->pitch); break;
                    case 7: row(0, &node->falloff); break;
                    case 17: {
                        // This read must come before the integration below, because it builds the
                        // row that SequenceTrack_IntegrateRow uses.
                        row(0, &node->imagespeed);
                        node->overrideFlags |= SEQ_OVERRIDE_IMAGE_SPEED;
                        if (track->type == SEQ_TRACK_GRAPHIC || track->type == SEQ_TRACK_INSTANCE) {
                            CKeyFrameStore* store = track->GetEffectiveKeyframeStore();
                            const int32_t i = store != nullptr ? store->FindKeyframeAt(t, L) : -1;
                            // Since the speed can vary, the frames advanced are its integral from
                            // the start of the current keyframe to t: a constant 0.5 from frame 10
                            // to 16 gives 3. The value stays -1 when no keyframe covers t or the
                            // integral fails.
                            node->accumulatedFrames = -1;
                            if (i >= 0) {
                                float frames = 0;
                                if (SequenceTrack_IntegrateRow(LastLinkedTrack(s), 0, store->keyframes[size_t(i)]->frame,
                                                               t, &frames))
                                    node->accumulatedFrames = frames;
                            }
                        }
                        break;
                    }
                    case 18: row(0, &node->imageindex); node->overrideFlags |= SEQ_OVERRIDE_IMAGE_INDEX; break;
                    case 20: row(0, &node->frameSizeX); row(1, &node->frameSizeY); break;
                    case 21: row(0, &node->characterSpacing); break;
                    case 22: row(0, &node->lineSpacing); break;
                    case 23: row(0, &node->paragraphSpacing); break;
                }
                break;
            case 9:
            case 10: {
                // These presets stay when evaluation fails and are neutral: adding 0 or
                // multiplying by 1 changes nothing.
                uint32_t colour = k == 9 ? 0u : 0xFFFFFFFFu;
                EvaluateLinkedColour(s, t, L, &colour);
                ColourToFloats(colour, k == 9 ? node->colourAdd : node->colourMultiply);
                break;
            }
            default:
                continue;  // kinds that write nothing
        }
        node->evaluatedSet |= bit;
    }
    // Bits newly held in this pass are filtered by carry too, so a parameter outside it is
    // evaluated afresh next time.
    node->heldSet = held & carry & ~SEQ_PARAM_ORIGIN;
}
