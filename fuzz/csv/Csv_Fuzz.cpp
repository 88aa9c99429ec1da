// CSV text from outside (load_csv): every field read into a new grid of strings.
#include "fuzz/support/Fuzz_Support.h"
#include "runner/library/ds/Csv_Grid.h"
#include "runner/library/ds/Ds_Core.h"

void FuzzTarget_SetUp() {}

void FuzzTarget_Seeds(FuzzSeeds& seeds) {
    seeds.Add("plain.csv", "name,tips,route\nKestra,12.5,north\nOdo,3,\"south, then east\"\n");
    seeds.Add("quotes.csv", "\"a \"\"quoted\"\" word\",b\r\n\r\n\"line\nbreak\",\xC3\xA9\r\nshort\n,,,,\n");
}

void FuzzTarget_Run(const uint8_t* data, size_t size) {
    const std::string text = Fuzz_Text(data, size);
    Csv_LoadFromText(text.c_str(), int64_t(text.size()));
    Ds_ResetForTest();
}
