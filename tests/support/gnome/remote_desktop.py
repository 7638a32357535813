#!/usr/bin/python3
"""Input and screen capture for a test's headless GNOME compositor, through
Mutter's RemoteDesktop and ScreenCast D-Bus API. Mutter ends the sessions when
the connection that made them closes, so this process stays for the test.

Usage: remote_desktop.py COMMAND_FIFO STATE_FOLDER
  Writes STATE_FOLDER/node (the PipeWire node of the primary monitor's
  stream) once the stream is up, then reads commands from the FIFO, one a line:
    key CODE      press and release an evdev key code (57 = space)
    rel DX DY     move the pointer by DX, DY
    quit
  Each command's result is appended to STATE_FOLDER/acks ("ok N" / "err N: why").
"""
import os
import sys

from gi.repository import Gio, GLib

fifo, state = sys.argv[1], sys.argv[2]
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
loop = GLib.MainLoop()
RD, SC = "org.gnome.Mutter.RemoteDesktop", "org.gnome.Mutter.ScreenCast"


def call(name, path, iface, method, args=None):
    return bus.call_sync(name, path, iface, method, args, None, Gio.DBusCallFlags.NONE, 5000, None).unpack()


rd_path = call(RD, "/org/gnome/Mutter/RemoteDesktop", RD, "CreateSession")[0]
rd_id = call(RD, rd_path, "org.freedesktop.DBus.Properties", "Get",
             GLib.Variant("(ss)", (RD + ".Session", "SessionId")))[0]
sc_path = call(SC, "/org/gnome/Mutter/ScreenCast", SC, "CreateSession",
               GLib.Variant("(a{sv})", ({"remote-desktop-session-id": GLib.Variant("s", rd_id)},)))[0]
stream_path = call(SC, sc_path, SC + ".Session", "RecordMonitor",
                   GLib.Variant("(sa{sv})", ("", {"cursor-mode": GLib.Variant("u", 0)})))[0]


def on_signal(conn, sender, path, iface, signal, params):
    if signal == "PipeWireStreamAdded":
        with open(os.path.join(state, "node.part"), "w") as f:
            f.write(f"{params.unpack()[0]}\n")
        os.rename(os.path.join(state, "node.part"), os.path.join(state, "node"))
    elif signal == "Closed":
        loop.quit()


bus.signal_subscribe(SC, SC + ".Stream", "PipeWireStreamAdded", stream_path, None, 0, on_signal)
bus.signal_subscribe(RD, RD + ".Session", "Closed", rd_path, None, 0, on_signal)
call(RD, rd_path, RD + ".Session", "Start")

count = 0


def notify(method, signature, *args):
    call(RD, rd_path, RD + ".Session", method, GLib.Variant(signature, args))


def handle(line):
    global count
    count += 1
    words = line.split()
    try:
        if words[0] == "key":
            notify("NotifyKeyboardKeycode", "(ub)", int(words[1]), True)
            notify("NotifyKeyboardKeycode", "(ub)", int(words[1]), False)
        elif words[0] == "rel":
            notify("NotifyPointerMotionRelative", "(dd)", float(words[1]), float(words[2]))
        elif words[0] == "quit":
            loop.quit()
        else:
            raise ValueError("unknown command")
        result = f"ok {count}"
    except Exception as e:  # the test reads why
        result = f"err {count}: {e}"
    with open(os.path.join(state, "acks"), "a") as f:
        f.write(result + "\n")


# Opened read-write so that it never reaches end of file between writers.
fd = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
pending = b""


def on_data(channel, condition):
    global pending
    try:
        pending += os.read(fd, 4096)
    except BlockingIOError:
        return True
    while b"\n" in pending:
        line, pending = pending.split(b"\n", 1)
        if line.strip():
            handle(line.decode())
    return True


GLib.io_add_watch(GLib.IOChannel.unix_new(fd), GLib.PRIORITY_DEFAULT, GLib.IO_IN, on_data)
loop.run()
try:
    call(RD, rd_path, RD + ".Session", "Stop")
except GLib.Error:
    pass
