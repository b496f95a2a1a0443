// The browser: the browser build's page in Debian's headless Chromium, driven from Node
// (tests/web/desktop.mjs, the row's launcher). The page's canvas is the program's one window;
// keys and focus are the browser's own input, and message boxes are the page's dialogs. The
// desktop and the driver meet in a folder of the desktop's own (STARFIELD_BROWSER_DESKTOP): the
// desktop appends commands, the driver says when the window is up and which box is.

#include "Desktop.h"
#include "Process.h"
#include "Rows.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace windowtest {

namespace {

// The canvas, and the frame inside the page that takes the focus from it.
constexpr unsigned long Canvas = 1;
constexpr unsigned long Elsewhere = 2;
// Boxes from FirstBox + 1 on, in the order the page shows them.
constexpr unsigned long FirstBox = 2;

class TBrowserDesktop : public TDesktop {
public:
    explicit TBrowserDesktop(bool Named)
    {
        if (!Named) {
            Why_ = "no browser build named (STARFIELD_WEB_PROBE): scripts/test-web runs these tests";
            return;
        }
        char folder[] = "/tmp/starfield-browser-desktop-XXXXXX";
        if (mkdtemp(folder) == nullptr) {
            Why_ = "cannot make the desktop's folder";
            return;
        }
        Folder_ = folder;
        Started_ = true;
    }
    ~TBrowserDesktop() override
    {
        std::error_code error;
        if (!Folder_.empty()) std::filesystem::remove_all(Folder_, error);
    }

    void Enter(std::vector<std::string>& Environment) const override
    {
        SetVariable(Environment, "STARFIELD_BROWSER_DESKTOP", Folder_);
    }
    unsigned long WindowOf(int /*Pid*/) const override
    {
        return std::filesystem::exists(Folder_ + "/window") ? Canvas : 0;
    }
    // The canvas at the stored size, in CSS pixels: a page has no place on the screen.
    TGeometry Geometry(unsigned long Window) const override
    {
        if (Window != Canvas || WindowOf(0) == 0) return {};
        return {.X = 0, .Y = 0, .Width = 648, .Height = 507, .Name = "", .Viewable = true, .Valid = true};
    }
    TGeometry FrameGeometry(unsigned long Window) const override { return Geometry(Window); }
    std::string WindowClass(unsigned long /*Window*/) const override { return ""; }
    // The box that is up, numbered from the page's first: each is a window of its own.
    std::vector<unsigned long> WindowsTitled(const std::string& Title) const override
    {
        const std::string dialog = Trim(ReadFile(Folder_ + "/dialog"));
        const auto space = dialog.find(' ');
        if (space == std::string::npos || dialog.substr(space + 1) != Title) return {};
        return {FirstBox + std::strtoul(dialog.c_str(), nullptr, 10)};
    }
    // (Each box has a number of its own, so the next is never taken for it.) The driver
    // dismisses a box only if it shows the whole text the program logged for it, the caption,
    // a blank line and the text; otherwise it says why, and the box stays up.
    bool DismissBox(const std::string& Title, double TimeoutSeconds,
                    const std::function<bool()>& /*Passed*/ = {}) const override
    {
        std::vector<unsigned long> found;
        if (!PollUntil([&] { return !(found = WindowsTitled(Title)).empty(); }, TimeoutSeconds)) return false;
        Command("dismiss " + Title);
        const std::string refused = Folder_ + "/refused";
        const bool gone =
            PollUntil([&] { return WindowsTitled(Title) != found || std::filesystem::exists(refused); },
                      TimeoutSeconds);
        if (std::filesystem::exists(refused)) {
            std::cerr << "the box was not dismissed: " << ReadFile(refused) << "\n";
            return false;
        }
        return gone;
    }
    // A page's canvas has no close box.
    bool RequestClose(unsigned long /*Window*/) const override { return false; }
    void Focus(unsigned long Window) const override
    {
        Command(Window == Elsewhere ? "focus elsewhere" : "focus canvas");
    }
    void Press(const std::string& Keys) const override { Command("press " + Keys); }
    // The driver sends the key downs itself, as a browser's auto-repeat does, and says how many.
    int Hold(const std::string& Key, double Seconds) const override
    {
        const std::string held = Folder_ + "/held";
        std::error_code error;
        std::filesystem::remove(held, error);
        Command("hold " + Key + " " + std::to_string(Seconds));
        if (!PollUntil([&] { return std::filesystem::exists(held); }, Seconds + 20)) return -1;
        return std::stoi(Trim(ReadFile(held)));
    }
    // The canvas keeps the stored size whatever the page's window does.
    void Resize(unsigned long /*Window*/, int /*Width*/, int /*Height*/) const override {}
    void Move(unsigned long /*Window*/, int /*X*/, int /*Y*/) const override {}
    // The other window is a frame inside the page: focusing it takes the focus from the canvas.
    unsigned long OpenOtherWindow(const std::string& /*Geometry*/, unsigned long /*Near*/, TNear /*How*/,
                                  int& Pid) const override
    {
        Pid = -1;
        return Elsewhere;
    }
    bool HasBoxFonts() const override { return true; }
    // The program runs in the page, not in the driver's process: the page's main thread's time.
    double CpuSeconds(int /*Pid*/) const override
    {
        std::error_code error;
        std::filesystem::remove(Folder_ + "/cpu", error);
        Command("cpu");
        if (!PollUntil([&] { return std::filesystem::exists(Folder_ + "/cpu"); }, 10)) return -1;
        return std::stod(Trim(ReadFile(Folder_ + "/cpu")));
    }
    // The page's one thread of the program: each time the page runs the program's code from its
    // event loop is a wake-up.
    std::vector<TThreadWakeUps> ThreadWakeUps(int /*Pid*/) const override
    {
        std::error_code error;
        std::filesystem::remove(Folder_ + "/entries", error);
        Command("entries");
        if (!PollUntil([&] { return std::filesystem::exists(Folder_ + "/entries"); }, 10)) return {};
        return {{0, "page", std::stol(Trim(ReadFile(Folder_ + "/entries")))}};
    }
    TImage Screenshot() const override { return {}; }

private:
    void Command(const std::string& Line) const
    {
        std::ofstream(Folder_ + "/commands", std::ios::app) << Line << "\n";
    }

    std::string Folder_;
};

} // namespace

std::unique_ptr<TDesktop> OpenBrowser(const TDesktopOptions& /*Options*/)
{
    return std::make_unique<TBrowserDesktop>(!BrowserProbe().empty());
}

} // namespace windowtest
