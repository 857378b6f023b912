"""The main window's frame as its users meet it, against a database of 400 tables in the sandbox: the real
program under Xvfb, driven through the accessibility interface and real keys. Esc leaves the window
open; resized to 1200 x 900 the trees and the list take the room; a type too long for its place shows
whole in its tooltip; Ctrl+F and typing narrow a tree of 400 tables; Tab reaches a box of the field
chooser and the space bar ticks it; after Check the list has the focus; the chosen fields, the size and
the filters come back at the next start.

    tests/app/xvfb/atspi-session /usr/bin/python3 tests/app/xvfb/window_road.py PROGRAM

Needs the sandbox's KEELWICK_SANDBOX_* variables (scripts/test sources them). The scratch database it
makes is dropped again at the end."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_driver import (DriverError, MainWindow, Program, Sandbox, children, choose, click,  # noqa: E402
                          find, is_checked, is_enabled, key, press, run_road, wait_for, xdotool)
from gi.repository import Atspi  # noqa: E402  (its version is chosen by the driver)

TABLES = 400
SCRATCH = "keelwick_scan_window"  # the sandbox lets its gateway user make and drop keelwick_scan_*
LONG_TYPE = "bigint(20) unsigned zerofill"


SANDBOX = Sandbox()


def make_scratch():
    """tbl_0000 ... tbl_0399, each with an id and a ref; tbl_0007 also carries a long type, and
    tbl_0001's ref 2 has no row in tbl_0002."""
    sql = []
    for t in range(TABLES):
        extra = f", code {LONG_TYPE}" if t == 7 else ""
        sql.append(f"create table tbl_{t:04d} (id int(11) not null primary key, ref int(11){extra});")
    sql.append("insert into tbl_0001 values (1, 1), (2, 2);")
    sql.append("insert into tbl_0002 values (1, NULL);")
    SANDBOX.root_sql("\n".join(sql), SCRATCH)


def expect(what, condition, detail=""):
    if not condition:
        raise DriverError(f"{what}: {detail}")
    print(f"ok  {what}")


def extents(obj):
    return obj.get_component_iface().get_extents(Atspi.CoordType.SCREEN)


def has_state(obj, state):
    return obj.get_state_set().contains(state)


def top_names(tree):
    """The table rows of a tree (its flattened rows whose name starts like a table)."""
    return [tree.text(r, 0) for r in range(tree.rows()) if tree.text(r, 0).startswith("tbl_")]


def window_id(program):
    found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(program.process.pid),
                            "--name", "^Keelwick( - .*)?$"], capture_output=True, text=True, check=True)
    return found.stdout.split()[0]


class Road(MainWindow):
    def update(self):
        press(find(self.window, "push button", "Update"))
        wait_for(f"{TABLES} tables in both trees",
                 lambda: len(top_names(self.tree1)) == TABLES and len(top_names(self.tree2)) == TABLES)


def first_run(program):
    road = Road(program)
    # Esc with the focus in the window: the window stays, and answers the next command.
    click(road.tree1.obj)
    wait_for("tree 1 focused", lambda: has_state(road.tree1.obj, Atspi.StateType.FOCUSED))
    key("Escape")
    road.update()
    expect("Esc leaves the window open", program.process.poll() is None and has_state(road.window, Atspi.StateType.SHOWING))

    # Resized, the trees and the list take the room; the buttons stay at the right.
    before = {name: extents(obj) for name, obj in
              (("tree1", road.tree1.obj), ("tree2", road.tree2.obj), ("list", road.results.obj))}
    xdotool("windowsize", window_id(program), "1200", "900")
    wait_for("the window at 1200 x 900", lambda: (extents(road.window).width, extents(road.window).height) == (1200, 900))
    win = extents(road.window)
    tree1, tree2, results = extents(road.tree1.obj), extents(road.tree2.obj), extents(road.results.obj)
    close = extents(find(road.window, "push button", "Close"))
    update = extents(find(road.window, "push button", "Update"))
    print(f"    at 1200x900: tree 1 {tree1.width}x{tree1.height}, tree 2 {tree2.width}x{tree2.height}, "
          f"list {results.width}x{results.height} (were {before['tree1'].width}x{before['tree1'].height} and "
          f"{before['list'].width}x{before['list'].height})")
    expect("the trees grew", tree1.width > before["tree1"].width + 150 and tree1.height > before["tree1"].height + 150
           and abs(tree1.width - tree2.width) <= 1, f"{tree1.width}x{tree1.height}")
    expect("the middle column between the trees", tree1.x + tree1.width < update.x < update.x + update.width < tree2.x)
    expect("the list grew", results.width > before["list"].width + 400 and results.height > before["list"].height + 150,
           f"{results.width}x{results.height}")
    expect("Close at the bottom right", win.x + win.width - (close.x + close.width) < 20
           and win.y + win.height - (close.y + close.height) < 20 and close.x > results.x + results.width)
    xdotool("windowsize", window_id(program), "700", "480")
    wait_for("the window at 700 x 480", lambda: extents(road.window).width == 700)

    # A type too long for its place: cut on screen, whole in its tooltip.
    choose(road.tree1, "tbl_0007", "code")
    type1 = find(road.window, "label", "Type1")
    wait_for("Type1 names the type", lambda: type1.get_description() == LONG_TYPE)
    x, y = extents(type1).x + 5, extents(type1).y + extents(type1).height // 2
    xdotool("mousemove", str(x), str(y))
    xdotool("mousemove", str(x + 2), str(y))

    def tooltip():
        return [w for w in children(program.app) if w.get_role_name() == "tool tip" and w.get_name() == LONG_TYPE]
    wait_for("the tooltip with the whole type", tooltip)
    print("ok  the long type shows whole in its tooltip")

    # Find in a tree of 400 tables: Ctrl+F goes to the box over the tree in use, typing narrows it.
    click(road.tree2.cell(0, 0))
    key("ctrl+f")
    find2 = find(road.window, "text", "Find in table 2")
    wait_for("the find box of tree 2 focused", lambda: has_state(find2, Atspi.StateType.FOCUSED))
    xdotool("type", "--delay", "30", "TBL_012")
    wait_for("tree 2 narrowed to ten tables", lambda: top_names(road.tree2) == [f"tbl_{t:04d}" for t in range(120, 130)])
    expect("tree 1 keeps all its tables", len(top_names(road.tree1)) == TABLES)
    key("ctrl+a", "BackSpace")
    wait_for("tree 2 whole again", lambda: len(top_names(road.tree2)) == TABLES)

    # The chooser through the keyboard: Tab to the first box that is no key, space ticks it.
    choose(road.tree1, "tbl_0001", "ref")
    choose(road.tree2, "tbl_0002", "id")
    check = find(road.window, "push button", "Check")
    wait_for("Check enabled", lambda: is_enabled(check))
    press(check)
    chooser = program.window("Dialog")
    wanted = find(chooser, "check box", "id", "tbl_0001, table 1")
    for _ in range(4):
        if has_state(wanted, Atspi.StateType.FOCUSED):
            break
        key("Tab")
    wait_for("Tab to reach the box of tbl_0001.id", lambda: has_state(wanted, Atspi.StateType.FOCUSED), 5)
    box = wanted
    expect("the box starts clear", not is_checked(box))
    key("space")
    wait_for("the box ticked by the space bar", lambda: is_checked(box))
    press(find(chooser, "push button", "OK"))
    wait_for("the results list filled", lambda: is_enabled(road.results.obj) and road.results.rows() == 1)
    headers = [road.results.header(c) for c in range(road.results.columns())]
    # Table 2's key is an id too: the header names its table.
    expect("the ticked field is a column", headers[:2] == ["Delete", "tbl_0001.id"], headers)
    wait_for("the list has the focus after Check", lambda: has_state(road.results.obj, Atspi.StateType.FOCUSED))
    print("ok  the list has the focus after Check")

    press(find(road.window, "push button", "Close"))
    expect("Close ends the program", program.process.wait(timeout=30) == 0)


def second_run(program):
    road = Road(program)
    size = extents(road.window)
    expect("the size comes back", (size.width, size.height) == (700, 480), f"{size.width}x{size.height}")
    road.update()
    name1 = find(road.window, "label", "Name1")
    name2 = find(road.window, "label", "Name2")
    wait_for("the chosen fields selected again", lambda: name1.get_description() == "ref" and name2.get_description() == "id")
    expect("Check ready with them", is_enabled(find(road.window, "push button", "Check")))
    press(find(road.window, "push button", "Close"))
    program.process.wait(timeout=30)


def main(program_path):
    with SANDBOX.scratch_database(SCRATCH):
        make_scratch()
        with SANDBOX.profile(SCRATCH) as config:
            for run in (first_run, second_run):
                with Program([program_path], {"XDG_CONFIG_HOME": config}) as program:
                    run(program)


if __name__ == "__main__":
    run_road(main, "PROGRAM")
