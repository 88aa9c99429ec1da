#version 330 core
// Box blur over (2 * radius + 1) texels a side, radius at most 4, on premultiplied colour.
layout(std140) uniform FilterParams {
    float radius;
};
layout(std140) uniform FilterBuiltins {
    vec2 qn_pSurfaceTexelSize;
};
uniform sampler2D qn_BaseTexture;
in vec2 v_Tex;
out vec4 o;
void main() {
    int r = int(clamp(radius, 0.0, 4.0));
    vec4 sum = vec4(0.0);
    for (int y = -r; y <= r; ++y)
        for (int x = -r; x <= r; ++x)
            sum += texture(qn_BaseTexture, v_Tex + vec2(x, y) * qn_pSurfaceTexelSize);
    o = sum / float((2 * r + 1) * (2 * r + 1));
}
