#include "platform/Clock.h"

#include <time.h>

std::uint32_t ReadTickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Kept to 32 bits on purpose: callers measure elapsed time modulo 2^32.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}
