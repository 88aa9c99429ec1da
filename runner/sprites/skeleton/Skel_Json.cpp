// The skeleton JSON reader over json-c. What it reads is written as tables: the parts with their
// readers, in the order later parts need them (bones, slots, events, skins, animations), the
// attachment types with theirs, the timeline kinds, the names of modes, and each record's numbers
// with their values when left out. Every name is resolved as it is read, so the data given out
// never holds an index that points nowhere.
#include "runner/sprites/skeleton/Skel_Json.h"

#include <json-c/json.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "runner/sprites/skeleton/Skel_Atlas.h"

namespace skel {

namespace {

// Deleter for the unique_ptr that holds the parsed tree. json_object_put drops one reference, and
// dropping the root's last one frees the whole tree, so the child pointers that Get and the array
// lookups return are borrowed and must not be put or kept.
struct JsonFree {
    void operator()(json_object* o) const { json_object_put(o); }
};

// One reader serves one parse: it walks the json-c tree, copies what it needs into SkeletonData,
// and remembers whether something has failed. The readers append to the data as they go, so later
// ones look up names in what earlier ones stored, and after a failure the data is half built and
// must be dropped.
class JsonReader {
public:
    // Both pointers are borrowed and must outlive the reader. The atlas may be null, which Region
    // handles, but error must not be, since Fail writes through it.
    JsonReader(const Atlas* atlas, std::string* error) : m_atlas(atlas), m_error(error) {}

    // Keeps the first failure's line; every read after it gives its fallback and the loops stop,
    // so nothing is built from a value that failed its check.
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        // Returning false lets a caller leave in one statement, either directly or as "return
        // Fail(...), fallback" where the function returns another type. Later failures are dropped
        // because they are often just consequences of the first.
        if (m_failed) return false;
        char text[320];
        va_list args;
        va_start(args, format);
        // Names from the text can be longer than the buffer; vsnprintf cuts the line at 319
        // characters and still ends it with a zero.
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        *m_error = text;
        m_failed = true;
        return false;
    }
    bool Ok() const { return !m_failed; }

    // Runs the part readers in table order and stops at the first failure. A part that is absent
    // reaches its reader as null: bones treat that as an error, while the other parts accept it
    // and add nothing. On false the data may hold some parts already, so the caller must not use
    // it.
    bool ReadAll(json_object* root, SkeletonData& data) {
        if (!json_object_is_type(root, json_type_object)) return Fail("the skeleton is not a JSON object");
        // Each part with its reader, in the order later parts need them: slots name bones, skins
        // name slots, animations name all of them and the events.
        static constexpr PartKind PARTS[] = {
            {"skeleton", &JsonReader::ReadInfo},
            {"bones", &JsonReader::ReadBones},
            {"slots", &JsonReader::ReadSlots},
            {"events", &JsonReader::ReadEvents},
            {"skins", &JsonReader::ReadSkins},
            {"animations", &JsonReader::ReadAnimations},
        };
        for (const PartKind& part : PARTS) {
            if (!Ok()) break;
            (this->*part.read)(Get(root, part.key), data);
        }
        return Ok();
    }

private:
    using PartReader = void (JsonReader::*)(json_object* part, SkeletonData& data);
    struct PartKind {
        const char* key;  // the part's key in the skeleton's object
        PartReader read;
    };
    // A number read into a member of T, with its value when the key is missing.
    template <class T>
    struct NumberField {
        // Ties a JSON key to a member pointer, so one loop in ReadNumbers can fill different
        // structs from constant tables.
        const char* key;
        float T::*member;
        float fallback;
    };
    // A name the text uses for one of our values.
    template <class T>
    struct NamedValue {
        const char* name;
        T value;
    };

    const Atlas* m_atlas;
    std::string* m_error;
    bool m_failed = false;

    // ---- values ----

    static json_object* Get(json_object* o, const char* key) {
        // A missing key and a JSON null look the same to callers, because json-c represents null
        // as a null pointer. A null or non-object o also gives null, so reads on a record that
        // failed its Object check fall through to their fallbacks.
        json_object* v = nullptr;
        return o != nullptr && json_object_object_get_ex(o, key, &v) ? v : nullptr;
    }

    // The fallback covers a key that is left out or null; a value of the wrong type is a failure,
    // not a reason to use the fallback.
    float Number(json_object* o, const char* key, float fallback) {
        json_object* v = Get(o, key);
        if (v == nullptr) return fallback;
        return AsNumber(v, key);
    }

    // The type is checked first because json_object_get_double would also convert strings and
    // booleans. A null list element fails here too, as it is neither a double nor an int.
    float AsNumber(json_object* v, const char* what) {
        if (!json_object_is_type(v, json_type_double) && !json_object_is_type(v, json_type_int))
            return Fail("\"%s\" is not a number", what), 0.0f;
        const double d = json_object_get_double(v);
        // The bound lies well below the largest float, about 3.4e38, so the narrowing cast cannot
        // overflow. A value of 1e31 is refused although it is a finite double.
        if (!std::isfinite(d) || std::fabs(d) > 1e30) return Fail("\"%s\" is out of range", what), 0.0f;
        return float(d);
    }

    // Goes through Number, so it shares the same type check and fallback rule. A fraction is cut
    // towards zero: 2.7 gives 2 and -2.7 gives -2.
    int32_t Integer(json_object* o, const char* key, int32_t fallback) {
        const float f = Number(o, key, float(fallback));
        // Casting a float outside the int32_t range is undefined, so the check comes before the
        // cast; 2e9 is below the limit of 2147483647.
        if (!(std::fabs(f) <= 2e9f)) return Fail("\"%s\" is out of range", key), fallback;
        return int32_t(f);
    }

    // The text is copied into a std::string because json-c owns the characters it returns and
    // frees them with the tree. The fallback must not be null.
    std::string String(json_object* o, const char* key, const char* fallback) {
        json_object* v = Get(o, key);
        if (v == nullptr || json_object_is_type(v, json_type_null)) return fallback;
        if (!json_object_is_type(v, json_type_string)) return Fail("\"%s\" is not a string", key), fallback;
        return json_object_get_string(v);
    }

    bool Boolean(json_object* o, const char* key, bool fallback) {
        json_object* v = Get(o, key);
        return v != nullptr ? json_object_get_boolean(v) != 0 : fallback;
    }

    // Null passes through without a failure, so an absent list behaves as an empty one once Length
    // turns it into 0. A value that is present but not an array fails and also gives null, so
    // callers that need to tell the two apart must ask Ok.
    json_object* List(json_object* v, const char* what) {
        if (v == nullptr) return nullptr;
        if (!json_object_is_type(v, json_type_array)) return Fail("\"%s\" is not a list", what), nullptr;
        return v;
    }

    // Follows the same rule as List: absent is accepted, the wrong type fails, and both give null.
    // Some callers ignore the result and call it just for the check.
    json_object* Object(json_object* v, const char* what) {
        if (v == nullptr) return nullptr;
        if (!json_object_is_type(v, json_type_object)) return Fail("\"%s\" is not an object", what), nullptr;
        return v;
    }

    static size_t Length(json_object* list) { return list != nullptr ? json_object_array_length(list) : 0; }

    // Turns pairs of hex digits into channels from 0 to 1. Six digits leave alpha at its starting
    // 1, so "ff8000" gives red 1, green 128/255 or about 0.502, blue 0 and alpha 1. A missing or
    // empty string gives the fallback without a failure.
    Colour ColourOf(json_object* o, const char* key, Colour fallback) {
        const std::string hex = String(o, key, "");
        if (hex.empty()) return fallback;
        if (hex.size() != 6 && hex.size() != 8) return Fail("colour \"%s\" is not RRGGBB or RRGGBBAA", hex.c_str()), fallback;
        float channel[4] = {1, 1, 1, 1};
        for (size_t i = 0; i < hex.size() / 2; ++i) {
            unsigned value = 0;
            // The width of 2 stops sscanf from running on through the digits of the later
            // channels.
            if (std::sscanf(hex.c_str() + 2 * i, "%2x", &value) != 1)
                return Fail("colour \"%s\" is not hexadecimal", hex.c_str()), fallback;
            channel[i] = float(value) / 255.0f;
        }
        return {channel[0], channel[1], channel[2], channel[3]};
    }

    // A missing list gives an empty vector, so callers see it as a length of 0 and judge it by
    // their own size checks.
    std::vector<float> Floats(json_object* o, const char* key) {
        json_object* list = List(Get(o, key), key);
        std::vector<float> out(Length(list));
        for (size_t i = 0; i < out.size(); ++i) out[i] = AsNumber(json_object_array_get_idx(list, i), key);
        return out;
    }

    // Assigns each member in the table whether or not its key is present, so the table's fallback
    // replaces whatever initial value the struct gave that member.
    template <class T, size_t N>
    void ReadNumbers(json_object* o, T& into, const NumberField<T> (&fields)[N]) {
        for (const NumberField<T>& field : fields) into.*field.member = Number(o, field.key, field.fallback);
    }

    // The value the text names; null when the table has no such name.
    template <class T, size_t N>
    static const T* ValueOf(const NamedValue<T> (&values)[N], std::string_view name) {
        // Names must match exactly, including case. The returned pointer leads into the caller's
        // table, which has to outlive its use; the tables here are static, so it stays valid after
        // the call.
        for (const NamedValue<T>& v : values)
            if (name == v.name) return &v.value;
        return nullptr;
    }

    // ---- the skeleton's own facts, bones and slots ----

    void ReadInfo(json_object* info, SkeletonData& data) {
        if (info == nullptr) return;
        data.version = String(info, "spine", "");
        data.hash = String(info, "hash", "");
    }

    // A bone is added to the data after its own parent has been looked up, so parents always have
    // a smaller index than their children. Code that walks the bones in order can rely on a parent
    // coming first.
    void ReadBones(json_object* bones, SkeletonData& data) {
        bones = List(bones, "bones");
        const size_t count = Length(bones);
        // A missing list and an empty one both end here, so a skeleton that loads has at least one
        // bone.
        if (count == 0) return (void)Fail("the skeleton has no bones");
        for (size_t i = 0; i < count && Ok(); ++i) {
            json_object* b = Object(json_object_array_get_idx(bones, i), "bones");
            BoneData bone;
            bone.index = int32_t(i);
            bone.name = String(b, "name", "");
            if (bone.name.empty()) return (void)Fail("bone %zu has no name", i);
            // FindBone searches the bones stored so far, so the second of two equal names is the
            // one reported. Slots, skins and animations refer to bones by name, and a duplicate
            // would make those references ambiguous.
            if (data.FindBone(bone.name) >= 0) return (void)Fail("bone \"%s\" is named twice", bone.name.c_str());
            const std::string parent = String(b, "parent", "");
            // The first bone cannot name a parent, since nothing has been stored for it to find,
            // and a later bone cannot go without one. Together these leave exactly one root, at
            // index 0.
            if (!parent.empty()) bone.parent = ResolveParent(bones, i, bone.name, parent, data);
            else if (i > 0) return (void)Fail("bone \"%s\" has no parent; only the first bone is the root", bone.name.c_str());
            static constexpr NumberField<BoneData> FIELDS[] = {
                {"length", &BoneData::length, 0}, {"x", &BoneData::x, 0},
                {"y", &BoneData::y, 0},           {"rotation", &BoneData::rotation, 0},
                {"scaleX", &BoneData::scaleX, 1}, {"scaleY", &BoneData::scaleY, 1},
                {"shearX", &BoneData::shearX, 0}, {"shearY", &BoneData::shearY, 0},
            };
            ReadNumbers(b, bone, FIELDS);
            bone.transformMode = TransformModeOf(String(b, "transform", "normal"), bone.name);
            data.bones.push_back(std::move(bone));
        }
    }

    // The parent must be an earlier bone; the line says whether it is missing, later or a cycle.
    int32_t ResolveParent(json_object* bones, size_t index, const std::string& name, const std::string& parent,
                          const SkeletonData& data) {
        const int32_t found = data.FindBone(parent);
        if (found >= 0) return found;
        const size_t count = Length(bones);
        // The search starts at the bone itself, not the one after it, so a bone that names itself
        // as parent is found at index and reported as a cycle. Returning count means the name was
        // not found.
        auto laterIndex = [&](const std::string& wanted) -> size_t {
            for (size_t k = index; k < count && Ok(); ++k)
                if (String(json_object_array_get_idx(bones, k), "name", "") == wanted) return k;
            return count;
        };
        size_t at = laterIndex(parent);
        if (at == count) return Fail("bone \"%s\": parent \"%s\" is missing", name.c_str(), parent.c_str()), -1;
        // Follow the later parents: coming back to this bone is a cycle.
        for (size_t steps = 0; steps <= count && at < count; ++steps) {
            // With bones a, b (parent c) and c (parent b), reading b starts at c, index 2, then
            // follows c's parent back to b, index 1, which is a cycle. Were c's parent a, the
            // search would return count and b would be reported as coming before its parent. The
            // step limit ends the walk when the later bones loop among themselves without passing
            // through this one.
            if (at == index) return Fail("bone \"%s\": its parents form a cycle", name.c_str()), -1;
            at = laterIndex(String(json_object_array_get_idx(bones, at), "parent", ""));
        }
        return Fail("bone \"%s\": parent \"%s\" comes after it", name.c_str(), parent.c_str()), -1;
    }

    // An unknown mode fails the whole read; the Normal returned beside it just satisfies the
    // return type.
    TransformMode TransformModeOf(const std::string& mode, const std::string& bone) {
        static constexpr NamedValue<TransformMode> MODES[] = {
            {"normal", TransformMode::Normal},
            {"onlyTranslation", TransformMode::OnlyTranslation},
            {"noRotationOrReflection", TransformMode::NoRotationOrReflection},
            {"noScale", TransformMode::NoScale},
            {"noScaleOrReflection", TransformMode::NoScaleOrReflection},
        };
        if (const TransformMode* found = ValueOf(MODES, mode)) return *found;
        return Fail("bone \"%s\": unknown transform \"%s\"", bone.c_str(), mode.c_str()), TransformMode::Normal;
    }

    // A slot's index is its place in the list, and skins, timelines and draw orders refer to it by
    // that number. A missing list is accepted and gives a skeleton without slots.
    void ReadSlots(json_object* slots, SkeletonData& data) {
        slots = List(slots, "slots");
        for (size_t i = 0; i < Length(slots) && Ok(); ++i) {
            json_object* s = Object(json_object_array_get_idx(slots, i), "slots");
            SlotData slot;
            slot.index = int32_t(i);
            slot.name = String(s, "name", "");
            if (slot.name.empty()) return (void)Fail("slot %zu has no name", i);
            if (data.FindSlot(slot.name) >= 0) return (void)Fail("slot \"%s\" is named twice", slot.name.c_str());
            const std::string bone = String(s, "bone", "");
            // A slot that leaves out its bone looks up an empty name, which cannot match because
            // ReadBones refuses nameless bones, so it fails on the next line.
            slot.bone = data.FindBone(bone);
            if (slot.bone < 0) return (void)Fail("slot \"%s\": bone \"%s\" is missing", slot.name.c_str(), bone.c_str());
            slot.colour = ColourOf(s, "color", Colour{});
            // Kept apart from the colour itself, because the fallback of opaque black is also a
            // colour the text could give.
            slot.hasDark = Get(s, "dark") != nullptr;
            slot.dark = ColourOf(s, "dark", Colour{0, 0, 0, 1});
            // Stays a name and is not checked here, since the skins that hold the attachments are
            // read later.
            slot.attachment = String(s, "attachment", "");
            static constexpr NamedValue<BlendMode> BLENDS[] = {
                {"normal", BlendMode::Normal},
                {"additive", BlendMode::Additive},
                {"multiply", BlendMode::Multiply},
                {"screen", BlendMode::Screen},
            };
            const std::string blend = String(s, "blend", "normal");
            const BlendMode* mode = ValueOf(BLENDS, blend);
            if (mode == nullptr) return (void)Fail("slot \"%s\": unknown blend \"%s\"", slot.name.c_str(), blend.c_str());
            slot.blend = *mode;
            data.slots.push_back(std::move(slot));
        }
    }

    void ReadEvents(json_object* events, SkeletonData& data) {
        events = Object(events, "events");
        if (events == nullptr) return;
        // Duplicate names need no check here, unlike in the bone and slot lists, because a json-c
        // object holds a key once.
        json_object_object_foreach(events, name, e) {
            if (!Ok()) break;
            // Called for its check alone. A null entry passes and gives an event with the default
            // values below, while a number or a string in its place fails.
            Object(e, "events");
            EventData event;
            event.name = name;
            // These values also serve as defaults for the animation keys that fire this event; see
            // ReadEventTimeline.
            event.intValue = Integer(e, "int", 0);
            event.floatValue = Number(e, "float", 0);
            event.stringValue = String(e, "string", "");
            data.events.push_back(std::move(event));
        }
    }

    // ---- skins and attachments ----

    void ReadSkins(json_object* skins, SkeletonData& data) {
        if (skins == nullptr) return;
        // Skins come in two layouts: a list of records with "name" and "attachments", or an object
        // whose keys are the skin names and whose values are the attachments directly. Both end in
        // ReadSkin with the same name and slot map.
        if (json_object_is_type(skins, json_type_array)) {
            for (size_t i = 0; i < Length(skins) && Ok(); ++i) {
                json_object* s = Object(json_object_array_get_idx(skins, i), "skins");
                ReadSkin(String(s, "name", ""), Object(Get(s, "attachments"), "attachments"), data);
            }
        } else {
            json_object* byName = Object(skins, "skins");
            if (byName == nullptr) return;
            json_object_object_foreach(byName, name, s) {
                if (!Ok()) break;
                ReadSkin(name, Object(s, "skins"), data);
            }
        }
    }

    // The slot map nests slot name, then attachment key, then the attachment's record. A null map
    // still registers an empty skin, so its name can be found.
    void ReadSkin(const std::string& name, json_object* slots, SkeletonData& data) {
        if (name.empty()) return (void)Fail("a skin has no name");
        if (data.FindSkin(name) != nullptr) return (void)Fail("skin \"%s\" is named twice", name.c_str());
        auto skin = std::make_shared<Skin>(name);
        if (slots != nullptr) {
            json_object_object_foreach(slots, slotName, attachments) {
                if (!Ok()) break;
                const int32_t slot = data.FindSlot(slotName);
                if (slot < 0) return (void)Fail("skin \"%s\": slot \"%s\" is missing", name.c_str(), slotName);
                json_object* named = Object(attachments, slotName);
                if (named == nullptr) continue;
                json_object_object_foreach(named, key, a) {
                    if (!Ok()) break;
                    std::shared_ptr<Attachment> attachment = ReadAttachment(Object(a, key), key, data);
                    // Stored under the key from the skin, which can differ from the attachment's
                    // own name. A null attachment is a type that ReadAttachment passes over or one
                    // that failed, and it is left out.
                    if (attachment != nullptr) skin->Set(slot, key, std::move(attachment));
                }
            }
        }
        data.skins.push_back(skin);
        // The list and defaultSkin share the same object, so a change through one is seen through
        // the other.
        if (name == "default") data.defaultSkin = skin;
    }

    const AtlasRegion* Region(const std::string& attachment, const std::string& path) {
        // Without an atlas the attachments load with no region and no failure, so users of the
        // data must expect a null region. With an atlas, a missing region is an error.
        if (m_atlas == nullptr) return nullptr;
        const AtlasRegion* region = m_atlas->FindRegion(path);
        if (region == nullptr) return Fail("attachment \"%s\": region \"%s\" is not in the atlas", attachment.c_str(), path.c_str()), nullptr;
        return region;
    }

    using AttachmentReader = std::shared_ptr<Attachment> (JsonReader::*)(json_object* a, const std::string& name,
                                                                          const SkeletonData& data);
    struct AttachmentKind {
        const char* type;  // the attachment's "type"
        AttachmentReader read;
    };

    std::shared_ptr<Attachment> ReadAttachment(json_object* a, const std::string& key, const SkeletonData& data) {
        // Linked meshes and paths are not part of this runtime; they show nothing.
        static constexpr AttachmentKind KINDS[] = {
            {"region", &JsonReader::ReadRegion},
            {"mesh", &JsonReader::ReadMesh},
            {"boundingbox", &JsonReader::ReadBoundingBox},
            {"clipping", &JsonReader::ReadClipping},
            {"point", &JsonReader::ReadPoint},
        };
        // The key stands in for a missing name and "region" for a missing type. The name in turn
        // stands in for a missing path, so key "head" with name "face" and no path looks for the
        // region "face".
        const std::string name = String(a, "name", key.c_str());
        const std::string type = String(a, "type", "region");
        for (const AttachmentKind& kind : KINDS)
            if (type == kind.type) return (this->*kind.read)(a, name, data);
        // An unknown type is not a failure, so a misspelt one also ends here and the attachment is
        // silently left out by ReadSkin.
        return nullptr;
    }

    // The unnamed last parameter is there because the readers in the KINDS table must share one
    // signature.
    std::shared_ptr<Attachment> ReadRegion(json_object* a, const std::string& name, const SkeletonData&) {
        static constexpr NumberField<RegionAttachment> FIELDS[] = {
            {"x", &RegionAttachment::x, 0},           {"y", &RegionAttachment::y, 0},
            {"rotation", &RegionAttachment::rotation, 0}, {"scaleX", &RegionAttachment::scaleX, 1},
            {"scaleY", &RegionAttachment::scaleY, 1}, {"width", &RegionAttachment::width, 32},
            {"height", &RegionAttachment::height, 32},
        };
        auto r = std::make_shared<RegionAttachment>(name);
        r->path = String(a, "path", name.c_str());
        r->region = Region(name, r->path);
        ReadNumbers(a, *r, FIELDS);
        r->colour = ColourOf(a, "color", Colour{});
        // Keep this after the path, region and numbers are filled in, so that it works from their
        // final values.
        r->UpdateOffset();
        return r;
    }

    // The text gives no vertex count for a mesh, so the uv list sets it at two floats per vertex,
    // and the vertices, triangles and hull are then checked against it.
    std::shared_ptr<Attachment> ReadMesh(json_object* a, const std::string& name, const SkeletonData& data) {
        static constexpr NumberField<MeshAttachment> FIELDS[] = {
            {"width", &MeshAttachment::width, 0},
            {"height", &MeshAttachment::height, 0},
        };
        auto m = std::make_shared<MeshAttachment>(name);
        m->path = String(a, "path", name.c_str());
        m->region = Region(name, m->path);
        m->colour = ColourOf(a, "color", Colour{});
        m->regionUVs = Floats(a, "uvs");
        if (m->regionUVs.size() % 2 != 0) return Fail("mesh \"%s\": odd number of uvs", name.c_str()), nullptr;
        const size_t vertexCount = m->regionUVs.size() / 2;
        // Triangle indices are stored as uint16_t, and this limit keeps the largest valid index
        // within that type.
        if (vertexCount > 65535) return Fail("mesh \"%s\": too many vertices", name.c_str()), nullptr;
        ReadVertices(a, *m, vertexCount, data);
        const std::vector<float> triangles = Floats(a, "triangles");
        if (triangles.size() % 3 != 0) return Fail("mesh \"%s\": triangles are not in threes", name.c_str()), nullptr;
        for (float t : triangles) {
            // The range is checked while the index is still a float, because casting a negative or
            // too large one would give a wrong vertex. With 4 vertices, index 3 passes and 4
            // fails.
            if (!(t >= 0 && t < float(vertexCount)))
                return Fail("mesh \"%s\": triangle index %g points past its %zu vertices", name.c_str(), double(t),
                            vertexCount),
                       nullptr;
            m->triangles.push_back(uint16_t(t));
        }
        // The text counts hull vertices and the field counts floats, hence the doubling: a hull of
        // 4 among 5 vertices gives 8. Out of range counts are clamped instead of refused, so 9 of
        // 5 gives 10 and a negative one gives 0.
        m->hullLength = std::clamp(Integer(a, "hull", 0), 0, int32_t(vertexCount)) * 2;
        ReadNumbers(a, *m, FIELDS);
        m->UpdateUVs();
        return m;
    }

    // The vertex count of a bounding box or clipping polygon; -1 (after a failure) when it is bad.
    int32_t VertexCount(json_object* a, const std::string& name) {
        // A missing count is 0, which ReadVertices accepts provided the vertex list is empty too.
        // The upper limit is the one used for meshes.
        const int32_t count = Integer(a, "vertexCount", 0);
        if (count < 0 || count > 65535) return Fail("attachment \"%s\": bad vertex count", name.c_str()), -1;
        return count;
    }

    std::shared_ptr<Attachment> ReadBoundingBox(json_object* a, const std::string& name, const SkeletonData& data) {
        const int32_t count = VertexCount(a, name);
        if (count < 0) return nullptr;
        auto v = std::make_shared<BoundingBoxAttachment>(name);
        ReadVertices(a, *v, size_t(count), data);
        return v;
    }

    std::shared_ptr<Attachment> ReadClipping(json_object* a, const std::string& name, const SkeletonData& data) {
        const int32_t count = VertexCount(a, name);
        if (count < 0) return nullptr;
        auto c = std::make_shared<ClippingAttachment>(name);
        const std::string end = String(a, "end", "");
        // The slots are already complete when skins are read, so the end slot may come anywhere in
        // their order. Leaving out "end" fails, because no slot has an empty name.
        c->endSlot = data.FindSlot(end);
        if (c->endSlot < 0) return Fail("clipping \"%s\": end slot \"%s\" is missing", name.c_str(), end.c_str()), nullptr;
        ReadVertices(a, *c, size_t(count), data);
        return c;
    }

    std::shared_ptr<Attachment> ReadPoint(json_object* a, const std::string& name, const SkeletonData&) {
        static constexpr NumberField<PointAttachment> FIELDS[] = {
            {"x", &PointAttachment::x, 0},
            {"y", &PointAttachment::y, 0},
            {"rotation", &PointAttachment::rotation, 0},
        };
        auto p = std::make_shared<PointAttachment>(name);
        ReadNumbers(a, *p, FIELDS);
        return p;
    }

    // Plain vertices are x, y pairs; weighted ones give per vertex a bone count and, per bone, its
    // index, x, y and weight.
    void ReadVertices(json_object* a, VertexAttachment& v, size_t vertexCount, const SkeletonData& data) {
        // Splits the two vertex forms into the attachment's arrays. Plain vertices leave bones
        // empty, which marks the difference in the result; weighted ones put counts and indices in
        // bones, and x, y and weight in vertices.
        const std::vector<float> values = Floats(a, "vertices");
        // Set for both forms, since a vertex comes out as one x, y pair however many bones weigh
        // on it.
        v.worldVerticesLength = int32_t(vertexCount * 2);
        // The length alone tells the forms apart. A weighted vertex takes at least 5 numbers, a
        // count and one group of four, so weighted data can never be as short as the 2 per vertex
        // of plain data.
        if (values.size() == vertexCount * 2) {
            v.vertices = values;
            return;
        }
        size_t i = 0;
        // For one vertex on bones 0 and 3, the input is 2, then 0, x, y, weight, then 3, x, y,
        // weight. It leaves 2, 0, 3 in bones and six floats in vertices.
        for (size_t vertex = 0; vertex < vertexCount && Ok(); ++vertex) {
            if (i >= values.size()) return (void)Fail("attachment \"%s\": fewer weighted vertices than %zu", v.name.c_str(), vertexCount);
            const float n = values[i++];
            // The range test runs first so that the cast to int32_t is defined; the comparison
            // after it refuses fractions such as 1.5.
            if (!(n >= 1 && n <= float(data.bones.size())) || float(int32_t(n)) != n)
                return (void)Fail("attachment \"%s\": bad bone count %g", v.name.c_str(), double(n));
            v.bones.push_back(int32_t(n));
            for (int32_t k = 0; k < int32_t(n) && Ok(); ++k) {
                // The subtraction is unsigned but cannot wrap, because i moves forward only after
                // a check that the numbers it passes exist.
                if (values.size() - i < 4) return (void)Fail("attachment \"%s\": weighted vertices end early", v.name.c_str());
                const float bone = values[i];
                if (!(bone >= 0 && bone < float(data.bones.size())))
                    return (void)Fail("attachment \"%s\": weight over missing bone %g", v.name.c_str(), double(bone));
                v.bones.push_back(int32_t(bone));
                v.vertices.insert(v.vertices.end(), {values[i + 1], values[i + 2], values[i + 3]});
                i += 4;
            }
        }
        // Numbers left over mean that the list and the vertex count disagree. This also catches a
        // count of 0 with a list that is not empty.
        if (i != values.size()) (void)Fail("attachment \"%s\": vertices do not match its %zu vertices", v.name.c_str(), vertexCount);
    }

    // ---- animations ----

    void ReadAnimations(json_object* animations, SkeletonData& data) {
        animations = Object(animations, "animations");
        if (animations == nullptr) return;
        json_object_object_foreach(animations, name, a) {
            if (!Ok()) break;
            Animation animation;
            animation.name = name;
            // Only the check matters here. A null animation passes and is stored without
            // timelines.
            Object(a, name);
            ReadBoneTimelines(Object(Get(a, "bones"), "bones"), animation, data);
            ReadSlotTimelines(Object(Get(a, "slots"), "slots"), animation, data);
            ReadEventTimeline(List(Get(a, "events"), "events"), animation, data);
            // Both spellings of the key are accepted, and "drawOrder" wins when both are present.
            json_object* order = Get(a, "drawOrder");
            ReadDrawOrderTimeline(List(order != nullptr ? order : Get(a, "draworder"), "drawOrder"), animation, data);
            // AddTime keeps times in rising order, so the last one is the largest of its timeline,
            // and the duration becomes the largest of these across the timelines.
            for (const Timeline& t : animation.timelines)
                if (!t.times.empty()) animation.duration = std::max(animation.duration, t.times.back());
            data.animations.push_back(std::move(animation));
        }
    }

    // Accepts four forms: no curve, a string, a list of four numbers, or a first number with the
    // others in "c2", "c3" and "c4". A string other than "stepped" gives the default curve, just
    // as a missing one does.
    Curve CurveOf(json_object* key) {
        Curve curve;
        json_object* c = Get(key, "curve");
        if (c == nullptr) return curve;
        if (json_object_is_type(c, json_type_string)) {
            if (std::strcmp(json_object_get_string(c), "stepped") == 0) curve.kind = Curve::Stepped;
            return curve;
        }
        curve.kind = Curve::Bezier;
        if (json_object_is_type(c, json_type_array)) {
            if (Length(c) != 4) return Fail("a curve has %zu numbers, not 4", Length(c)), Curve{};
            float p[4];
            for (size_t i = 0; i < 4; ++i) p[i] = AsNumber(json_object_array_get_idx(c, i), "curve");
            curve.cx1 = p[0], curve.cy1 = p[1], curve.cx2 = p[2], curve.cy2 = p[3];
        } else {
            // Here "curve" is itself the first x. A key with curve 0.25 and c3 0.75 gives the
            // control points (0.25, 0) and (0.75, 1), as c2 falls back to 0 and c4 to 1.
            curve.cx1 = AsNumber(c, "curve");
            curve.cy1 = Number(key, "c2", 0), curve.cx2 = Number(key, "c3", 1), curve.cy2 = Number(key, "c4", 1);
        }
        // Control points outside 0..1 in time would make the curve turn back on itself.
        curve.cx1 = std::clamp(curve.cx1, 0.0f, 1.0f), curve.cx2 = std::clamp(curve.cx2, 0.0f, 1.0f);
        return curve;
    }

    // Appends the key's time, checking that times do not run backwards.
    void AddTime(Timeline& t, json_object* key, const std::string& where) {
        // A missing time counts as 0, so it fails after a key with a later time. Equal times are
        // allowed: 0, 0.5, 0.5 passes, and a following 0.4 does not.
        const float time = Number(key, "time", 0);
        if (time < 0 || (!t.times.empty() && time < t.times.back()))
            return (void)Fail("%s: key times run backwards", where.c_str());
        // Times and curves grow together, one of each per key, so an index fits both. A key with a
        // bad time adds neither, so the caller cannot assume that a time was stored.
        t.times.push_back(time);
        t.curves.push_back(CurveOf(key));
    }

    struct BoneTimeline {
        TimelineKind kind;
        float fallback;
    };

    // Makes one timeline per bone and kind. A Rotate key adds one number to values and the other
    // kinds add two, x then y, so key i starts at i or at 2 * i.
    void ReadBoneTimelines(json_object* bones, Animation& animation, const SkeletonData& data) {
        if (bones == nullptr) return;
        json_object_object_foreach(bones, boneName, timelines) {
            if (!Ok()) break;
            const int32_t bone = data.FindBone(boneName);
            if (bone < 0) return (void)Fail("animation \"%s\": bone \"%s\" is missing", animation.name.c_str(), boneName);
            json_object* byKind = Object(timelines, boneName);
            if (byKind == nullptr) continue;
            json_object_object_foreach(byKind, kind, keys) {
                if (!Ok()) break;
                // A key's x and y when it leaves them out: scales stay 1, the rest 0.
                static constexpr NamedValue<BoneTimeline> KINDS[] = {
                    {"rotate", {TimelineKind::Rotate, 0}},
                    {"translate", {TimelineKind::Translate, 0}},
                    {"scale", {TimelineKind::Scale, 1}},
                    {"shear", {TimelineKind::Shear, 0}},
                };
                const BoneTimeline* found = ValueOf(KINDS, kind);
                // An unknown kind on a bone fails the read, whereas ReadSlotTimelines skips the
                // kinds it does not know.
                if (found == nullptr)
                    return (void)Fail("animation \"%s\": unknown bone timeline \"%s\"", animation.name.c_str(), kind);
                Timeline t;
                t.target = bone;
                t.kind = found->kind;
                const float fallback = found->fallback;
                const std::string where = animation.name + " " + boneName + " " + kind;
                json_object* list = List(keys, kind);
                for (size_t i = 0; i < Length(list) && Ok(); ++i) {
                    json_object* key = Object(json_object_array_get_idx(list, i), kind);
                    AddTime(t, key, where);
                    if (t.kind == TimelineKind::Rotate) {
                        // The angle may be under "angle" or "value"; "angle" is taken when both
                        // are there.
                        t.values.push_back(Number(key, Get(key, "angle") != nullptr ? "angle" : "value", 0));
                    } else {
                        t.values.push_back(Number(key, "x", fallback));
                        t.values.push_back(Number(key, "y", fallback));
                    }
                }
                // A timeline without keys is dropped, so those stored from here have at least one
                // time.
                if (!t.times.empty()) animation.timelines.push_back(std::move(t));
            }
        }
    }

    void ReadSlotTimelines(json_object* slots, Animation& animation, const SkeletonData& data) {
        if (slots == nullptr) return;
        json_object_object_foreach(slots, slotName, timelines) {
            if (!Ok()) break;
            const int32_t slot = data.FindSlot(slotName);
            if (slot < 0) return (void)Fail("animation \"%s\": slot \"%s\" is missing", animation.name.c_str(), slotName);
            json_object* byKind = Object(timelines, slotName);
            if (byKind == nullptr) continue;
            json_object_object_foreach(byKind, kind, keys) {
                if (!Ok()) break;
                // Two-colour tints and the like are drawing details this runtime passes over.
                static constexpr NamedValue<TimelineKind> KINDS[] = {
                    {"attachment", TimelineKind::Attachment},
                    {"color", TimelineKind::Colour},
                    {"rgba", TimelineKind::Colour},
                };
                const TimelineKind* found = ValueOf(KINDS, kind);
                if (found == nullptr) continue;
                Timeline t;
                t.target = slot;
                t.kind = *found;
                const bool attachment = t.kind == TimelineKind::Attachment;
                const std::string where = animation.name + " " + slotName + " " + kind;
                json_object* list = List(keys, kind);
                for (size_t i = 0; i < Length(list) && Ok(); ++i) {
                    json_object* key = Object(json_object_array_get_idx(list, i), kind);
                    AddTime(t, key, where);
                    // Attachment keys fill names, one per key, and colour keys fill values, four
                    // floats per key. A null or missing name is stored as an empty string.
                    if (attachment) {
                        t.names.push_back(String(key, "name", ""));
                    } else {
                        const Colour c = ColourOf(key, Get(key, "color") != nullptr ? "color" : "rgba", Colour{});
                        t.values.insert(t.values.end(), {c.r, c.g, c.b, c.a});
                    }
                }
                if (!t.times.empty()) animation.timelines.push_back(std::move(t));
            }
        }
    }

    // Produces a single timeline for the whole animation, with no target set, as events belong to
    // no bone or slot.
    void ReadEventTimeline(json_object* events, Animation& animation, const SkeletonData& data) {
        if (Length(events) == 0) return;
        Timeline t;
        t.kind = TimelineKind::Event;
        for (size_t i = 0; i < Length(events) && Ok(); ++i) {
            json_object* key = Object(json_object_array_get_idx(events, i), "events");
            AddTime(t, key, animation.name + " events");
            // The next lines read times.back(), which would be undefined if the first key had
            // failed in AddTime and left the list empty.
            if (!Ok()) return;
            const std::string name = String(key, "name", "");
            EventKey e;
            e.time = t.times.back();
            e.event = data.FindEvent(name);
            if (e.event < 0) return (void)Fail("animation \"%s\": event \"%s\" is missing", animation.name.c_str(), name.c_str());
            // The key overrides the event's own values one by one. If the event has int 3 and
            // float 0.5 and the key gives just int 7, the key is stored with 7 and 0.5.
            const EventData& d = data.events[size_t(e.event)];
            e.intValue = Integer(key, "int", d.intValue);
            e.floatValue = Number(key, "float", d.floatValue);
            // Records whether the string came from the key, which stringValue cannot show once the
            // event's default has been filled in.
            e.hasString = Get(key, "string") != nullptr;
            e.stringValue = String(key, "string", d.stringValue.c_str());
            t.events.push_back(std::move(e));
        }
        animation.timelines.push_back(std::move(t));
    }

    // A key moves some slots by offsets from their setup places; the others keep their order in
    // the places left.
    void ReadDrawOrderTimeline(json_object* keys, Animation& animation, const SkeletonData& data) {
        // Each key stores a full order that maps a drawing place to a slot index, not the offsets,
        // so using a key needs no knowledge of the keys before it.
        if (Length(keys) == 0) return;
        Timeline t;
        t.kind = TimelineKind::DrawOrder;
        const int32_t slotCount = int32_t(data.slots.size());
        for (size_t i = 0; i < Length(keys) && Ok(); ++i) {
            json_object* key = Object(json_object_array_get_idx(keys, i), "drawOrder");
            AddTime(t, key, animation.name + " drawOrder");
            json_object* offsets = List(Get(key, "offsets"), "offsets");
            std::vector<int32_t> order;
            // A key without "offsets" stores an empty order, while an empty list runs the steps
            // below and stores the setup order in full.
            if (offsets != nullptr) {
                // The -1 marks a place as still free, both for the collision check and for the
                // filling at the end.
                order.assign(size_t(slotCount), -1);
                std::vector<int32_t> unchanged;
                int32_t next = 0;
                for (size_t k = 0; k < Length(offsets) && Ok(); ++k) {
                    json_object* o = Object(json_object_array_get_idx(offsets, k), "offsets");
                    const std::string slotName = String(o, "slot", "");
                    const int32_t slot = data.FindSlot(slotName);
                    if (slot < 0) return (void)Fail("animation \"%s\": slot \"%s\" is missing", animation.name.c_str(), slotName.c_str());
                    // next is the first slot not yet handled. Requiring rising slots lets one pass
                    // collect the unmoved ones between them, and it also refuses a slot that is
                    // listed twice.
                    if (slot < next) return (void)Fail("animation \"%s\": draw order offsets out of slot order", animation.name.c_str());
                    while (next < slot) unchanged.push_back(next++);
                    next = slot + 1;
                    // The sum is made in 64 bits because an offset may be as large as 2e9. The
                    // range tests then come before the lookup in order, which needs a valid index.
                    const int64_t place = int64_t(slot) + Integer(o, "offset", 0);
                    if (place < 0 || place >= slotCount || order[size_t(place)] != -1)
                        return (void)Fail("animation \"%s\": slot \"%s\" moved outside the order", animation.name.c_str(), slotName.c_str());
                    order[size_t(place)] = slot;
                }
                while (next < slotCount) unchanged.push_back(next++);
                // There are as many free places as unmoved slots, so back() never meets an empty
                // list. With four slots and slot 0 moved by 2, place 2 holds 0 and 1, 2, 3 are
                // unmoved; filling from the end puts 3 in place 3, 2 in place 1 and 1 in place 0,
                // giving 1, 2, 0, 3.
                for (int32_t place = slotCount - 1; place >= 0; --place)
                    if (order[size_t(place)] == -1) {
                        order[size_t(place)] = unchanged.back();
                        unchanged.pop_back();
                    }
            }
            t.orders.push_back(std::move(order));
        }
        animation.timelines.push_back(std::move(t));
    }
};

}  // namespace

// Returns the finished data, or null with the reason in error. The message of an earlier call is
// cleared first, so error is empty after a success.
std::shared_ptr<SkeletonData> SkeletonJson::Read(std::string_view text) {
    error.clear();
    // json_tokener_parse_ex takes the length as an int, so a longer text would not survive the
    // cast.
    if (text.size() > size_t(INT_MAX)) {
        error = "the skeleton text is too long";
        return nullptr;
    }
    json_tokener* tokener = json_tokener_new();
    std::unique_ptr<json_object, JsonFree> root(json_tokener_parse_ex(tokener, text.data(), int(text.size())));
    // The error code lives in the tokener and must be fetched before it is freed. The parsed tree
    // has its own reference and outlives the tokener.
    const json_tokener_error parsed = json_tokener_get_error(tokener);
    json_tokener_free(tokener);
    // Text that stops midway gives no object and a code other than success. A bare JSON null
    // parses well but is a null pointer in json-c, so it is refused here as well.
    if (root == nullptr || parsed != json_tokener_success) {
        error = std::string("malformed JSON: ") + json_tokener_error_desc(parsed);
        return nullptr;
    }
    auto data = std::make_shared<SkeletonData>();
    if (!JsonReader(atlas.get(), &error).ReadAll(root.get(), *data)) return nullptr;
    // Shares ownership of the atlas with the data, because the attachments hold plain pointers to
    // the regions that Region found in it.
    data->atlas = atlas;
    return data;
}

}  // namespace skel
