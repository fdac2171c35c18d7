#pragma once

#include <span>

// The bytes of a wave file built into the executable; empty when there is none of that name.
std::span<const unsigned char> FindWaveResource(const char* name);
