"""Every relationship at once, as the program's users reach it, against the sandbox: the real program
under Xvfb, driven through the accessibility interface. Update, open Relationships..., sort the list by
its orphans, double-click the line with the most, and the main window shows that pair's orphan rows.

    tests/app/xvfb/atspi-session /usr/bin/python3 tests/app/xvfb/relationships_road.py PROGRAM

Needs the sandbox's KEELWICK_SANDBOX_* variables (scripts/test sources them). The schema of declared
foreign keys (tests/fixtures/scan/declared.sql) is loaded into a database of its own and dropped after."""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_driver import (DriverError, Program, Table, children, click, find, find_all, is_enabled,  # noqa: E402
                          press, wait_for, write_profile, xdotool, center)

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
DATABASE = "keelwick_scan_declared_atspi"


def env(name):
    value = os.environ.get(name)
    if not value:
        print(f"relationships_road: {name} is not set: start the sandbox and source its env file",
              file=sys.stderr)
        sys.exit(77)
    return value


SOCKET = env("KEELWICK_SANDBOX_SOCKET")
ROOT_CONFIG = env("KEELWICK_SANDBOX_ROOT_CONFIG")


def root_sql(text, database=None):
    command = ["mariadb", f"--defaults-file={ROOT_CONFIG}", f"--socket={SOCKET}", "-N", "-B"]
    command += [database] if database else []
    subprocess.run(command, input=text, capture_output=True, text=True, check=True)


def load_fixture():
    root_sql(f"drop database if exists {DATABASE}; create database {DATABASE};")
    with open(os.path.join(REPO, "tests", "fixtures", "scan", "declared.sql"), encoding="utf-8") as sql:
        root_sql(sql.read(), DATABASE)


def expect(what, actual, expected):
    if actual != expected:
        raise DriverError(f"{what}: expected {expected!r}, got {actual!r}")
    print(f"ok  {what}")


def road(program):
    window = program.window("Keelwick")
    tree1 = Table(find(window, "tree", "Table 1"))
    results = Table(find(window, "table", "Results"))
    press(find(window, "push button", "Update"))
    wait_for("the trees filled", lambda: tree1.rows() > 3)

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
           ["From", "To", "Rule", "From type", "To type", "Types", "Rows", "NULLs", "Orphans", "Matched"])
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
             and not [w for w in children(program.app) if w.get_name() in ("Dialog", "Relationships")])
    headers = [results.header(c) for c in range(results.columns())]
    key = headers.index("customer_id")
    expect("the orphan rows of orders.customer_id", sorted(results.text(r, key) for r in range(results.rows())),
           ["51", "52", "52", "NULL", "NULL", "NULL", "NULL"])
    expect("the fields chosen", [find(window, "label", name).get_description() for name in ("Name1", "Name2")],
           ["customer_id", "id"])


def main():
    if len(sys.argv) != 2:
        print("usage: relationships_road.py PROGRAM", file=sys.stderr)
        return 2
    load_fixture()
    with tempfile.TemporaryDirectory() as config:
        write_profile(config, env("KEELWICK_SANDBOX_HOST"), env("KEELWICK_SANDBOX_USER"),
                      env("KEELWICK_SANDBOX_PASSWORD"), DATABASE)
        for name in [n for n in os.environ if n.startswith("KEELWICK_SANDBOX_")]:
            os.environ.pop(name)
        program = Program([sys.argv[1]], {"XDG_CONFIG_HOME": config})
        try:
            road(program)
        finally:
            program.stop()
            root_sql(f"drop database if exists {DATABASE};")
    print("relationships road: all steps passed")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except DriverError as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        sys.exit(1)
