#!/usr/bin/env python3
"""Replays end to end: a session in a real window under Xvfb, recorded, then
played again headless; and a movie read back by ffprobe.

Usage: replay_e2e.py TARV CASE WORKDIR   (CASE: window, sigterm, play, movie)

window:  keys through xdotool, among them taps shorter than a frame and remote
         2's first key, with --record and --events; two F12 screenshots (one
         mid-match, one on the pause menu just before the window is closed).
         The headless replay of the recording must give the same events log,
         and pictures of the screenshots' passes and of the last pass with
         exactly the screenshots' pixels; recorded again, the replay gives
         the same recording.
sigterm: the same, ended by SIGTERM in the middle of a match.
play:    --input in the window: a recording plays (keys pressed meanwhile
         change nothing), then the keyboard takes over.
movie:   --movie of a 50 Hz recording: ffprobe finds H.264 and AAC, the
         frame count, the rate and the duration the recording gives.
"""
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "desktop"))
import e2e  # noqa: E402  the desktop test's Xvfb, window and screen helpers


# --- PNG files -----------------------------------------------------------

def read_png(path):
    """(width, height, rows of RGB bytes) of an 8-bit RGB, non-interlaced PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError("%s is not a PNG file" % path)
    pos, idat, header = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 2, 0):
        raise AssertionError("%s: not 8-bit RGB without interlacing" % path)
    raw, stride, rows, prev = zlib.decompress(idat), width * 3, [], bytearray(width * 3)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = prev[i]
            c = prev[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, rows


def same_pixels(got_path, want_path, what):
    got, want = read_png(got_path), read_png(want_path)
    if got[:2] != want[:2]:
        raise AssertionError("%s: %dx%d, want %dx%d" % (what, got[0], got[1], want[0], want[1]))
    for y, (g, w) in enumerate(zip(got[2], want[2])):
        if g != w:
            x = next(i for i in range(len(g)) if g[i] != w[i]) // 3
            raise AssertionError("%s: pixel (%d, %d) is %s, the headless picture has %s"
                                 % (what, x, y, tuple(g[3 * x:3 * x + 3]), tuple(w[3 * x:3 * x + 3])))
    print("%s: the same %dx%d pixels" % (what, got[0], got[1]))


# --- the session ---------------------------------------------------------

def xdo(env, *args):
    subprocess.run(["xdotool"] + list(args), env=env, check=True)


def tap(env, key):
    """Down and up in one go: both land between two scans, or at worst
    around one."""
    xdo(env, "keydown", "--delay", "0", key, "keyup", "--delay", "0", key)
    time.sleep(0.15)


def hold(env, key, seconds):
    xdo(env, "keydown", key)
    time.sleep(seconds)
    xdo(env, "keyup", key)
    time.sleep(0.1)


class Session:
    def __init__(self, tarv, workdir, desk):
        self.workdir, self.desk = workdir, desk
        self.pictures = os.path.join(workdir, "pictures")
        os.makedirs(self.pictures, exist_ok=True)
        for name in os.listdir(self.pictures):
            os.remove(os.path.join(self.pictures, name))
        self.record = os.path.join(workdir, "session.txt")
        self.events = os.path.join(workdir, "live.log")
        self.env = desk.env(XDG_PICTURES_DIR=self.pictures)
        self.out = open(os.path.join(workdir, "tarv.out"), "w+")
        self.proc = subprocess.Popen([tarv, "--mute", "--scale", "1", "--record", self.record,
                                      "--events", self.events], env=self.env, stdout=self.out,
                                     stderr=open(os.path.join(workdir, "tarv.err"), "w"))
        self.win = e2e.wait_window(self.env, self.proc)
        e2e.focus(self.win, self.env)
        self.shots = []

    def screen(self, expected, name):
        return e2e.wait_screen(self.win, self.env, expected, name, self.workdir)

    def into_two_player_match(self):
        self.screen(e2e.TITLE, "title")
        # Short taps move the cursor and back.
        tap(self.env, "Down")
        tap(self.env, "Down")
        tap(self.env, "Up")
        tap(self.env, "Up")
        # Remote 2's first key connects it, so "1P VS 2P" can be chosen.
        tap(self.env, "i")
        tap(self.env, "Return")
        self.screen(e2e.PLAYERS, "players")
        tap(self.env, "Down")
        tap(self.env, "Return")
        self.screen(e2e.MATCH, "match")
        print("a two-player match, reached with taps")
        hold(self.env, "s", 0.3)   # remote 1 Down
        hold(self.env, "k", 0.4)   # remote 2 Down
        tap(self.env, "w")
        tap(self.env, "i")

    def screenshot(self):
        self.out.flush()
        before = self.printed()
        xdo(self.env, "key", "F12")
        deadline = time.monotonic() + e2e.LIMIT
        while len(self.printed()) == len(before):
            if time.monotonic() > deadline:
                raise AssertionError("F12 printed no path")
            time.sleep(0.05)
        path = self.printed()[-1]
        if os.path.dirname(path) != self.pictures or not re.fullmatch(
                r"tarv-\d{4}-\d\d-\d\d-\d{6}(-\d+)?\.png", os.path.basename(path)):
            raise AssertionError("F12 saved '%s', want tarv-DATE-TIME.png in %s" % (path, self.pictures))
        self.shots.append(path)
        return path

    def printed(self):
        with open(self.out.name) as f:
            return [line.strip() for line in f if line.strip()]

    def end(self, status):
        got = e2e.ended(self.proc)
        if got != status:
            raise AssertionError("tarv ended with status %d, want %d" % (got, status))


def recording_facts(path):
    """The screenshots' passes by path, and the pass of the last picture."""
    with open(path) as f:
        lines = f.read().splitlines()
    if not re.fullmatch(r"# tarv \S+ recording, video 60", lines[0]):
        raise AssertionError("the recording starts with %r" % lines[0])
    shots = {}
    for line in lines:
        m = re.fullmatch(r"# screenshot of pass (\d+): (.*)", line)
        if m:
            shots[m.group(2)] = int(m.group(1))
    m = re.fullmatch(r"# end: stopped (before the scan|at the vertical blank) of pass (\d+)", lines[-1])
    if not m:
        raise AssertionError("the recording ends with %r" % lines[-1])
    last = int(m.group(2)) - (1 if m.group(1) == "before the scan" else 0)
    return lines, shots, last


def one_pass_holds(lines, remote):
    """Passes where a remote's buttons were held for exactly one scan."""
    held = {}
    for line in lines:
        f = line.split("#")[0].split()
        if len(f) == 3 and f[1] == str(remote):
            held.setdefault("list", []).append((int(f[0]), f[2]))
    seq = held.get("list", [])
    return [p for (p, s), (q, t) in zip(seq, seq[1:]) if s not in ("-", "connect", "disconnect")
            and t == "-" and q == p + 1]


def replay_and_compare(tarv, workdir, session, status):
    lines, shots, last = recording_facts(session.record)
    taps = one_pass_holds(lines, 1)
    if len(taps) < 4:
        raise AssertionError("want the taps as one-scan holds of remote 1, got %s" % taps)
    if not one_pass_holds(lines, 2):
        raise AssertionError("remote 2's tap is not in the recording:\n" + "\n".join(lines))
    print("recording: %d lines, one-scan taps at passes %s, remote 2 from pass %s"
          % (len(lines), taps, one_pass_holds(lines, 2)[0]))
    out = os.path.join(workdir, "replay")
    os.makedirs(out, exist_ok=True)
    passes = sorted(set(list(shots.values()) + [last]))
    replay_log = os.path.join(workdir, "replay.log")
    again = os.path.join(workdir, "again.txt")
    run = subprocess.run([tarv, "--headless", "--input", session.record, "--events", replay_log,
                          "--record", again, "--frames", ",".join(map(str, passes)),
                          "--frames-dir", out], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         timeout=120)
    if run.returncode != 0:
        raise AssertionError("replay: status %d\n%s" % (run.returncode, run.stderr.decode()))
    live, replayed = open(session.events).read(), open(replay_log).read()
    if live != replayed:
        raise AssertionError("the events logs differ:\n--- live\n%s--- replay\n%s" % (live, replayed))
    print("events logs: the same %d lines" % live.count("\n"))
    for path, p in shots.items():
        same_pixels(path, os.path.join(out, "frame-%06d.png" % p), "screenshot of pass %d" % p)
    # The last screenshot was taken on a screen that no longer changed.
    if status == 0:
        same_pixels(session.shots[-1], os.path.join(out, "frame-%06d.png" % last),
                    "final frame (pass %d)" % last)
    # The replay stops where the session stopped, and records the same.
    strip = lambda text: [l for l in text.splitlines() if not l.startswith("# screenshot")]
    if strip(open(again).read()) != strip(open(session.record).read()):
        raise AssertionError("the replay, recorded, differs from the recording")
    print("the replay's own recording is the recording, end line included: %s" % lines[-1])


def case_window(tarv, workdir):
    desk = e2e.Desktop(workdir)
    try:
        s = Session(tarv, workdir, desk)
        try:
            s.into_two_player_match()
            s.screenshot()
            xdo(s.env, "key", "p")
            s.screen(e2e.PAUSE, "pause")
            time.sleep(0.3)
            s.screenshot()
            e2e.close_window(s.win, s.env)
            s.end(0)
        finally:
            if s.proc.poll() is None:
                s.proc.kill()
                s.proc.wait()
    finally:
        desk.close()
    replay_and_compare(tarv, workdir, s, 0)


def case_sigterm(tarv, workdir):
    desk = e2e.Desktop(workdir)
    try:
        s = Session(tarv, workdir, desk)
        try:
            s.into_two_player_match()
            s.screenshot()
            hold(s.env, "s", 0.2)
            s.proc.send_signal(signal.SIGTERM)
            s.end(128 + signal.SIGTERM)
        finally:
            if s.proc.poll() is None:
                s.proc.kill()
                s.proc.wait()
    finally:
        desk.close()
    replay_and_compare(tarv, workdir, s, 128 + signal.SIGTERM)


def case_play(tarv, workdir):
    # Into the players menu, then three seconds of nothing: the keys pressed
    # in those seconds must not move the cursor off "1P VS CPU".
    script = os.path.join(workdir, "menu.txt")
    with open(script, "w") as f:
        f.write("# tarv 1.1.0 recording, video 60\n20 1 A\n21 1 -\n"
                "# end: stopped before the scan of pass 200\n")
    record = os.path.join(workdir, "played.txt")
    desk = e2e.Desktop(workdir)
    try:
        env = desk.env()
        started = time.monotonic()
        proc = subprocess.Popen([tarv, "--mute", "--input", script, "--record", record], env=env,
                                stderr=open(os.path.join(workdir, "tarv.err"), "w"))
        try:
            win = e2e.wait_window(env, proc)
            e2e.focus(win, env)
            e2e.wait_screen(win, env, e2e.PLAYERS, "players", workdir)
            print("the recording played into the players menu")
            if time.monotonic() - started < 200 / 60 - 0.5:
                tap(env, "Down")  # within the recording: heard, not played
                tap(env, "Down")
                print("two Down taps while the recording played")
            # The recording ends at pass 200, which a slow machine reaches
            # later than 200 / 60 s after the start: Enter until it counts.
            time.sleep(max(0, started + 200 / 60 - time.monotonic()))
            deadline = time.monotonic() + e2e.LIMIT
            while e2e.mismatches(e2e.screenshot(win, env), e2e.MATCH):
                if time.monotonic() > deadline:
                    raise AssertionError("Enter after the recording's end does not start the match")
                tap(env, "Return")
                time.sleep(0.3)
            print("then the keyboard: Enter chose 1P VS CPU")
            e2e.close_window(win, env)
            if e2e.ended(proc) != 0:
                raise AssertionError("closing the window: status %d" % proc.returncode)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
    finally:
        desk.close()
    lines = [l for l in open(record).read().splitlines() if not l.startswith("#")]
    played = [l for l in lines if int(l.split()[0]) < 200]
    if played != ["20 1 A", "21 1 -"]:
        raise AssertionError("while the recording played, the session was %s" % played)
    live = [l for l in lines if int(l.split()[0]) >= 200]
    if not any(l.endswith(" 1 A") for l in live):
        raise AssertionError("the keyboard's Enter is not in the session: %s" % live)
    print("recorded: the recording's lines, then the keyboard's: %s" % live)


def ffprobe(path, stream, entries):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", stream,
                          "-show_entries", "stream=" + entries, "-of", "default=nw=1", path],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True).stdout.decode()
    return dict(line.split("=", 1) for line in out.split())


def case_movie(tarv, workdir):
    # A 50 Hz recording of 150 passes (3 s): into the players menu and back.
    script = os.path.join(workdir, "fifty.txt")
    with open(script, "w") as f:
        f.write("# tarv 1.1.0 recording, video 50\n2 1 A\n3 1 -\n60 1 B\n61 1 -\n"
                "# end: stopped at the vertical blank of pass 149\n")
    movie = os.path.join(workdir, "fifty.mp4")
    if os.path.exists(movie):
        os.remove(movie)
    run = subprocess.run([tarv, "--headless", "--input", script, "--movie", movie],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    if run.returncode != 0:
        raise AssertionError("--movie: status %d\n%s" % (run.returncode, run.stderr.decode()))
    video = ffprobe(movie, "v:0", "codec_name,nb_read_frames,r_frame_rate,duration,width,height")
    audio = ffprobe(movie, "a:0", "codec_name,sample_rate,channels,duration")
    want = {"codec_name": "h264", "nb_read_frames": "150", "r_frame_rate": "50/1",
            "width": "640", "height": "480"}
    for key, value in want.items():
        if video.get(key) != value:
            raise AssertionError("video %s is %s, want %s (%s)" % (key, video.get(key), value, video))
    if abs(float(video["duration"]) - 3.0) > 1e-3:
        raise AssertionError("video lasts %s s, want 3" % video["duration"])
    if (audio.get("codec_name"), audio.get("sample_rate"), audio.get("channels")) != ("aac", "48000", "2"):
        raise AssertionError("sound: %s, want AAC, 48000 Hz, 2 channels" % audio)
    # AAC works in blocks of 1,024 samples: the sound may run on by less than one.
    if not 3.0 <= float(audio["duration"]) < 3.0 + 1024 / 48000 + 1e-3:
        raise AssertionError("sound lasts %s s, want 3" % audio["duration"])
    print("movie: %s frames at %s, %s s; sound %s s, AAC" % (video["nb_read_frames"],
          video["r_frame_rate"], video["duration"], audio["duration"]))
    # The movie's pictures are the headless pictures, less what the encoding
    # loses: little on average, and no 8 x 8 block whose mean colour moves
    # far (the title's green credit line turns purple with the two chroma
    # planes swapped: a block moves by 29 then, by 16 at most as it is).
    frames = os.path.join(workdir, "fifty-frames")
    subprocess.run([tarv, "--headless", "--input", script, "--frames", "100", "--frames-dir", frames],
                   check=True, timeout=60)
    n = 100
    width, height, rows = read_png(os.path.join(frames, "frame-%06d.png" % n))
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", movie, "-vf", "select=eq(n\\,%d)" % n,
                          "-vframes", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         stdout=subprocess.PIPE, check=True).stdout
    if len(raw) != width * height * 3:
        raise AssertionError("movie frame %d: %d bytes" % (n, len(raw)))
    total, worst = 0, 0
    for by in range(0, height, 8):
        for bx in range(0, width, 8):
            for ch in range(3):
                diffs = [rows[y][x * 3 + ch] - raw[(y * width + x) * 3 + ch]
                         for y in range(by, by + 8) for x in range(bx, bx + 8)]
                total += sum(abs(d) for d in diffs)
                worst = max(worst, abs(sum(diffs)) / 64)
    mean = total / (width * height * 3)
    if mean > 1 or worst > 22:
        raise AssertionError("movie frame %d is not the picture of pass %d: mean difference %.2f, "
                             "an 8x8 block's colour moved by %.1f" % (n, n, mean, worst))
    print("movie frame %d: mean difference %.3f, no 8x8 block's colour moved by more than %.1f"
          % (n, mean, worst))
    leftovers = [n for n in os.listdir(workdir) if n.startswith("fifty.mp4.")]
    if leftovers:
        raise AssertionError("temporary files left: %s" % leftovers)

    # ffmpeg runs in the user's environment. tarv adds allocator settings
    # of its own for it, but any the user gave stay, and stay last, so that
    # they win.
    shim_dir = os.path.join(workdir, "shim")
    os.makedirs(shim_dir, exist_ok=True)
    seen = os.path.join(workdir, "ffmpeg-env.txt")
    if os.path.exists(seen):
        os.remove(seen)
    shim = os.path.join(shim_dir, "ffmpeg")
    with open(shim, "w") as f:
        f.write("#!/bin/sh\nenv -0 >> '%s'\nprintf '\\1' >> '%s'\nexec '%s' \"$@\"\n"
                % (seen, seen, shutil.which("ffmpeg")))
    os.chmod(shim, 0o755)
    env = dict(os.environ, PATH=shim_dir + os.pathsep + os.environ.get("PATH", ""),
               TARV_TEST_MARK="kept", GLIBC_TUNABLES="glibc.malloc.trim_threshold=1234")
    run = subprocess.run([tarv, "--headless", "--input", script, "--movie", movie], env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    if run.returncode != 0:
        raise AssertionError("--movie through a stand-in: status %d\n%s" % (run.returncode, run.stderr.decode()))
    runs = [r for r in open(seen, "rb").read().split(b"\1") if r]
    if len(runs) != 2:
        raise AssertionError("ffmpeg ran %d times, want 2 (encode, then add the sound)" % len(runs))
    for r in runs:
        got = dict(e.split(b"=", 1) for e in r.split(b"\0") if b"=" in e)
        if got.get(b"TARV_TEST_MARK") != b"kept":
            raise AssertionError("ffmpeg lost the user's environment: %r" % got.get(b"TARV_TEST_MARK"))
        if not got.get(b"GLIBC_TUNABLES", b"").endswith(b"glibc.malloc.trim_threshold=1234"):
            raise AssertionError("the user's GLIBC_TUNABLES do not come last: %r" % got.get(b"GLIBC_TUNABLES"))
    print("ffmpeg's environment: the user's, with their own tunables last")

    # The encoder's threads follow the cores tarv may use (its affinity, as
    # taskset or a container sets it), not the machine's count: one core
    # each to tarv and the encoder on two, one left to tarv beyond.
    args_seen = os.path.join(workdir, "ffmpeg-args.txt")
    with open(shim, "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$*\" >> '%s'\n"
                "for a in \"$@\"; do [ \"$a\" = pipe:3 ] && exec cat <&3 >/dev/null; done\nexit 0\n" % args_seen)
    cpus = sorted(os.sched_getaffinity(0))
    for allowed, want in ((1, "threads=1"), (2, "threads=1"), (4, "threads=3")):
        if len(cpus) < allowed:
            print("threads with %d cores: not checked, %d here" % (allowed, len(cpus)))
            continue
        if os.path.exists(args_seen):
            os.remove(args_seen)
        run = subprocess.run([tarv, "--headless", "--passes", "30", "--movie", movie],
                             env=dict(os.environ, PATH=shim_dir + os.pathsep + os.environ.get("PATH", "")),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60,
                             preexec_fn=lambda n=allowed: os.sched_setaffinity(0, cpus[:n]))
        encode = open(args_seen).read().splitlines()[0] if os.path.exists(args_seen) else ""
        if run.returncode != 0 or want not in encode.split():
            raise AssertionError("with %d cores: status %d, the encoder's arguments %r, want %s\n%s"
                                 % (allowed, run.returncode, encode, want, run.stderr.decode()))
        print("with %d core%s: the encoder has %s" % (allowed, "" if allowed == 1 else "s", want))

    # Without ffmpeg on the PATH: one line, status 1, nothing run.
    env = dict(os.environ, PATH=os.path.join(workdir, "empty-path"))
    os.makedirs(env["PATH"], exist_ok=True)
    run = subprocess.run([tarv, "--headless", "--input", script, "--movie", movie], env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    err = run.stderr.decode()
    if run.returncode != 1 or err.count("\n") != 1 or "ffmpeg" not in err:
        raise AssertionError("without ffmpeg: status %d, want 1 and one line naming ffmpeg:\n%s"
                             % (run.returncode, err))
    print("without ffmpeg: " + err.strip())


CASES = {"window": case_window, "sigterm": case_sigterm, "play": case_play, "movie": case_movie}


def main():
    if len(sys.argv) != 4 or sys.argv[2] not in CASES:
        sys.exit(__doc__)
    workdir = os.path.abspath(sys.argv[3])
    os.makedirs(workdir, exist_ok=True)
    try:
        CASES[sys.argv[2]](os.path.abspath(sys.argv[1]), workdir)
    except (AssertionError, RuntimeError, subprocess.CalledProcessError) as e:
        print("FAIL: %s" % e)
        sys.exit(1)
    print("passed")


if __name__ == "__main__":
    main()
