#include "platform/web/Browser.h"

#include "platform/Invisible.h"

#include <emscripten.h>

namespace platform {

namespace {

// The JavaScript below is the page's, not C++: clang-format leaves it alone.
// clang-format off

// The loop waits on a promise that the page resolves: Module.starfieldWake holds its resolver
// while the loop waits, and nothing otherwise.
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

// Returns whether the page has the focus.
EM_JS(int, TakeKeyboard, (), {
    var canvas = Module.canvas;
    var keys = ["Escape", "F1", "ArrowUp", "ArrowDown", "PageUp", "PageDown"];
    canvas.addEventListener("keydown", function(event) {
        if (keys.indexOf(event.key) >= 0) event.preventDefault();
    });
    // SDL's own handler keeps a click on the canvas from moving the focus there.
    canvas.addEventListener("pointerdown", function() { canvas.focus(); });
    if (canvas.tabIndex < 0) canvas.tabIndex = 0;
    canvas.focus();
    return document.hasFocus() ? 1 : 0;
});

// SDL gives the page the window's title, which is empty: the page keeps its own.
EM_JS(void, KeepPageTitle, (), {
    if (Module.starfieldTitle === undefined) Module.starfieldTitle = document.title;
    else document.title = Module.starfieldTitle;
});

// What the page's window sends as it loses the focus, and SDL turns into focus lost.
EM_JS(void, ReportFocusLost, (), {
    window.dispatchEvent(new FocusEvent("blur"));
});

// clang-format on

// SDL calls this for every event it queues, from the page's own event handlers.
int OnEventQueued(void* /*UserData*/, SDL_Event* /*Event*/)
{
    Wake();
    return 1;
}

} // namespace

TWindowSystems MakeWindowSystems()
{
    TWindowSystems systems;
    systems.Systems.push_back(std::make_unique<TBrowser>());
    systems.Systems.push_back(std::make_unique<TInvisible>());
    systems.NoneAnswered = "the page has no canvas to draw on";
    return systems;
}

void TBrowser::Prepare()
{
    SDL_SetHint(SDL_HINT_EMSCRIPTEN_ASYNCIFY, "0");
    KeepPageTitle();
}

void TBrowser::WindowMade(SDL_Window* /*Window*/)
{
    KeepPageTitle();
}

void TBrowser::Open()
{
    SDL_AddEventWatch(OnEventQueued, nullptr);
}

void TBrowser::Close()
{
    SDL_DelEventWatch(OnEventQueued, nullptr);
}

void TBrowser::FirstShown(SDL_Window* /*Window*/, bool /*HasPixelFormat*/)
{
    if (TakeKeyboard() == 0) ReportFocusLost();
}

void TBrowser::WaitEvent()
{
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE) return;
    AwaitWake();
}

void TBrowser::Presented(SDL_Window* /*Window*/)
{
    AwaitAnimationFrame();
}

} // namespace platform
