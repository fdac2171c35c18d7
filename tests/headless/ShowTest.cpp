// The whole program on a desktop in memory: start, the first picture, the click, the frames,
// the message and the close, and the error boxes, with the program's own timing.

#include <gtest/gtest.h>

#include "HeadlessDesktop.h"
#include "Picture.h"

#include "platform/Application.h"
#include "engine/ExplosionSequence.h"
#include "shell/MainForm.h"
#include "shell/Program.h"

#include <algorithm>

namespace {

constexpr std::int32_t Width = 320, Height = 240;
// The settings file beside the tests holds none, so the defaults rule.
constexpr std::int32_t BlockSize = 4;
constexpr std::uint32_t WaitTime = 10;

std::vector<std::uint32_t> Pattern() {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(Width) * Height);
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) pixels[static_cast<std::size_t>(y) * Width + x] = PatternPixel(Width, x, y);
    }
    return pixels;
}

TPicture AsPicture(const std::vector<std::uint32_t>& pixels) { return {Width, Height, pixels}; }


// A desktop showing the pattern, on which the program then runs from its entry point.
struct THeadlessRun {
    THeadlessDesktop* Desktop;

    THeadlessRun() {
        NextDesktop = std::make_unique<THeadlessDesktop>(Width, Height, Pattern());
        Desktop = NextDesktop.get();
        Application = TApplication();
    }

    // The program's objects go before its desktop, also when a test ends half way.
    ~THeadlessRun() {
        Form1.reset();
        CurrentDesktop.reset();
    }

    void Run() { EXPECT_EQ(RunGrelin(), 0); }

    // The puts from the click on that came before the message: frames of the explosion.
    std::vector<const THeadlessDesktop::TShown*> Frames(std::uint32_t click) const {
        std::vector<const THeadlessDesktop::TShown*> frames;
        for (const auto& shown : Desktop->Shown) {
            if (shown.Time >= click && !HasWhite(shown.Pixels)) frames.push_back(&shown);
        }
        return frames;
    }

    static bool HasWhite(const std::vector<std::uint32_t>& pixels) {
        return std::ranges::any_of(pixels, [](std::uint32_t p) { return p == 0xFFFFFF; });
    }
};

TEST(HeadlessShow, FromTheFirstPictureThroughSixtyOneFramesToTheMessageAndTheClose) {
    THeadlessRun run;
    run.Desktop->ClickAt(1000, 10, 10);
    run.Desktop->CloseAt(5000);
    run.Run();
    const THeadlessDesktop& desktop = *run.Desktop;

    ASSERT_TRUE(desktop.WindowShown);
    ASSERT_FALSE(desktop.Shown.empty());
    EXPECT_EQ(desktop.Shown.front().Time, 0u);
    EXPECT_TRUE(desktop.Shown.front().Pixels == desktop.Screen) << "the first picture is not the screen";
    for (const auto& shown : desktop.Shown) {
        if (shown.Time < 1000) {
            EXPECT_TRUE(shown.Pixels == desktop.Screen) << "the picture changed before the click";
        }
    }

    EXPECT_EQ(desktop.Sounds, (std::multimap<std::uint32_t, std::string>{{1000, "WAV"}}));
    EXPECT_EQ(desktop.PointerHiddenAt, std::optional<std::uint32_t>(1000));

    // A frame is put only where it changed something: once every block has left the screen,
    // the frames until the 61st put nothing. Each frame is drawn one wait after the one before;
    // the first wait counts from the clock's start, so the second frame follows the first at once.
    const auto frames = run.Frames(1000);
    ASSERT_GE(frames.size(), 10u);
    EXPECT_EQ(frames.front()->Time, 1000u);
    for (std::size_t n = 0; n < frames.size(); ++n) {
        SCOPED_TRACE("put " + std::to_string(n + 1));
        if (n > 0) {
            EXPECT_EQ(frames[n]->Time - 1000, (n - 1) * WaitTime);
        }
        const TPicture frame = AsPicture(frames[n]->Pixels);
        if (!frame.Lit()) {
            EXPECT_EQ(n + 1, frames.size()) << "the screen went black before the last block left it";
            continue;
        }
        ExpectFrameFollowsThePhysics(frame, BlockSize);
        if (HasFatalFailure()) return;
    }

    // The message: white on black, once the 61st frame's wait is over. Its twelve characters of
    // 53 pixels are wider than this screen: they stand on two lines, which move up and left from
    // the message's place just enough to be wholly on the screen.
    const auto message = std::ranges::find_if(desktop.Shown, [](const auto& shown) { return THeadlessRun::HasWhite(shown.Pixels); });
    ASSERT_NE(message, desktop.Shown.end());
    EXPECT_EQ(message->Time - 1000, static_cast<std::uint32_t>(ExplosionFrames - 1) * WaitTime);
    const auto [left, top, right, bottom] = AsPicture(message->Pixels).LitBounds();
    EXPECT_GE(left, 0);
    EXPECT_LT(left, Height / 4);
    EXPECT_LT(top, Width / 2);
    EXPECT_LT(right, Width);
    EXPECT_LT(bottom, Height);
    EXPECT_GT(bottom - top, 80) << "not on two lines";
    EXPECT_LE(bottom - top, 2 * 54);
    // It stays: drawn again over itself, it changes nothing and is not put again, and the
    // program sleeps until the close instead of drawing it again and again.
    EXPECT_EQ(&desktop.Shown.back(), &*message);
    EXPECT_LE(std::ranges::count_if(desktop.Waits, [&](std::uint32_t time) { return time >= message->Time; }), 3);
    EXPECT_TRUE(Application.Terminated);
    EXPECT_LE(desktop.Now, 5000 + WaitTime) << "the close was not the end";
    EXPECT_TRUE(desktop.ErrorBoxes.empty());
}

// The close command ends the program whatever it is showing, within one frame's wait.
TEST(HeadlessShow, TheCloseEndsTheProgramInEveryPhase) {
    const struct {
        const char* Phase;
        std::optional<std::uint32_t> Click;
        std::uint32_t Close;
    } cases[] = {{"before the click", std::nullopt, 700},
                 {"in the explosion", 100, 300},
                 // The first message is drawn 60 waits after the click: the close comes in the wait after it.
                 {"in the first message's wait", 100, 100 + 60 * WaitTime + WaitTime / 2},
                 {"on the message", 100, 4000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Phase);
        THeadlessRun run;
        if (c.Click) run.Desktop->ClickAt(*c.Click, 5, 5);
        run.Desktop->CloseAt(c.Close);
        run.Run();
        EXPECT_TRUE(Application.Terminated);
        EXPECT_TRUE(run.Desktop->ErrorBoxes.empty());
        EXPECT_LE(run.Desktop->Now, c.Close + WaitTime);
    }
}

// Every failure shows one box, "Grelin" over the message with "." after it. One in the
// creation handler (the screen copy, the first picture) ends the program before its loop; one in
// a click handler lets the show go on; one that escapes a frame ends the program.
TEST(HeadlessShow, FailuresAreShownInABoxAndTheProgramGoesOnOrEndsAsItShould) {
    const struct {
        const char* Fault;
        std::function<void(THeadlessDesktop&)> Arrange;
        const char* Box;
        bool WindowShown;
        std::optional<std::size_t> Puts;  // the first picture and the frames, where they are known
        bool Message;
    } cases[] = {
        {"the screen copy", [](THeadlessDesktop& d) { d.ScreenCopyFails = true; }, "Grelin: The screen could not be copied.", false, 0, false},
        {"hiding the pointer", [](THeadlessDesktop& d) { d.HidePointerFails = true; }, "Grelin: The pointer could not be hidden.", true,
         std::nullopt, true},
        {"the first picture", [](THeadlessDesktop& d) { d.FailingPresent = 0; }, "Grelin: The frame could not be put.", true, 0, false},
        {"the fifth frame", [](THeadlessDesktop& d) { d.FailingPresent = 5; }, "Grelin: The frame could not be put.", true, 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Fault);
        THeadlessRun run;
        c.Arrange(*run.Desktop);
        run.Desktop->ClickAt(1000, 5, 5);
        run.Desktop->CloseAt(5000);
        run.Run();
        EXPECT_EQ(run.Desktop->ErrorBoxes, std::vector<std::string>{c.Box});
        EXPECT_EQ(run.Desktop->WindowShown, c.WindowShown);
        if (c.Puts) {
            EXPECT_EQ(run.Desktop->Shown.size(), *c.Puts);
        }
        EXPECT_EQ(std::ranges::any_of(run.Desktop->Shown, [](const auto& shown) { return THeadlessRun::HasWhite(shown.Pixels); }),
                  c.Message);
    }
}

// A box that cannot be shown either (a desktop that never shows the window, no memory for it):
// the message goes to standard error and the program ends with 1, at start as in the show.
TEST(HeadlessShowDeathTest, AFailureWhoseBoxCannotBeShownEndsTheProgramWithItsMessage) {
    const struct {
        const char* Fault;
        std::function<void(THeadlessDesktop&)> Arrange;
        const char* Message;
    } cases[] = {
        {"at start", [](THeadlessDesktop& d) { d.ScreenCopyFails = true; }, "The screen could not be copied"},
        {"in a click handler", [](THeadlessDesktop& d) { d.HidePointerFails = true; }, "The pointer could not be hidden"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Fault);
        EXPECT_EXIT(
            {
                THeadlessRun run;
                c.Arrange(*run.Desktop);
                run.Desktop->ErrorBoxFails = true;
                run.Desktop->ClickAt(1000, 5, 5);
                run.Desktop->CloseAt(5000);
                RunGrelin();
            },
            ::testing::ExitedWithCode(1),
            std::string("Grelin: ") + c.Message + "\\.\nGrelin: the error box could not be shown: the desktop did not show the window\\.");
    }
}

}  // namespace
