#pragma once

// What the program does when the X server reports an error or goes away. Internal to platform/.
// Xlib's own handlers end the process with exit(): on a protocol error that skips the program's
// own failure path, and on a lost connection it runs destructors that wait on the dead server.

#include <SDL.h>

namespace platform {

// Installs, for the whole process, a protocol-error handler that records the error instead of
// ending the process, and an I/O-error handler that ends it with ExitForLostDisplay. Called
// before the window system is opened, so that SDL's own handler passes errors on to these.
void InstallXErrorHandlers();

// Notes the connection a window lives on, so that a crash of a library talking to a server that
// has gone is reported as the lost display it is.
void NoteConnection(SDL_Window* Window);
// Forgets it again, before the window system closes it.
void ForgetConnection();

// Marks a window-system step: an X protocol error caused by a request made while the scope is
// alive makes the step fail. Errors inside a scope are the step's to report, so they are not
// written to standard error.
class TXErrorScope {
public:
    TXErrorScope();
    ~TXErrorScope();
    TXErrorScope(const TXErrorScope&) = delete;
    TXErrorScope& operator=(const TXErrorScope&) = delete;

    // Waits until the server has answered every request made so far on Window's connection
    // (when Window is not null), then tells whether any error came since the scope began.
    bool Failed(SDL_Window* Window) const;

private:
    unsigned long ErrorsBefore_;
};

} // namespace platform
