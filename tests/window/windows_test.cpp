// The Windows build's own cases, on the Wine rows (scripts/test-windows): a change of density as
// Windows makes it, standard error through a Command Prompt's console, and the download as a
// Windows user unpacks and starts it. Every other case is written once, for every row that can
// serve it, in the other files.

#include "Process.h"
#include "Rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

using namespace windowtest;

namespace {

constexpr double Timeout = 30;

// One of the first few frames is laid out by its own size: the stars strung along the axis right
// of the centre (star i at i/10 units, each a 2x2-unit square, a few degrees on at most), the
// plane scaled to the frame's full height.
void ExpectEarlyFrameLaidOutByItsSize(const TImage& Frame)
{
    // Points of the plane, in units from the centre of the orbits with Y upwards, and whether the
    // stars light them.
    struct TPoint {
        double X, Y;
        bool Lit;
    };
    const TPoint points[] = {{0.0, 0.0, true},  {2.5, 0.0, true},  {5.0, 0.0, true},  {-1.5, 0.0, false},
                             {6.5, 0.0, false}, {2.5, 1.5, false}, {2.5, -1.5, false}};
    const double perUnit = PixelsPerUnit(Frame.Height);
    for (const TPoint& point : points) {
        const int x = static_cast<int>(std::floor(Frame.Width / 2.0 + point.X * perUnit));
        const int y = static_cast<int>(std::floor(Frame.Height / 2.0 - point.Y * perUnit));
        EXPECT_EQ(Brightest(Frame.Pixel(x, y)) > 10, point.Lit)
            << "at " << point.X << "," << point.Y << " units (pixel " << x << "," << y << "); frame "
            << Dump(Frame, "frame");
    }
}

} // namespace

namespace {

class WindowsDesktopCase : public TWindowCase<TRow> {};

// A window's place and size: X, Y, width, height.
using TRectangle = std::array<int, 4>;

TRectangle RectangleOf(const TGeometry& Window)
{
    return {Window.X, Window.Y, Window.Width, Window.Height};
}

// The place and size of a probe log line "density D rect L,T,R,B".
std::optional<TRectangle> SuggestedRectangle(const std::vector<std::string>& Log)
{
    const auto lines = LinesWithPrefix(Log, "density ");
    int density = 0, left = 0, top = 0, right = 0, bottom = 0;
    if (lines.empty() || std::sscanf(lines.front().c_str(), "density %d rect %d,%d,%d,%d", &density, &left,
                                     &top, &right, &bottom) != 5)
        return std::nullopt;
    return TRectangle{left, top, right - left, bottom - top};
}

} // namespace

// Moved to a screen of another density (from the row's 96 dots per inch to 144, a scale of 150 %,
// which keeps the window on this desktop's screen; from the row's 192 to 96), the window is asked
// by Windows what size it wants there and leaves it to Windows, which suggests its size scaled in
// proportion; the window takes that place and size, its client area, drawable and viewport
// follow, and the frames fill the new client area, laid out by its size. (A frame drawn as the
// window grows may be cut to the old drawable under Wine, so the third is the one looked at.)
TEST_P(WindowsDesktopCase, DensityChangeTakesTheSuggestedRectangleAndThePictureFollows)
{
    const int from = 96 * Desktop().Scale();
    const int to = from == 96 ? 144 : 96;
    const auto program =
        Start({.Environment = {{"STARFIELD_PROBE_DENSITY", std::to_string(from) + ":" + std::to_string(to)},
                               {"STARFIELD_PROBE_CAPTURE", ".:3"}}});
    const unsigned long window = program->Window(Timeout);
    ASSERT_NE(window, 0u) << "no window appeared";
    ASSERT_TRUE(program->WaitForLogLine(SwapPrefix(3), Timeout));
    const auto suggested = SuggestedRectangle(program->Log());
    ASSERT_TRUE(suggested.has_value()) << "the density did not change";
    // The stored frame at the row's density, scaled in proportion to the new one.
    const int scale = Desktop().Scale();
    const auto scaled = [&](int Length) {
        return static_cast<int>(std::lround(Length * scale * double(to) / from));
    };
    EXPECT_EQ(*suggested, (TRectangle{110 * scale, 46 * scale, scaled(648), scaled(507)}))
        << "the window did not leave its size to Windows";

    TGeometry outer;
    EXPECT_TRUE(
        PollUntil([&] { return RectangleOf(outer = Desktop().FrameGeometry(window)) == *suggested; }, 10))
        << "the window is " << outer.Width << "x" << outer.Height << " at " << outer.X << "," << outer.Y;
    const TGeometry client = Desktop().ClientGeometry(window);
    const TImage frame = ReadPpm(program->Directory() + "/frame-3.ppm");
    ASSERT_FALSE(frame.Empty()) << "no capture of frame 3";
    std::printf("%s, %d to %d dpi: window %dx%d at %d,%d, client area %dx%d, third frame %dx%d\n", Row().Name,
                from, to, outer.Width, outer.Height, outer.X, outer.Y, client.Width, client.Height,
                frame.Width, frame.Height);
    EXPECT_EQ(std::pair(frame.Width, frame.Height), std::pair(client.Width, client.Height));
    ExpectEarlyFrameLaidOutByItsSize(frame);
}

STARFIELD_WINDOW_CASES(WindowsDesktopCase, OtherBuild | WindowsDesktop);

namespace {

struct TConsoleCase {
    const char* Name;
    // Puts what stands for star.bmp into the working directory.
    std::function<void(const std::filesystem::path& Directory)> Make;
    const char* Why;
};

void PrintTo(const TConsoleCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class WindowsConsole : public TWindowCase<std::tuple<TRow, TConsoleCase>> {};

// A Linux path as Wine's drive Z: names it.
std::string OnDriveZ(const std::string& Path)
{
    std::string windows = "Z:" + Path;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

} // namespace

// Started from a Command Prompt, the program writes why star.bmp cannot be read to the Command
// Prompt's console (a program of the Windows subsystem has no standard error of its own); the
// box keeps its text.
TEST_P(WindowsConsole, StartedFromAConsoleTheReasonShowsThere)
{
    const TConsoleCase& bitmap = std::get<TConsoleCase>(GetParam());
    const auto program =
        Start({.Executable = WindowsBuild() + "/tests/starfield_from_console.exe",
               .WithStarBitmap = false,
               .Environment = {{"STARFIELD_PROBE_BOXES", "log"}, {"STARFIELD_PROBE_STOP_AFTER", "3"}},
               .Arguments = {"console.txt", OnDriveZ(Row().Build.Probe)},
               .Prepare = [&](const std::string& Directory) { bitmap.Make(Directory); }});
    const auto code = program->WaitForExit(Timeout);
    ASSERT_TRUE(code.has_value()) << "the program did not end after 3 frames";
    EXPECT_EQ(*code, 0);
    const std::string folder = OnDriveZ(std::filesystem::canonical(program->Directory()).string());
    EXPECT_EQ(ReadFile(program->Directory() + "/console.txt"),
              "starfield_probe: cannot read star.bmp in " + folder + ": " + bitmap.Why + "\n\n");
    EXPECT_EQ(LinesWithPrefix(program->Log(), "box "),
              std::vector<std::string>{"box starfield_probe|GL initialization failed."});
}

STARFIELD_WINDOW_TABLE(WindowsConsole, OtherBuild | WindowsDesktop, TConsoleCase,
                       TConsoleCase{"Missing", [](const std::filesystem::path&) {}, "no such file"},
                       TConsoleCase{"Folder",
                                    [](const std::filesystem::path& Directory) {
                                        std::filesystem::create_directory(Directory / "star.bmp");
                                    },
                                    "not a regular file"});
// The download as a Windows user gets it: unpacked and started in its own folder, as a double
// click starts it, with nothing but what the zip holds (no SDL2.dll from elsewhere), it shows
// the full textured field and no box; Escape ends it with code 0.
namespace {

class WindowsDownload : public TWindowCase<TRow> {};

// The names of a Windows program's or DLL's sections that hold debugging information (DWARF's
// ".debug_*", whose long names the image keeps in its symbol table's string table), and
// "symbols" if it has a symbol table at all; "not a Windows image" if it is none.
std::vector<std::string> DebugParts(const std::string& Path)
{
    const std::string image = ReadFile(Path);
    const auto number = [&image](std::size_t At, int Count) {
        std::uint32_t value = 0;
        for (int i = Count - 1; i >= 0; --i)
            value = value << 8 | static_cast<unsigned char>(image.at(At + static_cast<std::size_t>(i)));
        return value;
    };
    if (image.size() < 0x40 || image.compare(0, 2, "MZ") != 0) return {"not a Windows image"};
    const std::size_t header = number(0x3C, 4);
    if (image.compare(header, 4, std::string("PE\0\0", 4)) != 0) return {"not a Windows image"};
    const std::size_t sections = number(header + 6, 2);
    const std::size_t symbols = number(header + 12, 4);
    const std::size_t strings = symbols + 18 * static_cast<std::size_t>(number(header + 16, 4));
    std::vector<std::string> parts;
    if (symbols != 0) parts.push_back("symbols");
    const std::size_t table = header + 24 + number(header + 20, 2);
    for (std::size_t i = 0; i < sections; ++i) {
        std::string name = image.substr(table + 40 * i, 8);
        name = name.substr(0, name.find('\0'));
        if (name.starts_with("/") && symbols != 0)
            name = image.c_str() + strings + std::strtoul(name.c_str() + 1, nullptr, 10);
        if (name.starts_with(".debug") || name.starts_with("/")) parts.push_back(name);
    }
    return parts;
}

} // namespace

TEST_P(WindowsDownload, UnpackedAndStartedInItsFolderShowsTheTexturedField)
{
    char unpacked[] = "/tmp/starfield-download-XXXXXX";
    ASSERT_NE(mkdtemp(unpacked), nullptr);
    const std::string zip = WindowsBuild() + "/starfield-" STARFIELD_VERSION "-win64.zip";
    int code = 0;
    Desktop().Run(std::string("cd '") + unpacked + "' && '" + STARFIELD_CMAKE + "' -E tar xf '" + zip + "'",
                  &code);
    ASSERT_EQ(code, 0) << "cannot unpack " << zip;
    const std::string folder = std::string(unpacked) + "/" + std::filesystem::path(zip).stem().string();
    for (const char* file :
         {"starfield.exe", "SDL2.dll", "star.bmp", "LICENSE.txt", "SDL2-LICENSE.txt", "README.txt"})
        EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/" + file))
            << file << " is not in the zip's folder";
    // The program and SDL2.dll come without their debugging information, a third of their size.
    for (const char* file : {"starfield.exe", "SDL2.dll"})
        EXPECT_EQ(DebugParts(folder + "/" + file), std::vector<std::string>{}) << file << " is not stripped";
    // The text files end their lines as Windows editors expect: every line with CR LF.
    for (const char* file : {"LICENSE.txt", "SDL2-LICENSE.txt", "README.txt"}) {
        std::ifstream in(folder + "/" + file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto lines = std::count(text.begin(), text.end(), '\n');
        std::size_t crlf = 0;
        for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2)
            ++crlf;
        EXPECT_GT(lines, 0) << file;
        EXPECT_EQ(static_cast<std::size_t>(lines), crlf) << file << ": lines that do not end in CR LF";
    }

    {
        const auto started = Start({.Executable = folder + "/starfield.exe",
                                    .WithStarBitmap = false,
                                    .Unset = {"WINEPATH"},
                                    .WorkingDirectory = folder});
        TProgram& program = *started;
        const unsigned long window = program.Window(Timeout);
        ASSERT_NE(window, 0u) << "no window appeared: " << program.Stderr();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_TRUE(Desktop().WindowsTitled("starfield").empty()) << "a box is up";
        const TGeometry frame = Desktop().Geometry(window);
        const TImage screen = Desktop().Screenshot();
        ASSERT_FALSE(screen.Empty());
        // Textured stars added onto each other come in hundreds of shades; plain squares in at
        // most fifty.
        std::set<std::array<int, 3>> shades;
        for (int y = frame.Y + 40; y < frame.Y + frame.Height - 10; ++y)
            for (int x = frame.X + 10; x < frame.X + frame.Width - 10; ++x)
                if (const auto pixel = screen.Pixel(x, y); Brightest(pixel) > 3) shades.insert(pixel);
        std::printf("%zu shades in the window\n", shades.size());
        EXPECT_GT(shades.size(), 300u) << Dump(screen, "screen");
        // The window shows the program's icon: Wine hands the desktop the icon Windows would show
        // in the title bar and Alt+Tab (the first icon of the program, which SDL gives its window).
        const std::string icon = Desktop().Run("xprop -id " + Hex(window) + " _NET_WM_ICON | head -n 2");
        EXPECT_NE(icon.find("Icon ("), std::string::npos) << "the window has no icon: " << icon;
        Desktop().Focus(window);
        Desktop().Press("Escape");
        EXPECT_EQ(program.WaitForExit(Timeout), 0);
    }
    std::filesystem::remove_all(unpacked);
}

STARFIELD_WINDOW_CASES(WindowsDownload, OtherBuild | Download);
