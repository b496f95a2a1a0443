#pragma once

// A library that crashes because the display went away under it has lost the display: the GL
// driver reads X replies without checking that there are any, and libdecor crashes inside SDL_Init
// when the compositor goes as SDL starts. Such a crash is reported as the lost display it is; any
// other crash stays a crash. Internal to platform/.

#include <string>

namespace platform {

// The handlers for SIGSEGV and SIGBUS, in place from the first Install to the last Release (each
// window system's Prepare and Release), and only where nothing else (a sanitizer, say) watches
// for crashes already.
void InstallCrashGuard();
void ReleaseCrashGuard();

// The connection of each window system whose far end closing means that the display is gone,
// and the cause the line then names; a negative Fd forgets it.
enum class TGuardedConnection { X11, Wayland };
void GuardConnection(TGuardedConnection Which, int Fd, const std::string& Cause);

// Whether the other end of a connection (a socket) has closed it, or the descriptor is unusable.
// Safe in a signal handler.
bool PeerClosed(int Fd);

} // namespace platform
