#!/usr/bin/env python3
"""The host's link in its real window on an Xvfb display, as a friend with
a phone meets it: while the host waits, the window shows the link as text
and as a QR code over the picture, which an independent decoder (zbarimg)
reads back from a screenshot of the window as the very link the host
printed, in modules of whole pixels; Ctrl+C puts the link on the
clipboard (read back with xclip) and says so; once a player is in, the
code is gone.

Usage: window_link_e2e.py TARV WORKDIR
"""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktop"))
import e2e  # noqa: E402  (the window helpers of the desktop's own test)
from window_e2e import free_port, window_of  # noqa: E402

LIMIT = e2e.LIMIT


def decode(shot, path):
    shot.save_ppm(path)
    out = subprocess.run(["zbarimg", "--quiet", "--raw", "-Sdisable", "-Sqrcode.enable", path],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return out.stdout.decode().strip()


def link_of(err_path, limit=LIMIT):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        m = re.search(r"^tarv: link: (\S+)$", open(err_path).read(), re.M)
        if m:
            return m.group(1)
        time.sleep(0.1)
    raise AssertionError("the host printed no link: %r" % open(err_path).read()[-500:])


def whole_modules(shot):
    """The QR code's module in window pixels, after checking that every
    module is one square of black or white and the quiet zone is white.
    The square is found from its white margin's unbroken bottom row and
    right column; the module's size from the top-left finder (7 modules)."""
    white, black = (255, 255, 255), (0, 0, 0)
    x1 = y1 = -1
    for y in range(shot.height // 2, shot.height):
        for x in range(shot.width - 1, shot.width // 2, -1):
            if shot.at(x, y) == white and shot.at(x - 40, y) == white:
                x1, y1 = max(x1, x), max(y1, y)
                break
    x0, y0 = x1, y1
    while x0 > 0 and shot.at(x0 - 1, y1) == white:
        x0 -= 1
    while y0 > 0 and shot.at(x1, y0 - 1) == white:
        y0 -= 1
    side = x1 - x0 + 1
    if abs(side - (y1 - y0 + 1)) > 1 or side < 50:
        raise AssertionError("no square code found (%d x %d at %d,%d)" % (side, y1 - y0 + 1, x0, y0))
    # The finder's corner: the first dark row and column from the margin's
    # corner (the margin may be wider on one side than the other); its dark
    # edge is 7 modules.
    third = side // 3
    gy = next(y for y in range(y0, y1) if any(shot.at(x, y) != white for x in range(x0, x0 + third)))
    gx = next(x for x in range(x0, x1) if any(shot.at(x, y) != white for y in range(y0, y0 + third)))
    q = min(gx - x0, gy - y0)
    run = 0
    while shot.at(gx + run, gy) == black:
        run += 1
    if run % 7:
        raise AssertionError("the finder's edge is %d pixels, no whole number of modules" % run)
    m = run // 7
    # The top-right finder ends the code's first row.
    right = x1
    while shot.at(right, gy) == white:
        right -= 1
    n = (right - gx + 1) // m
    if m < 2 or (right - gx + 1) % m or q < 4 * m or n < 21 or (n - 17) % 4:
        raise AssertionError("the modules are not whole: %d px, quiet zone %d px, %d wide" % (m, q, right - gx + 1))
    for my in range(-4, n + 4):
        for mx in range(-4, n + 4):
            first = shot.at(gx + mx * m, gy + my * m)
            inside = 0 <= mx < n and 0 <= my < n
            if first not in ((white, black) if inside else (white,)):
                raise AssertionError("module %d,%d is %r" % (mx, my, first))
            for dy in range(m):
                for dx in range(m):
                    if shot.at(gx + mx * m + dx, gy + my * m + dy) != first:
                        raise AssertionError("module %d,%d is not whole" % (mx, my))
    return m, n


def main():
    tarv_path, workdir = sys.argv[1], sys.argv[2]
    os.makedirs(workdir, exist_ok=True)
    desk = e2e.Desktop(workdir, screen="1024x768x24")
    env = desk.env()
    port = free_port()
    procs = {}
    try:
        host_err = os.path.join(workdir, "host.err")
        procs["host"] = subprocess.Popen([tarv_path, "--mute", "--scale", "1", "--host", "127.0.0.1:%d" % port],
                                         env=env, stderr=open(host_err, "w"))
        win, _ = window_of(procs["host"], env)
        link = link_of(host_err)
        subprocess.run(["xdotool", "windowmove", "--sync", win, "0", "0"], env=env, check=True)
        shot_path = os.path.join(workdir, "waiting.ppm")
        read = ""
        deadline = time.monotonic() + LIMIT
        while read != link and time.monotonic() < deadline:
            read = decode(e2e.screenshot(win, env), shot_path)
            time.sleep(0.3)
        if read != link:
            raise AssertionError("the code in the window reads %r, not the link %r" % (read, link))
        print("the QR code in the window reads back the host's link (%d characters)" % len(link))
        shot = e2e.screenshot(win, env)
        shot.save_ppm(os.path.join(workdir, "code.ppm"))  # for a person to look at when it fails
        scale, modules = whole_modules(shot)
        print("its %d x %d modules are whole squares of %d x %d pixels" % (modules, modules, scale, scale))

        e2e.focus(win, env)
        e2e.keys(win, env, "ctrl+c")
        pasted = ""
        deadline = time.monotonic() + LIMIT
        while pasted != link and time.monotonic() < deadline:
            pasted = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=env, stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, timeout=5).stdout.decode()
            time.sleep(0.2)
        if pasted != link:
            raise AssertionError("Ctrl+C put %r on the clipboard, not the link" % pasted[:120])
        print("Ctrl+C puts the link on the clipboard")

        procs["join"] = subprocess.Popen([tarv_path, "--headless", "--passes", "600", "--join",
                                          "127.0.0.1:%d" % port], env=env,
                                         stderr=open(os.path.join(workdir, "join.err"), "w"))
        deadline = time.monotonic() + LIMIT
        while time.monotonic() < deadline and decode(e2e.screenshot(win, env), shot_path) == link:
            time.sleep(0.3)
        if decode(e2e.screenshot(win, env), shot_path):
            raise AssertionError("the code is still on show with a player in")
        print("with a player in, the code is gone")
    except (AssertionError, RuntimeError) as e:
        print("FAIL: %s" % e)
        return 1
    finally:
        for p in procs.values():
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        desk.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
