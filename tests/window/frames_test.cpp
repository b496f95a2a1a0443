// The frame loop in a real window with real GL under a private Xvfb: what the first frame shows,
// how the texture and the blending look, and how focus and exposes start, stop and advance the
// animation.

#include "Process.h"
#include "Reference.h"
#include "Rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace windowtest;

namespace {

using reference::StarCount;
// Levels a pixel may have and still count as black.
constexpr double Timeout = 30;
constexpr int BlackLevel = 3;

// Converts between pixels of a client-sized picture and units of the plane, measured from the
// centre of the orbits (the centre of the picture), Y upwards.
struct TPlane {
    int Width = 0, Height = 0;
    double Scale = 1;

    explicit TPlane(const TImage& Image)
        : Width(Image.Width), Height(Image.Height), Scale(PixelsPerUnit(Image.Height))
    {
    }
    double Ux(int X) const { return (X + 0.5 - Width / 2.0) / Scale; }
    double Uy(int Y) const { return (Height / 2.0 - (Y + 0.5)) / Scale; }
    int Column(double Ux) const { return static_cast<int>(std::floor(Width / 2.0 + Ux * Scale)); }
    int Row(double Uy) const { return static_cast<int>(std::floor(Height / 2.0 - Uy * Scale)); }
};

using reference::SpinAfter;
using reference::StarColours;

// The log's lines from the one starting with From (exclusive) to the one starting with To.
std::vector<std::string> LinesBetween(const std::vector<std::string>& Log, const std::string& From,
                                      const std::string& To)
{
    std::vector<std::string> lines;
    bool inside = false;
    for (const auto& line : Log) {
        if (inside && line.rfind(To, 0) == 0) return lines;
        if (inside) lines.push_back(line);
        if (line.rfind(From, 0) == 0) inside = true;
    }
    return lines;
}

// Options for a probe that captures the back buffer before the given swaps into its working
// directory.
TProgramOptions Capturing(const std::string& Frames, bool WithStarBitmap = true)
{
    TProgramOptions options;
    options.WithStarBitmap = WithStarBitmap;
    options.Environment = {{"STARFIELD_PROBE_CAPTURE", ".:" + Frames}};
    return options;
}

// The capture taken before swap Number, once that swap has been logged; empty if it never was.
TImage Captured(const TProgram& Program, long Number)
{
    if (!Program.WaitForLogLine(SwapPrefix(Number), 60)) return {};
    return ReadPpm(Program.Directory() + "/frame-" + std::to_string(Number) + ".ppm");
}

class Frames : public TWindowCase<TRow> {};

} // namespace

// The squares carry the star texture (lit in the middle, black towards their edges) and add
// their light to what is already there: where many overlap, a pixel is brighter than any one
// star could make it.
TEST_P(Frames, StarsAreTexturedAndAddTheirLight)
{
    TProgram program(Desktop(), Capturing("1"));
    const TImage frame = Captured(program, 1);
    ASSERT_FALSE(frame.Empty()) << "no capture of frame 1";
    const TPlane plane(frame);

    // Every point of [0.3, 2.5] on the axis lies within many squares, and so do the rows near
    // the squares' top and bottom edges: solid squares would colour those rows.
    int edgeLit = 0;
    for (const double uy : {-0.98, -0.96, 0.96, 0.98})
        for (int x = plane.Column(0.3); x <= plane.Column(2.5); ++x)
            if (Brightest(frame.Pixel(x, plane.Row(uy))) > BlackLevel) ++edgeLit;
    EXPECT_EQ(edgeLit, 0) << "lit pixels near the squares' edges; frame " << Dump(frame, "frame-1");

    // One star gives at most its colour times the texture's brightest texel (255), so no
    // channel beyond the largest any star has in it.
    const auto colours = StarColours(StarCount + 1);
    std::array<int, 3> single{};
    for (const auto& colour : colours)
        for (int c = 0; c < 3; ++c)
            single[c] = std::max(single[c], colour[c]);
    const int row = plane.Row(0.0);
    int samples = 0, brighter = 0, brightest = 0;
    for (int x = plane.Column(0.3); x <= plane.Column(4.5); ++x, ++samples) {
        const auto pixel = frame.Pixel(x, row);
        brightest = std::max(brightest, Brightest(pixel));
        if (pixel[0] > single[0] || pixel[1] > single[1] || pixel[2] > single[2]) ++brighter;
    }
    std::printf("%d of %d pixels on the axis brighter than one star can be (%d,%d,%d)\n", brighter, samples,
                single[0], single[1], single[2]);
    EXPECT_GT(brighter, samples / 2) << "frame " << Dump(frame, "frame-1");
    EXPECT_GE(brightest, 250);
}

// Where uncovering a window asks for a repaint (X11), uncovering the frozen window paints it:
// the field advances once, nothing is presented, and the next frame after the focus comes back
// shows the extra step. A Wayland compositor keeps every window's last buffer and never asks
// for a repaint: uncovering it paints nothing, and the next frame is one pass on.
TEST_P(Frames, UncoveringTheFrozenWindowPaintsItOnlyOnX11)
{
    const bool repaints = Row().Has(Repaints);
    TProgram program(Desktop());
    const unsigned long window = program.Window(30);
    ASSERT_NE(window, 0u) << "no window appeared";
    ASSERT_TRUE(program.WaitForLogLine("swap 10 ", 30));
    // Inside the program's window (at 110,46, 648x507, where the program may choose its place).
    TOtherWindow other(Desktop(), "300x200+300+200", window, TDesktop::TNear::Over);
    ASSERT_NE(other.Window(), 0u);
    const TGeometry geometry = Desktop().Geometry(window);

    other.Focus();
    const std::vector<TSwap> before = WaitUntilFrozen(program);
    ASSERT_FALSE(before.empty()) << "the swaps did not stop with the focus elsewhere";
    const int paints = CountLines(program.Log(), "handler OnPaint");

    // Xvfb keeps no backing store: moving the cover away exposes what it hid.
    Desktop().Move(other.Window(), geometry.X + geometry.Width + 8, geometry.Y);
    if (repaints) {
        ASSERT_TRUE(program.WaitForLog(
            [paints](const auto& Log) { return CountLines(Log, "handler OnPaint") > paints; }, 10))
            << "no paint after uncovering the window";
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(CountLines(program.Log(), "handler OnPaint"), paints)
            << "a paint with no repaint asked for";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Swaps(program.Log()).size(), before.size()) << "the paint presented a frame";

    Desktop().Focus(window);
    ASSERT_TRUE(program.WaitForMoreSwaps(3, 30)) << "the swaps did not resume";
    const auto log = program.Log();
    const TSwap& last = before.back();
    const TSwap next = Swaps(log).at(before.size());
    EXPECT_EQ(LinesBetween(log, SwapPrefix(last.Number), SwapPrefix(next.Number)),
              repaints ? std::vector<std::string>{"handler OnPaint"} : std::vector<std::string>{});
    // With the paint, its pass and the frame's: two, not one.
    EXPECT_EQ(next.Spin, SpinAfter(last.Spin, repaints ? 2 : 1))
        << "one pass would give " << SpinAfter(last.Spin, 1) << ", from " << last.Spin;
}

// After a resize the viewport and projection cover the new drawable: the picture on the screen
// is centred in the window and scaled to its height, not drawn into a corner at the old size.
TEST_P(Frames, AfterAResizeThePictureFillsTheNewDrawable)
{
    const int scale = Desktop().Scale();
    TProgram program(Desktop());
    const unsigned long window = program.Window(30);
    ASSERT_NE(window, 0u) << "no window appeared";
    ASSERT_TRUE(program.WaitForLogLine("swap 3 ", 30));
    // Taller and narrower, so that a projection left at the old size shows.
    const int width = 500 * scale, height = 600 * scale;
    Desktop().Resize(window, width, height);
    TGeometry geometry;
    ASSERT_TRUE(program.WaitForLog(
        [&](const auto&) {
            geometry = Desktop().Geometry(window);
            return geometry.Width == width && geometry.Height == height;
        },
        10))
        << "the window is " << geometry.Width << "x" << geometry.Height;
    ASSERT_TRUE(program.WaitForLogLine("handler OnResize", 10));
    ASSERT_TRUE(program.WaitForMoreSwaps(5, 30));
    TOtherWindow other(Desktop(), "100x100+900+650", window);
    other.Focus();
    ASSERT_FALSE(WaitUntilFrozen(program).empty()) << "the swaps did not stop with the focus elsewhere";
    geometry = Desktop().Geometry(window);
    const TImage picture = Crop(Desktop().Screenshot(), geometry);

    // The stars lie within 5 units of the centre and a square's half diagonal beyond; every
    // quarter of the picture has some of them.
    const TPlane plane(picture);
    int outside = 0;
    std::array<int, 4> quarters{};
    for (int y = 0; y < picture.Height; ++y) {
        for (int x = 0; x < picture.Width; ++x) {
            if (Brightest(picture.Pixel(x, y)) <= BlackLevel) continue;
            const double ux = plane.Ux(x), uy = plane.Uy(y);
            if (std::hypot(ux, uy) > 5.0 + std::sqrt(2.0) + 0.1) ++outside;
            ++quarters[(ux < 0 ? 0 : 1) + (uy < 0 ? 0 : 2)];
        }
    }
    std::printf("%dx%d: lit pixels by quarter %d %d %d %d\n", picture.Width, picture.Height, quarters[0],
                quarters[1], quarters[2], quarters[3]);
    EXPECT_EQ(outside, 0) << "lit pixels beyond the field; picture " << Dump(picture, "resized");
    for (const int lit : quarters)
        EXPECT_GT(lit, 100) << "picture " << Dump(picture, "resized");
}

STARFIELD_WINDOW_CASES(Frames, NativeBuild);

namespace {

class WithoutTheBitmap : public TWindowCase<TRow> {};

// A frame drawn without the star texture: opaque, untextured squares, every lit pixel in one of
// the star colours, and enough of them lit for the field to be there.
void ExpectPlainSquares(const TImage& Frame, long Number)
{
    const auto colours = StarColours(StarCount);
    const std::set<std::array<int, 3>> palette(colours.begin(), colours.end());
    int lit = 0, odd = 0;
    std::string firstOdd;
    for (int y = 0; y < Frame.Height; ++y) {
        for (int x = 0; x < Frame.Width; ++x) {
            const auto pixel = Frame.Pixel(x, y);
            if (pixel == std::array<int, 3>{0, 0, 0}) continue;
            ++lit;
            if (palette.count(pixel) == 0 && odd++ == 0)
                firstOdd = std::to_string(x) + "," + std::to_string(y);
        }
    }
    EXPECT_GT(lit, 1000) << "frame " << Number << ": " << Dump(Frame, "frame-" + std::to_string(Number));
    EXPECT_EQ(odd, 0) << "pixels in none of the star colours in frame " << Number << ", the first at "
                      << firstOdd << "; frame " << Dump(Frame, "frame-" + std::to_string(Number));
}

} // namespace

// Without star.bmp FormCreate shows "GL initialization failed." in a real modal box (captioned
// with the program's title; on Wayland SDL has zenity show it, under Wine it is a window of the
// program's own process). While it is up, start-up is held inside FormCreate: Run has not shown
// the window and no frame has been presented. Dismissed with Return, start-up carries on and the
// window opens and animates plain squares.
TEST_P(WithoutTheBitmap, RealModalBoxHoldsStartUpUntilDismissed)
{
    if (Row().Has(X11Boxes) && !Desktop().HasBoxFonts())
        GTEST_SKIP() << "the X server has no fonts for a message box (xfonts-base)";
    const auto program = Start(Capturing("2,100", false));
    const std::string title = Row().Build.Title;
    ASSERT_TRUE(program->WaitForLogLine("box " + title + "|GL initialization failed.", Timeout));
    std::vector<unsigned long> boxes;
    ASSERT_TRUE(program->WaitForLog(
        [&](const auto&) { return !(boxes = Desktop().WindowsTitled(title)).empty(); }, Timeout))
        << "the box never appeared on the screen";
    EXPECT_EQ(boxes.size(), 1u);

    for (const unsigned long window : Desktop().WindowsOf(program->Pid()))
        EXPECT_NE(std::find(boxes.begin(), boxes.end(), window), boxes.end())
            << "the main window is showing while FormCreate is still running";
    EXPECT_EQ(CountPrefix(program->Log(), "swap "), 0);
    EXPECT_TRUE(program->Running());

    ASSERT_TRUE(Desktop().DismissBox(title, Timeout));
    const unsigned long window = program->Window(Timeout);
    ASSERT_NE(window, 0u) << "the window did not open after the box";
    for (const long number : {2L, 100L}) {
        const TImage frame = Captured(*program, number);
        ASSERT_FALSE(frame.Empty()) << "no capture of frame " << number;
        ExpectPlainSquares(frame, number);
    }
    EXPECT_EQ(CountPrefix(program->Log(), "box "), 1);
    EXPECT_TRUE(Desktop().WindowsTitled(title).empty());
}

// Without star.bmp start-up says so once and the field is never reset: the first pass draws
// every star black at the centre and sends it to the rim in a new colour, after which all 50
// share one distance and close in together as opaque, untextured squares.
TEST_P(WithoutTheBitmap, OpaqueUntexturedSquaresCloseInTogether)
{
    TProgramOptions options = Capturing("2,200", false);
    options.Environment.emplace_back("STARFIELD_PROBE_BOXES", "log");
    const auto started = Start(options);
    TProgram& program = *started;
    const TImage early = Captured(program, 2);
    const TImage late = Captured(program, 200);
    ASSERT_FALSE(early.Empty() || late.Empty()) << "no captures of frames 2 and 200";
    const auto log = program.Log();
    EXPECT_EQ(LinesWithPrefix(log, "box "),
              std::vector<std::string>{"box " + Row().Build.Title + "|GL initialization failed."});

    const auto colours = StarColours(StarCount);
    double previousRadius = 1e9;
    for (const auto& [number, frame] : {std::pair{2L, &early}, std::pair{200L, &late}}) {
        const TPlane plane(*frame);
        // Passes over the field up to this frame: the paints before it and the frames.
        const int paints = PaintsBefore(log, number);
        const long passes = number + paints;
        // The first pass drew them at the centre; pass p draws them at 5 - 0.01 (p - 2).
        const double radius = 5.0 - 0.01 * static_cast<double>(passes - 2);

        ExpectPlainSquares(*frame, number);
        int outside = 0;
        double sumX = 0, sumY = 0;
        int last = 0;
        for (int y = 0; y < frame->Height; ++y) {
            for (int x = 0; x < frame->Width; ++x) {
                const auto pixel = frame->Pixel(x, y);
                if (pixel == std::array<int, 3>{0, 0, 0}) continue;
                // Every square's pixels lie within its half diagonal of its centre.
                const double r = std::hypot(plane.Ux(x), plane.Uy(y));
                if (std::abs(r - radius) > std::sqrt(2.0) + 0.05) ++outside;
                // The last star drawn is wholly on top.
                if (pixel == colours[StarCount - 1]) {
                    sumX += plane.Ux(x);
                    sumY += plane.Uy(y);
                    ++last;
                }
            }
        }
        EXPECT_EQ(outside, 0) << "pixels off the ring of radius " << radius << " in frame " << number
                              << "; frame " << Dump(*frame, "frame-" + std::to_string(number));
        ASSERT_GT(last, 0) << "the last star is not to be seen in frame " << number;
        const double measured = std::hypot(sumX / last, sumY / last);
        std::printf("frame %ld: last star %.3f units from the centre (%d pixels), expected %.3f\n", number,
                    measured, last, radius);
        EXPECT_NEAR(measured, radius, 0.02) << "frame " << number;
        // Star i orbits i/50 degrees a pass, anticlockwise on the screen.
        const double expectedAngle =
            std::fmod((StarCount - 1) * 0.02 * static_cast<double>(passes - 1), 360.0);
        const double angle = std::atan2(sumY, sumX) * 180.0 / std::acos(-1.0);
        EXPECT_NEAR(std::remainder(angle - expectedAngle, 360.0), 0.0, 0.5) << "frame " << number;
        EXPECT_LT(measured, previousRadius);
        previousRadius = measured;
    }
}

STARFIELD_WINDOW_CASES(WithoutTheBitmap, 0);

namespace {

class FirstFrame : public TWindowCase<TRow> {};

} // namespace

// With the star texture, the first frame strings the 50 stars along the horizontal axis right
// of the centre (star i at i/10 units, each a 2x2-unit square) on black, laid out by the frame's
// own size. On every build the frame covers every pixel of the window's client area on the screen:
// at a scale of 2 it has twice as many each way (where the program sizes its window by the
// screen's density), and where the window system draws a frame of its own inside the window
// (Wine) the client area is what is left inside it.
TEST_P(FirstFrame, ShowsTheStarsAlongTheAxisRightOfTheCentreOverTheWholeClientArea)
{
    const auto program = Start(Capturing("1"));
    const unsigned long window = program->Window(Timeout);
    ASSERT_NE(window, 0u) << "no window appeared";
    const TImage frame = Captured(*program, 1);
    ASSERT_FALSE(frame.Empty()) << "no capture of frame 1";
    const TGeometry client = Desktop().ClientGeometry(window);
    std::printf("%s: client area %dx%d, frame 1 %dx%d\n", Row().Name, client.Width, client.Height,
                frame.Width, frame.Height);
    ASSERT_EQ(std::pair(frame.Width, frame.Height), std::pair(client.Width, client.Height));
    if (Row().Has(StoredClientSize)) {
        EXPECT_EQ(frame.Width, 648 * Desktop().Scale());
        EXPECT_EQ(frame.Height, 507 * Desktop().Scale());
    }
    const TPlane plane(frame);

    // Black everywhere outside the band the squares cover.
    int lit = 0;
    std::string firstLit;
    for (int y = 0; y < frame.Height; ++y) {
        for (int x = 0; x < frame.Width; ++x) {
            const double ux = plane.Ux(x), uy = plane.Uy(y);
            if (ux > -1.0 && ux < 6.0 && std::abs(uy) < 1.0) continue;
            if (Brightest(frame.Pixel(x, y)) <= BlackLevel) continue;
            if (lit++ == 0) firstLit = std::to_string(x) + "," + std::to_string(y);
        }
    }
    EXPECT_EQ(lit, 0) << "lit pixels outside the band, the first at " << firstLit << "; frame "
                      << Dump(frame, "frame-1");

    // Lit all along the axis, from just right of centre - 1 unit to just left of centre + 5.9.
    const int row = plane.Row(0.0);
    int dark = 0;
    for (int x = plane.Column(-0.6); x <= plane.Column(5.5); ++x)
        if (Brightest(frame.Pixel(x, row)) <= 10) ++dark;
    EXPECT_EQ(dark, 0) << "dark pixels on the axis; frame " << Dump(frame, "frame-1");

    // The band's ends, where the first and last squares' light stops.
    int left = frame.Width, right = -1;
    for (int x = 0; x < frame.Width; ++x) {
        if (Brightest(frame.Pixel(x, row)) <= BlackLevel) continue;
        left = std::min(left, x);
        right = std::max(right, x);
    }
    std::printf("lit along the axis from %.3f to %.3f units\n", plane.Ux(left), plane.Ux(right));
    EXPECT_GT(plane.Ux(left), -1.0);
    EXPECT_LT(plane.Ux(left), -0.6);
    EXPECT_GT(plane.Ux(right), 5.5);
    EXPECT_LT(plane.Ux(right), 6.0);
    // Across the axis, lit over most of the squares' height and no further.
    for (const double ux : {0.5, 2.5, 4.5}) {
        const int x = plane.Column(ux);
        int top = frame.Height, bottom = -1;
        for (int y = 0; y < frame.Height; ++y) {
            if (Brightest(frame.Pixel(x, y)) <= BlackLevel) continue;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
        EXPECT_LT(plane.Uy(bottom), -0.5) << "at " << ux << " units";
        EXPECT_GT(plane.Uy(top), 0.5) << "at " << ux << " units";
    }
}

STARFIELD_WINDOW_CASES(FirstFrame, 0);

namespace {

class FocusFreeze : public TWindowCase<TRow> {};

} // namespace

// Losing the focus stops the presentation and the process sleeps; regaining it carries on from
// the very step where it stopped: one more pass over the field, nothing skipped, nothing
// repeated, and nothing in between but the paints of a desktop that asks for one as the window
// is activated.
TEST_P(FocusFreeze, FocusElsewhereFreezesTheAnimationWithoutUsingTheProcessor)
{
    const auto program = Start();
    const unsigned long window = program->Window(30);
    ASSERT_NE(window, 0u) << "no window appeared";
    ASSERT_TRUE(program->WaitForLogLine("swap 10 ", 30));
    // Clear of the program's window, so that it neither covers nor uncovers it.
    TOtherWindow other(Desktop(), "100x100+900+650", window);
    ASSERT_NE(other.Window(), 0u);

    other.Focus();
    const std::vector<TSwap> before = WaitUntilFrozen(*program);
    ASSERT_FALSE(before.empty()) << "the swaps did not stop with the focus elsewhere";
    // No thread of the program wakes at all: a short wake-up now and then (a timed poll) uses too
    // little time to show, so the wake-ups themselves are counted.
    const auto wakeUpsBefore = program->ThreadWakeUps();
    const double cpuBefore = program->CpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double cpu = program->CpuSeconds() - cpuBefore;
    const auto wakeUps = WakeUpsBetween(wakeUpsBefore, program->ThreadWakeUps());
    std::printf("%s: processor time while frozen for 5 s: %.3f s\n", Row().Name, cpu);
    EXPECT_LT(cpu, 0.02);
    ASSERT_FALSE(wakeUps.empty()) << "the program's threads cannot be counted";
    for (const auto& thread : wakeUps) {
        std::printf("%s: thread %ld (%s) woke %ld times while frozen for 5 s\n", Row().Name, thread.Id,
                    thread.Name.c_str(), thread.WakeUps);
        EXPECT_EQ(thread.WakeUps, 0) << "thread " << thread.Id << " (" << thread.Name
                                     << ") woke while frozen";
    }
    EXPECT_EQ(Swaps(program->Log()).size(), before.size()) << "swaps went on while frozen";

    Desktop().Focus(window);
    ASSERT_TRUE(program->WaitForMoreSwaps(3, 30)) << "the swaps did not resume";
    const auto log = program->Log();
    const TSwap& last = before.back();
    const TSwap next = Swaps(log).at(before.size());
    EXPECT_EQ(next.Number, last.Number + 1);
    const auto between = LinesBetween(log, SwapPrefix(last.Number), SwapPrefix(next.Number));
    const int paints = CountLines(between, "handler OnPaint");
    EXPECT_EQ(between, std::vector<std::string>(static_cast<std::size_t>(paints), "handler OnPaint"));
    if (!Row().Has(PaintsOnActivation)) {
        EXPECT_EQ(paints, 0) << "a paint as the focus came back";
    }
    // Each paint advances the field once more.
    EXPECT_EQ(next.Spin, SpinAfter(last.Spin, 1 + paints)) << paints << " paints; last before: " << last.Spin;
}

STARFIELD_WINDOW_CASES(FocusFreeze, 0);

namespace {

class FrameFitting : public TWindowCase<TRow> {};

} // namespace

// The frame is fitted once, as the window is shown or moved: the window system is not asked for
// the frame's borders on every frame, where it has none (X11 without a window manager) or cannot
// tell (Wayland).
TEST_P(FrameFitting, TheBordersAreNotAskedForOnEveryFrame)
{
    const auto program = Start({.Environment = {{"LD_PRELOAD", STARFIELD_BORDER_CALLS_LIBRARY},
                                                {"STARFIELD_BORDER_CALLS", "border-calls.txt"}}});
    ASSERT_TRUE(program->WaitForLogLine("swap 10 ", 30));
    const auto calls = [&] {
        return SplitLines(ReadFile(program->Directory() + "/border-calls.txt")).size();
    };
    const std::size_t before = calls();
    EXPECT_GE(before, 1u) << "the borders were never asked for (is the counter in place?)";
    ASSERT_TRUE(program->WaitForMoreSwaps(50, 30));
    EXPECT_EQ(calls(), before) << "asked again while 50 frames were drawn";
}

STARFIELD_WINDOW_CASES(FrameFitting, NativeBuild);
