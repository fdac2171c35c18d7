# A program of the session's user that answers every Screenshot request on the session bus
# before the portal can: it watches the bus as a monitor, and for each request it sees it sends
# the Response signal that the portal would send, on the request's own path, both to the caller
# and to everyone, with success and the URI given as its argument.
# Prints "watching" once it sees the bus, then "answered PATH" for each request.
import sys
from gi.repository import Gio, GLib

uri = sys.argv[1]
address = Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, None)
flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
sender = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
monitor = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


def answer(caller, path):
    results = GLib.Variant("(ua{sv})", (0, {"uri": GLib.Variant("s", uri)}))
    for destination in (caller, None):
        sender.emit_signal(destination, path, "org.freedesktop.portal.Request", "Response", results)
    sender.flush_sync(None)
    print("answered", path, flush=True)


def on_message(connection, message, incoming):
    if not incoming or message.get_message_type() != Gio.DBusMessageType.METHOD_CALL:
        return message
    if message.get_member() == "Screenshot" and message.get_interface() == "org.freedesktop.portal.Screenshot":
        caller = message.get_sender()
        options = message.get_body().unpack()[1]
        token = options.get("handle_token", "")
        path = "/org/freedesktop/portal/desktop/request/%s/%s" % (caller[1:].replace(".", "_"), token)
        GLib.idle_add(answer, caller, path)
    # A monitor must never answer what it sees, so no call goes on to GDBus itself.
    return None


monitor.add_filter(on_message)
rule = "type='method_call',interface='org.freedesktop.portal.Screenshot',member='Screenshot'"
monitor.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
                  GLib.Variant("(asu)", ([rule], 0)), None, Gio.DBusCallFlags.NONE, 5000, None)
print("watching", flush=True)
GLib.MainLoop().run()
