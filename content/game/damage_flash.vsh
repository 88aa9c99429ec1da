// The damage flash: passes the texel's place and the vertex colour on.
#version 330 core
layout(std140, row_major) uniform QnMatrices {
    mat4 qn_Matrices[5];  // view, projection, world, world-view, world-view-projection
};
in vec3 in_Position;
in vec4 in_Colour;
in vec2 in_TexCoord;
out vec2 v_uv;
out vec4 v_colour;
void main() {
    gl_Position = vec4(in_Position, 1.0) * qn_Matrices[4];
    v_uv = in_TexCoord;
    v_colour = in_Colour;
}
