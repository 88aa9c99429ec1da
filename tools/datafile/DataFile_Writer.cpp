#include "tools/datafile/DataFile_Writer.h"

#include "runner/library/files/SaveArea.h"
#include "tools/datafile/DataFile_Image.h"
#include "tools/datafile/DataFile_Objects.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace {
using Image = DataFileImage;
using Names = DataFileNames;
constexpr uint32_t MAJOR_VERSION = 2;

void WriteGEN8(Image& img, const DataFileDesc& d, const std::vector<int32_t>& order) {
    const size_t c = img.BeginChunk("GEN8");
    img.U8(0);
    img.U8(d.bytecodeVersion);
    img.U16(0);
    img.U32(0);
    img.Text("Default");
    img.U32(d.lastInstanceId);
    img.U32(10000000);
    img.U32(0x51554e4e);  // game id
    img.Zero(16);
    img.Text(d.rawGameName ? *d.rawGameName : d.gameName);
    img.U32(MAJOR_VERSION);
    img.Zero(12);
    img.I32(d.windowWidth);
    img.I32(d.windowHeight);
    img.U32(2);
    img.Zero(20);
    img.U64(0);
    img.Text(d.displayName);
    img.U64(0);
    img.U64(~uint64_t(0));
    img.U32(0);
    img.U32(6502);
    img.U32(uint32_t(order.size()));
    for (int32_t room : order) img.I32(room);
    img.Zero(40);
    img.F32(d.gameSpeed);
    img.EndChunk(c);
}

void WriteOPTN(Image& img, const DataFileDesc& d) {
    const size_t c = img.BeginChunk("OPTN");
    img.I32(-1);
    img.I32(2);
    const bool audio = d.audio || !d.sounds.empty();
    // Show cursor, full-screen key, array copy-on-write, audio when the game has any, and
    // collision compatibility when asked for.
    img.U64(1u << 4 | 1u << 9 | 1u << 29 | (audio ? 1u << 2 : 0u) | (d.integerBoxCollisions ? 1u << 27 : 0u));
    img.I32(100);
    img.I32(0xffffff);
    img.Zero(12);
    img.I32(0);
    img.I32(0);
    img.Zero(8);
    img.U32(0);
    img.I32(0);
    img.U32(uint32_t(d.constants.size()));
    for (const auto& [name, value] : d.constants) img.Text(name), img.Text(value);
    img.EndChunk(c);
}

void WriteIndexList(Image& img, const char* tag, const std::vector<std::string>& codes, Names& n) {
    const size_t c = img.BeginChunk(tag);
    img.U32(uint32_t(codes.size()));
    for (const std::string& code : codes) img.I32(n.Code(code));
    img.EndChunk(c);
}

void WriteSCPT(Image& img, const DataFileDesc& d, Names& n) {
    const size_t c = img.BeginChunk("SCPT");
    const size_t table = img.OffsetTable(d.scripts.size());
    for (size_t i = 0; i < d.scripts.size(); ++i) {
        img.Patch(table + 4 * i, uint32_t(img.Pos()));
        img.Text(d.scripts[i].name);
        const uint32_t code = uint32_t(n.Code(d.scripts[i].code));
        img.I32(int32_t(d.scripts[i].constructor ? code | 0x80000000u : code));
    }
    img.EndChunk(c);
}

void WritePages(Image& img, const DataFileDesc& d, std::vector<uint32_t>* itemOffsets) {
    size_t c = img.BeginChunk("TPAG");
    const size_t items = img.OffsetTable(d.pageItems.size());
    for (size_t i = 0; i < d.pageItems.size(); ++i) {
        img.Patch(items + 4 * i, uint32_t(img.Pos()));
        itemOffsets->push_back(uint32_t(img.Pos()));
        for (int k = 0; k < 10; ++k) img.U16(0);
        img.U16(uint16_t(d.pageItems[i]));
    }
    img.EndChunk(c);
    c = img.BeginChunk("TXTR");
    const size_t pages = img.OffsetTable(d.pages.size());
    std::vector<size_t> dataFields;
    for (size_t i = 0; i < d.pages.size(); ++i) {
        img.Patch(pages + 4 * i, uint32_t(img.Pos()));
        img.U32(0), img.U32(0), img.U32(uint32_t(d.pages[i].data.size()));
        img.U32(d.pages[i].width), img.U32(d.pages[i].height), img.U32(uint32_t(i));
        dataFields.push_back(img.Pos());
        img.U32(0);
    }
    for (size_t i = 0; i < d.pages.size(); ++i) {
        if (d.pages[i].data.empty()) continue;
        img.Patch(dataFields[i], uint32_t(img.Pos()));
        img.Raw(d.pages[i].data);
    }
    img.EndChunk(c);
}

void WriteCODE(Image& img, const Names& n) {
    const size_t c = img.BeginChunk("CODE");
    const size_t table = img.OffsetTable(n.codeOrder.size());
    for (size_t i = 0; i < n.codeOrder.size(); ++i) {
        img.Patch(table + 4 * i, uint32_t(img.Pos()));
        img.Text(n.codeOrder[i]);
        img.U32(0);  // no byte code: every entry is compiled
        img.U16(0), img.U16(0);
        img.I32(0), img.U32(0);
    }
    img.EndChunk(c);
}

void WriteFUNC(Image& img, const DataFileDesc& d) {
    const size_t c = img.BeginChunk("FUNC");
    img.U32(uint32_t(d.functions.size()));
    for (const std::string& name : d.functions) img.Text(name), img.U32(0), img.U32(0);
    img.U32(0);  // the code-locals table: empty
    img.EndChunk(c);
}

void WriteVARI(Image& img, const DataFileDesc& d) {
    const size_t c = img.BeginChunk("VARI");
    img.U32(0), img.U32(uint32_t(d.variables.size())), img.U32(0);
    for (const std::string& name : d.variables) img.Text(name), img.I32(0), img.I32(0), img.U32(0), img.U32(0);
    // The reader stops at a record whose name is 0 or when fewer than 20 bytes remain; pad so a
    // short list still makes the chunk long enough to be read.
    img.Zero(20);
    img.EndChunk(c);
}

void WriteSTRG(Image& img) {
    const size_t c = img.BeginChunk("STRG");
    std::map<std::string, uint32_t> placed;
    for (const auto& [at, text] : img.fixups) placed.emplace(text, 0);
    const size_t table = img.OffsetTable(placed.size());
    size_t i = 0;
    for (auto& [text, offset] : placed) {
        img.Patch(table + 4 * i++, uint32_t(img.Pos()));
        img.U32(uint32_t(text.size()));
        offset = uint32_t(img.Pos());
        img.bytes.insert(img.bytes.end(), text.begin(), text.end());
        img.U8(0);
    }
    img.EndChunk(c);
    for (const auto& [at, text] : img.fixups) img.Patch(at, placed[text]);
}
}  // namespace

std::vector<uint8_t> DataFile_Write(const DataFileDesc& d, std::string* error) {
    std::string ignored;
    if (error == nullptr) error = &ignored;
    error->clear();
    if (!d.rawGameName)
        if (const char* fault = SaveArea_GameNameFault(d.gameName)) {
            *error = "the game name \"" + d.gameName + "\" cannot name the save folder: " + fault;
            return {};
        }
    Names n;
    for (const std::string& code : d.code) n.Code(code);
    for (size_t i = 0; i < d.objects.size(); ++i) n.objects.emplace(d.objects[i].name, int32_t(i));
    for (size_t i = 0; i < d.rooms.size(); ++i) n.rooms.emplace(d.rooms[i].name, int32_t(i));
    std::vector<int32_t> order;
    if (d.roomOrder.empty()) {
        for (size_t i = 0; i < d.rooms.size(); ++i) order.push_back(int32_t(i));
    } else {
        for (const std::string& name : d.roomOrder) {
            const auto room = n.rooms.find(name);
            if (room == n.rooms.end()) {
                *error = "the room order names an unknown room " + name;
                return {};
            }
            order.push_back(room->second);
        }
    }
    Image img;
    img.bytes = {'F', 'O', 'R', 'M', 0, 0, 0, 0};
    WriteGEN8(img, d, order);
    WriteOPTN(img, d);
    WriteVARI(img, d);
    WriteSCPT(img, d, n);
    WriteIndexList(img, "GLOB", d.globalScripts, n);
    WriteIndexList(img, "QNEN", d.gameEnd, n);
    ChunkSink sink{img.bytes, img.fixups, [&n](const std::string& name) { return n.Code(name); }};
    DataFile_WriteTimelines(sink, d);
    DataFile_WritePaths(sink, d);
    if (!DataFile_WriteObjects(sink, d, error) || !DataFile_WriteROOM(img, d, n, error)) return {};
    std::vector<uint32_t> itemOffsets;
    if (d.textures.Empty()) {
        WritePages(img, d, &itemOffsets);
    } else {
        itemOffsets = DataFile_AppendTextureChunks(img.bytes, img.fixups, d.textures);
    }
    if (!d.sprites.empty()) {
        const size_t c = img.BeginChunk("SPRT");
        std::vector<size_t> sequenceFields;
        img.Raw(DataFile_SpriteChunk(d.sprites, img.Pos(), itemOffsets, &sequenceFields));
        // Each sprite's own sequence follows the entries: a word the runner passes over, then the
        // record as the sequence table holds it.
        for (size_t i = 0; i < d.sprites.size(); ++i) {
            const DataFileSprite& s = d.sprites[i];
            if (s.sequence.empty()) continue;
            const auto named = std::find_if(d.sequences.begin(), d.sequences.end(),
                                            [&s](const DataFileSequence& q) { return q.name == s.sequence; });
            if (named == d.sequences.end()) {
                *error = "sprite " + s.name + " names an unknown sequence " + s.sequence;
                return {};
            }
            if (sequenceFields[i] == 0) {
                *error = "sprite " + s.name + " needs header version 2 or more to hold a sequence";
                return {};
            }
            img.Patch(sequenceFields[i], uint32_t(img.Pos()));
            img.U32(1);
            DataFile_WriteSequenceRecord(img, *named);
        }
        img.EndChunk(c);
    }
    if (!d.backgrounds.empty()) {
        const size_t c = img.BeginChunk("BGND");
        img.Raw(DataFile_BackgroundChunk(d.backgrounds, img.Pos(), itemOffsets));
        img.EndChunk(c);
    }
    if (!d.fonts.empty()) {
        const size_t c = img.BeginChunk("FONT");
        img.Raw(DataFile_FontChunk(d.fonts, img.Pos(), itemOffsets));
        img.EndChunk(c);
    }
    DataFile_WriteSounds(sink, d);
    DataFile_WriteCurves(sink, d);
    DataFile_WriteSequences(sink, d);
    DataFile_WriteShaders(sink, d);
    DataFile_WriteEffects(sink, d);
    for (const DataFileChunk& chunk : d.extraChunks) {
        const size_t c = img.BeginChunk((chunk.tag + "    ").c_str());
        img.Raw(chunk.data);
        img.EndChunk(c);
    }
    WriteCODE(img, n);
    WriteFUNC(img, d);
    WriteSTRG(img);
    img.Patch(4, uint32_t(img.bytes.size() - 8));
    return std::move(img.bytes);
}

namespace {
bool DataFile_WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        if (error != nullptr) *error = "cannot write " + path;
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !ok) {
        if (error != nullptr) *error = "cannot write " + path;
        return false;
    }
    return true;
}
}  // namespace

bool DataFile_WriteFile(const DataFileDesc& desc, const std::string& path, std::string* error) {
    const std::vector<uint8_t> image = DataFile_Write(desc, error);
    if (image.empty()) return false;
    if (!DataFile_WriteBytes(path, image, error)) return false;
    // Audio group files and streamed sounds' own files go beside the data file.
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    for (size_t g = 1; g < desc.audioGroups.size(); ++g) {
        const std::string name = folder + "audiogroup" + std::to_string(g) + ".dat";
        if (!DataFile_WriteBytes(name, DataFile_WriteAudioGroup(desc, int32_t(g)), error)) return false;
    }
    for (const DataFileSound& s : desc.sounds) {
        const bool streamed = s.kind != 101 && s.kind != 102 && s.kind != 103;
        if (s.absent || !streamed || s.wav.empty()) continue;
        const std::string file = s.fileName.empty() ? s.name + ".ogg" : s.fileName;
        if (file.find('/') != std::string::npos || file.find("..") != std::string::npos) {
            if (error != nullptr) *error = "a streamed sound's file must lie beside the data file: " + file;
            return false;
        }
        if (!DataFile_WriteBytes(folder + file, s.wav, error)) return false;
    }
    return true;
}
