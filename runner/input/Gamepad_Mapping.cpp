/*
 * Turns controller mapping lines, in the text form SDL uses, into records and keeps them in a
 * database searched by product GUID. Text from the built-in rows, a file or the environment goes
 * through GamepadMapping_Parse and is added at the front, so a later mapping hides an earlier one
 * with the same GUID and platform. Pads borrow pointers from GamepadMapping_Find, which stay good
 * until the database is reset. GamepadMapping_ToText writes a record back in the form the parser
 * reads.
 */
#include "runner/input/Gamepad_Mapping.h"

#include <strings.h>

#include <cstring>
#include <deque>
#include <vector>

#include "runner/library/files/File_Area.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/support/Support_Various.h"

namespace {

// The order must match the PAD_SLOT_ values, since the position is the slot number both when
// parsing and when writing.
constexpr const char* SLOT_NAMES[PAD_SLOT_COUNT] = {
    "a",     "b",         "x",          "y",      "leftshoulder", "rightshoulder", "lefttrigger",
    "righttrigger", "guide", "start", "leftstick", "rightstick", "dpup",  "dpdown",
    "dpleft", "dpright", "leftx", "lefty", "rightx",     "righty", "back",
};

// Newest at the front. A deque keeps every mapping where it is, so pads may hold pointers to them.
std::deque<std::unique_ptr<GamepadMapping>> g_database;

// Bytes are made unsigned before std::tolower, which is undefined for negative values other than
// EOF.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The decimal integer at the start of the text, as atoi reads it (optional sign, no digits: 0),
// except that a number too large for 32 bits stays at the largest value instead of wrapping.
int32_t LeadingInteger(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Holding the value one above the maximum stops a long run of digits from overflowing 64
        // bits, and leaves room for the negative end: "-2147483648" gives INT32_MIN, "2147483648"
        // gives INT32_MAX.
        if (value > INT32_MAX) value = int64_t(INT32_MAX) + 1;
    }
    if (negative) return value > INT32_MAX ? INT32_MIN : int32_t(-value);
    return value > INT32_MAX ? INT32_MAX : int32_t(value);
}

int32_t PlatformCode(std::string_view value) {
    if (SameIgnoringCase(value, "mac os x")) return PAD_PLATFORM_MACOS;
    if (SameIgnoringCase(value, "linux")) return PAD_PLATFORM_LINUX;
    if (SameIgnoringCase(value, "android")) return PAD_PLATFORM_ANDROID;
    // Any other platform text, misspelt ones included, counts as Windows.
    return PAD_PLATFORM_WINDOWS;
}

int32_t SlotOf(std::string_view name) {
    for (int32_t s = 0; s < PAD_SLOT_COUNT; ++s)
        if (SameIgnoringCase(name, SLOT_NAMES[s])) return s;
    return -1;
}

// The field must not be empty, as its first character is read at once; the parser checks this. On
// text it cannot read the binding stays as it was.
void ReadBinding(std::string_view field, PadBinding* binding) {
    std::string_view value = field;
    // A leading sign is dropped, so "+a2" and "-a2" both bind the whole of axis 2.
    if (value.front() == '+' || value.front() == '-') value.remove_prefix(1);
    if (value.empty()) {
        DebugConsole->Printf("Unable to parse gamepad mapping value - %s", std::string(field).c_str());
        return;
    }
    const std::string_view after = value.substr(1);
    switch (value.front()) {
        // A letter without digits gives index 0.
        case 'a': *binding = {PadBindingKind::Axis, LeadingInteger(after), -1}; return;
        case 'b': *binding = {PadBindingKind::Button, LeadingInteger(after), -1}; return;
        case 'h':
            // One digit of hat number, a separator, then the mask: "h0.4".
            *binding = {PadBindingKind::Hat, LeadingInteger(after.substr(0, 1)),
                        after.size() > 2 ? LeadingInteger(after.substr(2)) : 0};
            // "h0.4" gives hat 0 with mask 4, which is down. Without a mask, as in "h0", it is 0
            // and the binding never reads as pressed.
            return;
        default: DebugConsole->Printf("Unable to parse gamepad mapping value - %s", std::string(value).c_str());
    }
}

void AddToDatabase(std::unique_ptr<GamepadMapping> mapping) {
    mapping->inDatabase = true;
    // The front is searched first, so this entry wins over older ones with the same GUID. Those
    // stay in the list and still show in the list text.
    g_database.push_front(std::move(mapping));
}

}  // namespace

const char* GamepadMapping_SlotName(int32_t slot) {
    return slot >= 0 && slot < PAD_SLOT_COUNT ? SLOT_NAMES[slot] : "";
}

// Needs two commas, for the GUID and the name; otherwise the answer is null.
// "G,Pad,a:b0,leftx:a1," binds slot a to button 0 and leftx to axis 1. The strings are copied, so
// the text may be freed afterwards.
std::unique_ptr<GamepadMapping> GamepadMapping_Parse(std::string_view text) {
    const size_t first = text.find(',');
    if (first == std::string_view::npos) return nullptr;
    const size_t second = text.find(',', first + 1);
    if (second == std::string_view::npos) return nullptr;
    auto mapping = std::make_unique<GamepadMapping>();
    mapping->guid = std::string(text.substr(0, first));
    mapping->name = std::string(text.substr(first + 1, second - first - 1));
    std::string_view rest = text.substr(second + 1);
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string_view field = rest.substr(0, comma);
        // A trailing comma leaves nothing behind it, which ends the loop cleanly.
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const size_t colon = field.find(':');
        // A field without a colon ends the reading, and the bindings found before it are kept.
        if (colon == std::string_view::npos) break;
        const std::string_view name = field.substr(0, colon), value = field.substr(colon + 1);
        if (SameIgnoringCase(name, "platform")) {
            mapping->platform = PlatformCode(value);
            continue;
        }
        const int32_t slot = SlotOf(name);
        // Unknown names are skipped, so lines with fields this table lacks still load. A slot
        // named twice keeps the later binding.
        if (value.empty() || slot < 0) continue;
        ReadBinding(value, &mapping->entries[slot]);
    }
    return mapping;
}

namespace {

// Hands each mapping line of the text to take, in order; answers how many there were.
template <class Take>
int32_t ForEachMapping(std::string_view text, Take take) {
    int32_t added = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        // Skips a whole run of line ends, so "\r\n" and blank lines between mappings give no empty
        // line to parse.
        at = text.find_first_not_of("\r\n", end);
        if (at == std::string_view::npos) at = text.size();
        if (!line.empty() && line.front() == '#') continue;
        std::unique_ptr<GamepadMapping> mapping = GamepadMapping_Parse(line);
        if (mapping == nullptr) {
            DebugConsole->Printf("Unable to parse mapping string - %s\n", std::string(line).c_str());
            // A bad line is reported and left out of the count; the lines after it are still read.
            continue;
        }
        take(std::move(mapping));
        ++added;
    }
    return added;
}

// The built-in rows in the order of their text, parsed once: each start copies them rather than
// reading the same text again.
const std::vector<GamepadMapping>& BuiltinMappings() {
    // A function-local static is built on the first call and survives
    // GamepadMapping_ResetDatabase, which clears only the database.
    static const std::vector<GamepadMapping> rows = [] {
        std::vector<GamepadMapping> parsed;
        ForEachMapping(GAMEPAD_BUILTIN_MAPPINGS, [&](std::unique_ptr<GamepadMapping> m) { parsed.push_back(*m); });
        return parsed;
    }();
    return rows;
}

}  // namespace

int32_t GamepadMapping_ParseText(const char* data, int32_t length) {
    if (data == nullptr || length <= 0) return 0;
    // The length bounds the text, so the data needs no terminator.
    return ForEachMapping(std::string_view(data, size_t(length)), AddToDatabase);
}

int32_t GamepadMapping_AddFromFile(const char* fileName) {
    if (fileName == nullptr) return 0;
    int32_t size = 0;
    uint8_t* data = nullptr;
    // A file in the save area hides one of the same name in the bundle; the two are not merged.
    if (LoadSave_SaveFileExists(fileName)) data = LoadSave_ReadSaveFile(fileName, &size);
    else if (LoadSave_BundleFileExists(fileName)) data = LoadSave_ReadBundleFile(fileName, &size);
    if (data == nullptr) return 0;
    const int32_t added = GamepadMapping_ParseText(reinterpret_cast<const char*>(data), size);
    // The buffer can go now because the parsed mappings hold their own strings.
    QN_FREE(data);
    return added;
}

bool GamepadMapping_AddText(std::string_view text) {
    std::unique_ptr<GamepadMapping> mapping = GamepadMapping_Parse(text);
    if (mapping == nullptr) return false;
    AddToDatabase(std::move(mapping));
    return true;
}

const GamepadMapping* GamepadMapping_Find(std::string_view guid) {
    // Mappings for other platforms are kept and listed but never match here. The GUID is compared
    // without regard to case.
    for (const auto& mapping : g_database)
        if (mapping->platform == PAD_PLATFORM_CURRENT && SameIgnoringCase(mapping->guid, guid)) return mapping.get();
    return nullptr;
}

std::string GamepadMapping_ToText(const GamepadMapping& mapping) {
    std::string text = mapping.guid + "," + mapping.name + ",platform:";
    switch (mapping.platform) {
        case PAD_PLATFORM_MACOS: text += "Mac OS X"; break;
        case PAD_PLATFORM_ANDROID: text += "android"; break;
        case PAD_PLATFORM_LINUX: text += "linux"; break;
        default: text += "Windows";
    }
    text += ",";
    for (int32_t s = 0; s < PAD_SLOT_COUNT; ++s) {
        const PadBinding& b = mapping.entries[s];
        switch (b.kind) {
            // Goes on with the outer loop, so an unbound slot writes neither a name nor a comma.
            case PadBindingKind::None: continue;
            case PadBindingKind::Axis: text += std::string(SLOT_NAMES[s]) + ":a" + std::to_string(b.index); break;
            case PadBindingKind::Button: text += std::string(SLOT_NAMES[s]) + ":b" + std::to_string(b.index); break;
            case PadBindingKind::Hat:
                text += std::string(SLOT_NAMES[s]) + ":h" + std::to_string(b.index) + "." + std::to_string(b.hatMask);
                break;
        }
        text += ",";
    }
    return text;
}

std::string GamepadMapping_ListText() {
    std::string text;
    for (const auto& mapping : g_database) text += GamepadMapping_ToText(*mapping) + "\n";
    return text;
}

void GamepadMapping_LoadDatabase() {
    // Sources are loaded from weakest to strongest: built-in rows, then the file, then the
    // environment variable, each placed in front of the last. Changing the order changes which
    // mapping wins.
    for (const GamepadMapping& row : BuiltinMappings()) AddToDatabase(std::make_unique<GamepadMapping>(row));
    GamepadMapping_AddFromFile("gamecontrollerdb.txt");
    if (char* variable = Env_GetVariable("SDL_GAMECONTROLLERCONFIG")) {
        GamepadMapping_AddText(variable);
        QN_FREE(variable);
    }
}

// Deletes the mappings themselves, so pads that borrowed one must have let it go or been deleted
// by then.
void GamepadMapping_ResetDatabase() { g_database.clear(); }
