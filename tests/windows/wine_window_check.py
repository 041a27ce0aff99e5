#!/usr/bin/env python3
"""The Windows build opens its window under Wine on an X server (Xvfb) and
is played by keys: on the title, Down, Down and Enter play the bounce
sound; Backspace puts the cursor on "Exit" and Enter quits. The run must
end by itself with status 0, its recording must hold exactly those
buttons in that order, and its events log the sound played and the exit.

Usage: wine_window_check.py TARV_EXE WORK_DIR
"""
import os
import re
import subprocess
import sys
import time

KEYS = [("Down", "DOWN"), ("Down", "DOWN"), ("Return", "A"), ("BackSpace", "B"), ("Return", "A")]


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
        if pressed != [button for _, button in KEYS]:
            faults.append(f"the recording holds {pressed}, not the keys' buttons {[b for _, b in KEYS]}")
        log = open(os.path.join(work, "window.log")).read() if os.path.exists(os.path.join(work, "window.log")) else ""
        if "mod-set bounce" not in log or "mod-start 0" not in log or not re.search(r"^\d+ exit 0$", log, re.M):
            faults.append(f"the events log lacks the bounce sound or the exit: {log!r}")
    finally:
        if game is not None and game.poll() is None:
            game.kill()
            game.wait()
        xvfb.terminate()
        xvfb.wait()
    for fault in faults:
        print("wine_window_check: " + fault, file=sys.stderr)
    if not faults:
        print("wine_window_check: the window was played by keys and quit at Exit")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
