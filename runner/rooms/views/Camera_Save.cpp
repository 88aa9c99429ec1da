// Cameras in a game save: the slot count, then per slot 1 and the camera or 0. A camera is its id,
// the six matrices (projection, view, view-projection and their inverses, row by row), the
// rectangle, speeds, borders and angle, the target, the three scripts as numbers (a method as -1)
// and the axis-aligned and dirty flags; every integer 32-bit signed.
//
// Loading reads the whole table before it touches the cameras, so a save that is cut short or
// names an id outside its own slot count leaves the cameras as they were.
#include <memory>
#include <vector>

#include "runner/rooms/views/Camera_Manager.h"
#include "runner/rooms/Room_Save.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/Save_Writer.h"

namespace {

constexpr int32_t MATRIX_COUNT = 6;

Matrix* Matrices(CCamera* c, int32_t i) {
    Matrix* all[MATRIX_COUNT] = {&c->projection, &c->view, &c->viewProjection, &c->inverseProjection,
                                 &c->inverseView, &c->inverseViewProjection};
    return all[i];
}

int32_t ScriptNumber(const RValue& v) { return RValue_Kind(&v) == VALUE_OBJECT ? -1 : RValue_ToInt32(&v); }

void WriteCamera(SaveWriter* w, CCamera* c) {
    w->WriteS32(c->id);
    for (int32_t m = 0; m < MATRIX_COUNT; ++m)
        for (int32_t k = 0; k < 16; ++k) w->WriteF32((*Matrices(c, m))[k]);
    for (float f : {c->x, c->y, c->width, c->height, c->speedX, c->speedY, c->borderX, c->borderY, c->angle})
        w->WriteF32(f);
    w->WriteS32(c->target);
    w->WriteS32(ScriptNumber(c->beginScript));
    w->WriteS32(ScriptNumber(c->endScript));
    w->WriteS32(ScriptNumber(c->updateScript));
    w->WriteS32(c->axisAligned ? 1 : 0);
    w->WriteS32(c->dirty ? 1 : 0);
}

std::unique_ptr<CCamera> ReadCamera(RoomSaveReader* r) {
    auto c = std::make_unique<CCamera>();
    c->id = r->S32();
    for (int32_t m = 0; m < MATRIX_COUNT; ++m)
        for (int32_t k = 0; k < 16; ++k) (*Matrices(c.get(), m))[k] = r->F32();
    for (float* f : {&c->x, &c->y, &c->width, &c->height, &c->speedX, &c->speedY, &c->borderX, &c->borderY, &c->angle})
        *f = r->F32();
    c->target = r->S32();
    for (RValue* script : {&c->beginScript, &c->endScript, &c->updateScript}) *script = RValue_MakeReal(r->S32());
    c->axisAligned = r->S32() != 0;
    c->dirty = r->S32() != 0;
    return c;
}

}  // namespace

void CameraManager_Serialise(SaveWriter* writer) {
    const int32_t slots = CameraManager_Capacity();
    writer->WriteS32(slots);
    for (int32_t slot = 0; slot < slots; ++slot) {
        CCamera* c = CameraManager_CameraInSlot(slot);
        writer->WriteS32(c != nullptr ? 1 : 0);
        if (c != nullptr) WriteCamera(writer, c);
    }
}

bool CameraManager_Deserialise(RoomSaveReader* reader, bool apply) {
    const int32_t slots = reader->S32();
    if (reader->Failed() || slots < 0 || !reader->Holds(uint64_t(slots), 4)) return false;
    std::vector<std::unique_ptr<CCamera>> read;
    for (int32_t slot = 0; slot < slots; ++slot) {
        if (reader->S32() == 0) continue;
        std::unique_ptr<CCamera> c = ReadCamera(reader);
        if (reader->Failed() || c->id < 0 || c->id >= slots) return false;
        read.push_back(std::move(c));
    }
    if (reader->Failed()) return false;
    if (!apply) return true;
    for (int32_t slot = 0; slot < CameraManager_Capacity(); ++slot)
        if (CCamera* c = CameraManager_CameraInSlot(slot)) CameraManager_DestroyCamera(c->id);
    for (std::unique_ptr<CCamera>& c : read) {
        const int32_t id = c->id;
        CameraManager_AddCamera(c.release(), id);
    }
    return true;
}
