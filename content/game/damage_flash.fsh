// The damage flash: the sprite's shape in white, its alpha kept, so a hit car shows as a silhouette.
#version 330 core
in vec2 v_uv;
in vec4 v_colour;
uniform sampler2D qn_BaseTexture;
out vec4 fragColour;
void main() {
    fragColour = vec4(1.0, 1.0, 1.0, texture(qn_BaseTexture, v_uv).a * v_colour.a);
}
