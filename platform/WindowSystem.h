#pragma once

// What differs between window systems, behind one small interface. Internal to platform/.
//
// A build has a list of window systems (x11/ and wayland/ on Linux, win32/ on Windows), each a
// file set that implements this interface; the framework asks the session (Session.h) for the
// one that runs and never names any of them. A window system with no special cases is this base
// class as it stands: every call has a default that does nothing special.

#include <SDL.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class TWindowSystem {
public:
    TWindowSystem() = default;
    TWindowSystem(const TWindowSystem&) = delete;
    TWindowSystem& operator=(const TWindowSystem&) = delete;
    virtual ~TWindowSystem() = default;

    // SDL's name for its video driver on this window system ("x11", "wayland", "windows",
    // "emscripten").
    virtual const char* Driver() const { return ""; }
    // Whether this is the window system SDL's driver VideoDriver runs.
    virtual bool Runs(const char* VideoDriver) const { return std::strcmp(Driver(), VideoDriver) == 0; }
    // The environment variable that names this window system's display, or null where none does
    // (Windows has one desktop; a console driver needs no name).
    virtual const char* DisplayVariable() const { return nullptr; }
    // True for a driver that shows nothing: one only the caller may ask for, by name, as SDL falls
    // back to it when no display answered.
    virtual bool ShowsNothing() const { return false; }

    // The session's order, one call each: Prepare, for every window system of the build, before
    // the video subsystem opens (process-wide handlers of its libraries, which may serve SDL
    // whichever window system runs); Open, for the one that runs, once it is open; Close before
    // it closes, undoing Open; Release, for every window system, once it has closed, undoing
    // Prepare.
    virtual void Prepare() {}
    virtual void Open() {}
    virtual void Close() {}
    virtual void Release() {}

    // The flags a form's window is made with, from those the framework asks for (hidden,
    // resizable, high density); a window system whose window cannot be replaced by another (a
    // page's one canvas) adds SDL_WINDOW_OPENGL, so that the window takes GL as it is. The
    // framework gives a window made with it its pixel format in place.
    virtual Uint32 WindowFlags(Uint32 Flags) const { return Flags; }
    // A form's window has been made, or has been replaced by the GL window that is kept.
    virtual void WindowMade(SDL_Window* /*Window*/) {}
    // The pixel density, in dots per inch, that a form's stored geometry is scaled to on the
    // window's screen, against the density it was laid out at (96): the screen's own where the
    // window system measures windows in physical pixels and leaves high-density screens to the
    // program; 96 where the window system scales windows itself (Wayland) or has no scale (X11).
    virtual int PixelsPerInch(SDL_Window* /*Window*/) const { return 96; }
    // The window is being shown for the first time. HasPixelFormat: it is a GL window.
    virtual void FirstShown(SDL_Window* /*Window*/, bool /*HasPixelFormat*/) {}
    // Blocks until an event is waiting, leaving it in the queue: the message loop's sleep.
    virtual void WaitEvent() { SDL_WaitEvent(nullptr); }
    // A frame has just been presented on the window.
    virtual void Presented(SDL_Window* /*Window*/) {}
    // A quit event arrived: ends the process when it came because the display has gone, before
    // the program's own shutdown runs.
    virtual void ExitIfConnectionLost(SDL_Window* /*Window*/) {}
    // Waits until the display has answered every request made so far on the window's
    // connection, so that an error it reports is counted (DisplayErrors.h) before this returns.
    virtual void Sync(SDL_Window* /*Window*/) {}

    // Shows a simple modal box, as SDL_ShowSimpleMessageBox does; returns 0 once it has been
    // dismissed, -1 if none could be shown.
    virtual int ShowBox(Uint32 Flags, const std::string& Caption, const std::string& Text);
    // True once the program has been asked to quit by a signal: a box would hold it up.
    virtual bool QuitRequested() const { return false; }

    // Why the file Name is missing from the current folder, where the window system fills that
    // folder itself (MissingFile.h); empty where the file system's own word holds.
    virtual std::string MissingFileReason(const char* /*Name*/) const { return {}; }
};

// The window systems of this build, in the order SDL tries them, and what to say when none
// answers. Each build's list is in its own file (unix/WindowSystems.cpp, win32/Win32.cpp, ...);
// every list ends with the drivers that show nothing (Invisible.h).
struct TWindowSystems {
    std::vector<std::unique_ptr<TWindowSystem>> Systems;
    // Why no display was opened when SDL fell back to a driver that shows nothing.
    const char* NoneAnswered = "no display answered";
    // What to do about a missing display, appended to the message ("; run it on ...").
    const char* Advice = "";
};

TWindowSystems MakeWindowSystems();

} // namespace platform
