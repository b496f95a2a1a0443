// The CPU side of one frame apart from the GL: the model step of the whole field, and DrawStars
// against GL entry points that do nothing (NullGL.cpp), so the time is the calling code's own.

#include "render/StarField.h"
#include "render/StarModel.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// One frame's model step: every star once, in the order DrawStars steps them.
void BM_ModelStep(benchmark::State& State)
{
    render::SceneParameters = {};
    render::ResetStarField();
    for (auto _ : State) {
        for (int i = 0; i < render::StarCount; ++i)
            render::StepStar(i);
        benchmark::ClobberMemory();
    }
    State.SetItemsProcessed(State.iterations() * render::StarCount);
}
BENCHMARK(BM_ModelStep);

// One frame's DrawStars: 50 squares, or 100 with the mirror copies (argument 1).
void BM_DrawStarsNullGL(benchmark::State& State)
{
    render::SceneParameters = {};
    render::SceneParameters.MirrorTint = static_cast<int>(State.range(0));
    render::ResetStarField();
    for (auto _ : State) {
        render::DrawStars(1);
        benchmark::ClobberMemory();
    }
    const int squares = render::StarCount * (State.range(0) != 0 ? 2 : 1);
    State.SetItemsProcessed(State.iterations() * squares);
    State.SetLabel(std::to_string(squares) + " squares");
}
BENCHMARK(BM_DrawStarsNullGL)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
