"""The integrity check as its users do it, against the sandbox: the real program under Xvfb, found and
driven through the accessibility interface. Update, choose the two fields, Check, see the orphan rows;
Delete and Add from the list's context menu; read the database back after each step. A parent that
comes back between the check and the Delete keeps its child.

    tests/app/xvfb/atspi-session /usr/bin/python3 tests/app/xvfb/check_road.py PROGRAM

Needs the sandbox's KEELWICK_SANDBOX_* variables (scripts/test sources them). The sample database is
loaded anew before and after, since the road changes it."""

import contextlib
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_driver import (DriverError, MainWindow, PopupWatcher, Program, Sandbox, children,  # noqa: E402
                          choose, click, expect, find, find_all, is_enabled, press, run_road, set_text, text_of,
                          toggle, wait_for)
from gi.repository import Atspi, GLib  # noqa: E402  (its version is chosen by the driver)

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))


SANDBOX = Sandbox()
DATABASE = SANDBOX.database


def root_sql(sql):
    """SQL as the sandbox's root in the sample database."""
    return SANDBOX.root_sql(sql, DATABASE)


def showing(window):
    """Whether a window is still on the screen; one that has gone answers no more."""
    try:
        return window.get_state_set().contains(Atspi.StateType.SHOWING)
    except GLib.Error:
        return False


def reload_sample():
    with open(os.path.join(REPO, "sandbox", "sample.sql"), encoding="utf-8") as sample:
        root_sql(sample.read())


def ids(table, where="1"):
    return sorted(int(row[0]) for row in root_sql(f"select id from {table} where {where}"))


class Road(MainWindow):
    def __init__(self, program):
        super().__init__(program)
        self.popups = PopupWatcher()

    def check(self, table1, field1, table2, field2, extra=()):
        """Check with both fields chosen; extra: (table, side, field) boxes to tick in the chooser."""
        choose(self.tree1, table1, field1)
        choose(self.tree2, table2, field2)
        check = find(self.window, "push button", "Check")
        wait_for("Check enabled", lambda: is_enabled(check))
        press(check)
        chooser = self.program.window("Dialog")
        for table, side, field in extra:
            toggle(find(chooser, "check box", field, f"{table}, table {side}"))
        press(find(chooser, "push button", "OK"))
        # The list is filled once the wait box has gone and the chooser with it.
        wait_for("the results list filled", lambda: is_enabled(self.results.obj) and self.results.columns() > 2
                 and self.results.header(1) != "" and not self.program.windows_named("Dialog"))

    def headers(self):
        return [self.results.header(c) for c in range(self.results.columns())]

    def rows(self):
        return [self.results.row_texts(r) for r in range(self.results.rows())]

    def row_of(self, column, text):
        row = self.results.find_row(column, text)
        if row < 0:
            raise DriverError(f"no row with {text!r} in column {column}: {self.rows()}")
        return row

    def command(self, rows, name):
        """Selects rows, opens the context menu on the first with a right click, and chooses name."""
        self.results.select_only(rows)
        click(self.results.cell(rows[0], 1), 3)
        try:
            menu = self.popups.next_menu(3)
        except DriverError:
            # Under Xvfb without a window manager the first right click after a message box that a menu
            # command opened does not always reach the list; a user clicks again, and so do we.
            click(self.results.cell(rows[0], 1), 3)
            menu = self.popups.next_menu()
        items = {item.get_name(): item for item in children(menu)}
        # "Undo Delete" comes after a Delete whose rows a copy can put back.
        expected = ["Delete", "Add", "Undo Delete"] if "Undo Delete" in items else ["Delete", "Add"]
        expected += ["Deleted rows...", "", "Copy", "Export...", "", "Cancel"]
        expect("the context menu", [item.get_name() for item in children(menu)], expected)
        press(items[name])

    def delete(self, rows, deleted):
        """Delete, answered Delete in the question before it, and the box that tells how many rows went
        and where their copy is."""
        self.command(rows, "Delete")
        asked = self.message_box("Delete", "Delete")
        if not asked.startswith("Delete ") or "'Undo Delete' puts" not in asked:
            raise DriverError(f"the question before Delete says {asked!r}")
        told = self.message_box("Delete")
        if deleted + " deleted." not in told or "Undo Delete" not in told:
            raise DriverError(f"after Delete the box says {told!r}")

    def marks(self, row):
        texts = self.results.row_texts(row)
        return texts[0], texts[-1]

    def wait_marks(self, row, marks):
        wait_for(f"row {row} marked {marks}", lambda: self.marks(row) == marks)

    def add(self, values, key_text=None):
        """Fills the add-row dialog (table-2 boxes by field name) and presses OK."""
        dialog = self.program.window("Add row")
        if key_text is not None:
            set_text(find(dialog, "text", self.key2_name(dialog)), key_text)
        for field, value in values.items():
            set_text(self.table2_box(dialog, field), value)
        press(find(dialog, "push button", "OK"))

    @staticmethod
    def key2_name(dialog):
        labels = [label for label in find_all(dialog, "text") if not label.get_description()]
        return labels[-1].get_name()

    @staticmethod
    def table2_box(dialog, field):
        """The box of a field of table 2: its description names the table and side, and says "required"
        for a field the insert cannot do without."""
        def look():
            for name in (field, f"{field} (required)"):
                for box in find_all(dialog, "text", name, showing=True):
                    if ", table 2" in (box.get_description() or ""):
                        return box
            return None
        return wait_for(f"the box of {field} in table 2", look)

    def message_box(self, caption, button="OK"):
        """The text of the message box of that caption; closes it with the button of that name."""
        box = self.program.window(caption)
        text = " ".join(text_of(label) for label in find_all(box, "label") if text_of(label))
        press(find(box, "push button", button))
        # This box gone, whatever box of the same caption follows it (the Delete's question, then its
        # message).
        wait_for(f"the box {caption!r} closed", lambda: not showing(box))
        return text

    def error_box(self, command):
        """An error box is captioned with the command that met the error."""
        return self.message_box(command)


def orders_road(road):
    road.update()
    road.check("orders", "customer_id", "customers", "id",
               extra=[("orders", 1, "id"), ("customers", 2, "name")])
    expect("the columns", road.headers(), ["Delete", "orders.id", "customer_id", "customers.id", "name", "Add"])
    expect("the orphan rows", sorted(road.rows(), key=lambda r: int(r[1])),
           [["", "110", "NULL", "NULL", "NULL", ""], ["", "111", "11", "NULL", "NULL", ""],
            ["", "112", "12", "NULL", "NULL", ""], ["", "113", "12", "NULL", "NULL", ""],
            ["", "114", "NULL", "NULL", "NULL", ""]])

    # Delete the two rows of customer 12.
    rows = [road.row_of(1, "112"), road.row_of(1, "113")]
    road.delete(rows, "2 rows")
    for row in rows:
        road.wait_marks(row, ("Done", "Unable"))
    expect("orders after Delete", ids("orders", "id >= 110"), [110, 111, 114, 115])
    expect("the other rows pending", road.marks(road.row_of(1, "111")), ("", ""))

    # An Add that the database refuses: the key edited to 1, a customer that exists.
    road.command([road.row_of(1, "111")], "Add")
    road.add({"name": "Duplicate"}, key_text="1")
    message = road.error_box("Add")
    if "Duplicate entry" not in message:
        raise DriverError(f"the error box says {message!r}")
    print("ok  a refused Add shows the database's error")
    expect("the refused row pending", road.marks(road.row_of(1, "111")), ("", ""))
    expect("customers unchanged", root_sql("select name from customers where id = 1"), [["Anna Müller"]])

    # Add the missing customer 11.
    road.command([road.row_of(1, "111")], "Add")
    road.add({"name": "Customer eleven"})
    road.wait_marks(road.row_of(1, "111"), ("Unable", "Done"))
    expect("customer 11", root_sql("select id, name from customers where id = 11"), [["11", "Customer eleven"]])

    # No row can be the parent of a NULL key: Add says so and leaves the row as it was.
    road.command([road.row_of(1, "110")], "Add")
    note = road.message_box("Add")
    if "NULL" not in note:
        raise DriverError(f"Add of a NULL key says {note!r}")
    print("ok  Add of a NULL key explains itself")
    expect("the NULL row pending", road.marks(road.row_of(1, "110")), ("", ""))

    # The NULL-key orphans: one Delete removes both rows whose key is NULL, and nothing else.
    road.delete([road.row_of(1, "110")], "2 rows")
    road.wait_marks(road.row_of(1, "110"), ("Done", "Unable"))
    road.wait_marks(road.row_of(1, "114"), ("Done", "Unable"))
    expect("orders after the NULL Delete", ids("orders", "id >= 109"), [109, 111, 115])
    expect("orders left", len(ids("orders")), 11)


def categories_road(road):
    # A table that refers to itself: the parent of a category is a category.
    road.check("categories", "parent_id", "categories", "id", extra=[("categories", 1, "id")])
    expect("the columns", road.headers(), ["Delete", "a.id", "parent_id", "b.id", "Add"])
    expect("the orphan rows", sorted(int(r[1]) for r in road.rows()), [1, 4, 6, 7, 8])
    # Parent 99 comes back between the check and the Delete: category 6 is no orphan any more.
    root_sql("insert into categories values (99, NULL, 'Back again')")
    road.delete([road.row_of(1, "6"), road.row_of(1, "7")], "1 row")
    road.wait_marks(road.row_of(1, "7"), ("Done", "Unable"))
    expect("categories after Delete", ids("categories"), [1, 2, 3, 4, 5, 6, 8, 9, 10, 99])
    expect("the row that has its parent now stays pending", road.marks(road.row_of(1, "6")), ("", ""))
    # Undo Delete puts category 7 back from the copy and marks it pending again.
    road.command([road.row_of(1, "7")], "Undo Delete")
    told = road.message_box("Undo Delete")
    if "1 row put back." not in told:
        raise DriverError(f"after Undo Delete the box says {told!r}")
    road.wait_marks(road.row_of(1, "7"), ("", ""))
    expect("categories after Undo Delete", ids("categories"), [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 99])


@contextlib.contextmanager
def sample_road(program_path):
    """The program's main window on the sample database, which is loaded anew before and after, and the
    run's folder."""
    reload_sample()
    try:
        with SANDBOX.profile(DATABASE) as config:
            # The copies of deleted rows go to the run's folder too.
            with Program([program_path], {"XDG_CONFIG_HOME": config, "XDG_DATA_HOME": config}) as program:
                yield Road(program), config
    finally:
        reload_sample()


def main(program_path):
    with sample_road(program_path) as (road, _config):
        orders_road(road)
        categories_road(road)


if __name__ == "__main__":
    run_road(main, "PROGRAM")
