"""The results list as its users take things out of it, against the sandbox: the real program under Xvfb,
driven through the accessibility interface. NULL reads as NULL, headers of a shared name carry their
table, a header click sorts, Ctrl+C puts TSV with a header on the clipboard, Export writes the CSV that
keelwick-check writes for the same check, and with the accessibility bus on, Ctrl+A on 200,000 rows and
the row menu come back.

    tests/app/xvfb/atspi-session /usr/bin/python3 tests/app/xvfb/list_road.py PROGRAM KEELWICK_CHECK

Needs the sandbox's KEELWICK_SANDBOX_* variables (scripts/test sources them). The big tables it loads are
dropped again at the end."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_driver import (DriverError, children, click, expect, find, find_all, key, press,  # noqa: E402
                          run_road, set_text, text_of, wait_for, xdotool)
from gi.repository import Atspi  # noqa: E402  (its version is chosen by the driver)
from check_road import DATABASE, REPO, SANDBOX, root_sql, sample_road  # noqa: E402

BIG_ROWS = 200000


def keelwick_check(binary, *args):
    """The command line's output for the same check, with the sandbox's login."""
    environment = dict(os.environ, KEELWICK_PASSWORD=SANDBOX.password)
    command = [binary, "--host", SANDBOX.host, "--user", SANDBOX.user, "--database", DATABASE, *args]
    result = subprocess.run(command, capture_output=True, env=environment)
    if result.returncode not in (0, 1):
        raise DriverError(f"keelwick-check {args} ended with {result.returncode}: {result.stderr!r}")
    return result.stdout


def clipboard():
    return subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, check=True).stdout


def column(road, c):
    return [road.results.text(r, c) for r in range(road.results.rows())]


def shot(road, name):
    """The screen as a PNG under $KEELWICK_UI_SHOTS, when that names a folder."""
    folder = os.environ.get("KEELWICK_UI_SHOTS")
    if folder:
        subprocess.run(["import", "-window", "root", os.path.join(folder, name + ".png")], check=True)


def click_header(road, c):
    """A click on the header of column c."""
    click(road.results.table.get_column_header(c))


def focus_list(road):
    """Clicks the first row's first value: the list has the focus and that row alone is selected."""
    click(road.results.cell(0, 1))
    wait_for("the first row selected", lambda: list(road.results.table.get_selected_rows() or []) == [0])


def headers_nulls_sort_copy(road):
    road.update()
    road.check("orders", "customer_id", "customers", "id", extra=[("orders", 1, "id"), ("customers", 2, "name")])
    expect("headers of a shared name carry their table", road.headers(),
           ["Delete", "orders.id", "customer_id", "customers.id", "name", "Add"])
    row = road.row_of(1, "110")
    expect("a NULL key reads as NULL", road.results.text(row, 2), "NULL")
    expect("the missing parent's columns read as NULL", road.results.row_texts(row)[3:5], ["NULL", "NULL"])

    for order, expected in (("ascending", ["110", "111", "112", "113", "114"]),
                            ("descending", ["114", "113", "112", "111", "110"])):
        # Apart by more than a double click's interval: a second click, not a double click.
        time.sleep(0.6)
        click_header(road, 1)
        wait_for(f"the list sorted {order}", lambda: column(road, 1) == expected)
        print(f"ok  a header click sorts {order}")
    shot(road, "list-sorted")

    focus_list(road)
    key("ctrl+a")
    wait_for("every row selected", lambda: road.results.table.get_n_selected_rows() == 5)
    subprocess.run(["xclip", "-selection", "clipboard", "/dev/null"], check=True)
    key("ctrl+c")
    text = wait_for("the clipboard filled", lambda: clipboard() or None)
    lines = text.decode().split("\n")
    expect("the copied header", lines[0], "orders.id\tcustomer_id\tcustomers.id\tname")
    expect("the copied rows, in the list's order", lines[1:],
           ["114\tNULL\tNULL\tNULL", "113\t12\tNULL\tNULL", "112\t12\tNULL\tNULL", "111\t11\tNULL\tNULL",
            "110\tNULL\tNULL\tNULL", ""])


def export_matches_the_command_line(road, check_binary, folder):
    # The chooser keeps the boxes of the last check: orders.id ticked off, customers.name stays.
    road.check("orders", "customer_id", "customers", "id", extra=[("orders", 1, "id")])
    expect("names that differ stay as they are", road.headers(), ["Delete", "customer_id", "id", "name", "Add"])
    press(find(road.window, "push button", "Export..."))
    box = road.program.window("Export")
    path = os.path.join(folder, "orphans.csv")
    set_text(file_name_box(box), path)
    press(find(box, "push button", "Save"))
    # The export ends with a word of where the rows went, in a box of the same caption as the file box.
    told = wait_for("the box after the export", lambda: next(
        (w for w in road.program.windows_named("Export") if find_all(w, "push button", "OK", showing=True)
         and not find_all(w, "push button", "Save")), None))
    said = " ".join(text_of(label) for label in find_all(told, "label") if text_of(label))
    expect("the export says where it wrote", said.endswith(f" written to {path}."), True)
    press(find(told, "push button", "OK"))
    wait_for("the file written", lambda: os.path.exists(path) and
             not road.program.windows_named("Export"))
    with open(path, "rb") as written:
        exported = written.read()
    cli = keelwick_check(check_binary, "--from", "orders.customer_id", "--to", "customers.id", "--columns", "b.name",
                         "--format", "csv")
    cli_lines = cli.split(b"\r\n")
    # Every line of the export is the command line's, with the two status columns around it.
    expected = b"\r\n".join([b"Delete," + cli_lines[0] + b",Add"] + [b"," + line + b"," for line in cli_lines[1:-1]]) \
        + b"\r\n"
    expect("the exported CSV is keelwick-check's with the status columns", exported, expected)


def file_name_box(box):
    """The file dialog's editable line for the name."""
    boxes = [t for t in find_all(box, "text", showing=True) if t.get_state_set().contains(Atspi.StateType.EDITABLE)]
    if not boxes:
        raise DriverError("the Export box has no file name box")
    return boxes[0]


def select_all_with_the_bus_on(road):
    subprocess.run([os.path.join(REPO, "sandbox", "sandbox"), "load-big", "--dir", SANDBOX.dir,
                    "--rows", str(BIG_ROWS), "--orphans", str(BIG_ROWS)], check=True, capture_output=True)
    road.update()
    road.check("big_child", "parent_id", "big_parent", "id", extra=[("big_child", 1, "label")])
    wait_for("200,000 rows listed", lambda: road.results.rows() == BIG_ROWS, 120)
    # The window as large as the screen, the list sorted by the key, highest first.
    xdotool("search", "--name", "^Keelwick( - .*)?$", "windowmove", "0", "0", "windowsize", "1280", "1024")
    wait_for("the list grown with the window",
             lambda: road.results.obj.get_component_iface().get_extents(Atspi.CoordType.SCREEN).height > 400)
    click_header(road, 1)
    wait_for("the list sorted by the key", lambda: road.results.text(0, 1) == "1")
    time.sleep(0.6)
    click_header(road, 1)
    wait_for("the list sorted by the key, descending", lambda: road.results.text(0, 1) == str(BIG_ROWS))
    shot(road, "main-window-sorted")
    focus_list(road)
    started = time.monotonic()
    key("ctrl+a")
    wait_for("every row selected", lambda: road.results.table.get_n_selected_rows() == BIG_ROWS, 120)
    selected = time.monotonic() - started
    started = time.monotonic()
    key("shift+F10")
    menu = road.popups.next_menu(120)
    opened = time.monotonic() - started
    expect("the row menu on 200,000 selected rows",
           [item.get_name() for item in children(menu)][:2], ["Delete", "Add"])
    key("Escape")
    print(f"note  Ctrl+A on {BIG_ROWS} rows answered in {selected:.2f} s, the row menu in {opened:.2f} s")


def main(program_path, check_binary):
    with sample_road(program_path) as (road, config):
        try:
            headers_nulls_sort_copy(road)
            export_matches_the_command_line(road, check_binary, config)
            select_all_with_the_bus_on(road)
        finally:
            root_sql("drop table if exists big_child, big_parent")


if __name__ == "__main__":
    run_road(main, "PROGRAM", "KEELWICK_CHECK")
