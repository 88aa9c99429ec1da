// The script view of evaluation nodes (class "SequenceEvalNode"): where and how a track's element
// is drawn or heard this step, some of it writable to override the evaluation. A write of a
// transform value rebuilds the node's matrix; writes of the matrix, the colours and the text
// values mark them keyed so the drawing uses them.
#include <cstdint>

#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/objects/Property_Object.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/sequences/Sequence_Eval.h"

namespace {

using namespace qn::builtin;

// A missing argument list or an empty slot counts as a read or write of the whole property.
// Getters look in slot 0. Setters look in slot 1, because slot 0 holds the value being written.
int64_t NodeIndex(RValue** args, int32_t at) {
    return args != nullptr && args[at] != nullptr ? RValue_ToInt64(args[at]) : PROPERTY_INDEX_WHOLE;
}
// Returns true after reporting, and the caller must then stop. The getters leave result as it came
// in that case.
bool NodeRefuseGet(RValue** args) {
    if (NodeIndex(args, 0) == PROPERTY_INDEX_WHOLE) return false;
    Error_Report("trying to index a property which is not an array");
    return true;
}
bool NodeRefuseSet(RValue** args) {
    if (NodeIndex(args, 1) == PROPERTY_INDEX_WHOLE) return false;
    Error_Report("trying to index a property which is not an array");
    return true;
}
// A value that is already a real is read straight from its field; any other kind goes through the
// conversion.
double NodeReal(const RValue* v) { return RValue_Kind(v) == VALUE_REAL ? v->val : RValue_ToReal(v); }
// The old content of result goes first, because the assignment overwrites the slot without looking
// at what it held.
void NodeSetObject(RValue* result, ZKObjectBase* object) {
    ReleaseResult(result);
    *result = RValue_MakeObject(object);
}
// The -1 for a node without a track lets the per-kind getters treat it like a node of another
// kind, with no null test of their own.
int32_t NodeTrackType(const TrackEvalNode* node) { return node->track != nullptr ? node->track->type : -1; }

// BuildMatrix multiplies onto the matrix already in the node, so the reset to identity has to come
// first. Without it each write would pile up: with scale 1 and no rotation or origin, writing posx
// = 10 twice would move the element by 20. The reset also means that a matrix set by a script
// lasts only until the next write of a transform value.
void RebuildNodeMatrix(TrackEvalNode* node) {
    node->matrix = Matrix_Identity();
    node->BuildMatrix();
}

// A float of the node, read as a real; a write stores it and rebuilds the matrix when asked.
template <float TrackEvalNode::*Field>
RValue* NodeGetFloat(ZKObjectBase* self, ZKObjectBase*, RValue* result, int32_t, RValue** args) {
    if (!NodeRefuseGet(args)) SetReal(result, static_cast<TrackEvalNode*>(self)->*Field);
    return result;
}
// Rebuild is true for the fields that enter the matrix and false for audio and image values. An
// OverrideBit of 0 leaves the flags as they are. The rebuild uses all the transform fields, not
// just the one written, so a script may set position, scale, rotation and origin in any order and
// end with the same matrix.
template <float TrackEvalNode::*Field, bool Rebuild, uint8_t OverrideBit>
RValue* NodeSetFloat(ZKObjectBase* self, ZKObjectBase*, RValue* result, int32_t, RValue** args) {
    if (NodeRefuseSet(args)) return result;
    auto* node = static_cast<TrackEvalNode*>(self);
    node->*Field = float(NodeReal(args[0]));
    node->overrideFlags |= OverrideBit;
    if (Rebuild) RebuildNodeMatrix(node);
    return result;
}
// The text values: read on a text track's node only (-1 elsewhere); a write there keys them.
template <float TrackEvalNode::*Field>
RValue* NodeGetText(ZKObjectBase* self, ZKObjectBase*, RValue* result, int32_t, RValue** args) {
    auto* node = static_cast<TrackEvalNode*>(self);
    if (!NodeRefuseGet(args)) SetReal(result, NodeTrackType(node) == SEQ_TRACK_TEXT ? double(node->*Field) : -1.0);
    return result;
}
template <float TrackEvalNode::*Field, uint32_t Bit>
RValue* NodeSetText(ZKObjectBase* self, ZKObjectBase*, RValue* result, int32_t, RValue** args) {
    auto* node = static_cast<TrackEvalNode*>(self);
    // On a node of another kind the write is dropped without a report, matching the -1 that a read
    // gives there. Both frame size fields carry the same bit, so writing one of them marks the
    // pair as keyed while the other keeps the value it had.
    if (NodeRefuseSet(args) || NodeTrackType(node) != SEQ_TRACK_TEXT) return result;
    node->*Field = float(NodeReal(args[0]));
    node->evaluatedSet |= Bit;
    return result;
}

// A matrix holds rotation, position and scale already combined, so a write of it marks all three
// together.
constexpr uint32_t kMatrixBits = SEQ_PARAM_ROTATION | SEQ_PARAM_POSITION | SEQ_PARAM_SCALE;

QN_PROPERTY_ROUTINE(P_NodeGetMatrix, TrackEvalNode, node) {
    const int64_t index = NodeIndex(args, 0);
    if (index == PROPERTY_INDEX_WHOLE) {
        double values[16];
        for (int i = 0; i < 16; ++i) values[i] = node->matrix[i];
        ReleaseResult(result);
        RValue_CreateRealArray(result, 16, values);
        return;
    }
    // The range test runs on the 64-bit index, before narrowing. Otherwise an index of 4294967296
    // would wrap to 0 and pass. The narrowing happens only for the message text.
    if (index < 0 || index > 15)
        return Error_Report("trying to access index %d from an array with 16 elements", int32_t(index));
    SetReal(result, node->matrix[int(index)]);
}
QN_PROPERTY_ROUTINE(P_NodeSetMatrix, TrackEvalNode, node) {
    const int64_t index = NodeIndex(args, 1);
    if (index == PROPERTY_INDEX_WHOLE) {
        const RValue* value = args[0];
        // The array must have exactly 16 elements. This is checked before the first element is
        // stored, so an array of the wrong shape leaves the matrix and the keyed bits unchanged.
        if (RValue_Kind(value) != VALUE_ARRAY || value->pArray == nullptr || value->pArray->elements == nullptr ||
            value->pArray->length != 16)
            return Error_Report("Invalid array passed to matrix property");
        for (int i = 0; i < 16; ++i) node->matrix[i] = float(NodeReal(&value->pArray->elements[i]));
    } else {
        const uint32_t i = uint32_t(RValue_ToInt32(args[1]));
        // The unsigned form lets one comparison catch both ends: -1 becomes 4294967295 and fails.
        // The cast back in the message shows it as -1 again.
        if (i > 15) return Error_Report("Trying to access index %d from an array with 16 elements", int32_t(i));
        node->matrix[int(i)] = float(NodeReal(args[0]));
    }
    node->evaluatedSet |= kMatrixBits;
}

// Colours are stored red, green, blue, alpha; a whole read or array write runs alpha first.
void NodeColourGet(const float* colour, RValue* result, RValue** args) {
    const int64_t index = NodeIndex(args, 0);
    if (index == PROPERTY_INDEX_WHOLE) {
        const double values[4] = {colour[3], colour[0], colour[1], colour[2]};
        ReleaseResult(result);
        RValue_CreateRealArray(result, 4, values);
        return;
    }
    if (index < 0 || index > 3) return Error_Report("trying to access index %d from an array with 4 elements", int32_t(index));
    // A single index follows the stored order, so 0 is red and 3 is alpha, whereas element 0 of
    // the whole array is alpha.
    SetReal(result, colour[int(index)]);
}
void NodeColourSet(TrackEvalNode* node, float* colour, uint32_t bit, const char* invalid, RValue** args) {
    const int64_t index = NodeIndex(args, 1);
    const RValue* value = args[0];
    if (index != PROPERTY_INDEX_WHOLE) {
        const uint32_t i = uint32_t(RValue_ToInt32(args[1]));
        if (i > 3) return Error_Report("Trying to access index %d from an array with 4 elements", int32_t(i));
        colour[i] = float(NodeReal(value));
        return;
    }
    if (RValue_Kind(value) != VALUE_ARRAY) {
        // Red sits in the lowest byte and alpha in the highest. For example 0x80FF0000 gives red
        // 0, green 0, blue 1 and alpha 128 / 255, about 0.5. A colour written without a top byte,
        // such as 0x0000FF, therefore gets alpha 0. The read goes through 64 bits because a word
        // with a high alpha is too large for a signed 32-bit integer.
        const uint32_t word = uint32_t(RValue_ToInt64(value));  // the low 32 bits: 0xFF0000FF stays opaque red
        for (int c = 0; c < 4; ++c) colour[c] = float(double((word >> (8 * c)) & 0xFF) / 255.0);
    } else {
        if (value->pArray == nullptr || value->pArray->elements == nullptr || value->pArray->length != 4)
            return Error_Report("%s", invalid);
        const RValue* e = value->pArray->elements;
        // Turns alpha-first input into the stored order: the array [1, 0.5, 0, 0] becomes red 0.5,
        // green 0, blue 0, alpha 1.
        colour[3] = float(NodeReal(&e[0]));
        colour[0] = float(NodeReal(&e[1]));
        colour[1] = float(NodeReal(&e[2]));
        colour[2] = float(NodeReal(&e[3]));
    }
    node->evaluatedSet |= bit;
}
QN_PROPERTY_ROUTINE(P_NodeGetMultiply, TrackEvalNode, node) { NodeColourGet(node->colourMultiply, result, args); }
QN_PROPERTY_ROUTINE(P_NodeSetMultiply, TrackEvalNode, node) {
    NodeColourSet(node, node->colourMultiply, SEQ_PARAM_COLOUR_MULTIPLY, "Invalid array passed to colorMultiply property", args);
}
QN_PROPERTY_ROUTINE(P_NodeGetAdd, TrackEvalNode, node) { NodeColourGet(node->colourAdd, result, args); }
QN_PROPERTY_ROUTINE(P_NodeSetAdd, TrackEvalNode, node) {
    NodeColourSet(node, node->colourAdd, SEQ_PARAM_COLOUR_ADD, "Invalid array passed to colorAdd property", args);
}

QN_PROPERTY_ROUTINE(P_NodeGetSprite, TrackEvalNode, node) {
    if (!NodeRefuseGet(args)) SetReal(result, NodeTrackType(node) == SEQ_TRACK_GRAPHIC ? node->spriteIndex : -1);
}
QN_PROPERTY_ROUTINE(P_NodeGetEmitter, TrackEvalNode, node) {
    if (!NodeRefuseGet(args)) SetReal(result, NodeTrackType(node) == SEQ_TRACK_AUDIO ? node->emitterIndex : -1);
}
QN_PROPERTY_ROUTINE(P_NodeGetSound, TrackEvalNode, node) {
    if (!NodeRefuseGet(args)) SetReal(result, NodeTrackType(node) == SEQ_TRACK_AUDIO ? node->soundIndex : -1);
}
// A node of another kind reads -4 here, not the -1 that the other per-kind getters give.
QN_PROPERTY_ROUTINE(P_NodeGetInstance, TrackEvalNode, node) {
    if (!NodeRefuseGet(args)) SetReal(result, NodeTrackType(node) == SEQ_TRACK_INSTANCE ? node->instanceID : -4);
}
QN_PROPERTY_ROUTINE(P_NodeGetSequenceId, TrackEvalNode, node) {
    if (!NodeRefuseGet(args)) SetReal(result, NodeTrackType(node) == SEQ_TRACK_SEQUENCE ? node->sequenceID : -1);
}
QN_PROPERTY_ROUTINE(P_NodeGetSequence, TrackEvalNode, node) {
    if (NodeRefuseGet(args)) return;
    // A sequence track's node can still have no nested sequence, so a script may get the real -1
    // in place of an object even for the right kind.
    if (NodeTrackType(node) == SEQ_TRACK_SEQUENCE && node->sequence != nullptr)
        NodeSetObject(result, node->sequence);
    else
        SetReal(result, -1);
}
QN_PROPERTY_ROUTINE(P_NodeGetTrack, TrackEvalNode, node) {
    if (NodeRefuseGet(args)) return;
    if (node->track != nullptr)
        NodeSetObject(result, node->track);
    else
        SetReal(result, -1);
}
// A root node has no parent and reads -1, which ends a script's climb up the tree.
QN_PROPERTY_ROUTINE(P_NodeGetParent, TrackEvalNode, node) {
    if (NodeRefuseGet(args)) return;
    if (node->parent != nullptr)
        NodeSetObject(result, node->parent);
    else
        SetReal(result, -1);
}
// The one object property that accepts an index, so the index goes on to the list reader and is
// not refused.
QN_PROPERTY_ROUTINE(P_NodeGetChildren, TrackEvalNode, node) { SequenceEvalNode_ReadList(node->children, NodeIndex(args, 0), result); }

// Covers the transform fields that need a rebuild but no override flag. The origin rows are
// written out in the table because each sets its own flag.
template <float TrackEvalNode::*F>
constexpr NativeAccessorRow TransformRow(const char* name) {
    return {name, NodeGetFloat<F>, NodeSetFloat<F, true, 0>};
}

// A null in the last place means the property has no write routine. Both spellings of the colour
// names share the same routines, so they act on the same values.
const NativeAccessorRow SEQ_EVAL_NODE_PROPERTIES[] = {
    TransformRow<&TrackEvalNode::posx>("posx"),
    TransformRow<&TrackEvalNode::posy>("posy"),
    TransformRow<&TrackEvalNode::rotation>("rotation"),
    TransformRow<&TrackEvalNode::scalex>("scalex"),
    TransformRow<&TrackEvalNode::scaley>("scaley"),
    {"xorigin", NodeGetFloat<&TrackEvalNode::xorigin>, NodeSetFloat<&TrackEvalNode::xorigin, true, SEQ_OVERRIDE_XORIGIN>},
    {"yorigin", NodeGetFloat<&TrackEvalNode::yorigin>, NodeSetFloat<&TrackEvalNode::yorigin, true, SEQ_OVERRIDE_YORIGIN>},
    {"gain", NodeGetFloat<&TrackEvalNode::gain>, NodeSetFloat<&TrackEvalNode::gain, false, 0>},
    {"pitch", NodeGetFloat<&TrackEvalNode::pitch>, NodeSetFloat<&TrackEvalNode::pitch, false, 0>},
    {"falloff", NodeGetFloat<&TrackEvalNode::falloff>, NodeSetFloat<&TrackEvalNode::falloff, false, 0>},
    {"imageindex", NodeGetFloat<&TrackEvalNode::imageindex>,
     NodeSetFloat<&TrackEvalNode::imageindex, false, SEQ_OVERRIDE_IMAGE_INDEX>},
    {"imagespeed", NodeGetFloat<&TrackEvalNode::imagespeed>,
     NodeSetFloat<&TrackEvalNode::imagespeed, false, SEQ_OVERRIDE_IMAGE_SPEED>},
    {"matrix", P_NodeGetMatrix, P_NodeSetMatrix},
    {"colormultiply", P_NodeGetMultiply, P_NodeSetMultiply},
    {"colourmultiply", P_NodeGetMultiply, P_NodeSetMultiply},
    {"coloradd", P_NodeGetAdd, P_NodeSetAdd},
    {"colouradd", P_NodeGetAdd, P_NodeSetAdd},
    {"spriteIndex", P_NodeGetSprite, nullptr},
    {"emitterIndex", P_NodeGetEmitter, nullptr},
    {"soundIndex", P_NodeGetSound, nullptr},
    {"instanceID", P_NodeGetInstance, nullptr},
    {"sequenceID", P_NodeGetSequenceId, nullptr},
    {"sequence", P_NodeGetSequence, nullptr},
    {"frameSizeX", NodeGetText<&TrackEvalNode::frameSizeX>, NodeSetText<&TrackEvalNode::frameSizeX, SEQ_PARAM_FRAME_SIZE>},
    {"frameSizeY", NodeGetText<&TrackEvalNode::frameSizeY>, NodeSetText<&TrackEvalNode::frameSizeY, SEQ_PARAM_FRAME_SIZE>},
    {"characterSpacing", NodeGetText<&TrackEvalNode::characterSpacing>,
     NodeSetText<&TrackEvalNode::characterSpacing, SEQ_PARAM_CHARACTER_SPACING>},
    {"lineSpacing", NodeGetText<&TrackEvalNode::lineSpacing>, NodeSetText<&TrackEvalNode::lineSpacing, SEQ_PARAM_LINE_SPACING>},
    {"paragraphSpacing", NodeGetText<&TrackEvalNode::paragraphSpacing>,
     NodeSetText<&TrackEvalNode::paragraphSpacing, SEQ_PARAM_PARAGRAPH_SPACING>},
    {"track", P_NodeGetTrack, nullptr},
    {"parent", P_NodeGetParent, nullptr},
    {"activeTracks", P_NodeGetChildren, nullptr},
};

// Shared by all nodes: each node's set-up passes the address of this pointer.
ZKObjectBase* g_evalNodePrototype = nullptr;


}  // namespace

void SequenceEvalNode_ReadList(TrackEvalNode* first, int64_t index, RValue* result) {
    int32_t count = 0;
    for (TrackEvalNode* n = first; n != nullptr; n = n->next) ++count;
    if (index == PROPERTY_INDEX_WHOLE) {
        ReleaseResult(result);
        RValue_CreateRealArray(result, 0, nullptr);
        // The result already holds an empty array here, so an empty list or a failed growth still
        // gives the script an array, of length 0.
        if (count == 0 || !Array_Grow(result->pArray, count)) return;
        int32_t i = 0;
        for (TrackEvalNode* n = first; n != nullptr; n = n->next) result->pArray->elements[i++] = RValue_MakeObject(n);
        return;
    }
    // An empty list refuses every index, since count is 0. After this test the walk below cannot
    // run off the end of the list: index 2 needs at least three nodes and takes two steps.
    if (index < 0 || index >= count) {
        Error_Report("trying to access index %d from an array with %d elements", int32_t(index), count);
        return;
    }
    TrackEvalNode* n = first;
    for (int64_t i = 0; i < index; ++i) n = n->next;
    NodeSetObject(result, n);
}

// The row count comes from the table's size, so a row added there needs no change here.
void SequenceEvalNode_InitScriptClass(TrackEvalNode* node) {
    node->InitNativeClass(&g_evalNodePrototype, "SequenceEvalNode", "SequenceEvalNodePrototype", SEQ_EVAL_NODE_PROPERTIES,
                          int32_t(sizeof(SEQ_EVAL_NODE_PROPERTIES) / sizeof(SEQ_EVAL_NODE_PROPERTIES[0])));
}

// Only clears the pointer and frees nothing; the next node set up passes a null prototype again.
void SequenceEvalNode_ForgetScriptClass() { g_evalNodePrototype = nullptr; }
