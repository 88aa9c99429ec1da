#include "runner/sequences/Sequence_Eval.h"

#include <cmath>

#include "runner/sequences/Sequence_Instance.h"

namespace {

std::vector<const void*>& EvalPath() {
    static std::vector<const void*> path;
    return path;
}

void MarkNodeRef(ZKObjectBase* object) {
    if (object != nullptr) object->AddToMarkList(false);
}

Matrix TranslateMatrix(float x, float y) {
    Matrix m = Matrix_Identity();
    m[12] = x;
    m[13] = y;
    return m;
}

}  // namespace

// ---- nodes ----

TrackEvalNode::TrackEvalNode() : CSequenceBaseClass(OBJECT_KIND_EVAL_NODE) {}

bool TrackEvalNode::Mark(uint32_t* bitmap, int32_t bitCount) {
    if (!ZKObjectBase::Mark(bitmap, bitCount)) return false;
    MarkNodeRef(track);
    MarkNodeRef(sequence);
    MarkNodeRef(children);
    MarkNodeRef(next);
    return true;
}

void TrackEvalNode::BuildMatrix() {
    Matrix step = TranslateMatrix(-xorigin, -yorigin);
    Matrix_Multiply(&matrix, matrix, step);
    step = Matrix_Identity();
    step[0] = scalex;
    step[5] = scaley;
    Matrix_Multiply(&matrix, matrix, step);
    Matrix_BuildRotationZ(&step, rotation);
    Matrix_Multiply(&matrix, matrix, step);
    step = TranslateMatrix(posx, posy);
    Matrix_Multiply(&matrix, matrix, step);
}

// ---- key paths ----

size_t KeyPathHash::operator()(const KeyPath& path) const noexcept {
    size_t h = 0x9E3779B97F4A7C15ull;
    int rotate = 0;
    for (const void* p : path) {
        const size_t v = reinterpret_cast<uintptr_t>(p);
        rotate = (rotate + 7) & 63;
        h ^= (v << rotate) | (rotate != 0 ? v >> (64 - rotate) : 0);
        h *= 0x100000001B3ull;
    }
    return h;
}

void SequenceEvalPath_Push(const void* object) { EvalPath().push_back(object); }
void SequenceEvalPath_Pop() {
    if (!EvalPath().empty()) EvalPath().pop_back();
}
KeyPath SequenceEvalPath_Copy() { return EvalPath(); }
size_t SequenceEvalPath_Depth() { return EvalPath().size(); }
void SequenceEvalPath_Clear() { EvalPath().clear(); }

int32_t SequenceInstance_DrivenInstanceId(const CSequenceInstance* instance, const KeyPath& path) {
    if (instance == nullptr) return -1;
    const auto found = instance->instanceSlots.find(path);
    return found == instance->instanceSlots.end() ? -1 : found->second.instanceId;
}

int32_t SequenceInstance_DrivenInstanceAtPath(const CSequenceInstance* instance) {
    return SequenceInstance_DrivenInstanceId(instance, EvalPath());
}

// ---- evaluation ----

Matrix Sequence_BuildRootMatrix(const CSequence* sequence, const SequenceElementPlacement& e) {
    const float ox = sequence != nullptr ? sequence->xorigin : 0, oy = sequence != nullptr ? sequence->yorigin : 0;
    if (ox == 0 && oy == 0 && e.x == 0 && e.y == 0 && e.angle == 0 && e.xscale == 1 && e.yscale == 1 &&
        e.layerX == 0 && e.layerY == 0)
        return Matrix_Identity();
    Matrix m = TranslateMatrix(-ox, -oy);
    Matrix step = Matrix_Identity();
    step[0] = e.xscale;
    step[5] = e.yscale;
    Matrix_Multiply(&m, m, step);
    Matrix_BuildRotationZ(&step, e.angle);
    Matrix_Multiply(&m, m, step);
    step = TranslateMatrix(e.layerX + e.x, e.layerY + e.y);
    Matrix_Multiply(&m, m, step);
    return m;
}

void Sequence_EvalTracks(CSequence*, const SequenceEvalContext&, TrackEvalNode**, TrackEvalNode*, Matrix*,
                         CSequenceBaseTrack*, CSequenceBaseTrack*, float, float, float, bool) {}

void SequenceTrack_EvaluateParameters(CSequenceBaseTrack*, float, float, TrackEvalNode*, uint32_t) {}

bool SequenceTrack_EvaluateRow(CSequenceBaseTrack*, int32_t, float, float, float*) { return false; }

bool SequenceTrack_IntegrateRow(CSequenceBaseTrack*, int32_t, float, float, float*) { return false; }
