// The ROOM chunk: each room record with its settings, eight backgrounds and eight views, its instance entries, an
// empty tile list and its layers (record version 2).
#include "tools/datafile/DataFile_Image.h"

namespace {
// Lays out each room as a fixed head whose list fields start as zero and are patched once the list
// they point to has been placed. DataFile_WriteROOM drives this, and WriteList pairs a pointer
// table with a callback that writes one entry. Object, sequence and layer names are checked
// against the description on the way, and one that cannot be found ends the write with an error.
// Instance ids are settled before the lists are written, because the instance list and the layers
// must show the same numbers.
constexpr uint16_t ROOM_RECORD_VERSION = 2;
constexpr uint16_t ROOM_RECORD_VERSION_SEQUENCES = 3;  // adds the list of sequences after the layers

// A pointer list of `count` entries written by `entry`, placed where the writer stands; the field
// at `field` is patched with its offset.
template <typename Fn>
void WriteList(DataFileImage& img, size_t field, size_t count, Fn entry) {
    img.Patch(field, uint32_t(img.Pos()));
    const size_t table = img.OffsetTable(count);
    for (size_t i = 0; i < count; ++i) {
        // Patched just before the entry is written, so an entry may have any length and may place
        // lists of its own.
        img.Patch(table + 4 * i, uint32_t(img.Pos()));
        entry(i);
    }
}

void WriteBackground(DataFileImage& img) {
    img.I32(0), img.I32(0), img.I32(-1);
    img.I32(0), img.I32(0), img.I32(1), img.I32(1), img.I32(0), img.I32(0), img.I32(0);
}

// Both branches write fourteen words. A slot past the room's own views gets the defaults: not
// visible, the size of the room, and no object (-1).
void WriteView(DataFileImage& img, const DataFileRoom& r, size_t index) {
    if (index >= r.views.size()) {
        img.I32(0), img.I32(0), img.I32(0), img.I32(r.width), img.I32(r.height);
        img.I32(0), img.I32(0), img.I32(r.width), img.I32(r.height);
        img.I32(32), img.I32(32), img.I32(-1), img.I32(-1), img.I32(-1);
        return;
    }
    const DataFileView& v = r.views[index];
    img.I32(v.visible), img.I32(v.x), img.I32(v.y), img.I32(v.width), img.I32(v.height);
    img.I32(v.portX), img.I32(v.portY), img.I32(v.portWidth), img.I32(v.portHeight);
    img.I32(v.borderX), img.I32(v.borderY), img.I32(v.speedX), img.I32(v.speedY), img.I32(v.object);
}

// The third bit is inverted: 4 is set when the display buffer is not cleared. Views enabled with
// both clear settings off gives 1 | 0 | 4 = 5.
uint16_t RoomFlags(const DataFileRoom& r) {
    return uint16_t((r.viewsEnabled ? 1 : 0) | (r.clearViewBackground ? 2 : 0) | (r.clearDisplayBuffer ? 0 : 4));
}

// A head common to all layers, then a body chosen by kind. A kind outside 1 to 4 gets the head
// alone, and `listed` is used for kind 2 only.
void WriteLayer(DataFileImage& img, const DataFileLayer& l, int32_t id, const std::vector<int32_t>& listed) {
    img.Text(l.name);
    img.I32(id), img.I32(l.kind), img.I32(l.depth);
    img.F32(l.x), img.F32(l.y), img.F32(l.hspeed), img.F32(l.vspeed);
    img.I32(l.visible), img.I32(1);
    img.Text(l.effectType);
    img.U32(uint32_t(l.effectProperties.size()));
    for (const DataFileEffectProperty& p : l.effectProperties) img.I32(p.kind), img.Text(p.name), img.Text(p.value);
    switch (l.kind) {
        case 1:
            img.I32(1), img.I32(0), img.I32(l.sprite), img.I32(1), img.I32(1), img.I32(0);
            img.U32(l.colour), img.F32(0), img.F32(1), img.I32(0);
            break;
        case 2:
            img.U32(uint32_t(listed.size()));
            for (int32_t instance : listed) img.I32(instance);
            break;
        case 3: {
            // The three list offsets stand together ahead of the lists, so their position is kept
            // and each is patched by its own WriteList call.
            const size_t fields = img.Pos();
            img.U32(0), img.U32(0), img.U32(0);
            WriteList(img, fields, 0, [](size_t) {});
            WriteList(img, fields + 4, l.sprites.size(), [&](size_t i) {
                const DataFileLayerSprite& s = l.sprites[i];
                img.Text(s.name), img.I32(s.sprite), img.I32(s.x), img.I32(s.y);
                img.F32(1), img.F32(1), img.U32(0xFFFFFFFF), img.F32(1), img.I32(0), img.F32(0), img.F32(0);
            });
            WriteList(img, fields + 8, l.sequences.size(), [&](size_t i) {
                const DataFileLayerSequence& s = l.sequences[i];
                img.Text(s.name), img.I32(s.sequence), img.I32(s.x), img.I32(s.y);
                img.F32(1), img.F32(1), img.U32(0xFFFFFFFF), img.F32(s.speedScale), img.I32(0);
                img.F32(s.headPosition), img.F32(0);
            });
            break;
        }
        case 4:
            img.I32(l.tileset), img.I32(l.cellsWide), img.I32(l.cellsHigh);
            // The grid size decides how many cells are written, not the vector: a 4 by 3 grid with
            // 10 cells ends in two zeros, and surplus cells are left out.
            for (int32_t i = 0; i < l.cellsWide * l.cellsHigh; ++i)
                img.U32(size_t(i) < l.cells.size() ? l.cells[size_t(i)] : 0);
            break;
        default:
            break;
    }
}
}  // namespace

// On false, `error` holds the reason and the ROOM chunk has not been ended, so the image is
// incomplete.
bool DataFile_WriteROOM(DataFileImage& img, const DataFileDesc& d, DataFileNames& n, std::string* error) {
    const size_t c = img.BeginChunk("ROOM");
    const size_t table = img.OffsetTable(d.rooms.size());
    // Declared outside the room loop, so automatic instance ids run on from room to room.
    uint32_t nextId = d.lastInstanceId + 1;
    int32_t nextLayerId = 1;
    for (size_t i = 0; i < d.rooms.size(); ++i) {
        const DataFileRoom& r = d.rooms[i];
        img.Patch(table + 4 * i, uint32_t(img.Pos()));
        // List fields are patched by their distance from here. Two texts of 4 bytes, six words,
        // the code word and two 16-bit values make 8 + 24 + 4 + 4 = 40, the backgrounds field;
        // layers follow at 88 and sequences at 92. A field added in between shifts these
        // constants.
        const size_t record = img.Pos();
        img.Text(r.name);
        img.Text("");
        img.I32(r.width), img.I32(r.height), img.I32(r.speed), img.I32(r.persistent), img.U32(r.colour), img.I32(r.showColour);
        img.I32(n.Code(r.creationCode));
        img.U16(RoomFlags(r)), img.U16(r.sequences.empty() ? ROOM_RECORD_VERSION : ROOM_RECORD_VERSION_SEQUENCES);
        img.U32(0), img.U32(0), img.U32(0), img.U32(0);  // backgrounds, views, instances, tiles: below
        img.I32(r.physics);
        img.Zero(16);
        img.F32(r.gravityX), img.F32(r.gravityY), img.F32(r.pixelsToMetres);
        img.U32(0);  // layers, below
        if (!r.sequences.empty()) img.U32(0);  // listed sequences, below
        std::vector<int32_t> ids;
        for (const DataFileInstance& inst : r.instances) ids.push_back(inst.id != 0 ? inst.id : int32_t(nextId++));
        WriteList(img, record + 40, 8, [&](size_t) { WriteBackground(img); });
        WriteList(img, record + 44, 8, [&](size_t k) { WriteView(img, r, k); });
        // This check must come before the instance list, whose callback uses the result of find()
        // without testing it.
        for (const DataFileInstance& inst : r.instances) {
            if (n.objects.find(inst.object) != n.objects.end()) continue;
            *error = "room " + r.name + " places an unknown object " + inst.object;
            return false;
        }
        WriteList(img, record + 48, r.instances.size(), [&](size_t k) {
            const DataFileInstance& inst = r.instances[k];
            img.I32(inst.x), img.I32(inst.y), img.I32(n.objects.find(inst.object)->second);
            img.I32(ids[k]);
            img.I32(n.Code(inst.creationCode));
            img.F32(1), img.F32(1), img.F32(1), img.I32(0), img.U32(0xffffffff), img.F32(0);
            img.I32(n.Code(inst.preCreateCode));
        });
        WriteList(img, record + 52, 0, [](size_t) {});
        if (!r.sequences.empty()) {
            std::vector<int32_t> listed;
            for (const std::string& name : r.sequences) {
                int32_t index = -1;
                for (size_t k = 0; k < d.sequences.size(); ++k)
                    if (d.sequences[k].name == name) index = int32_t(k);
                if (index < 0) {
                    *error = "room " + r.name + " lists an unknown sequence " + name;
                    return false;
                }
                listed.push_back(index);
            }
            // A count and plain indexes, not a pointer list, so WriteList is not used here.
            img.Patch(record + 92, uint32_t(img.Pos()));
            img.U32(uint32_t(listed.size()));
            for (int32_t index : listed) img.I32(index);
        }
        // Without layers the field at 88 stays 0, and the layer names of the instances are not
        // checked.
        if (r.layers.empty()) continue;
        for (const DataFileInstance& inst : r.instances) {
            if (inst.layer.empty()) continue;
            bool found = false;
            for (const DataFileLayer& l : r.layers) found = found || (l.kind == 2 && l.name == inst.layer);
            if (found) continue;
            *error = "room " + r.name + " puts an instance on an unknown instances layer " + inst.layer;
            return false;
        }
        WriteList(img, record + 88, r.layers.size(), [&](size_t k) {
            const DataFileLayer& l = r.layers[k];
            std::vector<int32_t> listed;
            for (size_t m = 0; m < r.instances.size(); ++m)
                if (l.kind == 2 && r.instances[m].layer == l.name) listed.push_back(ids[m]);
            // An automatic id is one above the highest layer id so far, across rooms: layers with
            // ids 0, 5, 0 are written as 1, 5, 6.
            const int32_t id = l.id != 0 ? l.id : nextLayerId;
            nextLayerId = std::max(nextLayerId, id + 1);
            WriteLayer(img, l, id, listed);
        });
    }
    img.EndChunk(c);
    return true;
}
