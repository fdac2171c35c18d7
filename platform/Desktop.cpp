// The one place that chooses the desktop: a table of the backends this build carries, in the
// order they are tried.

#include "platform/Desktop.h"

#include "platform/Application.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

struct TBackend {
    const char* Name;
    // Whether the session the program was started in names this desktop.
    bool (*InSession)();
    // Null where the desktop cannot be reached.
    std::unique_ptr<TDesktop> (*Open)();
    // The display it connects to, as a user would name it.
    std::string (*Display)();
};

#if defined(_WIN32)

const TBackend Backends[] = {
    {"win32", [] { return true; }, OpenWin32Desktop, [] { return std::string("the Windows desktop"); }},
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

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// Wayland first: a Wayland session may carry an X11 display too, through which the program
// would be a guest.
const TBackend Backends[] = {
    {"wayland", WaylandSession, OpenWaylandDesktop,
     [] {
         const std::string name = Variable("WAYLAND_DISPLAY");
         return "the Wayland display " + Quoted(name.empty() ? "wayland-0" : name);
     }},
    {"x11", [] { return !Variable("DISPLAY").empty(); }, OpenX11Desktop, [] { return "the X11 display " + Quoted(Variable("DISPLAY")); }},
};

#endif

[[noreturn]] void CannotRun(const std::string& reason) {
    std::fprintf(stderr, "grelin: %s\n", reason.c_str());
    std::exit(1);
}

}  // namespace

// GRELIN_BACKEND names the desktop. Else the first desktop of the table that the session
// names, and that can be reached, is taken: a Wayland display that cannot be reached (named by
// a session that has ended, say) gives way to a working X11 one. Where the session names none,
// the last is tried.
void TApplication::Initialize() {
    // A build with one desktop has nothing to choose.
    const char* forced = std::size(Backends) > 1 ? std::getenv("GRELIN_BACKEND") : nullptr;
    const std::string asked = forced != nullptr ? forced : "";
    if (!asked.empty()) {
        std::string names;
        for (const TBackend& backend : Backends) {
            if (asked == backend.Name) {
                CurrentDesktop = backend.Open();
                if (!CurrentDesktop) CannotRun("cannot connect to " + backend.Display());
                return;
            }
            names += std::string(names.empty() ? "" : " or ") + "\"" + backend.Name + "\"";
        }
        CannotRun("GRELIN_BACKEND is \"" + asked + "\"; it takes " + names);
    }
    std::string passedOver;
    const auto tryBackend = [&](const TBackend& backend) {
        CurrentDesktop = backend.Open();
        if (!CurrentDesktop) {
            passedOver += (passedOver.empty() ? "cannot connect to " : "; nor to ") + backend.Display();
        } else if (!passedOver.empty()) {
            std::fprintf(stderr, "grelin: %s; using %s\n", passedOver.c_str(), backend.Display().c_str());
        }
        return CurrentDesktop != nullptr;
    };
    for (const TBackend& backend : Backends) {
        if (backend.InSession() && tryBackend(backend)) return;
    }
    // Nothing passed over means no desktop of the session was tried.
    if (passedOver.empty() && tryBackend(std::end(Backends)[-1])) return;
    CannotRun(passedOver);
}
