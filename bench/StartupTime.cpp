// Starts the program on a fresh Xvfb several times and reports how long its windows take to
// appear, and the peak memory of a whole show (start, click, frames, message, close): on one
// 1920 x 1080 monitor, and on two such monitors side by side with Monitors=All.

#include "tests/support/VirtualDesktop.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct TStarts {
    double MedianMs = 0;
    long PeakKb = 0;
};

// Every run's start ends when all its windows are on the screen. Empty when a run fails.
std::optional<TStarts> MeasureStarts(int monitors) {
    constexpr int Runs = 10;
    std::vector<double> startMs;
    long peakKb = 0;
    for (int run = 0; run < Runs; ++run) {
        TVirtualDesktop desktop(1920 * monitors, 1080, false);
        if (monitors == 2) {
            desktop.RandR({"--setmonitor", "*right", "1920/500x1080/280+1920+0", "none"});
            desktop.RandR({"--setmonitor", "left", "1920/500x1080/280+0+0", "none"});
        }
        desktop.ShowPattern();
        const auto begin = std::chrono::steady_clock::now();
        TGrelin grelin({GRELIN_BINARY, "grelin", {}, "grelin"}, desktop,
                       monitors == 2 ? std::optional<std::string>("[Grelin]\nMonitors=All\n") : std::nullopt);
        while (grelin.FindWindows().size() < static_cast<std::size_t>(monitors)) {
            SleepFor(1ms);
            if (std::chrono::steady_clock::now() - begin > 10s) {
                std::fprintf(stderr, "the windows did not appear\n");
                return std::nullopt;
            }
        }
        startMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
        desktop.Click(960, 540);
        SleepFor(1500ms);
        peakKb = std::max(peakKb, ProcessStatusKb(grelin.Pid(), "VmHWM"));
        grelin.RequestClose();
        if (grelin.WaitExit(10s) != std::optional<int>(0)) {
            std::fprintf(stderr, "the program did not end cleanly\n");
            return std::nullopt;
        }
    }
    std::sort(startMs.begin(), startMs.end());
    std::printf("%d monitor(s): start to mapped windows (ms, %d runs): min %.1f, median %.1f, max %.1f; peak resident memory "
                "over a show: %.1f MB\n",
                monitors, Runs, startMs.front(), startMs[Runs / 2], startMs.back(), static_cast<double>(peakKb) / 1024);
    return TStarts{startMs[Runs / 2], peakKb};
}

}  // namespace

int main() {
    const std::optional<TStarts> one = MeasureStarts(1), two = MeasureStarts(2);
    if (!one || !two) return 1;
    // The second monitor's own pictures: its copy of the screen and what its window shows.
    constexpr double SecondMonitorPicturesMb = 2.0 * 1920 * 1080 * 4 / (1024 * 1024);
    std::printf("two monitors against one: start %.2fx; peak memory %+.1f MB, the second monitor's two pictures %.1f MB\n",
                two->MedianMs / one->MedianMs, static_cast<double>(two->PeakKb - one->PeakKb) / 1024, SecondMonitorPicturesMb);
    return 0;
}
