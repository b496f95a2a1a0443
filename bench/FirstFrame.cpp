// Linked into `starfield_bench_first_frame`: the program exactly as shipped plus this file, which
// reports when the first frame has been presented (the first handler the application runs after
// the first swap returned) and how much memory the process has used by then, then ends the
// application. The moments are on the monotonic clock, for the parent that started the process.

#include "app/GLmain.h"
#include "bench/StartupReport.h"
#include "platform/Forms.h"
#include "platform/TestSeam.h"

#include <cstring>

namespace {

struct TFirstFrame {
    TFirstFrame()
    {
        Loaded = bench::MonotonicNs();
        auto& hooks = platform::testing::Hooks();
        hooks.BeforeHandler = [this](const char* Handler) {
            if (CreateStart == 0 && std::strcmp(Handler, "OnCreate") == 0) {
                CreateStart = bench::MonotonicNs();
                CreateKb = bench::StatusKb("VmHWM:");
            }
            // The first paint request comes once the window is on screen.
            if (FirstPaint == 0 && std::strcmp(Handler, "OnPaint") == 0) {
                FirstPaint = bench::MonotonicNs();
                PaintKb = bench::StatusKb("VmHWM:");
            }
            if (SwapStart == 0 || Reported) return;
            const long long presented = bench::MonotonicNs();
            Reported = true;
            bench::WriteReport(bench::Word("loaded_ns", Loaded) + bench::Word("create_ns", CreateStart) +
                               bench::Word("paint_ns", FirstPaint) + bench::Word("swap_ns", SwapStart) +
                               bench::Word("presented_ns", presented) + bench::Word("create_kb", CreateKb) +
                               bench::Word("paint_kb", PaintKb));
            platform::Application->Terminate();
        };
        hooks.BeforeSwap = [this] {
            if (SwapStart == 0) SwapStart = bench::MonotonicNs();
        };
    }

    long long Loaded = 0;
    long long CreateStart = 0;
    long long FirstPaint = 0;
    long CreateKb = 0;
    long PaintKb = 0;
    long long SwapStart = 0;
    bool Reported = false;
};

TFirstFrame FirstFrame;

} // namespace
