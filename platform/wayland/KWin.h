#pragma once

// What KWin, KDE Plasma's compositor, does for a program over the session bus.

#include "platform/wayland/Outputs.h"
#include "platform/wayland/ShmBuffer.h"

#include <cstdint>

// The output as KWin shows it, with the pointer as it stands, from KWin's own screenshot
// interface, within that time; null where KWin does not give it to this program.
TScreenCopyBuffer CopyFromKWin(std::uint32_t timeoutMs, const TOutput& output);

// On KDE Plasma, has KWin keep the program's windows above every other and out of its task bar,
// from the next one that shows until the program ends; elsewhere, or where KWin does not take it,
// nothing changes.
void KeepAboveOnKWin();
