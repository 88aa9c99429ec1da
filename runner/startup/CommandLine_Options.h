// The runner's options, one table: each option's name, the values it reads, its line of help and
// what it sets. The parse (CommandLine_Parse), the usage text of --help and the check of the
// program's arguments all read this table, so an option exists for all three or for none.
//
// The program's own conventions come before any parse: --help (-help, -h) prints the usage, the
// options and the game arguments the runner reads, --version (-version) the runner's version, both
// ending the program with 0; an argument that looks
// like an option ("-x") but names none is refused with the usage line and 2. Arguments that do not
// begin with "-", and everything after "--", are the game's (parameter_string reads them).
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "runner/startup/Options.h"

// The reading of one command line: its tokens in turn, and what the options read so far decided.
struct CommandLineReader {
    const char* at;
    std::string token;
    bool gameKnown;  // a game file is known: from before the parse (data.win) or an earlier -game

    // The next token; false at the end of the line.
    bool Next();
    // The value token of an option; "" at the end of the line.
    std::string Value() { return Next() ? token : std::string(); }
};

struct CommandLineOption {
    const char* name;
    const char* values;  // the values it reads, as the usage shows them ("FILE", "FILE SECONDS"); null: none
    const char* help;
    // Sets what the option sets, reading its values from the reader; null for the options the
    // program's conventions answer before any parse (--help, --version).
    void (*apply)(RunnerOptions& options, CommandLineReader& reader);
};

// Every option, in the order the usage lists them.
std::span<const CommandLineOption> CommandLine_OptionTable();

// A NAME=VALUE game argument the runner reads itself (the rollback session's, among them).
struct CommandLineGameArgument {
    const char* name;   // the text before "="
    const char* shown;  // as the help shows it: "rollback_port=PORT"
    const char* help;
};
std::span<const CommandLineGameArgument> CommandLine_GameArgumentTable();
// The option of that exact name; null when none.
const CommandLineOption* CommandLine_FindOption(const std::string& name);

// The argument after which everything is the game's.
inline constexpr const char* COMMAND_LINE_GAME_ARGUMENTS = "--";

// What the program's arguments ask for before any game runs.
enum class CommandLineRequest { Run, Help, Version, CompiledFunctions, Refused };
struct CommandLineCheck {
    CommandLineRequest request = CommandLineRequest::Run;
    std::string refused;  // the argument that names no option
};
// Reads argv[1..] by the table: the first --help, -h, --version or --compiled-functions wins; an
// unknown option refuses the line. Values an option reads are not taken for options.
CommandLineCheck CommandLine_Check(int argc, const char* const* argv);

// "usage: <program> [-game FILE] [OPTION]... [-- GAME ARGUMENT...]"
std::string CommandLine_UsageLine(const char* program);
// The usage line, then each option with its values and its help, one line each.
void CommandLine_WriteHelp(std::FILE* out, const char* program);
// "<program> <version> (runner v2022.0(0)[r12])"
void CommandLine_WriteVersion(std::FILE* out, const char* program);
// The compiled functions the program holds, one a line, sorted by name: "event NAME" for an
// object's event or other code entry, "script NAME" for a script (what the data-file writer's
// --check-code compares with a manifest).
void CommandLine_WriteCompiledFunctions(std::FILE* out);
// The conventions applied: help, version and the compiled functions printed on out (standard output), a refusal named
// with the usage line on err (standard error). Answers the exit code, or -1 when the game is to run.
int CommandLine_AnswerConventions(int argc, const char* const* argv, std::FILE* out = stdout,
                                  std::FILE* err = stderr);
