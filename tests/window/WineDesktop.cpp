// The Windows desktop: the Wine session scripts/test-windows provides (one Xvfb with openbox,
// served by one wineserver), named by STARFIELD_WINE_DISPLAY and shared by the tests one at a
// time. Wine's windows are X windows of that server, so it is the X11 desktop but for what Wine
// does its own way.

#include "X11Desktop.h"

#include "Process.h"
#include "Rows.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace windowtest {

namespace {

class TWineDesktop : public TX11Desktop {
public:
    // Prefix: the Wine prefix the programs run in, when not the session's own.
    TWineDesktop(const std::string& Display, int Scale, const std::string& Prefix)
        : TX11Desktop(TAttach{}, Display, Scale), Prefix_(Prefix)
    {
        if (Display.empty()) Why_ = "no Wine session: scripts/test-windows runs these tests";
        if (Scale != 1 && Prefix.empty())
            Why_ = "no Wine prefix at a scale of " + std::to_string(Scale) +
                   ": scripts/test-windows runs these tests";
        if (WindowsBuild().empty())
            Why_ = "no Windows build named (STARFIELD_WINDOWS_BUILD): scripts/test-windows runs these tests";
        if (!Why_.empty()) Started_ = false;
    }

    void Enter(std::vector<std::string>& Environment) const override
    {
        TX11Desktop::Enter(Environment);
        if (!Prefix_.empty()) SetVariable(Environment, "WINEPREFIX", Prefix_);
    }

    // Wine draws the window's frame itself, inside the X window.
    bool FramesWindows() const override { return false; }

    // A GL window's client area is a child window of Wine's own, inside the frame Wine draws.
    TGeometry ClientGeometry(unsigned long Window) const override
    {
        // xwininfo lists the children after a line "N child:" (or "children:"), one a line, each
        // starting with its id.
        unsigned long child = 0;
        std::istringstream tree(Run("xwininfo -children -id " + Hex(Window) + " 2>/dev/null"));
        bool listed = false;
        for (std::string line; child == 0 && std::getline(tree, line);) {
            if (listed) child = std::strtoul(line.c_str(), nullptr, 16);
            listed = line.ends_with("child:") || line.ends_with("children:");
        }
        return child != 0 ? Geometry(child) : Geometry(Window);
    }

    // Makes the window the active one through the window manager, as a click on it does: Wine
    // takes the input focus alone for no activation. The pointer goes there too, as with a click:
    // Wine learns that the pointer has left a window by asking the X server where it is, from
    // the window's own thread, every 0.4 s for as long as it stays there.
    void Focus(unsigned long Window) const override
    {
        Run("xdotool mousemove --window " + Hex(Window) + " 1 1 windowactivate --sync " + Hex(Window));
    }

    // Makes the box the active window and presses Return, again only if it is still there
    // after a while (a box that follows it, titled alike, is another window). Wine hands key
    // presses to whichever window has the focus, not to the window they were sent to, so no key
    // may be sent to a box that is going away.
    bool DismissBox(const std::string& Title, double TimeoutSeconds,
                    const std::function<bool()>& Passed = {}) const override
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(TimeoutSeconds);
        std::vector<unsigned long> found;
        if (!PollUntil([&] { return !(found = WindowsTitled(Title)).empty(); }, TimeoutSeconds)) return false;
        const unsigned long box = found.front();
        const auto gone = [&] {
            if (Passed && Passed()) return true;
            const auto up = WindowsTitled(Title);
            return std::find(up.begin(), up.end(), box) == up.end();
        };
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (gone()) return true;
            Focus(box);
            Run("xdotool key Return");
            if (PollUntil(gone, 3)) return true;
        }
        return false;
    }

private:
    std::string Prefix_;
};

} // namespace

std::unique_ptr<TDesktop> OpenWine(const TDesktopOptions& Options)
{
    return OpenWine(1, Options);
}

std::unique_ptr<TDesktop> OpenWine(int Scale, const TDesktopOptions&)
{
    const auto variable = [](const char* Name) {
        const char* value = std::getenv(Name);
        return std::string(value != nullptr ? value : "");
    };
    return std::make_unique<TWineDesktop>(variable("STARFIELD_WINE_DISPLAY"), Scale,
                                          Scale == 1 ? "" : variable("STARFIELD_WINE_PREFIX_192"));
}

} // namespace windowtest
