#!/usr/bin/env python3
"""The Windows build under Wine plays what the native build plays, byte for
byte: the same long random scripts, at 60 and 50 Hz, give the same events
log, the same pictures, the same WAV file and the same recording. And the
outputs' fault cases that Windows can have end there as they end here: an
output in a folder that does not exist, and a bad script line, with the
same status and the same message.

Usage: wine_headless_check.py NATIVE_TARV TARV_EXE WORK_DIR
The scripts are made here from a fixed seed (different for each rate), so
a failure is the same on every run; the runs' files stay in WORK_DIR.
"""
import filecmp
import os
import random
import signal
import subprocess
import sys
import time

BUTTONS = ["A", "B", "ONE", "TWO", "MINUS", "PLUS", "UP", "DOWN", "LEFT", "RIGHT"]
PASSES = 3000


def random_script(seed, passes):
    # Mostly the buttons a player presses (A to start, the pad to play), and
    # now and then the second remote and HOME, over the whole run.
    rng = random.Random(seed)
    lines, pass_no = [], 0
    while pass_no < passes:
        pass_no += rng.choice([1, 1, 2, 3, 5, 8, 13, 30])
        remote = 1 if rng.random() < 0.75 else 2
        r = rng.random()
        if r < 0.1:
            state = "-"
        elif r < 0.12 and remote == 2:
            state = rng.choice(["connect", "disconnect"])
        else:
            held = rng.sample(BUTTONS + ["A", "UP", "DOWN"] * 3, rng.choice([1, 1, 2]))
            if rng.random() < 0.01:
                held = ["HOME"]
            state = "+".join(dict.fromkeys(held))
        lines.append(f"{pass_no} {remote} {state}")
    return "\n".join(lines) + "\n"


def wine_env(work):
    env = dict(os.environ)
    env.setdefault("WINEDEBUG", "-all")
    env.setdefault("WINEPREFIX", os.path.join(work, "wine-prefix"))
    env.pop("DISPLAY", None)
    return env


def run(cmd, cwd, env=None):
    return subprocess.run(cmd, cwd=cwd, env=env, capture_output=True, text=True, timeout=240)


def main():
    native, exe, work = sys.argv[1:4]
    native = os.path.abspath(native)
    exe = os.path.abspath(exe)
    work = os.path.abspath(work)
    os.makedirs(work, exist_ok=True)
    wine = os.environ.get("TARV_WINE", "/usr/lib/wine/wine64")
    env = wine_env(work)
    faults = []

    for hz, seed in ((60, 6060), (50, 5050)):
        name = f"random-{hz}"
        script = os.path.join(work, name + ".txt")
        with open(script, "w", newline="\n") as f:
            f.write(random_script(seed, PASSES))
        frames = f"0,1,59,60,{PASSES // 3}-{PASSES // 3 + 5},{PASSES - 1}"
        outs = {}
        for side, prog in (("native", [native]), ("windows", [wine, exe])):
            d = os.path.join(work, name, side)
            os.makedirs(os.path.join(d, "frames"), exist_ok=True)
            # Names relative to the run's folder: the same text on both sides.
            r = run(prog + ["--headless", "--video", str(hz), "--input", os.path.relpath(script, d),
                            "--passes", str(PASSES), "--events", "events.log", "--record", "recording.txt",
                            "--audio", "sound.wav", "--frames", frames, "--frames-dir", "frames"], d, env)
            outs[side] = d
            if r.returncode != 0:
                faults.append(f"{name}: the {side} run ended with status {r.returncode}: {r.stderr.strip()[-400:]}")
        if len(faults):
            continue
        a, b = outs["native"], outs["windows"]
        pictures = sorted(os.listdir(os.path.join(a, "frames")))
        if not pictures:
            faults.append(f"{name}: the native run wrote no pictures")
        if pictures != sorted(os.listdir(os.path.join(b, "frames"))):
            faults.append(f"{name}: the pictures differ in their names")
        for f in ["events.log", "recording.txt", "sound.wav"] + [os.path.join("frames", p) for p in pictures]:
            pa, pb = os.path.join(a, f), os.path.join(b, f)
            if not os.path.exists(pb) or not filecmp.cmp(pa, pb, shallow=False):
                faults.append(f"{name}: {f} differs between the native run and the Windows run")
        print(f"wine_headless_check: {name}: {len(pictures)} pictures, events, recording and WAV compared")

    # Faults a Windows user can meet too, each the same status and message.
    bad_script = os.path.join(work, "bad.txt")
    with open(bad_script, "w", newline="\n") as f:
        f.write("0 1 A\n5 3 B\n")
    cases = [
        ("an output whose folder is missing", ["--headless", "--passes", "5", "--events", "no-such-folder/e.log"]),
        ("a script line naming remote 3", ["--headless", "--passes", "10", "--input", "bad.txt"]),
        ("a pass the run does not reach", ["--headless", "--passes", "10", "--frames", "20"]),
    ]
    for what, args in cases:
        rn = run([native] + args, work)
        rw = run([wine, exe] + args, work, env)
        if rn.returncode == 0 or rn.returncode != rw.returncode or rn.stderr != rw.stderr:
            faults.append(f"{what}: native status {rn.returncode} {rn.stderr.strip()!r}, "
                          f"Windows status {rw.returncode} {rw.stderr.strip()!r}")

    # Ctrl+C (Wine hands the process its SIGINT as the console's event) ends
    # a long run with 128 + 2, its recording whole and saying where it stopped.
    stop_dir = os.path.join(work, "stop")
    os.makedirs(stop_dir, exist_ok=True)
    with open(os.path.join(stop_dir, "input.txt"), "w", newline="\n") as f:
        f.write("10 1 A\n11 1 -\n")
    game = subprocess.Popen([wine, exe, "--headless", "--passes", "100000000", "--input", "input.txt",
                             "--record", "stopped.txt"], cwd=stop_dir, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    time.sleep(4)
    game.send_signal(signal.SIGINT)
    try:
        status = game.wait(timeout=30)
    except subprocess.TimeoutExpired:
        game.kill()
        game.wait()
        status = None
    rec = open(os.path.join(stop_dir, "stopped.txt")).read() if os.path.exists(os.path.join(stop_dir, "stopped.txt")) else ""
    if status != 130 or not rec.endswith("\n") or "# end: stopped" not in rec:
        faults.append(f"Ctrl+C: status {status} (not 130), recording ending {rec[-80:]!r}")

    for fault in faults:
        print("wine_headless_check: " + fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
