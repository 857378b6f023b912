"""The windows at scale 2 (QT_SCALE_FACTOR=2) on a screen of 1600 x 1200 pixels under a window manager,
as a user of a high-density screen meets them: every window whole on the screen, Relationships...
before Update says what to do, and screenshots of the main window, the chooser, the Relationships
window and a message box go to $KEELWICK_UI_SHOTS.

    tests/app/xvfb/atspi-session --window-manager --screen 1600x1200x24 /usr/bin/python3 \\
        tests/app/xvfb/scale_road.py PROGRAM

Needs the sandbox's KEELWICK_SANDBOX_* variables (scripts/test sources them); it changes no data."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_driver import (DriverError, MainWindow, Program, Sandbox, children, expect, find,  # noqa: E402
                          center, find_all, is_enabled, key, press, run_road, screenshot, text_of, wait_for,
                          xdotool)
from gi.repository import Atspi  # noqa: E402  (its version is chosen by the driver)

SANDBOX = Sandbox()
SCALE = 2
# The screen in the logical pixels that the program's extents are given in.
SCREEN = (1600 // SCALE, 1200 // SCALE)


def on_screen(what, obj):
    e = obj.get_component_iface().get_extents(Atspi.CoordType.SCREEN)
    inside = e.x >= 0 and e.y >= 0 and e.x + e.width <= SCREEN[0] and e.y + e.height <= SCREEN[1]
    if not inside:
        raise DriverError(f"{what} is not whole on the screen: {e.x},{e.y} {e.width}x{e.height}")
    print(f"ok  {what} whole on the screen")


def click_scaled(obj):
    """A click where obj is on the screen: its extents are logical pixels, xdotool's are the device's."""
    x, y = center(obj)
    xdotool("mousemove", str(x * SCALE), str(y * SCALE), "click", "1")


def road(program):
    main = MainWindow(program)
    window = main.window

    # Before any Update there is nothing to relate, and the window says so instead of an empty list.
    press(find(window, "push button", "Relationships..."))
    box = program.window("Relationships", roles=("alert", "dialog"))
    said = " ".join(text_of(label) for label in find_all(box, "label") if text_of(label))
    expect("Relationships... before Update", "Press Update to read the database first." in said, True)
    screenshot("xvfb-scale2-message-box", box, scale=SCALE)
    press(find(box, "push button", "OK"))
    wait_for("the box closed", lambda: not program.windows_named("Relationships"))

    main.update()
    for tree, table, field in ((main.tree1, "orders", "customer_id"), (main.tree2, "customers", "id")):
        row = wait_for(f"table {table} shown", lambda t=tree, n=table: t.find_row(0, n) + 1) - 1
        click_scaled(tree.cell(row, 0))
        key("Right")
        field_row = wait_for(f"{table}.{field} shown", lambda t=tree, r=row, f=field: next(
            (b for b in range(r + 1, t.rows()) if t.text(b, 0) == f), None))
        click_scaled(tree.cell(field_row, 0))
    check = find(window, "push button", "Check")
    wait_for("Check enabled", lambda: is_enabled(check))
    press(check)
    chooser = program.window("Dialog")
    null_box = find(chooser, "check box", "List rows whose key is NULL")
    find(chooser, "push button", "Cancel")
    on_screen("the chooser's NULL box", null_box)
    screenshot("xvfb-scale2-chooser", chooser, scale=SCALE)
    press(find(chooser, "push button", "OK"))
    wait_for("the orphan rows listed", lambda: is_enabled(main.results.obj) and main.results.rows() == 5
             and not program.windows_named("Dialog"))
    on_screen("the main window", window)
    screenshot("xvfb-scale2-main-window", window, scale=SCALE)

    press(find(window, "push button", "Relationships..."))
    relations = program.window("Relationships")
    wait_for("the relationships listed", lambda: any(o.get_role_name() == "tree" for o in children(relations)))
    close = find(relations, "push button", "Close")
    on_screen("Relationships' Close", close)
    on_screen("Relationships' Check", find(relations, "push button", "Check"))
    screenshot("xvfb-scale2-relationships", relations, scale=SCALE)
    press(close)
    program.wait_closed("Relationships")


def main(program_path):
    with SANDBOX.profile(SANDBOX.database) as config:
        with Program([program_path], {"XDG_CONFIG_HOME": config, "XDG_DATA_HOME": config,
                                      "QT_SCALE_FACTOR": "2"}) as program:
            road(program)


if __name__ == "__main__":
    run_road(main, "PROGRAM")
