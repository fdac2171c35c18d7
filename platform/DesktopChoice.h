#pragma once

// The choice of a desktop at start, from a table of the desktops a build carries.

#include "platform/Desktop.h"

#include <functional>
#include <memory>
#include <span>
#include <string>

// What a backend's way in gives: the desktop; or none, with no reason where its display cannot be
// reached, and with the reason where the display was reached but cannot serve the program.
struct TOpenedDesktop {
    std::unique_ptr<TDesktop> Desktop;
    std::string Failure;
};

struct TBackend {
    std::string Name;
    // Whether the session the program was started in names this desktop.
    std::function<bool()> InSession;
    std::function<TOpenedDesktop()> Open;
    // The display it connects to, as a user would name it.
    std::function<std::string()> Display;
};

struct TDesktopChoice {
    // Null where no desktop can serve.
    std::unique_ptr<TDesktop> Desktop;
    // For the user: why there is no desktop, or which desktops were passed over for this one.
    std::string Message;
};

// The backend named by `forced` where it is not empty. Else the first of the table that the
// session names and that can be reached: a Wayland display that cannot be reached (named by a
// session that has ended, say) gives way to a working X11 one. Where the session names none,
// the last is tried. A display that is reached but cannot serve ends the choice.
TDesktopChoice ChooseDesktop(std::span<const TBackend> backends, const std::string& forced);

// The desktops this build carries, in the order they are tried.
std::span<const TBackend> DesktopBackends();

// Each backend's way in.
TOpenedDesktop OpenX11Desktop();
TOpenedDesktop OpenWaylandDesktop();
TOpenedDesktop OpenWin32Desktop();

// A name as the user's messages quote it.
inline std::string Quoted(const std::string& name) { return "\"" + name + "\""; }
