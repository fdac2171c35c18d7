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
// neighbours from the first frames on. Below the primary one there is room for other layouts.
constexpr std::int32_t LayoutWidth = 520, LayoutHeight = 840;
const TMonitor Primary{200, 0, 320, 240}, Other{0, 40, 200, 150};
constexpr std::int32_t BlockSize = 4;
constexpr std::uint32_t WaitTime = 10;


struct THeadlessRun {
    THeadlessDesktop* Desktop;

    explicit THeadlessRun(std::vector<TMonitor> monitors = {Primary, Other}) {
        std::vector<std::uint32_t> pattern(static_cast<std::size_t>(LayoutWidth) * LayoutHeight);
        for (int y = 0; y < LayoutHeight; ++y) {
            for (int x = 0; x < LayoutWidth; ++x) pattern[static_cast<std::size_t>(y) * LayoutWidth + x] = PatternPixel(LayoutWidth, x, y);
        }
        NextDesktop = std::make_unique<THeadlessDesktop>(LayoutWidth, LayoutHeight, std::move(pattern), std::move(monitors));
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

TPicture OwnPicture(const TMonitor& monitor) {
    TPicture own{monitor.Width, monitor.Height, {}};
    for (int y = 0; y < monitor.Height; ++y) {
        for (int x = 0; x < monitor.Width; ++x) own.Pixels.push_back(PatternPixel(monitor.Width, x, y));
    }
    return own;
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
        EXPECT_TRUE(OnMonitor(shown->front().Pixels, monitor) == OwnPicture(monitor)) << "the first picture is not the monitor's part of the screen";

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
        EXPECT_GE(left, 0);
        EXPECT_LE(left, monitor.Height / 4);
        EXPECT_LE(top, monitor.Width / 2 + 10);
        EXPECT_LT(right, monitor.Width);
    }
}


// The message on each monitor is drawn at that monitor's dots per inch: on one at twice the
// primary one's, its letters are twice as tall and take about four times the white pixels. The other
// monitor holds the message whole, on the lines its width allows.
TEST(HeadlessMonitors, EachMessageIsSizedForItsOwnMonitor) {
    const TMonitor fine{0, 240, 520, 600, 192};
    THeadlessRun run({Primary, fine});
    run.Desktop->ClickAt(1000, 10, 10);
    run.Desktop->CloseAt(3000);
    EXPECT_EQ(RunGrelin(), 0);
    ASSERT_TRUE(run.Desktop->ShownOnOthers.contains(1));
    const std::vector<std::uint32_t>& onPrimary = run.Desktop->Shown.back().Pixels;
    const std::vector<std::uint32_t>& onFine = run.Desktop->ShownOnOthers.at(1).back().Pixels;
    const auto white = [](const std::vector<std::uint32_t>& pixels) { return std::ranges::count(pixels, 0xFFFFFFu); };
    ASSERT_GT(white(onPrimary), 0);
    EXPECT_GE(white(onFine), white(onPrimary) * 3) << "the message is not sized for its monitor";
    EXPECT_LE(white(onFine), white(onPrimary) * 6);
    const auto [left, top, right, bottom] = TPicture{fine.Width, fine.Height, onFine}.LitBounds();
    EXPECT_LT(bottom, fine.Height) << "the message is cut";
}

// The layout may change between the copy of the screen and the windows (an output plugged in, a
// desktop that lists its outputs anew): each window still covers the monitor it copied, wherever
// that monitor now stands in the desktop's list.
TEST(HeadlessMonitors, EachWindowCoversTheMonitorItCopiedThoughTheLayoutChangedMeanwhile) {
    THeadlessRun run;
    const TMonitor plugged{0, 250, 160, 160, 96, 3};
    TMonitor primary = Primary, other = Other;
    primary.Key = 1, other.Key = 2;
    run.Desktop->MonitorsAfterCopy = {primary, plugged, other};
    run.Desktop->CloseAt(1000);
    EXPECT_EQ(RunGrelin(), 0);
    const auto& others = run.Desktop->ShownOnOthers;
    EXPECT_FALSE(others.contains(1)) << "a window went over the monitor plugged in after the copy";
    ASSERT_TRUE(others.contains(2));
    EXPECT_TRUE(OnMonitor(others.at(2).front().Pixels, Other) == OwnPicture(Other));
    EXPECT_TRUE(OnMonitor(run.Desktop->Shown.front().Pixels, Primary) == OwnPicture(Primary));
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
