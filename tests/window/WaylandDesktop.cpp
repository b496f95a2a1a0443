// The Wayland desktop: weston's X11 backend inside a private Xvfb (a 1280x1024 output at a
// scale of 1 or 2, in a window at 0,0 that has the X input focus), and the program a Wayland
// client of it with no X server reachable. A window is weston's view of a surface (found
// through `weston-debug scene-graph`), its geometry is in the X server's pixels (the output's
// scaled up) and it is steered with the pointer, as a user steers it.

#include "Desktop.h"

#include "Process.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace windowtest {

namespace {

// A top-level window as weston's scene graph shows it: its view's address (unique in the
// compositor, so it serves as the window's id), the client's process, the title and app id,
// and where it lies on the output, in the output's own units.
struct TView {
    unsigned long Id = 0;
    // Top-level windows are xdg_toplevel; the parts of a frame a client draws, wl_subsurface.
    std::string Role;
    int Pid = 0;
    std::string Title, AppId;
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

class TWaylandDesktop : public TDesktop {
public:
    TWaylandDesktop(int Scale, const TDesktopOptions& Options) : TDesktop(Scale)
    {
        // weston's window must fit on the screen with its output scaled.
        Started_ = Session_.StartServer(std::max(Options.Width, 1280 * Scale + 64),
                                        std::max(Options.Height, 1024 * Scale + 64), Options.Depth,
                                        Options.CoreFonts) &&
                   Session_.StartCompositor(Scale);
    }

    void Enter(std::vector<std::string>& Environment) const override
    {
        UnsetVariable(Environment, "DISPLAY");
        SetVariable(Environment, "WAYLAND_DISPLAY", Session_.WaylandDisplay());
        SetVariable(Environment, "XDG_RUNTIME_DIR", Session_.RuntimeDirectory());
        SetVariable(Environment, "SDL_VIDEODRIVER", "wayland");
    }

    unsigned long WindowOf(int Pid) const override
    {
        unsigned long window = 0;
        for (const auto& view : Views())
            if (view.Pid == Pid) window = view.Id;
        return window;
    }

    TGeometry Geometry(unsigned long Window) const override
    {
        TGeometry geometry;
        const auto view = ViewOf(Window);
        if (!view) return geometry;
        // weston's window is at 0,0 and shows the output scaled up.
        geometry.X = view->Left * Scale();
        geometry.Y = view->Top * Scale();
        geometry.Width = (view->Right - view->Left) * Scale();
        geometry.Height = (view->Bottom - view->Top) * Scale();
        geometry.Name = view->Title;
        geometry.Viewable = true;
        geometry.Valid = true;
        return geometry;
    }

    // weston draws no frame of its own around a window here.
    TGeometry FrameGeometry(unsigned long Window) const override { return Geometry(Window); }

    std::string WindowClass(unsigned long Window) const override
    {
        const auto view = ViewOf(Window);
        return view ? view->AppId : "";
    }

    std::vector<unsigned long> WindowsTitled(const std::string& Title) const override
    {
        std::vector<unsigned long> windows;
        for (const auto& view : Views())
            if (view.Title == Title) windows.push_back(view.Id);
        return windows;
    }

    // The box has the focus in weston, whose window has the X focus.
    bool DismissBox(const std::string& Title, double TimeoutSeconds,
                    const std::function<bool()>& Passed = {}) const override
    {
        return PressUntilGone(Title, TimeoutSeconds, Passed,
                              [this](unsigned long) { Run("xdotool key Return"); });
    }

    bool RequestClose(unsigned long Window) const override
    {
        // weston has no close command of its own: a window's close button is in the frame the
        // client draws (libdecor's), a title bar as wide as the window just above it with the
        // button at its right end. A click there is what the user does.
        const auto views = AllViews();
        const auto window =
            std::find_if(views.begin(), views.end(), [&](const TView& V) { return V.Id == Window; });
        if (window == views.end()) return false;
        for (const auto& bar : views) {
            if (bar.Role != "wl_subsurface" || bar.Pid != window->Pid || bar.Bottom != window->Top ||
                bar.Left != window->Left || bar.Right != window->Right)
                continue;
            const int height = bar.Bottom - bar.Top;
            int code = 0;
            Run("xdotool " +
                    PointerTo((bar.Right - height * 3 / 4) * Scale(), (bar.Top + height / 2) * Scale()) +
                    " click 1",
                &code);
            return code == 0;
        }
        return false;
    }

    // A click inside it.
    void Focus(unsigned long Window) const override
    {
        const TGeometry geometry = Geometry(Window);
        if (!geometry.Valid) return;
        Run("xdotool " + PointerTo(geometry.X + geometry.Width / 2, geometry.Y + geometry.Height / 2) +
            " click 1");
    }

    // The compositor's resize: Super and the right button, dragged from the bottom right corner.
    void Resize(unsigned long Window, int Width, int Height) const override
    {
        const TGeometry geometry = Geometry(Window);
        if (!geometry.Valid) return;
        // From inside the corner, so that weston moves the right and bottom edges.
        const int inset = 20 * Scale();
        SuperDrag(3, geometry.X + geometry.Width - inset, geometry.Y + geometry.Height - inset,
                  Width - geometry.Width, Height - geometry.Height);
    }

    // Super and the left button, dragged.
    void Move(unsigned long Window, int X, int Y) const override
    {
        const TGeometry geometry = Geometry(Window);
        if (!geometry.Valid) return;
        SuperDrag(1, geometry.X + geometry.Width / 2, geometry.Y + geometry.Height / 2, X - geometry.X,
                  Y - geometry.Y);
    }

    // weston-flower, which takes the focus as it appears. weston places windows at random, and
    // then the output is wide enough for it to the left or the right of the window Near, below the
    // panel; or it goes over Near's middle.
    unsigned long OpenOtherWindow(const std::string&, unsigned long Near, TNear How, int& Pid) const override
    {
        TLaunch launch = Launching({"weston-flower"});
        Enter(launch.Environment);
        Pid = Spawn(launch);
        unsigned long window = 0;
        PollUntil(
            [&] {
                window = WindowOf(Pid);
                return window != 0;
            },
            20);
        const TGeometry near = Near != 0 ? Geometry(Near) : TGeometry{};
        if (window == 0 || !near.Valid) return window;
        const TGeometry own = Geometry(window);
        const int gap = 8 * Scale();
        int x = near.X >= own.Width + 2 * gap ? gap : near.X + near.Width + gap;
        int y = 40 * Scale();
        if (How == TNear::Over) {
            x = near.X + near.Width / 4;
            y = near.Y + near.Height / 4;
        }
        Move(window, x, y);
        PollUntil([&] { return Geometry(window).X == x; }, 10);
        return window;
    }

private:
    // The top-level windows and subsurfaces weston shows, topmost first. A view line reads:
    // View 0 (role xdg_toplevel, PID 4985, surface ID 27, top-level window '' of starfield,
    // 0x5596ae873520): and the next one: position: (167, 153) -> (815, 660).
    std::vector<TView> AllViews() const
    {
        std::vector<TView> views;
        const auto lines = SplitLines(RunClient("weston-debug scene-graph 2>/dev/null"));
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            const std::string line = Trim(lines[i]);
            if (line.rfind("View ", 0) != 0) continue;
            TView view;
            if (const auto role = line.find("(role "); role != std::string::npos)
                view.Role = line.substr(role + 6, line.find(',', role) - role - 6);
            if (view.Role != "xdg_toplevel" && view.Role != "wl_subsurface" &&
                view.Role != "wl_pointer-cursor")
                continue;
            if (const auto pid = line.find("PID "); pid != std::string::npos)
                view.Pid = std::atoi(line.c_str() + pid + 4);
            const auto comma = line.rfind(", 0x");
            if (comma == std::string::npos) continue;
            view.Id = std::strtoul(line.c_str() + comma + 2, nullptr, 16);
            const auto open = line.find("top-level window '");
            const auto of = line.rfind("' of ");
            if (open != std::string::npos && of != std::string::npos && of > open) {
                view.Title = line.substr(open + 18, of - open - 18);
                view.AppId = line.substr(of + 5, comma - of - 5);
            }
            if (std::sscanf(Trim(lines[i + 1]).c_str(), "position: (%d, %d) -> (%d, %d)", &view.Left,
                            &view.Top, &view.Right, &view.Bottom) != 4)
                continue;
            views.push_back(view);
        }
        return views;
    }

    // The top-level windows alone.
    std::vector<TView> Views() const
    {
        auto views = AllViews();
        std::erase_if(views, [](const TView& View) { return View.Role != "xdg_toplevel"; });
        return views;
    }

    std::optional<TView> ViewOf(unsigned long Window) const
    {
        for (const auto& view : Views())
            if (view.Id == Window) return view;
        return std::nullopt;
    }

    // The xdotool commands that put the pointer at the server pixel X,Y. weston's X11 backend
    // moves its pointer by the X pointer's motion since the last event, stopping at the output's
    // edges, and puts it at the X pointer's place only as the pointer enters its window: so the
    // two drift apart. Leaving the window (the screen is wider) and entering it again at the
    // place puts weston's pointer exactly there.
    std::string PointerTo(int X, int Y) const
    {
        return "mousemove --sync " + std::to_string(1280 * Scale() + 32) + " 16 mousemove --sync " +
               std::to_string(X) + " " + std::to_string(Y);
    }

    // Presses the pointer button with Super held at the server's pixel X,Y and drags it by
    // DX,DY: weston's move (button 1) or resize (button 3) of the window there.
    void SuperDrag(int Button, int X, int Y, int DX, int DY) const
    {
        auto at = [&](double Part) {
            return std::to_string(X + static_cast<int>(DX * Part)) + " " +
                   std::to_string(Y + static_cast<int>(DY * Part));
        };
        const std::string button = std::to_string(Button);
        Run("xdotool " + PointerTo(X, Y) + " keydown super mousedown " + button + " mousemove " + at(0.5) +
            " sleep 0.1 mousemove " + at(1) + " sleep 0.1 mouseup " + button + " keyup super");
    }
};

} // namespace

std::unique_ptr<TDesktop> OpenWayland(int Scale, const TDesktopOptions& Options)
{
    return std::make_unique<TWaylandDesktop>(Scale, Options);
}

} // namespace windowtest
