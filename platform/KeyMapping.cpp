#include "platform/KeyMapping.h"

#include <SDL.h>

namespace platform {

TKey VirtualKeyFromSymbol(std::int32_t Symbol)
{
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
