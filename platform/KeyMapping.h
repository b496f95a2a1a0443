#pragma once

#include "Forms.h"

#include <cstdint>

namespace platform {

// The virtual-key code of an SDL key symbol (SDL_Keycode) pressed with the modifier mask
// (SDL_Keymod), or 0 for a key with none. The mask matters only on the keypad: with Num Lock off
// its keys are the main block's arrows, page keys and so on, with it on its own digits.
TKey VirtualKeyFromSymbol(std::int32_t Symbol, std::uint16_t Modifiers);

// The modifier state of an SDL modifier mask (SDL_Keymod).
TShiftState ShiftStateFromModifiers(std::uint16_t Modifiers);

} // namespace platform
