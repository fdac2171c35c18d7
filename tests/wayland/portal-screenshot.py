"""Asks the Screenshot portal for non-interactive screenshots, one after another, as a program
of the session's user would, and prints a line for each: the milliseconds from the call to the
portal's answer, then the URI of its picture. The portal sends its Response to the caller's own
connection only, and drops the request once that connection closes, so one process must make
the call and wait for the answer.

  python3 portal-screenshot.py SECONDS [COUNT]    (each answer awaited at most SECONDS)

Fails with the reason when the portal refuses, or does not answer in time."""

import os
import sys
import time

from gi.repository import Gio, GLib

seconds = float(sys.argv[1])
count = int(sys.argv[2]) if len(sys.argv) > 2 else 1
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
sender = bus.get_unique_name()[1:].replace(".", "_")

for request in range(count):
    token = "shot%d_%d" % (os.getpid(), request)
    handle = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender, token)
    loop = GLib.MainLoop()
    answer = {}

    def on_response(connection, sender_name, path, interface, signal, parameters):
        answer["code"], answer["results"] = parameters.unpack()
        loop.quit()

    # Listening starts before the call, or a quick Response could be missed.
    watch = bus.signal_subscribe("org.freedesktop.portal.Desktop", "org.freedesktop.portal.Request",
                                 "Response", handle, None, Gio.DBusSignalFlags.NONE, on_response)
    options = {"interactive": GLib.Variant("b", False), "handle_token": GLib.Variant("s", token)}
    begin = time.monotonic()
    try:
        reply = bus.call_sync("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                              "org.freedesktop.portal.Screenshot", "Screenshot",
                              GLib.Variant("(sa{sv})", ("", options)), GLib.VariantType("(o)"),
                              Gio.DBusCallFlags.NONE, int(seconds * 1000), None)
    except GLib.Error as error:
        sys.exit("the Screenshot call failed: %s" % error.message)
    if reply.unpack()[0] != handle:
        sys.exit("the portal answered on %s, not %s" % (reply.unpack()[0], handle))
    timeout = GLib.timeout_add(int(seconds * 1000), loop.quit)
    loop.run()
    bus.signal_unsubscribe(watch)
    if "code" not in answer:
        sys.exit("no Response within %gs" % seconds)
    # The next request's wait must not be cut short by this one's.
    GLib.source_remove(timeout)
    if answer["code"] != 0:
        sys.exit("the portal refused the screenshot: Response %d %s" % (answer["code"], answer["results"]))
    print(round((time.monotonic() - begin) * 1000), answer["results"].get("uri", ""), flush=True)
