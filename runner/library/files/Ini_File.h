// IniFile: an ini file parsed whole into sections and keys, changed in memory and written back
// whole, in the engine's own text form, when it is closed or flushed and only when it changed.
//
// New sections and keys are put at the head of their lists, both when parsing and when setting,
// and lookups take the first match from the head; so the text form lists sections and keys in the
// reverse of the order read, and reading and writing once more restores it. Names compare byte for
// byte. The text form is "[name]" CR LF, then name="value" CR LF for each key; no comments, no blank
// lines. Main thread only.
#pragma once

#include <cstdint>
#include <string>

class IniFile {
public:
    // Reads the named file from the save area, else the bundle area; a file that cannot be read
    // gives an empty ini that keeps its name, so a write-back creates it.
    explicit IniFile(const char* fileName);
    // Parses a text; no file name, never written anywhere.
    static IniFile* FromText(const char* text);
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // The value text, or null when the section or key is missing.
    const char* Find(const char* section, const char* key) const;
    bool SectionExists(const char* section) const;
    // Sets the value (the dirty flag first); the "SYSTEM_COMMAND" section is the command channel
    // (key "INI_FILE_FLUSH" with value "NOW" writes back at once; nothing is stored there).
    void Set(const char* section, const char* key, const char* value);
    void DeleteKey(const char* section, const char* key);
    void DeleteSection(const char* section);
    std::string TextForm() const;
    // Writes the text form to the save area when dirty and named; clears the dirty flag.
    void WriteBack();
    bool Dirty() const { return m_dirty; }

private:
    struct Key {
        Key* next;
        std::string name, value;
    };
    struct Section {
        Section* next;
        Key* keys;
        std::string name;
    };
    IniFile() = default;
    void Parse(const std::string& text);
    Section* FindSection(const char* name) const;
    Section* AddSection(const std::string& name);
    static void AddKey(Section* section, const std::string& name, const std::string& value);

    std::string m_fileName;
    bool m_named = false;
    Section* m_sections = nullptr;
    bool m_dirty = false;
};
