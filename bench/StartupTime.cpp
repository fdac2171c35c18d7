// Starts the program on a fresh 1920 x 1080 Xvfb several times and reports how long its
// window takes to appear, and the peak memory of a whole show (start, click, frames,
// message, close).

#include "tests/support/VirtualDesktop.h"

#include <algorithm>
#include <cstdio>
#include <vector>

int main() {
    constexpr int Runs = 10;
    std::vector<double> startMs;
    long peakKb = 0;
    for (int run = 0; run < Runs; ++run) {
        TVirtualDesktop desktop(1920, 1080, false);
        desktop.ShowPattern();
        const auto begin = std::chrono::steady_clock::now();
        TGrelin grelin({GRELIN_BINARY, "grelin", {}, "grelin"}, desktop, std::nullopt);
        while (grelin.FindWindow() == 0) {
            SleepFor(1ms);
            if (std::chrono::steady_clock::now() - begin > 10s) {
                std::fprintf(stderr, "the window did not appear\n");
                return 1;
            }
        }
        startMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
        desktop.Click(960, 540);
        SleepFor(1500ms);
        peakKb = std::max(peakKb, ProcessStatusKb(grelin.Pid(), "VmHWM"));
        grelin.RequestClose();
        if (grelin.WaitExit(10s) != std::optional<int>(0)) {
            std::fprintf(stderr, "the program did not end cleanly\n");
            return 1;
        }
    }
    std::sort(startMs.begin(), startMs.end());
    std::printf("start to mapped window (ms, %d runs): min %.1f, median %.1f, max %.1f\n", Runs, startMs.front(),
                startMs[Runs / 2], startMs.back());
    std::printf("peak resident memory of the program over a show (MB): %.1f\n", static_cast<double>(peakKb) / 1024);
    return 0;
}
