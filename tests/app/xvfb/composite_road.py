"""A key of two fields, as the program's users meet it, against the sandbox: the real program under Xvfb,
driven through the accessibility interface. Update, choose two fields on each side (a click, then
Ctrl+click), Check, Delete the rows of two keys, Undo (the table back byte for byte, by checksum table),
Add the parent of one key with both its parts; then the Relationships window checks a declared key of two
fields. The database is read back after each step.

    tests/app/xvfb/atspi-session /usr/bin/python3 tests/app/xvfb/composite_road.py PROGRAM

Needs the sandbox's KEELWICK_SANDBOX_* variables (scripts/test sources them). The schema of keys of
several fields (tests/fixtures/composite/composite.sql) is loaded into a database of its own and dropped
after."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_driver import (DriverError, Program, Sandbox, Table, center, choose, expect, find,  # noqa: E402
                          find_all, is_enabled, is_checked, press, run_road, toggle, wait_for, xdotool)
from check_road import Road  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
DATABASE = "keelwick_scan_composite_atspi"
SANDBOX = Sandbox()


def root_sql(sql):
    return SANDBOX.root_sql(sql, DATABASE)


def ids(table):
    return sorted(int(row[0]) for row in root_sql(f"select id from {table}"))


def ctrl_click(tree, table, field):
    """Ctrl+click on a field shown under its (open) table: it joins the key of that side."""
    row = tree.find_row(0, table)
    below = next(r for r in range(row + 1, tree.rows()) if tree.text(r, 0) == field)
    x, y = center(tree.cell(below, 0))
    xdotool("mousemove", str(x), str(y), "keydown", "ctrl", "click", "1", "keyup", "ctrl")


def field_box(window, name):
    return find(window, "label", name).get_description()


def road(program):
    road = Road(program)
    window = road.window
    # Room for every row of the list, so that a right click finds each of them.
    xdotool("search", "--name", "^Keelwick( - .*)?$", "windowmove", "0", "0", "windowsize", "1280", "1024")
    wait_for("the window at the screen's size", lambda: road.results.obj.get_component_iface().get_extents(0).height > 300)
    road.update()
    # The parts are text and integers: the text fields are shown too.
    other = find(window, "check box", "Other")
    toggle(other)
    wait_for("Other ticked", lambda: is_checked(other))

    # The lines of the second shop, whose key no constraint declares (so that the rows a Delete took can go
    # back although they are orphans).
    choose(road.tree1, "cart_lines", "part")
    ctrl_click(road.tree1, "cart_lines", "supplier")
    choose(road.tree2, "stock", "part")
    ctrl_click(road.tree2, "stock", "supplier")
    wait_for("both fields on each side", lambda: field_box(window, "Name1") == "part, supplier"
             and field_box(window, "Name2") == "part, supplier")
    expect("the types of the pairs", (field_box(window, "Type1"), field_box(window, "Type2")),
           ("varchar(20), int(11)", "varchar(20), int(11)"))
    check = find(window, "push button", "Check")
    wait_for("Check enabled", lambda: is_enabled(check))
    press(check)
    chooser = program.window("Dialog")
    toggle(find(chooser, "check box", "id", "cart_lines, table 1"))
    press(find(chooser, "push button", "OK"))
    wait_for("the results list filled", lambda: is_enabled(road.results.obj) and road.results.rows() == 5
             and not program.windows_named("Dialog"))
    expect("the columns", road.headers(), ["Delete", "id", "cart_lines.part", "cart_lines.supplier",
                                           "stock.part", "stock.supplier", "Add"])
    expect("the orphan rows", sorted(int(r[1]) for r in road.rows()), [2, 3, 4, 5, 6])
    before = root_sql("checksum table cart_lines")

    # Delete the keys ('nut', 2) (rows 2 and 3) and ('screw', 1) (row 4): three rows go, no other.
    road.delete([road.row_of(1, "2"), road.row_of(1, "4")], "3 rows")
    for row_id in ("2", "3", "4"):
        road.wait_marks(road.row_of(1, row_id), ("Done", "Unable"))
    expect("cart lines after Delete", ids("cart_lines"), [1, 5, 6])
    expect("('bolt', 3) pending", road.marks(road.row_of(1, "5")), ("", ""))

    road.command([road.row_of(1, "2")], "Undo Delete")
    told = road.message_box("Undo Delete")
    if "3 rows put back" not in told:
        raise DriverError(f"after Undo the box says {told!r}")
    road.wait_marks(road.row_of(1, "3"), ("", ""))
    expect("cart lines after Undo, byte for byte", root_sql("checksum table cart_lines"), before)

    # Add the missing stock ('screw', 1): both parts of the key go in as the row holds them.
    road.command([road.row_of(1, "4")], "Add")
    add = program.window("Add row")
    expect("the key's second part", [b.get_name() for b in find_all(add, "text", showing=True)
                                     if ", table 2" in (b.get_description() or "")][:1], ["supplier (key)"])
    press(find(add, "push button", "OK"))
    road.wait_marks(road.row_of(1, "4"), ("Unable", "Done"))
    expect("the stock added", root_sql("select part, supplier from stock where part = 'screw'"), [["screw", "1"]])
    expect("('nut', 2) still pending", road.marks(road.row_of(1, "2")), ("", ""))

    # The Relationships window counts and checks a declared key of two fields by a double-click.
    press(find(window, "push button", "Relationships..."))
    relations = program.window("Relationships")
    lines = Table(wait_for("the relationships list", lambda: next(
        iter(o for o in find_all(relations, name="Relationships", showing=True) if o.get_role_name() == "tree"),
        None)))
    wait_for("the relationships listed", lambda: lines.rows() >= 5)
    row = lines.find_row(0, "returns.(supplier, part)")
    if row < 0:
        raise DriverError(f"no line of returns: {[lines.text(r, 0) for r in range(lines.rows())]}")
    orphans = [lines.header(c) for c in range(lines.columns())].index("Orphans")
    expect("its orphans", lines.text(row, orphans), "2")
    x, y = center(lines.cell(row, 0))
    xdotool("mousemove", str(x), str(y), "click", "--repeat", "2", "--delay", "80", "1")
    press(find(program.window("Dialog"), "push button", "OK"))
    wait_for("the returns listed", lambda: field_box(window, "Name1") == "supplier, part"
             and road.results.rows() == 2 and not program.windows_named("Dialog", "Relationships"))
    expect("the key of returns in the key's order", field_box(window, "Name2"), "supplier, part")


def main(program_path):
    with SANDBOX.scratch_database(DATABASE):
        with open(os.path.join(REPO, "tests", "fixtures", "composite", "composite.sql"), encoding="utf-8") as sql:
            SANDBOX.root_sql(sql.read(), DATABASE)
        with SANDBOX.profile(DATABASE) as config:
            with Program([program_path], {"XDG_CONFIG_HOME": config, "XDG_DATA_HOME": config}) as program:
                road(program)


if __name__ == "__main__":
    run_road(main, "PROGRAM")
