#!/usr/bin/python3
"""Stands in for GNOME Shell's screen shield on a test's session bus: owns
org.gnome.ScreenSaver with GetActive and the ActiveChanged signal, and a
SetActive(b) method of its own through which the test raises and lowers it.
Prints "owned" once it has the name."""
from gi.repository import Gio, GLib

NAME, PATH = "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"
INTERFACE = Gio.DBusNodeInfo.new_for_xml("""
<node><interface name="org.gnome.ScreenSaver">
  <method name="GetActive"><arg type="b" direction="out"/></method>
  <method name="SetActive"><arg type="b" direction="in"/></method>
  <signal name="ActiveChanged"><arg type="b"/></signal>
</interface></node>""").interfaces[0]
active = False


def on_call(conn, sender, path, iface, method, params, invocation):
    global active
    if method == "GetActive":
        invocation.return_value(GLib.Variant("(b)", (active,)))
        return
    active = params.unpack()[0]
    conn.emit_signal(None, PATH, NAME, "ActiveChanged", GLib.Variant("(b)", (active,)))
    invocation.return_value(None)


bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
bus.register_object(PATH, INTERFACE, on_call, None, None)
Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE,
                               lambda *_: print("owned", flush=True), None)
GLib.MainLoop().run()
