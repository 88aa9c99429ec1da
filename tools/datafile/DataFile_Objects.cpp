/*
 * Serialises a description's objects, timelines and paths as chunks appended to the sink's bytes.
 * Each writer opens a chunk, reserves an offset table with one slot per entry, patches slot i with
 * the position where entry i starts, and closes the chunk. Only the object writer can fail,
 * because parents and events may refer to objects by name. Object events and timeline moments
 * share one action list layout, which carries the code index.
 */
#include "tools/datafile/DataFile_Objects.h"

#include "tools/datafile/DataFile_Image.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

class Out : public DataFileBytes {
public:
    explicit Out(ChunkSink& sink) : DataFileBytes(sink.bytes, sink.texts) {}
    // An action list of one action whose code index (at offset 32 of the action) is code.
    void ActionList(int32_t code) {
        U32(1);
        // Pos() is read before the word is written, so at position 100 this stores 104, the start
        // of the action right behind it.
        U32(uint32_t(Pos() + 4));
        Zero(32);
        I32(code);
        Zero(12);
    }
};

// Leaves *index untouched on failure, so a caller's default survives.
bool ObjectIndex(const std::map<std::string, int32_t>& objects, const std::string& name, int32_t* index,
                 const std::string& what, std::string* error) {
    const auto found = objects.find(name);
    if (found == objects.end()) {
        *error = what + " names an unknown object " + name;
        return false;
    }
    *index = found->second;
    return true;
}

bool WriteEvents(Out& out, ChunkSink& sink, const DataFileObject& o, const std::map<std::string, int32_t>& objects,
                 std::string* error) {
    // One list per kind up to the largest used.
    int32_t kinds = 0;
    // Kinds 0 and 3 in use give four lists, with 1 and 2 empty; no events give none.
    for (const DataFileEvent& e : o.events) kinds = std::max(kinds, e.kind + 1);
    const size_t kindTable = out.OffsetTable(size_t(kinds));
    for (int32_t k = 0; k < kinds; ++k) {
        std::vector<const DataFileEvent*> list;
        for (const DataFileEvent& e : o.events)
            if (e.kind == k) list.push_back(&e);
        out.Patch(kindTable + 4 * size_t(k), uint32_t(out.Pos()));
        const size_t events = out.OffsetTable(list.size());
        for (size_t e = 0; e < list.size(); ++e) {
            const DataFileEvent& event = *list[e];
            // A named object replaces the numeric subKind with that object's index.
            int32_t subKind = event.subKind;
            if (!event.other.empty() && !ObjectIndex(objects, event.other, &subKind, "object " + o.name, error))
                return false;
            out.Patch(events + 4 * e, uint32_t(out.Pos()));
            out.I32(subKind);
            // A raw code index wins over the lookup by name.
            out.ActionList(event.rawCode ? *event.rawCode : sink.codeIndex(event.code));
        }
    }
    return true;
}

}  // namespace

// On false, the bytes appended so far stay in the sink and the chunk is still open.
bool DataFile_WriteObjects(ChunkSink& sink, const DataFileDesc& d, std::string* error) {
    std::map<std::string, int32_t> objects;
    // Mapping everything first lets a parent or event name an object that comes later. Indices
    // count absent entries too: in A, absent, B, the index of B is 2. For a duplicate name,
    // emplace keeps the first.
    for (size_t i = 0; i < d.objects.size(); ++i)
        if (!d.objects[i].absent) objects.emplace(d.objects[i].name, int32_t(i));
    Out out(sink);
    const size_t c = out.BeginChunk("OBJT");
    const size_t table = out.OffsetTable(d.objects.size());
    for (size_t i = 0; i < d.objects.size(); ++i) {
        const DataFileObject& o = d.objects[i];
        // The slot stays as OffsetTable left it, so later entries keep their index.
        if (o.absent) continue;
        int32_t parent = -1;
        if (o.rawParent)
            parent = *o.rawParent;
        else if (!o.parent.empty() && !ObjectIndex(objects, o.parent, &parent, "object " + o.name + "'s parent", error))
            return false;
        out.Patch(table + 4 * i, uint32_t(out.Pos()));
        out.Text(o.name);
        out.I32(o.sprite);
        out.U32(o.visible);
        out.U32(o.managed);
        out.U32(o.solid);
        out.I32(o.depth);
        out.U32(o.persistent);
        out.I32(parent);
        out.I32(o.mask);
        // The physics block, then the shape's points.
        const DataFilePhysics& p = o.physicsSettings;
        out.U32(o.physics), out.U32(p.sensor), out.I32(p.shape), out.F32(p.density), out.F32(p.restitution);
        // The point count sits inside the fixed block, ahead of friction, while the points
        // themselves follow kinematic.
        out.I32(p.group), out.F32(p.linearDamping), out.F32(p.angularDamping), out.U32(uint32_t(p.points.size()));
        out.F32(p.friction), out.U32(p.awake), out.U32(p.kinematic);
        for (const auto& [x, y] : p.points) out.F32(x), out.F32(y);
        if (!WriteEvents(out, sink, o, objects, error)) return false;
    }
    out.EndChunk(c);
    return true;
}

void DataFile_WriteTimelines(ChunkSink& sink, const DataFileDesc& d) {
    // Without timelines there is no chunk at all, whereas OBJT is written even when empty.
    if (d.timelines.empty()) return;
    Out out(sink);
    const size_t c = out.BeginChunk("TMLN");
    const size_t table = out.OffsetTable(d.timelines.size());
    for (size_t i = 0; i < d.timelines.size(); ++i) {
        const DataFileTimeline& t = d.timelines[i];
        out.Patch(table + 4 * i, uint32_t(out.Pos()));
        out.Text(t.name);
        out.U32(uint32_t(t.moments.size()));
        // The (time, offset) pairs must be contiguous, so the offsets start as 0 and are patched
        // once each list's position is known. With two moments, the first list starts 16 bytes
        // after the first pair.
        std::vector<size_t> actionFields;
        for (const DataFileMoment& m : t.moments) {
            out.I32(m.time);
            actionFields.push_back(out.Pos());
            out.U32(0);
        }
        for (size_t m = 0; m < t.moments.size(); ++m) {
            out.Patch(actionFields[m], uint32_t(out.Pos()));
            const DataFileMoment& moment = t.moments[m];
            out.ActionList(moment.rawCode ? *moment.rawCode : sink.codeIndex(moment.code));
        }
    }
    out.EndChunk(c);
}

void DataFile_WritePaths(ChunkSink& sink, const DataFileDesc& d) {
    if (d.paths.empty()) return;
    Out out(sink);
    const size_t c = out.BeginChunk("PATH");
    const size_t table = out.OffsetTable(d.paths.size());
    for (size_t i = 0; i < d.paths.size(); ++i) {
        const DataFilePath& p = d.paths[i];
        if (p.absent) continue;
        out.Patch(table + 4 * i, uint32_t(out.Pos()));
        out.Text(p.name);
        out.I32(p.kind);
        out.I32(p.closed ? 1 : 0);
        out.I32(p.precision);
        // The raw count changes only this field; the loop still writes every point in p.points.
        out.I32(p.rawPointCount ? *p.rawPointCount : int32_t(p.points.size()));
        for (const DataFilePathPoint& point : p.points) out.F32(point.x), out.F32(point.y), out.F32(point.speed);
    }
    out.EndChunk(c);
}
