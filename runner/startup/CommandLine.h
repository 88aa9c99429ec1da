// The command line: the tokenizer, the options it sets and the argument list that parameter_count
// and parameter_string read; and the keys of options.ini, which the command line wins over except
// for Debug and Trace.
//
// Tokens are split at bytes up to and including the space; bytes of 128 and above are part of a
// token. A double quote toggles quoting and is not copied. So that a name holding a quote survives
// the trip through one line (file names here may hold one), a quote preceded by an odd number of
// backslashes is a character of the token, and the backslashes before a quote stand in pairs for
// one each; backslashes anywhere else are themselves. A token longer than 4095 bytes is cut to
// 4095 and the cut is said on the console; past 100 tokens the argument list keeps no more, but
// options are still read.
#pragma once

#include <cstdint>
#include <string>

#include "runner/startup/Options.h"

constexpr int32_t COMMAND_LINE_MAX_ARGUMENTS = 100;
constexpr size_t COMMAND_LINE_TOKEN_SIZE = 4096;

// The options of this run (the same record as Runner_Options).
inline RunnerOptions& CommandLine_Options() { return Runner_Options(); }

// Parses the command line (null: only the per-parse resets happen). gameFileKnown says whether a
// game file was found before the parse (data.win beside the executable): -debug counts only
// without one.
void CommandLine_Parse(const char* commandLine, bool gameFileKnown);
// Reads one token from text: answers the position after it and puts the token in token
// (appended to the argument list).
const char* CommandLine_NextToken(const char* text, std::string& token);

int32_t CommandLine_ArgumentCount();
// The n-th argument; "" outside 0 .. count - 1.
const char* CommandLine_Argument(int32_t n);

// Builds a command line from argv, quoting each argument that holds a separator or a quote, so
// that parsing it gives argv back.
std::string CommandLine_Join(int argc, char** argv);
// One argument between quotes, written so that the tokenizer reads it back unchanged.
std::string CommandLine_Quote(const std::string& argument);

// After a parse: -playback naming a file that cannot be read, and -record, -output or -debugoutput
// naming one that cannot be written (a folder, a missing folder, a FIFO without a reader) are said
// on the console and dropped; the game goes on without them.
void CommandLine_CheckFiles();

// options.ini is read only when it is a regular file of at most this size.
constexpr uint64_t OPTIONS_INI_MAX_BYTES = 1 << 20;

// Applies options.ini's keys (the file at path; nothing when it cannot be read, is not a regular
// file or is larger than the cap, each said on the console). Answers whether the file was read.
bool OptionsIni_Apply(const std::string& path);
// The same from text (tests, and OptionsIni_Apply once the file is read).
void OptionsIni_ApplyText(const std::string& text);
