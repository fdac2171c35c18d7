#pragma once

// The program's window on X11.

#include "platform/x11/Connection.h"

#include <memory>

std::unique_ptr<TNativeWindow> NewX11Window(TWindowEvents& events);
// Hands an event to the program's window it concerns, or, for a change of the screen, to the
// monitors.
void DispatchEvent(XEvent& event);
