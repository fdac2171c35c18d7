#pragma once

#include "BlockField.h"

#include <cstdint>
#include <functional>
#include <span>

inline constexpr std::int32_t ExplosionFrames = 61;

// What the sequence drives. The main window provides the real ones; tests provide fakes.
struct TExplosionHost {
    std::function<void()> StartSound;
    std::function<void()> HidePointer;
    std::function<void(std::span<const TBlockCopy>)> DrawFrame;
    std::function<void()> DrawMessage;
    // Milliseconds of a clock that never goes down but wraps after 2^32 - 1.
    std::function<std::uint32_t()> TickCount;
    // Handles every waiting message; when none was waiting, first sleeps until one comes or
    // that many milliseconds have passed.
    std::function<void(std::uint32_t)> WaitMessages;
    // Whether the quit message has been taken: the program is ending.
    std::function<bool()> Terminated;
    // Makes the handler the message loop's idle handler for the rest of the run.
    std::function<void(std::function<void(bool& Done)>)> InstallIdleHandler;
};

// Turns the first click into 61 frames and then into the message, one per idle call, each
// call lasting at least WaitTime milliseconds from the end of the one before.
class TExplosionSequence {
public:
    TExplosionSequence(TBlockField& field, const TSettings& settings, TExplosionHost host)
        : Field(field), Settings(settings), Host(std::move(host)) {}

    bool Started = false;
    std::int32_t FrameCounter = 0;
    std::uint32_t LastTick = 0;

    // Called for every click; only the first one does anything.
    void Trigger();

    // The idle handler: one frame or the message, then the wait, which the close request cuts
    // short. During the explosion it leaves Done false, so that the loop calls again as soon as
    // its queue is empty; once the message stands it leaves Done true, and the loop sleeps until
    // something happens.
    void IdleFrame(bool& Done);

private:
    TBlockField& Field;
    const TSettings& Settings;
    TExplosionHost Host;
};
