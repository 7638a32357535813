#!/usr/bin/python3
"""Holds an idle inhibitor on org.gnome.SessionManager, as a video player
does, until this process ends (the session manager drops an inhibitor with
the connection that asked for it). Prints "inhibited" once it holds it."""
from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
IDLE = 8
bus.call_sync("org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager", "Inhibit",
              GLib.Variant("(susu)", ("idle-test", 0, "a video is playing", IDLE)), None, 0, 5000, None)
print("inhibited", flush=True)
GLib.MainLoop().run()
