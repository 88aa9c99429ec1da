// The window layer writes key codes and mouse buttons as numbers of its own, since the platform
// cannot include the kit (platform/window/Window_Keys.h); here the compiler holds them to the kit's
// constants, the one home of those numbers. Every number the window layer names is checked against
// the kit's constant of the same name, and every kit constant of those lists must be named by the
// window layer (but vk_anykey, which only a keyboard event's sub-kind means, and the buttons any and none), so a number written
// under another name is caught as well.
#include <climits>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/window/Window_Keys.h"
#include "runner/runtime/kit/Script_Kit_Constants.h"

namespace {

constexpr int32_t NO_SUCH_KIT_NAME = INT32_MIN;

consteval int32_t KitNumberOf(std::span<const qn::KitConstant> rows, std::string_view name) {
    for (const qn::KitConstant& row : rows)
        if (name == row.name) return row.value;
    return NO_SUCH_KIT_NAME;
}

#define QN_WINDOW_ROW_(name, number) qn::KitConstant{#name, number},
constexpr qn::KitConstant WINDOW_KEY_ROWS[] = {QN_WINDOW_KEYS(QN_WINDOW_ROW_)};
constexpr qn::KitConstant WINDOW_BUTTON_ROWS[] = {QN_WINDOW_MOUSE_BUTTONS(QN_WINDOW_ROW_)};
#undef QN_WINDOW_ROW_

// A number the window layer writes is the kit's, when the kit names it.
#define QN_SAME_AS_KIT_(rows, name, number)                                                 \
    static_assert(KitNumberOf(rows, #name) == NO_SUCH_KIT_NAME || KitNumberOf(rows, #name) == (number), \
                  "platform/window/Window_Keys.h writes " #name " as " #number ", which is not the kit's value");
#define QN_KEY_SAME_(name, number) QN_SAME_AS_KIT_(qn::KitKeys(), name, number)
#define QN_BUTTON_SAME_(name, number) QN_SAME_AS_KIT_(qn::KitMouseButtons(), name, number)
QN_WINDOW_KEYS(QN_KEY_SAME_)
QN_WINDOW_MOUSE_BUTTONS(QN_BUTTON_SAME_)

// Every key and button of the kit that a window writes is named by the window layer, with the kit's
// number (mb_any and mb_none are no button a window presses).
#define QN_KEY_NAMED_(name, value) \
    static_assert(std::string_view(#name) == "vk_anykey" || KitNumberOf(WINDOW_KEY_ROWS, #name) == (value), \
                  "platform/window/Window_Keys.h does not name the kit's " #name " as the kit numbers it");
#define QN_BUTTON_NAMED_(name, value)                                                                   \
    static_assert((value) < 1 || KitNumberOf(WINDOW_BUTTON_ROWS, #name) == (value),                       \
                  "platform/window/Window_Keys.h does not name the kit's " #name " as the kit numbers it");
QN_KIT_KEYS(QN_KEY_NAMED_)
QN_KIT_MOUSE_BUTTONS(QN_BUTTON_NAMED_)
#undef QN_BUTTON_NAMED_
#undef QN_KEY_NAMED_
#undef QN_BUTTON_SAME_
#undef QN_KEY_SAME_
#undef QN_SAME_AS_KIT_

}  // namespace
