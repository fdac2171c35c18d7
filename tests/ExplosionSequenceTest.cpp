/*
 * Runs the explosion sequence against a fake host, with no window, sound or real time. Trigger
 * installs the idle handler, and the tests then call that handler by hand, as a message loop
 * would. Time moves only when the sequence pumps messages or draws, so every wait can be worked
 * out exactly. The host's log of calls and of requested waits is what most checks read.
 */
#include "engine/ExplosionSequence.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

// A host with a fake clock and a fake message queue, recording what the sequence does.
struct TFakeDesktop {
    std::uint32_t Clock = 1000;
    // Ticks that pass in each call of WaitMessages. At 0 a wait could end only through Terminated,
    // since nothing else moves the clock while the sequence waits.
    std::uint32_t ClockPerMessagePump = 1;
    std::uint32_t ClockPerDrawing = 0;
    std::deque<std::function<void()>> Queue;
    std::vector<std::string> Calls;
    std::vector<std::size_t> FrameSizes;
    std::function<void(bool&)> IdleHandler;
    int Pumps = 0;
    bool Terminated = false;
    std::vector<std::uint32_t> WaitsAsked;

    // The callbacks hold a pointer to this object, so it must stay in place and outlive the
    // sequence that uses them.
    TExplosionHost Host() {
        return {
            .StartSound = [this] { Calls.push_back("sound"); },
            .HidePointer = [this] { Calls.push_back("pointer"); },
            .DrawFrame =
                [this](std::span<const TBlockCopy> copies) {
                    Calls.push_back("frame");
                    FrameSizes.push_back(copies.size());
                    Clock += ClockPerDrawing;
                },
            .DrawMessage =
                [this] {
                    Calls.push_back("message");
                    Clock += ClockPerDrawing;
                },
            .TickCount = [this] { return Clock; },
            .WaitMessages =
                [this](std::uint32_t milliseconds) {
                    ++Pumps;
                    WaitsAsked.push_back(milliseconds);
                    // Each message leaves the queue before it runs, so a message may safely add
                    // another, which is handled in the same pump.
                    while (!Queue.empty()) {
                        auto message = std::move(Queue.front());
                        Queue.pop_front();
                        message();
                    }
                    Clock += ClockPerMessagePump;
                },
            .Terminated = [this] { return Terminated; },
            .InstallIdleHandler =
                [this](std::function<void(bool&)> handler) {
                    Calls.push_back("idle installed");
                    IdleHandler = std::move(handler);
                },
        };
    }
};

// Sequence is built from Field, Settings and Desktop, so it must be declared after them. The
// constructor body runs later still: the tests rely on the sequence seeing a WaitTime set after it
// was built.
struct ExplosionSequence : ::testing::Test {
    ExplosionSequence() {
        Field->Init(1024, 4, [] { return 0; });
        Settings.WaitTime = 10;
    }
    // The idle handler as the message loop calls it: Done preset to true.
    bool Idle() {
        bool done = true;
        Desktop.IdleHandler(done);
        return done;
    }
    std::unique_ptr<TBlockField> Field = std::make_unique<TBlockField>();
    TSettings Settings;
    TFakeDesktop Desktop;
    TExplosionSequence Sequence{*Field, Settings, Desktop.Host()};
};

TEST_F(ExplosionSequence, FirstClickStartsTheShowAndLaterClicksDoNothing) {
    Sequence.Trigger();
    EXPECT_TRUE(Sequence.Started);
    // The order is part of the check: the sound starts before the idle handler is installed, and
    // the pointer is hidden last.
    EXPECT_EQ(Desktop.Calls, (std::vector<std::string>{"sound", "idle installed", "pointer"}));
    ASSERT_TRUE(Desktop.IdleHandler);

    Idle();
    Sequence.Trigger();
    Idle();
    EXPECT_EQ(Desktop.Calls, (std::vector<std::string>{"sound", "idle installed", "pointer", "frame", "frame"}));
    EXPECT_EQ(Sequence.FrameCounter, 2);
}

// The loop calls again at once during the explosion, and sleeps until something happens once
// the message stands.
TEST_F(ExplosionSequence, SixtyOneFramesThenTheMessageForever) {
    Sequence.Trigger();
    Desktop.Calls.clear();
    for (int call = 1; call <= 70; ++call) {
        // Call 61 draws the last frame and still clears Done, so that call 62 follows at once and
        // puts up the message. From then on Done stays true.
        EXPECT_EQ(Idle(), call > 61) << "call " << call;
        EXPECT_EQ(Sequence.FrameCounter, std::min(call, 61));
    }
    EXPECT_EQ(std::count(Desktop.Calls.begin(), Desktop.Calls.end(), "frame"), 61);
    EXPECT_EQ(Desktop.Calls[60], "frame");
    EXPECT_EQ(Desktop.Calls[61], "message");
    // Calls 62 to 70 each draw the message again, which makes nine.
    EXPECT_EQ(std::count(Desktop.Calls.begin(), Desktop.Calls.end(), "message"), 9);
    EXPECT_EQ(Desktop.FrameSizes, std::vector<std::size_t>(61, 25));
}

TEST_F(ExplosionSequence, ClickDuringAWaitDoesNothing) {
    Sequence.Trigger();
    Idle();
    // The click is handled inside the second call's wait, so Trigger is entered while the idle
    // handler is still running.
    Desktop.Queue.push_back([this] { Sequence.Trigger(); });
    Idle();
    EXPECT_EQ(std::count(Desktop.Calls.begin(), Desktop.Calls.end(), "sound"), 1);
    EXPECT_EQ(std::count(Desktop.Calls.begin(), Desktop.Calls.end(), "pointer"), 1);
    EXPECT_EQ(Sequence.FrameCounter, 2);
}

TEST_F(ExplosionSequence, EachCallEndsAtLeastWaitTimeAfterThePrevious) {
    const struct {
        std::int32_t WaitTime;
        std::uint32_t StartClock, PerPump, PerDrawing;
    } cases[] = {
        {10, 1000, 1, 0}, {10, 1000, 3, 0}, {25, 5, 7, 2}, {10, 1000, 1, 15},
        // The counter wraps during the show.
        {10, 0xFFFFFF00u, 1, 0}, {1000, 0xFFFFFFF0u, 9, 1},
    };
    for (const auto& c : cases) {
        TFakeDesktop desktop;
        desktop.Clock = c.StartClock;
        desktop.ClockPerMessagePump = c.PerPump;
        desktop.ClockPerDrawing = c.PerDrawing;
        TSettings settings;
        settings.WaitTime = c.WaitTime;
        auto field = std::make_unique<TBlockField>();
        field->Init(640, 4, [] { return 3; });
        TExplosionSequence sequence(*field, settings, desktop.Host());
        sequence.Trigger();
        bool done = true;
        // The first call is left out of the checks, as it only sets the LastTick from which the
        // second is measured.
        desktop.IdleHandler(done);
        for (int call = 2; call <= 80; ++call) {
            const std::uint32_t previous = sequence.LastTick;
            desktop.IdleHandler(done);
            // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFFA to 4 is 10
            // ticks.
            const std::uint32_t elapsed = sequence.LastTick - previous;
            EXPECT_GE(elapsed, static_cast<std::uint32_t>(c.WaitTime)) << "call " << call;
            // Lateness is not made up, and a wait ends as soon as its deadline has passed.
            EXPECT_LE(elapsed, std::max(static_cast<std::uint32_t>(c.WaitTime) + c.PerPump, c.PerDrawing))
                << "call " << call;
        }
    }
}

// A wait sleeps no longer than what is left of WaitTime, so no frame comes late for it.
TEST_F(ExplosionSequence, EachWaitAsksForWhatIsLeftOfWaitTime) {
    Desktop.ClockPerMessagePump = 3;
    Desktop.ClockPerDrawing = 2;
    Sequence.Trigger();
    Idle();
    Desktop.WaitsAsked.clear();
    Idle();
    // The first call sets LastTick to 1000 and its drawing moves the clock to 1002, leaving 8 of
    // the 10 ticks. Pumps of 3 ticks then leave 5 and 2, and the third ends the wait at 1011.
    EXPECT_EQ(Desktop.WaitsAsked, (std::vector<std::uint32_t>{8, 5, 2}));
}

// How many times the first calls of a show handle messages while they wait: never with no
// WaitTime, a negative one, or drawing slower than it; the first call only while the clock is
// below WaitTime.
TEST(ExplosionSequenceWaits, FirstCallsPumpOnlyWhileWaitTimeIsLeft) {
    const struct {
        const char* Name;
        std::int32_t WaitTime;
        std::uint32_t StartClock, PerDrawing;
        int Calls, Pumps;
    } cases[] = {
        {"no wait", 0, 1000, 0, 100, 0},
        {"drawing slower than the wait", 10, 1000, 50, 2, 0},
        {"the clock below WaitTime at the first call", 10, 3, 0, 1, 7},
        {"negative", -1, 0, 0, 2, 0},
        {"very negative", -2147483647 - 1, 0, 0, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeDesktop desktop;
        desktop.Clock = c.StartClock;
        desktop.ClockPerDrawing = c.PerDrawing;
        TSettings settings;
        settings.WaitTime = c.WaitTime;
        TBlockField field;
        field.Init(1024, 4, [] { return 0; });
        TExplosionSequence sequence(field, settings, desktop.Host());
        sequence.Trigger();
        for (int call = 0; call < c.Calls; ++call) {
            bool done = true;
            desktop.IdleHandler(done);
        }
        EXPECT_EQ(desktop.Pumps, c.Pumps);
    }
}

// The close request cuts the wait short, however long WaitTime is.
TEST_F(ExplosionSequence, CloseDuringAWaitEndsItAtOnce) {
    Settings.WaitTime = 60000;
    // The clock starts beyond WaitTime so that the first call does not wait, and the close request
    // is met in the second call's wait.
    Desktop.Clock = 100000;
    Sequence.Trigger();
    Idle();
    Desktop.Queue.push_back([this] { Desktop.Terminated = true; });
    const std::uint32_t start = Desktop.Clock;
    Idle();
    EXPECT_EQ(Desktop.Pumps, 1);
    EXPECT_LE(Desktop.Clock - start, Desktop.ClockPerMessagePump);
    // The call that was cut short still draws its frame.
    EXPECT_EQ(Sequence.FrameCounter, 2);
}

}  // namespace
