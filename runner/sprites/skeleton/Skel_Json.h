// The skeleton JSON reader: the editor's export of bones, slots, skins, events and animations.
//
// What it reads: "bones" (name, parent, length, x, y, rotation, scaleX, scaleY, shearX, shearY,
// transform), "slots" (name, bone, color, dark, attachment, blend), "skins" (a list of
// {name, attachments} or an object of skins by name; attachments by slot, then by name, of the
// types region, mesh, boundingbox, point and clipping; other types are passed over), "events",
// and "animations" with their bone timelines (rotate, translate, scale, shear), slot timelines
// (attachment, color), "events" and "drawOrder", keys eased by "curve" ("stepped", four numbers,
// or a number with c2..c4).
//
// The text comes from outside: anything that would leave the data inconsistent is refused with a
// line saying what and where, and no data is given. That covers malformed JSON, a bone whose
// parent is missing, comes after it or closes a cycle, names of bones, slots or events that are
// not there, an attachment whose region is not in the atlas, a mesh whose triangles point past
// its vertices, vertex weights over missing bones and key times that run backwards.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "runner/sprites/skeleton/Skel_Data.h"

namespace skel {

struct SkeletonJson {
    // Regions of region and mesh attachments are looked up here; with no atlas they are not.
    std::shared_ptr<const Atlas> atlas;
    // Why the last read failed; empty after a success.
    std::string error;

    explicit SkeletonJson(std::shared_ptr<const Atlas> over) : atlas(std::move(over)) {}
    // Reads one JSON value from the start of the text (bytes after it are not looked at).
    std::shared_ptr<SkeletonData> Read(std::string_view text);
};

}  // namespace skel
