#version 330 core
// Colourise: each pixel's brightness times the tint colour, mixed with the original by strength.
// Works on premultiplied colour, so clear pixels stay clear in single-layer mode.
layout(std140) uniform FilterParams {
    vec3 tintColour;
    float strength;
};
uniform sampler2D qn_BaseTexture;
in vec2 v_Tex;
out vec4 o;
void main() {
    vec4 c = texture(qn_BaseTexture, v_Tex);
    float grey = dot(c.rgb, vec3(0.299, 0.587, 0.114));
    o = vec4(mix(c.rgb, grey * tintColour, clamp(strength, 0.0, 1.0)), c.a);
}
