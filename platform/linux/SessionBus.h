#pragma once

// The session bus, through which the desktop's services (its portals, KWin, GNOME's compositor)
// answer.

#include <gio/gio.h>

#include <memory>

// The session's bus connection for as long as the object lives; false where the session has no
// bus. GIO shares one connection in the process: its name is the same for every such object.
class TSessionBus {
public:
    TSessionBus() : Connection(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr), g_object_unref) {}
    GDBusConnection* get() const { return Connection.get(); }
    explicit operator bool() const { return Connection != nullptr; }

private:
    std::unique_ptr<GDBusConnection, void (*)(void*)> Connection;
};
