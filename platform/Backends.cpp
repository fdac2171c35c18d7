// The desktops this build carries, in the order they are tried.

#include "platform/DesktopChoice.h"

#include <array>
#include <cstdlib>
#include <string>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

#if defined(_WIN32)

const std::array Backends = {
    TBackend{"win32", [] { return true; }, OpenWin32Desktop, [] { return std::string("the Windows desktop"); }},
};

#else

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool WaylandSession() {
    if (!Variable("WAYLAND_DISPLAY").empty()) return true;
    struct stat socket {};
    const std::string runtime = Variable("XDG_RUNTIME_DIR");
    return !runtime.empty() && stat((runtime + "/wayland-0").c_str(), &socket) == 0 && S_ISSOCK(socket.st_mode);
}

// Wayland first: a Wayland session may carry an X11 display too, through which the program
// would be a guest.
const std::array Backends = {
    TBackend{"wayland", WaylandSession, OpenWaylandDesktop,
             [] {
                 const std::string name = Variable("WAYLAND_DISPLAY");
                 return "the Wayland display " + Quoted(name.empty() ? "wayland-0" : name);
             }},
    TBackend{"x11", [] { return !Variable("DISPLAY").empty(); }, OpenX11Desktop,
             [] { return "the X11 display " + Quoted(Variable("DISPLAY")); }},
};

#endif

}  // namespace

std::span<const TBackend> DesktopBackends() { return Backends; }
