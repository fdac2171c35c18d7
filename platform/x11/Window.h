#pragma once

// The program's window on X11.

#include "platform/x11/Connection.h"

#include <memory>

std::unique_ptr<TNativeWindow> NewX11Window(TWindowEvents& events);
// Hands an event for one of the program's windows to the window, which its context names.
void HandleWindowEvent(XPointer window, XEvent& event);
