/*
 * Times single TBlockField steps on a 1920-pixel-wide field at block sizes 4 and 100, restoring a
 * saved start state outside the measured time.
 */
#include "engine/BlockField.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

void BM_Step(benchmark::State& state) {
    auto field = std::make_unique<TBlockField>();
    field->Init(1920, static_cast<std::int32_t>(state.range(0)), [] { return std::rand(); });
    const TBlockField start = *field;
    int steps = 0;
    for (auto _ : state) {
        // The show never takes more than 61 steps; start over so positions stay realistic.
        if (++steps > 61) {
            state.PauseTiming();
            *field = start;
            steps = 1;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(field->Step().data());
    }
    // The grid has one more block a side than the argument: 25 blocks for 4, 10201 for 100.
    state.counters["blocks"] = static_cast<double>((state.range(0) + 1) * (state.range(0) + 1));
}
BENCHMARK(BM_Step)->Arg(4)->Arg(100);

}  // namespace

BENCHMARK_MAIN();
