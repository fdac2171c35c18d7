// The connection to the compositor, its registry and its event queues.

#include "platform/wayland/Connection.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

TWayland Wl;

namespace {

const xdg_wm_base_listener WmBaseListener = {
    .ping = [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

bool TakeCoreGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    const std::string kind = interface;
    if (kind == wl_compositor_interface.name) {
        Wl.Compositor = Bind<wl_compositor>(registry, name, wl_compositor_interface, version, 4);
    } else if (kind == wl_shm_interface.name) {
        Wl.Shm = Bind<wl_shm>(registry, name, wl_shm_interface, version, 1);
    } else if (kind == xdg_wm_base_interface.name) {
        Wl.WmBase = Bind<xdg_wm_base>(registry, name, xdg_wm_base_interface, version, 1);
        xdg_wm_base_add_listener(Wl.WmBase, &WmBaseListener, nullptr);
    } else {
        return false;
    }
    return true;
}

std::span<const TGlobalTaker> Takers;

const wl_registry_listener RegistryListener = {
    .global = [](void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
        if (TakeCoreGlobal(registry, name, interface, version)) return;
        for (const TGlobalTaker take : Takers) {
            if (take(registry, name, interface, version)) return;
        }
    },
    // An output that goes away, the chosen one too, leaves the show going: the compositor moves
    // the fullscreen window to an output that remains, and the program keeps the size it copied.
    // Its record stays, so that nothing the program holds points at a freed one.
    .global_remove = [](void*, wl_registry*, std::uint32_t) {},
};

// Sends what is queued and reads what arrives within that time, once the caller has prepared
// the read for one of the queues.
void ReadPreparedEvents(const TDeadline& deadline) {
    if (wl_display_flush(Wl.Display) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(Wl.Display);
        ConnectionLost();
    }
    if (WaitForInput(wl_display_get_fd(Wl.Display), deadline) != 0) {
        if (wl_display_read_events(Wl.Display) < 0) ConnectionLost();
    } else {
        wl_display_cancel_read(Wl.Display);
    }
}

}  // namespace

bool Connect(std::span<const TGlobalTaker> takers) {
    Wl.Display = wl_display_connect(nullptr);
    if (Wl.Display == nullptr) return false;
    Wl.Private = wl_display_create_queue(Wl.Display);
    Takers = takers;
    wl_registry* registry = wl_display_get_registry(Wl.Display);
    wl_registry_add_listener(registry, &RegistryListener, nullptr);
    RoundTripDefaultQueue();
    return true;
}

// A compositor that found fault with a request names it, the object and its own code for it.
void ConnectionLost() {
    const int error = wl_display_get_error(Wl.Display);
    if (error == EPROTO) {
        const wl_interface* interface = nullptr;
        std::uint32_t id = 0;
        const std::uint32_t code = wl_display_get_protocol_error(Wl.Display, &interface, &id);
        std::fprintf(stderr, "grelin: the Wayland compositor ended the connection: protocol error %u on %s@%u\n", code,
                     interface != nullptr ? interface->name : "an unknown object", id);
    } else {
        std::fprintf(stderr, "grelin: lost the connection to the Wayland display: %s\n", std::strerror(error != 0 ? error : errno));
    }
    _exit(1);
}

void ReadEvents(std::uint32_t milliseconds) {
    while (wl_display_prepare_read(Wl.Display) != 0) {
        if (wl_display_dispatch_pending(Wl.Display) < 0) ConnectionLost();
    }
    ReadPreparedEvents(TDeadline(milliseconds));
}

bool DispatchDefaultQueue(std::uint32_t milliseconds) {
    int handled = wl_display_dispatch_pending(Wl.Display);
    if (handled == 0) {
        ReadEvents(milliseconds);
        handled = wl_display_dispatch_pending(Wl.Display);
    }
    if (handled < 0) ConnectionLost();
    return handled > 0;
}

void RoundTrip() {
    if (wl_display_roundtrip_queue(Wl.Display, Wl.Private) < 0) ConnectionLost();
}

void RoundTripDefaultQueue() {
    if (wl_display_roundtrip(Wl.Display) < 0) ConnectionLost();
}

bool DispatchPrivateQueueUntil(const std::function<bool()>& done, const TDeadline& deadline) {
    for (;;) {
        if (wl_display_dispatch_queue_pending(Wl.Display, Wl.Private) < 0) ConnectionLost();
        if (done()) return true;
        if (deadline.Passed()) return false;
        if (wl_display_prepare_read_queue(Wl.Display, Wl.Private) == 0) ReadPreparedEvents(deadline);
    }
}
