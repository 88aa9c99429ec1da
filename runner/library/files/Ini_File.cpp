// The ini parser and the text form. The parser walks the text with a cursor; blank means tab, LF,
// CR or space, and a comment runs from "#" or ";" to the end of its line, whose line end (CR LF,
// LF or CR) goes with it. A line that is neither header, key nor comment becomes the start of the
// next key's name, as the format has always read it.
#include "runner/library/files/Ini_File.h"

#include <algorithm>
#include <cstring>

#include "runner/library/files/File_Area.h"
#include "runner/runtime/memory/MemoryManager.h"

namespace {

bool IsBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// A read position in a text it does not own. The position never passes the end, and the text has
// to outlive the cursor.
class Cursor {
public:
    explicit Cursor(const std::string& text) : m_text(text) {}
    bool AtEnd() const { return m_at >= m_text.size(); }
    // Needs a character to be there; the callers check AtEnd first.
    char Peek() const { return m_text[m_at]; }
    size_t At() const { return m_at; }
    // Clamped so that At() can always be given to substr, which throws when the start lies past
    // the end.
    void MoveTo(size_t at) { m_at = std::min(at, m_text.size()); }
    const std::string& Text() const { return m_text; }

    // Skips blanks and comments; tells whether an LF or a comment was passed.
    bool SkipBlanksAndComments() {
        // A lone CR is skipped without being counted; in a CR LF pair it is the LF that sets this.
        bool passedLineOrComment = false;
        while (!AtEnd()) {
            const char c = Peek();
            if (IsBlank(c)) {
                if (c == '\n') passedLineOrComment = true;
                ++m_at;
            } else if (c == '#' || c == ';') {
                passedLineOrComment = true;
                SkipComment();
            } else {
                break;
            }
        }
        return passedLineOrComment;
    }

private:
    void SkipComment() {
        while (!AtEnd() && Peek() != '\r' && Peek() != '\n') ++m_at;
        if (AtEnd()) return;
        // CR LF is taken as one line end, while a lone CR or LF ends the comment by itself.
        if (Peek() == '\r') {
            ++m_at;
            if (!AtEnd() && Peek() == '\n') ++m_at;
        } else {
            ++m_at;
        }
    }

    const std::string& m_text;
    size_t m_at = 0;
};

}  // namespace

// Loads the file at once. A file that cannot be read gives an ini without sections, which can
// still be filled and written under this name.
IniFile::IniFile(const char* fileName) {
    m_fileName = fileName != nullptr ? fileName : "";
    // Allows WriteBack. An ini read from the bundle area is written to the save area under the
    // same name, and that copy is the one read next time.
    m_named = true;
    int32_t length = 0;
    uint8_t* content = nullptr;
    // A save copy hides the bundle file entirely; the two are never merged.
    if (LoadSave_SaveFileExists(m_fileName.c_str())) content = LoadSave_ReadSaveFile(m_fileName.c_str(), &length);
    else content = LoadSave_ReadBundleFile(m_fileName.c_str(), &length);
    if (content != nullptr) {
        // Built with the length, so the parse does not depend on a terminating zero.
        Parse(std::string(reinterpret_cast<const char*>(content), size_t(length)));
        QN_FREE(content);
    }
}

// Makes an ini without a file name, which the caller must delete.
IniFile* IniFile::FromText(const char* text) {
    auto* ini = new IniFile();
    ini->Parse(text != nullptr ? text : "");
    return ini;
}

IniFile::~IniFile() {
    while (m_sections != nullptr) {
        Section* s = m_sections;
        // The next pointer is read before the node is deleted; the same holds for the keys below.
        m_sections = s->next;
        while (s->keys != nullptr) {
            Key* k = s->keys;
            s->keys = k->next;
            delete k;
        }
        delete s;
    }
}

// Puts the new section at the front. The list therefore runs from newest to oldest, and a search
// meets the last of several equal names first.
IniFile::Section* IniFile::AddSection(const std::string& name) {
    m_sections = new Section{m_sections, nullptr, name};
    return m_sections;
}

void IniFile::AddKey(Section* section, const std::string& name, const std::string& value) {
    // Keys go to the front as well: after "a=1" and "b=2" the list is b, a, and TextForm writes
    // them in that order.
    section->keys = new Key{section->keys, name, value};
}

void IniFile::Parse(const std::string& whole) {
    // Drops the UTF-8 byte order mark, so that a comment at the very start of the text is still
    // recognised.
    const bool bom = whole.size() > 2 && whole.compare(0, 3, "\xEF\xBB\xBF") == 0;
    const std::string text = bom ? whole.substr(3) : whole;
    Cursor c(text);
    // Passes leading comments before the search for "[", so a bracket inside one of them is not
    // taken for the first header.
    c.SkipBlanksAndComments();
    Section* current = nullptr;
    const size_t firstOpen = text.find('[', c.At());
    // Whatever stands before the first header is skipped, and a text without a complete header
    // yields no sections.
    if (firstOpen == std::string::npos || text.find(']', firstOpen) == std::string::npos) return;
    c.MoveTo(firstOpen);
    while (true) {
        c.SkipBlanksAndComments();
        if (c.AtEnd()) return;
        if (c.Peek() == '[') {
            const size_t close = text.find(']', c.At());
            if (close == std::string::npos) return;  // a header that never closes ends the parse
            // The name is taken exactly as it stands between the brackets, so "[ a ]" is the
            // section " a " with its blanks.
            current = AddSection(text.substr(c.At() + 1, close - c.At() - 1));
            c.MoveTo(close + 1);
            continue;
        }
        const size_t equals = text.find('=', c.At());
        // Without another "=" no further key can follow, so the rest of the text is ignored.
        if (equals == std::string::npos) return;
        size_t nameEnd = equals;
        // Trims backwards from the "=", so "speed  =5" names the key "speed". The cursor is the
        // lower bound, so "=5" gives an empty name.
        while (nameEnd > c.At() && (IsBlank(text[nameEnd - 1]) || text[nameEnd - 1] == '#' || text[nameEnd - 1] == ';'))
            --nameEnd;
        const std::string name = text.substr(c.At(), nameEnd - c.At());
        c.MoveTo(equals + 1);
        // In "a=" followed by the line "b=1" only b is stored: the skip has already reached b,
        // where the next round starts. An "a=" that ends the text is stored with an empty value.
        if (c.SkipBlanksAndComments()) continue;  // the value does not begin on the key's line
        std::string value;
        if (!c.AtEnd() && (c.Peek() == '"' || c.Peek() == '\'')) {
            const char quote = c.Peek();
            // Comment characters inside quotes belong to the value: "x;y" in quotes gives x;y.
            // There are no escapes, a missing closing quote ends the value at the line end, and
            // whatever follows the closing quote on that line is dropped.
            size_t end = c.At() + 1;
            while (end < text.size() && text[end] != quote && text[end] != '\r' && text[end] != '\n') ++end;
            value = text.substr(c.At() + 1, end - c.At() - 1);
            while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
            c.MoveTo(end);
        } else {
            size_t end = c.At();
            while (end < text.size() && text[end] != '\r' && text[end] != '\n' && text[end] != '#' && text[end] != ';') ++end;
            // "5 ; fast" stops at the ";" and loses the blank before it, giving "5". The cursor
            // stays on the ";", so the next round skips the comment.
            size_t trimmed = end;
            while (trimmed > c.At() && (text[trimmed - 1] == ' ' || text[trimmed - 1] == '\t')) --trimmed;
            value = text.substr(c.At(), trimmed - c.At());
            c.MoveTo(end);
        }
        if (current != nullptr) AddKey(current, name, value);
    }
}

// Names are compared exactly, including case. A null name finds nothing, which also covers null
// arguments to Find and DeleteKey.
IniFile::Section* IniFile::FindSection(const char* name) const {
    if (name == nullptr) return nullptr;
    for (Section* s = m_sections; s != nullptr; s = s->next)
        if (s->name == name) return s;
    return nullptr;
}

// The pointer leads into the key's own string. It is good only until that key is set or deleted or
// the ini is destroyed, so callers copy or use it at once.
const char* IniFile::Find(const char* section, const char* key) const {
    const Section* s = FindSection(section);
    if (s == nullptr || key == nullptr) return nullptr;
    for (const Key* k = s->keys; k != nullptr; k = k->next)
        if (k->name == key) return k->value.c_str();
    return nullptr;
}

bool IniFile::SectionExists(const char* section) const { return FindSection(section) != nullptr; }

void IniFile::Set(const char* section, const char* key, const char* value) {
    // Set before the flush command is looked at, so that WriteBack does not return early when
    // nothing else has changed.
    m_dirty = true;
    // This section name is reserved for commands and is never stored. INI_FILE_FLUSH with NOW
    // writes the file at once and leaves the ini open; other keys or values here do nothing more.
    if (section != nullptr && std::strcmp(section, "SYSTEM_COMMAND") == 0) {
        if (key != nullptr && value != nullptr && std::strcmp(key, "INI_FILE_FLUSH") == 0 && std::strcmp(value, "NOW") == 0)
            WriteBack();
        return;
    }
    if (section == nullptr || key == nullptr) return;
    Section* s = FindSection(section);
    if (s == nullptr) s = AddSection(section);
    for (Key* k = s->keys; k != nullptr; k = k->next) {
        if (k->name == key) {
            k->value = value != nullptr ? value : "";
            return;
        }
    }
    AddKey(s, key, value != nullptr ? value : "");
}

void IniFile::DeleteKey(const char* section, const char* key) {
    Section* s = FindSection(section);
    if (s == nullptr || key == nullptr) return;
    // link points at the pointer that leads to the key, so the first key and later ones are
    // unlinked the same way. The walk stops at the first match.
    for (Key** link = &s->keys; *link != nullptr; link = &(*link)->next) {
        if ((*link)->name == key) {
            Key* gone = *link;
            *link = gone->next;
            delete gone;
            // Marked only when a key was really removed, so a miss does not cause a write.
            m_dirty = true;
            return;
        }
    }
}

void IniFile::DeleteSection(const char* section) {
    if (section == nullptr) return;
    for (Section** link = &m_sections; *link != nullptr; link = &(*link)->next) {
        if ((*link)->name == section) {
            Section* gone = *link;
            *link = gone->next;
            // The keys are freed before the section, since afterwards nothing would lead to them.
            while (gone->keys != nullptr) {
                Key* k = gone->keys;
                gone->keys = k->next;
                delete k;
            }
            delete gone;
            m_dirty = true;
            return;
        }
    }
}

std::string IniFile::TextForm() const {
    std::string text;
    for (const Section* s = m_sections; s != nullptr; s = s->next) {
        text += "[" + s->name + "]\r\n";
        // Values are put in quotes, so leading blanks and the characters "#" and ";" are still
        // part of the value when the text is parsed again.
        for (const Key* k = s->keys; k != nullptr; k = k->next) text += k->name + "=\"" + k->value + "\"\r\n";
    }
    return text;
}

void IniFile::WriteBack() {
    // Nothing is written when there are no changes or when the ini came from a text and has no
    // file name.
    if (!m_dirty || !m_named) return;
    const std::string text = TextForm();
    LoadSave_WriteSaveFile(m_fileName.c_str(), text.data(), int64_t(text.size()));
    // Closing straight after a flush then writes nothing more, unless something was set or deleted
    // in between.
    m_dirty = false;
}
