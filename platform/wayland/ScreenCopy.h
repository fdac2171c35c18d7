#pragma once

// The copy of the screen on Wayland.

#include "platform/Desktop.h"

#include <wayland-client.h>

#include <cstdint>
#include <memory>

// Binds the compositor's own copy of an output (wlroots compositors) where it offers it.
bool TakeScreenCopyGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);

std::unique_ptr<TNativeScreenCopy> NewWaylandScreenCopy();
