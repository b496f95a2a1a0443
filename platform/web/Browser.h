#pragma once

// A web page's special cases, behind SDL's Emscripten support. Internal to platform/.
//
// The page runs the program's one blocking loop (ASYNCIFY): where the loop would block, in the
// wait for an event and after a frame is presented, it yields to the page until there is
// something to do, so the page does no work of the program's meanwhile.

#include "platform/WindowSystem.h"

namespace platform {

class TBrowser : public TWindowSystem {
public:
    const char* Driver() const override { return "emscripten"; }

    // SDL must not sleep in its swap (it would, on a timer): the loop yields to the page itself.
    // SDL's key handlers go on the canvas, not the whole page.
    // The page's title is noted, and WindowMade puts it back: the window's own title (empty)
    // has nowhere to go on a page, and SDL would give it to the page.
    void Prepare() override;
    void WindowMade(SDL_Window* Window) override;
    // Registers the event watch that ends a wait; Close removes it.
    void Open() override;
    void Close() override;

    // The page has one canvas, and SDL's window is that canvas: a second window on it would
    // take the first one's event handlers away as the first is destroyed. So the one window is
    // made a GL window, and takes its pixel format in place.
    Uint32 WindowFlags(Uint32 Flags) const override { return Flags | SDL_WINDOW_OPENGL; }
    // The canvas alone takes the keys: it keeps the six keys' default actions (scrolling, the
    // browser's help) from the page and leaves every other key its browser action; it takes the
    // focus on a click or by Tab. The drawable follows the canvas's size and the device pixel
    // ratio, with or without a resize. A page that does not have the focus starts inactive,
    // though SDL counts a new window as focused.
    void FirstShown(SDL_Window* Window, bool HasPixelFormat) override;

    // The page fetches the program's files from its server before main runs (index.html); one
    // it could not put in the file system is missing for the reason it left in
    // Module.starfieldMissing, such as the server's answer.
    std::string MissingFileReason(const char* Name) const override;

    // Yields to the page until SDL has queued an event, in place of SDL_WaitEvent, which polls
    // on a timer.
    void WaitEvent() override;
    // Yields to the page until the display shows its next frame: frames are drawn at the
    // display's pace, one each, and each is presented as the page's own.
    void Presented(SDL_Window* Window) override;
};

} // namespace platform
