// 4 x 4 matrix arithmetic of the runner.
//
// A matrix is 16 floats in row-major order: element 4 * r + c is row r, column c. Points are row
// vectors multiplied from the left, so (x, y, z, 1) maps to
//   x' = x*m0 + y*m4 + z*m8 + m12,  y' = x*m1 + y*m5 + z*m9 + m13,  z' = x*m2 + y*m6 + z*m10 + m14,
// and the translation sits in elements 12 to 14. Matrix_Multiply(out, A, B) stores A x B, which
// applies A first and B second. Everything is single precision. Angles are degrees unless a
// name says radians.
#pragma once

#include <cstdint>

struct Matrix {
    float m[16];
    float& operator[](int i) { return m[i]; }
    float operator[](int i) const { return m[i]; }
};

// Degrees to radians, in single precision as every builder here uses it.
constexpr float MATRIX_DEG_TO_RAD = 0.017453292f;

Matrix Matrix_Identity();
// out = A x B; `out` may be A or B.
void Matrix_Multiply(Matrix* out, const Matrix& a, const Matrix& b);
// The same product with the sums taken in another order (sprite drawing's form).
void Matrix_Multiply4x4(Matrix* out, const Matrix& a, const Matrix& b);
// A view looking from `eye` towards `target`; degenerate input gives non-finite elements.
void Matrix_BuildLookAt(Matrix* out, const float eye[3], const float target[3], const float up[3]);
// Orthographic and perspective projections (depth 0..1); zero sizes or near == far give the identity.
void Matrix_BuildOrtho(Matrix* out, float width, float height, float nearZ, float farZ);
void Matrix_BuildPerspective(Matrix* out, float width, float height, float nearZ, float farZ);
void Matrix_BuildPerspectiveFov(Matrix* out, float fovRadians, float aspect, float nearZ, float farZ);
void Matrix_BuildRotationZ(Matrix* out, float degrees);
// Translation, rotations about x, y and z (degrees) and scales, as `matrix_build` makes them: a
// point is turned about y, then x, then z, then scaled along the world axes, then moved.
void Matrix_BuildTransform(Matrix* out, float x, float y, float z, float xrot, float yrot, float zrot, float xs,
                           float ys, float zs);
// The full inverse in place; false, with the matrix untouched, when the determinant is exactly 0.
bool Matrix_Invert(Matrix* m);
// (x, y, z, 1) x m, without the division by w.
void Matrix_TransformPoint(const Matrix& m, const float in[3], float out[3]);
