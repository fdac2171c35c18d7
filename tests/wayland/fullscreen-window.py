# A window that opens later and asks for the whole screen, as a video player or a game does: GTK
# on Wayland, its app id the first argument, taken through GTK's --name as zenity's is.
import sys

app_id = sys.argv[1]
# GTK takes its options from here when it is imported, and removes them.
sys.argv = [sys.argv[0], "--name=" + app_id]

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk

window = Gtk.Window(title=app_id)
window.connect("destroy", Gtk.main_quit)
window.fullscreen()
window.show_all()
Gtk.main()
