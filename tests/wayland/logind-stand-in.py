#!/usr/bin/python3
"""The little of systemd-logind that GNOME Shell asks of a session, on the bus that
DBUS_SYSTEM_BUS_ADDRESS names: one active local session "1" of the caller's user, which is the
user's display session; nothing can suspend, and inhibitors are accepted and do nothing.

Started by session.sh for a headless GNOME session, where there is no real
seat, login or logind to ask. It prints "ready" once it owns its name."""

import os
import sys

from gi.repository import Gio, GLib

SESSION = "/org/freedesktop/login1/session/_31"

INTERFACES = Gio.DBusNodeInfo.new_for_xml("""
<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="GetSession"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="ListSessions"><arg type="a(susso)" direction="out"/></method>
    <method name="CanSuspend"><arg type="s" direction="out"/></method>
    <method name="CanRebootToBootLoaderMenu"><arg type="s" direction="out"/></method>
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="h" direction="out"/>
    </method>
    <signal name="PrepareForSleep"><arg type="b"/></signal>
  </interface>
  <interface name="org.freedesktop.login1.User">
    <property name="Display" type="(so)" access="read"/>
    <property name="Sessions" type="a(so)" access="read"/>
  </interface>
  <interface name="org.freedesktop.login1.Session">
    <method name="SetLockedHint"><arg type="b" direction="in"/></method>
    <signal name="Lock"/>
    <signal name="Unlock"/>
    <property name="Id" type="s" access="read"/>
    <property name="Active" type="b" access="read"/>
    <property name="Class" type="s" access="read"/>
    <property name="Type" type="s" access="read"/>
    <property name="Remote" type="b" access="read"/>
    <property name="State" type="s" access="read"/>
    <property name="LockedHint" type="b" access="read"/>
  </interface>
</node>""")

USER_NAME = os.environ.get("USER", "")
# An inhibitor is a descriptor that the caller closes to let go; the other end stays here.
inhibitors = []


def manager_call(connection, sender, path, interface, method, parameters, invocation):
    if method == "GetSession":
        invocation.return_value(GLib.Variant("(o)", (SESSION,)))
    elif method == "ListSessions":
        invocation.return_value(GLib.Variant("(a(susso))", ([("1", os.getuid(), USER_NAME, "seat0", SESSION)],)))
    elif method in ("CanSuspend", "CanRebootToBootLoaderMenu"):
        invocation.return_value(GLib.Variant("(s)", ("na",)))
    elif method == "Inhibit":
        kept, given = os.pipe()
        inhibitors.append(kept)
        fds = Gio.UnixFDList.new_from_array([given])
        invocation.return_value_with_unix_fd_list(GLib.Variant("(h)", (0,)), fds)
    else:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


def session_call(connection, sender, path, interface, method, parameters, invocation):
    invocation.return_value(None)


def user_property(connection, sender, path, interface, name):
    return {
        "Display": GLib.Variant("(so)", ("1", SESSION)),
        "Sessions": GLib.Variant("a(so)", [("1", SESSION)]),
    }.get(name)


def session_property(connection, sender, path, interface, name):
    return {
        "Id": GLib.Variant("s", "1"),
        "Active": GLib.Variant("b", True),
        "Class": GLib.Variant("s", "user"),
        "Type": GLib.Variant("s", "wayland"),
        "Remote": GLib.Variant("b", False),
        "State": GLib.Variant("s", "active"),
        "LockedHint": GLib.Variant("b", False),
    }.get(name)


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SYSTEM)
    interface = INTERFACES.lookup_interface
    bus.register_object("/org/freedesktop/login1", interface("org.freedesktop.login1.Manager"), manager_call)
    for path in ("/org/freedesktop/login1/user/self", "/org/freedesktop/login1/user/_%d" % os.getuid()):
        bus.register_object(path, interface("org.freedesktop.login1.User"), None, user_property)
    for path in (SESSION, "/org/freedesktop/login1/session/auto", "/org/freedesktop/login1/session/self"):
        bus.register_object(path, interface("org.freedesktop.login1.Session"), session_call, session_property)
    loop = GLib.MainLoop()

    def owned(connection, name):
        print("ready", flush=True)

    def lost(connection, name):
        sys.exit("could not own org.freedesktop.login1 on the bus")

    Gio.bus_own_name_on_connection(bus, "org.freedesktop.login1", Gio.BusNameOwnerFlags.NONE, owned, lost)
    loop.run()


main()
