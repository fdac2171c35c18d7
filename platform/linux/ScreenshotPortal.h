#pragma once

// The desktop's Screenshot portal (xdg-desktop-portal), which any program of the session may ask
// for a picture of the whole desktop.

#include "platform/linux/FileDescriptor.h"

#include <string>

// The PNG file that the portal wrote for one request of the program's.
struct TPortalPicture {
    TFileDescriptor File;
    std::string Path;
};

// Asks the portal for a picture without asking the user, and waits a bounded time for its
// answer; KDE's spurious refusals are asked again within the same time. The file comes open and
// already removed. Where there is none, an Exception says why: at once where the portal would
// hand the request to a backend that cannot serve this desktop. `compositorCopies` tells whether
// the compositor offers the wlroots copy of an output, which the wlroots backend needs.
TPortalPicture TakePortalScreenshot(bool compositorCopies);

// Throws the Exception that says why the screen could not be copied.
[[noreturn]] void ScreenCopyFailed(const std::string& why);
