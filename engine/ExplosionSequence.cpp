#include "ExplosionSequence.h"

void TExplosionSequence::Trigger() {
    if (Started) return;
    Host.StartSound();
    Host.InstallIdleHandler([this](bool& Done) { IdleFrame(Done); });
    Started = true;
    Host.HidePointer();
}

void TExplosionSequence::IdleFrame(bool& Done) {
    const bool exploding = FrameCounter < ExplosionFrames;
    if (exploding) {
        ++FrameCounter;
        Host.DrawFrame(Field.Step());
    } else {
        Host.DrawMessage();
    }

    // Elapsed time is measured modulo 2^32, so the wait stays right across the counter's
    // wrap; a negative wait means none, rather than a deadline weeks away. A close request
    // ends the wait at once: at WaitTime 60000 it would otherwise go unanswered for a minute.
    const std::uint32_t wait = Settings.WaitTime > 0 ? static_cast<std::uint32_t>(Settings.WaitTime) : 0;
    for (std::uint32_t elapsed; !Host.Terminated() && (elapsed = Host.TickCount() - LastTick) < wait;) {
        Host.WaitMessages(wait - elapsed);
    }
    LastTick = Host.TickCount();
    // The message drawn again over itself changes nothing: calling again at once would only
    // keep a processor busy for as long as it stands.
    Done = !exploding;
}
