"""A test's hands and eyes on a headless GNOME Shell session (in the Shell's unsafe mode): the
pointer and keys through mutter's remote desktop, pictures and windows through the Shell. One
command a line on standard input, as the session's user, in the session's environment:

  move X Y | click X Y      the pointer, in the layout's pixels
  keys NAME...              keys pressed together, then let go (X keysym names: Alt_L F4)
  tap X Y                   one finger down and up there, on the primary monitor; the first tap
                            makes the seat's touch screen, which a program told of it only then
                            misses
  capture FILE POINTER      a PNG of the screen, with the pointer drawn in if POINTER is 1
  windows                   the windows, one JSON array on a line
  only-monitor CONNECTOR    the layout keeps that monitor alone, at its origin: the others are
                            gone, as if unplugged
  primary CONNECTOR         that monitor becomes the primary one, where the top bar is; the
                            layout stays as it is
  scale FACTOR              the one monitor at that scale in its mode, as GNOME's fractional
                            scales are where its framebuffers are scaled
  quit

It answers "ready" once the remote desktop session runs and the seat has its pointer, and "ok"
(or the JSON) to each command once the Shell has taken it; anything it cannot do is answered
with a line starting "error".

Arguments: the layout's width and height."""

import json
import sys
import time

from gi.repository import Gio, GLib

BUTTON_LEFT = 0x110  # BTN_LEFT
KEYSYMS = {"Alt_L": 0xFFE9, "F4": 0xFFC1, "Escape": 0xFF1B, "Return": 0xFF0D, "Shift_L": 0xFFE1}

bus = Gio.bus_get_sync(Gio.BusType.SESSION)


def call(destination, path, interface, method, parameters=None, reply=None):
    answer = bus.call_sync(destination, path, interface, method, parameters,
                           GLib.VariantType(reply) if reply else None, Gio.DBusCallFlags.NONE, 10000, None)
    return answer.unpack() if answer is not None else None


REMOTE = "org.gnome.Mutter.RemoteDesktop"
session_path = call(REMOTE, "/org/gnome/Mutter/RemoteDesktop", REMOTE, "CreateSession", None, "(o)")[0]


def remote(method, signature=None, *values):
    call(REMOTE, session_path, REMOTE + ".Session", method, GLib.Variant(signature, values) if signature else None)


def shell_eval(code):
    ok, result = call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval", GLib.Variant("(s)", (code,)), "(bs)")
    if not ok:
        raise RuntimeError(result)
    return result


width, height = int(sys.argv[1]), int(sys.argv[2])
# Without a screen cast there is only relative motion, exact and unaccelerated. The pointer is
# first pushed into the bottom-right corner, where it stops, so that its place is known; the
# top-left corner would hold it at its hot corner's barrier. It goes there in short steps: GNOME 51
# stops one long jump past the screen's edge at the other side.
pointer = None


def move(x, y):
    global pointer
    if pointer is None:
        for _ in range(4 * max(width, height) // 32):
            remote("NotifyPointerMotionRelative", "(dd)", 32.0, 32.0)
        pointer = (width - 1, height - 1)
    remote("NotifyPointerMotionRelative", "(dd)", float(x - pointer[0]), float(y - pointer[1]))
    pointer = (x, y)


# The windows' JSON, made by the Shell; a Wayland window's class is its app_id. A window has the
# keyboard only while none of the Shell's own dialogs holds it: GNOME 51 keeps it a moment after
# its question has gone and the window below has the focus.
WINDOWS = """global.get_window_actors().filter(a => a.visible).map(a => a.meta_window).map(w => {
    const r = w.get_frame_rect();
    return {app_id: w.get_wm_class() || '', title: w.get_title() || '', fullscreen: w.is_fullscreen(),
            focus: w.has_focus() && Main.modalCount === 0, x: r.x, y: r.y, width: r.width, height: r.height};
})"""


# Whether the seat has a device of the type; GNOME 51 reaches the seat only through the stage's
# context.
def has_device(device_type):
    return shell_eval("""(global.stage.get_context ? global.stage.get_context().get_backend() : imports.gi.Clutter.get_default_backend())
        .get_default_seat().list_devices()
        .some(d => d.get_device_type() === imports.gi.Clutter.InputDeviceType.%s)""" % device_type) == "true"


# Touches go to a monitor's screen cast: a remote desktop session of their own, with a cast of the
# primary monitor, made at the first tap.
touch_stream = None


def touch_session():
    session = call(REMOTE, "/org/gnome/Mutter/RemoteDesktop", REMOTE, "CreateSession", None, "(o)")[0]
    session_id = call(REMOTE, session, "org.freedesktop.DBus.Properties", "Get",
                      GLib.Variant("(ss)", (REMOTE + ".Session", "SessionId")), "(v)")[0]
    cast = "org.gnome.Mutter.ScreenCast"
    cast_session = call(cast, "/org/gnome/Mutter/ScreenCast", cast, "CreateSession",
                        GLib.Variant("(a{sv})", ({"remote-desktop-session-id": GLib.Variant("s", session_id)},)), "(o)")[0]
    _, _, logical = monitors_state()
    connector = next(members[0][0] for (_, _, _, _, primary, members, _) in logical if primary)
    stream = call(cast, cast_session, cast + ".Session", "RecordMonitor", GLib.Variant("(sa{sv})", (connector, {})), "(o)")[0]
    call(REMOTE, session, REMOTE + ".Session", "Start")
    return session, stream


DISPLAY_CONFIG = ("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig", "org.gnome.Mutter.DisplayConfig")


# The layout's serial, each monitor's current mode by its connector, and the logical monitors.
def monitors_state():
    serial, monitors, logical, _ = call(*DISPLAY_CONFIG, "GetCurrentState", None,
                                        "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})")
    modes = {spec[0]: mode[0] for (spec, modes_, _) in monitors for mode in modes_ if mode[6].get("is-current")}
    return serial, modes, logical


def apply_monitors(serial, logical):
    call(*DISPLAY_CONFIG, "ApplyMonitorsConfig", GLib.Variant("(uua(iiduba(ssa{sv}))a{sv})", (serial, 1, logical, {})))


def handle(words):
    if words[0] == "move" and len(words) == 3:
        move(int(words[1]), int(words[2]))
    elif words[0] == "click" and len(words) == 3:
        move(int(words[1]), int(words[2]))
        remote("NotifyPointerButton", "(ib)", BUTTON_LEFT, True)
        remote("NotifyPointerButton", "(ib)", BUTTON_LEFT, False)
    elif words[0] == "tap" and len(words) == 3:
        global touch_stream
        if touch_stream is None:
            touch_stream = touch_session()
        session, stream = touch_stream
        call(REMOTE, session, REMOTE + ".Session", "NotifyTouchDown", GLib.Variant("(sudd)", (stream, 0, float(words[1]), float(words[2]))))
        call(REMOTE, session, REMOTE + ".Session", "NotifyTouchUp", GLib.Variant("(u)", (0,)))
    elif words[0] == "keys" and len(words) > 1:
        keysyms = [KEYSYMS[name] for name in words[1:]]
        for keysym in keysyms:
            remote("NotifyKeyboardKeysym", "(ub)", keysym, True)
        for keysym in reversed(keysyms):
            remote("NotifyKeyboardKeysym", "(ub)", keysym, False)
    elif words[0] == "capture" and len(words) == 3:
        ok, _ = call("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot", "Screenshot",
                     GLib.Variant("(bbs)", (words[2] == "1", False, words[1])), "(bs)")
        if not ok:
            raise RuntimeError("the Shell took no picture")
    elif words[0] == "only-monitor" and len(words) == 2:
        serial, modes, _ = monitors_state()
        if words[1] not in modes:
            raise RuntimeError("no monitor %s" % words[1])
        apply_monitors(serial, [(0, 0, 1.0, 0, True, [(words[1], modes[words[1]], {})])])
    elif words[0] == "primary" and len(words) == 2:
        serial, modes, logical = monitors_state()
        if words[1] not in modes:
            raise RuntimeError("no monitor %s" % words[1])
        apply_monitors(serial, [(x, y, scale, transform, any(m[0] == words[1] for m in members),
                                 [(m[0], modes[m[0]], {}) for m in members])
                                for (x, y, scale, transform, _, members, _) in logical])
    elif words[0] == "scale" and len(words) == 2:
        serial, modes, _ = monitors_state()
        if len(modes) != 1:
            raise RuntimeError("%d monitors, not one" % len(modes))
        [(connector, mode)] = modes.items()
        apply_monitors(serial, [(0, 0, float(words[1]), 0, True, [(connector, mode, {})])])
    elif words[0] == "windows" and len(words) == 1:
        return json.dumps(json.loads(shell_eval(WINDOWS)))
    else:
        raise RuntimeError("unknown command")
    return "ok"


remote("Start")
# The seat has no pointer until the first motion makes one, and no keyboard until the first key
# (GNOME 51 drops that key). A machine has its mouse and keyboard before any program starts; a
# program told of them only as a click or a key comes would miss it.
move(width - 1, height - 1)
handle(["keys", "Shift_L"])
for device_type in ("POINTER_DEVICE", "KEYBOARD_DEVICE"):
    for _ in range(50):
        if has_device(device_type):
            break
        time.sleep(0.1)
    else:
        raise RuntimeError("the seat has no %s" % device_type.split("_")[0].lower())
print("ready", flush=True)
for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    if words == ["quit"]:
        break
    try:
        print(handle(words), flush=True)
    except (RuntimeError, KeyError, ValueError, GLib.Error) as error:
        print("error: %s" % error, flush=True)
remote("Stop")
