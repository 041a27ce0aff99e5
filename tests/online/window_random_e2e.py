#!/usr/bin/env python3
"""Two real windows playing online under Xvfb with a window manager, driven
by xdotool with random keys for both players for two minutes, as people
play: taps shorter than a frame, keys held for a while (across the passes
that wait for the other side), several keys at once, and the focus going
from one window to the other with keys still down. Both sides record the
session; at the end the two recordings and the two events logs must be the
same, and neither side may have seen the games go apart.

The host's player never presses A but at the end of moves that keep the
title menu's cursor off "Exit", so the session never ends by itself.

Usage: window_random_e2e.py TARV RELAY WORKDIR direct|relay [SECONDS]
"""
import os
import random
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktop"))
import e2e  # noqa: E402
import window_e2e  # noqa: E402

HOST_KEYS = ["Up", "Down", "w", "s", "Left", "Right", "a", "d", "BackSpace", "h"]
JOIN_KEYS = ["Up", "Down", "Left", "Right", "i", "j", "k", "l", "Return", "space", "o", "u", "BackSpace",
             "Escape", "p", "h", "KP_8", "KP_5", "KP_4", "KP_6", "KP_Add", "KP_Enter", "KP_0"]


def xdo(env, *args):
    subprocess.run(["xdotool"] + list(args), env=env, check=True)


def activate(win, env):
    # Through the window manager, as a click on the window would.
    xdo(env, "windowactivate", "--sync", win)


def check_title(win, env):
    """The title as window managers read it: UTF-8 in _NET_WM_NAME, and in
    WM_NAME plain Latin-1 text that no manager shows as "TARV \u00e2..."."""
    deadline = time.monotonic() + e2e.LIMIT
    while True:
        out = subprocess.run(["xprop", "-id", win, "_NET_WM_NAME", "WM_NAME"], env=dict(env, LC_ALL="C.UTF-8"),
                             stdout=subprocess.PIPE).stdout.decode("utf-8", "replace")
        good = ('_NET_WM_NAME(UTF8_STRING) = "TARV \u2014 online, RTT' in out and
                'WM_NAME(STRING) = "TARV - online, RTT' in out)
        if good:
            return
        if time.monotonic() > deadline:
            raise AssertionError("the window's names:\n" + out)
        time.sleep(0.2)


def script_lines(path, until):
    """The lines of a recording or an events log before pass `until`,
    comments left out."""
    out = []
    with open(path) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            if int(line.split()[0]) < until:
                out.append(line)
    return out


def last_pass(path):
    last = 0
    with open(path) as f:
        for line in f:
            if line.startswith("# end:"):
                words = [w for w in line.split() if w.isdigit()]
                if words:
                    last = int(words[0])
    return last


def play(env, wins, seconds, rng):
    """Random keys for both players. Returns how many key actions were sent."""
    actions = 0
    until = time.monotonic() + seconds
    next_game = time.monotonic() + 25
    held = {}  # key -> window it went down in
    side = "host"
    while time.monotonic() < until:
        if rng.random() < 0.3:
            side = "join" if side == "host" else "host"
            activate(wins[side], env)  # keys still down go with the focus change
        keys = HOST_KEYS if side == "host" else JOIN_KEYS
        kind = rng.random()
        if side == "host" and time.monotonic() >= next_game:
            # From anywhere but a match: a new two-player match; in a match
            # these only move the bar.
            for k in ["Up", "Up", "Up", "Return", "Up", "Up", "Down", "Return"]:
                xdo(env, "key", k)
                time.sleep(0.05)
            next_game = time.monotonic() + 25
        elif side == "host" and kind < 0.03:
            # Pause, back to "Continue", and on.
            for k in ["p", "Up", "Up", "Return"]:
                xdo(env, "key", k)
                time.sleep(0.15)
        elif kind < 0.35:
            # A tap shorter than a frame.
            k = rng.choice(keys)
            xdo(env, "keydown", k, "keyup", k)
        elif kind < 0.65:
            # Held for a while, often across waits.
            k = rng.choice(keys)
            xdo(env, "keydown", k)
            time.sleep(rng.uniform(0.02, 0.6))
            xdo(env, "keyup", k)
        elif kind < 0.85:
            # Several at once.
            ks = rng.sample(keys, rng.randint(2, 3))
            xdo(env, *sum((["keydown", k] for k in ks), []))
            time.sleep(rng.uniform(0.0, 0.3))
            xdo(env, *sum((["keyup", k] for k in ks), []))
        else:
            # Down now, up after a focus change or two.
            k = rng.choice(keys)
            xdo(env, "keydown", k)
            held[k] = wins[side]
            time.sleep(rng.uniform(0.0, 0.2))
        if held and rng.random() < 0.3:
            for k in list(held):
                xdo(env, "keyup", k)
                del held[k]
        actions += 1
        time.sleep(rng.uniform(0.0, 0.05))
    for k in held:
        xdo(env, "keyup", k)
    return actions


def main():
    tarv_path, relay_path, workdir, link = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    seconds = float(sys.argv[5]) if len(sys.argv) > 5 else 120.0
    os.makedirs(workdir, exist_ok=True)
    # Wide enough for two framed windows side by side: a covered window
    # shows black in a screenshot.
    desk = e2e.Desktop(workdir, screen="1400x1024x24")
    env = desk.env()
    procs = {}
    relay = None
    try:
        port = window_e2e.free_port()
        join_port = port
        if link == "relay":
            relay = subprocess.Popen([relay_path, str(port), "50", "20", "0.05", str(int(seconds) + 120)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            join_port = int(relay.stdout.readline())
        common = ["--mute", "--scale", "1"]
        for side, online in (("host", ["--host", "127.0.0.1:%d" % port]),
                             ("join", ["--join", "127.0.0.1:%d" % join_port])):
            procs[side] = subprocess.Popen(
                [tarv_path] + common + online + ["--record", os.path.join(workdir, side + ".rec"),
                                                 "--events", os.path.join(workdir, side + ".log")],
                env=env, stderr=open(os.path.join(workdir, side + ".err"), "w"))
        wins = {}
        for side, proc in procs.items():
            win, title = window_e2e.window_of(proc, env)
            print("%s: %s" % (side, title))
            check_title(win, env)
            wins[side] = win
        for x, win in ((0, wins["host"]), (700, wins["join"])):
            xdo(env, "windowmove", "--sync", win, str(x), "0")
        window_e2e.both(wins, env, e2e.TITLE, "title menu", workdir)
        activate(wins["host"], env)
        e2e.keys(wins["host"], env, "Return", "Down", "Return")
        window_e2e.both(wins, env, e2e.MATCH, "match", workdir)

        rng = random.Random(int(os.environ.get("TARV_E2E_SEED", "18")))
        try:
            actions = play(env, wins, seconds, rng)
        except subprocess.CalledProcessError:
            # A window went away under xdotool: say why, if a side ended.
            for side, proc in procs.items():
                if proc.poll() is not None:
                    raise AssertionError("%s ended during play, status %d:\n%s" % (
                        side, proc.returncode, open(os.path.join(workdir, side + ".err")).read()))
            raise
        print("%d key actions in %.0f s" % (actions, seconds))
        for side, proc in procs.items():
            if proc.poll() is not None:
                raise AssertionError("%s ended during play, status %d:\n%s" % (
                    side, proc.returncode, open(os.path.join(workdir, side + ".err")).read()))

        e2e.close_window(wins["host"], env)
        status = {side: e2e.ended(proc) for side, proc in procs.items()}
        errors = {side: open(os.path.join(workdir, side + ".err")).read() for side in procs}
        if status != {"host": 0, "join": 0}:
            raise AssertionError("statuses %s\n%s" % (status, errors))
        for side in procs:
            if "went apart" in errors[side]:
                raise AssertionError("%s: %s" % (side, errors[side]))
            print("%s: %s" % (side, errors[side].strip().splitlines()[-1]))

        # The same session on both sides, up to where the first one stopped.
        rec = {side: os.path.join(workdir, side + ".rec") for side in procs}
        until = min(last_pass(rec["host"]), last_pass(rec["join"]))
        if until < 60 * seconds * 0.8:
            raise AssertionError("the recordings end at pass %d, too soon" % until)
        lines = {side: script_lines(path, until) for side, path in rec.items()}
        if lines["host"] != lines["join"]:
            for a, b in zip(lines["host"], lines["join"]):
                if a != b:
                    raise AssertionError("the recordings part: host %r, joiner %r" % (a, b))
            raise AssertionError("one recording is longer: %d and %d lines" % (len(lines["host"]), len(lines["join"])))
        logs = {side: script_lines(os.path.join(workdir, side + ".log"), until) for side in procs}
        if logs["host"] != logs["join"]:
            raise AssertionError("the events logs differ")
        print("recordings: %d lines each, the same up to pass %d; events: %d lines each" % (
            len(lines["host"]), until, len(logs["host"])))
        if len(lines["host"]) < seconds * 1.5:
            raise AssertionError("only %d lines recorded: the keys did not reach the game" % len(lines["host"]))
    finally:
        for proc in procs.values():
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        if relay is not None:
            relay.stdin.close()
            print(relay.stdout.read().strip())
            relay.wait()
        desk.close()


if __name__ == "__main__":
    main()
