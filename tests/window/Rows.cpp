#include "Rows.h"

#include <cstdlib>

namespace windowtest {

const std::vector<TRow>& Rows()
{
    static const std::vector<TRow> rows = [] {
        const TBuild native{ProbeExecutable(), ShippedExecutable(), {}, {}};
        std::vector<TRow> all{
            {"X11",
             NativeBuild | StoredPlace | Repaints | ScreenDepth | IndirectGlx | KillableServer | X11Boxes |
                 WindowManager | UnmappedWindows | BoxesThenKeys | SizedFromOutside | CrashEndsProcess,
             native, [](const TDesktopOptions& Options) { return OpenX11(Options); }},
            {"Wayland", NativeBuild | KillableCompositor | ZenityMessageBoxes | EglWindows | CrashEndsProcess,
             native, [](const TDesktopOptions& Options) { return OpenWayland(1, Options); }},
            {"WaylandScale2",
             NativeBuild | KillableCompositor | ZenityMessageBoxes | EglWindows | CrashEndsProcess, native,
             [](const TDesktopOptions& Options) { return OpenWayland(2, Options); }},
        };
#if defined(STARFIELD_WINDOWS_PROBE)
        all.push_back(
            {"Wine",
             OtherBuild | StoredPlace | WindowManager | Download | UnmappedWindows | BoxesThenKeys |
                 PaintsOnActivation | CrashEndsProcess | WindowsDesktop,
             TBuild{STARFIELD_WINDOWS_PROBE, "", {STARFIELD_WINE64}, "failed to map the shared user data"},
             [](const TDesktopOptions& Options) { return OpenWine(Options); }});
        // The same desktop at 192 dots per inch, a scale of 200 %.
        all.push_back(
            {"WineScale2",
             OtherBuild | StoredPlace | WindowManager | UnmappedWindows | PaintsOnActivation |
                 CrashEndsProcess | WindowsDesktop,
             TBuild{STARFIELD_WINDOWS_PROBE, "", {STARFIELD_WINE64}, "failed to map the shared user data"},
             [](const TDesktopOptions& Options) { return OpenWine(2, Options); }});
#endif
#if defined(STARFIELD_BROWSER_PROBE)
        all.push_back(
            {"Browser", OtherBuild | BoxesThenKeys | PaintsOnActivation,
             TBuild{STARFIELD_BROWSER_PROBE, "", {STARFIELD_NODE, STARFIELD_BROWSER_DRIVER}, "", "starfield"},
             [](const TDesktopOptions& Options) { return OpenBrowser(Options); }});
#endif
        return all;
    }();
    return rows;
}

std::vector<TRow> RowsWith(unsigned Needs)
{
    std::vector<TRow> rows;
    for (const auto& row : Rows())
        if (row.Has(Needs)) rows.push_back(row);
    return rows;
}

void PrintTo(const TRow& Row, std::ostream* Out)
{
    *Out << Row.Name;
}

std::string RowName(const ::testing::TestParamInfo<TRow>& Info)
{
    return Info.param.Name;
}

} // namespace windowtest
