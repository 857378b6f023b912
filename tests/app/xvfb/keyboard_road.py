"""The main window from the keyboard, as a user meets it on a desktop: the real program under Xvfb with a
window manager, real keys (xdotool), the accessibility interface to look. F5 reads the structure; after
Check the menu key opens the row menu on the first row; Tab leaves the list for the buttons and the
selection stays; the menu key on a button opens nothing; Delete asks first, Cancel deletes nothing and
Delete deletes (the database read back); Enter in the list, a tree and a find box leaves the list and
its Undo as they were; Add starts in the key box and asks about a required name left empty; another
Database in Settings... empties both trees and the list. Screenshots of the main window, the chooser, the Relationships window and the
Delete's question go to $KEELWICK_UI_SHOTS.

    tests/app/xvfb/atspi-session --window-manager /usr/bin/python3 tests/app/xvfb/keyboard_road.py PROGRAM

Needs the sandbox's KEELWICK_SANDBOX_* variables (scripts/test sources them). The sample database is
loaded anew before and after, since the road changes it."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_driver import (DriverError, choose, children, click, expect, find, find_all, is_enabled, key,  # noqa: E402
                          press, run_road, screenshot, set_text, text_of, toggle, wait_for)
from check_road import DATABASE, ids, root_sql, sample_road  # noqa: E402
from gi.repository import Atspi  # noqa: E402  (its version is chosen by the driver)

ORDERS = [101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115]


def focused(obj):
    return obj.get_state_set().contains(Atspi.StateType.FOCUSED)


def no_menu_for(road, seconds):
    """No menu opens within the time: the only way to see that something does not happen."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            road.popups.next_menu(0.1)
            return False
        except DriverError:
            pass
    return True


def menu_items(menu):
    return {item.get_name(): item for item in children(menu)}


def road_of(road):
    window, results = road.window, road.results
    # F5 is Update, wherever the focus is.
    key("F5")
    wait_for("the trees filled by F5", lambda: road.tree1.rows() > 3 and road.tree2.rows() > 3)
    print("ok  F5 updates")

    choose(road.tree1, "orders", "customer_id")
    choose(road.tree2, "customers", "id")
    check = find(window, "push button", "Check")
    wait_for("Check enabled", lambda: is_enabled(check))
    press(check)
    chooser = road.program.window("Dialog")
    toggle(find(chooser, "check box", "id", "orders, table 1"))
    screenshot("xvfb-chooser", chooser)
    press(find(chooser, "push button", "OK"))
    wait_for("the orphan rows listed", lambda: is_enabled(results.obj) and results.rows() == 5
             and not road.program.windows_named("Dialog"))
    wait_for("the list has the focus after Check", lambda: focused(results.obj))
    screenshot("xvfb-main-window", window)

    # Right after Check no row is selected: the menu key selects the first and opens its menu.
    expect("nothing selected after Check", list(results.table.get_selected_rows() or []), [])
    key("Menu")
    menu = road.popups.next_menu()
    expect("the row menu", list(menu_items(menu))[:2], ["Delete", "Add"])
    expect("the first row selected", list(results.table.get_selected_rows() or []), [0])
    key("Escape")

    # Tab leaves the list for the button column; the selection stays.
    export = find(window, "push button", "Export...")
    key("Tab", "Tab")
    wait_for("Export... focused by Tab from the list", lambda: focused(export))
    # The menu key on a button opens nothing: no system menu whose Close is a Down and an Enter away.
    key("Menu")
    expect("no menu on a button", no_menu_for(road, 1.5), True)
    key("shift+Tab", "shift+Tab")
    wait_for("the list focused again", lambda: focused(results.obj))
    expect("the selection survives Tab", list(results.table.get_selected_rows() or []), [0])

    # Delete asks first; Cancel deletes nothing.
    rows = [road.row_of(1, "112"), road.row_of(1, "113")]
    results.select_only(rows)
    key("Menu")
    press(menu_items(road.popups.next_menu())["Delete"])
    question = road.program.window("Delete")
    screenshot("xvfb-delete-question", question)
    asked = road.message_box("Delete", "Cancel")
    if not asked.startswith("Delete 2 orphan rows of 1 key from orders? A copy is kept in "):
        raise DriverError(f"the question says {asked!r}")
    print("ok  Delete asks")
    expect("Cancel deleted nothing", ids("orders"), ORDERS)

    # Delete deletes, and the message says so.
    road.delete(rows, "2 rows")
    for row in rows:
        road.wait_marks(row, ("Done", "Unable"))
    expect("orders after Delete", ids("orders", "id >= 110"), [110, 111, 114, 115])

    # Enter in the list, a tree and a find box: nothing runs, the list and its Undo stay.
    click(results.cell(rows[0], 1))
    key("Return")
    click(road.tree1.cell(road.tree1.find_row(0, "customers"), 0))
    key("Return")
    find1 = find(window, "text", "Find in table 1")
    click(find1)
    set_text(find1, "cust")
    key("Return")
    expect("the list still enabled", is_enabled(results.obj), True)
    expect("the marks kept", [road.marks(row) for row in rows], [("Done", "Unable")] * 2)
    set_text(find1, "")
    results.select_only([rows[0]])
    click(results.cell(rows[0], 1))
    key("Menu")
    items = menu_items(road.popups.next_menu())
    expect("Undo Delete still offered", "Undo Delete" in items, True)
    press(items["Undo Delete"])
    road.message_box("Undo Delete")
    road.wait_marks(rows[0], ("", ""))
    expect("orders after Undo Delete", ids("orders"), ORDERS)

    # Add: the focus starts in the first box that takes text, and the required name left empty is asked
    # about by name; Cancel there keeps the dialog, Cancel in the dialog adds nothing.
    results.select_only([road.row_of(1, "111")])
    key("Menu")
    press(menu_items(road.popups.next_menu())["Add"])
    add = road.program.window("Add row")
    # The editable key box is named after table 2's key; the orphan's own, read-only, after table 1's.
    key_box = wait_for("the key box", lambda: next(
        (t for t in find_all(add, "text", "id", showing=True) if ", table" not in (t.get_description() or "")),
        None))
    wait_for("the focus in the key box", lambda: focused(key_box))
    name_box = road.table2_box(add, "name")
    expect("the required box says so", name_box.get_name(), "name (required)")
    key("Return")
    # The question has the dialog's caption; it is the window with the button "Add with empty text".
    question = wait_for("the question about the empty name", lambda: next(
        (w for w in road.program.windows_named("Add row")
         if find_all(w, "push button", "Add with empty text", showing=True)), None))
    asked = " ".join(text_of(label) for label in find_all(question, "label") if text_of(label))
    expect("an empty required name is asked about", asked,
           "The field name is required and its box is empty. Add the row with empty text in name?")
    press(find(question, "push button", "Cancel"))
    wait_for("the question gone", lambda: len(road.program.windows_named("Add row")) == 1)
    press(find(add, "push button", "Cancel"))
    road.program.wait_closed("Add row")
    expect("no customer added", root_sql("select count(*) from customers where id = 11"), [["0"]])

    # Another database in Settings... empties both trees and the list, as a new connection does.
    press(find(window, "push button", "Settings..."))
    settings = road.program.window("Settings...")
    database = find(settings, "text", "Database:")
    wait_for("the focus on Host", lambda: focused(find(settings, "text", "Host:")))
    set_text(database, "keelwick_elsewhere")
    press(find(settings, "push button", "OK"))
    road.program.wait_closed("Settings...")
    wait_for("both trees emptied", lambda: road.tree1.rows() == 0 and road.tree2.rows() == 0)
    expect("the list emptied", results.rows(), 0)
    expect("the caption names the new database", "keelwick_elsewhere" in (window.get_description() or ""), True)
    press(find(window, "push button", "Settings..."))
    settings = road.program.window("Settings...")
    set_text(find(settings, "text", "Database:"), DATABASE)
    press(find(settings, "push button", "OK"))
    road.program.wait_closed("Settings...")
    key("F5")
    wait_for("the trees filled again", lambda: road.tree1.rows() > 3)

    # The Relationships window as it opens.
    press(find(window, "push button", "Relationships..."))
    relations = road.program.window("Relationships")
    wait_for("the relationships listed", lambda: any(o.get_role_name() == "tree" for o in children(relations)))
    screenshot("xvfb-relationships", relations)
    press(find(relations, "push button", "Close"))
    road.program.wait_closed("Relationships")


def main(program_path):
    with sample_road(program_path) as (road, _config):
        road_of(road)


if __name__ == "__main__":
    run_road(main, "PROGRAM")
