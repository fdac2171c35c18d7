// The application object on Linux: the desktop is chosen at start, X11 or Wayland.

#include "platform/Application.h"

#include "platform/Forms.h"
#include "platform/linux/Desktop.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

TApplication Application;
const TPathSyntax PlatformPathSyntax{"/", nullptr};
std::unique_ptr<TDesktop> LinuxDesktop;

namespace {

// The quit message: taken, like on other desktops, once nothing else is waiting.
bool QuitPosted = false;

bool WaylandSession() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (display != nullptr && *display != '\0') return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat socket {};
    return runtime != nullptr && stat((std::string(runtime) + "/wayland-0").c_str(), &socket) == 0 && S_ISSOCK(socket.st_mode);
}

}  // namespace

// GRELIN_BACKEND=wayland or x11 chooses the desktop; else a Wayland session gets Wayland.
void TApplication::Initialize() {
    const char* forced = std::getenv("GRELIN_BACKEND");
    const std::string backend = forced != nullptr ? forced : "";
    if (!backend.empty() && backend != "wayland" && backend != "x11") {
        std::fprintf(stderr, "grelin: GRELIN_BACKEND is \"%s\"; it takes \"wayland\" or \"x11\"\n", backend.c_str());
        std::exit(1);
    }
    const bool wayland = backend == "wayland" || (backend.empty() && WaylandSession());
    if (!wayland) {
        LinuxDesktop = OpenX11Desktop();
        return;
    }
    LinuxDesktop = OpenWaylandDesktop();
    if (LinuxDesktop) return;
    const char* name = std::getenv("WAYLAND_DISPLAY");
    const std::string reason =
        std::string("cannot connect to the Wayland display \"") + (name != nullptr && *name != '\0' ? name : "wayland-0") + "\"";
    // A Wayland display that cannot be reached (named by a session that has ended, say) gives
    // way to a working X11 one, unless Wayland was asked for.
    const char* x11 = std::getenv("DISPLAY");
    if (backend.empty() && x11 != nullptr && *x11 != '\0') {
        std::fprintf(stderr, "grelin: %s; using the X11 display \"%s\"\n", reason.c_str(), x11);
        LinuxDesktop = OpenX11Desktop();
        return;
    }
    std::fprintf(stderr, "grelin: %s\n", reason.c_str());
    std::exit(1);
}

// A Linux program has no window of its own besides its forms, so there is nothing to hide.
void TApplication::HideOwnWindow() {}

bool TApplication::HandleMessage() {
    try {
        if (LinuxDesktop->HandleEvent()) return true;
    } catch (const Exception& error) {
        ShowException(error);
        return true;
    }
    // Like the paint request of other desktops, a pending repaint waits for an empty queue.
    if (PaintOnePendingForm()) return true;
    if (QuitPosted) {
        QuitPosted = false;
        Terminated = true;
        return true;
    }
    return false;
}

void TApplication::WaitMessage(std::uint32_t milliseconds) { LinuxDesktop->WaitEvent(milliseconds); }

void TApplication::Terminate() { QuitPosted = true; }

void TApplication::ShowException(const std::exception& error) {
    const std::string text = std::string(error.what()) + ".";
    if (!LinuxDesktop) {
        std::fprintf(stderr, "%s: %s\n", Title.c_str(), text.c_str());
        return;
    }
    LinuxDesktop->ShowErrorBox(Title, text);
}

std::string TApplication::ExeName() const {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}
