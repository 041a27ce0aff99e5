#!/usr/bin/env python3
"""The Windows build opens its window under Wine on an X server (Xvfb) and
is played by keys: on the title, F12 saves a screenshot, Down, Down and A
play the bounce sound; Backspace puts the cursor on "Exit" and A quits. A
is H here, not Enter: the settings file in Windows' roaming application
data folder says so, and the help shown once is noted beside it; the
screenshot must land in Windows' Pictures folder. The run must end by
itself with status 0, its recording must hold exactly those buttons in
that order, and its events log the sound played and the exit.

Usage: wine_window_check.py TARV_EXE WORK_DIR
"""
import glob
import os
import re
import subprocess
import sys
import time

KEYS = [("F12", None), ("Down", "DOWN"), ("Down", "DOWN"), ("h", "A"), ("BackSpace", "B"), ("h", "A")]


def windows_folder(wine, env, variable, under=""):
    """The Unix path of a folder Windows names by an environment variable."""
    said = subprocess.run([wine, "cmd", "/c", "echo", f"%{variable}%{under}"], env=env, capture_output=True,
                          text=True, timeout=120).stdout.strip()
    unix = subprocess.run([wine, "winepath", "-u", said], env=env, capture_output=True, text=True,
                          timeout=60).stdout.strip()
    if not said or said.startswith("%") or not unix:
        raise SystemExit(f"wine_window_check: Wine names no folder for %{variable}%")
    return unix


def main():
    exe, work = (os.path.abspath(a) for a in sys.argv[1:3])
    os.makedirs(work, exist_ok=True)
    for name in ("window.log", "window-rec.txt"):
        if os.path.exists(os.path.join(work, name)):
            os.remove(os.path.join(work, name))
    wine = os.environ.get("TARV_WINE", "/usr/lib/wine/wine64")
    # A display of its own: Xvfb picks a free number and says which.
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    display = ":" + os.read(r, 32).decode().strip()
    os.close(r)
    # The player's settings in the test's folder, with the help already
    # shown once: the first key then goes to the title, not to the help.
    config = os.path.join(work, "config")
    os.makedirs(os.path.join(config, "tarv"), exist_ok=True)
    open(os.path.join(config, "tarv", "help-shown"), "w").close()
    env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=config, HOME=work)
    env.setdefault("WINEDEBUG", "-all")
    env.setdefault("WINEPREFIX", os.path.join(work, "wine-prefix"))
    # A Wine still running from an earlier check has no display: the game
    # would join it and could not make its window. Each wait lets the Wine
    # before it end by itself first.
    wineserver = os.path.join(os.path.dirname(wine), "wineserver")
    subprocess.run([wineserver, "-w"], env=env, timeout=60)
    # The settings where Windows keeps a user's roaming ones: H presses A
    # (and Enter no longer does), so the keys below only work if they are read.
    appdata = os.path.join(windows_folder(wine, env, "APPDATA"), "tarv")
    os.makedirs(appdata, exist_ok=True)
    with open(os.path.join(appdata, "settings"), "w") as f:
        f.write("remote1.A = H\n")
    open(os.path.join(appdata, "help-shown"), "w").close()
    # Wine links a new prefix's Pictures to the Unix home it was made with,
    # which may be outside this folder: here it is a folder of the prefix.
    pictures = windows_folder(wine, env, "USERPROFILE", "\\Pictures")
    if os.path.islink(pictures):
        os.remove(pictures)
    os.makedirs(pictures, exist_ok=True)
    shots_before = set(glob.glob(os.path.join(pictures, "tarv-*.png")))
    subprocess.run([wineserver, "-w"], env=env, timeout=60)
    faults = []
    game = None
    try:
        game = subprocess.Popen([wine, exe, "--mute", "--events", "window.log", "--record", "window-rec.txt"],
                                cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        window = ""
        end = time.monotonic() + 90
        while not window and time.monotonic() < end and game.poll() is None:
            found = subprocess.run(["xdotool", "search", "--name", "^TARV$"], env=env, capture_output=True, text=True)
            window = found.stdout.split()[0] if found.stdout.split() else ""
            time.sleep(0.5)
        if not window:
            faults.append("no window named TARV came up")
        else:
            # The title must be showing before the first key counts: the
            # recording's first line is then the first key's.
            time.sleep(2)
            for key, _ in KEYS:
                subprocess.run(["xdotool", "key", "--window", window, key], env=env, capture_output=True)
                time.sleep(0.5)
        try:
            status = game.wait(timeout=30)
        except subprocess.TimeoutExpired:
            faults.append("the game did not quit at Exit")
            status = None
        err = game.stderr.read() if status is not None else ""
        if status not in (None, 0):
            faults.append(f"the game ended with status {status}: {err.strip()}")
        rec = open(os.path.join(work, "window-rec.txt")).read() if os.path.exists(os.path.join(work, "window-rec.txt")) else ""
        pressed = [l.split()[2] for l in rec.splitlines() if re.match(r"^\d+ 1 [A-Z+]+$", l)]
        buttons = [button for _, button in KEYS if button]
        if pressed != buttons:
            faults.append(f"the recording holds {pressed}, not the keys' buttons {buttons}")
        shots = set(glob.glob(os.path.join(pictures, "tarv-*.png"))) - shots_before
        if len(shots) != 1 or not all(open(p, "rb").read(8) == b"\x89PNG\r\n\x1a\n" for p in shots):
            faults.append(f"F12 left {sorted(shots)} in Windows' Pictures folder {pictures}, not one PNG file")
        for shot in shots:
            os.remove(shot)
        log = open(os.path.join(work, "window.log")).read() if os.path.exists(os.path.join(work, "window.log")) else ""
        if "mod-set bounce" not in log or "mod-start 0" not in log or not re.search(r"^\d+ exit 0$", log, re.M):
            faults.append(f"the events log lacks the bounce sound or the exit: {log!r}")
    finally:
        if game is not None and game.poll() is None:
            game.kill()
            game.wait()
        # Nor is this Wine left bound to a display about to go.
        subprocess.run([wineserver, "-w"], env=env, timeout=60)
        xvfb.terminate()
        xvfb.wait()
    for fault in faults:
        print("wine_window_check: " + fault, file=sys.stderr)
    if not faults:
        print("wine_window_check: the window was played by keys from the settings in AppData, its screenshot is in "
              "Pictures, and it quit at Exit")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
