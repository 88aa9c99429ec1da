/*
 * Loads the game's shaders, compiles them and feeds their uniforms to the device. A ShaderRecord
 * is what scripts name by index; it points by number to a DeviceShader, which owns the program,
 * the uniform blocks and a shadow copy of their bytes. Uniform writes change only the shadow of
 * the current shader, and Shader_PrepareDraw uploads what changed just before a draw. Selection
 * takes two steps: Shader_SetPending notes the wish and Shader_Apply makes it current, after
 * drawing what was batched. Sources and shadows outlive a device loss, so
 * Shader_RestoreDeviceObjects can rebuild the rest.
 */
#include "runner/graphics/shaders/Shader_Table.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "runner/graphics/state/Device_StateManager.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/state/Light_State.h"
#include "runner/graphics/shaders/Shader_ErrorContext.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"

namespace {

// Records and device shaders are held by pointer, so the pending and current pointers stay good
// while the lists grow. Shader_FreeAll must reset both when it clears the records.
struct ShaderState {
    std::vector<std::unique_ptr<ShaderRecord>> records;
    std::vector<std::unique_ptr<DeviceShader>> devices;
    // The shader asked for last; null means default drawing.
    ShaderRecord* pending = nullptr;
    // The shader that uniform writes and draws use. It lags behind pending until Shader_Apply
    // runs.
    ShaderRecord* current = nullptr;
    // True while pending and current differ, so callers can skip an apply that would do nothing.
    bool changed = false;
    ShaderFormatLookup formatLookup = nullptr;
};
ShaderState g_shaders;

// Indexed by usage number, so the order has to agree with the USAGE_ constants:
// Shader_UsageFromName returns the index of the name it matches.
constexpr const char* USAGE_NAMES[15] = {"INVALID",  "POSITION",   "COLOR",     "NORMAL",    "TEXCOORD",
                                         "BLENDWEIGHT", "BLENDINDICES", "PSIZE", "TANGENT", "BINORMAL",
                                         "TESSFACTOR", "POSITIONT", "FOG",       "DEPTH",     "SAMPLE"};

// Only the first text is raised to capitals, so the second must already be in capitals. The cast
// is needed because toupper is undefined for negative char values.
bool SameTextNoCase(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

// ---- device shaders ----

// The program and the lists made from it; the slots and their shadows are made only the first
// time, so values written before a device loss are uploaded again afterwards.
int32_t MakeDeviceObjects(DeviceShader* shader, bool firstTime) {
    gpu::Device* device = Display_Gpu();
    if (device == nullptr) return 0;  // made when a device comes (Shader_RestoreDeviceObjects)
    gpu::ProgramInterface info;
    shader->program = device->CreateDescribedProgram(shader->vertexSource.c_str(), shader->fragmentSource.c_str(), &info);
    if (shader->program == 0) {
        // The driver's log goes to the debug console; the record keeps the stage that failed. A
        // pair that compiles but does not link counts against the fragment stage.
        const std::string& why = device->LastError();
        DebugConsole->Printf("%s\n", why.c_str());
        return why.rfind("glCompileShader(vertex)", 0) == 0 ? -1 : -2;
    }
    // Slots: the blocks the vertex stage uses first, then the fragment stage's, in driver order.
    std::vector<int32_t> slotOfBlock(info.blocks.size(), -1);
    // With blocks in driver order fragment, vertex, fragment, the vertex block gets slot 0 and the
    // others slots 1 and 2, so slotOfBlock holds 1, 0, 2. The register stays the block's own
    // driver index.
    std::vector<ConstantSlot> slots;
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t b = 0; b < info.blocks.size(); ++b) {
            if (info.blocks[b].vertexStage != (pass == 0)) continue;
            slotOfBlock[b] = static_cast<int32_t>(slots.size());
            ConstantSlot slot;
            slot.reg = static_cast<int32_t>(b);
            slot.bytes = static_cast<int32_t>(info.blocks[b].bytes);
            slot.stage = pass;
            slot.shadow.assign(info.blocks[b].bytes, 0);
            slots.push_back(std::move(slot));
        }
    }
    // On a rebuild the new list is dropped and the old slots are kept for the values in their
    // shadows. Since the same rule orders the slots, slotOfBlock fits the old list as well.
    if (firstTime) shader->slots = std::move(slots);
    // The program binds block b to slot b: its buffer goes where the program reads it.
    for (size_t b = 0; b < info.blocks.size(); ++b) {
        const int32_t s = slotOfBlock[b];
        if (s < 0 || s >= static_cast<int32_t>(shader->slots.size())) continue;
        ConstantSlot& slot = shader->slots[s];
        slot.reg = static_cast<int32_t>(b);
        slot.block = device->CreateUniformBlock(static_cast<uint32_t>(slot.bytes));
        if (slot.block == 0) Display_CheckResult(gpu::Status::Failed, "GR_D3D_Device->CreateBuffer", __FILE__, __LINE__);
        // The new buffer holds none of the shadow's values yet, so the next commit has to upload
        // them.
        slot.dirty = true;
    }
    shader->samplers.clear();
    for (const gpu::ProgramSampler& s : info.samplers) shader->samplers.push_back(ShaderSampler{s.name, s.stage, 0});
    // A uniform handle is an index into this list, and records and scripts keep handles across a
    // device loss, so a rebuild must give the same order.
    shader->uniforms.clear();
    for (int pass = 0; pass < 2; ++pass) {
        for (const gpu::ProgramUniform& u : info.uniforms) {
            if (u.block < 0 || u.block >= static_cast<int32_t>(info.blocks.size())) continue;
            if (info.blocks[u.block].vertexStage != (pass == 0)) continue;
            const int32_t slot = slotOfBlock[u.block];
            if (slot < 0 || slot >= static_cast<int32_t>(shader->slots.size())) continue;
            // Writes go into the shadow at these offsets, so a uniform reaching past its slot is
            // left out and gets no handle.
            if (u.offset + u.bytes > static_cast<uint32_t>(shader->slots[slot].bytes)) continue;
            shader->uniforms.push_back(ShaderUniform{u.name, slot, u.offset, u.bytes, static_cast<int32_t>(u.kind),
                                                     u.columns, u.rows, u.elements});
        }
    }
    shader->attributes.clear();
    for (const gpu::ProgramInput& input : info.inputs) {
        ShaderAttribute a;
        // The vertex field an input reads is found from its name alone; the location only tells
        // the device where to deliver it.
        a.usage = Shader_UsageFromName(input.name.c_str(), &a.semanticIndex);
        a.location = input.location;
        shader->attributes.push_back(a);
    }
    // Cached layouts contain locations of the previous program, so they are built anew on demand.
    shader->layouts.clear();
    shader->lastLayout = -1;
    return 0;
}

// Drops what belongs to the device but keeps the sources, the slots and their shadow bytes. With
// no device there is nothing to destroy, yet the handles are still zeroed, because program 0 is
// what marks a shader for Shader_RestoreDeviceObjects.
void ReleaseDeviceObjects(DeviceShader* shader) {
    gpu::Device* device = Display_Gpu();
    if (device != nullptr) {
        if (shader->program != 0) device->DestroyProgram(shader->program);
        for (ConstantSlot& slot : shader->slots)
            if (slot.block != 0) device->DestroyUniformBlock(slot.block);
    }
    shader->program = 0;
    for (ConstantSlot& slot : shader->slots) slot.block = 0;
    shader->samplers.clear();
    shader->uniforms.clear();
    shader->attributes.clear();
    shader->layouts.clear();
    shader->lastLayout = -1;
}

DeviceShader* CurrentDevice() {
    return g_shaders.current != nullptr ? Shader_Device(g_shaders.current) : nullptr;
}

// ---- uniform writes ----

bool WriteThroughHandle(int32_t handle, const void* data, uint32_t bytes) {
    // Handles carry no mark of their shader and are checked only against the current shader's
    // range, so callers must pass one obtained from the shader that is current.
    DeviceShader* shader = CurrentDevice();
    if (handle < 0 || shader == nullptr || handle >= static_cast<int32_t>(shader->uniforms.size())) return false;
    DeviceShader_SetUniform(shader, handle, data, bytes);
    // True means the handle was in range; DeviceShader_SetUniform may still have turned the data
    // down for its size.
    return true;
}

// ---- input layouts ----

struct BuiltinElement {
    int32_t usage;
    gpu::AttribType type;
    uint8_t components;
    uint16_t offset;
};
// The format number of a built-in layout is also its stride in bytes. Here 12 bytes of position
// and 4 of colour make 16; the next table adds up as 8 + 4 + 12 = 24 and the last as 12 + 12 + 4 +
// 8 = 36. A change to a table must keep that sum.
constexpr BuiltinElement FORMAT_16[] = {{USAGE_POSITION, gpu::AttribType::Float, 3, 0},
                                        {USAGE_COLOR, gpu::AttribType::UByteNorm, 4, 12}};
constexpr BuiltinElement FORMAT_24[] = {{USAGE_TEXCOORD, gpu::AttribType::Float, 2, 0},
                                        {USAGE_COLOR, gpu::AttribType::UByteNorm, 4, 8},
                                        {USAGE_POSITION, gpu::AttribType::Float, 3, 12}};
constexpr BuiltinElement FORMAT_36[] = {{USAGE_POSITION, gpu::AttribType::Float, 3, 0},
                                        {USAGE_NORMAL, gpu::AttribType::Float, 3, 12},
                                        {USAGE_COLOR, gpu::AttribType::UByteNorm, 4, 24},
                                        {USAGE_TEXCOORD, gpu::AttribType::Float, 2, 28}};

bool BuildLayout(const DeviceShader& shader, uint32_t format, gpu::VertexLayout* layout) {
    *layout = {};
    const BuiltinElement* table = nullptr;
    size_t tableSize = 0;
    switch (format) {
        case 16: table = FORMAT_16, tableSize = std::size(FORMAT_16); break;
        case 24: table = FORMAT_24, tableSize = std::size(FORMAT_24); break;
        case 36: table = FORMAT_36, tableSize = std::size(FORMAT_36); break;
        default: break;
    }
    for (const ShaderAttribute& a : shader.attributes) {
        // Inputs without a location below 16 cannot be fed and are passed over, as are those
        // beyond the layout's room.
        if (layout->count >= gpu::MAX_ATTRIBS || a.location < 0 || a.location >= 16) continue;
        gpu::VertexAttrib attrib;
        attrib.location = static_cast<uint8_t>(a.location);
        bool found = false;
        // Formats with this bit set are described by the installed lookup, which also supplies the
        // stride; the others use the tables above.
        if (format & VERTEX_FORMAT_USER_BIT) {
            ShaderFormatElement e;
            if (g_shaders.formatLookup != nullptr && g_shaders.formatLookup(format, a.usage, a.semanticIndex, &e)) {
                attrib.type = e.type, attrib.components = e.components, attrib.offset = e.offset;
                layout->stride = e.stride;
                found = true;
            }
        } else {
            // Built-in formats match on usage alone, so inputs named TEXCOORD and TEXCOORD1 both
            // read the one texture coordinate field.
            for (size_t i = 0; i < tableSize && !found; ++i) {
                if (table[i].usage != a.usage) continue;
                attrib.type = table[i].type, attrib.components = table[i].components, attrib.offset = table[i].offset;
                found = true;
            }
            layout->stride = static_cast<uint16_t>(format);
        }
        // An input the format does not supply is left out and does not spoil the layout; only a
        // layout with no input at all counts as invalid.
        if (found) layout->attribs[layout->count++] = attrib;
    }
    return layout->count > 0;
}

// The compile error in the error reporter's context while it is reported.
class ShaderErrorScope {
public:
    // The old context is copied before it is overwritten and put back by the destructor, so it
    // returns on every way out of the scope and scopes can nest.
    ShaderErrorScope(const char* name, bool fragment) : m_saved(ShaderErrorContext) {
        ShaderErrorContext.shaderName = name != nullptr ? name : "";
        ShaderErrorContext.fragmentStage = fragment;
        ShaderErrorContext.reporting = true;
    }
    ~ShaderErrorScope() { ShaderErrorContext = m_saved; }
    // A copy would put the saved context back a second time, so copying is ruled out.
    ShaderErrorScope(const ShaderErrorScope&) = delete;
    ShaderErrorScope& operator=(const ShaderErrorScope&) = delete;

private:
    ShaderErrorContextState m_saved;
};

// Writes go through the current shader, so the record passed must already be current. A handle of
// -1 means the shader does not use that uniform, and the work for it is skipped.
void WriteBuiltinUniforms(const ShaderRecord& record) {
    if (record.matrices >= 0) Shader_OnMatricesChanged();
    const ScriptLightState& lights = Light_ScriptState();
    if (record.ambientColour >= 0) {
        float ambient[4];
        // The word is unpacked from its lowest byte up: 0xFF804020 gives 0x20, 0x40, 0x80 and
        // 0xFF, which become about 0.125, 0.251, 0.502 and 1.
        for (int i = 0; i < 4; ++i) ambient[i] = static_cast<float>((lights.ambientWord >> (8 * i)) & 0xFF) / 255.0f;
        Shader_SetUniformData(record.ambientColour, 4, ambient);
    }
    if (record.lightsDirection >= 0) Shader_SetUniformData(record.lightsDirection, 32, lights.direction);
    if (record.lightsColour >= 0) {
        // Each colour is scaled by its light's enabled value, so a light with 0 there is sent as
        // black and the shader needs no separate switch.
        float colours[LIGHT_SLOTS][4];
        for (int s = 0; s < LIGHT_SLOTS; ++s)
            for (int i = 0; i < 4; ++i) colours[s][i] = lights.colour[s][i] * lights.enabled[s];
        Shader_SetUniformData(record.lightsColour, 32, colours);
    }
    if (record.lightsPosRange >= 0) Shader_SetUniformData(record.lightsPosRange, 32, lights.position);
    if (record.lightingEnabled >= 0) {
        const double on[4] = {static_cast<double>(lights.lighting), 0, 0, 0};
        Shader_SetUniformInt(record.lightingEnabled, 1, on);
    }
}

}  // namespace

// ---- names ----

int32_t Shader_UsageFromName(const char* name, int32_t* semanticIndex) {
    *semanticIndex = 0;
    // The usage falls back to texture coordinates for a null name, just as it does for names the
    // table does not know.
    if (name == nullptr) return USAGE_TEXCOORD;
    std::string text(name);
    if (text.size() > 3 && (text[0] == 'i' || text[0] == 'I') && (text[1] == 'n' || text[1] == 'N') && text[2] == '_') {
        text.erase(0, 3);
    }
    size_t digits = text.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(text[digits - 1]))) --digits;
    // Up to four trailing digits become the semantic index: in_TEXCOORD1 loses its prefix, then
    // its digit, and gives USAGE_TEXCOORD with index 1. A longer run of digits stays in the name,
    // which keeps atoi within range; such a name matches nothing and ends as texture coordinates
    // with index 0.
    if (digits < text.size() && text.size() - digits <= 4) {
        *semanticIndex = std::atoi(text.c_str() + digits);
        text.resize(digits);
    }
    // The table holds only the spelling COLOR, so this one is matched by hand.
    if (SameTextNoCase(text, "COLOUR")) return USAGE_COLOR;
    for (int32_t usage = USAGE_POSITION; usage <= USAGE_FOG; ++usage)
        if (SameTextNoCase(text, USAGE_NAMES[usage])) return usage;
    return USAGE_TEXCOORD;
}

const char* Shader_UsageName(int32_t usage) {
    return usage >= 0 && usage < static_cast<int32_t>(std::size(USAGE_NAMES)) ? USAGE_NAMES[usage] : USAGE_NAMES[0];
}

// ---- the table ----

bool Shader_Load(const DataImage& image, uint64_t d, uint32_t length) {
    // The old table goes first, so a refused chunk leaves an empty table and not the shaders of
    // the previous load.
    Shader_FreeAll();
    ImageReader r(image, "SHDR", d, length);
    if (length < 4) return true;
    const uint32_t count = r.U32(d);
    // The whole list of offsets is checked before the first is read, so a wild count is refused at
    // once.
    if (!r.Fits(d + 4, count, 4)) return false;
    std::vector<std::unique_ptr<ShaderRecord>> records;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t e = r.U32(d + 4 + 4ull * i);
        if (e == 0) continue;
        // The fixed part is 11 words, 44 bytes, and its last word at offset 40 is the attribute
        // count. The names' offsets follow at 44.
        if (!r.Fits(e, 11, 4)) return false;
        auto record = std::make_unique<ShaderRecord>();
        record->name = r.Text(r.U32(e));
        // The mask drops the top bit, so 0x80000001 is kept as type 1, the value
        // DeviceShader_SetUniform compares with.
        record->typeCode = r.I32(e + 4) & 0x7FFFFFFF;
        const uint32_t vertex = r.U32(e + 32), fragment = r.U32(e + 36);
        record->vertexText = vertex != 0 ? r.Text(vertex) : nullptr;
        record->fragmentText = fragment != 0 ? r.Text(fragment) : nullptr;
        const int32_t attributes = r.I32(e + 40);
        if (attributes < 0 || !r.Fits(e + 44, static_cast<uint32_t>(attributes), 4)) {
            r.Fail(e + 40);
            return false;
        }
        for (int32_t a = 0; a < attributes; ++a) record->attributeNames.push_back(r.Text(r.U32(e + 44 + 4ull * a)));
        if (r.Failed()) return false;
        // Skipped zero entries take no index: offsets A, 0, B give the records 0 and 1. The index
        // always equals the place in the list, as Shader_Get relies on.
        record->index = static_cast<int32_t>(records.size());
        records.push_back(std::move(record));
    }
    if (r.Failed()) return false;
    // The records are handed over only once the whole chunk has been read, so a failure halfway
    // never leaves part of a table.
    g_shaders.records = std::move(records);
    for (auto& record : g_shaders.records) {
        // Compile failures do not fail the load; each is kept in its record and reported when the
        // shader is used. What passes this line is a record with neither text, for which
        // Shader_Compile sets no error itself.
        if (Shader_Compile(record.get()) || record->hasError) continue;
        DebugConsole->Printf("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n",
                             record->name != nullptr ? record->name : "");
        record->hasError = true;
        record->errorText = "Invalid shader";
    }
    return true;
}

// With both texts present it makes the device shader, then looks up the built-in uniforms once so
// that later writes need no search by name. The handles stay -1 for names the shader lacks.
bool Shader_Compile(ShaderRecord* record) {
    if (record->vertexText != nullptr && record->fragmentText != nullptr) {
        const int32_t made = DeviceShader_Create(record->vertexText, record->fragmentText);
        if (made < 0) {
            record->hasError = true;
            // DeviceShader_Create answers -1 for the vertex stage and -2 for the fragment stage;
            // the record keeps them as 0 and 1, and Shader_ReportCompileError tests for 1.
            record->errorStage = made == -1 ? 0 : 1;
            record->errorText = made == -1 ? "Vertex shader not compatible with this device"
                                           : "Pixel shader not compatible with this device";
            return false;
        }
        // Must be stored before the lookups below, as they reach the device shader through this
        // number.
        record->deviceShader = made;
        record->baseTextureRegister = Shader_GetSamplerIndex(record, "qn_BaseTexture");
        record->matrices = Shader_GetUniform(record, "qn_Matrices");
        record->lightsDirection = Shader_GetUniform(record, "qn_Lights_Direction");
        record->lightsPosRange = Shader_GetUniform(record, "qn_Lights_PosRange");
        record->lightsColour = Shader_GetUniform(record, "qn_Lights_Colour");
        record->ambientColour = Shader_GetUniform(record, "qn_AmbientColour");
        record->lightingEnabled = Shader_GetUniform(record, "qn_LightingEnabled");
        return true;
    }
    // A record with only one of its two texts has nothing to compile: that text is taken as the
    // error message, and the field it sits in tells the stage.
    const char* stored = record->vertexText != nullptr ? record->vertexText : record->fragmentText;
    if (stored == nullptr) return false;
    record->hasError = true;
    record->errorText = stored;
    record->errorStage = record->vertexText != nullptr ? 0 : 1;
    return false;
}

// Returns the new shader's place in the device list, or the negative stage code, in which case
// nothing is stored. With no device present it still succeeds and keeps the sources for a later
// restore.
int32_t DeviceShader_Create(const char* vertexSource, const char* fragmentSource) {
    auto shader = std::make_unique<DeviceShader>();
    shader->vertexSource = vertexSource;
    shader->fragmentSource = fragmentSource;
    const int32_t made = MakeDeviceObjects(shader.get(), true);
    if (made < 0) return made;
    g_shaders.devices.push_back(std::move(shader));
    return static_cast<int32_t>(g_shaders.devices.size() - 1);
}

bool Shader_Exists(int32_t index) { return index >= 0 && index < Shader_Count(); }

// Names are compared exactly, and when two records share a name the lower index wins.
int32_t Shader_FindByName(const char* name) {
    if (name == nullptr) return -1;
    for (const auto& record : g_shaders.records)
        if (record->name != nullptr && std::strcmp(record->name, name) == 0) return record->index;
    return -1;
}

const char* Shader_GetName(int32_t index) {
    const ShaderRecord* record = Shader_Get(index);
    return record != nullptr && record->name != nullptr ? record->name : "<undefined>";
}

int32_t Shader_Count() { return static_cast<int32_t>(g_shaders.records.size()); }

ShaderRecord* Shader_Get(int32_t index) { return Shader_Exists(index) ? g_shaders.records[index].get() : nullptr; }

DeviceShader* Shader_Device(const ShaderRecord* record) {
    if (record == nullptr || record->deviceShader < 0 ||
        record->deviceShader >= static_cast<int32_t>(g_shaders.devices.size())) {
        return nullptr;
    }
    return g_shaders.devices[record->deviceShader].get();
}

void Shader_ReleaseDeviceObjects() {
    for (auto& shader : g_shaders.devices) ReleaseDeviceObjects(shader.get());
}

void Shader_RestoreDeviceObjects() {
    for (auto& shader : g_shaders.devices) {
        // Shaders that still have a program are left alone. An empty slot list means the blocks
        // were never described, as when the shader was created without a device, so the slots are
        // made now; otherwise the old slots and their values are used.
        if (shader->program == 0) MakeDeviceObjects(shader.get(), shader->slots.empty());
    }
}

// ---- uniforms ----

int32_t Shader_GetUniform(const ShaderRecord* record, const char* name) {
    const DeviceShader* shader = Shader_Device(record);
    if (shader == nullptr || name == nullptr) return -1;
    for (size_t i = 0; i < shader->uniforms.size(); ++i) {
        const std::string& u = shader->uniforms[i].name;
        // A uniform with one leading underscore also answers to the name without it, so _Tint is
        // found as Tint. The first match in the list is taken.
        if (u == name || (u.size() > 1 && u[0] == '_' && u.compare(1, std::string::npos, name) == 0)) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

int32_t Shader_GetSamplerIndex(const ShaderRecord* record, const char* name) {
    const DeviceShader* shader = Shader_Device(record);
    if (shader == nullptr || name == nullptr) return -1;
    static constexpr char PREFIX[] = "sampler__";
    constexpr size_t PREFIX_LENGTH = sizeof PREFIX - 1;
    for (const ShaderSampler& s : shader->samplers) {
        // A sampler called sampler__qn_BaseTexture is found as qn_BaseTexture. The second
        // comparison runs only after the nine-character prefix matched, so its start lies within
        // the name.
        if (s.name == name ||
            (s.name.compare(0, PREFIX_LENGTH, PREFIX) == 0 && s.name.compare(PREFIX_LENGTH, std::string::npos, name) == 0)) {
            return s.reg;
        }
    }
    return -1;
}

// Changes only the shadow and marks the slot dirty; the device sees the value at the next commit.
// Data longer than the uniform is either refused or cut, so neighbouring uniforms in the block are
// not overwritten.
void DeviceShader_SetUniform(DeviceShader* shader, int32_t handle, const void* data, uint32_t bytes) {
    if (shader == nullptr || handle < 0 || handle >= static_cast<int32_t>(shader->uniforms.size())) return;
    const ShaderUniform& u = shader->uniforms[handle];
    if (u.slot < 0 || u.slot >= static_cast<int32_t>(shader->slots.size())) return;
    ConstantSlot& slot = shader->slots[u.slot];
    if (u.offset + u.bytes > slot.shadow.size()) return;
    uint8_t* target = slot.shadow.data() + u.offset;
    const auto* source = static_cast<const uint8_t*>(data);
    if (u.columns != 4 && u.elements != 0 && u.rows == 1) {
        // Each element sits in its own 16-byte register but arrives packed.
        const uint32_t width = 4u * static_cast<uint32_t>(u.columns);
        const uint32_t n = bytes / width;
        if (n < 1) {
            MainConsole->Printf("Trying to set too little data for shader uniform %s...\n", u.name.c_str());
            return;
        }
        // The last element needs only its own width, not a full register. Three packed floats, 12
        // bytes, land at offsets 0, 16 and 32 and end at 36, so the uniform must have at least 36
        // bytes.
        if (16ull * n - 16 + width > u.bytes) {
            MainConsole->Printf("Trying to set too much data for shader uniform %s...\n", u.name.c_str());
            return;
        }
        for (uint32_t i = 0; i < n; ++i) std::memcpy(target + 16 * i, source + width * i, width);
        // Leftover bytes start the next register, as far as the uniform reaches.
        const uint32_t leftover = bytes - n * width;
        if (leftover > 0 && 16ull * n < u.bytes) {
            std::memcpy(target + 16 * n, source + n * width, std::min<uint64_t>(leftover, u.bytes - 16ull * n));
        }
    } else if (g_shaders.current != nullptr && g_shaders.current->typeCode == 1 && u.columns == 4 && u.rows == 4 &&
               u.kind == static_cast<int32_t>(gpu::UniformKind::Matrix)) {
        // Shaders of type 1 get their 4x4 matrices transposed: the number at row j, column k of
        // the input goes to row k, column j. Only whole matrices are copied, as many as both the
        // data and the uniform hold.
        const uint32_t matrices = std::min<uint32_t>(bytes / 64, u.bytes / 64);
        for (uint32_t m = 0; m < matrices; ++m) {
            float in[16], out[16];
            std::memcpy(in, source + 64 * m, 64);
            for (int k = 0; k < 4; ++k)
                for (int j = 0; j < 4; ++j) out[4 * k + j] = in[4 * j + k];
            std::memcpy(target + 64 * m, out, 64);
        }
    } else {
        // Short data changes only the start of the uniform, and the rest keeps its earlier value.
        std::memcpy(target, source, std::min(bytes, u.bytes));
    }
    slot.dirty = true;
}

bool Shader_SetUniformFloat(int32_t handle, int32_t count, const double values[4]) {
    count = std::clamp(count, 0, 4);
    float data[4] = {0, 0, 0, 0};
    for (int32_t i = 0; i < count; ++i) data[i] = static_cast<float>(values[i]);
    return WriteThroughHandle(handle, data, 4u * static_cast<uint32_t>(count));
}

bool Shader_SetUniformInt(int32_t handle, int32_t count, const double values[4]) {
    count = std::clamp(count, 0, 4);
    int32_t data[4] = {0, 0, 0, 0};
    for (int32_t i = 0; i < count; ++i) {
        // Values are cut toward zero, so -2.7 gives -2. The clamp and the NaN test come before the
        // cast because converting such doubles to int32_t is undefined: 3000000000 becomes
        // 2147483647 and NaN becomes 0.
        const double v = std::trunc(values[i]);
        data[i] = std::isnan(v) ? 0 : static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
    }
    return WriteThroughHandle(handle, data, 4u * static_cast<uint32_t>(count));
}

bool Shader_SetUniformData(int32_t handle, int32_t count, const void* values) {
    // The bound keeps the byte size, four per value, from overflowing.
    if (count < 0 || count > INT32_MAX / 4) return false;
    return WriteThroughHandle(handle, values, 4u * static_cast<uint32_t>(count));
}

bool Shader_SetUniformMatrix(int32_t handle, int32_t count, const float* matrices) {
    if (count < 0 || count > INT32_MAX / 64) return false;
    return WriteThroughHandle(handle, matrices, 64u * static_cast<uint32_t>(count));
}

// ---- the current shader ----

void Shader_SetPending(ShaderRecord* record) {
    if (record == g_shaders.pending) return;
    g_shaders.pending = record;
    // Going back to the current shader before an apply cancels the change: with A current,
    // selecting B and then A leaves nothing to apply.
    g_shaders.changed = record != g_shaders.current;
}
ShaderRecord* Shader_Pending() { return g_shaders.pending; }
ShaderRecord* Shader_Current() { return g_shaders.current; }
bool Shader_ChangePending() { return g_shaders.changed; }
// Answers for the shader the next apply would leave in place, so a selection still pending counts
// already.
bool Shader_UserShaderActive() { return (g_shaders.changed ? g_shaders.pending : g_shaders.current) != nullptr; }

void Shader_Apply() {
    // The batch has to be drawn before current changes, or its vertices would be drawn with the
    // new shader.
    VertexBuilder_Flush();
    g_shaders.current = g_shaders.pending;
    g_shaders.changed = false;
    // The error is raised each time a broken shader is applied, not when it is loaded, and the
    // shader is current by then.
    Shader_ReportCompileError(g_shaders.current);
    if (g_shaders.current == nullptr) {
        VertexBuilder_SetBaseTextureStage(0);
        return;
    }
    VertexBuilder_SetBaseTextureStage(g_shaders.current->baseTextureRegister);
    // Matrices and lights may have changed while another shader was current, and writes reach only
    // the current one, so its built-in uniforms are all refreshed here.
    WriteBuiltinUniforms(*g_shaders.current);
}

void Shader_ReportCompileError(const ShaderRecord* record) {
    if (record == nullptr || !record->hasError) return;
    // The scope must outlive the report below, since the error reporter reads the shader's name
    // and stage from it.
    ShaderErrorScope scope(record->name, record->errorStage == 1);
    Error_Report("%s", record->errorText.c_str());
}

void Shader_OnMatricesChanged() {
    const ShaderRecord* record = g_shaders.current;
    if (record == nullptr || record->matrices < 0) return;
    // The five matrices lie one after another in the order of their type numbers, 320 bytes in
    // all, to match the array the shader declares.
    float all[5][16];
    for (int type = 0; type < 5; ++type) {
        Matrix m;
        Matrix_Get(type, &m);
        for (int i = 0; i < 16; ++i) all[type][i] = m[i];
    }
    Shader_SetUniformMatrix(record->matrices, 5, &all[0][0]);
}

// ---- drawing ----

const gpu::VertexLayout* DeviceShader_GetInputLayout(DeviceShader* shader, uint32_t format) {
    // Draws tend to repeat a format, so the last hit is tried before the search. Failures are
    // cached as well, as invalid entries that answer null without building again.
    if (shader->lastLayout >= 0 && shader->layouts[shader->lastLayout].format == format) {
        const auto& hit = shader->layouts[shader->lastLayout];
        return hit.valid ? &hit.layout : nullptr;
    }
    for (size_t i = 0; i < shader->layouts.size(); ++i) {
        if (shader->layouts[i].format != format) continue;
        shader->lastLayout = static_cast<int32_t>(i);
        return shader->layouts[i].valid ? &shader->layouts[i].layout : nullptr;
    }
    DeviceShader::CachedLayout entry;
    entry.format = format;
    entry.valid = BuildLayout(*shader, format, &entry.layout);
    shader->layouts.push_back(entry);
    shader->lastLayout = static_cast<int32_t>(shader->layouts.size() - 1);
    // The pointer leads into the shader's own cache, so use it before asking for another format,
    // which may add an entry and move the others.
    return entry.valid ? &shader->layouts.back().layout : nullptr;
}

void DeviceShader_CommitConstants(DeviceShader* shader) {
    gpu::Device* device = Display_Gpu();
    if (device == nullptr) return;
    for (ConstantSlot& slot : shader->slots) {
        if (slot.block == 0) continue;  // creation failed and was reported: its values stay in the shadow
        // Only changed blocks are uploaded, each as a whole.
        if (slot.dirty) {
            device->UpdateUniformBlock(slot.block, slot.shadow.data(), static_cast<uint32_t>(slot.shadow.size()));
            slot.dirty = false;
        }
        // Binding is repeated even for unchanged blocks, because another shader may have bound its
        // own block to the same place since.
        device->BindUniformBlock(slot.reg, slot.block);
    }
}

ShaderDraw Shader_PrepareDraw(uint32_t format, gpu::Handle* program, const gpu::VertexLayout** layout) {
    DeviceShader* shader = CurrentDevice();
    // With no usable program the outputs are left unset and the caller draws with its built-in
    // shader.
    if (shader == nullptr || shader->program == 0) return ShaderDraw::Builtin;
    *program = shader->program;
    *layout = DeviceShader_GetInputLayout(shader, format);
    // A user shader whose inputs do not fit the format still answers User, but with a null layout.
    // The caller must test the layout before it draws, and no constants are uploaded in that case.
    if (*layout != nullptr) DeviceShader_CommitConstants(shader);
    return ShaderDraw::User;
}

// Layouts already cached are not built again, so the lookup should be in place before the first
// draw with a user format.
void Shader_SetFormatLookup(ShaderFormatLookup lookup) { g_shaders.formatLookup = lookup; }

void Shader_ResetForTests() { Shader_FreeAll(); }

void Shader_FreeAll() {
    // The records' texts point into the data image, which goes with the game; nothing may stay
    // pending or current through a pointer to one.
    Shader_ReleaseDeviceObjects();
    // The device objects were released just above, while the handles kept in the device shaders
    // could still be read; clearing the lists first would lose them.
    g_shaders.records.clear();
    g_shaders.devices.clear();
    g_shaders.pending = g_shaders.current = nullptr;
    g_shaders.changed = false;
    // Stage 0 is what default drawing uses, the same value Shader_Apply sets when no shader is
    // selected.
    VertexBuilder_SetBaseTextureStage(0);
}
