"""A long Add as its users meet it, against the sandbox: 50 orphan rows whose parent table has a NOT NULL
field without a default that nobody chose. The add-row dialog counts the series in its caption and
offers that field; the operator fills it twice, then leaves the series, once with Stop and once with the
close box. The database holds exactly the rows that were added.

    tests/app/xvfb/atspi-session /usr/bin/python3 tests/app/xvfb/add_series.py PROGRAM

Needs the sandbox's KEELWICK_SANDBOX_* variables (scripts/test sources them)."""

import ctypes
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_driver import (DriverError, Program, children, expect, find, press, run_road, set_text,  # noqa: E402
                          wait_for)
from check_road import DATABASE, SANDBOX, Road, root_sql  # noqa: E402

CHILD = f"kw_series_child_{os.getpid()}"
PARENT = f"kw_series_parent_{os.getpid()}"


def close_window(title):
    """What a window manager's close box does: WM_DELETE_WINDOW to the window of that title."""
    window = int(subprocess.run(["xdotool", "search", "--name", f"^{title}$"], capture_output=True, text=True,
                                check=True).stdout.split()[0])
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]

    display = x11.XOpenDisplay(None)
    event = Event()
    event.client.type = 33  # ClientMessage
    event.client.window = window
    event.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.client.format = 32
    event.client.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def parents():
    return root_sql(f"select id, name from {PARENT} order by id")


def series(road, total, first_key, leave):
    """Add on every pending row: two rows filled and added, then the third dialog left by leave."""
    road.command(list(range(50)), "Add")
    for n in (1, 2):
        dialog = road.program.window(f"Add row {n} of {total}")
        # The field that nobody chose, offered because an insert cannot do without it.
        find(dialog, "label", "name (required)")
        # A field the insert cannot do without says so in its name.
        set_text(find(dialog, "text", "name (required)", f"{PARENT}, table 2"), f"Parent {n}")
        press(find(dialog, "push button", "OK"))
        road.program.wait_closed(f"Add row {n} of {total}")
    third = f"Add row 3 of {total}"
    dialog = road.program.window(third)
    leave(dialog, third)
    wait_for("the series ended", lambda: not [w for w in children(road.program.app)
                                              if (w.get_name() or "").startswith("Add row")], 5)
    added = [[str(first_key), "Parent 1"], [str(first_key + 1), "Parent 2"]]
    return added


def main(program_path):
    root_sql(f"create table {CHILD} (id int primary key, ref int)")
    root_sql(f"create table {PARENT} (id int primary key, name varchar(20) not null)")
    root_sql(f"insert into {CHILD} select seq, 1000 + seq from seq_1_to_50")
    try:
        with SANDBOX.profile(DATABASE) as config, Program([program_path], {"XDG_CONFIG_HOME": config}) as program:
            road = Road(program)
            road.update()
            try:
                road.check(CHILD, "ref", PARENT, "id")
            except DriverError:
                # A first click into a freshly filled tree may not select under Xvfb without a window
                # manager, so the table does not open; a user clicks again. Not once the chooser is up.
                if program.windows_named("Dialog"):
                    raise
                road.check(CHILD, "ref", PARENT, "id")
            expect("the orphan rows", road.results.rows(), 50)

            def stop(dialog, _title):
                press(find(dialog, "push button", "Stop"))
            added = series(road, 50, 1001, stop)
            expect("the parents after Stop", parents(), added)
            expect("the marks after Stop", [road.marks(r) for r in range(4)],
                   [("Unable", "Done")] * 2 + [("", "")] * 2)

            added += series(road, 48, 1003, lambda _dialog, title: close_window(title))
            expect("the parents after the close box", parents(), added)
            expect("the marks after the close box", [road.marks(r) for r in range(6)],
                   [("Unable", "Done")] * 4 + [("", "")] * 2)
    finally:
        root_sql(f"drop table if exists {CHILD}, {PARENT}")


if __name__ == "__main__":
    run_road(main, "PROGRAM")
