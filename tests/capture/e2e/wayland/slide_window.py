#!/usr/bin/python3
# A native Wayland window of known title, size and colours, showing one slide: a red band
# on top and a black title on white. SIGUSR1 starts (and stops again) a small square
# whose colour changes ten times a second, like a video in the slide. Runs until killed.
#   slide_window.py TITLE
import signal
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

WIDTH, HEIGHT, BAND = 640, 400, 80

css = Gtk.CssProvider()
css.load_from_data(b"""
window, box { background-color: #ffffff; }
#band { background-color: #ff0000; }
label { color: #000000; font-family: "DejaVu Sans"; }
#title { font-size: 40px; }
#point { font-size: 28px; }
#video { background-color: #0000ff; }
#video.other { background-color: #00ff00; }
""")
Gtk.StyleContext.add_provider_for_screen(
    __import__("gi.repository.Gdk", fromlist=["Gdk"]).Screen.get_default(), css,
    Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)

window = Gtk.Window(title=sys.argv[1])
window.set_decorated(False)
window.set_resizable(False)
column = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
column.set_size_request(WIDTH, HEIGHT)
band = Gtk.Box()
band.set_name("band")
band.set_size_request(WIDTH, BAND)
column.pack_start(band, False, False, 0)
for name, text in (("title", "Quarterly Results"), ("point", "Revenue grew ten percent")):
    label = Gtk.Label(label=text)
    label.set_name(name)
    label.set_halign(Gtk.Align.START)
    label.set_margin_start(40)
    label.set_margin_top(40)
    column.pack_start(label, False, False, 0)
video = Gtk.Box()
video.set_name("video")
video.set_size_request(40, 40)
video.set_halign(Gtk.Align.END)
video.set_margin_end(40)
video.set_margin_top(20)
column.pack_start(video, False, False, 0)
window.add(column)
moving = {"timer": None}


def flip():
    style = video.get_style_context()
    (style.remove_class if style.has_class("other") else style.add_class)("other")
    return True


def toggle():
    if moving["timer"]:
        GLib.source_remove(moving["timer"])
        moving["timer"] = None
    else:
        moving["timer"] = GLib.timeout_add(100, flip)
    return True


GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, toggle)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
