#!/usr/bin/env python3
"""The project's figures in one run, each beside its yardstick.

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

import contextlib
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
KEY_TRIALS = max(3, int(os.environ.get("REPORT_KEY_TRIALS", "30")))
HEADLESS_PASSES = 300_000
# Drawing on demand makes a pass so cheap that 300,000 of them are mostly
# the program's start: the run with no outputs plays this many.
FAST_PASSES = 10_000_000
MOVIE_PASSES = int(os.environ.get("REPORT_MOVIE_PASSES", "1800"))
AIM_PASSES_PER_SECOND = 5_000_000
# A start, and a short script: each run is timed from outside by spawn_times.
START_RUNS = 200
SHORT_PASSES = 1_000
AIM_START_MS = 1.5
AIM_SHORT_PASSES_PER_SECOND = 1_000_000
# A drawn pass against the store-loop floor.
AIM_PASS_FLOOR = 1.15


def usable_cores():
    """The cores this run may use: its affinity (taskset, a cpuset), not the machine's count."""
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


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
    say("Drawing one frame (CPU time; the floor is a plain loop of the widest aligned stores "
        "over the 614,400-byte frame)")
    binary = os.path.join(build, "bench/kit/kit_bench")
    if not os.access(binary, os.X_OK):
        say("  kit_bench is not built (a build without the window has no SDL to compare with)")
        return
    try:
        times, _ = run_benchmark(binary, "Floor_Memset|Floor_Stores|Kit_Clear|Kit_Pass|Kit_Painted|Sdl_Pass",
                                 [f"--benchmark_repetitions={REPS}", "--benchmark_min_time=0.2"])
    except RuntimeError as e:
        say(f"  {e}")
        return
    floor = times.get("Floor_Stores", [])
    memset = times.get("Floor_Memset", [])
    floor_med = statistics.median(floor)
    say(f"  {'':14}{'the kit':>34}{'SDL software surfaces':>40}")
    clear = times.get("Kit_Clear", [])
    say(f"  {'store floor':14}{median_spread([t / 1e3 for t in floor], '{:.2f} us'):>34}")
    say(f"  {'memset':14}{median_spread([t / 1e3 for t in memset], '{:.2f} us'):>34}")
    say(f"  {'':14}{f'{statistics.median(memset) / floor_med:.2f} x floor':>34}")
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
        # As the consoles get it: the calls kept, then painted on request.
        painted = times.get(f"Kit_Painted/title:{arg}", [])
        if painted:
            p = statistics.median(painted)
            say(f"  {'  painted':14}{median_spread([t / 1e3 for t in painted], '{:.2f} us'):>34}")
            say(f"  {'':14}{f'{p / floor_med:.2f} x floor (aim {AIM_PASS_FLOOR} or less)':>34}")
    say()


# ------------------------------------------------------------------- start

def start(build):
    say("A headless start, and a short script (wall clock from outside, medians of "
        f"{START_RUNS} runs a round, the two in turn)")
    spawn = os.path.join(build, "bench/startup/spawn_times")
    empty = os.path.join(build, "bench/startup/empty_program")
    tarv = os.path.join(build, "tarv")
    if not all(os.access(p, os.X_OK) for p in (spawn, empty)):
        say("  spawn_times and empty_program are not built")
        return

    def times(*cmd):
        out = subprocess.run([spawn, str(START_RUNS), *cmd], capture_output=True, text=True)
        if out.returncode != 0:
            raise RuntimeError(out.stderr.strip() or f"spawn_times gave status {out.returncode}")
        wall, lowest, cpu = (float(x) / 1e3 for x in out.stdout.split())
        return wall, cpu

    with tempfile.TemporaryDirectory() as work:
        script = os.path.join(work, "short.txt")
        match_script(script, SHORT_PASSES)
        ours, theirs, short = ([], []), ([], []), ([], [])
        try:
            for _ in range(REPS):
                for out, cmd in ((ours, [tarv, "--headless", "--passes", "1"]), (theirs, [empty]),
                                 (short, [tarv, "--headless", "--passes", str(SHORT_PASSES), "--input", script])):
                    for values, v in zip(out, times(*cmd)):
                        values.append(v)
        except RuntimeError as e:
            say(f"  {e}")
            return
    say(f"  {'':34}{'tarv':>30}{'a C++ program that does nothing':>34}")
    say(f"  {'start to end, wall':34}{median_spread(ours[0], '{:.2f} ms'):>30}"
        f"{median_spread(theirs[0], '{:.2f} ms'):>34}")
    say(f"  {'start to end, CPU':34}{median_spread(ours[1], '{:.2f} ms'):>30}"
        f"{median_spread(theirs[1], '{:.2f} ms'):>34}")
    say(f"  {'aim, wall':34}{f'{AIM_START_MS} ms or less':>30}")
    rates = [SHORT_PASSES / (w / 1e3) for w in short[0]]
    say(f"  {f'{SHORT_PASSES:,} passes of a match, per second':34}{median_spread(rates, '{:,.0f}'):>30}")
    say(f"  {'aim, wall':34}{f'{AIM_SHORT_PASSES_PER_SECOND:,} or more':>30}")
    say(f"  (the program itself loads {len(needed_libraries(tarv))} shared libraries)")
    say()


def needed_libraries(binary):
    out = subprocess.run(["ldd", binary], capture_output=True, text=True).stdout
    return [line.split()[0] for line in out.splitlines() if "=>" in line]


# ---------------------------------------------------------------- headless

def match_script(path, passes):
    """A long run of matches against the computer: from the title, Up three
    times (to "New game" wherever the cursor was), A, A; then the left bar
    wanders for the rest of each 1,500 passes. Fixed, so every run is the same."""
    seed = 7
    lines = []
    for k in range(0, passes, 1500):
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


def passes_per_second(tarv, passes, script, env=None):
    """(wall, cpu) rates and the peak memory of `passes` passes of the script."""
    status, wall, cpu, peak, err = timed(
        [tarv, "--headless", "--passes", str(passes), "--input", script], env=env)
    if status != 0:
        raise RuntimeError(f"tarv failed with status {status}: {err.strip()}")
    return passes / wall, (passes / cpu if cpu > 0 else float("inf")), peak


def headless(build, workdir):
    say("Headless play with no outputs (matches against the computer)")
    tarv = os.path.join(build, "tarv")
    if not os.path.exists("/usr/bin/time"):
        say("  /usr/bin/time is missing (Debian package time)")
        return
    script = os.path.join(workdir, "match.txt")
    match_script(script, FAST_PASSES)
    # The yardstick: the same program drawing every pass, as before drawing
    # on demand (TARV_DRAW_EVERY_PASS=1), over fewer passes.
    every = dict(os.environ, TARV_DRAW_EVERY_PASS="1")
    fast, drawn = ([], [], []), ([], [], [])
    try:
        for _ in range(REPS):
            for out, passes, env in ((fast, FAST_PASSES, None), (drawn, HEADLESS_PASSES, every)):
                for values, v in zip(out, passes_per_second(tarv, passes, script, env)):
                    values.append(v)
    except RuntimeError as e:
        say(f"  {e}")
        return
    say(f"  {'':34}{'drawn on demand':>34}{'every pass drawn':>34}")
    say(f"  {'passes per second, wall clock':34}{median_spread(fast[0], '{:,.0f}'):>34}"
        f"{median_spread(drawn[0], '{:,.0f}'):>34}")
    say(f"  {'passes per second, CPU time':34}{median_spread(fast[1], '{:,.0f}'):>34}"
        f"{median_spread(drawn[1], '{:,.0f}'):>34}")
    say(f"  {'':34}{f'{statistics.median(fast[1]) / statistics.median(drawn[1]):.1f} x every pass drawn':>34}")
    say(f"  {'aim, by CPU time':34}{f'{AIM_PASSES_PER_SECOND:,} or more':>34}")
    say(f"  {'peak memory':34}{median_spread([p / 1024 for p in fast[2]], '{:.1f} MB'):>34}"
        f"{median_spread([p / 1024 for p in drawn[2]], '{:.1f} MB'):>34}")
    say(f"  ({FAST_PASSES:,} and {HEADLESS_PASSES:,} passes a run)")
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


def process_cpu(pid):
    """CPU seconds of every thread of the process so far, to the nanosecond."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:
            pass  # a thread that ended meanwhile
    return total / 1e9


def idle_cpu(cmd, env, seconds):
    """Share of a core that cmd takes over `seconds`, once it has settled."""
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(3)
        if proc.poll() is not None:
            raise RuntimeError(f"{os.path.basename(cmd[0])} ended with status {proc.returncode}")
        c0, t0 = process_cpu(proc.pid), time.monotonic()
        time.sleep(seconds)
        c1, t1 = process_cpu(proc.pid), time.monotonic()
        return 100 * (c1 - c0) / (t1 - t0)
    finally:
        proc.terminate()
        proc.wait()


def key_to_screen(cmd, env, tool, name, rect, trials):
    """Median milliseconds from a key press to the window's change."""
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        out = subprocess.run([tool, name, "Down", "Up", str(trials), *map(str, rect)], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
        if out.returncode != 0:
            raise RuntimeError(f"key_to_screen: {out.stderr.strip()}")
        return [float(line) for line in out.stdout.split("\n") if line and not line.startswith("median")]
    finally:
        proc.terminate()
        proc.wait()


def window(build):
    say("In a window (Xvfb, SDL's disk audio driver)")
    if not shutil.which("Xvfb"):
        say("  Xvfb is missing (Debian package xvfb)")
        return
    first = os.path.join(build, "bench/startup/first_frame")
    bare = os.path.join(build, "bench/startup/bare_window")
    loop = os.path.join(build, "bench/desktop/bare_loop")
    keys = os.path.join(build, "bench/desktop/key_to_screen")
    tarv = os.path.join(build, "tarv")
    if not all(os.access(p, os.X_OK) for p in (first, bare, loop)):
        say("  the window's benchmarks are not built (a build without the window)")
        return
    try:
        with Display() as d:
            game, sdl = [], []
            for _ in range(REPS):
                game.append(launch_ms(first, d.env))
                sdl.append(launch_ms(bare, d.env))
            say(f"  {'':38}{'TARV':>32}{'bare SDL2':>32}")
            say(f"  {'launch to first frame':38}{median_spread(game, '{:.0f} ms'):>32}"
                f"{median_spread(sdl, '{:.0f} ms'):>32}")

            # The title menu waiting, beside a bare 60 Hz loop (bare_loop.cpp):
            # the CPU of all their threads, sound device included.
            for label, extra, loop_extra in (("muted", ["--mute"], []), ("with sound", [], ["--sound"])):
                ours, theirs = [], []
                for _ in range(TITLE_REPS):
                    ours.append(idle_cpu([tarv, *extra], d.env, TITLE_SECONDS))
                    theirs.append(idle_cpu([loop, *loop_extra], d.env, TITLE_SECONDS))
                ratio = statistics.median(ours) / statistics.median(theirs) if statistics.median(theirs) else 0
                say(f"  {'title menu waiting, ' + label:38}{median_spread(ours, '{:.2f} %'):>32}"
                    f"{median_spread(theirs, '{:.2f} %'):>32}   {ratio:.2f} x (aim 1.1 x or less)")
            say(f"  {'':38}(% of a core, {TITLE_REPS} x {TITLE_SECONDS} s each, at 60 Hz)")

            if os.access(keys, os.X_OK):
                # Down and Up in turn move the title menu's cursor; the window
                # is at scale 1, and the cursor's column is read. Each
                # run-ahead and the bare loop in turn, a few presses at a
                # time, so that a busy spell of the machine falls on all.
                aheads = ("0", "1", "2")
                ours = {a: [] for a in aheads}
                theirs = []
                rounds = max(1, KEY_TRIALS // 10)
                per_round = max(3, KEY_TRIALS // rounds)
                for _ in range(rounds):
                    for a in aheads:
                        ours[a] += key_to_screen([tarv, "--mute", "--scale", "1", "--run-ahead", a], d.env, keys,
                                                 "TARV", (30, 150, 40, 110), per_round)
                    theirs += key_to_screen([loop], d.env, keys, "bare loop", (300, 200, 20, 20), per_round)
                bare = statistics.median(theirs)
                for a in aheads:
                    gap = statistics.median(ours[a]) - bare
                    default = " (default)" if a == "1" else ""
                    say(f"  {'key to screen, run-ahead ' + a + default:38}{median_spread(ours[a], '{:.1f} ms'):>32}"
                        f"{median_spread(theirs, '{:.1f} ms'):>32}   {gap:+.1f} ms"
                        + ("   (aim: within 4 ms)" if default else ""))
                say(f"  {'':38}({len(theirs)} presses each, through the X test extension, "
                    f"in {rounds} interleaved rounds)")
            else:
                say("  key to screen: key_to_screen is not built (no libxtst-dev at configure time)")

            peaks = []
            for _ in range(min(REPS, 3)):
                status, _, _, peak, err = timed(["timeout", "-s", "TERM", "5", tarv], env=d.env)
                if status not in (0, 124, 128 + 15):
                    raise RuntimeError(f"tarv in a window ended with status {status}: {err.strip()}")
                peaks.append(peak)
            say(f"  {'peak memory, 5 s on the title menu':38}{median_spread([p / 1024 for p in peaks], '{:.1f} MB'):>32}")
    except (RuntimeError, subprocess.TimeoutExpired) as e:
        say(f"  {e}")
    say()


# ------------------------------------------------------------------- movie

# Stands in for ffmpeg while tarv makes a movie: keeps each call's
# arguments and the allocator settings tarv gives it, the raw pictures tarv
# sends (pipe:3) and the raw sound it joins.
SHIM = """#!/bin/sh
n=$(ls "$CAPTURE"/args-* 2>/dev/null | wc -l)
for a in "$@"; do printf '%s\\0' "$a"; done > "$CAPTURE/args-$n"
printf '%s' "$GLIBC_TUNABLES" > "$CAPTURE/tunables"
for a in "$@"; do
  if [ "$a" = "pipe:3" ]; then exec cat <&3 > "$CAPTURE/frames.yuv"; fi
done
prev=""; for a in "$@"; do [ "$prev" = "-i" ] && last_in=$a; prev=$a; done
cp "$last_in" "$CAPTURE/sound.raw"
"""


class Busy:
    """As many spinning processes as there are cores, for as long as the with-block runs."""

    def __enter__(self):
        self.procs = [subprocess.Popen([sys.executable, "-c", "while True: pass"])
                      for _ in range(usable_cores())]
        return self

    def __exit__(self, *exc):
        for p in self.procs:
            p.kill()
            p.wait()


def movie(build, workdir):
    say(f"--movie of {MOVIE_PASSES:,} passes of play, beside ffmpeg alone encoding the same pictures")
    tarv = os.path.join(build, "tarv")
    ffmpeg = shutil.which("ffmpeg")
    if not ffmpeg:
        say("  ffmpeg is missing (Debian package ffmpeg)")
        return
    script = os.path.join(workdir, "movie-match.txt")
    match_script(script, MOVIE_PASSES)
    # What tarv hands ffmpeg, caught by a stand-in, so that ffmpeg alone gets
    # the very same pictures and sound with the very same arguments.
    capture = os.path.join(workdir, "capture")
    shim_dir = os.path.join(workdir, "shim")
    os.makedirs(capture, exist_ok=True)
    os.makedirs(shim_dir, exist_ok=True)
    with open(os.path.join(shim_dir, "ffmpeg"), "w") as f:
        f.write(SHIM)
    os.chmod(os.path.join(shim_dir, "ffmpeg"), 0o755)
    out = os.path.join(workdir, "movie.mp4")
    env = dict(os.environ, CAPTURE=capture, PATH=shim_dir + os.pathsep + os.environ.get("PATH", ""))
    run = subprocess.run([tarv, "--headless", "--passes", str(MOVIE_PASSES), "--input", script, "--movie", out],
                         env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    calls = sorted(n for n in os.listdir(capture) if n.startswith("args-"))
    if run.returncode != 0 or len(calls) != 2:
        say(f"  the stand-in for ffmpeg saw {len(calls)} calls (status {run.returncode}): {run.stderr.strip()}")
        return
    encode, join = ([a for a in open(os.path.join(capture, c), "rb").read().decode().split("\0")][:-1]
                    for c in calls)
    # The encoder's output and the joiner's inputs are temporary files
    # beside the movie; ffmpeg alone puts its own in the work folder.
    video = os.path.join(workdir, "alone-video.mp4")
    encode = [ffmpeg] + [os.path.join(capture, "frames.yuv") if a == "pipe:3" else a for a in encode[1:-1]] + [video]
    inputs = [i + 1 for i, a in enumerate(join) if a == "-i"]
    join = [ffmpeg] + join[1:]
    join[inputs[0]], join[inputs[1]], join[-1] = video, os.path.join(capture, "sound.raw"), \
        os.path.join(workdir, "alone.mp4")

    alone_env = dict(os.environ, GLIBC_TUNABLES=open(os.path.join(capture, "tunables")).read())

    def alone():
        start = time.monotonic()
        for cmd in (encode, join):
            subprocess.run(cmd, env=alone_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        return time.monotonic() - start

    def ours():
        start = time.monotonic()
        subprocess.run([tarv, "--headless", "--passes", str(MOVIE_PASSES), "--input", script, "--movie", out],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        return time.monotonic() - start

    say(f"  {'':22}{'tarv --movie':>30}{'ffmpeg alone':>30}")
    for label, load in (("as the machine is", None), ("under load", Busy)):
        t, f = [], []
        try:
            with load() if load else contextlib.nullcontext():
                for _ in range(min(REPS, 3)):
                    t.append(ours())
                    f.append(alone())
        except subprocess.CalledProcessError as e:
            say(f"  {e}")
            return
        say(f"  {label:22}{median_spread(t, '{:.2f} s'):>30}{median_spread(f, '{:.2f} s'):>30}"
            f"   {statistics.median(t) / statistics.median(f):.2f} x (aim 1.05 x or less)")
    say(f"  (wall clock; under load, {usable_cores()} processes spin beside it)")
    for name in os.listdir(capture):
        os.remove(os.path.join(capture, name))
    say()


# -------------------------------------------------------------------- page

def page(build):
    say("The web page (Debian's chromium, headless)")
    site = os.environ.get("REPORT_WEB_SITE", os.path.join(build, "tests/web/site"))
    node_modules = os.path.join(build, "tests/web/node/node_modules")
    if not os.path.isfile(os.path.join(site, "index.html")) or not os.path.isdir(node_modules):
        say(f"  no site in {site} or no playwright-core in {node_modules}: run the web tests first "
            "(ctest -L web), or set REPORT_WEB_SITE")
        say()
        return
    figures = os.path.join(os.path.dirname(os.path.abspath(__file__)), "web", "figures.js")
    proc = subprocess.run(["node", figures, site, str(TITLE_SECONDS), "--json"], env=dict(
        os.environ, NODE_PATH=node_modules, FIGURES_LOADS=str(max(REPS, 9))), stdout=subprocess.PIPE,
        stderr=subprocess.PIPE, text=True, timeout=1200)
    try:
        data = json.loads(proc.stdout.strip().splitlines()[-1])
    except (ValueError, IndexError):
        say(f"  figures.js gave no figures: {proc.stderr.strip().splitlines()[-1:] or 'no message'}")
        say()
        return
    game, empty = data["first_picture_ms"], data["empty_first_frame_ms"]
    title = data["cpu"]["title"]["all"] * 100
    frames = data["cpu"]["frames"]["all"] * 100
    gamepads = data["cpu"]["gamepad_frames"]["all"] * 100
    say(f"  {'':38}{'TARV':>32}{'empty page':>32}")
    say(f"  {'navigation to first picture':38}{median_spread(game, '{:.0f} ms'):>32}"
        f"{median_spread(empty, '{:.0f} ms'):>32}"
        f"   {statistics.median(game) / statistics.median(empty):.2f} x (aim 2 x or less)")
    say(f"  {'title menu waiting, all processes':38}{f'{title:.1f} %':>32}{f'{frames:.1f} %':>32}"
        f"   {title / frames:.2f} x (aim 1.1 x or less)")
    say(f"  {'  the empty page listening for gamepads':38}{'':>32}{f'{gamepads:.1f} %':>32}"
        f"   {title / gamepads:.2f} x")
    say(f"  {'':38}(the empty page: its first animation frame, and one that only waits for them;")
    rounds = len(data["cpu"]["title"]["rounds"])
    say(f"  {'':38} % of a core, medians of {rounds} rounds of {TITLE_SECONDS} s in turn; "
        f"site {data['site']['gz']:,} bytes gzipped)")
    say()


def main():
    if len(sys.argv) != 2 or not os.path.isdir(sys.argv[1]):
        print("usage: bench/report.sh BUILD_DIR", file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    if not os.access(os.path.join(build, "tarv"), os.X_OK):
        print(f"report: no tarv in '{build}': build it first", file=sys.stderr)
        return 2
    say(f"TARV figures, {time.strftime('%Y-%m-%d %H:%M')}, {usable_cores()} CPUs, "
        f"load average {os.getloadavg()[0]:.1f} at the start")
    say(f"medians of {REPS} runs, lowest to highest in brackets")
    say()
    # REPORT_PARTS, e.g. "window,movie", measures those parts alone.
    parts = [p for p in os.environ.get("REPORT_PARTS", "").split(",") if p]
    known = ("frames", "start", "headless", "mixing", "window", "movie", "page")
    for p in parts:
        if p not in known:
            print(f"report: REPORT_PARTS: no part '{p}' (parts: {', '.join(known)})", file=sys.stderr)
            return 2
    wanted = lambda name: not parts or name in parts
    with tempfile.TemporaryDirectory() as workdir:
        if wanted("frames"):
            frames(build)
        if wanted("start"):
            start(build)
        if wanted("headless"):
            headless(build, workdir)
        if wanted("mixing"):
            mixing(build)
        if wanted("window"):
            window(build)
        if wanted("movie"):
            movie(build, workdir)
        if wanted("page"):
            page(build)
    say(f"load average {os.getloadavg()[0]:.1f} at the end")
    return 0


if __name__ == "__main__":
    sys.exit(main())
