// The common game state: start values, release at exit, and the built-in variables over it.
#include "runner/library/game_state/Score_State.h"

#include "runner/library/async/Other_Events.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RValue_Text.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/runtime/variables/Variable_Convert.h"

namespace {

// Its caption pointers are null until Common_Init runs and again after a release, so readers must
// allow for null.
CommonState g_common;
// Kept apart from g_common so that the reset in Common_Init leaves the installed hook in place.
CommonHooks g_commonHooks;

constexpr const char* SCORE_CAPTION = "Score: '";
constexpr const char* LIVES_CAPTION = "Lives: ";
constexpr const char* HEALTH_CAPTION = "Health: ";

// A counted record over its own copy of the text.
RefString* NewCaption(const char* text) {
    // The allocation is not constructed, so text, count and length are each set by hand; the count
    // of 1 belongs to the caller.
    auto* record = static_cast<RefString*>(QN_ALLOC(sizeof(RefString)));
    record->text = String_Duplicate(text);
    record->count = 1;
    record->length = static_cast<uint32_t>(String_LengthBounded(record->text, REFSTRING_CONSTANT - 1));
    return record;
}

// Gives up this holder's count and nulls the pointer, which makes a second release of the same
// caption do nothing.
void ReleaseCaption(RefString** caption) {
    if (*caption != nullptr) RefString_Release(*caption);
    *caption = nullptr;
}

void ResetDisplayWords() {
    g_common.drawApplicationSurface = true;
    g_common.guiWidth = -1;
    g_common.guiHeight = -1;
}

bool GetCaption(const RefString* caption, RValue* result) {
    if (caption == nullptr) {
        RValue_SetString(result, "");
        return true;
    }
    RValue_SetStringRecord(result, caption);
    return true;
}

// A string shares its record (one more count); any other value is stored as its text form.
bool SetCaption(RefString** caption, const RValue* value) {
    RefString* record = nullptr;
    // A string value without a record has nothing to share and takes the text path below.
    if (RValue_Kind(value) == VALUE_STRING && value->pRefString != nullptr) {
        record = value->pRefString;
        // The new count is taken before the old record is released. When the value carries the
        // record the caption already holds, the release below then only undoes this step instead
        // of dropping a count that the caption still needs.
        ++record->count;
    } else {
        // The buffer's text lasts only for this block, so NewCaption makes its own copy of it.
        ScopedTextBuffer text;
        TextBuffer_AppendValue(text.Get(), value);
        record = NewCaption(text.Text());
    }
    ReleaseCaption(caption);
    *caption = record;
    return true;
}

// Frees what the result held first, since the plain assignment would otherwise lose a counted
// value.
bool GetNumber(double number, RValue* result) {
    RValue_Free(result);
    *result = RValue_MakeReal(number);
    return true;
}

// Scripts see a flag as the real 1 or 0, not as a boolean kind.
bool GetFlag(bool flag, RValue* result) {
    RValue_Free(result);
    *result = RValue_MakeReal(flag ? 1 : 0);
    return true;
}

}  // namespace

CommonState& Common_State() { return g_common; }
CommonHooks& Common_Hooks() { return g_commonHooks; }

// Releases first because assigning a fresh CommonState nulls the caption pointers and would lose
// their records. On the first call they are null and the releases do nothing.
void Common_Init() {
    ReleaseCaption(&g_common.scoreCaption);
    ReleaseCaption(&g_common.livesCaption);
    ReleaseCaption(&g_common.healthCaption);
    g_common = CommonState{};
    g_common.scoreCaption = NewCaption(SCORE_CAPTION);
    g_common.livesCaption = NewCaption(LIVES_CAPTION);
    g_common.healthCaption = NewCaption(HEALTH_CAPTION);
}

void Common_ReleaseCaptions() {
    ReleaseCaption(&g_common.scoreCaption);
    ReleaseCaption(&g_common.livesCaption);
    ReleaseCaption(&g_common.healthCaption);
    ResetDisplayWords();
}

void Common_Shutdown() {
    Common_ReleaseCaptions();
    // Runs after the captions have given up their counts, and before GC_Shutdown ends the
    // collector.
    GC_FullCollect();
    GC_Shutdown();
}

// Instance and array index are ignored here and in the accessors below, as the state is
// program-wide.
bool Common_GetScore(ZKObjectBase*, int32_t, RValue* result) { return GetNumber(g_common.score, result); }
bool Common_SetScore(ZKObjectBase*, int32_t, RValue* value) {
    double number = 0;
    // The number is read into a local first, so a value that cannot be read leaves the score as it
    // was; the other numeric setters follow the same pattern.
    if (!Variable_ReadNumber(value, &number)) return false;
    g_common.score = Variable_RoundToInt32(number);
    return true;
}
bool Common_GetLives(ZKObjectBase*, int32_t, RValue* result) { return GetNumber(g_common.lives, result); }
// The no-more-lives event runs only on the step from some lives to none, not on every write below 1.
bool Common_SetLives(ZKObjectBase*, int32_t, RValue* value) {
    double number = 0;
    if (!Variable_ReadNumber(value, &number)) return false;
    // Keeps the old count because the event depends on the step: 1 to 0 performs it, while 0 to -1
    // or the starting -1 to 0 does not.
    const int32_t old = g_common.lives;
    g_common.lives = Variable_RoundToInt32(number);
    // The test uses the rounded count, so writing 0.4 over 1 stores 0 and performs the event. The
    // new value is already stored, so an event handler reads it and may set lives again.
    if (old > 0 && g_common.lives < 1 && g_commonHooks.performOtherEvent != nullptr)
        g_commonHooks.performOtherEvent(EVENT_OTHER_NO_MORE_LIVES);
    return true;
}
bool Common_GetHealth(ZKObjectBase*, int32_t, RValue* result) { return GetNumber(g_common.health, result); }
bool Common_SetHealth(ZKObjectBase*, int32_t, RValue* value) {
    double number = 0;
    if (!Variable_ReadNumber(value, &number)) return false;
    const double old = g_common.health;
    g_common.health = number;
    // Health is compared unrounded: falling from 100 to 0.4 performs nothing, and the next step to
    // 0 does.
    if (old > 0 && number <= 0 && g_commonHooks.performOtherEvent != nullptr)
        g_commonHooks.performOtherEvent(EVENT_OTHER_NO_MORE_HEALTH);
    return true;
}
bool Common_GetShowScore(ZKObjectBase*, int32_t, RValue* result) { return GetFlag(g_common.showScore, result); }
bool Common_SetShowScore(ZKObjectBase*, int32_t, RValue* value) {
    double number = 0;
    if (!Variable_ReadNumber(value, &number)) return false;
    g_common.showScore = Variable_Flag(number);
    // Set on every successful write, even one that leaves show_score the same, so a written value
    // can be told from the default.
    g_common.showScoreSet = true;
    return true;
}
bool Common_GetShowLives(ZKObjectBase*, int32_t, RValue* result) { return GetFlag(g_common.showLives, result); }
bool Common_SetShowLives(ZKObjectBase*, int32_t, RValue* value) {
    double number = 0;
    if (!Variable_ReadNumber(value, &number)) return false;
    g_common.showLives = Variable_Flag(number);
    return true;
}
bool Common_GetShowHealth(ZKObjectBase*, int32_t, RValue* result) { return GetFlag(g_common.showHealth, result); }
bool Common_SetShowHealth(ZKObjectBase*, int32_t, RValue* value) {
    double number = 0;
    if (!Variable_ReadNumber(value, &number)) return false;
    g_common.showHealth = Variable_Flag(number);
    return true;
}
bool Common_GetScoreCaption(ZKObjectBase*, int32_t, RValue* result) {
    return GetCaption(g_common.scoreCaption, result);
}
bool Common_SetScoreCaption(ZKObjectBase*, int32_t, RValue* value) { return SetCaption(&g_common.scoreCaption, value); }
bool Common_GetLivesCaption(ZKObjectBase*, int32_t, RValue* result) {
    return GetCaption(g_common.livesCaption, result);
}
bool Common_SetLivesCaption(ZKObjectBase*, int32_t, RValue* value) { return SetCaption(&g_common.livesCaption, value); }
bool Common_GetHealthCaption(ZKObjectBase*, int32_t, RValue* result) {
    return GetCaption(g_common.healthCaption, result);
}
bool Common_SetHealthCaption(ZKObjectBase*, int32_t, RValue* value) {
    return SetCaption(&g_common.healthCaption, value);
}
bool Common_GetCursorSprite(ZKObjectBase*, int32_t, RValue* result) { return GetNumber(g_common.cursorSprite, result); }
bool Common_SetCursorSprite(ZKObjectBase*, int32_t, RValue* value) {
    double number = 0;
    if (!Variable_ReadNumber(value, &number)) return false;
    // Stored without checking that such a sprite exists.
    g_common.cursorSprite = Variable_RoundToInt32(number);
    return true;
}

// Only names, descriptions and accessor pointers are handed over; no state is read, so this does
// not depend on Common_Init having run.
void Common_RegisterBuiltInVariables() {
    Variable_RegisterBuiltIn("score", "the game's score", Common_GetScore, Common_SetScore);
    Variable_RegisterBuiltIn("lives", "the game's lives; the no-more-lives event runs as it falls to 0 or below",
                             Common_GetLives, Common_SetLives);
    Variable_RegisterBuiltIn("health", "the game's health; the no-more-health event runs as it falls to 0 or below",
                             Common_GetHealth, Common_SetHealth);
    Variable_RegisterBuiltIn("show_score", "whether the window's caption shows the score",
                             Common_GetShowScore, Common_SetShowScore);
    Variable_RegisterBuiltIn("show_lives", "whether the window's caption shows the lives",
                             Common_GetShowLives, Common_SetShowLives);
    Variable_RegisterBuiltIn("show_health", "whether the window's caption shows the health",
                             Common_GetShowHealth, Common_SetShowHealth);
    Variable_RegisterBuiltIn("caption_score", "the caption's label for the score",
                             Common_GetScoreCaption, Common_SetScoreCaption);
    Variable_RegisterBuiltIn("caption_lives", "the caption's label for the lives",
                             Common_GetLivesCaption, Common_SetLivesCaption);
    Variable_RegisterBuiltIn("caption_health", "the caption's label for the health",
                             Common_GetHealthCaption, Common_SetHealthCaption);
    Variable_RegisterBuiltIn("cursor_sprite", "the sprite drawn at the mouse pointer (-1: none)",
                             Common_GetCursorSprite, Common_SetCursorSprite);
}
