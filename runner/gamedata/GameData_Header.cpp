/*
 * Keeps the header and code-link records, handing out mutable references.
 */
#include "runner/gamedata/GameData_Header.h"

namespace {
GameHeader g_header;
CodeLinkState g_link;
}  // namespace

GameHeader& Game_Header() { return g_header; }
CodeLinkState& Game_CodeLink() { return g_link; }
