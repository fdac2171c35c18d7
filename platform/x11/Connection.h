#pragma once

// The X11 backend's own header: one connection for the whole program, and what the backend's
// files call of one another.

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

struct TX11 {
    Display* Dpy = nullptr;
    int ScreenNumber = 0;
    Window Root = 0;
    Visual* ScreenVisual = nullptr;
    int Depth = 0;
    bool HasShm = false;
    int RandrEventBase = -1;
    // Each form's window carries its form under this context.
    XContext FormContext = 0;

    // The primary monitor's rectangle on the root window, kept up to date from RandR events.
    std::int32_t PrimaryLeft = 0, PrimaryTop = 0, PrimaryWidth = 0, PrimaryHeight = 0;
    // Logical dots per inch for text: Xft.dpi when the desktop sets it, else 96.
    int Dpi = 96;

    // While the error box is open the main window must not push itself above it.
    bool ModalBoxOpen = false;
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

bool WindowManagerRunning();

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

// A picture lives in an XImage, in shared memory when the server offers it, so that it
// reaches the window without being sent over the connection.
//
// Without shared memory Xlib sends a large image in several requests, and another client, or
// the screen, could see a frame half put. Such a picture therefore goes first to a pixmap, its
// copy on the server, which reaches the window in one copy request.
struct TX11Picture : TCanvas::TNative {
    XImage* Image = nullptr;
    XShmSegmentInfo Shm{};
    bool Shared = false;
    // 0 when the server has no room for it: frames then go straight to the window.
    Pixmap Staging = 0;

    TX11Picture(int width, int height);
    ~TX11Picture() override;
    TPixelLayer Pixels() override;
    void DrawText(std::int32_t x, std::int32_t y, const TFont& font, const TBrush& brush, std::string_view text) override;

private:
    void Release();
    bool CreateShared(int width, int height);
    void CreatePlain(int width, int height);
    void CreateStaging(int width, int height);
};

std::unique_ptr<TForm::TNative> NewX11Window(TForm& form);
// Hands an event for one of the forms' windows to the window.
void HandleWindowEvent(TForm& form, XEvent& event);
// Hands an event to the form whose window it concerns, or to the desktop.
void DispatchEvent(XEvent& event);
std::unique_ptr<TScreenCopy::TNative> NewX11ScreenCopy();
void ShowX11ErrorBox(const std::string& caption, const std::string& text);
