#include "platform/web/Browser.h"

#include <SDL.h>
#include <emscripten.h>

namespace platform::web {

namespace {

// The program's one thread waits on a promise; the page resolves it. Module.starfieldWake holds
// the resolver while the program waits and is empty otherwise.
EM_ASYNC_JS(void, AwaitWake, (), {
    await new Promise(function(resolve) { Module.starfieldWake = resolve; });
    Module.starfieldWake = null;
});

EM_JS(void, Wake, (), {
    if (Module.starfieldWake) Module.starfieldWake();
});

EM_ASYNC_JS(void, AwaitAnimationFrame, (), {
    await new Promise(function(resolve) { requestAnimationFrame(resolve); });
});

// The default actions of the program's six keys (scrolling, the browser's help) are the
// page's to prevent: SDL prevents some of them, and only where it listens.
EM_JS(int, TakeKeyboard, (), {
    var canvas = Module.canvas;
    var keys = ["Escape", "F1", "ArrowUp", "ArrowDown", "PageUp", "PageDown"];
    canvas.addEventListener("keydown", function(event) {
        if (keys.indexOf(event.key) >= 0) event.preventDefault();
    });
    // SDL keeps a click on the canvas from moving the focus there; a click gives it the keys.
    canvas.addEventListener("pointerdown", function() { canvas.focus(); });
    if (canvas.tabIndex < 0) canvas.tabIndex = 0;
    canvas.focus();
    return document.hasFocus() ? 1 : 0;
});

// SDL counts its window as focused from the moment it is made; the page may not have the focus.
EM_JS(void, ReportFocusLost, (), {
    window.dispatchEvent(new FocusEvent("blur"));
});

// SDL calls this for every event it queues, from the page's own event handlers.
int OnEventQueued(void* /*UserData*/, SDL_Event* /*Event*/)
{
    Wake();
    return 1;
}

bool Watching = false;

} // namespace

void Prepare()
{
    SDL_SetHint(SDL_HINT_EMSCRIPTEN_ASYNCIFY, "0");
}

void WindowShown(SDL_Window* /*Window*/)
{
    if (TakeKeyboard() == 0) ReportFocusLost();
}

void WaitForEvent()
{
    if (!Watching) {
        SDL_AddEventWatch(OnEventQueued, nullptr);
        Watching = true;
    }
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE) return;
    AwaitWake();
}

void WaitForDisplayFrame()
{
    AwaitAnimationFrame();
}

} // namespace platform::web
