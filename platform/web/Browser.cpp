#include "platform/web/Browser.h"

#include "platform/Invisible.h"

#include <emscripten.h>

#include <array>

namespace platform {

namespace {

// The JavaScript below is the page's, not C++: clang-format leaves it alone. The script's
// minifier renames the properties it finds unquoted; Module's are shared with the page and the
// tests, and quoted.
// clang-format off

// The loop waits on a promise that the page resolves: Module["starfieldWake"] holds its resolver
// while the loop waits, and nothing otherwise.
EM_ASYNC_JS(void, AwaitWake, (), {
    await new Promise(function(resolve) { Module["starfieldWake"] = resolve; });
    Module["starfieldWake"] = null;
});

EM_JS(void, Wake, (), {
    if (Module["starfieldWake"]) Module["starfieldWake"]();
});

// The six keys the program steers with, as the page names them: the only keys whose browser
// actions (scrolling, the browser's help) the canvas keeps from the page. SDL takes the keys on
// the canvas alone (the keyboard element hint) and would keep every key's action from the page
// there, F5, Tab and the developer tools included: for any other key its handler's
// preventDefault does nothing, so the browser's action stays. A listener on the window in the
// capture phase runs before SDL's on the canvas.
// Returns whether the page has the focus.
EM_JS(int, TakeKeyboard, (), {
    var canvas = Module["canvas"];
    var keys = ["Escape", "F1", "ArrowUp", "ArrowDown", "PageUp", "PageDown"];
    var keepAction = function() {};
    ["keydown", "keypress", "keyup"].forEach(function(type) {
        window.addEventListener(type, function(event) {
            if (event.target !== canvas) return;
            if (keys.indexOf(event.key) >= 0) event.preventDefault();
            else event.preventDefault = keepAction;
        }, true);
    });
    // SDL's own handler keeps a click on the canvas from moving the focus there.
    canvas.addEventListener("pointerdown", function() { canvas.focus(); });
    if (canvas.tabIndex < 0) canvas.tabIndex = 0;
    canvas.focus();
    return document.hasFocus() ? 1 : 0;
});

// SDL follows the device pixel ratio and the canvas's size as the window is resized (a resize
// event on the window), and the page passes on the changes that come without one as a resize:
// a change of the canvas's own size (the page's layout), seen by an observer, and of the ratio
// (the window moved to a denser screen), which is looked at once a frame, as the display shows
// it (Presented): media queries on the ratio do not report every change, and an inactive page
// draws nothing a changed ratio could spoil.
EM_JS(void, FollowCanvasSize, (), {
    Module["starfieldRatio"] = window.devicePixelRatio;
    // The observer reports only changes of the canvas's size, once it has reported the size the
    // canvas had when it began: that first report is no change.
    var begun = false;
    new ResizeObserver(function() {
        if (begun) window.dispatchEvent(new Event("resize"));
        begun = true;
    }).observe(Module["canvas"]);
});

EM_ASYNC_JS(void, AwaitAnimationFrame, (), {
    await new Promise(function(resolve) { requestAnimationFrame(resolve); });
    if (window.devicePixelRatio !== Module["starfieldRatio"]) {
        Module["starfieldRatio"] = window.devicePixelRatio;
        window.dispatchEvent(new Event("resize"));
    }
});

// The words the page left for a file it could not put in the program's folder, written into
// Buffer (Size bytes); 0 where it left none.
EM_JS(int, PageMissingFileReason, (const char* Name, char* Buffer, int Size), {
    var reasons = Module["starfieldMissing"] || {};
    var reason = reasons[UTF8ToString(Name)];
    if (!reason) return 0;
    stringToUTF8(reason, Buffer, Size);
    return 1;
});

// SDL gives the page the window's title, which is empty: the page keeps its own.
EM_JS(void, KeepPageTitle, (), {
    if (Module["starfieldTitle"] === undefined) Module["starfieldTitle"] = document.title;
    else document.title = Module["starfieldTitle"];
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
    SDL_SetHint(SDL_HINT_EMSCRIPTEN_KEYBOARD_ELEMENT, "#canvas");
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
    FollowCanvasSize();
    if (TakeKeyboard() == 0) ReportFocusLost();
}

std::string TBrowser::MissingFileReason(const char* Name) const
{
    std::array<char, 256> reason{};
    if (PageMissingFileReason(Name, reason.data(), static_cast<int>(reason.size())) == 0) return {};
    return reason.data();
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
