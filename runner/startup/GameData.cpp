#include "runner/startup/GameData.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runner/audio/Audio_Group.h"
#include "runner/audio/Audio_Main.h"
#include "runner/graphics/shaders/Effect_Info.h"
#include "runner/graphics/shaders/Shader_Table.h"
#include "runner/graphics/textures/Texture_Group.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/instances/Instance_State.h"
#include "runner/instances/objects/Object_Load.h"
#include "runner/instances/motion/Path_Main.h"
#include "runner/instances/timelines/TimeLine_Main.h"
#include "runner/library/files/SaveArea.h"
#include "runner/rooms/layers/Background_Main.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/support/Debug_Messages.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/kit/Script_Kit_Link.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/extensions/Extension_Main.h"
#include "runner/runtime/values/Array_Access.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "runner/runtime/vm/VM.h"
#include "runner/sprites/Font_Main.h"
#include "runner/sprites/Particle_System.h"
#include "runner/sprites/Sprite_Main.h"
#include "runner/startup/CommandLine.h"
#include "runner/startup/GameOptions.h"
#include "runner/startup/Runner_Startup.h"
#include "runner/startup/Script_Load.h"
#include "runner/startup/Services.h"
#include "runner/runtime/code/Code_Bytecode.h"
#include "runner/startup/Startup_Files.h"
#include "runner/startup/Tags.h"
#include "runner/sequences/AnimCurve.h"
#include "runner/sequences/Sequence_Manager.h"

namespace {
LoadStatus g_status = LoadStatus::Ok;

bool TagIs(const uint8_t* tag, const char* name) { return std::memcmp(tag, name, 4) == 0; }

// A tag as it can be printed: a byte that is no printable character shows as "?".
std::string PrintableTag(const uint8_t* tag) {
    std::string shown(4, '?');
    for (int i = 0; i < 4; ++i)
        if (tag[i] >= 0x20 && tag[i] < 0x7f) shown[size_t(i)] = char(tag[i]);
    return shown;
}

// The FORM length when the image is a whole container of that length; false otherwise.
bool ContainerFits(const uint8_t* image, size_t size, uint32_t* formLength) {
    if (image == nullptr || size < 8) {
        *formLength = 0;
        return false;
    }
    ImageReader r(DataImage{image, size}, "FORM");
    *formLength = r.U32(4);
    return uint64_t(*formLength) + 8 == size;
}

// The game name becomes the save area's folder name: a name that could put the save area outside
// its folder is refused before anything uses it. Said once, at the first fault of the load.
bool CheckGameName(ImageReader& r, uint64_t field, const char* name) {
    const char* fault = SaveArea_GameNameFault(name != nullptr ? name : "");
    if (fault == nullptr) return true;
    if (!GameData_Fault().set) {
        std::string shown(name != nullptr ? name : "");
        if (shown.size() > 64) shown = shown.substr(0, 64) + "...";
        for (char& c : shown)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
        DebugConsole->Printf("The data file's game name \"%s\" cannot name the save folder: %s\n", shown.c_str(), fault);
    }
    r.Fail(field);
    return false;
}

// Calls visit(tag, data position, length) for each chunk from offset 8; a chunk whose length runs
// past the image end is a fault and ends the walk.
template <typename Visit>
bool ForEachChunk(const DataImage& image, Visit visit) {
    uint64_t at = 8;
    while (at < image.size) {
        ImageReader r(image, "FORM");
        const uint8_t* tag = r.Bytes(at, 8);
        const uint32_t length = r.U32(at + 4);
        if (tag == nullptr || !r.Fits(at + 8, length, 1)) {
            if (!r.Failed()) r.Fail(at);
            return false;
        }
        if (!visit(tag, at + 8, length)) return false;
        at += 8 + uint64_t(length);
    }
    return true;
}

// A u32 count and that many u32 code-entry indices (GLOB, QNEN).
bool ReadIndexList(const DataImage& image, const char* tag, uint64_t data, uint32_t length,
                   std::vector<int32_t>& out) {
    ImageReader r(image, tag, data, length);
    const uint32_t count = r.U32(data);
    if (!r.Fits(data + 4, count, 4)) return false;
    out.resize(count);
    for (uint32_t i = 0; i < count; ++i) out[i] = r.I32(data + 4 + 4ull * i);
    return !r.Failed();
}

bool ReadFeatures(const DataImage& image, uint64_t data, uint32_t length) {
    CodeLinkState& link = Game_CodeLink();
    ImageReader r(image, "FEAT", data, length);
    const uint32_t count = r.U32(data);
    if (!r.Fits(data + 4, count, 4)) return false;
    link.features.resize(count);
    for (uint32_t i = 0; i < count; ++i) link.features[i] = r.Text(r.U32(data + 4 + 4ull * i));
    return !r.Failed();
}

bool ReadStrings(const DataImage& image, uint64_t data, uint32_t length) {
    CodeLinkState& link = Game_CodeLink();
    ImageReader r(image, "STRG", data, length);
    link.stringCount = r.U32(data);
    link.stringTable = data + 4;
    return r.Fits(data + 4, link.stringCount, 4);
}

// One entry's bytecode: its block (where the entry lies inside it at `offset`), its locals and
// argument word. The block must lie inside the image and be whole words; the interpreter checks
// the instructions themselves before they first run.
bool ReadBytecode(ImageReader& r, uint32_t entry, BytecodeEntryRecord* out) {
    CodeLinkState& link = Game_CodeLink();
    const uint32_t length = r.U32(entry + 4);
    out->name = link.codeEntryNames.back();
    if (length == 0) return !r.Failed();
    const uint64_t at = link.newFormat ? uint64_t(int64_t(entry) + 12 + r.I32(entry + 12)) : uint64_t(entry) + 8;
    const uint8_t* code = r.Bytes(at, length);
    const uint32_t offset = link.newFormat ? r.U32(entry + 16) : 0;
    if (code == nullptr || (length & 3) != 0 || offset >= length || (offset & 3) != 0) {
        if (!r.Failed()) r.Fail(entry + 4);
        return false;
    }
    out->code = const_cast<uint8_t*>(code);
    out->size = int32_t(length);
    out->offset = int32_t(offset);
    if (link.newFormat) {
        out->locals = r.U16(entry + 8);
        out->argumentWord = r.U16(entry + 10);
    }
    link.bytecode.maxLocals = std::max(link.bytecode.maxLocals, out->locals);
    return !r.Failed();
}

// CODE: the entry names, in entry order (they name the compiled functions linking binds), and the
// bytecode of the entries that carry it.
bool ReadCodeNames(const DataImage& image, uint64_t data, uint32_t length) {
    CodeLinkState& link = Game_CodeLink();
    ImageReader r(image, "CODE", data, length);
    const uint32_t count = r.U32(data);
    if (!r.Fits(data + 4, count, 4)) return false;
    link.codeEntryNames.clear();
    link.bytecode.entries.assign(count, BytecodeEntryRecord{});
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = r.U32(data + 4 + 4ull * i);
        link.codeEntryNames.push_back(r.Text(r.U32(entry)));
        if (!ReadBytecode(r, entry, &link.bytecode.entries[i])) return false;
        // Older code has other opcode numbers: it is rewritten before any entry is made from it.
        BytecodeEntryRecord& record = link.bytecode.entries[i];
        if (!link.newFormat && record.size > 0) VM_RemapOldBytecode(record.code, record.size);
    }
    link.codeLoaded = true;
    return true;
}

// The texts push.s names by index: STRG's entries (a length word, then the text).
void ReadBytecodeStrings(const DataImage& image) {
    CodeLinkState& link = Game_CodeLink();
    ImageReader r(image, "STRG");
    link.bytecode.strings.assign(link.stringCount, nullptr);
    for (uint32_t i = 0; i < link.stringCount; ++i) {
        const uint32_t at = r.U32(link.stringTable + 4ull * i);
        if (at != 0) link.bytecode.strings[i] = r.Text(at + 4);
    }
}

// The global object made once per game, with its object container, both in the oldest
// generation. The container is a member of the global struct: that is what keeps it, and so every
// instance it holds, reachable when the collector runs.
void MakeGlobalObject() {
    if (Variable_GlobalObject() != nullptr) return;
    GC_SetBirthGeneration(GC_OLDEST_GENERATION);
    ZKObjectBase* global = Variable_CreateGlobalObject();
    if (ObjectContainer_Get() == nullptr) ObjectContainer_Set(new GCObjectContainer(0));
    const RValue held = RValue_MakeObject(ObjectContainer_Get());
    global->SetVariable(Variable_GetOrAddId(nullptr, "ObjectContainer"), ARRAY_INDEX_WHOLE, &held);
    GC_SetBirthGeneration(0);
}

bool ReadChunk(const DataImage& image, const uint8_t* tag, uint64_t data, uint32_t length) {
    const char* t = reinterpret_cast<const char*>(tag);
    const uint8_t* bytes = image.base + data;
    if (TagIs(tag, "GEN8")) return GameData_ReadGEN8(image, data, length, false);
    if (TagIs(tag, "OPTN")) return OPTN_Load(image, data, length, Game_Header().bytecodeVersion) || !GameData_Fault().set;
    if (TagIs(tag, "LANG")) return Language_Load(image, data, length);
    if (TagIs(tag, "TAGS")) return Tags_Load(image, data, length);
    if (TagIs(tag, "SCPT")) return Script_Load(image, data, length);
    if (TagIs(tag, "GLOB")) return ReadIndexList(image, "GLOB", data, length, Game_CodeLink().globalInitCode);
    if (TagIs(tag, "QNEN")) return ReadIndexList(image, "QNEN", data, length, Game_CodeLink().gameEndCode);
    if (TagIs(tag, "SPRT")) return Sprite_Load(image, data, length);
    if (TagIs(tag, "FONT")) return Font_Load(image, data, length, Game_Header().bytecodeVersion);
    if (TagIs(tag, "BGND")) return Background_Load(image, data, length);
    if (TagIs(tag, "OBJT")) return Object_Load(image, data, length, Game_Header().bytecodeVersion);
    if (TagIs(tag, "TMLN")) return TimeLine_Load(image, data, length);
    if (TagIs(tag, "PATH")) return Path_Load(image, data, length);
    if (TagIs(tag, "FEAT")) return ReadFeatures(image, data, length);
    if (TagIs(tag, "ROOM")) return Room_Load(image, data, length, Game_Header().bytecodeVersion);
    if (TagIs(tag, "TPAG")) {
        Game_CodeLink().texturePageItems = data;
        Game_CodeLink().texturePageItemsLength = length;
        return true;
    }
    if (TagIs(tag, "TXTR")) return TXTR_Load(image, data, length);
    if (TagIs(tag, "TGIN")) return TextureGroup_LoadChunk(image, data, length);
    if (TagIs(tag, "EMBI")) {
        if (!EmbeddedImage_LoadChunk(image, data, length)) return false;
        ParticleShapes_FindImages();
        return true;
    }
    if (TagIs(tag, "CODE")) return ReadCodeNames(image, data, length);
    if (TagIs(tag, "FUNC")) return FUNC_Load(image, data, length);
    if (TagIs(tag, "NINE")) {
        DebugConsole->Printf("%s", "Nine-slice resource type not handled yet\n");
        return true;
    }
    static const char* const kNothing[] = {"STRG", "VARI", "DAFL", "HELP", "RASP", "PSPS", "STAT"};
    for (const char* name : kNothing)
        if (TagIs(tag, name)) return true;
    if (TagIs(tag, "SOND")) return Audio_Load(image.base, image.size, data, length);
    if (TagIs(tag, "ACRV")) return AnimCurves_LoadChunk(bytes, length, image.base, image.size);
    if (TagIs(tag, "SEQN")) return Sequences_LoadChunk(bytes, length, image.base, image.size);
    if (TagIs(tag, "AUDO")) return Audio_WAVs(image.base, image.size, data, length, 0);
    if (TagIs(tag, "AGRP")) return Game_Options().audioEnabled ? AudioGroup_Load(image.base, image.size, data, length) : true;
    if (TagIs(tag, "SHDR")) return Shader_Load(image, data, length);
    if (TagIs(tag, "FEDS")) return EffectInfo_Load(bytes, length, image.base, image.size);
    if (TagIs(tag, "EXTN")) {
        // A chunk that does not read is reported; the game runs without its packages.
        Extension_Load(image.base, image.size, data, length);
        return true;
    }
    static const char* const kNeighbours[] = {"BGND"};
    for (const char* name : kNeighbours)
        if (TagIs(tag, name)) {
            Runner_Services().loadChunk(t, bytes, length);
            return true;
        }
    DebugConsole->Printf("unknown Chunk %.4s:%u\n", t, uint32_t(tag[0] | tag[1] << 8 | tag[2] << 16 | uint32_t(tag[3]) << 24));
    g_status = LoadStatus::UnknownChunk;
    return true;
}
}  // namespace

LoadStatus GameData_LastStatus() { return g_status; }

bool GameData_ReadGEN8(const DataImage& image, uint64_t d, uint32_t length, bool headerPass) {
    ImageReader r(image, "GEN8", d, length);
    if (!r.Fits(d, length, 1) || length < 8) {
        r.Fail(d);
        return false;
    }
    GameHeader& h = Game_Header();
    h.quiet = r.U8(d) != 0;
    h.bytecodeVersion = r.U8(d + 1);
    const char* config = r.Text(r.U32(d + 8));
    h.configName = config != nullptr ? config : "Default";
    h.lastInstanceId = r.U32(d + 12);
    h.lastTileId = r.U32(d + 16);
    h.gameId = r.U32(d + 20);
    if (const uint8_t* guid = r.Bytes(d + 24, 16)) std::memcpy(h.guid, guid, 16);
    h.gameName = r.Text(r.U32(d + 40));
    h.majorVersion = r.U32(d + 44);
    h.version2 = h.majorVersion >= 2;
    const int v = h.bytecodeVersion;
    if (v >= 8) {
        h.windowWidth = r.I32(d + 60);
        h.windowHeight = r.I32(d + 64);
        h.optionFlags = r.U32(d + 68);
        if (CommandLine_Options().inAWindow) h.optionFlags &= ~1u;
        if (h.optionFlags & (1u << 12)) CommandLine_Options().storePlatform = true;
    }
    h.buildTime = r.U64(d + 92);
    if (v >= 10)
        if (const char* name = r.Text(r.U32(d + 100))) h.displayName = name;
    if (v >= 11) h.activeTargets = r.U64(d + 104);
    h.functionClassifications = v >= 12 ? r.U64(d + 112) : ~uint64_t(0);
    if (v >= 13) h.storeAppId = r.U32(d + 120);
    if (v >= 14) h.debuggerPort = r.U32(d + 124);
    if (r.Failed()) return false;
    if (!CheckGameName(r, d + 40, h.gameName)) {
        h.gameName = nullptr;
        return false;
    }
    Debug_SetMessagesEnabled(h.version2 && !h.quiet);
    if (headerPass) return true;
    if (!RoomOrder_Load(image, d, length)) return false;
    if (h.version2 && v >= 14) {
        const uint32_t rooms = r.U32(d + 128);
        const uint64_t speedAt = d + 172 + 4ull * rooms;
        h.gameSpeed = r.F32(speedAt);
        h.gameSpeedSet = !r.Failed();
        // A game speed past the chunk is read as no speed rather than as a fault: older writers
        // stop after the room order.
        if (r.Failed()) GameData_ClearFault();
        // Physics rooms step at the speed as a whole number of frames: one no int holds is no speed.
        if (h.gameSpeedSet && !(std::fabs(double(h.gameSpeed)) < 2147483648.0)) {
            r.Fail(speedAt);
            return false;
        }
    }
    return true;
}

bool GameData_ReadHeaders(const uint8_t* image, size_t size) {
    uint32_t formLength = 0;
    GameData_SetImage(image, size);
    if (!ContainerFits(image, size, &formLength)) {
        DebugConsole->Printf("Error attempting to load wad file with unexpected size %d szFORM %d\n", int(size),
                            int(formLength));
        return false;
    }
    const DataImage& img = GameData_Image();
    return ForEachChunk(img, [&](const uint8_t* tag, uint64_t data, uint32_t length) {
        if (length == 0) return true;
        if (TagIs(tag, "GEN7") || TagIs(tag, "GEN8") || TagIs(tag, "GENL")) {
            StartupConsole->Printf("%s", "Get Header Information\n");
            if (!GameData_ReadGEN8(img, data, length, true)) return false;
            Game_CodeLink().newFormat = Game_Header().bytecodeVersion >= 15;
            Variable_SetNewFormat(Game_CodeLink().newFormat);
            StartupConsole->Printf("%s", "InitQNLFunctions\n");
            InitQNLFunctions();
        } else if (TagIs(tag, "STRG")) {
            StartupConsole->Printf("%s", "ID_STRG\n");
            return ReadStrings(img, data, length);
        } else if (TagIs(tag, "CODE")) {
            StartupConsole->Printf("%s", "Code_Load()\n");
            Game_CodeLink().codeLoaded = true;
        } else if (TagIs(tag, "VARI")) {
            StartupConsole->Printf("%s", "VARI_Load()\n");
            return VARI_Load(img, data, length);
        }
        return true;
    });
}

namespace {
// Entries whose code chunk gave no line information take it from the debug-information file, so
// that breakpoints and steps by line work for them.
void AttachDebugLines(BytecodeTable* table) {
    for (size_t i = 0; i < table->entries.size(); ++i) {
        BytecodeEntryRecord& entry = table->entries[i];
        if (entry.size == 0 || entry.lines != nullptr) continue;
        const uint32_t* lines = DebugInfo_Lines(int32_t(i));
        const char* source = DebugInfo_Source(int32_t(i));
        // A line is looked up in the source text: pairs without it name nothing.
        if (lines == nullptr || source == nullptr) continue;
        entry.lines = lines;
        entry.source = source;
    }
}
}  // namespace

LoadStatus GameData_ProcessChunks(const uint8_t* image, size_t size) {
    StartupConsole->Printf("initialise everything! %p, %u\n", static_cast<const void*>(image), unsigned(size));
    g_status = LoadStatus::Ok;
    GameOptions_SetDefaults();
    Script_Init();
    Object_InitTable();
    TimeLine_Init();
    Sprite_Init();
    Font_Init();
    Background_Reset();
    Room_Init();
    MakeGlobalObject();
    uint32_t formLength = 0;
    // A file whose length does not match is refused: reading nothing and answering success would
    // start a game that has no content.
    if (!ContainerFits(image, size, &formLength)) return g_status = LoadStatus::SizeMismatch;
    GameData_SetImage(image, size);
    const DataImage& img = GameData_Image();
    bool header = false;
    bool misplacedHeader = false;
    const bool walked = ForEachChunk(img, [&](const uint8_t* tag, uint64_t data, uint32_t length) {
        StartupConsole->Printf("Process Chunk: %.4s   %u  (%4.2fMB)\n", reinterpret_cast<const char*>(tag), length,
                            length / 1048576.0);
        if (length == 0) return true;
        // A data file opens with its header, which every other chunk reads: one that opens with
        // anything else (its header renamed, say) is refused at that chunk, not at the first later
        // chunk that finds no header.
        if (!header && !TagIs(tag, "GEN8")) {
            DebugConsole->Printf("The data file's first chunk is %s, not GEN8: it holds no game\n",
                                 PrintableTag(tag).c_str());
            misplacedHeader = true;
            return false;
        }
        header = header || TagIs(tag, "GEN8");
        if (!ReadChunk(img, tag, data, length)) return false;
        return g_status == LoadStatus::Ok || g_status == LoadStatus::UnknownChunk;
    });
    // The options are read: the box convention holds from here for the whole run.
    CollisionMode_SetIntegerBox(Game_Options().collisionCompatibility);
    if (g_status == LoadStatus::MissingName) return g_status;
    if (misplacedHeader) return g_status = LoadStatus::NoHeader;
    if (!walked || GameData_Fault().set) return g_status = LoadStatus::BadData;
    // Without the header nothing registered the built-ins or named the game: there is no game to
    // run, however well formed the container is.
    if (!header) {
        DebugConsole->Printf("%s", "The data file has no GEN8 chunk: it holds no game\n");
        return g_status = LoadStatus::NoHeader;
    }
    if (g_status != LoadStatus::Ok) return g_status;
    Textures_FinishSetup();
    // Names meet compiled functions: code entries, function and variable links, scripts.
    ReadBytecodeStrings(img);
    AttachDebugLines(&Game_CodeLink().bytecode);
    Game_CodeLink().bytecode.debugFlag = Game_Header().version2;
    Code_SetBytecodeTable(&Game_CodeLink().bytecode);
    const std::vector<const char*>& names = Game_CodeLink().codeEntryNames;
    Kit_LinkAll(names.data(), int32_t(names.size()));
    const int32_t codeEntries = int32_t(names.size());
    if (!Object_BindCode(codeEntries) || !TimeLine_BindCode(codeEntries)) return g_status = LoadStatus::BadData;
    return g_status;
}

void GameData_MarkMissingName() { g_status = LoadStatus::MissingName; }

void GameData_PrintFault() {
    const DataFileFault& f = GameData_Fault();
    if (f.set) DebugConsole->Printf("Bad data in chunk %s at offset %llu\n", f.chunk, (unsigned long long)f.offset);
}

void GameData_Reset() {
    // Pages and groups point into the image.
    Texture_FreeAll();
    TextureGroup_FreeAll();
    Game_Header() = GameHeader{};
    Code_SetBytecodeTable(nullptr);
    Game_CodeLink() = CodeLinkState{};
    g_status = LoadStatus::Ok;
    GameData_ClearFault();
    GameData_SetImage(nullptr, 0);
    Extension_FreeAll();
}
