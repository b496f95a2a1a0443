#pragma once

// The one place that shows a modal box, and what keeps a box from outliving the program or
// holding it up. Internal to platform/.

#include <string>

namespace platform {

enum class TBoxIcon { Information, Error };

void ShowModalBox(TBoxIcon Icon, const std::string& Caption, const std::string& Text);

// SDL shows an X11 box from a child process and waits for it, and signals reach the program
// only as queued events meanwhile. These guards, installed once the window system is open:
// every child dies with the program (so a killed program leaves no box behind), and SIGTERM or
// SIGINT ends the box's child, so the program goes on to its normal shutdown at once.
void InstallBoxGuards();

// While alive, a box is being shown: a quit signal ends the child that shows it.
class TBoxUp {
public:
    TBoxUp();
    ~TBoxUp();
    TBoxUp(const TBoxUp&) = delete;
    TBoxUp& operator=(const TBoxUp&) = delete;

    // Why the box's child lost the display, or empty if it did not.
    std::string LostDisplay() const;
};

// True after SIGTERM or SIGINT: the program is on its way out, and a box would hold it up.
bool QuitRequested();

// True in a child process of the program (a box's).
bool InBoxChild();
// Ends a box's child that lost the display, leaving the cause for the program to report.
[[noreturn]] void ExitBoxChildForLostDisplay(const std::string& Cause);

} // namespace platform
