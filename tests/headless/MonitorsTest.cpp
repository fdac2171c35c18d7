// The whole program on a desktop in memory with two monitors of different sizes, the primary one
// on the right, and Monitors=All in the settings file beside this test.

#include <gtest/gtest.h>

#include "HeadlessDesktop.h"
#include "Picture.h"

#include "engine/ExplosionSequence.h"
#include "platform/Application.h"
#include "shell/MainForm.h"
#include "shell/Program.h"

#include <algorithm>

namespace {

// The layout: a 200 x 150 monitor, 40 pixels down, left of the 320 x 240 primary one. Each is a
// whole number of blocks high: a sliver of a block on the last row may be hidden under its
// neighbours from the first frames on.
constexpr std::int32_t LayoutWidth = 520, LayoutHeight = 240;
const TMonitor Primary{200, 0, 320, 240}, Other{0, 40, 200, 150};
constexpr std::int32_t BlockSize = 4;
constexpr std::uint32_t WaitTime = 10;


struct THeadlessRun {
    THeadlessDesktop* Desktop;

    THeadlessRun() {
        std::vector<std::uint32_t> pattern(static_cast<std::size_t>(LayoutWidth) * LayoutHeight);
        for (int y = 0; y < LayoutHeight; ++y) {
            for (int x = 0; x < LayoutWidth; ++x) pattern[static_cast<std::size_t>(y) * LayoutWidth + x] = PatternPixel(LayoutWidth, x, y);
        }
        NextDesktop = std::make_unique<THeadlessDesktop>(LayoutWidth, LayoutHeight, std::move(pattern), std::vector{Primary, Other});
        Desktop = NextDesktop.get();
        Application = TApplication();
    }
    ~THeadlessRun() {
        Form1.reset();
        CurrentDesktop.reset();
    }
};

bool HasWhite(const std::vector<std::uint32_t>& pixels) {
    return std::ranges::any_of(pixels, [](std::uint32_t p) { return p == 0xFFFFFF; });
}

// What a monitor's window showed, as a picture of a show of that monitor's own pattern; every
// pixel must come from that monitor's part of the layout.
TPicture OnMonitor(const std::vector<std::uint32_t>& shown, const TMonitor& monitor) {
    TPicture picture{monitor.Width, monitor.Height, std::vector<std::uint32_t>(shown.size())};
    for (std::size_t n = 0; n < shown.size(); ++n) {
        if (shown[n] == 0) continue;
        const int source = static_cast<int>(shown[n]) - 1, x = source % LayoutWidth - monitor.Left, y = source / LayoutWidth - monitor.Top;
        EXPECT_TRUE(x >= 0 && x < monitor.Width && y >= 0 && y < monitor.Height) << "a pixel from another monitor";
        picture.Pixels[n] = PatternPixel(monitor.Width, x, y);
    }
    return picture;
}

// Each monitor starts from its own picture. A click on the other monitor starts the show on both:
// one sound, the pointer hidden over both, each monitor's own blocks (a grid by its own width)
// falling in the same frames at the same moments, the message on each where its own size puts it,
// and the close command on the other monitor ends the program.
TEST(HeadlessMonitors, EveryMonitorShowsItsOwnPictureAndAllFallInStep) {
    THeadlessRun run;
    run.Desktop->ClickAt(1000, 10, 10, 1);
    run.Desktop->CloseAt(5000, 1);
    EXPECT_EQ(RunGrelin(), 0);
    const THeadlessDesktop& desktop = *run.Desktop;

    EXPECT_EQ(desktop.Windows.size(), 0u) << "a window outlived the program";
    EXPECT_EQ(desktop.Sounds, (std::multimap<std::uint32_t, std::string>{{1000, "WAV"}}));
    std::vector<std::int32_t> hidden = desktop.PointerHiddenOver;
    std::ranges::sort(hidden);
    EXPECT_EQ(hidden, (std::vector<std::int32_t>{0, 1}));
    EXPECT_LE(desktop.Now, 5000 + WaitTime) << "the close was not the end";
    EXPECT_TRUE(desktop.ErrorBoxes.empty());

    const auto& others = desktop.ShownOnOthers;
    ASSERT_EQ(others.size(), 1u);
    for (const auto& [monitor, shown] : {std::pair{Primary, &desktop.Shown}, std::pair{Other, &others.at(1)}}) {
        SCOPED_TRACE(std::to_string(monitor.Width) + " x " + std::to_string(monitor.Height));
        ASSERT_FALSE(shown->empty());
        EXPECT_EQ(shown->front().Time, 0u);
        TPicture own{monitor.Width, monitor.Height, {}};
        for (int y = 0; y < monitor.Height; ++y) {
            for (int x = 0; x < monitor.Width; ++x) own.Pixels.push_back(PatternPixel(monitor.Width, x, y));
        }
        EXPECT_TRUE(OnMonitor(shown->front().Pixels, monitor) == own) << "the first picture is not the monitor's part of the screen";

        std::vector<std::uint32_t> frameTimes;
        for (const auto& put : *shown) {
            if (put.Time < 1000 || HasWhite(put.Pixels)) continue;
            frameTimes.push_back(put.Time);
            const TPicture frame = OnMonitor(put.Pixels, monitor);
            if (frame.Lit()) ExpectFrameFollowsThePhysics(frame, BlockSize);
            if (HasFatalFailure()) return;
        }
        ASSERT_GE(frameTimes.size(), 10u);
        for (std::size_t n = 1; n < frameTimes.size(); ++n) EXPECT_EQ(frameTimes[n] - 1000, (n - 1) * WaitTime);

        const auto message = std::ranges::find_if(*shown, [](const auto& put) { return HasWhite(put.Pixels); });
        ASSERT_NE(message, shown->end());
        EXPECT_EQ(message->Time - 1000, static_cast<std::uint32_t>(ExplosionFrames - 1) * WaitTime);
        const auto [left, top, right, bottom] = TPicture{monitor.Width, monitor.Height, message->Pixels}.LitBounds();
        EXPECT_GE(left, monitor.Height / 4);
        EXPECT_LE(left, monitor.Height / 4 + 10);
        EXPECT_GE(top, monitor.Width / 2);
    }
}

// A copy that fails shows one box, and no window on any monitor.
TEST(HeadlessMonitors, AFailedCopyShowsOneBoxAndNoWindow) {
    THeadlessRun run;
    run.Desktop->ScreenCopyFails = true;
    EXPECT_EQ(RunGrelin(), 0);
    EXPECT_EQ(run.Desktop->ErrorBoxes, std::vector<std::string>{"Grelin: The screen could not be copied."});
    EXPECT_FALSE(run.Desktop->WindowShown);
    EXPECT_TRUE(run.Desktop->ShownOnOthers.empty());
}

}  // namespace
