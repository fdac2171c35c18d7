#pragma once

#include <cstdint>

// Milliseconds of a clock that never goes down; wraps after 2^32 - 1.
std::uint32_t ReadTickCount();

// Starts playing the wave resource of that name and returns at once. A sound that cannot be
// played is silence.
void PlayWaveResource(const char* name);
