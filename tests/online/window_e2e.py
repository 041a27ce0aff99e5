#!/usr/bin/env python3
"""Online play in two real windows on one Xvfb display: a host and a joiner
on 127.0.0.1. The host's window opens at once and plays its title screen
while it waits; when the joiner is in, both start over from the title menu
and show the same screens; only the host's keys steer the menus; the
joiner's keys move the right bar on both screens; a viewer's window that
comes late (--watch) shows the match with the right bar where the players
see it; closing the host's window ends the joiner and the viewer too.

Usage: window_e2e.py TARV WORKDIR
"""
import os
import re
import socket
import subprocess
import sys
import struct
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktop"))
import e2e  # noqa: E402  (the window helpers of the desktop's own test)

LIMIT = e2e.LIMIT
TITLE_RE = re.compile(r"^TARV \u2014 online, RTT \d+ ms, delay (\d+)$")
WAITING_TITLE = "TARV \u2014 online, waiting for a player"


def free_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def window_of(proc, env):
    """The visible window of this process, and its title."""
    deadline = time.monotonic() + LIMIT
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise RuntimeError("tarv ended before its window showed, status %d" % proc.returncode)
        out = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(proc.pid), "--name", "^TARV"],
                             env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.split()
        if out:
            win = out[0].decode()
            title = subprocess.run(["xdotool", "getwindowname", win], env=env, stdout=subprocess.PIPE,
                                   check=True).stdout.decode().strip()
            return win, title
        time.sleep(0.2)
    raise RuntimeError("no window of tarv %d" % proc.pid)


def title_becomes(win, env, pattern):
    """Polls the window's title until it matches."""
    deadline = time.monotonic() + LIMIT
    title = ""
    while time.monotonic() < deadline:
        title = subprocess.run(["xdotool", "getwindowname", win], env=env, stdout=subprocess.PIPE,
                               check=True).stdout.decode().strip()
        if pattern.match(title):
            return title
        time.sleep(0.2)
    raise AssertionError("the window is still called %r" % title)


def save_png(shot, path):
    """The screenshot as a PNG, for a person to look at."""
    rows = b"".join(b"\0" + bytes(c for x in range(shot.width) for c in shot.at(x, y)) for y in range(shot.height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", shot.width, shot.height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def right_bar_top(shot):
    """The first white frame row of the right bar's column, or None."""
    for fy in range(44, 400):
        if e2e.near(shot.frame_pixel(604, fy), e2e.WHITE):
            return fy
    return None


def both(wins, env, expected, name, workdir):
    for side, win in wins.items():
        e2e.wait_screen(win, env, expected, "%s-%s" % (name, side), workdir)
    print("%s on both screens" % name)


def main():
    tarv_path, workdir = sys.argv[1], sys.argv[2]
    os.makedirs(workdir, exist_ok=True)
    # Room for two windows side by side, with the window manager's frames.
    desk = e2e.Desktop(workdir, screen="1400x1024x24")
    env = desk.env()
    port = free_port()
    procs = {}
    try:
        procs["host"] = subprocess.Popen([tarv_path, "--mute", "--scale", "1", "--host", "127.0.0.1:%d" % port],
                                         env=env, stderr=open(os.path.join(workdir, "host.err"), "w"))
        # Alone, the host's window is there at once and plays: "New game"
        # opens the players menu.
        wins = {}
        wins["host"], title = window_of(procs["host"], env)
        if title != WAITING_TITLE:
            raise AssertionError("the waiting host's window is called %r" % title)
        e2e.wait_screen(wins["host"], env, e2e.TITLE, "title menu alone", workdir)
        e2e.focus(wins["host"], env)
        e2e.keys(wins["host"], env, "Return")
        e2e.wait_screen(wins["host"], env, e2e.PLAYERS, "players menu alone", workdir)
        print("host alone: %s, its title screen plays" % title)

        procs["join"] = subprocess.Popen([tarv_path, "--mute", "--scale", "1", "--join", "127.0.0.1:%d" % port],
                                         env=env, stderr=open(os.path.join(workdir, "join.err"), "w"))
        wins["join"], _ = window_of(procs["join"], env)
        for side in ("host", "join"):
            print("%s: %s" % (side, title_becomes(wins[side], env, TITLE_RE)))
        # Both start over from the title menu.
        # Side by side: a window that another covers shows black in a screenshot.
        for x, win in ((0, wins["host"]), (700, wins["join"])):
            subprocess.run(["xdotool", "windowmove", "--sync", win, str(x), "0"], env=env, check=True)
        both(wins, env, e2e.TITLE, "title menu", workdir)

        # The joiner's Enter is remote 2's A: the menus do not take it.
        e2e.focus(wins["join"], env)
        e2e.keys(wins["join"], env, "Return")
        time.sleep(0.5)
        both(wins, env, e2e.TITLE, "title menu still", workdir)

        e2e.focus(wins["host"], env)
        e2e.keys(wins["host"], env, "Return")
        both(wins, env, e2e.PLAYERS, "players menu", workdir)
        e2e.keys(wins["host"], env, "Down", "Return")  # 1P VS 2P: remote 2 is there
        both(wins, env, e2e.MATCH, "match", workdir)

        # The joiner holds Down: the right bar goes down on both screens.
        e2e.focus(wins["join"], env)
        start = {side: right_bar_top(e2e.screenshot(win, env)) for side, win in wins.items()}
        subprocess.run(["xdotool", "keydown", "Down"], env=env, check=True)
        time.sleep(0.4)
        subprocess.run(["xdotool", "keyup", "Down"], env=env, check=True)
        deadline = time.monotonic() + LIMIT
        while True:
            time.sleep(0.3)
            now = {side: right_bar_top(e2e.screenshot(win, env)) for side, win in wins.items()}
            if now["host"] == now["join"] and now["host"] and start["host"] and now["host"] > start["host"]:
                print("right bar from y %s to %s on both screens" % (start["host"], now["host"]))
                break
            if time.monotonic() > deadline:
                raise AssertionError("the right bar: at start %s, now %s" % (start, now))

        # A viewer comes late: its window shows the match, the right bar
        # where both players see it.
        procs["view"] = subprocess.Popen([tarv_path, "--mute", "--scale", "1", "--watch", "127.0.0.1:%d" % port],
                                         env=env, stderr=open(os.path.join(workdir, "view.err"), "w"))
        win, title = window_of(procs["view"], env)
        if title != "TARV \u2014 watching the match at 127.0.0.1:%d" % port:
            raise AssertionError("the viewer's window is called %r" % title)
        subprocess.run(["xdotool", "windowmove", "--sync", win, "350", "520"], env=env, check=True)
        shot = e2e.wait_screen(win, env, e2e.MATCH, "match watched", workdir)
        deadline = time.monotonic() + LIMIT
        while right_bar_top(shot) != now["host"]:
            if time.monotonic() > deadline:
                raise AssertionError("the viewer's right bar at %s, the players' at %s" % (right_bar_top(shot), now))
            time.sleep(0.3)
            shot = e2e.screenshot(win, env)
        save_png(shot, os.path.join(workdir, "viewer.png"))
        print("viewer: %s, right bar at y %s as the players'" % (title, right_bar_top(shot)))

        # The host's window closes: the host ends, and so do the joiner and
        # the viewer.
        e2e.close_window(wins["host"], env)
        status = {side: e2e.ended(proc) for side, proc in procs.items()}
        errors = {side: open(os.path.join(workdir, side + ".err")).read() for side in procs}
        if status != {"host": 0, "join": 0, "view": 0}:
            raise AssertionError("statuses %s\n%s" % (status, errors))
        if "the host ended the session; the game ends here" not in errors["join"]:
            raise AssertionError("the joiner said:\n" + errors["join"])
        if "the host ended the session; the match ends here" not in errors["view"]:
            raise AssertionError("the viewer said:\n" + errors["view"])
        for side in procs:
            print("%s: %s" % (side, errors[side].strip().splitlines()[-1]))
    finally:
        for proc in procs.values():
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        desk.close()


if __name__ == "__main__":
    main()
