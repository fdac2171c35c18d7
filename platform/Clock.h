#pragma once

#include <cstdint>

// Milliseconds of a clock that never goes down; wraps after 2^32 - 1.
std::uint32_t ReadTickCount();

// A wait of this many milliseconds has no end.
inline constexpr std::uint32_t Forever = 0xFFFFFFFF;
