// The data-file writer: makes data files in exactly the layout the runner reads (a FORM container
// with GEN8 at bytecode version 17 and major version 2, OPTN, SCPT, GLOB, QNEN, TMLN, OBJT, ROOM,
// TPAG, TXTR, CODE, FUNC, VARI and STRG), from a description in C++ (DataFileDesc) or from a small text
// manifest (DataFile_ParseManifest).
//
// Code is named, never numbered: events, scripts, global scripts and instance code name the
// compiled function that runs them, and the writer makes one code entry per distinct name, in
// the order first named. So the manifest that names the game's compiled functions is the one list
// both the data file's code entries and the runner's link table come from; a name the runner has
// no function for is reported when the file is loaded.
//
// Texts go into STRG, written last; every string reference is patched once its text's offset is
// known.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/datafile/DataFile_Textures.h"

struct DataFileEvent {
    int32_t kind = 0;     // 0 create, 3 step, 4 collision, 14 pre-create, ...
    int32_t subKind = 0;
    std::string code;     // the compiled function's name
    std::string other = {};  // a collision event's other object by name (sets subKind)
    // Writes this code entry index as it stands instead of code's (fixtures of bad files).
    std::optional<int32_t> rawCode = std::nullopt;
};

// An object's physics settings: shape 0 circle (centre, then a point at the radius), 1 box or
// 2 polygon (the outline), points in pixels from the origin.
struct DataFilePhysics {
    int32_t shape = 1;
    float density = 0.5f, restitution = 0.1f, linearDamping = 0.1f, angularDamping = 0.1f, friction = 0.2f;
    int32_t group = 0;
    bool sensor = false, awake = true, kinematic = false;
    std::vector<std::pair<float, float>> points = {};
};

struct DataFileObject {
    std::string name;
    std::string parent = {};  // empty: none
    int32_t sprite = -1, mask = -1, depth = 0;
    bool visible = true, solid = false, persistent = false, managed = false, physics = false;
    DataFilePhysics physicsSettings = {};
    std::vector<DataFileEvent> events = {};
    // Writes this parent index as it stands instead of parent's (fixtures of bad files).
    std::optional<int32_t> rawParent = std::nullopt;
    bool absent = false;  // the entry's offset is 0: the index has no object
};

struct DataFileMoment {
    int32_t time = 0;
    std::string code = {};
    // Writes this code entry index as it stands instead of code's (fixtures of bad files).
    std::optional<int32_t> rawCode = std::nullopt;
};

struct DataFileTimeline {
    std::string name;
    std::vector<DataFileMoment> moments = {};
};

struct DataFilePathPoint {
    float x = 0, y = 0, speed = 100;
};

struct DataFilePath {
    std::string name;
    int32_t kind = 0;       // 0 straight, 1 smooth
    bool closed = true;
    int32_t precision = 4;
    std::vector<DataFilePathPoint> points = {};
    bool absent = false;    // the entry's offset is 0: the index has no path
    // Writes this point count as it stands instead of the points' (fixtures of bad files).
    std::optional<int32_t> rawPointCount = std::nullopt;
};

struct DataFileInstance {
    std::string object;
    int32_t x = 0, y = 0;
    int32_t id = 0;       // 0: the next id from 100000 up
    std::string creationCode, preCreateCode;
    std::string layer;    // the instances layer that lists it; empty: none
};

// A room layer (tools/datafile/DataFile_Rooms.cpp writes them). Kinds: 1 background, 2 instances
// (listing the room's instances that name it), 3 assets (sprite entries), 4 tilemap, 6 effect.
struct DataFileLayerSprite {
    std::string name;
    int32_t sprite = -1, x = 0, y = 0;
};

// A sequence placed on an asset layer; it plays while its room is current.
struct DataFileLayerSequence {
    std::string name;
    int32_t sequence = -1, x = 0, y = 0;
    float speedScale = 1, headPosition = 0;
};

struct DataFileEffectProperty {
    int32_t kind = 0;  // 0 number, 1 colour ("#AARRGGBB"-style hex), 2 texture
    std::string name, value;
};

struct DataFileLayer {
    std::string name;
    int32_t id = 0;       // 0: the next id from 1 up, in the order written
    int32_t kind = 2;
    int32_t depth = 0;
    float x = 0, y = 0, hspeed = 0, vspeed = 0;
    bool visible = true;
    std::string effectType;  // empty: no effect description
    std::vector<DataFileEffectProperty> effectProperties;
    int32_t sprite = -1;  // background layers
    uint32_t colour = 0xFFFFFFFFu;  // a background layer's blend, 0xAABBGGRR (its fill without a sprite)
    int32_t tileset = -1, cellsWide = 0, cellsHigh = 0;  // tilemap layers
    std::vector<uint32_t> cells;
    std::vector<DataFileLayerSprite> sprites;  // asset layers
    std::vector<DataFileLayerSequence> sequences;  // asset layers
};

// A room view; a room lists up to eight (the rest are written invisible over the whole room).
struct DataFileView {
    bool visible = true;
    int32_t x = 0, y = 0, width = 640, height = 480;
    int32_t portX = 0, portY = 0, portWidth = 640, portHeight = 480;
    int32_t borderX = 32, borderY = 32, speedX = -1, speedY = -1;
    int32_t object = -1;  // followed object index or instance id
};

struct DataFileRoom {
    std::string name;
    int32_t width = 640, height = 480, speed = 60;
    std::string creationCode;
    std::vector<DataFileInstance> instances;
    std::vector<DataFileLayer> layers;
    bool persistent = false;
    std::vector<DataFileView> views;
    bool viewsEnabled = false;
    bool clearViewBackground = false;
    bool clearDisplayBuffer = true;
    uint32_t colour = 0;  // 0xBBGGRR
    bool showColour = true;
    bool physics = false;  // the room has a physics world
    float gravityX = 0, gravityY = 10, pixelsToMetres = 0.1f;
    // Sequences (by name) the room lists: the runner places them on a layer "Sequence" at depth 0.
    std::vector<std::string> sequences = {};
};

struct DataFileScript {
    std::string name;     // the stored name, "qnl_Script_<name>" for a compiled script
    std::string code;
    bool constructor = false;  // written as bit 31 of the code index
};

struct DataFilePage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> data;  // the stored image; empty for a page kept outside the file
};

// The skeleton of a skeleton sprite (kind 2): its skeleton JSON and atlas texts, stored scrambled
// under the runner's text key, and the images of its atlas pages in page order (stored images:
// PNG, QOI or raw pixels), in a body of the given version (0 and 1 carry one image, 2 and 3 any).
struct DataFileSkeleton {
    struct Page {
        int32_t width = 0, height = 0;
        std::vector<uint8_t> data;
    };
    int32_t version = 3;
    std::string json, atlas;
    std::vector<Page> pages;
};

// A sprite of the SPRT chunk (DataFile_Sprites.cpp). Frames name TPAG items by index (-1: none);
// masks are stored as given, each height x ((width + 7) / 8) bytes (DataFile_MaskFromPixels).
struct DataFileSprite {
    std::string name;
    int32_t width = 1, height = 1;
    int32_t bboxLeft = 0, bboxTop = 0, bboxRight = 0, bboxBottom = 0;
    bool transparent = true, smooth = false, preload = true;
    int32_t bboxMode = 0;
    int32_t collisionKind = 1;  // 0 rectangle, 1 precise, 2 rotated rectangle
    int32_t originX = 0, originY = 0;
    std::vector<int32_t> frames;
    std::vector<std::vector<uint8_t>> masks;
    // The extended header (version 1..3) with kind, speed and speed type; else the old layout.
    int32_t headerVersion = 1;
    int32_t kind = 0;
    float speed = 30;
    int32_t speedType = 0;
    bool oldLayout = false;
    // Nine-slice settings, written as a block after the names when `nineSlice` is set (header
    // version 3 or more): guides in pixels, enabled, and the modes of the left, top, right and
    // bottom edges and the centre (0 stretch, 1 repeat, 2 mirror, 3 blank, 4 hide).
    bool nineSlice = false;
    int32_t sliceLeft = 0, sliceTop = 0, sliceRight = 0, sliceBottom = 0;
    bool sliceEnabled = true;
    int32_t sliceModes[5] = {0, 0, 0, 0, 0};
    // The sprite's own sequence: the name of one of `DataFileDesc::sequences`, written again as a
    // block after the entries (header version 2 or more); empty for none.
    std::string sequence = {};
    // Kind 2: the skeleton body written in place of frames and masks.
    DataFileSkeleton skeleton = {};
    // Kind 1: the vector body (DataFile_Vector.h) written in place of frames and masks, after its
    // format version and, from version 8, the TPAG items (by index) its fills use.
    std::vector<uint8_t> vectorBody = {};
    std::vector<int32_t> vectorItems = {};
};

// A background of the BGND chunk (DataFile_Backgrounds.cpp): its image names a TPAG item by index
// (-1: none); with version 2 it carries tile settings and the tile table (tileCount x frames image
// tiles, missing entries 0). An empty entry leaves its slot empty.
struct DataFileBackground {
    std::string name;
    bool empty = false;
    bool transparent = false, smooth = false, preload = true;
    int32_t item = -1;
    int32_t version = 2;
    int32_t tileWidth = 0, tileHeight = 0, borderX = 0, borderY = 0, columns = 0, frames = 0, tileCount = 0;
    int64_t frameTime = 0;
    std::vector<uint32_t> tileIds;
};

// A font of the FONT chunk (DataFile_Fonts.cpp): its glyphs sit on a TPAG item (by index, -1:
// none). An empty entry leaves its slot empty. With `oldLayout` the size is written as an int32 and
// there is no ascender (data files of bytecode version below 17).
struct DataFileGlyph {
    uint16_t code = 0;
    int16_t x = 0, y = 0, w = 0, h = 0, shift = 0, offset = 0;
    std::vector<std::pair<int16_t, int16_t>> kerning;  // (preceding character, amount)
};
struct DataFileFont {
    std::string name;
    std::string face;
    bool empty = false;
    float size = 12;
    bool bold = false, italic = false;
    int32_t first = 32, last = 127;
    int32_t charset = 0;
    int32_t antialias = 1;
    int32_t item = -1;
    float xScale = 1, yScale = 1;
    int32_t ascenderOffset = 0, ascender = 0;
    std::vector<DataFileGlyph> glyphs;
    bool oldLayout = false;
};

struct DataFileChunk {
    std::string tag;      // four characters
    std::vector<uint8_t> data;
};

// A sound asset (SOND) with its audio file (AUDO). The writer makes WAV files itself: a sine tone or
// a burst of noise, 16-bit mono, fading out over its length (DataFile_MakeWAV).
struct DataFileSound {
    std::string name;
    std::string fileName;           // the asset's file name; NAME.wav unless told
    int32_t kind = 101;             // 101 WAV data; Ogg Vorbis: 102 compressed, 103 decoded at load, 100 streamed from its file
    float volume = 1.0f;
    int32_t audioGroup = 0;
    std::vector<uint8_t> wav;       // the audio file's bytes (empty for a streamed sound)
    bool absent = false;            // an empty slot
};

// A RIFF WAVE image of a tone (frequency in Hz above 0) or of noise (frequency 0): 16-bit mono at
// the rate, seconds long, full scale at the start falling linearly to silence.
std::vector<uint8_t> DataFile_MakeWAV(float frequency, float seconds, int32_t rate);
// The same tone or noise as an Ogg Vorbis image (libvorbis' encoder), mono or stereo; empty when the
// encoder refuses the rate or channel count.
std::vector<uint8_t> DataFile_MakeOgg(float frequency, float seconds, int32_t rate, int32_t channels);

// An animation curve (ACRV): named channels of points. A point is posx, value and the Bezier
// handles arriving (in) and leaving (out), relative to the point.
struct DataFileCurvePoint {
    float x = 0, value = 0;
    float inDx = 0, inDy = 0, outDx = 0, outDy = 0;
};
struct DataFileCurveChannel {
    std::string name;
    int32_t type = 0;  // 0 linear, 1 Catmull-Rom, 2 Bezier
    int32_t iterations = 16;
    std::vector<DataFileCurvePoint> points = {};
};
struct DataFileCurve {
    std::string name;
    std::vector<DataFileCurveChannel> channels = {};
};

// An image the writer places on texture pages itself (DataFile_PlaceArt): a sprite's frame or a
// font's glyph sheet. Pixels are R, G, B, A bytes, rows top to bottom.
struct DataFileArt {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels = {};
    int32_t sprite = -1, frame = 0;  // the sprite frame it becomes
    int32_t font = -1;               // or the font whose glyphs it holds
    bool alone = false;              // on a page of its own, which it fills (a texture that repeats)
    int32_t group = 0;               // the texture group (textures.groups) whose pages it goes on
};

// Sequences (SEQN). A channel record carries the fields of its track kind:
//   graphic: a = sprite; audio: a = sound, b = emitter, c = playback mode; bool: a = value;
//   sequence: a = sequence id; sprite frames: a = image index; instance: a = object index;
//   real: value (and curve); colour: colour word (red in bits 0-7 ... alpha in bits 24-31, and curve);
//   string: text; text: text, a = wrap word, b = alignment word, c = font index;
//   message: texts (one message each); moment: texts (the first names the script function).
// A real or colour key names a curve of the curve table by curveIndex, or carries its own curve.
struct DataFileSeqChannel {
    int32_t channel = 0;
    int32_t a = -1, b = -1, c = 0;
    float value = 0;
    uint32_t colour = 0xFFFFFFFFu;
    int32_t curveIndex = -1;
    std::vector<DataFileCurve> ownCurve = {};  // none or one
    std::string text = {};
    std::vector<std::string> texts = {};
};
struct DataFileSeqKeyframe {
    float key = 0, length = 1;
    bool stretch = false, disabled = false;
    std::vector<DataFileSeqChannel> channels = {};
};
// A tag: 0 link (linkId counts the chunk's tracks depth first from 0), 1 invisible, 2 disabled.
struct DataFileSeqTag {
    int32_t kind = 0;
    int32_t linkId = 0;
};
struct DataFileSeqTrack {
    std::string kind;  // "GraphicTrack", "RealTrack", "GroupTrack" ...
    std::string name = {};
    int32_t subType = 0, traits = 0;
    bool hold = false;
    int32_t interpolation = 0;  // real and colour tracks
    std::vector<DataFileSeqTag> tags = {};
    std::vector<DataFileCurve> ownedCurves = {};
    std::vector<std::string> otherResources = {};  // resources of other types: one word each
    std::vector<DataFileSeqTrack> subTracks = {};
    std::vector<DataFileSeqKeyframe> keyframes = {};
};
struct DataFileSequence {
    std::string name;
    int32_t loopMode = 0, speedType = 0;
    float speed = 30, length = 60, volume = 1;
    int32_t xorigin = 0, yorigin = 0;
    std::vector<DataFileSeqKeyframe> messages = {};
    std::vector<DataFileSeqTrack> tracks = {};
    std::vector<std::pair<int32_t, std::string>> eventFunctions = {};  // event id, function name
    std::vector<DataFileSeqKeyframe> moments = {};
};

// A shader (SHDR): GLSL 330 sources of the vertex and fragment stages. With only one of the two
// texts given, the entry holds that text as the stage's stored compile error.
struct DataFileShader {
    std::string name;
    std::string vertex, fragment;
    int32_t typeCode = 2;  // 1 makes the runner transpose 4 x 4 matrices as it writes them
    // Manifest only: the files the sources are read from (DataFile_LoadShaderFiles).
    std::string vertexFile = {}, fragmentFile = {};
};

// A layer effect type's info (FEDS): its name and its JSON text (the runner's effect info form:
// name, displayname, type "filter" or "effect", parameters).
struct DataFileEffect {
    std::string name;
    std::string info;
};

// A code entry that carries bytecode instead of naming a compiled function: its instructions in
// the listing form (tools/datafile/DataFile_Assembler.h). The entry runs on the runner's
// interpreter wherever no compiled function of that name exists.
struct DataFileBytecode {
    std::string code;  // the code entry's name
    std::string listing;
    int32_t locals = 0;
    int32_t arguments = 0;
    // What the debug-information file says of the entry (DataFile_WriteDebugInfo): its source text
    // and (instruction byte offset, character position in the source) pairs in ascending offset
    // order. Nothing is written for an entry without pairs.
    std::string source = {};
    std::vector<std::pair<int32_t, int32_t>> lines = {};
};

// Extension packages (EXTN): each package's files (a native library, or a script file whose name
// ends in ".qnl"), the functions each file offers and its start and end functions, and the
// package's options. Argument types: 1 a text, 2 a number; a result type 1 is a text.
struct DataFileExtensionFunction {
    std::string name;
    std::string externalName;  // the library's symbol; empty: the name
    int32_t id = 0;
    int32_t kind = 11;         // calling-convention code
    int32_t resultType = 2;
    std::vector<int32_t> argumentTypes = {};
    // Writes this argument count as it stands instead of the types' (fixtures of bad files).
    std::optional<int32_t> rawArgumentCount = std::nullopt;
};
struct DataFileExtensionFile {
    std::string fileName;
    std::string initName = {}, finalName = {};
    int32_t kind = 1;
    std::vector<DataFileExtensionFunction> functions = {};
};
struct DataFileExtensionOption {
    std::string name, value;
    int32_t kind = 2;  // 0 boolean ("True"), 1 number, 2 text
};
struct DataFileExtension {
    std::string name;
    std::string origin = "quennet";  // "ZelkoGames" marks the engine maker's own packages
    std::vector<DataFileExtensionFile> files = {};
    std::vector<DataFileExtensionOption> options = {};
    bool absent = false;  // the package's offset is 0: an empty slot
};

struct DataFileDesc {
    // The save area's folder name: refused when it could not be one folder (runner/library/files/SaveArea.h).
    std::string gameName = "quennet_game";
    // Writes this game name as it stands instead of gameName (fixtures of bad files).
    std::optional<std::string> rawGameName = std::nullopt;
    std::string displayName = "Quennet";
    int32_t windowWidth = 640, windowHeight = 480;
    float gameSpeed = 60;
    // GEN8's quiet flag, clear in a debug build: set, debug_mode reads 0 and the runner queues no
    // messages for the debugger and starts no profiler (a player's build).
    bool quiet = false;
    uint32_t lastInstanceId = 100000;
    std::vector<std::string> code;  // code entries in order; names used elsewhere are added
    std::vector<DataFileBytecode> bytecode;  // entries that carry bytecode (added to code too)
    std::vector<DataFileScript> scripts;
    std::vector<std::string> globalScripts;  // code names run once before the first room
    std::vector<std::string> gameEnd;
    std::vector<DataFileObject> objects;
    std::vector<DataFileTimeline> timelines;
    std::vector<DataFilePath> paths;         // PATH, written when there are any
    std::vector<DataFileRoom> rooms;
    std::vector<std::string> roomOrder;      // room names; empty: every room in order
    std::vector<std::pair<std::string, std::string>> constants;
    std::vector<DataFilePage> pages;
    std::vector<int32_t> pageItems;          // the texture page of each TPAG item
    // Texture pages, items, groups and embedded images in full; when not empty, written in place
    // of `pages` and `pageItems`.
    DataFileTextures textures;
    std::vector<std::string> functions;      // FUNC names (built-ins or scripts the code calls)
    std::vector<std::string> variables;      // VARI names
    std::vector<DataFileChunk> extraChunks;  // written as they stand, before CODE
    std::vector<DataFileSprite> sprites;     // SPRT, written when there are any
    std::vector<DataFileBackground> backgrounds;  // BGND, written when there are any
    std::vector<DataFileFont> fonts;              // FONT, written when there are any
    // The bytecode version of GEN8 (fonts of the old layout go with a version below 17).
    uint8_t bytecodeVersion = 17;
    std::vector<DataFileSound> sounds;       // SOND and AUDO, written when there are any
    // AGRP: the audio groups' names, group 0 first. A sound of a group above 0 keeps its data in
    // that group's own file (DataFile_WriteAudioGroup), not in the data file.
    std::vector<std::string> audioGroups;
    bool audio = false;                      // the options' audio flag; on whenever there are sounds
    // The options' collision-compatibility flag: instance boxes of whole pixels, inclusive edges.
    bool integerBoxCollisions = false;
    bool arrayCopyOnWrite = true;            // the options' array copy-on-write flag
    bool errorsEndGame = false;              // the options' flag that makes every shown error fatal
    std::vector<DataFileCurve> curves;       // ACRV, written when there are any
    // Images still to be placed on pages (DataFile_PlaceArt); the manifest places them at its end.
    std::vector<DataFileArt> art;
    int32_t artPageSize = 2048;              // the side of a shared page
    std::vector<DataFileSequence> sequences;  // SEQN, written when there are any (after ACRV)
    std::vector<DataFileShader> shaders;     // SHDR, written when there are any
    std::vector<DataFileEffect> effects;     // FEDS, written when there are any
    std::vector<DataFileExtension> extensions;  // EXTN, written when there are any
};

// The file "audiogroup%d.dat" of a group above 0: an 8-byte header and an AUDO chunk whose
// entries, numbered like the data file's, hold the data of that group's sounds only.
std::vector<uint8_t> DataFile_WriteAudioGroup(const DataFileDesc& desc, int32_t group);

// The file image; error is set (and the image empty) when the description names an object or room
// that does not exist. codeNames, when given, receives the code entries' names in their order.
std::vector<uint8_t> DataFile_Write(const DataFileDesc& desc, std::string* error,
                                    std::vector<std::string>* codeNames = nullptr);
bool DataFile_WriteFile(const DataFileDesc& desc, const std::string& path, std::string* error);
// The debug-information file that goes beside the data file (its name with ".zkdebug" in place of
// the extension): a FORM with DBGI (per code index its line record: u32 word count, the pairs),
// SCPT (u32 count, per code index the file offset of its zero-terminated source, 0 for none) and
// an empty INST, for the bytecode entries that carry lines.
std::vector<uint8_t> DataFile_WriteDebugInfo(const DataFileDesc& desc);

// A skeleton sprite named `name` from "<base>.json" and "<base>.atlas" beside it and the PNG page
// images the atlas names (looked up with `find`), stored as they are; false with why when a file
// cannot be read.
bool DataFile_ReadSkeletonFiles(const std::string& name, const std::string& jsonFile,
                                const std::function<std::string(const std::string&)>& find, DataFileSprite* sprite,
                                std::string* why);
// The SPRT chunk's data for a chunk whose data starts at image offset `at`, with the image offsets
// of the TPAG items. Names are stored inside the chunk.
// sequenceFields, when given, receives per sprite the image offset of its sequence word (0: the
// entry has none).
std::vector<uint8_t> DataFile_SpriteChunk(const std::vector<DataFileSprite>& sprites, size_t at,
                                          const std::vector<uint32_t>& itemOffsets,
                                          std::vector<size_t>* sequenceFields = nullptr);
// The FONT chunk's data for a chunk whose data starts at image offset `at`.
std::vector<uint8_t> DataFile_FontChunk(const std::vector<DataFileFont>& fonts, size_t at,
                                        const std::vector<uint32_t>& itemOffsets);
// The BGND chunk's data for a chunk whose data starts at image offset `at`.
std::vector<uint8_t> DataFile_BackgroundChunk(const std::vector<DataFileBackground>& backgrounds, size_t at,
                                              const std::vector<uint32_t>& itemOffsets);
// A collision mask from width x height pixels (R, G, B, A bytes; alpha in the high byte): a pixel
// is solid when its alpha is nonzero.
std::vector<uint8_t> DataFile_MaskFromPixels(int32_t width, int32_t height, const std::vector<uint32_t>& pixels);

// Reads a manifest (see tools/datafile/README.md); error names the line of the first problem.
// Files the manifest names by a relative path are looked for in `folders`, in order.
bool DataFile_ParseManifest(const std::string& text, DataFileDesc* desc, std::string* error);
bool DataFile_ParseManifest(const std::string& text, DataFileDesc* desc, std::string* error,
                            const std::vector<std::string>& folders);
// The C++ header of a game's asset indices, for its compiled code: in namespace `space`, one
// `inline constexpr int32_t` per named sprite, object, room, sound, font, curve, shader, path,
// timeline, sequence and tileset, in that order, named as the description names it and holding its
// index; then `space::table::ROWS`, each of them again as (kind, name, index), with the manifest's
// word for the kind. Fails with the reason when a name could not be a C++ constant (or is "table")
// or one name is given to two assets (the header could hold only one).
bool DataFile_AssetHeader(const DataFileDesc& desc, const std::string& space, std::string* header, std::string* error);
// The words a manifest's event line may name an event kind by, with the kind's number.
struct DataFileEventKindWord {
    const char* word;
    int32_t kind;
};
const std::vector<DataFileEventKindWord>& DataFile_EventKindWords();

// ---- images on texture pages ----

// Places desc->art on texture pages appended to desc->textures: a shared page packs images in
// shelves, tallest first, two texels apart, and is cut to the powers of two its images use (with
// the gap after the widest shelf); an `alone` image gets a page of exactly its size. Each texture
// group's images go on pages of their own, the groups in order, each group's shared pages before
// its alone ones; the first group is "default", made when there is none. Each image becomes a page
// item (in the order of `art`), named by its sprite's frame or its font. Pages are stored in the
// plain QOI form, which a start decodes without inflating. Empties `art`. Fails (with the reason)
// on an image larger than a page, a sprite, font or group that does not exist, or a description
// that still uses `pages` and `pageItems`.
bool DataFile_PlaceArt(DataFileDesc* desc, std::string* error);
// Reads a PNG file into R, G, B, A pixels.
bool DataFile_ReadPng(const std::string& path, int32_t* width, int32_t* height, std::vector<uint32_t>* pixels,
                      std::string* error);
// Renders characters first..last of a TrueType face (those the face has; 127-159 never) at a pixel
// height into one glyph sheet: white, coverage as alpha, every cell a full line high (the glyph's
// ink placed under the ascender) and as wide as its ink, with a clear texel on every side of it
// (the sheet's edges included). Fills the font's glyphs and ascender.
bool DataFile_RenderFont(const std::string& fontFile, int32_t pixelHeight, int32_t first, int32_t last,
                         DataFileFont* font, DataFileArt* sheet, std::string* error);
// Reads every shader's source files, named relative to `folder` (the manifest's); false with the
// error set when one cannot be read or is empty.
bool DataFile_LoadShaderFiles(DataFileDesc* desc, const std::string& folder, std::string* error);
