// Linked into `starfield_bench_frames`: the program exactly as shipped (app/main.cpp and the
// application, form and idle handler it starts) plus this file. On the program's own window and
// GL context it measures three loops, each for a fixed number of frames:
//   floor    clear and swap only;
//   bare     the program's own drawing (render::DrawStars: 50 squares, or 100 with the mirror
//            copies) between a clear and a flush, in a plain loop with no framework;
//   pumped   the bare loop with one pump of the window system's event queue a frame, as the
//            program's message loop makes one (so program over pumped shows what the framework
//            adds besides the pump, and pumped over bare what the pump itself costs);
//   program  the program itself: the message loop, the idle handler, RenderFrame and the
//            platform's swap, timed at the BeforeSwap hook.
// The floor and bare loops run inside the BeforeSwap hook, between two stretches of the
// program's own loop, so all three share one context, one window and the GL state the program
// set up, and the repetitions interleave: comparisons are made within each repetition, and their
// medians over the repetitions reported.
// Each frame is split in two at its swap: the drawing span (for the program, from the start of
// the idle handler, seen at the BeforeHandler hook, to the swap) and the span after it (the swap
// itself and, for the program, the message loop up to the next idle handler). Both are taken in
// wall time and in the main thread's CPU time. The program's own work is all on that thread, and
// CPU time leaves out the waits for llvmpipe's threads and for a free core, so the program's spans
// less the plain loop's tell the framework's cost per frame most sharply.
//
//   STARFIELD_BENCH_FRAMES=N   frames measured in each loop (default 2000)
//   STARFIELD_BENCH_WARMUP=N   frames run first in each loop and not measured (default 200)
//   STARFIELD_BENCH_REPS=N     repetitions of the whole set (default 5)
//   STARFIELD_BENCH_SIZE=WxH   client size to measure at (default 640x480; "keep" keeps the
//                              size the program opens with)
//   STARFIELD_BENCH_TIMEOUT=S  give up after S seconds (default 240)

#include "app/GLmain.h"
#include "bench/Settings.h"
#include "bench/Stats.h"
#include "platform/Forms.h"
#include "platform/TestSeam.h"
#include "render/StarField.h"
#include "render/StarModel.h"

#if defined(_WIN32)
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif
#include <GL/gl.h>
#include <SDL.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

#if !defined(_WIN32)
void OnTimeout(int)
{
    const char message[] =
        "starfield_bench_frames: timed out; the program draws only while its window has the "
        "focus, so check that nothing else took it\n";
    [[maybe_unused]] const auto written = write(STDERR_FILENO, message, sizeof message - 1);
    _exit(3);
}
#endif

enum class TLoop { Floor, Bare, Pumped, Program };

struct TStep {
    TLoop Loop;
    bool Mirror;
    const char* Name;
};

constexpr std::array<TStep, 7> Steps{{{TLoop::Floor, false, "floor"},
                                      {TLoop::Bare, false, "bare50"},
                                      {TLoop::Pumped, false, "pumped50"},
                                      {TLoop::Program, false, "program50"},
                                      {TLoop::Bare, true, "bare100"},
                                      {TLoop::Pumped, true, "pumped100"},
                                      {TLoop::Program, true, "program100"}}};

// A moment on the wall clock and on the main thread's CPU clock (microseconds).
struct TMoment {
    TClock::time_point Wall;
    double Cpu = 0.0;

    static TMoment Now()
    {
        timespec cpu{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        return {TClock::now(),
                static_cast<double>(cpu.tv_sec) * 1e6 + static_cast<double>(cpu.tv_nsec) / 1e3};
    }
};

double Us(TClock::duration Duration)
{
    return std::chrono::duration<double, std::micro>(Duration).count();
}

// One repetition of one loop, in microseconds: medians over its frames, and the main thread's
// CPU time per frame.
struct TRepetition {
    double Frame = 0.0;
    double Cpu = 0.0;
    double DrawWall = 0.0;
    double AfterWall = 0.0;
    double DrawCpu = 0.0;
    double AfterCpu = 0.0;
};

// Per loop: every repetition, and the frame times of all of them together.
struct TFigures {
    std::vector<TRepetition> Reps;
    std::vector<double> All;
};

// Top less Bottom, or Top over Bottom, repetition by repetition, for one figure.
std::vector<double> Paired(const TFigures& Top, const TFigures& Bottom, double TRepetition::*Figure,
                           bool Ratio)
{
    std::vector<double> values;
    for (std::size_t rep = 0; rep < Top.Reps.size() && rep < Bottom.Reps.size(); ++rep) {
        const double top = Top.Reps[rep].*Figure;
        const double bottom = Bottom.Reps[rep].*Figure;
        values.push_back(Ratio ? top / bottom : top - bottom);
    }
    return values;
}

std::vector<double> Each(const TFigures& Figures, double TRepetition::*Figure)
{
    std::vector<double> values;
    for (const TRepetition& rep : Figures.Reps)
        values.push_back(rep.*Figure);
    return values;
}

// The median of per-repetition values, with their quartiles to show how far they agree.
void PrintPaired(const char* Label, const char* Name, const std::vector<double>& Values, const char* Unit)
{
    std::printf("  %-44s %8.3f%s  (quartiles %.3f .. %.3f)\n", Label, bench::Median(Values), Unit,
                bench::Percentile(Values, 0.25), bench::Percentile(Values, 0.75));
    bench::Result(Name, bench::Median(Values));
}

struct TFrameBench {
    TFrameBench()
    {
        Frames = bench::Setting("starfield_bench_frames", "STARFIELD_BENCH_FRAMES", 2000, 20000);
        Warmup = bench::Setting("starfield_bench_frames", "STARFIELD_BENCH_WARMUP", 200, 20000);
        Reps = bench::Setting("starfield_bench_frames", "STARFIELD_BENCH_REPS", 5, 100);
        ParseSize();
        // Windows has no alarm; whoever runs it there (bench/wine.sh) puts a time limit on it.
#if !defined(_WIN32)
        std::signal(SIGALRM, OnTimeout);
        alarm(static_cast<unsigned>(
            bench::Setting("starfield_bench_frames", "STARFIELD_BENCH_TIMEOUT", 240, 86400)));
#endif
        // Nothing is allocated while a loop runs.
        Starts.reserve(static_cast<std::size_t>(Frames) + 1);
        Stamps.reserve(static_cast<std::size_t>(Frames) + 1);
        Scratch.reserve(static_cast<std::size_t>(Frames) + 1);
        for (TFigures& figures : Figures)
            figures.All.reserve(static_cast<std::size_t>(Frames * Reps));
        // Even repetitions run the steps forwards, odd ones backwards, so that no loop always
        // follows the same one.
        for (int rep = 0; rep < Reps; ++rep)
            for (std::size_t i = 0; i < Steps.size(); ++i)
                Order.push_back(rep % 2 == 0 ? i : Steps.size() - 1 - i);
        platform::testing::Hooks().BeforeSwap = [this] { OnSwap(); };
        platform::testing::Hooks().BeforeHandler = [this](const char* Handler) {
            if (std::strcmp(Handler, "OnIdle") == 0) IdleStart = TMoment::Now();
        };
    }

    void ParseSize()
    {
        const char* value = std::getenv("STARFIELD_BENCH_SIZE");
        const std::string size = value != nullptr ? value : "640x480";
        if (size == "keep") return;
        int width = 0;
        int height = 0;
        char tail = 0;
        if (std::sscanf(size.c_str(), "%dx%d%c", &width, &height, &tail) == 2 && width > 0 && height > 0) {
            WantWidth = width;
            WantHeight = height;
        } else {
            std::fprintf(stderr,
                         "starfield_bench_frames: STARFIELD_BENCH_SIZE=%s is not WxH; keeping the size\n",
                         size.c_str());
        }
    }

    void OnSwap()
    {
        const TMoment now = TMoment::Now();
        if (Finished) return;
        if (!Started) {
            Start(now.Wall);
            return;
        }
        if (Settling) {
            Settle(now.Wall);
            return;
        }
        ++Frame;
        if (Frame <= Warmup) return;
        Starts.push_back(IdleStart);
        Stamps.push_back(now);
        if (static_cast<long>(Stamps.size()) <= Frames) return;
        Record(Order[Next]);
        ++Next;
        RunInlineSteps();
    }

    void Start(TClock::time_point Now)
    {
        Started = true;
        SettleStart = Now;
        Window = SDL_GL_GetCurrentWindow();
        std::printf("GL renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
        std::printf("GL version: %s\n", reinterpret_cast<const char*>(glGetString(GL_VERSION)));
        const char* threads = std::getenv("LP_NUM_THREADS");
        std::printf("LP_NUM_THREADS: %s\n", threads != nullptr ? threads : "(not set)");
        TimeLoopPass();
        if (SDL_GL_SetSwapInterval(0) == 0) {
            std::printf("swap interval 0: set\n");
        } else {
            std::printf("swap interval 0: not supported here (%s); swaps are not synchronised\n",
                        SDL_GetError());
        }
    }

    // The SDL calls one pass of the program's message loop makes when no event is waiting, timed
    // alone: the poll, which pumps the window system's queue once per pass (SDL_PollEvent with no
    // event to fill only peeks, and pumps no more once it has seen its own end-of-poll marker, so
    // the pump is called as it is), and the frame-fitting check of the window's flags and borders.
    // On Windows also the calls the pump makes, one by one. Pumped events stay queued for the
    // program.
    void TimeLoopPass() const
    {
        constexpr int passes = 20000;
        const auto perCall = [](auto&& Call) {
            const TClock::time_point start = TClock::now();
            for (int i = 0; i < passes; ++i)
                Call();
            return Us(TClock::now() - start) / passes;
        };
        const double pump = perCall([] { SDL_PumpEvents(); });
        const double fitting = perCall([this] {
            int top = 0;
            int left = 0;
            int bottom = 0;
            int right = 0;
            if ((SDL_GetWindowFlags(Window) & SDL_WINDOW_SHOWN) != 0)
                SDL_GetWindowBordersSize(Window, &top, &left, &bottom, &right);
        });
        std::printf(
            "message loop pass, its SDL calls alone: %.2f us (the pump %.2f us, the frame check %.2f us)\n",
            pump + fitting, pump, fitting);
        bench::Result("frames.loop_pass_us", pump + fitting);
        bench::Result("frames.pump_us", pump);
#if defined(_WIN32)
        // What SDL's pump calls each time: the message queue's poll, the key states of the shift and
        // Windows keys, the cursor clip and the mouse capture.
        MSG message;
        const double peek = perCall([&message] { PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE); });
        const double keys = perCall([] {
            GetKeyState(VK_LSHIFT);
            GetKeyState(VK_RSHIFT);
            GetKeyState(VK_LWIN);
            GetKeyState(VK_RWIN);
        });
        const double clip = perCall([] {
            RECT rect;
            GetClipCursor(&rect);
        });
        const double tick = perCall([] { GetTickCount(); });
        std::printf("of the pump, Win32: PeekMessage %.2f us, GetKeyState x4 %.2f us, GetClipCursor %.2f us, "
                    "GetTickCount %.2f us\n",
                    peek, keys, clip, tick);
        bench::Result("frames.peek_us", peek);
        bench::Result("frames.keystate_us", keys);
#endif
    }

    // Lets the window settle (a window manager fits the frame about 200 ms after mapping), then
    // resizes it and waits until the program has followed with its viewport.
    void Settle(TClock::time_point Now)
    {
        const double elapsed = std::chrono::duration<double>(Now - SettleStart).count();
        if (!Resized) {
            if (elapsed < 0.3) return;
            if (WantWidth > 0 && Window != nullptr) SDL_SetWindowSize(Window, WantWidth, WantHeight);
            Resized = true;
        }
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        const bool fits = WantWidth == 0 || (viewport[2] == WantWidth && viewport[3] == WantHeight);
        if (!fits && elapsed < 3.0) return;
        if (!fits)
            std::printf("the window did not take %dx%d; measuring at %dx%d\n", WantWidth, WantHeight,
                        viewport[2], viewport[3]);
        std::printf("viewport: %dx%d\n", viewport[2], viewport[3]);
        bench::Result("frames.width", viewport[2]);
        bench::Result("frames.height", viewport[3]);
        std::printf("%ld frames per loop after %ld warm-up frames, %ld repetitions\n", Frames, Warmup, Reps);
        Settling = false;
        RunInlineSteps();
    }

    // Runs the steps due next that are not the program's own loop, right here in the hook; then
    // sets up the program's next stretch, or ends the application when all are done.
    void RunInlineSteps()
    {
        while (Next < Order.size() && Steps[Order[Next]].Loop != TLoop::Program) {
            RunInline(Steps[Order[Next]]);
            Record(Order[Next]);
            ++Next;
        }
        if (Next == Order.size()) {
            Finish();
            return;
        }
        render::SceneParameters.MirrorTint = Steps[Order[Next]].Mirror ? 1 : 0;
        Frame = 0;
        Starts.clear();
        Stamps.clear();
    }

    void RunInline(const TStep& Step)
    {
        // The program's field (its generator included) goes on from where it was once this loop
        // is done.
        const render::TStarField field = render::StarField;
        render::SceneParameters.MirrorTint = Step.Mirror ? 1 : 0;
        Starts.clear();
        Stamps.clear();
        const long total = Warmup + Frames + 1;
        for (long frame = 0; frame < total; ++frame) {
            const TMoment start = TMoment::Now();
            // Where the program's loop polls for events before its idle handler draws.
            if (Step.Loop == TLoop::Pumped) SDL_PumpEvents();
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            if (Step.Loop != TLoop::Floor) {
                render::DrawStars(FormMain->StarTexture);
                glFlush();
            }
            const TMoment beforeSwap = TMoment::Now();
            if (frame >= Warmup) {
                Starts.push_back(start);
                Stamps.push_back(beforeSwap);
            }
            SDL_GL_SwapWindow(Window);
        }
        render::StarField = field;
    }

    // The median over the frames just measured of one span: from Starts to Stamps of the same
    // frame (Drawing), or from Stamps to Starts of the next (after the swap).
    double SpanMedian(bool Drawing, bool Cpu)
    {
        Scratch.clear();
        for (std::size_t i = 0; i < Stamps.size(); ++i) {
            if (Drawing) {
                Scratch.push_back(Cpu ? Stamps[i].Cpu - Starts[i].Cpu : Us(Stamps[i].Wall - Starts[i].Wall));
            } else if (i + 1 < Stamps.size()) {
                Scratch.push_back(Cpu ? Starts[i + 1].Cpu - Stamps[i].Cpu
                                      : Us(Starts[i + 1].Wall - Stamps[i].Wall));
            }
        }
        return bench::Median(Scratch);
    }

    // The figures of the stretch just measured: frame times are the gaps between swaps.
    void Record(std::size_t Step)
    {
        TFigures& figures = Figures[Step];
        Scratch.clear();
        for (std::size_t i = 1; i < Stamps.size(); ++i)
            Scratch.push_back(Us(Stamps[i].Wall - Stamps[i - 1].Wall));
        figures.All.insert(figures.All.end(), Scratch.begin(), Scratch.end());
        TRepetition rep;
        rep.Frame = bench::Median(Scratch);
        const double p99 = bench::Percentile(Scratch, 0.99);
        rep.Cpu = (Stamps.back().Cpu - Stamps.front().Cpu) / static_cast<double>(Stamps.size() - 1);
        rep.DrawWall = SpanMedian(true, false);
        rep.AfterWall = SpanMedian(false, false);
        rep.DrawCpu = SpanMedian(true, true);
        rep.AfterCpu = SpanMedian(false, true);
        figures.Reps.push_back(rep);
        std::printf("  rep %3zu %-10s median %8.1f us  p99 %8.1f us  main thread CPU %7.1f us\n",
                    figures.Reps.size(), Steps[Step].Name, rep.Frame, p99, rep.Cpu);
        std::fflush(stdout);
    }

    // What the framework adds to one frame, in wall time and in main-thread CPU time: the
    // program's drawing and after-swap spans less the plain loop's.
    static void PrintFramework(const char* Label, const char* Name, const TFigures& Program,
                               const TFigures& Bare)
    {
        std::vector<double> wall = Paired(Program, Bare, &TRepetition::DrawWall, false);
        const std::vector<double> afterWall = Paired(Program, Bare, &TRepetition::AfterWall, false);
        std::vector<double> cpu = Paired(Program, Bare, &TRepetition::DrawCpu, false);
        const std::vector<double> afterCpu = Paired(Program, Bare, &TRepetition::AfterCpu, false);
        for (std::size_t i = 0; i < wall.size(); ++i) {
            wall[i] += afterWall[i];
            cpu[i] += afterCpu[i];
        }
        PrintPaired((std::string("framework cost per frame, wall, ") + Label).c_str(),
                    (std::string(Name) + "_wall_us").c_str(), wall, " us");
        PrintPaired((std::string("framework cost per frame, CPU, ") + Label).c_str(),
                    (std::string(Name) + "_cpu_us").c_str(), cpu, " us");
        std::printf("    of which drawing span %+.1f us CPU, after the swap %+.1f us CPU\n",
                    bench::Median(Paired(Program, Bare, &TRepetition::DrawCpu, false)),
                    bench::Median(afterCpu));
    }

    void Finish()
    {
        Finished = true;
        std::printf("all %ld repetitions (frame times pooled; the rest medians of the repetitions):\n", Reps);
        for (std::size_t step = 0; step < Steps.size(); ++step) {
            const TFigures& figures = Figures[step];
            const double median = bench::Median(figures.All);
            const double p99 = bench::Percentile(figures.All, 0.99);
            const double cpu = bench::Median(Each(figures, &TRepetition::Cpu));
            std::printf(
                "  %-10s median %8.1f us  p99 %8.1f us  p99/median %.2f  (%5.0f frames/s)  main thread CPU "
                "%7.1f us; drawing %.1f us (CPU %.1f), after the swap %.1f us (CPU %.1f)\n",
                Steps[step].Name, median, p99, p99 / median, 1e6 / median, cpu,
                bench::Median(Each(figures, &TRepetition::DrawWall)),
                bench::Median(Each(figures, &TRepetition::DrawCpu)),
                bench::Median(Each(figures, &TRepetition::AfterWall)),
                bench::Median(Each(figures, &TRepetition::AfterCpu)));
            const std::string prefix = std::string("frames.") + Steps[step].Name;
            bench::Result((prefix + ".median_us").c_str(), median);
            bench::Result((prefix + ".p99_us").c_str(), p99);
            bench::Result((prefix + ".cpu_us").c_str(), cpu);
            bench::Result((std::string("frames.spread_") + Steps[step].Name).c_str(), p99 / median);
        }
        std::printf("within each repetition, median of %ld:\n", Reps);
        // Each ratio, Top over Bottom: indexes into Steps and Figures.
        struct TRatio {
            const char* Label;
            const char* Name;
            std::size_t Top;
            std::size_t Bottom;
            double TRepetition::*Figure;
        };
        constexpr std::size_t floor = 0, bare50 = 1, pumped50 = 2, program50 = 3, bare100 = 4, pumped100 = 5,
                              program100 = 6;
        const auto frame = &TRepetition::Frame;
        const auto cpu = &TRepetition::Cpu;
        const TRatio ratios[] = {
            {"program/bare frame time, 50 squares", "frames.ratio_cb50", program50, bare50, frame},
            {"program/bare frame time, 100 squares", "frames.ratio_cb100", program100, bare100, frame},
            {"pumped/bare frame time, 50 squares", "frames.ratio_pb50", pumped50, bare50, frame},
            {"pumped/bare frame time, 100 squares", "frames.ratio_pb100", pumped100, bare100, frame},
            {"program/pumped frame time, 50 squares", "frames.ratio_cp50", program50, pumped50, frame},
            {"program/pumped frame time, 100 squares", "frames.ratio_cp100", program100, pumped100, frame},
            {"program/floor frame time, 50 squares", "frames.ratio_ca50", program50, floor, frame},
            {"program/floor frame time, 100 squares", "frames.ratio_ca100", program100, floor, frame},
            {"program/bare main thread CPU, 50 squares", "frames.cpu_ratio_cb50", program50, bare50, cpu},
            {"program/bare main thread CPU, 100 squares", "frames.cpu_ratio_cb100", program100, bare100, cpu},
        };
        for (const TRatio& ratio : ratios)
            PrintPaired(ratio.Label, ratio.Name,
                        Paired(Figures[ratio.Top], Figures[ratio.Bottom], ratio.Figure, true), "");
        PrintFramework("50 squares", "frames.overhead50", Figures[program50], Figures[bare50]);
        PrintFramework("100 squares", "frames.overhead100", Figures[program100], Figures[bare100]);
        std::fflush(stdout);
        platform::Application->Terminate();
    }

    long Frames = 0;
    long Warmup = 0;
    long Reps = 0;
    int WantWidth = 0;
    int WantHeight = 0;
    SDL_Window* Window = nullptr;
    bool Started = false;
    bool Settling = true;
    bool Resized = false;
    bool Finished = false;
    TClock::time_point SettleStart;
    std::vector<std::size_t> Order;
    std::size_t Next = 0;
    long Frame = 0;
    // When each measured frame's drawing began, and when it was about to be swapped.
    std::vector<TMoment> Starts;
    std::vector<TMoment> Stamps;
    std::vector<double> Scratch;
    TMoment IdleStart;
    std::array<TFigures, Steps.size()> Figures;
};

TFrameBench Bench;

} // namespace
