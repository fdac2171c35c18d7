# A Wayland compositor that never gives a buffer back, for one client: a proxy on a socket of its
# own in XDG_RUNTIME_DIR that passes everything between the client and the session's compositor
# (WAYLAND_DISPLAY), file descriptors too, except the release events of the client's
# shared-memory buffers, which it drops.
# Usage: keep-buffers.py SOCKET_NAME
# Prints "ready" once it listens, and "buffers N" when the client goes: how many buffers it made.
import array
import os
import selectors
import socket
import struct
import sys

runtime = os.environ["XDG_RUNTIME_DIR"]
listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
listener.bind(os.path.join(runtime, sys.argv[1]))
listener.listen(1)
print("ready", flush=True)
client, _ = listener.accept()
compositor = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
compositor.connect(os.path.join(runtime, os.environ["WAYLAND_DISPLAY"]))

registries, shms, pools, buffers = set(), set(), set(), set()
made = 0


def messages(data):
    """The complete messages at the start of data, as (object, opcode, arguments, bytes), and the rest."""
    found = []
    while len(data) >= 8:
        target, word = struct.unpack_from("<II", data)
        size = word >> 16
        if size < 8 or len(data) < size:
            break
        found.append((target, word & 0xFFFF, data[8:size], data[:size]))
        data = data[size:]
    return found, data


def string_at(arguments, offset):
    length = struct.unpack_from("<I", arguments, offset)[0]
    text = arguments[offset + 4:offset + 4 + length - 1].decode()
    return text, offset + 4 + (length + 3) // 4 * 4


# Which new objects are the shared-memory buffers: wl_display.get_registry, wl_registry.bind of
# wl_shm, wl_shm.create_pool, wl_shm_pool.create_buffer; each the request's first number is its new id.
def note_request(target, opcode, arguments):
    global made
    if target == 1 and opcode == 1:
        registries.add(struct.unpack_from("<I", arguments)[0])
    elif target in registries and opcode == 0:
        interface, offset = string_at(arguments, 4)
        if interface == "wl_shm":
            shms.add(struct.unpack_from("<I", arguments, offset + 4)[0])
    elif target in shms and opcode == 0:
        pools.add(struct.unpack_from("<I", arguments)[0])
    elif target in pools and opcode == 0:
        made += 1
        buffers.add(struct.unpack_from("<I", arguments)[0])


def receive(sock):
    data, ancillary, _, _ = sock.recvmsg(65536, socket.CMSG_LEN(28 * 4))
    fds = array.array("i")
    for level, kind, payload in ancillary:
        if level == socket.SOL_SOCKET and kind == socket.SCM_RIGHTS:
            fds.frombytes(payload[:len(payload) - len(payload) % fds.itemsize])
    return data, fds


def send(sock, data, fds):
    ancillary = [(socket.SOL_SOCKET, socket.SCM_RIGHTS, fds)] if fds else []
    sent = sock.sendmsg([data], ancillary)
    if sent < len(data):
        sock.sendall(data[sent:])
    for fd in fds:
        os.close(fd)


pending = {client: b"", compositor: b""}
selector = selectors.DefaultSelector()
selector.register(client, selectors.EVENT_READ)
selector.register(compositor, selectors.EVENT_READ)
running = True
while running:
    for key, _ in selector.select():
        source = key.fileobj
        try:
            data, fds = receive(source)
        except ConnectionError:
            data, fds = b"", []
        if not data:
            running = False
            break
        found, pending[source] = messages(pending[source] + data)
        if source is client:
            for target, opcode, arguments, _ in found:
                note_request(target, opcode, arguments)
            destination, passed = compositor, data
        else:
            destination = client
            passed = b"".join(raw for target, opcode, _, raw in found if not (target in buffers and opcode == 0))
            # wl_display.delete_id: the id may now name an object of another kind.
            for target, opcode, arguments, _ in found:
                if target == 1 and opcode == 1:
                    gone = struct.unpack_from("<I", arguments)[0]
                    for kind in (registries, shms, pools, buffers):
                        kind.discard(gone)
        # Events still on their way when the client has gone end the run as its going does.
        try:
            if passed or fds:
                send(destination, passed, fds)
        except ConnectionError:
            running = False
            break
print("buffers", made, flush=True)
