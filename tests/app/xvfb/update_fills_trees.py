#!/usr/bin/python3
"""Drives the real keelwick as its users do, through the accessibility interface (AT-SPI), from start to
the filled trees: the system menu's About item (a right click on the window), Settings shows the
profile's host, Update loads the sandbox's sample database into both trees, a field picked on each side
is named and compared, "Check" becomes available, Close ends it.

Run inside tests/app/xvfb/atspi-session; needs KEELWICK_SANDBOX_HOST, _USER, _PASSWORD, _DATABASE.
Usage: update_fills_trees.py PATH/TO/keelwick
"""
import os
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
import pyatspi  # noqa: E402

TIMEOUT = 30
SKIPPED = 77  # the test runner's code for a test that could not run here


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def wait_for(what, probe, timeout=TIMEOUT):
    """Polls probe until it gives a true value: every AT-SPI action is asynchronous."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        # Events (a popup's showing) arrive through the main context.
        while GLib.MainContext.default().iteration(False):
            pass
        try:
            value = probe()
        except (gi.repository.GLib.GError, RuntimeError, LookupError):
            value = None
        if value:
            return value
        time.sleep(0.05)
    fail("waited in vain for " + what)


def find(root, role, name):
    return pyatspi.findDescendant(root, lambda a: a.getRoleName() == role and a.name == name)


def do_action(accessible, action_name):
    action = accessible.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == action_name:
            action.doAction(i)
            return
    fail("%s has no action %s" % (accessible.name, action_name))


def rows(tree):
    table = tree.queryTable()
    return [table.getAccessibleAt(r, 0).name for r in range(table.nRows)]


def row_of(tree, name):
    names = rows(tree)
    return names.index(name) if name in names else None


def click(accessible):
    x, y, w, h = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1"], check=True)


class PopupWatcher:
    """A popup menu is not among the application's children: it is caught by the event of its showing."""

    def __init__(self):
        self.menus = []
        self.listener = Atspi.EventListener.new(self._on_event)
        self.listener.register("object:state-changed:showing")

    def _on_event(self, event):
        try:
            if event.detail1 == 1 and event.source.get_role_name() in ("popup menu", "menu"):
                self.menus.append(event.source)
        except GLib.Error:  # an object that went away before its event was read
            pass

    def stop(self):
        self.listener.deregister("object:state-changed:showing")


def pick_field(tree, table_name, field_name):
    """Expands the table's item by real input (AT-SPI cannot), then selects the field's row."""
    row = wait_for("table %s in %s" % (table_name, tree.name), lambda: row_of(tree, table_name) is not None and
                   row_of(tree, table_name) + 1)
    cell = tree.queryTable().getAccessibleAt(row - 1, 0)
    click(cell)
    subprocess.run(["xdotool", "key", "plus"], check=True)
    field_row = wait_for("field %s under %s" % (field_name, table_name),
                         lambda: (row_of(tree, field_name) or 0) > row - 1 and row_of(tree, field_name) + 1)
    tree.queryTable().addRowSelection(field_row - 1)


def main():
    program = sys.argv[1]
    env_names = ["KEELWICK_SANDBOX_HOST", "KEELWICK_SANDBOX_USER", "KEELWICK_SANDBOX_PASSWORD",
                 "KEELWICK_SANDBOX_DATABASE"]
    if not all(os.environ.get(n) for n in env_names):
        print("SKIP: the sandbox is not running (KEELWICK_SANDBOX_* not set)")
        return SKIPPED
    Atspi.set_timeout(10000, 15000)

    # A profile of this run only; the password goes in plain text, which the program accepts and would
    # protect on its next save.
    config = os.path.join(os.environ["KEELWICK_SESSION_WORK"], "config")
    os.makedirs(os.path.join(config, "Keelwick"), mode=0o700)
    profile = os.path.join(config, "Keelwick", "Keelwick.INI")
    fd = os.open(profile, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, "w") as f:
        f.write("[Connection]\nHost=%s\nUser=%s\nPassword=%s\nDatabase=%s\n" % tuple(os.environ[n] for n in env_names))

    env = dict(os.environ, XDG_CONFIG_HOME=config)
    for name in env_names:
        env.pop(name, None)
    proc = subprocess.Popen([program], env=env)
    try:
        app = wait_for("the program on the accessibility bus", lambda: next(
            (a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.get_process_id() == proc.pid), None))
        window = wait_for("the main window", lambda: find(app, "dialog", "Keelwick"))
        tree1 = find(window, "tree", "Table 1") or find(window, "tree table", "Table 1")
        tree2 = find(window, "tree", "Table 2") or find(window, "tree table", "Table 2")
        check = find(window, "push button", "Check")
        if not (tree1 and tree2 and check):
            fail("the trees or Check are not reachable by name")
        if rows(tree1) or rows(tree2):
            fail("the trees are not empty at start")
        if check.getState().contains(pyatspi.STATE_ENABLED):
            fail("Check is enabled at start")

        # The system menu: a right click on the window opens it; its About item is chosen through AT-SPI.
        popups = PopupWatcher()
        x, y, w, h = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        subprocess.run(["xdotool", "mousemove", str(x + w - 5), str(y + 5), "click", "3"], check=True)
        menu = wait_for("the system menu", lambda: popups.menus and popups.menus[-1])
        about_item = wait_for("its About item", lambda: find(menu, "menu item", "About Keelwick..."))
        popups.stop()
        do_action(about_item, "Press")
        about = wait_for("the About box", lambda: find(app, "dialog", "About Keelwick"))
        if not find(about, "label", "Keelwick Version 1.0"):
            fail("the About box lacks its version text")
        do_action(find(about, "push button", "OK"), "Press")
        wait_for("the About box to close", lambda: find(app, "dialog", "About Keelwick") is None)

        # Settings shows the host of the profile; Cancel leaves it.
        do_action(find(window, "push button", "Settings..."), "Press")
        settings = wait_for("the settings dialog", lambda: find(app, "dialog", "Settings..."))
        host = wait_for("the Host box", lambda: find(settings, "text", "Host:"))
        text = host.queryText()
        if text.getText(0, text.characterCount) != os.environ["KEELWICK_SANDBOX_HOST"]:
            fail("the Host box shows %r" % text.getText(0, text.characterCount))
        do_action(find(settings, "push button", "Cancel"), "Press")
        wait_for("the settings dialog to close", lambda: find(app, "dialog", "Settings...") is None)

        do_action(find(window, "push button", "Update"), "Press")
        names = wait_for("tables in tree 1", lambda: "orders" in rows(tree1) and rows(tree1))
        for table in ("categories", "customers", "notes", "order_items", "orders", "prices", "products"):
            if table not in names:
                fail("tree 1 lacks table %s: %s" % (table, names))
        if rows(tree2) != names:
            fail("the trees differ: %s / %s" % (names, rows(tree2)))

        pick_field(tree1, "orders", "customer_id")
        pick_field(tree2, "customers", "id")
        name1 = find(window, "label", "Name1")
        type2 = find(window, "label", "Type2")
        wait_for("Name1 to show customer_id", lambda: name1.description == "customer_id")
        wait_for("Type2 to show int(11)", lambda: type2.description == "int(11)")
        wait_for("Check to be enabled", lambda: check.getState().contains(pyatspi.STATE_ENABLED))
        comparison = find(window, "label", "Comparison")
        if comparison.description != "":
            fail("the comparison says %r for two int(11) fields" % comparison.description)

        do_action(find(window, "push button", "Close"), "Press")
        code = proc.wait(timeout=TIMEOUT)
        if code != 0:
            fail("keelwick ended with %d" % code)
        print("PASS: start, About from the system menu, Settings, Update, both trees, a field on each side, Close")
        return 0
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


if __name__ == "__main__":
    sys.exit(main())
