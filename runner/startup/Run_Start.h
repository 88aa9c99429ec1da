// Finding the game's data file at start.
#pragma once

#include <cstdio>
#include <string>

// The data file the command line names with -game, else data.win beside the executable.
std::string Run_ChooseGameFile(int argc, char** argv);

// Says in one line on out what became of the data file at path and answers the process's exit
// code. A missing file names where it was looked for and how to make one; a file that is there is
// not loaded, since no loader exists yet, and the line says so instead of claiming a failed load.
int Run_ReportGameFile(const std::string& path, std::FILE* out);
