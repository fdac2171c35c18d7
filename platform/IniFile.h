#pragma once

#include <string>
#include <string_view>

// Reads values from a settings file of "[Section]" headers and "Key=Value" lines. It holds
// only the path: every read opens the file afresh and keeps nothing.
class TIniFile {
public:
    explicit TIniFile(std::string path) : Path(std::move(path)) {}

    // The value of `key` in `section`, at most 1023 bytes; `defaultValue` when the file, the
    // section or the key is missing. A key with nothing after "=" gives the empty text.
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;

private:
    std::string Path;
};
