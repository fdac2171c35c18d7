// Times whole explosion frames (black fill, block copies, the frame put on the window) on
// the desktop it runs on, for desktops where Google Benchmark is not at hand: the Windows
// build under Wine. Prints the median, the 90th percentile and the slowest of the frames of
// several whole shows.

#include "engine/ExplosionSequence.h"
#include "platform/Application.h"
#include "shell/MainForm.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void TimeShows(TForm1& form, std::int32_t blockSize) {
    constexpr int Shows = 20;
    form.BlockField.Init(Screen.Width(), blockSize, [] { return std::rand(); });
    const TBlockField start = form.BlockField;
    std::vector<double> frameMs;
    for (int show = 0; show < Shows; ++show) {
        form.BlockField = start;
        for (int frame = 0; frame < ExplosionFrames; ++frame) {
            const auto begin = std::chrono::steady_clock::now();
            form.DrawFrame(form.BlockField.Step());
            frameMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
        }
    }
    std::sort(frameMs.begin(), frameMs.end());
    std::printf("BlockSize %3d at %dx%d: median %.2f ms, 90th percentile %.2f ms, slowest %.2f ms (%zu frames)\n",
                static_cast<int>(blockSize), static_cast<int>(Screen.Width()), static_cast<int>(Screen.Height()),
                frameMs[frameMs.size() / 2], frameMs[frameMs.size() * 9 / 10], frameMs.back(), frameMs.size());
}

}  // namespace

int main() {
    Application.Initialize();
    Application.CreateForm(Form1);
    for (std::int32_t blockSize : {4, 100}) TimeShows(*Form1, blockSize);
    Form1.reset();
    return 0;
}
