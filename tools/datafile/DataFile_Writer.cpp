/*
 * Builds a complete data file image in memory from a description and can save it with the sound
 * files that go beside it. Bytecode is assembled and names are numbered first; then the chunks are
 * appended one after another to a single image, which also collects text references to be patched.
 * Order matters: page items give the offsets that sprites, backgrounds and fonts need, CODE
 * follows the chunks that look up code names, and STRG comes last because it settles the collected
 * references. Failure is an empty image with the reason in the error text.
 */
#include "tools/datafile/DataFile_Writer.h"

#include "runner/library/files/SaveArea.h"
#include "tools/datafile/DataFile_Assembler.h"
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

// The fields are found by position alone, so the fixed words and zero stretches have to keep their
// widths.
void WriteGEN8(Image& img, const DataFileDesc& d, const std::vector<int32_t>& order) {
    const size_t c = img.BeginChunk("GEN8");
    img.U8(d.quiet ? 1 : 0);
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
    // The play order as a count and room indices, already resolved from names by DataFile_Write.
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
    // Sounds in the description switch audio on even when the flag was not set.
    const bool audio = d.audio || !d.sounds.empty();
    // Show cursor, full-screen key, audio when the game has any, and array copy-on-write, errors
    // ending the game and collision compatibility as asked for.
    img.U64(1u << 4 | 1u << 9 | (d.arrayCopyOnWrite ? 1u << 29 : 0u) | (audio ? 1u << 2 : 0u) |
            (d.errorsEndGame ? 1u << 21 : 0u) | (d.integerBoxCollisions ? 1u << 27 : 0u));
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

// Writes a chunk that is just a count and code numbers, in the order given.
void WriteIndexList(Image& img, const char* tag, const std::vector<std::string>& codes, Names& n) {
    const size_t c = img.BeginChunk(tag);
    img.U32(uint32_t(codes.size()));
    for (const std::string& code : codes) img.I32(n.Code(code));
    img.EndChunk(c);
}

// Each script is a name and a code number, reached through the offset table.
void WriteSCPT(Image& img, const DataFileDesc& d, Names& n) {
    const size_t c = img.BeginChunk("SCPT");
    const size_t table = img.OffsetTable(d.scripts.size());
    for (size_t i = 0; i < d.scripts.size(); ++i) {
        img.Patch(table + 4 * i, uint32_t(img.Pos()));
        img.Text(d.scripts[i].name);
        const uint32_t code = uint32_t(n.Code(d.scripts[i].code));
        // A constructor is marked in the top bit of its code number: code 5 is stored as
        // 0x80000005.
        img.I32(int32_t(d.scripts[i].constructor ? code | 0x80000000u : code));
    }
    img.EndChunk(c);
}

// The simple form of the page chunks, used when the description has no full texture data. It fills
// itemOffsets, which later chunks use to point at page items.
void WritePages(Image& img, const DataFileDesc& d, std::vector<uint32_t>* itemOffsets) {
    size_t c = img.BeginChunk("TPAG");
    const size_t items = img.OffsetTable(d.pageItems.size());
    for (size_t i = 0; i < d.pageItems.size(); ++i) {
        img.Patch(items + 4 * i, uint32_t(img.Pos()));
        itemOffsets->push_back(uint32_t(img.Pos()));
        // Only the page number is given here; the ten fields before it stay zero, for the same 22
        // bytes an item as the full form.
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
        // Filled in by the loop below once the image's place is known; it remains 0 for a page
        // without data.
        img.U32(0);
    }
    for (size_t i = 0; i < d.pages.size(); ++i) {
        if (d.pages[i].data.empty()) continue;
        img.Patch(dataFields[i], uint32_t(img.Pos()));
        img.Raw(d.pages[i].data);
    }
    img.EndChunk(c);
}

// The assembled bytecode of the entries that carry it, and where the name lists' links go.
struct BytecodeImage {
    // Keyed by code entry name; WriteCODE takes the bytes and occurrence offsets from here.
    std::map<std::string, AssembledCode> byEntry;
    // Per variable or function name: the image offsets of its occurrences, in order.
    std::map<std::string, std::vector<size_t>> variableUses, functionUses;
    std::vector<std::pair<size_t, std::string>> stringUses;  // push.s operands and their texts
    // Kept as a list because the order of first use decides the order in VARI, which a map would
    // lose.
    std::vector<std::string> variableNames;  // first named first
};

bool AssembleBytecode(const DataFileDesc& d, Names& n, BytecodeImage* out, std::string* error) {
    for (const DataFileBytecode& b : d.bytecode) {
        // Numbers the entry even if nothing else names it, so that WriteCODE, which goes through
        // codeOrder, puts its bytecode in the file.
        n.Code(b.code);
        AssembledCode code;
        std::string why;
        if (!DataFile_Assemble(b.listing, &code, &why)) {
            *error = "the bytecode of " + b.code + ": " + why;
            return false;
        }
        for (const auto& [at, name] : code.variables)
            if (std::find(out->variableNames.begin(), out->variableNames.end(), name) == out->variableNames.end())
                out->variableNames.push_back(name);
        out->byEntry[b.code] = std::move(code);
    }
    return true;
}

// Links each name's occurrences: every operand holds the distance to the next one, which the
// runner follows as it puts the name's id in place.
void ChainOccurrences(Image& img, const std::vector<size_t>& uses, bool variable) {
    // Written as i + 1 < size so an empty list does nothing. The last occurrence has no next one
    // and keeps its operand as assembled.
    for (size_t i = 0; i + 1 < uses.size(); ++i) {
        // Measured between the recorded positions themselves, for variables as well, and not
        // between the operand fields.
        const uint32_t distance = uint32_t(uses[i + 1] - uses[i]);
        // A variable's position lies 4 bytes before its operand, whereas a function's is the field
        // to patch.
        const size_t field = variable ? uses[i] + 4 : uses[i];
        uint32_t old = 0;
        for (int k = 0; k < 4; ++k) old |= uint32_t(img.bytes[field + size_t(k)]) << (8 * k);
        // A variable operand keeps its top five bits and takes the distance in the lower 27:
        // 0xA0000000 with distance 24 becomes 0xA0000018. A function operand is replaced whole.
        img.Patch(field, variable ? (old & 0xF8000000u) | (distance & 0x07FFFFFFu) : distance);
    }
}

// Writes the entry records first and the code behind them, then links the occurrences. It also
// turns offsets within each entry's code into image offsets, which PatchVARI, WriteFUNC and
// WriteSTRG need, so it must run before them.
void WriteCODE(Image& img, const DataFileDesc& d, const Names& n, BytecodeImage* b) {
    const size_t c = img.BeginChunk("CODE");
    const size_t table = img.OffsetTable(n.codeOrder.size());
    // The entries whose code is still to be placed, with where their records start.
    std::vector<std::pair<size_t, const DataFileBytecode*>> pending;
    for (size_t i = 0; i < n.codeOrder.size(); ++i) {
        img.Patch(table + 4 * i, uint32_t(img.Pos()));
        const size_t entry = img.Pos();
        img.Text(n.codeOrder[i]);
        const auto carried = std::find_if(d.bytecode.begin(), d.bytecode.end(),
                                          [&](const DataFileBytecode& x) { return x.code == n.codeOrder[i]; });
        if (carried == d.bytecode.end()) {
            img.U32(0);  // no bytecode: the entry names a compiled function
            img.U16(0), img.U16(0);
            img.I32(0), img.U32(0);
            continue;
        }
        img.U32(uint32_t(b->byEntry[carried->code].bytes.size()));
        // The argument count is limited to the low 13 bits of its field.
        img.U16(uint16_t(carried->locals)), img.U16(uint16_t(carried->arguments & 0x1FFF));
        pending.emplace_back(entry, &*carried);
        img.I32(0), img.U32(0);  // where the code lies, from this field; the start offset
    }
    for (const auto& [entry, carried] : pending) {
        const AssembledCode& code = b->byEntry[carried->code];
        const size_t at = img.Pos();
        // The field lies 12 bytes into the record, after the name, the length and two 16-bit
        // counts. It holds a distance from itself: a field at 1012 and code at 1100 give 88.
        img.Patch(entry + 12, uint32_t(int32_t(at) - int32_t(entry + 12)));
        img.Raw(code.bytes);
        // Entries are placed one after another, so the positions of one name carry on from entry
        // to entry in a single list.
        for (const auto& [offset, name] : code.variables) b->variableUses[name].push_back(at + offset);
        for (const auto& [offset, name] : code.functions) b->functionUses[name].push_back(at + offset);
        for (const auto& [offset, text] : code.strings) b->stringUses.emplace_back(at + offset, text);
    }
    img.EndChunk(c);
    // Done after all code is placed, because a name's next occurrence may lie in a later entry.
    for (const auto& [name, uses] : b->variableUses) ChainOccurrences(img, uses, true);
    for (const auto& [name, uses] : b->functionUses) ChainOccurrences(img, uses, false);
}

void WriteFUNC(Image& img, const DataFileDesc& d, const BytecodeImage& b) {
    const size_t c = img.BeginChunk("FUNC");
    // Declared functions keep their order and numbers; names found only in bytecode are added
    // behind them.
    std::vector<std::string> names = d.functions;
    for (const auto& [name, uses] : b.functionUses)
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    img.U32(uint32_t(names.size()));
    for (const std::string& name : names) {
        const auto uses = b.functionUses.find(name);
        img.Text(name);
        // A declared function that no bytecode uses has a count of 0 and no first occurrence.
        if (uses == b.functionUses.end()) {
            img.U32(0), img.U32(0);
        } else {
            // The first position is enough to reach the others, through the distances
            // ChainOccurrences stored.
            img.U32(uint32_t(uses->second.size())), img.U32(uint32_t(uses->second.front()));
        }
    }
    img.U32(0);  // the code-locals table: empty
    img.EndChunk(c);
}

// The variable names; the occurrence fields of the names bytecode uses are filled in once the
// code is placed (PatchVARI).
std::map<std::string, size_t> WriteVARI(Image& img, const DataFileDesc& d, const BytecodeImage& b) {
    // The description's own variables come first, then those met in bytecode, each added once.
    std::vector<std::string> names = d.variables;
    for (const std::string& name : b.variableNames)
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    std::map<std::string, size_t> fields;
    const size_t c = img.BeginChunk("VARI");
    // The name count is the middle of three header words.
    img.U32(0), img.U32(uint32_t(names.size())), img.U32(0);
    for (const std::string& name : names) {
        img.Text(name), img.I32(0), img.I32(0);
        // Marks the last two words of the 20-byte record, the occurrence count and first position,
        // for PatchVARI. They start as 0, which is right for a variable that no bytecode uses.
        fields.emplace(name, img.Pos());
        img.U32(0), img.U32(0);
    }
    // The reader stops at a record whose name is 0 or when fewer than 20 bytes remain; pad so a
    // short list still makes the chunk long enough to be read.
    img.Zero(20);
    img.EndChunk(c);
    return fields;
}

// Completes the records WriteVARI left open, since that chunk is written long before CODE gives
// the positions.
void PatchVARI(Image& img, const std::map<std::string, size_t>& fields, const BytecodeImage& b) {
    for (const auto& [name, uses] : b.variableUses) {
        const auto field = fields.find(name);
        if (field == fields.end() || uses.empty()) continue;
        img.Patch(field->second, uint32_t(uses.size()));
        img.Patch(field->second + 4, uint32_t(uses.front()));
    }
}

// The texts, in order; a push.s operand gets its text's position in the table.
void WriteSTRG(Image& img, const BytecodeImage& b) {
    const size_t c = img.BeginChunk("STRG");
    // A map keeps each distinct text once, in sorted order, however many references share it. The
    // offsets are 0 until the texts are written.
    std::map<std::string, uint32_t> placed;
    for (const auto& [at, text] : img.fixups) placed.emplace(text, 0);
    for (const auto& [at, text] : b.stringUses) placed.emplace(text, 0);
    const size_t table = img.OffsetTable(placed.size());
    std::map<std::string, uint32_t> indices;
    size_t i = 0;
    for (auto& [text, offset] : placed) {
        indices[text] = uint32_t(i);
        // The table points at the length word, while references lead to the first character, 4
        // bytes on. For a text placed at 100 the table holds 100 and a reference 104.
        img.Patch(table + 4 * i++, uint32_t(img.Pos()));
        img.U32(uint32_t(text.size()));
        offset = uint32_t(img.Pos());
        img.bytes.insert(img.bytes.end(), text.begin(), text.end());
        // The closing zero is not part of the stored length.
        img.U8(0);
    }
    img.EndChunk(c);
    // References recorded after this loop would never be patched, so nothing that adds texts may
    // be written after STRG.
    for (const auto& [at, text] : img.fixups) img.Patch(at, placed[text]);
    for (const auto& [at, text] : b.stringUses) img.Patch(at, indices[text]);
}
}  // namespace

std::vector<uint8_t> DataFile_Write(const DataFileDesc& d, std::string* error, std::vector<std::string>* codeNames) {
    std::string ignored;
    // Lets the rest report errors without testing for a null pointer each time.
    if (error == nullptr) error = &ignored;
    error->clear();
    // A raw game name is written as given and skips this test.
    if (!d.rawGameName)
        if (const char* fault = SaveArea_GameNameFault(d.gameName)) {
            *error = "the game name \"" + d.gameName + "\" cannot name the save folder: " + fault;
            return {};
        }
    Names n;
    // Done first, so the listed code gets its numbers in the order given, ahead of names met
    // later.
    for (const std::string& code : d.code) n.Code(code);
    BytecodeImage bytecode;
    if (!AssembleBytecode(d, n, &bytecode, error)) return {};
    // emplace keeps the first of two equal names, so a repeated object name refers to the earlier
    // one; rooms below work alike.
    for (size_t i = 0; i < d.objects.size(); ++i) n.objects.emplace(d.objects[i].name, int32_t(i));
    for (size_t i = 0; i < d.rooms.size(); ++i) n.rooms.emplace(d.rooms[i].name, int32_t(i));
    std::vector<int32_t> order;
    // Without a given order the rooms are played as they are listed.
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
    // The outer tag and its size, which is patched at the very end.
    img.bytes = {'F', 'O', 'R', 'M', 0, 0, 0, 0};
    WriteGEN8(img, d, order);
    WriteOPTN(img, d);
    // The field positions are kept until the bytecode has been placed.
    const std::map<std::string, size_t> variableFields = WriteVARI(img, d, bytecode);
    WriteSCPT(img, d, n);
    WriteIndexList(img, "GLOB", d.globalScripts, n);
    WriteIndexList(img, "QNEN", d.gameEnd, n);
    // The chunk writers of the other modules add to this same image and text list, and take code
    // numbers from the same names.
    ChunkSink sink{img.bytes, img.fixups, [&n](const std::string& name) { return n.Code(name); }};
    DataFile_WriteTimelines(sink, d);
    DataFile_WritePaths(sink, d);
    if (!DataFile_WriteObjects(sink, d, error) || !DataFile_WriteROOM(img, d, n, error)) return {};
    std::vector<uint32_t> itemOffsets;
    // One of the two paths writes the page chunks, and both give the item offsets in order. It has
    // to happen before sprites, backgrounds and fonts, which receive those offsets.
    if (d.textures.Empty()) {
        WritePages(img, d, &itemOffsets);
    } else {
        itemOffsets = DataFile_AppendTextureChunks(img.bytes, img.fixups, d.textures);
    }
    if (!d.sprites.empty()) {
        const size_t c = img.BeginChunk("SPRT");
        std::vector<size_t> sequenceFields;
        // The chunk is built apart from the image, so it is told the position where its bytes will
        // land.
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
            // A field position of 0 means the sprite's entry has no place for a sequence offset.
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
    DataFile_WriteExtensions(sink, d);
    for (const DataFileChunk& chunk : d.extraChunks) {
        // The added spaces make sure a tag shorter than four characters still fills four.
        const size_t c = img.BeginChunk((chunk.tag + "    ").c_str());
        img.Raw(chunk.data);
        img.EndChunk(c);
    }
    // Comes after the chunks that look up code by name, as a name numbered after this point would
    // have no entry.
    WriteCODE(img, d, n, &bytecode);
    if (codeNames != nullptr) *codeNames = n.codeOrder;
    PatchVARI(img, variableFields, bytecode);
    WriteFUNC(img, d, bytecode);
    WriteSTRG(img, bytecode);
    // The outer size leaves out the 8 bytes of its own tag and size field.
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
    // fclose is called first in the condition, so the file is closed even after a short write. Its
    // result counts because buffered bytes may fail to reach the disk only then.
    if (std::fclose(f) != 0 || !ok) {
        if (error != nullptr) *error = "cannot write " + path;
        return false;
    }
    return true;
}
}  // namespace

// Writes the data file and then the files beside it, stopping at the first failure; files already
// written stay where they are.
bool DataFile_WriteFile(const DataFileDesc& desc, const std::string& path, std::string* error) {
    const std::vector<uint8_t> image = DataFile_Write(desc, error);
    // An empty image means failure, and the reason is already in error.
    if (image.empty()) return false;
    if (!DataFile_WriteBytes(path, image, error)) return false;
    // Audio group files and streamed sounds' own files go beside the data file.
    const size_t slash = path.find_last_of('/');
    // Keeps the slash, so names can be joined on directly: "out/game.dat" gives "out/", and a bare
    // file name gives an empty folder.
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    // Starts at 1, so group 0 gets no file of its own.
    for (size_t g = 1; g < desc.audioGroups.size(); ++g) {
        const std::string name = folder + "audiogroup" + std::to_string(g) + ".dat";
        if (!DataFile_WriteBytes(name, DataFile_WriteAudioGroup(desc, int32_t(g)), error)) return false;
    }
    for (const DataFileSound& s : desc.sounds) {
        // Any kind but these three counts as streamed and has its data in a separate file; absent
        // sounds and those without data are passed over.
        const bool streamed = s.kind != 101 && s.kind != 102 && s.kind != 103;
        if (s.absent || !streamed || s.wav.empty()) continue;
        const std::string file = s.fileName.empty() ? s.name + ".ogg" : s.fileName;
        // The file name comes from the description, so one with a slash or ".." is refused before
        // anything is written for that sound.
        if (file.find('/') != std::string::npos || file.find("..") != std::string::npos) {
            if (error != nullptr) *error = "a streamed sound's file must lie beside the data file: " + file;
            return false;
        }
        if (!DataFile_WriteBytes(folder + file, s.wav, error)) return false;
    }
    return true;
}
