# A screen saver for the session bus, as a desktop's screen locker offers it: GetActive answers
# whether the screen is locked, here the first argument ("locked" or "unlocked"). Prints "ready"
# once it owns its name, then "asked" each time it is asked.
import sys

from gi.repository import Gio, GLib

locked = sys.argv[1] == "locked"
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
interface = Gio.DBusNodeInfo.new_for_xml("""
<node><interface name="org.freedesktop.ScreenSaver">
  <method name="GetActive"><arg type="b" direction="out"/></method>
</interface></node>""").interfaces[0]


def on_call(connection, sender, path, interface_name, method, parameters, invocation):
    invocation.return_value(GLib.Variant("(b)", (locked,)))
    print("asked", flush=True)


bus.register_object("/ScreenSaver", interface, on_call, None, None)
owned = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                      GLib.Variant("(su)", ("org.freedesktop.ScreenSaver", 4)), None, Gio.DBusCallFlags.NONE, 5000, None)
if owned.unpack()[0] != 1:
    sys.exit("the screen saver's name is taken")
print("ready", flush=True)
GLib.MainLoop().run()
