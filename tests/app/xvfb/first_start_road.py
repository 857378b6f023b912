"""The first check of a new user, as the README's "A first check" walks it: the real program under Xvfb
without a profile, driven through the accessibility interface. Update first says that no connection is
set and where to set it; Settings... takes the sandbox's Host, User, Password and Database as typed; then
Update fills the trees, the two fields are chosen, Check and the chooser's OK list the orphan rows. The
time from the start to the listed rows is printed.

    tests/app/xvfb/atspi-session /usr/bin/python3 tests/app/xvfb/first_start_road.py PROGRAM

Needs the sandbox's KEELWICK_SANDBOX_* variables (scripts/test sources them); the sample database is only
read."""

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_driver import (MainWindow, Program, Sandbox, choose, expect, find, find_all, is_enabled,  # noqa: E402
                          press, run_road, set_text, text_of, wait_for)

SANDBOX = Sandbox()


def message_box(program, caption):
    """The text of the message box of that caption; closes it with OK."""
    box = program.window(caption)
    text = " ".join(text_of(label) for label in find_all(box, "label"))
    press(find(box, "push button", "OK"))
    program.wait_closed(caption)
    return text


def main(program_path):
    started = time.monotonic()
    with tempfile.TemporaryDirectory() as config:
        # No profile: the program meets the machine as a new user's first start does.
        for name in [n for n in os.environ if n.startswith("KEELWICK_SANDBOX_")]:
            os.environ.pop(name)
        with Program([program_path], {"XDG_CONFIG_HOME": config, "XDG_DATA_HOME": config}) as program:
            main_window = MainWindow(program)
            press(find(main_window.window, "push button", "Update"))
            said = message_box(program, "Error")
            expect("Update at the first start points to Settings...",
                   "No connection is set: open Settings..." in said, True)
            expect("the trees stay empty", main_window.tree1.rows(), 0)

            press(find(main_window.window, "push button", "Settings..."))
            settings = program.window("Settings...")
            for role, box, value in (("text", "Host:", SANDBOX.host), ("text", "User:", SANDBOX.user),
                                     ("password text", "Password:", SANDBOX.password),
                                     ("text", "Database:", SANDBOX.database)):
                set_text(find(settings, role, box), value)
            press(find(settings, "push button", "OK"))
            program.wait_closed("Settings...")

            main_window.update()
            choose(main_window.tree1, "orders", "customer_id")
            choose(main_window.tree2, "customers", "id")
            check = find(main_window.window, "push button", "Check")
            wait_for("Check enabled", lambda: is_enabled(check))
            press(check)
            press(find(program.window("Dialog"), "push button", "OK"))
            results = main_window.results
            wait_for("the orphan rows listed", lambda: results.rows() > 0 and not program.windows_named("Dialog"))
            # orders 110 to 114 of the sample database have no customer (two of them a NULL one).
            expect("the orphan rows", results.rows(), 5)
            print(f"first check: the orphan rows listed {time.monotonic() - started:.1f} s after the start")
            expect("the profile written by Settings...", os.path.exists(os.path.join(config, "Keelwick",
                                                                                      "Keelwick.INI")), True)


if __name__ == "__main__":
    run_road(main, "PROGRAM")
