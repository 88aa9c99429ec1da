/*
 * Gives scripts 4x4 matrices to read, set, build, combine and stack. A handler checks its
 * arguments, copies script arrays into a Matrix, calls the matrix functions and hands back a new
 * array through SetMatrix. Refused input reports an error and returns before any matrix state is
 * changed. The state kept here is one matrix stack, whose top is the entry at the current depth;
 * the registrar must put the identity at its bottom before scripts use it.
 */
#include "runner/graphics/Function_Matrix.h"

#include <cstdint>

#include "runner/graphics/state/Device_StateManager.h"
#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/Display_View.h"
#include "runner/graphics/state/Function_GpuState.h"
#include "runner/graphics/state/Light_State.h"
#include "runner/graphics/Matrix_Math.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/support/Debug_Messages.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Convert.h"

namespace {

using namespace qn::builtin;

// The highest index, not the size: the array has one entry more. From an empty stack 50 pushes
// succeed and the 51st is refused.
constexpr int STACK_TOP = 50;

struct MatrixStack {
    // The top is entries[depth]. Entries above it are leftovers of earlier pushes and are
    // overwritten before they are read again.
    Matrix entries[STACK_TOP + 1] = {};
    int depth = 0;
};
MatrixStack g_stack;

// An array value without storage does not count as an array, so code past this test can follow
// pArray.
bool IsArray(const RValue* v) { return RValue_Kind(v) == VALUE_ARRAY && v->pArray != nullptr; }
// Anything that is not an array answers -1, which fails both the != 16 and the < 16 tests of the
// callers.
int32_t ArrayLength(const RValue* v) { return IsArray(v) ? v->pArray->length : -1; }

// Reads the first 16 elements; the caller has checked the length.
Matrix ReadMatrix(const RValue* v) {
    Matrix m;
    for (int i = 0; i < 16; ++i) m[i] = static_cast<float>(RValue_ToReal(v->pArray->ElementAt(i)));
    return m;
}

// The floats are widened to reals, so an element set as 0.1 reads back as about 0.100000001.
void SetMatrix(RValue* result, const Matrix& m) {
    ReleaseResult(result);
    double values[16];
    for (int i = 0; i < 16; ++i) values[i] = m[i];
    RValue_CreateRealArray(result, 16, values);
}

// A missing argument counts as 0 instead of being refused; the perspective builders then reject it
// where it stands for a size, field of view or aspect.
float ArgFloat(const RValue* args, int32_t argc, int i) {
    return i < argc ? static_cast<float>(ZKGetReal(args, i)) : 0.0f;
}

QN_BUILTIN_HANDLER(F_MatrixGet) {
    const int32_t type = argc > 0 ? ZKGetInt32(args, 0) : -1;
    // The unsigned comparison covers both ends of the range: -1, also used for a missing argument,
    // becomes 4294967295 and is refused along with 3 and above.
    if (static_cast<uint32_t>(type) > 2) return Error_Report("Illegal matrix type");
    Matrix m;
    Matrix_Get(type, &m);
    SetMatrix(result, m);
}

QN_BUILTIN_HANDLER(F_MatrixSet) {
    const int32_t type = argc > 0 ? ZKGetInt32(args, 0) : -1;
    if (static_cast<uint32_t>(type) > 2) return Error_Report("Illegal matrix type");
    if (argc < 2 || !IsArray(&args[1])) return Error_Report("Illegal argument type, expecting matrix");
    if (ArrayLength(&args[1]) != 16) return Error_Report("Illegal matrix");
    const Matrix m = ReadMatrix(&args[1]);
    // Only a new world matrix is marked as a view change here; view and projection go straight to
    // Matrix_Set.
    if (type == MATRIX_WORLD) Graphics_MarkViewChanged();
    Matrix_Set(type, m);
}

QN_BUILTIN_HANDLER(F_MatrixBuildIdentity) {
    SetMatrix(result, Matrix_Identity());
}

QN_BUILTIN_HANDLER(F_MatrixBuild) {
    // Exactly nine are required, unlike the look-at builder, which fills missing ones with 0.
    if (argc != 9) return Error_Report("Illegal argument count or type");
    float a[9];
    for (int i = 0; i < 9; ++i) a[i] = static_cast<float>(ZKGetReal(args, i));
    Matrix m;
    Matrix_BuildTransform(&m, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
    SetMatrix(result, m);
}

QN_BUILTIN_HANDLER(F_MatrixBuildLookAt) {
    float a[9];
    for (int i = 0; i < 9; ++i) a[i] = ArgFloat(args, argc, i);
    Matrix m;
    // The nine floats are three points in a row: from at a[0], to at a[3] and up at a[6].
    Matrix_BuildLookAt(&m, a, a + 3, a + 6);
    SetMatrix(result, m);
}

QN_BUILTIN_HANDLER(F_MatrixBuildOrtho) {
    Matrix m;
    Matrix_BuildOrtho(&m, ArgFloat(args, argc, 0), ArgFloat(args, argc, 1), ArgFloat(args, argc, 2),
                      ArgFloat(args, argc, 3));
    SetMatrix(result, m);
}

QN_BUILTIN_HANDLER(F_MatrixBuildPerspective) {
    const float w = ArgFloat(args, argc, 0), h = ArgFloat(args, argc, 1);
    // A perspective matrix divides by both sizes, so zero is stopped before the builder; leaving
    // either argument out ends here too.
    if (w == 0.0f || h == 0.0f) {
        return Error_Report("matrix_build_projection_perspective() - can't have width or height of zero");
    }
    Matrix m;
    Matrix_BuildPerspective(&m, w, h, ArgFloat(args, argc, 2), ArgFloat(args, argc, 3));
    SetMatrix(result, m);
}

QN_BUILTIN_HANDLER(F_MatrixBuildPerspectiveFov) {
    // Degrees become radians here, 90 turning into about 1.5708, because the builder takes
    // radians.
    const float fov = ArgFloat(args, argc, 0) * MATRIX_DEG_TO_RAD, aspect = ArgFloat(args, argc, 1);
    if (fov == 0.0f || aspect == 0.0f) {
        return Error_Report("matrix_build_projection_perspective_fov() - can't have fov or aspect of zero");
    }
    Matrix m;
    Matrix_BuildPerspectiveFov(&m, fov, aspect, ArgFloat(args, argc, 2), ArgFloat(args, argc, 3));
    SetMatrix(result, m);
}

QN_BUILTIN_HANDLER(F_MatrixMultiply) {
    if (argc != 2) return Error_Report("Illegal argument count expected 2 got %d", argc);
    if (!IsArray(&args[0]) || !IsArray(&args[1])) return Error_Report("Illegal argument type expected array");
    if (ArrayLength(&args[0]) != 16 || ArrayLength(&args[1]) != 16) {
        return Error_Report("Illegal matrix expected array with 16 elements");
    }
    Matrix m;
    // The order matters: the result applies the first matrix, then the second.
    Matrix_Multiply(&m, ReadMatrix(&args[0]), ReadMatrix(&args[1]));
    SetMatrix(result, m);
}

QN_BUILTIN_HANDLER(F_MatrixTransformVertex) {
    // A shorter array is refused like a wrong kind: the matrix must hold 16 elements.
    if (argc < 1 || !IsArray(&args[0]) || ArrayLength(&args[0]) < 16) return Error_Report("Illegal argument type");
    // Only the first 16 elements are used, so a longer array is accepted here, though the other
    // handlers insist on exactly 16.
    const Matrix m = ReadMatrix(&args[0]);
    const float point[3] = {ArgFloat(args, argc, 1), ArgFloat(args, argc, 2), ArgFloat(args, argc, 3)};
    float out[3];
    Matrix_TransformPoint(m, point, out);
    const double values[3] = {out[0], out[1], out[2]};
    // The output is already held in locals, so releasing the old result cannot disturb the
    // calculation.
    ReleaseResult(result);
    RValue_CreateRealArray(result, 3, values);
}

QN_BUILTIN_HANDLER(F_MatrixStackPush) {
    if (g_stack.depth >= STACK_TOP) return Error_Report("matrix_stack_push() - stack is full");
    if (argc == 0) {
        // Pushing without an argument duplicates the top, so the copy can be changed and a pop
        // brings the earlier one back.
        g_stack.entries[g_stack.depth + 1] = g_stack.entries[g_stack.depth];
        ++g_stack.depth;
        return;
    }
    if (!IsArray(&args[0])) {
        // Tells an array without storage from a value of another kind; both are refused, with
        // different messages.
        if (RValue_Kind(&args[0]) == VALUE_ARRAY) return Error_Report("matrix_stack_push() - matrix not valid");
        return Error_Report("matrix_stack_push() - argument must be matrix");
    }
    if (ArrayLength(&args[0]) != 16) return Error_Report("matrix_stack_push() - matrix not valid");
    Matrix pushed;
    // Multiplied against the old top before depth moves, so the pushed matrix applies first and
    // everything beneath it afterwards.
    Matrix_Multiply(&pushed, ReadMatrix(&args[0]), g_stack.entries[g_stack.depth]);
    ++g_stack.depth;
    g_stack.entries[g_stack.depth] = pushed;
}

QN_BUILTIN_HANDLER(F_MatrixStackPop) {
    // Popping at depth 0 is no error: depth goes to -1 and is put back to 0 with a fresh identity,
    // which also discards a bottom entry changed by matrix_stack_set.
    if (--g_stack.depth < 0) {
        g_stack.depth = 0;
        g_stack.entries[0] = Matrix_Identity();
    }
}

QN_BUILTIN_HANDLER(F_MatrixStackSet) {
    if (argc != 1 || RValue_Kind(&args[0]) != VALUE_ARRAY) return Error_Report("matrix_stack_set() - expects matrix");
    if (ArrayLength(&args[0]) != 16) return Error_Report("matrix_stack_set() - Illegal matrix");
    // Replaces the top without joining it to the entry below, and at depth 0 replaces the bottom
    // itself.
    g_stack.entries[g_stack.depth] = ReadMatrix(&args[0]);
}

QN_BUILTIN_HANDLER(F_MatrixStackClear) {
    g_stack.depth = 0;
    g_stack.entries[0] = Matrix_Identity();
}

QN_BUILTIN_HANDLER(F_MatrixStackTop) {
    SetMatrix(result, g_stack.entries[g_stack.depth]);
}

QN_BUILTIN_HANDLER(F_MatrixStackIsEmpty) {
    // Goes by depth alone, so it answers 1 even after matrix_stack_set has put another matrix in
    // the bottom entry.
    SetReal(result, g_stack.depth == 0 ? 1.0 : 0.0);
}

QN_BUILTIN_HANDLER(F_DrawFlush) {
    VertexBuilder_Flush();
    SetReal(result, 0);
}

QN_BUILTIN_HANDLER(F_DrawTextureFlush) {
    // Must come first: batched vertices still refer to their textures, which the next call lets
    // go.
    VertexBuilder_Flush();
    Texture_FlushPlain();
    SetReal(result, 0);
    Debug_QueueMessage(DEBUG_MESSAGE_SURFACE, "Flushed all textures");
}

// Registered in every game.
constexpr BuiltinRow MATRIX_ROWS[] = {
    {"matrix_get", F_MatrixGet, 1, "type -> array",
     "the world, view or projection matrix now used (matrix_world and kin)"},
    {"matrix_set", F_MatrixSet, 2, "type, matrix -> none", "sets the world, view or projection matrix"},
    {"matrix_build_identity", F_MatrixBuildIdentity, 0, "-> array", "the identity matrix"},
    {"matrix_build", F_MatrixBuild, 9, "x, y, z, xrotation, yrotation, zrotation, xscale, yscale, zscale -> array",
     "a matrix that scales, turns (degrees) and moves"},
    {"matrix_build_lookat", F_MatrixBuildLookAt, 9, "xfrom, yfrom, zfrom, xto, yto, zto, xup, yup, zup -> array",
     "a view matrix looking from one point at another"},
    {"matrix_build_projection_ortho", F_MatrixBuildOrtho, 4, "width, height, near, far -> array",
     "an orthographic projection matrix"},
    {"matrix_build_projection_perspective", F_MatrixBuildPerspective, 4, "width, height, near, far -> array",
     "a perspective projection matrix"},
    {"matrix_build_projection_perspective_fov", F_MatrixBuildPerspectiveFov, 4, "fov, aspect, near, far -> array",
     "a perspective projection matrix of a vertical field of view in degrees"},
    {"matrix_multiply", F_MatrixMultiply, 2, "a, b -> array", "the matrix doing a, then b"},
    {"matrix_transform_vertex", F_MatrixTransformVertex, 4, "matrix, x, y, z -> array",
     "the point [x, y, z] moved by the matrix"},
    {"draw_texture_flush", F_DrawTextureFlush, 0, "-> real",
     "draws what is batched and frees the textures drawing holds (answers 0)"},
    {"draw_flush", F_DrawFlush, 0, "-> real", "draws what is batched now (answers 0)"},
};

// Registered only in games with layers, followed by the GPU-state and the light built-ins.
constexpr BuiltinRow MATRIX_STACK_ROWS[] = {
    {"matrix_stack_push", F_MatrixStackPush, 0, "[matrix] -> none",
     "pushes a matrix, joined with the top one, onto the matrix stack"},
    {"matrix_stack_pop", F_MatrixStackPop, 0, "-> none", "takes the top matrix off the matrix stack"},
    {"matrix_stack_set", F_MatrixStackSet, 1, "matrix -> none", "replaces the matrix stack's top matrix"},
    {"matrix_stack_clear", F_MatrixStackClear, 0, "-> none", "empties the matrix stack down to the identity"},
    {"matrix_stack_top", F_MatrixStackTop, 0, "-> array", "the matrix stack's top matrix"},
    {"matrix_stack_is_empty", F_MatrixStackIsEmpty, 0, "-> real",
     "1 when the matrix stack holds only the identity, else 0"},
};

}  // namespace

void Matrix_RegisterBuiltins() {
    RegisterBuiltins(MATRIX_ROWS);
    // Games without layers stop here, with neither the stack built-ins nor its identity set up.
    if (!Game_UsesLayers()) return;
    RegisterBuiltins(MATRIX_STACK_ROWS);
    GpuState_RegisterBuiltins();
    Light_RegisterBuiltins();
    // Registering again also empties the stack, so nothing pushed earlier carries over.
    g_stack.depth = 0;
    g_stack.entries[0] = Matrix_Identity();
}
