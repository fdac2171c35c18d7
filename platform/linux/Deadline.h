#pragma once

// The bound of a wait, a wait's time as poll() takes it, and the one wait for a descriptor.

#include "platform/Clock.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

class TDeadline {
public:
    // That many milliseconds from now; Forever never passes.
    explicit TDeadline(std::uint32_t milliseconds) : Start(ReadTickCount()), Length(milliseconds) {}

    // The milliseconds left, 0 once it has passed; Forever for a wait without an end.
    std::uint32_t Left() const {
        if (Length == Forever) return Forever;
        const std::uint32_t elapsed = ReadTickCount() - Start;
        return elapsed >= Length ? 0 : Length - elapsed;
    }
    bool Passed() const { return Left() == 0; }

private:
    std::uint32_t Start, Length;
};

// Milliseconds as poll() takes them: -1 for a wait without an end.
inline int PollTimeout(std::uint32_t milliseconds) {
    return milliseconds == Forever ? -1 : static_cast<int>(std::min<std::uint32_t>(milliseconds, INT_MAX));
}

// Waits until the descriptor can be read, has hung up or has broken, or the deadline passes,
// riding out signals. Gives poll's events for it, 0 when the time ran out; a poll that fails
// counts as a broken descriptor.
inline short WaitForInput(int fd, const TDeadline& deadline) {
    for (;;) {
        pollfd watched{fd, POLLIN, 0};
        const int ready = poll(&watched, 1, PollTimeout(deadline.Left()));
        if (ready > 0) return watched.revents;
        if (ready == 0) return 0;
        if (errno != EINTR) return POLLERR;
    }
}
