#!/usr/bin/python3
"""Stands in for GNOME Shell's idle monitor (org.gnome.Mutter.IdleMonitor) on a
test's session bus, for what the real one cannot be made to do on demand: end
and start again, as GNOME Shell does when it restarts. As Mutter's: the idle
time counts from its start and from each ResetIdletime (the test's input); an
idle watch fires to the connection that added it each time the idle time
passes its interval, a user-active watch once, at the next input. Prints
"owned" once it has the name."""
import time

from gi.repository import Gio, GLib

NAME, PATH = "org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core"
INTERFACE = Gio.DBusNodeInfo.new_for_xml("""
<node><interface name="org.gnome.Mutter.IdleMonitor">
  <method name="GetIdletime"><arg type="t" direction="out"/></method>
  <method name="AddIdleWatch"><arg type="t" direction="in"/><arg type="u" direction="out"/></method>
  <method name="AddUserActiveWatch"><arg type="u" direction="out"/></method>
  <method name="RemoveWatch"><arg type="u" direction="in"/></method>
  <method name="ResetIdletime"/>
  <signal name="WatchFired"><arg type="u"/></signal>
</interface></node>""").interfaces[0]

last_input = time.monotonic()
watches = {}  # id: [connection's name, interval in ms (None: user-active), timer]
next_id = 1


def fire(conn, watch):
    conn.emit_signal(watches[watch][0], PATH, NAME, "WatchFired", GLib.Variant("(u)", (watch,)))


def arm(conn, watch):
    def due():
        watches[watch][2] = None
        fire(conn, watch)
        return False
    left = last_input + watches[watch][1] / 1000 - time.monotonic()
    watches[watch][2] = GLib.timeout_add(max(0, int(left * 1000)), due)


def add(conn, sender, interval):
    global next_id
    watch, next_id = next_id, next_id + 1
    watches[watch] = [sender, interval, None]
    if interval is not None:
        arm(conn, watch)
    return watch


def remove(watch):
    if watch in watches:
        if watches[watch][2] is not None:
            GLib.source_remove(watches[watch][2])
        del watches[watch]


def on_call(conn, sender, path, iface, method, params, invocation):
    global last_input
    if method == "GetIdletime":
        invocation.return_value(GLib.Variant("(t)", (int((time.monotonic() - last_input) * 1000),)))
    elif method == "AddIdleWatch":
        invocation.return_value(GLib.Variant("(u)", (add(conn, sender, params.unpack()[0]),)))
    elif method == "AddUserActiveWatch":
        invocation.return_value(GLib.Variant("(u)", (add(conn, sender, None),)))
    elif method == "RemoveWatch":
        remove(params.unpack()[0])
        invocation.return_value(None)
    else:
        last_input = time.monotonic()
        for watch in list(watches):
            if watches[watch][1] is None:
                fire(conn, watch)
                remove(watch)
            else:
                if watches[watch][2] is not None:
                    GLib.source_remove(watches[watch][2])
                arm(conn, watch)
        invocation.return_value(None)


bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
bus.register_object(PATH, INTERFACE, on_call, None, None)
Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE,
                               lambda *_: print("owned", flush=True), None)
GLib.MainLoop().run()
