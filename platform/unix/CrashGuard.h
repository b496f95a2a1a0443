#pragma once

// A library that crashes because the display went away under it has lost the display: the GL
// driver reads X replies without checking that there are any, and libdecor crashes inside SDL_Init
// when the compositor goes as SDL starts. Such a crash is reported as the lost display it is; any
// other crash stays a crash. Internal to platform/.

#include <string>

namespace platform {

// The handler for SIGSEGV and SIGBUS, which Process.cpp installs.
void OnCrash(int Signal);

// A connection whose far end closing means that the display is gone, and the cause the line then
// names; ForgetConnection, before it is closed, takes it back. Two at most are guarded at once.
void GuardConnection(int Fd, const std::string& Cause);
void ForgetConnection(int Fd);

// Whether the other end of a connection (a socket) has closed it, or the descriptor is unusable.
// Safe in a signal handler.
bool PeerClosed(int Fd);

} // namespace platform
