/*
 * Gives game scripts their text drawing, text measuring and font built-ins. Two tables tie script
 * names to handlers; a handler reads its arguments by position, calls the text or font code and
 * writes any answer into result. Drawing and measuring share the drawing font and alignment, so a
 * script must set these before the text they should affect. Font handlers look the font up by
 * index, and for an empty slot they give a plain default, report an error or leave result alone.
 * The functions at the end register the tables and one built-in variable.
 */
#include "runner/sprites/Function_Font.h"

#include <string>

#include "runner/graphics/state/Draw_State.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/runtime/code/Script_Names.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/script_objects/Struct.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/sprites/Font_Main.h"
#include "runner/sprites/Sprite_Main.h"
#include "runner/sprites/Text_Draw.h"

namespace {
using namespace qn::builtin;

// Scripts can list and change the members of the structs built here. The numbers in them are
// copies, so changing one does not alter the font.
constexpr uint32_t FONT_MEMBER_FLAGS = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;

// The cast keeps the bits, so a colour that reads as a negative number still arrives as its 32-bit
// pattern: -1 becomes 0xFFFFFFFF.
uint32_t TextColourArg(const RValue* args, int i) { return uint32_t(ReadInt32(args, i)); }

// ---- text ----

QN_BUILTIN_HANDLER(F_DrawText) { Draw_Text(ReadFloat(args, 0), ReadFloat(args, 1), ReadString(args, 2), -1, -1); }
// Passes the script's separation and wrap width where draw_text passes -1 for both, so
// draw_text_ext with -1, -1 ends in the same call as draw_text.
QN_BUILTIN_HANDLER(F_DrawTextExt) {
    Draw_Text(ReadFloat(args, 0), ReadFloat(args, 1), ReadString(args, 2), ReadInt32(args, 3), ReadInt32(args, 4));
}
// The four corner colours are arguments 3 to 6 and alpha is 7; the two -1s stand for the
// separation and width this form does not take.
QN_BUILTIN_HANDLER(F_DrawTextColour) {
    Draw_TextColour(ReadFloat(args, 0), ReadFloat(args, 1), ReadString(args, 2), -1, -1, TextColourArg(args, 3),
                    TextColourArg(args, 4), TextColourArg(args, 5), TextColourArg(args, 6), ReadFloat(args, 7));
}
// Separation and width take places 3 and 4, so everything after them sits two places later than in
// draw_text_colour: the first colour moves from 3 to 5 and alpha from 7 to 9.
QN_BUILTIN_HANDLER(F_DrawTextExtColour) {
    Draw_TextColour(ReadFloat(args, 0), ReadFloat(args, 1), ReadString(args, 2), ReadInt32(args, 3), ReadInt32(args, 4),
                    TextColourArg(args, 5), TextColourArg(args, 6), TextColourArg(args, 7), TextColourArg(args, 8), ReadFloat(args, 9));
}
// The x scale, y scale and angle are arguments 3 to 5; the form with separation and width reads
// them from 5 to 7.
QN_BUILTIN_HANDLER(F_DrawTextTransformed) {
    Draw_TextTransformed(ReadFloat(args, 0), ReadFloat(args, 1), ReadString(args, 2), -1, -1, ReadFloat(args, 3),
                         ReadFloat(args, 4), ReadFloat(args, 5));
}
QN_BUILTIN_HANDLER(F_DrawTextExtTransformed) {
    Draw_TextTransformed(ReadFloat(args, 0), ReadFloat(args, 1), ReadString(args, 2), ReadInt32(args, 3),
                         ReadInt32(args, 4), ReadFloat(args, 5), ReadFloat(args, 6), ReadFloat(args, 7));
}
// Scales and angle come before the colours: 3 to 5, then the corners at 6 to 9 and alpha at 10.
QN_BUILTIN_HANDLER(F_DrawTextTransformedColour) {
    Draw_TextTransformedColour(ReadFloat(args, 0), ReadFloat(args, 1), ReadString(args, 2), -1, -1, ReadFloat(args, 3),
                               ReadFloat(args, 4), ReadFloat(args, 5), TextColourArg(args, 6), TextColourArg(args, 7),
                               TextColourArg(args, 8), TextColourArg(args, 9), ReadFloat(args, 10));
}
// The longest form, with separation and width at 3 and 4, scales and angle at 5 to 7, colours at 8
// to 11 and alpha at 12. An argument added to it shifts all later indices and the count in its
// table rows.
QN_BUILTIN_HANDLER(F_DrawTextExtTransformedColour) {
    Draw_TextTransformedColour(ReadFloat(args, 0), ReadFloat(args, 1), ReadString(args, 2), ReadInt32(args, 3),
                               ReadInt32(args, 4), ReadFloat(args, 5), ReadFloat(args, 6), ReadFloat(args, 7),
                               TextColourArg(args, 8), TextColourArg(args, 9), TextColourArg(args, 10), TextColourArg(args, 11),
                               ReadFloat(args, 12));
}
// Measures with the same -1, -1 that draw_text passes, in the font set at the time of the call. No
// scale goes in, so the answer is for unscaled text.
QN_BUILTIN_HANDLER(F_StringWidth) { SetReal(result, Draw_GetStringWidth(ReadString(args, 0), -1, -1)); }
QN_BUILTIN_HANDLER(F_StringHeight) { SetReal(result, Draw_GetStringHeight(ReadString(args, 0), -1, -1)); }
// To match text drawn by draw_text_ext, a script has to give the same separation and width here as
// in the drawing call.
QN_BUILTIN_HANDLER(F_StringWidthExt) {
    SetReal(result, Draw_GetStringWidth(ReadString(args, 0), ReadInt32(args, 1), ReadInt32(args, 2)));
}
QN_BUILTIN_HANDLER(F_StringHeightExt) {
    SetReal(result, Draw_GetStringHeight(ReadString(args, 0), ReadInt32(args, 1), ReadInt32(args, 2)));
}
QN_BUILTIN_HANDLER(F_DrawSetFont) { Draw_SetFont(ReadInt32(args, 0)); }
QN_BUILTIN_HANDLER(F_DrawGetFont) { SetReal(result, Draw_GetFont()); }
QN_BUILTIN_HANDLER(F_DrawSetHAlign) { Draw_SetHAlign(ReadInt32(args, 0)); }
QN_BUILTIN_HANDLER(F_DrawGetHAlign) { SetReal(result, Draw_GetHAlign()); }
QN_BUILTIN_HANDLER(F_DrawSetVAlign) { Draw_SetVAlign(ReadInt32(args, 0)); }
QN_BUILTIN_HANDLER(F_DrawGetVAlign) { SetReal(result, Draw_GetVAlign()); }

// The number in each row is how many arguments its handler reads, one more than the highest index
// used, so the two must change together. The "color" and "colour" names share a handler, and only
// the second spelling carries the signature and description.
constexpr BuiltinRow TEXT_ROWS[] = {
    Guarded<3, F_DrawText>("draw_text", "x, y, text -> none", "draws text in the drawing font, colour and alignment"),
    Guarded<5, F_DrawTextExt>("draw_text_ext", "x, y, text, separation, width -> none",
        "draws text wrapped at a width, its lines that far apart (-1: the font's own)"),
    Guarded<8, F_DrawTextColour>("draw_text_color"),
    Guarded<8, F_DrawTextColour>("draw_text_colour", "x, y, text, colour1, colour2, colour3, colour4, alpha -> none",
        "draws text shaded between its corners' colours"),
    Guarded<10, F_DrawTextExtColour>("draw_text_ext_color"),
    Guarded<10, F_DrawTextExtColour>("draw_text_ext_colour", "x, y, text, separation, width, colour1, colour2, colour3, colour4, alpha -> none",
        "draws wrapped text shaded between its corners' colours"),
    Guarded<6, F_DrawTextTransformed>("draw_text_transformed", "x, y, text, xscale, yscale, angle -> none",
        "draws text scaled and turned"),
    Guarded<8, F_DrawTextExtTransformed>("draw_text_ext_transformed", "x, y, text, separation, width, xscale, yscale, angle -> none",
        "draws wrapped text scaled and turned"),
    Guarded<11, F_DrawTextTransformedColour>("draw_text_transformed_color"),
    Guarded<11, F_DrawTextTransformedColour>("draw_text_transformed_colour", "x, y, text, xscale, yscale, angle, colour1, colour2, colour3, colour4, alpha -> none",
        "draws text scaled, turned and shaded between its corners' colours"),
    Guarded<13, F_DrawTextExtTransformedColour>("draw_text_ext_transformed_color"),
    Guarded<13, F_DrawTextExtTransformedColour>("draw_text_ext_transformed_colour", "x, y, text, separation, width, xscale, yscale, angle, colour1, colour2, colour3, colour4, alpha -> none",
        "draws wrapped text scaled, turned and shaded"),
    Guarded<1, F_StringWidth>("string_width", "text -> real", "the width text takes in the drawing font"),
    Guarded<1, F_StringHeight>("string_height", "text -> real", "the height text takes in the drawing font"),
    Guarded<3, F_StringWidthExt>("string_width_ext", "text, separation, width -> real",
        "the width text takes wrapped at a width"),
    Guarded<3, F_StringHeightExt>("string_height_ext", "text, separation, width -> real",
        "the height text takes wrapped at a width"),
    Guarded<1, F_DrawSetFont>("draw_set_font", "font -> none", "sets the font text is drawn in (-1: the built-in one)"),
    Guarded<0, F_DrawGetFont>("draw_get_font", "-> real", "the font text is drawn in"),
    Guarded<1, F_DrawSetHAlign>("draw_set_halign", "align -> none",
        "sets how text lines up with x: fa_left, fa_center or fa_right"),
    Guarded<0, F_DrawGetHAlign>("draw_get_halign", "-> real", "how text lines up with x"),
    Guarded<1, F_DrawSetVAlign>("draw_set_valign", "align -> none",
        "sets how text lines up with y: fa_top, fa_middle or fa_bottom"),
    Guarded<0, F_DrawGetVAlign>("draw_get_valign", "-> real", "how text lines up with y"),
};

// ---- fonts ----

QN_BUILTIN_HANDLER(F_FontExists) { SetTruth(result, Font_Exists(ReadInt32(args, 0))); }
QN_BUILTIN_HANDLER(F_FontGetName) { SetString(result, Font_GetName(ReadInt32(args, 0))); }
// Reads the name kept in the font object itself, while font_get_name asks the table by index. An
// empty slot gives an empty string.
QN_BUILTIN_HANDLER(F_FontGetFontName) {
    const CFontQN* f = Font_Get(ReadInt32(args, 0));
    SetString(result, f != nullptr ? f->name.c_str() : "");
}
QN_BUILTIN_HANDLER(F_FontGetSize) {
    const CFontQN* f = Font_Get(ReadInt32(args, 0));
    SetReal(result, f != nullptr ? f->size : 0);
}
// An empty slot answers false just like a font that is not bold, so a script needs font_exists to
// tell the two apart.
QN_BUILTIN_HANDLER(F_FontGetBold) {
    const CFontQN* f = Font_Get(ReadInt32(args, 0));
    SetTruth(result, f != nullptr && f->bold);
}
QN_BUILTIN_HANDLER(F_FontGetItalic) {
    const CFontQN* f = Font_Get(ReadInt32(args, 0));
    SetTruth(result, f != nullptr && f->italic);
}
// An empty slot gives -1, which cannot be mistaken for a character code as 0 could.
QN_BUILTIN_HANDLER(F_FontGetFirst) {
    const CFontQN* f = Font_Get(ReadInt32(args, 0));
    SetReal(result, f != nullptr ? f->first : -1);
}
QN_BUILTIN_HANDLER(F_FontGetLast) {
    const CFontQN* f = Font_Get(ReadInt32(args, 0));
    SetReal(result, f != nullptr ? f->last : -1);
}
// Affects fonts added afterwards, so a script calls it before font_add.
QN_BUILTIN_HANDLER(F_FontAddEnableAa) { Font_SetAddAntialias(ReadBool(args, 0)); }
QN_BUILTIN_HANDLER(F_FontAddGetEnableAa) { SetTruth(result, Font_GetAddAntialias()); }
QN_BUILTIN_HANDLER(F_FontAdd) {
    SetReal(result, Font_AddTrueType(ReadString(args, 0), ReadFloat(args, 1), ReadBool(args, 2), ReadBool(args, 3),
                                     ReadInt32(args, 4), ReadInt32(args, 5)));
}
QN_BUILTIN_HANDLER(F_FontAddSprite) {
    const int32_t sprite = ReadInt32(args, 0);
    // Set before the check, so the early return through Error_Report leaves -1, the answer for no
    // font made.
    SetReal(result, -1);
    if (!Sprite_Exists(sprite)) return Error_Report("Trying to create font from non-existing sprite.");
    SetReal(result, Font_AddSprite(sprite, ReadInt32(args, 1), ReadBool(args, 2), ReadInt32(args, 3)));
}
// Differs from font_add_sprite in argument 1 alone: a text listing the characters in frame order
// in place of a first code.
QN_BUILTIN_HANDLER(F_FontAddSpriteExt) {
    const int32_t sprite = ReadInt32(args, 0);
    SetReal(result, -1);
    if (!Sprite_Exists(sprite)) return Error_Report("Trying to create font from non-existing sprite.");
    SetReal(result, Font_AddSpriteExt(sprite, ReadString(args, 1), ReadBool(args, 2), ReadInt32(args, 3)));
}

// The replacing built-ins: the character map from a first code or from a text.
void ReplaceSprite(RValue* result, RValue* args, const std::string* map) {
    // Every early return below leaves this 0 standing; only a successful Font_Replace turns it
    // into 1.
    SetReal(result, 0);
    const int32_t font = ReadInt32(args, 0), sprite = ReadInt32(args, 1);
    // The font is checked before the sprite, so when both are missing the report names the font.
    if (!Font_Exists(font)) return Error_Report("Trying to replace non-existing font.");
    if (!Sprite_Exists(sprite)) return Error_Report("Trying to replace font from non-existing sprite.");
    std::string characters;
    if (map != nullptr) {
        characters = *map;
    } else {
        const int32_t first = ReadInt32(args, 2);
        // Frames get consecutive codes: first 48 and three frames build "012". Codes above 127
        // take more than one byte each, so the length of the text is not the number of frames.
        // Sprite_Get's result is used without a null test because Sprite_Exists has passed above.
        for (int32_t k = 0; k < Sprite_Get(sprite)->frameCount; ++k) Font_AppendUtf8(uint32_t(first + k), &characters);
    }
    // The new font is built completely before the slot is touched, then its ownership moves to
    // Font_Replace. A successful replacement deletes the old font, so a CFontQN pointer taken from
    // this slot earlier must not be used afterwards.
    auto made = std::make_unique<CFontQN>();
    made->ConstructFromSprite(sprite, characters.c_str(), ReadBool(args, 3), ReadInt32(args, 4));
    SetTruth(result, Font_Replace(font, std::move(made)));
}
// A null map selects the form that counts up from the first code in argument 2.
QN_BUILTIN_HANDLER(F_FontReplaceSprite) { ReplaceSprite(result, args, nullptr); }
QN_BUILTIN_HANDLER(F_FontReplaceSpriteExt) {
    const char* map = ReadString(args, 2);
    // A std::string cannot be made from a null pointer, so a null text becomes an empty one. The
    // address passed on is then never null, which keeps this call from being taken for the
    // first-code form.
    const std::string text = map != nullptr ? map : "";
    ReplaceSprite(result, args, &text);
}
QN_BUILTIN_HANDLER(F_FontDelete) {
    // The 0 stays when Font_Delete refuses the index and the error is reported.
    SetReal(result, 0);
    if (!Font_Delete(ReadInt32(args, 0))) return Error_Report("Trying to delete non-existing font.");
    SetReal(result, 1);
}

// The item's source position, (0, 0) without an item.
void ItemSource(const CFontQN& f, float* x, float* y) {
    *x = *y = 0;
    // Fonts without an item have glyph cells that already count from the texture's own corner, so
    // adding (0, 0) leaves them as they are.
    if (f.textureItem == nullptr) return;
    // The entry is decoded from its raw bytes into a local copy; its fields are not read through
    // the textureItem pointer.
    const TexturePageEntry e = TexturePageEntry_Read(reinterpret_cast<const uint8_t*>(f.textureItem));
    *x = e.sourceX;
    *y = e.sourceY;
}

// Makes *out hold a new empty struct and returns its object for filling. The pointer is borrowed
// from *out, so it must not be used once that value has been freed.
ZKObjectBase* NewFontStruct(RValue* out) {
    RValue_CreateStruct(out);
    Struct_InitPlainObject(out);
    ZKObjectBase::SetClassName(out->pObj, LITERAL_STRUCT_CLASS_NAME.data());
    return out->pObj;
}

// Puts the character into the font's glyph cache if needed, then answers with a struct holding the
// x and y of its cell on the texture.
QN_BUILTIN_HANDLER(F_FontCacheGlyph) {
    CFontQN* f = Font_Get(ReadInt32(args, 0));
    if (f == nullptr) return Error_Report("trying to get texture from non-existing font");
    // GetGlyph can fill the cache, which is why this handler takes a non-const font. For a missing
    // character it may return the U+25AF glyph, and the position given is then that glyph's.
    const FontGlyph* g = f->GetGlyph(uint32_t(ReadInt32(args, 1)));
    if (g == nullptr) return;
    float ix, iy;
    ItemSource(*f, &ix, &iy);
    ReleaseResult(result);
    ZKObjectBase* s = NewFontStruct(result);
    // Moves the cell from the font's image to the page: a cell at x 10 in an image that starts at
    // x 256 gives 266.
    s->AddReal("x", g->x + ix, FONT_MEMBER_FLAGS);
    s->AddReal("y", g->y + iy, FONT_MEMBER_FLAGS);
}

QN_BUILTIN_HANDLER(F_FontGetUvs) {
    const CFontQN* f = Font_Get(ReadInt32(args, 0));
    if (f == nullptr) return Error_Report("trying to get texture from non-existing font");
    // The whole texture is the answer unless an item and a usable page are found below, so fonts
    // without an item keep 0, 0, 1, 1.
    double uvs[4] = {0, 0, 1, 1};
    if (f->textureItem != nullptr) {
        const TexturePageEntry e = TexturePageEntry_Read(reinterpret_cast<const uint8_t*>(f->textureItem));
        const TextureRecord* r = Texture_Acquire(e.page, false, false, false, true);
        // The sizes are divisors in the next step, so a page with no texture or a zero side keeps
        // the default.
        if (r != nullptr && r->texture != nullptr && r->deviceWidth > 0 && r->deviceHeight > 0) {
            // Page pixels become fractions of the page: an item at x 64, 128 wide, on a page 512
            // wide gives 0.125 for the left edge and 0.375 for the right.
            const float iw = 1.0f / float(r->deviceWidth), ih = 1.0f / float(r->deviceHeight);
            uvs[0] = float(e.sourceX) * iw;
            uvs[1] = float(e.sourceY) * ih;
            uvs[2] = float(e.sourceX + e.sourceWidth) * iw;
            uvs[3] = float(e.sourceY + e.sourceHeight) * ih;
        }
    }
    RValue_CreateRealArray(result, 4, uvs);
}

QN_BUILTIN_HANDLER(F_FontGetTexture) {
    const CFontQN* f = Font_Get(ReadInt32(args, 0));
    if (f == nullptr) return Error_Report("trying to get texture from non-existing font");
    // Two kinds of value leave here as a pointer: the address of the item when the font has one,
    // otherwise the texture number itself. The second is a number in pointer form and must not be
    // dereferenced.
    if (f->textureItem != nullptr) return SetPtr(result, const_cast<TexturePageEntry*>(f->textureItem));
    SetPtr(result, reinterpret_cast<void*>(intptr_t(f->texture)));
}

// Adds one glyph's struct to the table, under the character itself as key: code 65 becomes the
// member "A".
void AddGlyphInfo(ZKObjectBase* glyphs, const CFontQN& f, const FontGlyph& g, float ix, float iy) {
    std::string key;
    Font_AppendUtf8(g.code, &key);
    RValue member = RValue_MakeUndefined();
    ZKObjectBase* s = NewFontStruct(&member);
    // In a sprite font w holds the frame index, so that is what "char" means here, and the cell
    // members are left out. For other fonts "char" is the character code.
    if (f.sprite >= 0) {
        s->AddInt("char", g.w, FONT_MEMBER_FLAGS);
    } else {
        s->AddInt("char", g.code, FONT_MEMBER_FLAGS);
        s->AddReal("x", g.x + ix, FONT_MEMBER_FLAGS);
        s->AddReal("y", g.y + iy, FONT_MEMBER_FLAGS);
        s->AddInt("w", g.w, FONT_MEMBER_FLAGS);
        s->AddInt("h", g.h, FONT_MEMBER_FLAGS);
        s->AddInt("shift", g.shift, FONT_MEMBER_FLAGS);
        s->AddInt("offset", g.offset, FONT_MEMBER_FLAGS);
        // Glyphs without pairs get no "kerning" member at all, so a script has to test for it
        // before reading.
        if (!g.kerning.empty()) {
            std::vector<double> pairs;
            // The pairs are laid flat, character then amount: (65, -1) and (86, -2) become [65,
            // -1, 86, -2].
            for (const FontKerning& k : g.kerning) pairs.insert(pairs.end(), {double(k.other), double(k.amount)});
            RValue kerning = RValue_MakeUndefined();
            RValue_CreateRealArray(&kerning, int32_t(pairs.size()), pairs.data());
            s->AddValue("kerning", &kerning, FONT_MEMBER_FLAGS);
            RValue_Free(&kerning);
        }
    }
    glyphs->AddValue(key.c_str(), &member, FONT_MEMBER_FLAGS);
    // The local value is freed last, since s points into it and the table is given it one step
    // earlier.
    RValue_Free(&member);
}

// Describes the font as it stands and leaves result untouched when the slot is empty.
QN_BUILTIN_HANDLER(F_FontGetInfo) {
    const CFontQN* f = Font_Get(ReadInt32(args, 0));
    if (f == nullptr) return;
    float ix, iy;
    ItemSource(*f, &ix, &iy);
    ReleaseResult(result);
    ZKObjectBase* info = NewFontStruct(result);
    info->AddInt("ascenderOffset", f->ascenderOffset, FONT_MEMBER_FLAGS);
    info->AddInt("ascender", f->ascender, FONT_MEMBER_FLAGS);
    info->AddReal("size", f->size, FONT_MEMBER_FLAGS);
    info->AddInt("spriteIndex", f->sprite, FONT_MEMBER_FLAGS);
    // TexturePage covers both an item's page and a glyph cache, and gives -1 when the font has
    // neither.
    info->AddInt("texture", f->TexturePage(), FONT_MEMBER_FLAGS);
    info->AddString("name", f->name.c_str(), FONT_MEMBER_FLAGS);
    info->AddBool("bold", f->bold, FONT_MEMBER_FLAGS);
    info->AddBool("italic", f->italic, FONT_MEMBER_FLAGS);
    RValue glyphs = RValue_MakeUndefined();
    ZKObjectBase* table = NewFontStruct(&glyphs);
    // Walks the glyph list directly, so nothing is added to the cache. A TrueType glyph not cached
    // yet therefore shows x and y as -1 plus the item offset; font_cache_glyph is the call that
    // gives it a place.
    for (const FontGlyph& g : f->glyphs) AddGlyphInfo(table, *f, g, ix, iy);
    info->AddValue("glyphs", &glyphs, FONT_MEMBER_FLAGS);
    RValue_Free(&glyphs);
}

// As in the text table, each count equals the arguments the handler reads. Both replacing forms
// take five because font and sprite come before the other three.
constexpr BuiltinRow FONT_ROWS[] = {
    Guarded<1, F_FontExists>("font_exists", "font -> real", "1 when a font has that index, else 0"),
    Guarded<1, F_FontGetName>("font_get_name", "font -> string", "a font's name"),
    Guarded<1, F_FontGetFontName>("font_get_fontname", "font -> string",
        "the name of the typeface a font was made from"),
    Guarded<1, F_FontGetSize>("font_get_size", "font -> real", "a font's size in points"),
    Guarded<1, F_FontGetBold>("font_get_bold", "font -> real", "1 when a font is bold, else 0"),
    Guarded<1, F_FontGetItalic>("font_get_italic", "font -> real", "1 when a font is italic, else 0"),
    Guarded<1, F_FontGetFirst>("font_get_first", "font -> real", "the first character a font has"),
    Guarded<1, F_FontGetLast>("font_get_last", "font -> real", "the last character a font has"),
    Guarded<1, F_FontAddEnableAa>("font_add_enable_aa", "enable -> none",
        "makes fonts added later smooth their edges or not"),
    Guarded<0, F_FontAddGetEnableAa>("font_add_get_enable_aa", "-> real",
        "1 when fonts added later smooth their edges, else 0"),
    Guarded<6, F_FontAdd>("font_add", "filename, size, bold, italic, first, last -> real",
        "a new font from a TrueType file (-1 when it cannot be read)"),
    Guarded<4, F_FontAddSprite>("font_add_sprite", "sprite, first, proportional, separation -> real",
        "a new font whose characters from first are a sprite's frames"),
    Guarded<4, F_FontAddSpriteExt>("font_add_sprite_ext", "sprite, characters, proportional, separation -> real",
        "a new font whose characters, as listed, are a sprite's frames"),
    Guarded<5, F_FontReplaceSprite>("font_replace_sprite", "font, sprite, first, proportional, separation -> real",
        "makes a font of a sprite's frames in place of this one; 1 when it did"),
    Guarded<5, F_FontReplaceSpriteExt>("font_replace_sprite_ext", "font, sprite, characters, proportional, separation -> real",
        "as font_replace_sprite with the characters listed"),
    Guarded<1, F_FontDelete>("font_delete", "font -> real", "deletes a font that was added; 1 when it did"),
    Guarded<2, F_FontCacheGlyph>("font_cache_glyph", "font, character -> none",
        "makes sure a character of a font is drawn on its texture"),
    Guarded<1, F_FontGetUvs>("font_get_uvs", "font -> array",
        "where a font's characters sit on its texture page, in texture coordinates"),
    Guarded<1, F_FontGetInfo>("font_get_info", "font -> struct",
        "a struct describing a font: its name, size, characters and their places"),
    Guarded<1, F_FontGetTexture>("font_get_texture", "font -> pointer", "the texture a font's characters are on"),
};

bool GetFontTexturePageSize(ZKObjectBase*, int32_t, RValue* result) {
    *result = RValue_MakeReal(Font_GetTexturePageSize());
    return true;
}
bool SetFontTexturePageSize(ZKObjectBase*, int32_t, RValue* value) {
    // A value that is no number is reported and leaves the size as it was.
    const uint32_t reports = Error_ReportCount();
    // ZKGetInt32 returns a number even when it reports a bad value, so only a change in the report
    // count shows the failure.
    const int32_t size = ZKGetInt32(value, 0);
    if (Error_ReportCount() != reports) return false;
    Font_SetTexturePageSize(size);
    return true;
}

}  // namespace

// Ties the variable to its getter and setter, so a script's assignment goes through the number
// check above before the size changes.
void Font_RegisterBuiltInVariables() {
    Variable_RegisterBuiltIn("font_texture_page_size", "the size of the texture pages fonts added later are drawn onto",
                             GetFontTexturePageSize, SetFontTexturePageSize);
}

// The row tables have static storage, so pointers to their rows stay valid for the whole run.
void Text_RegisterBuiltins() { RegisterBuiltins(TEXT_ROWS); }
void Font_RegisterBuiltins() { RegisterBuiltins(FONT_ROWS); }
