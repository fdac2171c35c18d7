// The copy of the screen from KWin itself. KDE Plasma 5.27's Screenshot portal fails many
// requests (its own pipe from KWin breaks when the portal reads it a little late) and is slow;
// KWin's own screenshot interface writes the raw pixels into a pipe of the program's, but only
// for a program that a desktop file names in its Exec, with
// X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2: the Debian package installs one, and
// a program run from any other folder names itself in one of the user's for as long as it asks.

#include "platform/wayland/KWin.h"

#include "platform/linux/Deadline.h"
#include "platform/linux/FileDescriptor.h"
#include "platform/linux/SessionBus.h"
#include "platform/linux/SessionDesktop.h"
#include "platform/wayland/Outputs.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// QImage's formats that KWin writes: 32-bit words of alpha, red, green and blue from the high
// byte down, or bytes of red, green, blue and alpha.
constexpr std::uint32_t FormatRgb32 = 4, FormatArgb32 = 5, FormatArgb32Premultiplied = 6;
constexpr std::uint32_t FormatRgbx8888 = 16, FormatRgba8888 = 17, FormatRgba8888Premultiplied = 18;

// Reads exactly `bytes` from the pipe by the deadline; false when the pipe ends or time runs out.
bool ReadAll(int fd, unsigned char* to, std::size_t bytes, const TDeadline& deadline) {
    while (bytes > 0) {
        if (WaitForInput(fd, deadline) == 0) return false;
        const ssize_t got = read(fd, to, bytes);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        to += got;
        bytes -= static_cast<std::size_t>(got);
    }
    return true;
}

namespace fs = std::filesystem;

constexpr const char* KWinScreenShotInterface = "org.kde.KWin.ScreenShot2";

// The folders that desktop files are read from, the user's first; empty without a home.
std::vector<fs::path> ApplicationFolders() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    std::vector<fs::path> folders;
    if (dataHome != nullptr && dataHome[0] == '/') {
        folders.push_back(fs::path(dataHome) / "applications");
    } else if (home != nullptr && home[0] == '/') {
        folders.push_back(fs::path(home) / ".local" / "share" / "applications");
    } else {
        return folders;
    }
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::istringstream shared(dataDirs != nullptr && dataDirs[0] != '\0' ? dataDirs : "/usr/local/share:/usr/share");
    for (std::string folder; std::getline(shared, folder, ':');) {
        if (folder.starts_with('/')) folders.push_back(fs::path(folder) / "applications");
    }
    return folders;
}

// Whether a desktop file in those folders names the program for KWin's copy, as KWin reads them:
// the first word of its Exec is the program, and its restricted interfaces hold KWin's copy.
bool NamedForKWin(const fs::path& program, const std::vector<fs::path>& folders) {
    // Desktop files are small, and a folder of them holds some hundreds.
    constexpr std::uintmax_t LargestEntry = 64 * 1024;
    constexpr int MostEntries = 10000;
    int seen = 0;
    for (const fs::path& folder : folders) {
        std::error_code error;
        for (fs::recursive_directory_iterator entry(folder, fs::directory_options::skip_permission_denied, error), end;
             !error && entry != end && ++seen <= MostEntries; entry.increment(error)) {
            if (entry->path().extension() != ".desktop" || !entry->is_regular_file(error) || entry->file_size(error) > LargestEntry) continue;
            std::ifstream file(entry->path());
            std::string exec, interfaces;
            for (std::string line; std::getline(file, line);) {
                if (line.starts_with("Exec=")) exec = line.substr(5);
                if (line.starts_with("X-KDE-DBUS-Restricted-Interfaces=")) interfaces = line.substr(33);
            }
            std::string first = exec.starts_with('"') ? exec.substr(1, exec.find('"', 1) - 1) : exec.substr(0, exec.find(' '));
            std::error_code unknown;
            if (interfaces.find(KWinScreenShotInterface) != std::string::npos && fs::canonical(first, unknown) == program) return true;
        }
    }
    return false;
}

}  // namespace

// Written whole under a name of its own, so that no file of the user's is touched, and removed
// with the folders made for it.
TNameForKWin::TNameForKWin() {
    if (!DesktopIs("KDE")) return;
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    // Exec's quoting and the file's own escapes are left out: a path that needs them is named by none.
    if (error || program.string().find_first_of("\\\"`$%\n\r\t") != std::string::npos) return;
    const std::vector<fs::path> folders = ApplicationFolders();
    if (folders.empty() || NamedForKWin(program, folders)) return;
    std::vector<fs::path> missing;
    for (fs::path folder = folders.front(); !fs::exists(folder, error) && folder.has_relative_path(); folder = folder.parent_path()) {
        missing.push_back(folder);
    }
    std::for_each(missing.rbegin(), missing.rend(), [this](const fs::path& folder) {
        if (mkdir(folder.c_str(), 0700) == 0) Made.insert(Made.begin(), folder);
    });
    std::string name = (folders.front() / "grelin-XXXXXX.desktop").string();
    const TFileDescriptor file(mkostemps(name.data(), 8, O_CLOEXEC));
    if (file.Fd < 0) return;
    Path = name;
    const std::string entry = "[Desktop Entry]\nType=Application\nName=Grelin\nExec=\"" + program.string() +
                              "\"\nNoDisplay=true\nX-KDE-DBUS-Restricted-Interfaces=" + KWinScreenShotInterface + "\n";
    if (write(file.Fd, entry.data(), entry.size()) != static_cast<ssize_t>(entry.size())) {
        unlink(Path.c_str());
        Path.clear();
    }
}

TNameForKWin::~TNameForKWin() {
    if (!Path.empty()) unlink(Path.c_str());
    for (const fs::path& made : Made) rmdir(made.c_str());
}

namespace {

// One request to KWin for the output's picture. `refused` tells whether KWin said that this
// program may not have it, rather than failing otherwise.
TScreenCopyBuffer CaptureScreen(const TSessionBus& bus, const TOutput& output, const TDeadline& deadline, bool& refused) {
    refused = false;
    int ends[2];
    // Both ends block: KWin's writer does not wait out a full pipe (the portal's fault), and the
    // reading end is read only once poll says it holds something.
    if (pipe2(ends, O_CLOEXEC) != 0) return nullptr;
    const TFileDescriptor reader(ends[0]);
    // The list takes the writing end; once it goes, only KWin's copy keeps the pipe open.
    GUnixFDList* handed = g_unix_fd_list_new_from_array(&ends[1], 1);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    // The pointer as it stands, as KDE's portal gives it: the live one is hidden over the window.
    g_variant_builder_add(&options, "{sv}", "include-cursor", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&options, "{sv}", "native-resolution", g_variant_new_boolean(TRUE));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus.get(), "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureScreen",
        g_variant_new("(sa{sv}h)", output.Name.c_str(), &options, 0), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
        PollTimeout(deadline.Left()), handed, nullptr, nullptr, &error);
    g_object_unref(handed);
    // Not allowed (no desktop file names the program), no such interface, or no answer.
    if (reply == nullptr) {
        gchar* name = g_dbus_error_get_remote_error(error);
        refused = name != nullptr && std::strcmp(name, "org.kde.KWin.ScreenShot2.Error.NoAuthorized") == 0;
        g_free(name);
        g_error_free(error);
        return nullptr;
    }
    GVariant* results = g_variant_get_child_value(reply, 0);
    const gchar* type = "";
    std::uint32_t width = 0, height = 0, stride = 0, format = 0;
    g_variant_lookup(results, "type", "&s", &type);
    const bool described = g_variant_lookup(results, "width", "u", &width) && g_variant_lookup(results, "height", "u", &height) &&
                           g_variant_lookup(results, "stride", "u", &stride) && g_variant_lookup(results, "format", "u", &format);
    const bool raw = std::strcmp(type, "raw") == 0;
    g_variant_unref(results);
    g_variant_unref(reply);

    const bool words = format == FormatRgb32 || format == FormatArgb32 || format == FormatArgb32Premultiplied;
    const bool bytes = format == FormatRgbx8888 || format == FormatRgba8888 || format == FormatRgba8888Premultiplied;
    const auto [largestWidth, largestHeight] = LargestScreenPicture();
    if (!raw || !described || !(words || bytes) || width == 0 || height == 0 || width > largestWidth || height > largestHeight ||
        stride < width * 4) {
        return nullptr;
    }
    TScreenCopyBuffer picture = NewScreenCopyBuffer(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    const std::span pixels(picture->Pixels, static_cast<std::size_t>(width) * height);
    // Words are the program's own pixels already, their top byte KWin's alpha, which nothing
    // reads: a screen has no transparency, and premultiplied opaque pixels are the colours. Rows
    // without gaps, the usual case, come straight into the picture.
    if (words && stride == width * 4) {
        if (!ReadAll(reader.Fd, reinterpret_cast<unsigned char*>(pixels.data()), pixels.size_bytes(), deadline)) return nullptr;
        return picture;
    }
    const auto convert = [words](std::uint32_t pixel) {
        return words ? pixel : SwapRedAndBlue(pixel);
    };
    std::vector<std::uint32_t> row((stride + 3) / 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        if (!ReadAll(reader.Fd, reinterpret_cast<unsigned char*>(row.data()), stride, deadline)) return nullptr;
        std::transform(row.begin(), row.begin() + width, pixels.begin() + static_cast<std::ptrdiff_t>(y) * width, convert);
    }
    return picture;
}

}  // namespace

TScreenCopyBuffer CopyFromKWin(std::uint32_t timeoutMs, const TOutput& output, const TNameForKWin& named) {
    const TDeadline deadline(timeoutMs);
    if (!DesktopIs("KDE") || output.Name.empty()) return nullptr;
    const TSessionBus bus;
    if (!bus) return nullptr;
    bool refused = false;
    TScreenCopyBuffer picture = CaptureScreen(bus, output, deadline, refused);
    // KWin reads a new desktop file at its next look at them, a second and a half at most after
    // its last: until then it refuses at once.
    while (!picture && refused && named && !deadline.Passed()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint32_t>(50, deadline.Left())));
        picture = CaptureScreen(bus, output, deadline, refused);
    }
    return picture;
}
