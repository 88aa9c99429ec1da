// The game's content as the build reads it: a manifest's text from content/, and the parse that
// finds the art and fonts where the build puts them (beside the manifest, then the drawn art, then
// the fonts). The readers answer false with the reason in *error, so a test keeps its own ASSERT or
// EXPECT; the Game makers expect the parse to succeed.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tools/datafile/DataFile_Writer.h"

// The text of content/<file>; empty when it cannot be read (the parse then says what is missing).
inline std::string ContentText(const std::string& file) {
    std::ifstream in(std::string(QN_SOURCE_DIR) + "/content/" + file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Manifest text of the delivery game's, with its art and fonts.
inline bool ParseGameManifest(const std::string& text, DataFileDesc* desc, std::string* error) {
    return DataFile_ParseManifest(text, desc, error, {QN_SOURCE_DIR "/content", QN_GAME_ART_DIR, QN_FONT_DIR});
}

// The demo's manifest, which needs no art of its own.
inline bool ReadDemoManifest(DataFileDesc* desc, std::string* error) {
    return DataFile_ParseManifest(ContentText("demo.manifest"), desc, error);
}

// The game of manifest text that must parse: a refused line fails the test, and the description
// holds what was read before it.
inline DataFileDesc ManifestGame(const std::string& text) {
    DataFileDesc d;
    std::string error;
    EXPECT_TRUE(DataFile_ParseManifest(text, &d, &error)) << error;
    return d;
}

// The same for manifest text of the delivery game's, with its art and fonts.
inline DataFileDesc ManifestGameWithArt(const std::string& text) {
    DataFileDesc d;
    std::string error;
    EXPECT_TRUE(ParseGameManifest(text, &d, &error)) << error;
    return d;
}
