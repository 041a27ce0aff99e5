#!/usr/bin/env python3
"""CPU of an idle online window against an offline one and a bare 60 Hz loop.

Under Xvfb (SDL's disk audio driver), muted, each in turn and round after
round, so that a busy spell of the machine falls on all: a bare 60 Hz SDL2
loop (bench/desktop/bare_loop), the offline window on its title menu, a
host's window on its title waiting for a player, and a host and a joiner
in a session on the title menu, both holding still (through 127.0.0.1, no
relay). Figures are the CPU of all the process's threads, as a share of a
core; the ratios are of medians.

Usage: idle_cpu.py TARV BARE_LOOP [ROUNDS] [SECONDS]
  e.g. idle_cpu.py build/tarv build/bench/desktop/bare_loop 3 10
"""
import os
import socket
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
import report  # noqa: E402


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def measure(cmds, env, seconds, settle, wait_for=None):
    """CPU shares of each of cmds' processes, started together, over `seconds`."""
    procs = []
    errs = []
    try:
        for cmd in cmds:
            err = open(os.devnull, "w") if wait_for is None else open(wait_for + str(len(procs)), "w")
            errs.append(err)
            procs.append(subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=err))
            time.sleep(0.5)
        if wait_for is not None:
            deadline = time.monotonic() + 30
            while "online with" not in open(wait_for + "0").read():
                if time.monotonic() > deadline:
                    raise RuntimeError("the joiner never joined")
                time.sleep(0.1)
        time.sleep(settle)
        for p in procs:
            if p.poll() is not None:
                raise RuntimeError(f"{os.path.basename(p.args[0])} ended with status {p.returncode}")
        c0, t0 = [report.process_cpu(p.pid) for p in procs], time.monotonic()
        time.sleep(seconds)
        c1, t1 = [report.process_cpu(p.pid) for p in procs], time.monotonic()
        return [100 * (b - a) / (t1 - t0) for a, b in zip(c0, c1)]
    finally:
        for p in procs:
            p.terminate()
        for p in procs:
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        for e in errs:
            e.close()


def main():
    tarv, loop = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    seconds = int(sys.argv[4]) if len(sys.argv) > 4 else 10
    common = ["--mute", "--scale", "1"]
    rows = {"bare 60 Hz SDL2 loop": [], "offline, title menu": [], "host waiting for a player": [],
            "host in a session, both still": [], "joiner in a session, both still": []}
    work = "/tmp/tarv-idle-cpu-%d-" % os.getpid()
    with report.Display() as d:
        for _ in range(rounds):
            rows["bare 60 Hz SDL2 loop"] += measure([[loop]], d.env, seconds, 2)
            rows["offline, title menu"] += measure([[tarv] + common], d.env, seconds, 2)
            port = free_port()
            rows["host waiting for a player"] += measure([[tarv] + common + ["--host", "127.0.0.1:%d" % port]],
                                                         d.env, seconds, 2)
            port = free_port()
            host, join = measure([[tarv] + common + ["--host", "127.0.0.1:%d" % port],
                                  [tarv] + common + ["--join", "127.0.0.1:%d" % port]], d.env, seconds, 2,
                                 wait_for=work)
            rows["host in a session, both still"].append(host)
            rows["joiner in a session, both still"].append(join)
    bare = statistics.median(rows["bare 60 Hz SDL2 loop"])
    offline = statistics.median(rows["offline, title menu"])
    print("idle CPU, muted, %d rounds of %d s, %% of a core (median, min to max):" % (rounds, seconds))
    for name, values in rows.items():
        m = statistics.median(values)
        print("  %-34s %6.2f %%  (%.2f to %.2f)   %.2f x the bare loop, %.2f x offline" % (
            name, m, min(values), max(values), m / bare if bare else 0, m / offline if offline else 0))
    for i in range(2):
        try:
            os.remove(work + str(i))
        except OSError:
            pass


if __name__ == "__main__":
    main()
