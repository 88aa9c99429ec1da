#include "tools/datafile/DataFile_Writer.h"

#include <cstdio>
#include <cstring>
#include <map>

namespace {
constexpr uint8_t BYTECODE_VERSION = 17;
constexpr uint32_t MAJOR_VERSION = 2;

class Image {
public:
    size_t Pos() const { return bytes.size(); }
    void U8(uint8_t v) { bytes.push_back(v); }
    void U16(uint16_t v) { U8(uint8_t(v)), U8(uint8_t(v >> 8)); }
    void U32(uint32_t v) { U16(uint16_t(v)), U16(uint16_t(v >> 16)); }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void U64(uint64_t v) { U32(uint32_t(v)), U32(uint32_t(v >> 32)); }
    void F32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void Zero(size_t n) { bytes.insert(bytes.end(), n, 0); }
    void Raw(const std::vector<uint8_t>& data) { bytes.insert(bytes.end(), data.begin(), data.end()); }
    void Patch(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
    // A string reference, patched when STRG is written; empty text writes 0.
    void Text(const std::string& text) {
        if (!text.empty()) fixups.emplace_back(Pos(), text);
        U32(0);
    }
    // Space for count offsets; answers where the first lies.
    size_t OffsetTable(size_t count) {
        U32(uint32_t(count));
        const size_t at = Pos();
        Zero(4 * count);
        return at;
    }
    size_t BeginChunk(const char* tag) {
        bytes.insert(bytes.end(), tag, tag + 4);
        U32(0);
        return Pos();
    }
    void EndChunk(size_t data) { Patch(data - 4, uint32_t(Pos() - data)); }

    std::vector<uint8_t> bytes;
    std::vector<std::pair<size_t, std::string>> fixups;
};

struct Names {
    std::map<std::string, int32_t> code, objects, rooms;
    std::vector<std::string> codeOrder;
    int32_t Code(const std::string& name) {
        if (name.empty()) return -1;
        const auto [it, added] = code.emplace(name, int32_t(codeOrder.size()));
        if (added) codeOrder.push_back(name);
        return it->second;
    }
};

void WriteGEN8(Image& img, const DataFileDesc& d, const std::vector<int32_t>& order) {
    const size_t c = img.BeginChunk("GEN8");
    img.U8(0);
    img.U8(BYTECODE_VERSION);
    img.U16(0);
    img.U32(0);
    img.Text("Default");
    img.U32(d.lastInstanceId);
    img.U32(10000000);
    img.U32(0x51554e4e);  // game id
    img.Zero(16);
    img.Text(d.gameName);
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
    img.U64(1u << 4 | 1u << 9 | 1u << 29);  // show cursor, full-screen key, array copy-on-write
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
        img.I32(n.Code(d.scripts[i].code));
    }
    img.EndChunk(c);
}

bool WriteOBJT(Image& img, const DataFileDesc& d, Names& n, std::string* error) {
    const size_t c = img.BeginChunk("OBJT");
    const size_t table = img.OffsetTable(d.objects.size());
    for (size_t i = 0; i < d.objects.size(); ++i) {
        const DataFileObject& o = d.objects[i];
        int32_t parent = -1;
        if (!o.parent.empty()) {
            const auto p = n.objects.find(o.parent);
            if (p == n.objects.end()) {
                *error = "object " + o.name + " names an unknown parent " + o.parent;
                return false;
            }
            parent = p->second;
        }
        img.Patch(table + 4 * i, uint32_t(img.Pos()));
        img.Text(o.name);
        img.I32(o.sprite);
        img.U32(o.visible);
        img.U32(0);
        img.U32(o.solid);
        img.I32(o.depth);
        img.U32(o.persistent);
        img.I32(parent);
        img.I32(o.mask);
        // The physics block: no physics, no vertices.
        img.U32(0), img.U32(0), img.I32(1), img.F32(0.5f), img.F32(0.1f), img.I32(0), img.F32(0.1f), img.F32(0.1f);
        img.U32(0), img.F32(0.2f), img.U32(1), img.U32(0);
        // The event table: one list per kind up to the largest used.
        int32_t kinds = 0;
        for (const DataFileEvent& e : o.events) kinds = std::max(kinds, e.kind + 1);
        const size_t kindTable = img.OffsetTable(size_t(kinds));
        for (int32_t k = 0; k < kinds; ++k) {
            std::vector<const DataFileEvent*> list;
            for (const DataFileEvent& e : o.events)
                if (e.kind == k) list.push_back(&e);
            img.Patch(kindTable + 4 * size_t(k), uint32_t(img.Pos()));
            const size_t events = img.OffsetTable(list.size());
            for (size_t e = 0; e < list.size(); ++e) {
                img.Patch(events + 4 * e, uint32_t(img.Pos()));
                img.I32(list[e]->subKind);
                img.U32(1);
                img.U32(uint32_t(img.Pos() + 4));
                // The action: only its code index, at offset 32, is read.
                img.Zero(32);
                img.I32(n.Code(list[e]->code));
                img.Zero(12);
            }
        }
    }
    img.EndChunk(c);
    return true;
}

bool WriteROOM(Image& img, const DataFileDesc& d, Names& n, std::string* error) {
    const size_t c = img.BeginChunk("ROOM");
    const size_t table = img.OffsetTable(d.rooms.size());
    uint32_t nextId = d.lastInstanceId + 1;
    for (size_t i = 0; i < d.rooms.size(); ++i) {
        const DataFileRoom& r = d.rooms[i];
        img.Patch(table + 4 * i, uint32_t(img.Pos()));
        const size_t record = img.Pos();
        img.Text(r.name);
        img.Text("");
        img.I32(r.width), img.I32(r.height), img.I32(r.speed), img.I32(0), img.U32(0), img.I32(1);
        img.I32(n.Code(r.creationCode));
        img.U16(0), img.U16(1);
        img.U32(0), img.U32(0);  // backgrounds and views: none
        img.U32(0);              // instances, patched below
        img.U32(0);              // tiles
        img.I32(0);
        img.Zero(16);
        img.F32(0), img.F32(10), img.F32(0.1f);
        if (r.instances.empty()) continue;
        img.Patch(record + 48, uint32_t(img.Pos()));
        const size_t list = img.OffsetTable(r.instances.size());
        for (size_t k = 0; k < r.instances.size(); ++k) {
            const DataFileInstance& inst = r.instances[k];
            const auto object = n.objects.find(inst.object);
            if (object == n.objects.end()) {
                *error = "room " + r.name + " places an unknown object " + inst.object;
                return false;
            }
            img.Patch(list + 4 * k, uint32_t(img.Pos()));
            img.I32(inst.x), img.I32(inst.y), img.I32(object->second);
            img.I32(inst.id != 0 ? inst.id : int32_t(nextId++));
            img.I32(n.Code(inst.creationCode));
            img.F32(1), img.F32(1), img.F32(1), img.I32(0), img.U32(0xffffffff), img.F32(0);
            img.I32(n.Code(inst.preCreateCode));
        }
    }
    img.EndChunk(c);
    return true;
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
    if (!WriteOBJT(img, d, n, error) || !WriteROOM(img, d, n, error)) return {};
    std::vector<uint32_t> itemOffsets;
    WritePages(img, d, &itemOffsets);
    if (!d.sprites.empty()) {
        const size_t c = img.BeginChunk("SPRT");
        img.Raw(DataFile_SpriteChunk(d.sprites, img.Pos(), itemOffsets));
        img.EndChunk(c);
    }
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

bool DataFile_WriteFile(const DataFileDesc& desc, const std::string& path, std::string* error) {
    const std::vector<uint8_t> image = DataFile_Write(desc, error);
    if (image.empty()) return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        if (error != nullptr) *error = "cannot write " + path;
        return false;
    }
    const bool ok = std::fwrite(image.data(), 1, image.size(), f) == image.size();
    if (std::fclose(f) != 0 || !ok) {
        if (error != nullptr) *error = "cannot write " + path;
        return false;
    }
    return true;
}
