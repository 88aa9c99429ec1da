#version 330 core
// The vertex stage every layer filter shares: the runner draws the filtered surface as one quad
// that covers the target under identity matrices.
layout(std140, row_major) uniform QnMatrices { mat4 qn_Matrices[5]; };
in vec3 in_Position;
in vec2 in_TexCoord;
out vec2 v_Tex;
void main() {
    gl_Position = vec4(in_Position, 1.0) * qn_Matrices[4];
    v_Tex = in_TexCoord;
}
