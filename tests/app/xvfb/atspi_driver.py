"""Drives the real program from outside, as a screen reader sees it: through the accessibility
interface (AT-SPI), with xdotool for the few steps that need real input. Every wait polls with a bound;
nothing sleeps for a fixed time to let something happen."""

import contextlib
import os
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

Atspi.set_timeout(10000, 15000)

WAIT_S = 20.0


class DriverError(AssertionError):
    pass


ROAD = os.path.splitext(os.path.basename(sys.argv[0]))[0]
SKIPPED = 77  # the test runner's code for a road that could not run here


def expect(what, actual, expected):
    if actual != expected:
        raise DriverError(f"{what}: expected {expected!r}, got {actual!r}")
    print(f"ok  {what}")


def run_road(main, *arguments):
    """A road's start: main(*arguments) with the script's own, a usage line when their number is wrong,
    and a failed step told on stderr with status 1."""
    if len(sys.argv) != len(arguments) + 1:
        print(f"usage: {ROAD}.py {' '.join(arguments)}", file=sys.stderr)
        sys.exit(2)
    try:
        main(*sys.argv[1:])
    except DriverError as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        sys.exit(1)
    print(f"{ROAD.replace('_', ' ')}: all steps passed")
    sys.exit(0)


def wait_for(what, condition, timeout=WAIT_S):
    """Polls condition() until it returns something true; returns that."""
    deadline = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < deadline:
        # Events (a popup's showing) arrive through the main context.
        while GLib.MainContext.default().iteration(False):
            pass
        try:
            value = condition()
            if value:
                return value
        except GLib.Error as error:  # an object went away while we looked at it
            last_error = error
        time.sleep(0.05)
    raise DriverError(f"waited {timeout:.0f} s in vain for {what}" + (f" ({last_error})" if last_error else ""))


def children(obj):
    """The children that are still there: a window that closes while we look leaves a gap."""
    found = (obj.get_child_at_index(i) for i in range(obj.get_child_count()))
    return [child for child in found if child is not None]


def walk(obj, depth=12):
    """obj and everything below it, depth first."""
    if obj is None or depth < 0:
        return
    yield obj
    for child in children(obj):
        yield from walk(child, depth - 1)


def find_all(root, role=None, name=None, description=None, showing=False):
    found = []
    for obj in walk(root):
        try:
            if role is not None and obj.get_role_name() != role:
                continue
            if name is not None and obj.get_name() != name:
                continue
            if description is not None and obj.get_description() != description:
                continue
            if showing and not obj.get_state_set().contains(Atspi.StateType.SHOWING):
                continue
        except GLib.Error:
            continue
        found.append(obj)
    return found


def find(root, role=None, name=None, description=None, timeout=WAIT_S):
    return wait_for(f"{role} {name!r}", lambda: next(iter(find_all(root, role, name, description, True)), None),
                    timeout)


class Sandbox:
    """The sandbox a road runs against, as its env file describes it; without it the road is skipped.
    Read once at the start, since the program is started without these variables."""

    def __init__(self):
        self.host = self._env("KEELWICK_SANDBOX_HOST")
        self.user = self._env("KEELWICK_SANDBOX_USER")
        self.password = self._env("KEELWICK_SANDBOX_PASSWORD")
        self.database = self._env("KEELWICK_SANDBOX_DATABASE")
        self.socket = self._env("KEELWICK_SANDBOX_SOCKET")
        self.root_config = self._env("KEELWICK_SANDBOX_ROOT_CONFIG")
        self.dir = os.environ.get("KEELWICK_SANDBOX_DIR")

    @staticmethod
    def _env(name):
        value = os.environ.get(name)
        if not value:
            print(f"{ROAD}: {name} is not set: start the sandbox and source its env file", file=sys.stderr)
            sys.exit(SKIPPED)
        return value

    def root_sql(self, sql, database=None):
        """What the database itself holds, read past the gateway and the program: the rows of the
        output, each a list of its fields."""
        command = ["mariadb", f"--defaults-file={self.root_config}", f"--socket={self.socket}", "-N", "-B"]
        command += [database] if database else []
        result = subprocess.run(command, input=sql, capture_output=True, text=True, check=True)
        return [line.split("\t") for line in result.stdout.splitlines()]

    @contextlib.contextmanager
    def scratch_database(self, name):
        """A database of the road's own, made empty and dropped again at the end."""
        self.root_sql(f"drop database if exists {name}; create database {name};")
        try:
            yield name
        finally:
            self.root_sql(f"drop database if exists {name};")

    @contextlib.contextmanager
    def profile(self, database):
        """A folder for XDG_CONFIG_HOME with a profile of this run only that connects to database."""
        with tempfile.TemporaryDirectory() as config:
            write_profile(config, self.host, self.user, self.password, database)
            # The program learns the connection from its profile alone, as a user's would.
            for name in [n for n in os.environ if n.startswith("KEELWICK_SANDBOX_")]:
                os.environ.pop(name)
            yield config


class Program:
    """The program started with its own environment, found on the accessibility bus; stopped at the end
    of a with block."""

    def __init__(self, argv, env, name="Keelwick"):
        self.process = subprocess.Popen(argv, env=dict(os.environ, **env))
        self.app = wait_for(f"the application {name}", lambda: self._find_app(name))

    def _find_app(self, name):
        if self.process.poll() is not None:
            raise DriverError(f"the program ended with status {self.process.returncode}")
        desktop = Atspi.get_desktop(0)
        for app in children(desktop):
            if app is not None and app.get_name() == name and app.get_process_id() == self.process.pid:
                return app
        return None

    def window(self, name, roles=("dialog", "alert"), timeout=WAIT_S):
        """A top-level window of the program that is showing."""
        def look():
            for window in children(self.app):
                if window is not None and window.get_name() == name and window.get_role_name() in roles and \
                        window.get_state_set().contains(Atspi.StateType.SHOWING):
                    return window
            return None
        return wait_for(f"the window {name!r}", look, timeout)

    def windows_named(self, *names):
        """The program's top-level windows of those names that are still there."""
        return [window for window in children(self.app) if window.get_name() in names]

    def wait_closed(self, name, timeout=WAIT_S):
        wait_for(f"the window {name!r} closed", lambda: not self.windows_named(name), timeout)

    def __enter__(self):
        return self

    def __exit__(self, *_exception):
        self.stop()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def action(obj, name):
    actions = obj.get_action_iface()
    for i in range(actions.get_n_actions()):
        if actions.get_action_name(i) == name:
            actions.do_action(i)
            return
    raise DriverError(f"{obj.get_role_name()} {obj.get_name()!r} has no action {name!r}")


def press(obj):
    action(obj, "Press")


def toggle(obj):
    action(obj, "Toggle")


def is_enabled(obj):
    return obj.get_state_set().contains(Atspi.StateType.ENABLED)


def is_checked(obj):
    return obj.get_state_set().contains(Atspi.StateType.CHECKED)


def set_text(obj, text):
    editable = obj.get_editable_text_iface()
    editable.set_text_contents(text)


def text_of(obj):
    text = obj.get_text_iface()
    return text.get_text(0, text.get_character_count()) if text else obj.get_name()


def center(obj):
    extents = obj.get_component_iface().get_extents(Atspi.CoordType.SCREEN)
    return extents.x + extents.width // 2, extents.y + extents.height // 2


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True)


def click(obj, button=1):
    x, y = center(obj)
    xdotool("mousemove", str(x), str(y), "click", str(button))


def key(*keys):
    xdotool("key", "--delay", "50", *keys)


class Table:
    """A table or tree through the Table interface: rows in the flattened list, cells by name."""

    def __init__(self, obj):
        self.obj = obj
        self.table = obj.get_table_iface()

    def rows(self):
        return self.table.get_n_rows()

    def columns(self):
        return self.table.get_n_columns()

    def header(self, column):
        return self.table.get_column_description(column)

    def cell(self, row, column):
        return self.table.get_accessible_at(row, column)

    def text(self, row, column):
        return self.cell(row, column).get_name()

    def row_texts(self, row):
        return [self.text(row, c) for c in range(self.columns())]

    def select_only(self, rows):
        for selected in list(self.table.get_selected_rows() or []):
            self.table.remove_row_selection(selected)
        for row in rows:
            self.table.add_row_selection(row)
        wait_for(f"rows {rows} selected", lambda: sorted(self.table.get_selected_rows() or []) == sorted(rows))

    def find_row(self, column, text):
        for row in range(self.rows()):
            if self.text(row, column) == text:
                return row
        return -1


def choose(tree, table, field):
    """Clicks the table in a Table, opens it with the arrow key (which only moves down when it is open),
    and clicks the field: the first row of that name below the table, where its fields follow it."""
    row = wait_for(f"table {table} shown", lambda: tree.find_row(0, table) + 1) - 1
    click(tree.cell(row, 0))
    key("Right")

    def field_row():
        for below in range(row + 1, tree.rows()):
            if tree.text(below, 0) == field:
                return below
        return None
    click(tree.cell(wait_for(f"{table}.{field} shown", field_row), 0))


class MainWindow:
    """The main window of the program: its two trees and the list of results."""

    def __init__(self, program):
        self.program = program
        self.window = program.window("Keelwick")
        self.tree1 = Table(find(self.window, "tree", "Table 1"))
        self.tree2 = Table(find(self.window, "tree", "Table 2"))
        self.results = Table(find(self.window, "table", "Results"))

    def update(self):
        press(find(self.window, "push button", "Update"))
        wait_for("the trees filled", lambda: self.tree1.rows() > 3 and self.tree2.rows() > 3)


def write_profile(config, host, user, password, database):
    """A profile of this run only, in XDG_CONFIG_HOME=config; the password goes in plain text, which the
    program accepts and would protect on its next save."""
    folder = os.path.join(config, "Keelwick")
    os.makedirs(folder, 0o700, exist_ok=True)
    fd = os.open(os.path.join(folder, "Keelwick.INI"), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with open(fd, "w", encoding="utf-8") as ini:
        ini.write(f"[Connection]\nHost={host}\nUser={user}\nPassword={password}\nDatabase={database}\n")


class PopupWatcher:
    """Catches the context menus the program opens: a popup is not among the application's children,
    so it is found through the event of its showing."""

    def __init__(self):
        self.menus = []
        self.listener = Atspi.EventListener.new(self._on_event)
        self.listener.register("object:state-changed:showing")

    def _on_event(self, event):
        try:
            if event.detail1 == 1 and event.source.get_role_name() in ("popup menu", "menu"):
                self.menus.append(event.source)
        except GLib.Error:
            pass

    def next_menu(self, timeout=WAIT_S):
        return wait_for("a context menu", lambda: self.menus.pop(0) if self.menus else None, timeout)


def screenshot(name, obj=None, frame=(30, 6), scale=1):
    """The screen as Xvfb keeps it (atspi-session's XWD picture), cut to obj's window with room for its
    frame (title bar height, border), written as NAME.png into $KEELWICK_UI_SHOTS; nothing when that is
    not set. scale: the program's QT_SCALE_FACTOR, since its extents are in logical pixels. Returns the
    path written, or None."""
    folder = os.environ.get("KEELWICK_UI_SHOTS")
    work = os.environ.get("KEELWICK_SESSION_WORK")
    if not folder or not work:
        return None
    import struct
    import zlib
    with open(os.path.join(work, "Xvfb_screen0"), "rb") as xwd:
        data = xwd.read()
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
    if bits_per_pixel != 32:
        raise DriverError(f"screenshot: {bits_per_pixel} bits a pixel")
    pixels = data[header_size + 12 * ncolors:]
    left, top, right, bottom = 0, 0, width, height
    if obj is not None:
        e = obj.get_component_iface().get_extents(Atspi.CoordType.SCREEN)
        x, y, w, h = e.x * scale, e.y * scale, e.width * scale, e.height * scale
        left, top = max(0, x - frame[1]), max(0, y - frame[0])
        right, bottom = min(width, x + w + frame[1]), min(height, y + h + frame[1])
    rows = bytearray()
    for y in range(top, bottom):
        line = pixels[y * bytes_per_line + 4 * left:y * bytes_per_line + 4 * right]
        rows.append(0)
        for x in range(0, len(line), 4):
            b, g, r = (line[x], line[x + 1], line[x + 2]) if byte_order == 0 else (line[x + 3], line[x + 2], line[x + 1])
            rows += bytes((r, g, b))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", right - left, bottom - top, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b"")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name + ".png")
    with open(path, "wb") as out:
        out.write(png)
    print(f"ok  screenshot {path}")
    return path
