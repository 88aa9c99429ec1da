// The data file: the header pass and the chunk walk over a whole file, as start-up reads it, then
// everything the walk filled emptied again. The container's length is set to the input's size
// first, so mutations reach the chunks behind it instead of ending at the size check.
#include <fstream>
#include <iterator>

#include "fuzz/support/Fuzz_Support.h"
#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/kit/Script_Kit_Link.h"
#include "runner/runtime/objects/Object_Slots.h"
#include "runner/startup/GameData.h"
#include "tools/datafile/DataFile_Writer.h"

// Feeds whole data-file images through the loader and checks that objects do not pile up from one
// input to the next. The seeds come from three game descriptions, two built by hand and one parsed
// from a manifest, which DataFile_Write turns into bytes. The hand-built ones divide the ground:
// CodeGame fills objects, rooms and scripts, AssetGame textures and what draws from them. A run
// patches the length field, lets the header pass decide whether the chunks are walked, then tears
// down the global state. That teardown has to stay complete, because the next input starts from
// what it leaves.
void FuzzTarget_SetUp() {}

namespace {

// The limit itself passes, since the check at the end of a run traps only above it.
constexpr int32_t MOST_OBJECTS_LEFT = 500;

// Deterministic noise: the same seed gives the same picture every time. Every third pixel has its
// top byte forced to 0xFF and the others keep what the wrapping multiplication leaves: with seed
// 5, pixel 0 becomes 0xFF000005 and pixel 1 becomes 0x9E3779B6.
std::vector<uint32_t> Pixels(int32_t w, int32_t h, uint32_t seed) {
    std::vector<uint32_t> p(size_t(w) * size_t(h));
    for (size_t i = 0; i < p.size(); ++i) p[i] = (uint32_t(i) * 2654435761u + seed) | (i % 3 == 0 ? 0xFF000000u : 0);
    return p;
}

// Objects with parents and events, two rooms of instances, scripts, globals and raw pages.
DataFileDesc CodeGame() {
    DataFileDesc d;
    d.code = {"qnl_GlobalScript_fuzz", "qnl_Object_obj_a_Create_0"};
    d.scripts.push_back({"qnl_Script_fuzz", "qnl_Script_fuzz"});
    d.globalScripts.push_back("qnl_GlobalScript_fuzz");
    d.gameEnd.push_back("qnl_GlobalScript_fuzz");
    DataFileObject a;
    a.name = "obj_a";
    // The third event also names obj_b, while obj_b names obj_a as its parent, so the two refer to
    // each other whichever comes first in the list.
    a.events = {{0, 0, "qnl_Object_obj_a_Create_0"}, {3, 0, "qnl_Object_obj_a_Create_0"}, {4, 0, "qnl_Script_fuzz", "obj_b"}};
    a.physics = true;
    a.physicsSettings.shape = 2;
    a.physicsSettings.points = {{0, 0}, {8, 0}, {4, 6}};
    DataFileObject b;
    b.name = "obj_b";
    b.parent = "obj_a";
    b.solid = b.persistent = true;
    d.objects = {a, b};
    DataFileRoom room;
    room.name = "rm";
    room.instances = {{"obj_a", 1, 2, 0, "qnl_Script_fuzz", "", ""}, {"obj_b", 3, 4, 0, "", "", ""}};
    room.views = {DataFileView{}};
    room.viewsEnabled = true;
    room.physics = true;
    // Both entries are copies, so what is set on the second below leaves the first as it was.
    d.rooms = {room, room};
    d.rooms[1].name = "rm2";
    d.rooms[1].persistent = true;
    d.constants = {{"@@DrawColour", "0x00ff00"}, {"VersionMajor", "1"}};
    // 4 by 4 pixels at four bytes each take the 64 bytes given; a new size needs a matching byte
    // count.
    d.pages = {{4, 4, std::vector<uint8_t>(64, 7)}};
    d.pageItems = {0, 3};
    d.variables = {"speed", "health"};
    d.functions = {"instance_create_depth", "draw_text"};
    DataFileTimeline line;
    line.name = "tl_wave";
    line.moments = {{0, "qnl_Script_fuzz"}, {30, "qnl_GlobalScript_fuzz"}};
    d.timelines = {line};
    DataFilePath path;
    path.name = "pth_loop";
    path.kind = 1;
    path.points = {{0, 0, 100}, {40, 10, 50}, {20, 60, 100}};
    d.paths = {path};
    return d;
}

// Sprites, backgrounds, fonts, sounds, curves, sequences, shaders and effects over texture groups
// with pages of every stored form, and a room with a layer of each kind.
DataFileDesc AssetGame() {
    DataFileDesc d;
    d.gameName = "fuzz_assets";
    const std::vector<uint32_t> page = Pixels(16, 16, 5);
    DataFileTexturePage raw, png, qoi, packed;
    raw.width = png.width = qoi.width = packed.width = 16;
    raw.height = png.height = qoi.height = packed.height = 16;
    raw.data = DataFile_EncodeRaw(page.data(), 16, 16);
    png.data = DataFile_EncodePng(page.data(), 16, 16);
    png.mipLevels = 2;
    qoi.data = DataFile_EncodeQoi(page.data(), 16, 16, false);
    packed.data = DataFile_EncodeQoi(page.data(), 16, 16, true);
    packed.flags = 1;
    // All four pages hold the same 16 by 16 picture, each stored differently. Their order matters,
    // since items refer to pages by index.
    d.textures.pages = {raw, png, qoi, packed};
    // Items 0 to 3 take the same 8 by 8 corner of pages 0 to 3, one item for each stored form. The
    // sprites use items 0, 1 and 2 and the tile background uses 3, so dropping one of those uses
    // leaves a page form that no sprite or background reaches.
    for (int16_t i = 0; i < 4; ++i) d.textures.items.push_back({0, 0, 8, 8, 0, 0, 8, 8, 8, 8, i});
    // Item 4 differs from the rest: an 8 by 8 region placed 1 in from the edges of a 10 by 10
    // whole. The embedded texture and the font both point at it.
    d.textures.items.push_back({8, 8, 8, 8, 1, 1, 8, 8, 10, 10, 0});
    DataFileTextureGroup group;
    group.name = "default";
    group.pages = {0, 1, 2, 3};
    group.sprites = {0, 1};
    group.fonts = {0};
    d.textures.groups = {group};
    d.textures.embedded = {{"fallbacktexture", 4}};
    DataFileSprite s;
    s.name = "spr_box";
    s.width = s.height = 8;
    // The edges are inclusive, so a side of 8 pixels ends at 7.
    s.bboxRight = s.bboxBottom = 7;
    s.frames = {0, 1};
    // One mask for each of the two frames, at the sprite's own 8 by 8 size.
    s.masks = {DataFile_MaskFromPixels(8, 8, Pixels(8, 8, 1)), DataFile_MaskFromPixels(8, 8, Pixels(8, 8, 2))};
    s.headerVersion = 3;
    s.nineSlice = true;
    s.sliceLeft = s.sliceTop = 2;
    s.sliceModes[4] = 1;
    s.sequence = "seq_spin";
    // Copied once s is complete, so the old-layout sprite starts with the same values and the
    // lines below take away the nine-slice, sequence and masks.
    DataFileSprite old = s;
    old.name = "spr_old";
    old.oldLayout = true;
    old.nineSlice = false;
    old.sequence.clear();
    old.frames = {2};
    old.masks = {};
    old.collisionKind = 0;
    d.sprites = {s, old};
    DataFileBackground back;
    back.name = "bg_tiles";
    back.item = 3;
    back.tileWidth = back.tileHeight = 4;
    // Tiles of 4 by 4 in an 8 by 8 item make 2 columns and 2 rows, hence the count of 4 and the
    // ids 0 to 3.
    back.columns = 2;
    back.frames = 1;
    back.tileCount = 4;
    back.tileIds = {0, 1, 2, 3};
    DataFileBackground empty;
    empty.empty = true;
    d.backgrounds = {back, empty};
    DataFileFont font;
    font.name = "fnt_fuzz";
    font.face = "Fuzz";
    font.item = 4;
    font.glyphs = {{'A', 0, 0, 4, 6, 5, 0, {{'B', -1}}}, {'B', 4, 0, 3, 6, 4, 1, {}}, {' ', 0, 0, 2, 6, 3, 0, {}}};
    d.fonts = {font};
    DataFileSound wav;
    wav.name = "snd_wav";
    wav.wav = DataFile_MakeWAV(440, 0.01f, 8000);
    DataFileSound ogg;
    ogg.name = "snd_ogg";
    ogg.kind = 102;
    ogg.fileName = "snd_ogg.ogg";
    ogg.wav = DataFile_MakeOgg(220, 0.02f, 8000, 1);
    // Shares the Ogg bytes and file name with the entry before it; just the name and kind differ.
    DataFileSound decoded = ogg;
    decoded.name = "snd_decoded";
    decoded.kind = 103;
    d.sounds = {wav, ogg, decoded};
    d.audioGroups = {"audiogroup_default"};
    DataFileCurve curve;
    curve.name = "ac_ease";
    curve.channels = {{"x", 2, 16, {{0, 0, 0, 0, 0.2f, 0.5f}, {1, 1, -0.2f, 0, 0, 0}}}, {"y", 1, 8, {{0, 1}, {0.5f, 0}, {1, 1}}}};
    d.curves = {curve};
    DataFileSequence seq;
    seq.name = "seq_spin";
    DataFileSeqTrack graphic;
    graphic.kind = "GraphicTrack";
    graphic.name = "box";
    graphic.keyframes = {{0, 30, false, false, {{0, 0}}}};
    DataFileSeqTrack real;
    real.kind = "RealTrack";
    real.name = "rotation";
    real.interpolation = 1;
    real.keyframes = {{0, 1, false, false, {{0, -1, -1, 0, 90, 0xFFFFFFFFu, 0}}}};
    // Tracks are held by value, so real has to be finished before it is copied in here, and
    // graphic before seq.tracks takes it.
    graphic.subTracks = {real};
    seq.tracks = {graphic};
    seq.messages = {{10, 1, false, false, {{0, -1, -1, 0, 0, 0xFFFFFFFFu, -1, {}, "", {"hello"}}}}};
    seq.eventFunctions = {{0, "qnl_Script_fuzz"}};
    d.sequences = {seq};
    d.shaders = {{"sh_tint", "#version 330\nvoid main() { gl_Position = vec4(0); }\n",
                  "#version 330\nout vec4 c;\nvoid main() { c = vec4(1); }\n"},
                 {"sh_broken", "", "error: no main"}};
    d.effects = {{"_filter_fuzz",
                  "{\"name\": \"_filter_fuzz\", \"displayname\": \"Fuzz\", \"type\": \"filter\", \"parameters\": "
                  "[{\"name\": \"g_Amount\", \"type\": \"float\", \"elements\": 1, \"default\": 0.5, \"min\": 0, \"max\": 1}]}"}};
    DataFileRoom room;
    room.name = "rm_layers";
    DataFileLayer background;
    background.name = "Background";
    background.kind = 1;
    background.sprite = 0;
    background.depth = 100;
    DataFileLayer tiles;
    tiles.name = "Tiles";
    tiles.kind = 4;
    tiles.tileset = 0;
    tiles.cellsWide = tiles.cellsHigh = 2;
    // 2 by 2 cells need four values. The third has a high bit set beside its low value 3, so the
    // reader meets more than small numbers.
    tiles.cells = {1, 2, 0x10000003u, 0};
    DataFileLayer assets;
    assets.name = "Assets";
    assets.kind = 3;
    assets.sprites = {{"a", 0, 4, 4}};
    assets.sequences = {{"s", 0, 8, 8, 1, 0}};
    DataFileLayer effect;
    effect.name = "filter_fuzz";
    effect.kind = 6;
    // Matches the name of the entry in d.effects, whose parameter list declares g_Amount.
    effect.effectType = "_filter_fuzz";
    effect.effectProperties = {{0, "g_Amount", "0.25"}, {1, "g_Colour", "#FF00FF00"}};
    room.layers = {background, tiles, assets, effect};
    room.sequences = {"seq_spin"};
    d.rooms = {room};
    d.code = {"qnl_Script_fuzz"};
    return d;
}

// The demo game as its manifest describes it.
DataFileDesc DemoGame() {
    std::ifstream in(std::string(QN_SOURCE_DIR) + "/content/demo.manifest");
    // The extra parentheses around the first iterator keep this a variable; without them it would
    // be read as a function declaration. A manifest that cannot be opened gives empty text, which
    // is left to the parser to judge.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DataFileDesc d;
    std::string error;
    if (!DataFile_ParseManifest(text, &d, &error, {std::string(QN_SOURCE_DIR) + "/content"})) {
        std::fprintf(stderr, "demo manifest: %s\n", error.c_str());
        std::exit(2);
    }
    return d;
}

}  // namespace

void FuzzTarget_Seeds(FuzzSeeds& seeds) {
    const std::pair<const char*, DataFileDesc> games[] = {
        {"code.win", CodeGame()}, {"assets.win", AssetGame()}, {"demo.win", DemoGame()}};
    for (const auto& [name, desc] : games) {
        std::string error;
        const std::vector<uint8_t> image = DataFile_Write(desc, &error);
        // An empty image is how a failed write shows. Ending the process here keeps a broken
        // description from quietly costing a seed.
        if (image.empty()) {
            std::fprintf(stderr, "%s: %s\n", name, error.c_str());
            std::exit(2);
        }
        seeds.Add(name, image);
    }
}

void FuzzTarget_Run(const uint8_t* data, size_t size) {
    // Below 8 bytes the subtraction would wrap and the length field at bytes 4 to 7 would reach
    // past the end. An input of exactly 8 gets length 0.
    if (size < 8) return;
    std::vector<uint8_t> image(data, data + size);
    const uint32_t length = uint32_t(size - 8);
    // Little-endian, written into the copy because the input is const: 300 bytes give a length of
    // 292, or 0x124, stored as 24 01 00 00.
    for (int i = 0; i < 4; ++i) image[4 + size_t(i)] = uint8_t(length >> (8 * i));
    // The chunks are walked only when the headers are accepted, but the teardown below runs either
    // way.
    if (GameData_ReadHeaders(image.data(), image.size())) GameData_ProcessChunks(image.data(), image.size());
    Kit_UnlinkAll();
    Code_FreeEntries();
    // The reset has to come before the count, which would otherwise include objects the input
    // itself made.
    Fuzz_ResetGame();
    // What the reset leaves is the shared prototypes of the classes the loaders made: a few hundred
    // objects at most. More is something of an earlier input kept, which makes every later input
    // cost more and run apart from how it runs alone.
    if (ObjectSlots_LiveCount() > MOST_OBJECTS_LEFT) __builtin_trap();
}
