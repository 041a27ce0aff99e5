#!/usr/bin/env python3
"""cmake --install into a fresh prefix puts the program, its desktop entry and
its icon where desktops look for them.

Usage: install_check.py BUILD_DIR WORKDIR
"""
import os
import shutil
import struct
import subprocess
import sys


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    build, work = sys.argv[1], sys.argv[2]
    prefix = os.path.join(work, "prefix")
    shutil.rmtree(prefix, ignore_errors=True)
    subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
                   stdout=subprocess.DEVNULL)

    program = os.path.join(prefix, "bin", "tarv")
    if not os.access(program, os.X_OK):
        fail("no program at bin/tarv")

    entry_path = os.path.join(prefix, "share", "applications", "tarv.desktop")
    if not os.path.isfile(entry_path):
        fail("no desktop entry at share/applications/tarv.desktop")
    with open(entry_path) as f:
        lines = [line.strip() for line in f if line.strip() and not line.startswith("#")]
    if lines[0] != "[Desktop Entry]":
        fail("the desktop entry does not start with [Desktop Entry]")
    groups, group = {}, None
    for line in lines:
        if line.startswith("["):
            group = groups.setdefault(line.strip("[]"), {})
        elif "=" in line:
            key, value = line.split("=", 1)
            group[key] = value
    keys = groups["Desktop Entry"]
    want = {"Type": "Application", "Name": "TARV", "Exec": "tarv", "Icon": "tarv", "Terminal": "false"}
    for key, value in want.items():
        if keys.get(key) != value:
            fail("desktop entry: %s is %r, want %r" % (key, keys.get(key), value))
    if "Game" not in keys.get("Categories", "").split(";"):
        fail("desktop entry: not in the Game category")
    # Its actions open the window with the "Play online" panel, hosting or
    # asking where to join.
    actions = {"Host": "tarv --panel host", "Join": "tarv --panel join"}
    if [a for a in keys.get("Actions", "").split(";") if a] != list(actions):
        fail("desktop entry: Actions is %r, want %r" % (keys.get("Actions"), ";".join(actions) + ";"))
    for action, command in actions.items():
        group = groups.get("Desktop Action " + action, {})
        if group.get("Exec") != command or not group.get("Name"):
            fail("desktop entry: action %s is %r, want a Name and Exec=%s" % (action, group, command))

    icon = os.path.join(prefix, "share", "icons", "hicolor", "256x256", "apps", "tarv.png")
    if not os.path.isfile(icon):
        fail("no icon at share/icons/hicolor/256x256/apps/tarv.png")
    with open(icon, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        fail("the icon is not a PNG file")
    width, height = struct.unpack(">II", head[16:24])
    if (width, height) != (256, 256):
        fail("the icon is %dx%d, want 256x256 for its folder" % (width, height))
    # The window module in the private folder of the game's libraries, where
    # the installed program finds it: --help lists the window's controls.
    if not os.path.isfile(os.path.join(prefix, "lib", "games", "tarv", "tarv-sdl.so")):
        fail("no window module at lib/games/tarv/tarv-sdl.so")
    if not os.path.isfile(os.path.join(prefix, "lib", "games", "tarv", "tarv-net.so")):
        fail("no network module at lib/games/tarv/tarv-net.so")
    shown = subprocess.run([program, "--help"], capture_output=True, text=True, timeout=60)
    if shown.returncode != 0 or "\nControls:\n" not in shown.stdout or shown.stderr:
        fail("the installed bin/tarv --help lists no controls: %r" % shown.stderr)
    print("installed: bin/tarv, its window module, tarv.desktop, a 256x256 icon")


if __name__ == "__main__":
    main()
