// The code a manifest names against the compiled functions a game's program holds, so that the
// build finds what would otherwise show only when the game runs, or never: a line naming a
// function the program lacks (a misspelt name), and an event function no line binds (one that
// would never run). The program lists its functions with --compiled-functions.
#pragma once

#include <string>
#include <vector>

#include "tools/datafile/DataFile_Writer.h"

struct DataFileCompiledFunction {
    std::string name;
    bool event = false;  // an object's event or other code entry, else a script
};

// Reads the program's list: one "event NAME" or "script NAME" a line; false with why otherwise.
bool DataFile_ReadCompiledFunctions(const std::string& text, std::vector<DataFileCompiledFunction>* functions,
                                    std::string* error);

// One line per problem, none when every code entry of the description names a defined function
// (or carries bytecode) and every event function is named by one. A description that cannot be
// written gives its one error.
std::vector<std::string> DataFile_CheckCode(const DataFileDesc& desc,
                                            const std::vector<DataFileCompiledFunction>& functions);
