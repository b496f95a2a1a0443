#pragma once

// X11's special cases. Internal to platform/.
// Xlib's own handlers end the process with exit(): on a protocol error that skips the program's
// own failure path, and on a lost connection it runs destructors that wait on the dead server.

#include "platform/unix/BoxChild.h"

#include <X11/Xlib.h>

#include <string>

namespace platform {

class TX11 : public TBoxChildWindowSystem {
public:
    const char* Driver() const override { return "x11"; }
    const char* DisplayVariable() const override { return "DISPLAY"; }

    // For the whole process, and whichever window system runs (SDL shows X11 boxes whenever
    // DISPLAY is set): a protocol-error handler that counts the error (DisplayErrors.h) instead
    // of ending the process, and an I/O-error handler that ends it with ExitForLostDisplay.
    // Prepared before the video subsystem opens, so that SDL's own error handler passes errors on
    // to these.
    void Prepare() override;
    void Release() override;
    // The program's window destroyed by another client is closed (SDL 2.26 does nothing).
    void Open() override;
    void Close() override;

    // Notes the connection the window lives on, so that a crash of a library talking to a server
    // that has gone is reported as the lost display it is.
    void WindowMade(SDL_Window* Window) override;
    void Sync(SDL_Window* Window) override;
    // While a box is up, the program's own connection is watched: its end ends the program.
    int ShowBox(Uint32 Flags, const std::string& Caption, const std::string& Text) override;

private:
    // The handlers in place before Prepare, put back by Release.
    XErrorHandler PreviousErrorHandler_ = nullptr;
    XIOErrorHandler PreviousIOErrorHandler_ = nullptr;
    // The connection the crash guard watches, -1 for none.
    int GuardedFd_ = -1;
    // The server's name, as the connection gives it.
    std::string DisplayName_;
};

} // namespace platform
