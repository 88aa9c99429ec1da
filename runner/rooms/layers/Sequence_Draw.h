// Drawing a sequence element: the tracks of the sequence its instance plays are walked as a tree at
// the instance's head, in step with the evaluation nodes the last update left (one node per
// evaluated track: every track but the parameter kinds 3 to 6 and disabled ones). Each visible
// graphic, instance, text, nested-sequence and clip-mask track draws what its key under the head
// holds, under its node's matrix applied before the world matrix in force, and with its node's
// colour multiplied by the element's tint.
//
// The walk keeps the evaluation path (Sequence_Eval.h) as the evaluation does, so an instance
// track finds the instance the sequence drives for the key being drawn. Nothing here changes the
// sequence, its instance or its nodes; drawing runs no game code but the Draw events of the
// instances that instance tracks drive. Main thread only.
#pragma once

#include "runner/rooms/drawing/Draw_Room.h"

struct RoomLayer;
struct RoomLayerElement;

// Nothing without an instance that holds nodes, or without its sequence. The world matrix and the
// render state are as they were afterwards.
void SequenceElement_Draw(const CullRect& cull, const RoomLayer* layer, const RoomLayerElement* element);

// The frame a graphic track shows from a frame position: trunc(p) wrapped into [0, count), a
// negative position counting back from the end; 0 for fewer than two frames.
int32_t SequenceDraw_WrapFrame(float position, int32_t frameCount);
