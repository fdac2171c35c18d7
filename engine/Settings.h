#pragma once

#include "platform/Charset.h"
#include "platform/PathSyntax.h"

#include <cstdint>
#include <string>
#include <string_view>

// The largest number of blocks across the screen: the block arrays hold one more a side.
inline constexpr std::int32_t MaxBlockSize = 100;

// The message shown after the explosion when the settings file names none: the hiragana
// "wa" followed by eleven "ha", and the character set its bytes are in.
extern const std::string_view DefaultPrintString;
extern const TCharset DefaultPrintStringCharset;

// Value of an integer setting: decimal with an optional sign, or hexadecimal after "$", "x",
// "X", "0x" or "0X"; leading spaces allowed, nothing after the number. Anything else gives
// the default.
std::int32_t ParseInteger(std::string_view text, std::int32_t defaultValue);

// The settings file beside the executable whose full path is given.
std::string SettingsPath(std::string_view exePath, const TPathSyntax& syntax);

// Which monitors the program covers: the primary one, or every one.
enum class TMonitors { Primary, All };

struct TSettings {
    std::string PrintString;
    std::int32_t BlockSize = 0;
    std::int32_t WaitTime = 0;
    // "All" (in any letter case) covers every monitor; a missing key, or any other value, the
    // primary one.
    TMonitors Monitors = TMonitors::Primary;

    // Fills every value from the settings file at `path`; whatever cannot be read there takes
    // its default. Never fails.
    void Load(const std::string& path);
};
