// The classic game-state globals of scripts (score, lives, health, their display switches and
// captions, the cursor sprite) and the display words the common start-up sets with them.
//
// Common_Init gives them their start values once, before the first room; from then on only the
// built-in variables change them. Common_ReleaseCaptions releases the captions at shut-down;
// Common_Shutdown also runs the collector's final collection. Main thread only.
#pragma once

#include <cstdint>

#include "runner/runtime/values/RValue.h"

struct RefString;
class ZKObjectBase;

struct CommonState {
    int32_t score = 0;
    int32_t lives = -1;
    double health = 100.0;
    bool showScore = true;
    bool showLives = false;
    bool showHealth = false;
    bool showScoreSet = false;  // show_score was written; saved with the game
    RefString* scoreCaption = nullptr;   // counted records; Common_Init makes them
    RefString* livesCaption = nullptr;
    RefString* healthCaption = nullptr;
    int32_t cursorSprite = -1;  // -1: none
    // Display state owned by frame drawing, started here with the rest.
    bool drawApplicationSurface = true;
    int32_t guiWidth = -1;  // -1: not set
    int32_t guiHeight = -1;
};

// The one common state.
CommonState& Common_State();

// What the state asks of the floors above it; start-up fills it. Null: nothing happens.
struct CommonHooks {
    // Performs the other event of that number on every active instance.
    void (*performOtherEvent)(int32_t subKind) = nullptr;
};
CommonHooks& Common_Hooks();

// Every global above to its start value; the captions become new records holding "Score: '",
// "Lives: " and "Health: " (their old records, if any, are released).
void Common_Init();
// Releases the caption records and puts the display words back to their start (the library's
// shut-down step; the runtime's collection then frees the records).
void Common_ReleaseCaptions();
// Program exit on its own: Common_ReleaseCaptions, then the full collection and the collector's
// shutdown (which clears the global struct and the object container pointers).
void Common_Shutdown();

// ---- the built-in variables over this state ----
// Getters and setters with the built-in variable signature. A number assigned to a caption is
// stored as its text form; score, lives and the cursor sprite keep whole numbers (rounded, halves
// to even), health a real; the show flags are set by a value that rounds to 1 or more. A value
// that is no number is reported and changes nothing. Lives falling from above 0 to below 1, and
// health from above 0 to 0 or less, perform the no-more-lives or no-more-health event.
bool Common_GetScore(ZKObjectBase* instance, int32_t arrayIndex, RValue* result);
bool Common_SetScore(ZKObjectBase* instance, int32_t arrayIndex, RValue* value);
bool Common_GetLives(ZKObjectBase* instance, int32_t arrayIndex, RValue* result);
bool Common_SetLives(ZKObjectBase* instance, int32_t arrayIndex, RValue* value);
bool Common_GetHealth(ZKObjectBase* instance, int32_t arrayIndex, RValue* result);
bool Common_SetHealth(ZKObjectBase* instance, int32_t arrayIndex, RValue* value);
bool Common_GetShowScore(ZKObjectBase* instance, int32_t arrayIndex, RValue* result);
bool Common_SetShowScore(ZKObjectBase* instance, int32_t arrayIndex, RValue* value);
bool Common_GetShowLives(ZKObjectBase* instance, int32_t arrayIndex, RValue* result);
bool Common_SetShowLives(ZKObjectBase* instance, int32_t arrayIndex, RValue* value);
bool Common_GetShowHealth(ZKObjectBase* instance, int32_t arrayIndex, RValue* result);
bool Common_SetShowHealth(ZKObjectBase* instance, int32_t arrayIndex, RValue* value);
bool Common_GetScoreCaption(ZKObjectBase* instance, int32_t arrayIndex, RValue* result);
bool Common_SetScoreCaption(ZKObjectBase* instance, int32_t arrayIndex, RValue* value);
bool Common_GetLivesCaption(ZKObjectBase* instance, int32_t arrayIndex, RValue* result);
bool Common_SetLivesCaption(ZKObjectBase* instance, int32_t arrayIndex, RValue* value);
bool Common_GetHealthCaption(ZKObjectBase* instance, int32_t arrayIndex, RValue* result);
bool Common_SetHealthCaption(ZKObjectBase* instance, int32_t arrayIndex, RValue* value);
bool Common_GetCursorSprite(ZKObjectBase* instance, int32_t arrayIndex, RValue* result);
bool Common_SetCursorSprite(ZKObjectBase* instance, int32_t arrayIndex, RValue* value);

// Registers the ten global built-in variables above (score, lives, health, show_score, show_lives,
// show_health, caption_score, caption_lives, caption_health, cursor_sprite); the variable table
// calls it in its global section.
void Common_RegisterBuiltInVariables();
