#pragma once

#include "Forms.h"

#include <cstdint>

namespace platform {

// The virtual-key code of an SDL key symbol (SDL_Keycode), or 0 for a key with none.
TKey VirtualKeyFromSymbol(std::int32_t Symbol);

// The modifier state of an SDL modifier mask (SDL_Keymod).
TShiftState ShiftStateFromModifiers(std::uint16_t Modifiers);

} // namespace platform
