// The built-in registration areas: one table, in the order that fixes the built-in table's order
// and so each built-in's index. A data file's code names the built-ins, and the first row of a
// name wins, so a registrar's place here decides which of two rows of one name is found.
#include <initializer_list>
#include <iterator>

#include "runner/audio/Function_Audio.h"
#include "runner/extensions/Function_Debug.h"
#include "runner/extensions/Function_Gif.h"
#include "runner/extensions/Function_Platform.h"
#include "runner/extensions/Function_PlatformOther.h"
#include "runner/gamedata/GameData_Header.h"
#include "runner/graphics/Draw_Textured.h"
#include "runner/graphics/Function_Draw.h"
#include "runner/graphics/Function_Matrix.h"
#include "runner/graphics/shaders/Function_Shader.h"
#include "runner/graphics/shaders/Shader_VertexFormats.h"
#include "runner/graphics/vertices/Vertex_Buffer.h"
#include "runner/graphics/vertices/Vertex_Format.h"
#include "runner/input/Function_Dialog.h"
#include "runner/input/Function_Gamepad.h"
#include "runner/input/Function_Interaction.h"
#include "runner/instances/Function_Instance.h"
#include "runner/instances/Function_Skeleton.h"
#include "runner/instances/Function_Variable.h"
#include "runner/instances/collision/Function_Collision.h"
#include "runner/instances/events/Function_Event.h"
#include "runner/instances/motion/Function_Move.h"
#include "runner/instances/motion/Function_Path.h"
#include "runner/instances/physics/Function_Physics.h"
#include "runner/instances/timelines/Function_TimeLine.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/library/ds/Ds_Secure.h"
#include "runner/library/ds/Function_Ds.h"
#include "runner/library/files/Function_File.h"
#include "runner/library/files/Zip_Extract.h"
#include "runner/library/game_state/Highscore_Table.h"
#include "runner/library/json/Json_Convert.h"
#include "runner/library/math/Function_Date.h"
#include "runner/library/math/Function_Math.h"
#include "runner/network/Function_Http.h"
#include "runner/network/Network_Sockets.h"
#include "runner/rollback/Function_Rollback.h"
#include "runner/rooms/Function_RoomResource.h"
#include "runner/rooms/drawing/Function_Display.h"
#include "runner/rooms/drawing/Function_DrawRoom.h"
#include "runner/rooms/drawing/Function_Surface.h"
#include "runner/rooms/effects/Function_Effect.h"
#include "runner/rooms/layers/Function_Layer.h"
#include "runner/rooms/layers/Function_Particle.h"
#include "runner/rooms/views/Function_Camera.h"
#include "runner/runtime/code/Function_Intrinsic.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/collector/Function_GC.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/script_objects/Function_Exception.h"
#include "runner/runtime/vm/VM.h"
#include "runner/sequences/Function_Resource.h"
#include "runner/sequences/Function_Sequence.h"
#include "runner/sequences/Function_Time.h"
#include "runner/sprites/Function_Font.h"
#include "runner/sprites/Function_Sprite.h"
#include "runner/sprites/Function_SpriteDraw.h"
#include "runner/sprites/Function_SpriteResource.h"
#include "runner/sprites/Sprite_Draw.h"
#include "runner/sprites/Text_Draw.h"
#include "runner/startup/Function_AssetTags.h"
#include "runner/startup/Function_Game.h"
#include "runner/startup/Function_TextureGroup.h"
#include "runner/startup/Options.h"
#include "runner/startup/Runner_Startup.h"

namespace {

// Gives the highscore dialog its means of drawing and measuring text. Both hooks pass the same -1,
// -1 after the string, so a measured width belongs to the text as it is drawn; change one and the
// other has to follow. It sits in the table as a registrar only so that it runs in step with the
// dialog's own registration.
void InstallHighscoreText() {
    HighscoreTextHooks hooks;
    hooks.draw = [](float x, float y, const char* text) { Draw_Text(x, y, text, -1, -1); };
    hooks.width = [](const char* text) { return Draw_GetStringWidth(text, -1, -1); };
    Dialog_SetHighscoreTextHooks(hooks);
}

// An area: its label, printed before its registrars run in their order. The action area has no
// built-ins of its own and registers nothing.
struct BuiltinArea {
    // BuiltinArea_OfRow hands this pointer out to its callers, so it must outlive them; the string
    // literals in the table last as long as the program.
    const char* label;
    // An initializer_list only points at its array. The arrays here live as long as AREAS because
    // they are written inside its own initializer; a list filled in from a function's local braces
    // would dangle.
    std::initializer_list<void (*)()> registrars;
};

// Registrars take no arguments, so those that need a flag or a condition are wrapped in lambdas.
// The lambdas read the game header and the options when they run, not when this table is built, so
// both must be filled in before InitQNLFunctions is called. A registrar skipped by its condition
// leaves no gap: the rows after it move down, and indices therefore differ between games with and
// without version2.
const BuiltinArea AREAS[] = {
    {"HighScore..", {Highscore_Clear}},
    {"Game..", {Instance_RegisterBuiltins, Collision_RegisterBuiltins, Move_RegisterBuiltins, Game_RegisterBuiltins}},
    {"Math..", {Math_RegisterBuiltins}},
    {"Graphic..", {Draw_RegisterBuiltins, Draw_InstallTexturePageHooks, Sprite_RegisterBuiltins,
                   DrawRoom_RegisterBuiltins, SpriteDraw_RegisterBuiltins, Sprite_InstallTexturePageResolver,
                   Camera_RegisterBuiltins, Layer_RegisterBuiltins, Text_RegisterBuiltins, Display_RegisterBuiltins,
                   Window_RegisterBuiltins, Surface_RegisterBuiltins, Skeleton_RegisterBuiltins}},
    {"Action..", {}},
    {"File..", {File_RegisterBuiltins, FileSystem_RegisterBuiltins, Ini_RegisterBuiltins, Json_RegisterBuiltins,
                Zip_RegisterBuiltins, Http_RegisterBuiltins}},
    {"Resource..", {SpriteResource_RegisterBuiltins, TextureGroup_RegisterBuiltins, Font_RegisterBuiltins,
                    ResourceScripts_RegisterBuiltins, Path_RegisterBuiltins, TimeLine_RegisterBuiltins,
                    ResourceObjects_RegisterBuiltins, [] { ResourceRooms_RegisterBuiltins(Game_Header().version2); },
                    ResourceAssets_RegisterBuiltins,
                    [] {
                        // Without version2 the sequence and effect names are absent from the table
                        // altogether, so looking them up by name does not find rows from here.
                        if (!Game_Header().version2) return;
                        Sequence_RegisterBuiltins();
                        Effect_RegisterBuiltins();
                    },
                    AssetTags_RegisterBuiltins}},
    {"Interaction..", {Dialog_RegisterBuiltins, InstallHighscoreText,
                       [] { Interaction_RegisterBuiltins(Game_Header().version2); }}},
    {"3D..", {Matrix_RegisterBuiltins}},
    {"Particle..", {Particle_RegisterBuiltins}},
    {"Misc..", {GameSpeed_RegisterBuiltins, Event_RegisterBuiltins, Variable_RegisterBuiltins, Date_RegisterBuiltins,
                Debug_RegisterBuiltins, [] { if (!Runner_Options().storePlatform) External_RegisterBuiltins(); },
                GC_RegisterBuiltins, Exception_RegisterBuiltins, Clipboard_RegisterBuiltins,
                [] { if (Game_Header().version2) Gif_RegisterBuiltins(); }}},
    {"Time..", {Time_RegisterBuiltins}},
    {"DS..", {Ds_RegisterBuiltins, DsSecure_Install}},
    {"Sound..", {Audio_RegisterBuiltins}},
    {"Physics..", {Physics_RegisterBuiltins}},
    {"Gamepad..", {Gamepad_RegisterBuiltins}},
    {"Buffers..", {Buffer_RegisterBuiltins, VertexBuffer_RegisterBuiltins}},
    {"Networking..", {Network_RegisterBuiltins}},
    {"Shaders..", {Shader_RegisterBuiltins, VertexFormat_RegisterBuiltins, ShaderVertexFormats_Install}},
    {"Zelko..", {Platform_RegisterBuiltins, Win8_RegisterBuiltins}},
    {"Multiplayer..", {Rollback_RegisterBuiltins}},
};

// The first row each area registered at the last InitQNLFunctions, and then the intrinsics'.
int32_t g_areaFirstRow[std::size(AREAS) + 1] = {};

}  // namespace

// Fills the built-in table area by area and notes where each area begins, which BuiltinArea_OfRow
// later relies on. The interpreter is installed before the first registrar runs, and the
// intrinsics come after the last area so that they take no index from it.
void InitQNLFunctions() {
    // Entries that carry bytecode run on the interpreter; it answers neutrally while none runs.
    VM_Install();
    for (size_t i = 0; i < std::size(AREAS); ++i) {
        // Taken before the area's registrars run. If Game starts at row 0 and adds 40 rows, Math
        // starts at 40; an area that adds nothing gets the same start as the one after it.
        g_areaFirstRow[i] = Function_Count();
        StartupConsole->Printf("%s", AREAS[i].label);
        for (void (*registrar)() : AREAS[i].registrars) registrar();
    }
    // One entry more than there are areas: it ends the last area and is also where the intrinsics
    // start.
    g_areaFirstRow[std::size(AREAS)] = Function_Count();
    // The intrinsics compiled code calls for array and struct literals, self and other.
    int32_t id = -1;
    // This one name stands for the whole set: if it is already in the table, none of the
    // intrinsics are registered again. The id itself is not used.
    if (!Function_FindId("@@NewQNLObject@@", &id)) Intrinsic_RegisterBuiltins();
    StartupConsole->Printf("%s", "Fini\n");
}

// Finds the label of the area a table row came from, by the starts noted in InitQNLFunctions. The
// result is null for a row outside the table and for one that lies before the first area's start.
const char* BuiltinArea_OfRow(int32_t row) {
    if (row < 0 || row >= Function_Count()) return nullptr;
    // The test comes before the decrement, so the unsigned index ends at 0 without wrapping. An
    // area without rows has equal bounds and can never match: with starts 0, 0 and 40, row 39
    // belongs to the second area and row 40 to the third.
    for (size_t i = std::size(AREAS); i-- > 0;)
        if (row >= g_areaFirstRow[i] && row < g_areaFirstRow[i + 1]) return AREAS[i].label;
    // Rows from the closing entry onwards were added after the last area.
    return row >= g_areaFirstRow[std::size(AREAS)] ? BUILTIN_AREA_INTRINSICS : nullptr;
}
