// Which output the desktop calls its primary one, where the desktop says: the Wayland core
// protocol has no such notion.

#include "platform/wayland/Connection.h"

#include <gio/gio.h>

#include <memory>

namespace {

// A desktop that answers at all answers at once.
constexpr int DisplayConfigTimeoutMs = 1000;

}  // namespace

// GNOME's compositor tells any client its layout, the primary logical monitor marked, over the
// session bus; the monitor's connector is the output's name.
std::string GnomePrimaryConnector() {
    GError* error = nullptr;
    const std::unique_ptr<GDBusConnection, void (*)(void*)> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error), g_object_unref);
    if (!bus) {
        g_error_free(error);
        return "";
    }
    GVariant* state = g_dbus_connection_call_sync(
        bus.get(), "org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig", "org.gnome.Mutter.DisplayConfig",
        "GetCurrentState", nullptr, G_VARIANT_TYPE("(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, DisplayConfigTimeoutMs, nullptr, &error);
    if (state == nullptr) {
        g_error_free(error);
        return "";
    }
    std::string connector;
    GVariant* logicalMonitors = g_variant_get_child_value(state, 2);
    for (gsize n = 0; n < g_variant_n_children(logicalMonitors) && connector.empty(); ++n) {
        GVariant* logical = g_variant_get_child_value(logicalMonitors, n);
        gboolean primary = FALSE;
        g_variant_get_child(logical, 4, "b", &primary);
        GVariant* monitors = g_variant_get_child_value(logical, 5);
        if (primary && g_variant_n_children(monitors) > 0) {
            const gchar* name = nullptr;
            GVariant* monitor = g_variant_get_child_value(monitors, 0);
            g_variant_get_child(monitor, 0, "&s", &name);
            connector = name;
            g_variant_unref(monitor);
        }
        g_variant_unref(monitors);
        g_variant_unref(logical);
    }
    g_variant_unref(logicalMonitors);
    g_variant_unref(state);
    return connector;
}
