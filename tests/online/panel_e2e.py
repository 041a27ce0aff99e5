#!/usr/bin/env python3
"""The window's "Play online" panel, driven by keys under Xvfb with a window
manager, against headless hosts and joiners on 127.0.0.1. The window stays
open throughout; every session begins from the panel of a window that began
offline.

  host       a match against the computer offline, then F4, Enter: the
             window hosts; a headless joiner plays with it.
             The host's events log and recording start at the session's
             pass 0 (nothing of what the window played alone) and equal the
             joiner's, and a headless run of the host's recording gives the
             same events log.
  link       an address where no one answers: said in the panel; then a
             headless host's link, put on the clipboard (xclip), pasted
             with Ctrl+V into the panel's join page: the window joins, and
             its events log equals the host's.
  password   the link asks for a password; a wrong one is refused, said in
             the panel (and in its log line), and the right one, typed
             again, joins.
  under-way  the host plays with someone else: the panel says so, offers to
             watch, and Enter watches the match.

Usage: panel_e2e.py TARV WORKDIR CASE
Exit status 77 (skipped) without Xvfb, openbox, xdotool or xclip.
"""
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "desktop"))
import e2e  # noqa: E402
import window_e2e  # noqa: E402
from window_random_e2e import script_lines  # noqa: E402

LIMIT = e2e.LIMIT
ONLINE_TITLE = window_e2e.TITLE_RE
WAITING_TITLE = window_e2e.WAITING_TITLE


def wait_text(path, pattern, proc=None, limit=LIMIT):
    """Polls a process's standard error for a line matching pattern."""
    deadline = time.monotonic() + limit
    rx = re.compile(pattern, re.M)
    text = ""
    while time.monotonic() < deadline:
        text = open(path).read()
        m = rx.search(text)
        if m:
            return m
        if proc is not None and proc.poll() is not None:
            break
        time.sleep(0.1)
    raise AssertionError("no line matching %r in %s:\n%s" % (pattern, path, text))


def start(cmd, env, err):
    return subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=open(err, "w"))


def window(tarv, env, workdir, name, *args):
    proc = start([tarv, "--mute", "--scale", "1", *args], env, os.path.join(workdir, name + ".err"))
    win = e2e.wait_window(env, proc)
    e2e.focus(win, env)
    return proc, win


def same_logs(a, b, until, what):
    la, lb = script_lines(a, until), script_lines(b, until)
    if la != lb:
        raise AssertionError("%s differ before pass %d:\n%s\n---\n%s" % (what, until, "".join(la), "".join(lb)))
    if not la:
        raise AssertionError("%s: nothing before pass %d" % (what, until))
    return la


def clip(env, text):
    # xclip stays as the clipboard's owner until someone else takes it.
    p = subprocess.Popen(["xclip", "-selection", "clipboard", "-in"], env=env, stdin=subprocess.PIPE,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    p.stdin.write(text.encode())
    p.stdin.close()
    return p


def case_host(tarv, env, workdir, procs):
    port = window_e2e.free_port()
    log, rec = os.path.join(workdir, "host.log"), os.path.join(workdir, "host.rec")
    procs["host"], win = window(tarv, env, workdir, "host", "--panel", "menu:127.0.0.1:%d" % port,
                                "--events", log, "--record", rec)
    # Alone and offline first: the panel is closed, and a match against the
    # computer plays, its bounces in the events log; then the panel's key
    # opens it again, and Enter hosts.
    e2e.keys(win, env, "Escape")
    e2e.wait_screen(win, env, e2e.TITLE, "title menu offline", workdir)
    e2e.keys(win, env, "Return")
    e2e.wait_screen(win, env, e2e.PLAYERS, "players menu offline", workdir)
    e2e.keys(win, env, "Return")
    e2e.wait_screen(win, env, e2e.MATCH, "match offline", workdir)
    deadline = time.monotonic() + LIMIT
    while "mod-start" not in open(log).read():
        if time.monotonic() > deadline:
            raise AssertionError("no bounce in the offline match's events log")
        time.sleep(0.2)
    e2e.keys(win, env, "F4", "Return")
    link = wait_text(os.path.join(workdir, "host.err"), r"^tarv: link: (\S+)$", procs["host"]).group(1)
    window_e2e.title_becomes(win, env, re.compile("^" + re.escape(WAITING_TITLE) + "$"))
    if "#v=1&" not in link:
        raise AssertionError("the host's link: %r" % link)
    if "tarv: panel: hosting" not in open(os.path.join(workdir, "host.err")).read():
        raise AssertionError("the panel said nothing of hosting")
    join_log, join_rec = os.path.join(workdir, "join.log"), os.path.join(workdir, "join.rec")
    procs["join"] = start([tarv, "--headless", "--join", "127.0.0.1:%d" % port, "--passes", "900",
                           "--events", join_log, "--record", join_rec], env, os.path.join(workdir, "join.err"))
    window_e2e.title_becomes(win, env, ONLINE_TITLE)
    # The host's player steers the menus into a match.
    e2e.wait_screen(win, env, e2e.TITLE, "title menu", workdir)
    e2e.keys(win, env, "Return")
    e2e.wait_screen(win, env, e2e.PLAYERS, "players menu", workdir)
    e2e.keys(win, env, "Down", "Return")
    e2e.wait_screen(win, env, e2e.MATCH, "match", workdir)
    status = e2e.ended(procs["join"], 60)
    if status != 0:
        raise AssertionError("the joiner ended with %s:\n%s" % (status, open(os.path.join(workdir, "join.err")).read()))
    e2e.close_window(win, env)
    if e2e.ended(procs["host"]) != 0:
        raise AssertionError("the host:\n" + open(os.path.join(workdir, "host.err")).read())
    until = 890
    events = same_logs(log, join_log, until, "the events logs")
    same_logs(rec, join_rec, until, "the recordings")
    ref = os.path.join(workdir, "replay.log")
    subprocess.run([tarv, "--headless", "--input", rec, "--passes", str(until), "--events", ref], env=env,
                   check=True, stderr=subprocess.DEVNULL, timeout=LIMIT)
    same_logs(log, ref, until, "the host's events log and its recording's replay")
    print("host from the panel: %d events the same on both sides and in the replay; link %s" % (len(events), link))


def headless_host(tarv, env, workdir, name, port, *args):
    proc = start([tarv, "--headless", "--host", "127.0.0.1:%d" % port, "--events",
                  os.path.join(workdir, name + ".log"), *args], env, os.path.join(workdir, name + ".err"))
    link = wait_text(os.path.join(workdir, name + ".err"), r"^tarv: link: (\S+)$", proc).group(1)
    return proc, link


# The host's player goes from the title into a match with two players.
INTO_MATCH = "30 1 A\n40 1 -\n60 1 DOWN\n70 1 -\n90 1 A\n100 1 -\n200 1 UP\n260 1 -\n"


def case_link(tarv, env, workdir, procs):
    port = window_e2e.free_port()
    script = os.path.join(workdir, "host.txt")
    with open(script, "w") as f:
        f.write(INTO_MATCH)
    procs["host"], link = headless_host(tarv, env, workdir, "host", port, "--passes", "600", "--input", script)
    procs["clip"] = clip(env, link)
    log = os.path.join(workdir, "join.log")
    procs["join"], win = window(tarv, env, workdir, "join", "--events", log)
    time.sleep(1)
    # The menu's second choice: join. First at an address where no one
    # answers: the panel says so, and Enter tries again with the address
    # kept, here erased for the link, pasted.
    dead = "127.0.0.1:%d" % window_e2e.free_port()
    e2e.keys(win, env, "F4", "Down", "Return")
    subprocess.run(["xdotool", "type", "--delay", "30", dead], env=env, check=True)
    e2e.keys(win, env, "Return")
    silence = wait_text(os.path.join(workdir, "join.err"), r"^tarv: panel: (no answer .*)$", procs["join"]).group(1)
    e2e.keys(win, env, "Return", *["BackSpace"] * len(dead), "ctrl+v", "Return")
    title = window_e2e.title_becomes(win, env, ONLINE_TITLE)
    for name in ("host", "join"):
        if e2e.ended(procs[name], 60) != 0:
            raise AssertionError("%s:\n%s" % (name, open(os.path.join(workdir, name + ".err")).read()))
    events = same_logs(os.path.join(workdir, "host.log"), log, 590, "the events logs")
    print("%s; then joined by a pasted link (%s): %d events the same on both sides" % (silence, title, len(events)))


def case_password(tarv, env, workdir, procs):
    port = window_e2e.free_port()
    procs["host"], link = headless_host(tarv, env, workdir, "host", port, "--passes", "300",
                                        "--password", "sesame")
    if "pw=1" not in link:
        raise AssertionError("a host with a password gives the link %r" % link)
    procs["clip"] = clip(env, link)
    err = os.path.join(workdir, "join.err")
    procs["join"], win = window(tarv, env, workdir, "join", "--panel", "join")
    time.sleep(1)
    # The link asks for a password: Enter goes to its field.
    e2e.keys(win, env, "ctrl+v", "Return")
    subprocess.run(["xdotool", "type", "--delay", "50", "open"], env=env, check=True)
    e2e.keys(win, env, "Return")
    refusal = wait_text(err, r"^tarv: panel: (.*password.*)$", procs["join"]).group(1)
    # Still offline, still open, and its panel asks again.
    if procs["join"].poll() is not None:
        raise AssertionError("the window ended at a refusal")
    if "TARV" != subprocess.run(["xdotool", "getwindowname", win], env=env, stdout=subprocess.PIPE,
                                check=True).stdout.decode().strip():
        raise AssertionError("the window's name changed at a refusal")
    subprocess.run(["xdotool", "type", "--delay", "50", "sesame"], env=env, check=True)
    e2e.keys(win, env, "Return")
    title = window_e2e.title_becomes(win, env, ONLINE_TITLE)
    for name in ("host", "join"):
        if e2e.ended(procs[name], 60) != 0:
            raise AssertionError("%s:\n%s" % (name, open(os.path.join(workdir, name + ".err")).read()))
    print("refused (%s), then joined with the right password: %s" % (refusal, title))


def case_under_way(tarv, env, workdir, procs):
    port = window_e2e.free_port()
    procs["host"], _ = headless_host(tarv, env, workdir, "host", port, "--passes", "1800")
    procs["player"] = start([tarv, "--headless", "--join", "127.0.0.1:%d" % port, "--passes", "1500"], env,
                            os.path.join(workdir, "player.err"))
    wait_text(os.path.join(workdir, "player.err"), r"^tarv: online with ", procs["player"])
    err = os.path.join(workdir, "view.err")
    procs["view"], win = window(tarv, env, workdir, "view", "--panel", "join")
    time.sleep(1)
    subprocess.run(["xdotool", "type", "--delay", "30", "127.0.0.1:%d" % port], env=env, check=True)
    e2e.keys(win, env, "Return")
    refusal = wait_text(err, r"^tarv: panel: (.*under way.*)$", procs["view"]).group(1)
    # Enter takes the offer: the window watches.
    e2e.keys(win, env, "Return")
    title = window_e2e.title_becomes(win, env, re.compile(r"^TARV \u2014 watching the match at 127\.0\.0\.1:%d$" % port))
    for name in ("player", "host"):
        if e2e.ended(procs[name], 90) != 0:
            raise AssertionError("%s ended otherwise" % name)
    if e2e.ended(procs["view"], 30) != 0:
        raise AssertionError("the viewer:\n" + open(err).read())
    print("refused (%s); watched: %s" % (refusal, title))


CASES = {"host": case_host, "link": case_link, "password": case_password, "under-way": case_under_way}


def main():
    tarv, workdir, case = sys.argv[1], sys.argv[2], sys.argv[3]
    for tool in ("Xvfb", "openbox", "xdotool", "xclip", "xprop"):
        if not shutil.which(tool):
            print("skipped: no %s" % tool)
            sys.exit(77)
    os.makedirs(workdir, exist_ok=True)
    desk = e2e.Desktop(workdir)
    env = desk.env()
    procs = {}
    try:
        CASES[case](tarv, env, workdir, procs)
    finally:
        for proc in procs.values():
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        desk.close()


if __name__ == "__main__":
    main()
