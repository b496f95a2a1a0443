#include "platform/KeyMapping.h"

#include <SDL.h>

namespace platform {

namespace {

// The keypad's keys that stand for two: with Num Lock off the main block's navigation keys (and
// Clear on 5), with it on the keypad's own digits and decimal point.
struct TKeypadKey {
    std::int32_t Symbol;
    TKey NumLockOff;
    TKey NumLockOn;
};
constexpr TKeypadKey KeypadKeys[] = {
    {SDLK_KP_0, VK_INSERT, VK_NUMPAD0},      {SDLK_KP_1, VK_END, VK_NUMPAD0 + 1},
    {SDLK_KP_2, VK_DOWN, VK_NUMPAD0 + 2},    {SDLK_KP_3, VK_NEXT, VK_NUMPAD0 + 3},
    {SDLK_KP_4, VK_LEFT, VK_NUMPAD0 + 4},    {SDLK_KP_5, VK_CLEAR, VK_NUMPAD0 + 5},
    {SDLK_KP_6, VK_RIGHT, VK_NUMPAD0 + 6},   {SDLK_KP_7, VK_HOME, VK_NUMPAD0 + 7},
    {SDLK_KP_8, VK_UP, VK_NUMPAD0 + 8},      {SDLK_KP_9, VK_PRIOR, VK_NUMPAD9},
    {SDLK_KP_PERIOD, VK_DELETE, VK_DECIMAL},
};

} // namespace

TKey VirtualKeyFromSymbol(std::int32_t Symbol, std::uint16_t Modifiers)
{
    // SDL names a keypad key by its digit whatever the state of Num Lock.
    for (const TKeypadKey& key : KeypadKeys)
        if (Symbol == key.Symbol) return (Modifiers & KMOD_NUM) != 0 ? key.NumLockOn : key.NumLockOff;
    if (Symbol >= SDLK_a && Symbol <= SDLK_z) return static_cast<TKey>('A' + (Symbol - SDLK_a));
    if (Symbol >= SDLK_0 && Symbol <= SDLK_9) return static_cast<TKey>('0' + (Symbol - SDLK_0));
    if (Symbol >= SDLK_F1 && Symbol <= SDLK_F12) return static_cast<TKey>(VK_F1 + (Symbol - SDLK_F1));
    switch (Symbol) {
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN: return VK_RETURN;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    default: return 0;
    }
}

TShiftState ShiftStateFromModifiers(std::uint16_t Modifiers)
{
    TShiftState state;
    state.Shift = (Modifiers & KMOD_SHIFT) != 0;
    state.Alt = (Modifiers & KMOD_ALT) != 0;
    state.Ctrl = (Modifiers & KMOD_CTRL) != 0;
    return state;
}

} // namespace platform
