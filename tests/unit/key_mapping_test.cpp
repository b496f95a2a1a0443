#include "platform/KeyMapping.h"

#include <SDL_keycode.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace {

using platform::TKey;
using platform::TShiftState;

struct TSymbolCase {
    const char* Name;
    std::int32_t Symbol;
    TKey Expected;
    // The modifier mask the key came with.
    std::uint16_t Modifiers = 0;
};

TEST(KeyMapping, VirtualKeyFromSymbol)
{
    const TSymbolCase cases[] = {
        // The keys the main window acts on.
        {"Escape", SDLK_ESCAPE, platform::VK_ESCAPE},
        {"F1", SDLK_F1, platform::VK_F1},
        {"Up", SDLK_UP, platform::VK_UP},
        {"Down", SDLK_DOWN, platform::VK_DOWN},
        {"Page Up", SDLK_PAGEUP, platform::VK_PRIOR},
        {"Page Down", SDLK_PAGEDOWN, platform::VK_NEXT},
        // With Num Lock off the keypad's arrows and page keys (SDL names them by their digits)
        // are the main block's, whatever else is held; so are its other navigation keys.
        {"keypad Up", SDLK_KP_8, platform::VK_UP},
        {"keypad Down", SDLK_KP_2, platform::VK_DOWN},
        {"keypad Page Up", SDLK_KP_9, platform::VK_PRIOR},
        {"keypad Page Down", SDLK_KP_3, platform::VK_NEXT},
        {"keypad Up with Shift, Ctrl and Alt", SDLK_KP_8, platform::VK_UP,
         KMOD_LSHIFT | KMOD_LCTRL | KMOD_LALT},
        {"keypad Page Down with Caps Lock", SDLK_KP_3, platform::VK_NEXT, KMOD_CAPS},
        {"keypad Home", SDLK_KP_7, platform::VK_HOME},
        {"keypad End", SDLK_KP_1, platform::VK_END},
        {"keypad Left", SDLK_KP_4, platform::VK_LEFT},
        {"keypad Clear", SDLK_KP_5, platform::VK_CLEAR},
        {"keypad Insert", SDLK_KP_0, platform::VK_INSERT},
        {"keypad Delete", SDLK_KP_PERIOD, platform::VK_DELETE},
        // With Num Lock on they are the keypad's digits, which the main window does not act on.
        {"keypad 8", SDLK_KP_8, 0x68, KMOD_NUM},
        {"keypad 2", SDLK_KP_2, 0x62, KMOD_NUM},
        {"keypad 9", SDLK_KP_9, platform::VK_NUMPAD9, KMOD_NUM},
        {"keypad 3", SDLK_KP_3, 0x63, KMOD_NUM},
        {"keypad 0", SDLK_KP_0, platform::VK_NUMPAD0, KMOD_NUM},
        {"keypad decimal point", SDLK_KP_PERIOD, platform::VK_DECIMAL, KMOD_NUM},
        {"keypad 8 with Shift", SDLK_KP_8, 0x68, KMOD_NUM | KMOD_RSHIFT},
        // Num Lock changes no key off the keypad.
        {"Up with Num Lock", SDLK_UP, platform::VK_UP, KMOD_NUM},
        {"Page Down with Num Lock", SDLK_PAGEDOWN, platform::VK_NEXT, KMOD_NUM},
        {"8 with Num Lock", '8', '8', KMOD_NUM},
        // Letters are reported in upper case, digits as themselves, function keys in a run.
        {"a", SDLK_a, 'A'},
        {"q", SDLK_q, 'Q'},
        {"z", SDLK_z, 'Z'},
        {"0", SDLK_0, '0'},
        {"9", SDLK_9, '9'},
        {"F2", SDLK_F2, 0x71},
        {"F12", SDLK_F12, platform::VK_F12},
        // The rest of the named keys.
        {"Backspace", SDLK_BACKSPACE, platform::VK_BACK},
        {"Tab", SDLK_TAB, platform::VK_TAB},
        {"Return", SDLK_RETURN, platform::VK_RETURN},
        {"Space", SDLK_SPACE, platform::VK_SPACE},
        {"Left", SDLK_LEFT, platform::VK_LEFT},
        {"Right", SDLK_RIGHT, platform::VK_RIGHT},
        {"Home", SDLK_HOME, platform::VK_HOME},
        {"End", SDLK_END, platform::VK_END},
        {"Insert", SDLK_INSERT, platform::VK_INSERT},
        {"Delete", SDLK_DELETE, platform::VK_DELETE},
        {"Pause", SDLK_PAUSE, platform::VK_PAUSE},
        {"Left Shift", SDLK_LSHIFT, platform::VK_SHIFT},
        {"Right Shift", SDLK_RSHIFT, platform::VK_SHIFT},
        {"Left Ctrl", SDLK_LCTRL, platform::VK_CONTROL},
        {"Right Ctrl", SDLK_RCTRL, platform::VK_CONTROL},
        {"Left Alt", SDLK_LALT, platform::VK_MENU},
        {"Right Alt", SDLK_RALT, platform::VK_MENU},
        // Keys with no code, among them the neighbours of each run.
        {"unknown", SDLK_UNKNOWN, 0},
        {"` (before a)", SDLK_BACKQUOTE, 0},
        {"{ (after z)", 'z' + 1, 0},
        {"/ (before 0)", SDLK_SLASH, 0},
        {": (after 9)", SDLK_COLON, 0},
        {"Caps Lock (before F1)", SDLK_CAPSLOCK, 0},
        {"Print Screen (after F12)", SDLK_PRINTSCREEN, 0},
        {"F13", SDLK_F13, 0},
        {"keypad Enter", SDLK_KP_ENTER, 0},
        {"keypad Enter with Num Lock", SDLK_KP_ENTER, 0, KMOD_NUM},
        {"scancode bit alone", 0x40000000, 0},
        {"negative", -1, 0},
        {"largest", 0x7FFFFFFF, 0},
    };
    for (const TSymbolCase& c : cases)
        EXPECT_EQ(platform::VirtualKeyFromSymbol(c.Symbol, c.Modifiers), c.Expected) << c.Name;
}

struct TModifierCase {
    const char* Name;
    std::uint16_t Modifiers;
    TShiftState Expected;
};

TEST(KeyMapping, ShiftStateFromModifiers)
{
    const TModifierCase cases[] = {
        {"none", 0, {}},
        {"left Shift", KMOD_LSHIFT, {.Shift = true}},
        {"right Shift", KMOD_RSHIFT, {.Shift = true}},
        {"left Ctrl", KMOD_LCTRL, {.Ctrl = true}},
        {"right Ctrl", KMOD_RCTRL, {.Ctrl = true}},
        {"left Alt", KMOD_LALT, {.Alt = true}},
        {"right Alt", KMOD_RALT, {.Alt = true}},
        {"both Shifts", KMOD_LSHIFT | KMOD_RSHIFT, {.Shift = true}},
        {"Shift, Ctrl and Alt",
         KMOD_LSHIFT | KMOD_RCTRL | KMOD_LALT,
         {.Shift = true, .Alt = true, .Ctrl = true}},
        // Locks and the other modifiers are not reported.
        {"Num Lock", KMOD_NUM, {}},
        {"Caps Lock", KMOD_CAPS, {}},
        {"Scroll Lock", KMOD_SCROLL, {}},
        {"AltGr mode", KMOD_MODE, {}},
        {"GUI keys", KMOD_LGUI | KMOD_RGUI, {}},
        {"Num Lock with right Shift", KMOD_NUM | KMOD_RSHIFT, {.Shift = true}},
        {"Caps Lock with right Alt", KMOD_CAPS | KMOD_RALT, {.Alt = true}},
        {"every bit", 0xFFFF, {.Shift = true, .Alt = true, .Ctrl = true}},
    };
    for (const TModifierCase& c : cases) {
        const TShiftState state = platform::ShiftStateFromModifiers(c.Modifiers);
        EXPECT_EQ(state.Shift, c.Expected.Shift) << c.Name;
        EXPECT_EQ(state.Alt, c.Expected.Alt) << c.Name;
        EXPECT_EQ(state.Ctrl, c.Expected.Ctrl) << c.Name;
    }
}

} // namespace
