#include "runner/graphics/shaders/Builtin_Shaders.h"

#include <string>
#include <vector>

#include "runner/graphics/state/Device_StateManager.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/shaders/Shader_Table.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/graphics/vertices/Vertex_Format.h"
#include "runner/runtime/errors/Console.h"

namespace {

// Attribute locations shared by every built-in program and layout.
enum { LOC_POSITION = 0, LOC_COLOUR = 1, LOC_TEXCOORD = 2, LOC_NORMAL = 3 };

const char* const VERTEX_COMMON = R"(
layout(std140, row_major) uniform ModelViewProjectionConstantBuffer {
    mat4 worldmat;
    mat4 worldviewmat;
    mat4 worldviewprojmat;
};
layout(std140) uniform VertexMaterialConstantBuffer {
    uint lightingenable;
    uint fogenable;
    float fogstart;
    float rcpfogrange;
} vsMaterial;
out vec4 v_Colour;
out vec2 v_TexCoord;
#if FOG
out float v_Fog;
void PassFog(vec4 p) {
    v_Fog = vsMaterial.fogenable != 0u ? ((p * worldviewmat).z - vsMaterial.fogstart) * vsMaterial.rcpfogrange : 0.0;
}
#else
void PassFog(vec4 p) {}
#endif
)";

// How the vertex shaders read a vertex. The 36-byte format, user formats and the fallback read
// each field as its own attribute. The 16- and 24-byte formats, which carry nearly everything
// drawn in 2D, are read as raw words in as few fetches as their size allows: a software
// rasteriser fetches and converts every attribute of every vertex on the drawing thread, and one
// wide integer fetch costs about what one narrow one does. The colour word is unpacked here to
// what an 8-bit normalised fetch gives (byte / 255) and positions and texture coordinates are
// the same bits, so the pixels are the same.
const char* const INPUT_SEPARATE = R"(
layout(location = 0) in vec3 in_Position;
layout(location = 1) in vec4 in_Colour;
layout(location = 2) in vec2 in_TexCoord;
layout(location = 3) in vec3 in_Normal;
vec4 Position() { return vec4(in_Position, 1.0); }
vec4 Colour() { return in_Colour; }
vec2 TexCoord() { return in_TexCoord; }
)";

const char* const INPUT_UNPACK = R"(
vec4 UnpackColour(uint word) {
    return vec4((uvec4(word) >> uvec4(0u, 8u, 16u, 24u)) & 0xFFu) / 255.0;
}
)";

// 16 bytes: x, y, z, colour in one fetch.
const char* const INPUT_WORDS_16 = R"(
layout(location = 0) in uvec4 in_Words;
vec4 Position() { return vec4(uintBitsToFloat(in_Words.xyz), 1.0); }
vec4 Colour() { return UnpackColour(in_Words.w); }
vec2 TexCoord() { return vec2(0.0); }
)";

// 24 bytes: u, v, colour, x in the first fetch, y, z in the second.
const char* const INPUT_WORDS_24 = R"(
layout(location = 0) in uvec4 in_Head;
layout(location = 1) in vec2 in_Tail;
vec4 Position() { return vec4(uintBitsToFloat(in_Head.w), in_Tail, 1.0); }
vec4 Colour() { return UnpackColour(in_Head.z); }
vec2 TexCoord() { return uintBitsToFloat(in_Head.xy); }
)";

const char* const VERTEX_PLAIN = R"(
void main() {
    vec4 p = Position();
    gl_Position = p * worldviewprojmat;
    PassFog(p);
    v_Colour = Colour();
    v_TexCoord = TexCoord();
}
)";

const char* const VERTEX_LIT = R"(
struct LightRecord {
    vec4 posdir;
    vec4 colour;
};
layout(std140) uniform LightingConstantBuffer {
    vec4 ambientcol;
    LightRecord m_dirlights[8];
    LightRecord m_pointlights[8];
};
void main() {
    vec4 p = vec4(in_Position, 1.0);
    gl_Position = p * worldviewprojmat;
    PassFog(p);
    v_TexCoord = in_TexCoord;
    if (vsMaterial.lightingenable == 0u) {
        v_Colour = in_Colour;
        return;
    }
    vec3 n = normalize(in_Normal * mat3(worldmat));
    vec3 world = (p * worldmat).xyz;
    vec3 sum = vec3(0.0);
    for (int i = 0; i < 8; ++i) {
        sum += max(-dot(n, m_dirlights[i].posdir.xyz), 0.0) * m_dirlights[i].colour.rgb;
    }
    for (int i = 0; i < 8; ++i) {
        vec3 v = world - m_pointlights[i].posdir.xyz;
        float dist = length(v);
        v = v / dist;
        float inside = dist < m_pointlights[i].posdir.w ? 1.0 : 0.0;
        sum += inside * max(-dot(n, v), 0.0) * m_pointlights[i].colour.rgb;
    }
    v_Colour = vec4(min(sum * in_Colour.rgb + ambientcol.rgb, vec3(1.0)), in_Colour.a);
}
)";

const char* const PIXEL_COMMON = R"(
layout(std140) uniform MaterialConstantBuffer {
    uint fogenable;
    float fogcolR;
    float fogcolG;
    float fogcolB;
    uint alphatestenable;
    float alpharef;
    vec2 pad;
};
uniform sampler2D simpleTexture;
in vec4 v_Colour;
in vec2 v_TexCoord;
#if FOG
in float v_Fog;
#endif
out vec4 out_Colour;
void Finish(vec4 c) {
#if ALPHA_TEST
    if (alphatestenable != 0u && alpharef >= c.a) discard;
#endif
#if FOG
    if (fogenable != 0u) c.rgb = c.rgb + clamp(v_Fog, 0.0, 1.0) * (vec3(fogcolR, fogcolG, fogcolB) - c.rgb);
#endif
    out_Colour = c;
}
)";

const char* const PIXEL_TEXTURED = "void main() { Finish(texture(simpleTexture, v_TexCoord) * v_Colour); }\n";
const char* const PIXEL_COLOURED = "void main() { Finish(v_Colour); }\n";
// Pair 24 for white vertices: the colour is never read, so the linker drops it from the vertex
// shader's outputs, and llvmpipe, which sets up and interpolates every output per triangle on the
// drawing thread, has one attribute less to carry.
const char* const PIXEL_TEXTURED_WHITE = "void main() { Finish(texture(simpleTexture, v_TexCoord)); }\n";

const char* const BLOCK_NAMES[4] = {"ModelViewProjectionConstantBuffer", "VertexMaterialConstantBuffer",
                                    "LightingConstantBuffer", "MaterialConstantBuffer"};
const char* const SAMPLER_NAMES[1] = {"simpleTexture"};

// PAIR_16_SEPARATE is pair 16 reading separate attributes, for vertices that are not in the
// 16-byte format (the fallback below; later, user formats). PAIR_24_WHITE is pair 24 without the
// colour, for batches whose vertices are all white.
enum Pair { PAIR_16, PAIR_24, PAIR_36, PAIR_36_LIT, PAIR_16_SEPARATE, PAIR_24_WHITE, PAIR_COUNT };

// Each pair is made in four variants, with and without the fog and the alpha-test code, and the
// draw picks the one the state asks for. A GPU skips an unused branch for free, but llvmpipe
// runs both sides of a branch on a uniform for every pixel, and a program that can discard
// loses its fast paths: with neither on (the usual 2D case) the pixel shader is just
// texture x colour.
enum Variant : int { VARIANT_FOG = 1, VARIANT_ALPHA_TEST = 2, VARIANT_COUNT = 4 };

struct Programs {
    gpu::Handle pair[PAIR_COUNT][VARIANT_COUNT] = {};
    bool failed[PAIR_COUNT][VARIANT_COUNT] = {};  // reported once, not tried again on every draw
    gpu::VertexLayout layout16, layout24, layout36;
};
Programs g_programs;
bool g_userBlocksBound = false;

gpu::VertexAttrib Attrib(uint8_t location, uint8_t components, gpu::AttribType type, uint16_t offset) {
    return {location, components, type, offset};
}

void BuildLayouts() {
    using gpu::AttribType;
    // The 16- and 24-byte formats as raw words (INPUT_WORDS_16 and INPUT_WORDS_24).
    g_programs.layout16 = {};
    g_programs.layout16.attribs[0] = Attrib(0, 4, AttribType::UInt, 0);
    g_programs.layout16.count = 1;
    g_programs.layout16.stride = 16;
    g_programs.layout24 = {};
    g_programs.layout24.attribs[0] = Attrib(0, 4, AttribType::UInt, 0);
    g_programs.layout24.attribs[1] = Attrib(1, 2, AttribType::Float, 16);
    g_programs.layout24.count = 2;
    g_programs.layout24.stride = 24;
    g_programs.layout36 = {};
    g_programs.layout36.attribs[0] = Attrib(LOC_POSITION, 3, AttribType::Float, 0);
    g_programs.layout36.attribs[1] = Attrib(LOC_NORMAL, 3, AttribType::Float, 12);
    g_programs.layout36.attribs[2] = Attrib(LOC_COLOUR, 4, AttribType::UByteNorm, 24);
    g_programs.layout36.attribs[3] = Attrib(LOC_TEXCOORD, 2, AttribType::Float, 28);
    g_programs.layout36.count = 4;
    g_programs.layout36.stride = 36;
}

gpu::Primitive Topology(int32_t kind) {
    switch (kind) {
        case PRIM_LINELIST: return gpu::Primitive::Lines;
        case PRIM_LINESTRIP: return gpu::Primitive::LineStrip;
        case PRIM_TRIANGLELIST: return gpu::Primitive::Triangles;
        case PRIM_TRIANGLESTRIP: return gpu::Primitive::TriangleStrip;
        case PRIM_QUADLIST: return gpu::Primitive::Quads;
        default: return gpu::Primitive::Points;
    }
}

void ProgramSources(int pair, int variant, std::string* vertex, std::string* pixel) {
    const std::string head = std::string("#version 330 core\n#define FOG ") + ((variant & VARIANT_FOG) ? "1" : "0") +
                             "\n#define ALPHA_TEST " + ((variant & VARIANT_ALPHA_TEST) ? "1" : "0") + "\n";
    *vertex = head + VERTEX_COMMON;
    switch (pair) {
        case PAIR_16: *vertex += std::string(INPUT_UNPACK) + INPUT_WORDS_16 + VERTEX_PLAIN; break;
        case PAIR_24:
        case PAIR_24_WHITE: *vertex += std::string(INPUT_UNPACK) + INPUT_WORDS_24 + VERTEX_PLAIN; break;
        case PAIR_36_LIT: *vertex += std::string(INPUT_SEPARATE) + VERTEX_LIT; break;
        default: *vertex += std::string(INPUT_SEPARATE) + VERTEX_PLAIN; break;
    }
    const bool coloured = pair == PAIR_16 || pair == PAIR_16_SEPARATE;
    *pixel = head + PIXEL_COMMON + (coloured ? PIXEL_COLOURED : pair == PAIR_24_WHITE ? PIXEL_TEXTURED_WHITE : PIXEL_TEXTURED);
}

// Each program is made on its first draw: linking every one at device creation cost a start more
// than everything else the first frame does, and a game draws with only a few of them.
gpu::Handle ProgramFor(int pair, int variant) {
    gpu::Handle& program = g_programs.pair[pair][variant];
    if (program != 0 || g_programs.failed[pair][variant]) return program;
    gpu::Device* device = Display_Gpu();
    if (device == nullptr) return 0;
    std::string vertex, pixel;
    ProgramSources(pair, variant, &vertex, &pixel);
    program = device->CreateProgram(vertex.c_str(), pixel.c_str(), BLOCK_NAMES, 4, SAMPLER_NAMES, 1);
    if (program == 0) {
        g_programs.failed[pair][variant] = true;
        Display_CheckResult(gpu::Status::Failed, "GR_D3D_Device->CreateVertexShader", __FILE__, __LINE__);
    }
    return program;
}

}  // namespace

std::vector<gpu::ProgramSource> BuiltinShaders_FirstFrameSources() {
    // Textured 24-byte vertices without fog or alpha test: sprites, backgrounds, text and the
    // application surface itself all draw with these, white ones (the surface among them) first.
    gpu::ProgramSource white, textured;
    ProgramSources(PAIR_24_WHITE, 0, &white.vertex, &white.fragment);
    ProgramSources(PAIR_24, 0, &textured.vertex, &textured.fragment);
    return {white, textured};
}

bool BuiltinShaders_Create() {
    if (Display_Gpu() == nullptr) return false;
    BuildLayouts();
    for (auto& variants : g_programs.failed)
        for (bool& failed : variants) failed = false;
    D3DStateManager_MarkDirty(DIRTY_CONSTANT_BUFFERS);
    return true;
}

void BuiltinShaders_Release() {
    gpu::Device* device = Display_Gpu();
    for (auto& variants : g_programs.pair) {
        for (gpu::Handle& program : variants) {
            if (program != 0 && device != nullptr) device->DestroyProgram(program);
            program = 0;
        }
    }
    for (auto& variants : g_programs.failed)
        for (bool& failed : variants) failed = false;
}

void BuiltinShaders_Draw(int32_t kind, uint32_t count, uint32_t offset, uint32_t format, gpu::Handle buffer,
                         VertexColours colours) {
    gpu::Device* device = Display_Gpu();
    const gpu::VertexLayout* layout = nullptr;
    gpu::Handle program = 0;
    if (Shader_PrepareDraw(format, &program, &layout) == ShaderDraw::User) {
        // The user program's blocks now hold the uniform slots the built-in blocks live in.
        g_userBlocksBound = true;
        if (layout == nullptr) {
            MainConsole->Printf("%s", "Draw failed due to invalid input layout\n");
            return;
        }
        if (kind == PRIM_QUADLIST) count -= count % 4;
        D3DStateManager_Apply(false);
        device->Draw(Topology(kind), program, *layout, buffer, offset, count);
        return;
    }
    if (g_userBlocksBound) {
        D3DStateManager_BindBuiltinBlocks();
        g_userBlocksBound = false;
    }
    const DeviceStateBlock& state = D3DStateManager_Block();
    const int variant = (state.fogEnable ? VARIANT_FOG : 0) | (state.alphaTestEnable ? VARIANT_ALPHA_TEST : 0);
    switch (format) {
        case 16: layout = &g_programs.layout16, program = ProgramFor(PAIR_16, variant); break;
        case 24:
            layout = &g_programs.layout24;
            program = ProgramFor(colours == VertexColours::AllWhite ? PAIR_24_WHITE : PAIR_24, variant);
            break;
        case 36:
            layout = &g_programs.layout36;
            program = ProgramFor(D3DStateManager_LightingOn() ? PAIR_36_LIT : PAIR_36, variant);
            break;
        default:
            if (format & VERTEX_FORMAT_USER_BIT) {
                // A user format: its own layout, textured when it carries texture coordinates,
                // lit when it carries normals and lighting is on.
                const VertexFormat* user = VertexFormat_Find(format);
                if (user == nullptr || user->stride <= 0) break;
                layout = &user->builtinLayout;
                const bool textured = (user->usageMask & (1u << VERTEX_USAGE_TEXCOORD)) != 0;
                const bool lit = D3DStateManager_LightingOn() && (user->usageMask & (1u << VERTEX_USAGE_NORMAL)) != 0;
                program = ProgramFor(lit ? PAIR_36_LIT : textured ? PAIR_36 : PAIR_16_SEPARATE, variant);
            } else {
                // Another built-in size keeps the 36-byte layout with pair 16.
                layout = &g_programs.layout36, program = ProgramFor(PAIR_16_SEPARATE, variant);
            }
            break;
    }
    if (layout == nullptr || program == 0) {
        MainConsole->Printf("%s", "Draw failed due to invalid input layout\n");
        return;
    }
    if (kind == PRIM_QUADLIST) count -= count % 4;  // a quad given back in part is not drawn
    D3DStateManager_Apply(true);
    device->Draw(Topology(kind), program, *layout, buffer, offset, count);
}
