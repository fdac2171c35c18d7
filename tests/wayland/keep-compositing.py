# Keeps a headless phoc, or sway, compositing every frame on every output, as a phone's or a
# computer's display makes it, so that pictures taken from outside show what is on the screen; and
# gives phoc its seat.
#
# phoc scans a fullscreen window's buffer out as it is while no overlay surface and no visible
# pointer are on the output; the headless output then renders nothing, and grim's picture, for
# which phoc renders again with only the damage since its last rendered frame, shows what was
# there before the window. A 1x1 transparent surface in the overlay layer, which takes no input,
# keeps every frame rendered. phoc makes its seat with the first input device: a virtual pointer,
# made here without a seat and dropped again, leaves seat0 for other programs. It speaks the
# Wayland wire protocol itself, prints "ready" once both are in place and stays until it is
# killed or the compositor goes.
import array
import os
import socket
import struct
import sys

sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
sock.connect(os.path.join(os.environ["XDG_RUNTIME_DIR"], os.environ.get("WAYLAND_DISPLAY", "wayland-0")))
next_id = 2


def new_id():
    global next_id
    next_id += 1
    return next_id - 1


def string(text):
    data = text.encode() + b"\0"
    return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)


def send(obj, opcode, payload=b"", fd=None):
    message = struct.pack("<II", obj, (8 + len(payload)) << 16 | opcode) + payload
    fds = [(socket.SOL_SOCKET, socket.SCM_RIGHTS, array.array("i", [fd]))] if fd is not None else []
    sock.sendmsg([message], fds)


pending = b""


def events():
    global pending
    while True:
        while len(pending) >= 8:
            obj, word = struct.unpack_from("<II", pending)
            size = word >> 16
            if len(pending) < size:
                break
            yield obj, word & 0xFFFF, pending[8:size]
            pending = pending[size:]
        data = sock.recv(65536)
        if not data:
            sys.exit("the compositor went away")
        pending += data


def roundtrip(handle):
    callback = new_id()
    send(1, 0, struct.pack("<I", callback))  # wl_display.sync
    for obj, opcode, args in events():
        if obj == 1 and opcode == 0:
            sys.exit("protocol error: %r" % args)
        if obj == callback:
            return
        handle(obj, opcode, args)


registry = new_id()
send(1, 1, struct.pack("<I", registry))  # wl_display.get_registry
globals_ = {}
outputs = []


def on_global(obj, opcode, args):
    if obj == registry and opcode == 0:
        name, length = struct.unpack_from("<II", args)
        interface = args[8:8 + length - 1].decode()
        version, = struct.unpack_from("<I", args, 8 + length + (-length % 4))
        globals_.setdefault(interface, (name, version))
        if interface == "wl_output":
            outputs.append(name)


roundtrip(on_global)


def bind(interface, version):
    if interface not in globals_:
        sys.exit("the compositor offers no " + interface)
    obj = new_id()
    send(registry, 0, struct.pack("<I", globals_[interface][0]) + string(interface) + struct.pack("<II", version, obj))
    return obj


ignore = lambda *event: None
if "wl_seat" not in globals_:
    manager = bind("zwlr_virtual_pointer_manager_v1", 1)
    pointer = new_id()
    send(manager, 0, struct.pack("<II", 0, pointer))  # create_virtual_pointer(no seat)
    send(pointer, 8)  # destroy
    roundtrip(ignore)

compositor, shm, shell = bind("wl_compositor", 4), bind("wl_shm", 1), bind("zwlr_layer_shell_v1", 1)
memory = os.memfd_create("keep-compositing")
os.write(memory, b"\0\0\0\0")  # one pixel, ARGB8888, fully transparent
pool, buffer = new_id(), new_id()
send(shm, 0, struct.pack("<Ii", pool, 4), fd=memory)  # create_pool
send(pool, 0, struct.pack("<IiiiiI", buffer, 0, 1, 1, 4, 0))  # create_buffer, ARGB8888
# One such surface on every output. Ids are taken in the order the requests use them, as the
# compositor insists.
layers = {}
for name in outputs:
    output = new_id()
    send(registry, 0, struct.pack("<I", name) + string("wl_output") + struct.pack("<II", 1, output))
    surface, region, layer = new_id(), new_id(), new_id()
    send(compositor, 0, struct.pack("<I", surface))  # create_surface
    # No input: a click in the corner reaches the window under it.
    send(compositor, 1, struct.pack("<I", region))  # create_region, left empty
    send(surface, 5, struct.pack("<I", region))  # set_input_region
    send(shell, 0, struct.pack("<III", layer, surface, output) + struct.pack("<I", 3) + string("keep-compositing"))
    send(layer, 0, struct.pack("<II", 1, 1))  # set_size
    send(layer, 1, struct.pack("<I", 1 | 4))  # set_anchor top left
    send(surface, 6)  # commit
    layers[layer] = surface
configured = set()


def on_configure(obj, opcode, args):
    if obj in layers and opcode == 0:
        surface = layers[obj]
        send(obj, 6, args[:4])  # ack_configure
        send(surface, 1, struct.pack("<Iii", buffer, 0, 0))  # attach
        send(surface, 9, struct.pack("<iiii", 0, 0, 1, 1))  # damage_buffer
        send(surface, 6)  # commit
        configured.add(obj)


while len(configured) < len(layers):
    roundtrip(on_configure)
roundtrip(ignore)
print("ready", flush=True)
for _ in events():
    pass
