// The manifest: one statement a line, words split at spaces, '#' starts a comment.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tools/datafile/DataFile_Objects.h"
#include "tools/datafile/DataFile_Vector.h"
#include "tools/datafile/DataFile_Writer.h"

// Built on the first call and kept for the whole run, so the reference stays valid. Kinds without
// a word here can still be written as plain numbers in an event line, see EventKind.
const std::vector<DataFileEventKindWord>& DataFile_EventKindWords() {
    static const std::vector<DataFileEventKindWord> words = {{"create", 0}, {"destroy", 1}, {"alarm", 2},
                                                             {"step", 3}, {"collision", 4}, {"other", 7},
                                                             {"draw", 8}, {"cleanup", 12}, {"precreate", 14}};
    return words;
}

namespace {
// The whole word must be a number: "12px" stops at 'p' and is refused. Base 0 accepts decimal, 0x
// hexadecimal and octal after a leading 0, so "010" is 8. On failure *out keeps its value. The
// empty test is needed because strtol leaves end at the terminator for an empty word.
bool Number(const std::string& word, int32_t* out) {
    char* end = nullptr;
    const long v = std::strtol(word.c_str(), &end, 0);
    if (word.empty() || *end != '\0') return false;
    *out = int32_t(v);
    return true;
}

// Same whole-word rule as Number, for floats. strtof also accepts exponents, "inf" and "nan", so a
// caller that needs a range has to test for it.
bool Real(const std::string& word, float* out) {
    char* end = nullptr;
    const float v = std::strtof(word.c_str(), &end);
    if (word.empty() || *end != '\0') return false;
    *out = v;
    return true;
}

// The table's words come first, then plain numbers: "step" gives 3, "7" gives 7, "jump" gives -1.
// A negative number passes through as it is, so callers test for below zero.
int32_t EventKind(const std::string& word) {
    for (const DataFileEventKindWord& k : DataFile_EventKindWords())
        if (word == k.word) return k.kind;
    int32_t n = -1;
    return Number(word, &n) ? n : -1;
}
// Looks among the sprites read so far and takes the first of that name, so a sprite line has to
// stand above the lines that name it.
int32_t SpriteIndex(const DataFileDesc& d, const std::string& name) {
    for (size_t i = 0; i < d.sprites.size(); ++i)
        if (d.sprites[i].name == name) return int32_t(i);
    return -1;
}
// The texture group a sprite's or font's group= names; -1 for none declared.
int32_t TextureGroupIndex(const DataFileDesc& d, const std::string& name) {
    // The index counts the groups declared up to this line, so a texturegroup line has to come
    // before the sprites and fonts that use it.
    for (size_t i = 0; i < d.textures.groups.size(); ++i)
        if (d.textures.groups[i].name == name) return int32_t(i);
    return -1;
}
// A number is tried first and taken as the index itself, which also works before that tileset is
// declared. A name has to be declared already.
int32_t TilesetIndex(const DataFileDesc& d, const std::string& word) {
    int32_t n = -1;
    if (Number(word, &n)) return n;
    for (size_t i = 0; i < d.backgrounds.size(); ++i)
        if (d.backgrounds[i].name == word) return int32_t(i);
    return -1;
}
// "A,B" into two numbers.
bool Pair(const std::string& text, int32_t* a, int32_t* b) {
    // Splits at the first comma, so "3,4,5" is refused: the second half "4,5" is not a number.
    // When the second half fails, *a may already be written.
    const size_t comma = text.find(',');
    return comma != std::string::npos && Number(text.substr(0, comma), a) && Number(text.substr(comma + 1), b);
}
// The largest tilemap a manifest may ask for, in cells (the runner refuses more).
constexpr int64_t MANIFEST_MAX_CELLS = int64_t{1} << 26;
using Words = std::vector<std::string>;

// What a line's reader answers: the line was of its kind and is read; its words did not fit the
// kind (the sequence and extension statements may still take the line); or it was of its kind and
// wrong, with why.
enum class LineRead { Read, NotThisKind, Failed };

// What a reader needs beyond the words and the description: the line's text (comment cut), the
// folders relative file names are looked for in, and the place for why a line is wrong.
struct ManifestLine {
    // These three are references into the parser's locals and argument. The struct is built anew
    // for each line and must not outlive it.
    const Words& w;
    const std::string& text;
    const std::vector<std::string>& folders;
    std::string why;

    // n counts the words after the first: Need(3) means at least four words, so w[3] can be read.
    bool Need(size_t n) const { return w.size() >= n + 1; }
    // Stores the reason and answers Failed in one expression, so a reader can return it directly.
    // The parser adds the line number.
    LineRead Fail(const std::string& reason) {
        why = reason;
        return LineRead::Failed;
    }
    // A relative file name is looked for in the folders in turn; unfound, it stands as given.
    std::string Find(const std::string& name) const {
        // An empty or absolute name is not joined to a folder; the join would point somewhere
        // else.
        if (name.empty() || name[0] == '/') return name;
        for (const std::string& folder : folders) {
            const std::string path = folder + "/" + name;
            // Opening the file is the test for its existence. With folders a and b, "x.png"
            // becomes a/x.png if that opens, else b/x.png, else it stays "x.png" and the later
            // read reports the failure.
            if (std::ifstream(path).good()) return path;
        }
        return name;
    }
};

// The pattern most readers follow: too few words answer NotThisKind, which passes the line on to
// the sequence and extension statements, and words beyond those read are ignored. A second game
// line replaces the name.
LineRead ReadGameLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    if (!l.Need(1)) return LineRead::NotThisKind;
    d->gameName = w[1];
    return LineRead::Read;
}

LineRead ReadDisplayLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    if (!l.Need(1)) return LineRead::NotThisKind;
    d->displayName = l.text.substr(l.text.find(w[1]));
    return LineRead::Read;
}

// Both numbers are parsed into locals before either is stored, so a line that is passed on leaves
// the window size as it was.
LineRead ReadWindowLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    int32_t a = 0, b = 0;
    if (!(l.Need(2) && Number(w[1], &a) && Number(w[2], &b))) return LineRead::NotThisKind;
    d->windowWidth = a, d->windowHeight = b;
    return LineRead::Read;
}

// Takes a whole number, though the field is a float: "speed 59.5" is not read here.
LineRead ReadSpeedLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    int32_t a = 0;
    if (!(l.Need(1) && Number(w[1], &a))) return LineRead::NotThisKind;
    d->gameSpeed = float(a);
    return LineRead::Read;
}

// debug 1 (a debug build, the default) or 0 (a player's build: the header's quiet flag).
LineRead ReadDebugLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    // Anything but 0 or 1 is an error at once, not a line for the other statement parsers.
    if (!(l.Need(1) && (w[1] == "0" || w[1] == "1"))) return l.Fail("debug takes 0 or 1");
    d->quiet = w[1] == "0";
    return LineRead::Read;
}

// Each code line adds one entry, and the entries keep the order of the lines.
LineRead ReadCodeLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    if (!l.Need(1)) return LineRead::NotThisKind;
    d->code.push_back(w[1]);
    return LineRead::Read;
}

LineRead ReadScriptLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    if (!l.Need(2)) return LineRead::NotThisKind;
    // The flag is set when the fourth word is exactly "constructor"; with another word or none it
    // stays false.
    d->scripts.push_back({w[1], w[2], w.size() > 3 && w[3] == "constructor"});
    return LineRead::Read;
}

// May be repeated; each line appends one script name and the order of lines is kept. The name is
// not checked against the script lines.
LineRead ReadGlobalLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    if (!l.Need(1)) return LineRead::NotThisKind;
    d->globalScripts.push_back(w[1]);
    return LineRead::Read;
}

LineRead ReadGameendLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    if (!l.Need(1)) return LineRead::NotThisKind;
    d->gameEnd.push_back(w[1]);
    return LineRead::Read;
}

LineRead ReadFunctionLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    if (!l.Need(1)) return LineRead::NotThisKind;
    d->functions.push_back(w[1]);
    return LineRead::Read;
}

LineRead ReadVariableLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    if (!l.Need(1)) return LineRead::NotThisKind;
    d->variables.push_back(w[1]);
    return LineRead::Read;
}

// The value is stored as its text, one word long, and not interpreted here.
LineRead ReadConstantLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    if (!l.Need(2)) return LineRead::NotThisKind;
    d->constants.emplace_back(w[1], w[2]);
    return LineRead::Read;
}

// The parent is kept as a name and not looked up, so it may be declared later. The sprite is
// turned into an index at once, so a sprite given by name has to come first.
LineRead ReadObjectLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    int32_t a = 0;
    if (!l.Need(1)) return LineRead::NotThisKind;
    DataFileObject o;
    o.name = w[1];
    // Options may come in any order. rfind(prefix, 0) == 0 tests whether the word starts with the
    // prefix, since a search from position 0 backwards can match nowhere else. A known prefix with
    // a bad number falls through to the unknown-field error.
    for (size_t i = 2; i < w.size(); ++i) {
        const std::string& f = w[i];
        if (f == "solid") o.solid = true;
        else if (f == "persistent") o.persistent = true;
        else if (f == "invisible") o.visible = false;
        else if (f == "managed") o.managed = true;
        else if (f.rfind("parent=", 0) == 0) o.parent = f.substr(7);
        else if (f.rfind("depth=", 0) == 0 && Number(f.substr(6), &a)) o.depth = a;
        else if (f.rfind("sprite=", 0) == 0) {
            // By name (a sprite line above) or by index.
            if (!Number(f.substr(7), &a)) a = SpriteIndex(*d, f.substr(7));
            // Catches both an unknown name, for which SpriteIndex gives -1, and a negative index
            // written out.
            if (a < 0) return l.Fail("no sprite " + f.substr(7) + " before object " + o.name);
            o.sprite = a;
        } else return l.Fail("unknown object field " + f);
    }
    d->objects.push_back(o);
    return LineRead::Read;
}

// Works in three steps: a solid rectangle as the default, then the options, then the image, if one
// is given, which replaces the empty frame and, with "precise", the mask. The sprite is appended
// last, so a failing line adds none.
LineRead ReadSpriteLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    int32_t a = 0, b = 0, c = 0;
    // Sides run from 1 to 4096, which keeps the int32 products below in range: 4096 x 4096 is
    // 16777216. A size outside this answers NotThisKind.
    if (!(l.Need(3) && Number(w[2], &a) && Number(w[3], &b) && a > 0 && b > 0 && a <= 4096 && b <= 4096)) return LineRead::NotThisKind;
    // A solid rectangle: its collision mask covers every pixel; no image to draw.
    DataFileSprite sprite;
    sprite.name = w[1];
    sprite.width = a, sprite.height = b;
    // The box includes its last pixel: a width of 32 gives a right edge of 31.
    sprite.bboxRight = a - 1, sprite.bboxBottom = b - 1;
    sprite.collisionKind = 0;
    // One frame with no picture behind it. An image replaces this list with one entry for each of
    // its frames.
    sprite.frames = {-1};
    // One bit per pixel, each row padded to whole bytes: 10 pixels take 2 bytes.
    const int32_t rowBytes = (a + 7) / 8;
    std::vector<uint8_t> mask(size_t(rowBytes) * size_t(b), 0);
    // The leftmost pixel is the highest bit. Pixel 9 of a row lies in byte 1 as 0x80 >> 1 = 0x40,
    // and a full row of 10 pixels is 0xFF, 0xC0.
    for (int32_t y = 0; y < b; ++y)
        for (int32_t x = 0; x < a; ++x) mask[size_t(y * rowBytes + x / 8)] |= uint8_t(0x80 >> (x % 8));
    sprite.masks = {mask};
    std::string image;
    // Collected first and applied after the loop, because image= may stand later on the line than
    // the options that need it.
    bool precise = false, alone = false;
    int32_t group = 0;
    for (size_t i = 4; i < w.size(); ++i) {
        const std::string& f = w[i];
        // Used by origin= alone: in "origin=16,8" the comma is at 9, so the two characters from 7
        // on give 16 and the rest gives 8. Without a comma the field is refused.
        const size_t comma = f.find(',');
        if (f.rfind("image=", 0) == 0 && f.size() > 6) image = f.substr(6);
        else if (f == "precise") precise = true;
        else if (f == "alone") alone = true;
        else if (f.rfind("group=", 0) == 0) {
            // The assignment inside the test keeps the index for the art below; a name not
            // declared yet ends the line with an error.
            if ((group = TextureGroupIndex(*d, f.substr(6))) < 0) return l.Fail("unknown texture group " + f.substr(6));
        }
        else if (f.rfind("sequence=", 0) == 0 && f.size() > 9) {
            // The sequence lines may come later: the writer finds the name.
            sprite.sequence = f.substr(9);
            // max raises the version to at least 2 and never lowers one that is already higher.
            sprite.headerVersion = std::max(sprite.headerVersion, 2);
        }
        else if (f.rfind("origin=", 0) != 0 || comma == std::string::npos || !Number(f.substr(7, comma - 7), &c) ||
                 !Number(f.substr(comma + 1), &sprite.originY))
            return l.Fail("unknown sprite field " + f);
        else sprite.originX = c;
    }
    // These options act on pixels, so without an image they would be lost silently. Group 0 is let
    // through because it is the default group, the same as giving none.
    if (image.empty() && (precise || alone || group > 0))
        return l.Fail("sprite " + w[1] + " has no image to place or mask");
    if (!image.empty()) {
        // Frames side by side in one file, each WIDTH x HEIGHT.
        int32_t fileWidth = 0, fileHeight = 0;
        std::vector<uint32_t> pixels;
        std::string why;
        if (!DataFile_ReadPng(l.Find(image), &fileWidth, &fileHeight, &pixels, &why)) return l.Fail(why);
        // The height must match exactly and the width must divide evenly: for 32x32 frames a file
        // of 96x32 gives three, and one of 100x32 is refused.
        if (fileHeight != b || fileWidth % a != 0)
            return l.Fail("the image of sprite " + w[1] + " is not a row of " + w[2] + "x" + w[3] + " frames");
        const int32_t frames = fileWidth / a;
        // Every frame starts as -1. The art entries made below carry the sprite and frame number
        // that tell which of these slots a picture belongs to.
        sprite.frames.assign(size_t(frames), -1);
        for (int32_t f = 0; f < frames; ++f) {
            DataFileArt art;
            // The sprite is not in the list yet, so the list's present size is the index it will
            // get. Nothing may be appended to d->sprites between here and the push at the end.
            art.width = a, art.height = b, art.sprite = int32_t(d->sprites.size()), art.frame = f, art.alone = alone;
            art.group = group;
            // Cuts the frame's columns out of each file row. For frame 1 of 32 pixels in a file 96
            // wide, row 2 starts at 2 x 96 + 32 = 224 and ends before 256.
            for (int32_t y = 0; y < b; ++y)
                art.pixels.insert(art.pixels.end(), pixels.begin() + (size_t(y) * size_t(fileWidth) + size_t(f * a)),
                                  pixels.begin() + (size_t(y) * size_t(fileWidth) + size_t(f * a + a)));
            if (f == 0 && precise) {
                // The first frame's opaque pixels are the mask of every frame.
                sprite.collisionKind = 1;
                sprite.masks = {DataFile_MaskFromPixels(a, b, art.pixels)};
                // The box starts inside out, so the first opaque pixel sets all four sides. A
                // pixel counts when its alpha, the top byte, is not zero; right still at -1
                // afterwards means there was none.
                int32_t left = a, top = b, right = -1, bottom = -1;
                for (int32_t y = 0; y < b; ++y)
                    for (int32_t x = 0; x < a; ++x)
                        if ((art.pixels[size_t(y * a + x)] >> 24) != 0)
                            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
                            bottom = std::max(bottom, y);
                if (right < 0) return l.Fail("the mask of sprite " + w[1] + " is empty");
                sprite.bboxLeft = left, sprite.bboxTop = top, sprite.bboxRight = right, sprite.bboxBottom = bottom;
            }
            // The pixels are moved out, so art must not be read after this. Frames enter the list
            // in order.
            d->art.push_back(std::move(art));
        }
    }
    d->sprites.push_back(sprite);
    return LineRead::Read;
}

// "skeleton NAME FILE.json": a skeleton sprite from the file, its atlas beside it and its pages.
LineRead ReadSkeletonLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    if (!l.Need(2)) return LineRead::NotThisKind;
    DataFileSprite sprite;
    std::string why;
    // Hands the folder search to the skeleton loader, so the files it looks up by name are found
    // by the same rule as the one on this line.
    const auto find = [&l](const std::string& name) { return l.Find(name); };
    // The loader fills a local sprite, which joins the description only when all of it was read.
    if (!DataFile_ReadSkeletonFiles(w[1], l.Find(w[2]), find, &sprite, &why)) return l.Fail(why);
    d->sprites.push_back(std::move(sprite));
    return LineRead::Read;
}

// "vectorsprite NAME WIDTH HEIGHT FILE [origin=X,Y]": a vector sprite whose body is the vector
// file FILE as it stands; its box covers WIDTH x HEIGHT.
LineRead ReadVectorSpriteLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    if (!l.Need(4)) return LineRead::NotThisKind;
    DataFileSprite sprite;
    sprite.name = w[1];
    // The numbers go straight into the local sprite; a size that is zero, negative or unreadable
    // is an error here, whereas ReadSpriteLine passes such a line on.
    if (!Number(w[2], &sprite.width) || !Number(w[3], &sprite.height) || sprite.width <= 0 || sprite.height <= 0)
        return l.Fail("bad vector sprite size");
    // Word 4 is the file, so options start at 5. origin=X,Y is the sole one accepted.
    for (size_t i = 5; i < w.size(); ++i) {
        const size_t comma = w[i].find(',');
        if (w[i].rfind("origin=", 0) != 0 || comma == std::string::npos ||
            !Number(w[i].substr(7, comma - 7), &sprite.originX) || !Number(w[i].substr(comma + 1), &sprite.originY))
            return l.Fail("unknown vector sprite field " + w[i]);
    }
    std::ifstream in(l.Find(w[4]), std::ios::binary);
    if (!in.good()) return l.Fail("cannot read the vector file " + w[4]);
    // Binary mode and stream-buffer iterators keep each byte as it is; formatted reading would
    // drop whitespace.
    sprite.vectorBody.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A version of 0 is the reader's sign that the body is too short to hold one.
    if (DataFile_VectorBodyVersion(sprite.vectorBody) == 0) return l.Fail("the vector file " + w[4] + " is too short");
    sprite.kind = 1;
    sprite.headerVersion = 3;
    sprite.collisionKind = 0;
    // The box covers the whole declared size, last pixel included; the vector file's own extent
    // plays no part.
    sprite.bboxRight = sprite.width - 1, sprite.bboxBottom = sprite.height - 1;
    d->sprites.push_back(std::move(sprite));
    return LineRead::Read;
}

// Adds one event to an object declared above. The kind may be a word or a number, the sub-kind has
// to be a number, and the last word names the code.
LineRead ReadEventLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    int32_t b = 0;
    if (!l.Need(4)) return LineRead::NotThisKind;
    DataFileObject* object = nullptr;
    // The search does not stop at a hit, so among objects of the same name the latest one gets the
    // event. The pointer holds because no object is added before it is used.
    for (DataFileObject& o : d->objects)
        if (o.name == w[1]) object = &o;
    if (object == nullptr) return l.Fail("event for an unknown object " + w[1]);
    const int32_t kind = EventKind(w[2]);
    if (kind < 0 || !Number(w[3], &b)) return l.Fail("bad event kind or sub-kind");
    object->events.push_back({kind, b, w[4]});
    return LineRead::Read;
}

// The shape is required and the rest optional; what is not given keeps the object's present
// settings. A second physics line for the same object therefore changes the first, and its points
// are added to those already there.
LineRead ReadPhysicsLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    int32_t a = 0;
    if (!l.Need(2)) return LineRead::NotThisKind;
    DataFileObject* object = nullptr;
    for (DataFileObject& o : d->objects)
        if (o.name == w[1]) object = &o;
    if (object == nullptr) return l.Fail("physics for an unknown object " + w[1]);
    DataFilePhysics& p = object->physicsSettings;
    object->physics = true;
    if (w[2] == "circle") p.shape = 0;
    else if (w[2] == "box") p.shape = 1;
    else if (w[2] == "polygon") p.shape = 2;
    else return l.Fail("unknown physics shape " + w[2]);
    for (size_t i = 3; i < w.size(); ++i) {
        const std::string& f = w[i];
        const size_t eq = f.find('=');
        const size_t comma = f.find(',');
        // A word without '=' is its own key with an empty value. That is how flags such as
        // "sensor" and bare point pairs come through the same loop.
        const std::string key = eq != std::string::npos ? f.substr(0, eq) : f;
        const std::string value = eq != std::string::npos ? f.substr(eq + 1) : std::string();
        float x = 0, y = 0;
        // The empty branches below are complete: Real has already stored the number through its
        // pointer while the condition was tested. A key with an unreadable number matches none of
        // them and ends in the error.
        if (f == "sensor") p.sensor = true;
        else if (f == "kinematic") p.kinematic = true;
        else if (f == "asleep") p.awake = false;
        else if (key == "density" && Real(value, &p.density)) {
        } else if (key == "restitution" && Real(value, &p.restitution)) {
        } else if (key == "friction" && Real(value, &p.friction)) {
        } else if (key == "lineardamping" && Real(value, &p.linearDamping)) {
        } else if (key == "angulardamping" && Real(value, &p.angularDamping)) {
        } else if (key == "group" && Number(value, &a)) {
            p.group = a;
        } else if (eq == std::string::npos && comma != std::string::npos && Real(f.substr(0, comma), &x) &&
                   Real(f.substr(comma + 1), &y)) {
            // A bare pair such as "10,-5" is one point of the shape. Points keep the order in
            // which they are written.
            p.points.emplace_back(x, y);
        } else {
            return l.Fail("unknown physics field " + f);
        }
    }
    return LineRead::Read;
}

LineRead ReadCollisionLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    if (!l.Need(3)) return LineRead::NotThisKind;
    DataFileObject* object = nullptr;
    for (DataFileObject& o : d->objects)
        if (o.name == w[1]) object = &o;
    if (object == nullptr) return l.Fail("collision for an unknown object " + w[1]);
    // Kind 4 is "collision" in the event words. The sub-kind stays 0 here and the other object is
    // kept by name without a lookup, so it may be declared further down.
    DataFileEvent e{4, 0, w[3]};
    e.other = w[2];
    object->events.push_back(e);
    return LineRead::Read;
}

LineRead ReadMomentLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    int32_t a = 0;
    if (!(l.Need(3) && Number(w[2], &a))) return LineRead::NotThisKind;
    DataFileTimeline* timeline = nullptr;
    for (DataFileTimeline& t : d->timelines)
        if (t.name == w[1]) timeline = &t;
    // The first moment of a name creates its timeline; there is no separate statement for one. The
    // pointer comes from emplace_back itself, because growing the vector can move the earlier
    // timelines.
    if (timeline == nullptr) timeline = &d->timelines.emplace_back(DataFileTimeline{w[1]});
    // Moments are stored in the order of the lines and are not sorted by their step here.
    timeline->moments.push_back({a, w[3]});
    return LineRead::Read;
}

// Describes a tone to be generated: frequency, then length in seconds, then options. All options
// are read before any samples are made, since rate, channels and kind decide how.
LineRead ReadSoundLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    if (!l.Need(3)) return LineRead::NotThisKind;
    DataFileSound sound;
    sound.name = w[1];
    float frequency = 0, seconds = 0;
    int32_t rate = 44100, channels = 1;
    // The test is written !(seconds > 0) so that "nan", which Real accepts, is refused too. The
    // length may be at most 60 seconds, and a frequency of 0 is allowed.
    if (!Real(w[2], &frequency) || !Real(w[3], &seconds) || frequency < 0 || !(seconds > 0) || seconds > 60)
        return l.Fail("bad tone or length of sound " + w[1]);
    for (size_t i = 4; i < w.size(); ++i) {
        const std::string& f = w[i];
        // Each accepted option continues with the next word. An option that is unknown, unreadable
        // or out of range reaches the error after the last test.
        if (f.rfind("volume=", 0) == 0 && Real(f.substr(7), &sound.volume)) continue;
        if (f.rfind("rate=", 0) == 0 && Number(f.substr(5), &rate) && rate >= 1000 && rate <= 192000) continue;
        if (f.rfind("file=", 0) == 0 && f.size() > 5) {
            sound.fileName = f.substr(5);
            continue;
        }
        if (f == "ogg=compressed" || f == "ogg=decoded" || f == "ogg=streamed") {
            // The word picks the stored kind: compressed 102, decoded 103, streamed 100. Without
            // an ogg= option the struct's default stays.
            sound.kind = f == "ogg=compressed" ? 102 : f == "ogg=decoded" ? 103 : 100;
            continue;
        }
        if (f.rfind("channels=", 0) == 0 && Number(f.substr(9), &channels) && (channels == 1 || channels == 2)) continue;
        if (f.rfind("group=", 0) == 0 && Number(f.substr(6), &sound.audioGroup) && sound.audioGroup >= 0) continue;
        return l.Fail("unknown sound field " + f);
    }
    // With no audiogroup line the list is empty but counts as one group, so group 0 is accepted
    // and group 1 is not.
    if (sound.audioGroup >= int32_t(std::max<size_t>(d->audioGroups.size(), 1)))
        return l.Fail("sound " + w[1] + " names an audio group that was not declared");
    // Kind 101 is the WAV case and every other kind is encoded as Ogg. The channel count goes to
    // the Ogg encoder alone.
    if (sound.kind == 101) {
        sound.wav = DataFile_MakeWAV(frequency, seconds, rate);
    } else {
        sound.wav = DataFile_MakeOgg(frequency, seconds, rate, channels);
        // An Ogg sound without file= is named after itself: sound "hit" gets "hit.ogg".
        if (sound.fileName.empty()) sound.fileName = w[1] + ".ogg";
        // The encoder reports failure by returning no bytes.
        if (sound.wav.empty()) return l.Fail("the Ogg encoder refused sound " + w[1]);
    }
    d->sounds.push_back(sound);
    return LineRead::Read;
}

// One line is one channel of a curve: curve name, channel name, type, iterations, then the points.
// Lines with the same curve name add further channels to it.
LineRead ReadCurveLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    int32_t a = 0;
    if (!(l.Need(4) && Number(w[4], &a))) return LineRead::NotThisKind;
    DataFileCurveChannel channel{w[2]};
    static const char* const kTypes[] = {"linear", "catmullrom", "bezier"};
    // The stored type is the position in kTypes, so "catmullrom" gives 1. A value still at -1
    // after the loop means the word was unknown.
    channel.type = -1;
    for (int32_t t = 0; t < 3; ++t)
        if (w[3] == kTypes[t]) channel.type = t;
    if (channel.type < 0) return l.Fail("unknown curve type " + w[3]);
    channel.iterations = a;
    for (size_t i = 5; i < w.size(); ++i) {
        // X:VALUE, or X:VALUE:INDX:INDY:OUTDX:OUTDY with the Bezier handles.
        std::vector<float> v;
        // Splits the word at its colons: "0.5:1" gives {0.5, 1}. At the last part colon is npos,
        // and substr cuts the oversized length at the end of the word. An empty part, as in
        // "1::2", is refused by Real.
        size_t from = 0;
        for (;;) {
            const size_t colon = w[i].find(':', from);
            float f = 0;
            if (!Real(w[i].substr(from, colon - from), &f)) return l.Fail("bad curve point " + w[i]);
            v.push_back(f);
            if (colon == std::string::npos) break;
            from = colon + 1;
        }
        if (v.size() != 2 && v.size() != 6) return l.Fail("bad curve point " + w[i]);
        // A point without handles gets four zeros, so both forms fill the same six fields.
        v.resize(6, 0.0f);
        channel.points.push_back({v[0], v[1], v[2], v[3], v[4], v[5]});
    }
    DataFileCurve* curve = nullptr;
    for (DataFileCurve& c : d->curves)
        if (c.name == w[1]) curve = &c;
    // The curve is created after all points have been read, so a bad channel never leaves an empty
    // curve behind.
    if (curve == nullptr) curve = &d->curves.emplace_back(DataFileCurve{w[1]});
    curve->channels.push_back(channel);
    return LineRead::Read;
}

// Two lines "audiogroup music" and "audiogroup voice" give the indices 1 and 2, which the group=
// of a sound line then uses. The lines have to come before those sounds.
LineRead ReadAudiogroupLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    if (!l.Need(1)) return LineRead::NotThisKind;
    // Group 0 is the data file's own; the first declared group is 1.
    if (d->audioGroups.empty()) d->audioGroups.push_back("audiogroup_default");
    d->audioGroups.push_back(w[1]);
    return LineRead::Read;
}

// The first declared group follows the default one, which holds the images that name none.
LineRead ReadTexturegroupLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    if (!l.Need(1)) return LineRead::NotThisKind;
    // Has to run before the new group is added, so that the default one takes index 0.
    d->textures.AddDefaultGroupIfNone();
    // Groups are found by name and the first match wins, so a second group of the same name could
    // never be reached. Naming the default group again is refused for the same reason.
    if (TextureGroupIndex(*d, w[1]) >= 0) return l.Fail("texture group " + w[1] + " declared twice");
    d->textures.groups.emplace_back().name = w[1];
    return LineRead::Read;
}

// Paths are resolved here while the folders are known; the sources themselves are read later, by
// DataFile_LoadShaderFiles.
LineRead ReadShaderLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    if (!l.Need(3)) return LineRead::NotThisKind;
    DataFileShader shader;
    shader.name = w[1], shader.vertexFile = l.Find(w[2]), shader.fragmentFile = l.Find(w[3]);
    for (size_t i = 4; i < w.size(); ++i) {
        if (w[i].rfind("type=", 0) == 0 && Number(w[i].substr(5), &shader.typeCode)) continue;
        return l.Fail("unknown shader field " + w[i]);
    }
    d->shaders.push_back(shader);
    return LineRead::Read;
}

LineRead ReadPathLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    int32_t a = 0;
    if (!l.Need(1)) return LineRead::NotThisKind;
    // The name is the first member of the aggregate; the others keep their defaults until an
    // option changes them. Points come from the point lines that follow.
    DataFilePath p{w[1]};
    for (size_t i = 2; i < w.size(); ++i) {
        const std::string& f = w[i];
        if (f == "smooth") p.kind = 1;
        else if (f == "open") p.closed = false;
        else if (f.rfind("precision=", 0) == 0 && Number(f.substr(10), &a)) p.precision = a;
        else return l.Fail("unknown path field " + f);
    }
    d->paths.push_back(p);
    return LineRead::Read;
}

// The path has to be declared above. Points are joined in the order of their lines.
LineRead ReadPointLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    if (!l.Need(3)) return LineRead::NotThisKind;
    DataFilePath* path = nullptr;
    for (DataFilePath& p : d->paths)
        if (p.name == w[1]) path = &p;
    if (path == nullptr) return l.Fail("point of an unknown path " + w[1]);
    DataFilePathPoint point;
    // The speed is optional and keeps the struct's default when the line ends after y. A fifth
    // word that is no number is an error.
    if (!Real(w[2], &point.x) || !Real(w[3], &point.y) || (w.size() > 4 && !Real(w[4], &point.speed)))
        return l.Fail("bad point of path " + w[1]);
    path->points.push_back(point);
    return LineRead::Read;
}

// Needs width, height and speed as whole numbers. Layers, views, instances and the physics world
// come from later lines that find the room by its name.
LineRead ReadRoomLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    int32_t a = 0, b = 0, c = 0;
    if (!(l.Need(4) && Number(w[2], &a) && Number(w[3], &b) && Number(w[4], &c))) return LineRead::NotThisKind;
    DataFileRoom r;
    r.name = w[1], r.width = a, r.height = b, r.speed = c;
    // The sixth word, if given, names the room's creation code; without it the field stays empty.
    if (w.size() > 5) r.creationCode = w[5];
    d->rooms.push_back(r);
    return LineRead::Read;
}

LineRead ReadWorldLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    if (!l.Need(4)) return LineRead::NotThisKind;
    DataFileRoom* room = nullptr;
    for (DataFileRoom& r : d->rooms)
        if (r.name == w[1]) room = &r;
    if (room == nullptr) return l.Fail("world of an unknown room " + w[1]);
    // Gravity and scale are written straight into the room. Physics is switched on afterwards,
    // when all three have been read.
    if (!Real(w[2], &room->gravityX) || !Real(w[3], &room->gravityY) || !Real(w[4], &room->pixelsToMetres))
        return l.Fail("bad world of room " + w[1]);
    room->physics = true;
    return LineRead::Read;
}

// The room must exist already, but the object and layer are kept as names and not checked here.
LineRead ReadInstanceLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    int32_t a = 0, b = 0, c = 0;
    if (!(l.Need(4) && Number(w[3], &a) && Number(w[4], &b))) return LineRead::NotThisKind;
    DataFileRoom* room = nullptr;
    for (DataFileRoom& r : d->rooms)
        if (r.name == w[1]) room = &r;
    if (room == nullptr) return l.Fail("instance in an unknown room " + w[1]);
    DataFileInstance inst;
    inst.object = w[2], inst.x = a, inst.y = b;
    // The values of creation=, precreate= and layer= are taken as they stand, while id= needs a
    // number and otherwise ends as an unknown field.
    for (size_t i = 5; i < w.size(); ++i) {
        if (w[i].rfind("creation=", 0) == 0) inst.creationCode = w[i].substr(9);
        else if (w[i].rfind("precreate=", 0) == 0) inst.preCreateCode = w[i].substr(10);
        else if (w[i].rfind("id=", 0) == 0 && Number(w[i].substr(3), &c)) inst.id = c;
        else if (w[i].rfind("layer=", 0) == 0) inst.layer = w[i].substr(6);
        else return l.Fail("unknown instance field " + w[i]);
    }
    room->instances.push_back(inst);
    return LineRead::Read;
}

// Without a kind word the layer keeps the struct's default kind; "background" makes it 1 and
// "effect" 6. Tilemap layers, kind 4, have their own statement.
LineRead ReadLayerLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    int32_t a = 0, c = 0;
    if (!(l.Need(3) && Number(w[3], &a))) return LineRead::NotThisKind;
    DataFileRoom* room = nullptr;
    for (DataFileRoom& r : d->rooms)
        if (r.name == w[1]) room = &r;
    if (room == nullptr) return l.Fail("layer in an unknown room " + w[1]);
    DataFileLayer layer;
    layer.name = w[2], layer.depth = a;
    // colour= needs exactly six digits, which is what the word length of 13 checks: seven
    // characters of prefix and six of value. sprite= takes an index here, not a name.
    for (size_t i = 4; i < w.size(); ++i) {
        if (w[i] == "background") layer.kind = 1;
        else if (w[i] == "effect") layer.kind = 6;
        else if (w[i] == "hidden") layer.visible = false;
        else if (w[i].rfind("id=", 0) == 0 && Number(w[i].substr(3), &c)) layer.id = c;
        else if (w[i].rfind("sprite=", 0) == 0 && Number(w[i].substr(7), &c)) layer.sprite = c;
        else if (w[i].rfind("colour=", 0) == 0 && Number("0x" + w[i].substr(7), &c) && w[i].size() == 13) {
            // Written RRGGBB; stored as the blend word 0xAABBGGRR, opaque.
            const uint32_t rgb = uint32_t(c);
            // Red and blue trade places while green stays: FF8000 has blue 00, green 80 and red
            // FF, and becomes 0xFF0080FF.
            layer.colour = 0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
        } else return l.Fail("unknown layer field " + w[i]);
    }
    room->layers.push_back(layer);
    return LineRead::Read;
}

// Attaches an effect to a layer already declared in that room. Its kind is not checked, so the
// layer need not carry the word "effect".
LineRead ReadLayerfxLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    if (!l.Need(3)) return LineRead::NotThisKind;
    DataFileLayer* layer = nullptr;
    for (DataFileRoom& r : d->rooms)
        if (r.name == w[1])
            for (DataFileLayer& l : r.layers)
                if (l.name == w[2]) layer = &l;
    if (layer == nullptr) return l.Fail("effect of an unknown layer " + w[1] + " " + w[2]);
    layer->effectType = w[3];
    // A second layerfx line for the same layer replaces the effect and its parameters instead of
    // adding to them.
    layer->effectProperties.clear();
    for (size_t i = 4; i < w.size(); ++i) {
        const size_t eq = w[i].find('=');
        // Refuses a word without '=', one without a name before it and one without a value after
        // it. Later '=' signs belong to the value.
        if (eq == 0 || eq == std::string::npos || eq + 1 == w[i].size())
            return l.Fail("bad effect parameter " + w[i]);
        DataFileEffectProperty property;
        property.name = w[i].substr(0, eq);
        property.value = w[i].substr(eq + 1);
        // colour:AARRGGBB a colour (stored as "#AARRGGBB": '#' starts a comment here), a
        // number a number, any other text a sprite's name.
        float number = 0;
        // Number is used to check the digits and its result is dropped; the property keeps the
        // text.
        int32_t colour = 0;
        if (property.value.rfind("colour:", 0) == 0) {
            const std::string hex = property.value.substr(7);
            if (hex.size() != 8 || !Number("0x" + hex, &colour)) return l.Fail("bad effect colour " + w[i]);
            property.kind = 1;
            property.value = "#" + hex;
        } else {
            // What reads as a number is kind 0, and everything else is kind 2. A sprite whose name
            // reads as a number, such as "inf", would therefore count as a number.
            property.kind = Real(property.value, &number) ? 0 : 2;
        }
        layer->effectProperties.push_back(property);
    }
    return LineRead::Read;
}

// Words 2 to 6 are the item, the tile width and height, the columns and the tile count; options
// start at word 7.
LineRead ReadTilesetLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    int32_t a = 0, b = 0, c = 0;
    if (!(l.Need(6) && Number(w[2], &a))) return LineRead::NotThisKind;
    DataFileBackground t;
    t.name = w[1], t.item = a;
    int32_t v[4];
    // All four must lie between 1 and 65536. With at most 256 frames the largest tile id is below
    // 2^24, so the int32 arithmetic further down cannot overflow.
    for (int k = 0; k < 4; ++k)
        if (!Number(w[size_t(3 + k)], &v[k]) || v[k] <= 0 || v[k] > 65536) return l.Fail("bad tileset " + w[1]);
    t.tileWidth = v[0], t.tileHeight = v[1], t.columns = v[2], t.tileCount = v[3];
    // One frame means no animation: the id table then lists each tile once as itself.
    t.frames = 1;
    for (size_t i = 7; i < w.size(); ++i) {
        if (w[i].rfind("border=", 0) == 0 && Pair(w[i].substr(7), &b, &c) && b >= 0 && c >= 0)
            t.borderX = b, t.borderY = c;
        else if (w[i].rfind("frames=", 0) == 0 && Number(w[i].substr(7), &b) && b > 0 && b <= 256) t.frames = b;
        else if (w[i].rfind("frametime=", 0) == 0 && Number(w[i].substr(10), &b) && b >= 0) t.frameTime = b;
        else return l.Fail("unknown tileset field " + w[i]);
    }
    // Frame f of tile k shows image tile k + f x count.
    for (int32_t k = 0; k < t.tileCount; ++k)
        for (int32_t f = 0; f < t.frames; ++f) t.tileIds.push_back(uint32_t(k + f * t.tileCount));
    // The table runs tile by tile with the frames inside: 4 tiles of 2 frames give 0, 4, 1, 5, 2,
    // 6, 3, 7.
    d->backgrounds.push_back(t);
    return LineRead::Read;
}

// Makes the layer with every cell at zero; tiles lines fill in single rows afterwards, and a row
// without one stays zero.
LineRead ReadTilemapLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    int32_t a = 0, b = 0, c = 0;
    if (!(l.Need(6) && Number(w[3], &a) && Number(w[5], &b) && Number(w[6], &c))) return LineRead::NotThisKind;
    DataFileRoom* room = nullptr;
    for (DataFileRoom& r : d->rooms)
        if (r.name == w[1]) room = &r;
    if (room == nullptr) return l.Fail("tilemap in an unknown room " + w[1]);
    // The product is taken in 64 bits: 50000 x 50000 is 2500000000, which would overflow int32
    // before the comparison. A side of zero is allowed and gives a map without cells.
    if (b < 0 || c < 0 || int64_t(b) * int64_t(c) > MANIFEST_MAX_CELLS) return l.Fail("bad tilemap size");
    DataFileLayer layer;
    // ReadTilesLine looks for kind 4, so an ordinary layer of the same name is not taken for a
    // tilemap.
    layer.name = w[2], layer.depth = a, layer.kind = 4;
    // Takes an index or a name; a negative result covers an unknown name and a negative number
    // alike.
    layer.tileset = TilesetIndex(*d, w[4]);
    if (layer.tileset < 0) return l.Fail("no tileset " + w[4] + " before tilemap " + w[2]);
    layer.cellsWide = b, layer.cellsHigh = c;
    layer.cells.assign(size_t(b) * size_t(c), 0);
    // The depth is stored by now, so a is free to carry the id.
    for (size_t i = 7; i < w.size(); ++i) {
        if (w[i] == "hidden") layer.visible = false;
        else if (w[i].rfind("id=", 0) == 0 && Number(w[i].substr(3), &a)) layer.id = a;
        else return l.Fail("unknown tilemap field " + w[i]);
    }
    room->layers.push_back(layer);
    return LineRead::Read;
}

// Fills one row of a tilemap from its left edge. Fewer words than the map is wide leave the
// remaining cells as they were.
LineRead ReadTilesLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    int32_t a = 0;
    if (!(l.Need(3) && Number(w[3], &a))) return LineRead::NotThisKind;
    DataFileLayer* layer = nullptr;
    for (DataFileRoom& r : d->rooms)
        if (r.name == w[1])
            for (DataFileLayer& l : r.layers)
                if (l.name == w[2] && l.kind == 4) layer = &l;
    if (layer == nullptr) return l.Fail("tiles of an unknown tilemap " + w[2]);
    // Need(3) guarantees four words, so the subtraction cannot wrap. The row must exist and the
    // words must fit its width; without this test the write below would leave the cell array or
    // run into the next row.
    if (a < 0 || a >= layer->cellsHigh || int64_t(w.size() - 4) > layer->cellsWide)
        return l.Fail("tiles outside tilemap " + w[2]);
    for (size_t i = 4; i < w.size(); ++i) {
        char* end = nullptr;
        // A tile word may use all 32 bits, so it is read unsigned. The upper bound matters where
        // long has 64 bits.
        const unsigned long word = std::strtoul(w[i].c_str(), &end, 0);
        if (*end != '\0' || word > 0xFFFFFFFFul) return l.Fail("bad tile word " + w[i]);
        // Cells lie row after row: in a map 20 wide, the third word of row 2 goes to 2 x 20 + 2 =
        // 42.
        layer->cells[size_t(a) * size_t(layer->cellsWide) + (i - 4)] = uint32_t(word);
    }
    return LineRead::Read;
}

LineRead ReadNinesliceLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    if (!l.Need(5)) return LineRead::NotThisKind;
    const int32_t sprite = SpriteIndex(*d, w[1]);
    if (sprite < 0) return l.Fail("nine-slice settings of an unknown sprite " + w[1]);
    // The reference points into the sprite list, so the settings change the sprite in place.
    DataFileSprite& s = d->sprites[size_t(sprite)];
    int32_t v[4];
    // Guides are read in the order left, top, right, bottom and may be zero but not negative. All
    // four are checked before the sprite is touched.
    for (int k = 0; k < 4; ++k)
        if (!Number(w[size_t(2 + k)], &v[k]) || v[k] < 0) return l.Fail("bad nine-slice guide of " + w[1]);
    s.nineSlice = true;
    s.headerVersion = 3;
    s.sliceLeft = v[0], s.sliceTop = v[1], s.sliceRight = v[2], s.sliceBottom = v[3];
    for (size_t i = 6; i < w.size(); ++i) {
        if (w[i] == "disabled") {
            s.sliceEnabled = false;
            continue;
        }
        // A word without the modes= prefix gives an empty stream, so the loop reads nothing, k
        // stays 0 and the test below reports the word as unknown.
        std::istringstream modes(w[i].rfind("modes=", 0) == 0 ? w[i].substr(6) : std::string());
        std::string mode;
        int32_t k = 0;
        // Five modes of 0 to 4 are needed: "modes=0,1,2" ends with k at 3 and is refused. k is
        // tested first, so the loop stops before writing past the fifth.
        for (; k < 5 && std::getline(modes, mode, ','); ++k)
            if (!Number(mode, &s.sliceModes[k]) || s.sliceModes[k] < 0 || s.sliceModes[k] > 4)
                return l.Fail("bad nine-slice mode " + mode);
        if (k != 5) return l.Fail("unknown nine-slice field " + w[i]);
    }
    return LineRead::Read;
}

// Replaces the whole order, so the last such line counts; without names the list becomes empty.
// The names are not looked up here, so rooms may follow later.
LineRead ReadOrderLine(const Words& w, DataFileDesc* d, ManifestLine&) {
    d->roomOrder.assign(w.begin() + 1, w.end());
    return LineRead::Read;
}

// The page gets as many zero bytes as the third number says. A negative count is not read here, as
// it would turn into a huge size.
LineRead ReadPageLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    int32_t a = 0, b = 0, c = 0;
    if (!(l.Need(3) && Number(w[1], &a) && Number(w[2], &b) && Number(w[3], &c) && c >= 0)) return LineRead::NotThisKind;
    d->pages.push_back({uint32_t(a), uint32_t(b), std::vector<uint8_t>(size_t(c), 0)});
    return LineRead::Read;
}

LineRead ReadItemLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    int32_t a = 0;
    if (!(l.Need(1) && Number(w[1], &a))) return LineRead::NotThisKind;
    d->pageItems.push_back(a);
    return LineRead::Read;
}

// Describes a font on an existing item; its characters come one by one from glyph and kerning
// lines. ReadFontfileLine instead renders them from a font file.
LineRead ReadFontLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    int32_t a = 0, c = 0;
    float size = 0;
    if (!(l.Need(4) && Real(w[3], &size) && Number(w[4], &a))) return LineRead::NotThisKind;
    DataFileFont f;
    f.name = w[1], f.face = w[2], f.size = size, f.item = a;
    for (size_t i = 5; i < w.size(); ++i) {
        if (w[i] == "bold") f.bold = true;
        else if (w[i] == "italic") f.italic = true;
        else if (w[i].rfind("first=", 0) == 0 && Number(w[i].substr(6), &c)) f.first = c;
        else if (w[i].rfind("last=", 0) == 0 && Number(w[i].substr(5), &c)) f.last = c;
        else return l.Fail("unknown font field " + w[i]);
    }
    d->fonts.push_back(f);
    return LineRead::Read;
}

// The font has to be declared above. Its glyphs keep the order of their lines.
LineRead ReadGlyphLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    if (!l.Need(8)) return LineRead::NotThisKind;
    DataFileFont* font = nullptr;
    for (DataFileFont& f : d->fonts)
        if (f.name == w[1]) font = &f;
    if (font == nullptr) return l.Fail("glyph of an unknown font " + w[1]);
    int32_t v[7];
    for (int k = 0; k < 7; ++k)
        if (!Number(w[size_t(2 + k)], &v[k])) return l.Fail("bad glyph of font " + w[1]);
    // The numbers are narrowed to 16 bits, the character code unsigned and the others signed. The
    // empty list at the end takes the pairs that kerning lines add.
    font->glyphs.push_back({uint16_t(v[0]), int16_t(v[1]), int16_t(v[2]), int16_t(v[3]), int16_t(v[4]),
                            int16_t(v[5]), int16_t(v[6]), {}});
    return LineRead::Read;
}

// Needs the glyph line first, since the pair is stored inside that glyph. When a code occurs
// twice, the later glyph gets it.
LineRead ReadKerningLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    int32_t a = 0, b = 0, c = 0;
    if (!(l.Need(4) && Number(w[2], &a) && Number(w[3], &b) && Number(w[4], &c))) return LineRead::NotThisKind;
    DataFileGlyph* glyph = nullptr;
    for (DataFileFont& f : d->fonts)
        if (f.name == w[1])
            for (DataFileGlyph& g : f.glyphs)
                if (g.code == a) glyph = &g;
    if (glyph == nullptr) return l.Fail("kerning of an unknown glyph of " + w[1]);
    glyph->kerning.emplace_back(int16_t(b), int16_t(c));
    return LineRead::Read;
}

LineRead ReadViewLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    int32_t a = 0;
    // A room holds views 0 to 7; any other index is not read here.
    if (!(l.Need(10) && Number(w[2], &a) && a >= 0 && a < 8)) return LineRead::NotThisKind;
    DataFileRoom* room = nullptr;
    for (DataFileRoom& r : d->rooms)
        if (r.name == w[1]) room = &r;
    if (room == nullptr) return l.Fail("view of an unknown room " + w[1]);
    if (room->views.size() <= size_t(a)) {
        // Views before this one that were never given stay off.
        DataFileView off;
        off.visible = false;
        // If view 2 comes first, the list grows to three and views 0 and 1 are hidden
        // placeholders. A later line for view 0 finds its place already there.
        room->views.resize(size_t(a) + 1, off);
    }
    DataFileView& v = room->views[size_t(a)];
    // Starts again from the defaults, so nothing is left of a placeholder or of an earlier line
    // for the same view.
    v = DataFileView{};
    // The order of the pointers is the order of the words: the view's rectangle first, then its
    // port.
    int32_t* fields[] = {&v.x, &v.y, &v.width, &v.height, &v.portX, &v.portY, &v.portWidth, &v.portHeight};
    for (size_t k = 0; k < 8; ++k)
        if (!Number(w[3 + k], fields[k])) return l.Fail("bad view of room " + w[1]);
    // Both rectangles need a positive width and height; positions may be negative.
    if (v.width <= 0 || v.height <= 0 || v.portWidth <= 0 || v.portHeight <= 0)
        return l.Fail("a view of room " + w[1] + " without area");
    for (size_t i = 11; i < w.size(); ++i) {
        if (w[i] == "hidden") v.visible = false;
        else return l.Fail("unknown view field " + w[i]);
    }
    // One accepted view line is enough to turn views on for the room, even if that view is hidden.
    room->viewsEnabled = true;
    return LineRead::Read;
}

LineRead ReadFontfileLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    int32_t a = 0, c = 0;
    if (!(l.Need(4) && Number(w[4], &a))) return LineRead::NotThisKind;
    DataFileFont f;
    f.name = w[1], f.face = w[2];
    // 32 to 126 are the printable ASCII characters. Group 0 is the default texture group.
    int32_t first = 32, last = 126, group = 0;
    for (size_t i = 5; i < w.size(); ++i) {
        if (w[i] == "bold") f.bold = true;
        else if (w[i].rfind("group=", 0) == 0) {
            if ((group = TextureGroupIndex(*d, w[i].substr(6))) < 0) return l.Fail("unknown texture group " + w[i].substr(6));
        }
        else if (w[i] == "italic") f.italic = true;
        else if (w[i].rfind("first=", 0) == 0 && Number(w[i].substr(6), &c)) first = c;
        else if (w[i].rfind("last=", 0) == 0 && Number(w[i].substr(5), &c)) last = c;
        else return l.Fail("unknown font field " + w[i]);
    }
    DataFileArt sheet;
    std::string why;
    // Fills the glyphs in f and the picture of all characters in sheet; both stay local until this
    // has succeeded.
    if (!DataFile_RenderFont(l.Find(w[3]), a, first, last, &f, &sheet, &why)) return l.Fail(why);
    // The font is appended two lines below, so the list's present size is its index. Pushing the
    // font first would make the sheet point one too far.
    sheet.font = int32_t(d->fonts.size());
    sheet.group = group;
    d->fonts.push_back(f);
    d->art.push_back(std::move(sheet));
    return LineRead::Read;
}

// Takes the file's bytes unchanged. The first four bytes decide between Ogg and WAV, not the
// file's extension.
LineRead ReadSoundfileLine(const Words& w, DataFileDesc* d, ManifestLine& l) {
    if (!l.Need(2)) return LineRead::NotThisKind;
    DataFileSound sound;
    sound.name = w[1];
    const std::string path = l.Find(w[2]);
    std::ifstream file(path, std::ios::binary);
    if (!file) return l.Fail("cannot read the sound file " + w[2]);
    sound.wav.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // Keeps the part after the last slash: "snd/hit.wav" gives "hit.wav". Without a slash rfind
    // gives npos, and npos + 1 is 0, so the whole name stays.
    sound.fileName = w[2].substr(w[2].rfind('/') + 1);
    // The size is tested first, because equal reads four bytes whatever the file holds.
    const bool ogg = sound.wav.size() >= 4 && std::equal(sound.wav.begin(), sound.wav.begin() + 4, "OggS");
    const bool wav = sound.wav.size() >= 12 && std::equal(sound.wav.begin(), sound.wav.begin() + 4, "RIFF");
    if (!ogg && !wav) return l.Fail("sound file " + w[2] + " is neither WAV nor Ogg");
    sound.kind = ogg ? 102 : 101;
    for (size_t i = 3; i < w.size(); ++i) {
        if (w[i].rfind("volume=", 0) == 0 && Real(w[i].substr(7), &sound.volume)) continue;
        // Accepted for Ogg files alone; with a WAV file the word falls through to the error.
        if (ogg && w[i] == "ogg=decoded") {
            sound.kind = 103;
            continue;
        }
        return l.Fail("unknown sound field " + w[i]);
    }
    d->sounds.push_back(sound);
    return LineRead::Read;
}

using LineReader = LineRead (*)(const Words& w, DataFileDesc* d, ManifestLine& l);
// Joins a statement word to its reader. All readers share one signature so that they fit the
// table, even where one does not use the line. A new statement needs a row here.
struct LineKind {
    const char* word;  // the line's first word
    LineReader read;
};

// Every line kind with its reader; a first word not here goes to the sequence and extension
// statements.
const LineKind LINE_KINDS[] = {
    {"game", ReadGameLine},
    {"display", ReadDisplayLine},
    {"window", ReadWindowLine},
    {"speed", ReadSpeedLine},
    {"debug", ReadDebugLine},
    {"code", ReadCodeLine},
    {"script", ReadScriptLine},
    {"global", ReadGlobalLine},
    {"gameend", ReadGameendLine},
    {"function", ReadFunctionLine},
    {"variable", ReadVariableLine},
    {"constant", ReadConstantLine},
    {"object", ReadObjectLine},
    {"sprite", ReadSpriteLine},
    {"skeleton", ReadSkeletonLine},
    {"vectorsprite", ReadVectorSpriteLine},
    {"event", ReadEventLine},
    {"physics", ReadPhysicsLine},
    {"collision", ReadCollisionLine},
    {"moment", ReadMomentLine},
    {"sound", ReadSoundLine},
    {"curve", ReadCurveLine},
    {"audiogroup", ReadAudiogroupLine},
    {"texturegroup", ReadTexturegroupLine},
    {"shader", ReadShaderLine},
    {"path", ReadPathLine},
    {"point", ReadPointLine},
    {"room", ReadRoomLine},
    {"world", ReadWorldLine},
    {"instance", ReadInstanceLine},
    {"layer", ReadLayerLine},
    {"layerfx", ReadLayerfxLine},
    {"tileset", ReadTilesetLine},
    {"tilemap", ReadTilemapLine},
    {"tiles", ReadTilesLine},
    {"nineslice", ReadNinesliceLine},
    {"order", ReadOrderLine},
    {"page", ReadPageLine},
    {"item", ReadItemLine},
    {"font", ReadFontLine},
    {"glyph", ReadGlyphLine},
    {"kerning", ReadKerningLine},
    {"view", ReadViewLine},
    {"fontfile", ReadFontfileLine},
    {"soundfile", ReadSoundfileLine},
};

}  // namespace

// Without folders, relative file names stand as given and shader sources are left for the caller
// to load.
bool DataFile_ParseManifest(const std::string& text, DataFileDesc* d, std::string* error) {
    return DataFile_ParseManifest(text, d, error, {});
}

// Reads the lines in order and stops at the first wrong one; d then keeps what the earlier lines
// added. Readers look up names in what d holds so far, which is why many statements depend on
// their order.
bool DataFile_ParseManifest(const std::string& text, DataFileDesc* d, std::string* error,
                            const std::vector<std::string>& folders) {
    std::istringstream in(text);
    std::string line;
    int lineNumber = 0;
    // Puts the current line number before the reason and answers false, so callers can return it.
    // error may be null.
    auto fail = [&](const std::string& why) {
        if (error != nullptr) *error = "line " + std::to_string(lineNumber) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNumber;
        const size_t hash = line.find('#');
        // Cuts the line before it is split, so no value can contain '#'.
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        Words w;
        // Any run of blanks or tabs separates words, and a line of blanks or a comment alone gives
        // none.
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty()) continue;
        ManifestLine reading{w, line, folders, {}};
        LineRead read = LineRead::NotThisKind;
        // The first word has to match exactly. At most one reader sees the line, and a word
        // without a row leaves the answer at NotThisKind.
        for (const LineKind& kind : LINE_KINDS)
            if (w[0] == kind.word) {
                read = kind.read(w, d, reading);
                break;
            }
        if (read == LineRead::Failed) return fail(reading.why);
        if (read == LineRead::Read) continue;
        // The answer true means the statement was of this parser's kind, even when it is wrong;
        // the reason is then not empty. The extension parser is asked only after this one has
        // declined.
        if (std::string why; DataFile_ParseSequenceStatement(w, d, &why)) {
            if (!why.empty()) return fail(why);
        } else if (std::string why; DataFile_ParseExtensionStatement(w, d, &why)) {
            if (!why.empty()) return fail(why);
        } else {
            return fail("cannot read \"" + line + "\"");
        }
    }
    std::string why;
    // Runs after the last line, when all art and texture groups are known. A failure here carries
    // the number of the last line read, since it belongs to no single one.
    if (!DataFile_PlaceArt(d, &why)) return fail(why);
    // Shader sources are read here when the manifest says where to look; otherwise by the caller
    // (DataFile_LoadShaderFiles).
    return folders.empty() || DataFile_LoadShaderFiles(d, "", error);
}
