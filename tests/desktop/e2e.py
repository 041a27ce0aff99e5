#!/usr/bin/env python3
"""The real program in a real window, under Xvfb.

A light window manager (openbox) runs on the display, so that focus and
keys behave as on a desktop. Keys go in through xdotool; screenshots of the
window (xwd) are checked at frame pixels whose colours the game's screens
fix; SDL's disk audio driver captures the sound. Every wait polls for the
state it needs, with a generous limit, so a slow machine only makes the test
slower.

Usage: e2e.py TARV CASE WORKDIR
  (CASE: first-start, help-holds, settings, panel, play, signals, no-display, window-faults, overlay,
   run-ahead)
"""
import ctypes
import ctypes.util
import math
import os
import select
import signal
import struct
import subprocess
import sys
import tempfile
import time

LIMIT = 30.0  # seconds to wait for any one state

# --- colours -------------------------------------------------------------

def rgb(word):
    """RGB565 word as 8-bit channels (the low bits as SDL leaves them: zero)."""
    return ((word >> 11) << 3, ((word >> 5) & 63) << 2, (word & 31) << 3)

WHITE = rgb(0xFFFF)
BLACK = rgb(0x0000)
BOX = rgb(0x2104)        # menu box fill
CENTRE = rgb(0x1111)     # the match's centre line
TOLERANCE = 10           # widening with or without bit replication, smoothing


def near(got, want):
    return all(abs(g - w) <= TOLERANCE for g, w in zip(got, want))


# --- screenshots ---------------------------------------------------------

class Shot:
    """A screenshot of the window, read from xwd's format."""

    def __init__(self, data):
        fields = struct.unpack(">25I", data[:100])
        header_size, _version, _fmt, _depth, width, height = fields[:6]
        byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
        red_mask, green_mask, blue_mask = fields[14:17]
        ncolors = fields[19]
        if bits_per_pixel != 32:
            raise RuntimeError("xwd: %d bits per pixel, expected 32" % bits_per_pixel)
        start = header_size + 12 * ncolors
        self.width, self.height, self.pitch = width, height, bytes_per_line
        self.pixels = data[start:start + bytes_per_line * height]
        self.order = "<" if byte_order == 0 else ">"
        self.masks = (red_mask, green_mask, blue_mask)

    def at(self, x, y):
        (word,) = struct.unpack_from(self.order + "I", self.pixels, y * self.pitch + 4 * x)
        out = []
        for mask in self.masks:
            shift = (mask & -mask).bit_length() - 1
            out.append((word & mask) >> shift)
        return tuple(out)

    # Where the frame lands: a centred 4:3 picture over which frame x 12.85
    # to 627.15 and y 9.06 to 470.94 are spread.
    def picture(self):
        w, h = self.width, self.height
        if w * 3 >= h * 4:
            pw = min(w, (h * 4 + 1) // 3)
            return (w - pw) // 2, 0, pw, h
        ph = min(h, (w * 3 + 2) // 4)
        return 0, (h - ph) // 2, w, ph

    def window_xy(self, fx, fy):
        """The window pixel that shows the middle of frame pixel (fx, fy)."""
        px, py, pw, ph = self.picture()
        x = px + int(((fx + 0.5) - 12.85) * pw / (627.15 - 12.85))
        y = py + int(((fy + 0.5) - 9.06) * ph / (470.94 - 9.06))
        return x, y

    def frame_pixel(self, fx, fy):
        return self.at(*self.window_xy(fx, fy))

    def save_ppm(self, path):
        with open(path, "wb") as f:
            f.write(b"P6 %d %d 255\n" % (self.width, self.height))
            for y in range(self.height):
                f.write(bytes(c for x in range(self.width) for c in self.at(x, y)))


def screenshot(win, env):
    data = subprocess.run(["xwd", "-silent", "-id", win], env=env, check=True,
                          stdout=subprocess.PIPE).stdout
    return Shot(data)


def mismatches(shot, expected):
    bad = []
    for (fx, fy), want, what in expected:
        got = shot.frame_pixel(fx, fy)
        if not near(got, want):
            bad.append("%s at frame (%d, %d): got %s, want %s" % (what, fx, fy, got, want))
    return bad


# --- the screens, by pixels they must show -------------------------------

# Title menu: the logo's left bar and ball, the menu box (x 39-301, y 159-256)
# with its white frame and dark fill, black around it.
TITLE = [
    ((220, 60), WHITE, "logo's left bar"),
    ((300, 84), WHITE, "logo's ball"),
    ((39, 200), WHITE, "box frame, outer"),
    ((40, 200), WHITE, "box frame, inner"),
    ((200, 250), BOX, "box fill below Exit"),
    ((150, 236), BOX, "box fill"),
    ((290, 200), BOX, "box fill, right end"),
    ((500, 300), BLACK, "background"),
    ((500, 100), BLACK, "background right of the logo"),
]

# Players menu: a shorter box (y 159-236).
PLAYERS = [
    ((300, 84), WHITE, "logo's ball"),
    ((150, 236), WHITE, "box frame, bottom edge"),
    ((200, 220), BOX, "box fill"),
    ((290, 200), BOX, "box fill, right end"),
    ((200, 250), BLACK, "background below the box"),
]

# Match: walls, centre line, the left bar where it starts (x 40, y 190).
MATCH = [
    ((300, 41), WHITE, "top wall"),
    ((300, 401), WHITE, "bottom wall"),
    ((320, 60), CENTRE, "centre line"),
    ((44, 200), WHITE, "left bar"),
    ((44, 180), BLACK, "above the left bar"),
    ((500, 100), BLACK, "field"),
]

# Pause menu: the heading rule (y 100-102) and a narrower box (x 39-281).
PAUSE = [
    ((500, 100), WHITE, "heading rule"),
    ((150, 236), WHITE, "box frame, bottom edge"),
    ((281, 200), WHITE, "box frame, right edge"),
    ((200, 220), BOX, "box fill"),
    ((290, 200), BLACK, "right of the box"),
    ((300, 41), BLACK, "no wall any more"),
]


def find_ball(shot):
    """The top-left frame pixel of the white 18 x 16 ball inside the field
    (bars and centre line excluded), or None."""
    whites = []
    for fy in range(50, 392, 2):
        for fx in list(range(60, 310, 2)) + list(range(332, 586, 2)):
            if near(shot.frame_pixel(fx, fy), WHITE):
                whites.append((fx, fy))
    if not whites:
        return None
    return min(x for x, _ in whites), min(y for _, y in whites)


# --- processes -----------------------------------------------------------

class Desktop:
    """An Xvfb server of its own, found through -displayfd, with a window
    manager on it."""

    def __init__(self, workdir, screen="1280x1024x24"):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen,
             "-r",  # no auto-repeat: a held key is one press
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(workdir, "xvfb.log"), "w"))
        os.close(write_end)
        text = b""
        deadline = time.monotonic() + LIMIT
        while not text.endswith(b"\n"):
            if not select.select([read_end], [], [], max(0, deadline - time.monotonic()))[0]:
                raise RuntimeError("Xvfb did not start")
            chunk = os.read(read_end, 64)
            if not chunk:
                raise RuntimeError("Xvfb exited at start")
            text += chunk
        os.close(read_end)
        self.display = ":" + text.decode().strip()
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env={**os.environ, "DISPLAY": self.display},
                                   stdout=subprocess.DEVNULL, stderr=open(os.path.join(workdir, "wm.log"), "w"))
        # The window manager has taken the display once it names itself on
        # the root window.
        deadline = time.monotonic() + LIMIT
        while b"_NET_SUPPORTING_WM_CHECK(WINDOW)" not in subprocess.run(
                ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env={"DISPLAY": self.display},
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout:
            if time.monotonic() > deadline or self.wm.poll() is not None:
                raise RuntimeError("the window manager did not start")
            time.sleep(0.1)

    def env(self, **extra):
        env = program_env(("WAYLAND_DISPLAY",))
        env["DISPLAY"] = self.display
        env.update(extra)
        return env

    def close(self):
        self.wm.terminate()
        self.wm.wait()
        self.proc.terminate()
        self.proc.wait()


HERE = os.path.dirname(os.path.abspath(__file__))

# A config folder where the help was shown already: the help that opens by
# itself on a first start would cover the screens the tests look at.
SEEN = tempfile.TemporaryDirectory(prefix="tarv-e2e-config-")
os.makedirs(os.path.join(SEEN.name, "tarv"))
open(os.path.join(SEEN.name, "tarv", "help-shown"), "w").close()


def program_env(drop):
    """The environment for tarv: none of SDL's settings from outside. In a
    sanitizer build the system's libraries under the window have their own
    leaks (D-Bus, X libraries SDL unloads at exit) and Mesa's uninstrumented
    rasteriser syncs its threads unseen: those are not ours to report."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("SDL_") and k not in drop}
    env["XDG_CONFIG_HOME"] = SEEN.name
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    env["TSAN_OPTIONS"] = ":".join(filter(None, [env.get("TSAN_OPTIONS"),
                                                 "suppressions=" + os.path.join(HERE, "tsan.supp")]))
    return env


def wait_window(env, tarv):
    deadline = time.monotonic() + LIMIT
    while time.monotonic() < deadline:
        if tarv.poll() is not None:
            raise RuntimeError("tarv ended before its window showed, status %d" % tarv.returncode)
        # This process's window: a run before it may still have one on the
        # display while the window manager lets it go.
        out = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(tarv.pid), "--name",
                              "^TARV$"], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.split()
        if out:
            return out[0].decode()
        time.sleep(0.2)
    raise RuntimeError("no window named TARV")


def focus(win, env):
    subprocess.run(["xdotool", "windowfocus", "--sync", win], env=env, check=True)


def keys(win, env, *names):
    for name in names:
        subprocess.run(["xdotool", "key", name], env=env, check=True)
        time.sleep(0.1)


def wait_screen(win, env, expected, name, workdir):
    deadline = time.monotonic() + LIMIT
    while True:
        shot = screenshot(win, env)
        bad = mismatches(shot, expected)
        if not bad:
            return shot
        if time.monotonic() > deadline:
            shot.save_ppm(os.path.join(workdir, name + ".ppm"))
            raise AssertionError("%s not shown:\n  %s" % (name, "\n  ".join(bad)))
        time.sleep(0.1)


def close_window(win, env):
    """Asks the window to close, as a window manager's close button does."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                    ("pad", ctypes.c_long * 24)]

    dpy = x11.XOpenDisplay(env["DISPLAY"].encode())
    if not dpy:
        raise RuntimeError("cannot reach the X server")
    ev = ClientMessage()
    ev.type = 33  # ClientMessage
    ev.window = int(win)
    ev.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    ev.format = 32
    ev.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    ev.data[1] = 0  # CurrentTime
    x11.XSendEvent(dpy, int(win), 0, 0, ctypes.byref(ev))
    x11.XFlush(dpy)
    x11.XCloseDisplay(dpy)


def x11_call(env, action):
    """Runs action(x11, display) on a connection of its own to the X server."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XKillClient.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(env["DISPLAY"].encode())
    if not dpy:
        raise RuntimeError("cannot reach the X server")
    action(x11, dpy)
    x11.XSync(dpy, 0)
    x11.XCloseDisplay(dpy)


def destroy_window(win, env):
    """Destroys the window from outside, without asking (a broken window
    manager, or a tool such as xdotool windowclose)."""
    x11_call(env, lambda x11, dpy: x11.XDestroyWindow(dpy, int(win)))


def kill_client(win, env):
    """Cuts the program's connection to the X server, as xkill does."""
    x11_call(env, lambda x11, dpy: x11.XKillClient(dpy, int(win)))


def ended(tarv, limit=LIMIT):
    try:
        return tarv.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        tarv.kill()
        raise AssertionError("tarv did not end")


# --- sound -------------------------------------------------------------------

RATE = 48000


def first_burst(raw):
    """Left and right channels of the first stretch of sound in a 48 kHz
    stereo 16-bit capture, up to 50 ms of silence."""
    count = len(raw) // 4
    samples = struct.unpack("<%dh" % (2 * count), raw[:4 * count])
    left, right = samples[0::2], samples[1::2]
    start = next((i for i in range(count) if left[i] or right[i]), None)
    if start is None:
        return None, None, None
    end, quiet = start, 0
    for i in range(start, count):
        if left[i] or right[i]:
            end, quiet = i + 1, 0
        else:
            quiet += 1
            if quiet > RATE // 20:
                break
    return start, left[start:end], right[start:end]


def pitch(signal_):
    """Fundamental frequency by the autocorrelation's first peak, 60-600 Hz."""
    n = len(signal_)
    mean = sum(signal_) / n
    x = [s - mean for s in signal_]
    best, best_lag = None, None
    for lag in range(RATE // 600, RATE // 60):
        c = sum(x[i] * x[i + lag] for i in range(0, n - lag, 2))
        if best is None or c > best:
            best, best_lag = c, lag
    return RATE / best_lag


def check_sound(path):
    with open(path, "rb") as f:
        raw = f.read()
    start, left, right = first_burst(raw)
    if start is None:
        raise AssertionError("the capture holds no sound at all (%d bytes)" % len(raw))
    seconds = len(left) / RATE
    # "bounce.wav" is 2,526 points played at 3,579,545.25 / 320 Hz: 0.226 s.
    if not 0.18 <= seconds <= 0.27:
        raise AssertionError("the wall-bounce sound lasts %.3f s, want about 0.226 s" % seconds)
    # Both sides strike the same sample at the same period.
    peak = max(max(abs(s) for s in left), 1)
    if max(abs(a - b) for a, b in zip(left, right)) > peak // 50:
        raise AssertionError("left and right differ")
    hz = pitch(left)
    # A soft, low tone of about 150 Hz.
    if not 135 <= hz <= 165:
        raise AssertionError("the wall-bounce sound's pitch is %.1f Hz, want about 150 Hz" % hz)
    print("sound: %.3f s, %.1f Hz, peak %d" % (seconds, hz, peak))


# --- cases -------------------------------------------------------------------

def case_play(tarv_path, workdir):
    desk = Desktop(workdir)
    audio = os.path.join(workdir, "sound.raw")
    if os.path.exists(audio):
        os.remove(audio)
    env = desk.env(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=audio)
    tarv = subprocess.Popen([tarv_path], env=env, stderr=open(os.path.join(workdir, "tarv.err"), "w"))
    try:
        win = wait_window(env, tarv)
        focus(win, env)
        shot = wait_screen(win, env, TITLE, "title", workdir)
        print("title menu in a %dx%d window" % (shot.width, shot.height))

        # "Online Mode" plays the wall-bounce sound; let it finish before the
        # cursor moves again (a move stops it).
        keys(win, env, "Down", "Down", "Return")
        time.sleep(0.8)
        keys(win, env, "Up", "Up")

        keys(win, env, "Return")
        wait_screen(win, env, PLAYERS, "players", workdir)
        print("players menu after Enter")

        keys(win, env, "Return")  # "1P VS CPU"
        wait_screen(win, env, MATCH, "match", workdir)
        print("match after 1P VS CPU")

        deadline = time.monotonic() + LIMIT
        while True:
            a = find_ball(screenshot(win, env))
            time.sleep(0.25)
            b = find_ball(screenshot(win, env))
            if a and b and a != b:
                print("ball moved from %s to %s" % (a, b))
                break
            if time.monotonic() > deadline:
                raise AssertionError("the ball does not move (%s, %s)" % (a, b))

        keys(win, env, "p")  # PLUS
        wait_screen(win, env, PAUSE, "pause", workdir)
        print("pause menu after PLUS")

        close_window(win, env)
        status = ended(tarv)
        if status != 0:
            raise AssertionError("closing the window ended tarv with status %d, want 0" % status)
        print("closing the window: status 0")
    finally:
        if tarv.poll() is None:
            tarv.kill()
            tarv.wait()
        desk.close()
    check_sound(audio)


def case_signals(tarv_path, workdir):
    """SIGTERM and SIGINT end the run cleanly; on the way, a run with no sound
    device plays on after one line, and a muted run says nothing."""
    desk = Desktop(workdir)
    # ALSA with a configuration that has no device: its library has eight
    # lines of its own to say so, which the program keeps to its one.
    no_alsa = os.path.join(workdir, "empty-alsa.conf")
    open(no_alsa, "w").close()
    runs = [(signal.SIGTERM, [], {"SDL_AUDIODRIVER": "no-such-driver"}, 1),
            (signal.SIGTERM, [], {"SDL_AUDIODRIVER": "alsa", "ALSA_CONFIG_PATH": no_alsa}, 1),
            (signal.SIGINT, ["--mute"], {}, 0)]
    try:
        for signo, args, audio_env, error_lines in runs:
            env = desk.env(**audio_env)
            tarv = subprocess.Popen([tarv_path] + args, env=env, stderr=subprocess.PIPE)
            try:
                win = wait_window(env, tarv)
                wait_screen(win, env, TITLE, "title", workdir)
                tarv.send_signal(signo)
                status = ended(tarv)
                err = tarv.stderr.read().decode()
            finally:
                if tarv.poll() is None:
                    tarv.kill()
                    tarv.wait()
            if status != 128 + signo:
                raise AssertionError("%s: status %d, want %d\n%s" % (signo.name, status, 128 + signo, err))
            print("%s: clean end, status %d" % (signo.name, status))
            lines = err.splitlines()
            if len(lines) != error_lines or (lines and "sound" not in lines[0]):
                raise AssertionError("%s: want %d line(s) about the sound on stderr, got:\n%s"
                                     % (" ".join(["tarv"] + args), error_lines, err))
            if lines:
                print("no sound device: " + lines[0])
    finally:
        desk.close()


# The help panel over the title menu: its white edges at frame x 20 and 619,
# and the menu box darkened under it.
HELP = [
    ((20, 240), WHITE, "help panel, left edge"),
    ((619, 240), WHITE, "help panel, right edge"),
    ((150, 236), BLACK, "the menu box under the panel"),
    ((290, 200), BLACK, "the menu box under the panel"),
]
HINT_INK = (0x9F, 0xD8, 0xFF)


def band_pixels(shot, want, rows):
    """How many frame pixels of these rows show colour want."""
    return sum(1 for fy in rows for fx in range(30, 610) if near(shot.frame_pixel(fx, fy), want))


def wait_for(what, test, win, env, limit=LIMIT):
    deadline = time.monotonic() + limit
    while True:
        shot = screenshot(win, env)
        if test(shot):
            return shot
        if time.monotonic() > deadline:
            raise AssertionError(what)
        time.sleep(0.1)


def window_icon(win, env):
    """The window's _NET_WM_ICON: width, height and ARGB words."""
    out = subprocess.run(["xprop", "-id", win, "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"], env=env, check=True,
                         stdout=subprocess.PIPE).stdout.decode()
    if "=" not in out:
        return 0, 0, []
    words = [int(w) for w in out.split("=", 1)[1].replace("\n", " ").split(",")]
    return words[0], words[1], words[2:2 + words[0] * words[1]]


def headless_picture(tarv_path, workdir, script, pass_):
    """The headless program's PNG of a pass, as bytes."""
    with open(os.path.join(workdir, "reference.txt"), "w") as f:
        f.write(script)
    subprocess.run([tarv_path, "--headless", "--input", os.path.join(workdir, "reference.txt"), "--passes",
                    str(pass_ + 1), "--frames", str(pass_), "--frames-dir", workdir], check=True, timeout=LIMIT)
    with open(os.path.join(workdir, "frame-%06d.png" % pass_), "rb") as f:
        return f.read()


def case_overlay(tarv_path, workdir):
    """The console's overlay over the picture: the help opens by itself on
    the first start only, F1 and ? show and hide it; the players menu hints
    at remote 2's keys while "1P VS 2P" is grey; F12 says where the picture
    went, and the picture has none of it; the window has the program's icon."""
    import shutil
    config = os.path.join(workdir, "config")
    pictures = os.path.join(workdir, "pictures")
    for d in (config, pictures):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    desk = Desktop(workdir)
    env = desk.env(XDG_CONFIG_HOME=config, XDG_PICTURES_DIR=pictures)
    try:
        tarv = subprocess.Popen([tarv_path, "--mute"], env=env, stdout=subprocess.PIPE,
                                stderr=open(os.path.join(workdir, "tarv.err"), "w"))
        try:
            win = wait_window(env, tarv)
            focus(win, env)
            wait_screen(win, env, HELP, "help on the first start", workdir)
            if not os.path.exists(os.path.join(config, "tarv", "help-shown")):
                raise AssertionError("the first start is not remembered in the config folder")
            print("first start: the help opens by itself, remembered in %s" % config)
            keys(win, env, "F1")
            wait_screen(win, env, TITLE, "title after F1", workdir)
            keys(win, env, "question")
            wait_screen(win, env, HELP, "help after ?", workdir)
            keys(win, env, "F1")
            wait_screen(win, env, TITLE, "title after F1 again", workdir)
            print("F1 and ? show and hide the help")

            width, height, icon = window_icon(win, env)
            if (width, height) != (64, 64):
                raise AssertionError("the window's icon is %dx%d, want 64x64" % (width, height))
            opaque = [w for w in icon if w >> 24 == 0xFF]
            if len(opaque) != len(icon) or not any(w & 0xFFFFFF == 0xFFFFFF for w in icon) or \
                    not any(w & 0xFFFFFF == 0 for w in icon):
                raise AssertionError("the window's icon is not the program's: white bars on black")
            print("window icon: 64x64, white on black")

            keys(win, env, "Return")
            wait_screen(win, env, PLAYERS, "players", workdir)
            wait_for("no hint while 1P VS 2P is grey", lambda s: band_pixels(s, HINT_INK, range(16, 30)) > 50,
                     win, env)
            print("players menu: the hint for remote 2")

            keys(win, env, "F12")
            line = tarv.stdout.readline().decode().strip()
            wait_for("no notice after F12", lambda s: band_pixels(s, WHITE, range(38, 48)) > 50, win, env)
            with open(line, "rb") as f:
                saved = f.read()
            want = headless_picture(tarv_path, workdir, "10 1 A\n11 1 -\n", 40)
            if saved != want:
                raise AssertionError("the screenshot %s is not the headless picture of the players menu" % line)
            print("F12: a notice on the window; %s holds the frame alone" % line)
            wait_for("the notice does not go", lambda s: band_pixels(s, WHITE, range(38, 48)) == 0, win, env)
            print("the notice went by itself")

            keys(win, env, "i")
            wait_for("the hint stays once remote 2 connects",
                     lambda s: band_pixels(s, HINT_INK, range(16, 30)) == 0, win, env)
            print("remote 2 connected: the hint went")
            close_window(win, env)
            if ended(tarv) != 0:
                raise AssertionError("closing the window: status %d" % tarv.returncode)
        finally:
            if tarv.poll() is None:
                tarv.kill()
                tarv.wait()

        # The next start remembers: no help.
        tarv = subprocess.Popen([tarv_path, "--mute"], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        try:
            win = wait_window(env, tarv)
            wait_screen(win, env, TITLE, "title on the second start", workdir)
            for _ in range(5):
                time.sleep(0.2)
                if mismatches(screenshot(win, env), TITLE):
                    raise AssertionError("something covers the title on the second start")
            print("second start: no help")
        finally:
            tarv.kill()
            tarv.wait()
    finally:
        desk.close()


def case_no_display(tarv_path, workdir):
    env = program_env(("DISPLAY", "WAYLAND_DISPLAY"))
    run = subprocess.run([tarv_path], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         timeout=LIMIT)
    err = run.stderr.decode()
    if run.returncode != 1:
        raise AssertionError("status %d with no display, want 1\n%s" % (run.returncode, err))
    if "--headless" not in err or err.count("\n") != 1:
        raise AssertionError("want one line suggesting --headless, got:\n%s" % err)
    print("no display: " + err.strip())


def case_window_faults(tarv_path, workdir):
    """The window taken away in the middle of a match, four ways: each ends
    the run with its status and at most one line, never Xlib's report or a
    hang."""
    def close_asked(desk, win, env):
        close_window(win, env)

    def server_ended(desk, win, env):
        desk.proc.kill()
        desk.proc.wait()

    ways = [
        ("window closed", close_asked, 0, None),
        ("window destroyed by another program", lambda desk, win, env: destroy_window(win, env), 0,
         "tarv: another program destroyed the window; ending as when it is closed"),
        ("connection cut (xkill)", lambda desk, win, env: kill_client(win, env), 1,
         "tarv: lost the connection to the X display %s (the X server ended, or another program cut the "
         "connection)"),
        ("X server ended", server_ended, 1,
         "tarv: lost the connection to the X display %s (the X server ended, or another program cut the "
         "connection)"),
    ]
    for what, take, want_status, want_line in ways:
        desk = Desktop(workdir)
        env = desk.env()
        tarv = subprocess.Popen([tarv_path, "--mute"], env=env, stderr=subprocess.PIPE)
        try:
            win = wait_window(env, tarv)
            focus(win, env)
            wait_screen(win, env, TITLE, "title", workdir)
            keys(win, env, "Return", "Return")  # "New game", "1P VS CPU"
            wait_screen(win, env, MATCH, "match", workdir)
            take(desk, win, env)
            status = ended(tarv)
            err = tarv.stderr.read().decode(errors="replace")
        finally:
            if tarv.poll() is None:
                tarv.kill()
                tarv.wait()
            desk.close()
        want_err = "" if want_line is None else (want_line.replace("%s", desk.display) + "\n")
        if status != want_status or err != want_err:
            raise AssertionError("%s mid-match: status %d, want %d; standard error:\n%s\nwant:\n%s"
                                 % (what, status, want_status, err, want_err))
        print("%s mid-match: status %d%s" % (what, status, ", " + err.strip() if err else ""))

# A session into a match against the computer, with sounds on the title
# menu and in the match, that pauses, goes back to the title and exits.
SESSION = """10 1 DOWN
11 1 -
14 1 DOWN
15 1 -
18 1 A
19 1 -
60 1 UP
61 1 -
64 1 UP
65 1 -
68 1 A
69 1 -
72 1 A
73 1 -
100 1 UP
130 1 DOWN
170 1 -
200 1 UP
215 1 -
260 1 DOWN
300 1 UP
330 1 -
400 1 DOWN
440 1 -
500 1 UP
540 1 DOWN
590 1 -
600 1 PLUS
601 1 -
604 1 DOWN
605 1 -
608 1 DOWN
609 1 -
612 1 A
613 1 -
616 1 B
617 1 -
620 1 A
621 1 -
"""


def case_run_ahead(tarv_path, workdir):
    """Run-ahead leaves the game's own time alone: a window that runs 0, 1
    or 2 passes ahead writes the events log and the recording of the
    headless program, byte for byte, and a screenshot taken meanwhile is
    the headless picture of the pass the recording names."""
    import re
    import shutil
    session = os.path.join(workdir, "session.txt")
    with open(session, "w") as f:
        f.write(SESSION)
    subprocess.run([tarv_path, "--headless", "--input", session, "--events", os.path.join(workdir, "headless.log"),
                    "--record", os.path.join(workdir, "headless.rec"), "--passes", "1000"], check=True, timeout=LIMIT)
    with open(os.path.join(workdir, "headless.log")) as f:
        events = f.read()
    with open(os.path.join(workdir, "headless.rec")) as f:
        recording = f.read()
    if "bar_bounce" not in events or " exit 0" not in events:
        raise AssertionError("the session does not play a match and exit:\n" + events)
    desk = Desktop(workdir)
    try:
        for ahead in ("0", "1", "2", None):
            name = "ahead-" + (ahead or "default")
            pictures = os.path.join(workdir, name + "-pictures")
            shutil.rmtree(pictures, ignore_errors=True)
            os.makedirs(pictures)
            env = desk.env(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE="/dev/null", XDG_PICTURES_DIR=pictures)
            log, rec = os.path.join(workdir, name + ".log"), os.path.join(workdir, name + ".rec")
            args = [tarv_path, "--input", session, "--events", log, "--record", rec, "--scale", "1"]
            if ahead is not None:
                args += ["--run-ahead", ahead]
            tarv = subprocess.Popen(args, env=env, stdout=subprocess.PIPE,
                                    stderr=open(os.path.join(workdir, name + ".err"), "w"))
            try:
                # The renderer may make the window anew just after it shows:
                # the one found first may be gone.
                for attempt in range(10):
                    win = wait_window(env, tarv)
                    if subprocess.run(["xdotool", "windowfocus", "--sync", win], env=env,
                                      stderr=subprocess.DEVNULL).returncode == 0:
                        break
                    time.sleep(0.2)
                else:
                    raise AssertionError("%s: the window cannot take the focus" % name)
                time.sleep(3)  # into the match
                keys(win, env, "F12")
                shot = tarv.stdout.readline().decode().strip()
                status = ended(tarv)
            finally:
                if tarv.poll() is None:
                    tarv.kill()
                    tarv.wait()
            if status != 0:
                raise AssertionError("%s: status %d" % (name, status))
            with open(log) as f:
                if f.read() != events:
                    raise AssertionError("%s: the events log is not the headless one (%s)" % (name, log))
            with open(rec) as f:
                lines = f.read().splitlines(True)
            notes = [line for line in lines if line.startswith("# screenshot")]
            if "".join(line for line in lines if not line.startswith("# screenshot")) != recording:
                raise AssertionError("%s: the recording is not the headless one (%s)" % (name, rec))
            match = re.match(r"# screenshot of pass (\d+): (.*)$", notes[0].strip()) if len(notes) == 1 else None
            if not match or match.group(2) != shot:
                raise AssertionError("%s: the recording notes %s for the screenshot %s" % (name, notes, shot))
            with open(shot, "rb") as f:
                if f.read() != headless_picture(tarv_path, workdir, SESSION, int(match.group(1))):
                    raise AssertionError("%s: the screenshot is not the headless picture of pass %s" %
                                         (name, match.group(1)))
            print("run-ahead %s: events and recording as headless; screenshot of pass %s" %
                  (ahead or "by default", match.group(1)))
    finally:
        desk.close()


def fresh_config(workdir, name):
    import shutil
    config = os.path.join(workdir, name)
    shutil.rmtree(config, ignore_errors=True)
    os.makedirs(config)
    return config


def saved_picture(tarv):
    """Presses nothing: reads the path F12 printed, and the picture there."""
    path = tarv.stdout.readline().decode().strip()
    with open(path, "rb") as f:
        return path, f.read()


def case_first_start(tarv_path, workdir):
    """The key that puts the first start's help away goes no further: Esc
    (B and PLUS at once; on the title B moves the cursor to "Exit") or Enter
    leave the title as it was, the cursor on "New game", and the next Enter
    opens the players menu instead of ending the program."""
    title = headless_picture(tarv_path, workdir, "", 40)
    desk = Desktop(workdir)
    try:
        for closing in ("Escape", "Return", "space"):
            config = fresh_config(workdir, "config-" + closing)
            pictures = fresh_config(workdir, "pictures-" + closing)
            env = desk.env(XDG_CONFIG_HOME=config, XDG_PICTURES_DIR=pictures)
            tarv = subprocess.Popen([tarv_path, "--mute"], env=env, stdout=subprocess.PIPE,
                                    stderr=open(os.path.join(workdir, "tarv.err"), "w"))
            try:
                win = wait_window(env, tarv)
                focus(win, env)
                wait_screen(win, env, HELP, "help on the first start", workdir)
                keys(win, env, closing)
                wait_screen(win, env, TITLE, "title after " + closing, workdir)
                time.sleep(0.3)
                keys(win, env, "F12")
                path, got = saved_picture(tarv)
                if got != title:
                    raise AssertionError("%s put the help away and moved the title's cursor (%s is not the "
                                         "untouched title)" % (closing, path))
                keys(win, env, "Return")
                wait_screen(win, env, PLAYERS, "players after %s, Enter" % closing, workdir)
                if tarv.poll() is not None:
                    raise AssertionError("%s, then Enter ended the program, status %d" % (closing, tarv.returncode))
                print("first start, %s then Enter: the cursor stayed on New game; the players menu" % closing)
                close_window(win, env)
                if ended(tarv) != 0:
                    raise AssertionError("closing the window: status %d" % tarv.returncode)
            finally:
                if tarv.poll() is None:
                    tarv.kill()
                    tarv.wait()
    finally:
        desk.close()


def case_help_holds(tarv_path, workdir):
    """The help held open over a match for 5 s: no pass runs (two
    screenshots 5 s apart are of one pass, and the same picture), and the
    events log and the recording know nothing of it: the headless program
    replays the recording to the same events log, byte for byte."""
    pictures = fresh_config(workdir, "pictures-hold")
    desk = Desktop(workdir)
    log, rec = os.path.join(workdir, "hold.log"), os.path.join(workdir, "hold.rec")
    env = desk.env(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE="/dev/null", XDG_PICTURES_DIR=pictures)
    try:
        # Running ahead, F12 saves the next real pass, after the help: none ahead here.
        tarv = subprocess.Popen([tarv_path, "--run-ahead", "0", "--events", log, "--record", rec], env=env,
                                stdout=subprocess.PIPE,
                                stderr=open(os.path.join(workdir, "hold.err"), "w"))
        try:
            win = wait_window(env, tarv)
            focus(win, env)
            wait_screen(win, env, TITLE, "title", workdir)
            keys(win, env, "Return", "Return")  # "New game", "1P VS CPU"
            wait_screen(win, env, MATCH, "match", workdir)
            time.sleep(1.5)  # the ball on its way
            keys(win, env, "F1")
            wait_screen(win, env, HELP[:2], "help over the match", workdir)
            keys(win, env, "F12")
            first_path, first = saved_picture(tarv)
            time.sleep(5)
            keys(win, env, "F12")
            second_path, second = saved_picture(tarv)
            keys(win, env, "Escape")  # puts the help away, and pauses nothing
            wait_screen(win, env, MATCH, "match after the help", workdir)
            time.sleep(1)
            if mismatches(screenshot(win, env), MATCH):
                raise AssertionError("the Esc that put the help away reached the game")
            close_window(win, env)
            if ended(tarv) != 0:
                raise AssertionError("closing the window: status %d" % tarv.returncode)
        finally:
            if tarv.poll() is None:
                tarv.kill()
                tarv.wait()
    finally:
        desk.close()
    import re
    with open(rec) as f:
        notes = [re.match(r"# screenshot of pass (\d+): ", line) for line in f if line.startswith("# screenshot")]
    passes = [int(m.group(1)) for m in notes if m]
    if len(passes) != 2 or passes[0] != passes[1]:
        raise AssertionError("the screenshots 5 s apart with the help open are of passes %s, want one pass" % passes)
    if first != second:
        raise AssertionError("%s and %s, 5 s apart with the help open, differ" % (first_path, second_path))
    print("help open 5 s over the match: both screenshots of pass %d, the same picture" % passes[0])
    replayed = os.path.join(workdir, "hold-replay.log")
    subprocess.run([tarv_path, "--headless", "--input", rec, "--events", replayed], check=True, timeout=LIMIT,
                   stdout=subprocess.DEVNULL)
    with open(log) as a, open(replayed) as b:
        window_log, replay_log = a.read(), b.read()
    if window_log != replay_log or not window_log:
        raise AssertionError("the recording does not replay to the window's events log (%s, %s)" % (log, replayed))
    print("the recording replays headless to the window's events log, byte for byte")


def window_size(win, env):
    out = subprocess.run(["xdotool", "getwindowgeometry", win], env=env, check=True,
                         stdout=subprocess.PIPE).stdout.decode()
    w, h = out.split("Geometry:")[1].split()[0].split("x")
    return int(w), int(h)


def case_settings(tarv_path, workdir):
    """The settings file: a remapped key plays (A on H, not Enter), a bad
    line is named once and the rest still counts, F11 is remembered in the
    file, written whole, and the next start opens full screen."""
    config = fresh_config(workdir, "config-settings")
    seen = os.path.join(config, "tarv")
    os.makedirs(seen)
    open(os.path.join(seen, "help-shown"), "w").close()
    settings = os.path.join(seen, "settings")
    with open(settings, "w") as f:
        f.write("# mine\nremote1.A = H\nloudness = 11\nvolume = 50\n")
    desk = Desktop(workdir)
    env = desk.env(XDG_CONFIG_HOME=config)
    try:
        tarv = subprocess.Popen([tarv_path, "--mute"], env=env, stderr=subprocess.PIPE)
        try:
            win = wait_window(env, tarv)
            focus(win, env)
            wait_screen(win, env, TITLE, "title", workdir)
            keys(win, env, "Return")
            time.sleep(0.5)
            if mismatches(screenshot(win, env), TITLE):
                raise AssertionError("Enter still presses A with remote1.A = H")
            keys(win, env, "h")
            wait_screen(win, env, PLAYERS, "players after H", workdir)
            print("remote1.A = H: Enter does nothing, H opens the players menu")
            keys(win, env, "F11")
            deadline = time.monotonic() + LIMIT
            while "fullscreen = yes" not in open(settings).read():
                if time.monotonic() > deadline:
                    raise AssertionError("F11 is not kept in the settings:\n" + open(settings).read())
                time.sleep(0.1)
            close_window(win, env)
            ended(tarv)
            err = tarv.stderr.read().decode()
        finally:
            if tarv.poll() is None:
                tarv.kill()
                tarv.wait()
        lines = [l for l in err.splitlines() if "settings" in l]
        if len(lines) != 1 or "line 3" not in lines[0] or "loudness" not in lines[0]:
            raise AssertionError("want one line naming line 3 of the settings, got:\n" + err)
        print("a bad line: " + lines[0])
        kept = open(settings).read()
        if "remote1.A = H" not in kept or "volume = 50" not in kept or "tarv-part" in " ".join(os.listdir(seen)):
            raise AssertionError("the settings written back lost what they held:\n" + kept)
        tarv = subprocess.Popen([tarv_path, "--mute"], env=env, stderr=subprocess.DEVNULL)
        try:
            win = wait_window(env, tarv)
            deadline = time.monotonic() + LIMIT
            while window_size(win, env) != (1280, 1024):
                if time.monotonic() > deadline:
                    raise AssertionError("the next start is not full screen: %s" % (window_size(win, env),))
                time.sleep(0.2)
            print("the next start opens full screen, as the last was left")
        finally:
            tarv.kill()
            tarv.wait()
    finally:
        desk.close()


def case_panel(tarv_path, workdir):
    """The settings panel (F2): A moved to H with the panel's own keys plays
    at once (Enter does nothing, H opens the players menu and starts the
    match), the file holds it, written whole; the panel open over the match
    for 5 s runs no pass (two screenshots of one pass, the same picture),
    and the recording replays headless to the window's events log."""
    config = fresh_config(workdir, "config-panel")
    seen = os.path.join(config, "tarv")
    os.makedirs(seen)
    open(os.path.join(seen, "help-shown"), "w").close()
    settings = os.path.join(seen, "settings")
    pictures = fresh_config(workdir, "pictures-panel")
    desk = Desktop(workdir)
    log, rec = os.path.join(workdir, "panel.log"), os.path.join(workdir, "panel.rec")
    env = desk.env(XDG_CONFIG_HOME=config, XDG_PICTURES_DIR=pictures, SDL_AUDIODRIVER="disk",
                   SDL_DISKAUDIOFILE="/dev/null")
    try:
        tarv = subprocess.Popen([tarv_path, "--run-ahead", "0", "--events", log, "--record", rec], env=env,
                                stdout=subprocess.PIPE, stderr=open(os.path.join(workdir, "panel.err"), "w"))
        try:
            win = wait_window(env, tarv)
            focus(win, env)
            wait_screen(win, env, TITLE, "title", workdir)
            keys(win, env, "F2")
            wait_screen(win, env, HELP[:2], "the panel over the title", workdir)
            # Volume, full screen, scaling, whose bindings, Up, Down, Left,
            # Right, then A: choose it, and press H.
            keys(win, env, *(["Down"] * 8), "Return", "h")
            deadline = time.monotonic() + LIMIT
            while not os.path.exists(settings) or "remote1.A = H" not in open(settings).read():
                if time.monotonic() > deadline:
                    raise AssertionError("the panel's binding is not in the settings file")
                time.sleep(0.1)
            keys(win, env, "Escape")
            wait_screen(win, env, TITLE, "title after the panel", workdir)
            keys(win, env, "Return")
            time.sleep(0.5)
            if mismatches(screenshot(win, env), TITLE):
                raise AssertionError("Enter still presses A, or a key of the panel reached the game")
            keys(win, env, "h")
            wait_screen(win, env, PLAYERS, "players after H", workdir)
            keys(win, env, "h")
            wait_screen(win, env, MATCH, "match after H", workdir)
            print("A moved to H in the panel: Enter does nothing, H opens the players menu and the match")
            time.sleep(1.5)  # the ball on its way
            keys(win, env, "F2")
            wait_screen(win, env, HELP[:2], "the panel over the match", workdir)
            keys(win, env, "F12")
            first_path, first = saved_picture(tarv)
            time.sleep(5)
            keys(win, env, "F12")
            second_path, second = saved_picture(tarv)
            keys(win, env, "Escape")
            wait_screen(win, env, MATCH, "match after the panel", workdir)
            time.sleep(1)
            if mismatches(screenshot(win, env), MATCH):
                raise AssertionError("the Esc that closed the panel reached the game")
            close_window(win, env)
            if ended(tarv) != 0:
                raise AssertionError("closing the window: status %d" % tarv.returncode)
        finally:
            if tarv.poll() is None:
                tarv.kill()
                tarv.wait()
    finally:
        desk.close()
    kept = open(settings).read()
    if not kept.startswith("# ") or "volume = 100\n" not in kept or not kept.endswith("\n") or \
            any(name != "settings" and name != "help-shown" for name in os.listdir(seen)):
        raise AssertionError("the settings file is not whole, or something is left beside it:\n" + kept)
    import re
    with open(rec) as f:
        notes = [re.match(r"# screenshot of pass (\d+): ", line) for line in f if line.startswith("# screenshot")]
    passes = [int(m.group(1)) for m in notes if m]
    if len(passes) != 2 or passes[0] != passes[1]:
        raise AssertionError("the screenshots 5 s apart with the panel open are of passes %s, want one" % passes)
    if first != second:
        raise AssertionError("%s and %s, 5 s apart with the panel open, differ" % (first_path, second_path))
    print("panel open 5 s over the match: both screenshots of pass %d, the same picture" % passes[0])
    replayed = os.path.join(workdir, "panel-replay.log")
    subprocess.run([tarv_path, "--headless", "--input", rec, "--events", replayed], check=True, timeout=LIMIT,
                   stdout=subprocess.DEVNULL)
    with open(log) as a, open(replayed) as b:
        window_log, replay_log = a.read(), b.read()
    if window_log != replay_log or not window_log:
        raise AssertionError("the recording does not replay to the window's events log (%s, %s)" % (log, replayed))
    print("the recording replays headless to the window's events log, byte for byte")


CASES = {"panel": case_panel, "first-start": case_first_start, "help-holds": case_help_holds, "settings": case_settings, "play": case_play, "signals": case_signals, "no-display": case_no_display,
         "window-faults": case_window_faults, "overlay": case_overlay, "run-ahead": case_run_ahead}


def main():
    if len(sys.argv) != 4 or sys.argv[2] not in CASES:
        sys.exit(__doc__)
    workdir = sys.argv[3]
    os.makedirs(workdir, exist_ok=True)
    try:
        CASES[sys.argv[2]](os.path.abspath(sys.argv[1]), workdir)
    except (AssertionError, RuntimeError) as e:
        print("FAIL: %s" % e)
        sys.exit(1)


if __name__ == "__main__":
    main()
