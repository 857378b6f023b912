"""Every relationship at once, as the program's users reach it, against the sandbox: the real program
under Xvfb, driven through the accessibility interface. Update, open Relationships..., sort the list by
its orphans, double-click the line with the most, and the main window shows that pair's orphan rows.

    tests/app/xvfb/atspi-session /usr/bin/python3 tests/app/xvfb/relationships_road.py PROGRAM

Needs the sandbox's KEELWICK_SANDBOX_* variables (scripts/test sources them). The schema of declared
foreign keys (tests/fixtures/scan/declared.sql) is loaded into a database of its own and dropped after."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_driver import (MainWindow, Program, Sandbox, Table, center, click, expect, find,  # noqa: E402
                          find_all, is_enabled, press, run_road, wait_for, xdotool)

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
DATABASE = "keelwick_scan_declared_atspi"
SANDBOX = Sandbox()


def load_fixture():
    with open(os.path.join(REPO, "tests", "fixtures", "scan", "declared.sql"), encoding="utf-8") as sql:
        SANDBOX.root_sql(sql.read(), DATABASE)


def road(program):
    main_window = MainWindow(program)
    window, results = main_window.window, main_window.results
    main_window.update()

    press(find(window, "push button", "Relationships..."))
    relations = program.window("Relationships")
    unnamed = [f"{o.get_role_name()}" for o in find_all(relations, showing=True)
               if o.get_role_name() in ("push button", "spin button", "tree", "check box")
               and not o.get_name()]
    expect("every control of the window named", unnamed, [])
    lines = Table(wait_for("the relationships list", lambda: next(
        iter(o for o in find_all(relations, name="Relationships", showing=True)
             if o.get_role_name() == "tree"), None)))
    wait_for("the relationships listed", lambda: lines.rows() == 6)
    expect("the declared keys first", [lines.text(r, 2) for r in range(lines.rows())],
           ["declared"] * 4 + ["table name", "key name"])
    columns = [lines.header(c) for c in range(lines.columns())]
    expect("the columns", columns,
           ["From", "To", "Rule", "From type", "To type", "Types", "Rows", "NULLs", "None", "Orphans", "Matched"])
    orphans = columns.index("Orphans")
    pairs = sorted((lines.text(r, 0), lines.text(r, 2)) for r in range(lines.rows()))
    expect("each declared key once, with the implied ones", pairs, [
        ("invoices.buyer", "declared"),
        ("order_lines.order_id", "declared"),
        ("order_lines.product_code", "key name"),
        ("orders.customer_id", "declared"),
        ("shipments.(order_id, line_no)", "declared"),
        ("shipments.order_id", "table name")])

    # Sorted by orphans as a user does it: a click on the header, most first.
    click(lines.table.get_column_header(orphans))
    wait_for("the most orphans first", lambda: lines.text(0, orphans) == "7")
    expect("the line of most orphans", (lines.text(0, 0), lines.text(0, 1)), ("orders.customer_id", "customers.id"))

    # A double-click on it checks that pair in the main window; the field chooser comes first.
    x, y = center(lines.cell(0, 0))
    xdotool("mousemove", str(x), str(y), "click", "--repeat", "2", "--delay", "80", "1")
    chooser = program.window("Dialog")
    press(find(chooser, "push button", "OK"))
    wait_for("the results list filled", lambda: is_enabled(results.obj) and results.rows() == 7
             and not program.windows_named("Dialog", "Relationships"))
    headers = [results.header(c) for c in range(results.columns())]
    key = headers.index("customer_id")
    expect("the orphan rows of orders.customer_id", sorted(results.text(r, key) for r in range(results.rows())),
           ["51", "52", "52", "NULL", "NULL", "NULL", "NULL"])
    expect("the fields chosen", [find(window, "label", name).get_description() for name in ("Name1", "Name2")],
           ["customer_id", "id"])


def main(program_path):
    with SANDBOX.scratch_database(DATABASE):
        load_fixture()
        with SANDBOX.profile(DATABASE) as config:
            with Program([program_path], {"XDG_CONFIG_HOME": config}) as program:
                road(program)


if __name__ == "__main__":
    run_road(main, "PROGRAM")
