/*
 * Fixes the order, size and labels of the built-in fields in a saved instance record. The head and
 * tail tables are combined at compile time into one layout, and capturing, writing and reading all
 * go through it, as does the difference report, so they cannot disagree on where a field lies.
 * Saving captures an instance into InstanceFields and then packs that into the buffer; reading
 * unpacks into the same struct, and StateRecord_Rules says how it is put back onto an instance.
 */
#include "runner/rollback/state/Rollback_StateFormat.h"

#include <iterator>

#include "runner/rollback/state/Rollback_StateBytes.h"

namespace {

// The row order is the byte order in the block, so moving, adding or removing a row changes the
// format for both writer and reader.
constexpr SavedFieldEntry HEAD[] = {
    {SavedField::Flags, "m_Instflags"},
    {SavedField::ObjectIndex, "i_objectindex"},
    {SavedField::SpriteIndex, "i_spriteindex"},
    {SavedField::SequencePos, "i_sequencePos"},
    {SavedField::LastSequencePos, "i_lastSequencePos"},
    {SavedField::SequenceDir, "i_sequenceDir"},
    {SavedField::ImageIndex, "i_imageindex"},
    {SavedField::ImageSpeed, "i_imagespeed"},
    {SavedField::ImageXScale, "i_imagescalex"},
    {SavedField::ImageYScale, "i_imagescaley"},
    {SavedField::ImageAngle, "i_imageangle"},
    {SavedField::ImageAlpha, "i_imagealpha"},
    {SavedField::ImageBlend, "i_imageblend"},
    {SavedField::MaskIndex, "i_maskindex"},
    {SavedField::Depth, "i_depth"},
    {SavedField::SortDepth, "i_currentdepth"},
    {SavedField::X, "i_x"},
    {SavedField::Y, "i_y"},
    {SavedField::XStart, "i_xstart"},
    {SavedField::YStart, "i_ystart"},
    {SavedField::XPrevious, "i_xprevious"},
    {SavedField::YPrevious, "i_yprevious"},
    {SavedField::Direction, "i_direction"},
    {SavedField::Speed, "i_speed"},
    {SavedField::Friction, "i_friction"},
    {SavedField::GravityDirection, "i_gravitydir"},
    {SavedField::Gravity, "i_gravity"},
    {SavedField::HSpeed, "i_hspeed"},
    {SavedField::VSpeed, "i_vspeed"},
    // Right before top: the record's order, not the box's usual one.
    {SavedField::BBoxLeft, "i_bbox.left"},
    {SavedField::BBoxRight, "i_bbox.right"},
    {SavedField::BBoxTop, "i_bbox.top"},
    {SavedField::BBoxBottom, "i_bbox.bottom"},
    {SavedField::Persistent, "persistent"},
};

// These follow the path record, so they start 52 bytes later in a record that has one. Swapping
// two rows here leaves the total size as it was, and the size check below does not notice.
constexpr SavedFieldEntry TAIL[] = {
    {SavedField::Layer, "m_nLayerID"},
    {SavedField::MouseOver, "m_nMouseOver"},
    {SavedField::LastImageNumber, "i_lastImageNumber"},
};

constexpr const char* PATH_LABELS[] = {
    "pPath->i_pathindex",          "pPath->i_pathposition",  "pPath->i_pathpositionprevious",
    "pPath->i_pathspeed",          "pPath->i_pathscale",     "pPath->i_pathorientation",
    "pPath->i_pathend",            "pPath->i_pathxstart",    "pPath->i_pathystart",
    "pPath->i_timelineindex",      "pPath->i_timelineprevposition", "pPath->i_timelineposition",
    "pPath->i_timelinespeed",
};
// This checks the number of labels, not their order; a label in the wrong place would print under
// another field's name.
static_assert(std::size(PATH_LABELS) == std::size(INSTANCE_SAVED_PATH));

constexpr InstanceFieldsLayout LAYOUT = InstanceFields_Layout(HEAD, TAIL, STATE_UNSAVED_FLAGS);
// A record is read twice per restore, a thousand at a time: its head, most of it, is one copy.
static_assert(LAYOUT.headPacked, "the head lies in the record as in the block");
// The 4 added bytes are the s32 variable count that follows the fixed part. The fixed part itself
// is thus 198 bytes, or 250 with a path record.
static_assert(InstanceFields_Bytes(LAYOUT, false) + 4 == 202 && InstanceFields_Bytes(LAYOUT, true) + 4 == 254);

}  // namespace

const InstanceFieldsLayout& StateRecord_Layout() { return LAYOUT; }
std::span<const char* const> StateRecord_PathLabels() { return PATH_LABELS; }

// The flags kept and cleared are the same for every binding; only the link to the object depends
// on it.
InstanceApplyRules StateRecord_Rules(InstanceBinding binding) {
    return InstanceApplyRules{.binding = binding,
                              .linkToObject = binding != InstanceBinding::None,
                              .keptFlags = STATE_KEPT_FLAGS,
                              .clearedFlags = INSTANCE_DEACTIVATED};
}

InstanceFields StateFields_Capture(const CInstance& instance) {
    return InstanceFields_Capture(instance, LAYOUT);
}

// The space is reserved for the exact packed size, which depends on hasPath, so the variable count
// can follow directly.
void StateFields_Write(StateBuffer& out, const InstanceFields& fields) {
    InstanceFields_Pack(LAYOUT, fields, out.Extend(InstanceFields_Bytes(LAYOUT, fields.hasPath != 0)));
}

// Unpack asks for its bytes through the callback because the size is not known beforehand: whether
// a path record is present has to come from the record itself.
bool StateFields_Read(StateCursor& in, InstanceFields* fields) {
    return InstanceFields_Unpack(LAYOUT, fields, [&](size_t count) { return in.Bytes(count); });
}
