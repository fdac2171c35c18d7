#pragma once

// The bound of a wait, and a wait's time as poll() takes it.

#include "platform/Clock.h"
#include "platform/Desktop.h"

#include <algorithm>
#include <climits>
#include <cstdint>

class TDeadline {
public:
    // That many milliseconds from now; TDesktop::Forever never passes.
    explicit TDeadline(std::uint32_t milliseconds) : Start(ReadTickCount()), Length(milliseconds) {}

    // The milliseconds left, 0 once it has passed; Forever for a wait without an end.
    std::uint32_t Left() const {
        if (Length == TDesktop::Forever) return TDesktop::Forever;
        const std::uint32_t elapsed = ReadTickCount() - Start;
        return elapsed >= Length ? 0 : Length - elapsed;
    }
    bool Passed() const { return Left() == 0; }

private:
    std::uint32_t Start, Length;
};

// Milliseconds as poll() takes them: -1 for a wait without an end.
inline int PollTimeout(std::uint32_t milliseconds) {
    return milliseconds == TDesktop::Forever ? -1 : static_cast<int>(std::min<std::uint32_t>(milliseconds, INT_MAX));
}
