#pragma once

// The one connection to the X server for the whole program, with the X11 headers, and what
// the backend's files ask of it.

#include "platform/Desktop.h"

// Xlib calls a type "Screen", the name the program's own layer gives the screen object: every
// X11 header is included here, with Xlib's type renamed.
#define Screen XScreen
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#undef Screen

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdint>
#include <string>
#include <vector>

struct TX11 {
    Display* Dpy = nullptr;
    int ScreenNumber = 0;
    Window Root = 0;
    Visual* ScreenVisual = nullptr;
    int Depth = 0;
    bool HasShm = false;
    int RandrEventBase = -1;
    // Each of the program's windows carries its own object under this context.
    XContext WindowContext = 0;

    // The monitors on the root window, the primary one first, kept up to date from RandR events,
    // each keyed by its RandR name. Where no monitor is marked primary, the whole root window is
    // the one monitor, keyed None.
    std::vector<TMonitor> Monitors;
    // Logical dots per inch for text: Xft.dpi when the desktop sets it, else 96.
    int Dpi = 96;

    // Inside FailsOnServer, and whether an error came there.
    bool TrappingErrors = false;
    bool ErrorTrapped = false;

    Atom WmProtocols, WmDeleteWindow, NetWmState, NetWmStateFullscreen, NetWmStateAbove,
        NetWmStateSkipTaskbar, NetWmStateSkipPager, NetActiveWindow, NetWmName, NetWmWindowType,
        NetWmWindowTypeDialog, MotifWmHints, Utf8String, NetSupportingWmCheck;
};

extern TX11 X11;

// The only layout the backend draws: 32-bit pixels, which every TrueColor visual of depth
// 24 or 32 uses.
inline constexpr const char* UnsupportedPixels =
    "The screen's pixel format is not supported (8-bit red, green and blue in 32 bits are needed)";

// Opens the display named by DISPLAY, reads what it offers and measures its monitors; false
// where there is no display to open.
bool Connect();

// Measures the monitors again; at start and when the screen changes.
void UpdateMonitors();

bool WindowManagerRunning();

// The monitor of that key as it is now; the primary one where that one is gone.
const TMonitor& MonitorNow(const TMonitor& monitor);

// Runs `request` and tells whether the server answered it with an error; errors elsewhere are
// reported.
template <class TRequest>
bool FailsOnServer(TRequest request) {
    XSync(X11.Dpy, False);
    X11.TrappingErrors = true;
    X11.ErrorTrapped = false;
    request();
    XSync(X11.Dpy, False);
    X11.TrappingErrors = false;
    return X11.ErrorTrapped;
}

