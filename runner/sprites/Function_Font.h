// The text built-ins (draw_text and its variants, string measuring, the font and alignment
// setters; graphic area) and the font resource built-ins (font_add and its kin, the font queries,
// the glyph cache and texture queries; resource area).
#pragma once

void Text_RegisterBuiltins();
void Font_RegisterBuiltins();
// font_texture_page_size: the side the glyph cache of the next font_add starts from.
void Font_RegisterBuiltInVariables();
