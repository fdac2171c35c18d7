# A window that opens later, GTK on Wayland, its app id the first argument, taken through GTK's
# --name; with "fullscreen" after it, one that asks for the whole screen, as a video player or a
# game does.
import sys

app_id, fullscreen = sys.argv[1], sys.argv[2:] == ["fullscreen"]
# GTK takes its options from here when it is imported, and removes them.
sys.argv = [sys.argv[0], "--name=" + app_id]

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk

window = Gtk.Window(title=app_id)
window.connect("destroy", Gtk.main_quit)
if fullscreen:
    window.fullscreen()
else:
    window.set_default_size(320, 160)
window.show_all()
Gtk.main()
