// The damage flash: passes the texel's place and the vertex colour on.
#version 330
in vec3 in_Position;
in vec4 in_Colour;
in vec2 in_TextureCoord;
uniform mat4 qn_Matrices[5];  // view, projection, world, world-view, world-view-projection
out vec2 v_uv;
out vec4 v_colour;
void main() {
    gl_Position = qn_Matrices[4] * vec4(in_Position, 1.0);
    v_uv = in_TextureCoord;
    v_colour = in_Colour;
}
