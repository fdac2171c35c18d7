#pragma once

// The copy of the screen on X11.

#include "platform/Desktop.h"

#include <memory>

std::unique_ptr<TNativeScreenCopy> NewX11ScreenCopy();
