#!/usr/bin/python3
"""Drives the real keelwick as its users do, through the accessibility interface (AT-SPI), from start to
the filled trees: the system menu's About item (a right click on the window), Settings shows the
profile's host, Update loads the sandbox's sample database into both trees, a field picked on each side
is named and compared, "Check" becomes available, Close ends it.

Run inside tests/app/xvfb/atspi-session; needs KEELWICK_SANDBOX_HOST, _USER, _PASSWORD, _DATABASE.
Usage: update_fills_trees.py PATH/TO/keelwick
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_driver import (DriverError, PopupWatcher, Program, Table, children, choose, find,  # noqa: E402
                          is_enabled, press, text_of, wait_for, write_profile, xdotool)
from gi.repository import Atspi  # noqa: E402  (its version is chosen by the driver)

SKIPPED = 77  # the test runner's code for a test that could not run here
ENV_NAMES = ["KEELWICK_SANDBOX_HOST", "KEELWICK_SANDBOX_USER", "KEELWICK_SANDBOX_PASSWORD",
             "KEELWICK_SANDBOX_DATABASE"]


def fail(message):
    raise DriverError(message)


def names(tree):
    return [tree.text(r, 0) for r in range(tree.rows())]


def closed(program, name):
    return not [w for w in children(program.app) if w.get_name() == name]


def run(program_path):
    host = os.environ["KEELWICK_SANDBOX_HOST"]
    config = os.path.join(os.environ["KEELWICK_SESSION_WORK"], "config")
    write_profile(config, *(os.environ[n] for n in ENV_NAMES))
    # The program learns the connection from its profile alone, as a user's would.
    for name in ENV_NAMES:
        os.environ.pop(name)
    program = Program([program_path], {"XDG_CONFIG_HOME": config})
    try:
        window = program.window("Keelwick")
        tree1 = Table(find(window, "tree", "Table 1"))
        tree2 = Table(find(window, "tree", "Table 2"))
        check = find(window, "push button", "Check")
        if tree1.rows() or tree2.rows():
            fail("the trees are not empty at start")
        if is_enabled(check):
            fail("Check is enabled at start")

        # The system menu: a right click on the window opens it; its About item is chosen through AT-SPI.
        popups = PopupWatcher()
        extents = window.get_component_iface().get_extents(Atspi.CoordType.SCREEN)
        xdotool("mousemove", str(extents.x + extents.width - 5), str(extents.y + 5), "click", "3")
        menu = popups.next_menu()
        press(find(menu, "menu item", "About Keelwick..."))
        about = program.window("About Keelwick")
        find(about, "label", "Keelwick Version 1.0.0.1")
        press(find(about, "push button", "OK"))
        wait_for("the About box to close", lambda: closed(program, "About Keelwick"))

        # Settings shows the host of the profile; Cancel leaves it.
        press(find(window, "push button", "Settings..."))
        settings = program.window("Settings...")
        shown = text_of(find(settings, "text", "Host:"))
        if shown != host:
            fail("the Host box shows %r" % shown)
        press(find(settings, "push button", "Cancel"))
        wait_for("the settings dialog to close", lambda: closed(program, "Settings..."))

        press(find(window, "push button", "Update"))
        tables = wait_for("tables in tree 1", lambda: "orders" in names(tree1) and names(tree1))
        for table in ("categories", "customers", "notes", "order_items", "orders", "prices", "products"):
            if table not in tables:
                fail("tree 1 lacks table %s: %s" % (table, tables))
        if names(tree2) != tables:
            fail("the trees differ: %s / %s" % (tables, names(tree2)))

        choose(tree1, "orders", "customer_id")
        choose(tree2, "customers", "id")
        name1 = find(window, "label", "Name1")
        type2 = find(window, "label", "Type2")
        wait_for("Name1 to show customer_id", lambda: name1.get_description() == "customer_id")
        wait_for("Type2 to show int(11)", lambda: type2.get_description() == "int(11)")
        wait_for("Check to be enabled", lambda: is_enabled(check))
        comparison = find(window, "label", "Comparison")
        if comparison.get_description() != "":
            fail("the comparison says %r for two int(11) fields" % comparison.get_description())

        press(find(window, "push button", "Close"))
        code = program.process.wait(timeout=30)
        if code != 0:
            fail("keelwick ended with %d" % code)
    finally:
        program.stop()
    print("PASS: start, About from the system menu, Settings, Update, both trees, a field on each side, Close")
    return 0


def main():
    if len(sys.argv) != 2:
        print("usage: update_fills_trees.py PROGRAM", file=sys.stderr)
        return 2
    if not all(os.environ.get(n) for n in ENV_NAMES):
        print("SKIP: the sandbox is not running (KEELWICK_SANDBOX_* not set)")
        return SKIPPED
    try:
        return run(sys.argv[1])
    except DriverError as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
