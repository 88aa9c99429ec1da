/*
 * Builds, multiplies and inverts 4x4 matrices held as sixteen floats, row after row, and applies
 * them to points. A point is a row vector on the left of the matrix, so translation sits in
 * elements 12 to 14, and in a product A * B the effect of A comes first. The view and projection
 * builders look along +z and map depth from near to far onto 0 to 1. The functions share no state,
 * so the order of calls is free.
 */
#include "runner/graphics/Matrix_Math.h"

#include <cmath>

Matrix Matrix_Identity() {
    Matrix m{};
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    return m;
}

// The product is gathered in a local matrix because out may be a or b itself, and both are read
// until the last element is done.
void Matrix_Multiply(Matrix* out, const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a[4 * row + k] * b[4 * k + col];
            r[4 * row + col] = sum;
        }
    }
    *out = r;
}

// Adds the same products in the same order as Matrix_Multiply, with the two inner loops exchanged.
// Here too out may be one of the operands.
void Matrix_Multiply4x4(Matrix* out, const Matrix& a, const Matrix& b) {
    // Row by row, each row of B scaled by one element of A and added up.
    Matrix r;
    for (int row = 0; row < 4; ++row) {
        float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int k = 0; k < 4; ++k) {
            const float s = a[4 * row + k];
            for (int col = 0; col < 4; ++col) acc[col] += s * b[4 * k + col];
        }
        for (int col = 0; col < 4; ++col) r[4 * row + col] = acc[col];
    }
    *out = r;
}

namespace {

// The vector needs a non-zero length: 0 / 0 gives NaN, which spreads into whatever is built from
// it.
void Normalise(float v[3]) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    v[0] /= length, v[1] /= length, v[2] /= length;
}
void Cross(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

// eye and target must differ, and up must not be parallel to the line between them, or a zero
// vector reaches Normalise. The three axes become the columns of the rotation part, so multiplying
// a point by it yields its distances along side, up and forward.
void Matrix_BuildLookAt(Matrix* out, const float eye[3], const float target[3], const float up[3]) {
    float f[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    Normalise(f);
    float u[3] = {up[0], up[1], up[2]};
    Normalise(u);
    float s[3];
    // The operand order fixes the handedness: up (0,1,0) crossed with forward (0,0,1) gives side
    // (1,0,0).
    Cross(u, f, s);
    Normalise(s);
    float u2[3];
    // up need not be perpendicular to the view; this replaces it with one that is.
    Cross(f, s, u2);
    Normalise(u2);
    Matrix& m = *out;
    m[0] = s[0], m[1] = u2[0], m[2] = f[0], m[3] = 0.0f;
    m[4] = s[1], m[5] = u2[1], m[6] = f[1], m[7] = 0.0f;
    m[8] = s[2], m[9] = u2[2], m[10] = f[2], m[11] = 0.0f;
    // Moves the eye to the origin. With eye (0,0,-10) looking at (0,0,0), element 14 is 10, so the
    // target lands at depth 10.
    m[12] = -Dot(s, eye), m[13] = -Dot(u2, eye), m[14] = -Dot(f, eye), m[15] = 1.0f;
}

// The zero tests below are inequalities, so a NaN passes them.
void Matrix_BuildOrtho(Matrix* out, float width, float height, float nearZ, float farZ) {
    *out = Matrix_Identity();
    // An empty volume leaves the identity in out instead of dividing by zero. Otherwise x = width
    // / 2 maps to 1, and with near 1 and far 101 depth 1 maps to 0 and 101 to 1.
    if (!(width != 0.0f && height != 0.0f && nearZ != farZ)) return;
    *out = Matrix{};
    (*out)[0] = 2.0f / width;
    (*out)[5] = 2.0f / height;
    (*out)[10] = 1.0f / (farZ - nearZ);
    (*out)[14] = nearZ / (nearZ - farZ);
    (*out)[15] = 1.0f;
}

// width and height are measured at the near plane. Element 11 copies view z into w for the later
// divide: with near 1 and far 3, elements 10 and 14 are 1.5 and -1.5, so z = 3 gives 3 / 3 = 1 and
// z = 1 gives 0.
void Matrix_BuildPerspective(Matrix* out, float width, float height, float nearZ, float farZ) {
    *out = Matrix_Identity();
    if (!(width != 0.0f && height != 0.0f && nearZ != farZ)) return;
    *out = Matrix{};
    (*out)[0] = 2.0f * nearZ / width;
    (*out)[5] = 2.0f * nearZ / height;
    (*out)[10] = farZ / (farZ - nearZ);
    (*out)[11] = 1.0f;
    (*out)[14] = -nearZ * farZ / (farZ - nearZ);
}

void Matrix_BuildPerspectiveFov(Matrix* out, float fovRadians, float aspect, float nearZ, float farZ) {
    *out = Matrix_Identity();
    if (!(fovRadians != 0.0f && aspect != 0.0f && nearZ != farZ)) return;
    // The angle is the vertical one: 90 degrees gives a y scale of 1, and an aspect of 2 then
    // halves the x scale.
    const float y = 1.0f / std::tan(fovRadians / 2.0f);
    *out = Matrix{};
    (*out)[5] = y;
    (*out)[0] = y / aspect;
    (*out)[10] = farZ / (farZ - nearZ);
    (*out)[11] = 1.0f;
    (*out)[14] = -nearZ * farZ / (farZ - nearZ);
}

// A positive angle turns +x towards -y: at 90 degrees (1,0) goes to about (0,-1).
void Matrix_BuildRotationZ(Matrix* out, float degrees) {
    const float theta = degrees * MATRIX_DEG_TO_RAD;
    *out = Matrix{};
    (*out)[0] = std::cos(theta);
    (*out)[1] = -std::sin(theta);
    (*out)[4] = std::sin(theta);
    (*out)[5] = std::cos(theta);
    (*out)[10] = 1.0f;
    (*out)[15] = 1.0f;
}

// Equals rotation about y, then x, then z, then scaling, then translation, multiplied out by hand.
void Matrix_BuildTransform(Matrix* out, float x, float y, float z, float xrot, float yrot, float zrot, float xs,
                           float ys, float zs) {
    // Negated so that zrot turns the same way as in Matrix_BuildRotationZ.
    const float a = -xrot * MATRIX_DEG_TO_RAD, b = -yrot * MATRIX_DEG_TO_RAD, c = -zrot * MATRIX_DEG_TO_RAD;
    const float sx = std::sin(a), cx = std::cos(a), sy = std::sin(b), cy = std::cos(b), sz = std::sin(c),
                cz = std::cos(c);
    Matrix& m = *out;
    // Each scale multiplies a whole column, so it acts on the axes after rotation. With zrot 90,
    // xs 2 and ys 1, (1,0,0) becomes (0,-1,0) and keeps its length, while (0,1,0) becomes (2,0,0).
    m[0] = (cz * cy - sz * sx * sy) * xs, m[1] = (sz * cy + cz * sx * sy) * ys, m[2] = -cx * sy * zs, m[3] = 0.0f;
    m[4] = -sz * cx * xs, m[5] = cz * cx * ys, m[6] = sx * zs, m[7] = 0.0f;
    m[8] = (cz * sy + sz * sx * cy) * xs, m[9] = (sz * sy - cz * sx * cy) * ys, m[10] = cx * cy * zs, m[11] = 0.0f;
    m[12] = x, m[13] = y, m[14] = z, m[15] = 1.0f;
}

// Inverts in place by cofactors: inv receives them already transposed, and dividing by the
// determinant finishes the inverse. m points into the matrix itself, so nothing is written back
// until all of inv is computed.
bool Matrix_Invert(Matrix* matrix) {
    const float* m = matrix->m;
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expands along the first row, reusing the cofactors in the first column of inv.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // On failure the matrix is left as it was. The test is for exact zero, so a nearly singular
    // matrix still passes and gives very large elements.
    if (det == 0.0f) return false;
    const float r = 1.0f / det;
    for (int i = 0; i < 16; ++i) matrix->m[i] = inv[i] * r;
    return true;
}

// Takes w as 1 and does not compute or divide by the resulting w, so the fourth column has no
// effect.
void Matrix_TransformPoint(const Matrix& m, const float in[3], float out[3]) {
    // Copied first so that in and out may be the same array.
    const float x = in[0], y = in[1], z = in[2];
    out[0] = x * m[0] + y * m[4] + z * m[8] + m[12];
    out[1] = x * m[1] + y * m[5] + z * m[9] + m[13];
    out[2] = x * m[2] + y * m[6] + z * m[10] + m[14];
}
