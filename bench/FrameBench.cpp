// One explosion frame as the program draws it (black fill, block copies, the changed parts of
// the layer put on the window) on the X display named by DISPLAY, against the memory-only
// floor of the same frame: a memset and a memcpy of the layer. With Monitors=All in a settings
// file beside the benchmark, the frame is every monitor's, and so is the floor.
//
// The server puts a frame on the screen while the program draws the next, and a frame's layer
// changes only once the server has read it. Drawn back to back, every frame therefore waits for
// the server's copy of the one before; drawn once every WaitTime, as the show draws them, the
// server has that time for it.

#include "platform/Application.h"
#include "shell/MainForm.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

double FloorSeconds(const TPixelLayer& display, const TPixelLayer& snapshot) {
    const std::size_t bytes = static_cast<std::size_t>(display.Stride) * display.Height * 4;
    constexpr int Rounds = 200;
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < Rounds; ++n) {
        std::memset(display.Pixels, 0, bytes);
        std::memcpy(display.Pixels, snapshot.Pixels, bytes);
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / Rounds;
}

// Times `drawFrame` over the steps of shows at the benchmark's BlockSize, at most one frame
// every `period`, and reports the memory-only floor of the same layers beside it.
template <class TDraw>
void TimeFrames(benchmark::State& state, TDraw drawFrame, std::chrono::milliseconds period = {}) {
    TForm1& form = *Form1;
    const auto blockSize = static_cast<std::int32_t>(state.range(0));
    const auto initAll = [&] {
        for (TMonitorForm* monitor : form.MonitorForms()) monitor->BlockField.Init(monitor->Image1.Width, blockSize, [] { return std::rand(); });
    };
    initAll();
    const TBlockField start = form.BlockField;
    double total = 0;
    int steps = 0;
    for (auto _ : state) {
        // A show has 61 frames; start over so the blocks stay where a show has them.
        if (++steps > 61) {
            initAll();
            form.BlockField = start;
            steps = 1;
        }
        const auto begin = std::chrono::steady_clock::now();
        drawFrame(form, form.BlockField.Step());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.SetIterationTime(seconds);
        total += seconds;
        std::this_thread::sleep_until(begin + period);
    }
    double floor = 0;
    for (TMonitorForm* monitor : form.MonitorForms()) floor += FloorSeconds(monitor->Image1.Canvas().Pixels(), monitor->Desktop.Canvas().Pixels());
    state.counters["floor_ms"] = floor * 1e3;
    state.counters["monitors"] = static_cast<double>(form.MonitorForms().size());
    state.counters["ratio_to_floor"] = total / static_cast<double>(state.iterations()) / floor;
    state.counters["width"] = Screen.Width();
    state.counters["height"] = Screen.Height();
}

void BM_Frame(benchmark::State& state) {
    TimeFrames(state, [](TForm1& form, std::span<const TBlockCopy> copies) { form.DrawFrame(copies); });
}

void BM_FrameEveryWaitTime(benchmark::State& state) {
    TimeFrames(state, [](TForm1& form, std::span<const TBlockCopy> copies) { form.DrawFrame(copies); },
               std::chrono::milliseconds(Form1->Settings.WaitTime));
}

// The same frame without the put: what the program's own memory work costs.
void BM_FrameLayerOnly(benchmark::State& state) {
    TimeFrames(state, [](TForm1& form, std::span<const TBlockCopy> copies) {
        for (TMonitorForm* monitor : form.MonitorForms()) {
            monitor->Composer.Compose(monitor->Image1.Canvas().Pixels(), monitor->Desktop.Canvas().Pixels(), monitor->Image1.Width,
                                      monitor->Image1.Height, monitor == &form ? copies : monitor->BlockField.Step());
        }
        benchmark::ClobberMemory();
    });
}

BENCHMARK(BM_FrameLayerOnly)->Arg(4)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame)->Arg(4)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameEveryWaitTime)->Arg(4)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    Application.Initialize();
    Application.CreateForm(Form1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Form1.reset();
    return 0;
}
