// The game's small dialogs: messages, yes/no questions, text queries, a login and the file
// choosers, modal (the game waits) or asynchronous (answered later as asynchronous dialog event 63
// with a result map). On Linux a dialog program of the desktop shows them: zenity, started with
// its arguments as an argument vector (posix_spawnp, no shell), so nothing a game passes can
// become a command. Without a display or without zenity no dialog can be shown, and every call
// answers as its Cancel (No for a question; a message is written to the console instead), which
// the console also says. Asynchronous dialogs are shown one at a time, oldest first. Main thread
// only.
#pragma once

#include <cstdint>
#include <string>

// The program that shows dialogs: null goes back to finding zenity (with a display); the empty
// text means none. Tests name a stand-in script.
void Dialog_SetProgram(const char* path);
bool Dialog_Available();

// Modal. The input query answers false on Cancel, leaving *answer as it was.
void Dialog_Message(const char* caption, const char* text);
bool Dialog_Question(const char* caption, const char* text);
bool Dialog_InputQuery(const char* caption, const char* prompt, const char* defaultText, std::string* answer);
// The chosen path, or false when cancelled. filter: "description|patterns|description|patterns..."
// with patterns separated by ";". Any argument may be null.
bool Dialog_GetOpenFileName(const char* filter, const char* name, const char* folder, const char* title,
                            std::string* path);
bool Dialog_GetSaveFileName(const char* filter, const char* name, const char* folder, const char* title,
                            std::string* path);

// Asynchronous: each answers its request id at once.
int32_t Dialog_InputQueryAsync(const char* caption, const char* prompt, const char* defaultText);
int32_t Dialog_QuestionAsync(const char* caption, const char* text);
int32_t Dialog_MessageAsync(const char* caption, const char* text);
int32_t Dialog_LoginAsync(const char* user, const char* password);
// Queued asynchronous dialogs not yet answered (tests).
int32_t Dialog_QueuedCount();
