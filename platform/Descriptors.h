#pragma once

// Running out of file descriptors as the display is opened. Internal to platform/.
//
// SDL and the libraries under it report a display connection, a GL driver or an EGL display
// that could not be opened for want of a descriptor with their own words ("x11 not available",
// "EGL not initialized", "ChoosePixelFormat failed"), or none, so a failure at start-up is put
// down to the descriptor limit (ulimit -n) when almost none is left free as it fails.

namespace platform {

// Fewer descriptors are free than opening the display and its GL takes.
bool DescriptorsRunOut();

// Where DescriptorsRunOut, ends the process with code 1 and one line, "<program>: cannot open a
// display (no file descriptor was left for it: too many open files)"; else returns.
void ExitIfDescriptorsRunOut();

} // namespace platform
