#!/usr/bin/env python3
"""The live round trip follows the link: a host's window and a joiner's
play through the relay, 40 ms each way; the relay's delay goes to 150 ms
each way mid-run, and the host window's title (which shows the round trip
the live line measures) must say so within a few seconds, and come back
when the delay does. Prints how long each change took to show.

Usage: live_line_e2e.py TARV RELAY WORKDIR
"""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktop"))
import e2e  # noqa: E402
import window_e2e  # noqa: E402

RTT_RE = re.compile(r"^TARV \u2014 online, RTT (\d+) ms, delay \d+$")
# The figure's aim is a second; on a loaded machine the window's own pass
# may be late, so the test allows more and prints what it took.
ALLOWED = 4.0


def title_of(win, env):
    return subprocess.run(["xdotool", "getwindowname", win], env=env, stdout=subprocess.PIPE,
                          check=True).stdout.decode().strip()


def rtt_of(win, env):
    m = RTT_RE.match(title_of(win, env))
    return int(m.group(1)) if m else None


def until_rtt(win, env, low, high, limit):
    """Seconds until the title's round trip is within [low, high]."""
    start = time.monotonic()
    seen = None
    while time.monotonic() - start < limit:
        seen = rtt_of(win, env)
        if seen is not None and low <= seen <= high:
            return time.monotonic() - start
        time.sleep(0.05)
    raise AssertionError("the title's round trip is %s ms, not within %d to %d ms after %.1f s" %
                         (seen, low, high, limit))


def main():
    tarv_path, relay_path, workdir = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(workdir, exist_ok=True)
    desk = e2e.Desktop(workdir, screen="1400x1024x24")
    env = desk.env(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE="/dev/null")
    port = window_e2e.free_port()
    procs = {}
    try:
        procs["relay"] = subprocess.Popen([relay_path, str(port), "40", "0", "0", "120"], stdin=subprocess.PIPE,
                                          stdout=subprocess.PIPE)
        relay_port = int(procs["relay"].stdout.readline())
        procs["host"] = subprocess.Popen([tarv_path, "--mute", "--scale", "1", "--host", "127.0.0.1:%d" % port],
                                         env=env, stderr=open(os.path.join(workdir, "host.err"), "w"))
        host, _ = window_e2e.window_of(procs["host"], env)
        procs["join"] = subprocess.Popen([tarv_path, "--mute", "--scale", "1", "--join",
                                          "127.0.0.1:%d" % relay_port],
                                         env=env, stderr=open(os.path.join(workdir, "join.err"), "w"))
        window_e2e.window_of(procs["join"], env)
        window_e2e.title_becomes(host, env, window_e2e.TITLE_RE)
        took = until_rtt(host, env, 80, 80 + 40, e2e.LIMIT)
        print("through the relay at 40 ms each way: the title says %d ms" % rtt_of(host, env))
        for each_way in (150, 40):
            procs["relay"].stdin.write(b"delay %d\n" % each_way)
            procs["relay"].stdin.flush()
            procs["relay"].stdout.readline()
            want = 2 * each_way
            took = until_rtt(host, env, want, want + 40, ALLOWED)
            print("delay to %d ms each way: the title says %d ms after %.2f s" % (each_way, rtt_of(host, env), took))
        e2e.close_window(host, env)
        for side in ("host", "join"):
            e2e.ended(procs[side])
    finally:
        for proc in procs.values():
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        desk.close()


if __name__ == "__main__":
    try:
        main()
    except (AssertionError, RuntimeError) as e:
        print("FAIL: %s" % e)
        sys.exit(1)
