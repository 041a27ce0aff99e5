#!/usr/bin/env python3
"""The project's figures in one run, side by side.

    bench/report.sh BUILD_DIR

Every figure is the median of several runs (REPORT_REPS, default 5; the title
menu's CPU REPORT_TITLE_REPS times REPORT_TITLE_SECONDS, default 3 x 20 s), so
that a machine busy with other work shows as spread rather than as a wrong
figure; the spread (lowest to highest) is printed beside each median. Drawing
and mixing are CPU time; passes per second are given by the wall clock and by
CPU time. A part whose program is missing (a build without the window, a
benchmark library that was not found, no Xvfb) is reported as such and the rest
goes on.
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

REPS = max(1, int(os.environ.get("REPORT_REPS", "5")))
TITLE_REPS = max(1, int(os.environ.get("REPORT_TITLE_REPS", "3")))
TITLE_SECONDS = max(1, int(os.environ.get("REPORT_TITLE_SECONDS", "20")))
HEADLESS_PASSES = 300_000


def say(line=""):
    print(line, flush=True)


def median_spread(values, fmt):
    if not values:
        return "n/a"
    med = statistics.median(values)
    if len(values) == 1:
        return fmt.format(med)
    return f"{fmt.format(med)}  ({fmt.format(min(values))} to {fmt.format(max(values))})"


def run_benchmark(binary, bench_filter, extra=(), env=None):
    """Runs a Google Benchmark program; returns {name: [cpu_time ns, ...]} and
    {name: {counter: [values]}} over the iterations of every repetition."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        cmd = [binary, f"--benchmark_filter={bench_filter}", f"--benchmark_out={out.name}",
               "--benchmark_out_format=json", *extra]
        proc = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                              env=env or os.environ)
        try:
            data = json.load(open(out.name))
        except (OSError, ValueError):
            raise RuntimeError(f"{os.path.basename(binary)} gave no results: "
                               f"{proc.stderr.strip().splitlines()[-1:] or 'no message'}")
    times, counters = {}, {}
    for b in data.get("benchmarks", []):
        if b.get("run_type") != "iteration":
            continue
        if b.get("error_occurred"):
            raise RuntimeError(f"{b['run_name']}: {b.get('error_message', 'failed')}")
        # Without the suffixes that fixed settings add: "BM_Mix/min_time:2.000".
        name = "/".join(part for part in b["run_name"].split("/")
                        if not part.startswith(("min_time:", "iterations:", "repeats:"))
                        and part not in ("manual_time", "real_time"))
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
        times.setdefault(name, []).append(b["cpu_time"] * scale)
        for key, value in b.items():
            if isinstance(value, (int, float)) and key not in (
                    "cpu_time", "real_time", "iterations", "repetitions", "repetition_index",
                    "threads", "family_index", "per_family_instance_index"):
                counters.setdefault(name, {}).setdefault(key, []).append(value)
    return times, counters


# ------------------------------------------------------------------ frames

def frames(build):
    say("Drawing one frame (CPU time; the floor is the C library's memset of the 614,400-byte frame)")
    binary = os.path.join(build, "bench/kit/kit_bench")
    if not os.access(binary, os.X_OK):
        say("  kit_bench is not built (a build without the window has no SDL to compare with)")
        return
    try:
        times, _ = run_benchmark(binary, "Floor_Memset|Kit_Clear|Kit_Pass|Sdl_Pass",
                                 [f"--benchmark_repetitions={REPS}", "--benchmark_min_time=0.2"])
    except RuntimeError as e:
        say(f"  {e}")
        return
    floor = times.get("Floor_Memset", [])
    floor_med = statistics.median(floor)
    say(f"  {'':14}{'the kit':>34}{'SDL software surfaces':>40}")
    clear = times.get("Kit_Clear", [])
    say(f"  {'memset floor':14}{median_spread([t / 1e3 for t in floor], '{:.2f} us'):>34}")
    if clear:
        say(f"  {'clear':14}{median_spread([t / 1e3 for t in clear], '{:.2f} us'):>34}")
        say(f"  {'':14}{f'{statistics.median(clear) / floor_med:.2f} x floor':>34}")
    for arg, scene in ((0, "match pass"), (1, "title pass")):
        kit = times.get(f"Kit_Pass/title:{arg}", [])
        sdl = times.get(f"Sdl_Pass/title:{arg}", [])
        if not kit or not sdl:
            say(f"  {scene}: missing from kit_bench's results")
            continue
        k, s = statistics.median(kit), statistics.median(sdl)
        say(f"  {scene:14}{median_spread([t / 1e3 for t in kit], '{:.2f} us'):>34}"
            f"{median_spread([t / 1e3 for t in sdl], '{:.2f} us'):>40}")
        say(f"  {'':14}{f'{k / floor_med:.2f} x floor':>34}"
            f"{f'{s / floor_med:.2f} x floor, {s / k:.1f} x the kit':>40}")
        if clear:
            drawn = (k - statistics.median(clear)) / 1e3
            say(f"  {'':14}{f'{drawn:.2f} us drawn over the clear':>34}")
    say()


# ---------------------------------------------------------------- headless

def match_script(path):
    """A long run of matches against the computer: from the title, Up three
    times (to "New game" wherever the cursor was), A, A; then the left bar
    wanders for the rest of each 1,500 passes. Fixed, so every run is the same."""
    seed = 7
    lines = []
    for k in range(0, HEADLESS_PASSES, 1500):
        for j, state in enumerate(["UP", "-", "UP", "-", "UP", "-", "A", "-", "A", "-"]):
            lines.append(f"{k + 2 + 2 * j} 1 {state}")
        t = k + 30
        while t < k + 1490:
            seed = (seed * 1103515245 + 12345) % 2**31
            lines.append(f"{t} 1 {['UP', 'DOWN', '-'][seed % 3]}")
            t += 5 + (seed >> 8) % 56
        lines.append(f"{k + 1495} 1 -")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def timed(cmd, env=None):
    """Runs cmd under /usr/bin/time; returns (status, wall s, cpu s, peak KB)."""
    with tempfile.NamedTemporaryFile(mode="r", suffix=".time") as t:
        proc = subprocess.run(["/usr/bin/time", "-o", t.name, "-f", "%e %U %S %M", *cmd],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                              env=env)
        fields = open(t.name).read().split()[-4:]
    wall, user, system, peak = (float(x) for x in fields)
    return proc.returncode, wall, user + system, int(peak), proc.stderr


def headless(build, workdir):
    say(f"Headless play ({HEADLESS_PASSES:,} passes of matches against the computer)")
    tarv = os.path.join(build, "tarv")
    if not os.path.exists("/usr/bin/time"):
        say("  /usr/bin/time is missing (Debian package time)")
        return
    script = os.path.join(workdir, "match.txt")
    match_script(script)
    by_wall, by_cpu, peaks = [], [], []
    for _ in range(REPS):
        status, wall, cpu, peak, err = timed(
            [tarv, "--headless", "--passes", str(HEADLESS_PASSES), "--input", script])
        if status != 0:
            say(f"  tarv failed with status {status}: {err.strip()}")
            return
        by_wall.append(HEADLESS_PASSES / wall)
        by_cpu.append(HEADLESS_PASSES / cpu if cpu > 0 else float("inf"))
        peaks.append(peak)
    say(f"  passes per second, wall clock   {median_spread(by_wall, '{:,.0f}')}")
    say(f"  passes per second, CPU time     {median_spread(by_cpu, '{:,.0f}')}")
    say(f"  peak memory                     {median_spread([p / 1024 for p in peaks], '{:.1f} MB')}")
    say()


# ------------------------------------------------------------------ mixing

def mixing(build):
    say("Mixing the same busy module, 48 kHz stereo (CPU time per second of audio)")
    binary = os.path.join(build, "bench/modplayer/modplayer_bench")
    if not os.access(binary, os.X_OK):
        say("  modplayer_bench is not built")
        return
    try:
        times, counters = run_benchmark(binary, "BusyModule",
                                        [f"--benchmark_repetitions={min(REPS, 3)}",
                                         "--benchmark_min_time=0.5"])
    except RuntimeError as e:
        say(f"  {e}")
        return
    rows = [("BM_MixBusyModule", "TARV's module player"),
            ("BM_AudioMixBusyModule", "TARV's player through the console (audio_mix)"),
            ("BM_LibxmpBusyModule", "libxmp (linear interpolation)"),
            ("BM_LibopenmptBusyModule/taps:2", "libopenmpt (linear interpolation)"),
            ("BM_LibopenmptBusyModule/taps:0", "libopenmpt (its default 8-tap filter)")]
    for name, label in rows:
        values = counters.get(name, {}).get("cpu_per_audio_second")
        if not values:
            why = ("was not found by pkg-config when this build was configured"
                   if "Lib" in name else "is missing from the results")
            say(f"  {label:48}{why}")
            continue
        # The counter is seconds of CPU per second of audio.
        say(f"  {label:48}{median_spread([v * 1e6 for v in values], '{:.0f} us')}"
            f"  = {statistics.median(values) * 100:.3f} % of a core")
    say()


# ------------------------------------------------------------------ window

class Display:
    """Xvfb on a display number of its own, for as long as the with-block runs."""

    def __enter__(self):
        self.fd_file = tempfile.NamedTemporaryFile(mode="r")
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             "-noreset"], stdout=open(self.fd_file.name, "w"), stderr=subprocess.DEVNULL)
        for _ in range(100):
            number = open(self.fd_file.name).read().strip()
            if number:
                break
            time.sleep(0.1)
        else:
            self.__exit__()
            raise RuntimeError("Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=f":{number}", SDL_AUDIODRIVER="disk",
                        SDL_DISKAUDIOFILE="/dev/null")
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait()
        self.fd_file.close()


def launch_ms(binary, env):
    env = dict(env, TARV_T0=str(time.time_ns()))
    proc = subprocess.run([binary], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                          env=env, timeout=60)
    if proc.returncode != 0:
        raise RuntimeError(f"{os.path.basename(binary)} failed with status {proc.returncode}")
    return float(proc.stdout.split()[-1])


def window(build):
    say("In a window (Xvfb, SDL's disk audio driver)")
    if not shutil.which("Xvfb"):
        say("  Xvfb is missing (Debian package xvfb)")
        return
    first = os.path.join(build, "bench/startup/first_frame")
    bare = os.path.join(build, "bench/startup/bare_window")
    pacing = os.path.join(build, "bench/desktop/desktop_bench")
    tarv = os.path.join(build, "tarv")
    if not all(os.access(p, os.X_OK) for p in (first, bare, pacing)):
        say("  the window's benchmarks are not built (a build without the window)")
        return
    try:
        with Display() as d:
            game, sdl = [], []
            for _ in range(REPS):
                game.append(launch_ms(first, d.env))
                sdl.append(launch_ms(bare, d.env))
            say(f"  launch to first frame, TARV          {median_spread(game, '{:.0f} ms')}")
            say(f"  launch to first frame, bare SDL2     {median_spread(sdl, '{:.0f} ms')}")

            peaks = []
            for _ in range(min(REPS, 3)):
                status, _, _, peak, err = timed(["timeout", "-s", "TERM", "5", tarv], env=d.env)
                if status not in (0, 124, 128 + 15):
                    raise RuntimeError(f"tarv in a window ended with status {status}: {err.strip()}")
                peaks.append(peak)
            say(f"  peak memory, 5 s on the title menu   {median_spread([p / 1024 for p in peaks], '{:.1f} MB')}")

            env = dict(d.env, TARV_BENCH_SECONDS=str(TITLE_SECONDS))
            cpu = []
            for _ in range(TITLE_REPS):
                _, counters = run_benchmark(pacing, "TitleMenuPacing/60", env=env)
                cpu += counters.get("TitleMenuPacing/60", {}).get(
                    "cpu_pct_of_core", [])
            say(f"  CPU while the title menu waits       {median_spread(cpu, '{:.2f} % of a core')}"
                f"  ({TITLE_REPS} x {TITLE_SECONDS} s at 60 Hz)")
    except (RuntimeError, subprocess.TimeoutExpired) as e:
        say(f"  {e}")
    say()


def main():
    if len(sys.argv) != 2 or not os.path.isdir(sys.argv[1]):
        print("usage: bench/report.sh BUILD_DIR", file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    if not os.access(os.path.join(build, "tarv"), os.X_OK):
        print(f"report: no tarv in '{build}': build it first", file=sys.stderr)
        return 2
    say(f"TARV figures, {time.strftime('%Y-%m-%d %H:%M')}, {os.cpu_count()} CPUs, "
        f"load average {os.getloadavg()[0]:.1f} at the start")
    say(f"medians of {REPS} runs, lowest to highest in brackets")
    say()
    with tempfile.TemporaryDirectory() as workdir:
        frames(build)
        headless(build, workdir)
        mixing(build)
        window(build)
    say(f"load average {os.getloadavg()[0]:.1f} at the end")
    return 0


if __name__ == "__main__":
    sys.exit(main())
