/*
 * Builds the table of desktops that the window tests are instantiated from and picks rows out of
 * it by feature bits. The table is made on the first call of Rows and then shared; RowsWith
 * filters it into a new list, which the macros in the header hand to GoogleTest. A row holds only
 * a function that opens its desktop, so building the table starts nothing.
 */
#include "Rows.h"

#include <cstdlib>
#include <filesystem>

namespace windowtest {

namespace {

// An unset variable and an empty one look the same to callers; the null check matters because a
// std::string cannot be made from a null pointer.
std::string Variable(const char* Name)
{
    const char* value = std::getenv(Name);
    return value != nullptr ? value : "";
}

// Debian keeps the 64-bit loader out of PATH.
std::string WineLoader()
{
    return std::filesystem::exists("/usr/lib/wine/wine64") ? "/usr/lib/wine/wine64" : "wine64";
}

} // namespace

std::string WindowsBuild()
{
    return Variable("STARFIELD_WINDOWS_BUILD");
}

std::string BrowserProbe()
{
    return Variable("STARFIELD_WEB_PROBE");
}

const std::vector<TRow>& Rows()
{
    // The environment is read once, in this initializer, so a variable changed later does not
    // alter the rows. The static also keeps references to rows valid between calls.
    static const std::vector<TRow> rows = [] {
        const TBuild native{ProbeExecutable(), ShippedExecutable(), {}, {}};
        std::vector<TRow> all{
            {"X11",
             NativeBuild | StoredPlace | Repaints | ScreenDepth | IndirectGlx | KillableServer | X11Boxes |
                 WindowManager | UnmappedWindows | BoxesThenKeys | SizedFromOutside | CrashEndsProcess |
                 ModifiedKeys | KeypadKeys | PlainStandardError | StoredClientSize | ChildProcessBoxes |
                 ShowPaints | UserResizes | HeldKeysRepeat,
             native, [](const TDesktopOptions& Options) { return OpenX11(Options); }},
            {"Wayland",
             NativeBuild | KillableCompositor | ZenityMessageBoxes | EglWindows | CrashEndsProcess |
                 ModifiedKeys | KeypadKeys | PlainStandardError | StoredClientSize | ChildProcessBoxes |
                 ShowPaints | UserResizes | HeldKeysRepeat,
             native, [](const TDesktopOptions& Options) { return OpenWayland(1, Options); }},
            {"WaylandScale2",
             NativeBuild | KillableCompositor | ZenityMessageBoxes | EglWindows | CrashEndsProcess |
                 ModifiedKeys | KeypadKeys | PlainStandardError | StoredClientSize | ChildProcessBoxes |
                 ShowPaints | UserResizes | HeldKeysRepeat,
             native, [](const TDesktopOptions& Options) { return OpenWayland(2, Options); }},
        };
        // The other builds' rows are in every build of the tests, so that one build serves
        // scripts/test, scripts/test-windows and scripts/test-web; their programs are the ones
        // those scripts name at run time. Without them the row's desktop does not start, and
        // says which script runs its tests.
        const TBuild windows{WindowsBuild().empty() ? "" : WindowsBuild() + "/tests/starfield_probe.exe",
                             "",
                             {WineLoader()},
                             "failed to map the shared user data"};
        // X11 has to stay first in the list, as fixtures without a row parameter take
        // Rows().front(); further rows are therefore appended.
        all.push_back({"Wine",
                       OtherBuild | StoredPlace | WindowManager | Download | UnmappedWindows | BoxesThenKeys |
                           PaintsOnActivation | CrashEndsProcess | WindowsDesktop | ShowPaints | UserResizes,
                       windows, [](const TDesktopOptions& Options) { return OpenWine(Options); }});
        // The same desktop at 192 dots per inch, a scale of 200 %.
        all.push_back({"WineScale2",
                       OtherBuild | StoredPlace | WindowManager | UnmappedWindows | PaintsOnActivation |
                           CrashEndsProcess | WindowsDesktop | ShowPaints | UserResizes,
                       windows, [](const TDesktopOptions& Options) { return OpenWine(2, Options); }});
        // TBuild is filled by position: the empty fourth string (no second try at starting) must
        // stay for "starfield" to land in Title.
        all.push_back({"Browser",
                       OtherBuild | BoxesThenKeys | StoredClientSize | ModifiedKeys | HeldKeysRepeat,
                       TBuild{BrowserProbe(), "", {"node", STARFIELD_BROWSER_DRIVER}, "", "starfield"},
                       [](const TDesktopOptions& Options) { return OpenBrowser(Options); }});
        return all;
    }();
    return rows;
}

// Keeps table order. Needs of 0 matches every row, while StoredPlace | EglWindows matches none and
// gives an empty list.
std::vector<TRow> RowsWith(unsigned Needs)
{
    std::vector<TRow> rows;
    for (const auto& row : Rows())
        if (row.Has(Needs)) rows.push_back(row);
    return rows;
}

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the row's raw
// bytes.
void PrintTo(const TRow& Row, std::ostream* Out)
{
    *Out << Row.Name;
}

// GoogleTest accepts only unique names of letters, digits and underscores here, which binds every
// row's Name.
std::string RowName(const ::testing::TestParamInfo<TRow>& Info)
{
    return Info.param.Name;
}

} // namespace windowtest
