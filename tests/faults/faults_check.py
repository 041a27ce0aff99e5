#!/usr/bin/env python3
"""Outputs that survive anything, tried from outside as a faulty machine would.

Usage: faults_check.py TARV SHIM WORKDIR CASE [ARG...]

TARV is the program, SHIM the fault library (fault_shim.c) it is run with.
CASE:

sweep    A short run with every output (pictures, WAV, events log, recording,
         movie) is run once to count the write, fsync and close calls each
         output makes; then once for each of them with that call failing
         (ENOSPC, as a full disk, whose writes fail half-way; and EIO), for
         every N. ARG: the errors to try at each point (ENOSPC EIO, the
         default), or "alternate" for one of them at each point in turn. Each run must end with status 1 and one line naming the
         output and the reason (a file that is thrown away anyway, 0), and
         leave every file valid or absent: the WAV read by Python's wave
         with exactly the clean run's first samples, the pictures the clean
         run's bytes, the events log and the recording whole lines of the
         clean run's, the recording replayed, no movie but a whole one, no
         temporary file.
kill     Runs with every output killed (SIGKILL) at random moments (ARG: the
         random seed; the default is the time, printed): what is
         left is valid or absent; the next run that makes the same outputs
         leaves no temporary file of the killed one.
signals  SIGTERM while an output waits on a FIFO with no reader, and on one
         whose reader does not read; SIGINT while ffmpeg is stopped, and
         while it works; SIGTERM while a write to a slow disk waits (the
         shim's stall), and while a wait outside the program's hands does:
         the status is 128 + N and every output is as promised.
folder   An output's folder removed, or its file replaced, mid-run: status 1
         and one line.
messages ffmpeg's own words, quoted in a message, are escaped; every output
         on a full disk gives one line; a WAV file to a pipe; a pipe whose
         reader goes away; what pictures and the movie may replace.
window   A window whose sound device hangs: SIGTERM ends the run all the
         same, the recording finished (needs Xvfb).
figures  Prints the figures: fault points tried and kept; the time from a
         signal to the exit while a write is blocked.
"""
import os
import random
import re
import signal
import shutil
import stat
import struct
import subprocess
import sys
import threading
import time
import wave
import zlib

TARV = SHIM = WORK = None

# Down, down, A: "Online Mode" sounds; Up stops it. Each line is an event
# and a line of the recording.
SCRIPT = "1 1 DOWN\n2 1 -\n3 1 DOWN\n4 1 -\n5 1 A\n6 1 -\n40 1 UP\n41 1 -\n90 1 DOWN\n91 1 -\n"
PASSES = 130
FRAMES = [0, 60, 129]
ALL_OUTPUTS = ["--headless", "--passes", str(PASSES), "--input", "s.txt",
               "--frames", ",".join(str(f) for f in FRAMES), "--frames-dir", "pics",
               "--audio", "a.wav", "--events", "e.log", "--record", "r.txt", "--movie", "m.mp4"]
TEMP_MARK = ".tarv-"
STRERROR = {"ENOSPC": os.strerror(28), "EIO": os.strerror(5)}
ERRNOS = ["ENOSPC", "EIO"]


class Broken(AssertionError):
    pass


def env_with(**extra):
    env = dict(os.environ)
    # A sanitizer's runtime wants to come first; the shim comes before it.
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0").lstrip(":")
    env.update({k: str(v) for k, v in extra.items()})
    return env


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    with open(os.path.join(path, "s.txt"), "w") as f:
        f.write(SCRIPT)


STARTED = []


def start(args, **kwargs):
    """A program in the background, ended when this script ends, whatever
    becomes of the case."""
    p = subprocess.Popen(args, **kwargs)
    STARTED.append(p)
    return p


def end_started():
    for p in STARTED:
        if p.poll() is None:
            # A stopped ffmpeg of a case that broke off: let it go on and end.
            for child in children(p.pid):
                try:
                    os.kill(child, signal.SIGCONT)
                except OSError:
                    pass
            p.kill()
            p.wait()


def run(args, cwd, env=None, timeout=120):
    p = subprocess.run([TARV] + args, cwd=cwd, env=env or env_with(), capture_output=True, timeout=timeout)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def wait_for_strays(workdir, limit=15.0):
    """ffmpeg of a killed run goes on until its input ends: wait until no
    process works in workdir."""
    until = time.time() + limit
    while time.time() < until:
        busy = False
        for pid in os.listdir("/proc"):
            if pid.isdigit():
                try:
                    busy = busy or os.readlink("/proc/%s/cwd" % pid) == workdir
                except OSError:
                    pass
        if not busy:
            return
        time.sleep(0.05)
    raise Broken("a process still works in %s" % workdir)


# --- what a valid output is -------------------------------------------------

class Clean:
    """The files of a run that nothing disturbed."""

    def __init__(self, workdir):
        d = os.path.join(workdir, "clean")
        fresh(d)
        status, _, err = run(ALL_OUTPUTS, d)
        if status != 0 or err:
            raise Broken("the clean run: status %d, %r" % (status, err))
        self.dir = d
        self.wav = read_wav(os.path.join(d, "a.wav"))
        self.events = read(os.path.join(d, "e.log"))
        self.recording = read(os.path.join(d, "r.txt"))
        self.pictures = {name: read(os.path.join(d, "pics", name)) for name in os.listdir(os.path.join(d, "pics"))}
        self.movie = probe(os.path.join(d, "m.mp4"))
        if sorted(self.pictures) != ["frame-%06d.png" % f for f in FRAMES] or not self.movie:
            raise Broken("the clean run wrote %s and a movie %r" % (sorted(self.pictures), self.movie))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def read_wav(path):
    """(sample bytes, bytes after them) of a 48 kHz 16-bit stereo WAV file
    as Python's wave reads it."""
    with wave.open(path, "rb") as w:
        if (w.getnchannels(), w.getsampwidth(), w.getframerate()) != (2, 2, 48000):
            raise Broken("%s: %d channels of %d bytes at %d Hz" % (path, w.getnchannels(), w.getsampwidth(),
                                                                    w.getframerate()))
        data = w.readframes(w.getnframes())
        if len(data) != w.getnframes() * 4:
            raise Broken("%s: the header says %d frames, the file holds %d" % (path, w.getnframes(), len(data) // 4))
    return data, os.path.getsize(path) - 44 - len(data)


def png_pixels(data, what):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Broken("%s is not a PNG file" % what)
    pos, idat, ended = 8, b"", False
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        if len(body) != length or zlib.crc32(kind + body) != struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]:
            raise Broken("%s: a chunk cut short or damaged" % what)
        pos += 12 + length
        idat += body if kind == b"IDAT" else b""
        ended = kind == b"IEND"
    if not ended:
        raise Broken("%s: no IEND" % what)
    return zlib.decompress(idat)


def probe(path):
    """(codecs, duration) of a movie as ffprobe reads it, or None."""
    p = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name:format=duration",
                        "-of", "csv=p=0", path], capture_output=True, text=True)
    if p.returncode != 0:
        return None
    lines = p.stdout.split()
    return sorted(lines[:-1]), round(float(lines[-1]), 1)


def check_outputs(d, clean, movie_whole=None, whole_run=False):
    """Every output in d is valid or absent; returns what is there."""
    names = []
    for root, dirs, files in os.walk(d):
        for n in files + dirs:
            names.append(os.path.relpath(os.path.join(root, n), d))
    temps = [n for n in names if TEMP_MARK in n]
    if temps:
        raise Broken("temporary files left: %s" % temps)
    found = {}
    wav = os.path.join(d, "a.wav")
    if os.path.exists(wav):
        data, extra = read_wav(wav)
        if clean.wav[0] is not None and not clean.wav[0].startswith(data):
            raise Broken("a.wav: its sound is not the clean run's")
        found["wav"] = (len(data), extra)
    for name, want in (("e.log", clean.events), ("r.txt", clean.recording)):
        path = os.path.join(d, name)
        if not os.path.exists(path):
            continue
        text = read(path)
        if text and not text.endswith(b"\n"):
            raise Broken("%s ends in a torn line: %r" % (name, text[-40:]))
        lines, wanted = text.splitlines(), want.splitlines()
        if name == "r.txt":
            lines = [l for l in lines if not l.startswith(b"# end:")]
            wanted = [l for l in wanted if not l.startswith(b"# end:")]
        if lines != wanted[:len(lines)]:
            raise Broken("%s is not whole lines of the clean run's: %r" % (name, text))
        found[name] = len(lines)
    pics = os.path.join(d, "pics")
    if os.path.isdir(pics):
        for name in os.listdir(pics):
            got = read(os.path.join(pics, name))
            if name not in clean.pictures or got != clean.pictures[name]:
                png_pixels(got, name)
                raise Broken("pics/%s: not the clean run's picture" % name)
        found["pics"] = len(os.listdir(pics))
    movie = os.path.join(d, "m.mp4")
    if os.path.exists(movie):
        got = probe(movie)
        if got is None or got[0] != clean.movie[0]:
            raise Broken("m.mp4 is there but not a whole movie: %r" % (got,))
        if whole_run and got != clean.movie:
            raise Broken("m.mp4: %r, the clean run's %r" % (got, clean.movie))
        found["movie"] = got
    elif movie_whole:
        raise Broken("no movie")
    if whole_run:
        for key, want in (("wav", (len(clean.wav[0]), 0)), ("pics", len(FRAMES))):
            if found.get(key) != want:
                raise Broken("%s: %r, the clean run's %r" % (key, found.get(key), want))
    return found


def replays(d, what):
    """The recording in d plays as a script."""
    path = os.path.join(d, "r.txt")
    if not os.path.exists(path):
        return
    status, _, err = run(["--headless", "--input", path, "--passes", str(PASSES)], d)
    if status != 0:
        raise Broken("%s: replaying the recording: status %d, %s" % (what, status, err.strip()))


def one_line(err, name, reason=None):
    """One line naming the file name (or, for a name ending in '/', a file
    in that folder) and the reason."""
    lines = err.splitlines()
    if len(lines) != 1 or not lines[0].startswith("tarv: ") or ("'%s" % name if name.endswith("/") else "'%s'" % name) not in lines[0]:
        raise Broken("want one line naming '%s', got %r" % (name, err))
    reasons = (reason,) if isinstance(reason, str) else reason
    if reasons and not any(lines[0].endswith(r) for r in reasons):
        raise Broken("want the reason %r: %r" % (reason, err))


# --- sweep ------------------------------------------------------------------

def fault_points(d):
    """{(path, kind): count} for each output of a run in d, kind being write
    (write and pwrite), fsync or close."""
    log = os.path.join(WORK, "calls.log")
    if os.path.exists(log):
        os.remove(log)
    fresh(d)
    env = env_with(LD_PRELOAD=SHIM, TARV_FAULT_LOG=log, TARV_FAULT_DIR=d + "/")
    status, _, err = run(ALL_OUTPUTS, d, env)
    if status != 0:
        raise Broken("the counting run: status %d, %s" % (status, err))
    counts = {}
    with open(log) as f:
        for line in f:
            call, path = line.rstrip("\n").split(" ", 1)
            if path.endswith("/s.txt"):
                continue  # the script: read, not written
            kind = "write" if call in ("write", "pwrite") else call
            counts[(path, kind)] = counts.get((path, kind), 0) + 1
    return counts


def user_name(d, path):
    """The name the user gave for what path is part of."""
    rel = os.path.relpath(path, d)
    return re.sub(r"\.tarv-(part|video|sound)(-.*)?$", "", rel)


def sweep(errnos):
    clean = Clean(WORK)
    d = os.path.join(WORK, "run")
    points = fault_points(d)
    tried = kept = 0
    broken = []
    for (path, kind), count in sorted(points.items()):
        name = user_name(d, path)
        thrown_away = kind == "close" and re.search(r"\.tarv-(video|sound)$", path)
        for n in range(1, count + 1):
            # "alternate": one of the two at each point, in turn.
            for errno_name in ([ERRNOS[tried % 2]] if errnos == ["alternate"] else errnos):
                tried += 1
                what = "%s %s #%d %s" % (os.path.relpath(path, d), kind, n, errno_name)
                fresh(d)
                env = env_with(LD_PRELOAD=SHIM, TARV_FAULT_FILE=path, TARV_FAULT_OP=kind, TARV_FAULT_N=n,
                               TARV_FAULT_ERRNO=errno_name)
                if errno_name == "ENOSPC":
                    env["TARV_FAULT_PARTIAL"] = "1"
                try:
                    status, _, err = run(ALL_OUTPUTS, d, env)
                    if thrown_away:
                        if status != 0 or err:
                            raise Broken("status %d, %r; want 0: the file is thrown away anyway" % (status, err))
                        check_outputs(d, clean, movie_whole=True, whole_run=True)
                    else:
                        if status != 1:
                            raise Broken("status %d, want 1: %r" % (status, err))
                        one_line(err, name, STRERROR[errno_name])
                        check_outputs(d, clean, movie_whole=False)
                        if name == "m.mp4" and os.path.exists(os.path.join(d, name)):
                            raise Broken("a movie whose writing failed is there")
                        replays(d, what)
                    kept += 1
                except (Broken, subprocess.TimeoutExpired) as e:
                    broken.append("%s: %s" % (what, e))
                    print("BROKEN %s: %s" % (what, e))
    print("fault points: %d tried, %d kept every promise (%s)" % (tried, kept, " ".join(errnos)))
    return tried, kept, broken


# --- kill -------------------------------------------------------------------

def kill(tries=10, seed=None):
    seed = seed if seed is not None else int(time.time())
    rng = random.Random(seed)
    clean = Clean(WORK)
    d = os.path.join(WORK, "killed")
    fresh(d)
    began = time.time()
    run(ALL_OUTPUTS, d)
    whole = time.time() - began
    broken = []
    for i in range(tries):
        fresh(d)
        delay = rng.uniform(0, whole)
        p = start([TARV] + ALL_OUTPUTS, cwd=d, stderr=subprocess.DEVNULL)
        time.sleep(delay)
        p.send_signal(signal.SIGKILL)
        p.wait()
        what = "kill %d after %.3f s (seed %d)" % (i, delay, seed)
        try:
            wait_for_strays(d)
            left = [n for n in os.listdir(d) if TEMP_MARK in n]
            shutil.rmtree(os.path.join(WORK, "left"), ignore_errors=True)
            shutil.copytree(d, os.path.join(WORK, "left"))
            # What a killed run leaves, temporary files aside, is valid.
            for root, _, files in os.walk(d):
                for n in files:
                    if TEMP_MARK in n:
                        os.remove(os.path.join(root, n))
            found = check_outputs(d, clean)
            for name in ("a.wav", "m.mp4"):
                if os.path.exists(os.path.join(d, name)) and os.path.getsize(os.path.join(d, name)) == 0:
                    raise Broken("%s is empty" % name)
            replays(d, what)
            # The next run over the same outputs takes over what the killed
            # one left, and leaves nothing of it.
            shutil.rmtree(d)
            shutil.copytree(os.path.join(WORK, "left"), d)
            status, _, err = run(ALL_OUTPUTS, d)
            if status != 0 or err:
                raise Broken("the next run: status %d, %r" % (status, err))
            check_outputs(d, clean, movie_whole=True, whole_run=True)
            print("%s: left %s, temporary %s; the next run cleans up" % (what, found, left))
        except Broken as e:
            broken.append("%s: %s" % (what, e))
            print("BROKEN %s: %s" % (what, e))
    return broken


# --- signals ----------------------------------------------------------------

def signal_and_time(p, sig, limit=10.0):
    """Sends sig; (status, seconds to the exit)."""
    sent = time.monotonic()
    p.send_signal(sig)
    try:
        p.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
        raise Broken("still running %.0f s after the signal" % limit)
    return p.returncode, time.monotonic() - sent


def children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(x) for x in f.read().split()]
    except OSError:
        return []


def wait_until(cond, limit=10.0, what="a state"):
    until = time.time() + limit
    while time.time() < until:
        if cond():
            return
        time.sleep(0.01)
    raise Broken("waited %.0f s for %s" % (limit, what))


def state_of(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def blocked_in_write(pid):
    """The program sleeps in a wait (poll, or a write the shim holds)."""
    return state_of(pid) == "S"


def fifo_cases(d):
    """(what, seconds) for SIGTERM while an output waits on a FIFO."""
    times = []
    for option, name in (("--events", "e.log"), ("--audio", "a.wav"), ("--record", "r.txt")):
        # No reader at all: the open waits.
        fresh(d)
        fifo = os.path.join(d, "out.fifo")
        os.mkfifo(fifo)
        p = start([TARV, "--headless", "--passes", "1000000000", option, fifo]
                             + ([] if option == "--audio" else ["--audio", "a.wav"]), cwd=d,
                             stderr=subprocess.PIPE)
        time.sleep(0.3)
        status, seconds = signal_and_time(p, signal.SIGTERM)
        err = p.stderr.read().decode()
        if status != 128 + signal.SIGTERM or err:
            raise Broken("%s to a FIFO with no reader, SIGTERM: status %d, %r" % (option, status, err))
        if option != "--audio":
            read_wav(os.path.join(d, "a.wav"))
        times.append(("%s: FIFO with no reader" % option, seconds))

        # A reader that opens the FIFO and never reads: the pipe fills.
        fresh(d)
        os.mkfifo(fifo)
        # The cursor up and down the title menu: an event at each move, a
        # line of the recording at each change.
        many = "".join("%d 1 %s\n" % (k, ("DOWN", "-", "UP", "-")[k % 4]) for k in range(1, 200001))
        with open(os.path.join(d, "many.txt"), "w") as f:
            f.write(many)
        p = start([TARV, "--headless", "--passes", "1000000000", "--input", "many.txt", option, fifo],
                             cwd=d, stderr=subprocess.PIPE)
        reader = os.open(fifo, os.O_RDONLY)
        try:
            wait_until(lambda: fifo_full(p.pid, fifo), what="the FIFO to fill")
            time.sleep(0.2)
            status, seconds = signal_and_time(p, signal.SIGTERM)
            got = b""
            while True:
                chunk = os.read(reader, 65536)
                if not chunk:
                    break
                got += chunk
        finally:
            os.close(reader)
        err = p.stderr.read().decode()
        if status != 128 + signal.SIGTERM or err:
            raise Broken("%s to a FIFO that is not read, SIGTERM: status %d, %r" % (option, status, err))
        if option != "--audio" and not got.endswith(b"\n"):
            raise Broken("%s: the reader got a torn line: %r" % (option, got[-40:]))
        times.append(("%s: FIFO not read" % option, seconds))
    return times


def fifo_full(pid, fifo):
    """The program waits and the FIFO holds a full pipe."""
    if not blocked_in_write(pid):
        return False
    import fcntl
    import termios
    try:
        fd = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    except OSError:
        return False
    try:
        buf = bytearray(4)
        fcntl.ioctl(fd, termios.FIONREAD, buf)
        return struct.unpack("i", bytes(buf))[0] >= 4096 * 15
    finally:
        os.close(fd)


def ffmpeg_cases(clean, d):
    times = []
    for stopped in (True, False):
        fresh(d)
        args = [a if a != str(PASSES) else "1000000000" for a in ALL_OUTPUTS]
        p = start([TARV] + args, cwd=d, stderr=subprocess.PIPE)
        wait_until(lambda: children(p.pid), what="ffmpeg")
        ffmpeg = children(p.pid)[0]
        time.sleep(0.5)
        if stopped:
            os.kill(ffmpeg, signal.SIGSTOP)
            wait_until(lambda: blocked_in_write(p.pid), what="tarv to wait on ffmpeg")
            time.sleep(0.3)
        status, seconds = signal_and_time(p, signal.SIGINT, limit=60)
        err = p.stderr.read().decode()
        what = "ffmpeg %s, SIGINT" % ("stopped" if stopped else "working")
        if status != 128 + signal.SIGINT or err:
            raise Broken("%s: status %d, %r" % (what, status, err))
        if state_of(ffmpeg) not in (None, "Z"):
            raise Broken("%s: ffmpeg is still there" % what)
        wait_for_strays(d)
        found = check_outputs(d, ShortClean(clean), movie_whole=not stopped)
        if stopped and "movie" in found:
            raise Broken("%s: a movie was made" % what)
        replays(d, what)
        times.append((what, seconds))
    return times


class ShortClean:
    """A longer run's outputs: the clean run's as far as it goes, sound
    aside (the long run's goes on where the clean one stops)."""

    def __init__(self, clean):
        self.wav = (None, 0)
        self.events = clean.events
        self.recording = clean.recording
        self.pictures = clean.pictures
        self.movie = clean.movie


def stall_cases(clean, d):
    times = []
    for target, mode in (("a.wav", "restart"), ("e.log", "restart"), ("a.wav", "forever")):
        fresh(d)
        env = env_with(LD_PRELOAD=SHIM, TARV_FAULT_FILE=os.path.join(d, target), TARV_FAULT_OP="stall",
                       TARV_FAULT_N=2, TARV_FAULT_STALL=mode)
        p = start([TARV] + ALL_OUTPUTS[:-2], cwd=d, env=env, stderr=subprocess.PIPE)
        # The second write: the WAV's header after its first second, the
        # log's second line.
        path = os.path.join(d, target)
        wait_until(lambda: os.path.exists(path) and os.path.getsize(path) > (44 if target == "a.wav" else 0)
                   and blocked_in_write(p.pid), what="the stall")
        time.sleep(0.3)
        if p.poll() is not None:
            raise Broken("the run ended before its write stalled")
        status, seconds = signal_and_time(p, signal.SIGTERM)
        err = p.stderr.read().decode()
        what = "a write to %s stalled (%s)" % (target, mode)
        if status != 128 + signal.SIGTERM or err:
            raise Broken("%s, SIGTERM: status %d, %r" % (what, status, err))
        check_outputs(d, clean)
        replays(d, what)
        # Ended by the program, not by the last resort: the outputs were
        # finished, the recording's last line says where the run stopped.
        if mode == "restart" and not read(os.path.join(d, "r.txt")).splitlines()[-1].startswith(b"# end:"):
            raise Broken("%s: the run was not finished (the recording has no end)" % what)
        times.append((what, seconds))
    return times


def killed_mid_write(clean, d):
    """SIGKILL while a write has put half its bytes down: a picture's name
    never stands for half a picture, and the WAV file's header was on disk
    before its first sample."""
    # The write, and the bytes before it: the WAV's header.
    for target, n, before in (("pics/frame-000060.png", 1, 0), ("a.wav", 2, 44), ("m.mp4.tarv-sound", 1, 0)):
        fresh(d)
        env = env_with(LD_PRELOAD=SHIM, TARV_FAULT_FILE=os.path.join(d, target), TARV_FAULT_PREFIX=1,
                       TARV_FAULT_OP="stall", TARV_FAULT_PARTIAL=1, TARV_FAULT_N=n)
        p = start([TARV] + ALL_OUTPUTS, cwd=d, env=env, stderr=subprocess.DEVNULL)

        def half_written():
            folder = os.path.join(d, os.path.dirname(target))
            names = os.listdir(folder) if os.path.isdir(folder) else []
            return any(n.startswith(os.path.basename(target)) and os.path.getsize(os.path.join(folder, n)) > before
                       for n in names)

        wait_until(half_written, what="half a write to %s" % target)
        time.sleep(0.2)
        if p.poll() is not None:
            raise Broken("the run ended before its write to %s stalled" % target)
        p.kill()
        p.wait()
        wait_for_strays(d)
        for root, _, files in os.walk(d):
            for name in files:
                if TEMP_MARK in name:
                    os.remove(os.path.join(root, name))
        found = check_outputs(d, clean)
        replays(d, target)
        print("killed half-way through a write to %s: left %s" % (target, found))


def signals():
    clean = Clean(WORK)
    d = os.path.join(WORK, "signals")
    killed_mid_write(clean, d)
    times = fifo_cases(d) + ffmpeg_cases(clean, d) + stall_cases(clean, d)
    for what, seconds in times:
        print("%s: ended %.0f ms after the signal" % (what, seconds * 1000))
    return times


# --- folder -----------------------------------------------------------------

def paced_run(d, args, disturb):
    """A run whose sound goes to a FIFO that this reads: the run goes only as
    fast as it is read, so disturb() acts mid-run."""
    fifo = os.path.join(d, "pace.fifo")
    os.mkfifo(fifo)
    p = start([TARV, "--headless", "--passes", "300", "--input", "s.txt", "--audio", fifo] + args,
                         cwd=d, stderr=subprocess.PIPE)
    with open(fifo, "rb") as f:
        f.read(48000 * 4)
        disturb()
        f.read()
    p.wait(timeout=60)
    return p.returncode, p.stderr.read().decode()


def folder():
    outputs = ["--events", "sub/e.log", "--record", "sub/r.txt"]
    d = os.path.join(WORK, "folder")
    # A folder is removed file by file, then itself: a check that falls
    # between the two finds the file gone and its folder still there.
    folder_gone = ("its folder was removed", "the file was removed")
    cases = [
        ("the outputs' folder removed", lambda: shutil.rmtree(os.path.join(d, "sub")), "sub/", folder_gone),
        ("the events log replaced", lambda: os.replace(os.path.join(d, "other"), os.path.join(d, "sub/e.log")),
         "sub/e.log", "another file took its place"),
        ("the recording removed", lambda: os.remove(os.path.join(d, "sub/r.txt")), "sub/r.txt",
         "the file was removed"),
    ]
    for what, disturb, name, reason in cases:
        fresh(d)
        os.makedirs(os.path.join(d, "sub"))
        with open(os.path.join(d, "other"), "w") as f:
            f.write("another file\n")
        status, err = paced_run(d, outputs, disturb)
        if status != 1:
            raise Broken("%s: status %d, want 1: %r" % (what, status, err))
        one_line(err, name, reason)
        print("%s: status 1, %s" % (what, err.strip()))
    # The WAV file sees it within a second of sound.
    fresh(d)
    os.makedirs(os.path.join(d, "sub"))
    p = start([TARV, "--headless", "--passes", "1000000000", "--audio", "sub/a.wav"], cwd=d,
                         stderr=subprocess.PIPE)
    wait_until(lambda: os.path.exists(os.path.join(d, "sub/a.wav")), what="the WAV file")
    time.sleep(0.2)
    shutil.rmtree(os.path.join(d, "sub"))
    p.wait(timeout=30)
    err = p.stderr.read().decode()
    if p.returncode != 1:
        raise Broken("the WAV's folder removed: status %d, %r" % (p.returncode, err))
    one_line(err, "sub/a.wav", folder_gone)
    print("the WAV's folder removed: status 1, %s" % err.strip())


# --- messages ---------------------------------------------------------------

def messages():
    d = os.path.join(WORK, "messages")
    fresh(d)
    bin_dir = os.path.join(d, "bin")
    os.makedirs(bin_dir)
    fake = os.path.join(bin_dir, "ffmpeg")
    with open(fake, "w") as f:
        f.write("#!/bin/sh\ncat > /dev/null\nprintf 'bad \\033]0;title\\007 \\033[2J end\\n' >&2\nexit 1\n")
    os.chmod(fake, 0o755)
    env = env_with(PATH=bin_dir + ":" + os.environ.get("PATH", ""))
    status, _, err = run(["--headless", "--passes", "10", "--movie", "m.mp4"], d, env)
    want = "tarv: cannot write 'm.mp4': ffmpeg said: bad \\x1b]0;title\\x07 \\x1b[2J end\n"
    if status != 1 or err != want:
        raise Broken("ffmpeg's words: status %d, %r; want %r" % (status, err, want))
    if sorted(os.listdir(d)) != ["bin", "s.txt"]:
        raise Broken("a failed movie left %s" % sorted(os.listdir(d)))
    print("ffmpeg's words escaped: " + err.strip())

    # A disk that is full for every output (a file size limit, as a quota
    # gives): the first failure is the run's one line; the rest stay whole.
    import resource

    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (100000, resource.RLIM_INFINITY))

    # The WAV file fails first; the movie's sound fails too as the run ends.
    fresh(d)
    p = subprocess.run([TARV, "--headless", "--passes", "300", "--input", "s.txt", "--events", "e.log", "--record",
                        "r.txt", "--audio", "a.wav", "--movie", "m.mp4"], cwd=d, capture_output=True,
                       preexec_fn=limit)
    err = p.stderr.decode()
    if p.returncode != 1:
        raise Broken("a full disk for every output: status %d, %r" % (p.returncode, err))
    one_line(err, "a.wav", os.strerror(27))
    data, extra = read_wav(os.path.join(d, "a.wav"))
    if extra != 0 or len(data) != (100000 - 44) // 4 * 4:
        raise Broken("a.wav on a full disk: %d bytes of sound and %d more" % (len(data), extra))
    left = sorted(os.listdir(d))
    if left != ["a.wav", "e.log", "r.txt", "s.txt"]:
        raise Broken("a full disk left %s" % left)
    print("every output on a full disk: " + err.strip())

    # A WAV file to a pipe: the header leaves the length open. (Named in
    # /proc, where no fault of the program could replace what it names.)
    p = subprocess.run([TARV, "--headless", "--passes", "200", "--audio", "/proc/self/fd/1"], capture_output=True)
    import io
    try:
        with wave.open(io.BytesIO(p.stdout)) as w:
            frames = len(w.readframes(w.getnframes())) // 4
    except (EOFError, wave.Error) as e:
        raise Broken("a WAV file to a pipe: %s; %r" % (e, p.stderr))
    if p.returncode != 0 or p.stderr or frames != 200 * 800:
        raise Broken("a WAV file to a pipe: status %d, %r, %d frames" % (p.returncode, p.stderr, frames))
    print("a WAV file to a pipe: %d frames" % frames)

    # A pipe whose reader goes away: an output that cannot be written.
    p = start([TARV, "--headless", "--passes", "100000", "--audio", "/proc/self/fd/1"], stdout=subprocess.PIPE,
              stderr=subprocess.PIPE)
    p.stdout.read(1000)
    p.stdout.close()
    p.wait(timeout=60)
    err = p.stderr.read().decode()
    if p.returncode != 1 or err != "tarv: cannot write '/proc/self/fd/1': %s\n" % os.strerror(32):
        raise Broken("a pipe whose reader went away: status %d, %r" % (p.returncode, err))
    print("a pipe whose reader went away: " + err.strip())

    # Pictures and the movie replace a plain file, through a link the file
    # it names; never a FIFO, a device or a link to one (a program run by
    # root could replace what /dev holds).
    fresh(d)
    os.mkfifo(os.path.join(d, "fifo"))
    os.symlink("fifo", os.path.join(d, "to-fifo.mp4"))
    os.makedirs(os.path.join(d, "pics"))
    os.mkfifo(os.path.join(d, "pics", "frame-000001.png"))
    with open(os.path.join(d, "kept.png"), "w") as f:
        f.write("old")
    os.symlink("../kept.png", os.path.join(d, "pics", "frame-000002.png"))
    for args, name in ((["--movie", "fifo"], "fifo"), (["--movie", "to-fifo.mp4"], "to-fifo.mp4"),
                       (["--frames", "1", "--frames-dir", "pics"], "pics/frame-000001.png")):
        status, _, err = run(["--headless", "--passes", "5"] + args, d)
        if status != 1:
            raise Broken("%s: status %d, %r" % (args, status, err))
        one_line(err, name, "not a plain file")
    status, _, err = run(["--headless", "--passes", "5", "--frames", "2", "--frames-dir", "pics"], d)
    if status != 0 or not os.path.islink(os.path.join(d, "pics", "frame-000002.png")):
        raise Broken("a picture through a link: status %d, %r" % (status, err))
    png_pixels(read(os.path.join(d, "kept.png")), "kept.png")
    kinds = [stat.S_ISFIFO(os.lstat(os.path.join(d, n)).st_mode) for n in ("fifo", "pics/frame-000001.png")]
    if kinds != [True, True] or sorted(n for n in os.listdir(d) if TEMP_MARK in n):
        raise Broken("a FIFO was replaced, or a temporary file left: %s" % sorted(os.listdir(d)))
    print("a FIFO, a link to one: not replaced; a picture through a link: the file it names")


# --- window -----------------------------------------------------------------

def window():
    """A window whose sound device hangs (SDL's disk driver writing to a FIFO
    that is not read): SIGTERM ends the run by the last resort, 128 + N,
    with the recording and the events log finished first."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktop"))
    import e2e
    d = os.path.join(WORK, "window")
    fresh(d)
    fifo = os.path.join(d, "sound.fifo")
    os.mkfifo(fifo)
    desk = e2e.Desktop(d)
    held = os.open(fifo, os.O_RDWR)  # a reader that never reads
    try:
        env = desk.env(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=fifo)
        p = start([TARV, "--scale", "1", "--record", "r.txt", "--events", "e.log"], cwd=d, env=env,
                  stderr=subprocess.PIPE)
        e2e.wait_window(env, p)
        wait_until(lambda: fifo_full(p.pid, fifo), what="the sound device to hang")
        status, seconds = signal_and_time(p, signal.SIGTERM)
    finally:
        os.close(held)
        desk.close()
    if status != 128 + signal.SIGTERM:
        raise Broken("a hung sound device, SIGTERM: status %d" % status)
    last = read(os.path.join(d, "r.txt")).splitlines()[-1]
    if not last.startswith(b"# end:"):
        raise Broken("a hung sound device: the recording was not finished: %r" % last)
    replays(d, "the window's recording")
    print("a hung sound device, SIGTERM: status %d, %.0f ms, the recording finished (%s)"
          % (status, seconds * 1000, last.decode()))


# --- figures ----------------------------------------------------------------

def figures():
    tried, kept, _ = sweep(["ENOSPC", "EIO"])
    times = signals()
    print()
    print("Fault points: %d tried, %d kept every promise" % (tried, kept))
    print("From a signal to the exit while a write is blocked:")
    for what, seconds in times:
        if "working" in what or "forever" in what:
            continue
        print("  %-45s %6.1f ms" % (what, seconds * 1000))
    worst = max(s for w, s in times if "working" not in w and "forever" not in w)
    print("  worst: %.1f ms (aim: under 100 ms)" % (worst * 1000))


def main():
    global TARV, SHIM, WORK
    if len(sys.argv) < 5:
        print(__doc__)
        return 2
    TARV, SHIM, WORK, case = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3]), sys.argv[4]
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    try:
        return run_case(case)
    finally:
        end_started()


def run_case(case):
    try:
        if case == "sweep":
            _, _, broken = sweep(sys.argv[5:] or ["ENOSPC", "EIO"])
            return 1 if broken else 0
        if case == "kill":
            seed = int(sys.argv[5]) if len(sys.argv) > 5 else None
            return 1 if kill(seed=seed) else 0
        if case == "signals":
            signals()
        elif case == "folder":
            folder()
        elif case == "messages":
            messages()
        elif case == "window":
            window()
        elif case == "figures":
            figures()
        else:
            print(__doc__)
            return 2
    except Broken as e:
        print("BROKEN: %s" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
