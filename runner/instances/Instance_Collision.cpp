// The instance record's side of the collision tree.
//
// The tree itself (built from instance boxes, queried by the collision pass) belongs to the
// collision code of this subsystem. Until it exists there is no tree to queue for: marking an
// instance dirty changes nothing, removal only clears the in-tree flag, and the bounding box is
// taken as it stands.
#include "runner/instances/Instance_Class.h"

void CInstance::MarkCollisionDirty() {}

void CInstance::RemoveFromCollisionTree() { m_instanceFlags &= ~INSTANCE_IN_COLLISION_TREE; }

void CInstance::ComputeBoundingBox(bool) { m_instanceFlags &= ~INSTANCE_BBOX_STALE; }
