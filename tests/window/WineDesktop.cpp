// The Windows desktop: the Wine session scripts/test-windows provides (one Xvfb with openbox,
// served by one wineserver), named by STARFIELD_WINE_DISPLAY and shared by the tests one at a
// time. Wine's windows are X windows of that server, so it is the X11 desktop but for what Wine
// does its own way.

#include "X11Desktop.h"

#include "Process.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace windowtest {

namespace {

class TWineDesktop : public TX11Desktop {
public:
    explicit TWineDesktop(const std::string& Display) : TX11Desktop(TAttach{}, Display)
    {
        if (Display.empty()) Why_ = "no Wine session (scripts/test-windows provides one)";
    }

    // Wine draws the window's frame itself, inside the X window.
    bool FramesWindows() const override { return false; }

    // Makes the window the active one through the window manager, as a click on it does: Wine
    // takes the input focus alone for no activation.
    void Focus(unsigned long Window) const override { Run("xdotool windowactivate --sync " + Hex(Window)); }

    // Makes the box the active window and presses Return, again only if it is still there
    // after a while. Wine hands key presses to whichever window has the focus, not to the window
    // they were sent to, so no key may be sent to a box that is going away.
    bool DismissBox(const std::string& Title, double TimeoutSeconds) const override
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(TimeoutSeconds);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto boxes = WindowsTitled(Title);
            if (boxes.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            Focus(boxes.front());
            Run("xdotool key Return");
            if (PollUntil([&] { return WindowsTitled(Title).empty(); }, 3)) return true;
        }
        return false;
    }
};

} // namespace

std::unique_ptr<TDesktop> OpenWine(const TDesktopOptions&)
{
    const char* display = std::getenv("STARFIELD_WINE_DISPLAY");
    return std::make_unique<TWineDesktop>(display != nullptr ? display : "");
}

} // namespace windowtest
