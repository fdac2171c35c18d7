/*
 * Finds the settings file beside the executable, reads it and turns its text into usable values.
 * TSettings::Load sends the numeric settings through ParseInteger, which yields the default for
 * malformed or out-of-range text, and then caps BlockSize to fit the block grids.
 */
#include "Settings.h"

#include "platform/IniFile.h"

#include <algorithm>
#include <cctype>
#include <limits>

#if defined(_WIN32)
// Shift-JIS, the encoding of the Japanese ANSI code page, drawn as such on every system.
const std::string_view DefaultPrintString =
    "\x82\xED\x82\xCD\x82\xCD\x82\xCD\x82\xCD\x82\xCD\x82\xCD\x82\xCD\x82\xCD\x82\xCD\x82\xCD\x82\xCD";
const TCharset DefaultPrintStringCharset = TCharset::ShiftJis;
#else
const std::string_view DefaultPrintString = "わははははははははははは";
const TCharset DefaultPrintStringCharset = TCharset::Default;
#endif

namespace {

constexpr std::string_view Section = "Grelin";

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::int32_t ReadInteger(const TIniFile& ini, std::string_view key, std::int32_t defaultValue) {
    return ParseInteger(ini.ReadString(Section, key, ""), defaultValue);
}

}  // namespace

std::int32_t ParseInteger(std::string_view text, std::int32_t defaultValue) {
    std::size_t at = text.find_first_not_of(' ');
    if (at == std::string_view::npos) return defaultValue;
    text.remove_prefix(at);

    std::size_t prefix = 0;
    // The two-character prefixes are tested first, since a leading 0 would otherwise send "0x1F"
    // to the decimal branch, which rejects the x.
    if (text.starts_with("0x") || text.starts_with("0X")) {
        prefix = 2;
    } else if (text[0] == '$' || text[0] == 'x' || text[0] == 'X') {
        prefix = 1;
    }
    if (prefix != 0) {
        std::string_view digits = text.substr(prefix);
        if (digits.empty()) return defaultValue;
        std::uint32_t pattern = 0;
        int significant = 0;
        for (char c : digits) {
            int value = HexDigitValue(c);
            if (value < 0) return defaultValue;
            // Leading zeros don't count towards the limit of eight digits, so "$00000000A" is
            // still 10, while nine significant digits give the default.
            if (significant > 0 || value != 0) ++significant;
            if (significant > 8) return defaultValue;
            pattern = pattern << 4 | static_cast<std::uint32_t>(value);
        }
        // The 32 bits are taken as they stand, so "$FFFFFFFF" becomes -1.
        return static_cast<std::int32_t>(pattern);
    }

    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return defaultValue;
    std::int64_t magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return defaultValue;
        magnitude = magnitude * 10 + (c - '0');
        // Checking after each digit keeps the 64-bit sum from overflowing on long input. The limit
        // applies before the sign, so "-2147483648" gives the default too.
        if (magnitude > std::numeric_limits<std::int32_t>::max()) return defaultValue;
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::string SettingsPath(std::string_view exePath, const TPathSyntax& syntax) {
    // Walking forwards is the only way to know which bytes are second halves of a character.
    std::size_t keep = 0;
    for (std::size_t i = 0; i < exePath.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(exePath[i]);
        // Skips the second byte of a two-byte character, which in Shift-JIS can equal a backslash
        // and would be mistaken for a separator.
        if (syntax.IsLeadByte != nullptr && syntax.IsLeadByte(byte) && i + 1 < exePath.size()) {
            ++i;
        } else if (syntax.Separators.find(exePath[i]) != std::string_view::npos) {
            // The cut falls just after the last separator: "C:\app\x.exe" keeps 7 characters. With
            // no separator nothing is kept, leaving a bare file name.
            keep = i + 1;
        }
    }
    return std::string(exePath.substr(0, keep)) + "Grelin.ini";
}

void TSettings::Load(const std::string& path) {
    {
        TIniFile ini(path);
        BlockSize = ReadInteger(ini, "BlockSize", 4);
        PrintString = ini.ReadString(Section, "PrintString", DefaultPrintString);
        WaitTime = ReadInteger(ini, "WaitTime", 10);
        const std::string monitors = ini.ReadString(Section, "Monitors", "");
        const auto sameLetter = [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; };
        // Only the file's text is lowered, so the literal must stay in lower case. Lengths must
        // match as well.
        Monitors = std::ranges::equal(monitors, std::string_view("all"), sameLetter) ? TMonitors::All : TMonitors::Primary;
    }
    // Only the upper end is limited: 500 becomes 100, while zero and negative values pass through
    // to TBlockField::Init.
    if (BlockSize > MaxBlockSize) BlockSize = MaxBlockSize;
}
