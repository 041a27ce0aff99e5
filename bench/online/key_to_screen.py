#!/usr/bin/env python3
"""Key to screen and CPU, online against offline, side by side in one run.

Under Xvfb with a window manager: first one window offline, then a host and
a joiner online, each with the default run-ahead, through the relay (50 ms each way, 20 ms of jitter, 5%
loss: a 100 ms round trip). In each, the title menu's cursor is moved with
Down and Up, pressed through the X server's test extension, and the time to
the window's change of the cursor's column is taken (bench/desktop/key_to_screen,
given each window's id).
Online, the key is the host's and the screen the host's window, while the
joiner's Wii Remote 2 changes every few passes (an input script), so that
the host's guesses go wrong and it rolls back all along. The CPU each
window's process takes over the trials is read from /proc.

Usage: key_to_screen.py TARV RELAY KEY_TO_SCREEN [TRIALS]
  e.g. key_to_screen.py build/tarv build/tests/online/online_relay build/bench/desktop/key_to_screen 30
"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "desktop"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "online"))
import e2e  # noqa: E402
import window_e2e  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def cursor_column(win, env):
    """The title cursor's column, rows 0 and 1, in the window's pixels."""
    shot = e2e.screenshot(win, env)
    x0, y0 = shot.window_xy(50, 170)
    x1, y1 = shot.window_xy(59, 206)
    return x0, y0, x1 - x0, y1 - y0


def measure(tool, win, env, trials):
    x, y, w, h = cursor_column(win, env)
    out = subprocess.run([tool, win, "Down", "Up", str(trials), str(x), str(y), str(w), str(h)], env=env,
                         stdout=subprocess.PIPE, check=True, text=True).stdout
    return out.strip().splitlines()[-1]


def median_of(line):
    return float(line.split()[1])


def main():
    tarv, relay_path, tool = sys.argv[1], sys.argv[2], sys.argv[3]
    trials = int(sys.argv[4]) if len(sys.argv) > 4 else 60
    work = tempfile.mkdtemp(prefix="tarv-key-to-screen-")
    desk = e2e.Desktop(work, "1400x1024x24")
    env = desk.env()
    procs = []
    relay = None
    try:
        common = ["--mute", "--scale", "1"]

        # Offline, and then online, each with its default run-ahead (online,
        # the passes ahead rest on rollback's guesses of the other side).
        alone = subprocess.Popen([tarv] + common, env=env, stderr=subprocess.DEVNULL)
        procs.append(alone)
        win, _ = window_e2e.window_of(alone, env)
        subprocess.run(["xdotool", "windowactivate", "--sync", win], env=env, check=True)
        e2e.wait_screen(win, env, e2e.TITLE, "offline-title", work)
        c0, t0 = cpu_seconds(alone.pid), time.monotonic()
        offline = measure(tool, win, env, trials)
        offline_cpu = (cpu_seconds(alone.pid) - c0) / (time.monotonic() - t0)
        alone.terminate()
        alone.wait()

        # Online, through the relay.
        port = window_e2e.free_port()
        relay = subprocess.Popen([relay_path, str(port), "50", "20", "0.05", "600"], stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, text=True)
        join_port = int(relay.stdout.readline())
        script = os.path.join(work, "remote2.txt")
        with open(script, "w") as f:
            for p in range(0, 60 * 600, 6):
                f.write("%d 2 %s\n" % (p, ["UP", "-", "DOWN", "-"][(p // 6) % 4]))
        host = subprocess.Popen([tarv] + common + ["--host", "127.0.0.1:%d" % port], env=env,
                                stderr=open(os.path.join(work, "host.err"), "w"))
        join = subprocess.Popen([tarv] + common + ["--input", script, "--join", "127.0.0.1:%d" % join_port],
                                env=env, stderr=open(os.path.join(work, "join.err"), "w"))
        procs += [host, join]
        hwin, title = window_e2e.window_of(host, env)
        jwin, _ = window_e2e.window_of(join, env)
        subprocess.run(["xdotool", "windowmove", "--sync", jwin, "700", "0"], env=env, check=True)
        subprocess.run(["xdotool", "windowactivate", "--sync", hwin], env=env, check=True)
        e2e.wait_screen(hwin, env, e2e.TITLE, "host-title", work)
        # The host's window plays its title alone until the joiner is in.
        deadline = time.monotonic() + 30
        while "online with" not in open(os.path.join(work, "host.err")).read():
            if time.monotonic() > deadline:
                raise RuntimeError("the joiner never joined")
            time.sleep(0.1)
        title = subprocess.run(["xdotool", "getwindowname", hwin], env=env, stdout=subprocess.PIPE,
                               check=True).stdout.decode().strip()
        time.sleep(2)  # the two in step
        c0, j0, t0 = cpu_seconds(host.pid), cpu_seconds(join.pid), time.monotonic()
        online = measure(tool, hwin, env, trials)
        took = time.monotonic() - t0
        host_cpu = (cpu_seconds(host.pid) - c0) / took
        join_cpu = (cpu_seconds(join.pid) - j0) / took
        e2e.close_window(hwin, env)
        for p in (host, join):
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
        def last(path):
            lines = open(path).read().strip().splitlines()
            session = [line for line in lines if "online session:" in line]
            return (session or lines or [""])[-1]

        print("key to screen, the title menu's cursor, %d trials each:" % trials)
        print("  offline:               %s ms" % offline)
        print("  online (%s): %s ms" % (title.split(", ", 1)[1], online))
        diff = median_of(online) - median_of(offline)
        print("  online - offline:      %+.2f ms (%+.2f passes)" % (diff, diff * 60 / 1000))
        print("CPU of the window's process over the trials:")
        print("  offline %.1f%%, online host %.1f%%, joiner %.1f%%: %.2fx" % (
            100 * offline_cpu, 100 * host_cpu, 100 * join_cpu, host_cpu / offline_cpu if offline_cpu else 0))
        print("host:   " + last(os.path.join(work, "host.err")))
        print("joiner: " + last(os.path.join(work, "join.err")))
    finally:
        for p in procs:
            if p.poll() is None:
                p.kill()
                p.wait()
        if relay is not None:
            relay.stdin.close()
            relay.wait()
        desk.close()


if __name__ == "__main__":
    main()
