// Ini files from outside (ini_open of a file the player may edit, options.ini): parsed, looked up
// and written back as text.
#include <memory>

#include "fuzz/support/Fuzz_Support.h"
#include "runner/library/files/Ini_File.h"

void FuzzTarget_SetUp() {}

void FuzzTarget_Seeds(FuzzSeeds& seeds) {
    std::unique_ptr<IniFile> ini(IniFile::FromText(""));
    ini->Set("player", "name", "Kestra");
    ini->Set("player", "best", "1250.5");
    ini->Set("audio", "volume", "0.8");
    seeds.Add("written.ini", ini->TextForm());
    seeds.Add("hand.ini", "; comment\n[ spaced ] \nkey = \"value with = sign\"\nbare=1\r\n[empty]\n[dup]\na=1\na=2\n");
}

void FuzzTarget_Run(const uint8_t* data, size_t size) {
    const std::string text = Fuzz_Text(data, size);
    std::unique_ptr<IniFile> ini(IniFile::FromText(text.c_str()));
    ini->Find("player", "name");
    ini->SectionExists("audio");
    ini->Set("player", "seen", "1");
    ini->DeleteKey("dup", "a");
    ini->DeleteSection("empty");
    const std::string again = ini->TextForm();
    std::unique_ptr<IniFile> reread(IniFile::FromText(again.c_str()));
}
