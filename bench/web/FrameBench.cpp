// Linked into `starfield_bench_web_frames`: the program exactly as shipped (app/main.cpp and the
// application, form and idle handler it starts) plus this file, for bench/web.sh. In the page,
// on the program's own canvas and GL context, it times two loops in turn, each for a fixed
// number of frames, over and over:
//   program  the program itself: the message loop, the idle handler, RenderFrame and the
//            platform's swap and wait for the next display frame, timed at the BeforeSwap hook;
//   bare     the same frame (RenderFrame: the same GL calls) and swap in a plain loop that
//            yields to the page for its next animation frame after each swap, with no framework.
// The bare loop runs inside the BeforeSwap hook, between two stretches of the program's loop, so
// both share one page, one context and the GL state the program set up, and each pair is
// compared within itself. Uncapped (Chromium's frame-rate limit off) the frame rates show what
// each loop costs; at the display's rate both would show 60.
//
//   STARFIELD_BENCH_FRAMES=N   frames in each stretch (default 100)
//   STARFIELD_BENCH_WARMUP=N   program frames before the first (default 60)
//   STARFIELD_BENCH_REPS=N     pairs of stretches (default 20)
// Writes "RESULT web.frames.KEY VALUE" lines to standard output, then ends the program.

#include "app/GLmain.h"
#include "bench/Settings.h"
#include "bench/Stats.h"
#include "platform/Forms.h"
#include "platform/TestSeam.h"
#include "render/Frame.h"

#include <SDL.h>
#include <emscripten.h>

#include <cstdio>
#include <vector>

namespace {

// clang-format off
EM_ASYNC_JS(void, AwaitNextAnimationFrame, (), {
    await new Promise(function(resolve) { requestAnimationFrame(resolve); });
});
// clang-format on

struct TWebFrameBench {
    static constexpr const char* Program = "starfield_bench_web_frames";

    TWebFrameBench()
    {
        Frames = bench::Setting(Program, "STARFIELD_BENCH_FRAMES", 100, 20000);
        Warmup = bench::Setting(Program, "STARFIELD_BENCH_WARMUP", 60, 20000);
        Reps = bench::Setting(Program, "STARFIELD_BENCH_REPS", 20, 1000);
        ProgramRates.reserve(static_cast<std::size_t>(Reps));
        BareRates.reserve(static_cast<std::size_t>(Reps));
        platform::testing::Hooks().BeforeSwap = [this] { OnSwap(); };
    }

    void OnSwap()
    {
        if (Done) return;
        const double now = emscripten_get_now();
        ++Swaps;
        if (Swaps < Warmup) return;
        if (Swaps == Warmup) {
            StretchStart = now;
            return;
        }
        if ((Swaps - Warmup) % Frames != 0) return;
        ProgramRates.push_back(1000.0 * static_cast<double>(Frames) / (now - StretchStart));
        BareRates.push_back(BareStretch());
        if (static_cast<long>(BareRates.size()) == Reps) {
            Finish();
            return;
        }
        StretchStart = emscripten_get_now();
    }

    // Frames a second of the bare loop over one stretch.
    double BareStretch() const
    {
        SDL_Window* window = SDL_GL_GetCurrentWindow();
        const double start = emscripten_get_now();
        for (long frame = 0; frame < Frames; ++frame) {
            render::RenderFrame(FormMain->StarTexture);
            SDL_GL_SwapWindow(window);
            AwaitNextAnimationFrame();
        }
        return 1000.0 * static_cast<double>(Frames) / (emscripten_get_now() - start);
    }

    void Finish()
    {
        Done = true;
        std::vector<double> ratios;
        for (std::size_t rep = 0; rep < ProgramRates.size(); ++rep) {
            ratios.push_back(BareRates[rep] / ProgramRates[rep]);
            std::printf("pair %zu: program %.1f, bare %.1f frames/s\n", rep + 1, ProgramRates[rep],
                        BareRates[rep]);
        }
        std::printf("RESULT web.frames.program_fps %.1f\n", bench::Median(ProgramRates));
        std::printf("RESULT web.frames.bare_fps %.1f\n", bench::Median(BareRates));
        // The program's frame time over the bare loop's, pair by pair.
        std::printf("RESULT web.frames.ratio %.4f\n", bench::Median(ratios));
        std::printf("RESULT web.frames.done 1\n");
        std::fflush(stdout);
        platform::Application->Terminate();
    }

    long Frames = 0;
    long Warmup = 0;
    long Reps = 0;
    long Swaps = 0;
    double StretchStart = 0.0;
    bool Done = false;
    std::vector<double> ProgramRates;
    std::vector<double> BareRates;
};

// Never destroyed: the hooks are set before main runs and must last until the process ends.
TWebFrameBench* const Bench = new TWebFrameBench;

} // namespace
