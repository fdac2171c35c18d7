#pragma once

// The program's window on Wayland.

#include "platform/Desktop.h"

#include <wayland-client.h>

#include <cstdint>
#include <memory>

// Binds GNOME's shell extension, through which a window asks to be brought forward.
bool TakeGtkShellGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);
// Binds the compositor's activation service, through which a window asks for the focus back
// where GNOME's extension is missing (labwc).
bool TakeActivationGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);
// Whether the compositor is GNOME's, which offers that extension.
bool GnomeShellOffered();

std::unique_ptr<TNativeWindow> NewWaylandWindow(TWindowEvents& events);

// Brings back on top the windows that lost the focus to another program's since the last call.
void UncoverDeactivatedWindows();
