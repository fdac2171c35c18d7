"""Asks KWin's own screenshot interface for the output of that name, one copy after another, as
a program that a desktop file names would, and prints the milliseconds from the call until the
last byte of the raw picture has come through the pipe, a line for each.

  python3 kwin-screenshot.py OUTPUT [COUNT]

Fails with the reason when KWin refuses."""

import os
import sys
import time

from gi.repository import Gio, GLib

output = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 1
bus = Gio.bus_get_sync(Gio.BusType.SESSION)

for _ in range(count):
    reader, writer = os.pipe()
    handed = Gio.UnixFDList.new_from_array([writer])
    options = {"include-cursor": GLib.Variant("b", True), "native-resolution": GLib.Variant("b", True)}
    begin = time.monotonic()
    try:
        reply, _ = bus.call_with_unix_fd_list_sync(
            "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureScreen",
            GLib.Variant("(sa{sv}h)", (output, options, 0)), GLib.VariantType("(a{sv})"),
            Gio.DBusCallFlags.NONE, 10000, handed, None)
    except GLib.Error as error:
        sys.exit("KWin refused the copy: %s" % error.message)
    # The list held the only other copy of the writing end: KWin's copy ends the stream.
    del handed
    with os.fdopen(reader, "rb") as stream:
        while stream.read(1 << 20):
            pass
    print(round((time.monotonic() - begin) * 1000), flush=True)
