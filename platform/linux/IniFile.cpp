// The same file syntax that Windows' profile functions accept: names compared without regard
// to letter case, blanks trimmed around names and values, one pair of quotes around a value
// removed, ";" lines ignored, the first of repeated keys taken.

#include "platform/IniFile.h"
#include "platform/linux/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

namespace {

// A settings file holds three short values; reading no further keeps every read quick and
// small whatever lies at the path.
constexpr std::size_t MaxFileBytes = 1 << 20;
constexpr std::size_t MaxValueBytes = 1023;

// Only a regular file is read: a FIFO or a device in its place could block or never end.
std::optional<std::string> ReadFileStart(const std::string& path) {
    TFileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.Fd < 0) return std::nullopt;
    struct stat info {};
    if (fstat(file.Fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;

    std::string text;
    char chunk[64 * 1024];
    while (text.size() < MaxFileBytes) {
        ssize_t got = read(file.Fd, chunk, std::min(sizeof chunk, MaxFileBytes - text.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
}

std::string_view TrimBlanks(std::string_view text) {
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
    std::optional<std::string> text = ReadFileStart(Path);
    if (!text) return std::string(defaultValue);
    std::string_view rest = *text;
    if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);

    bool inSection = false;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // A NUL ends a line's text, as it ends a C string on the Windows side.
        line = TrimBlanks(line.substr(0, line.find('\0')));
        if (line.ends_with('\r')) line = TrimBlanks(line.substr(0, line.size() - 1));

        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            std::string_view name = line.substr(1, line.find(']') - 1);
            inSection = EqualIgnoringCase(TrimBlanks(name), section);
            continue;
        }
        std::size_t equals = line.find('=');
        if (!inSection || equals == std::string_view::npos) continue;
        if (EqualIgnoringCase(TrimBlanks(line.substr(0, equals)), key)) {
            std::string_view value = Unquote(TrimBlanks(line.substr(equals + 1)));
            return std::string(value.substr(0, MaxValueBytes));
        }
    }
    return std::string(defaultValue);
}
