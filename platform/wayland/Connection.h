#pragma once

// The one connection to the compositor: its core globals, the registry that hands every other
// global to the part of the backend that owns it, and the waits for events.

#include "platform/linux/Deadline.h"

#include <wayland-client.h>

#include "xdg-shell-client-protocol.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>

struct TWayland {
    wl_display* Display = nullptr;
    wl_compositor* Compositor = nullptr;
    wl_shm* Shm = nullptr;
    xdg_wm_base* WmBase = nullptr;
    // Buffer releases and the program's own round trips come on this queue, so that waiting
    // for them runs no input handler.
    wl_event_queue* Private = nullptr;
};

extern TWayland Wl;

// A part of the backend that binds the globals it owns: true where it took this one.
using TGlobalTaker = bool (*)(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);

template <class T>
T* Bind(wl_registry* registry, std::uint32_t name, const wl_interface& interface, std::uint32_t offered, std::uint32_t wanted) {
    return static_cast<T*>(wl_registry_bind(registry, name, &interface, std::min(offered, wanted)));
}

// Connects to the session's display and hands each global to the first taker that takes it,
// the core globals kept here; returns once all have been offered. False where there is no
// display to connect to.
bool Connect(std::span<const TGlobalTaker> takers);

// Without its display the program can do nothing more: says why on one line and ends.
[[noreturn]] void ConnectionLost();

// Dispatches what came on the default queue, waiting at most that long for it when nothing
// had; Forever waits without end. False when nothing came. Ends the program when the connection
// is gone.
bool DispatchDefaultQueue(std::uint32_t milliseconds);

// Sleeps until events come, or at most that long (Forever: no limit), and reads them without
// dispatching them.
void ReadEvents(std::uint32_t milliseconds);

// Waits until the compositor has handled every request sent so far: on the private queue, or on
// the default one, whose events it dispatches.
void RoundTrip();
void RoundTripDefaultQueue();

// Dispatches the private queue until `done` holds, waiting for events until the deadline at
// most; false when the time ran out first.
bool DispatchPrivateQueueUntil(const std::function<bool()>& done, const TDeadline& deadline);
