// The extension packages a game declares, as its data file lists them: each package's files (native
// libraries and script files), the functions each file offers, the start and end functions of each
// file, and the package's named options.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr int32_t EXTENSION_STORED_ARGUMENT_TYPES = 16;
constexpr int32_t EXTENSION_TYPE_TEXT = 1;
constexpr int32_t EXTENSION_TYPE_NUMBER = 2;

struct ExtensionFunction {
    std::string name;          // what scripts and the start and end calls name
    std::string externalName;  // the symbol in the library
    int32_t kind = 0;          // calling-convention code
    int32_t id = -1;           // in the extension id space; callable as id + 500000
    int32_t argumentCount = 0;
    int32_t argumentTypes[EXTENSION_STORED_ARGUMENT_TYPES] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    int32_t resultType = EXTENSION_TYPE_NUMBER;
};

struct ExtensionFile {
    std::string fileName;  // its last extension decides whether it is a library or a script file
    std::string finalName, initName;
    int32_t kind = 0;      // kept as the data file has it; the file name decides the role
    std::vector<ExtensionFunction> functions;
};

enum ExtensionOptionKind : int32_t { EXTENSION_OPTION_BOOL = 0, EXTENSION_OPTION_NUMBER = 1, EXTENSION_OPTION_TEXT = 2 };

struct ExtensionOption {
    std::string name, value;
    int32_t kind = EXTENSION_OPTION_BOOL;
};

struct ExtensionPackage {
    ExtensionPackage();
    std::string origin;  // the maker's own packages ("ZelkoGames") bind nothing native
    std::string name;
    std::string thirdText;  // kept as read, not used
    std::vector<ExtensionFile> files;
    std::vector<ExtensionOption> options;

    // First in file order, then function order; null when none.
    const ExtensionFunction* FindFunction(const char* name) const;
    const ExtensionOption* FindOption(const char* name) const;
};

// The package slots in data-file order; a slot the chunk leaves empty is null.
using ExtensionPackages = std::vector<std::unique_ptr<ExtensionPackage>>;

// Reads the EXTN chunk at chunkOffset of the image. Offsets inside count from the image's start; an
// offset that points outside the image is reported and its record left fresh, and so is every
// listing of a record after its first (records are never shared; texts may be). False when the
// chunk's own table does not fit.
bool ExtensionPackages_Read(const uint8_t* image, uint64_t imageSize, uint64_t chunkOffset, uint32_t length,
                            ExtensionPackages* packages);
