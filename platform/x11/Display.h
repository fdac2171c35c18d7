#pragma once

// The X11 side shared by the backend's files: one connection for the whole program.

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

#include <cstdint>

struct TX11 {
    Display* Dpy = nullptr;
    int ScreenNumber = 0;
    Window Root = 0;
    Visual* ScreenVisual = nullptr;
    int Depth = 0;
    bool HasShm = false;
    int RandrEventBase = -1;

    // The primary monitor's rectangle on the root window, kept up to date from RandR events.
    std::int32_t PrimaryLeft = 0, PrimaryTop = 0, PrimaryWidth = 0, PrimaryHeight = 0;
    // Logical dots per inch for text: Xft.dpi when the desktop sets it, else 96.
    int Dpi = 96;

    Atom WmProtocols, WmDeleteWindow, NetWmState, NetWmStateFullscreen, NetWmStateAbove,
        NetWmStateSkipTaskbar, NetWmStateSkipPager, NetActiveWindow, NetWmName, NetWmWindowType,
        NetWmWindowTypeDialog, MotifWmHints, Utf8String, NetSupportingWmCheck;
};

extern TX11 X11;

// Opens the display named by DISPLAY; on failure reports it and ends with status 1.
void OpenDisplay();

// Measures the primary monitor again; called at start and when the screen changes.
void UpdatePrimaryMonitor();

bool WindowManagerRunning();

// Between the two, the server's errors are caught rather than reported; the end tells whether
// one came.
void TrapServerErrors();
bool EndServerErrorTrap();

// Runs `request` and tells whether the server answered it with an error.
template <class TRequest>
bool FailsOnServer(TRequest request) {
    XSync(X11.Dpy, False);
    TrapServerErrors();
    request();
    XSync(X11.Dpy, False);
    return EndServerErrorTrap();
}
