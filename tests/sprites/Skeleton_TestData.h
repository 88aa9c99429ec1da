// The test skeleton: a three-bone chain, a region, a mesh and a bounding box, a second skin,
// three animations and an event key, with its one-page atlas. The skeleton tests and the
// skeleton fuzz target's seeds read it.
#pragma once

namespace skeleton_test {

inline const char* const ATLAS = R"(
page.png
size: 64,64
format: RGBA8888
filter: Linear,Linear
repeat: none
body
  rotate: false
  xy: 0, 0
  size: 16, 16
  orig: 16, 16
  offset: 0, 0
  index: -1
body_red
  xy: 16, 0
  size: 16, 16
)";

// root at (10, 20); arm 5 along it, turned a quarter; hand 4 along the arm, twice as wide.
inline const char* const SKELETON = R"({
 "skeleton": {"spine": "3.8"},
 "bones": [{"name": "root", "x": 10, "y": 20},
           {"name": "arm", "parent": "root", "x": 5, "rotation": 90},
           {"name": "hand", "parent": "arm", "x": 4, "scaleX": 2}],
 "slots": [{"name": "body", "bone": "root", "attachment": "body"},
           {"name": "hit", "bone": "root", "attachment": "hitbox"},
           {"name": "cloth", "bone": "arm", "attachment": "cloth"}],
 "skins": [
  {"name": "default", "attachments": {
     "body": {"body": {"width": 16, "height": 16}},
     "hit": {"hitbox": {"type": "boundingbox", "vertexCount": 4, "vertices": [-8, -8, 8, -8, 8, 8, -8, 8]}},
     "cloth": {"cloth": {"type": "mesh", "path": "body", "uvs": [0, 0, 1, 0, 1, 1], "triangles": [0, 1, 2],
                         "vertices": [0, 0, 4, 0, 4, 4], "hull": 3}}}},
  {"name": "red", "attachments": {"body": {"body": {"path": "body_red", "width": 16, "height": 16}}}}],
 "events": {"step": {"int": 3, "string": "left"}},
 "animations": {
  "bend": {"bones": {"arm": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 90}]}},
           "events": [{"time": 0.5, "name": "step"}]},
  "pose_a": {"bones": {"arm": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 0}]}}},
  "pose_b": {"bones": {"arm": {"rotate": [{"time": 0, "angle": 60}, {"time": 1, "angle": 60}]},
                       "root": {"translate": [{"time": 0, "x": 10, "y": 0}]}}}
 }
})";

}  // namespace skeleton_test
