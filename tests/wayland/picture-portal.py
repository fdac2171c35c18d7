# A Screenshot portal for the session bus that answers every request with a PNG file of a form
# the real portals do not send: the picture given as raw bytes (red, green, blue a pixel, rows
# from the top), written afresh for each request in the session user's home folder in one of
# these forms:
#   rgba8    8-bit red, green, blue and alpha, alpha 128 everywhere
#   rgb16    16-bit red, green and blue
#   rgba16   16-bit red, green, blue and alpha, alpha 0 everywhere
#   adam7    8-bit red, green and blue, interlaced (its rows come in seven passes)
#   huge     a header that claims 30000 x 30000 pixels, and nothing behind it
#   garbage  no PNG at all
# or, as the form x11, with a PNG of the X server in DISPLAY as it is at the moment of the request:
# for a desktop that runs inside an X server and whose own portal cannot take pictures (KWin 6 on
# its X11 backend composites without OpenGL, and its screenshot service, which Plasma's portal
# asks, needs OpenGL).
# Usage: picture-portal.py FORM WIDTH HEIGHT RAW_FILE | picture-portal.py x11
# The session's own portal makes way for it. Prints "ready" once it owns the portal's name, then "answered FILE" for each request.
import os
import signal
import struct
import subprocess
import sys
import time
import zlib

from gi.repository import Gio, GLib

form = sys.argv[1]
if form != "x11":
    width, height, raw_path = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    with open(raw_path, "rb") as raw_file:
        raw = raw_file.read()


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(claimed_width, claimed_height, depth, colour_type, rows, interlace=0):
    header = struct.pack(">IIBBBBB", claimed_width, claimed_height, depth, colour_type, 0, 0, interlace)
    body = chunk(b"IDAT", zlib.compress(b"".join(b"\0" + row for row in rows))) if rows else b""
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + body + chunk(b"IEND", b"")


def adam7(rows, pixel_bytes):
    """The rows of each of the seven passes in turn, each pass a smaller picture of its own."""
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    return [b"".join(row[x * pixel_bytes:(x + 1) * pixel_bytes] for x in range(left, width, step_x))
            for left, top, step_x, step_y in passes if left < width
            for row in rows[top::step_y]]


def encode():
    rows = [raw[y * width * 3:(y + 1) * width * 3] for y in range(height)]
    if form == "rgba8":
        return png(width, height, 8, 6, [b"".join(row[x:x + 3] + b"\x80" for x in range(0, len(row), 3)) for row in rows])
    if form == "rgb16":
        return png(width, height, 16, 2, [bytes(b for byte in row for b in (byte, byte)) for row in rows])
    if form == "rgba16":
        return png(width, height, 16, 6,
                   [b"".join(bytes((row[x], row[x], row[x + 1], row[x + 1], row[x + 2], row[x + 2], 0, 0)) for x in range(0, len(row), 3)) for row in rows])
    if form == "adam7":
        return png(width, height, 8, 2, adam7(rows, 3), interlace=1)
    if form == "huge":
        return png(30000, 30000, 8, 2, None)
    return b"no picture here\n" * 64


def screen_png():
    """xwd's ZPixmap of a 24-bit TrueColor root window, 32 bits a pixel, as an 8-bit RGB PNG."""
    xwd = subprocess.run(["xwd", "-root", "-silent"], check=True, capture_output=True, timeout=10).stdout
    (header_size, _, _, depth, width, height, _, byte_order, _, _, _, bits_per_pixel, bytes_per_line, _,
     red_mask, green_mask, blue_mask, _, colour_count, _, _, _, _, _, _) = struct.unpack(">25I", xwd[:100])
    if depth != 24 or bits_per_pixel != 32 or (red_mask, green_mask, blue_mask) != (0xff0000, 0xff00, 0xff):
        sys.exit("the X server's picture is not 24-bit colour")
    pixels = xwd[header_size + colour_count * 12:]
    order = "<" if byte_order == 0 else ">"
    rows = []
    for y in range(height):
        words = struct.unpack_from(order + "%dI" % width, pixels, y * bytes_per_line)
        rows.append(b"".join(struct.pack(">I", word)[1:] for word in words))
    return png(width, height, 8, 2, rows)


picture = encode() if form != "x11" else None
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
interface = Gio.DBusNodeInfo.new_for_xml("""
<node><interface name="org.freedesktop.portal.Screenshot">
  <method name="Screenshot"><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
    <arg type="o" direction="out"/></method>
  <property name="version" type="u" access="read"/>
</interface></node>""").interfaces[0]
answers = 0


def answer(caller, path):
    global answers
    answers += 1
    name = os.path.join(os.environ["HOME"], "Screenshot-%d.png" % answers)
    with open(name, "wb") as file:
        file.write(picture if picture is not None else screen_png())
    results = GLib.Variant("(ua{sv})", (0, {"uri": GLib.Variant("s", "file://" + name)}))
    bus.emit_signal(caller, path, "org.freedesktop.portal.Request", "Response", results)
    bus.flush_sync(None)
    print("answered", name, flush=True)


def on_call(connection, sender, path, interface_name, method, parameters, invocation):
    token = parameters.unpack()[1].get("handle_token", "t")
    request = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender[1:].replace(".", "_"), token)
    invocation.return_value(GLib.Variant("(o)", (request,)))
    GLib.idle_add(answer, sender, request)


bus.register_object("/org/freedesktop/portal/desktop", interface, on_call, lambda *args: GLib.Variant("u", 2), None)
# The session's own portal, already running, makes way: it is ended, and its name taken.
def call_bus(method, parameters):
    return bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, parameters, None,
                         Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]


for attempt in range(50):
    if call_bus("RequestName", GLib.Variant("(su)", ("org.freedesktop.portal.Desktop", 4))) == 1:
        break
    try:
        os.kill(call_bus("GetConnectionUnixProcessID", GLib.Variant("(s)", ("org.freedesktop.portal.Desktop",))), signal.SIGTERM)
    except GLib.Error:
        pass
    time.sleep(0.1)
else:
    sys.exit("the portal's name is taken")
print("ready", flush=True)
GLib.MainLoop().run()
