"""Reads the running main window over AT-SPI as a screen reader does and
checks what it hears against the program's database:
    atspi_read_window.py demodata.db
The orders grid is a table of every record with its titles and cell texts;
moving the current cell with the keyboard tells the reader the new cell;
buttons, check boxes and the lookup combo box are found by their names."""
import sqlite3
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib


def find_app():
    desktop = pyatspi.Registry.getDesktop(0)
    for _ in range(200):
        for app in desktop:
            if app is not None and app.name and "velmar" in app.name.lower():
                return app
        time.sleep(0.05)
    sys.exit("the program did not appear on the accessibility bus")


def find(node, role, name, depth=0):
    """The first object of a role and name below node (names compared whole)."""
    if depth > 14:
        return None
    try:
        if node.getRoleName() == role and node.name == name:
            return node
        count = node.childCount
    except Exception:
        return None
    if role != "table" and node.getRoleName() == "table":
        return None  # the cells of a grid are not walked
    for i in range(min(count, 80)):
        hit = find(node.getChildAtIndex(i), role, name, depth + 1)
        if hit is not None:
            return hit
    return None


def main():
    db = sqlite3.connect(sys.argv[1])
    records = db.execute(
        "select count(*) from vendors, parts, items "
        "where vendors.VendorNo = parts.VendorNo and parts.PartNo = items.PartNo").fetchone()[0]
    descriptions = {row[0] for row in db.execute("select Description from parts")}

    app = find_app()
    failures = []
    for _ in range(100):  # the window may still be building
        grid = find(app, "table", "Parts of the vendors")
        if grid is not None:
            break
        time.sleep(0.05)
    else:
        sys.exit("no table named 'Parts of the vendors'")

    table = grid.queryTable()
    if table.nRows != records:
        failures.append("rows: %d, expected %d" % (table.nRows, records))
    if table.nColumns != 7:
        failures.append("columns: %d" % table.nColumns)
    if table.getColumnDescription(0) != "1":
        failures.append("first column title: %r" % table.getColumnDescription(0))
    cell = table.getAccessibleAt(0, 3)
    if cell.getRoleName() != "table cell" or cell.name not in descriptions:
        failures.append("first description cell: %s %r" % (cell.getRoleName(), cell.name))
    last = table.getAccessibleAt(records - 1, 3)
    if last.name not in descriptions:
        failures.append("last description cell: %r" % last.name)

    # The reader follows the current cell: two Down keys in the focused grid
    # announce the cells below, the last being the third record's.
    heard = []

    def on_focus(event):
        try:
            if event.source.getRoleName() == "table cell":
                heard.append(event.source.name)
        except Exception:
            pass

    pyatspi.Registry.registerEventListener(on_focus, "focus:")
    grid.queryComponent().grabFocus()

    third = table.getAccessibleAt(2, 0).name
    deadline = time.monotonic() + 10

    def press():
        subprocess.run(["xdotool", "search", "--name", "^Form1$", "windowfocus", "--sync"],
                       check=False)
        subprocess.run(["xdotool", "key", "Down", "Down"], check=False)
        GLib.timeout_add(50, wait)
        return False

    def wait():
        # Until the third record's cell is heard, or time is up.
        if (heard and heard[-1] == third) or time.monotonic() > deadline:
            pyatspi.Registry.stop()
            return False
        return True

    GLib.timeout_add(300, press)
    pyatspi.Registry.start()
    if len(heard) < 2 or heard[-1] != third:
        failures.append("focus heard %r, expected to end on %r" % (heard, third))

    for role, name in [("push button", "Custom preview as bitmap"),
                       ("push button", "Close"),
                       ("combo box", "Vendor filter"),
                       ("check box", "Drag&Drop")]:
        if find(app, role, name) is None:
            failures.append("no %s named %r" % (role, name))

    for f in failures:
        print("FAIL:", f)
    print("read %d rows over AT-SPI; %d failures" % (table.nRows, len(failures)))
    sys.exit(1 if failures else 0)


main()
