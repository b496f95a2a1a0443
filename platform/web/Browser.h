#pragma once

// What running in a web page needs beyond SDL's own Emscripten support. Internal to platform/.

struct SDL_Window;

namespace platform::web {

// Before SDL starts: SDL must not sleep in its swap, as the frame loop yields to the page itself.
void Prepare();

// As the window is first shown: the canvas gets the keyboard focus and keeps the six keys'
// default actions from the page, and a page that does not have the focus starts inactive.
void WindowShown(SDL_Window* Window);

// Yields to the page until SDL has an event waiting, in place of SDL_WaitEvent, which would
// poll on a timer: the page does no work at all meanwhile.
void WaitForEvent();

// Yields to the page after a frame until the display shows the next, so that frames are drawn
// at the display's pace and presented as the page's own.
void WaitForDisplayFrame();

} // namespace platform::web
