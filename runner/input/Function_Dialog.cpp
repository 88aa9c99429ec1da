/*
 * Carries the script calls for message boxes, questions, text queries, file choosers and the
 * highscore table to the modules that do the work. Each handler turns its arguments into C++
 * values, makes the call and writes the answer into result. The modal dialogs hold the script
 * inside the call until they are answered and then clear the input state, while the asynchronous
 * ones come back at once with a request id. The four file choosers meet in FileChosen, which also
 * records the chosen path as accessible. The one piece of state kept here is the pair of text
 * hooks that draw_highscore uses.
 */
#include "runner/input/Function_Dialog.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runner/input/Dialog_Main.h"
#include "runner/input/IO_Main.h"
#include "runner/input/Window_Geometry.h"
#include "runner/library/files/File_Area.h"
#include "runner/library/game_state/Highscore_Table.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/support/Debug_Messages.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/values/RValue_Text.h"

namespace {
using namespace qn::builtin;

// Both pointers start null and are replaced together by Dialog_SetHighscoreTextHooks.
HighscoreTextHooks g_highscoreText;

// The argument's text form (a string as it is, other values as show_debug_message writes them).
std::string DialogArgText(const RValue* args, int i) {
    // An unset value gives an empty text, since nothing is appended to the buffer for it. A number
    // passed as the prompt is therefore shown as text instead of being refused as a non-string.
    const RValue* v = &args[i];
    if (RValue_Kind(v) == VALUE_STRING) return ZKGetString(args, i);
    ScopedTextBuffer buffer;
    if (RValue_Kind(v) != VALUE_UNSET) TextBuffer_AppendValue(buffer.Get(), v);
    return buffer.Text();
}

// The pointer belongs to the string Window_GetCaption hands out, so it is asked for again for each
// dialog and not kept.
const char* Caption() { return Window_GetCaption().c_str(); }

QN_BUILTIN_HANDLER(F_ShowMessage) {
    Dialog_Message(Caption(), DialogArgText(args, 0).c_str());
    // Runs after the box has closed, so keys and clicks recorded before that moment do not count
    // as input for the game when the script goes on.
    IO_Clear();
}
QN_BUILTIN_HANDLER(F_ShowQuestion) {
    SetTruth(result, Dialog_Question(Caption(), DialogArgText(args, 0).c_str()));
    IO_Clear();
}
QN_BUILTIN_HANDLER(F_ShowMessageAsync) {
    SetReal(result, Dialog_MessageAsync(Caption(), DialogArgText(args, 0).c_str()));
    IO_Clear();
}
QN_BUILTIN_HANDLER(F_ShowQuestionAsync) {
    SetReal(result, Dialog_QuestionAsync(Caption(), DialogArgText(args, 0).c_str()));
    IO_Clear();
}
QN_BUILTIN_HANDLER(F_ShowError) {
    // The text is copied first and then printed through "%s", so a percent sign in a game's
    // message is shown as it is and not taken as a format.
    const std::string text = ReadString(args, 0);
    (void)ReadBool(args, 1);
    Error_Report("%s", text.c_str());
    Debug_QueueMessage(DEBUG_MESSAGE_SCRIPT, "Show error");
}
QN_BUILTIN_HANDLER(F_ShowInfo) {
    DebugConsole->Printf("%s", "show_info(str) not supported\n");
    IO_Clear();
}
QN_BUILTIN_HANDLER(F_LoadInfo) {
    DebugConsole->Printf("%s", "load_info(str) not supported\n");
    SetReal(result, 0);
}
QN_BUILTIN_HANDLER(F_HighscoreClear) { Highscore_Clear(); }
QN_BUILTIN_HANDLER(F_HighscoreAdd) {
    const std::string name = ReadString(args, 0);
    // The name is already a copy of its own here, so reading the second argument cannot disturb
    // it.
    Highscore_Add(name.c_str(), ReadInt32(args, 1));
}
QN_BUILTIN_HANDLER(F_HighscoreValue) { SetReal(result, Highscore_GetValue(ReadInt32(args, 0))); }
QN_BUILTIN_HANDLER(F_HighscoreName) {
    const char* name = Highscore_GetName(ReadInt32(args, 0));
    // A place without a name gives the empty string, so scripts get a string in either case.
    SetString(result, name != nullptr ? name : "");
}
QN_BUILTIN_HANDLER(F_DrawHighscore) {
    const int32_t x1 = ReadInt32(args, 0), y1 = ReadInt32(args, 1), x2 = ReadInt32(args, 2), y2 = ReadInt32(args, 3);
    if (g_highscoreText.draw == nullptr || g_highscoreText.width == nullptr) return;
    // Whole-number division: with y1 = 100 and y2 = 355 the step is 25, so the rows start at 100,
    // 125, 150 and so on, and the 5 left over are not shared out. With y2 above y1 the step is
    // negative and the rows run upwards.
    const int32_t step = (y2 - y1) / 10;
    int32_t y = y1;
    for (int32_t place = 1; place <= HIGHSCORE_PLACES; ++place, y += step) {
        const char* name = Highscore_GetName(place);
        g_highscoreText.draw(float(x1), float(y), name != nullptr ? name : "");
        // Room for any 32-bit number: the longest, -2147483648, takes 11 characters and the
        // closing zero.
        char score[16];
        std::snprintf(score, sizeof score, "%d", Highscore_GetValue(place));
        // The score is set flush right against x2 by taking off its width: with x2 = 300 and a
        // score 40 wide it starts at 260. The name starts at x1.
        g_highscoreText.draw(float(x2 - g_highscoreText.width(score)), float(y), score);
    }
}
QN_BUILTIN_HANDLER(F_GetInteger) {
    const std::string prompt = DialogArgText(args, 0), initial = DialogArgText(args, 1);
    std::string answer;
    // Cancelled, the result stays as the call left it.
    if (Dialog_InputQuery(Caption(), prompt.c_str(), initial.c_str(), &answer))
        SetReal(result, std::atof(answer.c_str()));
    IO_Clear();
}
QN_BUILTIN_HANDLER(F_GetString) {
    const std::string prompt = DialogArgText(args, 0), initial = DialogArgText(args, 1);
    std::string answer;
    const bool ok = Dialog_InputQuery(Caption(), prompt.c_str(), initial.c_str(), &answer);
    IO_Clear();
    // Cancel and an answer left empty both come out as "", so a script cannot tell them apart.
    SetString(result, ok ? answer.c_str() : "");
}
// Serves both get_integer_async and get_string_async: the request is the same for the two, and no
// number is made of the answer here. Unlike the asynchronous message and question, it leaves the
// input state alone.
QN_BUILTIN_HANDLER(F_GetInputAsync) {
    const std::string prompt = DialogArgText(args, 0), initial = DialogArgText(args, 1);
    SetReal(result, Dialog_InputQueryAsync(Caption(), prompt.c_str(), initial.c_str()));
}
QN_BUILTIN_HANDLER(F_GetLoginAsync) {
    const std::string user = ReadString(args, 0), password = ReadString(args, 1);
    SetReal(result, Dialog_LoginAsync(user.c_str(), password.c_str()));
}

// A chosen path joins the paths scripts may then open outside the save area.
void FileChosen(RValue* result, bool save, const std::string& filter, const std::string& name, const char* folder,
                const char* title) {
    std::string path;
    // folder and title are null for the short built-ins, which the choosers accept, as they do for
    // any argument.
    const bool chosen = save ? Dialog_GetSaveFileName(filter.c_str(), name.c_str(), folder, title, &path)
                             : Dialog_GetOpenFileName(filter.c_str(), name.c_str(), folder, title, &path);
    // Done before the script gets the path, so it can open the file straight away. An open dialog
    // grants reading and a save dialog writing; a cancelled one grants nothing.
    if (chosen) FileAccess_AddPath(save ? FileAccessList::Write : FileAccessList::Read, path.c_str(), false);
    IO_Clear();
    SetString(result, chosen ? path.c_str() : "");
}
QN_BUILTIN_HANDLER(F_GetOpenFilename) { FileChosen(result, false, ReadString(args, 0), ReadString(args, 1), nullptr, nullptr); }
QN_BUILTIN_HANDLER(F_GetSaveFilename) { FileChosen(result, true, ReadString(args, 0), ReadString(args, 1), nullptr, nullptr); }
QN_BUILTIN_HANDLER(F_GetOpenFilenameExt) {
    // Copies that live until the handler ends, because FileChosen takes these two as bare
    // pointers. The filter and name become strings of their own in the call.
    const std::string folder = ReadString(args, 2), title = ReadString(args, 3);
    FileChosen(result, false, ReadString(args, 0), ReadString(args, 1), folder.c_str(), title.c_str());
}
QN_BUILTIN_HANDLER(F_GetSaveFilenameExt) {
    const std::string folder = ReadString(args, 2), title = ReadString(args, 3);
    FileChosen(result, true, ReadString(args, 0), ReadString(args, 1), folder.c_str(), title.c_str());
}

// The number given to Guarded has to cover the last argument its handler reads: draw_highscore
// reads arguments 0 to 3, so it has 4. The rows in plain braces belong to handlers that read no
// argument at all.
constexpr BuiltinRow DIALOG_ROWS[] = {
    Guarded<1, F_ShowMessage>("show_message", "text -> none",
        "shows the text in a box and waits for OK (on the console without a display)"),
    Guarded<1, F_ShowQuestion>("show_question", "text -> real",
        "asks a yes-or-no question in a box; 1 for yes, 0 for no"),
    Guarded<1, F_ShowMessageAsync>("show_message_async", "text -> real",
        "shows the text in a box without waiting; an async dialog event follows; its request id"),
    Guarded<1, F_ShowQuestionAsync>("show_question_async", "text -> real",
        "asks a yes-or-no question without waiting; an async dialog event brings the answer"),
    Guarded<2, F_ShowError>("show_error", "text, abort -> none", "reports the text as an error of the game"),
    {"show_info", F_ShowInfo, 0, "-> none", "does nothing but say the game information window is not supported"},
    {"load_info", F_LoadInfo, 1, "filename -> real",
     "does nothing but say the game information window is not supported (answers 0)"},
    {"highscore_clear", F_HighscoreClear, 0, "-> none", "empties the highscore table"},
    Guarded<2, F_HighscoreAdd>("highscore_add", "name, score -> none",
        "adds a name and score to the highscore table, in its place"),
    Guarded<1, F_HighscoreValue>("highscore_value", "place -> real",
        "the score at a place of the highscore table, from 1"),
    Guarded<1, F_HighscoreName>("highscore_name", "place -> string",
        "the name at a place of the highscore table, from 1"),
    Guarded<4, F_DrawHighscore>("draw_highscore", "x1, y1, x2, y2 -> none", "draws the highscore table in a rectangle"),
    Guarded<2, F_GetInteger>("get_integer", "prompt, default -> real", "asks for a number in a box and waits for it"),
    Guarded<2, F_GetInputAsync>("get_integer_async", "prompt, default -> real",
        "asks for a number without waiting; an async dialog event brings it"),
    Guarded<2, F_GetString>("get_string", "prompt, default -> string", "asks for text in a box and waits for it"),
    Guarded<2, F_GetInputAsync>("get_string_async", "prompt, default -> real",
        "asks for text without waiting; an async dialog event brings it"),
    Guarded<2, F_GetLoginAsync>("get_login_async", "username, password -> real",
        "asks for a user name and password without waiting; an async dialog event brings them"),
    Guarded<2, F_GetOpenFilename>("get_open_filename", "filter, filename -> string",
        "asks for a file to open; its path (\"\" when none was chosen)"),
    Guarded<2, F_GetSaveFilename>("get_save_filename", "filter, filename -> string",
        "asks for a file to save to; its path (\"\" when none was chosen)"),
    Guarded<4, F_GetOpenFilenameExt>("get_open_filename_ext", "filter, filename, folder, title -> string",
        "asks for a file to open, starting in a folder, under a title"),
    Guarded<4, F_GetSaveFilenameExt>("get_save_filename_ext", "filter, filename, folder, title -> string",
        "asks for a file to save to, starting in a folder, under a title"),
};

}  // namespace

void Dialog_RegisterBuiltins() { RegisterBuiltins(DIALOG_ROWS); }

// The pair is copied, so the caller's structure need not outlive the call. Passing one with either
// pointer null turns the drawing off again.
void Dialog_SetHighscoreTextHooks(const HighscoreTextHooks& hooks) { g_highscoreText = hooks; }
