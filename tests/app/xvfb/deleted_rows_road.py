"""Copies of deleted rows put back from "Deleted rows...", against the sandbox: the real program under
Xvfb, driven through the accessibility interface. A Delete allowed in Settings to cascade makes two copies
(its table's and the cascaded table's), a Delete after another Check a third; "Deleted rows..." lists the
three, a restore of the first Delete's copy puts back exactly its rows and the cascaded ones (read back),
and a second restore of the same copy finds every row there again.

    tests/app/xvfb/atspi-session /usr/bin/python3 tests/app/xvfb/deleted_rows_road.py PROGRAM

Needs the sandbox's KEELWICK_SANDBOX_* variables (scripts/test sources them). The sample database is
loaded anew before and after, and the road's own tables are dropped."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_driver import (DriverError, Table, children, expect, find, find_all, is_enabled, press,  # noqa: E402
                          run_road, toggle, wait_for)
from check_road import root_sql, sample_road  # noqa: E402

# The tables sort first in the trees, where a click needs no scrolling. Orders 2 and 3 belong to customer 9,
# who does not exist; their lines go with them (ON DELETE CASCADE).
TABLES = """
drop table if exists cas_lines, cas_orders, cas_customers;
create table cas_customers (id int primary key) engine=InnoDB;
create table cas_orders (id int primary key, customer_id int) engine=InnoDB;
create table cas_lines (id int primary key, order_id int, said varchar(40),
  foreign key (order_id) references cas_orders (id) on delete cascade) engine=InnoDB;
insert into cas_customers values (1);
insert into cas_orders values (1, 1), (2, 9), (3, 9);
insert into cas_lines values (10, 1, 'kept'), (20, 2, 'first'), (21, 2, 'second'), (30, 3, 'third');
"""
ALLOW = "Allow a Delete that changes other tables or fires triggers"


def rows(table):
    return root_sql(f"select * from {table} order by id")


def allow_cascades(road):
    press(find(road.window, "push button", "Settings..."))
    settings = road.program.window("Settings...")
    toggle(find(settings, "check box", ALLOW))
    press(find(settings, "push button", "OK"))
    road.program.wait_closed("Settings...")


def deleted_rows_window(road):
    """Opens "Deleted rows..." from the row menu on the first row; its list of copies."""
    road.command([0], "Deleted rows...")
    window = road.program.window("Deleted rows")
    copies = Table(wait_for("the list of copies", lambda: next(
        iter(o for o in find_all(window, name="Copies of deleted rows", showing=True)
             if o.get_role_name() in ("tree", "tree table", "table")), None)))
    return window, copies


def restore(road, window, copies, table):
    """Chooses the copy of table (the first Delete's, the oldest of its name) and presses Restore; what the
    box after it says."""
    row = max(r for r in range(copies.rows()) if copies.text(r, 2) == table)
    copies.select_only([row])
    button = find(window, "push button", "Restore")
    wait_for("Restore enabled", lambda: is_enabled(button))
    press(button)
    return road.message_box("Restore").strip()


def main(program_path):
    with sample_road(program_path) as (road, _config):
        try:
            root_sql(TABLES)
            before = {table: rows(table) for table in ("cas_orders", "cas_lines")}
            allow_cascades(road)
            road.update()

            road.check("cas_orders", "customer_id", "cas_customers", "id", extra=[("cas_orders", 1, "id")])
            road.delete([road.row_of(1, "2"), road.row_of(1, "3")], "2 rows")
            expect("orders after the Delete", rows("cas_orders"), [["1", "1"]])
            expect("the lines went with them", rows("cas_lines"), [["10", "1", "kept"]])

            # Another Check and another Delete: the first Delete's copies stay listed, and restorable.
            road.check("orders", "customer_id", "customers", "id", extra=[("orders", 1, "id")])
            road.delete([road.row_of(1, "112"), road.row_of(1, "113")], "2 rows")

            window, copies = deleted_rows_window(road)
            expect("the columns", [copies.header(c) for c in range(copies.columns())],
                   ["Time", "Database", "Table", "Rows", "File"])
            listed = sorted((copies.text(r, 2), copies.text(r, 3)) for r in range(copies.rows()))
            expect("three copies from two Deletes", listed,
                   [("cas_lines", "3"), ("cas_orders", "2"), ("orders", "2")])

            told = restore(road, window, copies, "cas_orders")
            expect("the restore says what went back", told, "5 rows put back.")
            expect("the orders back exactly", rows("cas_orders"), before["cas_orders"])
            expect("the cascaded lines back exactly", rows("cas_lines"), before["cas_lines"])

            told = restore(road, window, copies, "cas_orders")
            expect("a second restore finds every row there again", told, "0 rows put back; 2 were there again.")
            expect("nothing doubled", rows("cas_orders"), before["cas_orders"])
            press(find(window, "push button", "Close"))
            road.program.wait_closed("Deleted rows")
        finally:
            root_sql("drop table if exists cas_lines, cas_orders, cas_customers")


if __name__ == "__main__":
    run_road(main, "PROGRAM")
