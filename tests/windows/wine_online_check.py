#!/usr/bin/env python3
"""Online play between the Windows build under Wine and the native build,
on 127.0.0.1, both ways round: the Windows host with a native joiner, and a
native host with the Windows joiner. Each match's two events logs are one,
and they are those of one headless run of the two scripts merged (remote
1's lines from the host's, remote 2's from the joiner's, each later by the
input delay, and "0 2 connect" first).

Usage: wine_online_check.py NATIVE_TARV TARV_EXE WORK_DIR
"""
import os
import random
import re
import subprocess
import sys

PASSES = 600
PORTS = {"windows-host": 47561, "native-host": 47562}


def player_script(seed, remote):
    # The players' buttons: A through the menus, then the pad all match long.
    rng = random.Random(seed)
    lines = [f"0 {remote} -", f"10 {remote} A", f"12 {remote} -", f"30 {remote} A", f"31 {remote} -"]
    p = 40
    while p < PASSES - 20:
        p += rng.choice([2, 5, 9, 17, 30])
        lines.append(f"{p} {remote} {rng.choice(['UP', 'DOWN', '-', 'UP', 'DOWN', 'A'])}")
    return "\n".join(lines) + "\n"


def merged(host_script, join_script, delay):
    lines = []
    for script, remote in ((host_script, "1"), (join_script, "2")):
        for line in script.splitlines():
            p, r, state = line.split()
            if r == remote:
                lines.append((int(p) + delay, r, state))
    lines.sort(key=lambda l: l[0])
    return "0 2 connect\n" + "".join(f"{p} {r} {s}\n" for p, r, s in lines)


def args(side, folder):
    return ["--headless", "--passes", str(PASSES), "--input", os.path.join(folder, side + ".txt"),
            "--events", os.path.join(folder, side + ".log")]


def match(native, wine, exe, work, env, windows_hosts):
    name = "windows-host" if windows_hosts else "native-host"
    folder = os.path.join(work, name)
    os.makedirs(folder, exist_ok=True)
    scripts = {"host": player_script(11 if windows_hosts else 12, 1), "join": player_script(21 if windows_hosts else 22, 2)}
    for side, text in scripts.items():
        with open(os.path.join(folder, side + ".txt"), "w", newline="\n") as f:
            f.write(text)
    host_cmd = ([wine, exe] if windows_hosts else [native]) + args("host", folder) + ["--host", f"127.0.0.1:{PORTS[name]}"]
    join_cmd = ([native] if windows_hosts else [wine, exe]) + args("join", folder) + ["--join", f"127.0.0.1:{PORTS[name]}"]
    faults = []
    host = subprocess.Popen(host_cmd, cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        joiner = subprocess.run(join_cmd, cwd=folder, env=env, capture_output=True, text=True, timeout=120)
        host_err = host.communicate(timeout=60)[1]
    finally:
        if host.poll() is None:
            host.kill()
            host.wait()
    if host.returncode != 0:
        faults.append(f"{name}: the host ended with {host.returncode}: {host_err.strip()[-300:]}")
    if joiner.returncode != 0:
        faults.append(f"{name}: the joiner ended with {joiner.returncode}: {joiner.stderr.strip()[-300:]}")
    logs = {}
    for side in ("host", "join"):
        path = os.path.join(folder, side + ".log")
        logs[side] = open(path).read() if os.path.exists(path) else ""
    if not logs["host"] or logs["host"] != logs["join"]:
        faults.append(f"{name}: the host's events log is not the joiner's")
    delay = re.search(r"input delay (\d+)", host_err + joiner.stderr)
    if not delay:
        faults.append(f"{name}: no side named its input delay")
        return faults
    with open(os.path.join(folder, "merged.txt"), "w", newline="\n") as f:
        f.write(merged(scripts["host"], scripts["join"], int(delay.group(1))))
    ref = subprocess.run([native] + args("merged", folder), capture_output=True, text=True, timeout=60)
    merged_log = open(os.path.join(folder, "merged.log")).read() if ref.returncode == 0 else ""
    if "mod-start" not in merged_log:
        faults.append(f"{name}: the merged run played no game: {ref.stderr.strip()}")
    if logs["host"] != merged_log:
        faults.append(f"{name}: the match's events log is not that of the scripts merged")
    print(f"wine_online_check: {name}: input delay {delay.group(1)}, {len(merged_log.splitlines())} events compared")
    return faults


def main():
    native, exe, work = (os.path.abspath(a) for a in sys.argv[1:4])
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ)
    env.setdefault("WINEDEBUG", "-all")
    env.setdefault("WINEPREFIX", os.path.join(work, "wine-prefix"))
    env.pop("DISPLAY", None)
    # A seat's ticket, and anything else kept between runs, in the test's folder.
    env["HOME"] = work
    env["XDG_STATE_HOME"] = os.path.join(work, "state")
    wine = os.environ.get("TARV_WINE", "/usr/lib/wine/wine64")
    faults = match(native, wine, exe, work, env, True) + match(native, wine, exe, work, env, False)
    for fault in faults:
        print("wine_online_check: " + fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
