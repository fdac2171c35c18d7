#pragma once

// What KWin, KDE Plasma's compositor, does for a program over the session bus.

#include "platform/wayland/Outputs.h"
#include "platform/wayland/ShmBuffer.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// On KDE Plasma, where no desktop file names this program for KWin's copy of the screen (a
// program run from a folder of its own), a desktop file in the user's applications folder that
// names it, for as long as the object lasts; elsewhere nothing. KWin reads such files only now and
// then: the file is written before KWin is first asked.
class TNameForKWin {
public:
    TNameForKWin();
    ~TNameForKWin();
    TNameForKWin(const TNameForKWin&) = delete;
    TNameForKWin& operator=(const TNameForKWin&) = delete;
    // Whether the file is there.
    explicit operator bool() const { return !Path.empty(); }

private:
    std::string Path;
    // The folders made for it, innermost first.
    std::vector<std::filesystem::path> Made;
};

// The output as KWin shows it, with the pointer as it stands, from KWin's own screenshot
// interface, within that time; null where KWin does not give it to this program. While KWin has
// yet to read the file that names the program, it is asked again.
TScreenCopyBuffer CopyFromKWin(std::uint32_t timeoutMs, const TOutput& output, const TNameForKWin& named);

// On KDE Plasma, has KWin keep the program's windows above every other and out of its task bar,
// from the next one that shows until the program ends; elsewhere, or where KWin does not take it,
// nothing changes.
void KeepAboveOnKWin();
