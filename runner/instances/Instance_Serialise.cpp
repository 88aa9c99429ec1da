// The instance save form, and its reader (Instance_Save.h).
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Save.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/Save_Writer.h"
#include "runner/runtime/values/Value_Read.h"

namespace {

// The game save's layout of an instance's built-in fields.
constexpr SavedFieldEntry HEAD[] = {
    {SavedField::Id},         {SavedField::Flags},      {SavedField::ObjectIndex},
    {SavedField::SpriteIndex}, {SavedField::ImageIndex}, {SavedField::ImageSpeed},
    {SavedField::ImageXScale}, {SavedField::ImageYScale}, {SavedField::ImageAngle},
    {SavedField::ImageAlpha}, {SavedField::ImageBlend}, {SavedField::MaskIndex},
    {SavedField::Depth},      {SavedField::X},          {SavedField::Y},
    {SavedField::XStart},     {SavedField::YStart},     {SavedField::XPrevious},
    {SavedField::YPrevious},  {SavedField::Direction},  {SavedField::Speed},
    {SavedField::Friction},   {SavedField::GravityDirection}, {SavedField::Gravity},
    {SavedField::HSpeed},     {SavedField::VSpeed},     {SavedField::BBoxLeft},
    {SavedField::BBoxRight},  {SavedField::BBoxTop},    {SavedField::BBoxBottom},
    {SavedField::Persistent},
};
// The layer is the whole tail and follows the path record, so its place in the bytes depends on
// whether the instance has one: 52 bytes later when it does.
constexpr SavedFieldEntry TAIL[] = {{SavedField::Layer}};
// The whole flag word is saved; where the loaded instance stands (on a layer, in the collision
// tree) is its own.
constexpr InstanceFieldsLayout LAYOUT = InstanceFields_Layout(HEAD, TAIL, 0);
// These two bits mirror lists the instance is on now. Taking them from the save would make the
// flag word claim a layer or tree place the instance may not have.
constexpr uint32_t WHERE_IT_STANDS = INSTANCE_ON_LAYER | INSTANCE_IN_COLLISION_TREE;

// The smallest member pair: the id and a value's kind word.
constexpr uint64_t MEMBER_PAIR_MIN_BYTES = 8;

}  // namespace

void CInstance::Serialise(SaveWriter* writer) {
    // The box edges are saved as plain fields, so a stale box is worked out before the capture;
    // otherwise the save would hold edges from before the last change.
    if ((m_instanceFlags & INSTANCE_BBOX_STALE) != 0) ComputeBoundingBox(false);
    const InstanceFields fields = InstanceFields_Capture(*this, LAYOUT);
    // Sized at compile time for the larger form: 124 bytes of head, 48 of alarms, 4 for the path
    // mark, 52 of path record and 4 of tail make 232.
    uint8_t bytes[InstanceFields_Bytes(LAYOUT, true)];
    InstanceFields_Pack(LAYOUT, fields, bytes);
    // Without a path record only 180 bytes are packed, and only those may be written; the rest of
    // the buffer is uninitialised.
    writer->WriteBytes(bytes, uint32_t(InstanceFields_Bytes(LAYOUT, fields.hasPath != 0)));
    if (m_members == nullptr) {
        // The reader expects a count after the built-in fields in every case, so an instance with
        // no variable map still writes 0.
        writer->WriteS32(0);
        return;
    }
    writer->WriteS32(m_members->Count());
    for (auto& entry : *m_members) {
        writer->WriteS32(entry.k);
        SaveWriter_WriteValue(writer, entry.v);
    }
}

// ---- reading ----

InstanceSaveRecord::~InstanceSaveRecord() {
    // The record owns its values until they are applied, so a read that fails halfway releases
    // here what it had already gathered.
    for (auto& member : members) RValue_Free(&member.second);
}

InstanceSaveRecord::InstanceSaveRecord(InstanceSaveRecord&& other) noexcept
    : fields(other.fields), members(std::move(other.members)) {
    // Both records free their members when they go, so the source must end up empty or the same
    // values would be freed twice.
    other.members.clear();
}

bool InstanceSave_Read(SaveReader* r, InstanceSaveRecord* out) {
    uint8_t piece[InstanceFields_Bytes(LAYOUT, true)];
    // Every piece lands in the same buffer and overwrites the one before. That works because the
    // unpacking copies each piece into the fields before it takes the next.
    const auto take = [&](size_t count) { return r->ReadBytes(piece, uint32_t(count)) ? piece : nullptr; };
    if (!InstanceFields_Unpack(LAYOUT, &out->fields, take)) return false;
    int32_t count = 0;
    if (!r->ReadS32(&count)) return false;
    // Checked before the reserve, so a damaged count cannot ask for a huge allocation: with 80
    // bytes left, at most 10 members are accepted.
    if (count < 0 || uint64_t(count) > r->Remaining() / MEMBER_PAIR_MIN_BYTES) {
        r->Fail("instance member count does not fit the saved data");
        return false;
    }
    out->members.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        int32_t variable = 0;
        if (!r->ReadS32(&variable)) return false;
        RValue value;
        if (!RValue_ReadFromBuffer(&value, r)) return false;
        out->members.emplace_back(variable, value);
    }
    return true;
}

void InstanceSave_Apply(CInstance* instance, InstanceSaveRecord* record, bool relink) {
    // The object first: binding it sets defaults (sprite, mask, depth, flags) that the saved state
    // then replaces.
    const InstanceApplyRules rules{
        .binding = InstanceBinding::ObjectThenFlags, .linkToObject = relink, .keptFlags = WHERE_IT_STANDS};
    InstanceFields_Apply(instance, record->fields, LAYOUT, rules);
    // The saved members are the whole set: whatever the instance held before goes.
    ZKObjectBase* prototype = instance->m_prototype;
    // Both are read after the fields are applied, so they include what the binding did, and are
    // put back once the variables have been released.
    const int32_t denseCount = instance->m_denseCount;
    instance->ReleaseVariables(true, nullptr);
    instance->m_prototype = prototype;
    instance->m_denseCount = denseCount;
    if (!record->members.empty()) instance->InitVariableMap();
    for (auto& [variable, value] : record->members) {
        RValue* slot = instance->GetMapVarSlot(variable);
        // The slot is overwritten as raw bits, so its old value is released first. If an id comes
        // twice in the save, the later value wins and the earlier is freed here.
        RValue_Free(slot);
        *slot = value;  // the record's reference moves in
        // The slot now owns the reference; leaving it in the record too would let the record's
        // destructor free it again.
        value = RValue_MakeUndefined();
        // Storing straight into the slot tells the collector nothing, so a newly held object or
        // array is reported by hand.
        if (RValue_Kind(slot) == VALUE_OBJECT && slot->pObj != nullptr) GC_WriteBarrier(instance, slot->pObj);
        if (RValue_Kind(slot) == VALUE_ARRAY && slot->pArray != nullptr) GC_WriteBarrier(instance, slot->pArray);
    }
    record->members.clear();
}

// The whole record is read before the instance is touched, so a failed read returns false and
// leaves the instance as it was.
bool CInstance::Deserialise(SaveReader* reader, bool relink) {
    InstanceSaveRecord record;
    if (!InstanceSave_Read(reader, &record)) return false;
    InstanceSave_Apply(this, &record, relink);
    return true;
}
