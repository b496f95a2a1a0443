// Keys end to end: real key events from xdotool reach the focused window and steer the view;
// keys pressed while another window has the focus change nothing.

#include "Process.h"
#include "Rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace windowtest;

namespace {

constexpr double Timeout = 30;
// Levels a pixel may have and still count as black.
constexpr int BlackLevel = 3;

TSwap LastSwap(const TProgram& Program)
{
    const auto swaps = Swaps(Program.Log());
    return swaps.empty() ? TSwap{} : swaps.back();
}

// Waits for a swap that satisfies Predicate and for a few frames after it (as many as come in
// the time), and returns the latest swap (a default one if none satisfied it).
TSwap WaitForSwap(const TProgram& Program, const std::function<bool(const TSwap&)>& Predicate)
{
    if (!Program.WaitForSwap(Predicate, 0, 20)) return {};
    Program.WaitForMoreSwaps(10, 20);
    return LastSwap(Program);
}

// The light along the X and Y axes and along the diagonals, 6 to 12 pixels out from the centre
// of each star (a local maximum of Plain), in Plain and in Mirrored's excess over it, summed
// over the stars whose samples are nowhere saturated. Distances are Scale times as many pixels
// on a screen of that scale.
struct TRays {
    int Stars = 0;
    double PlainAxes = 0, PlainDiagonals = 0, CopyAxes = 0, CopyDiagonals = 0;
};
TRays RayLight(const TImage& Plain, const TImage& Mirrored, int Scale)
{
    auto level = [](const TImage& Picture, int X, int Y) {
        const auto p = Picture.Pixel(X, Y);
        return p[0] + p[1] + p[2];
    };
    const int Reach = 12 * Scale, Peak = 3 * Scale, Core = 4 * Scale;
    TRays rays;
    std::vector<std::pair<int, int>> centres;
    for (int y = Reach; y + Reach < Plain.Height; ++y) {
        for (int x = Reach; x + Reach < Plain.Width; ++x) {
            const int peak = level(Plain, x, y);
            if (peak < 100) continue;
            bool highest = true;
            for (int dy = -Peak; dy <= Peak; ++dy)
                for (int dx = -Peak; dx <= Peak; ++dx)
                    highest = highest && level(Plain, x + dx, y + dy) <= peak;
            if (!highest) continue;
            // The middle of the flat, brightest core around the peak.
            int sumX = 0, sumY = 0, count = 0;
            for (int dy = -Core; dy <= Core; ++dy) {
                for (int dx = -Core; dx <= Core; ++dx) {
                    if (level(Plain, x + dx, y + dy) * 10 < peak * 9) continue;
                    sumX += x + dx;
                    sumY += y + dy;
                    ++count;
                }
            }
            const int cx = static_cast<int>(std::lround(static_cast<double>(sumX) / count));
            const int cy = static_cast<int>(std::lround(static_cast<double>(sumY) / count));
            const bool known = std::any_of(centres.begin(), centres.end(), [&](const auto& C) {
                return std::abs(C.first - cx) <= Core && std::abs(C.second - cy) <= Core;
            });
            if (!known) centres.emplace_back(cx, cy);
        }
    }
    for (const auto& [x, y] : centres) {
        std::vector<std::pair<int, int>> axes, diagonals;
        for (int r = 6 * Scale; r <= Reach; ++r) {
            const int d = static_cast<int>(std::lround(r / std::sqrt(2.0)));
            axes.insert(axes.end(), {{r, 0}, {-r, 0}, {0, r}, {0, -r}});
            diagonals.insert(diagonals.end(), {{d, d}, {-d, -d}, {d, -d}, {-d, d}});
        }
        bool clear = true;
        for (const auto& samples : {axes, diagonals})
            for (const auto& [dx, dy] : samples)
                clear = clear && Brightest(Mirrored.Pixel(x + dx, y + dy)) < 255;
        if (!clear) continue;
        ++rays.Stars;
        for (const auto& [dx, dy] : axes) {
            rays.PlainAxes += level(Plain, x + dx, y + dy);
            rays.CopyAxes += level(Mirrored, x + dx, y + dy) - level(Plain, x + dx, y + dy);
        }
        for (const auto& [dx, dy] : diagonals) {
            rays.PlainDiagonals += level(Plain, x + dx, y + dy);
            rays.CopyDiagonals += level(Mirrored, x + dx, y + dy) - level(Plain, x + dx, y + dy);
        }
    }
    return rays;
}

// A private desktop; Launch starts the program there, its window focused and its first frames
// presented.
class Keys : public TWindowCase<TRow> {
protected:
    void Launch(TProgramOptions Options = {})
    {
        Program.emplace(Desktop(), std::move(Options));
        Window = Program->Window(30);
        ASSERT_NE(Window, 0u) << "no window appeared";
        ASSERT_TRUE(Program->WaitForLogLine("swap 3 ", 30)) << "no frames";
    }

    // Gives the focus back to the program and waits for frames again.
    void Refocus()
    {
        Desktop().Focus(Window);
        ASSERT_TRUE(Program->WaitForMoreSwaps(10, 30)) << "the swaps did not resume";
    }

    // Freezes the animation by giving the focus to another window; returns the last swap
    // presented, nothing if the swaps did not stop.
    std::optional<TSwap> Freeze()
    {
        if (!Other) Other.emplace(Desktop(), "64x64+940+680", Window);
        Other->Focus();
        const auto swaps = WaitUntilFrozen(*Program);
        if (swaps.empty()) return std::nullopt;
        return swaps.back();
    }

    // What the screen shows in the program's window.
    TImage Picture() const { return Crop(Desktop().Screenshot(), Desktop().Geometry(Window)); }

    std::optional<TProgram> Program;
    std::optional<TOtherWindow> Other;
    unsigned long Window = 0;
};

} // namespace

// 180 presses of Up tilt the plane from facing the viewer to edge-on: every star then sits on
// the horizontal line through the centre.
TEST_P(Keys, UpTiltsThePlaneEdgeOn)
{
    ASSERT_NO_FATAL_FAILURE(Launch());
    Desktop().Press("--repeat 180 Up");
    const TSwap edgeOn = WaitForSwap(*Program, [](const TSwap& S) { return S.Tilt <= 0.0f; });
    EXPECT_EQ(edgeOn.Tilt, 0.0f);

    const auto shown = Freeze();
    ASSERT_TRUE(shown) << "the animation did not freeze";
    EXPECT_EQ(shown->Tilt, 0.0f);
    const TImage picture = Picture();
    ASSERT_EQ(picture.Height, 507 * Desktop().Scale());
    const double scale = PixelsPerUnit(picture.Height);
    // A star's light reaches 0.8 units from its centre; the nearest stars, 5 units nearer the
    // viewer, look up to 1.5 times as large.
    int lit = 0, outside = 0, wide = 0;
    for (int y = 0; y < picture.Height; ++y) {
        for (int x = 0; x < picture.Width; ++x) {
            if (Brightest(picture.Pixel(x, y)) <= BlackLevel) continue;
            ++lit;
            if (std::abs(picture.Height / 2.0 - (y + 0.5)) > 1.25 * scale) ++outside;
            if (std::abs(x + 0.5 - picture.Width / 2.0) > 2.0 * scale) ++wide;
        }
    }
    std::printf("%d lit pixels, %d of them over 2 units from the centre across\n", lit, wide);
    EXPECT_EQ(outside, 0) << "lit pixels off the horizontal band; picture " << Dump(picture, "edge-on");
    EXPECT_GT(wide, 0) << "picture " << Dump(picture, "edge-on");
}

// F1 adds an unspun copy of every star, tinted with another star's colour, and F1 again takes
// the copies away. The field's state depends only on how many passes have been drawn, so a run
// without F1 captured at the same pass shows the same stars without their copies.
TEST_P(Keys, F1TogglesTheMirrorCopies)
{
    // Frame 450 is drawn with a spin near 225 degrees: the spun stars' rays then lie at 45
    // degrees to the axes.
    constexpr long Frame = 450;
    const std::string frames = std::to_string(Frame) + "," + std::to_string(Frame + 1);
    const auto plainDesktop = Row().Open({});
    ASSERT_TRUE(plainDesktop->Started()) << plainDesktop->Why();
    TProgram plain(*plainDesktop,
                   {.Environment = {{"STARFIELD_PROBE_CAPTURE", ".:" + frames},
                                    {"STARFIELD_PROBE_STOP_AFTER", std::to_string(Frame + 1)}}});
    ASSERT_NO_FATAL_FAILURE(Launch({.Environment = {{"STARFIELD_PROBE_CAPTURE", ".:" + frames}}}));

    Desktop().Press("F1");
    EXPECT_EQ(WaitForSwap(*Program, [](const TSwap& S) { return S.Mirror == 1; }).Mirror, 1);
    ASSERT_TRUE(Program->WaitForLogLine(SwapPrefix(Frame + 1), 60));
    ASSERT_EQ(plain.WaitForExit(60), 0);
    Desktop().Press("F1");
    EXPECT_EQ(WaitForSwap(*Program, [](const TSwap& S) { return S.Mirror == 0; }).Mirror, 0);

    // The two runs' captures of the same pass.
    const auto log = Program->Log();
    const auto plainLog = plain.Log();
    long mirroredFrame = 0, plainFrame = 0;
    for (const long a : {Frame, Frame + 1})
        for (const long b : {Frame, Frame + 1})
            if (mirroredFrame == 0 && a + PaintsBefore(log, a) == b + PaintsBefore(plainLog, b)) {
                mirroredFrame = a;
                plainFrame = b;
            }
    ASSERT_NE(mirroredFrame, 0) << "no frames of the same pass";
    for (const TSwap& swap : Swaps(log))
        if (swap.Number == mirroredFrame) {
            EXPECT_EQ(swap.Mirror, 1) << "F1 came too late";
        }
    const TImage mirrored =
        ReadPpm(Program->Directory() + "/frame-" + std::to_string(mirroredFrame) + ".ppm");
    const TImage alone = ReadPpm(plain.Directory() + "/frame-" + std::to_string(plainFrame) + ".ppm");
    ASSERT_FALSE(mirrored.Empty() || alone.Empty()) << "captures missing";
    ASSERT_EQ(mirrored.Rgb.size(), alone.Rgb.size());

    // The copies only add light; they add some wherever a star is lit and not yet saturated.
    int darker = 0, lit = 0, brighter = 0;
    for (std::size_t i = 0; i < alone.Rgb.size(); i += 3) {
        bool less = false, more = false, open = false, on = false;
        for (std::size_t c = i; c < i + 3; ++c) {
            less = less || mirrored.Rgb[c] < alone.Rgb[c];
            more = more || mirrored.Rgb[c] > alone.Rgb[c];
            open = open || alone.Rgb[c] < 255;
            on = on || alone.Rgb[c] > 16;
        }
        darker += less ? 1 : 0;
        if (on && open) {
            ++lit;
            brighter += more ? 1 : 0;
        }
    }
    std::printf("frame %ld with copies against frame %ld without: %d of %d lit pixels brighter, %d darker\n",
                mirroredFrame, plainFrame, brighter, lit, darker);
    const auto pictures = [&] {
        return "pictures " + Dump(mirrored, "mirrored") + " and " + Dump(alone, "plain");
    };
    EXPECT_EQ(darker, 0) << pictures();
    EXPECT_GT(brighter, lit * 3 / 4) << pictures();

    const TRays rays = RayLight(alone, mirrored, Desktop().Scale());
    std::printf(
        "rays of %d stars: spun %.0f along the axes, %.0f along the diagonals; copies %.0f and %.0f\n",
        rays.Stars, rays.PlainAxes, rays.PlainDiagonals, rays.CopyAxes, rays.CopyDiagonals);
    ASSERT_GE(rays.Stars, 5) << pictures();
    // The copies' rays run along the axes; the spun stars', at 45 degrees to them.
    EXPECT_GT(rays.CopyAxes, 1.5 * rays.CopyDiagonals) << pictures();
    EXPECT_GT(rays.PlainDiagonals, 1.5 * rays.PlainAxes) << pictures();
}

// Keys pressed while another window has the focus go to that window; the program's view is as
// it was when the focus comes back.
TEST_P(Keys, KeysGoNowhereWithoutTheFocus)
{
    ASSERT_NO_FATAL_FAILURE(Launch());
    const auto frozen = Freeze();
    ASSERT_TRUE(frozen) << "the animation did not freeze";
    const TSwap before = *frozen;
    const int keys = CountLines(Program->Log(), "handler OnKeyDown");
    Desktop().Press("Up F1 Next");
    ASSERT_NO_FATAL_FAILURE(Refocus());
    const TSwap after = LastSwap(*Program);
    EXPECT_EQ(after.Tilt, before.Tilt);
    EXPECT_EQ(after.Distance, before.Distance);
    EXPECT_EQ(after.Mirror, before.Mirror);
    EXPECT_EQ(CountLines(Program->Log(), "handler OnKeyDown"), keys);
}

// The program as shipped, run as scripts/run runs it (in a directory of its own holding
// star.bmp), steered by keys and ended with Escape. It keeps no log: what it does shows on the
// screen only.
TEST_P(Keys, ShippedProgramRunsAndQuits)
{
    Program.emplace(Desktop(), TProgramOptions{.Executable = ShippedExecutable()});
    Window = Program->Window(30);
    ASSERT_NE(Window, 0u) << "no window appeared";
    const TGeometry geometry = Desktop().Geometry(Window);
    ASSERT_TRUE(geometry.Valid && geometry.Viewable);
    ASSERT_EQ(geometry.Height, 507 * Desktop().Scale());
    const double scale = PixelsPerUnit(geometry.Height);

    // Lit and black pixels in the window, and the lit ones' reach from the centre.
    struct TCensus {
        int Lit = 0, Brightest = 0, Wide = 0, High = 0;
    };
    auto census = [&](const TImage& Picture) {
        TCensus result;
        for (int y = 0; y < Picture.Height; ++y) {
            for (int x = 0; x < Picture.Width; ++x) {
                const int level = Brightest(Picture.Pixel(x, y));
                if (level <= BlackLevel) continue;
                const double ux = (x + 0.5 - Picture.Width / 2.0) / scale;
                const double uy = (Picture.Height / 2.0 - (y + 0.5)) / scale;
                ++result.Lit;
                result.Brightest = std::max(result.Brightest, level);
                result.Wide += std::abs(ux) > 3.0 ? 1 : 0;
                // Off the band the field covers edge-on: a star's light reaches 0.8 units, 1.5 times
                // that for the nearest stars.
                result.High += std::abs(uy) > 1.25 ? 1 : 0;
            }
        }
        return result;
    };
    TImage picture;
    ASSERT_TRUE(PollUntil(
        [&] {
            picture = Crop(Desktop().Screenshot(), geometry);
            return census(picture).Lit > 0;
        },
        30))
        << "the window stayed black";

    // 180 steps of Up turn the plane edge-on: the stars then lie along the horizontal axis.
    Desktop().Press("--repeat 180 Up");
    Desktop().Press("F1");
    TOtherWindow other(Desktop(), "64x64+940+680", Window);
    other.Focus();
    // Frozen once two screenshots in a row are the same.
    TImage previous;
    ASSERT_TRUE(PollUntil(
        [&] {
            previous = std::move(picture);
            picture = Crop(Desktop().Screenshot(), geometry);
            return picture.Rgb == previous.Rgb;
        },
        30))
        << "the animation did not freeze";
    const TCensus frozen = census(picture);
    std::printf("%d lit pixels, the brightest %d; %d over 3 units across, %d over 1.25 up or down\n",
                frozen.Lit, frozen.Brightest, frozen.Wide, frozen.High);
    const auto where = [&] { return "picture " + Dump(picture, "shipped"); };
    EXPECT_GT(frozen.Lit, 2000) << where();
    EXPECT_GT(frozen.Brightest, 150) << where();
    EXPECT_GT(frozen.Wide, 0) << where();
    EXPECT_EQ(frozen.High, 0) << where();

    Desktop().Focus(Window);
    Desktop().Press("Escape");
    EXPECT_EQ(Program->WaitForExit(20), 0);
    EXPECT_FALSE(Desktop().Geometry(Window).Valid) << "the window is still there";
}

STARFIELD_WINDOW_CASES(Keys, NativeBuild);

namespace {

class HeldKeys : public TWindowCase<TRow> {};

} // namespace

// A held key repeats (an X server's after about 660 ms, 25 times a second; a browser's as its
// driver sends them), and each key down, the first and every repeat, steps the tilt once.
TEST_P(HeldKeys, HeldUpRepeats)
{
    const auto program = Start();
    const unsigned long window = program->Window(Timeout);
    ASSERT_NE(window, 0u) << "no window appeared";
    ASSERT_TRUE(program->WaitForMoreSwaps(3, Timeout)) << "no frames";
    Desktop().Focus(window);
    const int sent = Desktop().Hold("Up", 1.5);
    ASSERT_GE(sent, 0) << "the desktop did not say how many key downs it sent";
    ASSERT_TRUE(program->WaitForMoreSwaps(10, 20));
    const TSwap after = LastSwap(*program);
    const int steps = static_cast<int>(std::lround((90.0f - after.Tilt) / 0.5f));
    std::printf("holding Up for 1.5 s: %d steps (%d repeats)\n", steps, steps - 1);
    EXPECT_GT(steps, 5);
    EXPECT_EQ(CountLines(program->Log(), "handler OnKeyDown"), steps);
    if (sent > 0) {
        EXPECT_EQ(steps, sent) << "key downs sent";
    }
}

STARFIELD_WINDOW_CASES(HeldKeys, HeldKeysRepeat);

namespace {

struct TKeyStep {
    // xdotool's names, with modifiers ("shift+Up").
    const char* Keys;
    float Tilt, Distance;
    // F1: the mirror copies on or off.
    bool Mirrors;
    unsigned Needs = 0;
};

class KeySteps : public TWindowCase<TRow> {};

} // namespace

// Each key pressed once with the focus on the window steps its view parameter once, end to end:
// Page Down and Page Up move the plane away and nearer by 0.2, Down and Up tilt it by 0.5, F1
// turns the mirror copies on and off. Shift, Ctrl and Alt make no difference, and the keypad's
// keys with Num Lock off (as it is on a fresh server) act as the main block's. The swaps after
// each press show exactly its step, and the handler saw each key down once.
TEST_P(KeySteps, EachKeyStepsItsViewParameterOnce)
{
    const auto program = Start();
    const unsigned long window = program->Window(Timeout);
    ASSERT_NE(window, 0u) << "no window appeared";
    ASSERT_TRUE(program->WaitForMoreSwaps(3, Timeout)) << "no frames";
    const TKeyStep steps[] = {
        {"Next", 0, 0.2f, false},
        {"Prior", 0, -0.2f, false},
        {"Prior", 0, -0.2f, false},
        {"Down", 0.5f, 0, false},
        {"Up", -0.5f, 0, false},
        {"Up", -0.5f, 0, false},
        {"F1", 0, 0, true},
        {"F1", 0, 0, true},
        {"shift+Up", -0.5f, 0, false, ModifiedKeys},
        {"shift+Down", 0.5f, 0, false, ModifiedKeys},
        {"shift+Next", 0, 0.2f, false, ModifiedKeys},
        {"ctrl+Next", 0, 0.2f, false, ModifiedKeys},
        {"alt+Up", -0.5f, 0, false, ModifiedKeys},
        {"ctrl+alt+Next", 0, 0.2f, false, ModifiedKeys},
        {"KP_Up", -0.5f, 0, false, KeypadKeys},
        {"KP_Down", 0.5f, 0, false, KeypadKeys},
        {"KP_Prior", 0, -0.2f, false, KeypadKeys},
        {"KP_Next", 0, 0.2f, false, KeypadKeys},
    };
    // The key downs the handler has seen.
    int keys = 0;
    for (const auto& step : steps) {
        if (!Row().Has(step.Needs)) continue;
        const TSwap before = LastSwap(*program);
        Desktop().Focus(window);
        Desktop().Press(step.Keys);
        // A modifier held is a key down of its own.
        keys += 1 + static_cast<int>(std::count(step.Keys, step.Keys + std::strlen(step.Keys), '+'));
        // In float, as the program adds them.
        const float tilt = before.Tilt + step.Tilt;
        const float distance = before.Distance + step.Distance;
        const int mirror = step.Mirrors ? 1 - before.Mirror : before.Mirror;
        const auto swap = program->WaitForSwap(
            [&](const TSwap& S) { return S.Tilt == tilt && S.Distance == distance && S.Mirror == mirror; }, 3,
            Timeout);
        const TSwap last = LastSwap(*program);
        ASSERT_TRUE(swap.has_value())
            << step.Keys << " from tilt=" << before.Tilt << " distance=" << before.Distance
            << " mirror=" << before.Mirror << ": the last swap shows tilt=" << last.Tilt
            << " distance=" << last.Distance << " mirror=" << last.Mirror;
        EXPECT_EQ(last.Tilt, tilt) << step.Keys << ": stepped again";
        EXPECT_EQ(last.Distance, distance) << step.Keys << ": stepped again";
        EXPECT_EQ(CountLines(program->Log(), "handler OnKeyDown"), keys) << step.Keys;
    }
}

STARFIELD_WINDOW_CASES(KeySteps, 0);
