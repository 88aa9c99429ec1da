// The command line: the tokenizer, the options it sets and the argument list that parameter_count
// and parameter_string read; and the keys of options.ini, which the command line wins over except
// for Debug and Trace.
//
// Tokens are split at bytes up to and including the space; bytes of 128 and above are part of a
// token. A double quote toggles quoting and is not copied. A token longer than 4095 bytes is cut
// to 4095; past 100 tokens the argument list keeps no more, but options are still read.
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

// Builds a command line from argv, quoting each argument that holds a separator.
std::string CommandLine_Join(int argc, char** argv);

// options.ini is read only when it is a regular file of at most this size.
constexpr uint64_t OPTIONS_INI_MAX_BYTES = 1 << 20;

// Applies options.ini's keys (the file at path; nothing when it cannot be read, is not a regular
// file or is larger than the cap, each said on the console). Answers whether the file was read.
bool OptionsIni_Apply(const std::string& path);
// The same from text (tests, and OptionsIni_Apply once the file is read).
void OptionsIni_ApplyText(const std::string& text);
