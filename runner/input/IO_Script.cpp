/*
 * Plays keyboard and gamepad input from a text script in place of a person. The text is parsed
 * line by line into events sorted by frame; a per-frame call then advances a frame counter and
 * applies the events that have come due. Key events go straight to the input handlers, while pad
 * events change stored controller states that a substitute pad system hands to the gamepad layer
 * when asked. Parsing is all or nothing: one wrong line refuses the script and leaves the one in
 * use untouched.
 */
#include "runner/input/IO_Script.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/gamepad/Pad_Devices.h"
#include "runner/input/Gamepad_Class.h"
#include "runner/input/Gamepad_Devices.h"
#include "runner/input/IO_Main.h"
#include "runner/runtime/kit/Script_Kit_Constants.h"

namespace {

// A script is a person's writing: a few thousand lines at most. Anything far past that is not one.
constexpr std::streamoff INPUT_SCRIPT_MAX_BYTES = 16 << 20;
// Past this many wrong lines the rest are not listed one by one.
constexpr int32_t INPUT_SCRIPT_ERRORS_LISTED = 20;
// Pad numbers in a script are a single digit, so the parser relies on this being at most 10.
constexpr int32_t SCRIPT_PADS = pads::CONTROLLER_USERS;
constexpr int32_t SCRIPT_TRIGGER_BUTTONS[2] = {10, 11};  // the left and right triggers' buttons (Gamepad_ButtonIndex)

enum class ScriptEventKind { KeyDown, KeyUp, PadDown, PadUp, PadAxis };

// Which fields count depends on kind: key events use only code, pad buttons add pad, and axis
// events use pad and value too.
struct ScriptEvent {
    int64_t frame;
    ScriptEventKind kind;
    int32_t pad;    // the pad events' pad
    int32_t code;   // key code, the pad's button bit or its axis index (with the invert mark)
    double value;   // an axis's value as the game reads it
};

std::vector<ScriptEvent> g_scriptEvents;  // in the order they happen: by frame, then by line
bool g_scriptActive = false;
// Index of the first event not yet applied; those before it are done.
size_t g_scriptNext = 0;
int64_t g_scriptFrame = 0;  // the frame about to be played
// Written by ApplyScriptEvent and read through ScriptedPads. The states are levels: a button or
// stick stays as set until a later event or a rewind changes it.
pads::ControllerState g_scriptPads[SCRIPT_PADS];

// The script's pads, as the gamepad layer reads a platform's: four controllers that are always
// there and hold what the script last set. Rumble goes nowhere.
class ScriptedPads final : public pads::PadSystem {
public:
    uint64_t Update() override { return 0; }
    bool ControllerGetState(int32_t user, pads::ControllerState* state) override {
        // The user number indexes g_scriptPads, so the range is checked first.
        if (user < 0 || user >= SCRIPT_PADS) return false;
        *state = g_scriptPads[user];
        return true;
    }
    bool ControllerGetSubtype(int32_t user, int32_t* subtype) override {
        *subtype = pads::SUBTYPE_GAMEPAD;
        return user >= 0 && user < SCRIPT_PADS;
    }
    void ControllerSetState(int32_t, uint16_t, uint16_t) override {}
    // No joysticks are listed, so the scripted controllers are the only devices this pad system
    // offers.
    std::vector<pads::JoystickInfo> EnumJoysticks() override { return {}; }
    bool ReadJoystick(int32_t, pads::JoystickState*) override { return false; }
    void ReleaseJoystick(int32_t) override {}
    bool ReadLegacyJoystick(int32_t, pads::LegacyJoystick*) override { return false; }
};
const pads::PadSystem* g_scriptPadsInstalled = nullptr;  // the pad system this module put in, while it is there

// Exact, case-sensitive match. The result points into rows, and null means the name is not there.
const qn::KitConstant* FindKitConstant(std::span<const qn::KitConstant> rows, const std::string& name) {
    for (const qn::KitConstant& row : rows)
        if (name == row.name) return &row;
    return nullptr;
}

// One line's words, without its comment.
std::vector<std::string> ScriptWords(const std::string& line) {
    // Without a '#', find gives npos and substr keeps the whole line. "frame 3 press A # jump"
    // gives four words. Splitting on whitespace also drops the carriage return of a CRLF line.
    std::istringstream in(line.substr(0, line.find('#')));
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// Reads one line into event; an empty answer means it was read (or held nothing), else it says
// what is wrong.
class ScriptLineReader {
public:
    // Keeps a reference, so the words must outlive the reader.
    explicit ScriptLineReader(const std::vector<std::string>& words) : m_words(words) {}

    // Checks the words from left to right and passes on to Key or Pad, which check the word count
    // before reading further words. On an error the event may be partly filled and must be
    // dropped.
    std::string Read(ScriptEvent* event, bool* any) {
        *any = !m_words.empty();
        if (m_words.empty()) return {};
        if (m_words[0] != "frame") return "a line begins with \"frame N\", not \"" + m_words[0] + "\"";
        if (m_words.size() < 3) return "\"frame N\" is followed by what happens: press, release or pad";
        if (!FrameNumber(m_words[1], &event->frame))
            return "the frame is a whole number from 1 (the first frame), not \"" + m_words[1] + "\"";
        const std::string& what = m_words[2];
        if (what == "press" || what == "release") return Key(what == "press", event);
        if (what == "pad") return Pad(event);
        return "\"" + what + "\" is not an event: press, release or pad";
    }

private:
    static bool FrameNumber(const std::string& text, int64_t* frame) {
        // Ten digits can't overflow strtoll, so the range test below sees the true number:
        // 9999999999 is parsed and then refused. Signs, and numbers padded with zeros to more than
        // ten digits, are refused here.
        if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
        *frame = std::strtoll(text.c_str(), nullptr, 10);
        return *frame >= 1 && *frame <= INT32_MAX;
    }

    // Empty when the count is exact; otherwise the message shows the expected shape. With 4
    // expected, three words give "missing words" and five give "more words than".
    std::string Count(size_t words, const char* shape) const {
        if (m_words.size() == words) return {};
        return std::string(m_words.size() < words ? "missing words: " : "more words than ") + shape;
    }

    std::string Key(bool press, ScriptEvent* event) {
        if (std::string wrong = Count(4, "\"frame N press KEY\""); !wrong.empty()) return wrong;
        const std::string& name = m_words[3];
        event->kind = press ? ScriptEventKind::KeyDown : ScriptEventKind::KeyUp;
        // The cast matters: isalnum on a negative char, as a non-ASCII byte may be, is undefined.
        if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
            event->code = int32_t(qn::KeyOf(name[0]));
            return {};
        }
        const qn::KitConstant* key = FindKitConstant(qn::KitKeys(), name);
        if (key == nullptr)
            return "unknown key " + name + " (a key is a vk_ name of the reference, or one letter or digit)";
        // These two are in the key table but name no single key that could be pressed.
        if (key->value == qn::vk_nokey || key->value == qn::vk_anykey)
            return name + " stands for no one key: name the key itself";
        event->code = key->value;
        return {};
    }

    std::string Pad(ScriptEvent* event) {
        // Guarantees the pad number and the action word; Button and Axis then ask for their exact
        // counts.
        if (m_words.size() < 5) return "missing words: \"frame N pad P press BUTTON\" or \"frame N pad P axis AXIS VALUE\"";
        const std::string& pad = m_words[3];
        if (pad.size() != 1 || pad[0] < '0' || pad[0] >= '0' + SCRIPT_PADS)
            return "the pad is 0, 1, 2 or 3, not \"" + pad + "\"";
        event->pad = pad[0] - '0';
        const std::string& what = m_words[4];
        if (what == "press" || what == "release") return Button(what == "press", event);
        if (what == "axis") return Axis(event);
        return "\"" + what + "\" is not a pad event: press, release or axis";
    }

    // Counts on the four stick constants being consecutive, from gp_axislh to gp_axisrv.
    static bool IsAxis(int32_t constant) { return constant >= qn::gp_axislh && constant <= qn::gp_axisrv; }

    std::string Button(bool press, ScriptEvent* event) {
        if (std::string wrong = Count(6, "\"frame N pad P press BUTTON\""); !wrong.empty()) return wrong;
        const std::string& name = m_words[5];
        const qn::KitConstant* input = FindKitConstant(qn::KitGamepadInputs(), name);
        if (input == nullptr) return "unknown pad button " + name + " (a button is a gp_ name of the reference)";
        // Sticks and buttons share one table, so a stick name is found here and answered with the
        // axis form.
        if (IsAxis(input->value)) return name + " is a stick: \"frame N pad P axis " + name + " VALUE\"";
        event->kind = press ? ScriptEventKind::PadDown : ScriptEventKind::PadUp;
        // The index is looked up for device 0 whichever pad the line names; event->pad alone says
        // which pad it goes to.
        event->code = Gamepad_ButtonIndex(0, input->value);
        return {};
    }

    std::string Axis(ScriptEvent* event) {
        if (std::string wrong = Count(7, "\"frame N pad P axis AXIS VALUE\""); !wrong.empty()) return wrong;
        const std::string& name = m_words[5];
        const qn::KitConstant* input = FindKitConstant(qn::KitGamepadInputs(), name);
        if (input == nullptr || !IsAxis(input->value))
            return "unknown pad axis " + name + " (gp_axislh, gp_axislv, gp_axisrh or gp_axisrv)";
        const std::string& text = m_words[6];
        char* end = nullptr;
        // strtod sets errno on a range error but does not clear it on success, so an older error
        // would look like a bad number.
        errno = 0;
        const double value = std::strtod(text.c_str(), &end);
        // Refuses text with no number, trailing characters such as "0.5x", and values out of
        // range. The negated form also refuses "nan", for which both comparisons are false.
        if (end == text.c_str() || *end != '\0' || errno != 0 || !(value >= -1.0 && value <= 1.0))
            return "an axis's value is a number from -1 to 1, not \"" + text + "\"";
        event->kind = ScriptEventKind::PadAxis;
        event->code = Gamepad_AxisIndex(0, input->value);
        event->value = value;
        return {};
    }

    const std::vector<std::string>& m_words;
};

// What the game reads back from the stick is the thumb's value over 32768, inverted for the
// vertical axes; -1 reads exactly, 1 as the largest thumb value (32767 / 32768).
int16_t ScriptThumbValue(int32_t axisIndex, double value) {
    const bool inverted = (axisIndex & GAMEPAD_INDEX_INVERT) != 0;
    // 0.5 gives 16384, or -16384 on an inverted axis. Upright 1 and inverted -1 both give 32768,
    // one more than int16_t holds, so the clamp has to come before the cast.
    const double raw = std::lround((inverted ? -value : value) * 32768.0);
    return int16_t(std::clamp(raw, -32768.0, 32767.0));
}

void SetScriptAxis(pads::ControllerState& pad, int32_t axisIndex, double value) {
    int16_t* thumbs[4] = {&pad.thumbLX, &pad.thumbLY, &pad.thumbRX, &pad.thumbRY};
    // The invert mark is taken off to pick the thumb, but ScriptThumbValue gets the index with the
    // mark, since it decides the sign. Indices outside 0 to 3 change nothing.
    const int32_t n = axisIndex & ~GAMEPAD_INDEX_INVERT;
    if (n >= 0 && n < 4) *thumbs[n] = ScriptThumbValue(axisIndex, value);
}

// The triggers are analog values, so pressing one sets it to 255 and releasing it to 0. Other
// buttons are bits of a 16-bit mask: bit 3 sets or clears 8.
void SetScriptButton(pads::ControllerState& pad, int32_t bit, bool down) {
    if (bit == SCRIPT_TRIGGER_BUTTONS[0] || bit == SCRIPT_TRIGGER_BUTTONS[1]) {
        (bit == SCRIPT_TRIGGER_BUTTONS[0] ? pad.leftTrigger : pad.rightTrigger) = down ? 255 : 0;
        return;
    }
    const uint16_t mask = uint16_t(1u << bit);
    pad.buttons = down ? uint16_t(pad.buttons | mask) : uint16_t(pad.buttons & ~mask);
}

void ApplyScriptEvent(const ScriptEvent& e) {
    switch (e.kind) {
        case ScriptEventKind::KeyDown: IO_OnKeyDown(e.code, false); break;
        case ScriptEventKind::KeyUp: IO_OnKeyUp(e.code); break;
        case ScriptEventKind::PadDown: SetScriptButton(g_scriptPads[e.pad], e.code, true); break;
        case ScriptEventKind::PadUp: SetScriptButton(g_scriptPads[e.pad], e.code, false); break;
        case ScriptEventKind::PadAxis: SetScriptAxis(g_scriptPads[e.pad], e.code, e.value); break;
    }
}

void InstallScriptPads() {
    auto pads = std::make_unique<ScriptedPads>();
    // The pointer is taken before the move gives the object away. It serves only to recognise the
    // pad system later and is not dereferenced.
    g_scriptPadsInstalled = pads.get();
    Gamepad_UsePadSystem(std::move(pads));
}

}  // namespace

// name only labels the messages, and errors is written only on failure. A text with nothing but
// blank lines or comments is a valid script without events.
bool IO_InputScript_Parse(const std::string& text, const std::string& name, std::string* errors) {
    std::vector<ScriptEvent> events;
    std::string said;
    int32_t wrong = 0;
    std::istringstream in(text);
    std::string line;
    for (int32_t number = 1; std::getline(in, line); ++number) {
        const std::vector<std::string> words = ScriptWords(line);
        // Zeroed for each line, so fields that a kind does not use hold 0 rather than leftovers.
        ScriptEvent event{};
        bool any = false;
        const std::string error = ScriptLineReader(words).Read(&event, &any);
        if (!error.empty()) {
            if (++wrong <= INPUT_SCRIPT_ERRORS_LISTED) said += name + ":" + std::to_string(number) + ": " + error + "\n";
            continue;
        }
        if (any) events.push_back(event);
    }
    // With 23 wrong lines, 20 are listed and this adds "3 more wrong lines".
    if (wrong > INPUT_SCRIPT_ERRORS_LISTED) said += name + ": " + std::to_string(wrong - INPUT_SCRIPT_ERRORS_LISTED) + " more wrong lines\n";
    if (wrong > 0) {
        if (errors != nullptr) *errors = said;
        return false;
    }
    // The sort is stable so that events on one frame keep their line order: a press written before
    // a release on frame 5 is applied first.
    std::stable_sort(events.begin(), events.end(),
                     [](const ScriptEvent& a, const ScriptEvent& b) { return a.frame < b.frame; });
    // Clearing comes first because it takes out the previous script's pads and turns the script
    // off; the new events, the rewound state and new pads follow.
    IO_InputScript_Clear();
    g_scriptEvents = std::move(events);
    g_scriptActive = true;
    IO_InputScript_Rewind();
    InstallScriptPads();
    return true;
}

bool IO_InputScript_Load(const std::string& path, std::string* errors) {
    const auto fail = [&](const std::string& why) {
        if (errors != nullptr) *errors = path + ": " + why + "\n";
        return false;
    };
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return fail(std::strerror(errno));
    // Tested before opening, since opening a named pipe could block.
    if (!S_ISREG(st.st_mode)) return fail("not a regular file");
    // Checked before the whole file is read into memory; exactly 16777216 bytes still pass.
    if (st.st_size > INPUT_SCRIPT_MAX_BYTES) return fail("larger than an input script can be (16 MiB)");
    std::ifstream file(path, std::ios::binary);
    if (!file) return fail(std::strerror(errno));
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return fail("could not be read");
    return IO_InputScript_Parse(text, path, errors);
}

void IO_InputScript_Clear() {
    g_scriptEvents.clear();
    g_scriptActive = false;
    g_scriptNext = 0;
    g_scriptFrame = 0;
    // Takes the pad system out only if it is still the one installed here; one that has replaced
    // it since is left alone.
    if (g_scriptPadsInstalled != nullptr && Gamepad_PadSystem() == g_scriptPadsInstalled) Gamepad_UsePadSystem(nullptr);
    g_scriptPadsInstalled = nullptr;
}

bool IO_InputScript_Active() { return g_scriptActive; }

// Keeps the events and the active state, so the next InputScript frame plays frame 1 again with
// the pads at rest.
void IO_InputScript_Rewind() {
    g_scriptNext = 0;
    g_scriptFrame = 0;
    for (pads::ControllerState& pad : g_scriptPads) pad = pads::ControllerState{};
}

void IO_InputScript_Frame() {
    if (!g_scriptActive) return;
    // Counted up before the events are looked at, so the first call plays frame 1, the lowest
    // number a script may use.
    ++g_scriptFrame;
    // With events on frames 2, 2 and 5, the second call applies two and the fifth the last. A pad
    // button pressed and released on one frame ends up released before the pads can be read, so a
    // visible press needs a later release frame.
    for (; g_scriptNext < g_scriptEvents.size() && g_scriptEvents[g_scriptNext].frame <= g_scriptFrame; ++g_scriptNext) ApplyScriptEvent(g_scriptEvents[g_scriptNext]);
}
